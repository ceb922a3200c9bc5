/*
 * Answers the questions that database code puts to a main window, without showing anything. The
 * constructor creates the folders, points the private database setting at the "db" folder and
 * builds the administration database there. The owner must then put a TmodDb into FDb, since that
 * module is itself constructed from this window. After that the overrides reply with fixed values
 * or with the public fields, which a benchmark may change between runs.
 */
#pragma once
// A main window for benchmarks: settings, selections folder and a real administration
// database (built from resources/admin) in the given folder, every role, no messages.

#include "core/AdminDatabaseBuilder.h"
#include "core/DbModule.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <memory>

class BenchWindow final : public MainWindowServices {
public:
    explicit BenchWindow(const QString& root) : FRoot(root), FRegistry(root + "/settings.ini")
    {
        QDir().mkpath(root + "/db");
        QDir().mkpath(root + "/sel");
        FRegistry.WriteString("General", "PrivateDatabaseFolder", root + "/db");
        // A second window on the same folder reuses the existing administration database, so the
        // SQL is run once per folder.
        if (!QFileInfo::exists(root + "/db/Admin.sqlite")) {
            // resources/admin of the source tree.
            const QString sql = QStringLiteral(RR_ADMIN_SQL_FOLDER);
            AdminDatabaseBuilder::Build(sql, root + "/db/Admin.sqlite");
        }
    }
    // Dereferences FDb, so it must not be called before the owner has filled that pointer;
    // TBenchDatabase does so right after constructing the window.
    TmodDb& Db() override { return *FDb; }
    settings::IniStore& Registry() override { return FRegistry; }
    TSetOfAccessRoles AccessRoles() const override { return Roles; }
    QString GetFolder(TFolderType) override { return FRoot + "/sel/"; }
    QString ApplicationFolder() const override { return FRoot + "/"; }
    QString MapsFolder() const override { return FRoot + "/"; }
    QString Params() const override { return {}; }
    bool IsDeveloper() const override { return false; }
    QString SelectedDatasets() const override { return Datasets; }
    TSelectedPlotObservations& SelectedObservations() override { return FSelected; }
    int CurrentTaxonListID() const override { return TaxonList; }
    QString SelectedProfileValue() const override { return "0"; }
    void StatusMessage(const QString&) override {}
    void ShowMessageWindow(const QString&) override {}
    void LastUpdated() override {}
    void ReopenDatabase() override {}
    qint8 Project() const override { return 0; }
    TEVAProject EVAProject() const override { return epNone; }
    // Ends the process at once without running destructors, which keeps the promise of
    // [[noreturn]].
    [[noreturn]] void TerminateProgram() override { std::abort(); }

    std::unique_ptr<TmodDb> FDb;
    TSetOfAccessRoles Roles{arViewer, arEditor, arManager};
    QString Datasets;
    int TaxonList = 0;

private:
    QString FRoot;
    settings::IniStore FRegistry;
    TSelectedPlotObservations FSelected;
};
