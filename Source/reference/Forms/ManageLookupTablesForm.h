#pragma once
// "Manage lookup tables": the lookup tables of the project database beside the items of the
// chosen table. Items are entered and edited in a small dialog, merged into one another,
// imported from a workbook and exported to one.

#include "ManageBaseForm.h"

class QToolButton;

class TformManageLookupTables : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage lookup tables");
    static inline const QString MasterQuery = QStringLiteral("SELECT * FROM lookuptables");
    static inline const QString DetailQuery =
        QStringLiteral("SELECT * FROM lookupdata WHERE  lookuptableid=?");
    // The file name of a new table until it has a description.
    static inline const QString NoFileName = QStringLiteral("xxxxxxxxx");
    static inline const QString DuplicateItem =
        QStringLiteral("The combination of entries is already present in the database");
    static inline const QString Ready = QStringLiteral("Ready");
    static inline const QString InUse =
        QStringLiteral("Lookup table '%1' is used by field(s) %2");

    explicit TformManageLookupTables(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
    void OpenDetails() override;
    void AddLookupItem();
    void EditLookupItem();
    void HarmoniseItems();

    QPushButton* btnLoadData = nullptr;
    QToolButton* btnEditItem = nullptr;
    QAction* actHarmonise = nullptr;
    QPushButton* btnHarmonise = nullptr;

protected:
    void ClientDataSet1AfterScroll() override;
    void DBNavigator1Click(ui::NavButton button) override;
    void DBNavigator2Click(ui::NavButton button) override;
    bool BeforePost(ui::SqlTableModel& set) override;
    bool BeforeDelete(ui::SqlTableModel& set) override;
    void actImportExecute() override;

private:
    void UpdateDetailCaption();
    void UpdateHarmonise();
    // A placeholder file name that no other table has.
    QString FreeFileName() const;

    int FLookupTableID = -1;
};
