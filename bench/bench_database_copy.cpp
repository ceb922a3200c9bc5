// Copying a quarter of the plot observations of a database into a new project database file,
// against SQLite's own backup of the whole file. The counter "ratio" is the copy's time over the
// backup's. The default run copies from 8,000 and 32,000 plots; RR_BENCH_FULL=1 adds 200,000,
// the size of a large national database.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "core/DbModule.h"
#include "export/DatabaseCopy.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/BenchWindow.h"

namespace {

bool Full()
{
    // Unset or non-numeric text reads as 0 and keeps the short run.
    return qEnvironmentVariableIntValue("RR_BENCH_FULL") != 0;
}

// A generated database of Plots plot observations with its selection already made. The folder is
// declared first and so destroyed last, after the window and the database that use files in it.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    QString Path;
    int Plots;

    explicit Bench(int plots) : Plots(plots)
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->FDb = std::make_unique<TmodDb>(*Window);
        TmodDb& db = *Window->FDb;
        Path = Dir.path() + "/db/Big.db";
        db.New(Path, false, false, false);
        db.Open(Path);
        // Three datasets; per plot observation seven header values and fifteen species.
        db.DBMain.Execute(
            QStringLiteral(
                "BEGIN;"
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Flora');"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                "INSERT INTO Taxa (ID, TaxonListID, ScientificName, Lettercode) SELECT i, 1, "
                "'Taxon ' || i, 'TAX' || i FROM n;"
                "INSERT INTO Custodians (ID, Name) VALUES (1, 'Keeper');"
                "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, "
                "CustodianID) SELECT i, 'Dataset ' || i, (SELECT MIN(ID) FROM DatasetGroups), 1, "
                "1, 1 FROM (SELECT 1 AS i UNION SELECT 2 UNION SELECT 3);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Locations (ID, EPSG, Xmin, Xmax, Ymin, Ymax) SELECT i, 4326, "
                "5 + i % 100 * 0.01, 5 + i % 100 * 0.01, 52, 52 FROM n;"
                "INSERT INTO Plots (ID, DatasetID, LocationID, LocationUncertainty) SELECT ID, "
                "1 + ID % 3, ID, 10 FROM Locations;"
                "INSERT INTO PlotObservations (ID, PlotID, GUID, ChangedBy, Synoptic) SELECT ID, "
                "ID, 'guid-' || ID, 'bench', 0 FROM Plots;"
                "WITH RECURSIVE f(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM f WHERE j < 7) "
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
                "ValueInteger) SELECT o.ID, f.j, CASE WHEN f.j > 4 THEN 'value ' || o.ID END, "
                "CASE WHEN f.j <= 4 THEN o.ID END FROM PlotObservations o, f;"
                "WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < 15) "
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                "CovercodeID, OriginalTaxonConcept) SELECT o.ID, 1 + (o.ID * 31 + s.k * 97) % "
                "2000, 6, (SELECT MIN(ID) FROM CoverCodes), 'Taxon' FROM PlotObservations o, s;"
                "COMMIT;")
                .arg(Plots));
        // Every fourth plot observation.
        TArrayOfInt64 ids;
        // Takes 1, 5, 9 and so on: of 8,000 plots the last is 7997, which makes 2,000. As the
        // dataset is 1 + ID % 3, these fall into datasets 2, 3, 1 in turn, so the copy draws on
        // all three.
        for (int i = 1; i <= Plots; i += 4) ids.push_back(i);
        db.TempAddPlotObservationIDs(ids, true);
    }
};

// The database of the size asked for; one at a time, so that the large one has the disk to
// itself.
Bench& Data(int plots)
{
    // Holds the last size built, so the reference returned is valid only until a call with another
    // size.
    static std::unique_ptr<Bench> bench;
    if (!bench || bench->Plots != plots) {
        // Dropped before the new one is built; assigning alone would keep the old database on disk
        // until the new one was complete.
        bench.reset();
        bench = std::make_unique<Bench>(plots);
    }
    return *bench;
}

// Returns the seconds SQLite's page-by-page backup takes, with opening and closing both files
// included. It knows nothing of the tables, so its time follows the file size and not the
// selection.
double Backup(const QString& source, const QString& target)
{
    // Done before the clock starts, so every backup fills a new file and the removal is not
    // counted.
    QFile::remove(target);
    QElapsedTimer clock;
    clock.start();
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(QFile::encodeName(target).constData(), &to);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    // -1 copies all remaining pages in a single step.
    sqlite3_backup_step(backup, -1);
    // The backup has to be finished before the connections are closed, as SQLite refuses to close
    // one that still has a backup open.
    sqlite3_backup_finish(backup);
    sqlite3_close(to);
    sqlite3_close(from);
    return clock.nsecsElapsed() / 1e9;
}

void BM_DatabaseCopy(benchmark::State& state)
{
    const int plots = int(state.range(0));
    // Tested before Data is called, so a default run does not spend time building the large
    // database.
    if (plots > 32000 && !Full()) {
        state.SkipWithError("set RR_BENCH_FULL=1 for 200,000 plots");
        return;
    }
    Bench& bench = Data(plots);
    const QString target = bench.Dir.path() + "/db/Part.db";
    const QString whole = bench.Dir.path() + "/Whole.db";
    double copy = 0, backup = 0;
    for (auto _ : state) {
        // The last iteration's copy is removed before the clock starts; the ratio leaves this out,
        // though the benchmark's own time includes it.
        QFile::remove(target);
        QElapsedTimer clock;
        clock.start();
        dbcopy::TOptions options;
        options.Target = target;
        dbcopy::CopySelection(*bench.Window->FDb, options);
        // Copy and backup times are both summed over the same number of iterations, so the
        // quotient of the sums equals that of the means.
        copy += clock.nsecsElapsed() / 1e9;
        // Keeps the backup out of the benchmark's reported time while still running it right after
        // each copy, under similar disk conditions.
        state.PauseTiming();
        backup += Backup(bench.Path, whole);
        state.ResumeTiming();
    }
    state.counters["plots"] = plots;
    // Rounds up to match the selection, which starts at 1: 10 plots would give 1, 5 and 9, and (10
    // + 3) / 4 is 3.
    state.counters["selected"] = (plots + 3) / 4;
    state.counters["ratio"] = backup > 0 ? copy / backup : 0;
}

}  // namespace

// Sizes run in the order given, so each database is built once and serves its three iterations
// before the next replaces it.
BENCHMARK(BM_DatabaseCopy)
    ->ArgName("plots")
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    // Stands before the benchmarks so that the databases, built on first use, find an application
    // object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
