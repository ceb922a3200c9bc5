/*
 * Shows a species by plot table in a grid and lets the user sort, search, trim and save it.
 * TframeFullTable owns the one TFullTable; the model keeps only a reference to it and translates
 * grid cells into table calls, so each change to the table has to be followed by the model's
 * Reset. ShowTable picks the plot observations and skips the work when they are already on screen,
 * while Rebuild forces a new build through the same path. BuildTable keeps the windows painted
 * during the build, and clicks on the header rows are dispatched by row number to sorting, copying
 * or deleting.
 */
#include "FullTableFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <stdexcept>

#include "analysis/ExpertMapper.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "core/ProposedFileName.h"
#include "core/SelectedObservations.h"
#include "platform/ui/GridRoles.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/VirtualGrid.h"
#include "platform/workbook/Workbook.h"

namespace {

QString FullTableCaption(int plotObservations, int species)
{
    return QStringLiteral("Full table  [%1 plot observations / %2 species]")
        .arg(plotObservations)
        .arg(species);
}

constexpr int FixedRows = TFullTable::HeaderRows;
// Grid columns 0 to 2 are a margin, the species name and the frequency; plots follow. Grid column
// 5 is thus plot 2 of the table, and a negative difference means a leading column.
constexpr int PlotColumn0 = 3;
const QString Filter =
    QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");

}  // namespace

// ------------------------------------------------------------------------------ model

TFullTableModel::TFullTableModel(const TFullTable& table, QObject* parent)
    : QAbstractTableModel(parent), FTable(table)
{
}

// A table model has no children, so a valid parent gets 0 rows; the header rows count as ordinary
// rows above the species.
int TFullTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FixedRows + FTable.Rows();
}

int TFullTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : PlotColumn0 + FTable.Columns();
}

QVariant TFullTableModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row(), column = index.column();
    const int plot = column - PlotColumn0;
    if (role == Qt::TextAlignmentRole && plot >= 0) return QVariant::fromValue(Qt::AlignCenter);
    if (role == Qt::BackgroundRole && row < FixedRows) return QColor(240, 240, 240);
    // The icon marks the row in which CellClicked deletes the plot; both places have to use the
    // same row number.
    if (role == Qt::DecorationRole && row == 4 && plot >= 0)
        return QApplication::style()->standardIcon(QStyle::SP_TrashIcon);
    // Tells whether the cell's text is to be read as markup: always for the frequency, and for a
    // name only when it is italic.
    if (role == ui::MarkupRole && row >= FixedRows)
        return column == 2 || (column == 1 && FTable.NameItalic(row - FixedRows));
    if (role != Qt::DisplayRole) return {};
    if (row < FixedRows) {
        if (column == 1) {
            // Indexed by the header row, so it needs an entry for each of the FixedRows rows; the
            // last one is blank because that row holds the icons.
            static const char* labels[] = {"Table #", "Plot observation ID", "Year",
                                           "Number of species", ""};
            return QString::fromLatin1(labels[row]);
        }
        // The frequency column's caption, which the grid's own title row would otherwise give.
        if (column == 2 && row == 0) return QStringLiteral("Freq (mip)");
        if (plot < 0) return {};
        switch (row) {
            case 0:
                return FTable.TableNumber(plot);
            case 1:
                return FTable.PlotObsID(plot);
            case 2:
                return FTable.Year(plot);
            case 3:
                return FTable.SpeciesCount(plot);
            default:
                return {};
        }
    }
    // Species are counted from the first row below the headers. The margin column falls through to
    // the empty value, its plot number being -3.
    const int species = row - FixedRows;
    if (column == 1) return FTable.NameMarkup(species);
    if (column == 2) return FTable.FrequencyMarkup(species);
    if (plot >= 0) return FTable.CellText(species, plot);
    return {};
}

QVariant TFullTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 2)
        return QStringLiteral("Freq (mip)");
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The table is changed outside the model, so nothing happens between the two calls; the reset
// makes the attached views read counts and cells again.
void TFullTableModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// ------------------------------------------------------------------------------ frame

TframeFullTable::TframeFullTable(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frameFullTable"));
    FMainWindow.SetHelpTopic(QStringLiteral("Export_Full_Table"));
    TmodDb& db = FMainWindow.Db();
    // Decided once, when the frame is created: no taxon list is chosen and the database is an EVA
    // one. Vernacular names are then neither offered nor passed to the build.
    FIsQmr = FMainWindow.CurrentTaxonListID() <= 0 && db.IsEVADb();
    FExpertMapper = std::make_unique<TExpertMapper>(FMainWindow, QString());

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Plot observation ID"), this));
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setMaximumWidth(120);
    QAction* find =
        edtSearch->addAction(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView),
                             QLineEdit::TrailingPosition);
    // The filter on the search box and the one on the grid both end in eventFilter, which tells
    // them apart by the watched object.
    edtSearch->installEventFilter(this);
    edtSearch->setMouseTracking(true);
    top->addWidget(edtSearch);
    LabelPlotObsID = new QLabel(QStringLiteral("Plot observation ID: ?"), this);
    top->addWidget(LabelPlotObsID);
    top->addStretch();
    chkIncludeStrata = new QCheckBox(QStringLiteral("Include vegetation layers"), this);
    chkIncludeVernacularNames = new QCheckBox(QStringLiteral("Include vernacular names"), this);
    chkIncludeVernacularNames->setVisible(!FIsQmr);
    top->addWidget(chkIncludeStrata);
    top->addWidget(chkIncludeVernacularNames);
    layout->addLayout(top);

    FGrid = new ui::VirtualGrid(this);
    FGrid->setObjectName(QStringLiteral("Table"));
    FModel = new TFullTableModel(FTable, this);
    FGrid->setModel(FModel);
    FGrid->SetFixedColumns(PlotColumn0);
    FGrid->SetCaptionRows(FixedRows);
    FGrid->installEventFilter(this);
    layout->addWidget(FGrid, 1);

    auto* bottom = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setToolTip(QStringLiteral("Export tp spreadsheet file"));
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    FProgress = new QProgressBar(this);
    FProgress->setVisible(false);
    bottom->addWidget(btnSave);
    bottom->addWidget(btnRefresh);
    bottom->addWidget(FProgress, 1);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);

    // Each slot that can throw runs inside ShowingErrors, since Qt does not support exceptions
    // leaving a slot.
    connect(btnSave, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { Save(); }); });
    connect(btnRefresh, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { Rebuild(); }); });
    connect(btnClose, &QPushButton::clicked, this, &TframeFullTable::closeRequested);
    connect(chkIncludeStrata, &QCheckBox::toggled, this,
            [this] { GeneralFunctions::ShowingErrors([this] { Rebuild(); }); });
    connect(chkIncludeVernacularNames, &QCheckBox::toggled, this,
            [this] { GeneralFunctions::ShowingErrors([this] { Rebuild(); }); });
    connect(find, &QAction::triggered, this, [this] { SearchPlotObservation(); });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] { SearchPlotObservation(); });
    connect(FGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        GeneralFunctions::ShowingErrors([&] { CellClicked(index); });
    });
    connect(FGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        GeneralFunctions::ShowingErrors([&] { CellDoubleClicked(index); });
    });
    // Follows the focus and not only clicks, so the label also changes when the focused column is
    // moved by code such as FocusRow.
    connect(FGrid, &ui::VirtualGrid::focusChanged, this,
            [this](int, int column) { ShowCurrentID(column); });
}

TframeFullTable::~TframeFullTable() = default;

void TframeFullTable::ShowTable()
{
    TmodDb& db = FMainWindow.Db();
    TSelectedPlotObservations& ticked = FMainWindow.SelectedObservations();
    int n;
    QString ids;
    // Ticked plot observations take precedence; the temporary selection is used only when nothing
    // is ticked.
    if (ticked.Count() > 0) {
        n = ticked.Count();
        ids = ticked.CommaStringIds();
    } else {
        n = db.TempCount();
        ids = n > 0 ? db.TempPlotObservatoinIDsToCommaString() : QString();
    }
    if (n == 0) {
        FMainWindow.ShowMessageWindow(QStringLiteral("No plot observations have been selected"));
        return;
    }
    // The same plot observations as on screen: the table stays. Another selection of the same
    // size is built anew.
    if (n == FCount && ids == FLastIds) return;
    // Checked before the build starts, so the table on screen stays when the new selection is too
    // large.
    if (n > TFullTable::MaxPlotObservations) {
        GeneralFunctions::ShowError(QStringLiteral("The maximum # of plot observations is %1")
                                        .arg(TFullTable::MaxPlotObservations));
        return;
    }
    BuildTable(ids, n);
}

void TframeFullTable::Rebuild()
{
    // Forgetting the last selection defeats the early return in ShowTable, which would otherwise
    // keep the old table after an option was toggled.
    FCount = 0;
    FLastIds.clear();
    ShowTable();
}

void TframeFullTable::BuildTable(const QString& ids, int n)
{
    ui::WaitCursor wait;
    // The windows are painted between the columns; a click on the index could open another
    // database, which closes this window under the build, so no user input reaches a window
    // meanwhile.
    const ui::InputOnlyTo input(nullptr);
    FProgress->setValue(0);
    FProgress->setVisible(true);
    FGrid->SetSortMark(-1, false);
    // Runs on each way out, an exception from Build included, so the grid matches whatever the
    // table then holds and the progress bar disappears. It is declared after the input block and
    // is therefore destroyed before that block is lifted.
    struct Finish {
        TframeFullTable* F;
        ~Finish()
        {
            F->FModel->Reset();
            F->FProgress->setVisible(false);
        }
    } finish{this};
    // The remembered selection is dropped before the build and set again only after it succeeded.
    // After a failure, ShowTable with the same plots builds anew instead of returning early.
    FCount = 0;
    FLastIds.clear();
    FModel->Reset();
    QCoreApplication::processEvents();
    TFullTableOptions options;
    options.IncludeLayers = chkIncludeStrata->isChecked();
    options.IncludeVernacularNames = !FIsQmr && chkIncludeVernacularNames->isChecked();
    options.Qmr = FIsQmr;
    // Called back during the build: the bar is capped at 100, and processing events here is what
    // keeps the windows painted.
    FTable.Build(FMainWindow.Db(), ids, options, FExpertMapper.get(), [this](int percent) {
        FProgress->setValue(std::min(100, percent));
        QCoreApplication::processEvents();
    });
    FModel->Reset();
    // Widths are set after the reset, once the model reports the new number of columns.
    FGrid->setColumnWidth(0, 16);
    FGrid->setColumnWidth(1, chkIncludeVernacularNames->isChecked() ? 350 : 250);
    // The frequency column is at least as wide as its caption in the first row.
    FGrid->setColumnWidth(
        2, std::max(60, FGrid->fontMetrics().horizontalAdvance(QStringLiteral("Freq (mip)")) + 12));
    for (int c = PlotColumn0; c < FModel->columnCount(); ++c) FGrid->setColumnWidth(c, 40);
    FCount = n;
    FLastIds = ids;
    emit captionChanged(FullTableCaption(n, FTable.Rows()));
    // An empty table has no cell to focus; ShowCurrentID then finds no plot 0 and shows the
    // question mark.
    if (FTable.Rows() > 0 && FTable.Columns() > 0) FGrid->FocusRow(FixedRows, PlotColumn0);
    ShowCurrentID(PlotColumn0);
    if (FTable.DroppedSpecies() > 0)
        GeneralFunctions::ShowWarning(
            QStringLiteral("The table shows the first %1 species; %2 more are left out")
                .arg(TFullTable::MaxSpecies)
                .arg(FTable.DroppedSpecies()));
}

// Takes a grid column; the three leading columns and columns past the last plot give "?" instead
// of an id.
void TframeFullTable::ShowCurrentID(int column)
{
    const int plot = column - PlotColumn0;
    LabelPlotObsID->setText(
        plot >= 0 && plot < FTable.Columns()
            ? QStringLiteral("Plot observation ID: %1").arg(FTable.PlotObsID(plot))
            : QStringLiteral("Plot observation ID: ?"));
}

bool TframeFullTable::SaveToFile(const QString& fileName)
{
    workbook::Workbook book;
    FTable.WriteSheet(book);
    return GeneralFunctions::SaveWorkbook(book, fileName, QString());
}

void TframeFullTable::Save()
{
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Save"), Filter,
        ProposedFileName(FMainWindow, QStringLiteral("full table"), QStringLiteral(".xlsx")));
    if (file.isEmpty()) return;
    bool saved = false;
    {
        ui::WaitCursor wait;
        saved = SaveToFile(file);
    }
    if (saved) GeneralFunctions::ShowInfo(JobReport::Saved(QStringLiteral("Full table"), file));
}

void TframeFullTable::DeleteColumn(int gridColumn)
{
    const int plot = gridColumn - PlotColumn0;
    if (plot < 0 || plot >= FTable.Columns()) return;
    if (!GeneralFunctions::AskYesNo(
            QStringLiteral("Delete table # %1 ?").arg(FTable.TableNumber(plot))))
        return;
    // Read before RemoveColumn, after which the same index would stand for the next plot or for
    // none.
    const qint64 id = FTable.PlotObsID(plot);
    TmodDb& db = FMainWindow.Db();
    // The plot leaves the temporary selection as well as the table, so a later build from that
    // selection does not bring it back.
    db.TempDeletePlotObservationID(id);
    // For a developer the plot is also taken out of the stored selection named by the current
    // index node; without a node, or with a set id of 0 or less, this step is skipped.
    if (FMainWindow.IsDeveloper()) {
        if (PIndex node = FMainWindow.CurrentIndexData()) {
            const int set = db.SelectionGetSetID(FMainWindow.CurrentDatabase(), node->Name);
            if (set > 0) db.SelectionsDeletePlotObsID(set, id);
        }
    }
    // The column is taken out of the existing table without a new build, and the caption's counts
    // are then read from the table itself.
    FTable.RemoveColumn(plot);
    FModel->Reset();
    emit captionChanged(FullTableCaption(FTable.PlotObservations(), FTable.Rows()));
    FMainWindow.UpdateStatusSelectedObservations();
}

void TframeFullTable::CellClicked(const QModelIndex& index)
{
    if (!index.isValid()) return;
    const int row = index.row(), column = index.column();
    if (row == 0 && column >= 1) {
        ui::WaitCursor wait;
        // Names sort ascending, while the frequency and the plot columns sort descending. A
        // repeated click keeps the direction.
        const bool descending = column != 1;
        FTable.SortRows(column, descending);
        FGrid->SetSortMark(column, descending);
        FModel->Reset();
    } else if (row == 1 && column >= PlotColumn0) {
        GeneralFunctions::SetClipboardText(index.data().toString(), true);
    } else if (row == 4 && column >= PlotColumn0) {
        DeleteColumn(column);
    }
}

void TframeFullTable::CellDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid() || index.row() != 1 || index.column() < PlotColumn0) return;
    bool ok = false;
    // The cell holds the id as shown by the model; a value that does not convert to a number
    // starts no search.
    const qint64 id = index.data().toLongLong(&ok);
    if (ok) FMainWindow.Search(soPlotObsID, QString::number(id), false);
}

void TframeFullTable::SearchPlotObservation()
{
    const QString text = edtSearch->text().trimmed();
    // Ids are compared as text, so "123" finds plot 123 but "0123" does not. Without a match the
    // focus stays where it is.
    for (int plot = 0; plot < FTable.Columns(); ++plot)
        if (QString::number(FTable.PlotObsID(plot)) == text) {
            FGrid->FocusRow(1, plot + PlotColumn0, true);
            FGrid->scrollTo(FModel->index(1, plot + PlotColumn0),
                            QAbstractItemView::PositionAtCenter);
            return;
        }
}

void TframeFullTable::JumpToLetter(QChar letter)
{
    const int current = FGrid->FocusedRow();
    const int column = std::max(0, FGrid->FocusedColumn());
    // Starts below the focused row, so pressing the same letter again walks through the matches;
    // from a header row, or with no focus at all, it starts at the first species.
    for (int r = std::max(current + 1, FixedRows); r < FModel->rowCount(); ++r)
        if (FTable.Name(r - FixedRows).startsWith(letter, Qt::CaseSensitive)) {
            FGrid->FocusRow(r, column);
            return;
        }
    // With no match further down, the focus returns to the first species row, whatever its letter;
    // the next key press then searches from there.
    if (FTable.Rows() > 0) FGrid->FocusRow(FixedRows, column);
}

bool TframeFullTable::eventFilter(QObject* watched, QEvent* event)
{
    // Moving the mouse into the box selects its text, ready to be overwritten. The event is not
    // consumed and goes on to the base class.
    if (watched == edtSearch && event->type() == QEvent::Enter) {
        edtSearch->setFocus();
        edtSearch->selectAll();
    }
    if (watched == FGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete works on the focused plot column from any row, with the same question as a click
        // on the icon. In the leading columns the key is passed on.
        if (key->key() == Qt::Key_Delete && FGrid->FocusedColumn() >= PlotColumn0) {
            GeneralFunctions::ShowingErrors([&] { DeleteColumn(FGrid->FocusedColumn()); });
            return true;
        }
        // Shift is allowed, but Ctrl and Alt combinations are left for shortcuts. Qt reports
        // letter keys by their capital, so typing "b" looks for names starting with "B".
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            JumpToLetter(QChar(char16_t(key->key())));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
