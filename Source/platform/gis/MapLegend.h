#pragma once
// The legend of a map canvas: one entry per layer, top layer first, with a tick for
// drawing it, its symbol and, for layers with style sections, one sub-entry per section.
// Entries are selected with the mouse or keys and moved by dragging.

#include <QImage>
#include <QTreeWidget>

namespace gis {

class Layer;
class MapCanvas;

class MapLegend : public QTreeWidget {
    Q_OBJECT

public:
    explicit MapLegend(QWidget* parent = nullptr);

    // The legend follows the canvas's layers from now on.
    void SetCanvas(MapCanvas* canvas);
    MapCanvas* Canvas() const { return FCanvas; }

    // The layer of the selected entry (or of the selected section's entry); null when none.
    Layer* SelectedLayer() const;
    void SetSelectedLayer(Layer* layer);
    // Builds the entries again from the canvas's layers; the selection is kept when its layer
    // is still there.
    void Refresh();

    // A picture of the layer's entry: its symbol and its name (sections below it).
    QImage EntryImage(Layer& layer) const;
    // The selected layer's entry picture on the clipboard.
    void CopyToClipboard() const;

signals:
    void SelectedLayerChanged(gis::Layer* layer);

protected:
    void dropEvent(QDropEvent* event) override;

private:
    void ItemChanged(QTreeWidgetItem* item, int column);
    Layer* LayerOf(const QTreeWidgetItem* item) const;

    MapCanvas* FCanvas = nullptr;
    Layer* FSelected = nullptr;
    bool FBuilding = false;
};

}  // namespace gis
