// Opening a project database must not cost more for a bigger file: the open runs
// pragmas, attaches the in-memory selection and reads metadata, none of which reads
// the data pages.
#include "core/DbModule.h"
#include "support/BenchWindow.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {


// Times opening plus closing project files that differ in the bulk of one table. A file is filled
// once per size, 256 rows of 4000 random bytes per megabyte, so 10 gives 2,560 rows or 10,240,000
// bytes of blobs. The benchmark library may enter the function repeatedly while settling its
// iteration count; the shared folder lets later entries find the finished file.
QString MakeDatabase(const QString& folder, qint64 megabytes)
{
    const QString path = folder + QStringLiteral("/db/p%1.db").arg(megabytes);
    if (QFileInfo::exists(path)) return path;
    TDISQLite3Database db(path);
    db.CreateDatabase();
    db.Execute("CREATE TABLE Metadata (Key TEXT NOT NULL PRIMARY KEY, Value TEXT NOT NULL);"
               "INSERT INTO Metadata VALUES ('_VERSION', 'International');"
               "CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY, Data BLOB);");
    // One transaction around the inserts; otherwise each row would commit by itself, very slow at
    // 128,000 rows.
    db.Execute("BEGIN");
    auto st = db.Prepare("INSERT INTO PlotObservations (Data) VALUES (randomblob(4000))");
    for (qint64 i = 0; i < megabytes * 256; ++i) st->StepAndReset();
    db.Execute("COMMIT");
    return path;
}

QTemporaryDir& Folder()
{
    // Static, so the folder and its files last until the program exits.
    static QTemporaryDir dir;
    return dir;
}

void BM_OpenProjectDatabase(benchmark::State& state)
{
    BenchWindow win(Folder().path());
    const QString path = MakeDatabase(Folder().path(), state.range(0));
    win.FDb = std::make_unique<TmodDb>(win);
    for (auto _ : state) {
        if (!win.FDb->Open(path)) state.SkipWithError("open failed");
        // Closing is timed too, and makes the next pass a fresh open.
        win.FDb->Close();
    }
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_OpenProjectDatabase)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
