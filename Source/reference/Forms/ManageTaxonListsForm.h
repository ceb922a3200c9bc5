#pragma once
// "Manage taxon lists": the taxon lists of the project database beside the taxa of the list
// loaded with "Load taxa", and the hub of the taxonomy operations: the taxon-list imports and
// exports, adding a taxon or synonym and the trait values of the loaded list.

#include <functional>
#include <memory>

#include "ManageBaseForm.h"

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class TmodQuillmereSpeciesList;

class TformManageTaxonLists : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage taxon lists");
    static inline const QString MasterQuery = QStringLiteral("SELECT * FROM taxonlists");
    static inline const QString EmptyDetailQuery =
        QStringLiteral("SELECT * FROM taxa WHERE taxonlistid=? AND id=-1");
    static inline const QString DetailQuery =
        QStringLiteral("SELECT * FROM taxa WHERE taxonlistid=? ORDER BY ScientificName");
    static inline const QString RecordsLabel = QStringLiteral("%1 records");
    static inline const QString NewListName = QStringLiteral("<enter name>");
    static inline const QString LoadFirst = QStringLiteral("Load taxon list first");
    static inline const QString LoadToExportFirst =
        QStringLiteral("Load taxon list to be exported first");
    static inline const QString MayNotDelete = QStringLiteral("This record may not be deleted");
    static inline const QString NotFound = QStringLiteral("Argument not found");
    static inline const QString SearchFailed =
        QStringLiteral("Search failed. Make sure to select the correct field");
    static inline const QString NumberExists = QStringLiteral(
        "Taxon not excepted, the Reridure2 species number already exists in the list");
    static inline const QString SpeciesSaved = QStringLiteral("Species.dbf saved in folder ");
    static inline const QString DefineFirst =
        QStringLiteral("Define a taxonomy first before loading the data");
    static inline const QString UpdateQuestion =
        QStringLiteral("Are you sure you want to update the taxon list '%1'");
    static inline const QString ImportFilter =
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");
    static inline const QString NotBuilt = QStringLiteral("Not built yet");

    explicit TformManageTaxonLists(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
    void OpenDetails() override;
    void FindInDetails() override;

    // True (after a warning) when no list is loaded: the caller stops.
    bool CheckTaxaLoaded();
    void ExportReridure2SpeciesList();
    void ExportReridure3TaxonList();
    void AddTaxonRecord();
    void ManageTraits();
    void ImportReridure3TaxonList();
    void ImportReridure2TaxonList();
    // Downloads a companion taxonomy chosen from the server's list into a taxon list.
    void ImportQuillmereTaxonomy();
    // Maintainer: adds the loaded list's accepted taxa that the central species list lacks.
    void UpdateQmrTaxonDatabase();
    static inline const QString NotConnected = QStringLiteral("Not connect to internet");
    static inline const QString NotLinked =
        QStringLiteral("Species list not linked to Quillmere taxon list");
    // Makes the central species-list module of the update (tests give their own server); the
    // companion database settings when unset.
    std::function<std::unique_ptr<TmodQuillmereSpeciesList>()> SpeciesListModule;

    // The list whose taxa are loaded; -1 before "Load taxa".
    int TaxonListID() const { return FTaxonListID; }

    QLabel* lblRecords = nullptr;
    QPushButton* btnLoadTaxa = nullptr;
    QPushButton* btnManageTraits = nullptr;
    QPushButton* btnUpdateQmr = nullptr;
    QToolButton* btnImportExport = nullptr;
    QMenu* mnuImportExport = nullptr;
    QAction* actImportReridure2 = nullptr;
    QAction* actImportReridure3 = nullptr;
    QAction* actImportQuillmere = nullptr;
    QAction* actExportReridure2 = nullptr;
    QAction* actExportReridure3 = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    void FormShow() override;
    void DBNavigator1Click(ui::NavButton button) override;
    void DBNavigator2Click(ui::NavButton button) override;

private:
    void LayOutDetails();

    int FTaxonListID = -1;
};
