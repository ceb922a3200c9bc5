/*
 * Lets the user search for duplicate plot observations, view each candidate pair side by side and
 * resolve it by deleting one plot or harmonising its header data first. A run goes from
 * actExecuteExecute to FHunt, whose Finished signal returns tab-separated lines that ShowLines
 * puts in the grid. The grid then holds the results itself: viewing, deleting and saving read the
 * plot IDs back from its cell texts through Cell and PartnerID, so the cell format matters.
 * Results are saved to a workbook named after the database when the window closes and read back
 * when it is first shown. FRunning decides whether the Execute button starts or stops a run and
 * whether the window may close.
 */
#include "HuntDuplicatesFormPPL.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "analysis/DuplicateComparison.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "analysis/SystemSuspend.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Workbook.h"

namespace {

// Column 0 holds plot A, columns 1 to LastPartnerColumn hold its partners, and the column after
// them has an empty heading. ShowLines, SaveResults and RestoreResults all use this layout, so a
// change here also changes what an older result file means.
constexpr int Columns = 6;
constexpr int LastPartnerColumn = 4;
const QString ResultFilter = QStringLiteral("Excel file (*.xlsx)|*.xlsx");

QToolButton* Button(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

}  // namespace

TformHuntDuplicatesPPL::TformHuntDuplicatesPPL(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formHuntDuplicatesPPL"), parent),
      FHunt(std::make_unique<THuntDuplicates>(mainWindow.Db()))
{
    setWindowTitle(QStringLiteral("Hunt duplicates"));
    resize(1000, 700);
    auto* layout = new QVBoxLayout(RzPanel1);

    auto* parameters = new QGridLayout;
    parameters->addWidget(new QLabel(QStringLiteral("Min. similarity for output"), RzPanel1), 0, 0);
    edtMinSimilarity = new QDoubleSpinBox(RzPanel1);
    edtMinSimilarity->setDecimals(2);
    edtMinSimilarity->setSingleStep(0.05);
    edtMinSimilarity->setRange(0, 1);
    parameters->addWidget(edtMinSimilarity, 0, 1);
    parameters->addWidget(new QLabel(QStringLiteral("Max. ∆ species number plot A and B"), RzPanel1),
                          1, 0);
    edtMaxDelta = new QSpinBox(RzPanel1);
    edtMaxDelta->setRange(0, 100);
    parameters->addWidget(edtMaxDelta, 1, 1);
    radGrpDate = new ui::RadioGroup(RzPanel1);
    radGrpDate->setTitle(QStringLiteral("Date comparison"));
    // The position of the chosen item is cast straight to THuntDateMode when a run starts, and is
    // also what the settings store. The order here must therefore stay in step with that
    // enumeration.
    radGrpDate->SetItems({QStringLiteral("Full date"), QStringLiteral("Year only"),
                          QStringLiteral("No date")});
    parameters->addWidget(radGrpDate, 0, 2, 2, 1);
    chkIgnoreLocations = new QCheckBox(QStringLiteral("Ignore locations"), RzPanel1);
    parameters->addWidget(chkIgnoreLocations, 0, 3);
    radGrpCalculation = new ui::RadioGroup(RzPanel1);
    radGrpCalculation->setTitle(QStringLiteral("Calculation"));
    radGrpCalculation->setObjectName(QStringLiteral("radGrpCalculation"));
    radGrpCalculation->SetItems({QStringLiteral("Internal comparison"),
                                 QStringLiteral("Compare dataset with all other plot obs.")});
    radGrpCalculation->SetItemIndex(0);
    parameters->addWidget(radGrpCalculation, 0, 4, 2, 1);
    layout->addLayout(parameters);

    auto* tools = new QHBoxLayout;
    btnExecute = Button(QStringLiteral("Execute"), RzPanel1);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    tools->addWidget(btnExecute);
    btnLogFile = Button(QStringLiteral("Log file"), RzPanel1);
    btnLogFile->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(btnLogFile);
    QAction* save = menu->addAction(QStringLiteral("Save"));
    QAction* restore = menu->addAction(QStringLiteral("Restore"));
    btnLogFile->setMenu(menu);
    tools->addWidget(btnLogFile);
    chkSuspend = new QCheckBox(QStringLiteral("Suspend computer when done"), RzPanel1);
    tools->addWidget(chkSuspend);
    lblResults = new QLabel(QStringLiteral("Results"), RzPanel1);
    lblResults->setObjectName(QStringLiteral("lblResults"));
    tools->addWidget(lblResults);
    ProgressBar = new QProgressBar(RzPanel1);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    tools->addWidget(ProgressBar, 1);
    lblProgress = new QLabel(RzPanel1);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    tools->addWidget(lblProgress, 1);
    layout->addLayout(tools);

    auto* splitter = new QSplitter(Qt::Vertical, RzPanel1);
    GridResults = new QTableWidget(0, Columns, splitter);
    GridResults->setObjectName(QStringLiteral("GridResults"));
    GridResults->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B1"),
                                            QStringLiteral("B2"), QStringLiteral("B3"),
                                            QStringLiteral("B4"), QString()});
    GridResults->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    GridResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridResults->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // With sorting on, writing an item in the sort column can move its row at once. Code that
    // fills or rewrites rows turns sorting off first and on again afterwards.
    GridResults->setSortingEnabled(true);
    auto* compare = new QWidget(splitter);
    auto* halves = new QHBoxLayout(compare);
    halves->setContentsMargins(0, 0, 0, 0);
    // Builds one half of the comparison view and is called once for each side. The pointers are
    // taken by reference, so the call fills the form's own members, which are connected further
    // down.
    const auto half = [&](QTextBrowser*& browser, QToolButton*& remove, QToolButton*& harmonise,
                          const QString& hint) {
        auto* box = new QWidget(compare);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        browser = new QTextBrowser(box);
        v->addWidget(browser, 1);
        auto* buttons = new QHBoxLayout;
        remove = Button(QStringLiteral("Delete plot observation"), box);
        harmonise = Button(QStringLiteral("Harmonise plot observation"), box);
        harmonise->setToolTip(hint);
        buttons->addWidget(remove);
        buttons->addWidget(harmonise);
        buttons->addStretch(1);
        v->addLayout(buttons);
        halves->addWidget(box, 1);
    };
    half(WebbrowserA, btnRemovePlotA, btnHarmonizePlotA,
         QStringLiteral("Harmonise header data with data in panel on the right side"));
    half(WebbrowserB, btnRemovePlotB, btnHarmonisePlotB,
         QStringLiteral("Harmonise header data with data in panel on the left side"));
    layout->addWidget(splitter, 1);

    const settings::IniStore& store = mainWindow.Registry();
    // The ranges were set above, before the stored values arrive, so a spin box clamps a value
    // outside them: a stored MaxDelta of 150 becomes 100.
    edtMaxDelta->setValue(store.ReadInteger(Section, QStringLiteral("MaxDelta"), 2));
    edtMinSimilarity->setValue(store.ReadFloat(Section, QStringLiteral("MinSimilarity"), 0.9));
    chkIgnoreLocations->setChecked(store.ReadBool(Section, QStringLiteral("IgnoreLocations"), false));
    radGrpDate->SetItemIndex(store.ReadInteger(Section, QStringLiteral("DateFormat"), 0));
    // Covers a stored index that leaves no button chosen, so that the group starts with a valid
    // choice.
    if (radGrpDate->ItemIndex() < 0) radGrpDate->SetItemIndex(0);

    connect(btnExecute, &QToolButton::clicked, this, &TformHuntDuplicatesPPL::actExecuteExecute);
    connect(save, &QAction::triggered, this, [this] {
        const QString name = ui::Dialogs().SaveFileName(QString(), ResultFilter, QString());
        // A cancelled dialog gives an empty name, and SaveResults takes an empty name as the
        // automatic result file. Without this test, Cancel would write that file. A name without a
        // suffix gets one, so "result" becomes "result.xlsx", while "result.old" is kept as typed.
        if (!name.isEmpty())
            SaveResults(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".xlsx") : name);
    });
    connect(restore, &QAction::triggered, this, [this] {
        const QString name = ui::Dialogs().OpenFileName(QString(), ResultFilter, QString());
        // The same test as for saving: an empty name would load the automatic result file over the
        // current grid.
        if (!name.isEmpty()) RestoreResults(name);
    });
    connect(GridResults, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { ShowPair(row, column); });
    connect(GridResults->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [] { ui::WaitCursor wait; });
    connect(btnRemovePlotA, &QToolButton::clicked, this, [this] { DeleteDuplicatePlots("A", true); });
    connect(btnRemovePlotB, &QToolButton::clicked, this, [this] { DeleteDuplicatePlots("B", true); });
    connect(btnHarmonizePlotA, &QToolButton::clicked, this, [this] { HarmonisePlots("A"); });
    connect(btnHarmonisePlotB, &QToolButton::clicked, this, [this] { HarmonisePlots("B"); });
    connect(FHunt.get(), &THuntDuplicates::ProgressText, lblProgress, &QLabel::setText);
    connect(FHunt.get(), &THuntDuplicates::ProgressPercent, ProgressBar, &QProgressBar::setValue);
    connect(FHunt.get(), &THuntDuplicates::Finished, this, &TformHuntDuplicatesPPL::Finished);
}

// The child widgets are deleted later, by the QWidget base destructor, so their values can still
// be read here. The calculation mode is not stored, and each new window starts with the internal
// comparison.
TformHuntDuplicatesPPL::~TformHuntDuplicatesPPL()
{
    FHunt->Stop();
    settings::IniStore& store = MainWindow().Registry();
    store.WriteInteger(Section, QStringLiteral("MaxDelta"), edtMaxDelta->value());
    store.WriteFloat(Section, QStringLiteral("MinSimilarity"), edtMinSimilarity->value());
    store.WriteBool(Section, QStringLiteral("IgnoreLocations"), chkIgnoreLocations->isChecked());
    store.WriteInteger(Section, QStringLiteral("DateFormat"), radGrpDate->ItemIndex());
}

// Disabling also goes back to the internal comparison, so a dataset comparison chosen earlier
// cannot stay selected in a group the user can no longer change.
void TformHuntDuplicatesPPL::SetCalculationEnabled(bool enabled)
{
    radGrpCalculation->setEnabled(enabled);
    if (!enabled) radGrpCalculation->SetItemIndex(0);
}

void TformHuntDuplicatesPPL::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // Only the first show loads the automatic result file. A later show, for instance after the
    // window was hidden, keeps the grid as it is.
    if (FShown) return;
    FShown = true;
    RestoreResults(QString());
    GridResults->setFocus();
}

void TformHuntDuplicatesPPL::closeEvent(QCloseEvent* event)
{
    // Closing during a run only asks the run to stop and keeps the window open, because Finished
    // still has to fill the grid and restore the controls. The user closes again afterwards, and
    // then the partial results are saved.
    if (FRunning) {
        FHunt->Stop();
        event->ignore();
        return;
    }
    SaveResults(QString());
    TformBase::closeEvent(event);
}

// ------------------------------------------------------------------------ the run

void TformHuntDuplicatesPPL::SetRunning(bool running)
{
    // The flag is set before processEvents, which may deliver a waiting click on the button. That
    // click then finds the new state and asks for a stop instead of starting a second run.
    FRunning = running;
    btnExecute->setText(running ? QStringLiteral("Stop") : QStringLiteral("Execute"));
    btnExecute->setEnabled(true);
    QCoreApplication::processEvents();
}

void TformHuntDuplicatesPPL::actExecuteExecute()
{
    if (FRunning) {
        FHunt->Stop();
        return;
    }
    DisableControls(RzPanel1, true);
    // These two stay usable during the run: the button now serves as Stop, and the check box is
    // not read until Finished, so the user can still change it while waiting.
    chkSuspend->setEnabled(true);
    btnExecute->setEnabled(true);
    ProgressBar->setValue(0);
    lblProgress->setText(QStringLiteral("Executing SQL..."));
    GridResults->setRowCount(0);
    SetRunning(true);
    THuntParameters p;
    p.MinSimilarity = edtMinSimilarity->value();
    p.MaxDelta = edtMaxDelta->value();
    // A group without a choice has index -1, which max turns into 0, the first date mode.
    p.DateMode = THuntDateMode(std::max(0, radGrpDate->ItemIndex()));
    p.IgnoreLocations = chkIgnoreLocations->isChecked();
    const THuntMode mode =
        radGrpCalculation->isEnabled() && radGrpCalculation->ItemIndex() == 1 ? hmDataset
                                                                              : hmInternal;
    bool started = false;
    try {
        started = FHunt->HuntDuplicatesRun(mode, FDatasetID, p);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    // After a successful start the controls stay locked until Finished unlocks them. When the run
    // did not start or threw, no result is awaited, so the lines below undo the preparations. The
    // old results were already cleared, and the count shows 0.
    if (started) return;
    SetRunning(false);
    DisableControls(RzPanel1, false);
    ProgressBar->setValue(0);
    lblProgress->clear();
    UpdateResultCount();
}

void TformHuntDuplicatesPPL::ShowLines(const QStringList& lines)
{
    // With sorting on, a row could move as soon as its first item was set, and its remaining cells
    // would then be written into another row.
    GridResults->setSortingEnabled(false);
    GridResults->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList cells = lines[r].split(QLatin1Char('\t'));
        for (int c = 0; c < Columns; ++c) {
            // value() gives an empty string beyond the end of the list, so short lines are
            // allowed. A line with only A and B1 splits into two cells, and columns 2 to 5 get
            // empty items.
            auto* item = new QTableWidgetItem(cells.value(c));
            // Storing a number instead of text makes the column sort by value: 9 comes before 10,
            // while as text "10" would come first. Cell still reads it as text, and an ID that is
            // not a number becomes 0.
            if (c == 0) item->setData(Qt::DisplayRole, cells.value(0).toLongLong());
            GridResults->setItem(r, c, item);
        }
    }
    GridResults->setSortingEnabled(true);
}

void TformHuntDuplicatesPPL::Finished(const THuntOutcome& outcome)
{
    // Whole lines only reach the outcome, so a stopped run shows a consistent part.
    ShowLines(outcome.Lines);
    UpdateResultCount();
    SelectFirstResult();
    ProgressBar->setValue(0);
    lblProgress->clear();
    SetRunning(false);
    DisableControls(RzPanel1, false);
    MainWindow().ShowMessageWindow(FHunt->ElapsedMessage());
    GridResults->setFocus();
    // A stopped run does not suspend the computer, since the user is evidently at the desk. This
    // comes last, when the results are displayed and the controls are usable again after waking
    // up.
    if (!outcome.Stopped && chkSuspend->isChecked()) {
        QString reason;
        if (!power::CurrentSuspender().Suspend(reason))
            GeneralFunctions::ShowWarning(QStringLiteral("The computer could not be suspended: ") +
                                          reason);
    }
}

void TformHuntDuplicatesPPL::UpdateResultCount()
{
    lblResults->setText(QStringLiteral("Results (%1)").arg(GridResults->rowCount()));
}

void TformHuntDuplicatesPPL::SelectFirstResult()
{
    if (GridResults->rowCount() == 0) {
        WebbrowserA->clear();
        WebbrowserB->clear();
        return;
    }
    GridResults->setCurrentCell(0, 1);
    // setCurrentCell emits currentCellChanged only when the current cell really changes. If the
    // cell was already current before new results were loaded, the pages would keep showing the
    // old pair without this direct call.
    ShowPair(0, 1);
}

// Turns the grid back into the tab-separated form that ShowLines accepts, in the order the rows
// have on screen. Empty cells at the end of a row are dropped, so a row with A and B1 alone gives
// two fields; an empty cell between filled ones is kept to hold its place.
QStringList TformHuntDuplicatesPPL::ResultLines() const
{
    QStringList lines;
    for (int r = 0; r < GridResults->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < Columns; ++c) cells << Cell(r, c);
        while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines;
}

QString TformHuntDuplicatesPPL::Cell(int row, int column) const
{
    const QTableWidgetItem* item = GridResults->item(row, column);
    return item ? item->text() : QString();
}

// Reads the plot ID from a partner cell and ignores what follows " (". The text "4711 (x)" has the
// parenthesis part at position 4, so "4711" is converted and 4711 returned. An empty cell or other
// text fails the conversion and gives -1, which callers take as no partner.
qint64 TformHuntDuplicatesPPL::PartnerID(int row, int column) const
{
    const QString cell = Cell(row, column);
    const qsizetype paren = cell.indexOf(QStringLiteral(" ("));
    bool ok = false;
    const qint64 id = (paren < 0 ? cell : cell.left(paren)).trimmed().toLongLong(&ok);
    return ok ? id : -1;
}

void TformHuntDuplicatesPPL::ShowPair(int row, int column)
{
    // Only partner cells identify a pair. On column A, the last column or an empty partner cell
    // the method returns early, and the pages keep the pair shown before.
    if (row < 0 || column < 1 || column > LastPartnerColumn) return;
    bool ok = false;
    const qint64 a = Cell(row, 0).trimmed().toLongLong(&ok);
    const qint64 b = PartnerID(row, column);
    if (!ok || b < 0) return;
    try {
        const auto pages = DuplicateComparison::Compare(MainWindow().Db(), a, b);
        WebbrowserA->setHtml(pages.A);
        WebbrowserB->setHtml(pages.B);
    } catch (const std::exception&) {
        // The comparison is a view only; a failure to build it changes nothing.
    }
}

// ------------------------------------------------------------------------ resolving duplicates

void TformHuntDuplicatesPPL::HarmonisePlots(const QString& side)
{
    const int row = GridResults->currentRow();
    const int column = GridResults->currentColumn();
    if (row < 0 || column < 1 || PartnerID(row, column) < 0) {
        GeneralFunctions::ShowWarning(QStringLiteral("Nothing to harmonise"));
        return;
    }
    std::set<int> rows;
    for (const QModelIndex& index : GridResults->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // DeleteDuplicatePlots works on all selected rows and is called below without a question of
    // its own. Limiting the selection to one row here keeps it from deleting plots the user was
    // not asked about.
    if (rows.size() > 1) {
        GeneralFunctions::ShowWarning(QStringLiteral("Sorry, you cannot harmonise a series of plots"));
        return;
    }
    const qint64 a = Cell(row, 0).trimmed().toLongLong();
    const qint64 b = PartnerID(row, column);
    const qint64 from = side == QLatin1String("A") ? b : a;
    const qint64 to = side == QLatin1String("A") ? a : b;
    TmodDb& db = MainWindow().Db();
    bool accepted = false;
    try {
        sqlite::Transaction transaction(db.DBMain);
        db.HarmonisePlot(from, to);
        // Shown while the transaction is still open, so that the user sees the changed data before
        // answering. The transaction stays open for as long as the question does.
        ShowPair(row, column);
        accepted = GeneralFunctions::AskYesNo(
            QStringLiteral("Accept changes?\n") +
            QStringLiteral("Note that plot observation %1 will be deleted automatically").arg(from));
        if (accepted) transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        ShowPair(row, column);
        return;
    }
    if (!accepted) {
        // The transaction object went out of scope without Commit at the end of the try block, so
        // the pages are built again to replace the preview of the refused changes.
        ShowPair(row, column);
        return;
    }
    // The harmonised one stays; the other goes, as the question said.
    DeleteDuplicatePlots(side == QLatin1String("A") ? QStringLiteral("B") : QStringLiteral("A"),
                         false);
}

// Soft-deletes plot A or the partner in the current column, for every selected row, and adjusts
// the grid to match. HarmonisePlots passes confirm as false because its own question already
// announced the deletion.
void TformHuntDuplicatesPPL::DeleteDuplicatePlots(const QString& side, bool confirm)
{
    ui::WaitCursor wait;
    const bool sideA = side == QLatin1String("A");
    const int current = GridResults->currentRow();
    const int column = GridResults->currentColumn();
    if (current < 0 || column < 0 || Cell(current, column).trimmed().isEmpty()) {
        GeneralFunctions::ShowWarning(QStringLiteral("Nothing to delete"));
        return;
    }
    // With the current cell in column A, the partner meant is B1. The same column then applies to
    // all selected rows: with B2 current, deleting side B takes the B2 plot of each row and skips
    // rows where B2 is empty.
    const int partnerColumn = std::max(1, column);
    std::set<int> selected;
    for (const QModelIndex& index : GridResults->selectionModel()->selectedIndexes())
        selected.insert(index.row());
    if (selected.empty()) selected.insert(current);
    // Every delete asks first.
    if (selected.size() == 1) {
        const QString id = sideA ? Cell(current, 0).trimmed()
                                 : QString::number(PartnerID(current, partnerColumn));
        if (id.isEmpty() || id == QLatin1String("-1")) return;
        if (confirm && !GeneralFunctions::AskYesNo(
                           QStringLiteral("Are you sure to delete plot %1 ?").arg(id)))
            return;
    } else if (confirm &&
               !GeneralFunctions::AskYesNo(
                   QStringLiteral("Are you sure to delete %1 plots?").arg(selected.size()))) {
        return;
    }

    TmodDb& db = MainWindow().Db();
    const int remarks = db.GetFieldID(QStringLiteral("REMARKS"), doHeaderData);
    // Sorting is off while rows are rewritten: with it on, a new item in the sort column moves
    // its row, and the selected row numbers would name other rows (other plots to delete).
    GridResults->setSortingEnabled(false);
    try {
        // Goes from the highest row to the lowest, because removeRow shifts the rows below it up.
        // With rows 2 and 5 selected, removing 5 first leaves row 2 in place; the other way round,
        // the old row 5 would have become row 4.
        for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
            const int row = *it;
            const QString deciding = sideA ? Cell(row, 0) : Cell(row, partnerColumn);
            if (deciding.trimmed().isEmpty()) continue;
            bool ok = false;
            const qint64 a = Cell(row, 0).trimmed().toLongLong(&ok);
            const qint64 b = PartnerID(row, partnerColumn);
            // Both IDs are needed, also when only A is deleted, because the remark names the plot
            // that is kept. The loop ends here, but rows already handled stay deleted, as each has
            // its own transaction.
            if (!ok || b < 0) break;
            const qint64 deleted = sideA ? a : b;
            const qint64 kept = sideA ? b : a;
            {
                // The remark and the delete together, or neither.
                sqlite::Transaction transaction(db.DBMain);
                db.UpdatePlotObservationHeaderData(
                    deleted, remarks, 0, dtText,
                    QStringLiteral("Duplicate of plot observation %1").arg(kept));
                auto st = db.DBMain.Prepare(
                    QStringLiteral("UPDATE PlotObservations SET Deleted = 1 WHERE ID = ?"));
                st->Bind_Int64(1, deleted);
                st->Step();
                // The change stamp, as every soft delete leaves it.
                db.DataChanged(deleted);
                transaction.Commit();
            }
            if (sideA) {
                // All pairs in this row compare with plot A, so the whole row goes with it.
                GridResults->removeRow(row);
            } else {
                // Closes the gap by moving later partners one column to the left. Deleting B2 from
                // 10, 20, 30, 40 gives 10, 30, 40 and an empty B4. Going from left to right, each
                // cell is read before it is overwritten, and setItem deletes the item it replaces.
                for (int c = partnerColumn; c < LastPartnerColumn; ++c)
                    GridResults->setItem(row, c, new QTableWidgetItem(Cell(row, c + 1)));
                GridResults->setItem(row, LastPartnerColumn, new QTableWidgetItem(QString()));
                // A row without a first partner no longer describes a duplicate. Partners are kept
                // to the left, so testing B1 is enough.
                if (Cell(row, 1).trimmed().isEmpty()) GridResults->removeRow(row);
            }
        }
        MainWindow().LastUpdated();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
    GridResults->setSortingEnabled(true);
    UpdateResultCount();
    QCoreApplication::processEvents();
    // The row that was current may be gone, so the index is limited to the last row: with current
    // 7 and seven rows left, row 6 is chosen. An empty grid gives -1, and both pages are cleared.
    const int row = std::min(current, GridResults->rowCount() - 1);
    if (row >= 0) {
        GridResults->setCurrentCell(row, 1);
        ShowPair(row, 1);
    } else {
        WebbrowserA->clear();
        WebbrowserB->clear();
    }
}

// ------------------------------------------------------------------------ result file

QString TformHuntDuplicatesPPL::AutomaticResultFile() const
{
    // One name for saving and restoring, also on a file system that tells letter cases apart.
    const QString database =
        QFileInfo(MainWindow().Db().DBMain.DatabaseName()).completeBaseName().toLower();
    // completeBaseName cuts off the last suffix only, so a database "Forest.2020.db" gets the
    // result file "forest.2020.xlsx".
    return fs::WithTrailingDelimiter(MainWindow().GetFolder(ftHuntDuplicates)) + database +
           QStringLiteral(".xlsx");
}

void TformHuntDuplicatesPPL::SaveResults(const QString& fileName)
{
    QString name = fileName;
    if (name.isEmpty()) {
        // An automatic save of an empty grid leaves the existing file alone, so closing after a
        // run without results does not wipe out earlier ones. A file name chosen by the user is
        // written in any case, if need be with headings only.
        if (GridResults->rowCount() == 0 || Cell(0, 0).trimmed().isEmpty()) return;
        name = AutomaticResultFile();
    }
    workbook::Workbook book;
    book.AddSheet(QStringLiteral("Sheet1"));
    book.AddSheet(QStringLiteral("Sheet2"));
    workbook::Sheet& sheet = book.SheetAt(0);
    for (int c = 0; c < Columns; ++c)
        sheet.SetText(0, c, GridResults->horizontalHeaderItem(c)->text());
    for (int r = 0; r < GridResults->rowCount(); ++r) {
        // Row 0 of the sheet holds the headings, so grid row r goes to sheet row r + 1, and
        // RestoreResults starts reading at 1. Column A is written as a number, the partner cells
        // as text because they may contain a parenthesis part.
        sheet.SetNumber(r + 1, 0, Cell(r, 0).toDouble());
        for (int c = 1; c < Columns; ++c) sheet.SetText(r + 1, c, Cell(r, c));
    }
    GeneralFunctions::SaveWorkbook(book, name, QString());
}

void TformHuntDuplicatesPPL::RestoreResults(const QString& fileName)
{
    const QString name = fileName.isEmpty() ? AutomaticResultFile() : fileName;
    // A missing file is normal for a database without saved results and gives no message. The
    // count and the first selection are still brought up to date below.
    if (QFileInfo::exists(name)) {
        try {
            const workbook::Workbook book = workbook::Workbook::Load(name);
            QStringList lines;
            if (book.SheetCount() > 0) {
                const workbook::Sheet& sheet = book.SheetAt(0);
                for (int r = 1; r < sheet.RowCount(); ++r) {
                    QStringList cells;
                    for (int c = 0; c < Columns; ++c) cells << sheet.Text(r, c);
                    if (!cells[0].trimmed().isEmpty()) lines << cells.join(QLatin1Char('\t'));
                }
            }
            // The grid is replaced only after the whole sheet has been read. If loading throws,
            // the warning appears and the rows shown before remain.
            ShowLines(lines);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    }
    UpdateResultCount();
    SelectFirstResult();
}
