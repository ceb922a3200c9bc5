/*
 * Builds the field dialog, keeps its controls consistent while the user edits them and turns them
 * into one field definition on saving. Changing the type or the lookup table resets and locks the
 * inputs that no longer apply, and UpdateSave decides from the mandatory inputs whether the Save
 * action is open. The opener's mode, domain and profile are read at the first show, so they must
 * be set before it. SaveField runs the checks, derives the stored column type and, in store mode,
 * writes to the database; in both modes it then fills FFieldValues, and its true result closes the
 * dialog.
 */
#include "AddFieldForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"

namespace {

// Only the 26 unaccented letters count; QChar::isUpper would also accept accented and non-Latin
// capitals.
bool IsCapital(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

// Returns the pointer it was given with its own type, so that creating, naming and assigning a
// control fit in one expression.
template <class T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Gives -1 both when nothing is selected and when the selected item carries no id; callers cannot
// tell the two apart.
int ComboID(const QComboBox* box)
{
    const QVariant v = box->currentData();
    return v.isValid() ? v.toInt() : -1;
}

}  // namespace

TformAddField::TformAddField(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formAddField"), parent)
{
    setWindowTitle(Caption);
    auto* form = new QFormLayout(RzPanel1);
    edtName = Named(new QLineEdit(RzPanel1), "edtName");
    edtName->setMaxLength(64);  // longer names are cut by the check
    edtDescription = Named(new QLineEdit(RzPanel1), "edtDescription");
    cmxFieldType = Named(new QComboBox(RzPanel1), "cmxFieldType");
    // The item data is the letter that TypeLetter and SelectType work with, so the captions are
    // free to change. The order is not: FormShow cuts the list down to its first two rows for
    // other domains than header data.
    cmxFieldType->addItem(QStringLiteral("Numerical"), QStringLiteral("N"));
    cmxFieldType->addItem(QStringLiteral("Alphanumerical"), QStringLiteral("C"));
    cmxFieldType->addItem(QStringLiteral("Logical"), QStringLiteral("L"));
    cmxFieldType->addItem(QStringLiteral("Date"), QStringLiteral("D"));
    // Adding the first item has selected it. Clearing the selection makes the user choose a type,
    // and Save stays closed until then.
    cmxFieldType->setCurrentIndex(-1);
    cmxUnit = Named(new QComboBox(RzPanel1), "cmxUnit");
    edtLength = Named(new QSpinBox(RzPanel1), "edtLength");
    // The box starts at 0, which UpdateSave treats as not filled in.
    edtLength->setRange(0, 254);
    edtDecimals = Named(new QSpinBox(RzPanel1), "edtDecimals");
    edtDecimals->setRange(0, 10);
    chkStoreInProfile = Named(new QCheckBox(QStringLiteral("Add field to profile"), RzPanel1),
                              "chkStoreInProfile");
    chkMandatory = Named(new QCheckBox(QStringLiteral("Mandatory  "), RzPanel1), "chkMandatory");
    chkReadOnly = Named(new QCheckBox(QStringLiteral("Readonly  "), RzPanel1), "chkReadOnly");
    for (QDoubleSpinBox** box : {&edtValMin, &edtValMax}) {
        *box = new QDoubleSpinBox(RzPanel1);
        (*box)->setLocale(QLocale::c());
        (*box)->setRange(-9999999, 9999999);
        (*box)->setDecimals(6);
    }
    edtValMin->setObjectName(QStringLiteral("edtValMin"));
    edtValMax->setObjectName(QStringLiteral("edtValMax"));
    edtHint = Named(new QLineEdit(RzPanel1), "edtHint");
    edtHint->setMaxLength(10);
    edtValIn = Named(new QLineEdit(RzPanel1), "edtValIn");
    edtValIn->setMaxLength(10);
    cmxLookupTable = Named(new QComboBox(RzPanel1), "cmxLookupTable");
    cmxFieldGroup = Named(new QComboBox(RzPanel1), "cmxFieldGroup");
    edtMetadata = Named(new QPlainTextEdit(RzPanel1), "edtMetadata");

    form->addRow(QStringLiteral("* Reridure2 field name"), edtName);
    form->addRow(QStringLiteral("* Description"), edtDescription);
    form->addRow(QStringLiteral("* Reridure 2 field type"), cmxFieldType);
    form->addRow(QStringLiteral("Unit"), cmxUnit);
    form->addRow(QStringLiteral("* Reridure2 field width"), edtLength);
    form->addRow(QStringLiteral("Reridure2 field decimals"), edtDecimals);
    form->addRow(chkStoreInProfile);
    form->addRow(chkMandatory);
    form->addRow(chkReadOnly);
    form->addRow(QStringLiteral("Minimum value"), edtValMin);
    form->addRow(QStringLiteral("Maximum value"), edtValMax);
    form->addRow(QStringLiteral("Hint"), edtHint);
    form->addRow(QStringLiteral("Value should be in collection"), edtValIn);
    form->addRow(QStringLiteral("Connect to lookup table"), cmxLookupTable);
    form->addRow(QStringLiteral("Connect to field group"), cmxFieldGroup);
    form->addRow(QStringLiteral("Metadata"), edtMetadata);

    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    actSave->setEnabled(false);
    SetSaveAction(actSave);
    connect(actSave, &QAction::triggered, this, [this] {
        // An exception must not leave a slot, so errors of the database are shown here. The dialog
        // then stays open with the input intact.
        try {
            if (SaveField()) accept();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });
    connect(edtName, &QLineEdit::textChanged, this, [this] { CheckName(); });
    connect(edtHint, &QLineEdit::textChanged, this, [this] { CheckName(); });
    connect(edtValIn, &QLineEdit::textChanged, this, [this] { CheckName(); });
    connect(edtDescription, &QLineEdit::textChanged, this, [this] { UpdateSave(); });
    connect(edtLength, &QSpinBox::valueChanged, this, [this] { UpdateSave(); });
    connect(cmxFieldType, &QComboBox::currentIndexChanged, this, [this] { FieldTypeChange(); });
    connect(cmxLookupTable, &QComboBox::currentIndexChanged, this,
            [this] { LookupTableChange(); });

    // The lists, with the ids as item data.
    TmodDb& db = MainWindow().Db();
    TCaptionList<TIdName> units;
    db.GetUnits(units);
    // A unit without an object is listed too but carries no id, so ComboID gives -1 for it.
    for (const auto& u : units)
        cmxUnit->addItem(u.Caption, u.Object ? QVariant(u.Object->ID) : QVariant());
    TCaptionList<TIdName> tables;
    db.GetLookupTables(tables);
    // The blank first row stands for no lookup table, which is why the tests on this box are for
    // an index above 0. Adding it already fires LookupTableChange, which finds nothing chosen and
    // leaves the controls open.
    cmxLookupTable->addItem(QString());
    for (const auto& t : tables)
        if (t.Object) cmxLookupTable->addItem(t.Caption, t.Object->ID);
    TCaptionList<TIdName> groups;
    db.GetFieldGroups(groups);
    for (const auto& g : groups)
        if (g.Object) cmxFieldGroup->addItem(g.Caption, g.Object->ID);
    if (cmxFieldGroup->count() > 0) cmxFieldGroup->setCurrentIndex(0);
}

// An unknown description gives FFieldID -1 and preselects the alphanumerical type. A known one
// fills in the stored name, width and decimals and locks the type. Setting the name runs CheckName
// as if it had been typed.
void TformAddField::SetFieldDescription(const QString& value)
{
    FFieldDescription = value;
    edtDescription->setText(value);
    QString name;
    quint16 width = 0;
    quint16 decimals = 0;
    TKSDataType type = dtText;
    const int id = MainWindow().Db().GetFieldInfo(value, name, width, decimals, type);
    if (id < 0) {
        FFieldID = -1;
        SelectType(QStringLiteral("C"));
        return;
    }
    FFieldID = id;
    edtName->setText(name);
    edtLength->setValue(width);
    edtDecimals->setValue(decimals);
    // The type comes after the decimals: a newly selected C or L makes FieldTypeChange set them
    // back to 0, while N keeps the stored number.
    SelectType(type == dtText      ? QStringLiteral("C")
               : type == dtBoolean ? QStringLiteral("L")
                                   : QStringLiteral("N"));
    cmxFieldType->setEnabled(false);
}

// A show event also comes when a hidden dialog is shown again. FShown limits the set-up to the
// first one, so that later choices of the user are not overwritten.
void TformAddField::showEvent(QShowEvent* event)
{
    TformBaseSave::showEvent(event);
    if (FShown) return;
    FShown = true;
    FormShow();
}

// Applies what the opener has set. The profile box can be ticked only with a profile id above 0
// and is closed in manage mode; a lookup table can be chosen only in manage mode and for header
// data.
void TformAddField::FormShow()
{
    chkStoreInProfile->setChecked(FStoreInProfile && FProfileID > 0);
    chkStoreInProfile->setEnabled(!FManageMode && FProfileID > 0);
    cmxLookupTable->setEnabled(FManageMode && FFieldDomain == doHeaderData);
    if (FFieldDomain != doHeaderData) {
        // The letter is read before the rows go, because removing the selected row makes the box
        // select a neighbour: with Logical chosen it would end on Alphanumerical. The choice is
        // therefore cleared when its type has been removed.
        const QString letter = TypeLetter();
        while (cmxFieldType->count() > 2) cmxFieldType->removeItem(cmxFieldType->count() - 1);
        if (letter == QLatin1String("L") || letter == QLatin1String("D"))
            cmxFieldType->setCurrentIndex(-1);
    }
    UpdateSave();
}

QString TformAddField::TypeLetter() const
{
    return cmxFieldType->currentIndex() < 0 ? QString() : cmxFieldType->currentData().toString();
}

// A letter that is not in the list gives index -1 and so clears the selection, for example L after
// FormShow has shortened the list.
void TformAddField::SelectType(const QString& letter)
{
    cmxFieldType->setCurrentIndex(cmxFieldType->findData(letter));
}

// Resets the inputs that the type cannot use before disabling them. Disabling alone is not enough,
// since SaveField also reads the disabled controls.
void TformAddField::FieldTypeChange()
{
    const QString letter = TypeLetter();
    if (letter == QLatin1String("C") || letter == QLatin1String("L")) {
        edtValMin->setValue(0);
        edtValMax->setValue(0);
        edtDecimals->setValue(0);
    } else if (letter == QLatin1String("D")) {
        // The width box is closed for a date, so it needs a value here or UpdateSave would keep
        // Save closed. SaveField sets the same 8 again.
        edtLength->setValue(8);
        edtDecimals->setValue(0);
        cmxUnit->setCurrentIndex(0);
    } else if (letter == QLatin1String("N")) {
        edtValIn->clear();
    }
    const bool numerical = letter == QLatin1String("N");
    edtValMin->setEnabled(numerical);
    edtValMax->setEnabled(numerical);
    // Without a type the letter is empty: the minimum and maximum are then closed, but width,
    // decimals and unit stay open.
    const bool notDate = letter != QLatin1String("D");
    edtLength->setEnabled(notDate);
    edtDecimals->setEnabled(notDate);
    cmxUnit->setEnabled(notDate);
    UpdateSave();
}

// A lookup table forces the alphanumerical type without decimals. Going back to the blank row
// opens the controls again but does not restore their earlier values.
void TformAddField::LookupTableChange()
{
    const bool chosen = cmxLookupTable->currentIndex() > 0;
    if (chosen) {
        SelectType(QStringLiteral("C"));
        cmxUnit->setCurrentIndex(0);
        edtDecimals->setValue(0);
    }
    // These calls must follow SelectType, which can run FieldTypeChange and open the unit and
    // decimals again.
    cmxFieldType->setEnabled(!chosen);
    cmxUnit->setEnabled(!chosen);
    edtDecimals->setEnabled(!chosen);
}

// Runs at each change of the name. "ab" becomes "AB", "A1" is accepted, "A-" goes back to "A" with
// a warning, and a lone "1" is removed because a name cannot start with a digit.
void TformAddField::CheckName()
{
    // The setText calls below emit textChanged and would enter this method again. Every path has
    // to reach the reset at the end; a return in between would switch the check off for good.
    if (FChecking) return;
    FChecking = true;
    QString name = edtName->text();
    const QString upper = name.toUpper();
    bool corrected = false;
    if (upper != name) {
        // Typed letters arrive as capitals.
        name = upper;
        edtName->setText(name);
    }
    if (name.size() > MaxNameLength) {
        GeneralFunctions::ShowWarning(NameTooLong);
        name = name.left(MaxNameLength);
        corrected = true;
    } else if (!name.isEmpty()) {
        const QChar last = name.back();
        const bool ok = name.size() == 1
                            ? IsCapital(last) || last == QLatin1Char('_')
                            : IsCapital(last) || last.isDigit() || last == QLatin1Char('_');
        // QChar::isDigit also accepts the digits of other scripts; the limit of 127 keeps those
        // out.
        if (!ok || last.unicode() > 127) {
            GeneralFunctions::ShowWarning(IllegalCharacter);
            name.chop(1);
            corrected = true;
        }
    }
    if (corrected) {
        edtName->setText(name);
        edtName->setFocus();
        edtName->end(false);
    }
    FChecking = false;
    UpdateSave();
}

// Tests only the inputs marked with a star. The relation between width and decimals and the
// uniqueness of the names wait for SaveField.
void TformAddField::UpdateSave()
{
    actSave->setEnabled(!edtName->text().isEmpty() && !edtDescription->text().isEmpty() &&
                        edtLength->value() > 0 && cmxFieldType->currentIndex() >= 0);
}

// All checks come before the first write, so a false result means that nothing was stored. Errors
// of the database pass to the Save action.
bool TformAddField::SaveField()
{
    int width = edtLength->value();
    int decimals = edtDecimals->value();
    // The width has to hold the decimals, the decimal point and at least one digit before it: with
    // 3 decimals a width of 5 passes (4 < 5) and a width of 4 is refused.
    if (decimals != 0 && !(decimals + 1 < width)) {
        GeneralFunctions::ShowWarning(WidthTooSmall);
        return false;
    }
    FFieldDescription = edtDescription->text();
    const int unitID = ComboID(cmxUnit);
    // A missing choice is -1 for the lookup table and the unit, but 0 for the field group.
    const int lookupTableID = cmxLookupTable->currentIndex() > 0 ? ComboID(cmxLookupTable) : -1;
    const int fieldGroupID = cmxFieldGroup->currentIndex() >= 0 ? ComboID(cmxFieldGroup) : 0;

    // From here the letter is the stored column type, which ends as N or C, and dataType keeps the
    // finer distinction. Logical becomes N with dtBoolean, a date becomes C with dtDate and width
    // 8, and a number is dtReal with 2 decimals but dtInteger with 0.
    QString letter = TypeLetter();
    TKSDataType dataType = dtText;
    if (letter == QLatin1String("L")) {
        letter = QStringLiteral("N");
        dataType = dtBoolean;
    } else if (letter == QLatin1String("C")) {
        dataType = dtText;
    } else if (letter == QLatin1String("N")) {
        dataType = decimals != 0 ? dtReal : dtInteger;
    } else if (letter == QLatin1String("D")) {
        letter = QStringLiteral("C");
        dataType = dtDate;
        decimals = 0;
        width = 8;
    }
    // Comes after the choice by type because it overrides it: the data type is integer while the
    // column letter is C. The width stays as entered.
    if (lookupTableID > 0) {
        dataType = dtInteger;
        letter = QStringLiteral("C");
        decimals = 0;
    }

    TmodDb& db = MainWindow().Db();
    if (db.FieldDescriptionExists(FFieldDescription)) {
        GeneralFunctions::ShowInfo(DescriptionInUse);
        return false;
    }
    const QString name = edtName->text();
    if (db.FieldNameExists(name)) {
        GeneralFunctions::ShowInfo(NameInUse);
        return false;
    }
    double valMin = edtValMin->value();
    double valMax = edtValMax->value();
    if (valMin == 0 && valMax == 0) valMin = valMax = 0;
    QString valIn = edtValIn->text().trimmed();
    const QString hint = edtHint->text().trimmed();

    if (!FManageMode) {
        // The record goes first, since the flags and the profile entry need the id it returns.
        const qint64 id = db.StoreFieldRecord(doHeaderData, lookupTableID, unitID, width, decimals,
                                              name, letter, FFieldDescription, dataType, valMin,
                                              valMax, valIn, hint, fieldGroupID,
                                              edtMetadata->toPlainText());
        FFieldID = static_cast<int>(id);
        // The catalogue keeps the marks too.
        db.SetFieldFlags(FFieldID, chkMandatory->isChecked(), chkReadOnly->isChecked());
        // A profile entry needs a valid profile id. The two comparisons can be exact because
        // CheckName has turned the name into capitals.
        if ((FStoreInProfile || chkStoreInProfile->isChecked()) && FProfileID > 0)
            db.StoreProfileDataRecord(FProfileID, FFieldID, 2147483647, true,
                                      name == QLatin1String("COVERSCALE"),
                                      name == QLatin1String("RELEVE_NR"));
        MainWindow().LastUpdated();
    }

    // Reached only after every check and write has succeeded, so a refused save leaves the earlier
    // values in place. Type, width and decimals are the derived ones, not those on the screen.
    TFieldValues values;
    values.DataTypeID = dataType;
    values.Width = width;
    values.Decimals = decimals;
    values.FieldName = name;
    values.FieldType = letter;
    values.LookupTableID = lookupTableID;
    values.UnitID = unitID;
    values.Description = FFieldDescription;
    values.Mandatory = chkMandatory->isChecked();
    values.ReadOnly = chkReadOnly->isChecked();
    values.ValMin = valMin;
    values.ValMax = valMax;
    values.ValIn = valIn;
    values.Hint = hint;
    values.FieldGroupID = fieldGroupID;
    values.Metadata = edtMetadata->toPlainText();
    FFieldValues = values;
    return true;
}
