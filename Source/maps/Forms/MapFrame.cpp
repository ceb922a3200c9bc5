/*
 * Shows map layers with a legend, an attribute pane and a tool bar, and turns clicks and drags on
 * the map into selected plot observations. Menu and tool bar commands go through Run, which shows
 * errors as warnings, and changes of layers, view or legend selection lead to UpdateActions. Base
 * maps lie in one folder per scope: ListScopes fills the list, SelectScope stores the choice and
 * LoadBaseMaps replaces the layers. FLoadingScopes must be set while code changes that list, or
 * its handler would load maps halfway. Long work polls FAbort, which the Stop button sets.
 */
#include "MapFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/SelectedObservations.h"
#include "maps/MyGisFunctions.h"
#include "maps/PlotDataLayer.h"
#include "platform/gis/AttributePanel.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/NorthArrow.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/ScaleBar.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Workbook.h"

namespace {

const QString General = QStringLiteral("General");
// The scope names double as names of folders below the maps folder and are compared with them
// exactly, so changing one here means renaming the folder too.
const QString Europe = QStringLiteral("Europe");
const QString World = QStringLiteral("World");
const QString Netherlands = QStringLiteral("Netherlands");
const QString Nl = QStringLiteral("\n");

// The file of that name in the folder, whatever the letter case of the name on disk (map
// packages are made on systems that ignore it); empty when there is none.
QString FindFile(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // When two names differ only in case, the first one in the directory's order is taken.
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return {};
}

// The files of the folder whose names match the pattern without regard to case, by name.
QStringList FilesMatching(const QString& folder, const QString& pattern)
{
    // QDir matches name patterns without regard to case unless CaseSensitive is among its filters;
    // the IgnoreCase flag here concerns the sort order only.
    const QDir dir(folder, pattern, QDir::Name | QDir::IgnoreCase, QDir::Files);
    QStringList files;
    for (const QString& entry : dir.entryList()) files << dir.filePath(entry);
    return files;
}

// Waits in a local event loop, so clicks, timers and even the closing of windows go on meanwhile.
// A caller must check that the objects it uses afterwards still exist.
void SleepProcessingEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// The order counts: the layout puts the actions on the tool bar and in the menus, and the canvas
// signals are connected last, so that building the frame does not call UpdateActions while parts
// of it are missing.
TframeMap::TframeMap(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frameMap"));
    CreateActions();
    CreateLayout();
    ConnectCanvas();

    // The command writes and draws test data, so it shows up only when a debugger is attached.
    actSaveProject->setVisible(GeneralFunctions::DebuggerAttached());
    lblEPSG->clear();
    FTtkFile.clear();
    FPlots.clear();
    FAbort = false;
    FSpatialQuery = false;
    FMappingProject = false;
    chkRender->setChecked(false);
    // Reading folders, settings and the database can fail; through Run that becomes a warning and
    // the frame is still built, with the scope list as far as it got.
    Run([this] { ListScopes(); });
    UpdateActions();
}

TframeMap::~TframeMap()
{
    // Listeners must not run while the frame's parts go away.
    disconnect(GIS, nullptr, this, nullptr);
    // The legend and the scope list would otherwise signal their changes to a frame that is partly
    // destroyed.
    disconnect(GIS_ControlLegend, nullptr, this, nullptr);
    disconnect(cmxScopes, nullptr, this, nullptr);
    // The project is saved from the layers on the canvas, so it has to happen here: the child
    // widgets are deleted after this body has ended. An empty map is not saved.
    if (FMappingProject && !GIS->IsEmpty()) {
        try {
            SaveMappingProject();
        } catch (const std::exception& e) {
            // Nothing may escape a destructor; the layers are freed in any case.
            try {
                GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
            } catch (...) {
            }
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Building the frame

QAction* TframeMap::MakeAction(const QString& caption, void (TframeMap::*handler)())
{
    // The handler is wrapped in Run, so an exception it throws becomes a warning and does not
    // travel into Qt's event handling.
    auto* action = new QAction(caption, this);
    connect(action, &QAction::triggered, this,
            [this, handler] { Run([this, handler] { (this->*handler)(); }); });
    return action;
}

void TframeMap::CreateActions()
{
    actZoomIn = MakeAction(QStringLiteral("Zoom in"), &TframeMap::actZoomInExecute);
    actZoomOut = MakeAction(QStringLiteral("Zoom out"), &TframeMap::actZoomOutExecute);
    actPan = MakeAction(QStringLiteral("Pan"), &TframeMap::actPanExecute);
    actFullExtent = MakeAction(QStringLiteral("Full extend"), &TframeMap::actFullExtentExecute);
    actLayerExtent = MakeAction(QStringLiteral("Display full extent of active map layer "),
                                &TframeMap::actLayerExtentExecute);
    actSpeciesInfo = MakeAction(QStringLiteral("Plot info"), &TframeMap::actSpeciesInfoExecute);
    actShapeInfo = MakeAction(QStringLiteral("actShapeInfo"), &TframeMap::actShapeInfoExecute);
    actShapeInfo->setToolTip(QStringLiteral("Show shape attributes"));
    actSelectArea = MakeAction(QStringLiteral("Select area"), &TframeMap::actSelectAreaExecute);
    actRemoveSelection =
        MakeAction(QStringLiteral("Remove selection"), &TframeMap::actRemoveSelectionExecute);
    actAddLayer = MakeAction(QStringLiteral("Add layer"), &TframeMap::actAddLayerExecute);
    actRemoveLayer = MakeAction(QStringLiteral("Remove layer"), &TframeMap::actRemoveLayerExecute);
    actAttributes = MakeAction(QStringLiteral("Attribute table"), &TframeMap::actAttributesExecute);
    actCopy = MakeAction(QStringLiteral("Copy"), &TframeMap::actCopyExecute);
    actCopyLegend = MakeAction(QStringLiteral("Copy legend"), &TframeMap::actCopyLegendExecute);
    actSaveLayer =
        MakeAction(QStringLiteral("Export layer as is"), &TframeMap::actSaveLayerExecute);
    actLayerRegistration =
        MakeAction(QStringLiteral("Register layer"), &TframeMap::actLayerRegistrationExecute);
    actShowAsGrid = new QAction(QStringLiteral("actShowAsGrid"), this);
    actHexagonals = MakeAction(QStringLiteral("Hexagonals"), &TframeMap::actHexagonalsExecute);
    actRange = MakeAction(QStringLiteral("Create convex envelope"), &TframeMap::actRangeExecute);
    actBufferShapes =
        MakeAction(QStringLiteral("Buffer shapes"), &TframeMap::actBufferShapesExecute);
    actUnionShapes =
        MakeAction(QStringLiteral("Combine shapes"), &TframeMap::actUnionShapesExecute);
    actSplitLayerAndShapes = MakeAction(QStringLiteral("Split layer and shapes"),
                                        &TframeMap::actSplitLayerAndShapesExecute);
    actCleanDistribution =
        MakeAction(QStringLiteral("Clean distribution"), &TframeMap::actCleanDistributionExecute);
    actLabels = MakeAction(QStringLiteral("actLabels"), &TframeMap::actLabelsExecute);
    actLabels->setToolTip(QStringLiteral("Add or remove labels with plot observation id"));
    actDownloadMap = MakeAction(QStringLiteral("Download map"), &TframeMap::actDownloadMapExecute);
    actSaveCentroids = MakeAction(QStringLiteral("Export centroids to shapefile"),
                                  &TframeMap::actSaveCentroidsExecute);
    actSaveProject = MakeAction(QStringLiteral("Save project"), &TframeMap::actSaveProjectExecute);
    actAddText = MakeAction(QStringLiteral("Add text to map"), &TframeMap::actAddTextExecute);

    // These five actions exclude one another because each sets what the mouse does on the map.
    // "Zoom out" is a single step and so stays out of the group.
    FModeGroup = new QActionGroup(this);
    FModeGroup->setExclusive(true);
    for (QAction* mode : {actZoomIn, actPan, actSpeciesInfo, actSelectArea, actShapeInfo}) {
        mode->setCheckable(true);
        FModeGroup->addAction(mode);
    }
    // Checking an action by code does not emit "triggered", so the handler is not called, and the
    // canvas does not exist yet at this point. CreateLayout sets the matching viewer mode itself;
    // the two have to agree.
    actZoomIn->setChecked(true);

    const std::pair<const char*, int> grids[] = {
        {"50x50 km", 50}, {"10x10 km", 10}, {"5x5 km", 5}, {"2x2 km", 2}, {"1x1km", 1}};
    for (const auto& [caption, km] : grids) {
        auto* item = new QAction(QString::fromLatin1(caption), this);
        // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
        const int size = km;
        connect(item, &QAction::triggered, this,
                [this, size] { Run([this, size] { ShowGridCounts(size); }); });
        GridItems << item;
    }
}

void TframeMap::CreateLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    Toolbar = new QToolBar(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setIconSize(QSize(24, 24));
    layout->addWidget(Toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    GIS = new gis::MapCanvas(splitter);
    GIS->setObjectName(QStringLiteral("GIS"));
    // Matches the "Zoom in" action that CreateActions has checked.
    GIS->SetViewerMode(gis::MapCanvas::Mode::Zoom);
    auto* right = new QSplitter(Qt::Vertical, splitter);
    GIS_ControlLegend = new gis::MapLegend(right);
    GIS_ControlLegend->setObjectName(QStringLiteral("GIS_ControlLegend"));
    GIS_ControlLegend->SetCanvas(GIS);
    GIS_ControlAttributes = new gis::AttributePanel(right);
    GIS_ControlAttributes->setObjectName(QStringLiteral("GIS_ControlAttributes"));
    // Map pane 81 %, legend 80 % of the right pane.
    right->setStretchFactor(0, 80);
    right->setStretchFactor(1, 20);
    // The sizes give the first division, in proportion to the room there is; the stretch factors
    // keep about that proportion when the window is resized.
    right->setSizes({800, 200});
    splitter->setStretchFactor(0, 81);
    splitter->setStretchFactor(1, 19);
    splitter->setSizes({810, 190});
    layout->addWidget(splitter, 1);

    GIS_ControlNorthArrow1 = new gis::NorthArrow(GIS);
    GIS_ControlScale1 =
        new gis::ScaleBar(GIS, gis::ScaleBar::Units::Metric, gis::ScaleBar::Corner::BottomLeft);
    GIS_ControlScale =
        new gis::ScaleBar(GIS, gis::ScaleBar::Units::Metres, gis::ScaleBar::Corner::BottomRight);

    auto* status = new QHBoxLayout;
    labelXY = new QLabel(QStringLiteral("X | Y"), this);
    lblPixelValue = new QLabel(this);
    lblEPSG = new QLabel(this);
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    Progress->setFormat(QStringLiteral("%p%"));
    Progress->setMaximumWidth(160);
    btnStop = new QToolButton(this);
    btnStop->setText(QStringLiteral("Stop"));
    btnStop->hide();
    // The button only raises the flag. The running work notices it through TLongWork::Stopped or
    // GISBusyEvent and ends at a point where it can.
    connect(btnStop, &QToolButton::clicked, this, [this] { FAbort = true; });
    status->addWidget(labelXY, 1);
    status->addWidget(lblPixelValue);
    status->addWidget(lblEPSG);
    status->addWidget(Progress);
    status->addWidget(btnStop);
    layout->addLayout(status);

    // Menus.
    PopupLayersNL = new QMenu(this);
    QAction* aerial = PopupLayersNL->addAction(QStringLiteral("Luchtfoto's"));
    QAction* topography = PopupLayersNL->addAction(QStringLiteral("Topografie"));
    connect(aerial, &QAction::triggered, this, [this] { Run([this] { AddWebTileLayer(1); }); });
    connect(topography, &QAction::triggered, this, [this] { Run([this] { AddWebTileLayer(0); }); });

    PopupGrids = new QMenu(this);
    for (QAction* item : GridItems) PopupGrids->addAction(item);
    PopupGrids->addSeparator();
    PopupGrids->addAction(actHexagonals);

    PopupMenuLegend = new QMenu(this);
    PopupMenuLegend->addAction(actAddLayer);
    PopupMenuLegend->addAction(actRemoveLayer);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actLayerExtent);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actAttributes);
    PopupMenuLegend->addAction(actLayerRegistration);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actCopyLegend);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actAddText);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actRange);
    PopupMenuLegend->addAction(actBufferShapes);
    PopupMenuLegend->addAction(actUnionShapes);
    mnuLegendSplitLayerAndShapes =
        PopupMenuLegend->addAction(QStringLiteral("Split layer and shapes"));
    // A separate menu item that triggers the action, so that it can be hidden in the legend menu
    // while the tool bar keeps its button; AdjustToolsForMappingProject makes it visible.
    connect(mnuLegendSplitLayerAndShapes, &QAction::triggered, actSplitLayerAndShapes,
            &QAction::trigger);
    mnuLegendSplitLayerAndShapes->setVisible(false);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actSaveLayer);
    PopupMenuLegend->addAction(actSaveCentroids);
    PopupMenuLegend->addSeparator();
    PopupMenuLegend->addAction(actCleanDistribution);
    GIS_ControlLegend->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GIS_ControlLegend, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                // For a scrolling widget Qt reports the menu position relative to the viewport, so
                // the viewport has to translate it to the screen.
                PopupMenuLegend->popup(GIS_ControlLegend->viewport()->mapToGlobal(pos));
            });
    // Lets eventFilter see the key presses of the legend, where Delete removes the selected layer.
    GIS_ControlLegend->installEventFilter(this);

    // The tool bar, left to right.
    Toolbar->addAction(actZoomIn);
    Toolbar->addAction(actZoomOut);
    Toolbar->addAction(actPan);
    Toolbar->addSeparator();
    Toolbar->addAction(actSpeciesInfo);
    Toolbar->addAction(actSelectArea);
    Toolbar->addAction(actShapeInfo);
    Toolbar->addAction(actRemoveSelection);
    Toolbar->addSeparator();
    Toolbar->addAction(actFullExtent);
    Toolbar->addAction(actLayerExtent);
    Toolbar->addSeparator();
    Toolbar->addAction(actSaveProject);
    Toolbar->addAction(actSaveLayer);
    Toolbar->addAction(actCopy);
    Toolbar->addSeparator();
    btnLayerAdd = new QToolButton(Toolbar);
    btnLayerAdd->setObjectName(QStringLiteral("btnLayerAdd"));
    btnLayerAdd->setDefaultAction(actAddLayer);
    // A tool bar shows and hides an added widget through the action that addWidget returns; hiding
    // the widget itself has no lasting effect. That is why these actions are kept.
    FLayerAddButton = Toolbar->addWidget(btnLayerAdd);
    Toolbar->addAction(actRemoveLayer);
    Toolbar->addAction(actAttributes);
    Toolbar->addSeparator();
    Toolbar->addAction(actRange);
    Toolbar->addAction(actSplitLayerAndShapes);
    Toolbar->addAction(actUnionShapes);
    Toolbar->addAction(actBufferShapes);
    Toolbar->addAction(actLayerRegistration);
    Toolbar->addAction(actLabels);
    // These separators are remembered so that they can vanish together with the tools between
    // them.
    FSpacers << Toolbar->addSeparator();
    chkRender = new QCheckBox(QStringLiteral("Render"), Toolbar);
    chkRender->setObjectName(QStringLiteral("chkRender"));
    FRenderWidget = Toolbar->addWidget(chkRender);
    FSpacers << Toolbar->addSeparator();
    btnRaster = new QToolButton(Toolbar);
    btnRaster->setObjectName(QStringLiteral("btnRaster"));
    btnRaster->setText(QStringLiteral("Show distribution as grids"));
    btnRaster->setMenu(PopupGrids);
    btnRaster->setPopupMode(QToolButton::InstantPopup);
    FRasterButton = Toolbar->addWidget(btnRaster);
    FSpacers << Toolbar->addSeparator();
    cmxScopes = new QComboBox(Toolbar);
    cmxScopes->setObjectName(QStringLiteral("cmxScopes"));
    cmxScopes->setMaxVisibleItems(25);
    cmxScopes->setEnabled(false);
    cmxScopes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FScopesWidget = Toolbar->addWidget(cmxScopes);
    // The flag is tested at the moment of the signal, so that a change made by code while the list
    // is being filled loads no maps.
    connect(cmxScopes, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoadingScopes) Run([this] { cmxScopesChange(); });
    });
    FSpacers << Toolbar->addSeparator();
    btnDownloadMap = new QToolButton(Toolbar);
    btnDownloadMap->setObjectName(QStringLiteral("btnDownloadMap"));
    btnDownloadMap->setDefaultAction(actDownloadMap);
    FDownloadButton = Toolbar->addWidget(btnDownloadMap);
    // No scope is chosen yet, so the button for adding layers starts without a drop-down.
    SetLayerAddDropDown({});
}

void TframeMap::ConnectCanvas()
{
    connect(GIS, &gis::MapCanvas::MouseDown, this, &TframeMap::GISMouseDown);
    connect(GIS, &gis::MapCanvas::MouseMove, this, &TframeMap::GISMouseMove);
    connect(GIS, &gis::MapCanvas::MouseUp, this, &TframeMap::GISMouseUp);
    connect(GIS, &gis::MapCanvas::MouseWheel, this, &TframeMap::GISMouseWheel);
    connect(GIS, &gis::MapCanvas::PaintExtra, this, &TframeMap::GISPaintExtraEvent);
    connect(GIS, &gis::MapCanvas::Busy, this, &TframeMap::GISBusyEvent);
    connect(GIS, &gis::MapCanvas::LayersChanged, this, &TframeMap::UpdateActions);
    connect(GIS, &gis::MapCanvas::ViewChanged, this, &TframeMap::UpdateActions);
    connect(GIS_ControlLegend, &gis::MapLegend::SelectedLayerChanged, this,
            &TframeMap::UpdateActions);
}

// Turns exceptions derived from std::exception into a warning and returns normally, so a caller
// does not learn that the work broke off. Exceptions of other types pass through.
void TframeMap::Run(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

gis::Layer* TframeMap::SelectedLayer() const
{
    return GIS_ControlLegend->SelectedLayer();
}

gis::VectorLayer* TframeMap::SelectedVectorLayer() const
{
    // Null when nothing is selected as well as when the selected layer is a raster.
    return dynamic_cast<gis::VectorLayer*>(SelectedLayer());
}

// Works out every state from the canvas, the legend and FMappingProject and keeps nothing itself,
// so it can be called at any time once the actions and the layout exist, and as often as needed.
void TframeMap::UpdateActions()
{
    const bool hasLayers = !GIS->IsEmpty();
    gis::Layer* selected = SelectedLayer();
    const bool vector = selected && selected->IsVector();
    const bool plotData = GIS->Get(PlotDataLayer::LayerName) != nullptr;

    actLayerExtent->setEnabled(hasLayers);
    actSpeciesInfo->setEnabled(vector);
    actSelectArea->setEnabled(vector);
    actRemoveLayer->setEnabled(selected);
    actAttributes->setEnabled(vector);
    actCopy->setEnabled(hasLayers);
    actCopyLegend->setEnabled(selected);
    actSaveLayer->setEnabled(hasLayers);
    actLayerRegistration->setVisible(FMappingProject);
    actLayerRegistration->setEnabled(vector);
    // Grid cells are measured in kilometres, which a map in degrees cannot offer. The plot layer
    // must also be the one selected, whereas the hexagons only ask that it is on the map.
    const bool grid =
        selected && selected->Name() == PlotDataLayer::LayerName && !GIS->IsGeographic();
    actShowAsGrid->setEnabled(grid);
    for (QAction* item : GridItems) item->setEnabled(grid);
    actHexagonals->setEnabled(plotData);
    chkRender->setEnabled(plotData);
    actRange->setEnabled(vector);
    actBufferShapes->setEnabled(vector);
    actUnionShapes->setEnabled(vector);
    actSplitLayerAndShapes->setEnabled(vector);
    mnuLegendSplitLayerAndShapes->setEnabled(vector);
    // The test on "vector" comes first because it also proves that "selected" is not null. Layers
    // whose names start with that of the plot layer are ruled out, as the command needs another
    // layer next to the plots.
    actCleanDistribution->setEnabled(
        vector && !selected->Name().startsWith(PlotDataLayer::LayerName) && plotData);
    actLabels->setEnabled(plotData);
}

// Switching on also hides the tools for plot data. Switching off changes the flag and the states
// but does not bring hidden tools back, so the value belongs right after construction.
void TframeMap::SetMappingProject(bool value)
{
    FMappingProject = value;
    if (value) AdjustToolsForMappingProject();
    UpdateActions();
}

void TframeMap::SetSpatialQuery(bool value)
{
    FSpatialQuery = value;
    if (value) AdjustToolsForMappingProject();
}

// Hides what serves plot data only. Tools that are widgets on the bar are hidden through their
// tool bar actions.
void TframeMap::AdjustToolsForMappingProject()
{
    actSpeciesInfo->setVisible(false);
    actSelectArea->setVisible(false);
    FRasterButton->setVisible(false);
    FDownloadButton->setVisible(false);
    FScopesWidget->setVisible(false);
    FRenderWidget->setVisible(false);
    for (QAction* spacer : FSpacers) spacer->setVisible(false);
    mnuLegendSplitLayerAndShapes->setVisible(true);
}

void TframeMap::SetLayerAddDropDown(const QString& scope)
{
    if (scope == Netherlands) {
        btnLayerAdd->setMenu(PopupLayersNL);
        btnLayerAdd->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        btnLayerAdd->setMenu(nullptr);
        // With no menu attached this mode leaves a plain button that runs its default action.
        btnLayerAdd->setPopupMode(QToolButton::DelayedPopup);
    }
}

// ---------------------------------------------------------------------------------------------
// Scopes and base maps

void TframeMap::ListScopes()
{
    // Read before the list is cleared, so that a choice survives a refill. DownloadBaseMaps relies
    // on this: it puts the new scope in the list as the only item and then calls this method.
    const QString remembered = cmxScopes->currentText();
    // Clearing, adding and choosing below each may change the current index, and none of these
    // changes should load maps.
    FLoadingScopes = true;
    cmxScopes->clear();

    auto subFolders = [](const QString& folder) {
        return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                      QDir::Name | QDir::IgnoreCase);
    };
    QString folder = FMainWindow.GetFolder(ftMaps);
    QStringList scopes = folder.isEmpty() ? QStringList() : subFolders(folder);
    // Reached when no maps folder is set or when it has no subfolders. The application's own Maps
    // folder is used then and written to the settings, so the next start finds it there.
    if (scopes.isEmpty()) {
        folder = FMainWindow.ApplicationFolder() + QStringLiteral("Maps/");
        scopes = subFolders(folder);
        FMainWindow.Registry().WriteString(General, MapsFolderKey, folder);
    }
    // LoadBaseMaps builds its paths by joining strings, so the folder has to end in a slash.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    FMapsFolder = folder;
    cmxScopes->addItems(scopes);

    QString choice;
    // The first rule that gives a name wins: the only scope there is, the one shown before, the
    // one stored in the database, the one in the user's settings, then World or Europe. With
    // nothing stored and both folders present, a database file called "my_sPlot.db" gets World and
    // one called "plots.db" gets Europe.
    if (scopes.size() == 1) {
        choice = scopes.front();
    } else if (!remembered.isEmpty()) {
        choice = remembered;
    } else {
        TmodDb& db = FMainWindow.Db();
        choice = db.GetMetadataValue(SelectedMapKey);
        if (choice.isEmpty()) choice = FMainWindow.Registry().ReadString(GisSection, ScopeKey);
        if (choice.isEmpty() && scopes.contains(World) &&
            QFileInfo(db.DBMain.DatabaseName())
                .fileName()
                .toLower()
                .contains(QLatin1String("splot")))
            choice = World;
        if (choice.isEmpty() && scopes.contains(Europe)) choice = Europe;
    }
    // A name without a folder gives -1 and leaves nothing chosen; LoadBaseMaps then picks a scope
    // itself.
    cmxScopes->setCurrentIndex(cmxScopes->findText(choice));
    cmxScopes->setEnabled(scopes.size() > 1);
    FLoadingScopes = false;
}

void TframeMap::cmxScopesChange()
{
    SelectScope();
}

void TframeMap::SelectScope()
{
    const QString scope = cmxScopes->currentText();
    bool stored = false;
    // A manager's choice goes into the database and the choice of others into their own settings,
    // which also serve when the database does not take the value. ListScopes asks the database
    // first, so the manager's choice prevails.
    if (FMainWindow.AccessRoles().Contains(arManager))
        stored = FMainWindow.Db().SetMetadataValue(SelectedMapKey, scope);
    if (!stored) FMainWindow.Registry().WriteString(GisSection, ScopeKey, scope);
    // The argument false keeps the area the user is looking at, as far as the new maps allow.
    LoadBaseMaps(false);
    // Sent after loading, which has removed all the layers, so that a listener can put its own
    // layers on top of the new base maps.
    emit ScopeSelected();
    SetLayerAddDropDown(scope);
}

void TframeMap::ShowPoints(const QString& layerName,
                           const std::vector<std::pair<double, double>>& points, int epsg,
                           int viewEpsg, bool skipFailed)
{
    // A layer of the same name goes first, so that a repeated call replaces the points instead of
    // adding a second layer.
    GIS->Delete(layerName);
    // The map's own system wins; the one passed in serves only for a map that has none.
    if (GIS->Epsg() > 0) viewEpsg = GIS->Epsg();
    auto owned = std::make_unique<gis::VectorLayer>(layerName);
    owned->SetEpsg(viewEpsg);
    owned->Style().Marker = gis::MarkerShape::Circle;
    owned->Style().MarkerSize = 100;
    // The canvas takes over the layer and returns it as a plain pointer, which stays usable for as
    // long as the layer is on the map.
    auto* layer = static_cast<gis::VectorLayer*>(GIS->Add(std::move(owned)));
    // Used on both ways out, so the points added before a failure are visible too. A layer without
    // points has no extent, and the view then stays where it is.
    const auto showAll = [&] {
        if (layer->ShapeCount() > 0) {
            const gis::Extent e = GIS->LayerExtent(*layer);
            TExtentRecord wide;
            CoordinateConversion::ExtentWithMargin(gis::CoordinateSystem::FromEpsg(viewEpsg),
                                                   {e.XMin, e.YMin, e.XMax, e.YMax}, wide);
            GIS->SetVisibleExtent({wide.XMin, wide.YMin, wide.XMax, wide.YMax});
        }
        GIS->update();
    };
    try {
        for (const auto& [x, y] : points) {
            double vx = 0, vy = 0;
            try {
                CoordinateConversion::TransformEPSG(epsg, viewEpsg, x, y, vx, vy);
            } catch (const gis::Error&) {
                // Of three points with the second one failing, skipping draws the first and the
                // third; without skipping the first is drawn and the error goes to the caller.
                if (skipFailed) continue;
                throw;
            }
            layer->AddShape(gis::Geometry::MakePoint({vx, vy}));
        }
    } catch (...) {
        showAll();
        throw;
    }
    showAll();
}

// Replaces all layers by the base maps of the chosen scope. With _setExtent the view goes to the
// new maps; without it the area shown before is kept, translated when the new maps use another
// system. Layers that are not base maps are removed as well, so callers have to add those again.
void TframeMap::LoadBaseMaps(bool _setExtent)
{
    std::optional<std::pair<gis::Extent, int>> before;
    const bool wasEmpty = GIS->IsEmpty();
    // The system is kept along with the extent, because the numbers mean nothing without it once
    // the new maps have set their own.
    if (!_setExtent && !wasEmpty) before.emplace(GIS->VisibleExtent(), GIS->Epsg());

    GIS->DeleteAll();
    QString scope = cmxScopes->currentText();
    if (scope.isEmpty() && FMainWindow.IssPlotDb()) scope = World;
    // Without a choice the kind of database decides. The list is set to match with its handler
    // held off, as that handler would start a second load inside this one.
    if (scope.isEmpty()) {
        scope = FMainWindow.Db().IsDutchDb() ? Netherlands : Europe;
        FLoadingScopes = true;
        cmxScopes->setCurrentIndex(cmxScopes->findText(scope));
        FLoadingScopes = false;
    }
    SetLayerAddDropDown(scope);

    const QString scopeFolder = FMapsFolder + scope + QLatin1Char('/');
    const QStringList kitFiles = FilesMatching(scopeFolder, QStringLiteral("*.ttk*"));
    GIS->Lock();
    try {
        // A project file in the folder goes before the rules below: its layers are opened as the
        // project describes them, whatever the scope is called.
        if (!kitFiles.isEmpty()) {
            for (const QString& file : kitFiles) {
                FTtkFile = file;
                // The pattern "*.ttk*" finds style files too, which cannot be opened as projects.
                if (QFileInfo(file).suffix().toLower() == QLatin1String("ttkstyle")) continue;
                OpenProject(file);
                if (_setExtent) GIS->FullExtent();
            }
        } else if (scope != Europe && scope != World) {
            // A scope other than Europe or World has no fixed file names: each shapefile in its
            // folder becomes a layer, in order of name, and the first one decides the system and
            // the extent of the map.
            bool first = true;
            for (const QString& file : FilesMatching(scopeFolder, QStringLiteral("*.shp"))) {
                auto layer = gis::VectorLayer::Open(file);
                // Areas are left unfilled, so that one layer does not cover those beneath it.
                layer->Style().Pattern = gis::AreaPattern::Clear;
                gis::Layer* added = GIS->Add(std::move(layer));
                if (first) {
                    first = false;
                    // A first layer in EPSG 3571 is shown in 3995, another projection centred on
                    // the North Pole; in other cases the map takes over the layer's system.
                    GIS->SetEpsg(added->Epsg() == 3571 ? 3995 : added->Epsg());
                    if (_setExtent) GIS->SetVisibleExtent(GIS->LayerExtent(*added));
                }
            }
        } else if (scope == World) {
            const QString file = FindFile(scopeFolder, QStringLiteral("World_Countries.shp"));
            if (!file.isEmpty()) {
                auto layer = gis::VectorLayer::Open(file);
                layer->SetName(World);
                layer->Style().Pattern = gis::AreaPattern::Clear;
                // Has to come before the layer is added, because the pointer is empty after the
                // move.
                GIS->SetEpsg(layer->Epsg());
                GIS->Add(std::move(layer));
                if (_setExtent) GIS->FullExtent();
            }
        } else {
            // Each of the files for Europe may be missing and is then passed over. Without the
            // countries this extent stays empty, and the view is left alone at the end.
            gis::Extent countriesExtent = gis::EmptyExtent();
            if (const QString file = FindFile(scopeFolder, QStringLiteral("countries.shp"));
                !file.isEmpty()) {
                auto layer = gis::VectorLayer::Open(file);
                layer->SetName(QStringLiteral("Countries"));
                layer->Style().Pattern = gis::AreaPattern::Clear;
                GIS->SetEpsg(layer->Epsg());
                // Kept in a variable because the layer is moved to the canvas next.
                countriesExtent = layer->Extent();
                GIS->Add(std::move(layer));
            }
            if (const QString file = FindFile(scopeFolder, QStringLiteral("cities.shp"));
                !file.isEmpty()) {
                auto layer = gis::VectorLayer::Open(file);
                layer->SetName(QStringLiteral("Cities"));
                gis::FeatureStyle& style = layer->Style();
                style.Marker = gis::MarkerShape::TriangleUp;
                style.MarkerColor = QColor(128, 0, 0);
                style.LabelField = QStringLiteral("NAME");
                style.LabelColor = QColor(255, 255, 255);
                // The lower limit comes to a scale of about 1:7,849,000, so the cities belong to
                // closer views; the upper limit lies near the largest double and in effect sets
                // none.
                layer->SetScaleRange(1.27404667546438e-7, 1.7e308);
                layer->SetActive(false);
                GIS->Add(std::move(layer));
            }
            if (const QString file = FindFile(scopeFolder, QStringLiteral("NUTSV9_LEAC.shp"));
                !file.isEmpty()) {
                auto layer = gis::VectorLayer::Open(file);
                gis::FeatureStyle& style = layer->Style();
                style.Pattern = gis::AreaPattern::Clear;
                style.LabelField = QStringLiteral("N3NM");
                style.LabelColor = QColor(0, 0, 0);
                style.LabelDuplicates = true;
                style.LabelWidth = 4000;
                layer->SetActive(false);
                GIS->Add(std::move(layer));
            }
            if (const QString file = FindFile(scopeFolder, QStringLiteral("Inland_water.shp"));
                !file.isEmpty()) {
                auto layer = gis::VectorLayer::Open(file);
                layer->Style().LineColor = QColor(185, 185, 255);
                // The lower limit equals 1 divided by 6,000,000, a scale of 1:6 million; as with
                // the cities there is no upper limit in practice.
                layer->SetScaleRange(1.6666666666666668e-7, 1.7e308);
                layer->SetActive(true);
                GIS->Add(std::move(layer));
            }
            if (_setExtent && !gis::IsEmptyExtent(countriesExtent))
                GIS->SetVisibleExtent(countriesExtent);
        }
    } catch (...) {
        // Without this a failed load would leave the canvas locked for good.
        GIS->Unlock();
        throw;
    }

    // Unlocked before the warning, since the message waits for the user and the map has to be able
    // to paint behind it.
    if (GIS->IsEmpty()) {
        GIS->Unlock();
        GeneralFunctions::ShowWarning(QStringLiteral("Unable to load a base map") + Nl +
                                      QStringLiteral("Please check if the map folder is properly "
                                                     "defined"));
        return;
    }
    if (!_setExtent && wasEmpty) {
        // Nothing was shown before whose extent could be kept: the base maps are shown whole.
        GIS->FullExtent();
    } else if (before) {
        // Only set when the map had layers and the view was to be kept. A view in degrees, for
        // instance, is transformed first when the new maps are in 28992.
        gis::Extent extent = before->first;
        try {
            if (before->second > 0 && GIS->Epsg() > 0 && before->second != GIS->Epsg())
                extent = gis::TransformExtent(
                    extent, gis::Transformation(gis::CoordinateSystem::FromEpsg(before->second),
                                                gis::CoordinateSystem::FromEpsg(GIS->Epsg())));
            GIS->SetVisibleExtent(extent);
        } catch (const gis::Error&) {
            // The old area may not exist in the new system, and the whole map is the fallback
            // then.
            GIS->FullExtent();
        }
    }
    GIS->Unlock();
    GIS_ControlLegend->Refresh();
}

void TframeMap::LoadBaseMapsOnShow()
{
    // The new window is painted before the base maps load; a click that arrived meanwhile
    // could close the window (another database closes the distribution map) under the load,
    // so none reaches a window until the maps are in.
    const ui::InputOnlyTo input(nullptr);
    QCoreApplication::processEvents();
    // This runs from the show events of forms, where an exception must not get out, so a failure
    // ends as a warning with the window open.
    try {
        LoadBaseMaps(true);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TframeMap::DownloadBaseMaps()
{
    QString item = FMainWindow.ShowDownloadManager(QStringLiteral("Maps"), QStringLiteral(".zip"));
    // An empty name means that nothing was downloaded, and the present maps stay.
    if (item.isEmpty()) return;
    // The scope is named after the archive without its extension: "Alps.zip" becomes "Alps", which
    // should be the folder the maps are in.
    if (item.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) item.chop(4);
    RemoveAllLayers();
    // The downloaded scope becomes the one chosen when the list is made again.
    FLoadingScopes = true;
    cmxScopes->clear();
    cmxScopes->addItem(item);
    cmxScopes->setCurrentIndex(0);
    FLoadingScopes = false;
    ListScopes();
    // The list was filled with its handler held off, so the choice has to be stored and its maps
    // loaded explicitly.
    SelectScope();
}

void TframeMap::RemoveAllLayers()
{
    GIS->DeleteAll();
    GIS->InvalidateWholeMap();
}

void TframeMap::RemoveLayer(const QString& _layer)
{
    gis::Layer* layer = GIS->Get(_layer);
    // An unknown name is no error, so callers may remove a layer without asking whether it is
    // there.
    if (!layer) return;
    // The registration of a mapping project's layer stays: a layer replaced by a fresh read
    // of its file keeps its place in the project ("Remove layer" ends it).
    GIS->Delete(_layer);
    GIS->InvalidateWholeMap();
}

// ---------------------------------------------------------------------------------------------
// Progress

void TframeMap::UpdateProgress(int _pos, int _end)
{
    try {
        int percent = Progress->value();
        if (_pos > 0) {
            // Caught at the end of this method, so a position without a total skips the whole
            // update.
            if (_end == 0) throw std::domain_error("division by zero");
            // Calculated in 64 bits, since _pos times 100 exceeds an int from about 21.5 million
            // on.
            percent = int(qint64(_pos) * 100 / _end);
            Progress->setTextVisible(true);
            Progress->setValue(std::clamp(percent, 0, 100));
        }
        // This is where a click on Stop gets through and sets FAbort, which the next test reads.
        QApplication::processEvents();
        if (_end <= 0 || percent == 100 || FAbort) {
            // Events are handled while waiting; the frame may be closed meanwhile.
            const QPointer<QProgressBar> bar = Progress;
            SleepProcessingEvents(500);
            if (!bar) return;
            bar->setTextVisible(false);
            bar->setValue(0);
        }
    } catch (...) {
    }
}

// For as long as the object lives, input is limited to the Stop button, and the tool bar and the
// legend are disabled, so that no second command can start while the first one handles events. The
// destructor undoes this, also when the work throws.
TframeMap::TLongWork::TLongWork(TframeMap& frame) : FFrame(frame), FInput(frame.btnStop)
{
    FFrame.FAbort = false;
    FFrame.btnStop->show();
    FFrame.Toolbar->setEnabled(false);
    FFrame.GIS_ControlLegend->setEnabled(false);
}

TframeMap::TLongWork::~TLongWork()
{
    // A Stop ends this work only.
    FFrame.FAbort = false;
    FFrame.btnStop->hide();
    FFrame.Toolbar->setEnabled(true);
    FFrame.GIS_ControlLegend->setEnabled(true);
}

// To be called regularly from the work's loop; true means that the user pressed Stop and that the
// loop should end.
bool TframeMap::TLongWork::Stopped(qint64 done, qint64 total)
{
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    // Updates the bar only when the whole percentage has gone up: with a total of 1000, items 1 to
    // 9 do nothing and item 10 reports 1. A hundred is held back, because UpdateProgress would
    // pause for half a second and clear the bar.
    if (percent > FReported && percent < 100) {
        FReported = percent;
        FFrame.UpdateProgress(percent, 100);
    }
    return FFrame.FAbort;
}

void TframeMap::GISBusyEvent(int _pos, int _end, bool* _abort)
{
    UpdateProgress(_pos, _end);
    // The flag is only ever raised here, so a stop asked for by another listener is not undone.
    if (_abort && FAbort) *_abort = true;
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TframeMap::GISMouseWheel(QWheelEvent* event, bool* handled)
{
    bool h = *handled;
    // A negative delta means that the wheel was turned towards the user, which zooms out.
    GISMouseWheelUpDown(GIS, event->modifiers(), event->globalPosition().toPoint(), h,
                        event->angleDelta().y() < 0);
    *handled = h;
}

// Zooms about the cursor, so that the place under it stays put. Say the centre is at X 50 and the
// cursor at 110; after zooming in by 1.2 the same pixel shows 100, so the centre moves by 10 to 60
// and the pixel shows 110 again.
void TframeMap::GISMouseWheelUpDown(QObject*, Qt::KeyboardModifiers, QPoint MousePos, bool& Handled,
                                    bool goDown)
{
    const QPoint pos = GIS->mapFromGlobal(MousePos);
    // Outside the canvas Handled is left untouched, so that another widget can use the wheel.
    if (!GIS->rect().contains(pos)) return;
    // Also set for an empty map, so that turning the wheel over it does not scroll something else.
    Handled = true;
    if (GIS->IsEmpty()) return;
    GIS->Lock();
    const gis::Point p0 = GIS->ScreenToMap(pos);
    // The factor is the same both ways, so one step up and one step down cancel out.
    GIS->SetZoom(goDown ? GIS->Zoom() / 1.2 : GIS->Zoom() * 1.2);
    const gis::Point p1 = GIS->ScreenToMap(pos);
    const gis::Point centre = GIS->Center();
    GIS->SetCenter({centre.X + (p0.X - p1.X), centre.Y + (p0.Y - p1.Y)});
    GIS->Unlock();
}

void TframeMap::ShowCursorPosition(QPoint pixel)
{
    if (GIS->IsEmpty()) return;
    const gis::Point p = GIS->ScreenToMap(pixel);
    // In EPSG 4326 the map coordinates are longitude and latitude already. Other systems show
    // their own coordinates with the WGS 84 position on a second line.
    if (GIS->Epsg() == 4326) {
        labelXY->setText(QString::asprintf("Lng: %.4f | Lat: %.4f", p.X, p.Y));
    } else {
        double lng = 0, lat = 0;
        const QString projected = QString::asprintf("X: %.0f | Y: %.0f", p.X, p.Y);
        CoordinateConversion::ToWGS84(GIS->Epsg(), p.X, p.Y, lng, lat);
        labelXY->setText(projected + Nl + QString::asprintf("Lng: %.4f | Lat: %.4f", lng, lat));
    }
    lblPixelValue->clear();
    if (auto* raster = dynamic_cast<gis::RasterLayer*>(SelectedLayer())) {
        gis::Point at = p;
        // The cell has to be looked up in the raster's own system; when either system is unknown
        // the map point is used as it is.
        if (raster->Epsg() > 0 && GIS->Epsg() > 0 && raster->Epsg() != GIS->Epsg())
            at = gis::Transformation(gis::CoordinateSystem::FromEpsg(GIS->Epsg()),
                                     gis::CoordinateSystem::FromEpsg(raster->Epsg()))
                     .Apply(p);
        double value = 0;
        if (raster->ValueAt(at, value)) {
            if (raster->HasNoData() && value == raster->NoDataValue())
                lblPixelValue->setText(QStringLiteral("No data"));
            else
                lblPixelValue->setText(QString::asprintf("[%.2f]", value));
        }
    }
}

void TframeMap::GISMouseMove(QMouseEvent* event)
{
    // Moves arrive in a stream and a message for each would make the map unusable, so a failure,
    // such as a position that cannot be transformed, passes silently and the labels keep what they
    // had.
    try {
        const QPoint pos = event->position().toPoint();
        ShowCursorPosition(pos);
        if (GIS->ViewerMode() == gis::MapCanvas::Mode::Edit && FLeftDown &&
            (event->buttons() & Qt::LeftButton)) {
            // Moves the free corner of the selection rectangle; the update makes
            // GISPaintExtraEvent draw it again.
            FEndPos = pos;
            GIS->update();
        }
    } catch (...) {
    }
}

void TframeMap::GISMouseDown(QMouseEvent* event)
{
    const auto mode = GIS->ViewerMode();
    // In the other modes this handler has no part in the click.
    if (mode != gis::MapCanvas::Mode::Select && mode != gis::MapCanvas::Mode::Edit) return;
    Run([this, event, mode] {
        gis::Layer* selected = SelectedLayer();
        if (!selected) {
            FMainWindow.ShowMessageWindow(QStringLiteral("Select a GIS layer in the legend"));
            return;
        }
        auto* layer = dynamic_cast<gis::VectorLayer*>(selected);
        if (!layer) {
            FMainWindow.ShowMessageWindow(QStringLiteral("Select a vector layer in the legend"));
            return;
        }
        const QPoint pixel = event->position().toPoint();
        if (mode == gis::MapCanvas::Mode::Select) {
            const gis::Point at = GIS->ScreenToMap(pixel);
            // The reach is given in map units and shrinks as the user zooms in: at a zoom of 0.01
            // it is 500 units, at 0.1 it is 50.
            const int shape = layer->FindNearest(at, 5 / GIS->Zoom(), GIS->Epsg());
            if (FShapeInfo) {
                // A developer keeps the shapes clicked before, so that several can be selected one
                // after the other.
                if (!FMainWindow.IsDeveloper()) layer->DeselectAll();
                if (shape >= 0) {
                    layer->SetSelected(shape, false);
                    layer->SetSelected(shape, true);
                    GIS_ControlAttributes->ShowShape(*layer, shape);
                } else {
                    GIS_ControlAttributes->Clear();
                }
                GIS->InvalidateLayer(layer);
            } else if (shape >= 0) {
                layer->DeselectAll();
                layer->SetSelected(shape, true);
                GIS->InvalidateLayer(layer);
                // The frame's own pane shows the plot that was clicked, also while its view
                // opens in the main window.
                GIS_ControlAttributes->ShowShape(*layer, shape);
                bool ok = false;
                const QVariant value = layer->Value(shape, PlotDataLayer::IdField);
                // A null or a value that is not a number leaves ok false. That is how a layer
                // without plot ids is recognised, and the observations already selected are then
                // left alone.
                const qint64 id = value.isNull() ? 0 : value.toLongLong(&ok);
                if (ok) {
                    // The clicked plot replaces the earlier selection instead of joining it.
                    FMainWindow.SelectedObservations().Clear();
                    FMainWindow.SelectedObservations().Add(id, false);
                    FMainWindow.OpenSelectedObservations(QString(), true);
                } else {
                    FMainWindow.ShowMessageWindow(
                        QStringLiteral("The wrong GIS layer is selected"));
                }
            }
        }
        // Equal start and end mean that there is no rectangle to draw yet. The early returns above
        // skip this, so a drag starts only with a vector layer selected.
        FStartPos = pixel;
        FEndPos = pixel;
        FLeftDown = mode == gis::MapCanvas::Mode::Edit && event->button() == Qt::LeftButton;
    });
}

void TframeMap::GISMouseUp(QMouseEvent* event)
{
    if (GIS->ViewerMode() != gis::MapCanvas::Mode::Edit || GIS->InPaint() ||
        event->button() != Qt::LeftButton)
        return;
    const bool dragged = FLeftDown;
    // Cleared before the work starts, so that an error in it cannot leave a drag going on.
    FLeftDown = false;
    if (!dragged) return;
    Run([this, event] {
        FEndPos = event->position().toPoint();
        // A click without movement selects nothing and also leaves the present selection as it
        // was.
        if (FStartPos == FEndPos) return;
        gis::VectorLayer* layer = SelectedVectorLayer();
        // The legend may have another layer selected than when the button went down; the rectangle
        // is then wiped and nothing else changes.
        if (!layer) {
            FEndPos = FStartPos;
            GIS->update();
            return;
        }
        const gis::Point a = GIS->ScreenToMap(FStartPos);
        const gis::Point b = GIS->ScreenToMap(FEndPos);
        // The drag may go in any direction, so the corners are sorted: from (10, 40) to (2, 5) the
        // extent runs from 2 to 10 and from 5 to 40.
        const gis::Extent extent{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X),
                                 std::max(a.Y, b.Y)};
        // The map positions have been worked out, so the rectangle can go before the selection and
        // its windows cause a repaint.
        FEndPos = FStartPos;

        TSelectedPlotObservations& ticked = FMainWindow.SelectedObservations();
        ticked.Clear();
        layer->DeselectAll();
        GIS->Lock();
        FPlots.clear();
        for (int shape : layer->ShapesInExtent(extent, GIS->Epsg())) {
            const QVariant value = layer->Value(shape, PlotDataLayer::IdField);
            bool ok = false;
            const qint64 id = value.isNull() ? 0 : value.toLongLong(&ok);
            // Shapes without a usable id are neither highlighted nor counted, which keeps the map
            // and the selected observations the same.
            if (!ok) continue;
            layer->SetSelected(shape, true);
            ticked.Add(id, true);
            FPlots += QString::number(id) + LineBreak;
        }
        GIS->InvalidateLayer(layer);
        GIS->Unlock();

        // The message is only for an empty result. Plots found while no database is open stay
        // highlighted on the map without a view being opened.
        if (FMainWindow.Db().IsOpen() && ticked.Count() > 0)
            FMainWindow.OpenSelectedObservations(QString(), true);
        else if (FPlots.isEmpty())
            FMainWindow.ShowMessageWindow(
                QStringLiteral("No plot observations have been selected; make sure that the "
                               "correct map layer is selected in the legend"));
        FMainWindow.UpdateStatusSelectedObservations();

        if (FMainWindow.IsDeveloper() && !FPlots.isEmpty()) {
            FMainWindow.ShowMessageWindow(
                QStringLiteral("The selected plots observation id's are copied to clipboard"));
            GeneralFunctions::SetClipboardText(FPlots, true);
        }
    });
}

void TframeMap::GISPaintExtraEvent(QPainter* painter)
{
    // Saving and restoring keeps the font, pen and brush set here from affecting what is painted
    // afterwards with the same painter.
    painter->save();
    if (!FText.isEmpty()) {
        painter->setFont(QFont(QStringLiteral("Arial"), 10));
        painter->setPen(Qt::black);
        painter->drawText(QRect(10, 10, 4000, 400), Qt::AlignLeft | Qt::AlignTop, FText);
    }
    // GISMouseUp and GISMouseDown make both positions equal whenever no rectangle should be seen.
    if (FStartPos != FEndPos) {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(FStartPos, FEndPos).normalized());
    }
    painter->restore();
}

bool TframeMap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GIS_ControlLegend && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // The action's own handler is called directly, without the wrapper from MakeAction, so Run
        // is needed here to keep an exception from leaving the event filter.
        Run([this] { actRemoveLayerExecute(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Copies

void TframeMap::CopyMapToClipboard()
{
    ui::WaitCursor wait;
    QImage bitmap = GIS->CachedBitmap();
    // The text is painted over the map on screen and is not part of the cached bitmap, so it is
    // drawn again. Font and place have to match those in GISPaintExtraEvent, or the copy differs
    // from the view.
    if (!FText.isEmpty()) {
        QPainter painter(&bitmap);
        painter.setFont(QFont(QStringLiteral("Arial"), 10));
        painter.setPen(Qt::black);
        painter.drawText(QRect(10, 10, 4000, 400), Qt::AlignLeft | Qt::AlignTop, FText);
    }
    QApplication::clipboard()->setImage(bitmap);
}

void TframeMap::CopyLegend()
{
    gis::Layer* layer = SelectedLayer();
    if (auto* raster = dynamic_cast<gis::RasterLayer*>(layer)) {
        MyGisFunctions::CopyPixelLegend(*raster, QString());
    } else if (auto* vector = dynamic_cast<gis::VectorLayer*>(layer)) {
        // With exactly one section the legend control copies what it shows; otherwise the legend
        // is drawn section by section elsewhere. With no layer selected neither branch applies and
        // the clipboard keeps its content.
        if (vector->Sections().size() == 1)
            GIS_ControlLegend->CopyToClipboard();
        else
            MyGisFunctions::CopyVectorLegend(*vector, QString());
    }
}

// ---------------------------------------------------------------------------------------------
// Actions

void TframeMap::actZoomInExecute()
{
    GIS->SetViewerMode(gis::MapCanvas::Mode::Zoom);
}

void TframeMap::actZoomOutExecute()
{
    // One step to half the zoom; the viewer mode stays what it was, so the mouse goes on doing the
    // same.
    GIS->SetZoom(GIS->Zoom() * 0.5);
}

void TframeMap::actPanExecute()
{
    GIS->SetViewerMode(gis::MapCanvas::Mode::Drag);
}

void TframeMap::actFullExtentExecute()
{
    GIS->FullExtent();
}

void TframeMap::actLayerExtentExecute()
{
    gis::Layer* layer = SelectedLayer();
    if (!layer) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select a layer in the legend first"));
        return;
    }
    const gis::Extent extent = GIS->LayerExtent(*layer);
    // A layer without shapes has no extent, and moving there would lose the present view.
    if (!gis::IsEmptyExtent(extent)) GIS->SetVisibleExtent(extent);
}

void TframeMap::actSpeciesInfoExecute()
{
    // Plot info and shape info share the canvas mode Select; this flag tells GISMouseDown whether
    // a click opens the plot or just shows the attributes.
    FShapeInfo = false;
    GIS->SetViewerMode(gis::MapCanvas::Mode::Select);
}

void TframeMap::actShapeInfoExecute()
{
    FShapeInfo = true;
    GIS->SetViewerMode(gis::MapCanvas::Mode::Select);
}

void TframeMap::actSelectAreaExecute()
{
    // Nothing is edited in this mode: the frame uses it for dragging the selection rectangle.
    GIS->SetViewerMode(gis::MapCanvas::Mode::Edit);
}

void TframeMap::actRemoveSelectionExecute()
{
    // Goes through all vector layers and not just the selected one, since highlights can remain
    // from a layer that was selected earlier.
    for (int i = 0; i < GIS->LayerCount(); ++i)
        if (auto* layer = dynamic_cast<gis::VectorLayer*>(GIS->LayerAt(i))) layer->DeselectAll();
    FMainWindow.SelectedObservations().Clear();
    GIS->InvalidateWholeMap();
}

void TframeMap::actAddLayerExecute()
{
    // A file or a file geodatabase folder.
    const QString path =
        ui::Dialogs().SelectFileOrFolder(QStringLiteral("Add layer"), FMainWindow.MapsFolder());
    if (path.isEmpty()) return;
    // Caught here and not in Run, so that the message can say that loading the file went wrong.
    try {
        AddLayer(path, true);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QStringLiteral("An error ocurred while loading the file") +
                                      Nl + QString::fromUtf8(e.what()));
    }
}

void TframeMap::actRemoveLayerExecute()
{
    gis::Layer* layer = SelectedLayer();
    if (!layer) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Select a layer to be removed in the legend first"));
        return;
    }
    // Taking a layer off the map of a mapping project ends its place in the project.
    if (FMappingProject) DeleteLayerRegistration(*layer);
    // The layer is freed by this call, so its registration had to be ended before, and the pointer
    // must not be used after it.
    RemoveLayer(layer->Name());
    GIS->InvalidateWholeMap();
    // Selects the last of the remaining layers, so that the commands that need a selected layer
    // can be used straight away.
    if (!GIS->IsEmpty()) GIS_ControlLegend->SetSelectedLayer(GIS->LayerAt(GIS->LayerCount() - 1));
}

void TframeMap::actAttributesExecute()
{
    ShowAttributeTable();
}

void TframeMap::actCopyExecute()
{
    CopyMapToClipboard();
}

void TframeMap::actCopyLegendExecute()
{
    CopyLegend();
}

void TframeMap::actSaveLayerExecute()
{
    gis::Layer* layer = SelectedLayer();
    if (!layer) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Select a layer in the legend to be exported"));
        return;
    }
    ExportLayer(*layer);
}

void TframeMap::actLayerRegistrationExecute()
{
    if (gis::Layer* layer = SelectedVectorLayer()) RegisterLayer(*layer, true);
}

void TframeMap::actHexagonalsExecute()
{
    ShowHexagonCounts();
}

void TframeMap::actRangeExecute()
{
    CreateConvexHull(FMappingProject);
}

void TframeMap::actBufferShapesExecute()
{
    BufferShapes();
}

void TframeMap::actUnionShapesExecute()
{
    CreateUnionShapes(FMappingProject);
}

void TframeMap::actSplitLayerAndShapesExecute()
{
    SplitLayerAndShapes();
}

void TframeMap::actCleanDistributionExecute()
{
    CleanDistribution();
}

void TframeMap::actLabelsExecute()
{
    auto* layer = dynamic_cast<gis::VectorLayer*>(GIS->Get(PlotDataLayer::LayerName));
    if (!layer) return;
    // A reference into the layer's style, so the assignment below switches the labels at once: an
    // empty field name means no labels, and the id field shows them.
    QString& field = layer->Style().LabelField;
    field = field.isEmpty() ? PlotDataLayer::IdField : QString();
    GIS->InvalidateLayer(layer);
}

void TframeMap::actDownloadMapExecute()
{
    DownloadBaseMaps();
}

void TframeMap::actSaveCentroidsExecute()
{
    SaveCentroids();
}

void TframeMap::actSaveProjectExecute()
{
    Klussen();
}

void TframeMap::actAddTextExecute()
{
    // The dialog works on a copy, so cancelling leaves the text on the map unchanged. Accepting an
    // empty text removes it, as an empty FText is not drawn.
    QString text = FText;
    if (!ui::Dialogs().InputQuery(QStringLiteral("Add text to map"), QStringLiteral("Text"), text,
                                  false))
        return;
    FText = text;
    GIS->update();
}

// ---------------------------------------------------------------------------------------------
// Centroids and the debug-run test command

void TframeMap::SaveCentroids()
{
    gis::VectorLayer* layer = SelectedVectorLayer();
    if (!layer) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select a layer in the legend first"));
        return;
    }
    // The suggested name comes from the layer: "roads.shp" gives "roads_centroids".
    const QString fileName = ui::Dialogs().SaveFileName(
        QStringLiteral("Export centroids to shapefile"),
        QStringLiteral("ESRI shapefile (*.shp)|*.shp|"),
        QFileInfo(layer->Name()).completeBaseName() + QStringLiteral("_centroids"));
    if (fileName.isEmpty()) return;
    ui::WaitCursor wait;
    gis::VectorLayer centroids(QFileInfo(fileName).fileName());
    centroids.SetEpsg(layer->Epsg());
    // The fields are made in the layer's own order, because the values are passed below as a list
    // matched by position.
    for (int f = 0; f < layer->FieldCount(); ++f)
        centroids.AddField(layer->Field(f).Name, layer->Field(f).Type, layer->Field(f).Width,
                           layer->Field(f).Decimals);
    for (int i = 0; i < layer->ShapeCount(); ++i) {
        // An empty shape has no centroid, so the export can have fewer records than the layer.
        if (layer->ShapeGeometry(i).IsEmpty()) continue;
        QVariantList values;
        for (int f = 0; f < layer->FieldCount(); ++f) values << layer->Value(i, f);
        centroids.AddShape(gis::Geometry::MakePoint(layer->ShapeGeometry(i).Centroid()), values);
    }
    QString target = fileName;
    // The extension is added and not swapped: "plots.v2" becomes "plots.v2.shp".
    if (QFileInfo(target).suffix().toLower() != QLatin1String("shp"))
        target += QStringLiteral(".shp");
    gis::WriteVectorFile(centroids, target, QStringLiteral("ESRI Shapefile"));
}

// Draws test points from a workbook on the map and exports the map as an image, with both paths
// taken from the settings. The first sheet holds a key, X and Y per row, the second the status for
// each key; a point is drawn only when its key has a status.
void TframeMap::Klussen()
{
    const QString workbookPath = FMainWindow.Registry().ReadString(GisSection, TestWorkbookKey);
    const QString imagePath = FMainWindow.Registry().ReadString(GisSection, TestImageKey);
    const workbook::Workbook book = workbook::Workbook::Load(workbookPath);
    if (book.SheetCount() < 2) throw std::runtime_error("The test workbook needs two sheets");

    QHash<QString, int> statusOf;
    const workbook::Sheet& statuses = book.SheetAt(1);
    // Row 0 is passed over as the heading, and the rows up to and including 38 are read.
    for (int row = 1; row <= 38; ++row) {
        bool ok = false;
        const int status = statuses.Text(row, 3).toInt(&ok);
        // Keys with -1 or without a number are left out of the table, and their points are skipped
        // later on.
        if (!ok || status == -1) continue;
        statusOf.insert(statuses.Text(row, 0), status);
    }

    auto layer = std::make_unique<gis::VectorLayer>(QStringLiteral("status"));
    // The coordinates are not transformed, so the sheet has to use the system the map has at that
    // moment.
    layer->SetEpsg(GIS->Epsg());
    layer->AddField(QStringLiteral("status"), gis::FieldType::Integer, 1);
    const workbook::Sheet& points = book.SheetAt(0);
    // Numbers are read as the default locale writes them, so the decimal sign in the sheet has to
    // agree with it.
    const QLocale format;
    for (int row = 1; row < points.RowCount(); ++row) {
        const QString key = points.Text(row, 0);
        if (!statusOf.contains(key)) continue;
        bool okX = false, okY = false;
        const double x = format.toDouble(points.Text(row, 1), &okX);
        const double y = format.toDouble(points.Text(row, 2), &okY);
        if (!okX || !okY) continue;
        layer->AddShape(gis::Geometry::MakePoint({x, y}), {statusOf.value(key)});
    }
    for (int status : {0, 1}) {
        gis::LayerSection section;
        section.Legend = QStringLiteral("status=%1").arg(status);
        section.Style.Marker = status == 0 ? gis::MarkerShape::TriangleUp : gis::MarkerShape::Box;
        section.Style.MarkerSize = 100;
        if (status == 0) section.Style.MarkerColor = QColor(0, 0, 0);
        // The status is captured by value because the function is called long after this loop has
        // ended. Shapes with a status other than 0 or 1 match neither section.
        section.Matches = [status](const gis::VectorLayer& l, int shape) {
            return l.Value(shape, 0).toInt() == status;
        };
        layer->Sections().push_back(section);
    }
    GIS->Add(std::move(layer));
    // Stays in the frame after the export, so the text remains on the map until "Add text to map"
    // changes it.
    FText = QStringLiteral("This is a test");
    MyGisFunctions::ExportMapImage(imagePath, *GIS, nullptr, 1024, false);
}
