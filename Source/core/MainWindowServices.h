#pragma once
// What the subsystems use of the main window. The main window implements it;
// tests use a small fake. Nothing outside the shell includes shell headers.

#include "ConstantsAndTypes.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QAction;
class TmodDb;
class TSelectedPlotObservations;
namespace settings {
class IniStore;
}

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    virtual TmodDb& Db() = 0;
    virtual settings::IniStore& Registry() = 0;
    virtual TSetOfAccessRoles AccessRoles() const = 0;
    virtual QString GetFolder(TFolderType folder) = 0;
    virtual QString ApplicationFolder() const = 0;
    virtual QString MapsFolder() const = 0;
    virtual QString Params() const = 0;
    // The maintainer mode, computed once when the main window is created.
    virtual bool IsDeveloper() const = 0;
    virtual QString SelectedDatasets() const = 0;
    virtual TSelectedPlotObservations& SelectedObservations() = 0;
    virtual int CurrentTaxonListID() const = 0;
    // The value of the profile box: the chosen profile's id as text.
    virtual QString SelectedProfileValue() const = 0;
    virtual void StatusMessage(const QString& text) = 0;
    virtual void ShowMessageWindow(const QString& text) = 0;
    virtual void LastUpdated() = 0;
    virtual void ReopenDatabase() = 0;
    // The project chosen in the project box (0: none) and its archive kind.
    virtual qint8 Project() const = 0;
    virtual TEVAProject EVAProject() const = 0;
    // The data of the focused index node; null when no node is focused. (The main window
    // overrides it once it has its index tree.)
    virtual PIndex CurrentIndexData() { return nullptr; }
    // Shows the size of the current selection in the status bar. (The main window overrides
    // it once it has its status bar.)
    virtual void UpdateStatusSelectedObservations() {}
    // When the focused index node is a stored selection, loads it into the current selection
    // (emptied first unless adding); for any other node nothing happens. (The main window
    // overrides it once it has its index tree.)
    virtual void CheckSelection(bool _addToCurrentSelection) {}
    // Opens a dataset view of the ticked plot observations under the name (empty: the view's
    // own), as a temporary view when temporary is set. (The main window overrides it once it
    // has its dataset views.)
    virtual void OpenSelectedObservations(const QString& name, bool temporary) {}
    // The open database is an sPlot database. (The main window overrides it.)
    virtual bool IssPlotDb() const { return false; }
    // The modal download manager for the server folder and file extension; the name of the
    // item downloaded, empty when nothing was. (The main window overrides it once it has its
    // download manager.)
    virtual QString ShowDownloadManager(const QString& subdir, const QString& extension)
    {
        return {};
    }
    // What the dataset view uses of the main window. (The main window overrides them once it
    // has its dataset views.)
    // The last internet-connection check found a connection.
    virtual bool ConnectedToInternet() const { return false; }
    // The plot-observation counter pane of the status bar ("Plot observation 3/120"); an empty
    // text empties it.
    virtual void SetObservationCounter(const QString& text) {}
    // Recounts the plot observations of the index nodes after plot observations changed.
    virtual void GetDatasetCounts() {}
    // Finds a plot observation by the option (id, relevé number, ...) and shows it, selecting
    // it when asked. (The main window overrides it once it has its search.)
    // The registry's names of the vegetation-plot databases with the codes joined by "+",
    // joined by " + "; here the codes themselves.
    virtual QString GetGIVDName(const QString& _id)
    {
        QStringList codes;
        for (const QString& code : _id.split(QLatin1Char('+'), Qt::SkipEmptyParts))
            codes << code.trimmed();
        return codes.join(QStringLiteral(" + "));
    }
    virtual void Search(TKSSearchOption _searchOption, const QString& _searchArgument,
                        bool _select)
    {
    }
    // The open database's file name without ".db", in upper case; empty when none is open.
    virtual QString CurrentDatabase() const { return {}; }
    // The name of the dataset or selection that the data window shows; empty when none.
    virtual QString CurrentDatasetName() const { return {}; }
    // The main window's command of that name ("actEditAddObservation"), for the menus and tool
    // bars of other windows; null when there is none. Its gate is evaluated by UpdateActions.
    virtual QAction* Action(const QString& name) const { return nullptr; }
    virtual void UpdateActions() {}
    // Opens the dataset of the index node again in a new data window once the event in hand
    // has been handled, so that the dataset view that asks may be replaced.
    virtual void ReopenDataset(const TIndex& index) {}
    // Ends the program at once (the administration database cannot be found).
    [[noreturn]] virtual void TerminateProgram() = 0;

    // Help. The help page of the dialog in front (empty: none), which F1 and the help action
    // use when they are given no topic of their own, and the online help on a topic (empty:
    // that help page or the index). (The main window overrides them once it has its help.)
    virtual void SetHelpTopic(const QString& topic) {}
    virtual void LaunchHelp(bool _isVUDA, const QString& _helpTopic) {}
    // Ends the program once the event in hand has been handled, for a setting that needs a
    // restart.
    virtual void EndProgram()
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    // The species that the last query looked for: the taxon ids of the query builder's ticked
    // include rows, joined by ","; empty when there are none. The GIS file export offers their
    // names. (The main window overrides them.)
    virtual QString SelectedSpecies() const { return {}; }
    virtual void SetSelectedSpecies(const QString& taxonIds) {}
};
