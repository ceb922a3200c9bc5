/*
 * Modeless map window that draws the locations of the current selection as red circles on a map
 * frame and adds dropped files as further layers. DistributionPlotObservations, started by the
 * refresh button or by a new map scope, blocks re-entry and leaves the work to Draw, which
 * replaces the old plot layer, fetches the locations, converts each to the map's coordinate system
 * and zooms to the result. The GBIF module is owned here and lent to a child window, which
 * therefore has to be gone before the module is.
 */
#include "ExportDistributionForm.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "core/ConstantsAndTypes.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "maps/Forms/AddGBIFDataForm.h"
#include "maps/Forms/MapFrame.h"
#include "maps/GBIFModule.h"
#include "maps/PlotDataLayer.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/VectorLayer.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"

TformExportDistribution::TformExportDistribution(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, ComponentName, parent)
{
    setWindowTitle(QStringLiteral("Export to GIS"));
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setAcceptDrops(true);
    resize(900, 650);

    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    FframeMap = new TframeMap(mainWindow, RzPanel1);
    FframeMap->SetParentForm(this);
    layout->addWidget(FframeMap, 1);

    // RzPanel2 must already have a horizontal layout, as the cast is unchecked. Inserting at 0 to
    // 3 puts these controls ahead of whatever the bar holds by then.
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    btnRefresh = new QToolButton(RzPanel2);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setText(QStringLiteral("Refresh"));
    btnRefresh->setToolTip(QStringLiteral("Refresh distribution plot observations"));
    lblCount = new QLabel(QStringLiteral("0 locations"), RzPanel2);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    ProgressBar = new QProgressBar(RzPanel2);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    pnlGBIF = new QWidget(RzPanel2);
    pnlGBIF->setObjectName(QStringLiteral("pnlGBIF"));
    auto* gbif = new QHBoxLayout(pnlGBIF);
    gbif->setContentsMargins(0, 0, 0, 0);
    btnAddGBIFData = new QToolButton(pnlGBIF);
    btnAddGBIFData->setObjectName(QStringLiteral("btnAddGBIFData"));
    btnAddGBIFData->setText(QStringLiteral("Add GBIF data"));
    gbif->addWidget(btnAddGBIFData);
    // The window opens without the GBIF database too: the failure becomes a warning, FModGBIF
    // stays null and the panel is hidden below.
    try {
        FModGBIF = std::make_unique<TModGBIF>(mainWindow);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    pnlGBIF->setVisible(FModGBIF && FModGBIF->Connected());
    bar->insertWidget(0, btnRefresh);
    bar->insertWidget(1, lblCount);
    bar->insertWidget(2, ProgressBar, 1);
    bar->insertWidget(3, pnlGBIF);

    connect(btnRefresh, &QToolButton::clicked, this,
            &TformExportDistribution::DistributionPlotObservations);
    connect(btnAddGBIFData, &QToolButton::clicked, this, [this] { AddGBIFData(); });
    // Setting the value back to 0 at the end of a run thus also removes the percentage text.
    connect(ProgressBar, &QProgressBar::valueChanged, this,
            [this](int value) { ProgressBar->setTextVisible(value > 0); });
    // A new scope replaces every layer; the plots are drawn again on it.
    connect(FframeMap, &TframeMap::ScopeSelected, this,
            &TformExportDistribution::DistributionPlotObservations, Qt::QueuedConnection);
}

// Left to itself, Qt would delete the child window in the QObject destructor, which runs after the
// members, FModGBIF among them, are destroyed. Deleting the null pointer of a failed search does
// nothing.
TformExportDistribution::~TformExportDistribution()
{
    // The GBIF window works on the module: it goes first.
    delete findChild<TformAddGBIFData*>(TformAddGBIFData::ComponentName, Qt::FindDirectChildrenOnly);
}

// Returns null without a connected module. An open window is found by its object name among the
// direct children, so there is one at a time. The new form gets plain pointers to the module and
// the map; both stay owned on this side.
TformAddGBIFData* TformExportDistribution::AddGBIFData()
{
    if (!FModGBIF || !FModGBIF->Connected()) return nullptr;
    if (auto* open = findChild<TformAddGBIFData*>(TformAddGBIFData::ComponentName,
                                                  Qt::FindDirectChildrenOnly)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* form = new TformAddGBIFData(MainWindow(), this);
    form->SetModGBIF(FModGBIF.get());
    form->SetGIS(FframeMap->GIS);
    form->show();
    return form;
}

void TformExportDistribution::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    // Show events also come when a hidden window returns; the flag keeps the base maps from being
    // loaded a second time.
    if (FShown) return;
    FShown = true;
    FframeMap->LoadBaseMapsOnShow();
}

// Accepts anything that carries URLs; dropEvent then sorts out those that are not local files.
void TformExportDistribution::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TformExportDistribution::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        // Caught per file, so that one unreadable file gives a warning and the remaining ones are
        // still added.
        try {
            FframeMap->AddLayer(url.toLocalFile(), true);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    }
    event->acceptProposedAction();
}

void TformExportDistribution::DistributionPlotObservations()
{
    // A Refresh pressed while drawing (messages are handled per location) waits for the next.
    if (FDrawing) return;
    TmodDb& db = MainWindow().Db();
    if (!db.IsOpen() || db.TempPlotObsCount() == 0) return;
    FDrawing = true;
    try {
        // The windows are painted between the locations; a click on the legend could take the
        // layer away that is being drawn, one on the index could close this window, so no
        // user input reaches a window meanwhile (questions asked on the way are answered).
        const ui::InputOnlyTo input(nullptr);
        Draw();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    // Reached after success, after a reported failure and after Draw's early return for an empty
    // result. Draw shows the bar but relies on this to hide it, and FDrawing must be cleared or
    // later refreshes would do nothing.
    ProgressBar->setValue(0);
    ProgressBar->hide();
    FDrawing = false;
}

void TformExportDistribution::Draw()
{
    QCoreApplication::processEvents();
    ProgressBar->show();
    gis::MapCanvas& map = *FframeMap->GIS;
    // Removed before the query, so a result without locations leaves no outdated plots on the map.
    FframeMap->RemoveLayer(PlotDataLayer::LayerName);
    map.update();
    ui::WaitCursor wait;

    TOwnedList<TCoordinate> locations;
    MainWindow().Db().GetLocations(locations);
    lblCount->setText(GeneralFunctions::FormatThousands(qint64(locations.size())) +
                      QStringLiteral(" locations"));
    if (locations.empty()) {
        MainWindow().ShowMessageWindow(NoDataMessage);
        return;
    }

    // A map without a coordinate system gets one here, as the layer and each transformed point
    // need a valid target: the Dutch national grid for a Dutch database, otherwise WGS84.
    int viewEpsg = map.Epsg();
    if (viewEpsg <= 0) {
        viewEpsg = MainWindow().Db().IsDutchDb() ? 28992 : 4326;
        map.SetEpsg(viewEpsg);
    }
    // Set up completely before the map takes ownership; afterwards only the plain pointer is left.
    // The two fields have to stay in the order in which AddShape passes its values below: id, then
    // uncertainty.
    auto owned = std::make_unique<gis::VectorLayer>(PlotDataLayer::LayerName);
    owned->SetEpsg(viewEpsg);
    owned->AddField(PlotDataLayer::IdField, gis::FieldType::Integer, 20);
    owned->AddField(QStringLiteral("uncertainty"), gis::FieldType::Integer, 8);
    gis::FeatureStyle& style = owned->Style();
    style.Marker = gis::MarkerShape::Circle;
    style.MarkerSize = 60;
    style.MarkerColor = QColor(255, 0, 0);
    style.MarkerOutlineColor = QColor(255, 0, 0);
    style.LabelColor = QColor(255, 255, 255);
    auto* layer = static_cast<gis::VectorLayer*>(map.Add(std::move(owned)));

    const std::size_t n = locations.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Integer percentage of the locations begun: with 250 locations the first gives 100 / 250
        // = 0, the 125th 50 and the last 100. The early return above keeps n from being 0.
        ProgressBar->setValue(int((i + 1) * 100 / n));
        QCoreApplication::processEvents();
        const TCoordinate& location = *locations[i];
        TExtentRecord extent;
        double x = 0;
        double y = 0;
        double vx = 0;
        double vy = 0;
        try {
            // Whatever the shape of the WKT, one point is drawn, its centroid. The degree limits
            // are tested before the transformation and only for EPSG 4326, since other systems use
            // other ranges; a longitude of 181 is skipped.
            CoordinateConversion::WktCentroidExtent(location.WKT, extent, x, y);
            if (location.EPSG == 4326 && (x < -180 || x > 180 || y < -90 || y > 90)) continue;
            CoordinateConversion::TransformEPSG(location.EPSG, viewEpsg, x, y, vx, vy);
        } catch (const gis::Error&) {
            continue;  // a location that cannot be shown here
        }
        layer->AddShape(gis::Geometry::MakePoint({vx, vy}),
                        {QVariant(location.PlotObservationID), QVariant(location.Uncertainty)});
    }

    // If every location was skipped there is no extent to zoom to, and the view stays where it
    // was.
    if (layer->ShapeCount() > 0) {
        const gis::Extent e = map.LayerExtent(*layer);
        TExtentRecord wide;
        CoordinateConversion::ExtentWithMargin(gis::CoordinateSystem::FromEpsg(viewEpsg),
                                               {e.XMin, e.YMin, e.XMax, e.YMax}, wide);
        map.SetVisibleExtent({wide.XMin, wide.YMin, wide.XMax, wide.YMax});
    }
    map.InvalidateWholeMap();
    map.update();
    ProgressBar->setValue(0);
    FframeMap->GIS_ControlLegend->SetSelectedLayer(layer);
}
