#pragma once
// Plot locations from a GIS vector file (shapefile, GeoPackage, GeoJSON, KML, GPX ...): every
// shape becomes a location in the database's coordinate system and is linked to the plot that
// one of its attributes names, by plot id or by relevé number, within one dataset.

#include <QString>
#include <QStringList>

#include "ImportProgress.h"

class TmodDb;

namespace GisLocations {

// Larger files are refused before they are read.
constexpr qint64 MaxFileSize = qint64(2) * 1024 * 1024 * 1024;

// The attribute names of the file's first vector layer, in the layer's order. Raises
// std::runtime_error "GIS file is not a vector map" or "Unknown coordinate system".
QStringList LoadAttributes(const QString& path);

enum class TLink { PlotID, ReleveNr };

struct TSettings {
    QString Path;
    QString Attribute;
    TLink Link = TLink::PlotID;
    int DatasetID = 0;
    int LocationUncertainty = 0;  // 0: none
};

struct TResult {
    int Locations = 0;  // shapes stored
    int Linked = 0;     // plots given a location
};

// Stores every shape of the layer reprojected into EPSG 28992 (Dutch database) or 4326, and
// links it to the plot of the dataset named by the attribute; shapes whose plot is not in the
// dataset stay unlinked. One transaction: any failure, "Releve nr %u exists more than once in
// the dataset" and a Stop roll everything back and raise.
TResult Import(TmodDb& db, const TSettings& settings, const TImportProgress& progress = {});

}  // namespace GisLocations
