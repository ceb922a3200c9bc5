/*
 * Edits the trait values of one taxon list as a table with a row per taxon and a column per trait
 * field. FillTable builds it from the database when the form is first shown, so the list id has to
 * be set before that. Edited and imported values collect in FChanges as field id, taxon id and
 * text, and reach the database in one transaction on Save. FFilling marks the stretches where the
 * code itself writes cells, so that CellChanged does not take them for user edits. Closing with
 * pending changes asks first.
 */
#include "ManageTraitsForm.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Workbook.h"

namespace {

// The loops over query results run as long as Step returns this value; another result ends them.
constexpr int StepRow = TDISQLite3Statement::StepRow;
// The text of a cell before the edit that is being validated.
constexpr int OrigValueRole = Qt::UserRole + 1;

}  // namespace

TformManageTraits::TformManageTraits(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formManageTraits"), parent)
{
    setWindowTitle(Caption);
    resize(900, 560);
    auto* client = new QVBoxLayout(RzPanel1);
    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Search taxon"), RzPanel1));
    edtSearch = new QLineEdit(RzPanel1);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    btnSearch = new QToolButton(RzPanel1);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setText(QStringLiteral("Find"));
    top->addWidget(edtSearch, 1);
    top->addWidget(btnSearch);
    top->addWidget(new QLabel(QStringLiteral("Add taxon"), RzPanel1));
    cmxAddTaxon = new QComboBox(RzPanel1);
    cmxAddTaxon->setObjectName(QStringLiteral("cmxAddTaxon"));
    cmxAddTaxon->setEditable(true);
    // Typed text must not become an item on Enter, because AddTaxonTextChanged takes a non-empty
    // combo as a sign that the taxa are already loaded.
    cmxAddTaxon->setInsertPolicy(QComboBox::NoInsert);
    cmxAddTaxon->setMinimumWidth(250);
    top->addWidget(cmxAddTaxon);
    client->addLayout(top);

    Table = new QTableWidget(RzPanel1);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setColumnCount(FirstTraitColumn);
    Table->setHorizontalHeaderItem(ColName, new QTableWidgetItem(QStringLiteral("Taxon")));
    Table->setColumnWidth(0, 16);
    Table->setColumnWidth(ColTaxonID, 0);
    // The hidden column carries the taxon id of each row. It moves along when rows are sorted, so
    // edits and imports can find the taxon without knowing the row's original place.
    Table->setColumnHidden(ColTaxonID, true);
    Table->setColumnWidth(ColName, 200);
    Table->horizontalHeader()->setSectionsMovable(true);
    Table->verticalHeader()->setSectionsMovable(true);
    client->addWidget(Table, 1);

    btnImportExport = new QToolButton(RzPanel2);
    btnImportExport->setObjectName(QStringLiteral("btnImportExport"));
    btnImportExport->setText(QStringLiteral("Import/Export"));
    btnImportExport->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(btnImportExport);
    actExport = menu->addAction(QStringLiteral("Export to Excel file"));
    actExport->setObjectName(QStringLiteral("actExport"));
    actImport = menu->addAction(QStringLiteral("Import from Excel file"));
    actImport->setObjectName(QStringLiteral("actImport"));
    btnImportExport->setMenu(menu);
    // The cast is unchecked and relies on RzPanel2 having a horizontal layout.
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(1, btnImportExport);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    SetSaveAction(actSave);

    connect(actSave, &QAction::triggered, this, [this] { Guarded([&] { Save(); }); });
    connect(actExport, &QAction::triggered, this, [this] { Guarded([&] { ExportToExcel(); }); });
    connect(actImport, &QAction::triggered, this, [this] { Guarded([&] { ImportFromExcel(); }); });
    connect(btnSearch, &QToolButton::clicked, this, [this] { Guarded([&] { Search(); }); });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] { Guarded([&] { Search(); }); });
    connect(cmxAddTaxon, &QComboBox::editTextChanged, this, [this](const QString& text) {
        Guarded([&] { AddTaxonTextChanged(text); });
    });
    // The activated signal comes from a choice by the user, not from index changes made in code,
    // so filling the combo does not add a taxon by itself.
    connect(cmxAddTaxon, &QComboBox::activated, this,
            [this](int index) { Guarded([&] { AddTaxonChosen(index); }); });
    // This signal also fires when code changes a cell, so CellChanged has to tell the two apart
    // with FFilling.
    connect(Table, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { Guarded([&] { CellChanged(item); }); });
    connect(Table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The columns in front of the taxon name do not sort.
        if (column < ColName) return;
        ui::WaitCursor wait;
        const Qt::SortOrder order =
            Table->horizontalHeader()->sortIndicatorSection() == column
                ? (Table->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder
                       ? Qt::DescendingOrder
                       : Qt::AscendingOrder)
                : (column == ColName ? Qt::AscendingOrder : Qt::DescendingOrder);
        Table->horizontalHeader()->setSortIndicatorShown(true);
        Table->horizontalHeader()->setSortIndicator(column, order);
        // Sorting reorders the rows themselves. Row numbers are therefore not stable while the
        // form is open, and pending changes refer to taxon and field ids instead.
        Table->sortItems(column, order);
    });
}

void TformManageTraits::Guarded(const std::function<void()>& action)
{
    GeneralFunctions::ShowingErrors([&] { action(); });
}

void TformManageTraits::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    // A dialog can be shown again, for instance after being hidden; refilling then would drop
    // edits from the table that are still pending in FChanges.
    if (FShown) return;
    FShown = true;
    // Lets the window paint before the table is filled, with user input held back so that nothing
    // can be clicked in the half-built form.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Guarded([&] { FillTable(); });
}

// ------------------------------------------------------------------------------ table

int TformManageTraits::RowOfTaxon(int taxonID) const
{
    // Compares the ids as numbers in the hidden column and gives -1 when the taxon has no row.
    for (int r = 0; r < Table->rowCount(); ++r) {
        const QTableWidgetItem* item = Table->item(r, ColTaxonID);
        if (item && item->text().toInt() == taxonID) return r;
    }
    return -1;
}

int TformManageTraits::FieldOfColumn(int column) const
{
    // The field id sits in the header item, put there by FillTable. A column without a header
    // gives -1; the taxon column has a header but no stored id and gives 0.
    const QTableWidgetItem* header = Table->horizontalHeaderItem(column);
    return header ? header->data(Qt::UserRole).toInt() : -1;
}

int TformManageTraits::ColumnOfField(int fieldID) const
{
    // The search starts at the first trait column, so the fixed columns can never be returned; -1
    // means that the field has no column.
    for (int c = FirstTraitColumn; c < Table->columnCount(); ++c)
        if (FieldOfColumn(c) == fieldID) return c;
    return -1;
}

void TformManageTraits::SetCell(int row, int column, const QString& text, bool bold)
{
    // The table takes ownership of the new item and deletes the one it replaces, so pointers to
    // the old item must not be kept across this call.
    auto* item = new QTableWidgetItem(text);
    // Stores the text a second time as the reference value; CellChanged compares against it to see
    // whether an edit changed anything.
    item->setData(OrigValueRole, text);
    // Marker, taxon id and name stay read-only; just the trait cells can be edited.
    if (column < FirstTraitColumn) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    Table->setItem(row, column, item);
}

void TformManageTraits::AppendTaxonRow(int taxonID, const QString& name, bool inUse)
{
    const int row = Table->rowCount();
    Table->insertRow(row);
    SetCell(row, 0, QString(), false);
    SetCell(row, ColTaxonID, QString::number(taxonID), false);
    SetCell(row, ColName, name, inUse);
    // Empty cells get an item as well. ImportFromExcel skips places without one, so a value for
    // such a cell would otherwise be lost.
    for (int c = FirstTraitColumn; c < Table->columnCount(); ++c) SetCell(row, c, QString(), false);
}

void TformManageTraits::FillTable()
{
    ui::WaitCursor wait;
    FFilling = true;
    // Switches change tracking and painting back on even when a query throws halfway; with
    // FFilling left true, later edits would be ignored.
    struct Resume {
        TformManageTraits* Form;
        ~Resume()
        {
            Form->FFilling = false;
            Form->Table->setUpdatesEnabled(true);
        }
    } resume{this};
    Table->setUpdatesEnabled(false);
    // Dropping all rows and trait columns first makes the method repeatable, since the loops below
    // append to what is there.
    Table->setRowCount(0);
    Table->setColumnCount(FirstTraitColumn);
    TDISQLite3Database& db = MainWindow().Db().DBMain;

    // No fixed limit: every trait field and every taxon with a value gets its column and row.
    auto fields = db.Prepare(QStringLiteral(
        "SELECT ID, FieldName, Description FROM Fields WHERE FieldDomainID = 3 ORDER BY 1"));
    const QFontMetrics metrics(Table->horizontalHeader()->font());
    while (fields->Step() == StepRow) {
        const int column = Table->columnCount();
        Table->setColumnCount(column + 1);
        QString title = fields->Column_Str(2);
        // The description serves as title, and the field name stands in when it is empty. Import
        // compares these titles, so a changed description makes older workbooks fail to match.
        if (title.isEmpty()) title = fields->Column_Str(1);
        auto* header = new QTableWidgetItem(title);
        header->setData(Qt::UserRole, fields->Column_Int(0));
        Table->setHorizontalHeaderItem(column, header);
        // Title width plus 26 pixels: a title 70 pixels wide gets a column of 96.
        Table->setColumnWidth(column, metrics.horizontalAdvance(title) + 10 + 16);
    }

    // Taxa that occur in observations; their names are shown bold. The set is kept because
    // AddTaxonChosen needs it for rows added later.
    FTaxaInUse.clear();
    auto used = db.Prepare(QStringLiteral("SELECT DISTINCT TaxonID FROM SpeciesObservations"));
    while (used->Step() == StepRow) FTaxaInUse.insert(used->Column_Int(0));

    // Taxa without a trait value get no row here; the user brings them in through the combo box.
    auto taxa = db.Prepare(QStringLiteral(
        "SELECT DISTINCT TraitData.TaxonID, Taxa.ScientificName FROM TraitData INNER JOIN Taxa "
        "ON TraitData.TaxonID = Taxa.ID WHERE Taxa.TaxonListID = ? ORDER BY 2"));
    taxa->Bind_Int(1, FTaxonListID);
    QHash<int, int> rowOf;
    while (taxa->Step() == StepRow) {
        const int id = taxa->Column_Int(0);
        // The row count before the append is the index the new row will get: 0 for the first
        // taxon, 1 for the next. The map holds while this method appends rows without sorting
        // them.
        rowOf.insert(id, Table->rowCount());
        AppendTaxonRow(id, taxa->Column_Str(1), FTaxaInUse.contains(id));
    }
    QHash<int, int> columnOf;
    for (int c = FirstTraitColumn; c < Table->columnCount(); ++c) columnOf.insert(FieldOfColumn(c), c);

    auto values = db.Prepare(QStringLiteral(
        "SELECT TaxonID, FieldID, Value FROM TraitData INNER JOIN Taxa ON Taxa.ID = "
        "TraitData.TaxonID WHERE Taxa.TaxonListID = ?"));
    values->Bind_Int(1, FTaxonListID);
    while (values->Step() == StepRow) {
        // The two maps place each value without a search through the table. A value whose field
        // has no column here, for example from another field domain, is passed over.
        const auto row = rowOf.constFind(values->Column_Int(0));
        const auto column = columnOf.constFind(values->Column_Int(1));
        if (row == rowOf.constEnd() || column == columnOf.constEnd()) continue;
        SetCell(*row, *column, values->Column_Str(2), false);
    }
}

void TformManageTraits::CellChanged(QTableWidgetItem* item)
{
    // Stops changes made by the code itself and those in the fixed columns.
    if (FFilling || !item || item->column() < FirstTraitColumn) return;
    const QString before = item->data(OrigValueRole).toString();
    QString text = item->text();
    if (text == before) return;
    // Accepts a decimal comma: "3,5" becomes "3.5" when the result reads as a number, while "tall,
    // thin" keeps its comma. Only the first comma is replaced, and in a copy, so text that is no
    // number stays as typed.
    QString dotted = text;
    const int comma = dotted.indexOf(QLatin1Char(','));
    if (comma >= 0) dotted[comma] = QLatin1Char('.');
    if (GeneralFunctions::IsFloatText(dotted)) text = dotted;
    // Setting the text, the role data and the font each fire itemChanged again; without the flag
    // this method would call itself and handle its own corrections.
    FFilling = true;
    item->setText(text);
    item->setData(OrigValueRole, text);
    QFont font = item->font();
    // Bold marks a cell with a value that has been changed in this session.
    font.setBold(true);
    item->setFont(font);
    FFilling = false;
    const int taxon = Table->item(item->row(), ColTaxonID)->text().toInt();
    // Changes are appended, not merged: editing one cell twice leaves two entries, and Save stores
    // them in this order, the later one last. A cleared cell is recorded with empty text.
    FChanges.push_back({FieldOfColumn(item->column()), taxon, text});
}

void TformManageTraits::Search()
{
    const QString text = edtSearch->text();
    if (text.isEmpty() || Table->rowCount() == 0) return;
    // Goes on below the current row, so pressing Find again moves to the next match. Without a
    // current row currentRow is -1 and the search starts at row 0.
    for (int r = Table->currentRow() + 1; r < Table->rowCount(); ++r) {
        const QTableWidgetItem* name = Table->item(r, ColName);
        if (name && name->text().startsWith(text, Qt::CaseInsensitive)) {
            Table->setCurrentCell(r, ColName);
            Table->scrollToItem(name, QAbstractItemView::PositionAtCenter);
            return;
        }
    }
    // Nothing found further down: the selection returns to the top without a message.
    Table->setCurrentCell(0, ColName);
    Table->scrollToTop();
}

void TformManageTraits::AddTaxonTextChanged(const QString& text)
{
    // The taxa are fetched once, at the moment the text has exactly AddTaxonLength characters.
    // Further typing works on the loaded items until a choice empties the combo again.
    if (text.size() != AddTaxonLength || cmxAddTaxon->count() > 0) return;
    MainWindow().Db().GetTaxa(FTaxonListID, FTaxonList, true, false, text);
    // Adding items and setting the text would fire editTextChanged and enter this method again.
    const QSignalBlocker block(cmxAddTaxon);
    for (const auto& taxon : FTaxonList)
        if (taxon.Object) cmxAddTaxon->addItem(taxon.Object->Name, taxon.Object->ID);
    // Adding the first item to an empty combo makes it current and overwrites the edit field, so
    // the user's text is put back.
    cmxAddTaxon->setEditText(text);
    if (cmxAddTaxon->count() > 0 && isVisible()) cmxAddTaxon->showPopup();
}

void TformManageTraits::AddTaxonChosen(int index)
{
    if (index < 0 || index >= cmxAddTaxon->count()) return;
    // Name and id are copied before the combo is cleared below, which deletes the items they come
    // from.
    const QString name = cmxAddTaxon->itemText(index);
    const int id = cmxAddTaxon->itemData(index).toInt();
    bool present = false;
    // Rows are compared by name, not by id, so a second taxon with the same scientific name also
    // counts as present.
    for (int r = 0; r < Table->rowCount() && !present; ++r)
        present = Table->item(r, ColName) && Table->item(r, ColName)->text() == name;
    {
        // Emptying the combo lets the next typed text load its own taxa. The signals are blocked
        // so that the cleared edit field does not call AddTaxonTextChanged.
        const QSignalBlocker block(cmxAddTaxon);
        FTaxonList.clear();
        cmxAddTaxon->clear();
    }
    if (present) {
        GeneralFunctions::ShowWarning(AlreadyPresent);
        return;
    }
    FFilling = true;
    // The new row alone is no pending change; it reaches the database when a trait value is
    // entered in it and saved.
    AppendTaxonRow(id, name, FTaxaInUse.contains(id));
    FFilling = false;
    // The appended row is the last one; making it current brings it into view for typing.
    Table->setCurrentCell(Table->rowCount() - 1, ColName);
}

// ------------------------------------------------------------------------------ workbook

void TformManageTraits::ExportToExcel()
{
    const QString fileName = ui::Dialogs().SaveFileName(
        QStringLiteral("Export"), workbook::WritableFilter(Filter), QStringLiteral("Traits.xlsx"));
    if (fileName.isEmpty()) return;
    ui::WaitCursor wait;
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    // Text that parses as a number with a decimal point is written as a number, so that the
    // spreadsheet can calculate with it; everything else, empty cells included, is written as
    // text.
    auto put = [&](int row, int col, const QString& text) {
        double number = 0;
        if (!text.isEmpty() && GeneralFunctions::TryStrToFloatDot(text, number))
            sheet.SetNumber(row, col, number);
        else
            sheet.SetText(row, col, text);
    };
    // The empty marker column 0 is left out, so sheet columns lie one to the left of the table's.
    // Sheet row 0 holds the titles and row 1 the field ids, so the values start at row 2: table
    // row 0, column 1 lands in sheet row 2, column 0. ImportFromExcel relies on this layout.
    for (int c = 1; c < Table->columnCount(); ++c) {
        if (c >= FirstTraitColumn) {
            sheet.SetText(0, c - 1, Table->horizontalHeaderItem(c)->text());
            sheet.SetNumber(1, c - 1, FieldOfColumn(c));
        }
        for (int r = 0; r < Table->rowCount(); ++r) {
            const QTableWidgetItem* item = Table->item(r, c);
            put(r + 2, c - 1, item ? item->text() : QString());
        }
    }
    sheet.FitColumns(1.2);
    GeneralFunctions::SaveWorkbook(book, fileName, QString());
}

void TformManageTraits::ImportFromExcel()
{
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Import"), Filter, QString());
    if (fileName.isEmpty()) return;
    ui::WaitCursor wait;
    // The changes of this import join the pending ones only when the whole file matched; a
    // failed import keeps the edits made before it.
    std::vector<std::pair<QTableWidgetItem*, TChange>> found;
    {
        const workbook::Workbook book = workbook::Workbook::Load(fileName);
        // A workbook without sheets ends the import silently, with nothing changed.
        if (book.SheetCount() == 0) return;
        const workbook::Sheet& sheet = book.SheetAt(0);
        // The names must stand in the same order as in the table now: sheet row 2 against table
        // row 0, row 3 against row 1. Sorting the table after an export can thus make the import
        // fail. A sheet with fewer rows than the table is accepted.
        for (int r = 2; r < sheet.RowCount(); ++r) {
            const QString name = sheet.Text(r, ColName - 1);
            const int row = r - 2;
            const QTableWidgetItem* mine = row < Table->rowCount() ? Table->item(row, ColName)
                                                                   : nullptr;
            if (!mine || mine->text() != name)
                throw std::runtime_error(NameMismatch.arg(name).toStdString());
        }
        // The trait columns are checked in the same way by title, shifted by one: sheet column c
        // belongs to table column c + 1. The field ids in sheet row 1 are not read.
        for (int c = FirstTraitColumn - 1; c < sheet.ColCount(); ++c) {
            const QString title = sheet.Text(0, c);
            const QTableWidgetItem* mine =
                c + 1 < Table->columnCount() ? Table->horizontalHeaderItem(c + 1) : nullptr;
            if (!mine || mine->text() != title)
                throw std::runtime_error(FieldMismatch.arg(title).toStdString());
        }
        // Runs after both checks, so each sheet row and column is known to have its partner in the
        // table.
        for (int r = 2; r < sheet.RowCount(); ++r) {
            const int row = r - 2;
            const int taxon = Table->item(row, ColTaxonID)->text().toInt();
            for (int c = FirstTraitColumn - 1; c < sheet.ColCount(); ++c) {
                QTableWidgetItem* item = Table->item(row, c + 1);
                const QString value = sheet.Text(r, c);
                // Differences are found by comparing text. An empty sheet cell over a filled table
                // cell counts as a change too and will clear the value.
                if (item && item->text() != value)
                    found.push_back({item, TChange{FieldOfColumn(c + 1), taxon, value}});
            }
        }
    }
    // The cells are written here and their changes recorded by hand; with the flag off,
    // CellChanged would record each of them a second time.
    FFilling = true;
    for (auto& [item, change] : found) {
        item->setText(change.Value);
        // The imported text becomes the new reference value, so a later edit in this cell is
        // compared with it and not with the value from before the import.
        item->setData(OrigValueRole, change.Value);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        FChanges.push_back(change);
    }
    FFilling = false;
    // The number covers all pending changes, so edits made by hand before the import are counted
    // as well.
    GeneralFunctions::ShowInfo(ChangesDetected.arg(FChanges.size()));
}

// ------------------------------------------------------------------------------ save, close

void TformManageTraits::Save()
{
    TmodDb& db = MainWindow().Db();
    {
        // All or nothing: a failing value leaves the table and the pending changes as they are.
        sqlite::Transaction transaction(db.DBMain);
        // Stored in the order in which they were made, so that for a cell changed twice the last
        // value is written last.
        for (const TChange& change : FChanges)
            db.StoreTraitDataRecord(change.TaxonID, change.FieldID, change.Value);
        transaction.Commit();
    }
    // Saving without changes closes the form but does not report anything as saved.
    if (!FChanges.empty()) FIsSaved = true;
    // Cleared after the commit, so a failure above keeps the changes for another try.
    FChanges.clear();
    accept();
}

void TformManageTraits::done(int result)
{
    // Cancel and the close button also end here, through reject. Returning without calling the
    // base class keeps the form open with its edits; an accepted close, as from Save, is not
    // questioned.
    if (result != QDialog::Accepted && !FChanges.empty() &&
        !GeneralFunctions::AskYesNo(DiscardQuestion))
        return;
    TformBaseSave::done(result);
}
