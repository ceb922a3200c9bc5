/*
 * Lets the user type a table of species rows and relevé columns, and saves it to a file or to the
 * database. The grid itself holds the data: row 0 has the headers, and row 1 has the taxon list
 * id, the scale's index, the synoptic flag and the numbers of plot observations. Edits arrive in
 * CellChanged, which checks them and sets FChanged; code that writes cells itself raises FUpdating
 * to keep CellChanged out. SetTaxonListID and SetDatasetID have to run before a scale is chosen or
 * a file is loaded, since both steps use what they set. Both ways of saving start from the copy
 * made by Cells.
 */
#include "EditAddTableForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "TaxonCellDelegates.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"

using namespace TableEntry;

namespace {

// Column 0 holds the row number. The two id columns are hidden and stand beside the visible name
// and layer, so that a row carries its ids into the file and the database.
constexpr int ColTaxonID = 1, ColLayerID = 2, ColName = 3, ColPrinted = 4, ColLayer = 5;

// Runs an action of a slot and turns an exception into an error message and false, because an
// exception must not pass through Qt's event loop.
template <class F>
bool GuardedEntry(F&& f)
{
    try {
        return f();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace

TformEditAddTable::TformEditAddTable(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formEditAddTable"), parent)
{
    setWindowTitle(QStringLiteral("Add a table"));
    resize(1000, 650);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Cover abundance scale"), RzPanel1));
    cmxCoverscale = new QComboBox(RzPanel1);
    cmxCoverscale->setObjectName(QStringLiteral("cmxCoverscale"));
    cmxCoverscale->setMaxVisibleItems(25);
    cmxCoverscale->setMinimumWidth(180);
    top->addWidget(cmxCoverscale);
    top->addWidget(new QLabel(QStringLiteral("Number of plots observations"), RzPanel1));
    edtNrOfPlotObs = new QSpinBox(RzPanel1);
    edtNrOfPlotObs->setObjectName(QStringLiteral("edtNrOfPlotObs"));
    edtNrOfPlotObs->setRange(2, MaxReleves);
    edtNrOfPlotObs->setValue(10);
    top->addWidget(edtNrOfPlotObs);
    chkSynoptic = new QCheckBox(QStringLiteral("Synoptic table"), RzPanel1);
    chkSynoptic->setEnabled(false);
    chkFreezeColumn = new QCheckBox(QStringLiteral("Freeze first three columns"), RzPanel1);
    chkEditColumnHeaders = new QCheckBox(QStringLiteral("Editable column headers"), RzPanel1);
    for (QCheckBox* box : {chkSynoptic, chkFreezeColumn, chkEditColumnHeaders}) top->addWidget(box);
    top->addStretch();
    lblLoading = new QLabel(QStringLiteral("Loading species list..."), RzPanel1);
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    lblLoading->setVisible(false);
    top->addWidget(lblLoading);
    layout->addLayout(top);

    Grid = new QTableWidget(GridRows, FirstReleveColumn + 10, RzPanel1);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->horizontalHeader()->setVisible(false);
    Grid->verticalHeader()->setVisible(false);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->horizontalHeader()->setDefaultSectionSize(40);
    Grid->verticalHeader()->setSectionsMovable(true);
    Grid->setColumnWidth(0, 30);
    Grid->setColumnHidden(ColTaxonID, true);
    Grid->setColumnHidden(ColLayerID, true);
    Grid->setColumnWidth(ColName, 180);
    Grid->setColumnWidth(ColPrinted, 140);
    Grid->setColumnWidth(ColLayer, 80);
    // The row of settings is shown only for a synoptic table, by SetSynoptic, but it is filled and
    // saved in either case.
    Grid->setRowHidden(1, true);
    // Stays disabled until LoadCoverCodes has a list of codes against which entries can be
    // checked.
    Grid->setEnabled(false);
    // Brings the Delete key to eventFilter before the grid handles it.
    Grid->installEventFilter(this);
    layout->addWidget(Grid, 1);

    auto* bottom = new QHBoxLayout;
    btnRemoveCoverValues = new QPushButton(QStringLiteral("Remove cover values"), RzPanel1);
    btnSaveToFile = new QToolButton(RzPanel1);
    btnSaveToFile->setText(QStringLiteral("File"));
    btnSaveToFile->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(btnSaveToFile);
    QAction* saveFile = menu->addAction(QStringLiteral("Save to file"));
    QAction* loadFile = menu->addAction(QStringLiteral("Load from file"));
    btnSaveToFile->setMenu(menu);
    bottom->addWidget(btnRemoveCoverValues);
    bottom->addWidget(btnSaveToFile);
    bottom->addStretch();
    layout->addLayout(bottom);

    actSaveToDatabase = new QAction(QStringLiteral("Save to database"), this);
    SetSaveAction(actSaveToDatabase);

    // The header row and the row of settings.
    SetText(ColName, 0, QStringLiteral("Species name (selected)"));
    SetText(ColPrinted, 0, QStringLiteral("Species name (original)"));
    SetText(ColLayer, 0, QStringLiteral("Vegetation layer"));
    SetText(ColLayer, 1, QStringLiteral("Nr. of plot observations"));
    for (int r = FirstSpeciesRow; r < GridRows; ++r)
        SetText(0, r, QString::number(r - FirstSpeciesRow + 1));
    SetReleveCount(10);

    // The signal activated comes only from a choice by the user, so the setCurrentIndex in
    // ChooseCoverScale does not call it again.
    connect(cmxCoverscale, &QComboBox::activated, this,
            [this](int index) { ChooseCoverScale(index); });
    connect(edtNrOfPlotObs, &QSpinBox::valueChanged, this, [this](int n) { SetReleveCount(n); });
    connect(chkSynoptic, &QCheckBox::toggled, this, [this](bool on) { SetSynoptic(on); });
    connect(chkFreezeColumn, &QCheckBox::toggled, this, [this](bool on) {
        for (int c = ColName; c <= ColLayer; ++c)
            Grid->horizontalHeader()->setSectionResizeMode(
                c, on ? QHeaderView::Fixed : QHeaderView::Interactive);
    });
    connect(chkEditColumnHeaders, &QCheckBox::toggled, this, [this](bool on) {
        // Changing the flags of an item also fires itemChanged, which would mark the table as
        // changed.
        FUpdating = true;
        for (int c = FirstReleveColumn; c < Grid->columnCount(); ++c)
            for (int r : {0, 1})
                if (QTableWidgetItem* item = Grid->item(r, c))
                    item->setFlags(on || (r == 1 && chkSynoptic->isChecked())
                                       ? item->flags() | Qt::ItemIsEditable
                                       : item->flags() & ~Qt::ItemIsEditable);
        FUpdating = false;
    });
    connect(btnRemoveCoverValues, &QPushButton::clicked, this, [this] { RemoveCoverValues(); });
    connect(btnSaveToFile, &QToolButton::clicked, this,
            [this] { GuardedEntry([this] { return SaveTableToFile(); }); });
    connect(saveFile, &QAction::triggered, this,
            [this] { GuardedEntry([this] { return SaveTableToFile(); }); });
    connect(loadFile, &QAction::triggered, this,
            [this] { GuardedEntry([this] { return LoadTableFromFile(); }); });
    connect(actSaveToDatabase, &QAction::triggered, this, [this] { SaveTableToDatabase(); });
    connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        GuardedEntry([&] {
            CellChanged(item);
            return true;
        });
    });
}

TformEditAddTable::~TformEditAddTable() = default;

// Takes the column first, unlike Grid->item. Items are made only when there is text for them; a
// new one in the two top rows or in column 0 gets the grey background and is locked, except for
// the relevé cells of row 1 in a synoptic table. Once itemChanged is connected, callers raise
// FUpdating around it, or the text would be treated as typed by the user.
void TformEditAddTable::SetText(int column, int row, const QString& text)
{
    QTableWidgetItem* item = Grid->item(row, column);
    if (!item) {
        if (text.isEmpty()) return;
        item = new QTableWidgetItem;
        if (row < FirstSpeciesRow || column == 0) {
            item->setBackground(QColor(240, 240, 240));
            if (!(row == 1 && chkSynoptic->isChecked() && column >= FirstReleveColumn))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        }
        if (column >= FirstReleveColumn) item->setTextAlignment(Qt::AlignCenter);
        Grid->setItem(row, column, item);
    }
    item->setText(text);
}

QString TformEditAddTable::Text(int column, int row) const
{
    const QTableWidgetItem* item = Grid->item(row, column);
    return item ? item->text() : QString();
}

void TformEditAddTable::SetTaxonListID(int id)
{
    FTaxonListID = id;
    auto* names = new TTaxonCellDelegate(MainWindow().Db(), id, Grid, ColTaxonID);
    names->SetLoading([label = lblLoading](bool loading) {
        label->setVisible(loading);
        // Seen before the search holds up the window.
        if (loading) label->repaint();
    });
    Grid->setItemDelegateForColumn(ColName, names);
    FUpdating = true;
    // The list id goes into the settings row and so into saved files, where LoadTable compares it
    // with the list of the form.
    SetText(0, 1, QString::number(id));
    FUpdating = false;
}

void TformEditAddTable::SetDatasetID(int id)
{
    FDatasetID = id;
    TmodDb& db = MainWindow().Db();
    TCaptionList<TIdName> scales;
    db.GetCoverScales(scales);
    FScales.clear();
    cmxCoverscale->clear();
    for (const auto& s : scales) {
        // An entry without an object is left out of both FScales and the combo box, so that an
        // index means the same scale in both.
        if (!s.Object) continue;
        FScales.push_back({s.Object->ID, s.Caption});
        cmxCoverscale->addItem(s.Caption);
    }
    // The first item added to an empty combo box becomes the current one; this undoes it, so that
    // the user has to choose a scale.
    cmxCoverscale->setCurrentIndex(-1);
    TCaptionList<TIdName> layers;
    db.GetVegetationLayers(layers);
    FLayers.clear();
    for (const auto& l : layers)
        if (l.Object) FLayers.push_back({l.Object->ID, l.Caption});
    Grid->setItemDelegateForColumn(ColLayer,
                                   new TListCellDelegate(FLayers, true, Grid, ColLayerID));
}

// Goes by the start of the caption, and is false while no scale is chosen. CellChanged passes the
// result to NormaliseCode.
bool TformEditAddTable::ScaleIsBraun() const
{
    return cmxCoverscale->currentText().startsWith(QStringLiteral("Braun"));
}

// Looks the codes up by the text of the combo box, so the scale must be the current item before
// this is called.
void TformEditAddTable::LoadCoverCodes()
{
    FCodes.clear();
    TCaptionList<TIdName> codes;
    MainWindow().Db().GetCoverValues(0, cmxCoverscale->currentText(), codes);
    for (const auto& c : codes)
        if (c.Object) FCodes.push_back({c.Object->ID, c.Caption});
    if (FCodeDelegate) FCodeDelegate->deleteLater();  // an open editor may still use it
    FCodeDelegate = new TListCellDelegate(FCodes, true, Grid, NoIdColumn);
    ApplyCodeDelegate();
    Grid->setEnabled(true);
}

// Every relevé column picks its cover code from the list of the chosen scale.
void TformEditAddTable::ApplyCodeDelegate()
{
    // There is no delegate until a scale has been chosen, yet SetReleveCount already calls this
    // from the constructor. Delegates belong to columns, so added columns need the call again.
    if (!FCodeDelegate) return;
    for (int c = FirstReleveColumn; c < Grid->columnCount(); ++c)
        Grid->setItemDelegateForColumn(c, FCodeDelegate);
}

void TformEditAddTable::ChooseCoverScale(int index)
{
    // The index may also come from a loaded file, so one outside the list is ignored and leaves
    // the present scale as it is.
    if (index < 0 || index >= FScales.size()) return;
    cmxCoverscale->setCurrentIndex(index);
    FScaleID = FScales[index].first;
    LoadCoverCodes();
    FUpdating = true;
    // Stores the position in the list and not the scale's id. With 2 in the cell, LoadTable
    // chooses FScales[2] again, so the meaning of a saved file depends on the order in which
    // GetCoverScales returns the scales.
    SetText(1, 1, QString::number(index));
    FUpdating = false;
    Grid->setFocus();
}

void TformEditAddTable::SetReleveCount(int count)
{
    count = std::clamp(count, 2, MaxReleves);
    // Setting the spin box calls this method again through valueChanged; that inner call finds the
    // values equal and goes no deeper.
    if (edtNrOfPlotObs->value() != count) edtNrOfPlotObs->setValue(count);
    FUpdating = true;
    // A smaller count removes the last columns together with their values.
    Grid->setColumnCount(FirstReleveColumn + count);
    for (int i = 0; i < count; ++i) SetText(FirstReleveColumn + i, 0, QString::number(i + 1));
    ApplyCodeDelegate();
    FUpdating = false;
}

void TformEditAddTable::SetSynoptic(bool on)
{
    FUpdating = true;
    Grid->setRowHidden(1, !on);
    // The flag is kept in the settings row, from which LoadTable restores the check box.
    SetText(2, 1, on ? QStringLiteral("1") : QString());
    for (int c = FirstReleveColumn; c < Grid->columnCount(); ++c) {
        QTableWidgetItem* item = Grid->item(1, c);
        // An empty cell has no item, and without one there is nothing to carry the editable flag.
        // Switching synoptic off locks the cells but keeps their numbers.
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            Grid->setItem(1, c, item);
        }
        item->setFlags(on ? item->flags() | Qt::ItemIsEditable
                          : item->flags() & ~Qt::ItemIsEditable);
    }
    FUpdating = false;
    if (Grid->isEnabled()) Grid->setFocus();
}

// Marks a name in red when the hidden taxon id beside it is not a number. A name with id "123" has
// no colour, the same name with an empty id is red, and an empty name is never coloured.
void TformEditAddTable::ColourNameCell(int row)
{
    QTableWidgetItem* item = Grid->item(row, ColName);
    if (!item) return;
    bool ok = false;
    Text(ColTaxonID, row).toInt(&ok);
    item->setBackground(!item->text().isEmpty() && !ok ? QBrush(QColor(255, 128, 128)) : QBrush());
}

// The name in the first species row decides: once it is filled, the scale and the number of
// columns are locked. ChooseCoverScale does not check codes that are already in the grid, so a
// later change of scale could leave codes of another scale behind.
void TformEditAddTable::UpdateLocks()
{
    const bool locked = !Text(ColName, FirstSpeciesRow).trimmed().isEmpty();
    cmxCoverscale->setEnabled(!locked);
    edtNrOfPlotObs->setEnabled(!locked);
}

void TformEditAddTable::CellChanged(QTableWidgetItem* item)
{
    if (FUpdating || !item) return;
    const int row = item->row(), column = item->column();
    // The header and settings rows hold no species or cover codes, so a change there is only
    // noted.
    if (row < FirstSpeciesRow) {
        if (row == 1 || row == 0) FChanged = true;
        return;
    }
    if (column <= ColLayer) {
        // Emptying the name also empties the ids, the printed name and the layer, so that no id is
        // left without its species. The cover values of the row stay.
        if (column == ColName && Text(ColName, row).trimmed().isEmpty()) {
            FUpdating = true;
            for (int c = ColTaxonID; c <= ColLayer; ++c)
                if (QTableWidgetItem* other = Grid->item(row, c)) other->setText(QString());
            FUpdating = false;
        }
        // The new colour fires itemChanged once more and leads back here. The repeat sets the same
        // colour, which the item does not report, and so it ends.
        ColourNameCell(row);
        UpdateLocks();
        FChanged = true;
        return;
    }
    const QString typed = item->text();
    const QString value = NormaliseCode(typed, ScaleIsBraun());
    FUpdating = true;
    // An unknown code is removed from the cell before the message appears, and FUpdating is
    // lowered first so that it is not left raised while the message is open.
    if (!value.isEmpty() && CodeID(FCodes, value) == -1) {
        item->setText(QString());
        FUpdating = false;
        GeneralFunctions::ShowWarning(QStringLiteral("Invalid cover value"));
        return;
    }
    // The code as the scale writes it.
    for (const auto& c : FCodes)
        if (c.second.compare(value, Qt::CaseInsensitive) == 0) item->setText(c.second);
    // Text that normalises to nothing empties the cell without a warning.
    if (value.isEmpty()) item->setText(QString());
    FUpdating = false;
    FChanged = true;
}

// Writes a cell as if the user had typed it, so that CellChanged checks the text. The empty item
// is put in with FUpdating raised, since only the text needs checking.
void TformEditAddTable::EnterCell(int column, int row, const QString& text)
{
    QTableWidgetItem* item = Grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        if (column >= FirstReleveColumn) item->setTextAlignment(Qt::AlignCenter);
        FUpdating = true;
        Grid->setItem(row, column, item);
        FUpdating = false;
    }
    item->setText(text);  // itemChanged runs the checks of an edit
}

void TformEditAddTable::SetSpecies(int row, int taxonID, const QString& name,
                                   const QString& printedName, int layerID,
                                   const QString& layerName)
{
    FUpdating = true;
    // An id of -1 means none and leaves the cell empty, which ColourNameCell takes as a name
    // without a taxon.
    EnterCell(ColTaxonID, row, taxonID == -1 ? QString() : QString::number(taxonID));
    EnterCell(ColLayerID, row, layerID == -1 ? QString() : QString::number(layerID));
    EnterCell(ColPrinted, row, printedName);
    EnterCell(ColLayer, row, layerName);
    FUpdating = false;
    // The name comes last because its check colours the cell by the taxon id, which must already
    // be in the row.
    EnterCell(ColName, row, name);
}

// Copies the whole grid, with the header and settings rows, which lets a file restore the scale
// and the synoptic state. If logical row 5 stands in third place from the top, at visual index 2,
// it is written to row 2 of the copy.
TCells TformEditAddTable::Cells() const
{
    TCells cells(Grid->columnCount(), Grid->rowCount());
    for (int r = 0; r < Grid->rowCount(); ++r) {
        // Rows may have been dragged: the visual order is the table's order.
        const int logical = Grid->verticalHeader()->logicalIndex(r);
        for (int c = 0; c < Grid->columnCount(); ++c) {
            const QString text = Text(c, logical);
            if (!text.isEmpty()) cells.Set(c, r, text);
        }
    }
    return cells;
}

bool TformEditAddTable::SaveTableToFile()
{
    QString file =
        ui::Dialogs().SaveFileName(QStringLiteral("Save to file"), FileFilter, FLoadedFile);
    if (file.isEmpty()) return false;
    // "veg" becomes "veg.table", while "veg.TABLE" is kept as it is.
    if (!file.endsWith(QStringLiteral(".table"), Qt::CaseInsensitive))
        file += QStringLiteral(".table");
    ui::WaitCursor wait;
    SaveToFile(Cells(), file);
    // Reached only after SaveToFile has returned, so an exception leaves FChanged set, and done
    // can tell a failed save from a successful one.
    FChanged = false;
    return true;
}

bool TformEditAddTable::LoadTableFromFile()
{
    const QString file =
        ui::Dialogs().OpenFileName(QStringLiteral("Load from file"), FileFilter, QString());
    if (file.isEmpty()) return false;
    return LoadTable(file);
}

bool TformEditAddTable::LoadTable(const QString& fileName)
{
    ui::WaitCursor wait;
    TCells cells;
    try {
        // The file is read completely before the grid is touched, so an unreadable file leaves the
        // entries as they were.
        cells = LoadFromFile(fileName);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QStringLiteral("An error occured while loading the file\n") +
                                      QString::fromUtf8(e.what()));
        return false;
    }
    bool ok = false;
    const int list = cells.At(0, 1).toInt(&ok);
    // A file without a number in this cell is accepted and is given the present taxon list below.
    if (ok && list != FTaxonListID) {
        GeneralFunctions::ShowError(
            QStringLiteral("The restored table is connected to a different taxonomy."));
        // Queued, so that the form closes only after this method has returned to its caller.
        QMetaObject::invokeMethod(
            this, [this] { reject(); }, Qt::QueuedConnection);
        return false;
    }
    FUpdating = true;
    Grid->clearContents();
    // The spin box starts at 2, so a file with a single relevé column gets an empty second one.
    const int releves = std::max(2, cells.Columns() - FirstReleveColumn);
    // With its signals on, the spin box would call SetReleveCount, which lowers FUpdating in the
    // middle of the loading.
    edtNrOfPlotObs->blockSignals(true);
    edtNrOfPlotObs->setValue(releves);
    edtNrOfPlotObs->blockSignals(false);
    Grid->setColumnCount(FirstReleveColumn + releves);
    for (int r = 0; r < std::min(cells.Rows(), GridRows); ++r)
        for (int c = 0; c < cells.Columns(); ++c) SetText(c, r, cells.At(c, r));
    // Here ok still tells whether the file had a list id.
    if (!ok) SetText(0, 1, QString::number(FTaxonListID));
    for (int r = FirstSpeciesRow; r < GridRows; ++r) {
        if (Text(0, r).isEmpty()) SetText(0, r, QString::number(r - FirstSpeciesRow + 1));
        ColourNameCell(r);
    }
    FUpdating = false;
    int scale = -1;
    // The comma expression reads the scale's index first and then tests ok, so a file without an
    // index leaves the scale unchanged.
    if ((scale = cells.At(1, 1).toInt(&ok)), ok) ChooseCoverScale(scale);
    chkSynoptic->setChecked(cells.At(2, 1) == QLatin1String("1"));
    FLoadedFile = fileName;
    FChanged = false;
    // CellChanged was kept out while the cells were filled, so the locks have to be set here.
    UpdateLocks();
    return true;
}

void TformEditAddTable::RemoveCoverValues()
{
    if (!GeneralFunctions::AskYesNo(QStringLiteral("Remove all cover values?"))) return;
    FUpdating = true;
    // Starts at row 1, so the numbers of plot observations are emptied too; the headers in row 0
    // stay.
    for (int r = 1; r < Grid->rowCount(); ++r)
        for (int c = FirstReleveColumn; c < Grid->columnCount(); ++c)
            if (QTableWidgetItem* item = Grid->item(r, c)) item->setText(QString());
    FUpdating = false;
    FChanged = true;
    // Without cover values another scale can be chosen even though species are entered. The next
    // UpdateLocks goes by the first name again.
    cmxCoverscale->setEnabled(true);
}

bool TformEditAddTable::SaveTableToDatabase()
{
    if (!GeneralFunctions::AskYesNo(QStringLiteral(
            "Are you sure the table is completed and can be saved to the database?")))
        return false;
    TmodDb& db = MainWindow().Db();
    try {
        ui::WaitCursor wait;
        // A failure here or in Flush leaves the form open with its entries and FChanged as it was.
        StoreTable(db, FDatasetID, Cells(), FCodes, FScaleID, chkSynoptic->isChecked());
        db.Flush();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    // Cleared before accept, which ends in done and would otherwise ask about unsaved changes. For
    // the same reason a cancelled or failed copy to a file does not keep the form open.
    FChanged = false;
    FStored = true;
    if (GeneralFunctions::AskYesNo(
            QStringLiteral("Save a copy of the table as blue print for another table?")))
        GuardedEntry([this] { return SaveTableToFile(); });
    MainWindow().LastUpdated();
    accept();
    MainWindow().GetDatasetCounts();
    return true;
}

// Accepting and rejecting both pass through here, and returning without the base call keeps the
// form open. A successful save clears FChanged, so the second question comes only when the entries
// would be lost.
void TformEditAddTable::done(int result)
{
    if (FChanged) {
        if (GeneralFunctions::AskYesNo(
                QStringLiteral("Changes have been made. Do you want to save the changes?")))
            GuardedEntry([this] { return SaveTableToFile(); });
        // A cancelled or failed save keeps the entries unless the user lets them go.
        if (FChanged && !GeneralFunctions::AskYesNo(QStringLiteral(
                            "The table has not been saved. Close and lose the entries?")))
            return;
        FChanged = false;
    }
    TformBaseSave::done(result);
}

bool TformEditAddTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        const int row = Grid->currentRow(), column = Grid->currentColumn();
        // The key is swallowed in the header and settings rows, so they cannot be deleted.
        if (row < FirstSpeciesRow) return true;
        // From the layer column on, Delete empties one cell, and CellChanged notes the change. In
        // the number and name columns it removes the whole row after a question.
        if (column > ColPrinted) {
            if (QTableWidgetItem* item = Grid->item(row, column)) item->setText(QString());
        } else if (GeneralFunctions::AskYesNo(
                       QStringLiteral("Delete current row with '%1'?").arg(Text(ColName, row)))) {
            Grid->removeRow(row);
            // One row fewer is left after the removal, so this appends an empty row at the end and
            // keeps the grid at GridRows rows.
            Grid->insertRow(GridRows - 1);
            FUpdating = true;
            // The rows below the removed one have moved up and the new one has no number, so the
            // numbering is written again from 1.
            for (int r = FirstSpeciesRow; r < GridRows; ++r)
                SetText(0, r, QString::number(r - FirstSpeciesRow + 1));
            FUpdating = false;
            FChanged = true;
            // The removed row may have been the first species, whose name decides about the locks.
            UpdateLocks();
        }
        return true;
    }
    return TformBaseSave::eventFilter(watched, event);
}
