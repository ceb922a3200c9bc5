#pragma once
// A scale bar drawn over a map canvas: a bar of a round length with its length written in
// kilometres or metres.

#include <QWidget>
#include <functional>

#include "MapView.h"

namespace gis {

class MapCanvas;

class ScaleBar : public QWidget {
    Q_OBJECT

public:
    // Metric: kilometres from 1 km up, metres below; Metres: always metres.
    enum class Units { Metric, Metres };
    // Where on the canvas the bar sits.
    enum class Corner { BottomLeft, BottomRight };

    ScaleBar(MapCanvas* canvas, Units units, Corner corner);
    // Over any map widget that can tell its present view; the widget repaints the bar (update)
    // when its view changes.
    ScaleBar(QWidget* map, std::function<MapView()> view, Units units, Corner corner);

    // The bar's length in metres and in pixels for the canvas's present view; 0 when the view
    // has no known scale.
    void Measure(double& metres, int& pixels) const;
    // The text written under the bar ("500 m", "2 km").
    QString LengthText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    std::function<MapView()> FView;
    std::function<bool()> FEmpty;
    Units FUnits;
    Corner FCorner;
};

}  // namespace gis
