// The duplicate hunt on plot observations spread the way surveys make them: 30 regions of a
// 600 km square, each with its own flora drawn from 4,000 taxa of very unequal commonness and
// its own plant communities; surveys of a few to a few hundred plots around a site, done in a
// campaign of some days; about one survey in eight a repeated visit of an earlier one (the same
// plots some years later); some surveys without coordinates, some placed only on the centre of
// a 1 km square, some without dates, and single plots that miss one of them. 3 % of the plots are
// entered a second time a little later (in another dataset): exact copies, copies with one
// cover or one taxon changed, copies without location or date, each one the measure finds.
//
// "Hunt/<N>/<threads>": a run of the hunt (index, pair tests, result lines, completion on the
// main thread) at 2,000 to 64,000 plot observations on 1 and 8 threads; RR_BENCH_FULL=1 adds a
// million on 8 threads. Counters: "lines", "planted" (duplicates planted), "found" (planted
// pairs among the partners of the lines). "AllPairs/<N>" tests every pair on one thread and
// fails unless its lines are the hunt's ("same" = 1).
// "LoadAndHunt/<N>": a database grown by eight imports of about 5,000 plot observations each
// (as an import writes them, statistics left as the imports leave them), then the hunt of the
// first N / 5,000 datasets from the action "Execute" to its end: loading metadata and species from
// the database and the run. "/nostat" removes the statistics before each run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "analysis/DuplicateMeasure.h"
#include "analysis/HuntDuplicates.h"
#include "core/PlannerStatistics.h"
#include "platform/sqlite/SqlHelpers.h"
#include "support/BenchFixture.h"

namespace {

constexpr qint64 FirstID = 1000;
constexpr int TaxonCount = 4000;
constexpr int RegionCount = 30;
constexpr double Extent = 600000;  // metres
constexpr int DatasetCount = 8;
// Integer readings of the percentages of a cover scale.
constexpr int Scale[] = {0, 1, 2, 4, 8, 15, 37, 62, 87};
constexpr int ScaleSteps = int(std::size(Scale));
// 1 May 1950 as a Julian day number.
constexpr double FirstMay1950 = 2433402.5;

struct TData {
    THuntMetadata Metadata;
    THuntSpecies Species;
    // By id - FirstID: the location centre in metres, when known.
    std::vector<std::optional<std::pair<double, double>>> Coordinates;
    std::vector<std::pair<qint64, qint64>> Planted;  // original, copy
};

struct TCommunity {
    std::vector<std::pair<int, int>> Core;  // taxon, typical cover step
};

struct TRegion {
    double X = 0, Y = 0;
    std::vector<int> Pool;
    mutable std::discrete_distribution<int> Pick;
    std::vector<TCommunity> Communities;
};

struct TPlotDraft {
    TArrayOf5Floats Metadata{};
    std::optional<std::pair<double, double>> Position;
    TTaxonCovers Species;
};

class TSurveyGenerator {
public:
    explicit TSurveyGenerator(unsigned seed) : FRandom(seed)
    {
        // Commonness falls off as 1 / rank: a few taxa everywhere, most of them rare.
        std::vector<double> weights(TaxonCount);
        for (int k = 0; k < TaxonCount; ++k) weights[size_t(k)] = 1.0 / (k + 8);
        std::discrete_distribution<int> global(weights.begin(), weights.end());
        std::uniform_real_distribution<double> place(0, Extent);
        std::lognormal_distribution<double> local(0, 1);
        for (int r = 0; r < RegionCount; ++r) {
            TRegion region;
            region.X = place(FRandom);
            region.Y = place(FRandom);
            std::set<int> pool;
            while (pool.size() < 450) pool.insert(1 + global(FRandom));
            region.Pool.assign(pool.begin(), pool.end());
            std::vector<double> w;
            for (const int t : region.Pool) w.push_back(weights[size_t(t - 1)] * local(FRandom));
            region.Pick = std::discrete_distribution<int>(w.begin(), w.end());
            for (int c = 0; c < 15; ++c) {
                TCommunity community;
                const int core = Uniform(5, 18);
                std::set<int> taken;
                while (int(taken.size()) < core) {
                    const int t = region.Pool[size_t(region.Pick(FRandom))];
                    if (taken.insert(t).second)
                        community.Core.push_back(
                            {t, std::min(7, 1 + Uniform(0, 3) + Uniform(0, 3))});
                }
                region.Communities.push_back(std::move(community));
            }
            FRegions.push_back(std::move(region));
        }
    }

    TData Generate(int n)
    {
        TData d;
        d.Coordinates.resize(size_t(n));
        struct TPending {
            int Due;  // emitted when this many plots are there
            TPlotDraft Copy;
            qint64 Original;
        };
        std::deque<TPending> pending;
        struct TSurveyRecord {
            int Region;
            std::vector<TPlotDraft> Plots;
            std::vector<int> Communities;
            int Year;
        };
        // The surveys that a later one may repeat: the most recent few hundred.
        std::deque<TSurveyRecord> surveys;
        int surveyCount = 0;
        int next = 0;
        const auto store = [&](const TPlotDraft& plot, qint64 original) {
            const qint64 id = FirstID + next;
            d.Metadata[id] = plot.Metadata;
            d.Species[id] = plot.Species;
            d.Coordinates[size_t(next)] = plot.Position;
            if (original) d.Planted.push_back({original, id});
            ++next;
        };
        while (next < n) {
            TSurveyRecord survey;
            const TSurveyRecord* earlier =
                !surveys.empty() && Chance(0.12)
                    ? &surveys[size_t(Uniform(0, int(surveys.size()) - 1))]
                    : nullptr;
            survey.Region = earlier ? earlier->Region : Uniform(0, RegionCount - 1);
            const TRegion& region = FRegions[size_t(survey.Region)];
            survey.Year = earlier ? std::min(2024, earlier->Year + Uniform(3, 20))
                                  : 2024 - std::min(74, int(Exponential(18)));
            if (earlier) {
                survey.Communities = earlier->Communities;
            } else {
                const int kinds = Uniform(2, 5);
                for (int k = 0; k < kinds; ++k)
                    survey.Communities.push_back(Uniform(0, int(region.Communities.size()) - 1));
            }
            const bool old = survey.Year < 1980;
            const bool noLocation = Chance(old ? 0.3 : 0.06);
            const bool coarse = !noLocation && Chance(0.08);
            const bool noDate = Chance(old ? 0.08 : 0.02);
            const double firstDay =
                FirstMay1950 + std::floor((survey.Year - 1950) * 365.25) + Uniform(0, 120);
            const int days = Uniform(1, 10);
            std::normal_distribution<double> around(0, 25000);
            const double cx = std::clamp(region.X + around(FRandom), 0.0, Extent);
            const double cy = std::clamp(region.Y + around(FRandom), 0.0, Extent);
            const double radius = std::exp(
                std::uniform_real_distribution<double>(std::log(100.0), std::log(5000.0))(FRandom));
            const int size =
                earlier ? int(earlier->Plots.size()) : std::min(300, 5 + int(Exponential(35)));
            const int dataset = 1 + surveyCount % DatasetCount;
            for (int k = 0; k < size && next < n; ++k) {
                TPlotDraft plot;
                plot.Metadata[0] = k + 1;
                plot.Metadata[4] = dataset;
                if (!noDate && !Chance(0.01)) plot.Metadata[1] = firstDay + Uniform(0, days - 1);
                if (earlier) {
                    plot.Position = earlier->Plots[size_t(k)].Position;
                    plot.Species = Revisited(earlier->Plots[size_t(k)].Species, region);
                } else {
                    const double angle = Uniform01() * 6.283185307179586;
                    const double r = radius * std::sqrt(Uniform01());
                    plot.Position = std::pair{cx + r * std::cos(angle), cy + r * std::sin(angle)};
                    const int kind = Uniform(0, int(survey.Communities.size()) - 1);
                    plot.Species = Composition(region, survey.Communities[size_t(kind)]);
                }
                if (coarse && !earlier)
                    plot.Position = std::pair{std::floor(cx / 1000) * 1000 + 500,
                                              std::floor(cy / 1000) * 1000 + 500};
                if (noLocation || Chance(0.02)) plot.Position.reset();
                Place(plot);
                survey.Plots.push_back(plot);
                const qint64 id = FirstID + next;
                if (Chance(0.03)) {
                    TPlotDraft copy = Copy(plot);
                    copy.Metadata[4] = 1 + int(plot.Metadata[4]) % DatasetCount;
                    pending.push_back({next + Uniform(1, 2000), std::move(copy), id});
                }
                store(plot, 0);
                while (!pending.empty() && pending.front().Due <= next && next < n) {
                    store(pending.front().Copy, pending.front().Original);
                    pending.pop_front();
                }
            }
            ++surveyCount;
            surveys.push_back(std::move(survey));
            if (surveys.size() > 400) surveys.pop_front();
        }
        return d;
    }

private:
    int Uniform(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, high)(FRandom);
    }
    double Uniform01() { return std::uniform_real_distribution<double>(0, 1)(FRandom); }
    bool Chance(double p) { return Uniform01() < p; }
    double Exponential(double mean)
    {
        return std::exponential_distribution<double>(1 / mean)(FRandom);
    }

    static int Step(int step) { return std::clamp(step, 0, ScaleSteps - 1); }

    // The core taxa of the community (most of them) and some companions of the region.
    TTaxonCovers Composition(const TRegion& region, int community)
    {
        TTaxonCovers species;
        for (const auto& [taxon, typical] : region.Communities[size_t(community)].Core)
            if (Chance(0.8))
                DuplicateMeasure::AddCover(species, taxon, Scale[Step(typical + Uniform(-1, 1))]);
        const int companions = Uniform(3, 16);
        for (int c = 0; c < companions; ++c)
            DuplicateMeasure::AddCover(species, region.Pool[size_t(region.Pick(FRandom))],
                                       Scale[Uniform(0, 2)]);
        if (species.empty()) DuplicateMeasure::AddCover(species, region.Pool.front(), 1);
        return species;
    }

    // The same plot years later: most taxa still there, covers moved by a step, newcomers.
    TTaxonCovers Revisited(const TTaxonCovers& before, const TRegion& region)
    {
        TTaxonCovers species;
        for (const auto& [taxon, cover] : before) {
            if (!Chance(0.85)) continue;
            const int step =
                int(std::find(std::begin(Scale), std::end(Scale), int(cover)) - std::begin(Scale));
            DuplicateMeasure::AddCover(species, taxon,
                                       Scale[Step(step + (Chance(0.4) ? Uniform(-1, 1) : 0))]);
        }
        const int newcomers = Uniform(1, 4);
        for (int c = 0; c < newcomers; ++c)
            DuplicateMeasure::AddCover(species, region.Pool[size_t(region.Pick(FRandom))],
                                       Scale[Uniform(0, 2)]);
        return species;
    }

    // The 100 m cell of the position, or none.
    static void Place(TPlotDraft& plot)
    {
        plot.Metadata[2] = plot.Metadata[3] = 0;
        if (!plot.Position) return;
        plot.Metadata[2] = DuplicateMeasure::Cell(plot.Position->first);
        plot.Metadata[3] = DuplicateMeasure::Cell(plot.Position->second);
    }

    // A second entry of the plot that the measure takes for a duplicate.
    TPlotDraft Copy(const TPlotDraft& plot)
    {
        TPlotDraft copy = plot;
        const int kind = Uniform(0, 99);
        if (kind < 40) {
        } else if (kind < 65) {
            auto& [taxon, cover] = copy.Species[size_t(Uniform(0, int(copy.Species.size()) - 1))];
            const int step =
                int(std::find(std::begin(Scale), std::end(Scale), int(cover)) - std::begin(Scale));
            cover = Scale[Step(step + (step == 0 ? 1 : -1))];
        } else if (kind < 75) {
            if (copy.Species.size() > 6)
                copy.Species.erase(copy.Species.begin() + Uniform(0, int(copy.Species.size()) - 1));
        } else if (kind < 90) {
            copy.Position.reset();
            Place(copy);
        } else {
            copy.Metadata[1] = 0;
        }
        if (!DuplicateMeasure::TestPair(plot.Metadata, plot.Species, copy.Metadata, copy.Species,
                                        THuntParameters{}.MinSimilarity,
                                        THuntParameters{}.MaxDelta)) {
            const auto dataset = copy.Metadata[4];
            copy = plot;
            copy.Metadata[4] = dataset;
        }
        return copy;
    }

    std::mt19937_64 FRandom;
    std::vector<TRegion> FRegions;
};

const TData& Generated(int n)
{
    static std::map<int, TData> cache;
    if (auto found = cache.find(n); found != cache.end()) return found->second;
    return cache.emplace(n, TSurveyGenerator(4711u).Generate(n)).first->second;
}

bool Full()
{
    return qEnvironmentVariableIntValue("RR_BENCH_FULL") != 0;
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

// Runs the loaded (or set) data of the hunt to its end, waiting in the event loop as the
// window does; the lines.
QStringList RunToEnd(THuntDuplicates& hunt, const std::function<bool()>& start)
{
    QEventLoop loop;
    QStringList lines;
    const auto connection =
        QObject::connect(&hunt, &THuntDuplicates::Finished, [&](const THuntOutcome& o) {
            lines = o.Lines;
            loop.quit();
        });
    if (start()) loop.exec();
    QObject::disconnect(connection);
    return lines;
}

QStringList HuntLines(const TData& data, int threads)
{
    THuntDuplicates hunt(*Bench().Window->FDb);
    hunt.SetThreadCount(threads);
    hunt.SetMode(hmInternal);
    hunt.SetParameters(THuntParameters{});
    hunt.SetData(data.Metadata, data.Species);
    return RunToEnd(hunt, [&] {
        hunt.RunThreads();
        return true;
    });
}

// The planted pairs that stand in the lines.
int Found(const TData& data, const QStringList& lines)
{
    std::set<std::pair<qint64, qint64>> pairs;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const qint64 a = fields.front().toLongLong();
        for (qsizetype f = 1; f < fields.size(); ++f) {
            const qint64 b = fields[f].section(QStringLiteral(" ("), 0, 0).trimmed().toLongLong();
            pairs.insert({std::min(a, b), std::max(a, b)});
        }
    }
    int found = 0;
    for (const auto& [a, b] : data.Planted)
        found += pairs.count({std::min(a, b), std::max(a, b)}) ? 1 : 0;
    return found;
}

void BM_Hunt(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int threads = int(state.range(1));
    if (n > 64000 && !Full()) {
        state.SkipWithError("set RR_BENCH_FULL=1 for a million plot observations");
        return;
    }
    const TData& data = Generated(n);
    THuntDuplicates hunt(*Bench().Window->FDb);
    hunt.SetThreadCount(threads);
    hunt.SetMode(hmInternal);
    hunt.SetParameters(THuntParameters{});
    hunt.SetData(data.Metadata, data.Species);
    QStringList lines;
    for (auto _ : state)
        lines = RunToEnd(hunt, [&] {
            hunt.RunThreads();
            return true;
        });
    state.counters["lines"] = double(lines.size());
    state.counters["planted"] = double(data.Planted.size());
    state.counters["found"] = Found(data, lines);
}
BENCHMARK(BM_Hunt)
    ->Name("Hunt")
    ->ArgsProduct({{2000, 8000, 16000, 64000}, {1, 8}})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AllPairs(benchmark::State& state)
{
    const int n = int(state.range(0));
    const TData& data = Generated(n);
    std::vector<std::pair<qint64, std::pair<const TArrayOf5Floats*, const TTaxonCovers*>>> plots;
    for (const auto& [id, v] : data.Metadata) plots.push_back({id, {&v, &data.Species.at(id)}});
    const THuntParameters p;
    QStringList lines;
    for (auto _ : state) {
        lines.clear();
        for (size_t i = 0; i < plots.size(); ++i) {
            std::vector<TResult> partners;
            const auto& [a, speciesA] = plots[i].second;
            for (size_t j = i + 1; j < plots.size(); ++j)
                if (const auto s = DuplicateMeasure::TestPair(*a, *speciesA, *plots[j].second.first,
                                                              *plots[j].second.second,
                                                              p.MinSimilarity, p.MaxDelta))
                    DuplicateMeasure::KeepBestFour(partners, {plots[j].first, *s});
            if (!partners.empty()) lines << DuplicateMeasure::ResultLine(plots[i].first, partners);
        }
    }
    QStringList hunted = HuntLines(data, 8);
    hunted.sort();
    lines.sort();
    state.counters["lines"] = double(lines.size());
    state.counters["same"] = hunted == lines ? 1 : 0;
    if (hunted != lines) state.SkipWithError("the hunt's lines differ from those of all pairs");
}
BENCHMARK(BM_AllPairs)
    ->Name("AllPairs")
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ from a grown database

constexpr int ImportSize = 5000;

// A Dutch project database (cells in the national grid's metres as stored) grown by eight
// imports of the generated plot observations, each dataset in a transaction of its own and
// followed by what an import does when it has stored its data.
struct TGrownDatabase : bench::TBenchDatabase {
    QString Path;
    TGrownDatabase()
    {
        Path = Dir.path() + QStringLiteral("/db/Grown.db");
        if (!Db->New(Path, true, false, false) || !Db->Open(Path)) bench::Fail("make database");
        TmodDb& db = *Db;
        const TData& data = Generated(ImportSize * DatasetCount);
        db.DBMain.Execute(
            QStringLiteral(
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, KS2SpeciesID, "
                "KS2ValidID, IsSynonym) SELECT i, 1, 1, 'Taxon ' || i, i, i, 0 FROM n")
                .arg(TaxonCount));
        TDescriptions names{"Bench scale", "", "", ""};
        const int scale = int(db.StoreLookupDataRecord(1, "BS", names, {}));
        std::map<int, qint64> codes;
        for (const int percent : Scale)
            codes[percent] =
                db.StoreCoverCodeRecord(scale, QString::number(percent), percent, 0, 2, {});
        const int dateField = db.GetFieldID(QStringLiteral("DATE"), 0);
        for (int dataset = 1; dataset <= DatasetCount; ++dataset) {
            db.DBMain.Execute(
                QStringLiteral(
                    "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, "
                    "ProfileID) SELECT %1, 'Import %1', MIN(ID), 1, 0 FROM DatasetGroups")
                    .arg(dataset));
            sqlite::Transaction transaction(db.DBMain);
            auto location = db.DBMain.Prepare(QStringLiteral(
                "INSERT OR IGNORE INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, Ymax) "
                "VALUES (28992, ?, ?, ?, ?, ?)"));
            auto locationID = db.DBMain.Prepare(
                QStringLiteral("SELECT ID FROM Locations WHERE EPSG = 28992 AND WKT = ?"));
            auto plot = db.DBMain.Prepare(
                QStringLiteral("INSERT INTO Plots (DatasetID, LocationID) VALUES (?, ?)"));
            auto observation = db.DBMain.Prepare(
                QStringLiteral("INSERT INTO PlotObservations (PlotID, Synoptic) VALUES (?, 0)"));
            auto header = db.DBMain.Prepare(QStringLiteral(
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger, "
                "ValueFloat) VALUES (?, ?, ?, ?)"));
            auto species = db.DBMain.Prepare(QStringLiteral(
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                "CovercodeID) VALUES (?, ?, 6, ?)"));
            for (const auto& [id, v] : data.Metadata) {
                if (int(v[4]) != dataset) continue;
                const auto& position = data.Coordinates[size_t(id - FirstID)];
                plot->Bind_Int(1, dataset);
                if (position) {
                    const QString wkt =
                        QString::asprintf("POINT(%.1f %.1f)", position->first, position->second);
                    location->Bind_Str(1, wkt);
                    location->Bind_Double(2, position->first);
                    location->Bind_Double(3, position->first);
                    location->Bind_Double(4, position->second);
                    location->Bind_Double(5, position->second);
                    location->StepAndReset();
                    locationID->Bind_Str(1, wkt);
                    locationID->Step();
                    plot->Bind_Int64(2, locationID->Column_Int64(0));
                    locationID->Reset();
                } else {
                    plot->Bind_Null(2);
                }
                plot->StepAndReset();
                observation->Bind_Int64(1, db.DBMain.LastInsertRowID());
                observation->StepAndReset();
                const qint64 obs = db.DBMain.LastInsertRowID();
                header->Bind_Int64(1, obs);
                header->Bind_Int(2, 1);
                header->Bind_Int(3, int(v[0]));
                header->Bind_Null(4);
                header->StepAndReset();
                if (v[1] != 0) {
                    header->Bind_Int64(1, obs);
                    header->Bind_Int(2, dateField);
                    header->Bind_Null(3);
                    header->Bind_Double(4, v[1]);
                    header->StepAndReset();
                }
                for (const auto& [taxon, cover] : data.Species.at(id)) {
                    // A taxon drawn twice has a combined cover: the code below it.
                    species->Bind_Int64(1, obs);
                    species->Bind_Int(2, taxon);
                    species->Bind_Int64(3, std::prev(codes.upper_bound(int(cover)))->second);
                    species->StepAndReset();
                }
            }
            location.reset();
            locationID.reset();
            plot.reset();
            observation.reset();
            header.reset();
            species.reset();
            transaction.Commit();
            PlannerStatistics::Update(db.DBMain);
        }
    }
};

TGrownDatabase& Grown()
{
    static TGrownDatabase grown;
    return grown;
}

void BM_LoadAndHunt(benchmark::State& state, bool withoutStatistics)
{
    const int n = int(state.range(0));
    TGrownDatabase& grown = Grown();
    QStringList datasets;
    for (int d = 1; d <= n / ImportSize; ++d) datasets << QString::number(d);
    grown.Window->Datasets = datasets.join(QLatin1Char(','));
    if (withoutStatistics) {
        grown.Db->DBMain.Execute(QStringLiteral("DELETE FROM sqlite_stat1; ANALYZE sqlite_master"));
    } else {
        PlannerStatistics::Update(grown.Db->DBMain);
    }
    THuntDuplicates hunt(*grown.Db);
    hunt.SetThreadCount(8);
    QStringList lines;
    for (auto _ : state)
        lines = RunToEnd(hunt,
                         [&] { return hunt.HuntDuplicatesRun(hmInternal, -1, THuntParameters{}); });
    state.counters["observations"] = double(hunt.HeaderData().size());
    state.counters["lines"] = double(lines.size());
}
BENCHMARK_CAPTURE(BM_LoadAndHunt, stat, false)
    ->Name("LoadAndHunt")
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadAndHunt, nostat, true)
    ->Name("LoadAndHunt/nostat")
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::TBenchUser user;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
