#pragma once
// The maintainer's editor of the companion system's central species list: rows retrieved by a
// search text, filtered by synonym mark, flora and group, numbered, flagged and submitted.

#include <QList>
#include <functional>
#include <memory>
#include <utility>

#include "dialogs/Forms/BaseForm.h"
#include "reference/CentralSpeciesEditor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTimer;
class TmodQuillmereSpeciesList;

class TformManageQuillmereSpecieslist : public TformBase {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formManageQuillmereSpecieslist");
    static inline const QString Caption = QStringLiteral("Manage Quillmere taxon database");

    explicit TformManageQuillmereSpecieslist(MainWindowServices& mainWindow,
                                             QWidget* parent = nullptr);
    ~TformManageQuillmereSpecieslist() override;

    // Another species source in place of the settings' connection (made on first use).
    void SetSource(std::unique_ptr<centralspecies::TCentralSpeciesSource> source);
    // Floras and groups of the filter boxes; a source that cannot be reached leaves them empty.
    void LoadLookupTables();
    void RetrieveMain();
    // The read-only helper rows of a second search; a refused text searches the start values.
    void RetrieveHelper();
    // Copies the helper row's number into the main row (the Equalize button).
    void Equalize();
    void ApplyMainFilter();
    void SubmitCentralChanges();
    void NewNumber();
    void ZeroNumbers();
    void EqualNumbers();
    centralspecies::TCentralSpeciesList* List() const { return FList.get(); }
    // The rank, family or group of the row chosen in the pick list of its look-up.
    void PickValue(int row, int column);
    // The look-ups of the pick lists and the grid's texts, (id, text) in id order.
    QList<std::pair<int, QString>> FTaxonRanks, FFamilies, FGroups;

    // The maintenance tab: each runs one operation of a central species-list module made for
    // it (by SpeciesListModule when set, else from the settings' connection).
    void UpdateQmrNrs();
    void UpdateFamilyNrs();
    void ImportKSSpecieslist();
    std::function<std::unique_ptr<TmodQuillmereSpeciesList>()> SpeciesListModule;
    // Settings of section "ManageSpecies": the folder of the predecessor species lists and the
    // file that receives the rows a load could not store (default: errors.txt in that folder).
    static inline const QString ListsFolderKey = QStringLiteral("SpeciesListsFolder");
    static inline const QString ErrorsFileKey = QStringLiteral("ErrorsFile");
    static inline const QString ListsFolderTitle =
        QStringLiteral("Folder of the predecessor species lists");

    QLineEdit* edtSpeciesMain = nullptr;
    QPushButton* btnRetrieveMain = nullptr;
    QCheckBox* chkSynonyms = nullptr;
    QCheckBox* chkExactMatch = nullptr;
    QComboBox* cmxTaxonLists = nullptr;
    QComboBox* cmxGroup = nullptr;
    QTableWidget* DBGridMain = nullptr;
    QPushButton* btnSubmit = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnZero = nullptr;
    QPushButton* btnEqual = nullptr;
    QLabel* lblNrOfRecords = nullptr;
    QLabel* lblMessage = nullptr;
    QLineEdit* edtSpeciesHelper = nullptr;
    QPushButton* btnRetrieveHelper = nullptr;
    QTableWidget* DBGridHelper = nullptr;
    QPushButton* btnEqualize = nullptr;
    centralspecies::TCentralSpeciesList* HelperList() const { return FHelper.get(); }
    QTabWidget* PageControl = nullptr;
    QWidget* tabMaintenance = nullptr;
    QPushButton* btnUpdateQmrNrs = nullptr;
    QPushButton* btnUpdateFamilyNrs = nullptr;
    QPushButton* btnImportKS2 = nullptr;

private:
    const QList<std::pair<int, QString>>* LookupOf(const QString& column) const;
    bool EnsureSource();
    void RunMaintenance(const std::function<void(TmodQuillmereSpeciesList&)>& operation);
    void FillGrid();
    void UpdateButtons();
    void UpdateEqualize();
    void FillHelperGrid();
    QList<int> SelectedRows() const;
    int CurrentRow() const;
    void CellEdited(int row, int column);
    void CellActivated(int row, int column);

    std::unique_ptr<centralspecies::TCentralSpeciesSource> FSource;
    std::unique_ptr<centralspecies::TCentralSpeciesList> FList;
    std::unique_ptr<centralspecies::TCentralSpeciesList> FHelper;
    QTimer* FStartTimer = nullptr;
    bool FFilling = false;
};
