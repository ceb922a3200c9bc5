/*
 * Opens rasters through GDAL, from a path or a web service, and paints them into a map view.
 * Drawing works backwards from the screen: the view's extent is turned into a window of raster
 * cells, that window is read once into a buffer of limited size, and each screen pixel then looks
 * up its own cell there. Colours come from three bands, a caller's colour map, a palette or a grey
 * stretch, in that order. The layer owns its dataset and closes it when destroyed.
 */
#include "RasterLayer.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "CoordinateSystem.h"
#include "GdalSetup.h"
#include "Transformation.h"

namespace gis {

namespace {

// Returns 0 when the text is empty, cannot be parsed or carries no EPSG authority. The result of
// the identification is not checked, because a failure just leaves the authority as it was. Name
// and code belong to the reference, so they are read before it is destroyed.
int EpsgOfWkt(const char* wkt)
{
    if (!wkt || !*wkt) return 0;
    OGRSpatialReferenceH reference = OSRNewSpatialReference(wkt);
    if (!reference) return 0;
    int code = 0;
    OSRAutoIdentifyEPSG(reference);
    const char* name = OSRGetAuthorityName(reference, nullptr);
    const char* value = OSRGetAuthorityCode(reference, nullptr);
    if (name && value && EQUAL(name, "EPSG")) code = atoi(value);
    OSRDestroySpatialReference(reference);
    return code;
}

// Web requests of the service drivers: no tile cache on disk (it would be written to the working
// folder), no retries, a bounded wait for the connection, and a request that delivers less than
// 1 kB a second for the stall limit is given up (the drivers' own time limit is five minutes).
void SetServiceRequestLimits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        CPLSetConfigOption("GDAL_ENABLE_WMS_CACHE", "NO");
        CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
        CPLSetConfigOption("GDAL_HTTP_CONNECTTIMEOUT", "10");
        CPLSetConfigOption("GDAL_HTTP_LOW_SPEED_LIMIT", "1024");
        // Set only if nobody has chosen a limit yet, so a call of SetServiceStallLimit before the
        // first service is opened keeps its value.
        if (!CPLGetConfigOption("GDAL_HTTP_LOW_SPEED_TIME", nullptr))
            CPLSetConfigOption("GDAL_HTTP_LOW_SPEED_TIME", "15");
    });
}

// Frees the list on every way out of OpenService, the exceptions included.
struct OptionList {
    char** List = nullptr;
    ~OptionList() { CSLDestroy(List); }
};

}  // namespace

// Takes over the dataset: from here on the destructor closes it.
RasterLayer::RasterLayer(QString name, GDALDatasetH dataset)
    : Layer(std::move(name)), FDataset(dataset)
{
    FWidth = GDALGetRasterXSize(dataset);
    FHeight = GDALGetRasterYSize(dataset);
    FBands = GDALGetRasterCount(dataset);
    if (GDALGetGeoTransform(dataset, FGeo) != CE_None) {
        // A raster without georeference lies in its own pixel space, north up.
        const double pixelSpace[6] = {0, 1, 0, double(FHeight), 0, -1};
        // With 100 rows, the top edge lies at y = 100 and the bottom edge at y = 0, so y grows
        // upwards as on a map.
        std::copy(std::begin(pixelSpace), std::end(pixelSpace), FGeo);
    }
    SetEpsg(EpsgOfWkt(GDALGetProjectionRef(dataset)));
    if (FBands > 0) {
        int has = 0;
        const double noData = GDALGetRasterNoDataValue(GDALGetRasterBand(dataset, 1), &has);
        if (has) FNoData = noData;
    }
}

RasterLayer::~RasterLayer()
{
    if (FDataset) GDALClose(FDataset);
}

std::unique_ptr<RasterLayer> RasterLayer::Open(const QString& path)
{
    EnsureGdalDrivers();
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                      nullptr, nullptr, nullptr);
    if (!dataset) throw Error(QStringLiteral("Unable to open %1: %2").arg(path, LastGdalError()));
    if (GDALGetRasterCount(dataset) < 1) {
        GDALClose(dataset);
        throw Error(QStringLiteral("Unable to open %1: no raster band").arg(path));
    }
    std::unique_ptr<RasterLayer> layer(new RasterLayer(QFileInfo(path).fileName(), dataset));
    layer->SetPath(path);
    return layer;
}

std::unique_ptr<RasterLayer> RasterLayer::OpenService(const QString& name, const QString& connection,
                                                      const QStringList& options)
{
    EnsureGdalDrivers();
    SetServiceRequestLimits();
    OptionList open;
    // Adding a string may move the list, so the returned pointer has to replace the old one.
    for (const QString& option : options)
        open.List = CSLAddString(open.List, option.toUtf8().constData());
    // Clears older messages, so that LastGdalError does not report a failure from before this
    // call.
    CPLErrorReset();
    GDALDatasetH dataset = GDALOpenEx(connection.toUtf8().constData(),
                                      GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open.List, nullptr);
    // A service may answer with a list of its layers instead of pixels; the first one listed is
    // then opened in its place.
    if (dataset && GDALGetRasterCount(dataset) < 1) {
        const char* first = CSLFetchNameValue(GDALGetMetadata(dataset, "SUBDATASETS"),
                                              "SUBDATASET_1_NAME");
        // Copied because the name belongs to the dataset, which is closed on the next line.
        const std::string subdataset = first ? first : "";
        GDALClose(dataset);
        dataset = subdataset.empty() ? nullptr
                                     : GDALOpenEx(subdataset.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                                  nullptr, nullptr, nullptr);
        if (!dataset && subdataset.empty())
            throw Error(QStringLiteral("Unable to open %1: the service offers no layer").arg(name));
    }
    if (!dataset) throw Error(QStringLiteral("Unable to open %1: %2").arg(name, LastGdalError()));
    if (GDALGetRasterCount(dataset) < 1) {
        GDALClose(dataset);
        throw Error(QStringLiteral("Unable to open %1: no raster band").arg(name));
    }
    std::unique_ptr<RasterLayer> layer(new RasterLayer(name, dataset));
    layer->FService = true;
    return layer;
}

void RasterLayer::SetServiceStallLimit(int seconds)
{
    CPLSetConfigOption("GDAL_HTTP_LOW_SPEED_TIME", QByteArray::number(seconds).constData());
}

// Estimates how many blocks a read of the window would touch. For a raster 8192 wide with
// overviews of 4096, 2048 and 1024, a window of 4096 by 4096 read into a buffer 1024 wide uses the
// 2048 level: the scale is 0.25, so blocks of 256 give 4 + 1 each way, 25 in all. The extra one is
// there because the window need not start on a block edge.
long long RasterLayer::TilesFor(int windowWidth, int windowHeight, int bufferWidth) const
{
    GDALRasterBandH band = GDALGetRasterBand(FDataset, 1);
    // GDAL reads from the overview closest to the buffer's resolution without being coarser.
    int levelWidth = FWidth;
    GDALRasterBandH level = band;
    for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
        GDALRasterBandH overview = GDALGetOverview(band, i);
        const int width = overview ? GDALGetRasterBandXSize(overview) : 0;
        // Passing over levels no smaller than the best so far makes the result independent of the
        // order in which the overviews are listed.
        if (width <= 0 || width >= levelWidth) continue;
        // The one per cent of slack accepts an overview whose size was rounded down slightly below
        // the exact ratio.
        if (double(windowWidth) * width / FWidth >= bufferWidth * 0.99) {
            levelWidth = width;
            level = overview;
        }
    }
    int blockWidth = 256, blockHeight = 256;
    GDALGetBlockSize(level, &blockWidth, &blockHeight);
    const double scale = double(levelWidth) / FWidth;
    const long long across = (long long)std::ceil(windowWidth * scale / std::max(1, blockWidth)) + 1;
    const long long down = (long long)std::ceil(windowHeight * scale / std::max(1, blockHeight)) + 1;
    return across * down;
}

bool RasterLayer::ValueAt(Point point, double& value) const
{
    const double column = (point.X - FGeo[0]) / FGeo[1];
    const double row = (point.Y - FGeo[3]) / FGeo[5];
    // Written as a negated test so that NaN, which fails every comparison, is turned away too,
    // before the conversion to int.
    if (!(column >= 0 && row >= 0 && column < FWidth && row < FHeight)) return false;
    double read = 0;
    if (GDALRasterIO(GDALGetRasterBand(FDataset, 1), GF_Read, int(column), int(row), 1, 1, &read, 1,
                     1, GDT_Float64, 0, 0) != CE_None)
        return false;
    value = read;
    return true;
}

Extent RasterLayer::Extent()
{
    const double x0 = FGeo[0];
    const double x1 = FGeo[0] + FGeo[1] * FWidth;
    const double y0 = FGeo[3];
    const double y1 = FGeo[3] + FGeo[5] * FHeight;
    // The row step FGeo[5] is negative in a north-up raster, so y1 is then the smaller value;
    // sorting the corners covers both directions.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Computed once and kept in FRange, since it can mean reading much of the raster. TRUE lets GDAL
// settle for an approximate range. If the computation fails, a range one unit wide is kept
// instead, and it is not tried again.
void RasterLayer::GreyRange(double& minimum, double& maximum)
{
    if (!FRange) {
        double range[2] = {0, 0};
        if (GDALComputeRasterMinMax(GDALGetRasterBand(FDataset, 1), TRUE, range) != CE_None)
            range[1] = range[0] + 1;
        FRange = std::make_pair(range[0], range[1]);
    }
    minimum = FRange->first;
    maximum = FRange->second;
}

std::pair<double, double> RasterLayer::ValueRange()
{
    double minimum = 0, maximum = 0;
    GreyRange(minimum, maximum);
    return {minimum, maximum};
}

void RasterLayer::Draw(QPainter& painter, const MapView& view)
{
    const int width = view.Size.width();
    const int height = view.Size.height();
    if (width <= 0 || height <= 0 || FWidth <= 0 || FHeight <= 0) return;
    const bool transform = view.Epsg > 0 && Epsg() > 0 && view.Epsg != Epsg();
    // Leads from the view's system to the layer's, because each screen pixel looks for its cell.
    // It stays empty when the systems agree or either is unknown, and coordinates are then used as
    // they are.
    std::optional<Transformation> toLayer;
    gis::Extent area = view.Extent;
    try {
        if (transform) {
            toLayer.emplace(CoordinateSystem::FromEpsg(view.Epsg),
                            CoordinateSystem::FromEpsg(Epsg()));
            area = TransformExtent(view.Extent, *toLayer);
        }
    } catch (const Error&) {
        return;
    }

    // The window of the raster under the view, read at about the view's resolution.
    auto column = [this](double x) { return (x - FGeo[0]) / FGeo[1]; };
    auto row = [this](double y) { return (y - FGeo[3]) / FGeo[5]; };
    // Clamped before it becomes an int: a view far out over a fine raster lies billions of
    // cells across, and a cell size of 0 gives infinities (NaN to the first cell).
    auto cell = [](double offset, int count) {
        if (!(offset > 0)) return 0;
        return offset >= count ? count : int(offset);
    };
    // Rounded outwards so that cells cut by the view's edge are included: columns 10.3 to 20.2
    // give x0 = 10 and x1 = 21, with x1 just past the last cell. Taking min and max first allows
    // for steps of either sign.
    const int x0 = cell(std::floor(std::min(column(area.XMin), column(area.XMax))), FWidth);
    const int x1 = cell(std::ceil(std::max(column(area.XMin), column(area.XMax))), FWidth);
    const int y0 = cell(std::floor(std::min(row(area.YMin), row(area.YMax))), FHeight);
    const int y1 = cell(std::ceil(std::max(row(area.YMin), row(area.YMax))), FHeight);
    if (x1 <= x0 || y1 <= y0) return;
    const int windowWidth = x1 - x0;
    const int windowHeight = y1 - y0;
    // At most two cells per screen pixel each way, which bounds the memory however large the
    // window is; a window smaller than that is read cell for cell.
    const int bufferWidth = std::min(windowWidth, 2 * width);
    const int bufferHeight = std::min(windowHeight, 2 * height);
    const std::size_t cells = std::size_t(bufferWidth) * std::size_t(bufferHeight);
    // Has to come before the first read, as reading is what fetches tiles. Above the limit the
    // layer is left out of this drawing.
    if (FService && TilesFor(windowWidth, windowHeight, bufferWidth) > MaxServiceTiles) return;

    const bool rgb = FBands >= 3;
    std::vector<unsigned char> colours;
    std::vector<double> values;
    std::vector<unsigned char> mask(cells, 255);
    GDALRasterBandH first = GDALGetRasterBand(FDataset, 1);
    if (rgb) {
        colours.resize(cells * 3);
        // The spacings interleave the bands, three bytes to a cell, so cell 5 has its red, green
        // and blue at 15, 16 and 17, where colourOf looks for them.
        int bands[3] = {1, 2, 3};
        if (GDALDatasetRasterIO(FDataset, GF_Read, x0, y0, windowWidth, windowHeight,
                                colours.data(), bufferWidth, bufferHeight, GDT_Byte, 3, bands, 3,
                                3 * bufferWidth, 1) != CE_None)
            return;
    } else {
        values.resize(cells);
        if (GDALRasterIO(first, GF_Read, x0, y0, windowWidth, windowHeight, values.data(),
                         bufferWidth, bufferHeight, GDT_Float64, 0, 0) != CE_None)
            return;
    }
    // A mask value of 0 marks a cell without data. If the mask cannot be read, every cell counts
    // as valid, and the fill also overwrites what a partial read left behind.
    if (GDALRasterIO(GDALGetMaskBand(first), GF_Read, x0, y0, windowWidth, windowHeight,
                     mask.data(), bufferWidth, bufferHeight, GDT_Byte, 0, 0) != CE_None)
        std::fill(mask.begin(), mask.end(), 255);

    GDALColorTableH palette = rgb ? nullptr : GDALGetRasterColorTable(first);
    double minimum = 0, maximum = 1;
    // The range is fetched only when the grey stretch will use it, which spares the other cases
    // its cost.
    if (!rgb && !ColorMap && !palette) GreyRange(minimum, maximum);
    auto colourOf = [&](std::size_t index) -> QRgb {
        if (rgb) return qRgb(colours[3 * index], colours[3 * index + 1], colours[3 * index + 2]);
        const double v = values[index];
        // NaN is no value, in a float raster that declares no no-data value too.
        if (std::isnan(v)) return qRgba(0, 0, 0, 0);
        if (ColorMap) {
            const QColor c = ColorMap(v);
            return c.isValid() ? c.rgba() : qRgba(0, 0, 0, 0);
        }
        if (palette) {
            // Values outside the range become index -1, for which GDAL has no entry, so the cell
            // turns out transparent.
            const GDALColorEntry* e = GDALGetColorEntry(palette, v >= 0 && v < 65536 ? int(v) : -1);
            return e ? qRgba(e->c1, e->c2, e->c3, e->c4) : qRgba(0, 0, 0, 0);
        }
        // With a range of 100 to 300, a value of 150 gives 255 * 50 / 200 = 63.75, hence grey 63.
        // The clamp is needed because an approximate range can leave values outside it. A raster
        // of one single value is drawn in middle grey, which avoids a division by zero.
        const int grey =
            maximum > minimum
                ? int(std::clamp(255 * (v - minimum) / (maximum - minimum), 0.0, 255.0))
                : 128;
        return qRgb(grey, grey, grey);
    };

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::vector<double> xs(static_cast<std::size_t>(width));
    std::vector<double> ys(static_cast<std::size_t>(width));
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Half a pixel is added to sample at the pixel's centre.
            const Point m = view.ToMap(QPointF(px + 0.5, py + 0.5));
            xs[std::size_t(px)] = m.X;
            ys[std::size_t(px)] = m.Y;
        }
        if (toLayer) {
            // Points outside the transformation's reach come back as infinities.
            try {
                toLayer->Apply(xs, ys);
            } catch (const Error&) {
                // One bad point must not cost the whole row, so each is tried alone and those that
                // fail become NaN.
                for (int px = 0; px < width; ++px) {
                    try {
                        const Point p =
                            toLayer->Apply(Point{xs[std::size_t(px)], ys[std::size_t(px)]});
                        xs[std::size_t(px)] = p.X;
                        ys[std::size_t(px)] = p.Y;
                    } catch (const Error&) {
                        xs[std::size_t(px)] = std::nan("");
                    }
                }
            }
        }
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = 0; px < width; ++px) {
            const double c = column(xs[std::size_t(px)]);
            const double r = row(ys[std::size_t(px)]);
            // NaN and infinities fail this test as well, so such pixels stay transparent and never
            // reach the conversions to int below.
            if (!(c >= x0 && c < x1 && r >= y0 && r < y1)) continue;
            // Scales the place in the window to the buffer: 5000 cells into a window of 10000,
            // read into 1600, is buffer column 800. The min guards against rounding up to one past
            // the end.
            const int bx = std::min(bufferWidth - 1, int((c - x0) * bufferWidth / windowWidth));
            const int by = std::min(bufferHeight - 1, int((r - y0) * bufferHeight / windowHeight));
            const std::size_t index = std::size_t(by) * std::size_t(bufferWidth) + std::size_t(bx);
            if (mask[index] == 0) continue;
            // colourOf returns plain alpha, while the image's format expects premultiplied
            // colours.
            line[px] = qPremultiply(colourOf(index));
        }
    }
    painter.drawImage(0, 0, image);
}

}  // namespace gis
