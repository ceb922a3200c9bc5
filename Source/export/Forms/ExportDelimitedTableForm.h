#pragma once
// The dialog "Export to delimited species and header data table": the plot observations of
// the current selection as a tab-delimited header table and species table, or as the input
// files of the JUICE vegetation analysis program.

#include <QString>
#include <memory>

#include "ExportBaseForm.h"
#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "export/DelimitedTables.h"
#include "platform/ui/RadioGroup.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TEuroPlusMedMapper;
class TExpertMapper;

class TformExportDelimitedTables : public TformExportBase {
    Q_OBJECT

public:
    static inline const QString Filter = QStringLiteral("CSV (TAB delimited) (*.csv)|*.csv");
    static inline const QString ErrorCaption = QStringLiteral("Unable to export data.");

    explicit TformExportDelimitedTables(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExportDelimitedTables() override;

    // The field picker for header (doHeaderData), species (doSpeciesData) or trait data.
    void ComposeFields(TFieldDomain _domain);
    // Writes the files; throws on failure (no file is left then).
    void ExportTables();
    // The choices of the controls as the export takes them.
    delimited::TOptions Options() const;

    TKSFields& HeaderFields() { return FHeaderFields; }
    TKSFields& SpeciesFields() { return FSpeciesFields; }
    TKSFields& TraitFields() { return FTraitFields; }

    QCheckBox* chkMergeLayers = nullptr;
    QCheckBox* chkOnlyGeoRefObs = nullptr;
    ui::RadioGroup* radObservationType = nullptr;
    ui::RadioGroup* radGrpTaxonConcepts = nullptr;
    QCheckBox* chkIncludeGUID = nullptr;
    QComboBox* cmxProfile = nullptr;
    QPushButton* btnComposeHeader = nullptr;
    QCheckBox* chkExportHeaderDataOnly = nullptr;
    QCheckBox* chkYearOnly = nullptr;
    QPushButton* btnComposeSpecies = nullptr;
    QPushButton* btnSelectTraits = nullptr;
    QCheckBox* chkOrigTaxonConcept = nullptr;
    QGroupBox* chkJUICECompatible = nullptr;
    QLabel* lblStart = nullptr;
    QSpinBox* edtStart = nullptr;
    QCheckBox* chkReplaceSynonyms = nullptr;
    QCheckBox* chkOnlyVascularPlants = nullptr;

public slots:
    void actExportExecute() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillProfiles();
    void FormShow();
    void radGrpTaxonConceptsChanging(int NewIndex);
    void chkExportHeaderDataOnlyClick();
    void chkJUICECompatibleClick();

    qint64 FStartID = 1;
    TKSFields FHeaderFields;
    TKSFields FSpeciesFields;
    TKSFields FTraitFields;
    std::unique_ptr<TEuroPlusMedMapper> FEMMapper;
    std::unique_ptr<TExpertMapper> FExpertMapper;
    bool FShown = false;
    bool FRunning = false;
};
