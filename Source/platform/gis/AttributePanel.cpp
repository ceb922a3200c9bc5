/*
 * Sets up a two-column table that can be selected by row but not edited, then refills it for one
 * shape at a time from the layer's fields.
 */
#include "AttributePanel.h"

#include <QHeaderView>

#include "VectorLayer.h"

namespace gis {

AttributePanel::AttributePanel(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void AttributePanel::ShowShape(const VectorLayer& layer, int shape)
{
    setRowCount(layer.FieldCount());
    for (int f = 0; f < layer.FieldCount(); ++f) {
        // The table owns its items, and setItem deletes the one it replaces, so repeated calls do
        // not pile up.
        setItem(f, 0, new QTableWidgetItem(layer.Field(f).Name));
        setItem(f, 1, new QTableWidgetItem(layer.Value(shape, f).toString()));
    }
}

void AttributePanel::Clear()
{
    // Keeps the columns and their headings.
    setRowCount(0);
}

}  // namespace gis
