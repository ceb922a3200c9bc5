#pragma once
// "Add field": the dialog that defines one data field of the catalogue. In store mode (the
// default) it stores a new header field itself and, when asked, adds it to a data profile; in
// manage mode it only checks the input and hands the values back to the data-fields window.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class TformAddField : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Add field");
    static inline const QString NameTooLong =
        QStringLiteral("Field name may not be longer than 10 characters");
    static inline const QString IllegalCharacter = QStringLiteral("Illegal character");
    static inline const QString WidthTooSmall =
        QStringLiteral("Width must be greater then decimals + 1");
    static inline const QString DescriptionInUse = QStringLiteral("Field description already in use.");
    static inline const QString NameInUse = QStringLiteral("Reridure2 field name already in use.");
    static constexpr int MaxNameLength = 10;

    explicit TformAddField(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Set before the dialog is shown.
    void SetProfileID(int value) { FProfileID = value; }
    int ProfileID() const { return FProfileID; }
    void SetStoreInProfile(bool value) { FStoreInProfile = value; }
    bool StoreInProfile() const { return FStoreInProfile; }
    void SetFieldDomain(TFieldDomain value) { FFieldDomain = value; }
    TFieldDomain FieldDomain() const { return FFieldDomain; }
    void SetManageMode(bool value) { FManageMode = value; }
    bool ManageMode() const { return FManageMode; }
    // Puts the description in the dialog and looks it up: an existing field of that
    // description gives its id in FieldID and its name, width, decimals and type.
    void SetFieldDescription(const QString& value);
    QString FieldDescription() const { return FFieldDescription; }

    // Results: -1, the stored field, or the existing field matched by the description.
    int FieldID() const { return FFieldID; }
    // The values of the last successful save; empty name until then.
    const TFieldValues& FieldValues() const { return FFieldValues; }

    // Checks the input, stores the field in store mode; false keeps the dialog open.
    bool SaveField();

    QLineEdit* edtName = nullptr;
    QLineEdit* edtDescription = nullptr;
    QComboBox* cmxFieldType = nullptr;
    QComboBox* cmxUnit = nullptr;
    QSpinBox* edtLength = nullptr;
    QSpinBox* edtDecimals = nullptr;
    QCheckBox* chkStoreInProfile = nullptr;
    QCheckBox* chkMandatory = nullptr;
    QCheckBox* chkReadOnly = nullptr;
    QDoubleSpinBox* edtValMin = nullptr;
    QDoubleSpinBox* edtValMax = nullptr;
    QLineEdit* edtHint = nullptr;
    QLineEdit* edtValIn = nullptr;
    QComboBox* cmxLookupTable = nullptr;
    QComboBox* cmxFieldGroup = nullptr;
    QPlainTextEdit* edtMetadata = nullptr;
    QAction* actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void FieldTypeChange();
    void LookupTableChange();
    void CheckName();
    void UpdateSave();
    // "N", "C", "L", "D" or empty.
    QString TypeLetter() const;
    void SelectType(const QString& letter);

    TFieldDomain FFieldDomain = doNone;
    int FProfileID = 0;
    int FFieldID = -1;
    QString FFieldDescription;
    bool FStoreInProfile = false;
    bool FManageMode = false;
    TFieldValues FFieldValues;
    bool FShown = false;
    bool FChecking = false;
};
