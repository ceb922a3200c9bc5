/*
 * Lists the attributes of a vector layer in a read-only grid and moves the map to the shape of the
 * current row. ShowData copies the values as text, with grid row r standing for shape r of the
 * layer, and ZoomToShape uses the row number as the shape index. Sorting or filtering the grid
 * would break that link.
 */
#include "MapDataForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"

TformMapData::TformMapData(MainWindowServices& mainWindow, TframeMap* frame)
    : TformBase(mainWindow, QStringLiteral("formMapData"), frame), MapFrame(frame)
{
    setWindowTitle(QStringLiteral("Map attribute data"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(640, 420);

    DBGrid = new QTableWidget(RzPanel1);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->verticalHeader()->setVisible(false);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBGrid);

    lblNrOfRecords = new QLabel(RzPanel2);
    btnSearch = new QPushButton(QStringLiteral("Zoom to"), RzPanel2);
    // Without a horizontal layout in the panel the label and the button still exist as its
    // children, only not placed by a layout.
    if (auto* bar = qobject_cast<QHBoxLayout*>(RzPanel2->layout())) {
        bar->insertWidget(0, lblNrOfRecords);
        bar->insertWidget(1, btnSearch);
    }
    connect(btnSearch, &QPushButton::clicked, this, &TformMapData::ZoomToShape);
    // The signal's first argument is the new current row, which is -1 when no cell is current.
    connect(DBGrid, &QTableWidget::currentCellChanged, this,
            [this](int row) { btnSearch->setEnabled(Flayer && row >= 0); });
}

void TformMapData::ShowData(gis::VectorLayer* layer)
{
    try {
        // Set before the grid is filled, because making a cell current below calls the handler
        // that tests Flayer.
        Flayer = layer;
        // Clearing removes the items and headers but keeps the grid's size; the two counts below
        // set that, and a null layer gives 0 by 0.
        DBGrid->clear();
        const int fields = layer ? layer->FieldCount() : 0;
        const int records = layer ? layer->ShapeCount() : 0;
        DBGrid->setColumnCount(fields);
        QStringList headers;
        for (int f = 0; f < fields; ++f) headers << layer->Field(f).Name;
        DBGrid->setHorizontalHeaderLabels(headers);
        DBGrid->setRowCount(records);
        for (int r = 0; r < records; ++r)
            for (int f = 0; f < fields; ++f)
                DBGrid->setItem(r, f, new QTableWidgetItem(layer->Value(r, f).toString()));
        lblNrOfRecords->setText(QStringLiteral("Nr. of records: %1").arg(records));
        if (records > 0) DBGrid->setCurrentCell(0, 0);
        btnSearch->setEnabled(records > 0);
    } catch (...) {
    }
}

void TformMapData::ZoomToShape()
{
    const int row = DBGrid->currentRow();
    // The grid is a copy, so the layer may have fewer shapes by now than the grid has rows.
    if (!Flayer || !MapFrame || row < 0 || row >= Flayer->ShapeCount()) return;
    gis::MapCanvas* map = MapFrame->GIS;
    // Asks for the shape in the map's own system, since the extent is handed to the map further
    // on.
    const gis::Geometry* shape = Flayer->ShapeIn(row, map->Epsg());
    if (!shape || shape->IsEmpty()) return;
    // While locked the map does not redraw, so the new selection, extent and zoom appear in one
    // step.
    map->Lock();
    Flayer->DeselectAll();
    Flayer->SetSelected(row, true);
    gis::Extent extent = shape->Extent();
    // A point has no size: a small square about it.
    if (extent.XMax - extent.XMin <= 0 && extent.YMax - extent.YMin <= 0) {
        // The margin is 0.01 degree on a geographic map and 1000 map units otherwise: a point at X
        // 5.10 gets the range 5.09 to 5.11.
        const double d = map->IsGeographic() ? 0.01 : 1000;
        extent = {extent.XMin - d, extent.YMin - d, extent.XMax + d, extent.YMax + d};
    }
    map->SetVisibleExtent(extent);
    // Half the zoom shows twice the width and height, which leaves room around the shape.
    map->SetZoom(map->Zoom() * 0.5);
    map->InvalidateWholeMap();
    map->Unlock();
}
