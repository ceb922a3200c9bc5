#pragma once
// The general-purpose map frame that other windows embed: a map canvas with its legend,
// attribute panel, scale bars and north arrow, a tool bar, the choice of base-map scopes, the
// mouse tools (zoom, pan, plot info, shape info, rectangle selection) and the map operations.

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "platform/ui/InputOnlyTo.h"

class MainWindowServices;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QProgressBar;
class QSplitter;
class QToolBar;
class QToolButton;
class QWheelEvent;

namespace gis {
class AttributePanel;
class Layer;
class MapCanvas;
class RasterLayer;
class MapLegend;
class NorthArrow;
class ScaleBar;
class VectorLayer;
}  // namespace gis

namespace settings {
class IniStore;
}

class TframeMap : public QWidget {
    Q_OBJECT

public:
    // Settings of the base-map scope and the maps folder.
    static inline const QString SelectedMapKey = QStringLiteral("_SELECTED_MAP");
    static inline const QString GisSection = QStringLiteral("GIS");
    static inline const QString ScopeKey = QStringLiteral("Scope");
    static inline const QString MapsFolderKey = QStringLiteral("MapsFolder");
    // Settings of the debug-run test command: the workbook read and the picture written.
    static inline const QString TestWorkbookKey = QStringLiteral("TestWorkbook");
    static inline const QString TestImageKey = QStringLiteral("TestImage");
    // Settings with the addresses of the web tile services (empty: the public ones).
    static inline const QString TopografieServiceKey = QStringLiteral("TopografieService");
    static inline const QString LuchtfotosServiceKey = QStringLiteral("LuchtfotosService");
    // The address of the topographic map's or the aerial photographs' service: the setting,
    // else the public one that the resources give.
    static QString WebServiceAddress(settings::IniStore& registry, bool topography);

    explicit TframeMap(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    // Saves the mapping project when there is one, then frees the layers.
    ~TframeMap() override;

    // ------------------------------------------------------------ components
    gis::MapCanvas* GIS = nullptr;
    gis::MapLegend* GIS_ControlLegend = nullptr;
    gis::AttributePanel* GIS_ControlAttributes = nullptr;
    gis::NorthArrow* GIS_ControlNorthArrow1 = nullptr;
    gis::ScaleBar* GIS_ControlScale1 = nullptr;  // kilometres or metres, bottom left
    gis::ScaleBar* GIS_ControlScale = nullptr;   // metres, bottom right
    QToolBar* Toolbar = nullptr;
    QComboBox* cmxScopes = nullptr;
    QCheckBox* chkRender = nullptr;
    QLabel* lblPixelValue = nullptr;
    QLabel* lblEPSG = nullptr;
    QLabel* labelXY = nullptr;
    QProgressBar* Progress = nullptr;
    // Beside the progress bar while a tool's long work can be stopped; a click sets Abort.
    QToolButton* btnStop = nullptr;
    QToolButton* btnLayerAdd = nullptr;
    QToolButton* btnRaster = nullptr;
    QToolButton* btnDownloadMap = nullptr;
    QMenu* PopupLayersNL = nullptr;
    QMenu* PopupGrids = nullptr;
    QMenu* PopupMenuLegend = nullptr;

    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    QAction* actPan = nullptr;
    QAction* actFullExtent = nullptr;
    QAction* actLayerExtent = nullptr;
    QAction* actSpeciesInfo = nullptr;
    QAction* actShapeInfo = nullptr;
    QAction* actSelectArea = nullptr;
    QAction* actRemoveSelection = nullptr;
    QAction* actAddLayer = nullptr;
    QAction* actRemoveLayer = nullptr;
    QAction* actAttributes = nullptr;
    QAction* actCopy = nullptr;
    QAction* actCopyLegend = nullptr;
    QAction* actSaveLayer = nullptr;
    QAction* actLayerRegistration = nullptr;
    QAction* actShowAsGrid = nullptr;
    QAction* actHexagonals = nullptr;
    QAction* actRange = nullptr;
    QAction* actBufferShapes = nullptr;
    QAction* actUnionShapes = nullptr;
    QAction* actSplitLayerAndShapes = nullptr;
    QAction* actCleanDistribution = nullptr;
    QAction* actLabels = nullptr;
    QAction* actDownloadMap = nullptr;
    QAction* actSaveCentroids = nullptr;
    QAction* actSaveProject = nullptr;
    QAction* actAddText = nullptr;
    // The grid menu items, 50, 10, 5, 2 and 1 km.
    QList<QAction*> GridItems;
    // The legend menu's "Split layer and shapes", shown only in a mapping project.
    QAction* mnuLegendSplitLayerAndShapes = nullptr;

    // ------------------------------------------------------------ properties
    QWidget* ParentForm() const { return FParentForm; }
    void SetParentForm(QWidget* value) { FParentForm = value; }
    bool Abort() const { return FAbort; }
    void SetAbort(bool value) { FAbort = value; }
    int DatasetID() const { return FDatasetID; }
    void SetDatasetID(int value) { FDatasetID = value; }
    bool MappingProject() const { return FMappingProject; }
    void SetMappingProject(bool value);
    bool SpatialQuery() const { return FSpatialQuery; }
    void SetSpatialQuery(bool value);

    // The note drawn on the map, the ids of the last rectangle selection (each followed by
    // CR LF), the maps folder in use and the last map project or style file (".ttk...") of
    // the scope folder.
    const QString& Text() const { return FText; }
    const QString& Plots() const { return FPlots; }
    const QString& MapsFolder() const { return FMapsFolder; }
    const QString& TtkFile() const { return FTtkFile; }
    // The shape-attribute variant of the select mode is on.
    bool ShapeInfo() const { return FShapeInfo; }

    // ------------------------------------------------------------ operations for hosts
    // Adds the file or folder as a layer by its extension.
    void AddLayer(const QString& _layer, bool _saveMappingFile);
    // Removes the layer of that name, if any, and redraws; a mapping project's registration of
    // it stays (the "Remove layer" command removes that too).
    void RemoveLayer(const QString& _layer);
    // Opens the registered vegetation-map layers of DatasetID.
    void GetMappingFiles();
    // Replaces all layers by the base maps of the chosen scope; with _setExtent the base maps'
    // extent is shown, else the extent shown before (in the new coordinate system).
    void LoadBaseMaps(bool _setExtent);
    // What a window that embeds the frame does when it is first shown: pending events are
    // handled, then the base maps of the scope are loaded with their extent; a failure is shown
    // as a warning.
    void LoadBaseMapsOnShow();
    // Replaces the layer of that name by circle markers for the points (given in epsg), drawn
    // in the map's system (viewEpsg while the map has none), and shows them all. A point that
    // cannot be transformed is left out with skipFailed; otherwise it raises, after the points
    // before it are shown.
    void ShowPoints(const QString& layerName, const std::vector<std::pair<double, double>>& points,
                    int epsg, int viewEpsg, bool skipFailed);
    // The plot-count map of countries.
    void ShowMetadataMap(const TOwnedList<TCountry>& _countries, bool _densityMap);
    // Percent of _pos against _end in the progress bar; reset half a second after the end.
    void UpdateProgress(int _pos, int _end);
    // Zoom by the wheel about the pointer (MousePos in screen coordinates).
    void GISMouseWheelUpDown(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos,
                             bool& Handled, bool goDown);

    // ------------------------------------------------------------ frame operations
    void ListScopes();
    void SelectScope();
    void DownloadBaseMaps();
    void RemoveAllLayers();
    void AdjustToolsForMappingProject();
    void ShowCursorPosition(QPoint pixel);
    void CopyMapToClipboard();
    void CopyLegend();
    void ShowAttributeTable();
    // Enables the actions for the present layers and legend selection.
    void UpdateActions();

    // ------------------------------------------------------------ operations of the tools
    void ShowGridCounts(int km);
    void ShowHexagonCounts();
    void CreateConvexHull(bool _mappingProject);
    void BufferShapes();
    void CreateUnionShapes(bool _mappingProject);
    void SplitLayerAndShapes();
    void CleanDistribution();
    void ExportLayer(gis::Layer& layer);
    // Writes an envelope or union beside the source layer's data and puts the file in its place.
    void SaveResultAsShapefile(gis::VectorLayer& result, const QString& sourcePath);
    bool RegisterLayer(gis::Layer& layer, bool ask);
    void AddWebTileLayer(int kind);
    // A layer "Points from spreadsheet" of the points of a table, added to the map (null when
    // the user did not name the coordinate system the table does not give).
    gis::Layer* LoadPointsFromTable(const QString& path);
    // A raster file added beneath the other layers, coloured by its values; epsg: the system
    // of a raster that names none (0: left without).
    gis::Layer* LoadPixelMap(const QString& aPixelLayer, int epsg);
    // Colours a one-band grid from its values (pictures and multi-band images stay as they are).
    static void ColourRaster(gis::RasterLayer& layer);
    // The layers of a geodatabase to add: one alone without asking, of several those the user
    // ticks; false (after "No GIS layers found" for none) when there is nothing to add.
    bool ChooseGeodatabaseLayers(QStringList& names);
    // Opens a map project file in the viewer, replacing its layers.
    void OpenProject(const QString& fileName);
    // Saves the layer set of a mapping project as "kartering.ttkgp" beside the data of its first
    // layer read from a file (frame destruction); an existing different file is replaced only
    // when the user agrees. Throws std::runtime_error when the file cannot be written.
    void SaveMappingProject();
    // Removes the registration of a layer of a mapping project from the frame's dataset.
    void DeleteLayerRegistration(gis::Layer& layer);
    // Writes the centroids of the selected vector layer's shapes to a point shapefile.
    void SaveCentroids();
    // The debug-run test command.
    void Klussen();

protected:
    // The Delete key in the legend removes the selected layer.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A new scope's base maps are loaded (the distribution window then draws its plot layer
    // again).
    void ScopeSelected();

private:
    void CreateActions();
    void CreateLayout();
    void ConnectCanvas();
    QAction* MakeAction(const QString& caption, void (TframeMap::*handler)());
    // Runs a window entry point; failures are shown as warnings.
    void Run(const std::function<void()>& work);
    // A tool's long work that handles pending events through UpdateProgress: while it lasts,
    // Abort is cleared, Stop is shown, the tool bar and the legend are disabled and the user's
    // input reaches the Stop button only, so that no click, key or drop, in this window or
    // another, takes the tool's source or window away or starts a tool again; all is restored
    // when it goes.
    class TLongWork {
    public:
        explicit TLongWork(TframeMap& frame);
        ~TLongWork();
        TLongWork(const TLongWork&) = delete;
        TLongWork& operator=(const TLongWork&) = delete;
        // Shows done of total in the progress bar once for each percent below 100 (the tool
        // ends the bar with UpdateProgress(1, 1)); true when Stop has been clicked.
        bool Stopped(qint64 done, qint64 total);

    private:
        TframeMap& FFrame;
        int FReported = 0;
        ui::InputOnlyTo FInput;
    };

    gis::Layer* SelectedLayer() const;
    gis::VectorLayer* SelectedVectorLayer() const;
    void SetLayerAddDropDown(const QString& scope);

    // Handlers of the canvas.
    void GISMouseDown(QMouseEvent* event);
    void GISMouseMove(QMouseEvent* event);
    void GISMouseUp(QMouseEvent* event);
    void GISMouseWheel(QWheelEvent* event, bool* handled);
    void GISPaintExtraEvent(QPainter* painter);
    void GISBusyEvent(int _pos, int _end, bool* _abort);

    // Handlers of the actions.
    void actZoomInExecute();
    void actZoomOutExecute();
    void actPanExecute();
    void actFullExtentExecute();
    void actLayerExtentExecute();
    void actSpeciesInfoExecute();
    void actShapeInfoExecute();
    void actSelectAreaExecute();
    void actRemoveSelectionExecute();
    void actAddLayerExecute();
    void actRemoveLayerExecute();
    void actAttributesExecute();
    void actCopyExecute();
    void actCopyLegendExecute();
    void actSaveLayerExecute();
    void actLayerRegistrationExecute();
    void actHexagonalsExecute();
    void actRangeExecute();
    void actBufferShapesExecute();
    void actUnionShapesExecute();
    void actSplitLayerAndShapesExecute();
    void actCleanDistributionExecute();
    void actLabelsExecute();
    void actDownloadMapExecute();
    void actSaveCentroidsExecute();
    void actSaveProjectExecute();
    void actAddTextExecute();
    void cmxScopesChange();

    MainWindowServices& FMainWindow;
    QActionGroup* FModeGroup = nullptr;
    QList<QAction*> FSpacers;
    QAction* FLayerAddButton = nullptr;
    QAction* FRasterButton = nullptr;
    QAction* FDownloadButton = nullptr;
    QAction* FScopesWidget = nullptr;
    QAction* FRenderWidget = nullptr;
    bool FLoadingScopes = false;
    // A rectangle is being dragged in edit mode (the press found a vector layer).
    bool FLeftDown = false;

    QPoint FStartPos;
    QPoint FEndPos;
    bool FAbort = false;
    bool FShapeInfo = false;
    QString FText;
    QWidget* FParentForm = nullptr;
    QString FPlots;
    bool FSpatialQuery = false;
    bool FMappingProject = false;
    int FDatasetID = 0;
    QString FMapsFolder;
    QString FTtkFile;
};
