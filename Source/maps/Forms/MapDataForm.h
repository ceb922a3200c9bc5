#pragma once
// The attribute table of one vector layer of a map frame, in a grid that does not edit; "Zoom
// to" shows the shape of the chosen row alone selected and centred on the map. A modeless
// window on top that frees itself when closed.

#include <QPointer>

#include "dialogs/Forms/BaseForm.h"

class QLabel;
class QPushButton;
class QTableWidget;
class TframeMap;
namespace gis {
class VectorLayer;
}

class TformMapData : public TformBase {
    Q_OBJECT

public:
    // The frame owns the window (it is found there by its name "formMapData").
    TformMapData(MainWindowServices& mainWindow, TframeMap* frame);

    QTableWidget* DBGrid = nullptr;
    QLabel* lblNrOfRecords = nullptr;
    QPushButton* btnSearch = nullptr;
    // The frame that opened the window.
    TframeMap* MapFrame = nullptr;

    // Fills the grid with the layer's records; "Zoom to" is enabled when a row is current.
    void ShowData(gis::VectorLayer* layer);
    // The shape of the current row becomes the only selected one and fills the map, zoomed out
    // once.
    void ZoomToShape();
    gis::VectorLayer* Layer() const { return Flayer; }

private:
    gis::VectorLayer* Flayer = nullptr;
};
