#pragma once
// Writes vector features into a file of an OGR format: a whole in-memory layer at once, or
// feature by feature through VectorFileWriter for exports too large to hold.

#include <QDate>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "Geometry.h"
#include "GisTypes.h"

namespace gis {

class VectorLayer;

// The layer's shapes with its fields, in the layer's coordinate system, into a new file of the
// OGR driver (for instance "ESRI Shapefile"). The files are written beside the target first
// and replace files of the same names only when complete; a shapefile written over loses the
// old side files that the new one has not (a spatial index, a .prj). Throws gis::Error naming
// the file.
void WriteVectorFile(VectorLayer& layer, const QString& fileName, const QString& driver);

// The attribute types a file field can take; Integer is 64-bit.
enum class FileFieldType { Integer, Real, Text, Date, Boolean };

struct FileField {
    QString Name;
    FileFieldType Type = FileFieldType::Text;
    int Width = 0;     // 0: the driver's default
    int Decimals = 0;
};

// One file written feature by feature. Everything goes into a hidden folder beside the target;
// Commit moves the file and its side files (a shapefile's .shx, .dbf, .prj and .cpg, a GML
// file's .xsd) into place, replacing files of the same names; a shapefile written over loses
// the old side files that the new one has not (.qix, .sbn, .sbx, .cpg, .prj). Without Commit (a
// failure, a cancel) the destructor removes what was written and the target folder is as it was.
//
// Drivers that fix the coordinate system of their files (KML and GPX hold WGS84) get the
// geometries transformed from the source system; the others store them as given with the
// source system declared. Text longer than a field's width is cut to the width, and in a
// shapefile (whose texts are UTF-8) to the 254 bytes a dBase field holds, always between two
// letters; CutValues says which fields lost text.
class VectorFileWriter {
public:
    // geometryType: the type every geometry has; GPX takes points only. Throws gis::Error
    // "Unable to write <file>: <reason>" for an unknown driver, an unknown EPSG code, a folder
    // that cannot be written or a field the driver refuses.
    VectorFileWriter(const QString& fileName, const QString& driver, int sourceEpsg,
                     GeometryType geometryType, std::vector<FileField> fields);
    ~VectorFileWriter();
    VectorFileWriter(const VectorFileWriter&) = delete;
    VectorFileWriter& operator=(const VectorFileWriter&) = delete;

    // The EPSG code of the file's coordinate system.
    int FileEpsg() const;

    // One feature: values by field (null or missing: no value; Integer from toLongLong, Date
    // from a QDate, Boolean from toBool), geometry null for a feature without one. A point
    // that cannot be transformed into the file's system throws gis::Error.
    void Add(const Geometry* geometry, const QVariantList& values);
    // The same for a point, without building a Geometry.
    void AddPoint(Point point, const QVariantList& values);
    // "" when every text went in whole; else "3 values of SPECNAMES and 1 value of DATASET cut
    // to fit the file", the fields in their order.
    QString CutValues() const;
    // Closes the file and moves it into place; throws gis::Error when that fails (nothing of
    // it is left then).
    void Commit();

private:
    struct State;
    void Write(OGRGeometry* geometry, const QVariantList& values);
    std::unique_ptr<State> F;
};

}  // namespace gis
