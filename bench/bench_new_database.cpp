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
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"

namespace {

class BenchWindow final : public MainWindowServices {
public:
    explicit BenchWindow(const QString& root) : FRoot(root), FRegistry(root + "/settings.ini")
    {
        QDir().mkpath(root + "/db");
        QDir().mkpath(root + "/sel");
        FRegistry.WriteString("General", "PrivateDatabaseFolder", root + "/db");
        // resources/admin of the source tree, found from this file's own path.
        const QString sql =
            QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../resources/admin";
        AdminDatabaseBuilder::Build(sql, root + "/db/Admin.sqlite");
    }
    TmodDb& Db() override { return *FDb; }
    settings::IniStore& Registry() override { return FRegistry; }
    TSetOfAccessRoles AccessRoles() const override { return {arViewer, arEditor, arManager}; }
    QString GetFolder(TFolderType) override { return FRoot + "/sel/"; }
    QString ApplicationFolder() const override { return FRoot + "/"; }
    QString MapsFolder() const override { return FRoot + "/"; }
    QString Params() const override { return {}; }
    bool IsDeveloper() const override { return false; }
    QString SelectedDatasets() const override { return {}; }
    TSelectedPlotObservations& SelectedObservations() override { return FSelected; }
    int CurrentTaxonListID() const override { return 0; }
    QString SelectedProfileValue() const override { return "0"; }
    void StatusMessage(const QString&) override {}
    void ShowMessageWindow(const QString&) override {}
    void LastUpdated() override {}
    void ReopenDatabase() override {}
    qint8 Project() const override { return 0; }
    TEVAProject EVAProject() const override { return epNone; }
    [[noreturn]] void TerminateProgram() override { std::abort(); }

    std::unique_ptr<TmodDb> FDb;

private:
    QString FRoot;
    settings::IniStore FRegistry;
    TSelectedPlotObservations FSelected;
};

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
