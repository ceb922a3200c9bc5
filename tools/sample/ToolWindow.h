#pragma once
// The main window as the build-time and sample tools need it: a settings store, the folders
// of the database module, every role, and status texts on the console. The store is a
// temporary one that goes with the object unless the tool was asked to use a settings file,
// so that a tool never changes the user's own settings by itself.

#include <QTemporaryDir>
#include <memory>

#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"

class TToolWindow final : public MainWindowServices {
public:
    // databaseFolder becomes the private database folder of a temporary store; with a
    // settingsFile the store is that file, as it is.
    explicit TToolWindow(const QString& databaseFolder, const QString& settingsFile = {});
    ~TToolWindow() override;

    // Creates the database module (which reads the folders and opens the admin database).
    TmodDb& CreateDb();
    void DestroyDb();

    TmodDb& Db() override;
    settings::IniStore& Registry() override { return *FRegistry; }
    TSetOfAccessRoles AccessRoles() const override { return {arViewer, arEditor, arManager}; }
    QString GetFolder(TFolderType folder) override;
    QString ApplicationFolder() const override;
    QString MapsFolder() const override;
    QString Params() const override { return {}; }
    bool IsDeveloper() const override { return false; }
    QString SelectedDatasets() const override { return {}; }
    TSelectedPlotObservations& SelectedObservations() override { return FSelected; }
    int CurrentTaxonListID() const override { return 0; }
    QString SelectedProfileValue() const override { return QStringLiteral("0"); }
    void StatusMessage(const QString& text) override;
    void ShowMessageWindow(const QString& text) override;
    void LastUpdated() override {}
    void ReopenDatabase() override {}
    qint8 Project() const override { return 0; }
    TEVAProject EVAProject() const override { return epNone; }
    // Raises std::runtime_error: a tool ends through its own error path.
    [[noreturn]] void TerminateProgram() override;

private:
    QTemporaryDir FWork;  // selections database and the other program folders
    std::unique_ptr<settings::IniStore> FRegistry;
    TSelectedPlotObservations FSelected;
    std::unique_ptr<TmodDb> FDb;
};
