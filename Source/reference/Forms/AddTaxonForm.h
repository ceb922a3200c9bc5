#pragma once
// "Add taxon": one new taxon, accepted name or synonym, for the taxon list loaded in the
// taxon-list window, which stores what the dialog collected. It proposes the next free species
// number and, for a synonym, the valid number of the taxon selected in the grid.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TformAddTaxon : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Add taxon");
    static inline const QString LettercodeNotUnique = QStringLiteral("Lettercode is not unique");
    static constexpr int MaxLettercode = 7;

    explicit TformAddTaxon(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Set by the opener before the dialog is shown.
    int TaxonListID = -1;
    int KS2ValidID = 0;       // of the selected taxa row
    bool IsSynonym = false;   // the selected row is a synonym: no synonym of a synonym
    QString ValidName;        // the selected row's scientific name

    // The id of the chosen group; -1 when none is chosen.
    int TaxonGroupID() const;

    QComboBox* cmxTaxonGroup = nullptr;
    QLineEdit* edtScientificName = nullptr;
    QLineEdit* edtAuthor = nullptr;
    QLineEdit* edtVernacularName = nullptr;
    QLineEdit* edtLetterCode = nullptr;
    QSpinBox* edtKS2SpeciesNr = nullptr;
    QSpinBox* edtKS2ValidNr = nullptr;
    QCheckBox* chkSynonym = nullptr;
    QLineEdit* edtUri = nullptr;
    QLineEdit* edtMetadata = nullptr;
    QLabel* LblValidName = nullptr;
    QAction* actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void chkSynonymClick();
    void UpdateSave();
    void Save();

    TOwnedList<TIdName> FtaxonGroups;
    bool FShown = false;
};
