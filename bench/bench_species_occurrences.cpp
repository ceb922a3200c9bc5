// The species-occurrence export of the main window at a realistic size: 100,000 plot
// observations with 2,000,000 species records drawn from 2,000 taxa (about 600 in use), all
// selected. "Export" fills the sheet from the stored query and writes the workbook; "Bare" runs
// the same SELECT and writes its rows as text to a file. The ratio Export / Bare is the figure
// to watch (goal: 2 or less).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/workbook/Workbook.h"
#include "shell/MainWindowExports.h"

namespace {

constexpr int PlotObservations = 100000;
constexpr int SpeciesRecords = 2000000;
constexpr int TaxonCount = 2000;

struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<TDISQLite3Database> Db;

    Bench()
    {
        const QString path = Dir.path() + "/Bench.db";
        Db = std::make_unique<TDISQLite3Database>(path);
        Db->CreateDatabase();
        // Species records spread over the taxa with a skew, as real floras have; the whole
        // database is the current selection.
        Db->Execute(
            QStringLiteral(
                "CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY, PlotID INTEGER, "
                "Deleted INTEGER);"
                "CREATE TABLE Taxa (ID INTEGER PRIMARY KEY, TaxonListID INTEGER, "
                "ScientificName TEXT);"
                "CREATE TABLE SpeciesObservations (ID INTEGER PRIMARY KEY, PlotObservationID "
                "INTEGER, TaxonID INTEGER, VegetationLayerID INTEGER, CovercodeID INTEGER, "
                "OriginalTaxonConcept TEXT, Deleted INTEGER);"
                "BEGIN;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO PlotObservations SELECT i, i, NULL FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %3) "
                "INSERT INTO Taxa SELECT i, 1, printf('Genus%04d species%04d', i / 7, i) FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %2 - 1) "
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                "VegetationLayerID, CovercodeID) SELECT i / 20 + 1, "
                "1 + ((i * 7919) % %3) * ((i % 20) + 1) % %3, 6, 1 FROM n;"
                "CREATE INDEX so_plot ON SpeciesObservations (PlotObservationID);"
                "COMMIT;"
                "ATTACH DATABASE ':memory:' AS mem;"
                "CREATE TABLE mem._plotobservations (id INTEGER PRIMARY KEY);"
                "INSERT INTO mem._plotobservations SELECT ID FROM PlotObservations;")
                .arg(PlotObservations)
                .arg(SpeciesRecords)
                .arg(TaxonCount));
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
        MainWindowExports::FillSpeciesOccurrences(*b.Db, sheet);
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
    sqlite3* handle = b.Db->Handle();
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
