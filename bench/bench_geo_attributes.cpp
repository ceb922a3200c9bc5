// 100,000 plots joined with 50,000 polygons: the join of "Add GIS attribute values" (an STR tree
// of prepared geometries) against the same look-ups through OGR's own spatial filter on an
// in-memory layer. Goal: a ratio of at most 1.5.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogrsf_frmts.h>

#include <QString>
#include <random>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "maps/GeoAttributeJoin.h"
#include "platform/gis/VectorLayer.h"

namespace {

// The grid spans 250 by 200 km, from 10000 to 260000 in x and from 300000 to 500000 in y. Plots
// draws its points from the same constants, so a change here moves cells and points together.
constexpr int Columns = 250;
constexpr int Rows = 200;  // 50,000 cells of 1 km
constexpr double Cell = 1000;
constexpr double X0 = 10000;
constexpr double Y0 = 300000;
constexpr std::size_t PlotCount = 100'000;

// The ring starts at the lower left corner, runs counterclockwise and repeats its first point to
// close. Column 1, row 2 gives 11000 302000, 12000 302000, 12000 303000, 11000 303000 and 11000
// 302000 again. Neighbouring cells share their edges.
QString CellWkt(int column, int row)
{
    const double x = X0 + column * Cell, y = Y0 + row * Cell;
    return QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
        .arg(x, 0, 'f', 0)
        .arg(y, 0, 'f', 0)
        .arg(x + Cell, 0, 'f', 0)
        .arg(y + Cell, 0, 'f', 0);
}

// Built once with a fixed seed, so both benchmarks look up the same points. They call this before
// their timed loops, which keeps the making of the points out of the results.
const std::vector<TCoordinate>& Plots()
{
    static const std::vector<TCoordinate> plots = [] {
        std::vector<TCoordinate> p(PlotCount);
        std::mt19937_64 random(160);
        std::uniform_real_distribution<double> x(X0, X0 + Columns * Cell);
        std::uniform_real_distribution<double> y(Y0, Y0 + Rows * Cell);
        for (std::size_t i = 0; i < PlotCount; ++i) {
            p[i].PlotObservationID = qint64(i + 1);
            p[i].XCentroid = x(random);
            p[i].YCentroid = y(random);
            p[i].EPSG = 28992;
            // The text is rounded to two decimals, while the centroid fields keep the full value.
            // The OGR benchmark reads its points from this text.
            p[i].WKT = QStringLiteral("POINT(%1 %2)")
                           .arg(p[i].XCentroid, 0, 'f', 2)
                           .arg(p[i].YCentroid, 0, 'f', 2);
        }
        return p;
    }();
    return plots;
}

void BM_JoinWithPreparedIndex(benchmark::State& state)
{
    gis::VectorLayer layer(QStringLiteral("cells"));
    layer.SetEpsg(28992);
    layer.AddField(QStringLiteral("CODE"), gis::FieldType::Integer);
    // The code counts the cells row by row, so it is unique: column 0 of row 1 gets 250, the last
    // cell 49999.
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            layer.AddShape(gis::Geometry::FromWkt(CellWkt(c, r)), {qint64(r * Columns + c)});
    const auto& plots = Plots();
    for (auto _ : state) {
        // Made inside the timed loop, so the cost of setting up the join counts along with the
        // look-ups.
        TGeoAttributeJoin join(layer, QStringLiteral("CODE"));
        std::size_t found = 0;
        for (const TCoordinate& plot : plots) {
            bool met = false;
            found += join.Lookup(plot, 0, met).size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(PlotCount));
}

void BM_BareOgrSpatialFilter(benchmark::State& state)
{
    // The driver manager finds a driver by name only after the drivers are registered.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    GDALDataset* dataset = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayer* layer = dataset->CreateLayer("cells", nullptr, wkbPolygon, nullptr);
    OGRFieldDefn code("CODE", OFTInteger);
    layer->CreateField(&code);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField(0, r * Columns + c);
            OGRGeometry* g = nullptr;
            const QByteArray wkt = CellWkt(c, r).toLatin1();
            OGRGeometryFactory::createFromWkt(wkt.constData(), nullptr, &g);
            // The feature takes ownership of the geometry and frees it at the end of the pass, so
            // it must not be destroyed here as well.
            feature.SetGeometryDirectly(g);
            layer->CreateFeature(&feature);
        }
    const auto& plots = Plots();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const TCoordinate& plot : plots) {
            OGRGeometry* g = nullptr;
            const QByteArray wkt = plot.WKT.toLatin1();
            OGRGeometryFactory::createFromWkt(wkt.constData(), nullptr, &g);
            // The layer keeps its own copy of the filter geometry. That is why g stays ours, is
            // still usable in the test below and is destroyed after the loop.
            layer->SetSpatialFilter(g);
            layer->ResetReading();
            while (OGRFeature* f = layer->GetNextFeature()) {
                // The spatial filter may also let through features that only meet the point by
                // their bounding box, so the exact test decides what is counted.
                if (f->GetGeometryRef()->Intersects(g)) found += 1;
                OGRFeature::DestroyFeature(f);
            }
            OGRGeometryFactory::destroyGeometry(g);
        }
        benchmark::DoNotOptimize(found);
    }
    // The layer belongs to the dataset and ends with it, so closing comes after the last look-up.
    GDALClose(dataset);
    state.SetItemsProcessed(state.iterations() * std::int64_t(PlotCount));
}

}  // namespace

BENCHMARK(BM_JoinWithPreparedIndex)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareOgrSpatialFilter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
