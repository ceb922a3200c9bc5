#pragma once
// A read-only table of the attribute values of one shape: field names and their values.

#include <QTableWidget>

namespace gis {

class VectorLayer;

class AttributePanel : public QTableWidget {
    Q_OBJECT

public:
    explicit AttributePanel(QWidget* parent = nullptr);

    // One row per field of the layer with the shape's value.
    void ShowShape(const VectorLayer& layer, int shape);
    void Clear();
};

}  // namespace gis
