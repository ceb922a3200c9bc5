// The data window of the main window: the dataset view opened on a dataset, on the current
// selection or on a stored selection, closed and refreshed; the edit mode; the commands of the
// menus that the view carries out.
#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>

#include "IndexTree.h"
#include "IndexTreeModel.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/EditAddTableForm.h"
#include "dataset/Forms/MetadataFrame.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/VirtualGrid.h"

namespace {

// The registry section that holds the edit mode read by ShowDataWindow and the MRU entry written
// by OpenDataset.
const QString DataWindowGeneral = QStringLiteral("General");
// Above this many plot observations the selection view asks before it opens.
constexpr int BrowseQuestionLimit = 50000;

}  // namespace

// Null while no dataset view is open, also while the database overview fills the panel, so a
// caller tests the result before using it.
TframeDataset* TformMain::ActiveDatasetFrame() const
{
    return FDataWindow.data();
}

namespace {
// The database overview is a data window of its own: the next data window replaces it.
void CloseOverview(QWidget* panel)
{
    // Only direct children of the panel are searched, so an overview nested deeper is left alone.
    if (auto* overview = panel->findChild<TframeMetadata*>(TframeMetadata::ComponentName,
                                                           Qt::FindDirectChildrenOnly)) {
        overview->hide();
        // Deleted at once and not by deleteLater, so that the panel no longer holds it when the
        // next view is added to its layout.
        delete overview;
    }
}
}  // namespace

// Creates the view without loading it: the callers set the dataset, taxon list and profile on the
// returned frame and then pass it to ShowDataWindow. An earlier dataset view is not removed here,
// so CloseDataWindow has to run first, or FDataWindow would lose track of that view.
TframeDataset* TformMain::NewDataWindow(TIndexType level)
{
    CloseOverview(panelContent);
    auto* frame = new TframeDataset(*this, panelContent);
    frame->setObjectName(QStringLiteral("frameDataset"));
    frame->SetIndexLevel(level);
    PanelMain->hide();
    panelContent->layout()->addWidget(frame);
    // Registered before anything is loaded, so that CloseDataWindow can still remove the view when
    // loading raises.
    FDataWindow = frame;
    return frame;
}

// The last step of opening, for a frame whose IDs are already set. An exception from here leaves
// the frame in FDataWindow; the next CloseDataWindow deletes it.
void TformMain::ShowDataWindow(TframeDataset& frame)
{
    frame.show();
    frame.setFocus();
    frame.GetHeaderData();
    // The commands follow the row at the view's cursor.
    if (QItemSelectionModel* rows = frame.VTHeader->selectionModel())
        connect(rows, &QItemSelectionModel::currentChanged, this, &TformMain::UpdateActions);
    TEditMode mode = TEditMode(FRegistry->ReadInteger(DataWindowGeneral, QStringLiteral("EditMode"), 1));
    // A stored emNone would be the mode CloseDataWindow sets for a closed view, so an open view
    // gets the form mode instead.
    if (mode == emNone) mode = emForm;
    frame.SetEditMode(mode);
    // The window takes the mode back from the frame, not from the stored value, so that both agree
    // on what the frame really uses.
    SetEditMode(frame.EditMode());
}

void TformMain::OpenDataset(PIndex _index)
{
    if (_index == nullptr || _index->Level != itDataset) return;
    // A copy, because CloseDataWindow below processes events and the node in the tree may be gone
    // afterwards.
    const TIndex node = *_index;
    // 1.
    StatusMessage(QStringLiteral("Loading dataset..."));
    // Closing comes before the profile and the current dataset are set, since it resets all of
    // them.
    CloseDataWindow(false);
    SetKSNotification(QStringLiteral("Dataset: '%1'").arg(node.Name));
    // 2.
    if (cmxProfiles->currentIndex() < 0) {
        // Reached when no profile is chosen, which is what CloseDataWindow leaves unless the user
        // changed the profile by hand. findData gives -1 for a profile the box does not list; the
        // box then stays empty and the frame still gets the dataset's own profile below.
        const int entry = cmxProfiles->findData(node.ProfileID);
        if (entry >= 0) {
            // Choosing the entry here is not the user's choice, so the box must not signal it as
            // one.
            const QSignalBlocker block(cmxProfiles);
            cmxProfiles->setCurrentIndex(entry);
            FProfileID = qint16(node.ProfileID);
        }
    }
    // 3.
    FCurrentDatasetID = node.DatasetID;
    FCurrentDatasetName = node.Name;
    // 4.
    TframeDataset* frame = NewDataWindow(IndexLevel());
    frame->SetDocumentTabVisible(FDb->DatasetHasDocument(node.DatasetID));
    frame->SetIndex(node);
    frame->SetDatasetGroupID(node.DatasetGroupID);
    frame->SetDatasetID(node.DatasetID);
    frame->SetDatasetName(node.Name);
    frame->SetTaxonListID(node.TaxonListID);
    // A profile in use wins over that of the dataset. With FProfileID at 3 and the node at 5 the
    // view gets 3; with FProfileID at -1 it gets 5.
    frame->SetProfileID(FProfileID > 0 ? FProfileID : node.ProfileID);
    frame->SetCustodianID(node.CustodianID);
    frame->SetDeputyCustodianID(node.DeputyCustodianID);
    try {
        ShowDataWindow(*frame);
    } catch (...) {
        // The loading message would otherwise stay in the status bar, as the exception passes the
        // normal clearing below.
        StatusMessage({});
        throw;
    }
    // 5.
    UpdateStatusSelectedObservations();
    StatusMessage({});
    // 7.
    FRegistry->WriteString(DataWindowGeneral, QStringLiteral("MRU"),
                           FCurrentDatabase + QStringLiteral(", ") + node.Name +
                               (node.IsProtected || FIsShared ? QStringLiteral(" (r)") : QString()));
    UpdateActions();
}

// Queued, so that a caller inside the present view has returned to the event loop before
// OpenDataset deletes that view. The node is copied because the reference may be dead by then, and
// RunCommand shows a standard exception instead of letting it escape into the event loop.
void TformMain::ReopenDataset(const TIndex& index)
{
    QMetaObject::invokeMethod(
        this,
        [this, node = index]() mutable { RunCommand([this, &node] { OpenDataset(&node); }); },
        Qt::QueuedConnection);
}

void TformMain::MRU(const QString& _mru)
{
    // 1. "Last opened dataset: ALPS, Grasslands (r)"
    const int colon = _mru.indexOf(QLatin1Char(':'));
    // Skips the colon and the blank after it. In the example the colon is at 19, so the entry
    // starts at 21; without its mark it is "ALPS, Grasslands", which splits at 4 into "ALPS" and
    // "Grasslands". An entry without a colon is taken whole.
    QString entry = colon < 0 ? _mru : _mru.mid(colon + 2);
    const QString sharedMark = QStringLiteral(" (r)");
    const bool shared = entry.endsWith(sharedMark);
    if (shared) entry.chop(sharedMark.size());

    // 2. The database node of that name and kind. The entry is written as "DATABASE, dataset"
    // and a database file name may hold ", " itself: the first split whose left part names a
    // database node of that kind, else the first split.
    const auto databaseNode = [&](const QString& name) {
        for (const QModelIndex& index : VTIndex->DatabaseNodes()) {
            const PIndex node = VTIndex->NodeData(index);
            if (node && node->Name == name && node->IsProtected == shared) return index;
        }
        return QModelIndex();
    };
    const QString separator = QStringLiteral(", ");
    const int first = entry.indexOf(separator);
    QString database = first < 0 ? entry : entry.left(first);
    QString dataset = first < 0 ? QString() : entry.mid(first + separator.size());
    QModelIndex databaseIndex = databaseNode(database);
    // Tries the later separators in turn. For "A, B, Forest" the first split at 1 gives "A"; if no
    // such node exists, the split at 4 gives "A, B" with the dataset "Forest". When no split fits,
    // both names keep the first split, which the warning then shows.
    for (int at = first < 0 ? -1 : entry.indexOf(separator, first + 1);
         at >= 0 && !databaseIndex.isValid(); at = entry.indexOf(separator, at + 1)) {
        databaseIndex = databaseNode(entry.left(at));
        if (databaseIndex.isValid()) {
            database = entry.left(at);
            dataset = entry.mid(at + separator.size());
        }
    }
    if (!databaseIndex.isValid()) {
        GeneralFunctions::ShowWarning(QStringLiteral("Database '%1' does not exist").arg(database));
        return;
    }
    FocusIndexNode(databaseIndex);
    // The login is not skipped, so a shared database asks for it here.
    OpenDatabase(VTIndex->NodeData(databaseIndex), false);
    QCoreApplication::processEvents();
    // From the database node on, the first dataset node of that name (a failed login leaves
    // the database without nodes below it).
    QModelIndex datasetIndex;
    // A refused login clears FCurrentDatabase, and a file that cannot be opened may leave the
    // earlier database open, so being open is not enough: the name has to match as well.
    if (FDb->IsOpen() && FCurrentDatabase == database) {
        // Nodes come in tree order, so the datasets of a database stand between its node and the
        // next database node. The flag turns on at the wanted database, and the next database node
        // ends the search.
        bool below = false;
        for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
            const PIndex node = VTIndex->NodeData(index);
            if (!node) continue;
            if (node->Level == itDatabase) {
                if (below) break;
                below = node->Name == database && node->IsProtected == shared;
                continue;
            }
            if (below && node->Level == itDataset && node->Name == dataset &&
                (node->IsProtected || FIsShared) == shared) {
                datasetIndex = index;
                break;
            }
        }
    }
    if (!datasetIndex.isValid()) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Dataset '%1' in database '%2' does not exist").arg(dataset, database));
        return;
    }
    FocusIndexNode(datasetIndex);
    QCoreApplication::processEvents();
    OpenDataset(VTIndex->NodeData(datasetIndex));
    // 3.
    SetCurrentTaxonListID(0);
}

void TformMain::OpenSelectionView(PIndex _index)
{
    if (_index == nullptr) return;
    // Copied for the same reason as in OpenDataset: the node may not outlive the closing of the
    // old view.
    const TIndex node = *_index;
    // 1.
    const int n = FDb->TempPlotObsCount();
    // Only the node of the current selection is refused when empty; another node goes on with a
    // count of 0.
    if (node.Level == itSelectedPlotObservations && n == 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("No plot observations have been selected"));
        return;
    }
    // 2.
    if (n > BrowseQuestionLimit &&
        ui::Dialogs().Ask(QStringLiteral("Are you sure you want to browse %1 plot observations?")
                              .arg(GeneralFunctions::FormatThousands(n)),
                          false) != ui::Answer::Yes)
        return;
    // 3.
    CloseDataWindow(false);
    StatusMessage(QStringLiteral("Loading dataset..."));
    SetKSNotification(QStringLiteral("Selected plot observations"));
    // 4.
    TframeDataset* frame = NewDataWindow(IndexLevel());
    frame->SetIndex(node);
    // SelectionDatasetID stands in for a dataset's ID, since the observations shown come from the
    // selection and not from one dataset.
    frame->SetDatasetID(SelectionDatasetID);
    frame->SetTaxonListID(node.TaxonListID);
    frame->SetProfileID(FProfileID);
    frame->SetDocumentTabVisible(false);
    // 5.
    FCurrentDatasetName = node.Name;
    FCurrentDatasetID = SelectionDatasetID;
    try {
        ShowDataWindow(*frame);
    } catch (...) {
        StatusMessage({});
        throw;
    }
    StatusMessage({});
    UpdateActions();
}

// Unlike OpenSelectionView this neither refuses an empty selection nor asks about a large one. A
// temporary view leaves the focus in the index and the chosen profile alone, and FCurrentDatasetID
// stays at the -1 that CloseDataWindow sets.
void TformMain::OpenSelectedObservations(const QString& name, bool temporary)
{
    // 1.
    if (!temporary) {
        SetIndexCurrentSelection();
        SetKSNotification(QStringLiteral("Selected plot observations") +
                          (name.isEmpty() ? QString() : QStringLiteral("'") + name +
                                                            QStringLiteral("'")));
    }
    // 2.
    CloseDataWindow(temporary);
    // 3.
    TframeDataset* frame = NewDataWindow(IndexLevel());
    frame->SetDatasetID(SelectionDatasetID);
    frame->SetTaxonListID(CurrentTaxonListID());
    frame->SetProfileID(FProfileID);
    frame->SetTempSelection(temporary);
    frame->SetDocumentTabVisible(false);
    // 4.
    if (!temporary) {
        // Set only after the closing above, which clears both fields.
        FCurrentDatasetName = name;
        FCurrentDatasetID = SelectionDatasetID;
    }
    ShowDataWindow(*frame);
    UpdateActions();
}

void TformMain::OpenIndexNode(PIndex node)
{
    if (node == nullptr) return;
    // The windows are painted while the node opens (a stored selection is read first); a click
    // that arrived meanwhile could open another database and rebuild the index under the node,
    // so none reaches a window until the view is shown.
    const ui::InputOnlyTo input(nullptr);
    switch (node->Level) {
        case itDataset:
            OpenDataset(node);
            break;
        case itSelectedPlotObservations:
            OpenSelectionView(node);
            break;
        case itSavedSelection:
            // The stored set becomes the current selection and is shown.
            CheckSelection(false);
            // The count that OpenSelectionView checks is that of the current selection, so the
            // stored set has to be loaded before this call.
            OpenSelectionView(node);
            break;
        default:
            break;
    }
}

// Also called when no view is open; it then just restores the empty state. As it deletes the frame
// and processes events, a caller must not use a frame or tree node pointer from before the call.
// With keepProfile the chosen profile survives.
void TformMain::CloseDataWindow(bool keepProfile)
{
    // An exception skips the rest of this block, but the profile reset and the update of the
    // commands below still run.
    try {
        SetEditMode(emNone);
        if (TframeDataset* frame = FDataWindow.data()) {
            // Cleared before the deletion, so that code running while the frame goes finds no view
            // through ActiveDatasetFrame.
            FDataWindow.clear();
            frame->hide();
            delete frame;
        }
        CloseOverview(panelContent);
        PanelMain->show();
        FCurrentDatasetID = -1;
        FCurrentDatasetName.clear();
        SetKSNotification({});
        VTIndex->viewport()->update();
    } catch (...) {
        // Closing goes on whatever fails on the way.
    }
    // A profile the user picked by hand is kept for the next view; one that came from a dataset is
    // dropped, so that the next dataset can bring its own.
    if (!FManuallyChangedProfile && !keepProfile) {
        FProfileID = -1;
        const QSignalBlocker block(cmxProfiles);
        cmxProfiles->setCurrentIndex(-1);
    }
    QCoreApplication::processEvents();
    UpdateActions();
}

void TformMain::RefreshDataWindow()
{
    const PIndex node = CurrentIndexData();
    if (node == nullptr || !FDataWindow) return;
    // Only the level is kept over the closing. The node itself is asked for again below, because
    // the pointer may be stale once events have been processed.
    const TIndexType level = node->Level;
    CloseDataWindow(false);
    QCoreApplication::processEvents();
    switch (level) {
        case itDatabase:
        case itDatasetGroup:
        case itFlora:
        case itSelectedPlotObservations:
            // These nodes have no dataset of their own to open, so the view comes back on the
            // current selection.
            OpenSelectedObservations({}, false);
            break;
        case itSavedSelection:
            // The stored set is not loaded again, unlike in OpenIndexNode: the view shows the
            // current selection as it now stands.
            OpenSelectionView(CurrentIndexData());
            break;
        case itDataset:
            OpenDataset(CurrentIndexData());
            break;
        default:
            break;
    }
    GetDatasetCounts();
}

void TformMain::SetObservationCounter(const QString& text)
{
    StatusObservationCounter->setText(text);
}

void TformMain::SwitchEditMode()
{
    TframeDataset* frame = ActiveDatasetFrame();
    if (!frame) return;
    QAction* action = Action(QStringLiteral("actEditSwitchMode"));
    // Any mode other than the form mode switches to the form. The text of the command names the
    // mode the next switch leads to, and the frame and the window are set together so that they do
    // not differ.
    if (frame->EditMode() == emForm) {
        frame->SetEditMode(emTable);
        action->setText(QStringLiteral("Switch to form edit mode"));
        SetEditMode(emTable);
    } else {
        frame->SetEditMode(emForm);
        action->setText(QStringLiteral("Switch to table edit mode"));
        SetEditMode(emForm);
    }
}

void TformMain::RegisterDataWindowHandlers()
{
    auto on = [this](const char* name, std::function<void()> handler) {
        // A second handler under the same name replaces the first.
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    // Looks the view up each time a command runs, since the frame changes with every opening. It
    // raises when there is none, so the handlers can use the result without a test.
    auto view = [this]() -> TframeDataset& {
        TframeDataset* frame = ActiveDatasetFrame();
        if (!frame) throw std::logic_error("No dataset view is shown");
        return *frame;
    };
    on("actDatasetOpen", [this] { OpenIndexNode(CurrentIndexData()); });
    on("actDatasetClose", [this] { CloseDataWindow(false); });
    on("actEditSwitchMode", [this] { SwitchEditMode(); });
    on("actEditAddObservation", [view] { view().EditPlotObservation(true); });
    on("actEditEditObservation", [view] { view().EditPlotObservation(false); });
    on("actAnalyseNDFFValidation", [view] { view().ValidatePlots(); });
    on("actEditDeleteObservation", [this, view] {
        view().DeletePlotObservation();
        // Deleting can change the number of selected observations shown in the status bar.
        UpdateStatusSelectedObservations();
    });
    on("actEditUndeleteObservation", [view] { view().UndeletePlotObservation(); });
    on("actSelectRemoveFromSelection", [this, view] {
        view().DeletePlotObservationFromSelection();
        UpdateStatusSelectedObservations();
    });
    on("actSelectAllInDataset", [this, view] {
        view().SelectAll(true);
        UpdateStatusSelectedObservations();
    });
    on("actDatasetSelectionMove", [this, view] {
        bool newDataset = false;
        // False means that nothing further is to be done, and the view stays open as it is.
        if (!view().MoveSelectedPlots(newDataset)) return;
        QCoreApplication::processEvents();
        // A new dataset has no node in the index yet, so the database is reopened, which reads the
        // index anew and keeps the login. Otherwise renewing the view is enough.
        if (newDataset) {
            CloseDataWindow(false);
            try {
                ReopenDatabase();
            } catch (...) {
            }
        } else {
            RefreshDataWindow();
        }
    });
    on("actEditAddTable", [this, view] {
        {
            // The form lives in its own block, so that it is gone before RefreshDataWindow deletes
            // the view it was opened from.
            TformEditAddTable form(*this);
            form.SetTaxonListID(view().TaxonListID());
            form.SetDatasetID(view().DatasetID());
            form.exec();
        }
        RefreshDataWindow();
    });
    on("actDataShowAllMetadata", [this] {
        CloseDataWindow(false);
        SetKSNotification(QStringLiteral("Metadata '") + CurrentDatabase() + QLatin1Char('\''));
        // Not stored in FDataWindow: commands that need a dataset view raise while it is shown,
        // and CloseOverview finds it among the children of the panel.
        auto* frame = new TframeMetadata(*this, panelContent);
        PanelMain->hide();
        panelContent->layout()->addWidget(frame);
        frame->show();
        // Not a repetition: show() is the widget's own method, Show() that of the overview frame.
        frame->Show();
    });
    on("actExportBrowseSelection", [this] {
        CheckSelection(false);
        // The focus moves first, because the next line opens the view on whichever node is then
        // current.
        FocusIndexNodeOfKind(itSelectedPlotObservations);
        OpenSelectionView(CurrentIndexData());
    });
}
