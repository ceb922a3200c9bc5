/*
 * Draws marker shapes and legend pictures straight onto the caller's painter. The legend picture
 * is chosen by geometry type, and points go through the same marker routine that other callers
 * use, so both look alike. Each function saves and restores the painter, so its pen and brush do
 * not leak into later drawing.
 */
#include "Symbols.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace gis {

void DrawMarker(QPainter& painter, QPointF centre, MarkerShape shape, double size,
                const QColor& fill, const QColor& outline)
{
    // The half size is at least 1, so a size of 0 still gives a marker 2 pixels across.
    const double r = std::max(1.0, size / 2);
    painter.save();
    painter.setBrush(fill);
    // An invalid colour stands for no outline.
    painter.setPen(outline.isValid() ? QPen(outline, 1) : QPen(Qt::NoPen));
    switch (shape) {
        case MarkerShape::Circle:
            painter.drawEllipse(centre, r, r);
            break;
        case MarkerShape::Box:
            painter.drawRect(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
            break;
        case MarkerShape::TriangleUp:
            // The painter's y grows downwards, so the tip at y - r is the upper one.
            painter.drawPolygon(QPolygonF({QPointF(centre.x(), centre.y() - r),
                                           QPointF(centre.x() + r, centre.y() + r),
                                           QPointF(centre.x() - r, centre.y() + r)}));
            break;
        case MarkerShape::TriangleDown:
            painter.drawPolygon(QPolygonF({QPointF(centre.x() - r, centre.y() - r),
                                           QPointF(centre.x() + r, centre.y() - r),
                                           QPointF(centre.x(), centre.y() + r)}));
            break;
        case MarkerShape::Cross:
            // A cross has no area to fill, so its strokes take the fill colour and the outline
            // colour is not used. The strokes grow with the marker: size 12 gives r = 6 and
            // strokes 3 pixels wide.
            painter.setPen(QPen(fill, std::max(1.0, r / 2)));
            painter.drawLine(QPointF(centre.x() - r, centre.y()),
                             QPointF(centre.x() + r, centre.y()));
            painter.drawLine(QPointF(centre.x(), centre.y() - r),
                             QPointF(centre.x(), centre.y() + r));
            break;
    }
    painter.restore();
}

void DrawStyleSwatch(QPainter& painter, const QRect& rect, const FeatureStyle& style,
                     GeometryType type)
{
    painter.save();
    switch (type) {
        case GeometryType::Point:
            // The rectangle sets the marker's size here: 24 by 16 pixels give a marker of 14, one
            // pixel clear of the upper and lower edge.
            DrawMarker(painter, QRectF(rect).center(), style.Marker,
                       std::min(rect.width(), rect.height()) - 2, style.MarkerColor,
                       style.MarkerOutlineColor);
            break;
        case GeometryType::Line:
            // A width of 0 or less is drawn as 1 pixel.
            painter.setPen(QPen(style.LineColor, std::max(1, style.LineWidth)));
            painter.drawLine(rect.left(), rect.center().y(), rect.right(), rect.center().y());
            break;
        case GeometryType::Polygon:
            // Only the solid pattern is filled; with any other the swatch shows just its outline.
            painter.setBrush(style.Pattern == AreaPattern::Solid ? QBrush(style.AreaColor)
                                                                 : QBrush(Qt::NoBrush));
            painter.setPen(style.OutlineWidth > 0 ? QPen(style.OutlineColor, style.OutlineWidth)
                                                  : QPen(Qt::NoPen));
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
            break;
    }
    painter.restore();
}

}  // namespace gis
