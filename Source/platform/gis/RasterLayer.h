#pragma once
// A raster layer read through GDAL: size, bands, no-data value, values at map points, the
// zone list of a grid, and drawing into any map view.

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "Layer.h"

typedef void* GDALDatasetH;

namespace gis {

// North-up rasters (no rotation terms). Three bands and more are drawn as red, green and
// blue; one band through the colour map when one is set, its palette when it has one, else
// in grey from its minimum to its maximum. No-data pixels and NaN cells stay transparent.
class RasterLayer : public Layer {
public:
    ~RasterLayer() override;

    // Named after the file name with its extension; throws gis::Error "Unable to open <path>:
    // <reason>".
    static std::unique_ptr<RasterLayer> Open(const QString& path);
    // A layer of a web map service through GDAL's WMS or WMTS driver: connection is what the
    // driver opens ("WMTS:<capabilities file>"), options are its open options ("LAYER=...").
    // A service that lists several layers gives its first. Tiles are requested while the layer
    // is drawn, a request that stalls is given up (see SetServiceStallLimit), and a view that would need more than
    // MaxServiceTiles tiles is not drawn. Throws gis::Error "Unable to open <name>: <reason>".
    static std::unique_ptr<RasterLayer> OpenService(const QString& name, const QString& connection,
                                                    const QStringList& options);
    static constexpr int MaxServiceTiles = 256;
    // The seconds a tile request of a service may deliver less than 1 kB a second (15).
    static void SetServiceStallLimit(int seconds);
    bool IsService() const { return FService; }

    LayerKind Kind() const override { return LayerKind::Raster; }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int BandCount() const { return FBands; }
    bool HasNoData() const { return FNoData.has_value(); }
    double NoDataValue() const { return FNoData.value_or(0); }
    // The value of the first band at the point (layer coordinates); false outside the raster
    // or when it cannot be read.
    bool ValueAt(Point point, double& value) const;
    // The smallest and largest value of the first band (computed once, then kept).
    std::pair<double, double> ValueRange();

    // The altitude zones of a grid: lines "minimum,maximum,colour,label".
    QStringList& Zones() { return FZones; }
    const QStringList& Zones() const { return FZones; }
    // Colours of a one-band grid by value; empty: palette or grey.
    std::function<QColor(double value)> ColorMap;

    gis::Extent Extent() override;
    void Draw(QPainter& painter, const MapView& view) override;

private:
    RasterLayer(QString name, GDALDatasetH dataset);
    void GreyRange(double& minimum, double& maximum);

    // The number of tiles a read of the raster window at the buffer's size asks for.
    long long TilesFor(int windowWidth, int windowHeight, int bufferWidth) const;

    GDALDatasetH FDataset = nullptr;
    bool FService = false;
    int FWidth = 0;
    int FHeight = 0;
    int FBands = 0;
    double FGeo[6] = {0, 1, 0, 0, 0, -1};
    std::optional<double> FNoData;
    std::optional<std::pair<double, double>> FRange;
    QStringList FZones;
};

}  // namespace gis
