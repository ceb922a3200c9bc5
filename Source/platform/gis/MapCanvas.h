#pragma once
// The map window: layers drawn over QPainter in one coordinate system, a view that zooms and
// pans, the viewer modes of the mouse, and events for the window that embeds it.

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>
#include <memory>
#include <vector>

#include "GisTypes.h"
#include "Layer.h"
#include "MapView.h"

class QRubberBand;

namespace gis {

// The canvas owns its layers. Zoom is in pixels per map unit; the centre is the map point in
// the middle of the window. Redrawing of the layers is deferred to the next paint and skipped
// while the canvas is locked. Each layer shown is drawn into a picture of its own, kept until
// the view or that layer changes: a layer added, removed, moved, hidden or shown, or changed and
// announced by InvalidateLayer, costs the drawing of that layer at most, not of all of them.
class MapCanvas : public QWidget {
    Q_OBJECT

public:
    // What the left mouse button does: nothing of its own (Select, Edit: the embedding window
    // reacts to the mouse events), pans (Drag), or zooms in by a click or to a dragged
    // rectangle (Zoom).
    enum class Mode { Select, Drag, Zoom, Edit };

    explicit MapCanvas(QWidget* parent = nullptr);
    ~MapCanvas() override;

    // Layers in drawing order: the last one is drawn on top.
    int LayerCount() const { return int(FLayers.size()); }
    Layer* LayerAt(int index) const { return FLayers.at(std::size_t(index)).get(); }
    // The layer of that name (letter case ignored); null when there is none.
    Layer* Get(const QString& name) const;
    int IndexOf(const Layer* layer) const;  // -1 when not held
    bool IsEmpty() const { return FLayers.empty(); }
    // Adds on top and returns the layer.
    Layer* Add(std::unique_ptr<Layer> layer);
    void Delete(const QString& name);
    void DeleteAll();
    // Moves the layer to the position (clamped to the list).
    void MoveLayer(Layer* layer, int index);

    // The viewer's coordinate system; 0 while it has none (layers drawn in their coordinates).
    int Epsg() const { return FEpsg; }
    void SetEpsg(int epsg);
    bool IsGeographic() const;

    double Zoom() const { return FZoom; }
    void SetZoom(double zoom);
    Point Center() const { return FCenter; }
    void SetCenter(Point centre);
    gis::Extent VisibleExtent() const;
    // Shows the whole extent, centred; the window's proportions decide the other side.
    void SetVisibleExtent(const gis::Extent& extent);
    // The extent of the layer, or of all layers, in the viewer's system (empty when nothing
    // can be placed there).
    gis::Extent LayerExtent(Layer& layer) const;
    gis::Extent LayersExtent() const;
    void FullExtent();

    Point ScreenToMap(QPointF pixel) const;
    QPointF MapToScreen(Point point) const;
    MapView View() const;

    Mode ViewerMode() const { return FMode; }
    void SetViewerMode(Mode mode);

    // Changes made while locked are drawn once at the last Unlock.
    void Lock();
    void Unlock();
    bool InPaint() const { return FInPaint; }
    // Draws the layers again at the next paint.
    void InvalidateWholeMap();
    // Draws this layer again at the next paint (its shapes, selection or style changed); the
    // pictures of the others are kept.
    void InvalidateLayer(const Layer* layer);
    // Puts the layers' pictures together again at the next paint, for a layer hidden or shown.
    void UpdateComposition();
    // How many times a layer has been drawn for the window since the canvas was made.
    int LayerDrawCount() const { return FLayerDraws; }

    // The layers as last drawn for the window (drawn now when out of date, also during a
    // pan); without the extra painting.
    QImage CachedBitmap();
    // Draws the active layers that are visible at the view's scale. With reportProgress the
    // Busy signal follows the layers; a handler that sets abort ends the drawing, and false
    // is returned.
    bool RenderLayers(QPainter& painter, const MapView& view, bool reportProgress = false);

signals:
    // The list of layers or a layer's place in it changed.
    void LayersChanged();
    // A layer was added (raised before LayersChanged).
    void LayerAdded(gis::Layer* layer);
    // Zoom, centre, size or coordinate system changed.
    void ViewChanged();
    void MouseDown(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseUp(QMouseEvent* event);
    // A handler that takes the wheel event sets *handled.
    void MouseWheel(QWheelEvent* event, bool* handled);
    // After the layers, on the window and on every picture drawn by RenderLayers' callers
    // that ask for it.
    void PaintExtra(QPainter* painter);
    void Busy(int position, int end, bool* abort);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Changed();
    void RequestPaint();
    // The window's picture of the layers put together from their own pictures, each drawn when
    // out of date.
    void Compose(QSize size);
    void FitExtent(const gis::Extent& extent, QSize size);
    void UpdateCursor();

    std::vector<std::unique_ptr<Layer>> FLayers;
    int FEpsg = 0;
    double FZoom = 1;
    Point FCenter;
    Mode FMode = Mode::Zoom;
    int FLockCount = 0;
    bool FPendingUpdate = false;
    bool FDirty = true;
    bool FInPaint = false;
    // The picture of the window, and the pictures of the layers it was put together from (of
    // the layers shown, for the view they were drawn for); a null picture is out of date.
    QImage FCache;
    bool FCompositionStale = true;
    struct LayerPicture {
        const Layer* Of = nullptr;
        QImage Picture;
    };
    std::vector<LayerPicture> FPictures;
    int FLayerDraws = 0;
    QPoint FPressPos;
    QPoint FLastDragPos;
    bool FLeftDown = false;
    // While a drag pans the map, the picture last drawn is moved by this offset instead of the
    // layers being drawn again; they are drawn once when the drag ends.
    QPoint FPanOffset;
    QRubberBand* FRubberBand = nullptr;
};

}  // namespace gis
