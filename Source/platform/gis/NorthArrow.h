#pragma once
// A north arrow drawn in the top right corner of a map canvas, turned to where north lies in
// the canvas's coordinate system at the centre of the view.

#include <QWidget>
#include <functional>

#include "MapView.h"

namespace gis {

class MapCanvas;

class NorthArrow : public QWidget {
    Q_OBJECT

public:
    explicit NorthArrow(MapCanvas* canvas);
    // Over any map widget that can tell its present view; the widget repaints the arrow
    // (update) when its view changes.
    NorthArrow(QWidget* map, std::function<MapView()> view);

    // Degrees clockwise from the top of the window to north at the view's centre; 0 when it
    // cannot be found.
    double Angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    std::function<MapView()> FView;
    std::function<bool()> FEmpty;
};

}  // namespace gis
