#pragma once
// A stand-in for the main window: a settings store in a temporary INI file, program
// and selection folders in a temporary folder, every role, and records of the
// status messages. TerminateProgram throws ProgramTerminated.

#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace testsupport {

struct ProgramTerminated : std::runtime_error {
    ProgramTerminated() : std::runtime_error("program terminated") {}
};

class FakeMainWindow : public MainWindowServices {
public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    // Creates the database module (which reads the folders and opens the admin database).
    TmodDb& CreateDb();
    void DestroyDb();

    TmodDb& Db() override;
    settings::IniStore& Registry() override { return *FRegistry; }
    TSetOfAccessRoles AccessRoles() const override { return Roles; }
    QString GetFolder(TFolderType folder) override;
    QString ApplicationFolder() const override { return AppFolder; }
    QString MapsFolder() const override { return AppFolder + "Maps/"; }
    QString Params() const override { return ParamsText; }
    bool IsDeveloper() const override { return Developer; }
    QString SelectedDatasets() const override { return SelectedDatasetsText; }
    TSelectedPlotObservations& SelectedObservations() override { return FSelected; }
    int CurrentTaxonListID() const override { return TaxonListID; }
    QString SelectedProfileValue() const override { return ProfileValue; }
    void StatusMessage(const QString& text) override
    {
        StatusMessages << text;
        if (OnStatusMessage) OnStatusMessage(text);
    }
    void ShowMessageWindow(const QString& text) override { MessageWindowTexts << text; }
    void LastUpdated() override { ++LastUpdatedCalls; }
    void ReopenDatabase() override { ++ReopenCalls; }
    qint8 Project() const override { return ProjectID; }
    TEVAProject EVAProject() const override { return EVAProjectKind; }
    PIndex CurrentIndexData() override { return FocusedNode ? &*FocusedNode : nullptr; }
    void UpdateStatusSelectedObservations() override { ++UpdateStatusCalls; }
    void CheckSelection(bool _addToCurrentSelection) override
    {
        CheckSelectionCalls << _addToCurrentSelection;
    }
    void OpenSelectedObservations(const QString& name, bool temporary) override
    {
        OpenedViews << QStringLiteral("%1|%2").arg(name, temporary ? "temporary" : "kept");
    }
    bool IssPlotDb() const override { return SPlotDb; }
    QString ShowDownloadManager(const QString& subdir, const QString& extension) override
    {
        DownloadRequests << subdir + QLatin1Char('|') + extension;
        return DownloadedItem;
    }
    bool ConnectedToInternet() const override { return Internet; }
    void SetObservationCounter(const QString& text) override { ObservationCounters << text; }
    void GetDatasetCounts() override { ++DatasetCountCalls; }
    QString CurrentDatabase() const override { return CurrentDatabaseName; }
    QString CurrentDatasetName() const override { return CurrentDatasetNameText; }
    void ReopenDataset(const TIndex& index) override { ReopenedDatasets << index.DatasetID; }
    void Search(TKSSearchOption option, const QString& argument, bool select) override
    {
        Searches << QStringLiteral("%1|%2").arg(int(option)).arg(argument);
    }
    [[noreturn]] void TerminateProgram() override { throw ProgramTerminated(); }

    // A folder under the fake's temporary root, created, with a trailing "/".
    QString Folder(const QString& name) const;

    QTemporaryDir Root;
    QString AppFolder;        // with a trailing "/"
    QString SelectionsFolder; // with a trailing "/"
    TSetOfAccessRoles Roles{arViewer, arEditor, arManager};
    QString ParamsText;
    bool Developer = false;
    QString SelectedDatasetsText;
    int TaxonListID = 0;
    QString ProfileValue = "0";
    QStringList StatusMessages;
    std::function<void(const QString&)> OnStatusMessage;  // called with each status message
    QStringList MessageWindowTexts;
    int LastUpdatedCalls = 0;
    int ReopenCalls = 0;
    qint8 ProjectID = 0;
    TEVAProject EVAProjectKind = epNone;
    std::optional<TIndex> FocusedNode;
    int UpdateStatusCalls = 0;
    QList<bool> CheckSelectionCalls;  // the argument of each call
    QStringList OpenedViews;  // "name|temporary" or "name|kept" per dataset view opened
    bool SPlotDb = false;
    QStringList DownloadRequests;  // "subdir|extension" per download manager shown
    QString DownloadedItem;        // what the download manager answers
    bool Internet = false;
    QStringList ObservationCounters;  // every text of the plot-observation counter pane
    int DatasetCountCalls = 0;
    QString CurrentDatabaseName;
    QString CurrentDatasetNameText;
    QList<int> ReopenedDatasets;  // the dataset id of each node asked to be opened again
    QStringList Searches;  // "option|argument" per search


private:
    std::unique_ptr<settings::IniStore> FRegistry;
    TSelectedPlotObservations FSelected;
    std::unique_ptr<TmodDb> FDb;
};

}  // namespace testsupport
