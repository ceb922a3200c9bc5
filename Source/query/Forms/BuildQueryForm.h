#pragma once
// The query builder window "Build and run query": spatial constraints, header-data criteria,
// species that must be present or absent and options on five pages; "Execute" fills the
// current selection, and the criteria are saved to and restored from a workbook. A single
// modeless window; it frees itself when closed.

#include <QStringList>
#include <memory>
#include <vector>

#include "core/KSFields.h"
#include "dialogs/Forms/BaseForm.h"
#include "query/QueryCriteria.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QDoubleSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TframeMap;
class TframeMapOSM;
namespace ui {
class RadioGroup;
}
namespace gis {
class VectorLayer;
}

class TformBuildQuery : public TformBase {
    Q_OBJECT

public:
    static inline const QString FormName = QStringLiteral("formBuildQuery");
    static inline const QString Section = QStringLiteral("QueryBuilder");
    static constexpr int HeaderRowCount = 100;
    static constexpr int SpeciesRowCount = 1000;
    static constexpr int BoxRowCount = 100;
    // Header grid columns.
    enum {
        hcRow,
        hcFieldID,
        hcFieldType,
        hcFieldListID,
        hcLookupDataID,
        hcFieldName,
        hcOperator,
        hcValue,
        hcSelect,
        hcLogical,
        hcIncludeNull,
        hcCount
    };
    // Species grid columns.
    enum { scRow, scID, scName, scMandatory, scMin, scMax, scSelect, scCount };

    explicit TformBuildQuery(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformBuildQuery() override;

    // ------------------------------------------------------------ criteria
    // The criteria as the grids and controls hold them, and the reverse.
    query::TQueryCriteria Criteria() const;
    void SetCriteria(const query::TQueryCriteria& criteria);

    // The WKT polygons of the location page (in the database's drawing system).
    const QStringList& Geometries() const { return FGeometries; }
    // The seam of the location map frame: the polygon the user closed on the map, in the system
    // epsg; it replaces the polygons held (transformed into the drawing system when needed).
    // An empty text clears them. Throws gis::Error for text that is not a polygon.
    void SetDrawnPolygon(const QString& wkt, int epsg);

    // ------------------------------------------------------------ operations
    bool ExecuteQuery();
    void SaveCriteria();
    // An empty path asks for a file.
    void RestoreCriteria(const QString& fileName = {});
    void ClearCriteria();
    void PickField(int row);
    // The new value text of the row (unchanged when the pick list is closed without saving).
    QString PickFieldValues(int row);
    void ImportTaxonNames(int page);
    void AddChildTaxa(int page, int row);
    void AddSynonymsOrAcceptedNames(int page, int row);
    void LoadFields();
    void UpdateCaption();
    // Adds a GIS file as a layer of the GIS map; the polygons of a polygon layer can also be
    // taken as drawn polygons (UsePolygonsOfLayer).
    void AddGisLayer(const QString& path);
    void UsePolygonsOfLayer(const QString& path);
    // The vector layers of the GIS map.
    std::vector<gis::VectorLayer*> VectorLayers() const;

    // A header row gets the field (id, data type, lookup table, lookup data, description) and
    // "="; the row above gets "AND" when it has no joiner.
    void SetHeaderField(int row, const TKSField& field);
    // A species row gets the name as the user typed or picked it and is matched.
    void SetSpeciesName(int page, int row, const QString& name);

    // The taxon ids of the ticked include rows of the last run, comma-separated.
    const QString& SelectedSpecies() const { return FSelectedSpecies; }
    int TaxonListID() const { return FTaxonListID; }
    const QString& RestoredFile() const { return FRestoredFile; }

    // ------------------------------------------------------------ components
    ui::RadioGroup* radPlotType = nullptr;
    ui::RadioGroup* RadGrpCurrentSelection = nullptr;
    QTabWidget* PageControl = nullptr;
    QTabWidget* SpatialPages = nullptr;
    QPlainTextEdit* edtPolygon = nullptr;
    QLabel* lblPolygons = nullptr;
    QTableWidget* BoundingBoxesGrid = nullptr;
    TframeMap* FframeMap = nullptr;
    // The location map in query mode on the "OpenStreetMap" page: a polygon closed on it
    // becomes the query's polygon.
    TframeMapOSM* frameLocation = nullptr;
    QTableWidget* HeaderGrid = nullptr;
    QTableWidget* SpeciesGrid1 = nullptr;
    QTableWidget* SpeciesGrid2 = nullptr;
    QSpinBox* edtMinNrOfSpecies1 = nullptr;
    QSpinBox* edtMinNrOfSpecies2 = nullptr;
    QCheckBox* chkAddChildren1 = nullptr;
    QCheckBox* chkAddChildren2 = nullptr;
    QCheckBox* chkAddSynonymsOrAcceptedNames1 = nullptr;
    QCheckBox* chkAddSynonymsOrAcceptedNames2 = nullptr;
    QSpinBox* edtMaxSpeciesPerPlotObs = nullptr;
    QSpinBox* edtMaxUncertainty = nullptr;
    QCheckBox* chkExclPlotsWithoutLocUncertainty = nullptr;
    QCheckBox* chkExcludePlotObsWithRestrictedAccess = nullptr;
    QCheckBox* chkExcludeReSurveyPlots = nullptr;
    ui::RadioGroup* rgpGeoreferencing = nullptr;
    QPushButton* btnExecute = nullptr;
    QLabel* lblSelectedObservations = nullptr;
    QToolButton* btnCriteria = nullptr;
    QMenu* mnuCriteria = nullptr;
    QAction* actSaveToFile = nullptr;
    QAction* actRestoreFromFile = nullptr;
    QAction* actExecute = nullptr;
    QPushButton* btnClearCriteria = nullptr;
    QDoubleSpinBox* edtBuffer = nullptr;
    QCheckBox* chkPlotsOutsiteBoundaries = nullptr;
    QProgressBar* Progress = nullptr;

signals:
    // After every run: the current selection changed (the main window updates its status, the
    // index tree and an open distribution window).
    void QueryExecuted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateSpatialPage();
    QWidget* CreateHeaderPage();
    QWidget* CreateSpeciesPage(int page);
    QWidget* CreateOptionsPage();
    void SetUpHeaderGrid(int rows);
    void SetUpSpeciesGrid(QTableWidget* grid, int rows);
    void ReadSettings();
    void WriteSettings();
    QTableWidget* SpeciesGrid(int page) const;
    QSpinBox* MinNrOfSpecies(int page) const;
    void SpeciesCellChanged(int page, int row, int column);
    void HeaderCellChanged(int row, int column);
    void HeaderCellClicked(int row, int column);
    void UpdateMandatoryCount(int page);
    void UpdateSpatialPageControls();
    void UpdatePolygonLabel();
    // No polygon in use, on the location page and its map.
    void ClearPolygons();
    void UsePolygonText();
    void ColourSpeciesRow(QTableWidget* grid, int row);
    // Inserts the taxa below the row, each in the next row (a new row when that one holds an id).
    void InsertTaxaBelow(int page, int row, const TOwnedList<TTaxon>& taxa);
    // Runs a window entry point; failures are shown as warnings.
    void Run(const std::function<void()>& work);

    TKSFields FFields;
    QString FSelectedDatasets;
    QString FRestoredFile;
    int FTaxonListID = 0;
    QStringList FGeometries;
    int FFieldIDRemarks = -1;
    bool FEvaDb = false;
    // A run is going: the window takes no command, drop or close until it ends (its progress
    // lets events through).
    bool FRunning = false;
    bool FUpdating = false;
    QString FSelectedSpecies;
};
