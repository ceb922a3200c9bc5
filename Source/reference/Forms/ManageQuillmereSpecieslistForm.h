#pragma once
// The maintainer's editor of the companion system's central species list: rows retrieved by a
// search text, filtered by synonym mark, flora and group, numbered, flagged and submitted.

#include <memory>

#include "dialogs/Forms/BaseForm.h"
#include "reference/CentralSpeciesEditor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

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
    void ApplyMainFilter();
    void SubmitCentralChanges();
    void NewNumber();
    void ZeroNumbers();
    void EqualNumbers();
    centralspecies::TCentralSpeciesList* List() const { return FList.get(); }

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

private:
    bool EnsureSource();
    void FillGrid();
    void UpdateButtons();
    QList<int> SelectedRows() const;
    int CurrentRow() const;
    void CellEdited(int row, int column);
    void CellActivated(int row, int column);

    std::unique_ptr<centralspecies::TCentralSpeciesSource> FSource;
    std::unique_ptr<centralspecies::TCentralSpeciesList> FList;
    QTimer* FStartTimer = nullptr;
    bool FFilling = false;
};
