/*
 * Builds a synoptic table from the selected plot observations, shows it in a grid and writes it to
 * a workbook. The frame owns the table, and the model only reads it by reference, so a build or
 * sort must be followed by a model reset before the grid shows it. The group box decides which of
 * two builds runs: a chosen field gives the grouped table, no choice the whole one. The whole
 * build is skipped while the selection size is unchanged, unless a refresh forces it.
 */
#include "SynopsisFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "core/MainWindowServices.h"
#include "core/ProposedFileName.h"
#include "platform/ui/GridRoles.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/VirtualGrid.h"
#include "platform/workbook/Workbook.h"

namespace {

// Descriptions and patterns alternate between the bars; .xlsx comes first, matching the extension
// proposed in SaveToWorkbook.
const QString SynopsisFilter =
    QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");

}  // namespace

TSynopticTableModel::TSynopticTableModel(const TSynopticTable& table, QObject* parent)
    : QAbstractTableModel(parent), FTable(table)
{
}

int TSynopticTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FTable.RowCount();
}

int TSynopticTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FTable.ColCount();
}

QVariant TSynopticTableModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row(), column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return FTable.Cell(row, column);
        case ui::MarkupRole:
            return FTable.IsMarkup(row, column);
        case Qt::BackgroundRole:
            // Header rows are ordinary rows of the table, counted in rowCount, and differ here
            // only by their grey background.
            if (row < FTable.HeaderRows()) return QColor(240, 240, 240);
            return {};
        default:
            return {};
    }
}

// The table has already been changed by the caller; the empty reset makes the view read counts and
// cells again.
void TSynopticTableModel::Reset()
{
    beginResetModel();
    endResetModel();
}

TframeSynopsis::TframeSynopsis(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frameSynopsis"));
    auto* layout = new QVBoxLayout(this);
    FGrid = new ui::VirtualGrid(this);
    FGrid->setObjectName(QStringLiteral("Table"));
    FModel = new TSynopticTableModel(FTable, this);
    FGrid->setModel(FModel);
    FGrid->SetFixedColumns(2);
    FGrid->SetCaptionRows(1);
    FGrid->installEventFilter(this);
    layout->addWidget(FGrid, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Group by"), this));
    cmxGroup = new QComboBox(this);
    cmxGroup->setObjectName(QStringLiteral("cmxGroup"));
    cmxGroup->setMaxVisibleItems(25);
    cmxGroup->setMinimumWidth(200);
    bottom->addWidget(cmxGroup);
    chkQMRConcepts = new QCheckBox(QStringLiteral("Quillmere taxon matching"), this);
    chkQMRConcepts->setChecked(true);
    bottom->addWidget(chkQMRConcepts);
    bottom->addStretch();
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setToolTip(QStringLiteral("Save to spreadsheet file"));
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(btnRefresh);
    bottom->addWidget(btnSave);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);

    // The check box starts checked and stays so when hidden, which is why ShowTable also tests
    // IsEVADb. Grouping and taxon matching exclude each other, so the group box starts disabled
    // where matching is on offer.
    const bool eva = FMainWindow.Db().IsEVADb();
    chkQMRConcepts->setVisible(eva);
    chkQMRConcepts->setEnabled(eva);
    cmxGroup->setEnabled(!eva);
    FillGroupFields();

    connect(btnSave, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { SaveToWorkbook(); }); });
    connect(btnRefresh, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { Refresh(); }); });
    connect(btnClose, &QPushButton::clicked, this, &TframeSynopsis::closeRequested);
    // Connected after the initial setChecked, so building the frame starts no table build.
    // Clearing the group makes the refresh take the whole-table path.
    connect(chkQMRConcepts, &QCheckBox::toggled, this, [this](bool on) {
        cmxGroup->setCurrentIndex(-1);
        cmxGroup->setEnabled(!on);
        GeneralFunctions::ShowingErrors([this] { Refresh(); });
    });
    connect(FGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() != 0 || index.column() < 1) return;
        ui::WaitCursor wait;
        // Column 1 sorts ascending and later columns descending; a second click on the same column
        // does not reverse the order. Column 0 does not sort.
        const bool descending = index.column() != 1;
        FTable.SortRows(index.column(), descending);
        FGrid->SetSortMark(index.column(), descending);
        FModel->Reset();
    });
    connect(FGrid, &QAbstractItemView::doubleClicked, this, [](const QModelIndex& index) {
        GeneralFunctions::ShowingErrors(
            [&] { GeneralFunctions::SetClipboardText(index.data().toString(), true); });
    });
}

TframeSynopsis::~TframeSynopsis() = default;

// Fills the group box and FFields in step, so an index in the box is also the index in FFields. If
// fields 0, 1 and 2 are a number, a text and a lookup, the box holds fields 1 and 2 at indices 0
// and 1.
void TframeSynopsis::FillGroupFields()
{
    FFields.Clear();
    cmxGroup->clear();
    TKSFields all;
    FMainWindow.Db().GetFields(all, doHeaderData, false);
    for (int i = 0; i < all.Count(); ++i) {
        const TKSField* f = all[i];
        if (f->DataType != dtText && f->LookupTableID <= 0) continue;
        // The list read from the database ends with this function, so FFields needs its own copy.
        auto copy = std::make_unique<TKSField>(*f);
        cmxGroup->addItem(f->Description, copy->ID);
        FFields.Add(std::move(copy));
    }
    // Adding the first item to an empty combo box selects it; -1 restores the state that means no
    // grouping.
    cmxGroup->setCurrentIndex(-1);
}

void TframeSynopsis::ShowTable()
{
    // The windows are painted once the table is built; a click on the index that arrived
    // during the build could open another database, which closes this window under it, so
    // none reaches a window until the table is shown.
    const ui::InputOnlyTo input(nullptr);
    if (cmxGroup->currentIndex() >= 0) {
        ShowGroupedTable(*FFields[cmxGroup->currentIndex()]);
        return;
    }
    TmodDb& db = FMainWindow.Db();
    const int selected = db.TempCount();
    if (selected == 0) {
        FMainWindow.ShowMessageWindow(QStringLiteral("No plot observations have been selected"));
        return;
    }
    // Only the size is compared, so a different selection of equal size keeps the table until
    // Refresh sets FCount to 0.
    if (selected == FCount) return;
    ui::WaitCursor wait;
    FGrid->SetSortMark(-1, false);
    const bool qmr = db.IsEVADb() && chkQMRConcepts->isChecked();
    // The destructor also runs when the build throws, so the grid is brought in line with whatever
    // FTable then holds. At least one caption row remains even if the table has no header rows.
    struct Finish {
        TframeSynopsis* F;
        ~Finish()
        {
            F->FModel->Reset();
            F->FGrid->SetCaptionRows(std::max(1, F->FTable.HeaderRows()));
        }
    } finish{this};
    // Stays 0 if the build throws, so the next call builds again instead of taking the table as
    // current; the real size is stored only at the end.
    FCount = 0;
    FTable.BuildWhole(db, qmr);
    FVernacular = !qmr;
    FModel->Reset();
    QCoreApplication::processEvents();
    SetColumnWidths();
    // Must follow SetColumnWidths, which gives column 1 a width again; width 0 hides it.
    if (qmr) FGrid->setColumnWidth(1, 0);
    FCount = selected;
}

void TframeSynopsis::ShowGroupedTable(const TKSField& field)
{
    ui::WaitCursor wait;
    FGrid->SetSortMark(-1, false);
    struct Finish {
        TframeSynopsis* F;
        ~Finish()
        {
            F->FModel->Reset();
            F->FGrid->SetCaptionRows(std::max(1, F->FTable.HeaderRows()));
        }
    } finish{this};
    if (!FTable.BuildGrouped(FMainWindow.Db(), field)) {
        // Resets before the warning so that the grid already matches FTable while the message is
        // shown.
        FModel->Reset();
        GeneralFunctions::ShowWarning(QStringLiteral("No groups detected"));
        return;
    }
    FModel->Reset();
    FGrid->setColumnWidth(0, 16);
    FGrid->setColumnWidth(1, 250);
    // With 6 columns, 2 to 4 become 45 wide and column 5, the last, gets 200.
    for (int c = 2; c < FTable.ColCount() - 1; ++c) FGrid->setColumnWidth(c, 45);
    FGrid->setColumnWidth(FTable.ColCount() - 1, 200);
}

// Widths follow the text in row 0 plus a fixed margin: a caption 60 pixels wide gives 185, or 205
// in column 3.
void TframeSynopsis::SetColumnWidths()
{
    const QFontMetrics metrics(FGrid->font());
    FGrid->setColumnWidth(0, 16);
    for (int c = 1; c < FTable.ColCount(); ++c)
        FGrid->setColumnWidth(
            c, metrics.horizontalAdvance(FTable.Cell(0, c)) + 125 + (c == 3 ? 20 : 0));
}

void TframeSynopsis::Refresh()
{
    FCount = 0;
    ShowTable();
}

// Nothing is rebuilt here: the sheet is written from the table as last built and sorted.
bool TframeSynopsis::SaveToFile(const QString& fileName)
{
    const bool split =
        GeneralFunctions::AskYesNo(QStringLiteral("Frequency and Mip in different columns?"));
    workbook::Workbook book;
    FTable.WriteSheet(book, split);
    return GeneralFunctions::SaveWorkbook(book, fileName, QString());
}

void TframeSynopsis::SaveToWorkbook()
{
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Save"), SynopsisFilter,
        ProposedFileName(FMainWindow, QStringLiteral("synoptic table"), QStringLiteral(".xlsx")));
    // An empty name means the dialog was cancelled, so the yes/no question is not asked either.
    if (file.isEmpty()) return;
    if (SaveToFile(file))
        GeneralFunctions::ShowInfo(JobReport::Saved(QStringLiteral("Synoptic table"), file));
}

// A letter key moves the focus to the next row below whose column 1 starts with that letter.
// Combinations with Ctrl or Alt go on to the grid.
bool TframeSynopsis::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Key codes A to Z equal the capital letters with or without Shift, and startsWith is
            // case-sensitive here, so only cells beginning with a capital match.
            const QChar letter(char16_t(key->key()));
            const int column = std::max(0, FGrid->FocusedColumn());
            for (int r = FGrid->FocusedRow() + 1; r < FTable.RowCount(); ++r)
                if (r >= FTable.HeaderRows() && FTable.Cell(r, 1).startsWith(letter)) {
                    FGrid->FocusRow(r, column);
                    return true;
                }
            // Without a match the focus goes to row 1, so pressing the letter again searches from
            // row 2 and reaches matches above the old position. The key is consumed either way.
            if (FTable.RowCount() > 1) FGrid->FocusRow(1, column);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
