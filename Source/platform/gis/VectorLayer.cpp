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
#include <QStaticText>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "CoordinateSystem.h"
#include "GdalSetup.h"
#include "LabelPlacement.h"
#include "MarkerBatch.h"
#include "Symbols.h"
#include "Transformation.h"

namespace gis {

namespace {

struct LayerDatasetCloser {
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
    const ScreenMapping toScreen = view.Mapping();
    for (const auto& part : geometry.Parts()) {
        if (part.empty()) continue;
        path.moveTo(toScreen(part.front()));
        for (std::size_t i = 1; i < part.size(); ++i) path.lineTo(toScreen(part[i]));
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

using DatasetPointer = std::unique_ptr<GDALDataset, LayerDatasetCloser>;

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
    // Layer field names are compared without regard to case, but a file may hold names that
    // differ only in case ("Name" and "name" in a GeoJSON file). Such a later field is kept
    // under a name of its own, not used by any field of the file, so that its values stay
    // reachable and the layer can be written to a format whose names ignore case.
    auto usedInFile = [definition](const QString& name) {
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            if (name.compare(QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef()),
                             Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Each file field becomes the layer field of its position, under a name of its own.
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = definition->GetFieldDefn(i);
        FieldType type = FieldType::Text;
        if (field->GetType() == OFTInteger || field->GetType() == OFTInteger64)
            type = FieldType::Integer;
        else if (field->GetType() == OFTReal)
            type = FieldType::Real;
        const QString original = QString::fromUtf8(field->GetNameRef());
        QString name = original;
        for (int n = 2; layer->FieldIndex(name) >= 0 || (name != original && usedInFile(name));
             ++n)
            name = QStringLiteral("%1_%2").arg(original).arg(n);
        layer->AddField(name, type, field->GetWidth(), field->GetPrecision());
    }
    source->ResetReading();
    while (auto feature = std::unique_ptr<OGRFeature>(source->GetNextFeature())) {
        QVariantList values;
        for (int f = 0; f < layer->FieldCount(); ++f)
            values << ValueOf(*feature, f, layer->Field(f).Type);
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
    FShapes.push_back({std::move(geometry), std::move(values)});
    FSelected.push_back(0);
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
    for (LabelCache& cache : FLabelCaches)
        if (cache.Field() == index) cache.Forget(shape);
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
        if (kept != i) {
            FShapes[kept] = std::move(FShapes[i]);
            FSelected[kept] = FSelected[i];
        }
        ++kept;
    }
    FShapes.resize(kept);
    FSelected.resize(kept);
    Invalidate();
}

void VectorLayer::DeselectAll()
{
    std::fill(FSelected.begin(), FSelected.end(), 0);
}

int VectorLayer::SelectedCount() const
{
    return int(std::count(FSelected.begin(), FSelected.end(), 1));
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
    for (LabelCache& cache : FLabelCaches) cache.Clear();
}

// Shapes by the cells of a square grid over the layer's extent that their extents meet; shapes
// spanning many cells are kept apart and always looked at. The shapes' extents in the index's
// system are kept, so that drawing and searching need not walk the shapes to find them.
struct VectorLayer::GridIndex {
    int Epsg = 0;
    gis::Extent Bounds{};
    int Side = 1;
    double CellWidth = 1;
    double CellHeight = 1;
    std::vector<std::vector<int>> Cells;
    std::vector<int> Large;
    // By shape: its extent (empty for a shape that is not shown), whether it is one point (then
    // the extent's corner is that point), and the place of its label (found on first use, for
    // shapes other than single points).
    std::vector<gis::Extent> Extents;
    std::vector<char> SinglePoint;
    // Every shape shown is one point.
    bool OnlySinglePoints = true;
    std::vector<Point> Anchors;
    std::vector<char> AnchorState;  // 0: not yet found, 1: found, 2: none
    // Scratch of Candidates: a bit by shape, all clear between searches.
    std::vector<quint64> Marks;

    int Column(double x) const { return Cell((x - Bounds.XMin) / CellWidth); }
    int Row(double y) const { return Cell((y - Bounds.YMin) / CellHeight); }
    // Clamped before it becomes an integer: a search far outside a narrow layer lies billions
    // of cells away, which no int holds (and NaN to the first cell).
    int Cell(double offset) const
    {
        const double cell = std::floor(offset);
        if (!(cell > 0)) return 0;
        return cell >= Side - 1 ? Side - 1 : int(cell);
    }
};

VectorLayer::GridIndex& VectorLayer::IndexFor(int targetEpsg)
{
    const int key = NeedsTransform(targetEpsg) ? targetEpsg : 0;
    if (FIndex && FIndex->Epsg == key && FIndex->Extents.size() == FShapes.size()) return *FIndex;
    auto index = std::make_unique<GridIndex>();
    index->Epsg = key;
    const int n = ShapeCount();
    index->Extents.assign(std::size_t(n), EmptyExtent());
    index->SinglePoint.assign(std::size_t(n), 0);
    gis::Extent bounds = EmptyExtent();
    for (int i = 0; i < n; ++i) {
        const Geometry* g = ShapeIn(i, targetEpsg);
        if (!g || g->IsEmpty()) continue;
        const gis::Extent e = g->Extent();
        index->Extents[std::size_t(i)] = e;
        index->SinglePoint[std::size_t(i)] =
            g->Type() == GeometryType::Point && g->Parts().size() == 1;
        if (!index->SinglePoint[std::size_t(i)]) index->OnlySinglePoints = false;
        bounds = ExtentUnion(bounds, e);
    }
    index->Bounds = bounds;
    index->Side = std::clamp(int(std::sqrt(n / 4.0)), 1, 512);
    if (!IsEmptyExtent(bounds)) {
        index->CellWidth = std::max((bounds.XMax - bounds.XMin) / index->Side, 1e-12);
        index->CellHeight = std::max((bounds.YMax - bounds.YMin) / index->Side, 1e-12);
    }
    index->Cells.resize(std::size_t(index->Side) * std::size_t(index->Side));
    index->Marks.assign((std::size_t(n) + 63) / 64, 0);
    for (int i = 0; i < n; ++i) {
        const gis::Extent& e = index->Extents[std::size_t(i)];
        if (IsEmptyExtent(e)) continue;
        const int c0 = index->Column(e.XMin), c1 = index->Column(e.XMax);
        const int r0 = index->Row(e.YMin), r1 = index->Row(e.YMax);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > 16) {
            index->Large.push_back(i);
            continue;
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                index->Cells[std::size_t(r) * std::size_t(index->Side) + std::size_t(c)].push_back(i);
    }
    FIndex = std::move(index);
    return *FIndex;
}

std::vector<int> VectorLayer::Candidates(const gis::Extent& extent, int targetEpsg)
{
    GridIndex& index = IndexFor(targetEpsg);
    std::vector<int> found;
    if (IsEmptyExtent(index.Bounds) || !ExtentsIntersect(index.Bounds, extent)) return found;
    if (extent.XMin <= index.Bounds.XMin && extent.YMin <= index.Bounds.YMin &&
        extent.XMax >= index.Bounds.XMax && extent.YMax >= index.Bounds.YMax) {
        // The whole layer: every shape that is shown.
        found.reserve(index.Extents.size());
        for (std::size_t i = 0; i < index.Extents.size(); ++i)
            if (!IsEmptyExtent(index.Extents[i])) found.push_back(int(i));
        return found;
    }
    // Shapes are drawn in their order whatever cells they were found in: they are marked in a
    // set of bits by shape, which is read out in order (and left empty again).
    std::vector<quint64>& marks = index.Marks;
    const int c0 = index.Column(extent.XMin), c1 = index.Column(extent.XMax);
    const int r0 = index.Row(extent.YMin), r1 = index.Row(extent.YMax);
    std::size_t low = marks.size(), high = 0;
    auto mark = [&](int i) {
        const std::size_t word = std::size_t(i) / 64;
        marks[word] |= quint64(1) << (i % 64);
        low = std::min(low, word);
        high = std::max(high, word);
    };
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            for (int i : index.Cells[std::size_t(r) * std::size_t(index.Side) + std::size_t(c)])
                mark(i);
    for (int i : index.Large) mark(i);
    for (std::size_t w = low; w <= high && w < marks.size(); ++w) {
        for (quint64 bits = marks[w]; bits != 0; bits &= bits - 1)
            found.push_back(int(w * 64 + std::size_t(std::countr_zero(bits))));
        marks[w] = 0;
    }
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
    std::vector<int> shapes = Candidates(wide, view.Epsg);
    const GridIndex& index = *FIndex;
    // In a view around the whole layer every shape found is in it.
    if (!(wide.XMin <= index.Bounds.XMin && wide.YMin <= index.Bounds.YMin &&
          wide.XMax >= index.Bounds.XMax && wide.YMax >= index.Bounds.YMax))
        shapes.erase(std::remove_if(shapes.begin(), shapes.end(),
                                    [&](int i) {
                                        return !ExtentsIntersect(index.Extents[std::size_t(i)],
                                                                 wide);
                                    }),
                     shapes.end());
    // The section of each shape found, once: with one section every shape has the base style.
    std::vector<int> sections;
    if (FSections.size() > 1) {
        sections.reserve(shapes.size());
        for (int i : shapes) sections.push_back(SectionOf(i));
    }
    std::vector<PlacedLabel> labels;
    {
        MarkerBatch batch(painter);
        const bool labelled = std::any_of(FSections.begin(), FSections.end(), [](const auto& s) {
            return !s.Style.LabelField.isEmpty();
        });
        std::vector<LabelSpot> spots;
        DrawShapes(painter, view, shapes, sections, batch, labelled ? &spots : nullptr);
        // The markers are blended while the labels are placed; the labels are written over them.
        batch.StartFlush();
        if (labelled) labels = PlaceLabels(painter, view, shapes, sections, spots);
    }
    for (const PlacedLabel& label : labels) {
        painter.setPen(FSections[std::size_t(label.Section)].Style.LabelColor);
        painter.drawStaticText(label.Box.topLeft(), label.Laid);
    }
    painter.restore();
}

void VectorLayer::DrawShapes(QPainter& painter, const MapView& view, const std::vector<int>& shapes,
                             const std::vector<int>& sections, MarkerBatch& batch,
                             std::vector<LabelSpot>* spots)
{
    const GridIndex& index = *FIndex;
    const QColor selection = SelectionColor();
    // Markers are drawn once per section and selection state, then copied to every point.
    std::vector<int> markers(FSections.size() * 2, -1);
    auto markerOf = [&](int section, bool selected) {
        int& marker = markers[std::size_t(section) * 2 + (selected ? 1 : 0)];
        if (marker < 0) [[unlikely]] {
            const FeatureStyle& style = FSections[std::size_t(section)].Style;
            const double size = view.TwipsToPixels(style.MarkerSize);
            const int side = int(std::ceil(size)) + 4;
            QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
            sprite.fill(Qt::transparent);
            QPainter picture(&sprite);
            picture.setRenderHint(QPainter::Antialiasing, true);
            DrawMarker(picture, QPointF(side / 2.0, side / 2.0), style.Marker, size,
                       selected ? selection : style.MarkerColor, style.MarkerOutlineColor);
            picture.end();
            marker = batch.AddMarker(sprite);
        }
        return marker;
    };

    const ScreenMapping toScreen = view.Mapping();
    batch.Reserve(shapes.size());
    if (spots) spots->resize(shapes.size());
    // The pixel of a point drawn at `at`, when it is in the view.
    const auto spotOf = [&](const gis::Extent& e, QPointF at) {
        LabelSpot spot{-1, -1};
        if (!ExtentsIntersect(e, view.Extent) || !PixelOfPoint(at, view.Size, spot.X, spot.Y))
            return LabelSpot{-1, -1};
        return spot;
    };
    if (index.OnlySinglePoints) {
        // Points only (most plot layers): queued side by side, with every marker made first.
        for (std::size_t section = 0; section < FSections.size(); ++section)
            for (const bool selected : {false, true}) markerOf(int(section), selected);
        batch.DrawEach(shapes.size(), [&](std::size_t k) {
            const int i = shapes[k];
            const int section = sections.empty() ? 0 : sections[k];
            const int marker = markers[std::size_t(section) * 2 + FSelected[std::size_t(i)]];
            const gis::Extent& e = index.Extents[std::size_t(i)];
            const QPointF at = toScreen({e.XMin, e.YMin});
            if (spots) (*spots)[k] = spotOf(e, at);
            return std::pair<int, QPointF>(marker, at);
        });
        return;
    }
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const int i = shapes[k];
        const int section = sections.empty() ? 0 : sections[k];
        const bool selected = FSelected[std::size_t(i)] != 0;
        if (spots) (*spots)[k] = {-1, -1};
        if (index.SinglePoint[std::size_t(i)]) {
            const gis::Extent& e = index.Extents[std::size_t(i)];
            const QPointF at = toScreen({e.XMin, e.YMin});
            batch.Draw(markerOf(section, selected), at);
            if (spots) (*spots)[k] = spotOf(e, at);
            continue;
        }
        const Geometry* g = ShapeIn(i, view.Epsg);
        if (!g) continue;
        const FeatureStyle& style = FSections[std::size_t(section)].Style;
        if (g->Type() == GeometryType::Point) {
            const int marker = markerOf(section, selected);
            for (const auto& part : g->Parts())
                for (const Point& p : part) batch.Draw(marker, toScreen(p));
            continue;
        }
        // The markers before this shape are drawn first.
        batch.Flush();
        if (g->Type() == GeometryType::Line) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(selected ? selection : style.LineColor,
                                std::max(1, style.LineWidth) + (selected ? 2 : 0)));
            painter.drawPath(PathOf(*g, view, false));
            continue;
        }
        if (selected)
            painter.setBrush(selection);
        else if (style.Pattern == AreaPattern::Solid)
            painter.setBrush(style.AreaColor);
        else
            painter.setBrush(Qt::NoBrush);
        painter.setPen(style.OutlineWidth > 0 ? QPen(style.OutlineColor, style.OutlineWidth)
                                              : QPen(Qt::NoPen));
        painter.drawPath(PathOf(*g, view, true));
    }
}

std::vector<VectorLayer::PlacedLabel> VectorLayer::PlaceLabels(QPainter& painter,
                                                               const MapView& view,
                                                               const std::vector<int>& shapes,
                                                               const std::vector<int>& sections,
                                                               const std::vector<LabelSpot>& spots)
{
    std::vector<PlacedLabel> result;
    // The cache of each section's labels, or none where the section has no labels.
    FLabelCaches.resize(FSections.size());
    std::vector<LabelCache*> caches;
    // A point's label begins this far to the right of it: beyond its marker.
    std::vector<double> gaps;
    bool any = false;
    for (std::size_t s = 0; s < FSections.size(); ++s) {
        const FeatureStyle& style = FSections[s].Style;
        gaps.push_back(view.TwipsToPixels(style.MarkerSize) / 2 + 2);
        const int field = style.LabelField.isEmpty() ? -1 : FieldIndex(style.LabelField);
        caches.push_back(field >= 0 ? &FLabelCaches[s] : nullptr);
        if (field < 0) continue;
        FLabelCaches[s].Prepare(ShapeCount(), field, painter.font(),
                                style.LabelWidth > 0 ? view.TwipsToPixels(style.LabelWidth) : 0);
        any = true;
    }
    if (!any) return result;
    GridIndex& index = *FIndex;
    // Labels on top of all shapes; one that would cover an earlier label is left out.
    PlacedLabels placed(view.Size);
    QSet<QString> texts;
    const QFontMetricsF metrics(painter.font());
    const double lineHeight = metrics.height();
    // Where the labels of a labelled section's points can no longer be placed, for labels at
    // least 1, 2, 4, 8, 16 and 32 pixels wide: the wider a label is sure to be, the more points
    // its probe passes over.
    constexpr int ProbeWidths = 6;
    std::vector<std::array<int, ProbeWidths>> probes(FSections.size());
    for (std::size_t s = 0; s < FSections.size(); ++s)
        for (int w = 0; w < ProbeWidths && caches[s]; ++w)
            probes[s][std::size_t(w)] = placed.AddPointProbe(gaps[s], lineHeight, double(1 << w));
    // The probe of the widest labels that a label this wide (at least one pixel) is sure to be.
    auto probeOf = [&](int section, double width) {
        const unsigned pixels = unsigned(std::min(width, double(1 << (ProbeWidths - 1))));
        return probes[std::size_t(section)][std::size_t(std::bit_width(pixels) - 1)];
    };
    const ScreenMapping toScreen = view.Mapping();
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const int i = shapes[k];
        const int section = sections.empty() ? 0 : sections[k];
        LabelCache* cache = caches[std::size_t(section)];
        if (!cache) continue;
        // A point in the view whose label would cover a placed one (in a full view, most
        // points): one look-up. A label not measured yet is one line high and at least as wide
        // as its first letters once they are known, or one pixel.
        auto leastOf = [&](QSizeF size) {
            return size.width() >= 0 ? (size.height() >= lineHeight ? size.width() : 0)
                                     : std::max(1.0, cache->KnownLeastWidth(i));
        };
        if (const LabelSpot spot = spots[k]; spot.X >= 0) {
            const double least = leastOf(cache->Size(i));
            if (least >= 1 && placed.PixelBlocked(probeOf(section, least), spot.X, spot.Y))
                continue;
        }
        if (!ExtentsIntersect(index.Extents[std::size_t(i)], view.Extent)) continue;
        const std::optional<Point> centre = LabelAnchor(index, i, view.Epsg);
        if (!centre) continue;
        const QPointF anchor = toScreen(*centre);
        const FeatureStyle& style = FSections[std::size_t(section)].Style;
        const bool point = index.SinglePoint[std::size_t(i)] ||
                           FShapes[std::size_t(i)].Shape.Type() == GeometryType::Point;
        QSizeF size = cache->Size(i);
        if (point && spots[k].X < 0) {
            const double least = leastOf(size);
            if (least >= 1 && placed.PointBlocked(probeOf(section, least), anchor)) continue;
        }
        const double gap = gaps[std::size_t(section)];
        auto boxOf = [&](QSizeF size) {
            QRectF box(QPointF(), size);
            if (point)
                box.moveTopLeft(anchor + QPointF(gap, -size.height() / 2));
            else
                box.moveCenter(anchor);
            return box;
        };
        auto textOf = [&]() -> const QString& {
            if (!cache->HasText(i)) cache->SetText(i, Value(i, cache->Field()).toString());
            return cache->Text(i);
        };
        auto written = [&](const QString& text) {
            return !text.isEmpty() && (style.LabelDuplicates || !texts.contains(text));
        };
        std::optional<QStaticText> laid;
        if (size.width() < 0) {
            // Not measured yet. Every label covers at least a box as wide as its first letters
            // (once they are known) or one pixel wide; when it meets a placed label, the text
            // need not be read or measured (in a full view most labels end here).
            const double height = point ? lineHeight : 1;
            double least = cache->KnownLeastWidth(i);
            if (placed.Covers(boxOf(QSizeF(std::max(1.0, least), height)))) {
                // Next time the point is passed over by the probe of its label's least width.
                if (point && least < 0)
                    cache->LeastWidthOf(i, Value(i, cache->Field()).toString(), metrics);
                continue;
            }
            if (least < 0) {
                textOf();
                least = cache->LeastWidth(i, metrics);
                if (least > 1 && placed.Covers(boxOf(QSizeF(least, height)))) continue;
            }
            if (!written(textOf())) continue;
            laid = cache->Measure(i);
            size = cache->Size(i);
        }
        const QRectF box = boxOf(size);
        if (placed.Covers(box)) continue;
        const QString& text = textOf();
        if (!written(text)) continue;
        placed.Place(box);
        texts << text;
        result.push_back({section, box, cache->Laid(i, laid ? *laid : cache->Measure(i))});
    }
    return result;
}

std::optional<Point> VectorLayer::LabelAnchor(GridIndex& index, int shape, int targetEpsg)
{
    const std::size_t i = std::size_t(shape);
    if (index.SinglePoint[i]) return Point{index.Extents[i].XMin, index.Extents[i].YMin};
    if (index.AnchorState.empty()) {
        index.Anchors.assign(index.Extents.size(), Point{});
        index.AnchorState.assign(index.Extents.size(), 0);
    }
    if (index.AnchorState[i] == 0) {
        index.AnchorState[i] = 2;
        if (const Geometry* g = ShapeIn(shape, targetEpsg)) {
            try {
                index.Anchors[i] = g->Centroid();
                index.AnchorState[i] = 1;
            } catch (const Error&) {
            }
        }
    }
    if (index.AnchorState[i] != 1) return std::nullopt;
    return index.Anchors[i];
}

}  // namespace gis
