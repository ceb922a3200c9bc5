#pragma once
// A layer of vector shapes held in memory, with attribute fields, selection, style sections
// and labels; read from any vector format that OGR reads.

#include <QColor>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "Geometry.h"
#include "Layer.h"
#include "LabelPlacement.h"
#include "LayerSection.h"

namespace gis {

class MarkerBatch;

enum class FieldType { Integer, Real, Text };

// An attribute field of a vector layer.
struct LayerField {
    QString Name;
    FieldType Type = FieldType::Text;
    int Width = 0;
    int Decimals = 0;
};

// Shapes are numbered from 0 in the order they were added; values are null where unset.
class VectorLayer : public Layer {
public:
    explicit VectorLayer(const QString& name);
    ~VectorLayer() override;

    // The first layer of the file (or folder) as OGR reads it, named after the file name with
    // its extension; throws gis::Error "Unable to open <path>: <reason>".
    static std::unique_ptr<VectorLayer> Open(const QString& path);
    // The layer of that name of a file or folder holding several (a GeoPackage, a file
    // geodatabase), named after it; throws gis::Error as Open does, also for a missing name.
    static std::unique_ptr<VectorLayer> Open(const QString& path, const QString& layerName);
    // The names of the vector layers of a file or folder, in their order; throws gis::Error
    // "Unable to open <path>: <reason>" when OGR cannot read it.
    static QStringList LayerNames(const QString& path);

    LayerKind Kind() const override { return LayerKind::Vector; }
    void SetEpsg(int epsg) override;

    // Fields. Names are compared without regard to case.
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const LayerField& Field(int index) const { return FFields.at(std::size_t(index)); }
    int FieldIndex(const QString& name) const;  // -1 when absent
    int AddField(const QString& name, FieldType type, int width = 0, int decimals = 0);

    // Shapes.
    int ShapeCount() const { return static_cast<int>(FShapes.size()); }
    const Geometry& ShapeGeometry(int shape) const { return FShapes.at(std::size_t(shape)).Shape; }
    // values: one per field, in field order (missing ones are null).
    int AddShape(Geometry geometry, QVariantList values = {});
    // Null when the field does not exist or holds no value.
    QVariant Value(int shape, const QString& field) const;
    QVariant Value(int shape, int field) const;
    void SetValue(int shape, const QString& field, const QVariant& value);
    // Removes the shapes of those indexes; the shapes after them move up.
    void DeleteShapes(std::vector<int> shapes);

    bool IsSelected(int shape) const { return FSelected.at(std::size_t(shape)) != 0; }
    void SetSelected(int shape, bool selected) { FSelected.at(std::size_t(shape)) = selected; }
    void DeselectAll();
    int SelectedCount() const;

    // Style sections; section 0 (the base style) always exists.
    std::vector<LayerSection>& Sections() { return FSections; }
    const std::vector<LayerSection>& Sections() const { return FSections; }
    FeatureStyle& Style() { return FSections.front().Style; }
    const FeatureStyle& Style() const { return FSections.front().Style; }
    // The section that draws the shape: the last further section that matches it, else 0.
    int SectionOf(int shape) const;

    // Searches with coordinates of the system targetEpsg (0: the layer's own). The shape
    // nearest to the point within the tolerance (map units), -1 when none is; the shapes that
    // meet the extent, in shape order.
    int FindNearest(Point point, double tolerance, int targetEpsg);
    std::vector<int> ShapesInExtent(const gis::Extent& extent, int targetEpsg);
    // The shape in the system targetEpsg; null when it cannot be transformed there.
    const Geometry* ShapeIn(int shape, int targetEpsg);

    gis::Extent Extent() override;
    void Draw(QPainter& painter, const MapView& view) override;

    // Fill of selected shapes.
    static QColor SelectionColor() { return QColor(255, 255, 0); }

private:
    struct StoredShape {
        Geometry Shape;
        QVariantList Values;
    };

    void Invalidate();
    bool NeedsTransform(int targetEpsg) const;
    struct GridIndex;
    // The index of the shapes in the system targetEpsg (made on first use per system).
    GridIndex& IndexFor(int targetEpsg);
    // The shapes whose extents in the system targetEpsg may meet the extent, in shape order,
    // found through a grid of cells over the layer.
    std::vector<int> Candidates(const gis::Extent& extent, int targetEpsg);
    // By shape found for a view, the pixel of the picture (see PixelOfPoint) that holds a shape
    // of one point inside the view; X is -1 for any other shape.
    struct LabelSpot {
        int X;
        int Y;
    };
    // Drawing of the shapes found for a view (with the section of each, or none when the layer
    // has only its base style), markers through the batch; the spots of the shapes are kept
    // when asked for.
    void DrawShapes(QPainter& painter, const MapView& view, const std::vector<int>& shapes,
                    const std::vector<int>& sections, MarkerBatch& batch,
                    std::vector<LabelSpot>* spots);
    // The labels of those shapes that are written, in their order; the painter is only asked
    // for its font.
    struct PlacedLabel {
        int Section;
        QRectF Box;
        QStaticText Laid;
    };
    std::vector<PlacedLabel> PlaceLabels(QPainter& painter, const MapView& view,
                                         const std::vector<int>& shapes,
                                         const std::vector<int>& sections,
                                         const std::vector<LabelSpot>& spots);
    // Where the shape's label is centred (its point, or its centre of gravity); none when it has
    // no centre.
    std::optional<Point> LabelAnchor(GridIndex& index, int shape, int targetEpsg);

    std::unique_ptr<GridIndex> FIndex;

    std::vector<LayerField> FFields;
    std::vector<StoredShape> FShapes;
    // By shape, apart from the shapes, so that drawing reads them without the shapes.
    std::vector<char> FSelected;
    std::vector<LayerSection> FSections;
    // The labels' texts and sizes, by section.
    std::vector<LabelCache> FLabelCaches;
    std::optional<gis::Extent> FExtent;
    int FProjectedEpsg = 0;
    std::vector<std::optional<Geometry>> FProjected;
};

}  // namespace gis
