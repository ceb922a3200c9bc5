// The species-occurrence export of the main window at a realistic size: 100,000 plot
// observations with 2,000,000 species records of 2,000 taxa, all selected. "Export" fills the
// sheet from the stored query and writes the workbook; "Bare" runs the same SELECT and writes
// its rows as text to a file. The ratio Export / Bare is the figure to watch (goal: 2 or less).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/workbook/Workbook.h"
#include "shell/MainWindowExports.h"
#include "support/BenchWindow.h"

namespace {

constexpr int PlotObservations = 100000;
constexpr int SpeciesRecords = 2000000;
constexpr int TaxonCount = 2000;

struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;

    Bench()
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        const QString path = Dir.path() + "/db/Bench.db";
        {
            TDISQLite3Database project(path);
            project.CreateDatabase();
            // Species records spread over the taxa with a skew, as real floras have.
            project.Execute(
                QStringLiteral(
                    "CREATE TABLE Datasets (ID INTEGER PRIMARY KEY, Name TEXT, TaxonListID "
                    "INTEGER);"
                    "CREATE TABLE Plots (ID INTEGER PRIMARY KEY, DatasetID INTEGER, LocationID "
                    "INTEGER);"
                    "CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY, PlotID INTEGER, "
                    "AccessRegime INTEGER, Deleted INTEGER);"
                    "CREATE TABLE Taxa (ID INTEGER PRIMARY KEY, TaxonListID INTEGER, "
                    "ScientificName TEXT);"
                    "CREATE TABLE SpeciesObservations (ID INTEGER PRIMARY KEY, PlotObservationID "
                    "INTEGER, TaxonID INTEGER, VegetationLayerID INTEGER, CovercodeID INTEGER, "
                    "OriginalTaxonConcept TEXT, Deleted INTEGER);"
                    "INSERT INTO Datasets VALUES (1, 'All', 1);"
                    "BEGIN;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Plots SELECT i, 1, NULL FROM n;"
                    "INSERT INTO PlotObservations SELECT ID, ID, 1, NULL FROM Plots;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %3) "
                    "INSERT INTO Taxa SELECT i, 1, printf('Genus%04d species%04d', i / 7, i) FROM n;"
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %2 - 1) "
                    "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                    "VegetationLayerID, CovercodeID) SELECT i / 20 + 1, "
                    "1 + ((i * 7919) % %3) * ((i % 20) + 1) % %3, 6, 1 FROM n;"
                    "CREATE INDEX so_plot ON SpeciesObservations (PlotObservationID);"
                    "COMMIT;")
                    .arg(PlotObservations)
                    .arg(SpeciesRecords)
                    .arg(TaxonCount));
        }
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        if (!Db->Open(path)) {
            std::fprintf(stderr, "cannot open the bench database\n");
            std::exit(1);
        }
        TArrayOfInt64 ids;
        for (qint64 i = 1; i <= PlotObservations; ++i) ids.append(i);
        Db->TempAddPlotObservationIDs(ids, true);
    }
};

Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_SpeciesOccurrences_Export(benchmark::State& state)
{
    Bench& b = Fixture();
    const QString file = b.Dir.path() + "/SpeciesOccurrences.xlsx";
    int rows = 0;
    for (auto _ : state) {
        workbook::Workbook book;
        workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
        MainWindowExports::FillSpeciesOccurrences(b.Db->DBMain, sheet);
        book.Save(file);
        rows = sheet.RowCount();
    }
    state.counters["rows"] = rows;
}

void BM_SpeciesOccurrences_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    const QByteArray sql =
        GeneralFunctions::ResourceText(QStringLiteral("V_SPECIESOCCURRENCES")).toUtf8();
    const QByteArray file = (b.Dir.path() + "/bare.txt").toUtf8();
    sqlite3* handle = b.Db->DBMain.Handle();
    for (auto _ : state) {
        std::FILE* out = std::fopen(file.constData(), "w");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            std::fprintf(out, "%s\t%lld\n",
                         reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         static_cast<long long>(sqlite3_column_int64(st, 1)));
        sqlite3_finalize(st);
        std::fclose(out);
    }
}

BENCHMARK(BM_SpeciesOccurrences_Export)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpeciesOccurrences_Bare)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
