#pragma once
// The dialog "Export to spreadsheet": the plot observations of the current selection as one
// vegetation table, a column per plot observation with its header data at the top and a row
// per taxon (and layer) below, holding the covers.

#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "ExportBaseForm.h"
#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "platform/ui/RadioGroup.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class TEuroPlusMedMapper;
class TmodDb;

class TformExportExcel : public TformExportBase {
    Q_OBJECT

public:
    // The items of radGrpTaxonConcepts.
    enum TTaxonConcepts {
        tcReridure2Only,
        tcMatchedOnly,
        tcReridure2MatchedExcl,
        tcReridure2MatchedIncl
    };
    // The items of radGrpCover and radObservationType.
    enum TCover { cvOriginalCodes, cvPercentage };
    enum TObservationType { otSingle, otSynoptic };

    static inline const QString DialogFilter = QStringLiteral(
        "Excel 2010-2013 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|CSV (tab delimited) "
        "(*.csv)|*.csv");
    static inline const QString SheetName = QStringLiteral("Vegetation table");
    // The pattern of the text of date header values.
    static inline const QString DateFormat = QStringLiteral("yyyy/MM/dd");

    // Loads the crosswalk of the open database and the data-field profiles.
    explicit TformExportExcel(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExportExcel() override;

    // The main window's current taxon list when the dialog was opened.
    int TaxonlistID() const { return FTaxonlistID; }
    void SetTaxonlistID(int value) { FTaxonlistID = value; }

    // Runs when the dialog is first shown: the taxon-concept choice of the database.
    void FormShow();
    // The field picker for header data (doHeaderData) or traits (doTraitData).
    void ComposeFields(TFieldDomain _domain);
    // Writes the vegetation table to the file named in edtFileName, in the format of the filter
    // entry that its extension belongs to ("CSV (tab delimited)" with tabs); true when the file
    // was written. Failures while the table is built are shown as "Unable to create '<file>'"
    // with the reason and give false; a failure to save is shown by the saving routine and
    // gives false. Failures before that (reading the trait data) propagate.
    bool ExportVegetationTable();
    // The delimiter of the filter entry of the file's extension; empty for the workbook formats.
    static QString DelimiterFor(const QString& fileName);

    TKSFields& HeaderFields() { return FHeaderFields; }
    TKSFields& TraitFields() { return FTraitFields; }

    // The chosen item of a radio group built by this dialog (-1: none), and choosing one.
    // The plot observation type and taxon concept choices, shared with the delimited-table export.
    static ui::RadioGroup* NewObservationTypeGroup(QWidget* parent);
    static ui::RadioGroup* NewTaxonConceptsGroup(QWidget* parent);

    ui::RadioGroup* radGrpCover = nullptr;
    QCheckBox* chkMergeLayers = nullptr;
    QCheckBox* chkOnlyGeoRefObs = nullptr;
    ui::RadioGroup* radObservationType = nullptr;
    ui::RadioGroup* radGrpTaxonConcepts = nullptr;
    QComboBox* cmxProfile = nullptr;
    QPushButton* btnComposeHeader = nullptr;
    QCheckBox* chkReplaceSynonyms = nullptr;
    QCheckBox* chkIncludeVernacularNames = nullptr;
    QCheckBox* chkOrigTaxonConcept = nullptr;
    QPushButton* btnSelectTraits = nullptr;

public slots:
    void actExportExecute() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillProfiles();
    void LoadTraitData();
    void radGrpTaxonConceptsClick();
    void chkMergeLayersClick();

    std::unique_ptr<TEuroPlusMedMapper> FEMMapper;
    TKSFields FHeaderFields;
    TKSFields FTraitFields;
    // Taxon id -> trait field id -> value text.
    std::map<int, std::map<int, QString>> FTraitData;
    // The taxon id of each species row, in row order.
    std::vector<int> FTaxonIDs;
    int FTaxonlistID = 0;
    bool FShown = false;
    bool FRunning = false;
    int FExportedCount = 0;  // plot observations of the table written last
};
