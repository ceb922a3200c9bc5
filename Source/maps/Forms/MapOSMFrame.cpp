/*
 * Shows a tiled web map or the Dutch aerial photographs, and lets the user draw, type in, look up
 * or remove a location, which leaves as WKT through geometryChanged. The canvas hands mouse events
 * to the frame and asks it for tiles and vertices when painting; the frame owns the view, held as
 * centre, zoom level and FEpsg. Vertices are kept in the units of FEpsg, so a change of coordinate
 * system makes them unusable and they have to be built again. Tiles come from memory, then disk,
 * then a worker thread that reports back to the GUI thread.
 */
#include "MapOSMFrame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRubberBand>
#include <QSaveFile>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "MapFrame.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/NoValue.h"
#include "maps/WebTileService.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/MapView.h"
#include "platform/gis/NorthArrow.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/ScaleBar.h"
#include "platform/net/HttpClient.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

namespace {

// EPSG codes. FEpsg holds one of these two: the tiles are painted under the first, the aerial
// photographs are shown under the second.
constexpr int WebMercator = 3857;
constexpr int NationalGrid = 28992;

// Status texts of a base map that cannot be shown, with where one comes from.
const QString NoBaseMap = QStringLiteral(
    "No base map: none is installed in the maps folder for this area, and the tile server "
    "cannot be reached. Map packages come from the download manager (\"Download map\" in a map "
    "window) into the maps folder.");
const QString PartOfBaseMapMissing = QStringLiteral(
    "Part of the base map is not available from the tile server. Map packages come from the "
    "download manager (\"Download map\" in a map window) into the maps folder.");
// Limits a download as well as a cached file, so a larger file on disk is not decoded.
constexpr qint64 MaxTileBytes = 4 * 1024 * 1024;

// One key format for FMemory, FPending and FFailed, so a tile can be followed through all three:
// level 7, column 65, row 42 gives "7/65/42".
QString Key(int z, int x, int y)
{
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

// QString::number ignores the user's locale, so WKT gets a decimal point even where the system
// writes a comma, and 'f' keeps exponents out.
QString Num(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

}  // namespace

// The map canvas: paints the tiles of the view, the geometry and the markers, and passes the
// mouse to the frame.
class TMapOSMCanvas : public QWidget {
public:
    explicit TMapOSMCanvas(TframeMapOSM& frame, QWidget* parent) : QWidget(parent), FFrame(frame)
    {
        // Without tracking, moves arrive only while a button is held, and the coordinates under
        // the mouse would not follow a hovering pointer.
        setMouseTracking(true);
        setMinimumSize(200, 150);
        setObjectName(QStringLiteral("GIS"));
    }

protected:
    // Paints from the bottom up: background, tiles or aerial layer, geometry, markers. Tile
    // numbers follow from the map position of the corners. At level 2 there are 4 tiles a side,
    // each half an OriginShift wide, so a left edge at x = 0 gives (0 + OriginShift) /
    // (OriginShift / 2) = column 2.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(230, 230, 225));
        const int z = FFrame.Zoom();
        const int n = 1 << z;
        const QPointF topLeft = FFrame.PixelToMap(QPointF(0, 0));
        const QPointF bottomRight = FFrame.PixelToMap(QPointF(width(), height()));
        const double tileMetres = 2 * TframeMapOSM::OriginShift / n;
        // Columns count from the west edge and rows from the north edge, hence the reversed
        // subtraction for y. The clamps drop numbers beyond the edge of the world when the view
        // reaches past it.
        const int x0 =
            std::max(0, int(std::floor((topLeft.x() + TframeMapOSM::OriginShift) / tileMetres)));
        const int x1 = std::min(
            n - 1, int(std::floor((bottomRight.x() + TframeMapOSM::OriginShift) / tileMetres)));
        const int y0 =
            std::max(0, int(std::floor((TframeMapOSM::OriginShift - topLeft.y()) / tileMetres)));
        const int y1 = std::min(
            n - 1, int(std::floor((TframeMapOSM::OriginShift - bottomRight.y()) / tileMetres)));
        // The aerial layer replaces the tiles and is drawn for the same View() that the scale bar
        // and north arrow use.
        if (FFrame.FAerial) {
            FFrame.FAerial->Draw(p, FFrame.View());
        } else if (FFrame.Epsg() == WebMercator) {
            for (int ty = y0; ty <= y1; ++ty)
                for (int tx = x0; tx <= x1; ++tx) {
                    // A tile that is not at hand comes back null and leaves the background
                    // visible; tileArrived causes a new paint once its download has ended.
                    const QImage tile = FFrame.Tile(z, tx, ty);
                    if (tile.isNull()) continue;
                    // A tile is named by its top left corner. At a whole zoom level it spans
                    // exactly TileSize pixels, because Resolution() divides by the same TileSize,
                    // so no scale factor is needed.
                    const QPointF corner =
                        FFrame.MapToPixel(QPointF(tx * tileMetres - TframeMapOSM::OriginShift,
                                                  TframeMapOSM::OriginShift - ty * tileMetres));
                    p.drawImage(
                        QRectF(corner, QSizeF(TframeMapOSM::TileSize, TframeMapOSM::TileSize)),
                        tile);
                }
        }
        p.setRenderHint(QPainter::Antialiasing);
        const auto& v = FFrame.Vertices();
        const QColor colour(255, 0, 0);
        if (!v.empty()) {
            QPolygonF poly;
            // Vertices are stored in map units and converted at each paint, so panning and zooming
            // need not touch them.
            for (const QPointF& m : v) poly << FFrame.MapToPixel(m);
            if (FFrame.GeometryKind() == TframeMapOSM::geomPolygon && v.size() > 1) {
                QColor fill = colour;
                // Half opaque once the polygon is finished, about 30 percent while it is still
                // being drawn.
                fill.setAlpha(FFrame.Closed() ? 128 : 77);
                p.setBrush(fill);
                p.setPen(QPen(colour, 2));
                p.drawPolygon(poly);
            } else if (FFrame.GeometryKind() == TframeMapOSM::geomLine && v.size() > 1) {
                p.setPen(QPen(colour, FFrame.Closed() ? 4 : 2));
                p.drawPolyline(poly);
            }
            p.setPen(QPen(Qt::black, 1));
            // Set again because the polygon branch leaves a translucent brush. The dot also marks
            // the first vertex of a line or polygon, which has no segment to draw yet.
            p.setBrush(colour);
            if (FFrame.GeometryKind() == TframeMapOSM::geomPoint || v.size() == 1)
                for (const QPointF& q : poly) p.drawEllipse(q, 6, 6);
        }
        // The centre of a location shown as its uncertainty square.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(colour);
        for (const QPointF& m : FFrame.Markers()) p.drawEllipse(FFrame.MapToPixel(m), 4, 4);
    }
    // The frame sees the press first and may add a vertex. Panning and boxing exclude each other
    // because SetMouseMode checks at most one of the two buttons; while drawing, neither starts.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) FFrame.MouseDown(e->position());
        FDragStart = e->position();
        FDragging = e->button() == Qt::LeftButton && FFrame.actPan->isChecked();
        FBoxing = e->button() == Qt::LeftButton && FFrame.InZoomMode();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (FBoxing) {
            // Made at the first drag and then reused; the canvas is its parent and deletes it.
            if (!FBand) FBand = new QRubberBand(QRubberBand::Rectangle, this);
            // normalized() allows the box to be dragged in any direction, also up and to the left.
            FBand->setGeometry(QRect(FDragStart.toPoint(), e->position().toPoint()).normalized());
            FBand->show();
        }
        if (FDragging) {
            // The centre moves against the drag: 10 pixels to the right at 2 units per pixel moves
            // it 20 units west. Both points are converted before SetView changes the view, and the
            // start then moves along so that the next event adds just its own step.
            const QPointF a = FFrame.PixelToMap(FDragStart), b = FFrame.PixelToMap(e->position());
            const QPointF c = FFrame.Centre();
            FFrame.SetView(c.x() - (b.x() - a.x()), c.y() - (b.y() - a.y()), FFrame.Zoom());
            FDragStart = e->position();
        }
        FFrame.MouseMove(e->position());
    }
    // Ends a pan at the release of any button, but a zoom box only at that of the left one. A
    // click zooms in one level around the pointer, a real drag zooms to the box.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        FDragging = false;
        if (!FBoxing || e->button() != Qt::LeftButton) return;
        FBoxing = false;
        if (FBand) FBand->hide();
        const QPointF moved = e->position() - FDragStart;
        // A press that hardly moved is a click.
        if (std::abs(moved.x()) < ClickSlack && std::abs(moved.y()) < ClickSlack)
            FFrame.Wheel(e->position(), 1);
        else
            FFrame.ZoomToBox(FDragStart, e->position());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { FFrame.MouseDoubleClick(e->position()); }
    void wheelEvent(QWheelEvent* e) override
    {
        // One notch of an ordinary wheel is 120. A smaller delta divides to 0 and leaves the view
        // alone; of the rest Wheel uses the sign, so 240 also zooms one level.
        const int steps = e->angleDelta().y() / 120;
        if (steps != 0) FFrame.Wheel(e->position(), steps);
        e->accept();
    }

private:
    static constexpr double ClickSlack = 5;  // pixels

    TframeMapOSM& FFrame;
    QPointF FDragStart;
    bool FDragging = false;
    bool FBoxing = false;  // a zoom box is being dragged open
    QRubberBand* FBand = nullptr;
};

// The order matters: FDutch decides labels and ranges of the boxes, the scale bar and north arrow
// need the canvas, and PrepareGIS comes last because it touches nearly all of these controls.
TframeMapOSM::TframeMapOSM(MainWindowServices& mainWindow, QWidget* parent)
    : QWidget(parent), FMainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frameMapOSM"));
    try {
        // A database that cannot answer counts as not Dutch, so the frame still opens, with
        // longitude and latitude.
        FDutch = FMainWindow.Db().IsDutchDb();
    } catch (...) {
        FDutch = false;
    }
    settings::IniStore& reg = FMainWindow.Registry();
    FTileServer = reg.ReadString(GisSection, TileServerKey, DefaultTileServer);
    // Whatever the setting holds, the timeout stays between half a second and a minute; a stored 0
    // becomes 500.
    FTileTimeoutMs =
        std::clamp(reg.ReadInteger(GisSection, TileTimeoutKey, DefaultTileTimeoutMs), 500, 60000);
    FCacheFolder = FMainWindow.MapsFolder() + QStringLiteral("OpenStreetMap/tiles/");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(toolRow);
    Toolbar = new QToolBar(this);
    toolRow->addWidget(Toolbar, 1);
    // Zoom in and pan are the two modes of the mouse; zoom in is pressed at start.
    actZoomIn = Toolbar->addAction(QStringLiteral("Inzoomen"));
    actZoomIn->setToolTip(QStringLiteral("Zoom in"));
    // SetView clamps the level, so zooming out at level 0 stays at 0.
    actZoomOut = Toolbar->addAction(QStringLiteral("Uitzoomen"), this,
                                    [this] { SetView(FCentreX, FCentreY, FZoom - 1); });
    actZoomOut->setToolTip(QStringLiteral("Zoom out"));
    actPan = Toolbar->addAction(QStringLiteral("Verschuiven"));
    actPan->setToolTip(QStringLiteral("Pan"));
    for (QAction* mode : {actZoomIn, actPan}) {
        mode->setCheckable(true);
        // triggered comes from the user and not from setChecked, so SetMouseMode can set both
        // buttons without calling itself again. Clicking the pressed button simply presses it
        // again.
        connect(mode, &QAction::triggered, this, [this, mode] { SetMouseMode(mode); });
    }
    actFullExtent =
        Toolbar->addAction(QStringLiteral("Volledig beeld"), this, [this] { SetView(0, 0, 1); });
    actFullExtent->setToolTip(QStringLiteral("Full extent"));
    Toolbar->addSeparator();
    // The coordinate panel is made further down; the lambda reads the pointer at the click, when
    // it exists. The panel is locked while a geometry is drawn, and removing the geometry or the
    // plot location unlocks it.
    const auto drawAction = [this](const QString& text, const QString& hint, TGeometry kind) {
        QAction* a = Toolbar->addAction(text, this, [this, kind] {
            StartGeometry(kind);
            SetMouseMode(nullptr);
            panelCoordinates->setEnabled(false);
        });
        a->setToolTip(hint);
        return a;
    };
    actAddPoint = drawAction(QStringLiteral("Punt toevoegen"), QStringLiteral("Add point location"),
                             geomPoint);
    actAddLine = drawAction(QStringLiteral("Lijn tekenen"), QStringLiteral("Draw line"), geomLine);
    actAddPolygon =
        drawAction(QStringLiteral("Teken polygoon"), QStringLiteral("Draw polygon"), geomPolygon);
    actRemoveSelection = Toolbar->addAction(QStringLiteral("Vewijder geometrie"), this, [this] {
        ClearMap();
        panelCoordinates->setEnabled(true);
    });
    actRemoveSelection->setToolTip(QStringLiteral("Remove geometry"));
    actRemoveGeometry = Toolbar->addAction(QStringLiteral("Remove plot location"), this,
                                           [this] { RemovePlotLocation(); });
    actRemoveGeometry->setToolTip(QStringLiteral("Remove plot location"));
    actManualAddLngLat = Toolbar->addAction(QStringLiteral("Add lng/lat manually"), this, [] {
        GeneralFunctions::ShowWarning(QStringLiteral("Not yet implemented"));
    });
    actManualAddLngLat->setToolTip(QStringLiteral("Add lng/lat manually"));
    // Beside the tool bar, so that a narrow frame never folds it away.
    chkAerialPhotos = new QCheckBox(QStringLiteral("Aerial photographs"), this);
    chkAerialPhotos->setObjectName(QStringLiteral("chkAerialPhotos"));
    chkAerialPhotos->setEnabled(FDutch);
    toolRow->addWidget(chkAerialPhotos);
    toolRow->addSpacing(6);
    // clicked, unlike toggled, is not emitted by setChecked, so the handler and PrepareGIS can
    // correct the tick without starting another switch.
    connect(chkAerialPhotos, &QCheckBox::clicked, this, [this](bool checked) {
        try {
            AerialPhotosClick(checked);
        } catch (const std::exception& e) {
            // After a failure halfway the tick is set from the layer state, not from what the user
            // asked.
            chkAerialPhotos->setChecked(AerialPhotosShown());
            GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
        }
    });

    Canvas = new TMapOSMCanvas(*this, this);
    layout->addWidget(Canvas, 1);
    ScaleBar = new gis::ScaleBar(
        Canvas, [this] { return View(); }, gis::ScaleBar::Units::Metric,
        gis::ScaleBar::Corner::BottomLeft);
    NorthArrow = new gis::NorthArrow(Canvas, [this] { return View(); });

    panelCoordinates = new QWidget(this);
    panelCoordinates->setObjectName(QStringLiteral("panelCoordinates"));
    auto* pc = new QHBoxLayout(panelCoordinates);
    pc->setContentsMargins(4, 2, 4, 2);
    lblX = new QLabel(FDutch ? QStringLiteral("X-coordinate") : QStringLiteral("Longitude"));
    edtX = new QDoubleSpinBox(panelCoordinates);
    edtX->setObjectName(QStringLiteral("edtX"));
    edtX->setDecimals(5);
    // Metres of the national grid for a Dutch database, degrees otherwise. The box clips to this
    // range, and ShowCurrentLocation still accepts degrees typed into the grid boxes.
    edtX->setRange(FDutch ? -50000 : -180, FDutch ? 280000 : 180);
    edtX->setToolTip(QStringLiteral("Confirm with ENTER"));
    lblY = new QLabel(FDutch ? QStringLiteral("Y-coordinate") : QStringLiteral("Latitude"));
    edtY = new QDoubleSpinBox(panelCoordinates);
    edtY->setObjectName(QStringLiteral("edtY"));
    edtY->setDecimals(5);
    edtY->setRange(FDutch ? 0 : -90, FDutch ? 620000 : 90);
    edtY->setToolTip(QStringLiteral("Confirm with ENTER"));
    btnShowLocation = new QToolButton(panelCoordinates);
    btnShowLocation->setText(QStringLiteral("Show"));
    btnShowLocation->setToolTip(QStringLiteral("Show location"));
    connect(btnShowLocation, &QToolButton::clicked, this, [this] { ShowCurrentLocation(-1); });
    auto* lblU = new QLabel(QStringLiteral("Location uncertainty (m)"));
    edtLocationUncertainty = new QDoubleSpinBox(panelCoordinates);
    edtLocationUncertainty->setObjectName(QStringLiteral("edtLocationUncertainty"));
    edtLocationUncertainty->setDecimals(1);
    // -1 stands for an unknown uncertainty, as in UpdateUncertaintyLabel, hence a range that
    // starts below zero.
    edtLocationUncertainty->setRange(-1, 100000);
    edtLocationUncertainty->setValue(-1);
    for (QWidget* w : std::initializer_list<QWidget*>{lblX, edtX, lblY, edtY, btnShowLocation, lblU,
                                                      edtLocationUncertainty})
        pc->addWidget(w);
    pc->addStretch(1);
    layout->addWidget(panelCoordinates);
    // FSettingCoordinates is true while the code itself fills the boxes, so edited() reports the
    // user's changes and not the program's.
    const auto changed = [this] {
        if (!FSettingCoordinates) emit edited();
    };
    connect(edtX, &QDoubleSpinBox::valueChanged, this, changed);
    connect(edtY, &QDoubleSpinBox::valueChanged, this, changed);
    connect(edtLocationUncertainty, &QDoubleSpinBox::valueChanged, this, changed);
    // editingFinished also fires when the box loses focus; hasFocus() keeps that from moving the
    // map. A zero in either box counts as not filled in.
    connect(edtX, &QDoubleSpinBox::editingFinished, this, [this] {
        if (edtX->value() != 0 && edtY->value() != 0 && edtX->hasFocus()) ShowCurrentLocation(-1);
    });

    auto* bottom = new QWidget(this);
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(4, 0, 4, 2);
    lblLocationUncertainty = new QLabel(bottom);
    lblLocationUncertainty->setObjectName(QStringLiteral("lblLocationUncertainty"));
    lblLngLat = new QLabel(bottom);
    lblStatus = new QLabel(bottom);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // A long status text wraps onto a second line; it never widens the window.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus->setWordWrap(true);
    bl->addWidget(lblLocationUncertainty);
    bl->addWidget(lblStatus, 1);
    bl->addWidget(lblLngLat);
    layout->addWidget(bottom);
    // update() merges requests, so a burst of arriving tiles costs few repaints.
    connect(this, &TframeMapOSM::tileArrived, Canvas, [this] { Canvas->update(); });
    PrepareGIS(mmView);
}

TframeMapOSM::~TframeMapOSM()
{
    // The coordinate boxes lose their focus while the base widget closes, after this frame is
    // gone: their signals must not reach it then.
    for (QObject* editor : std::initializer_list<QObject*>{edtX, edtY, edtLocationUncertainty})
        editor->disconnect(this);
}

// Sets the mode and always returns to the web map. FEpsg has to be set before the SetView calls at
// the end, because ToMap converts to it and SetView picks its limits by it.
void TframeMapOSM::PrepareGIS(TMapMode mode)
{
    FMapMode = mode;
    const bool edit = mode == mmEdit, query = mode == mmQuery;
    // The base map, also after the aerial photographs.
    FAerial.reset();
    FEpsg = WebMercator;
    chkAerialPhotos->setChecked(false);
    chkAerialPhotos->setVisible(mode == mmView || edit);
    actManualAddLngLat->setVisible(edit);
    actAddPoint->setVisible(edit);
    actAddLine->setVisible(edit);
    actAddPolygon->setVisible(edit || query);
    actRemoveSelection->setVisible(query);
    actRemoveGeometry->setVisible(edit);
    panelCoordinates->setVisible(edit);
    FClosed = false;
    // Empties the vertices and selects the polygon kind; the SetMouseMode call that follows is
    // what lets clicks add vertices.
    if (query) StartGeometry(geomPolygon);
    // A query starts drawing its polygon at once; otherwise the mouse zooms in.
    SetMouseMode(query ? nullptr : actZoomIn);
    // Opens on the middle of the Netherlands, or for other databases on central Europe, three
    // levels further out. The positions are given as longitude and latitude.
    if (FDutch)
        SetView(ToMap(4326, 5.3, 52.1).x(), ToMap(4326, 5.3, 52.1).y(), 7);
    else
        SetView(ToMap(4326, 10, 50).x(), ToMap(4326, 10, 50).y(), 4);
}

// Map units per pixel at the current level. Each level halves it: level 3 has an eighth of the
// value of level 0. The two coordinate systems start from different values at level 0, so equal
// levels do not mean equal scales.
double TframeMapOSM::Resolution() const
{
    if (FEpsg == NationalGrid) return GridResolution0 / double(1 << FZoom);
    return 2 * OriginShift / (TileSize * double(1 << FZoom));
}

// The inverse of Resolution(), rounded to the nearest level: a ratio of 8 to level 0 gives 3, a
// ratio of 6 gives log2 = 2.58 and so also 3. That may be slightly too deep to show everything,
// which ZoomToBox corrects.
int TframeMapOSM::ZoomFor(double unitsPerPixel) const
{
    const double level0 = FEpsg == NationalGrid ? GridResolution0 : 2 * OriginShift / TileSize;
    // Written as a negation so that NaN is caught together with zero and negative values; the
    // current level is then kept.
    if (!(unitsPerPixel > 0) || !std::isfinite(unitsPerPixel)) return FZoom;
    return std::clamp(int(std::lround(std::log2(level0 / unitsPerPixel))), 0, MaxZoom);
}

// Built anew at each call, so it matches the current centre, level and canvas size.
gis::MapView TframeMapOSM::View() const
{
    gis::MapView view;
    view.Epsg = FEpsg;
    view.Size = Canvas->size();
    const QPointF topLeft = PixelToMap(QPointF(0, 0));
    const QPointF bottomRight = PixelToMap(QPointF(Canvas->width(), Canvas->height()));
    // Pixel y grows downwards and map y upwards, so the lower y comes from the bottom right corner
    // and the upper y from the top left.
    view.Extent = {topLeft.x(), bottomRight.y(), bottomRight.x(), topLeft.y()};
    view.Dpi = Canvas->logicalDpiX() > 0 ? Canvas->logicalDpiX() : 96;
    return view;
}

// Changes of view end here, so centre and level stay within their limits. The limits belong to
// FEpsg: switch that first, or the new centre is clamped to the range of the old system.
void TframeMapOSM::SetView(double centreX, double centreY, int zoom)
{
    FZoom = std::clamp(zoom, 0, MaxZoom);
    if (FEpsg == NationalGrid) {
        FCentreX = std::clamp(centreX, GridXMin, GridXMax);
        FCentreY = std::clamp(centreY, GridYMin, GridYMax);
    } else {
        FCentreX = std::clamp(centreX, -OriginShift, OriginShift);
        FCentreY = std::clamp(centreY, -OriginShift, OriginShift);
    }
    if (Canvas) Canvas->update();
    if (ScaleBar) ScaleBar->update();
    if (NorthArrow) NorthArrow->update();
}

// Measured from the middle of the canvas, which shows the centre of the view. On a canvas 800 wide
// at 2 units per pixel, pixel x 500 lies 100 pixels right of the middle, so 200 units east of
// FCentreX.
QPointF TframeMapOSM::PixelToMap(QPointF pixel) const
{
    const double r = Resolution();
    return {FCentreX + (pixel.x() - Canvas->width() / 2.0) * r,
            FCentreY - (pixel.y() - Canvas->height() / 2.0) * r};
}

// The exact reverse of PixelToMap: 200 units east of the centre at 2 units per pixel gives 100 +
// 400 = pixel 500. Both must change together, or clicks no longer land where things are drawn.
QPointF TframeMapOSM::MapToPixel(QPointF map) const
{
    const double r = Resolution();
    return {(map.x() - FCentreX) / r + Canvas->width() / 2.0,
            (FCentreY - map.y()) / r + Canvas->height() / 2.0};
}

// The result is in the FEpsg of this moment and loses its meaning when FEpsg changes.
QPointF TframeMapOSM::ToMap(int epsg, double x, double y) const
{
    double ox = 0, oy = 0;
    CoordinateConversion::TransformEPSG(epsg, FEpsg, x, y, ox, oy);
    return {ox, oy};
}

// Code 0 means no system was asked for: the point stays in map units, and EmitGeometry then names
// FEpsg as its system.
QPointF TframeMapOSM::FromMap(int epsg, QPointF p) const
{
    if (epsg == 0 || epsg == FEpsg) return p;
    double ox = 0, oy = 0;
    CoordinateConversion::TransformEPSG(FEpsg, epsg, p.x(), p.y(), ox, oy);
    return {ox, oy};
}

// Drops the old geometry and sets the kind, without a signal and without changing the mouse mode.
// To let the user draw, the caller also calls SetMouseMode(nullptr); to show a finished geometry,
// it fills FVertices and sets FClosed afterwards.
void TframeMapOSM::StartGeometry(TGeometry kind)
{
    FGeometry = kind;
    FVertices.clear();
    FMarkers.clear();
    FClosed = false;
    actAddLine->setEnabled(true);
    actAddPolygon->setEnabled(true);
    actRemoveSelection->setEnabled(false);
    Canvas->update();
}

QString TframeMapOSM::GeometryWkt() const
{
    if (FVertices.empty()) return {};
    std::vector<QPointF> pts;
    for (const QPointF& v : FVertices) pts.push_back(FromMap(FSRID, v));
    // Degrees need more decimals than metres: 8 for longitude and latitude, 2 (centimetres in a
    // metric system) for the rest.
    const int decimals = (FSRID == 4326) ? 8 : 2;
    QStringList coords;
    for (const QPointF& p : pts)
        coords << Num(p.x(), decimals) + QLatin1Char(' ') + Num(p.y(), decimals);
    // A single vertex is written as a point whatever the kind, since one position makes no line or
    // ring.
    if (FGeometry == geomPoint || pts.size() == 1)
        return QStringLiteral("POINT(%1)").arg(coords.first());
    if (FGeometry == geomLine)
        return QStringLiteral("LINESTRING(%1)").arg(coords.join(QLatin1Char(',')));
    // FVertices does not repeat the first point, but a WKT ring must end where it began: three
    // vertices become four coordinate pairs.
    coords << coords.first();
    return QStringLiteral("POLYGON((%1))").arg(coords.join(QLatin1Char(',')));
}

// Without vertices nothing is emitted, so this cannot be used to report a removal; ClearMap and
// RemovePlotLocation emit their own signal for that.
void TframeMapOSM::EmitGeometry()
{
    const QString wkt = GeometryWkt();
    if (!wkt.isEmpty()) emit geometryChanged(wkt, FSRID == 0 ? FEpsg : FSRID);
}

// In view and convert mode a click records its longitude and latitude in FX and FY. In the other
// modes it adds a vertex, provided drawing is on and the geometry is not finished.
void TframeMapOSM::MouseDown(QPointF pixel)
{
    const QPointF map = PixelToMap(pixel);
    if (FMapMode == mmView || FMapMode == mmConvert) {
        try {
            double lon = 0, lat = 0;
            CoordinateConversion::TransformEPSG(FEpsg, 4326, map.x(), map.y(), lon, lat);
            FX = lon;
            FY = lat;
        } catch (const std::exception&) {
        }
        return;
    }
    if (!FDrawing || FClosed) return;
    try {
        if (FGeometry == geomPoint) {
            // Empties the vertices first, so each further click replaces the point instead of
            // adding a second one.
            StartGeometry(geomPoint);
            FVertices.push_back(map);
            if (FMapMode == mmEdit) {
                EmitGeometry();
                // Puts the clicked position in the coordinate boxes, under the guard that keeps
                // edited() quiet.
                CoordinatesFromCentroid(int(edtLocationUncertainty->value()));
            }
        } else {
            // Lines and polygons are not reported per vertex, but once, when the double click
            // finishes them.
            FVertices.push_back(map);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    Canvas->update();
}

// Finishes a line or polygon in edit or query mode. Points need no finishing, and a closed
// geometry is not reported twice.
void TframeMapOSM::MouseDoubleClick(QPointF)
{
    if (!(FMapMode == mmEdit || FMapMode == mmQuery) || FGeometry == geomPoint || FClosed) return;
    // The double click's own press added the last vertex twice.
    if (FVertices.size() >= 2 && FVertices.back() == FVertices[FVertices.size() - 2])
        FVertices.pop_back();
    // Length along the drawn vertices in map units, without the closing side of a polygon.
    double length = 0;
    for (size_t i = 1; i < FVertices.size(); ++i) {
        const QPointF d = FVertices[i] - FVertices[i - 1];
        length += std::hypot(d.x(), d.y());
    }
    // Too few vertices, or a total length under 3 units, leaves the geometry open so that the user
    // can go on drawing: a polygon with two vertices ignores the double click.
    const size_t needed = FGeometry == geomPolygon ? 3 : 2;
    if (FVertices.size() < needed || length < 3) return;
    // From here MouseDown ignores clicks until StartGeometry opens a new geometry and SetMouseMode
    // turns drawing on again.
    FClosed = true;
    FDrawing = false;
    actAddLine->setEnabled(false);
    actAddPolygon->setEnabled(false);
    actRemoveSelection->setEnabled(true);
    try {
        EmitGeometry();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
    Canvas->update();
}

// Shows the position in the user's own system, whatever the map is drawn in: whole metres of the
// national grid, or degrees. A position that cannot be converted clears the label, so no old value
// stays behind.
void TframeMapOSM::MouseMove(QPointF pixel)
{
    const QPointF map = PixelToMap(pixel);
    try {
        double x = 0, y = 0;
        if (FDutch) {
            CoordinateConversion::TransformEPSG(FEpsg, 28992, map.x(), map.y(), x, y);
            lblLngLat->setText(QString::asprintf("X: %.0f | Y: %.0f", x, y));
        } else {
            CoordinateConversion::TransformEPSG(FEpsg, 4326, map.x(), map.y(), x, y);
            lblLngLat->setText(QString::asprintf("lng: %.4f | lat: %.4f", x, y));
        }
    } catch (const std::exception&) {
        lblLngLat->clear();
    }
}

void TframeMapOSM::Wheel(QPointF pixel, int steps)
{
    if (!Canvas->rect().contains(pixel.toPoint())) return;
    const QPointF before = PixelToMap(pixel);
    const int zoom = std::clamp(FZoom + (steps > 0 ? 1 : -1), 0, MaxZoom);
    // At the first or last level nothing changes, so the map does not shift either.
    if (zoom == FZoom) return;
    // Resolution() reads FZoom, so the level is set before the new centre is worked out. With the
    // mouse 100 pixels right of the middle and the resolution going from 4 to 2, the point lies
    // 400 units east of the old centre and must lie 200 east of the new one: the centre moves 200
    // units east.
    FZoom = zoom;
    // The map point under the mouse stays where it was.
    const double r = Resolution();
    SetView(before.x() - (pixel.x() - Canvas->width() / 2.0) * r,
            before.y() + (pixel.y() - Canvas->height() / 2.0) * r, zoom);
}

// Null means drawing: both buttons are released and clicks add vertices. Choosing zoom in or pan
// stops drawing but keeps the vertices placed so far.
void TframeMapOSM::SetMouseMode(QAction* mode)
{
    FDrawing = mode == nullptr;
    actZoomIn->setChecked(mode == actZoomIn);
    actPan->setChecked(mode == actPan);
}

bool TframeMapOSM::InZoomMode() const
{
    // SetMouseMode releases the button whenever drawing starts.
    return actZoomIn->isChecked();
}

// The axis that needs the most units per pixel decides. ldexp turns the current resolution into
// that of the tried level. If level 0 has 1024 units per pixel and the box needs 150, ZoomFor
// rounds 2.77 to 3; level 3 shows just 128, so the loop steps back to level 2 with 256.
void TframeMapOSM::ZoomToBox(QPointF from, QPointF to)
{
    const QPointF a = PixelToMap(from), b = PixelToMap(to);
    // The width and height are at least 1 here, so a canvas without size does not divide by zero.
    const double unitsPerPixel =
        std::max(std::abs(b.x() - a.x()) / std::max(1, Canvas->width()),
                 std::abs(b.y() - a.y()) / std::max(1, Canvas->height()));
    // The deepest level at which the whole box is in view.
    int zoom = ZoomFor(unitsPerPixel);
    while (zoom > 0 && Resolution() * std::ldexp(1.0, FZoom - zoom) < unitsPerPixel) --zoom;
    SetView((a.x() + b.x()) / 2, (a.y() + b.y()) / 2, zoom);
}

void TframeMapOSM::UpdateUncertaintyLabel(int uncertainty)
{
    lblLocationUncertainty->setText(
        QStringLiteral("Location uncertainty: %1")
            .arg(uncertainty < 0
                     ? QStringLiteral("unknown")
                     : GeneralFunctions::FormatThousands(uncertainty) + QStringLiteral("m")));
}

// Takes the mean of the vertices, not the centroid of the area; corners from 0 to 10 give 5, 5.
// The closing point of a ring is not stored, so no corner weighs double. For the uncertainty
// square the mean is the original point.
void TframeMapOSM::CoordinatesFromCentroid(int uncertainty)
{
    if (FVertices.empty()) return;
    QPointF c(0, 0);
    if (FGeometry == geomPoint || FVertices.size() == 1) {
        c = FVertices.front();
    } else {
        for (const QPointF& v : FVertices) c += v;
        c /= double(FVertices.size());
    }
    double x = 0, y = 0;
    if (FDutch) {
        CoordinateConversion::TransformEPSG(FEpsg, 28992, c.x(), c.y(), x, y);
        // Grid coordinates are rounded to whole metres before they go into both the text and the
        // boxes, so the two agree: "155000 / 463000 (25)". Degrees keep five decimals.
        x = GeneralFunctions::RoundHalfUp(x);
        y = GeneralFunctions::RoundHalfUp(y);
        FLocation = QString::asprintf("%.0f / %.0f (%d)", x, y, uncertainty);
    } else {
        CoordinateConversion::TransformEPSG(FEpsg, 4326, c.x(), c.y(), x, y);
        FLocation = QString::asprintf("%.5f / %.5f (%d)", x, y, uncertainty);
    }
    // Without this guard filling the boxes would count as an edit by the user.
    FSettingCoordinates = true;
    edtX->setValue(x);
    edtY->setValue(y);
    FSettingCoordinates = false;
}

// With -1 the location comes from the coordinate boxes and is reported as a change; with a plot
// number it comes from the database and is just shown. Either way it is turned into vertices,
// closed, and centred in the view.
void TframeMapOSM::ShowCurrentLocation(qint64 plotID)
{
    try {
        int epsg = FDutch ? 28992 : 4326;
        int uncertainty = -1;
        QString wkt;
        if (plotID == -1) {
            double x = edtX->value(), y = edtY->value();
            // In a Dutch database values this small are taken as longitude and latitude: 5.3 and
            // 52.1 are converted to grid metres before use.
            if (FDutch && x < 8 && y < 55) {
                double rx = 0, ry = 0;
                CoordinateConversion::TransformEPSG(4326, 28992, x, y, rx, ry);
                x = rx;
                y = ry;
            }
            wkt = QString::asprintf("POINT(%.5f %.5f)", x, y);
            // Reported in the system of the boxes, not in that of the map, so no conversion error
            // creeps in.
            emit geometryChanged(wkt, epsg);
        } else {
            // Remembered so that AerialPhotosClick can load the same plot again in the other
            // coordinate system.
            FPlotID = plotID;
            double cx = 0, cy = 0;
            FMainWindow.Db().GetLocation(plotID, epsg, uncertainty, wkt, cx, cy);
            UpdateUncertaintyLabel(uncertainty);
            // A plot without a location clears the map, so the previous plot's geometry is not
            // taken for this one's.
            if (cx == NoInteger || wkt.isEmpty()) {
                StartGeometry(geomPoint);
                FLocation.clear();
                return;
            }
        }
        const gis::Geometry g = gis::Geometry::FromWkt(wkt);
        std::vector<QPointF> pts;
        for (const auto& part : g.Parts())
            for (const auto& p : part) pts.push_back(ToMap(epsg, p.X, p.Y));
        if (pts.empty()) return;
        if (wkt.contains(QLatin1String("POLYGON"), Qt::CaseInsensitive)) {
            StartGeometry(geomPolygon);
            // Stored rings are open; GeometryWkt adds the closing point again.
            if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
            FVertices = pts;
        } else if (wkt.contains(QLatin1String("LINESTRING"), Qt::CaseInsensitive)) {
            StartGeometry(geomLine);
            FVertices = pts;
        } else if (!FDutch && uncertainty >= 100) {
            // The uncertainty as a square around the point.
            StartGeometry(geomPolygon);
            const QPointF c = pts.front();
            // Half the uncertainty on each side: 250 gives a square that reaches 125 units from
            // the point in each direction. A Dutch database, or an uncertainty under 100, shows
            // the plain point instead.
            const double r = uncertainty / 2;
            FVertices = {{c.x() - r, c.y() - r},
                         {c.x() - r, c.y() + r},
                         {c.x() + r, c.y() + r},
                         {c.x() + r, c.y() - r}};
            // The vertices now hold just the corners, so the point itself is kept as a marker for
            // the canvas to draw.
            FMarkers = {c};
        } else {
            StartGeometry(geomPoint);
            FVertices = {pts.front()};
        }
        // Has to follow StartGeometry, which resets it. It keeps later clicks from adding vertices
        // to the location shown.
        FClosed = true;
        QPointF c(0, 0);
        for (const QPointF& v : FVertices) c += v;
        c /= double(FVertices.size());
        // About a metre and a half per pixel in either system.
        SetView(c.x(), c.y(), FEpsg == NationalGrid ? 11 : 16);
        // A line leaves the coordinate boxes and FLocation as they were.
        if (FGeometry != geomLine) CoordinatesFromCentroid(uncertainty);
    } catch (const std::exception& e) {
        SetStatus(QString::fromUtf8(e.what()));
    }
}

// Shows a polygon given in the database's system, without reporting it and without moving the
// view. The text is expected in grid metres for a Dutch database and in degrees otherwise.
void TframeMapOSM::DrawPolygon(const QString& wkt)
{
    const int epsg = FDutch ? 28992 : 4326;
    StartGeometry(geomPolygon);
    const gis::Geometry g = gis::Geometry::FromWkt(wkt);
    for (const auto& part : g.Parts())
        for (const auto& p : part) FVertices.push_back(ToMap(epsg, p.X, p.Y));
    if (FVertices.size() > 1 && FVertices.front() == FVertices.back()) FVertices.pop_back();
    FClosed = true;
    // Both flags stop the mouse from extending the polygon; ClearMap in query mode turns drawing
    // on again.
    FDrawing = false;
    Canvas->update();
}

// The empty text tells listeners that the geometry is gone. A query goes straight back to drawing
// a polygon, another mode keeps its kind and mouse mode.
void TframeMapOSM::ClearMap()
{
    StartGeometry(FMapMode == mmQuery ? geomPolygon : FGeometry);
    if (FMapMode == mmQuery) SetMouseMode(nullptr);
    emit geometryChanged(QString(), FSRID);
}

void TframeMapOSM::RemovePlotLocation()
{
    if (!GeneralFunctions::AskYesNo(QStringLiteral("Remove plot location?"))) return;
    // A dash, not the empty text of ClearMap, so listeners can tell removing the plot location
    // from clearing the map.
    emit geometryChanged(QStringLiteral("-"), FSRID);
    // Resetting the uncertainty is part of the removal and must not be reported as a separate
    // edit.
    FSettingCoordinates = true;
    edtLocationUncertainty->setValue(-1);
    FSettingCoordinates = false;
    lblLocationUncertainty->clear();
    StartGeometry(geomPoint);
    panelCoordinates->setEnabled(true);
}

// Switches between the web map and the aerial photographs, which use different coordinate systems.
// The corners of the view are read first, because PixelToMap gives other values once FEpsg, the
// centre or the level has changed.
void TframeMapOSM::AerialPhotosClick(bool checked)
{
    const int oldEpsg = FEpsg;
    const QPointF topLeft = PixelToMap(QPointF(0, 0));
    const QPointF bottomRight = PixelToMap(QPointF(Canvas->width(), Canvas->height()));
    const bool showPlot = (FMapMode == mmView || FMapMode == mmEdit) && FPlotID != -1;
    if (checked) {
        if (!FMainWindow.ConnectedToInternet()) {
            chkAerialPhotos->setChecked(false);
            GeneralFunctions::ShowError(QStringLiteral("No internet connection"));
            return;
        }
        const QString address = TframeMap::WebServiceAddress(FMainWindow.Registry(), false);
        std::unique_ptr<gis::RasterLayer> layer;
        {
            // The block ends the wait cursor before the warning below is shown.
            ui::WaitCursor wait;
            try {
                layer = maps::OpenWebTileLayer(QStringLiteral("Luchtfoto's"), address);
            } catch (const std::exception& e) {
                layer.reset();
                // The details go to the status line; the dialog that follows stays short. Nothing
                // of the current map has been changed yet, so it remains usable.
                SetStatus(QString::fromUtf8(e.what()));
            }
        }
        if (!layer) {
            chkAerialPhotos->setChecked(false);
            GeneralFunctions::ShowWarning(QStringLiteral("Error loading WMTS layer"));
            return;
        }
        FAerial = std::move(layer);
        FEpsg = NationalGrid;
        // The vertices are still in the old system and would be drawn in the wrong place, so they
        // are dropped; a known plot is then loaded again and converted to the new one.
        StartGeometry(FGeometry);
        FLocation.clear();
        SetStatus(QString());
        if (showPlot) ShowCurrentLocation(FPlotID);
    } else {
        // Drops the aerial layer and sets FEpsg back, which the reload of the plot and the
        // conversion below depend on.
        PrepareGIS(FMapMode);
        if (showPlot) ShowCurrentLocation(FPlotID);
    }
    // What was visible stays in view, now in the new system.
    try {
        // Comes last, so it overrides the views that PrepareGIS and ShowCurrentLocation have set.
        // The level follows from the converted width: 1600 units across 800 pixels asks for the
        // level nearest to 2 units per pixel. If the conversion fails, the view set before
        // remains.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        CoordinateConversion::TransformEPSG(oldEpsg, FEpsg, topLeft.x(), topLeft.y(), x0, y0);
        CoordinateConversion::TransformEPSG(oldEpsg, FEpsg, bottomRight.x(), bottomRight.y(), x1,
                                            y1);
        SetView((x0 + x1) / 2, (y0 + y1) / 2,
                ZoomFor(std::abs(x1 - x0) / std::max(1, Canvas->width())));
    } catch (const std::exception& e) {
        SetStatus(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- tiles

QString TframeMapOSM::TileFile(int z, int x, int y) const
{
    return FCacheFolder + QStringLiteral("%1/%2/%3.png").arg(z).arg(x).arg(y);
}

QString TframeMapOSM::StatusText() const
{
    return lblStatus->text();
}

void TframeMapOSM::SetStatus(const QString& text)
{
    lblStatus->setText(text);
    // The tooltip repeats the text, so it can be read in full when the label is too narrow.
    lblStatus->setToolTip(text);
}

// Called while painting, so it never waits for the network: memory first, then the disk cache,
// then a download in the background. A null image means there is nothing to draw now.
QImage TframeMapOSM::Tile(int z, int x, int y)
{
    // The range of z is checked first, as the shifts after it rely on it. Level z has 2^z tiles a
    // side, so level 3 accepts 0 to 7.
    if (z < 0 || z > MaxZoom || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z)) return {};
    const QString key = Key(z, x, y);
    const auto mem = FMemory.constFind(key);
    if (mem != FMemory.constEnd()) return *mem;
    // A tile on its way or refused by the server is not looked for on disk at every paint.
    if (FPending.contains(key) || FFailed.contains(key)) return {};
    const QString file = TileFile(z, x, y);
    // A missing file has size 0 and so falls through to the download, as does one that is too
    // large or cannot be decoded.
    const qint64 bytes = QFileInfo(file).size();
    if (bytes > 0 && bytes <= MaxTileBytes) {
        QImage image(file);
        if (!image.isNull()) {
            // Emptied as a whole instead of tile by tile, so it holds at most 513 images; dropped
            // tiles are read from disk again.
            if (FMemory.size() > 512) FMemory.clear();
            FMemory.insert(key, image);
            return image;
        }
    }
    if (!FMainWindow.ConnectedToInternet()) {
        // The tile is not marked as failed, so a later paint tries it again once there is a
        // connection.
        SetStatus(NoBaseMap);
        return {};
    }
    FetchTile(z, x, y);
    return {};
}

// Starts on the GUI thread, downloads and stores on a pool thread, and finishes on the GUI thread.
// The sets, the status and the frame itself are touched only in the first and last part, so they
// need no lock.
void TframeMapOSM::FetchTile(int z, int x, int y)
{
    const QString key = Key(z, x, y);
    // Entered before the worker starts, so repaints during the download do not ask for the same
    // tile again.
    FPending.insert(key);
    QString url = FTileServer;
    url.replace(QLatin1String("{z}"), QString::number(z))
        .replace(QLatin1String("{x}"), QString::number(x))
        .replace(QLatin1String("{y}"), QString::number(y));
    const QString file = TileFile(z, x, y);
    // Copied so that the worker reads no member of a frame that may be closed meanwhile.
    const int timeout = FTileTimeoutMs;
    // Becomes null when the frame is destroyed. It is tested on the GUI thread, where the frame
    // also lives, so the frame cannot vanish between the test and its use.
    QPointer<TframeMapOSM> self(this);
    QThreadPool::globalInstance()->start([self, url, file, key, z, x, y, timeout] {
        QString error;
        bool stored = false;
        try {
            net::HttpOptions options;
            options.ConnectTimeoutMs = timeout;
            options.IdleTimeoutMs = timeout;
            net::HttpClient client(options);
            client.SetProgress([](qint64 received, qint64) { return received <= MaxTileBytes; });
            const QByteArray body = client.Get(url);
            QImage image;
            // Only a body that decodes as an image reaches the cache; an error page sent in place
            // of a tile is not stored.
            if (!image.loadFromData(body)) {
                error = PartOfBaseMapMissing;
            } else {
                QDir().mkpath(QFileInfo(file).absolutePath());
                // Writes to a temporary file and renames it at commit, so Tile never finds a
                // half-written tile under the final name.
                QSaveFile out(file);
                if (out.open(QIODevice::WriteOnly) && out.write(body) == body.size() &&
                    out.commit())
                    stored = true;
                else
                    error = QStringLiteral("The tile cache cannot be written: %1").arg(file);
            }
        } catch (const net::HttpError& e) {
            // The reader is told what is missing and where a base map comes from, not the
            // tile server's address or the resolver's text.
            error = e.ErrorKind() == net::HttpError::Kind::Unreachable ? NoBaseMap
                                                                         : PartOfBaseMapMissing;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Queued to the application object and not to the frame, which may be gone by now.
        QMetaObject::invokeMethod(
            qApp,
            [self, key, error, stored, z, x, y] {
                if (!self) return;
                // Removed after success and failure alike; a key left here would keep Tile from
                // ever looking for the stored file.
                self->FPending.remove(key);
                if (!error.isEmpty()) {
                    // Tile returns nothing for a key in this set, so a refused tile is not
                    // requested again at every paint.
                    self->FFailed.insert(key);
                    // Once there is no base map at all, a tile that the server refused
                    // does not hide that.
                    if (self->StatusText() != NoBaseMap) self->SetStatus(error);
                } else if (stored) {
                    // One tile that arrives does not clear the message while others are known to
                    // have failed.
                    if (self->FFailed.isEmpty()) self->SetStatus(QString());
                }
                // Emitted after a failure too. The image is not passed along: the repaint calls
                // Tile, which reads the stored file into memory.
                emit self->tileArrived(z, x, y);
            },
            Qt::QueuedConnection);
    });
}
