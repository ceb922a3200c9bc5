// Creating a project database end to end with TmodDb.New: the schema templates of the
// administration database, the reference tables, the placeholder taxon and the reopen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "core/AdminDatabaseBuilder.h"
#include "core/DbModule.h"
#include "support/BenchWindow.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"

namespace {


void BM_NewDatabase(benchmark::State& state)
{
    QTemporaryDir folder;
    BenchWindow win(folder.path());
    win.FDb = std::make_unique<TmodDb>(win);
    const bool dutch = state.range(0) != 0;
    int n = 0;
    for (auto _ : state) {
        const QString path = folder.path() + QStringLiteral("/db/new%1.db").arg(++n);
        if (!win.FDb->New(path, dutch, false, false)) state.SkipWithError("New failed");
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_NewDatabase)->Arg(0)->Arg(1)->ArgName("dutch")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
