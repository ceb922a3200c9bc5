#pragma once
// GIS files written and read straight through GDAL/OGR, as an outside program would: the
// independent side of the map tests.

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace mapstest {

// One feature of a test shapefile: its WKT and, per field, a text value.
struct TestFeature {
    const char* Wkt;
    QStringList Values;
};

// A shapefile of one geometry type ("point", "line", "polygon") with text fields.
void WriteShapefile(const QString& path, int epsg, const char* type, const QStringList& fields,
                    const std::vector<TestFeature>& features);

// The same written by another OGR driver ("OpenFileGDB" writes a file geodatabase folder) as
// a layer of that name.
void WriteVectorFile(const QString& path, const char* driverName, const char* layerName, int epsg,
                     const char* type, const QStringList& fields,
                     const std::vector<TestFeature>& features);

// A one-band GeoTIFF of bytes over the extent; sparse (unwritten blocks read as 0) when the
// values are empty, else filled row by row from them.
void WriteGeoTiff(const QString& path, int epsg, int width, int height, double xMin, double yMax,
                  double pixelSize, const std::vector<unsigned char>& values,
                  std::optional<double> noData = std::nullopt);

// What GDAL reads back of a picture file.
struct RasterFacts {
    int Width = 0;
    int Height = 0;
    int Bands = 0;
    std::array<double, 6> Geo{};
    int Epsg = 0;
};
RasterFacts ReadRaster(const QString& path);
// The colour of a pixel of a three-band picture.
QColor ReadPixel(const QString& path, int x, int y);

// The points of a point layer with the texts of one field, as OGR reads them.
struct PointLayerFacts {
    int Epsg = 0;
    std::vector<std::pair<double, double>> Points;
    QStringList Values;
};
PointLayerFacts ReadPointLayer(const QString& path, const char* field);

}  // namespace mapstest
