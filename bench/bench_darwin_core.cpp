// The Darwin Core archive at a realistic size: an international project database made by
// TmodDb.New with 100,000 located plot observations (eight header values each) and 2,500,000
// species records from 2,000 taxa, all selected.
// - "Archive": WriteArchive, the events, occurrences and references written and packed into
//   one ZIP file with the descriptor and the EML.
// - "Bare": the same occurrence and event SELECTs, every column read as text and the rows
//   written tab-separated to a file.
// The ratio Archive / Bare is the figure to watch (goal: 2 or less; measured 1.6 on a shared
// 8-core machine: 33.0 s against 20.3 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/DarwinCore.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/BenchWindow.h"

namespace {

// These sizes fill the markers in the SQL below; the species total, 100,000 * 25 = 2,500,000,
// still fits an int.
constexpr int PlotObservations = 100000;
constexpr int SpeciesPerObservation = 25;
constexpr int TaxonCount = 2000;

// Holds the generated database for both benchmarks. Members are destroyed in reverse order, so the
// window and its database go before the folder holding their files. Db is a borrowed pointer to
// the object Window->FDb owns.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;

    Bench()
    {
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("bench"));
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->TaxonList = 1;
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        const QString path = Dir.path() + "/db/Archive.db";
        if (!Db->New(path, false, false, false) || !Db->Open(path)) Fail("make " + path);
        // One transaction spares a commit per statement. Each arg call fills the lowest marker
        // left, so the four calls must keep this order: plots, species rows, taxa, species per
        // plot. Locations form a grid 1000 wide: number 1500 lies at 5.5, 50.03. Species rows
        // count from 0, so row i belongs to plot i / 25 + 1, the last one, 2,499,999, to plot
        // 100,000. Taxon 1 + (i * 7919) % 2000 gives row 1 taxon 1920, and since 7919 and 2000
        // share no factor, the 25 rows of a plot have different taxa.
        Db->DBMain.Execute(
            QStringLiteral(
                "BEGIN;"
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
                "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
                "SELECT 1, 'Bench', MIN(ID), 1, 1 FROM DatasetGroups;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %3) "
                "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, "
                "KS2SpeciesID, IsSynonym) SELECT i, 1, 1, printf('Genus%04d species%04d', i / 7, "
                "i), 'L.', i, 0 FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Locations (ID, EPSG, WKT) SELECT i, 4326, printf('POINT(%.6f %.6f)', "
                "4 + (i % 1000) * 0.003, 50 + (i / 1000) * 0.03) FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Plots (ID, DatasetID, LocationID, LocationUncertainty) "
                "SELECT i, 1, i, 10 FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic, AccessRegime) "
                "SELECT i, i, upper(hex(randomblob(16))), 0, 1 FROM n;"
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
                "ValueString, ValueInteger, ValueFloat) "
                "SELECT ID, 6, (SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = "
                "'01'), NULL, NULL, NULL FROM PlotObservations UNION ALL "
                "SELECT ID, 9, NULL, NULL, NULL, 2450000 + ID % 9000 FROM PlotObservations "
                "UNION ALL SELECT ID, 11, NULL, NULL, NULL, 25.0 FROM PlotObservations UNION ALL "
                "SELECT ID, 13, NULL, '120', NULL, NULL FROM PlotObservations UNION ALL "
                "SELECT ID, 14, NULL, CAST(ID % 360 AS TEXT), NULL, NULL FROM PlotObservations "
                "UNION ALL SELECT ID, 15, NULL, CAST(ID % 40 AS TEXT), NULL, NULL FROM "
                "PlotObservations UNION ALL SELECT ID, 16, NULL, NULL, 80 + ID % 20, NULL FROM "
                "PlotObservations UNION ALL SELECT ID, 36, NULL, 'A remark', NULL, NULL FROM "
                "PlotObservations;"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %2 - 1) "
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                "CovercodeID) SELECT i / %4 + 1, 1 + (i * 7919) % %3, 6, "
                "(SELECT MIN(ID) FROM CoverCodes) + i % 5 FROM n;"
                "COMMIT;")
                .arg(PlotObservations)
                .arg(PlotObservations * SpeciesPerObservation)
                .arg(TaxonCount)
                .arg(SpeciesPerObservation));
        TArrayOfInt64 all;
        // Works because the SQL above numbers the plot observations 1 to PlotObservations without
        // gaps.
        for (qint64 id = 1; id <= PlotObservations; ++id) all.push_back(id);
        Db->TempAddPlotObservationIDs(all, true);
        // A smaller selection would make the archive look faster than it is, so the run ends here
        // instead of reporting it.
        if (Db->TempPlotObsCount() != PlotObservations) Fail("selection");
    }

    // Ends the whole process with code 1, as figures from an incomplete setup would mean nothing.
    // It is static so that a benchmark can also call it when its output file does not open.
    [[noreturn]] static void Fail(const QString& what)
    {
        std::fprintf(stderr, "bench setup failed: %s\n", qPrintable(what));
        std::exit(1);
    }
};

// The first call builds the database, which takes long; both benchmarks call this before their
// timing loop, so the building is not measured, and the second finds it ready.
Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_DarwinCore_Archive(benchmark::State& state)
{
    Bench& b = Fixture();
    darwincore::TArchiveOptions options;
    options.ArchiveFile = b.Dir.path() + "/archive.zip";
    options.Parameters = darwincore::DefaultParameters();
    int occurrences = 0;
    for (auto _ : state) {
        // The count comes from the writer itself and ends up in the counter, so a run that
        // exported too little shows beside its time.
        occurrences = darwincore::WriteArchive(*b.Db, options).Occurrences;
        benchmark::DoNotOptimize(occurrences);
    }
    state.counters["occurrences"] = occurrences;
}

void BM_DarwinCore_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    const QString file = b.Dir.path() + "/bare.txt";
    qint64 rows = 0;
    for (auto _ : state) {
        // Reset per iteration, so the counter tells the rows of one pass and not a running sum.
        rows = 0;
        // Opening with WriteOnly empties the file, and the destructor at the end of the iteration
        // flushes and closes it, so that cost is measured too.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) Bench::Fail("open " + file);
        QByteArray buffer;
        // Occurrences first, then events, both into the same file. The events query has two
        // placeholders, which are filled with -1 here.
        for (const QString& query :
             {GeneralFunctions::ResourceText("V_DARWINCOREOCCURRENCES"),
              GeneralFunctions::FillPlaceholders(GeneralFunctions::ResourceText("V_DARWINCOREEVENTS"),
                                                 {"-1", "-1"})}) {
            // Preparing the query is part of the measured time.
            auto st = b.Db->DBMain.Prepare(query);
            const int columns = st->Column_Count();
            QStringList fields;
            while (st->Step() == TDISQLite3Statement::StepRow) {
                fields.clear();
                // Each column is fetched as text whatever its type, which makes the row a plain
                // join and sets the least work an export of these rows could do.
                for (int c = 0; c < columns; ++c) fields << st->Column_Str(c);
                buffer += fields.join(QLatin1Char('\t')).toUtf8();
                buffer += "\r\n";
                // Rows are written in blocks of about 1 MiB, which keeps memory small and write
                // calls few. The buffer outlives the query loop, so the end of the first query's
                // rows may go out with the start of the second's.
                if (buffer.size() >= (1 << 20)) {
                    out.write(buffer);
                    buffer.clear();
                }
                ++rows;
            }
        }
        // Writes what is left below the block size; without it the last rows would be missing from
        // the file.
        out.write(buffer);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

// Benchmarks run in the order registered, so the bare pass comes first and the archive pass then
// meets a database that has already been read once. One iteration each, because a single pass
// takes many seconds.
BENCHMARK(BM_DarwinCore_Bare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DarwinCore_Archive)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks run, so an application object exists while the fixture and its
    // Qt classes are in use.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
