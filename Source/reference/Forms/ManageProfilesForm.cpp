/*
 * Edits field profiles: the profiles on the left, and on the right the fields of the shown one
 * with their ticks. Choosing a profile runs ProfileRowChanged, which offers to store pending edits
 * and then loads the fields through ShowProfileData; SaveProfileData writes the grid back in row
 * order. FShownProfile holds the ID whose fields are on the right, or -1 for a profile not stored
 * yet. FChanged marks unsaved edits, and FFilling keeps the grid handlers quiet while code fills
 * cells. Profiles also travel to and from workbooks, whose column order ExportProfile and
 * ImportProfile share.
 */
#include "ManageProfilesForm.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/PickLists.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/ui/TableItems.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"

namespace {

// A domain without a word gives an empty text, so its cell stays blank.
QString DomainWord(int domain)
{
    switch (domain) {
        case doHeaderData:
            return QStringLiteral("Header");
        case doSpeciesData:
            return QStringLiteral("Species");
        case doTraitData:
            return QStringLiteral("Trait");
        default:
            return {};
    }
}

// A cell without an item counts as not ticked, which covers the blank rows that pad the grid.
bool Checked(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Cells of a profile workbook row; a value of the wrong kind names its row and column.
class ProfileRow {
public:
    // The cells are held by reference, so the object must not outlive the vector or be used after
    // the next row has been read. ImportProfile makes a new one for each row.
    ProfileRow(int row, const std::vector<workbook::Cell>& cells) : FRow(row), FCells(cells) {}

    QString Text(int col) const { return Cell(col).Display().trimmed(); }
    double Number(int col) const
    {
        const workbook::Cell& c = Cell(col);
        if (c.Type() == workbook::CellType::Number) return c.Number();
        bool ok = false;
        // Text is accepted when it parses as a number in the C locale: " 2 " gives 2, while "2,5"
        // and blank text fail with the position of the cell.
        const double n = c.Display().trimmed().toDouble(&ok);
        if (!ok) Fail(col, QStringLiteral("is not a number"));
        return n;
    }
    bool Logical(int col) const
    {
        const workbook::Cell& c = Cell(col);
        // Number() serves both kinds of cell: 0 is false and any other value true. Text must be
        // TRUE or FALSE in any case, so "true" passes and "yes" throws.
        if (c.Type() == workbook::CellType::Boolean || c.Type() == workbook::CellType::Number)
            return c.Number() != 0;
        const QString text = c.Display().trimmed();
        if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return true;
        if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return false;
        Fail(col, QStringLiteral("is not a logical value (TRUE or FALSE)"));
        return false;
    }
    // Turns zero-based positions into those a spreadsheet shows: row 0 and column 3 give "Row 1,
    // column D". The cell text and the reason go in together in the last arg call, so a "%4" in
    // the cell is left as it is.
    [[noreturn]] void Fail(int col, const QString& what) const
    {
        throw std::runtime_error(QStringLiteral("Row %1, column %2: '%3' %4")
                                     .arg(FRow + 1)
                                     .arg(QChar(QLatin1Char('A').unicode() + col))
                                     .arg(Cell(col).Display(), what)
                                     .toStdString());
    }

private:
    const workbook::Cell& Cell(int col) const
    {
        // Rows may be shorter than the columns asked for, and a missing cell then reads as an
        // empty one. It is static because the caller receives a reference that has to stay valid.
        static const workbook::Cell empty;
        return col < int(FCells.size()) ? FCells[size_t(col)] : empty;
    }
    int FRow;
    const std::vector<workbook::Cell>& FCells;
};

}  // namespace

TformManageProfiles::TformManageProfiles(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formManageProfiles"), parent)
{
    setWindowTitle(Caption);
    resize(800, 500);
    auto* layout = new QVBoxLayout(RzPanel1);
    auto* splitter = new QSplitter(Qt::Horizontal, RzPanel1);
    layout->addWidget(splitter);
    auto button = [this](QHBoxLayout* row, QWidget* owner, const char* name,
                         const QString& caption) {
        auto* b = new QPushButton(caption, owner);
        b->setObjectName(QLatin1String(name));
        // Without this, Enter in the dialog could press a button when it was meant to finish a
        // profile name.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    gridProfiles = new QTableWidget(0, 2, left);
    gridProfiles->setObjectName(QStringLiteral("gridProfiles"));
    gridProfiles->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Profile name")});
    gridProfiles->setColumnWidth(0, 35);
    gridProfiles->horizontalHeader()->setStretchLastSection(true);
    gridProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    leftLayout->addWidget(gridProfiles, 1);
    panelProfileButtons = new QWidget(left);
    auto* profileButtons = new QHBoxLayout(panelProfileButtons);
    btnAddProfile = button(profileButtons, panelProfileButtons, "btnAddProfile",
                           QStringLiteral("Add profile"));
    btnDeleteProfile = button(profileButtons, panelProfileButtons, "btnDeleteProfile",
                              QStringLiteral("Delete profile"));
    leftLayout->addWidget(panelProfileButtons);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    gridProfileData = new QTableWidget(0, 7, right);
    gridProfileData->setObjectName(QStringLiteral("gridProfileData"));
    gridProfileData->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("FieldID"), QStringLiteral("Domain"),
         QStringLiteral("Data field"), QStringLiteral("Show"), QStringLiteral("Mandatory"),
         QStringLiteral("ReadOnly")});
    const int widths[] = {0, 40, 70, 160, 60, 60, 60};
    for (int c = 0; c < 7; ++c) gridProfileData->setColumnWidth(c, widths[c]);
    // The column is hidden but needed: its ID tells a stored row, to be updated, from a new one,
    // to be inserted.
    gridProfileData->setColumnHidden(colID, true);
    gridProfileData->setSelectionMode(QAbstractItemView::SingleSelection);
    gridProfileData->setDragDropMode(QAbstractItemView::InternalMove);
    gridProfileData->installEventFilter(this);
    rightLayout->addWidget(gridProfileData, 1);
    auto* fieldButtons = new QHBoxLayout();
    btnAddField = button(fieldButtons, right, "btnAddField", QStringLiteral("Add field"));
    btnDeleteField = button(fieldButtons, right, "btnDeleteField", QStringLiteral("Delete field"));
    btnFlip = button(fieldButtons, right, "btnFlip",
                     QStringLiteral("Flip selection of non-standard fields"));
    btnSave = button(fieldButtons, right, "btnSave", QStringLiteral("&Save profile"));
    btnImportExport = new QToolButton(right);
    btnImportExport->setObjectName(QStringLiteral("btnImportExport"));
    btnImportExport->setText(QStringLiteral("Import / Export"));
    btnImportExport->setPopupMode(QToolButton::InstantPopup);
    auto* importExport = new QMenu(btnImportExport);
    actExportProfile = importExport->addAction(QStringLiteral("Export profile"));
    actExportProfile->setObjectName(QStringLiteral("actExportProfile"));
    actImportProfile = importExport->addAction(QStringLiteral("Import profile"));
    actImportProfile->setObjectName(QStringLiteral("actImportProfile"));
    btnImportExport->setMenu(importExport);
    fieldButtons->addWidget(btnImportExport);
    rightLayout->addLayout(fieldButtons);
    connect(actExportProfile, &QAction::triggered, this,
            [this] { Guarded([&] { ExportProfile(); }); });
    connect(actImportProfile, &QAction::triggered, this,
            [this] { Guarded([&] { ImportProfile(); }); });

    connect(gridProfiles, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { Guarded([&] { ProfileNameChanged(item); }); });
    connect(gridProfiles, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                Guarded([&] { ProfileRowChanged(row, previous); });
            });
    // itemChanged is also emitted when code sets a cell, so FFilling separates loading from edits
    // by the user.
    connect(gridProfileData, &QTableWidget::itemChanged, this, [this] {
        if (!FFilling) FChanged = true;
    });
    connect(btnAddProfile, &QPushButton::clicked, this, [this] { Guarded([&] { AddProfile(); }); });
    connect(btnDeleteProfile, &QPushButton::clicked, this,
            [this] { Guarded([&] { DeleteProfile(); }); });
    connect(btnAddField, &QPushButton::clicked, this, [this] {
        gridProfileData->setFocus();
        Guarded([&] { PickFields(); });
    });
    connect(btnDeleteField, &QPushButton::clicked, this, [this] { Guarded([&] { DeleteField(); }); });
    connect(btnFlip, &QPushButton::clicked, this,
            [this] { Guarded([&] { FlipNonStandardFields(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Guarded([&] { SaveProfile(); }); });

    TmodDb& db = MainWindow().Db();
    // Without a connection FFields stays empty, and PickFields then has no fields to list.
    if (db.DBMain.Connected()) {
        FForeignKeys.emplace(db.DBMain);
        db.GetAllFields(FFields);
    }
}

TformManageProfiles::~TformManageProfiles() = default;

void TformManageProfiles::Guarded(const std::function<void()>& action)
{
    GeneralFunctions::ShowingErrors(action);
}

// Gives -1 for a negative row, a cell without an item or text that is not a whole number. Callers
// test for values above 0, so blank rows and rows not yet stored take the same path.
int TformManageProfiles::CellID(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = row >= 0 ? grid->item(row, column) : nullptr;
    bool ok = false;
    const int id = item ? item->text().toInt(&ok) : -1;
    return ok ? id : -1;
}

void TformManageProfiles::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // A window can be shown more than once; the lists are loaded the first time only, so later
    // shows do not overwrite edits.
    if (FShown) return;
    FShown = true;
    Guarded([&] {
        FillProfiles();
        // -1 leaves the user free to choose. Any other ID ties the window to that profile: its row
        // is selected, its fields are shown, and the profile list and its buttons are disabled.
        if (FProfileID == -1) return;
        for (int r = 0; r < gridProfiles->rowCount(); ++r)
            if (CellID(gridProfiles, r, 0) == FProfileID) {
                gridProfiles->setCurrentCell(r, 1);
                gridProfiles->scrollToItem(gridProfiles->item(r, 1),
                                           QAbstractItemView::PositionAtCenter);
            }
        ShowProfileData(FProfileID);
        gridProfiles->setEnabled(false);
        panelProfileButtons->setEnabled(false);
    });
}

void TformManageProfiles::FillProfiles()
{
    FFilling = true;
    TOwnedList<TProfile> profiles;
    MainWindow().Db().GetProfiles(profiles);
    gridProfiles->setRowCount(0);
    for (const auto& p : profiles) {
        const int r = gridProfiles->rowCount();
        gridProfiles->insertRow(r);
        gridProfiles->setItem(r, 0, ui::TextItem(QString::number(p->ID), false));
        gridProfiles->setItem(r, 1, ui::TextItem(p->Name, true));
    }
    // An empty list still gets one row, in which a first name can be typed. It has no ID, so
    // StoreProfileName inserts it as a new profile.
    if (gridProfiles->rowCount() == 0) gridProfiles->setRowCount(1);
    // FFilling is still set, so ProfileRowChanged ignores this selection and the fields are loaded
    // explicitly below.
    gridProfiles->setCurrentCell(0, 1);
    FFilling = false;
    const int first = CellID(gridProfiles, 0, 0);
    if (first > 0) {
        FProfileID = FProfileID == -1 ? -1 : FProfileID;
        ShowProfileData(first);
    } else {
        gridProfileData->setRowCount(2);
        FShownProfile = -1;
    }
}

void TformManageProfiles::ShowProfileData(int profileID)
{
    // Setting the cells would otherwise mark the freshly loaded profile as changed.
    FFilling = true;
    TOwnedList<TProfileData> rows;
    MainWindow().Db().GetProfileData(profileID, rows);
    gridProfileData->clearContents();
    gridProfileData->setRowCount(0);
    for (const auto& d : rows) {
        const int r = gridProfileData->rowCount();
        gridProfileData->insertRow(r);
        gridProfileData->setItem(r, colID, ui::TextItem(QString::number(d->ID), false));
        gridProfileData->setItem(r, colFieldID, ui::TextItem(QString::number(d->FieldID), false));
        gridProfileData->setItem(r, colDomain, ui::TextItem(DomainWord(d->FieldDomain), false));
        gridProfileData->setItem(r, colField, ui::TextItem(d->Description, false));
        gridProfileData->setItem(r, colShow, ui::CheckItem(d->Show));
        gridProfileData->setItem(r, colMandatory, ui::CheckItem(d->Mandatory));
        gridProfileData->setItem(r, colReadOnly, ui::CheckItem(d->ReadOnly));
    }
    // The grid keeps at least two rows. The padding rows have no items, so CellID gives -1 for
    // them, and saving and exporting pass over them.
    if (gridProfileData->rowCount() < 2) gridProfileData->setRowCount(2);
    // From here on this is the profile that SaveProfileData writes to.
    FShownProfile = profileID;
    FFilling = false;
}

void TformManageProfiles::ProfileRowChanged(int row, int previous)
{
    // The signal also comes for a move to another column in the same row, which must not reload
    // the fields.
    if (FFilling || row == previous) return;
    if (FChanged) {
        // The selection has already moved on, but the right grid still holds the previous profile,
        // and FShownProfile still names it. The save therefore has to come before ShowProfileData.
        // On a No the edits are dropped.
        if (GeneralFunctions::AskYesNo(SaveQuestion)) SaveProfileData();
        FChanged = false;
    }
    const int id = CellID(gridProfiles, row, 0);
    if (id > 0) {
        if (FProfileID != -1) FProfileID = id;
        ShowProfileData(id);
    }
}

void TformManageProfiles::ProfileNameChanged(QTableWidgetItem* item)
{
    if (FFilling || item->column() != 1) return;
    const QString name = item->text().trimmed();
    // An empty name skips the comparison and is ignored later by StoreProfileName. Names are
    // compared trimmed and without regard to case, so "Forest " clashes with "FOREST".
    for (int r = 0; !name.isEmpty() && r < gridProfiles->rowCount(); ++r) {
        const QTableWidgetItem* other = gridProfiles->item(r, 1);
        if (r == item->row() || !other || other->text().trimmed().toUpper() != name.toUpper())
            continue;
        GeneralFunctions::ShowWarning(NameInUse);
        // Clearing the text emits itemChanged again, and FFilling keeps that from re-entering this
        // method. The clashing name is not stored.
        FFilling = true;
        item->setText(QString());
        FFilling = false;
        return;
    }
    StoreProfileName(item->row());
}

// Renames a row that has an ID and inserts one that has none, writing the new ID into the grid so
// that the next call updates the same profile. An empty name stores nothing and returns false.
bool TformManageProfiles::StoreProfileName(int row)
{
    const QTableWidgetItem* item = gridProfiles->item(row, 1);
    const QString name = item ? item->text().trimmed() : QString();
    if (name.isEmpty()) return false;
    TmodDb& db = MainWindow().Db();
    const int id = CellID(gridProfiles, row, 0);
    if (id > 0) {
        db.UpdateProfileRecord(id, name);
    } else {
        const qint64 newID = db.StoreProfileRecord(name);
        if (newID <= 0) throw std::runtime_error("The profile could not be stored");
        FFilling = true;
        gridProfiles->setItem(row, 0, ui::TextItem(QString::number(newID), false));
        FFilling = false;
        // The fields already entered on the right now belong to the new profile, and saving them
        // needs its ID.
        FShownProfile = static_cast<int>(newID);
    }
    FIsSaved = true;
    return true;
}

void TformManageProfiles::AddProfile()
{
    // Keeps ProfileRowChanged from reacting while the new row becomes the current one.
    FFilling = true;
    const int r = gridProfiles->rowCount();
    gridProfiles->insertRow(r);
    gridProfiles->setCurrentCell(r, 1);
    FFilling = false;
    gridProfiles->setFocus();
    gridProfileData->clearContents();
    gridProfileData->setRowCount(2);
    // The row has no ID until its name is stored. FChanged is set at once, so leaving or closing
    // asks whether to save.
    FShownProfile = -1;
    FChanged = true;
}

void TformManageProfiles::DeleteProfile()
{
    const int row = gridProfiles->currentRow();
    const int id = CellID(gridProfiles, row, 0);
    // A row without an ID was never stored, so reloading the list is enough to remove it.
    if (id <= 0) {
        FillProfiles();
        FChanged = false;
        return;
    }
    const QTableWidgetItem* item = gridProfiles->item(row, 1);
    if (GeneralFunctions::AskYesNo(DeleteQuestion.arg(item ? item->text() : QString()))) {
        // False means that the profile was not deleted; the list then stays as it is and a warning
        // follows.
        if (MainWindow().Db().DeleteProfile(id)) {
            FIsSaved = true;
            FillProfiles();
        } else {
            GeneralFunctions::ShowWarning(DeleteRefused);
        }
    }
    FChanged = false;
}

void TformManageProfiles::PickFields()
{
    TPickList list;
    // Two passes over the same list put the header fields before the species fields. Fields of
    // other domains are not offered.
    for (int domain : {int(doHeaderData), int(doSpeciesData)})
        for (int i = 0; i < FFields.Count(); ++i) {
            const TKSField* f = FFields[i];
            if (f->FieldDomainID != domain) continue;
            list.Add(std::make_unique<TPickItem>(
                f->ID, (domain == doHeaderData ? QStringLiteral("[Header] ")
                                               : QStringLiteral("[Species] ")) +
                           f->Description));
        }
    QList<int> ticked;
    bool saved = false;
    {
        TformPickList pick(MainWindow(), this);
        pick.SetCheckboxes(true);
        pick.Fill(list);
        pick.exec();
        saved = pick.Saved();
        // The ticks are read while the dialog still exists, and only their IDs leave the block.
        // AddFields can then show its warnings with the dialog gone.
        for (int r = 0; saved && r < pick.ListView->count(); ++r)
            if (pick.ListView->item(r)->checkState() == Qt::Checked)
                if (const TPickItem* item = pick.PickItem(r)) ticked << item->ID;
    }
    if (!saved) return;
    AddFields(ticked);
}

void TformManageProfiles::AddFields(const QList<int>& fieldIDs)
{
    int appended = 0;
    // With FFilling set, building rows does not touch FChanged; it is set by hand below, once a
    // row has really been added.
    FFilling = true;
    // Drop the empty rows at the end, so that new fields follow the listed ones.
    while (gridProfileData->rowCount() > 0 &&
           !gridProfileData->item(gridProfileData->rowCount() - 1, colField))
        gridProfileData->removeRow(gridProfileData->rowCount() - 1);
    for (int id : fieldIDs) {
        const TKSField* f = FFields.GetItemByID(id);
        if (!f) continue;
        bool listed = false;
        // A field counts as listed when its description matches without regard to case. It is then
        // reported and skipped, and the other picked fields are still added.
        for (int r = 0; r < gridProfileData->rowCount(); ++r) {
            const QTableWidgetItem* item = gridProfileData->item(r, colField);
            if (!item || item->text().toUpper() != f->Description.toUpper()) continue;
            GeneralFunctions::ShowWarning(AlreadySelected.arg(f->Description));
            listed = true;
        }
        if (listed) continue;
        const int r = gridProfileData->rowCount();
        gridProfileData->insertRow(r);
        // No item is set in the ID column, so CellID gives -1 there and SaveProfileData inserts
        // the row instead of updating one.
        gridProfileData->setItem(r, colFieldID, ui::TextItem(QString::number(f->ID), false));
        gridProfileData->setItem(r, colDomain, ui::TextItem(DomainWord(f->FieldDomainID), false));
        gridProfileData->setItem(r, colField, ui::TextItem(f->Description, false));
        gridProfileData->setItem(r, colShow, ui::CheckItem(true));
        gridProfileData->setItem(r, colMandatory, ui::CheckItem(false));
        gridProfileData->setItem(r, colReadOnly, ui::CheckItem(false));
        ++appended;
        FChanged = true;
    }
    if (gridProfileData->rowCount() < 2) gridProfileData->setRowCount(2);
    FFilling = false;
    gridProfileData->setCurrentCell(gridProfileData->rowCount() - 1, colShow);
    if (appended == 0) GeneralFunctions::ShowWarning(SelectOne);
}

void TformManageProfiles::DeleteField()
{
    const int row = gridProfileData->currentRow();
    // Padding rows have no field ID and end here. Rows that have one also have a description cell,
    // which the next step reads without a check.
    if (CellID(gridProfileData, row, colFieldID) <= 0) return;
    const QString description = gridProfileData->item(row, colField)->text();
    if (!GeneralFunctions::AskYesNo(RemoveFieldQuestion.arg(description))) return;
    const int id = CellID(gridProfileData, row, colID);
    // A stored field is deleted from the database at once, without waiting for a save; a field not
    // yet stored only leaves the grid. A later save numbers the remaining rows again, so orders 1
    // and 3 become 1 and 2.
    if (id > 0) {
        MainWindow().Db().DeleteProfileDataRecord(id);
        FChanged = true;
        FIsSaved = true;
    }
    gridProfileData->removeRow(row);
}

void TformManageProfiles::FlipNonStandardFields()
{
    // The fields beyond the standard ones, wherever their rows stand.
    for (int r = 0; r < gridProfileData->rowCount(); ++r) {
        if (CellID(gridProfileData, r, colFieldID) <= LastStandardFieldID) continue;
        QTableWidgetItem* show = gridProfileData->item(r, colShow);
        // Changing the tick emits itemChanged, and that handler sets FChanged, so the flip counts
        // as an unsaved edit without further code here.
        if (show) show->setCheckState(show->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// Writes the rows of the right grid in one transaction. Without a profile ID there is nothing to
// write and the result is true. An error shows a warning and returns false before FChanged is
// cleared, so the edits still count as unsaved.
bool TformManageProfiles::SaveProfileData()
{
    // FShownProfile comes first because the current row may already be another profile when this
    // is called from ProfileRowChanged.
    const int profile = FShownProfile > 0 ? FShownProfile
                                          : CellID(gridProfiles, gridProfiles->currentRow(), 0);
    if (profile <= 0) return true;
    TmodDb& db = MainWindow().Db();
    try {
        ui::WaitCursor wait;
        // When this is true, each field is inserted for the profile, even if its row carries an
        // ID.
        const bool isNew = db.IsNewProfile(profile);
        sqlite::Transaction transaction(db.DBMain);
        // The order counts fields, not grid rows: a field, a blank row and another field get the
        // orders 1 and 2.
        int order = 0;
        for (int r = 0; r < gridProfileData->rowCount(); ++r) {
            const int field = CellID(gridProfileData, r, colFieldID);
            if (field <= 0) continue;
            ++order;
            const int id = CellID(gridProfileData, r, colID);
            const bool show = Checked(gridProfileData, r, colShow);
            const bool mandatory = Checked(gridProfileData, r, colMandatory);
            const bool readOnly = Checked(gridProfileData, r, colReadOnly);
            if (id <= 0 || isNew) {
                // A negative result is thrown, which leaves the block before Commit, so the fields
                // are stored together or not at all.
                if (db.StoreProfileDataRecord(profile, field, order, show, mandatory, readOnly) < 0)
                    throw std::runtime_error(
                        QStringLiteral("Field %1 could not be added").arg(field).toStdString());
            } else {
                db.UpdateProfileDataRecord(id, profile, field, order, show, mandatory, readOnly);
            }
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(SaveError + QString::fromUtf8(e.what()));
        return false;
    }
    FChanged = false;
    FIsSaved = true;
    // The new rows get their ids.
    ShowProfileData(profile);
    return true;
}

bool TformManageProfiles::SaveProfile()
{
    {
        ui::WaitCursor wait;
        // The name goes first, because a new profile gets its ID here and SaveProfileData needs
        // one.
        StoreProfileName(gridProfiles->currentRow());
    }
    if (!SaveProfileData()) return false;
    FChanged = false;
    FIsSaved = true;
    MainWindow().ShowMessageWindow(Saved);
    MainWindow().LastUpdated();
    return true;
}

void TformManageProfiles::ExportProfile()
{
    const QTableWidgetItem* nameItem = gridProfiles->item(gridProfiles->currentRow(), 1);
    const QString fileName = ui::Dialogs().SaveFileName(
        QStringLiteral("Export profile"), workbook::WritableFilter(WorkbookFilter),
        (nameItem ? nameItem->text() : QString()) + QStringLiteral(".xlsx"));
    if (fileName.isEmpty()) return;
    TmodDb& db = MainWindow().Db();
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    int row = 0;
    // The rows come from the grid, so ticks that are not saved yet are exported too.
    for (int r = 0; r < gridProfileData->rowCount(); ++r) {
        const int field = CellID(gridProfileData, r, colFieldID);
        if (field <= 0) continue;
        QString name, type;
        quint16 width = 0, decimals = 0;
        // The sheet holds no IDs and no heading row. ImportProfile finds the field again by name,
        // type and decimals, so columns 0 to 6 must keep the order in which it reads them.
        db.GetFieldInfo(field, name, type, width, decimals);
        sheet.SetText(row, 0, name);
        sheet.SetText(row, 1, type);
        sheet.SetNumber(row, 2, width);
        sheet.SetNumber(row, 3, decimals);
        sheet.SetBoolean(row, 4, Checked(gridProfileData, r, colShow));
        sheet.SetBoolean(row, 5, Checked(gridProfileData, r, colMandatory));
        sheet.SetBoolean(row, 6, Checked(gridProfileData, r, colReadOnly));
        ++row;
    }
    GeneralFunctions::SaveWorkbook(book, fileName, QString());
}

void TformManageProfiles::ImportProfile()
{
    // 1.
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Import profile"), WorkbookFilter, QString());
    if (fileName.isEmpty()) return;
    // Only the last extension is cut off: "plots.v2.xlsx" proposes "plots.v2".
    const QString proposed = QFileInfo(fileName).completeBaseName();
    // 2.
    TmodDb& db = MainWindow().Db();
    QStringList names;
    for (int r = 0; r < gridProfiles->rowCount(); ++r)
        if (const QTableWidgetItem* item = gridProfiles->item(r, 1); item && !item->text().isEmpty())
            names << item->text();
    QString name;
    GeneralFunctions::InputCombo(ImportCaption, ImportPrompt.arg(proposed), names, name, proposed);
    name = name.trimmed();
    // An empty name ends the import before anything has been written.
    if (name.isEmpty()) return;
    bool isNew = true;
    // A name that differs only in case counts as the existing profile, whose fields are then
    // replaced.
    for (const QString& existing : names)
        if (existing.compare(name, Qt::CaseInsensitive) == 0) isNew = false;

    // 3. and 4. in one transaction: a failure leaves the profile as it was.
    QStringList missing;
    qint64 profile = -1;
    {
        ui::WaitCursor wait;
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
        reader->OpenSheet(0);
        sqlite::Transaction transaction(db.DBMain);
        // This is called for an existing name as well, and the ID it returns is used in both
        // cases.
        profile = db.StoreProfileRecord(name);
        if (profile <= 0)
            throw std::runtime_error(
                QStringLiteral("The profile '%1' could not be stored").arg(name).toStdString());
        // The old fields go first, so the profile ends up with those of the workbook and not with
        // a mixture. As this is inside the transaction, a bad cell further on does not lose them.
        if (!isNew) db.DeleteProfileData(int(profile));
        int row = -1;
        std::vector<workbook::Cell> cells;
        while (reader->NextRow(row, cells)) {
            const ProfileRow values(row, cells);
            const QString fieldName = values.Text(0);
            const QString type = values.Text(1);
            values.Number(2);  // the width must be a number; the catalogue has its own
            const double decimals = values.Number(3);
            // The value is cast to quint8 below, where 256 would become 0. The range is tested
            // before the cast to int, so that cast only sees values from 0 to 255; 2.5 then fails
            // because int gives 2.
            if (decimals < 0 || decimals > 255 || decimals != int(decimals))
                values.Fail(3, QStringLiteral("is not a number of decimals (0 to 255)"));
            const bool show = values.Logical(4);
            const bool mandatory = values.Logical(5);
            const bool readOnly = values.Logical(6);
            const int field = db.GetFieldID(fieldName, type, quint8(decimals), 0);
            // An unknown field does not stop the import: its name is collected for the warning at
            // the end and the next row is read. A malformed cell, in contrast, throws and nothing
            // is committed.
            if (field < 0) {
                missing << fieldName;
                continue;
            }
            db.StoreProfileDataRecord(int(profile), field, 2147483647, show, mandatory, readOnly);
        }
        transaction.Commit();
    }
    FChanged = false;
    FIsSaved = true;
    // 5.
    if (isNew) FillProfiles();
    for (int r = 0; r < gridProfiles->rowCount(); ++r)
        if (CellID(gridProfiles, r, 0) == profile) {
            // Keeps the selection from running ProfileRowChanged; the fields are loaded once, by
            // the explicit call after the loop.
            const QSignalBlocker block(gridProfiles);
            gridProfiles->setCurrentCell(r, 1);
        }
    ShowProfileData(int(profile));
    // The warning comes after the commit and the reload, so the imported profile is already on
    // screen when the missing fields are named.
    if (!missing.isEmpty())
        GeneralFunctions::ShowWarning(FieldsMissing.arg(missing.join(QStringLiteral(", "))));
}

void TformManageProfiles::reject()
{
    if (FChanged) {
        // Closing does not pass through Guarded, so errors are caught and shown here, and the
        // window then closes.
        try {
            if (GeneralFunctions::AskYesNo(SaveQuestion)) {
                // As in SaveProfile, the name is stored first, so that a new profile has an ID for
                // its fields.
                StoreProfileName(gridProfiles->currentRow());
                SaveProfileData();
            }
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
        FChanged = false;
    }
    TformBase::reject();
}
