// Raster layers drawn from small GeoTIFF files written by GDAL: cells without a value stay
// see-through, and views far beyond what an int counts in cells still draw the raster.
#include <gdal.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "platform/gis/MapView.h"
#include "platform/gis/RasterLayer.h"

namespace {

// A one-row GeoTIFF of the cells, north up, of the given cell width (rows one unit high, the
// top at y = 1).
QString WriteRow(const QTemporaryDir& dir, const char* name, GDALDataType type,
                 const std::vector<double>& cells, double cellWidth)
{
    GDALAllRegister();
    const QString path = dir.filePath(name);
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(),
                                      int(cells.size()), 1, 1, type, nullptr);
    EXPECT_NE(dataset, nullptr);
    double geo[6] = {0, cellWidth, 0, 1, 0, -1};
    GDALSetGeoTransform(dataset, geo);
    std::vector<double> values = cells;
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, int(values.size()), 1,
                           values.data(), int(values.size()), 1, GDT_Float64, 0, 0),
              CE_None);
    GDALClose(dataset);
    return path;
}

// The first row of the layer drawn into a view of the extent, one pixel high.
std::vector<QRgb> Drawn(const QString& path, gis::Extent extent, int width)
{
    auto layer = gis::RasterLayer::Open(path);
    gis::MapView view;
    view.Extent = extent;
    view.Size = QSize(width, 1);
    QImage image(view.Size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        layer->Draw(painter, view);
    }
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(0));
    return {line, line + width};
}

// NaN in a float raster without a declared no-data value is no value: see-through, not black.
TEST(RasterLayer, NaNCellsStaySeeThrough)
{
    QTemporaryDir dir;
    const QString path =
        WriteRow(dir, "nan.tif", GDT_Float32, {std::nan(""), 0, 10, std::nan("")}, 1);
    EXPECT_EQ(Drawn(path, {0, 0, 4, 1}, 4),
              (std::vector<QRgb>{0, qRgb(0, 0, 0), qRgb(255, 255, 255), 0}));
}

// Cells are counted from the raster's corner in floating point and clamped before they become
// an int: a view of 3.3e9 cells across still shows its first pixel, which the raster covers
// (one pixel of the view is 32768 cells); a raster of cells without width draws nothing (the
// infinities it gave as an int were undefined).
TEST(RasterLayer, ViewsOfMoreCellsThanAnIntCountsAreDrawn)
{
    QTemporaryDir dir;
    const std::vector<double> cells(32768, 200);
    const QString wide = WriteRow(dir, "wide.tif", GDT_Byte, cells, 1);
    const std::vector<QRgb> shown = Drawn(wide, {0, 0, 32768.0 * 100000, 1}, 100000);
    EXPECT_EQ(shown[0], qRgb(128, 128, 128));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), QRgb(0)), 99999);
    // A GeoTIFF drops a cell size of 0; a virtual raster over it keeps it.
    WriteRow(dir, "two.tif", GDT_Byte, {200, 200}, 1);
    QFile vrt(dir.filePath("flat.vrt"));
    ASSERT_TRUE(vrt.open(QIODevice::WriteOnly));
    vrt.write(
        "<VRTDataset rasterXSize=\"2\" rasterYSize=\"1\">"
        "<GeoTransform>0, 0, 0, 1, 0, -1</GeoTransform>"
        "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
        "<SourceFilename relativeToVRT=\"1\">two.tif</SourceFilename>"
        "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
    vrt.close();
    EXPECT_EQ(Drawn(vrt.fileName(), {-1, 0, 1, 1}, 2), (std::vector<QRgb>{0, 0}));
}

}  // namespace
