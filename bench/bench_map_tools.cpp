// The map frame's tools at realistic sizes: counts per hexagon of 20 km over 100,000 plots
// spread over Europe (in the European equal-area system), and the union of 1,000 polygons of
// which neighbours touch in rows.
#include <benchmark/benchmark.h>

#include <random>

#include "maps/GeometryTools.h"
#include "maps/MapGrids.h"
#include "platform/gis/FeatureIndex.h"

namespace {

void BM_HexagonCounts(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::mt19937_64 random(3035);
    std::uniform_real_distribution<double> x(2'600'000, 6'400'000), y(1'400'000, 5'300'000);
    std::vector<gis::Geometry> plots;
    for (int i = 0; i < count; ++i) plots.push_back(gis::Geometry::MakePoint({x(random), y(random)}));
    const gis::Extent extent{2'600'000, 1'400'000, 6'400'000, 5'300'000};
    for (auto _ : state) {
        std::vector<const gis::Geometry*> pointers;
        for (const auto& g : plots) pointers.push_back(&g);
        const gis::FeatureIndex index(pointers);
        long total = 0;
        for (const auto& ring : MapGrids::HexagonTiling(extent, 20000))
            total += long(index.InteriorsMeet(gis::Geometry(gis::GeometryType::Polygon, {ring})).size());
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_HexagonCounts)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_UnionOfPolygons(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Rows of 10 squares that touch their neighbours, rows apart from each other.
    std::vector<gis::Geometry> squares;
    for (int i = 0; i < count; ++i) {
        const double x = (i % 10) * 100.0, y = (i / 10) * 300.0;
        squares.push_back(gis::Geometry(gis::GeometryType::Polygon,
                                        {{{x, y}, {x, y + 100}, {x + 100, y + 100}, {x + 100, y}, {x, y}}}));
    }
    std::vector<const gis::Geometry*> pointers;
    for (const auto& g : squares) pointers.push_back(&g);
    for (auto _ : state) benchmark::DoNotOptimize(GeometryTools::UnionNeighbours(pointers));
}
BENCHMARK(BM_UnionOfPolygons)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
