// The parallel loop of the duplicate hunt on generated plot observations: about 25 taxa each
// from a pool of 500, dates over twenty years, 100 m cells over a 200 km square, some plots
// without date or location and 5 % planted near-copies. "Hunt/<N>/<threads>" times a run of
// the hunt (index, pair tests, result lines, completion on the main thread) at N = 2,000, 4,000
// and 8,000 on 1, 2, 4 and 8 threads; the counter "pairs" is what testing every pair would
// cost, "per_pair" the time per such pair (seconds). "AllPairs/<N>" is the loop without an index and
// with the covers transformed for every pair, on one thread, for comparison.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "analysis/DuplicateMeasure.h"
#include "analysis/HuntDuplicates.h"
#include "support/BenchWindow.h"

namespace {

struct TData {
    THuntMetadata Metadata;
    THuntSpecies Species;
};

const TData& Generated(int n)
{
    static std::map<int, TData> cache;
    if (auto found = cache.find(n); found != cache.end()) return found->second;
    std::mt19937 random(4711u + unsigned(n));
    std::uniform_int_distribution<int> taxon(1, 500), taxa(20, 30), percent(0, 99),
        day(0, 7300), cell(-1000, 999);
    const int covers[] = {0, 1, 2, 4, 8, 15, 37, 62, 87};  // integer readings of a scale
    std::uniform_int_distribution<int> coverIndex(0, 8);
    TData d;
    std::vector<qint64> ids;
    for (int i = 0; i < n; ++i) {
        const qint64 id = 1000 + i;
        TArrayOf5Floats v{};
        TTaxonCovers species;
        if (!ids.empty() && percent(random) < 5) {
            // A near-copy of an earlier plot: same date and cell, one cover changed.
            const qint64 of = ids[size_t(random() % ids.size())];
            v = d.Metadata.at(of);
            species = d.Species.at(of);
            species[size_t(random() % species.size())].second = covers[coverIndex(random)];
        } else {
            v[0] = i + 1;
            v[1] = percent(random) < 10 ? 0 : 2451545 + day(random);
            if (percent(random) >= 15) {
                v[2] = cell(random);
                v[3] = cell(random);
            }
            const int count = taxa(random);
            while (int(species.size()) < count)
                DuplicateMeasure::AddCover(species, taxon(random), covers[coverIndex(random)]);
        }
        v[4] = 1;
        d.Metadata[id] = v;
        d.Species[id] = std::move(species);
        ids.push_back(id);
    }
    return cache.emplace(n, std::move(d)).first->second;
}

struct TBench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TBench()
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->FDb = std::make_unique<TmodDb>(*Window);
    }
};

TBench& Bench()
{
    static TBench bench;
    return bench;
}

void BM_Hunt(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int threads = int(state.range(1));
    const TData& data = Generated(n);
    THuntDuplicates hunt(*Bench().Window->FDb);
    hunt.SetThreadCount(threads);
    hunt.SetMode(hmInternal);
    hunt.SetParameters(THuntParameters{});
    hunt.SetData(data.Metadata, data.Species);
    int lines = 0;
    for (auto _ : state) {
        // The main thread waits in its event loop, as the window's does, without spinning.
        QEventLoop loop;
        const auto connection =
            QObject::connect(&hunt, &THuntDuplicates::Finished, [&](const THuntOutcome& o) {
                lines = int(o.Lines.size());
                loop.quit();
            });
        hunt.RunThreads();
        loop.exec();
        QObject::disconnect(connection);
    }
    const double pairs = double(n) * (n - 1) / 2;
    state.counters["lines"] = lines;
    state.counters["pairs"] = pairs;
    state.counters["per_pair"] = benchmark::Counter(
        pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Hunt)
    ->Name("Hunt")
    ->ArgsProduct({{2000, 4000, 8000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AllPairs(benchmark::State& state)
{
    const int n = int(state.range(0));
    const TData& data = Generated(n);
    std::vector<std::pair<const TArrayOf5Floats*, const TTaxonCovers*>> plots;
    for (const auto& [id, v] : data.Metadata) plots.push_back({&v, &data.Species.at(id)});
    const THuntParameters p;
    int lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (size_t i = 0; i < plots.size(); ++i) {
            std::vector<TResult> partners;
            for (size_t j = i + 1; j < plots.size(); ++j)
                if (const auto s = DuplicateMeasure::TestPair(*plots[i].first, *plots[i].second,
                                                              *plots[j].first, *plots[j].second,
                                                              p.MinSimilarity, p.MaxDelta))
                    DuplicateMeasure::KeepBestFour(partners, {qint64(j), *s});
            lines += partners.empty() ? 0 : 1;
        }
    }
    const double pairs = double(n) * (n - 1) / 2;
    state.counters["lines"] = lines;
    state.counters["per_pair"] = benchmark::Counter(
        pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AllPairs)->Name("AllPairs")->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
