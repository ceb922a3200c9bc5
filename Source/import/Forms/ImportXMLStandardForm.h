#pragma once
// "Import Standard XML file": reads a standard XML plot package when shown, proposes the
// mapping of its taxa, cover scales and lookup lists onto the open database, lets the user
// correct it, and stores the package into one dataset in one transaction.

#include <QSet>

#include "core/ConstantsAndTypes.h"
#include "import/Forms/ImportForm.h"
#include "import/Forms/TaxonCandidates.h"
#include "import/StandardXmlImport.h"
#include "import/StringGrid.h"
#include "reference/OriginalTaxonConcepts.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class TGridComboDelegate;
class TStringGridModel;

class TformImportXMLStandard : public importforms::TImportForm<TformBase> {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import Standard XML file");

    explicit TformImportXMLStandard(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformImportXMLStandard() override;

    void SetXMLfile(const QString& value) { FXmlfile = value; }
    void SetTaxonListID(int value) { FTaxonListID = value; }
    void SetDatasetID(int value) { FDatasetID = value; }
    QString XMLfile() const { return FXmlfile; }

    // Reads the file and fills and matches the grids (once; run when the window is shown).
    void Prepare();
    // "Import".
    void ImportData();
    // Chooses item index of the taxon candidates for a species row.
    void ChooseTaxon(int row, int index);
    bool Prepared() const { return FPrepared; }

    QTabWidget* PageControl = nullptr;
    QLabel* lblTaxonomy = nullptr;
    QLabel* lblTaxa = nullptr;
    QLabel* lblPlots = nullptr;
    QTableView* GridSpecies = nullptr;
    QTableView* GridCoverScales = nullptr;
    QTableView* GridLookupTables = nullptr;
    QCheckBox* chkMarkDeleted = nullptr;
    QCheckBox* chkNewGuids = nullptr;
    QListWidget* lstErrors = nullptr;
    QPushButton* btnSaveErrorLog = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnStop = nullptr;
    QTimer* Timer = nullptr;

    TStringGrid FSpeciesGrid;
    TStringGrid FCoverScaleGrid;
    TStringGrid FLookupTableGrid;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString FXmlfile;
    int FDatasetID = 0;
    int FTaxonListID = 0;
    bool FPrepared = false;
    std::optional<StandardXml::TPackage> FPackage;
    QSet<int> FManualMapped;
    importforms::TTaxonCandidates FTaxonCandidates;
    TCaptionList<TIdName> FCoverScales;
    TCaptionList<TIdName> FPopupTables;
    TOriginalTaxonConcepts FOriginalTaxonConcepts;
    TStringGridModel* FSpeciesModel = nullptr;
    TStringGridModel* FCoverModel = nullptr;
    TStringGridModel* FLookupModel = nullptr;
};
