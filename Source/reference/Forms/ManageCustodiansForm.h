#pragma once
// "Manage custodians": the custodians of the project database, edited in place and replaced as
// a whole from a workbook. Foreign-key enforcement is left as it is; a custodian that a dataset
// names is kept, also by a replacement. "Update" refreshes the list from an Access file.

#include "ManageBaseForm.h"
#include "core/CustodianImport.h"

class TformManageCustodians : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage custodians");
    static inline const QString Query = QStringLiteral("SELECT * FROM custodians");
    static inline const QString ImportQuestion = QStringLiteral(
        "Import data in lookup table 'Custodians'?\nThe current list will be deleted");
    static inline const QString ColumnsMissing =
        QStringLiteral("At least columns 'ID', 'Name' and 'Email' should be present");
    static inline const QString IdNotInteger = QStringLiteral("ID should be an integer number");
    static inline const QString NameEmpty = QStringLiteral("Column 'Name' may not be empty");
    static inline const QString NotUnique = QStringLiteral("ID and/or Name are not unique");
    static inline const QString InUse =
        QStringLiteral("Custodian '%1' is named by %2 dataset(s)");
    static inline const QString MissingInUse = QStringLiteral(
        "Custodian %1 is named by one or more datasets and is missing in the file");
    static constexpr int MaxRows = 100000;
    static inline const QString AccessFilter = QStringLiteral("Access database (*.mdb)|*.mdb");

    explicit TformManageCustodians(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
    void ImportCustodiansFromExcel();
    // Asks for an Access file, imports its custodians and refreshes the grid.
    void UpdateFromAccess();

    // Shown for the outside projects' databases and in the maintainer mode.
    QPushButton* btnUpdate = nullptr;
    // Reads the custodians of the chosen Access file.
    custodianimport::TReader AccessReader = custodianimport::ReadCustodiansFromMDB;

protected:
    bool BeforeDelete(ui::SqlTableModel& set) override;
    void actImportExecute() override { ImportCustodiansFromExcel(); }
};
