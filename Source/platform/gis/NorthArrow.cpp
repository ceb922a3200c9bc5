/*
 * Shows a small overlay in a map widget that points north for the current view. Every paint asks
 * the view callback afresh and recomputes the angle, so no direction is stored that could go
 * stale. The event filter on the parent keeps the overlay in its corner when the map is resized.
 */
#include "NorthArrow.h"

#include <QEvent>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "CoordinateSystem.h"
#include "MapCanvas.h"
#include "Transformation.h"

namespace gis {

NorthArrow::NorthArrow(MapCanvas* canvas)
    : NorthArrow(static_cast<QWidget*>(canvas), [canvas] { return canvas->View(); })
{
    // Must follow the delegated constructor, which sets FEmpty to a function that returns false.
    FEmpty = [canvas] { return canvas->IsEmpty(); };
    connect(canvas, &MapCanvas::ViewChanged, this, qOverload<>(&QWidget::update));
}

NorthArrow::NorthArrow(QWidget* map, std::function<MapView()> view)
    : QWidget(map), FView(std::move(view)), FEmpty([] { return false; })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(36, 52);
    map->installEventFilter(this);
    Place();
}

double NorthArrow::Angle() const
{
    const MapView view = FView();
    const int epsg = view.Epsg;
    if (epsg <= 0) return 0;
    try {
        const auto system = CoordinateSystem::FromEpsg(epsg);
        if (system.IsGeographic()) return 0;
        const auto degrees = CoordinateSystem::FromEpsg(4326);
        const Point centre{(view.Extent.XMin + view.Extent.XMax) / 2,
                           (view.Extent.YMin + view.Extent.YMax) / 2};
        const Point here = Transformation(system, degrees).Apply(centre);
        const Point north = Transformation(degrees, system).Apply({here.X, here.Y + 0.01});
        // East offset first, so 0 points up and positive angles turn clockwise, as
        // QPainter::rotate does: an offset of 100 east and 1000 north gives about 5.7 degrees.
        return std::atan2(north.X - centre.X, north.Y - centre.Y) * 180 / M_PI;
    } catch (const Error&) {
        return 0;
    }
}

void NorthArrow::Place()
{
    move(parentWidget()->width() - width() - 6, 6);
}

bool NorthArrow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(watched, event);
}

void NorthArrow::paintEvent(QPaintEvent*)
{
    if (FEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawText(QRect(0, 0, width(), 14), Qt::AlignCenter, QStringLiteral("N"));
    // Turns about (18, 33). The farthest corner lies about 16.6 from there, so the arrow stays
    // inside the 36 by 52 widget and below the unturned N at any angle.
    painter.translate(width() / 2.0, 33);
    painter.rotate(Angle());
    const QPolygonF left({QPointF(0, -16), QPointF(-9, 14), QPointF(0, 7)});
    const QPolygonF right({QPointF(0, -16), QPointF(9, 14), QPointF(0, 7)});
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::black);
    painter.drawPolygon(left);
    painter.setBrush(Qt::white);
    painter.drawPolygon(right);
}

}  // namespace gis
