#pragma once
// "Import spreadsheet table": brings a vegetation table (species in rows, plots in columns)
// from a workbook or delimited text file into one dataset: load, match taxa and strata, map
// the cover values onto a cover scale, map the header rows to data fields, import in one
// transaction.

#include <QPointer>
#include <memory>

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "import/Forms/ImportForm.h"
#include "import/Forms/TaxonCandidates.h"
#include "import/StringGrid.h"
#include "reference/OriginalTaxonConcepts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class TGridComboDelegate;
class TStringGridModel;
namespace importforms {
class TImportErrorLog;
}

class TformImportVegetationTable : public importforms::TImportForm<TformBase> {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import spreadsheet table");

    explicit TformImportVegetationTable(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformImportVegetationTable() override;

    void SetSpreadsheetFile(const QString& value) { FSpreadsheetFile = value; }
    void SetTaxonListID(int value) { FTaxonListID = value; }
    void SetDatasetID(int value) { FDatasetID = value; }
    QString SpreadsheetFile() const { return FSpreadsheetFile; }

    // The steps behind the buttons (public for the window's tests).
    void LoadSpreadsheet();
    void MatchSpecies();
    void ScanCoverValues();
    void LoadCoverValues();
    void GrabHeader();
    void MatchFields();
    void Import();
    // Chooses item index of the taxon candidates for a species row.
    void ChooseTaxon(int row, int index);
    void DeleteSheetColumn(int gridCol);

    QTabWidget* PageControl = nullptr;
    QSpinBox* edtColSpecies = nullptr;
    QSpinBox* edtRowSpecies = nullptr;
    QSpinBox* edtColLayer = nullptr;
    QSpinBox* edtColPlotsFirst = nullptr;
    QSpinBox* edtColPlotsLast = nullptr;
    QSpinBox* edtHeaderCaptions = nullptr;
    QPushButton* btnMapSpecies = nullptr;
    QPushButton* btnFindCoverValues = nullptr;
    QPushButton* btnGrabHeaderdata = nullptr;
    QComboBox* cmxCoverscales = nullptr;
    QCheckBox* chkSociabilityValues = nullptr;
    QTableView* GridSpecies = nullptr;
    QTableView* GridCoverValues = nullptr;
    QTableView* GridHeader = nullptr;
    QSpinBox* edtHeaderDataRow = nullptr;
    QSpinBox* edtHeaderRow = nullptr;
    QPushButton* edtMatchFields = nullptr;
    QCheckBox* chkAutoAdd = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnStop = nullptr;
    QListWidget* lstErrors = nullptr;
    QPushButton* btnSaveErrorLog = nullptr;
    QTimer* Timer = nullptr;

    TStringGrid FSpeciesGrid;
    TStringGrid FCoverGrid;
    TStringGrid FHeaderGrid;

protected:
    void showEvent(QShowEvent* event) override;

private:
    importforms::TImportErrorLog* FErrorLog = nullptr;
    void LoadFields();
    void MapCoverValues();
    void AddField(int col);
    bool ShowLayoutWarning(const std::exception& e);
    void ShowCellClicked(const QModelIndex& index);

    QString FSpreadsheetFile;
    int FTaxonListID = 0;
    int FDatasetID = 0;
    int FColCount = 0;
    TCaptionList<TIdName> FCoverScales;
    TCaptionList<TIdName> FVegetionLayers;
    importforms::TTaxonCandidates FTaxonCandidates;
    std::vector<std::pair<QString, int>> FCoverValues;
    std::vector<std::pair<QString, int>> FFields;  // caption, field id (0: the empty entry)
    TKSFields FKSFields;
    QList<qint64> FplotObsIDs;
    TOriginalTaxonConcepts FOriginalTaxonConcepts;
    TStringGridModel* FSpeciesModel = nullptr;
    TStringGridModel* FCoverModel = nullptr;
    TStringGridModel* FHeaderModel = nullptr;
    TGridComboDelegate* FSpeciesDelegate = nullptr;
    TGridComboDelegate* FCoverDelegate = nullptr;
    TGridComboDelegate* FHeaderDelegate = nullptr;
};
