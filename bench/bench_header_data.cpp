// Plot observations and header data at a realistic size: 100,000 plot observations with 30
// header values each.
// - "Store/Module": StorePlotObservationRecord and StorePlotObservationHeaderDataRecord in one
//   transaction; "Store/Raw": the same rows through two bare prepared INSERT statements on the
//   same connection (the ratio is Raw / Module; the goal is at least one half). Each run is
//   rolled back with the clock stopped, so both start from the same empty tables.
// - "Read/Display": the dataset view's statement (SQLHeaderdata) over the 30 fields, every row
//   turned into the view's per-observation values and value-state counters; "Read/BareScan":
//   the header rows alone, for comparison.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/AdminDatabaseBuilder.h"
#include "core/DbModule.h"
#include "support/BenchWindow.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"

namespace {

// The SQL in the Bench constructor repeats this number as the literal 100000 when it makes the
// plots, and observation i is stored on plot i + 1. The two have to be changed together.
constexpr int Observations = 100000;
// Equal to the LIMIT 30 of the query that fills FieldIDs. ValueOf indexes the field lists with k
// below this number and does no range check.
constexpr int ValuesPerObservation = 30;
// NoInt and NoFloat mark a column without a value. StoreRaw turns them into NULL; zero can't serve
// as the mark because ValueOf also produces real zeros.
constexpr int NoInt = std::numeric_limits<int>::max();
constexpr double NoFloat = std::numeric_limits<double>::infinity();


// One header value in the four columns of the store.
struct Value {
    int Field;
    // -1 means no lookup item; StoreRaw binds NULL for anything that is not above 0.
    int Lookup;
    QString Text;
    int Integer;
    double Float;
};

// Two project databases made by TmodDb.New with one dataset of 100,000 plots: "Store.db"
// without plot observations, "Read.db" with them stored through the module. The values of
// each plot observation follow the data types of the first 30 standard header fields.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;
    QString StorePath, ReadPath;
    QStringList Guids;
    // FieldIDs, Types and LookupTables run in parallel: index k is the same header field in all
    // three. LookupTables holds 0 for a field without a lookup table.
    std::vector<int> FieldIDs;
    std::vector<TKSDataType> Types;
    std::vector<int> LookupTables;
    std::vector<int> LookupItems;  // existing lookup items

    Bench()
    {
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("bench"));
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->Roles = TSetOfAccessRoles{arViewer, arEditor};
        Window->TaxonList = 1;
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        StorePath = Dir.path() + "/db/Store.db";
        ReadPath = Dir.path() + "/db/Read.db";
        // Made once and shared by both ways of storing, so they write the same GUIDs and neither
        // is charged for making them.
        for (int i = 0; i < Observations; ++i) Guids << GeneralFunctions::NewGuidText();
        for (const QString& path : {StorePath, ReadPath}) {
            if (!Db->New(path, false, false, false) || !Db->Open(path)) Fail("make " + path);
            // The recursive query n counts from 1 to 100000 and gives each plot its number as an
            // explicit ID. The store methods rely on this when they use i + 1 as the plot.
            Db->DBMain.Execute(QStringLiteral(
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
                "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
                "SELECT 1, 'Bench', MIN(ID), 1, 1 FROM DatasetGroups;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO Plots (ID, DatasetID, LocationUncertainty) SELECT i, 1, 10 FROM n"));
            // Read from the first database only. Both are made by the same call to New, and a
            // second reading would append every field twice.
            if (FieldIDs.empty()) {
                auto st = Db->DBMain.Prepare(
                    QStringLiteral("SELECT ID, DataTypeID, IFNULL(LookupTableID, 0) FROM Fields "
                                   "WHERE FieldDomainID = 1 ORDER BY ID LIMIT 30"));
                while (st->Step() == TDISQLite3Statement::StepRow) {
                    FieldIDs.push_back(st->Column_Int(0));
                    Types.push_back(static_cast<TKSDataType>(st->Column_Int(1)));
                    LookupTables.push_back(st->Column_Int(2));
                }
                auto items = Db->DBMain.Prepare(
                    QStringLiteral("SELECT ID FROM LookupData ORDER BY ID LIMIT 40"));
                while (items->Step() == TDISQLite3Statement::StepRow)
                    LookupItems.push_back(items->Column_Int(0));
            }
            Db->Close();
        }
        // Only Read.db is filled, in one transaction. Store.db keeps its plots without
        // observations, and the final Close leaves Db free for the benchmarks, which each open the
        // database they need.
        if (!Db->Open(ReadPath)) Fail("open Read.db");
        Db->BeginTransaction();
        StoreThroughModule();
        Db->CommitTransaction();
        Db->Close();
    }

    [[noreturn]] static void Fail(const QString& what)
    {
        std::fprintf(stderr, "bench setup failed: %s\n", qPrintable(what));
        std::exit(1);
    }

    // The value of header field k of plot observation i.
    Value ValueOf(int i, int k) const
    {
        // Starts with every value column empty; the chain below then fills exactly one. A lookup
        // table takes precedence over the data type, and a type that is not integer, real or date
        // becomes text.
        Value v{FieldIDs[k], -1, QString(), NoInt, NoFloat};
        // The modulo needs at least one entry in LookupItems. With 40 items, observation 45 and
        // field 3 take item 48 % 40 = 8. For a real number, observation 1002 and field 2 give 2 *
        // 0.25 + 2 = 2.5.
        if (LookupTables[k] > 0)
            v.Lookup = LookupItems[(i + k) % LookupItems.size()];
        else if (Types[k] == dtInteger)
            v.Integer = i + k;
        else if (Types[k] == dtReal)
            v.Float = (i % 1000) * 0.25 + k;
        else if (Types[k] == dtDate)
            v.Float = 2451545.5 + i % 7000;
        else
            v.Text = QStringLiteral("value %1/%2").arg(i).arg(k);
        return v;
    }

    // Opens no transaction itself: the constructor wraps it in one that is committed, RunStore in
    // one that is rolled back.
    void StoreThroughModule()
    {
        for (int i = 0; i < Observations; ++i) {
            // The returned id ties the header values below to this observation.
            const qint64 id = Db->StorePlotObservationRecord(i + 1, Guids[i], QString(), -1, -1,
                                                             false, 0, arFree);
            for (int k = 0; k < ValuesPerObservation; ++k) {
                const Value v = ValueOf(i, k);
                Db->StorePlotObservationHeaderDataRecord(id, v.Field, v.Lookup, v.Text, v.Integer,
                                                         v.Float);
            }
        }
    }

    // Writes the observations and values in the same order as StoreThroughModule, with values from
    // the same ValueOf, so that the time differs by the way of storing and not by the data.
    void StoreRaw()
    {
        TDISQLite3Database& db = Db->DBMain;
        auto po = db.Prepare(QStringLiteral(
            "INSERT INTO PlotObservations (PlotID, GUID, ChangedBy, CreatedWhen, ChangedWhen, "
            "Quality, Synoptic, NrOfPlotObservations, AccessRegime) "
            "VALUES (?, ?, NULL, ?, NULL, NULL, 0, NULL, 1)"));
        auto header = db.Prepare(QStringLiteral(
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
            "ValueString, ValueInteger, ValueFloat) VALUES (?, ?, ?, ?, ?, ?)"));
        // Worked out once before the loop, since the day is the same for all rows.
        const double today = DateToJulianDay(DateTimeFromQDate(QDate::currentDate()));
        for (int i = 0; i < Observations; ++i) {
            po->Bind_Int64(1, i + 1);
            po->Bind_Str(2, Guids[i]);
            po->Bind_Double(3, today);
            po->StepAndReset();
            // Has to be read before the first header INSERT, which replaces the last row id of the
            // connection.
            const qint64 id = db.LastInsertRowID();
            for (int k = 0; k < ValuesPerObservation; ++k) {
                const Value v = ValueOf(i, k);
                header->Bind_Int64(1, id);
                header->Bind_Int(2, v.Field);
                // Each of the four value columns is bound on every pass, either with a value or
                // with NULL, so nothing is left over from the previous row.
                if (v.Lookup > 0)
                    header->Bind_Int(3, v.Lookup);
                else
                    header->Bind_Null(3);
                if (v.Text.isEmpty())
                    header->Bind_Null(4);
                else
                    header->Bind_Str(4, v.Text);
                if (v.Integer == NoInt)
                    header->Bind_Null(5);
                else
                    header->Bind_Int(5, v.Integer);
                if (v.Float == NoFloat)
                    header->Bind_Null(6);
                else
                    header->Bind_Double(6, v.Float);
                header->StepAndReset();
            }
        }
    }
};

// Built on the first call, which the benchmarks make before their timed loops; making the two
// databases is therefore in none of the times. All benchmarks share the one Db, so each has to
// close it before the next opens its own file.
Bench& TheBench()
{
    static Bench bench;
    return bench;
}

// Times store between the start of a transaction and its rollback. No commit takes place, so the
// figures of both ways leave that cost out alike.
template <typename Store>
void RunStore(benchmark::State& state, Store store)
{
    Bench& b = TheBench();
    if (!b.Db->Open(b.StorePath)) state.SkipWithError("open Store.db");
    for (auto _ : state) {
        b.Db->BeginTransaction();
        store(b);
        // Undoing millions of rows takes time of its own, so the clock stands still meanwhile. The
        // rollback also gives the next pass the same empty tables.
        state.PauseTiming();
        b.Db->RollbackTransaction();
        state.ResumeTiming();
    }
    // One observation row plus its 30 values makes 31 rows, so 3,100,000 for each pass.
    state.counters["rows"] = double(Observations) * (ValuesPerObservation + 1);
    b.Db->Close();
}

void BM_Store_Module(benchmark::State& state)
{
    RunStore(state, [](Bench& b) { b.StoreThroughModule(); });
}

void BM_Store_Raw(benchmark::State& state)
{
    RunStore(state, [](Bench& b) { b.StoreRaw(); });
}

void BM_Read_Display(benchmark::State& state)
{
    Bench& b = TheBench();
    if (!b.Db->Open(b.ReadPath)) state.SkipWithError("open Read.db");
    QStringList ids;
    for (int id : b.FieldIDs) ids << QString::number(id);
    QHash<int, int> column;  // field id -> position in a row's values
    for (int k = 0; k < int(b.FieldIDs.size()); ++k) column.insert(b.FieldIDs[k], k);
    for (auto _ : state) {
        // The statement is made and prepared inside the loop, so its preparation is part of the
        // measured reading.
        auto st = b.Db->DBMain.Prepare(b.Db->SQLHeaderdata(1, ids.join(',')));
        std::vector<THeaderData> rows;
        rows.reserve(Observations);
        // No stored observation has this id, so the first row read opens a new entry.
        qint64 current = -1;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 po = st->Column_Int64(2);
            // A new entry starts whenever the observation id changes. This needs the statement to
            // return the rows of one observation next to each other; scattered rows would open
            // several entries for it, and the count check after the loop would fail.
            if (po != current) {
                current = po;
                THeaderData& row = rows.emplace_back();
                row.PlotID = st->Column_Int64(1);
                row.PlotObsID = po;
                row.DatasetName = st->Column_Str(19);
                row.TaxonlistID = st->Column_Int(20);
                row.Deleted = !st->Column_IsNull(10);
                row.Synoptic = st->Column_Int(12) == 1;
                row.AccessRegime = static_cast<TAccessRegime>(st->Column_Int(18));
                row.LocationUncertainty = st->Column_Int(21);
                row.Values.resize(b.FieldIDs.size());
                row.DeletedValues.fill(0, b.FieldIDs.size());
            }
            THeaderData& row = rows.back();
            // A row whose field is not among the requested ones, or that has no field, still
            // leaves its observation in the list but adds no value.
            const int k = column.value(st->Column_Int(3), -1);
            if (k < 0) continue;
            const bool replaced = !st->Column_IsNull(11);
            // One counter holds two facts: a replaced value adds 1, one that is not replaced adds
            // 999. Two replaced values and one still in force give 1001, three replaced ones only
            // 3. Replaced values are counted but not shown.
            row.DeletedValues[k] += replaced ? 1 : 999;
            if (replaced) continue;
            // The first filled column wins. Column 4 is only tested; the text to show then comes
            // from column 5. After that come the columns 6, 7 and 8, and if all are NULL the value
            // stays an empty variant.
            if (!st->Column_IsNull(4))
                row.Values[k] = st->Column_Str(5);
            else if (!st->Column_IsNull(6))
                row.Values[k] = st->Column_Str(6);
            else if (!st->Column_IsNull(7))
                row.Values[k] = st->Column_Int(7);
            else if (!st->Column_IsNull(8))
                row.Values[k] = st->Column_Double(8);
        }
        // Each stored observation has header values, so the number of entries has to equal the
        // number of observations.
        if (rows.size() != size_t(Observations)) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(Observations) * ValuesPerObservation;
    b.Db->Close();
}

void BM_Read_BareScan(benchmark::State& state)
{
    Bench& b = TheBench();
    if (!b.Db->Open(b.ReadPath)) state.SkipWithError("open Read.db");
    for (auto _ : state) {
        auto st = b.Db->DBMain.Prepare(QStringLiteral(
            "SELECT PlotObservationID, FieldID, LookupDataID, ValueString, ValueInteger, "
            "ValueFloat, Deleted FROM PlotObservationHeaderData"));
        qint64 n = 0;
        double sum = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            // The sum, the text lengths and the row count have no meaning together; they make sure
            // that columns are really fetched and that the compiler keeps the reads.
            sum += st->Column_Int64(0) + st->Column_Int(1) + st->Column_Double(5);
            if (!st->Column_IsNull(3)) n += st->Column_Str(3).size();
            ++n;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(n);
    }
    b.Db->Close();
}

}  // namespace

// Three passes each, with a fixed count so the library does not choose one itself. The storing
// passes repeat the same work because each is rolled back.
BENCHMARK(BM_Store_Module)->Name("Store/Module")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Store_Raw)->Name("Store/Raw")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read_Display)->Name("Read/Display")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read_BareScan)->Name("Read/BareScan")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Exists before the first benchmark builds the fixture, and outlives the run of all
    // benchmarks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
