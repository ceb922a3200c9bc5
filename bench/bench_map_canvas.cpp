// Drawing a plot layer of 100,000 points into a 1024 x 768 map, in its own system and moved on
// the fly from WGS 84 into the Dutch national grid, and finding the point under a click.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <random>

#include "platform/gis/VectorLayer.h"

namespace {

// Both benchmarks build the same seeded layer in degrees and query it in a system named by an EPSG
// code. Each makes one call before its timed loop, so what the layer works out on first use stays
// out of the figures.
constexpr int PointCount = 100'000;

std::unique_ptr<gis::VectorLayer> PlotLayer()
{
    auto layer = std::make_unique<gis::VectorLayer>("Plot data");
    layer->SetEpsg(4326);
    layer->AddField("plotobsid", gis::FieldType::Integer);
    std::mt19937_64 random(4326);
    std::uniform_real_distribution<double> lng(3.4, 7.2);
    std::uniform_real_distribution<double> lat(50.8, 53.5);
    // The braces fix the order of the draws, longitude before latitude, so the seed gives the same
    // points on each run.
    for (int i = 0; i < PointCount; ++i)
        layer->AddShape(gis::Geometry::MakePoint({lng(random), lat(random)}),
                        {QVariant::fromValue<qint64>(i + 1)});
    return layer;
}

gis::MapView View(int epsg)
{
    gis::MapView view;
    view.Epsg = epsg;
    view.Size = QSize(1024, 768);
    // The extent is in the view's own units: degrees for 4326, metres for whichever other code is
    // passed.
    view.Extent =
        epsg == 4326 ? gis::Extent{3.2, 50.7, 7.4, 53.85} : gis::Extent{0, 300000, 300000, 625000};
    return view;
}

void BM_DrawPlotLayer(benchmark::State& state)
{
    auto layer = PlotLayer();
    const gis::MapView view = View(int(state.range(0)));
    QImage picture(view.Size, QImage::Format_RGB32);
    // The temporary painter ends with this statement, freeing the picture for the loop's painter;
    // an image takes one at a time.
    layer->Draw(*std::make_unique<QPainter>(&picture), view);  // moves the shapes once
    for (auto _ : state) {
        picture.fill(Qt::white);
        QPainter painter(&picture);
        layer->Draw(painter, view);
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_DrawPlotLayer)->Arg(4326)->Arg(28992)->Unit(benchmark::kMillisecond);

void BM_FindNearest(benchmark::State& state)
{
    auto layer = PlotLayer();
    layer->FindNearest({155000, 463000}, 1, 28992);
    for (auto _ : state) benchmark::DoNotOptimize(layer->FindNearest({155000, 463000}, 150, 28992));
}
BENCHMARK(BM_FindNearest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
