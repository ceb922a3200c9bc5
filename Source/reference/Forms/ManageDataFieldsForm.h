#pragma once
// "Manage data fields": the field catalogue of one field domain (header, species or trait
// data). New fields come from the field dialog, a field's attributes are edited in the grid, a
// field is deleted together with its data, merged into another, and header-field definitions
// are imported from a workbook.

#include "ManageBaseForm.h"

namespace ui {
class RadioGroup;
}

class TformManageDataFields : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage data fields");
    static inline const QString DetailQuery = QStringLiteral(
        "SELECT ID, FieldDomainID, FieldGroupID, LookupTableID, FieldName, FieldType, Width, "
        "Decimals, Description, DataTypeID, UnitID, Mandatory, ReadOnly, ValMin, ValMax, ValIn, "
        "Hint, Metadata FROM fields WHERE FieldDomainID=%1 ORDER BY id");
    static inline const QString NameTooLong =
        QStringLiteral("A field name may not contain more than 10 characters");
    static inline const QString IllegalCharacter =
        QStringLiteral("Illegal character '%1' in field name");
    static inline const QString EmptyName = QStringLiteral("A field name may not be empty");
    static inline const QString ProtectedField = QStringLiteral(
        "It is not allowed to delete this field as it will violate the compatabilty with "
        "Reridure2");
    static inline const QString DeleteQuestion = QStringLiteral(
        "Are you sure you want to delete field '%1'? All related data will also be deleted");
    static inline const QString ManagerOnly = QStringLiteral(
        "Field '%1' holds %2 values; only a user with the manager role may delete it");
    static inline const QString Harmonised =
        QStringLiteral("Harmonisation succesfully executed");
    static inline const QString ImportFilter =
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");
    static inline const QString IncorrectFile =
        QStringLiteral("Incorrect file with data field definitions");
    static inline const QString ImportResult =
        QStringLiteral("%1 field definitions have been accepted, %2 have been declined");
    static inline const QString TooManyRows =
        QStringLiteral("The file holds more than 65535 field definitions");
    static inline const QStringList ImportTitles = {
        "ID",    "FieldDomainID", "FieldGroupID", "LookupTableID", "FieldName", "FieldType",
        "Width", "Decimals",      "Description",  "DataTypeID",    "UnitID",    "Mandatory",
        "ReadOnly", "ValMin",     "ValMax",       "ValIn",         "Hint",      "Metadata"};

    explicit TformManageDataFields(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Shows its own warning and answers false for a name that a field may not have.
    static bool IsValidFieldName(const QString& name);
    // The type letter of the predecessor format for a data type id.
    static QString FieldTypeLetter(int dataTypeID);
    // The cell as a whole number: -1 for an empty text, the floor for one that is no whole
    // number or a number below it.
    static int ReadSheetInteger(const QString& text, int floor);

    void OpenTables(quint8 column) override;
    void AddFieldDefinition();
    void DeleteField();
    void HarmoniseFields();
    void ImportFieldDefinitions();
    // The chosen domain, 1 to 3.
    int Domain() const;

    ui::RadioGroup* radgrpDomains = nullptr;
    QPushButton* btnHarmonise = nullptr;

protected:
    void FormShow() override;
    void DBNavigator2Click(ui::NavButton button) override;
    bool BeforePost(ui::SqlTableModel& set) override;
    void actImportExecute() override { ImportFieldDefinitions(); }

private:
    void UpdateImport();
};
