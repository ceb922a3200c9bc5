// Backing up and restoring a project database through the archive layer, against the 7zz
// program packing and unpacking the same file at the same level. The counter "ratio" is our
// time over 7zz's; the goal is at most 1.2. The default database of 20 MB runs in about a
// minute; RR_BENCH_FULL=1 measures a database of 200 MB.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/archive/Archive.h"
#include "platform/sqlite/DISQLite3.h"

namespace {

qint64 DatabaseBytes()
{
    const qint64 megabytes = qEnvironmentVariableIntValue("RR_BENCH_FULL") != 0 ? 200 : 20;
    // Shifting by 20 multiplies by 1,048,576, so 20 becomes 20,971,520 bytes.
    return megabytes << 20;
}

// Created on first use and kept until the process ends, so both benchmarks find the same database
// and archive in it; its destructor then removes the folder.
QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Plot observations with header texts and species rows, as a project database holds them.
QString Database()
{
    const QString path = Folder().filePath(QStringLiteral("Project.db"));
    // The second benchmark reuses the file the first one filled.
    if (QFileInfo::exists(path)) return path;
    TDISQLite3Database db(path);
    db.CreateDatabase();
    db.Execute("CREATE TABLE Metadata (Key TEXT NOT NULL PRIMARY KEY, Value TEXT NOT NULL);"
               "CREATE TABLE Species (ID INTEGER PRIMARY KEY, PlotObservationID INTEGER, "
               "TaxonID INTEGER, Layer INTEGER, Cover TEXT, Name TEXT, Remark TEXT);"
               "CREATE INDEX SpeciesPlot ON Species (PlotObservationID);");
    db.Execute("BEGIN");
    auto st = db.Prepare("INSERT INTO Species (PlotObservationID, TaxonID, Layer, Cover, Name, "
                         "Remark) VALUES (?, ?, ?, ?, ?, ?)");
    const char* names[] = {"Quercus robur L.", "Fagus sylvatica L.", "Carex flacca Schreb.",
                           "Festuca rubra L.", "Anemone nemorosa L.", "Hedera helix L."};
    const char* covers[] = {"r", "+", "1", "2a", "2b", "3", "4", "5"};
    qint64 i = 0;
    // The size on disk decides when to stop, but only at a full batch: if the target is passed at
    // row 1,234,567, filling goes on to 1,300,000. The loop therefore ends just after a COMMIT and
    // BEGIN, and the last COMMIT below closes an empty transaction.
    while (QFileInfo(path).size() < DatabaseBytes() || i % 100000 != 0) {
        // Integer division puts 25 consecutive rows on one plot observation: rows 0 to 24 get 0,
        // row 25 gets 1.
        st->Bind_Int(1, int(i / 25));
        // 7919 shares no factor with 40,000, so 40,000 consecutive rows touch every taxon number
        // once in scattered order: row 1 gets 7919, row 6 gets 7514.
        st->Bind_Int(2, int((i * 7919) % 40000));
        st->Bind_Int(3, int(i % 7));
        st->Bind_Str(4, QString::fromLatin1(covers[i % 8]));
        st->Bind_Str(5, QString::fromLatin1(names[(i * 31) % 6]));
        st->Bind_Str(6, QStringLiteral("relevé %1, observer %2").arg(i / 25).arg(i % 13));
        st->StepAndReset();
        ++i;
        if (i % 100000 == 0) {
            db.Execute("COMMIT");
            db.Execute("BEGIN");
        }
    }
    db.Execute("COMMIT");
    return path;
}

// Returns wall-clock seconds, including the start of the process. The -1 lifts QProcess's default
// limit of 30 seconds, which a large database could exceed.
double Run7zz(const QStringList& arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral("7zz"), arguments);
    p.waitForFinished(-1);
    return clock.elapsed() / 1000.0;
}

void BM_Backup(benchmark::State& state)
{
    const QString database = Database();
    const QString ours = Folder().filePath(QStringLiteral("ours.7z"));
    const QString theirs = Folder().filePath(QStringLiteral("theirs.7z"));
    double seconds = 0, reference = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        archives::Create(ours, {database}, archives::Format::SevenZip);
        seconds = clock.elapsed() / 1000.0;
        // Reports only our own packing as the iteration's time; the 7zz run below stays out of it
        // because the benchmark is registered with UseManualTime.
        state.SetIterationTime(seconds);
        // The "a" command updates an archive that already exists, so the old one is removed to
        // make 7zz pack from nothing.
        QFile::remove(theirs);
        reference = Run7zz({"a", "-mx9", "-bd", theirs, database});
    }
    state.counters["seconds"] = seconds;
    state.counters["7zz_seconds"] = reference;
    state.counters["ratio"] = reference > 0 ? seconds / reference : 0;
    state.counters["MB"] = QFileInfo(database).size() / 1048576.0;
}
BENCHMARK(BM_Backup)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Restore(benchmark::State& state)
{
    const QString database = Database();
    const QString ours = Folder().filePath(QStringLiteral("ours.7z"));
    // When only this benchmark is selected, no backup has run before it; the archive is then made
    // here, outside the measured time.
    if (!QFileInfo::exists(ours)) archives::Create(ours, {database}, archives::Format::SevenZip);
    const QString into = Folder().filePath(QStringLiteral("restored/"));
    const QString reference = Folder().filePath(QStringLiteral("by7zz/"));
    double seconds = 0, theirs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        archives::Extract(ours, into);
        seconds = clock.elapsed() / 1000.0;
        state.SetIterationTime(seconds);
        // Emptied before each run so that 7zz creates its files anew instead of overwriting
        // earlier ones.
        QDir(reference).removeRecursively();
        // Both sides unpack the same archive, so the ratio compares unpacking alone. 7zz wants the
        // folder joined to -o without a space, and -y answers its prompts, which nobody could
        // answer here.
        theirs = Run7zz({"x", "-y", "-bd", "-o" + reference, ours});
    }
    state.counters["seconds"] = seconds;
    state.counters["7zz_seconds"] = theirs;
    state.counters["ratio"] = theirs > 0 ? seconds / theirs : 0;
}
BENCHMARK(BM_Restore)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
