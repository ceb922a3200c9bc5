#pragma once
// A layer of a map canvas: a named set of vector shapes or a raster, in its own coordinate
// system, drawn into a map view.

#include <QString>

#include "GisTypes.h"
#include "MapView.h"

class QPainter;

namespace gis {

enum class LayerKind { Vector, Raster };

// Common to vector and raster layers. The canvas that holds a layer owns it.
class Layer {
public:
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual LayerKind Kind() const = 0;
    bool IsVector() const { return Kind() == LayerKind::Vector; }
    bool IsRaster() const { return Kind() == LayerKind::Raster; }

    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    // The file the layer was read from; empty for a layer made in memory.
    const QString& Path() const { return FPath; }
    void SetPath(const QString& path) { FPath = path; }
    // EPSG code of the layer's coordinates; 0 when unknown (then drawn as they are).
    int Epsg() const { return FEpsg; }
    virtual void SetEpsg(int epsg) { FEpsg = epsg; }

    // An inactive layer is not drawn.
    bool Active() const { return FActive; }
    void SetActive(bool active) { FActive = active; }
    // The layer is drawn only at map scales (fractions, see ViewScale) within this range.
    double MinScale() const { return FMinScale; }
    double MaxScale() const { return FMaxScale; }
    void SetScaleRange(double minScale, double maxScale)
    {
        FMinScale = minScale;
        FMaxScale = maxScale;
    }
    bool VisibleAtScale(double scale) const
    {
        return scale <= 0 || (scale >= FMinScale && scale <= FMaxScale);
    }

    // The extent in the layer's own coordinates; empty (XMin > XMax) for an empty layer.
    virtual gis::Extent Extent() = 0;
    // Draws the layer into a painter that covers the view; shapes that cannot be transformed
    // into the view's system are left out.
    virtual void Draw(QPainter& painter, const MapView& view) = 0;

protected:
    explicit Layer(QString name) : FName(std::move(name)) {}

private:
    QString FName;
    QString FPath;
    int FEpsg = 0;
    bool FActive = true;
    double FMinScale = 0;
    double FMaxScale = 1.7e308;
};

}  // namespace gis
