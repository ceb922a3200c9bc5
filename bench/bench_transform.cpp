// Transforming 1,000,000 Dutch national grid points (EPSG 28992) to WGS 84 (EPSG 4326): the GIS
// layer's array and single-point forms against PROJ's proj_trans_array on the same points.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Transformation.h"

namespace {

// Compares three ways to transform the same million points: the layer on whole arrays, the layer
// point by point, and PROJ directly. The points are generated once and stay constant. The two
// array forms overwrite their input, so they take a new copy before each run with the clock
// stopped; the single-point form reads the source directly. All three report points as items,
// which makes their rates comparable.
constexpr std::size_t PointCount = 1'000'000;

struct Points {
    std::vector<double> X;
    std::vector<double> Y;
};

// Spread over the mainland and the Wadden islands, the same points for every run.
const Points& DutchPoints()
{
    static const Points points = [] {
        Points p;
        // The fixed seed repeats the sequence. Easting and northing draw from one generator in
        // turn, so swapping the two calls below would give other points.
        std::mt19937_64 random(28992);
        std::uniform_real_distribution<double> easting(10000, 280000);
        std::uniform_real_distribution<double> northing(300000, 620000);
        p.X.reserve(PointCount);
        p.Y.reserve(PointCount);
        for (std::size_t i = 0; i < PointCount; ++i) {
            p.X.push_back(easting(random));
            p.Y.push_back(northing(random));
        }
        return p;
    }();
    return points;
}

void BM_LayerArray(benchmark::State& state)
{
    const Points& source = DutchPoints();
    const gis::Transformation t(gis::CoordinateSystem::FromEpsg(28992),
                                gis::CoordinateSystem::FromEpsg(4326));
    std::vector<double> x;
    std::vector<double> y;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this copy the second run would take the degrees of the first as metres. After
        // the first run the vectors already have their capacity, so assigning needs no new memory.
        x = source.X;
        y = source.Y;
        state.ResumeTiming();
        t.Apply(x, y);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(PointCount));
}

void BM_LayerPerPoint(benchmark::State& state)
{
    const Points& source = DutchPoints();
    const gis::Transformation t(gis::CoordinateSystem::FromEpsg(28992),
                                gis::CoordinateSystem::FromEpsg(4326));
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < PointCount; ++i) {
            const gis::Point p = t.Apply({source.X[i], source.Y[i]});
            // The sum uses both coordinates of each result, so the compiler cannot drop the calls;
            // it adds a few additions per point to the time.
            sum += p.X + p.Y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(PointCount));
}

void BM_BareProjTransArray(benchmark::State& state)
{
    const Points& source = DutchPoints();
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* authority = proj_create_crs_to_crs(ctx, "EPSG:28992", "EPSG:4326", nullptr);
    // EPSG:4326 puts latitude first by definition; the normalised form gives longitude, latitude.
    // It is a new object, so the one it came from is destroyed separately, and proj_destroy
    // accepts null if that was never created.
    PJ* pj = authority ? proj_normalize_for_visualization(ctx, authority) : nullptr;
    proj_destroy(authority);
    if (!pj) {
        proj_context_destroy(ctx);
        state.SkipWithError("PROJ has no transformation from EPSG:28992 to EPSG:4326");
        return;
    }
    std::vector<PJ_COORD> coords(PointCount);
    for (auto _ : state) {
        state.PauseTiming();
        // proj_trans_array writes its results over the input, so the coordinates are filled in
        // again for each run.
        for (std::size_t i = 0; i < PointCount; ++i)
            coords[i] = proj_coord(source.X[i], source.Y[i], 0, 0);
        state.ResumeTiming();
        proj_trans_array(pj, PJ_FWD, coords.size(), coords.data());
        benchmark::DoNotOptimize(coords.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(PointCount));
    // The transformation belongs to the context and has to go first.
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

}  // namespace

BENCHMARK(BM_BareProjTransArray)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LayerArray)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LayerPerPoint)->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
