/*
 * Maintains the field definitions of one domain at a time, chosen with radio buttons that reload
 * the grid. Edits in the grid pass through BeforePost, which derives the type letter and checks
 * the name, whereas adding, deleting, harmonising and importing go through dialogs and database
 * calls of their own. Those routes then refresh the set, mark the form as saved and notify the
 * main window. The import first reads and checks the sheet and then stores it in one transaction,
 * and it is open only to managers who are viewing the header domain.
 */
#include "ManageDataFieldsForm.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "AddFieldForm.h"
#include "HarmoniseFieldsForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Reader.h"

namespace {

// Accepts unaccented A to Z only. QChar::isLetter would also let letters such as é into field
// names.
bool IsLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Turns the -1 that ReadSheetInteger gives for an empty cell into a database null.
QVariant Nullable(int value) { return value == -1 ? QVariant() : QVariant(value); }

QVariant TextValue(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

}  // namespace

TformManageDataFields::TformManageDataFields(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageDataFields"), true, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->setText(QStringLiteral("Data fields"));
    radgrpDomains = new ui::RadioGroup(panelRight);
    radgrpDomains->setObjectName(QStringLiteral("radgrpDomains"));
    radgrpDomains->SetItems(
        {QStringLiteral("Header parameters"), QStringLiteral("Species parameters"),
         QStringLiteral("Trait parameters")});
    radgrpDomains->SetItemIndex(0);
    static_cast<QVBoxLayout*>(panelRight->layout())->insertWidget(1, radgrpDomains);
    btnHarmonise = new QPushButton(QStringLiteral("Harmonise"), RzPanel2);
    btnHarmonise->setObjectName(QStringLiteral("btnHarmonise"));
    btnHarmonise->setAutoDefault(false);
    btnHarmonise->setEnabled(MainWindow().AccessRoles().Contains(arManager));
    static_cast<QBoxLayout*>(RzPanel2->layout())->insertWidget(3, btnHarmonise);
    btnImport->show();

    for (int i = 0; i < radgrpDomains->Count(); ++i)
        connect(radgrpDomains->Button(i), &QAbstractButton::clicked, this, [this] {
            Guarded([&] {
                OpenTables(0);
                UpdateImport();
            });
        });
    connect(btnHarmonise, &QPushButton::clicked, this,
            [this] { Guarded([&] { HarmoniseFields(); }); });
    // After the base's own update of the action.
    for (ui::SqlTableModel* set : {ClientDataSet1, ClientDataSet2}) {
        // Qt calls slots in the order in which they were connected, so this one runs after those
        // of the base and decides the final state of the action.
        connect(set, &ui::SqlTableModel::stateChanged, this, [this] { UpdateImport(); });
        connect(set, &QAbstractItemModel::modelReset, this, [this] { UpdateImport(); });
    }

    Db().GetPickLists(FPickLists,
                      {QStringLiteral("FieldGroups"), QStringLiteral("v_Pickup_LookupTables"),
                       QStringLiteral("Units"), QStringLiteral("DataTypes")},
                      Db().DBMain);
    UpdateImport();
}

int TformManageDataFields::Domain() const
{
    // Domains count from 1 and the buttons from 0, so the third button gives 3. With no button
    // chosen, an index of -1 is raised to 0 and gives domain 1.
    return std::max(0, radgrpDomains->ItemIndex()) + 1;
}

void TformManageDataFields::UpdateImport()
{
    // The import stores its rows as header fields, so it is enabled only while that domain is
    // shown; otherwise the new rows would not appear in the grid.
    actImport->setEnabled(MainWindow().AccessRoles().Contains(arManager) && Domain() == 1 &&
                          ClientDataSet2->IsOpen());
}

// Shows its own warning for the first rule that is broken, so callers only have to stop on false.
// COVER_1 passes, 1COVER fails because a digit may not come first, and a name of 11 characters
// fails on length before its characters are looked at.
bool TformManageDataFields::IsValidFieldName(const QString& name)
{
    if (name.size() > 10) {
        GeneralFunctions::ShowWarning(NameTooLong);
        return false;
    }
    if (name.isEmpty()) {
        GeneralFunctions::ShowWarning(EmptyName);
        return false;
    }
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool ok = IsLetter(c) || c == QLatin1Char('_') ||
                        (i > 0 && c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!ok) {
            GeneralFunctions::ShowWarning(IllegalCharacter.arg(c));
            return false;
        }
    }
    return true;
}

// Only the three numeric types give N; any other value, also an unknown one, gives C.
QString TformManageDataFields::FieldTypeLetter(int dataTypeID)
{
    switch (dataTypeID) {
        case dtInteger:
        case dtReal:
        case dtNumeric:
            return QStringLiteral("N");
        default:
            return QStringLiteral("C");
    }
}

// Empty text gives -1, which stays distinct from a bad value as long as the floor is 0 or higher.
// Text that is no integer, or lies below the floor, gives the floor: with floor 1, both "abc" and
// "0" give 1, while "7" gives 7.
int TformManageDataFields::ReadSheetInteger(const QString& text, int floor)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return -1;
    bool ok = false;
    const int value = t.toInt(&ok);
    if (!ok || value < floor) return floor;
    return value;
}

void TformManageDataFields::FormShow()
{
    TformManageBase::FormShow();
    DBGrid2->setFocus();
}

void TformManageDataFields::OpenTables(quint8)
{
    ui::SqlTableModel& set = *ClientDataSet2;
    // A pending edit must be settled before Close. The radio button may already point to the new
    // domain here, but the set still holds the rows of the old one, so the edit is saved to or
    // dropped from the right set.
    if (set.HasPendingChange()) {
        if (GeneralFunctions::AskYesNo(SaveDetailsQuestion))
            ApplyUpdates(set);
        else
            set.Cancel();
    }
    ui::WaitCursor wait;
    set.Close();
    OpenSet(set, QStringLiteral("fields"), DetailQuery.arg(Domain()));
    const QFontMetrics metrics(DBGrid2->font());
    for (int c = 0; c < set.FieldCount(); ++c) {
        const QString name = set.Field(c).Name;
        // Every column starts as read-only and as wide as its name plus 26 pixels, so a name of 60
        // pixels gives 86. The calls below then open up chosen columns, and a field without such a
        // call stays read-only.
        DBGrid2->Column(name) = {QString(), metrics.horizontalAdvance(name) + 26,
                                 ui::EditorKind::None, true, {}};
    }
    auto column = [&](const char* field, const QString& title, ui::EditorKind editor,
                      bool readOnly, int width = -1) {
        ui::GridColumn& col = DBGrid2->Column(QLatin1String(field));
        if (!title.isEmpty()) col.Title = title;
        col.Editor = editor;
        col.ReadOnly = readOnly;
        if (width >= 0) col.Width = width;
    };
    column("FieldGroupID", {}, ui::EditorKind::Button, false);
    column("LookupTableID", {}, ui::EditorKind::Button, true);
    column("FieldName", QStringLiteral("KS2 fld name"), ui::EditorKind::None, true);
    column("FieldType", QStringLiteral("KS2 fld type"), ui::EditorKind::None, true);
    column("Width", QStringLiteral("KS2 fld width"), ui::EditorKind::None, true);
    column("Decimals", QStringLiteral("KS2 fld decimals"), ui::EditorKind::None, true);
    column("Description", {}, ui::EditorKind::Text, false, 175);
    column("DataTypeID", QStringLiteral("KS3 data type"), ui::EditorKind::Button, true);
    column("UnitID", {}, ui::EditorKind::Button, false);
    column("Mandatory", {}, ui::EditorKind::Text, false);
    column("ReadOnly", {}, ui::EditorKind::Text, false);
    column("ValMin", {}, ui::EditorKind::Text, false);
    column("ValMax", {}, ui::EditorKind::Text, false);
    column("ValIn", {}, ui::EditorKind::Text, false);
    column("Hint", {}, ui::EditorKind::Memo, false);
    column("Metadata", {}, ui::EditorKind::Memo, false);
    DBGrid2->ApplyColumns();
}

// Overwrites FieldType with the letter that follows from DataTypeID, so the two cannot disagree in
// a posted row. The upper-case name is written before it is checked, so it stays in the row even
// when the result is false.
bool TformManageDataFields::BeforePost(ui::SqlTableModel& set)
{
    if (&set != ClientDataSet2) return true;
    set.SetFieldValue(set.FieldIndex(QStringLiteral("FieldType")),
                      FieldTypeLetter(set.CurrentValue(QStringLiteral("DataTypeID")).toInt()));
    const QString name = set.CurrentValue(QStringLiteral("FieldName")).toString().toUpper();
    set.SetFieldValue(set.FieldIndex(QStringLiteral("FieldName")), name);
    return IsValidFieldName(name);
}

void TformManageDataFields::DBNavigator2Click(ui::NavButton button)
{
    if (button == ui::NavButton::Insert) {
        AddFieldDefinition();
        return;
    }
    if (button == ui::NavButton::Delete) {
        DeleteField();
        return;
    }
    TformManageBase::DBNavigator2Click(button);
}

void TformManageDataFields::AddFieldDefinition()
{
    // The row being edited is posted first, because the Refresh after storing reloads the set.
    PostRow(*ClientDataSet2);
    TFieldValues values;
    {
        TformAddField dialog(MainWindow(), this);
        dialog.SetFieldDomain(static_cast<TFieldDomain>(Domain()));
        dialog.SetManageMode(true);
        if (dialog.exec() != QDialog::Accepted) return;
        values = dialog.FieldValues();
    }
    if (values.FieldName.isEmpty()) return;
    double valMin = values.ValMin;
    double valMax = values.ValMax;
    QString valIn = values.ValIn;
    const qint64 id = Db().StoreFieldRecord(
        static_cast<TFieldDomain>(Domain()), values.LookupTableID, values.UnitID, values.Width,
        values.Decimals, values.FieldName, values.FieldType, values.Description,
        static_cast<TKSDataType>(values.DataTypeID), valMin, valMax, valIn, values.Hint,
        values.FieldGroupID, values.Metadata);
    Db().SetFieldFlags(static_cast<int>(id), values.Mandatory, values.ReadOnly);
    ClientDataSet2->Refresh();
    // Refresh reloads the rows, so the new field is searched by its ID to make it current. If it
    // is not found, the last row is taken.
    ClientDataSet2->SetCurrentRow(
        [&] {
            const int f = ClientDataSet2->FieldIndex(QStringLiteral("ID"));
            for (int r = 0; r < ClientDataSet2->RecordCount(); ++r)
                if (ClientDataSet2->Value(r, f).toLongLong() == id) return r;
            return ClientDataSet2->RecordCount() - 1;
        }());
    SetSaved();
    MainWindow().LastUpdated();
}

void TformManageDataFields::DeleteField()
{
    ui::SqlTableModel& set = *ClientDataSet2;
    if (!set.IsOpen() || set.IsEmpty()) return;
    // A row that is still being inserted has nothing stored to delete, so cancelling it is enough
    // and no question is asked.
    if (set.State() == ui::RowState::Insert) {
        set.Cancel();
        return;
    }
    const int id = set.CurrentValue(QStringLiteral("ID")).toInt();
    const QString description = set.CurrentValue(QStringLiteral("Description")).toString();
    const int domain = set.CurrentValue(QStringLiteral("FieldDomainID")).toInt();
    // Header fields up to and including REMARKS are protected by ID. If REMARKS had ID 50, field
    // 50 would be refused and field 51 could go on. Fields of the other domains are not held back
    // by this test.
    if (domain == doHeaderData && id <= Db().GetFieldID(QStringLiteral("REMARKS"), doHeaderData)) {
        GeneralFunctions::ShowWarning(ProtectedField);
        return;
    }
    if (!GeneralFunctions::AskYesNo(DeleteQuestion.arg(description))) return;
    const qint64 values = Db().FieldDataCount(id);
    // Stored values make deletion a matter for managers, since the values go together with the
    // field. Without values the role is not tested.
    if (values > 0 && !MainWindow().AccessRoles().Contains(arManager)) {
        GeneralFunctions::ShowWarning(ManagerOnly.arg(description).arg(values));
        return;
    }
    const int row = set.CurrentRow();
    {
        ui::WaitCursor wait;
        Db().DeleteFieldAndData(id);
    }
    set.Refresh();
    // The row that moved up takes the place of the deleted one. After deleting the last of 10
    // rows, index 9 is lowered to 8.
    set.SetCurrentRow(std::min(row, set.RecordCount() - 1));
    SetSaved();
    MainWindow().LastUpdated();
}

void TformManageDataFields::HarmoniseFields()
{
    ui::SqlTableModel& set = *ClientDataSet2;
    bool succes = false;
    {
        TformHarmoniseFields dialog(MainWindow(), this);
        if (set.IsOpen() && !set.IsEmpty())
            dialog.SetTargetField(TformHarmoniseFields::EntryText(
                set.CurrentValue(QStringLiteral("Description")).toString(),
                set.CurrentValue(QStringLiteral("FieldName")).toString(),
                set.CurrentValue(QStringLiteral("FieldType")).toString()));
        dialog.exec();
        // The outcome is taken from the dialog itself and not from the result of exec, and it has
        // to be read before the dialog goes out of scope.
        succes = dialog.Succes();
    }
    if (!succes) return;
    set.Refresh();
    SetSaved();
    MainWindow().LastUpdated();
    GeneralFunctions::ShowInfo(Harmonised);
}

void TformManageDataFields::ImportFieldDefinitions()
{
    // The action can be disabled while this method is still called directly, so the conditions of
    // UpdateImport are enforced here as well.
    if (!actImport->isEnabled()) return;
    const QString fileName =
        ui::Dialogs().OpenFileName(QStringLiteral("Import"), ImportFilter, QString());
    if (fileName.isEmpty()) return;

    // The whole sheet is read and checked before anything is stored.
    std::vector<std::vector<QString>> rows;
    {
        ui::WaitCursor wait;
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
        reader->OpenSheet(0);
        int row = -1;
        std::vector<workbook::Cell> cells;
        bool titles = false;
        while (reader->NextRow(row, cells)) {
            // Rows count from 0, so 65535 is the last one accepted, which makes 65536 rows with
            // the titles included.
            if (row > 65535) throw std::runtime_error(TooManyRows.toStdString());
            // Empty cells at the end are not counted, so a row is refused for its width only when
            // there is content beyond the last known column.
            int used = static_cast<int>(cells.size());
            while (used > 0 && cells[static_cast<size_t>(used - 1)].IsEmpty()) --used;
            if (used > ImportTitles.size()) {
                GeneralFunctions::ShowError(IncorrectFile);
                return;
            }
            // Each row gets the full number of texts, with empty ones for missing cells, so the
            // code below can index a short row without testing its length.
            std::vector<QString> texts(static_cast<size_t>(ImportTitles.size()));
            for (int c = 0; c < used; ++c)
                texts[static_cast<size_t>(c)] = cells[static_cast<size_t>(c)].Display();
            if (row == 0) {
                // The titles must match in number, order and case. The loop stops at the first
                // difference, and the file is then rejected.
                titles = used == ImportTitles.size();
                for (int c = 0; titles && c < used; ++c)
                    titles = texts[static_cast<size_t>(c)] == ImportTitles[c];
                if (!titles) break;
                continue;
            }
            rows.push_back(std::move(texts));
        }
        // Also true for an empty sheet or one whose first row read is not row 0, as the titles
        // were then never compared.
        if (!titles) {
            GeneralFunctions::ShowError(IncorrectFile);
            return;
        }
    }
    for (const auto& r : rows)
        if (!IsValidFieldName(r[4].trimmed())) return;

    int accepted = 0;
    int declined = 0;
    {
        ui::WaitCursor wait;
        sqlite::Transaction transaction(Db().DBMain);
        for (const auto& r : rows) {
            // Rows with an empty first column are passed over and count neither as accepted nor as
            // declined.
            if (r[0].trimmed().isEmpty()) continue;
            auto real = [](const QString& text) -> QVariant {
                double value = 0;
                if (!GeneralFunctions::TryStrToFloatDot(text.trimmed(), value)) return {};
                return value;
            };
            // The values go to InsertFieldDefinition by position, so their order must stay as it
            // is. The domain is fixed instead of being read from the sheet, r[0] serves only for
            // the test above, and r[1] is not used.
            const QVariantList values{
                int(doHeaderData),
                Nullable(ReadSheetInteger(r[2], 1)),
                Nullable(ReadSheetInteger(r[3], 0)),
                r[4].trimmed(),
                r[5].trimmed(),
                ReadSheetInteger(r[6], 0),
                ReadSheetInteger(r[7], 0),
                r[8],
                ReadSheetInteger(r[9], 0),
                Nullable(ReadSheetInteger(r[10], 0)),
                Nullable(ReadSheetInteger(r[11], 0)),
                Nullable(ReadSheetInteger(r[12], 0)),
                real(r[13]),
                real(r[14]),
                TextValue(r[15]),
                TextValue(r[16]),
                TextValue(r[17])};
            // A declined row is only counted and the loop goes on, so the accepted rows are still
            // committed. An exception, by contrast, leaves before Commit.
            if (Db().InsertFieldDefinition(values))
                ++accepted;
            else
                ++declined;
        }
        transaction.Commit();
    }
    GeneralFunctions::ShowInfo(ImportResult.arg(accepted).arg(declined));
    ClientDataSet2->Refresh();
    SetSaved();
    MainWindow().LastUpdated();
}
