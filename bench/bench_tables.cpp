// The full table and the synoptic table of 10,000 plot observations with 300,000 species
// records: the time to the table the window shows, against the bare SELECT of the same
// records on the same connection (pairs "<Table>/Module" and "<Table>/Bare"; the ratio is
// Module / Bare, the goal at most 3).
#include <benchmark/benchmark.h>


#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/FullTable.h"
#include "dataset/SynopticTable.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/BenchFixture.h"

namespace {

// Times two table builders, each against a plain query that reads its records as text. The fixture
// generates the data once and puts all observation IDs in mem._plotobservations, with the same IDs
// kept as a comma-separated string. The full table and its query take the string, while the
// synoptic query reads the memory table. That selection is not changed after the fixture is built,
// so all four benchmarks see the same observations.
constexpr int Observations = 10000;
constexpr int RecordsPerObservation = 30;
constexpr int Taxa = 600;

struct Bench : bench::TBenchDatabase {
    QString Ids;

    Bench()
    {
        NewDatabase(QStringLiteral("Tables.db"), true);
        bench::AddGeneratedTable(*Db, Taxa, Observations, RecordsPerObservation);
        Db->TempClear(true);
        // The memory table is filled before the ID string is made from the temporary selection on
        // the next statement.
        Db->DBMain.Execute(
            QStringLiteral("INSERT INTO mem._plotobservations SELECT ID FROM "
                           "PlotObservations"));
        Ids = Db->TempPlotObservatoinIDsToCommaString();
    }

    // Every record of the statement, each column read, as a grid would need it.
    qint64 Bare(const QString& sql)
    {
        // This adds up text lengths, not a number of cells; the sum gives the caller a result that
        // depends on every column read.
        qint64 cells = 0;
        auto st = Db->DBMain.Prepare(sql);
        while (st->Step() == TDISQLite3Statement::StepRow)
            for (int c = 0; c < st->Column_Count(); ++c) cells += st->Column_Str(c).size();
        return cells;
    }
};

Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_FullTable_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    // One table object serves all runs, so Build is repeated on an object that already holds a
    // result. The counters below describe the last build.
    TFullTable table;
    for (auto _ : state) table.Build(*b.Db, b.Ids, {}, nullptr);
    state.counters["columns"] = table.Columns();
    state.counters["species"] = table.Rows();
}

void BM_FullTable_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    // The list order matters: first the ID of the DATE field, then the observation IDs. The text
    // is put together once, but Bare prepares it in every run, so parsing the long ID list is
    // timed.
    const QString sql = GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText(QStringLiteral("V_FULLTABLE")),
        {QString::number(b.Db->GetFieldID(QStringLiteral("DATE"), 0)), b.Ids});
    for (auto _ : state) benchmark::DoNotOptimize(b.Bare(sql));
}

void BM_SynopticTable_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    TSynopticTable table;
    // No ID list is passed here, unlike with the full table.
    for (auto _ : state) table.BuildWhole(*b.Db, false);
    state.counters["rows"] = table.RowCount();
}

void BM_SynopticTable_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    const QString sql = QStringLiteral(
        "SELECT Taxa.ScientificName, SpeciesObservations.PlotObservationID, Taxa.VernacularName, "
        "CoverCodes.Percentage_mean FROM SpeciesObservations INNER JOIN PlotObservations ON "
        "PlotObservations.ID = SpeciesObservations.PlotObservationID INNER JOIN Taxa ON Taxa.ID "
        "= SpeciesObservations.TaxonID INNER JOIN CoverCodes ON CoverCodes.ID = "
        "SpeciesObservations.CovercodeID WHERE PlotObservations.Synoptic = 0 AND "
        "SpeciesObservations.Deleted ISNULL AND SpeciesObservations.PlotObservationID IN "
        "(SELECT id FROM mem._plotobservations)");
    for (auto _ : state) benchmark::DoNotOptimize(b.Bare(sql));
}

BENCHMARK(BM_FullTable_Module)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTable_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynopticTable_Module)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynopticTable_Bare)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The application object exists before the fixture, which is first built inside a benchmark.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
