// The current and stored selections at a realistic size: each operation of the database
// module against the bare SQLite statement that moves the same ids on the same connection
// (pairs "<Operation>/Module" and "<Operation>/Bare"; the ratio is Module / Bare).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/DbModule.h"
#include "support/BenchWindow.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"

namespace {

// Compares the database module's selection operations with plain SQLite statements on the same
// connection. The fixture builds one project database, opens it through the module, adds a bare
// table in memory and attaches the file of stored selections a second time as baresel. All
// benchmarks share this fixture and leave their selections behind, so each sets up its starting
// state itself, with the timer paused or before the loop. The bare loading benchmark is the
// exception: it reads the set that a module benchmark stored earlier.
constexpr int SelectionSize = 1000000;
// The bare random draw has this number written out in its LIMIT, so the two must change together.
constexpr int DrawSize = 1000;
// The module's stored sets go under this name and the bare ones under 'BARE', so that clearing one
// side leaves the other's sets in place.
const QString DatabaseName = QStringLiteral("BENCH");
const QString SetName = QStringLiteral("Big");


// One project database of 1,000,000 plot observations in two datasets (odd and even ids),
// opened through the module, with a bare table beside the selection for the comparisons.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;
    sqlite3* Handle = nullptr;
    TArrayOfInt64 Ids;

    Bench()
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->Datasets = QStringLiteral("1,2");
        const QString path = Dir.path() + "/db/Bench.db";
        {
            // The project is built over a connection of its own, which ends with this block,
            // before the module opens the file. The expression 2 - i % 2 puts id 1 in dataset 1
            // and id 2 in dataset 2.
            TDISQLite3Database project(path);
            project.CreateDatabase();
            project.Execute(
                QStringLiteral(
                    "CREATE TABLE Datasets (ID INTEGER PRIMARY KEY, Name TEXT, TaxonListID "
                    "INTEGER);"
                    "CREATE TABLE Plots (ID INTEGER PRIMARY KEY, DatasetID INTEGER, LocationID "
                    "INTEGER);"
                    "CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY, PlotID INTEGER, "
                    "AccessRegime INTEGER, Deleted INTEGER);"
                    "INSERT INTO Datasets VALUES (1, 'Odd', 1), (2, 'Even', 1);"
                    "BEGIN;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Plots SELECT i, 2 - i % 2, NULL FROM n;"
                    "INSERT INTO PlotObservations SELECT ID, ID, 1, NULL FROM Plots;"
                    "COMMIT;")
                    .arg(SelectionSize));
        }
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        if (!Db->Open(path)) {
            std::fprintf(stderr, "cannot open the bench database\n");
            std::exit(1);
        }
        Handle = Db->DBMain.Handle();
        // Placed after Open because the mem schema must already exist on this connection. The
        // unique index lets BareFill ignore duplicates and makes a plain INSERT of an id already
        // present fail.
        Exec(
            "CREATE TABLE mem._bare (id INTEGER); CREATE UNIQUE INDEX mem._bare_idx ON _bare "
            "(id);");
        const QByteArray selections = (Dir.path() + "/sel/SelectedPlotObservations.db").toUtf8();
        sqlite3_stmt* attach = nullptr;
        // The path is bound as a parameter, so a quote character in it needs no escaping.
        sqlite3_prepare_v2(Handle, "ATTACH DATABASE ? AS baresel", -1, &attach, nullptr);
        sqlite3_bind_text(attach, 1, selections.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(attach);
        sqlite3_finalize(attach);
        Ids.reserve(SelectionSize);
        for (qint64 i = 1; i <= SelectionSize; ++i) Ids.append(i);
    }

    void Exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(Handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql, error);
            std::exit(1);
        }
    }
    // Fills the bare table with one prepared statement, bound and reset for each id, inside a
    // single transaction. A commit for each of the million rows would otherwise make up most of
    // the time.
    void BareFill()
    {
        Exec("BEGIN; DELETE FROM mem._bare;");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Handle, "INSERT OR IGNORE INTO mem._bare (id) VALUES (?)", -1, &st,
                           nullptr);
        for (qint64 id : Ids) {
            sqlite3_bind_int64(st, 1, id);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec("COMMIT");
    }
    // The module's full selection; also reset to that before the measured steps.
    void ModuleFill() { Db->TempAddPlotObservationIDs(Ids, true); }
};

// Built on the first call, before any timed loop, and then shared: a change to the window or to a
// selection is still there for the next benchmark.
Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_Fill_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) b.ModuleFill();
    // Should read 1,000,000, the number of ids handed over.
    state.counters["ids"] = b.Db->TempPlotObsCount();
}

void BM_Fill_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) b.BareFill();
}

// Restrict the full selection to the result of a query (the even dataset), as the query
// builder does: keep the previous selection, run the query into the current one, restrict.
void BM_RestrictByQuery_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    // Limits the query to the even ids, so the restricted selection should hold 500,000 of the
    // 1,000,000.
    b.Window->Datasets = QStringLiteral("2");
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass has to start from the full selection again, because the previous one cut it in
        // half.
        b.ModuleFill();
        state.ResumeTiming();
        // The selection must be kept before TempClear empties it, and the query must have run
        // before the two are combined.
        b.Db->StorePreviousSelection();
        b.Db->TempClear(true);
        b.Db->SelectAll(true);
        b.Db->RestrictPreviousSelection();
    }
    state.counters["ids"] = b.Db->TempPlotObsCount();
    // Puts the shared window back, so that later benchmarks do not run with dataset 2 alone.
    b.Window->Datasets = QStringLiteral("1,2");
}

void BM_RestrictByQuery_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        b.BareFill();
        state.ResumeTiming();
        // NOT IN deletes nothing once its list contains a NULL. That cannot happen here, as po.ID
        // is the primary key.
        b.Exec(
            "DELETE FROM mem._bare WHERE id NOT IN (SELECT po.ID FROM PlotObservations po "
            "JOIN Plots p ON p.ID = po.PlotID WHERE po.Deleted ISNULL AND p.DatasetID IN (2))");
    }
}

void BM_RandomDraw_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    // Each pass draws with another seed, but the series starts at 1 on every call, so the draws
    // are the same from run to run.
    quint64 seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        b.Db->TempClear(true);
        state.ResumeTiming();
        b.Db->RandomSelect(DrawSize, itDataset, seed++);
    }
    state.counters["ids"] = b.Db->TempPlotObsCount();
}

void BM_RandomDraw_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this an id drawn again would break the unique index, and Exec would end the
        // process.
        b.Exec("DELETE FROM mem._bare");
        state.ResumeTiming();
        b.Exec(
            "INSERT INTO mem._bare (id) SELECT po.ID FROM PlotObservations po JOIN Plots p "
            "ON p.ID = po.PlotID WHERE po.Deleted ISNULL AND p.DatasetID IN (1,2) "
            "ORDER BY random() LIMIT 1000");
    }
}

void BM_StoreNamedSelection_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    b.ModuleFill();
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the set of the previous pass, so that storing a new set is timed and not
        // replacing one.
        b.Db->SelectionsDeleteSet(DatabaseName, SetName);
        state.ResumeTiming();
        b.Db->StoreSelectedPlotObservations(DatabaseName, SetName, {});
    }
}

void BM_StoreNamedSelection_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    // Fills the module's selection, not the bare table: the statement below copies from
    // mem._plotobservations, so both sides store the same ids.
    b.ModuleFill();
    for (auto _ : state) {
        state.PauseTiming();
        b.Exec(
            "PRAGMA foreign_keys = ON; DELETE FROM baresel.SelectionSets WHERE "
            "DatabaseName = 'BARE'; PRAGMA foreign_keys = OFF;");
        state.ResumeTiming();
        // The set row comes first because the ids refer to it; max(ID) then finds the set just
        // added.
        b.Exec(
            "INSERT INTO baresel.SelectionSets (DatabaseName, SelectionName, TaxonList) "
            "VALUES ('BARE', 'Big', 1);"
            "BEGIN;"
            "INSERT INTO baresel.PlotObservations (SelectionSetID, PlotObservationID) "
            "SELECT (SELECT max(ID) FROM baresel.SelectionSets WHERE DatabaseName = 'BARE'), id "
            "FROM mem._plotobservations;"
            "COMMIT;");
    }
}

void BM_LoadNamedSelection_Module(benchmark::State& state)
{
    Bench& b = Fixture();
    b.ModuleFill();
    // Deleting before storing makes sure that the set holds exactly the full selection, whatever
    // earlier benchmarks left under this name.
    b.Db->SelectionsDeleteSet(DatabaseName, SetName);
    b.Db->StoreSelectedPlotObservations(DatabaseName, SetName, {});
    for (auto _ : state) {
        state.PauseTiming();
        b.Db->TempClear(true);
        state.ResumeTiming();
        b.Db->LoadSelectedPlotObservations(DatabaseName, SetName);
    }
    state.counters["ids"] = b.Db->TempPlotObsCount();
}

void BM_LoadNamedSelection_Bare(benchmark::State& state)
{
    Bench& b = Fixture();
    // The set must exist by now. The module's loading benchmark stores it and is registered just
    // before this one.
    const int setID = b.Db->SelectionGetSetID(DatabaseName, SetName);
    const QByteArray sql =
        QStringLiteral(
            "BEGIN; INSERT OR IGNORE INTO mem._bare (id) SELECT PlotObservationID FROM "
            "baresel.PlotObservations WHERE SelectionSetID = %1 ORDER BY "
            "PlotObservationID; COMMIT;")
            .arg(setID)
            .toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied outside the time, so that each pass inserts all ids; with rows left over, OR
        // IGNORE would skip them and do less work.
        b.Exec("DELETE FROM mem._bare");
        state.ResumeTiming();
        b.Exec(sql.constData());
    }
}

}  // namespace

// Each pair shares the part before the slash, which is how the two times of a ratio are found.
BENCHMARK(BM_Fill_Module)->Name("Fill/Module")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Bare)->Name("Fill/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictByQuery_Module)->Name("RestrictByQuery/Module")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictByQuery_Bare)->Name("RestrictByQuery/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomDraw_Module)->Name("RandomDraw/Module")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomDraw_Bare)->Name("RandomDraw/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreNamedSelection_Module)
    ->Name("StoreNamedSelection/Module")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreNamedSelection_Bare)
    ->Name("StoreNamedSelection/Bare")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNamedSelection_Module)
    ->Name("LoadNamedSelection/Module")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNamedSelection_Bare)
    ->Name("LoadNamedSelection/Bare")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Exists before the benchmarks run, and so before the first of them builds the fixture with
    // its Qt and database objects.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
