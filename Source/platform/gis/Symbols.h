#pragma once
// Drawing of map symbols: markers and the small style pictures of legends.

#include <QColor>
#include <QPointF>
#include <QRect>

#include "Geometry.h"
#include "LayerStyle.h"

class QPainter;

namespace gis {

// A marker centred on the point, size pixels across.
void DrawMarker(QPainter& painter, QPointF centre, MarkerShape shape, double size,
                const QColor& fill, const QColor& outline);
// A picture of the style for a legend: a marker, a line or an area filling the rectangle.
void DrawStyleSwatch(QPainter& painter, const QRect& rect, const FeatureStyle& style,
                     GeometryType type);

}  // namespace gis
