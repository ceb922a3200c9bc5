/*
 * Lays a small child widget over a map and paints a bar whose length is a round number of metres
 * that fits into 120 pixels at the present scale. The view is asked for afresh at each measurement
 * and no scale is stored, so a repaint is enough to bring the bar up to date. Resizes of the map
 * are watched through an event filter and put the bar back into its corner.
 */
#include "ScaleBar.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "MapCanvas.h"

namespace gis {

namespace {

constexpr int MaxBarPixels = 120;
constexpr int Margin = 8;

}  // namespace

ScaleBar::ScaleBar(MapCanvas* canvas, Units units, Corner corner)
    : ScaleBar(
          static_cast<QWidget*>(canvas), [canvas] { return canvas->View(); }, units, corner)
{
    // Replaces the "never empty" test set by the other constructor, so no bar is painted over an
    // empty canvas. The lambdas may keep the bare pointer because the canvas is the bar's parent.
    FEmpty = [canvas] { return canvas->IsEmpty(); };
    connect(canvas, &MapCanvas::ViewChanged, this, qOverload<>(&QWidget::update));
}

ScaleBar::ScaleBar(QWidget* map, std::function<MapView()> view, Units units, Corner corner)
    : QWidget(map),
      FView(std::move(view)),
      FEmpty([] { return false; }),
      FUnits(units),
      FCorner(corner)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(MaxBarPixels + 2 * Margin, 34);
    map->installEventFilter(this);
    Place();
}

void ScaleBar::Measure(double& metres, int& pixels) const
{
    metres = 0;
    pixels = 0;
    const double perPixel = MetresPerPixel(FView());
    // Written as a negation so that NaN is refused along with zero and negative scales, before a
    // logarithm is taken.
    if (!(perPixel > 0)) return;
    const double room = MaxBarPixels * perPixel;
    const double power = std::pow(10.0, std::floor(std::log10(room)));
    double length = power;
    // At 7 m per pixel the room is 840 m and the power 100: 200 and 500 fit, 1000 does not, so the
    // bar stands for 500 m and is 71 pixels long.
    for (double step : {2.0, 5.0, 10.0})
        if (step * power <= room) length = step * power;
    metres = length;
    pixels = int(std::lround(length / perPixel));
}

QString ScaleBar::LengthText() const
{
    double metres = 0;
    int pixels = 0;
    Measure(metres, pixels);
    if (pixels <= 0) return {};
    if (FUnits == Units::Metric && metres >= 1000)
        return QStringLiteral("%1 km").arg(metres / 1000, 0, 'g', 6);
    return QStringLiteral("%1 m").arg(metres, 0, 'g', 9);
}

void ScaleBar::Place()
{
    const QWidget* canvas = parentWidget();
    const int y = canvas->height() - height() - 4;
    move(FCorner == Corner::BottomLeft ? 4 : canvas->width() - width() - 4, y);
}

bool ScaleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(watched, event);
}

void ScaleBar::paintEvent(QPaintEvent*)
{
    if (FEmpty()) return;
    double metres = 0;
    int pixels = 0;
    Measure(metres, pixels);
    if (pixels <= 0) return;
    QPainter painter(this);
    const int left = FCorner == Corner::BottomLeft ? Margin : width() - Margin - pixels;
    const QRect bar(left, 6, pixels, 6);
    const int half = pixels / 2;
    painter.setPen(Qt::black);
    painter.fillRect(QRect(bar.left(), bar.top(), half, bar.height()), Qt::black);
    // The white half takes the odd pixel: 71 pixels are 35 black and 36 white.
    painter.fillRect(QRect(bar.left() + half, bar.top(), pixels - half, bar.height()), Qt::white);
    // An outline one pixel wide reaches one pixel beyond the rectangle's size, hence the smaller
    // rectangle.
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    painter.drawText(QRect(left, 14, pixels, 18), Qt::AlignCenter, LengthText());
}

}  // namespace gis
