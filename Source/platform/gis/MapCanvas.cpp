/*
 * Shows a stack of layers around a map centre at a zoom of pixels per map unit, and lets the mouse
 * pan and zoom it. Each drawn layer has its own picture; Compose lays these in list order over
 * white into a cached image, which paintEvent copies to the widget. FDirty, set when the view
 * changes, discards all pictures, while FCompositionStale alone keeps them and just lays them
 * together again. Repaint requests made between Lock and Unlock are gathered into one. A drag
 * merely shifts the cached image, and the layers are drawn again on release.
 */
#include "MapCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "CoordinateSystem.h"
#include "Geometry.h"
#include "Transformation.h"

namespace gis {

namespace {

// A press that moves less than this is a click, not a rectangle.
constexpr int ClickSlack = 3;

}  // namespace

MapCanvas::MapCanvas(QWidget* parent) : QWidget(parent)
{
    // Qt does not erase the widget before painting, so paintEvent must cover all of it in both of
    // its branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, MouseMove would be emitted only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    UpdateCursor();
}

MapCanvas::~MapCanvas() = default;

// Names are compared without regard to case; of several equal ones the first in the list is found.
// Null when there is none.
Layer* MapCanvas::Get(const QString& name) const
{
    for (const auto& layer : FLayers)
        if (layer->Name().compare(name, Qt::CaseInsensitive) == 0) return layer.get();
    return nullptr;
}

int MapCanvas::IndexOf(const Layer* layer) const
{
    for (std::size_t i = 0; i < FLayers.size(); ++i)
        if (FLayers[i].get() == layer) return int(i);
    return -1;
}

Layer* MapCanvas::Add(std::unique_ptr<Layer> layer)
{
    // Taken before the move, which leaves the unique_ptr empty.
    Layer* added = layer.get();
    FLayers.push_back(std::move(layer));
    emit LayerAdded(added);
    emit LayersChanged();
    InvalidateLayer(added);
    return added;
}

void MapCanvas::Delete(const QString& name)
{
    // An unknown name gives null from Get, and IndexOf turns that into -1.
    const int index = IndexOf(Get(name));
    if (index < 0) return;
    // The layer lives until every listener has let go of it.
    std::unique_ptr<Layer> removed = std::move(FLayers[std::size_t(index)]);
    FLayers.erase(FLayers.begin() + index);
    // Its picture goes with it: another layer may later be made at the same address.
    InvalidateLayer(removed.get());
    emit LayersChanged();
}

void MapCanvas::DeleteAll()
{
    if (FLayers.empty()) return;
    // Holds the layers until the function returns, so that pointers to them are still valid while
    // LayersChanged is handled.
    std::vector<std::unique_ptr<Layer>> removed = std::move(FLayers);
    FLayers.clear();
    FPictures.clear();
    emit LayersChanged();
    UpdateComposition();
}

// The index is the place the layer has afterwards, clamped to the list: with A, B, C, moving A to
// 2 first leaves B, C and then gives B, C, A. Pictures belong to layers, not places, so a new
// order needs no layer drawn again.
void MapCanvas::MoveLayer(Layer* layer, int index)
{
    const int from = IndexOf(layer);
    if (from < 0) return;
    index = std::clamp(index, 0, LayerCount() - 1);
    if (index == from) return;
    std::unique_ptr<Layer> moved = std::move(FLayers[std::size_t(from)]);
    FLayers.erase(FLayers.begin() + from);
    FLayers.insert(FLayers.begin() + index, std::move(moved));
    emit LayersChanged();
    UpdateComposition();
}

// Centre and zoom keep their numbers, which from now on are read in the new system.
void MapCanvas::SetEpsg(int epsg)
{
    if (epsg == FEpsg) return;
    FEpsg = epsg;
    Changed();
}

bool MapCanvas::IsGeographic() const
{
    if (FEpsg <= 0) return false;
    try {
        return CoordinateSystem::FromEpsg(FEpsg).IsGeographic();
    } catch (const Error&) {
        return false;
    }
}

void MapCanvas::SetZoom(double zoom)
{
    // Written as a negation so that NaN is refused too; FZoom is a divisor throughout and must
    // stay positive and finite.
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    FZoom = zoom;
    Changed();
}

void MapCanvas::SetCenter(Point centre)
{
    FCenter = centre;
    Changed();
}

// Half the widget's size in map units on each side of the centre: 800 x 600 pixels at zoom 2
// around (100, 100) show X from -100 to 300 and Y from -50 to 250.
Extent MapCanvas::VisibleExtent() const
{
    const double halfWidth = width() / 2.0 / FZoom;
    const double halfHeight = height() / 2.0 / FZoom;
    return {FCenter.X - halfWidth, FCenter.Y - halfHeight, FCenter.X + halfWidth,
            FCenter.Y + halfHeight};
}

// Takes the smaller of the two zooms, so that the whole extent fits: 100 x 50 units in 800 x 600
// pixels give 8 and 12, hence 8. An extent without width or height uses its other side, and a
// single point moves the centre but keeps the zoom. Emits and repaints nothing; the callers do
// that.
void MapCanvas::FitExtent(const Extent& extent, QSize size)
{
    if (IsEmptyExtent(extent)) return;
    FCenter = {(extent.XMin + extent.XMax) / 2, (extent.YMin + extent.YMax) / 2};
    const double w = extent.XMax - extent.XMin;
    const double h = extent.YMax - extent.YMin;
    const double zx = w > 0 ? std::max(1, size.width()) / w : 0;
    const double zy = h > 0 ? std::max(1, size.height()) / h : 0;
    const double zoom = zx > 0 && zy > 0 ? std::min(zx, zy) : std::max(zx, zy);
    if (zoom > 0 && std::isfinite(zoom)) FZoom = zoom;
}

void MapCanvas::SetVisibleExtent(const Extent& extent)
{
    FitExtent(extent, size());
    Changed();
}

Extent MapCanvas::LayerExtent(Layer& layer) const
{
    const Extent own = layer.Extent();
    // With either system unknown the coordinates are taken as they stand.
    if (IsEmptyExtent(own) || FEpsg <= 0 || layer.Epsg() <= 0 || layer.Epsg() == FEpsg) return own;
    try {
        const Transformation t(CoordinateSystem::FromEpsg(layer.Epsg()),
                               CoordinateSystem::FromEpsg(FEpsg));
        return TransformExtent(own, t);
    } catch (const Error&) {
        // A layer that cannot be transformed counts as having no extent, so FullExtent still works
        // for the others.
        return EmptyExtent();
    }
}

Extent MapCanvas::LayersExtent() const
{
    Extent all = EmptyExtent();
    for (const auto& layer : FLayers) all = ExtentUnion(all, LayerExtent(*layer));
    return all;
}

void MapCanvas::FullExtent()
{
    const Extent all = LayersExtent();
    if (!IsEmptyExtent(all)) SetVisibleExtent(all);
}

// The inverse of MapToScreen. Y changes sign because pixels count downwards and map coordinates
// upwards.
Point MapCanvas::ScreenToMap(QPointF pixel) const
{
    return {FCenter.X + (pixel.x() - width() / 2.0) / FZoom,
            FCenter.Y - (pixel.y() - height() / 2.0) / FZoom};
}

QPointF MapCanvas::MapToScreen(Point point) const
{
    return {width() / 2.0 + (point.X - FCenter.X) * FZoom,
            height() / 2.0 - (point.Y - FCenter.Y) * FZoom};
}

MapView MapCanvas::View() const
{
    MapView view;
    view.Epsg = FEpsg;
    view.Extent = VisibleExtent();
    view.Size = size();
    view.Dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return view;
}

void MapCanvas::SetViewerMode(Mode mode)
{
    FMode = mode;
    UpdateCursor();
}

void MapCanvas::UpdateCursor()
{
    switch (FMode) {
        case Mode::Drag:
            setCursor(Qt::OpenHandCursor);
            break;
        case Mode::Zoom:
        case Mode::Edit:
            setCursor(Qt::CrossCursor);
            break;
        case Mode::Select:
            setCursor(Qt::ArrowCursor);
            break;
    }
}

void MapCanvas::Lock()
{
    ++FLockCount;
}

// Locks nest, and the last Unlock releases what was held back; one too many is ignored. The
// pending flag does not tell a moved view from a mere repaint, so ViewChanged is emitted for both.
void MapCanvas::Unlock()
{
    if (FLockCount > 0) --FLockCount;
    if (FLockCount == 0 && FPendingUpdate) {
        FPendingUpdate = false;
        emit ViewChanged();
        update();
    }
}

void MapCanvas::InvalidateWholeMap()
{
    FDirty = true;
    RequestPaint();
}

// Drops one layer's picture and leaves the rest, so the next composition draws just that layer.
// The pointer is compared, never followed.
void MapCanvas::InvalidateLayer(const Layer* layer)
{
    FPictures.erase(std::remove_if(FPictures.begin(), FPictures.end(),
                                   [layer](const LayerPicture& p) { return p.Of == layer; }),
                    FPictures.end());
    UpdateComposition();
}

void MapCanvas::UpdateComposition()
{
    FCompositionStale = true;
    RequestPaint();
}

void MapCanvas::RequestPaint()
{
    if (FLockCount > 0)
        FPendingUpdate = true;
    else
        update();
}

void MapCanvas::Changed()
{
    // Set even under a lock, so that CachedBitmap called meanwhile draws the current view.
    FDirty = true;
    if (FLockCount > 0) {
        FPendingUpdate = true;
        return;
    }
    emit ViewChanged();
    update();
}

// Draws straight into the given painter, past the kept pictures. Busy is emitted after each layer,
// skipped ones included; when a listener sets abort, the result is false and the painter holds the
// layers drawn so far.
bool MapCanvas::RenderLayers(QPainter& painter, const MapView& view, bool reportProgress)
{
    const double scale = ViewScale(view);
    const int count = LayerCount();
    for (int i = 0; i < count; ++i) {
        Layer& layer = *FLayers[std::size_t(i)];
        if (layer.Active() && layer.VisibleAtScale(scale)) layer.Draw(painter, view);
        if (reportProgress) {
            bool abort = false;
            emit Busy(i + 1, count, &abort);
            if (abort) return false;
        }
    }
    return true;
}

void MapCanvas::Compose(QSize size)
{
    MapView view = View();
    view.Size = size;
    const double scale = ViewScale(view);
    std::vector<LayerPicture> kept;
    FCache = QImage(size, QImage::Format_RGB32);
    FCache.fill(Qt::white);
    QPainter window(&FCache);
    for (const auto& owned : FLayers) {
        Layer& layer = *owned;
        if (!layer.Active() || !layer.VisibleAtScale(scale)) continue;
        auto found = std::find_if(FPictures.begin(), FPictures.end(),
                                  [&](const LayerPicture& p) { return p.Of == &layer; });
        LayerPicture picture;
        // A picture records its layer and size but not its view, so this reuse is right only
        // because CachedBitmap clears the pictures whenever the view has changed.
        if (found != FPictures.end() && found->Picture.size() == size) {
            picture = std::move(*found);
        } else {
            picture.Of = &layer;
            picture.Picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
            picture.Picture.fill(Qt::transparent);
            // This painter ends with the block, before its picture is drawn into the composed
            // image and moved.
            QPainter painter(&picture.Picture);
            layer.Draw(painter, view);
            ++FLayerDraws;
        }
        window.drawImage(0, 0, picture.Picture);
        kept.push_back(std::move(picture));
    }
    // Pictures of hidden layers are not kept: showing one again draws it.
    FPictures = std::move(kept);
    FCompositionStale = false;
}

QImage MapCanvas::CachedBitmap()
{
    // A picture without width or height cannot be painted on, hence at least one pixel.
    const QSize wanted = size().expandedTo(QSize(1, 1));
    // A pan offset means the centre has moved since the pictures were drawn, so they are as
    // outdated as after any other change of view.
    if (FDirty || FCache.size() != wanted || !FPanOffset.isNull()) {
        FPictures.clear();
        FCompositionStale = true;
    }
    if (FCompositionStale) {
        FPanOffset = QPoint();
        Compose(wanted);
        FDirty = false;
    }
    return FCache;
}

void MapCanvas::paintEvent(QPaintEvent*)
{
    FInPaint = true;
    QPainter painter(this);
    if (!FPanOffset.isNull() && !FDirty && !FCompositionStale &&
        FCache.size() == size().expandedTo(QSize(1, 1))) {
        // A pan step: the last picture moved, white where it does not reach.
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(FPanOffset, FCache);
    } else {
        const QImage image = CachedBitmap();
        painter.drawImage(0, 0, image);
    }
    // Painted on the widget and not into the cache, so what listeners add never has to be removed
    // from the cached image.
    emit PaintExtra(&painter);
    FInPaint = false;
}

void MapCanvas::resizeEvent(QResizeEvent* event)
{
    // The extent shown stays in view; the scale follows the window's size.
    const QSize old = event->oldSize();
    // The widget already has its new size here, so the old extent is worked out from the event
    // instead of by VisibleExtent. Going from 800 x 600 at zoom 2 to 400 x 600 keeps 400 x 300
    // units in view, at zoom 1. The first resize has no valid old size and leaves the view alone.
    if (old.width() > 0 && old.height() > 0) {
        const double halfWidth = old.width() / 2.0 / FZoom;
        const double halfHeight = old.height() / 2.0 / FZoom;
        FitExtent({FCenter.X - halfWidth, FCenter.Y - halfHeight, FCenter.X + halfWidth,
                   FCenter.Y + halfHeight},
                  event->size());
    }
    FDirty = true;
    emit ViewChanged();
    QWidget::resizeEvent(event);
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    emit MouseDown(event);
    if (event->button() != Qt::LeftButton) return;
    FLeftDown = true;
    FPressPos = FLastDragPos = event->position().toPoint();
    if (FMode == Mode::Drag) setCursor(Qt::ClosedHandCursor);
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMove(event);
    if (!FLeftDown) return;
    const QPoint pos = event->position().toPoint();
    if (FMode == Mode::Drag) {
        const QPoint delta = pos - FLastDragPos;
        FLastDragPos = pos;
        // The map follows the pointer, so the centre goes the other way: 10 pixels to the right at
        // zoom 2 lower X by 5.
        FCenter.X -= delta.x() / FZoom;
        FCenter.Y += delta.y() / FZoom;
        // Shifting works only with a current image and no lock. FCenter and FPanOffset must move
        // together, or the shifted image would no longer match ScreenToMap.
        if (FLockCount > 0 || FDirty || FCompositionStale) {
            Changed();
        } else {
            FPanOffset += delta;
            emit ViewChanged();
            update();
        }
    } else if (FMode == Mode::Zoom && (pos - FPressPos).manhattanLength() > ClickSlack) {
        // Made once and used again; as a child of the canvas it is deleted with it.
        if (!FRubberBand) FRubberBand = new QRubberBand(QRubberBand::Rectangle, this);
        FRubberBand->setGeometry(QRect(FPressPos, pos).normalized());
        FRubberBand->show();
    }
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasDown = FLeftDown && event->button() == Qt::LeftButton;
    if (wasDown) FLeftDown = false;
    if (wasDown && FMode == Mode::Zoom && !IsEmpty()) {
        const QPoint pos = event->position().toPoint();
        if (FRubberBand) FRubberBand->hide();
        if ((pos - FPressPos).manhattanLength() > ClickSlack) {
            // Both corners are converted before the view changes. Minimum and maximum are sorted
            // afresh because the drag may go in any direction and Y is reversed.
            const Point a = ScreenToMap(FPressPos);
            const Point b = ScreenToMap(pos);
            SetVisibleExtent(
                {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)});
        } else {
            // The clicked point stays under the pointer.
            const Point before = ScreenToMap(pos);
            FZoom *= 2;
            const Point after = ScreenToMap(pos);
            FCenter.X += before.X - after.X;
            FCenter.Y += before.Y - after.Y;
            Changed();
        }
    }
    if (wasDown && FMode == Mode::Drag) {
        setCursor(Qt::OpenHandCursor);
        // The layers are drawn at their new place once the drag ends.
        if (!FPanOffset.isNull()) Changed();
    }
    // Emitted last, unlike MouseDown and MouseMove, so listeners find the view as the release left
    // it.
    emit MouseUp(event);
}

// The canvas does not zoom by the wheel itself; an event no listener handles is ignored, and Qt
// passes it to the parent widget.
void MapCanvas::wheelEvent(QWheelEvent* event)
{
    bool handled = false;
    emit MouseWheel(event, &handled);
    if (handled)
        event->accept();
    else
        event->ignore();
}

}  // namespace gis
