#include "VectorLayer.h"

#include <gdal.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "CoordinateSystem.h"
#include "GdalSetup.h"
#include "Symbols.h"
#include "Transformation.h"

namespace gis {

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

// The EPSG code of an OGR system; 0 when it names none.
int EpsgOf(const OGRSpatialReference* reference)
{
    if (!reference) return 0;
    OGRSpatialReference copy(*reference);
    auto code = [&copy]() -> int {
        const char* name = copy.GetAuthorityName(nullptr);
        const char* value = copy.GetAuthorityCode(nullptr);
        if (name && value && EQUAL(name, "EPSG")) return atoi(value);
        return 0;
    };
    if (int c = code()) return c;
    if (copy.AutoIdentifyEPSG() == OGRERR_NONE)
        if (int c = code()) return c;
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = copy.FindMatches(nullptr, &count, &confidence);
    int result = 0;
    if (matches && count > 0 && confidence[0] >= 70) {
        const auto* best = OGRSpatialReference::FromHandle(matches[0]);
        const char* name = best->GetAuthorityName(nullptr);
        const char* value = best->GetAuthorityCode(nullptr);
        if (name && value && EQUAL(name, "EPSG")) result = atoi(value);
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    return result;
}

QVariant ValueOf(OGRFeature& feature, int index, FieldType type)
{
    if (!feature.IsFieldSetAndNotNull(index)) return {};
    switch (type) {
        case FieldType::Integer:
            return QVariant::fromValue<qint64>(feature.GetFieldAsInteger64(index));
        case FieldType::Real:
            return feature.GetFieldAsDouble(index);
        case FieldType::Text:
            return QString::fromUtf8(feature.GetFieldAsString(index));
    }
    return {};
}

QPainterPath PathOf(const Geometry& geometry, const MapView& view, bool close)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const auto& part : geometry.Parts()) {
        if (part.empty()) continue;
        path.moveTo(view.ToScreen(part.front()));
        for (std::size_t i = 1; i < part.size(); ++i) path.lineTo(view.ToScreen(part[i]));
        if (close) path.closeSubpath();
    }
    return path;
}

}  // namespace

VectorLayer::VectorLayer(const QString& name) : Layer(name)
{
    FSections.push_back({});
}

VectorLayer::~VectorLayer() = default;

namespace {

using DatasetPointer = std::unique_ptr<GDALDataset, DatasetCloser>;

DatasetPointer OpenVectorDataset(const QString& path)
{
    EnsureGdalDrivers();
    DatasetPointer dataset(GDALDataset::FromHandle(GDALOpenEx(
        path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!dataset)
        throw Error(QStringLiteral("Unable to open %1: %2").arg(path, LastGdalError()));
    return dataset;
}

std::unique_ptr<VectorLayer> ReadLayer(OGRLayer* source, const QString& path, const QString& name)
{
    auto layer = std::make_unique<VectorLayer>(name);
    layer->SetPath(path);
    layer->SetEpsg(EpsgOf(source->GetSpatialRef()));

    OGRFeatureDefn* definition = source->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = definition->GetFieldDefn(i);
        FieldType type = FieldType::Text;
        if (field->GetType() == OFTInteger || field->GetType() == OFTInteger64)
            type = FieldType::Integer;
        else if (field->GetType() == OFTReal)
            type = FieldType::Real;
        layer->AddField(QString::fromUtf8(field->GetNameRef()), type, field->GetWidth(),
                        field->GetPrecision());
    }
    source->ResetReading();
    while (auto feature = std::unique_ptr<OGRFeature>(source->GetNextFeature())) {
        QVariantList values;
        for (int i = 0; i < layer->FieldCount(); ++i)
            values << ValueOf(*feature, i, layer->Field(i).Type);
        Geometry geometry;
        if (const OGRGeometry* g = feature->GetGeometryRef()) {
            try {
                geometry = Geometry::FromOgr(*g);
            } catch (const Error&) {
                // A shape of a kind that is not drawn keeps its attributes.
            }
        }
        layer->AddShape(std::move(geometry), std::move(values));
    }
    return layer;
}

}  // namespace

std::unique_ptr<VectorLayer> VectorLayer::Open(const QString& path)
{
    DatasetPointer dataset = OpenVectorDataset(path);
    if (dataset->GetLayerCount() < 1)
        throw Error(QStringLiteral("Unable to open %1: no layer").arg(path));
    return ReadLayer(dataset->GetLayer(0), path, QFileInfo(path).fileName());
}

std::unique_ptr<VectorLayer> VectorLayer::Open(const QString& path, const QString& layerName)
{
    DatasetPointer dataset = OpenVectorDataset(path);
    OGRLayer* source = dataset->GetLayerByName(layerName.toUtf8().constData());
    if (!source)
        throw Error(QStringLiteral("Unable to open %1: no layer %2").arg(path, layerName));
    return ReadLayer(source, path, layerName);
}

QStringList VectorLayer::LayerNames(const QString& path)
{
    DatasetPointer dataset = OpenVectorDataset(path);
    QStringList names;
    for (int i = 0; i < dataset->GetLayerCount(); ++i)
        names << QString::fromUtf8(dataset->GetLayer(i)->GetName());
    return names;
}

void VectorLayer::SetEpsg(int epsg)
{
    Layer::SetEpsg(epsg);
    FProjected.clear();
    FIndex.reset();
}

int VectorLayer::FieldIndex(const QString& name) const
{
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int VectorLayer::AddField(const QString& name, FieldType type, int width, int decimals)
{
    if (int existing = FieldIndex(name); existing >= 0) return existing;
    FFields.push_back({name, type, width, decimals});
    for (auto& shape : FShapes) shape.Values.append(QVariant());
    return FieldCount() - 1;
}

int VectorLayer::AddShape(Geometry geometry, QVariantList values)
{
    while (values.size() < FieldCount()) values.append(QVariant());
    FShapes.push_back({std::move(geometry), std::move(values), false});
    Invalidate();
    return ShapeCount() - 1;
}

QVariant VectorLayer::Value(int shape, const QString& field) const
{
    return Value(shape, FieldIndex(field));
}

QVariant VectorLayer::Value(int shape, int field) const
{
    if (field < 0 || field >= FieldCount()) return {};
    return FShapes.at(std::size_t(shape)).Values.value(field);
}

void VectorLayer::SetValue(int shape, const QString& field, const QVariant& value)
{
    const int index = FieldIndex(field);
    if (index < 0) throw Error(QStringLiteral("No field %1 in layer %2").arg(field, Name()));
    FShapes.at(std::size_t(shape)).Values[index] = value;
}

void VectorLayer::DeleteShapes(std::vector<int> shapes)
{
    std::sort(shapes.begin(), shapes.end());
    shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
    std::size_t next = 0, kept = 0;
    for (std::size_t i = 0; i < FShapes.size(); ++i) {
        if (next < shapes.size() && shapes[next] == int(i)) {
            ++next;
            continue;
        }
        if (kept != i) FShapes[kept] = std::move(FShapes[i]);
        ++kept;
    }
    FShapes.resize(kept);
    Invalidate();
}

void VectorLayer::DeselectAll()
{
    for (auto& shape : FShapes) shape.Selected = false;
}

int VectorLayer::SelectedCount() const
{
    return int(std::count_if(FShapes.begin(), FShapes.end(),
                             [](const StoredShape& s) { return s.Selected; }));
}

int VectorLayer::SectionOf(int shape) const
{
    for (std::size_t s = FSections.size(); s-- > 1;)
        if (!FSections[s].Matches || FSections[s].Matches(*this, shape)) return int(s);
    return 0;
}

void VectorLayer::Invalidate()
{
    FExtent.reset();
    FProjected.clear();
    FIndex.reset();
}

// Shapes by the cells of a square grid over the layer's extent that their extents meet; shapes
// spanning many cells are kept apart and always looked at.
struct VectorLayer::GridIndex {
    int Epsg = 0;
    gis::Extent Bounds{};
    int Side = 1;
    double CellWidth = 1;
    double CellHeight = 1;
    std::vector<std::vector<int>> Cells;
    std::vector<int> Large;
    std::vector<int> Stamp;
    int Visit = 0;

    int Column(double x) const
    {
        return std::clamp(int(std::floor((x - Bounds.XMin) / CellWidth)), 0, Side - 1);
    }
    int Row(double y) const
    {
        return std::clamp(int(std::floor((y - Bounds.YMin) / CellHeight)), 0, Side - 1);
    }
};

std::vector<int> VectorLayer::Candidates(const gis::Extent& extent, int targetEpsg)
{
    const int key = NeedsTransform(targetEpsg) ? targetEpsg : 0;
    if (!FIndex || FIndex->Epsg != key || FIndex->Stamp.size() != FShapes.size()) {
        auto index = std::make_unique<GridIndex>();
        index->Epsg = key;
        const int n = ShapeCount();
        std::vector<gis::Extent> extents(std::size_t(n), EmptyExtent());
        gis::Extent bounds = EmptyExtent();
        for (int i = 0; i < n; ++i) {
            const Geometry* g = ShapeIn(i, targetEpsg);
            if (!g || g->IsEmpty()) continue;
            extents[std::size_t(i)] = g->Extent();
            bounds = ExtentUnion(bounds, extents[std::size_t(i)]);
        }
        index->Bounds = bounds;
        index->Side = std::clamp(int(std::sqrt(n / 4.0)), 1, 512);
        if (!IsEmptyExtent(bounds)) {
            index->CellWidth = std::max((bounds.XMax - bounds.XMin) / index->Side, 1e-12);
            index->CellHeight = std::max((bounds.YMax - bounds.YMin) / index->Side, 1e-12);
        }
        index->Cells.resize(std::size_t(index->Side) * std::size_t(index->Side));
        index->Stamp.assign(std::size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            const gis::Extent& e = extents[std::size_t(i)];
            if (IsEmptyExtent(e)) continue;
            const int c0 = index->Column(e.XMin), c1 = index->Column(e.XMax);
            const int r0 = index->Row(e.YMin), r1 = index->Row(e.YMax);
            if ((c1 - c0 + 1) * (r1 - r0 + 1) > 16) {
                index->Large.push_back(i);
                continue;
            }
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    index->Cells[std::size_t(r) * std::size_t(index->Side) + std::size_t(c)]
                        .push_back(i);
        }
        FIndex = std::move(index);
    }
    GridIndex& index = *FIndex;
    std::vector<int> found;
    if (IsEmptyExtent(index.Bounds) || !ExtentsIntersect(index.Bounds, extent)) return found;
    if (++index.Visit == 0) {
        std::fill(index.Stamp.begin(), index.Stamp.end(), 0);
        index.Visit = 1;
    }
    const int c0 = index.Column(extent.XMin), c1 = index.Column(extent.XMax);
    const int r0 = index.Row(extent.YMin), r1 = index.Row(extent.YMax);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            for (int i : index.Cells[std::size_t(r) * std::size_t(index.Side) + std::size_t(c)])
                if (index.Stamp[std::size_t(i)] != index.Visit) {
                    index.Stamp[std::size_t(i)] = index.Visit;
                    found.push_back(i);
                }
    found.insert(found.end(), index.Large.begin(), index.Large.end());
    // Shapes are drawn in their order whatever cells they were found in.
    std::sort(found.begin(), found.end());
    return found;
}

bool VectorLayer::NeedsTransform(int targetEpsg) const
{
    return targetEpsg > 0 && Epsg() > 0 && targetEpsg != Epsg();
}

const Geometry* VectorLayer::ShapeIn(int shape, int targetEpsg)
{
    if (!NeedsTransform(targetEpsg)) return &FShapes.at(std::size_t(shape)).Shape;
    if (FProjectedEpsg != targetEpsg || FProjected.size() != FShapes.size()) {
        FProjected.assign(FShapes.size(), std::nullopt);
        FProjectedEpsg = targetEpsg;
        try {
            const Transformation t(CoordinateSystem::FromEpsg(Epsg()),
                                   CoordinateSystem::FromEpsg(targetEpsg));
            for (std::size_t i = 0; i < FShapes.size(); ++i) {
                try {
                    FProjected[i] = FShapes[i].Shape.Transformed(t);
                } catch (const Error&) {
                }
            }
        } catch (const Error&) {
            // No transformation between the systems: nothing can be shown there.
        }
    }
    const auto& projected = FProjected.at(std::size_t(shape));
    return projected ? &*projected : nullptr;
}

int VectorLayer::FindNearest(Point point, double tolerance, int targetEpsg)
{
    int best = -1;
    double bestDistance = tolerance;
    const gis::Extent around{point.X - tolerance, point.Y - tolerance, point.X + tolerance,
                             point.Y + tolerance};
    for (int i : Candidates(around, targetEpsg)) {
        const Geometry* g = ShapeIn(i, targetEpsg);
        if (!g || g->IsEmpty()) continue;
        const gis::Extent e = g->Extent();
        if (point.X < e.XMin - tolerance || point.X > e.XMax + tolerance ||
            point.Y < e.YMin - tolerance || point.Y > e.YMax + tolerance)
            continue;
        const double d = g->DistanceTo(point);
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

std::vector<int> VectorLayer::ShapesInExtent(const gis::Extent& extent, int targetEpsg)
{
    std::vector<int> found;
    for (int i : Candidates(extent, targetEpsg)) {
        const Geometry* g = ShapeIn(i, targetEpsg);
        if (g && !g->IsEmpty() && g->Intersects(extent)) found.push_back(i);
    }
    return found;
}

Extent VectorLayer::Extent()
{
    if (!FExtent) {
        gis::Extent e = EmptyExtent();
        for (const auto& shape : FShapes)
            if (!shape.Shape.IsEmpty()) e = ExtentUnion(e, shape.Shape.Extent());
        FExtent = e;
    }
    return *FExtent;
}

void VectorLayer::Draw(QPainter& painter, const MapView& view)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Markers and outlines reach beyond their points: look a little further than the view.
    const double margin = 40 / std::max(1e-300, view.PixelsPerUnitX());
    const gis::Extent wide{view.Extent.XMin - margin, view.Extent.YMin - margin,
                           view.Extent.XMax + margin, view.Extent.YMax + margin};
    const QColor selection = SelectionColor();
    // Markers are drawn once per section and selection state, then copied to every point.
    QHash<int, QImage> markers;
    auto markerOf = [&](int section, bool selected, const FeatureStyle& style) -> const QImage& {
        const int key = section * 2 + (selected ? 1 : 0);
        auto it = markers.find(key);
        if (it == markers.end()) {
            const double size = view.TwipsToPixels(style.MarkerSize);
            const int side = int(std::ceil(size)) + 4;
            QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
            sprite.fill(Qt::transparent);
            QPainter marker(&sprite);
            marker.setRenderHint(QPainter::Antialiasing, true);
            DrawMarker(marker, QPointF(side / 2.0, side / 2.0), style.Marker, size,
                       selected ? selection : style.MarkerColor, style.MarkerOutlineColor);
            marker.end();
            it = markers.insert(key, sprite);
        }
        return *it;
    };

    const std::vector<int> candidates = Candidates(wide, view.Epsg);
    for (int i : candidates) {
        const Geometry* g = ShapeIn(i, view.Epsg);
        if (!g || g->IsEmpty() || !ExtentsIntersect(g->Extent(), wide)) continue;
        const FeatureStyle& style = FSections[std::size_t(SectionOf(i))].Style;
        const bool selected = IsSelected(i);
        switch (g->Type()) {
            case GeometryType::Point: {
                const QImage& sprite = markerOf(SectionOf(i), selected, style);
                const QPointF offset(sprite.width() / 2.0, sprite.height() / 2.0);
                for (const auto& part : g->Parts())
                    for (const Point& p : part)
                        painter.drawImage(view.ToScreen(p) - offset, sprite);
                break;
            }
            case GeometryType::Line:
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(selected ? selection : style.LineColor,
                                    std::max(1, style.LineWidth) + (selected ? 2 : 0)));
                painter.drawPath(PathOf(*g, view, false));
                break;
            case GeometryType::Polygon:
                if (selected)
                    painter.setBrush(selection);
                else if (style.Pattern == AreaPattern::Solid)
                    painter.setBrush(style.AreaColor);
                else
                    painter.setBrush(Qt::NoBrush);
                painter.setPen(style.OutlineWidth > 0 ? QPen(style.OutlineColor, style.OutlineWidth)
                                                      : QPen(Qt::NoPen));
                painter.drawPath(PathOf(*g, view, true));
                break;
        }
    }

    // Labels on top of all shapes; one that would cover an earlier label is left out. Placed
    // labels are kept in cells of the picture, so that only their neighbours are compared.
    constexpr int Cell = 64;
    QHash<quint64, QList<QRectF>> placed;
    auto cellsOf = [](const QRectF& r, auto&& visit) {
        for (int cx = int(std::floor(r.left() / Cell)); cx <= int(std::floor(r.right() / Cell));
             ++cx)
            for (int cy = int(std::floor(r.top() / Cell)); cy <= int(std::floor(r.bottom() / Cell));
                 ++cy)
                visit((quint64(quint32(cx)) << 32) | quint32(cy));
    };
    auto coveredBy = [&](const QRectF& box) {
        bool covered = false;
        cellsOf(box, [&](quint64 key) {
            if (covered) return;
            const auto cell = placed.constFind(key);
            if (cell == placed.cend()) return;
            for (const QRectF& other : *cell)
                if (other.intersects(box)) {
                    covered = true;
                    return;
                }
        });
        return covered;
    };
    QSet<QString> texts;
    const QFontMetricsF metrics(painter.font());
    const double lineHeight = metrics.height();
    for (int i : candidates) {
        const FeatureStyle& style = FSections[std::size_t(SectionOf(i))].Style;
        if (style.LabelField.isEmpty()) continue;
        const Geometry* g = ShapeIn(i, view.Epsg);
        if (!g || g->IsEmpty() || !ExtentsIntersect(g->Extent(), view.Extent)) continue;
        QPointF anchor;
        try {
            anchor = view.ToScreen(g->Centroid());
        } catch (const Error&) {
            continue;
        }
        const bool point = g->Type() == GeometryType::Point;
        const double gap = view.TwipsToPixels(style.MarkerSize) / 2 + 2;
        // Every label covers at least this box; when it meets a placed label, the text need not
        // be read or measured (in a full view most labels end here).
        const QRectF least = point ? QRectF(anchor.x() + gap, anchor.y() - lineHeight / 2, 1, lineHeight)
                                   : QRectF(anchor.x() - 0.5, anchor.y() - 0.5, 1, 1);
        if (coveredBy(least)) continue;
        const QString text = Value(i, style.LabelField).toString();
        if (text.isEmpty() || (!style.LabelDuplicates && texts.contains(text))) continue;
        const double wrap = style.LabelWidth > 0 ? view.TwipsToPixels(style.LabelWidth) : 1e6;
        QRectF box = metrics.boundingRect(QRectF(0, 0, wrap, 1e6), Qt::TextWordWrap, text);
        if (point)
            box.moveTopLeft(anchor + QPointF(gap, -box.height() / 2));
        else
            box.moveCenter(anchor);
        if (coveredBy(box)) continue;
        cellsOf(box, [&](quint64 key) { placed[key].append(box); });
        texts << text;
        painter.setPen(style.LabelColor);
        painter.drawText(box, Qt::TextWordWrap, text);
    }
    painter.restore();
}

}  // namespace gis
