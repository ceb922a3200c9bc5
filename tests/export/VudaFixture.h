#pragma once
// A generated vegetation mapping for the national package tests: map layers written with GDAL
// into a GeoPackage (Dutch national grid), the mapping tables in an SQLite file, the
// catalogue answers of a local server, and a dataset of two plot observations with the header
// fields and species the records read.

#include <QString>
#include <QVariant>
#include <QStringList>
#include <utility>
#include <vector>

class TmodDb;

namespace vudatest {

struct TFeature {
    QString Wkt;
    QVariant Elmid;  // null: no value
};

// Writes a GeoPackage layer (EPSG 28992) with an integer field ELMID.
void WriteLayer(const QString& gpkg, const QString& layer, const std::vector<TFeature>& features);

// The mapping tables; clean: only one element without vegetation rows, no species, no points.
void WriteMappingDatabase(const QString& path, bool clean);

// The syntaxa answer of the catalogue (with NG) and the source holders.
QByteArray SyntaxaJson();
QByteArray SourceHoldersJson();
inline const char* SyntaxaTarget = "/reridure/.net/GetCVDUris.aspx?table=syntaxa&format=json";
inline const char* HoldersTarget = "/reridure/.net/GetCVDUris.aspx?table=bronhouders&format=json";

// The project data: taxa and cover-code URIs, Tansley cover codes under ndffBase, a dataset
// 3 with plot observations 10 (relevé 12) and 11 (relevé 13), an empty dataset 4, and the
// vegetation-map table. Returns nothing; fields LOKVEG, LANDVEG1, LANDVEG2 are added.
void FillProjectData(TmodDb& db, const QString& ndffBase, const QString& makerBase);

// Registers a map layer of the GeoPackage for a dataset.
void RegisterLayer(TmodDb& db, int datasetID, const QString& gpkg, const QString& layer,
                   int mappingType);

// Writes the standard layers "vlakken", "lijnen" and "grens" (and "schoon": one area of
// ELMID 8) into the GeoPackage.
void WriteStandardLayers(const QString& gpkg);

// The entries of a ZIP file and the text of one of them, read with python3's zipfile.
QStringList ZipNames(const QString& zip);
QByteArray ZipEntry(const QString& zip, const QString& name);

}  // namespace vudatest

namespace vudatest {

// A DARA area map "dara" (GIS_UID, VLAKNR, JAAR, GEBIED, WATER, K_1, W_2, X_9, TOT) and the
// DARA translation table as an XLSX workbook (sheet name as given).
void WriteDaraLayer(const QString& gpkg);
void WriteDaraTable(const QString& xlsx, const QString& sheet, const QString& national);

}  // namespace vudatest
