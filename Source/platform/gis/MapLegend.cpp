/*
 * Shows a canvas's layers as a tree and passes ticks, drops and selection back to the canvas.
 * Refresh rebuilds the whole tree whenever the canvas raises LayersChanged; each top-level entry
 * stores its layer's index, which LayerOf turns back into a layer. While entries are built or
 * selected from code, FBuilding mutes the tree's own signals, so SelectedLayerChanged is raised at
 * most once, after the tree is consistent again. FSelected is a plain pointer to a layer the
 * canvas owns, so SelectedLayer checks it against the canvas before handing it out.
 */
#include "MapLegend.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include "MapCanvas.h"
#include "RasterLayer.h"
#include "Symbols.h"
#include "VectorLayer.h"

namespace gis {

namespace {

constexpr int SwatchWidth = 20;
constexpr int SwatchHeight = 14;
// The layer's index in the canvas, kept with its entry.
constexpr int LayerIndexRole = Qt::UserRole + 1;

// The kind of shapes that dominates a layer, for its symbol.
GeometryType MainType(const VectorLayer& layer)
{
    // The first shape with a non-empty geometry decides and the rest are not looked at; a layer
    // with no such shape counts as Polygon.
    for (int i = 0; i < layer.ShapeCount(); ++i)
        if (!layer.ShapeGeometry(i).IsEmpty()) return layer.ShapeGeometry(i).Type();
    return GeometryType::Polygon;
}

QPixmap Swatch(const FeatureStyle& style, GeometryType type)
{
    QPixmap pixmap(SwatchWidth, SwatchHeight);
    // A new pixmap's contents are undefined, so it is cleared before drawing. The swatch leaves a
    // one-pixel margin: 18 by 12 pixels inside 20 by 14.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawStyleSwatch(painter, QRect(1, 1, SwatchWidth - 2, SwatchHeight - 2), style, type);
    return pixmap;
}

QPixmap RasterSwatch()
{
    QPixmap pixmap(SwatchWidth, SwatchHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QLinearGradient ramp(0, 0, SwatchWidth, 0);
    ramp.setColorAt(0, QColor(240, 240, 240));
    ramp.setColorAt(1, QColor(96, 96, 96));
    painter.fillRect(QRect(1, 1, SwatchWidth - 2, SwatchHeight - 2), ramp);
    return pixmap;
}

}  // namespace

MapLegend::MapLegend(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setIndentation(14);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setIconSize(QSize(SwatchWidth, SwatchHeight));
    connect(this, &QTreeWidget::itemChanged, this, &MapLegend::ItemChanged);
    // Moving between a layer's entry and its section entries changes the current item but not the
    // layer, so no signal is raised for it.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (FBuilding) return;
        Layer* layer = LayerOf(current);
        if (layer == FSelected) return;
        FSelected = layer;
        emit SelectedLayerChanged(FSelected);
    });
}

void MapLegend::SetCanvas(MapCanvas* canvas)
{
    // Without this a canvas shown earlier would go on triggering Refresh here.
    if (FCanvas) disconnect(FCanvas, nullptr, this, nullptr);
    FCanvas = canvas;
    if (FCanvas) {
        connect(FCanvas, &MapCanvas::LayersChanged, this, &MapLegend::Refresh);
        // destroyed is raised from the QObject destructor, when the canvas part of the object is
        // already gone, so both pointers are dropped and no canvas method is called.
        connect(FCanvas, &QObject::destroyed, this, [this] {
            FCanvas = nullptr;
            FSelected = nullptr;
        });
    }
    Refresh();
}

Layer* MapLegend::LayerOf(const QTreeWidgetItem* item) const
{
    // A section's entry carries no index of its own, so the climb to its top-level entry comes
    // first. The range check covers an index stored before the list of layers became shorter.
    if (!item || !FCanvas) return nullptr;
    while (item->parent()) item = item->parent();
    const int index = item->data(0, LayerIndexRole).toInt();
    return index >= 0 && index < FCanvas->LayerCount() ? FCanvas->LayerAt(index) : nullptr;
}

Layer* MapLegend::SelectedLayer() const
{
    // The remembered layer may have left the canvas; only a held one is handed out.
    return FCanvas && FCanvas->IndexOf(FSelected) >= 0 ? FSelected : nullptr;
}

void MapLegend::SetSelectedLayer(Layer* layer)
{
    // A layer the canvas does not hold is treated as null, which clears the selection.
    if (!FCanvas || FCanvas->IndexOf(layer) < 0) layer = nullptr;
    FBuilding = true;
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (LayerOf(topLevelItem(i)) == layer && layer) found = topLevelItem(i);
    setCurrentItem(found);
    if (!found) clearSelection();
    FBuilding = false;
    if (layer != FSelected) {
        FSelected = layer;
        emit SelectedLayerChanged(FSelected);
    }
}

void MapLegend::Refresh()
{
    // Read before clear(), which removes the current item. After a change of canvas this is
    // already null, as the old layer is not held by the new one.
    Layer* keep = SelectedLayer();
    FBuilding = true;
    clear();
    if (FCanvas) {
        // Entries are appended, so counting down puts the last layer, which is drawn on top, first
        // in the tree.
        for (int index = FCanvas->LayerCount() - 1; index >= 0; --index) {
            Layer* layer = FCanvas->LayerAt(index);
            auto* item = new QTreeWidgetItem(this);
            item->setText(0, layer->Name());
            item->setData(0, LayerIndexRole, index);
            // Without the drop flag an entry cannot take another as its child, which keeps layers
            // at the top level.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                           Qt::ItemIsDragEnabled);
            item->setCheckState(0, layer->Active() ? Qt::Checked : Qt::Unchecked);
            if (auto* vector = dynamic_cast<VectorLayer*>(layer)) {
                const GeometryType type = MainType(*vector);
                item->setIcon(0, Swatch(vector->Style(), type));
                const auto& sections = vector->Sections();
                // Section 0 gets no entry of its own; the layer's entry shows the layer's style
                // instead. A layer with three sections thus has two sub-entries.
                for (std::size_t s = 1; s < sections.size(); ++s) {
                    auto* child = new QTreeWidgetItem(item);
                    child->setText(0, sections[s].Legend);
                    child->setIcon(0, Swatch(sections[s].Style, type));
                    child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                }
                item->setExpanded(true);
            } else {
                item->setIcon(0, RasterSwatch());
            }
            if (layer == keep) setCurrentItem(item);
        }
    }
    if (FCanvas && FCanvas->IndexOf(keep) < 0) keep = nullptr;
    FBuilding = false;
    // FSelected may point to a layer that has been deleted; here only the addresses are compared,
    // and listeners hear of null when the layer has gone.
    if (keep != FSelected) {
        FSelected = keep;
        emit SelectedLayerChanged(FSelected);
    }
}

void MapLegend::ItemChanged(QTreeWidgetItem* item, int)
{
    // itemChanged is raised for changes of text or icon too, so only a top-level tick that differs
    // from the layer's state goes further.
    if (FBuilding || item->parent()) return;
    Layer* layer = LayerOf(item);
    if (!layer) return;
    const bool active = item->checkState(0) == Qt::Checked;
    if (active == layer->Active()) return;
    layer->SetActive(active);
    // Showing or hiding only needs the layer pictures put together again, not all layers redrawn.
    // FCanvas is not null here, since LayerOf found a layer through it.
    FCanvas->UpdateComposition();
}

void MapLegend::dropEvent(QDropEvent* event)
{
    // Only whole layers move, and only between layers: the drop's place among the top-level
    // entries becomes the layer's place in the drawing order.
    Layer* moving = SelectedLayer();
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (!moving || !FCanvas || !currentItem() || currentItem()->parent()) {
        event->ignore();
        return;
    }
    while (target && target->parent()) target = target->parent();
    int entry = target ? indexOfTopLevelItem(target) : topLevelItemCount() - 1;
    if (target && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++entry;
    entry = std::clamp(entry, 0, topLevelItemCount() - 1);
    // With MoveAction the view would remove the dragged row itself once the drag ends; the entries
    // are rebuilt from the canvas instead.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // Entries run from top to bottom, layers from bottom to top: with five layers, entry 0 is
    // layer 4 and entry 4 is layer 0.
    FCanvas->MoveLayer(moving, FCanvas->LayerCount() - 1 - entry);
    SetSelectedLayer(moving);
}

QImage MapLegend::EntryImage(Layer& layer) const
{
    // texts and swatches gain one element each per row, since the drawing loop uses one index for
    // both.
    QStringList texts{layer.Name()};
    QList<QPixmap> swatches;
    if (auto* vector = dynamic_cast<VectorLayer*>(&layer)) {
        const GeometryType type = MainType(*vector);
        swatches << Swatch(vector->Style(), type);
        for (std::size_t s = 1; s < vector->Sections().size(); ++s) {
            texts << vector->Sections()[s].Legend;
            swatches << Swatch(vector->Sections()[s].Style, type);
        }
    } else {
        swatches << RasterSwatch();
    }
    const QFontMetrics metrics(font());
    // With a font 16 pixels high a row takes 20, and the swatch sits 3 pixels below the row's top.
    const int rowHeight = std::max(SwatchHeight, metrics.height()) + 4;
    int textWidth = 0;
    for (const QString& text : texts)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(text));
    // A section's text starts at 14 + 20 + 4 = 38, so the widest one still ends 6 pixels before
    // the right edge.
    QImage image(SwatchWidth + textWidth + 24, rowHeight * int(texts.size()) + 4,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(Qt::black);
    for (int i = 0; i < texts.size(); ++i) {
        const int indent = i == 0 ? 2 : 14;
        const int top = 2 + i * rowHeight;
        painter.drawPixmap(indent, top + (rowHeight - SwatchHeight) / 2, swatches[i]);
        painter.drawText(QRect(indent + SwatchWidth + 4, top, textWidth + 8, rowHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, texts[i]);
    }
    return image;
}

void MapLegend::CopyToClipboard() const
{
    // With no layer selected the clipboard keeps what it holds.
    if (Layer* layer = SelectedLayer()) QApplication::clipboard()->setImage(EntryImage(*layer));
}

}  // namespace gis
