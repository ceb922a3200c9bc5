// Redrawing plot layers with labels as the map canvas does, against a bare QPainter loop over
// the same points: 100,000 plots in full view and 1,000,000 plots in full view and zoomed to 1%
// of their area (set RR_BENCH_FULL=1 for the million; the default run stays small), the
// canvas's whole redraw after a change of view, a pan step during a drag of the canvas, and a
// rectangle selection over 100,000 plots. The drawings run on two cores (the drawing thread and
// one thread of the pool: "cores:2") and on as many as the machine has ("cores:0"); the goals
// are 16 ms for 100,000 plots and 50 ms for a million in full view, on two cores.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>
#include <random>

#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"

namespace {

const gis::Extent Area{0, 300000, 300000, 625000};

std::unique_ptr<gis::VectorLayer> PlotLayer(int count)
{
    auto layer = std::make_unique<gis::VectorLayer>("Plot data");
    layer->SetEpsg(28992);
    layer->AddField("plotobsid", gis::FieldType::Integer);
    std::mt19937_64 random(28992);
    std::uniform_real_distribution<double> x(Area.XMin, Area.XMax), y(Area.YMin, Area.YMax);
    for (int i = 0; i < count; ++i)
        layer->AddShape(gis::Geometry::MakePoint({x(random), y(random)}),
                        {QVariant::fromValue<qint64>(i + 1)});
    layer->Style().LabelField = "plotobsid";
    return layer;
}

gis::MapView View(double fraction)
{
    gis::MapView view;
    view.Epsg = 28992;
    view.Size = QSize(1024, 768);
    const double side = std::sqrt(fraction);
    const double w = (Area.XMax - Area.XMin) * side, h = (Area.YMax - Area.YMin) * side;
    const double cx = (Area.XMin + Area.XMax) / 2, cy = (Area.YMin + Area.YMax) / 2;
    view.Extent = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    return view;
}

bool Full()
{
    return qEnvironmentVariableIntValue("RR_BENCH_FULL") != 0;
}

// The threads that draw: the drawing thread and cores - 1 of the pool (0: the pool as the
// machine sets it), for the benchmark's run.
class Cores {
public:
    explicit Cores(std::int64_t cores) : FKept(QThreadPool::globalInstance()->maxThreadCount())
    {
        if (cores > 0) QThreadPool::globalInstance()->setMaxThreadCount(int(cores));
    }
    ~Cores() { QThreadPool::globalInstance()->setMaxThreadCount(FKept); }

private:
    int FKept;
};

// Plots, the view's share of their area in per mille, and cores.
void Sizes(benchmark::internal::Benchmark* b)
{
    for (const std::int64_t cores : {2, 0}) {
        b->Args({100'000, 1000, cores});
        b->Args({1'000'000, 1000, cores});
        b->Args({1'000'000, 10, cores});
    }
    b->ArgNames({"plots", "permille", "cores"});
}

void BM_RedrawWithLabels(benchmark::State& state)
{
    if (state.range(0) > 100'000 && !Full()) {
        state.SkipWithError("set RR_BENCH_FULL=1 for a million plots");
        return;
    }
    const Cores cores(state.range(2));
    auto layer = PlotLayer(int(state.range(0)));
    const gis::MapView view = View(state.range(1) / 1000.0);
    QImage picture(view.Size, QImage::Format_RGB32);
    {
        QPainter first(&picture);
        layer->Draw(first, view);  // builds the index once
    }
    for (auto _ : state) {
        picture.fill(Qt::white);
        QPainter painter(&picture);
        layer->Draw(painter, view);
    }
}
BENCHMARK(BM_RedrawWithLabels)->Apply(Sizes)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: one circle per point in view straight through QPainter, no labels.
void BM_BareQPainterLoop(benchmark::State& state)
{
    if (state.range(0) > 100'000 && !Full()) {
        state.SkipWithError("set RR_BENCH_FULL=1 for a million plots");
        return;
    }
    auto layer = PlotLayer(int(state.range(0)));
    const gis::MapView view = View(state.range(1) / 1000.0);
    std::vector<QPointF> points;
    for (int i = 0; i < layer->ShapeCount(); ++i) {
        const gis::Point p = layer->ShapeGeometry(i).Centroid();
        if (p.X >= view.Extent.XMin && p.X <= view.Extent.XMax && p.Y >= view.Extent.YMin &&
            p.Y <= view.Extent.YMax)
            points.push_back(view.ToScreen(p));
    }
    QImage picture(view.Size, QImage::Format_RGB32);
    for (auto _ : state) {
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::red);
        for (const QPointF& p : points) painter.drawEllipse(p, 2.5, 2.5);
    }
}
BENCHMARK(BM_BareQPainterLoop)
    ->Args({100'000, 1000})
    ->Args({1'000'000, 1000})
    ->Args({1'000'000, 10})
    ->Unit(benchmark::kMillisecond);

// The canvas's own redraw after a change of its view: the layer drawn into its picture and put
// together into the window's picture.
void BM_CanvasRedraw(benchmark::State& state)
{
    if (state.range(0) > 100'000 && !Full()) {
        state.SkipWithError("set RR_BENCH_FULL=1 for a million plots");
        return;
    }
    const Cores cores(state.range(2));
    gis::MapCanvas canvas;
    canvas.resize(1024, 768);
    canvas.Add(PlotLayer(int(state.range(0))));
    canvas.SetEpsg(28992);
    canvas.SetVisibleExtent(View(state.range(1) / 1000.0).Extent);
    canvas.CachedBitmap();
    for (auto _ : state) {
        canvas.InvalidateWholeMap();
        benchmark::DoNotOptimize(canvas.CachedBitmap());
    }
}
BENCHMARK(BM_CanvasRedraw)->Apply(Sizes)->UseRealTime()->Unit(benchmark::kMillisecond);

// One mouse move of a drag in pan mode, painted.
void BM_PanStep(benchmark::State& state)
{
    gis::MapCanvas canvas;
    canvas.resize(1024, 768);
    canvas.Add(PlotLayer(100'000));
    canvas.SetEpsg(28992);
    canvas.SetVisibleExtent(Area);
    canvas.SetViewerMode(gis::MapCanvas::Mode::Drag);
    canvas.show();
    canvas.CachedBitmap();
    QPoint at(500, 400);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), canvas.mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    int step = 0;
    for (auto _ : state) {
        at += QPoint(++step % 2 ? 1 : -1, 1);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), canvas.mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
        canvas.repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), canvas.mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &release);
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

void BM_RectangleSelection(benchmark::State& state)
{
    auto layer = PlotLayer(100'000);
    layer->ShapesInExtent({0, 0, 1, 1}, 28992);
    for (auto _ : state)
        benchmark::DoNotOptimize(layer->ShapesInExtent({100000, 400000, 160000, 460000}, 28992));
}
BENCHMARK(BM_RectangleSelection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
