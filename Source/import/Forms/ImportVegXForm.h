#pragma once
// "Import VegX file": reads one VegX document, lets the user map its organisms, cover methods
// and user-defined header fields and the layers of its strata, and stores it into one dataset
// in one transaction.

#include <memory>

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "import/Forms/ImportForm.h"
#include "import/Forms/TaxonCandidates.h"
#include "import/StringGrid.h"
#include "import/VegXImport.h"

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class TGridComboDelegate;
class TStringGridModel;

class TformImportVegX : public importforms::TImportForm<TformBaseSave> {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import VegX file");

    explicit TformImportVegX(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformImportVegX() override;

    void SetXMLfile(const QString& value) { FXmlfile = value; }
    void SetTaxonListID(int value) { FTaxonListID = value; }
    void SetDatasetID(int value) { FDatasetID = value; }
    QString XMLfile() const { return FXmlfile; }

    // Reads the document and fills the grids (once; the window's show runs it). False after an
    // error, which has been shown.
    bool ReadVegX();
    // The "Import" button.
    void ImportData();
    // Chooses item index of the drop-down of a grid row (species: the candidates; cover
    // scales: the database's scales; fields: the database's fields).
    void ChooseTaxon(int row, int index);
    void ChooseCoverScale(int row, int index);
    void ChooseField(int row, int index);
    // Chooses item index of the database's vegetation layers for a row of the strata grid.
    void ChooseLayer(int row, int index);

    QTabWidget* PageControl = nullptr;
    QTableView* GridSpecies = nullptr;
    QTableView* GridCoverScales = nullptr;
    QTableView* GridFields = nullptr;
    QTableView* GridStrata = nullptr;
    QLabel* lblNumberOfTaxa = nullptr;
    QLabel* lblNumberOfPlotObservations = nullptr;
    QListWidget* lstErrors = nullptr;
    QPushButton* btnSaveErrorLog = nullptr;
    QAction* actImport = nullptr;

    TStringGrid FSpeciesGrid;
    TStringGrid FCoverScaleGrid;
    TStringGrid FFieldGrid;
    TStringGrid FStrataGrid;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillMappingGrids();
    void ReloadGrids();

    QString FXmlfile;
    int FTaxonListID = 0;
    int FDatasetID = 0;
    bool FRead = false;
    bool FReadOK = false;  // the document was read whole
    VegX::TDocument FDocument;
    importforms::TTaxonCandidates FTaxonCandidates;
    TCaptionList<TIdName> FCoverScales;
    TCaptionList<TIdName> FFields;
    TCaptionList<TIdName> FLayers;
    TKSFields FKSFields;
    TStringGridModel* FSpeciesModel = nullptr;
    TStringGridModel* FCoverModel = nullptr;
    TStringGridModel* FFieldModel = nullptr;
    TStringGridModel* FStrataModel = nullptr;
};
