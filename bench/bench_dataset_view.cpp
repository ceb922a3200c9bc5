// The dataset view at a realistic size: a generated project database of 100,000 plot
// observations with 30 header values each; every 20th plot forms a dataset of 5,000.
// - "View/FirstScreen/N": from creating the selection view of N plot observations (5,000,
//   25,000 or 100,000 of the database, evenly spread) to its first screen of rows painted (an
//   offscreen grab); "Select/Bare/N": a bare SELECT of the same rows' header values through
//   SQLite, stepped and read. The goal is FirstScreen / Bare <= 1.5 at every size (the counter
//   "ratio" of FirstScreen: its mean wall time over the mean of the Bare runs of its size).
//   "all_ratio" is the same for the time until the rest of the rows, read after the first
//   screen, are all there.
// - "View/FirstScreenDataset" and "Select/BareDataset": the same for the dataset view of the
//   dataset of 5,000.
// - "View/ScrollToLast": going to the last row and painting; "View/SortColumn": sorting one
//   header column and painting (both over 100,000 rows, all read).
// The counters report the rows' own bytes ("row_bytes") and the peak resident memory of the
// process ("peak_mb"), which stays far below one object per cell.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/DatasetGridModel.h"
#include "platform/ui/VirtualGrid.h"
#include "support/BenchWindow.h"

namespace {

constexpr int Observations = 100000;
constexpr int Fields = 30;

double PeakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;
    std::map<int, double> BareSeconds;  // selection size (0: the dataset) -> mean bare run
    int Selected = 0;

    Bench()
    {
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("bench"));
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        const QString path = Dir.path() + "/db/View.db";
        if (!Db->New(path, false, false, false) || !Db->Open(path)) Fail("make " + path);
        Db->DBMain.Execute(QStringLiteral(
            "BEGIN;"
            "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
            "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
            "SELECT 1, 'Bench', MIN(ID), 1, 1 FROM DatasetGroups;"
            "CREATE TEMP TABLE n (i INTEGER PRIMARY KEY);"
            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 100000) "
            "INSERT INTO n SELECT i FROM c;"
            "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
            "SELECT 2, 'Every twentieth', MIN(ID), 1, 1 FROM DatasetGroups;"
            "INSERT INTO Plots (ID, DatasetID, LocationUncertainty) "
            "SELECT i, CASE WHEN i % 20 = 0 THEN 2 ELSE 1 END, 10 FROM n;"
            "INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic, AccessRegime) "
            "SELECT i, i, 'guid-' || i, 0, 1 + i % 4 FROM n;"
            "CREATE TEMP TABLE f AS SELECT ID, DataTypeID AS t, IFNULL(LookupTableID, 0) AS l "
            "FROM Fields WHERE FieldDomainID = 1 AND ID <= 36 ORDER BY ID LIMIT 30;"
            "CREATE TEMP TABLE li (rn INTEGER PRIMARY KEY, id INTEGER);"
            "INSERT INTO li (rn, id) SELECT NULL, ID FROM LookupData ORDER BY ID LIMIT 40;"
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
            "ValueString, ValueInteger, ValueFloat) "
            "SELECT n.i, f.ID, "
            "CASE WHEN f.l > 0 THEN (SELECT id FROM li WHERE rn = 1 + (n.i + f.ID) % 40) END, "
            "CASE WHEN f.l = 0 AND f.t IN (0, 4, 5) THEN 'value ' || n.i || '/' || f.ID END, "
            "CASE WHEN f.l = 0 AND f.t = 1 THEN n.i + f.ID END, "
            "CASE WHEN f.l = 0 AND f.t = 2 THEN (n.i % 1000) * 0.25 + f.ID "
            "     WHEN f.l = 0 AND f.t = 3 THEN 2451545.5 + n.i % 7000 END "
            "FROM n CROSS JOIN f;"
            "COMMIT;"));
    }

    // The current selection: every (Observations / n)th plot observation.
    void Select(int n)
    {
        if (Selected == n) return;
        Db->TempClear(true);
        TArrayOfInt64 ids;
        for (int i = Observations / n; i <= Observations; i += Observations / n) ids << i;
        Db->TempAddPlotObservationIDs(ids, true);
        if (Db->TempCount() != n) Fail("selection");
        Selected = n;
    }

    [[noreturn]] static void Fail(const QString& what)
    {
        std::fprintf(stderr, "bench setup failed: %s\n", qPrintable(what));
        std::exit(1);
    }

    std::unique_ptr<TframeDataset> OpenView(int datasetID = SelectionDatasetID)
    {
        auto frame = std::make_unique<TframeDataset>(*Window);
        frame->resize(1400, 900);
        frame->SetDatasetID(datasetID);
        frame->SetTaxonListID(1);
        frame->GetHeaderData();
        frame->SetEditMode(emForm);
        frame->show();
        benchmark::DoNotOptimize(frame->grab());
        return frame;
    }
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

// The header values of the selection (size > 0) or of the dataset (0) as SQLite gives them.
void Bare(benchmark::State& state, int size)
{
    Bench& b = TheBench();
    if (size > 0) b.Select(size);
    double total = 0;
    int runs = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto st = b.Db->DBMain.Prepare(
            size > 0 ? QStringLiteral(
                           "SELECT h.PlotObservationID, h.FieldID, h.LookupDataID, h.ValueString, "
                           "h.ValueInteger, h.ValueFloat, h.Deleted FROM PlotObservationHeaderData h "
                           "INNER JOIN mem._plotobservations m ON m.id = h.PlotObservationID")
                     : QStringLiteral(
                           "SELECT h.PlotObservationID, h.FieldID, h.LookupDataID, h.ValueString, "
                           "h.ValueInteger, h.ValueFloat, h.Deleted FROM Plots p "
                           "INNER JOIN PlotObservations o ON o.PlotID = p.ID "
                           "INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = o.ID "
                           "WHERE p.DatasetID = 2"));
        qint64 n = 0;
        double sum = 0;
        rows = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            sum += st->Column_Int64(0) + st->Column_Int(1) + st->Column_Int(2) + st->Column_Int(4) +
                   st->Column_Double(5) + st->Column_Int(6);
            if (!st->Column_IsNull(3)) n += st->Column_Str(3).size();
            ++n;
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(n);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        b.BareSeconds[size] = total / ++runs;
    }
    state.counters["rows"] = double(rows);
}

void FirstScreen(benchmark::State& state, int size)
{
    Bench& b = TheBench();
    if (size > 0) b.Select(size);
    const int expected = size > 0 ? size : Observations / 20;
    double seconds = 0;
    double allSeconds = 0;
    int runs = 0;
    qint64 rowBytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TframeDataset> frame =
            b.OpenView(size > 0 ? SelectionDatasetID : 2);
        const auto painted = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(painted - start).count();
        state.PauseTiming();
        frame->FinishLoading();
        allSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (frame->RowCount() != expected) state.SkipWithError("rows missing");
        rowBytes = frame->Rows().MemoryUse();
        frame.reset();
        state.ResumeTiming();
    }
    const double bare = b.BareSeconds[size];
    if (bare > 0 && runs > 0) {
        state.counters["ratio"] = seconds / runs / bare;
        state.counters["all_ratio"] = allSeconds / runs / bare;
    }
    state.counters["row_bytes"] = double(rowBytes);
    state.counters["bytes_per_cell"] = double(rowBytes) / (double(expected) * Fields);
    state.counters["peak_mb"] = PeakMb();
}

void BM_Bare(benchmark::State& state) { Bare(state, int(state.range(0))); }
void BM_FirstScreen(benchmark::State& state) { FirstScreen(state, int(state.range(0))); }
void BM_BareDataset(benchmark::State& state) { Bare(state, 0); }
void BM_FirstScreenDataset(benchmark::State& state) { FirstScreen(state, 0); }

void BM_ScrollToLast(benchmark::State& state)
{
    Bench& b = TheBench();
    b.Select(Observations);
    std::unique_ptr<TframeDataset> frame = b.OpenView();
    frame->FinishLoading();
    for (auto _ : state) {
        frame->GoToLast();
        benchmark::DoNotOptimize(frame->grab());
        state.PauseTiming();
        frame->GoToFirst();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_mb"] = PeakMb();
}

void BM_SortColumn(benchmark::State& state)
{
    Bench& b = TheBench();
    b.Select(Observations);
    std::unique_ptr<TframeDataset> frame = b.OpenView();
    frame->FinishLoading();
    const int column = frame->HeaderModel().FixedColumns() + 1;
    for (auto _ : state) {
        emit frame->VTHeader->titleClicked(column);
        benchmark::DoNotOptimize(frame->grab());
    }
    state.counters["peak_mb"] = PeakMb();
}

}  // namespace

// Every bare run of a size before the view of that size, which reads its mean.
BENCHMARK(BM_Bare)->Name("Select/Bare")->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Arg(5000)->Arg(25000)->Arg(100000);
BENCHMARK(BM_FirstScreen)->Name("View/FirstScreen")->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Arg(5000)->Arg(25000)->Arg(100000);
BENCHMARK(BM_BareDataset)->Name("Select/BareDataset")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstScreenDataset)
    ->Name("View/FirstScreenDataset")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ScrollToLast)->Name("View/ScrollToLast")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortColumn)->Name("View/SortColumn")->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
