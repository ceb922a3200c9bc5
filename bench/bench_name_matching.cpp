// Name matching at a realistic size: 10,000 names matched against a taxon list of 30,000 taxa,
// brought in through the taxon-list workbook import, through TmodDb.GetTaxonID, exactly and tolerantly, against a plain hash look-up of the same
// exact names; the ratios Match / HashLookup are printed at the end (the goal for the exact
// match: at most 3). Each match checks that the list has not changed (no statement while
// nothing was committed); IndexBuild is the one-off cost of the name index after the list
// has changed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/AdminDatabaseBuilder.h"
#include "core/DbModule.h"
#include "support/BenchWindow.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/workbook/Workbook.h"
#include "reference/TaxonListImport.h"

namespace {

constexpr int ListSize = 30000;
constexpr int NameCount = 10000;
constexpr int TaxonList = 1;


// Latin-looking words from syllables, reproducibly.
QString Word(std::mt19937& random, int syllables)
{
    static const char* parts[] = {"ca",  "lo",  "ra",  "mi",  "nu",  "te",  "phy", "lla",
                                  "rex", "tri", "dan", "sil", "ve",  "o",   "pe",  "ta",
                                  "gra", "ni",  "cu",  "us",  "ber", "sto", "ma",  "li"};
    QString w;
    for (int i = 0; i < syllables; ++i) w += QString::fromLatin1(parts[random() % 24]);
    return w;
}

// A list of 30,000 taxa in 1,500 genera, a tenth of them infraspecific and a twentieth
// synonyms, opened through the module; names to match drawn from it.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;
    QStringList ExactNames;     // stored names in other letter case
    QStringList TolerantNames;  // stored names with a form added: found only tolerantly
    QHash<QString, int> Plain;  // lower-cased name -> id

    Bench()
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->TaxonList = TaxonList;
        const QString path = Dir.path() + "/db/Bench.db";
        std::mt19937 random(20240601);
        QStringList genera;
        while (genera.size() < 1500) {
            QString g = Word(random, 2 + random() % 2);
            g[0] = g[0].toUpper();
            if (!genera.contains(g)) genera << g;
        }
        QStringList names;
        QSet<QString> seen;
        while (names.size() < ListSize) {
            QString name = genera[random() % genera.size()] + ' ' + Word(random, 2 + random() % 2);
            if (random() % 10 == 0) name += " subsp. " + Word(random, 3);
            if (seen.contains(name)) continue;
            seen.insert(name);
            names << name;
        }
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        if (!Db->New(path, false, false, false) || !Db->Open(path)) {
            std::fprintf(stderr, "cannot make the bench database\n");
            std::exit(1);
        }
        TDISQLite3Database& db = Db->DBMain;
        db.Execute(QStringLiteral("INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora')"));
        // The list comes in as users bring one: a taxon-list workbook through its import.
        workbook::Workbook book;
        workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
        const char* header[] = {"ID",           "TaxonListID",    "TaxonGroupID", "TaxonFamilyID",
                                "TaxonRankID",  "Parent",         "ScientificName",
                                "VernacularName", "Author",       "KS2SpeciesID", "KS2ValidID",
                                "QmrSpeciesID", "Lettercode",     "IsSynonym",    "Uri",
                                "Metadata"};
        for (int c = 0; c < 16; ++c) sheet.SetText(0, c, QString::fromLatin1(header[c]));
        for (int i = 0; i < ListSize; ++i) {
            const bool synonym = i % 20 == 19;
            const int r = i + 1;
            sheet.SetNumber(r, 0, i + 1);
            sheet.SetNumber(r, 1, TaxonList);
            sheet.SetNumber(r, 2, 1);
            sheet.SetText(r, 6, names[i]);
            sheet.SetText(r, 8, names[i] + " " + Word(random, 2).toUpper().left(4) + ".");
            sheet.SetNumber(r, 9, i + 1);
            sheet.SetNumber(r, 10, synonym ? i : i + 1);
            sheet.SetNumber(r, 13, synonym ? 1 : 0);
        }
        const QString file = Dir.path() + "/Bench flora.xlsx";
        book.Save(file);
        try {
            const taxonlistimport::Counts counts = taxonlistimport::Import(*Db, TaxonList, file);
            std::fprintf(stderr, "imported %d taxa from the workbook\n", counts.Added);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the workbook import failed: %s\n", e.what());
            std::exit(1);
        }
        auto ids = Db->DBMain.Prepare(QStringLiteral(
            "SELECT lower(ScientificName), ID FROM Taxa WHERE ID <> -1 ORDER BY IsSynonym DESC"));
        while (ids->Step() == TDISQLite3Statement::StepRow)
            Plain.insert(ids->Column_Str(0), ids->Column_Int(1));
        // The name index is built by the first match; IndexBuild measures that on its own.
        QString warm = names[0];
        Db->GetTaxonID(warm, TaxonList, false);
        for (int i = 0; i < NameCount; ++i) {
            const QString name = names[random() % ListSize];
            ExactNames << (i % 2 ? name.toUpper() : name);
            TolerantNames << name + " f. " + Word(random, 2);
        }
    }
};

Bench& Fixture()
{
    static Bench bench;
    return bench;
}

// Looks up every name of the list once per iteration (inside one transaction when asked, as
// the importers match their names); the names found and the rate as counters.
template <typename Lookup>
void RunLookups(benchmark::State& state, const QStringList& names, Lookup lookup,
                TmodDb* transactionOf = nullptr)
{
    int found = 0;
    for (auto _ : state) {
        found = 0;
        if (transactionOf) transactionOf->DBMain.Execute(QStringLiteral("BEGIN"));
        for (const QString& name : names) found += lookup(name) > 0;
        if (transactionOf) transactionOf->DBMain.Execute(QStringLiteral("COMMIT"));
    }
    state.counters["found"] = found;
    state.counters["names/s"] =
        benchmark::Counter(NameCount, benchmark::Counter::kIsIterationInvariantRate);
}

// The stored match of a name, exactly or tolerantly.
int Match(Bench& b, const QString& name, bool tolerant)
{
    QString text = name;
    return b.Db->GetTaxonID(text, TaxonList, tolerant);
}

void BM_Match_Exact(benchmark::State& state)
{
    Bench& b = Fixture();
    RunLookups(state, b.ExactNames, [&](const QString& name) { return Match(b, name, false); });
}

void BM_Match_Tolerant(benchmark::State& state)
{
    Bench& b = Fixture();
    RunLookups(state, b.TolerantNames, [&](const QString& name) { return Match(b, name, true); });
}

void BM_Match_ExactInTransaction(benchmark::State& state)
{
    Bench& b = Fixture();
    RunLookups(
        state, b.ExactNames, [&](const QString& name) { return Match(b, name, false); }, b.Db);
}

// As the importers ask: exactly first, tolerantly when that fails.
void BM_Match_ExactThenTolerant(benchmark::State& state)
{
    Bench& b = Fixture();
    RunLookups(state, b.TolerantNames, [&](const QString& name) {
        const int id = Match(b, name, false);
        return id < 0 ? Match(b, name, true) : id;
    });
}

void BM_HashLookup(benchmark::State& state)
{
    Bench& b = Fixture();
    RunLookups(state, b.ExactNames,
               [&](const QString& name) { return b.Plain.value(name.toLower(), -1); });
}

// A change of the list rebuilds its name index at the next match.
void BM_IndexBuild(benchmark::State& state)
{
    Bench& b = Fixture();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.Db->DBMain.Execute(QStringLiteral("UPDATE Taxa SET Uri = %1 WHERE ID = 1").arg(++n));
        state.ResumeTiming();
        QString text = b.ExactNames[0];
        benchmark::DoNotOptimize(b.Db->GetTaxonID(text, TaxonList, false));
    }
}

}  // namespace

// Five runs each, of which the medians are compared: steadier on a busy machine.
BENCHMARK(BM_HashLookup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Match_Exact)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Match_ExactInTransaction)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Match_Tolerant)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Match_ExactThenTolerant)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

namespace {

// The console report, then the processor time of each match per name against the hash
// look-up's (processor time: other work on the machine moves it least).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A single run, or the median of repeated ones.
        for (const Run& run : runs)
            if (!run.error_occurred &&
                (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                FTimes.emplace_back(run.run_name.function_name, run.GetAdjustedCPUTime());
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        double hash = 0;
        for (const auto& [name, time] : FTimes)
            if (name.rfind("BM_HashLookup", 0) == 0) hash = time;
        if (hash <= 0) return;
        for (const auto& [name, time] : FTimes)
            if (name.rfind("BM_Match_", 0) == 0)
                std::printf("%-32s %6.2fx the hash look-up%s\n", name.c_str(), time / hash,
                            name == "BM_Match_Exact" || name == "BM_Match_ExactInTransaction"
                                ? " (goal: at most 3x)"
                                : "");
    }

private:
    std::vector<std::pair<std::string, double>> FTimes;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
