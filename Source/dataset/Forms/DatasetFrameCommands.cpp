// The dataset view's own actions and their gates, the popup menu of the plot grid, the windows
// the view opens itself (expert classification, the comparison of the last two columns, the
// profile manager) and assigning plot observations to another plot by dragging.
#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTableWidget>
#include <functional>

#include "DatasetFrame.h"
#include "DatasetGridModel.h"
#include "analysis/Forms/CompareSaltWithExpertForm.h"
#include "analysis/Forms/ExpertsystemForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/VirtualGrid.h"
#include "platform/workbook/PdfExport.h"
#include "reference/Forms/ManageProfilesForm.h"

namespace {

// The plot grid's popup menu: names of the view's actions and of the main window's; "-" for
// a separator.
// clang-format off
const char* const PopupEntries[] = {
    "actSelectAllInDataset", "actDeselectAll", "actSelectObservations", "-",
    "actSaveDatasetAsSelection", "actSelectClear", "-",
    "actDatasetSelectionMove", "actSelectRemoveFromSelection", "-",
    "actEditAddObservation", "actEditDeleteObservation", "actEditUndeleteObservation", "-",
    "actEditSearchandReplaceHeaderData", "actEditSearchAndReplaceSpecies", "-",
    "actEditSetAvailability", "actEditSetLocationUncertainty", "actManageProfile",
    "actManageAddField", "-",
    "actExportToPdf", "actCopyCellToClipboard", "actCopyLngLat", "-",
    "actExpertSystem", "actCompareLastTwoColumns", "actAnalyseNDFFValidation", "-",
    "actEditCheckPlotObs"};
// clang-format on

// The column whose cells start a drag of plot observations ("PlotObsID").
constexpr int DragColumn = 4;

// A command of the view: an error is shown, never passed on to the event loop.
void Guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

}  // namespace

// Needs the grid, the filter box, the header model and the actions actFirstRecord, actLastRecord
// and actDeFilter to exist already. The remaining actions are made before the menu, because the
// menu looks them up by object name, and UpdateActions comes last, because it touches actions from
// both groups.
void TframeDataset::BuildCommands()
{
    // Makes an action as a direct child of the view with its object name set, which is how the
    // menu loop below finds it. Every command started through such an action runs inside Guarded,
    // so the operations themselves may throw.
    const auto action = [this](const char* name, const QString& caption,
                               std::function<void()> command) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [command] { Guarded(command); });
        return a;
    };
    // The tool bar's own buttons, as small as those of the main window beside them.
    actFirstRecord->setObjectName(QStringLiteral("actFirstRecord"));
    actFirstRecord->setIcon(QIcon(QStringLiteral(":/icons/go-up.png")));
    actLastRecord->setObjectName(QStringLiteral("actLastRecord"));
    actLastRecord->setIcon(QIcon(QStringLiteral(":/icons/go-down.png")));
    actDeFilter->setObjectName(QStringLiteral("actDeFilter"));
    actDeFilter->setIcon(QIcon(QStringLiteral(":/icons/edit-clear.png")));
    actCopyCellToClipboard =
        action("actCopyCellToClipboard", QStringLiteral("Copy cell data to clipboard"),
               [this] { CopyCellToClipboard(); });
    actCopyCellToClipboard->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    // Together with adding the action to the grid only, this limits Ctrl+C to the time the grid or
    // a child of it has the focus. In the filter box the keys keep their usual meaning of copying
    // the marked text.
    actCopyCellToClipboard->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    VTHeader->addAction(actCopyCellToClipboard);
    actCopyLngLat = action("actCopyLngLat", QStringLiteral("Copy long/lat to clipboard"),
                           [this] { CopyLngLat(); });
    actCopyLngLat->setToolTip(QStringLiteral("Copy coordinates to be paste in Google Maps"));
    actSaveDatasetAsSelection =
        action("actSaveDatasetAsSelection", QStringLiteral("Save dataset as selection"),
               [this] { SaveDatasetAsSelection(); });
    actSelectObservations =
        action("actSelectObservations", QStringLiteral("Select a single plot observation"),
               [this] { SelectSinglePlot(); });
    actSelectObservations->setToolTip(
        QStringLiteral("Add/remove plot observation(s) from selection"));
    actExpertSystem =
        action("actExpertSystem", QStringLiteral("Classify plot observation with EXPERT"),
               [this] { ExpertSystem(); });
    actExpertSystem->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    // Unlike Ctrl+C, this shortcut belongs to the whole view and also works while the focus is in
    // another widget inside it.
    actExpertSystem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actExpertSystem);
    actManageProfile =
        action("actManageProfile", QStringLiteral("Manage profile"), [this] { ManageProfile(); });
    actCompareLastTwoColumns =
        action("actCompareLastTwoColumns", QStringLiteral("Compare last two columns"),
               [this] { CompareLastTwoColumns(); });
    actExportToPdf =
        action("actExportToPdf", QStringLiteral("Plot data sheets"), [this] { ExportToPdf(); });
    actExportToPdf->setIcon(QIcon(QStringLiteral(":/icons/document-print.png")));

    popupHeader = new QMenu(this);
    popupHeader->setObjectName(QStringLiteral("popupHeader"));
    for (const char* entry : PopupEntries) {
        const QString name = QString::fromLatin1(entry);
        if (name == QLatin1String("-")) {
            const QList<QAction*> shown = popupHeader->actions();
            // A separator is added only after an action, so a group of which nothing was found
            // leaves no doubled line. If the main window has neither "actDatasetSelectionMove" nor
            // "actSelectRemoveFromSelection", the "-" behind them finds a separator at the end and
            // adds none.
            if (!shown.isEmpty() && !shown.last()->isSeparator()) popupHeader->addSeparator();
            continue;
        }
        // The view's own actions take precedence over the main window's. Only direct children are
        // searched, so an action of the same name inside an embedded frame is not picked up.
        QAction* a = findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
        if (!a) a = FMainWindow.Action(name);  // left out when the main window lacks it
        if (a) popupHeader->addAction(a);
    }
    // The last group consists of "actEditCheckPlotObs" alone. When the main window lacks it, the
    // separator in front of it would otherwise end the menu.
    if (!popupHeader->actions().isEmpty() && popupHeader->actions().last()->isSeparator())
        popupHeader->removeAction(popupHeader->actions().last());
    // The menu mixes actions of both owners, so both sets of gates are evaluated just before it
    // opens. What they depend on, such as the index node or the current selection, can change
    // without the view being told.
    connect(popupHeader, &QMenu::aboutToShow, this, [this] {
        FMainWindow.UpdateActions();
        UpdateActions();
    });
    VTHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VTHeader, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // For a scroll area Qt reports the position in viewport coordinates, so the viewport has
        // to map it. Mapping from the grid itself would shift the menu by the height of the
        // header.
        popupHeader->popup(VTHeader->viewport()->mapToGlobal(position));
    });
    connect(edtFilter, &QLineEdit::textChanged, this, [this] { UpdateActions(); });

    // Plot observations are dragged onto the row of another plot.
    if (FMainWindow.AccessRoles().Contains(arEditor)) FHeaderModel->SetDragColumn(DragColumn);
    // Turning on cell dragging is not enough to start a drag: the model also has to flag the cell,
    // and it gets its drag column only for editors.
    VTHeader->SetCellDrag(true);
    VTHeader->setDefaultDropAction(Qt::MoveAction);
    VTHeader->viewport()->setAcceptDrops(true);
    // Drag and drop events of a scroll area arrive at its viewport, so the filter must be
    // installed there and not on the grid.
    VTHeader->viewport()->installEventFilter(this);
    UpdateActions();
}

// Sets the gates of the view's actions from the rows, the index node, the roles and the current
// selection. It may be called at any time after BuildCommands has made the actions; without an
// index node the level is -1.
void TframeDataset::UpdateActions()
{
    const bool rows = HasRows();
    const PIndex node = FMainWindow.CurrentIndexData();
    const int level = node ? node->Level : -1;
    bool open = false;
    // A database that cannot be asked counts as closed. This keeps a failure out of the callers,
    // which include signal handlers, and affects only the gate of the profile command.
    try {
        open = FMainWindow.Db().IsOpen();
    } catch (...) {
    }
    actFirstRecord->setEnabled(rows);
    actExportToPdf->setEnabled(rows);
    actLastRecord->setEnabled(rows);
    actSelectObservations->setEnabled(rows && level == itDataset);
    actDeFilter->setEnabled(CanDeFilter());
    actManageProfile->setEnabled(
        open && FMainWindow.AccessRoles().Contains(arManager) &&
        (level == itDatabase || level == itDatasetGroup || level == itFlora || level == itDataset));
    // This action is hidden rather than greyed out. The name is compared in upper case, so a
    // dataset called "Dara test" shows it too.
    actCompareLastTwoColumns->setVisible(
        FMainWindow.CurrentDatasetName().toUpper().contains(QLatin1String("DARA")));
    actSaveDatasetAsSelection->setEnabled(rows && FMainWindow.SelectedObservations().Count() > 0);
}

// ---------------------------------------------------------------- windows of the view

void TframeDataset::ExpertSystem()
{
    // The window is looked up by object name each time instead of being kept in a pointer, which
    // would dangle once the closed window has freed itself. A window still open is used again.
    auto* form = findChild<TformExpertSystem*>(QStringLiteral("formExpertSystem"),
                                               Qt::FindDirectChildrenOnly);
    if (!form) {
        form = new TformExpertSystem(FMainWindow, this);
        // Closing the modeless window frees it.
        form->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The observation is set before Execute, so a window that was already open classifies the row
    // focused now and not the one it was opened on.
    form->SetPlotObsID(FCurrentPlotObsID);
    form->show();
    form->Execute();
    // The user goes on in the grid with the window beside it.
    VTHeader->activateWindow();
    VTHeader->setFocus();
}

// The reopening comes last on both paths, because this object may be gone when it returns. Nothing
// after it may touch a member, hence the local copies.
void TframeDataset::ManageProfile()
{
    // The main window replaces this view afterwards: what it needs is copied first.
    MainWindowServices& mainWindow = FMainWindow;
    const TIndex index = FIndex;
    try {
        // The dialog lives inside the try block so that it is destroyed before the dataset is
        // reopened. It is a child of this view, and a view deleted first would try to delete this
        // stack object as well.
        TformManageProfiles form(FMainWindow, this);
        form.SetProfileID(FProfileID);
        form.exec();
    } catch (...) {
        mainWindow.ReopenDataset(index);
        throw;
    }
    mainWindow.ReopenDataset(index);
}

// Pairs the texts of the positions n - 2 and n - 1, for example 10 and 11 of 12 fields. The rows
// are taken from Order() and not from the visible list the grid uses. With fewer than two fields
// an empty list is counted.
LastColumnsComparison::TResult TframeDataset::CountLastTwoColumns() const
{
    AllRowsRead();
    std::vector<std::pair<QString, QString>> rows;
    const int n = FHeaderFields.Count();
    if (n >= 2) {
        rows.reserve(FRows.Order().size());
        for (int stored : FRows.Order())
            if (!FRows.Info(stored).Deleted)
                rows.emplace_back(FRows.Text(stored, n - 2), FRows.Text(stored, n - 1));
    }
    return LastColumnsComparison::Count(rows);
}

void TframeDataset::CompareLastTwoColumns()
{
    const LastColumnsComparison::TResult result = CountLastTwoColumns();
    TformCompareSaltWithExpert form(FMainWindow, this);
    const int pairs = static_cast<int>(result.Pairs.size());
    // Three rows more than there are pairs: with 5 pairs the table has 8 rows, the pairs fill rows
    // 1 to 5, the total goes to row 6 and the match text to row 7. Row 0 is not filled here.
    form.Table->setRowCount(pairs + 3);
    for (int i = 0; i < pairs; ++i) {
        const LastColumnsComparison::TPairCount& pair = result.Pairs[static_cast<size_t>(i)];
        form.SetCell(i + 1, 1, pair.A);
        form.SetCell(i + 1, 2, pair.B);
        form.SetCell(i + 1, 3, QString::number(pair.Count));
    }
    form.SetCell(pairs + 1, 4, LastColumnsComparison::TotalText(result));
    form.SetCell(pairs + 2, 4, LastColumnsComparison::MatchText(result));
    form.exec();
}

// ---------------------------------------------------------------- plot data sheets

workbook::Workbook TframeDataset::PlotDataSheets() const
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    // Only the fields of the standard set get a line: ids up to 37 in Dutch databases, up to
    // 45 in the others.
    const int lastField = FMainWindow.Db().IsDutchDb() ? 37 : 45;
    int r = 0;
    bool first = true;
    for (int stored : SelectedStoredRows()) {
        if (!first) ++r;
        first = false;
        sheet.SetText(r, 0,
                      QStringLiteral("Plot observation: %1").arg(FRows.Info(stored).PlotObsID));
        for (int position = 0; position < FHeaderFields.Count(); ++position) {
            // The caption is the grid's own column title, and the field id is found back from that
            // text. A description that cannot be resolved to a positive id therefore gets no line.
            const QString caption =
                FHeaderModel->headerData(FHeaderModel->ColumnOfPosition(position), Qt::Horizontal)
                    .toString();
            const int id = FHeaderFields.GetIDByFieldDescription(caption);
            // A field with id 40 is skipped in a Dutch database, where the limit is 37, and listed
            // in the others.
            if (id <= 0 || id > lastField) continue;
            ++r;
            sheet.SetText(r, 0, caption);
            sheet.SetText(r, 1, FRows.Text(stored, position));
        }
    }
    sheet.FitColumns(1.0);
    return book;
}

void TframeDataset::ExportToPdf()
{
    if (SelectedStoredRows().empty()) return;
    QString file = ui::Dialogs().SaveFileName(QStringLiteral("Plot data sheets"),
                                              QStringLiteral("Pdf file (*.pdf)|*.pdf"), {});
    if (file.isEmpty()) return;
    // Only a name without any suffix gets ".pdf". "sheets" gives sheets.pdf and sheets.xlsx, and
    // "sheets.PDF" gives sheets.xlsx beside it, because the ending is cut regardless of case.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".pdf");
    QString workbookFile = file;
    if (workbookFile.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) workbookFile.chop(4);
    workbookFile += QStringLiteral(".xlsx");
    // Both files are written from this one workbook, so they show the same rows and values.
    const workbook::Workbook book = PlotDataSheets();
    ui::WaitCursor wait;
    // The workbook copy is written also when the PDF cannot be.
    try {
        workbook::SaveAsPdf(book, file, {QStringLiteral("Reridure3 plot data sheets")});
    } catch (...) {
        // Saved first and rethrown afterwards, so the user has the workbook when the error of the
        // PDF is reported.
        book.Save(workbookFile);
        throw;
    }
    book.Save(workbookFile);
}

// ---------------------------------------------------------------- dragging to another plot

bool TframeDataset::AcceptsPlotDrop(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                                    Qt::MouseButtons buttons) const
{
    // All three conditions must hold on each drag move; letting go of Ctrl on the way makes the
    // next move refuse the drop.
    return FHeaderModel->IsOwnDrag(data) && (modifiers & Qt::ControlModifier) &&
           (buttons & Qt::LeftButton);
}

// True tells the caller that the event is dealt with, also when the drag was refused, so that the
// grid's own drag and drop handling does not move any rows itself.
bool TframeDataset::PlotDragEvent(QEvent* event)
{
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A drag-enter event is a drag-move event.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (AcceptsPlotDrop(drag->mimeData(), drag->modifiers(), drag->buttons())) {
                drag->setDropAction(Qt::MoveAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            return true;
        case QEvent::Drop: {
            // The buttons are released by now; the drag moves decided whether it is taken.
            auto* drop = static_cast<QDropEvent*>(event);
            // Only the origin is tested again here. AcceptsPlotDrop would refuse every drop, since
            // it asks for a left button that is still held.
            if (!FHeaderModel->IsOwnDrag(drop->mimeData())) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
            // The position is already in viewport coordinates, as indexAt expects. Below the last
            // row the index is invalid and its row is -1, so nothing is assigned.
            const int row = VTHeader->indexAt(drop->position().toPoint()).row();
            // The question waits until the drag has ended.
            if (row >= 0)
                QMetaObject::invokeMethod(
                    this, [this, row] { Guarded([this, row] { AssignToPlotOfRow(row); }); },
                    Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
    }
}

void TframeDataset::AssignToPlotOfRow(int row)
{
    // All rows must be in memory before they are reordered and the grid is reset; slices arriving
    // later would meet a changed order.
    FinishLoading();
    const int target = FHeaderModel->StoredRow(row);
    if (target < 0) return;
    // A copy, so the values of the target stay fixed while the loop below writes to the infos of
    // other rows.
    const TDatasetRows::TRowInfo targetInfo = FRows.Info(target);
    if (!GeneralFunctions::AskYesNo(
            QStringLiteral("Do you want to assign the selected plot observation(s) to plot '%1'?")
                .arg(targetInfo.PlotID)))
        return;
    // The focus is remembered as a stored row, because grid row numbers change when rows are moved
    // below the target.
    const int focused = FocusedStored();
    // moving collects every row dealt with, including those already on the target's plot. assigned
    // becomes true only after a write to the database.
    std::vector<int> moving;
    bool assigned = false;
    // The rows done so far are shown below the target also when a reassignment fails.
    const auto show = [&] {
        // The order matters: the rows are rearranged first, then the model makes the grid read
        // them again, and only then can the focus be put back on its row.
        FRows.MoveBelow(moving, target);
        FHeaderModel->RowsReset();
        AfterRowsChanged(focused);
        VTHeader->setFocus();
        if (assigned) FMainWindow.LastUpdated();
    };
    try {
        TmodDb& db = FMainWindow.Db();
        for (int stored : SelectedStoredRows()) {
            // The target may be part of the selection, but it cannot be moved below itself.
            if (stored == target) continue;
            TDatasetRows::TRowInfo& info = FRows.Info(stored);
            // A row already on the target's plot is moved without a database call. With a target
            // on plot 12 and selected rows on plots 12, 15 and 15, two observations are reassigned
            // and three rows move.
            if (info.PlotID != targetInfo.PlotID) {
                ui::WaitCursor wait;
                // The database comes first. When this call throws, the row keeps its old plot on
                // screen and is not in moving, so the grid agrees with what was stored.
                db.AssignPlotObservationToPlot(info.PlotObsID, targetInfo.PlotID);
                assigned = true;
                // The row now shows the target's plot, with that plot's location marks.
                info.PlotID = targetInfo.PlotID;
                info.HasLocation = targetInfo.HasLocation;
                info.LocationUncertainty = targetInfo.LocationUncertainty;
            }
            moving.push_back(stored);
        }
    } catch (...) {
        // Rows reassigned before the failure are already stored, so they are shown and reported
        // before the error goes on to the caller.
        show();
        throw;
    }
    show();
}
