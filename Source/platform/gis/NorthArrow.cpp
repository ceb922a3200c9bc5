#include "NorthArrow.h"

#include <QEvent>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "CoordinateSystem.h"
#include "MapCanvas.h"
#include "Transformation.h"

namespace gis {

NorthArrow::NorthArrow(MapCanvas* canvas) : QWidget(canvas), FCanvas(canvas)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(36, 52);
    canvas->installEventFilter(this);
    connect(canvas, &MapCanvas::ViewChanged, this, qOverload<>(&QWidget::update));
    Place();
}

double NorthArrow::Angle() const
{
    const int epsg = FCanvas->Epsg();
    if (epsg <= 0 || FCanvas->IsGeographic()) return 0;
    try {
        const auto system = CoordinateSystem::FromEpsg(epsg);
        const auto degrees = CoordinateSystem::FromEpsg(4326);
        const Point centre = FCanvas->Center();
        const Point here = Transformation(system, degrees).Apply(centre);
        const Point north = Transformation(degrees, system).Apply({here.X, here.Y + 0.01});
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
    if (FCanvas->IsEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawText(QRect(0, 0, width(), 14), Qt::AlignCenter, QStringLiteral("N"));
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
