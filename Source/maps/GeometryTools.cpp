/*
 * Derives new geometries from a layer's shapes with GEOS, plans the grid along which a layer is
 * split, and forms the paths for results. The GEOS operations share one pattern: ToGeos converts
 * the input, GEOS computes, and FromGeos converts back, keeping the wanted kind of geometry. For a
 * split, SplitCells lays the grid over the extent, SplitCellBlocks then finds which of its cells a
 * shape's extent meets, and Intersection cuts a shape by one cell. The same cell size must be
 * passed to both grid steps, since SplitGrid does not hold it. GEOS failures and oversized grids
 * are reported as gis::Error.
 */
#include "GeometryTools.h"

#include <ogr_geometry.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

#include "platform/gis/GeosContext.h"

namespace GeometryTools {

namespace {

// The GEOS geometry as a drawable one; parts of other kinds than wanted (the lines and points
// that an intersection of areas may hold) are left out. None when nothing of the kind is left.
std::optional<gis::Geometry> FromGeos(const GEOSGeometry* g, gis::GeometryType wanted)
{
    if (!g || GEOSisEmpty_r(gis::GeosContext(), g)) return std::nullopt;
    // OGR builds its own copy, so the caller still owns g; the cast is there for the function's
    // signature and does not hand g over.
    std::unique_ptr<OGRGeometry> ogr(OGRGeometryFactory::createFromGEOS(gis::GeosContext(),
                                                                        const_cast<GEOSGeometry*>(g)));
    if (!ogr) throw gis::Error(QStringLiteral("A geometry could not be read back from GEOS"));
    // Single and multi forms count as the same kind, and wkbFlatten drops any Z or M variant
    // before the comparison.
    const auto kindOf = [](OGRwkbGeometryType type) -> std::optional<gis::GeometryType> {
        switch (wkbFlatten(type)) {
            case wkbPoint:
            case wkbMultiPoint: return gis::GeometryType::Point;
            case wkbLineString:
            case wkbMultiLineString: return gis::GeometryType::Line;
            case wkbPolygon:
            case wkbMultiPolygon: return gis::GeometryType::Polygon;
            default: return std::nullopt;
        }
    };
    // A mixed result is rebuilt as a multi geometry of the wanted kind. If an area result holds a
    // polygon and a line, asking for Polygon yields a multipolygon with that one polygon.
    if (wkbFlatten(ogr->getGeometryType()) == wkbGeometryCollection) {
        std::unique_ptr<OGRGeometryCollection> kept;
        switch (wanted) {
            case gis::GeometryType::Point: kept = std::make_unique<OGRMultiPoint>(); break;
            case gis::GeometryType::Line: kept = std::make_unique<OGRMultiLineString>(); break;
            case gis::GeometryType::Polygon: kept = std::make_unique<OGRMultiPolygon>(); break;
        }
        const auto* collection = ogr->toGeometryCollection();
        for (const OGRGeometry* part : *collection) {
            if (part->IsEmpty() || kindOf(part->getGeometryType()) != wanted) continue;
            // A multi geometry takes single members only, so a nested multi part is unpacked
            // first. addGeometry copies, which leaves the collection the owner of its parts.
            if (const auto* multi = dynamic_cast<const OGRGeometryCollection*>(part))
                for (const OGRGeometry* single : *multi) kept->addGeometry(single);
            else
                kept->addGeometry(part);
        }
        if (kept->IsEmpty()) return std::nullopt;
        return gis::Geometry::FromOgr(*kept);
    }
    if (ogr->IsEmpty() || kindOf(ogr->getGeometryType()) != wanted) return std::nullopt;
    return gis::Geometry::FromOgr(*ogr);
}

// The dimension tells the kind even for a degenerate hull: a single point gives 0, points on one
// line give 1, and a real area gives 2.
std::optional<gis::GeometryType> KindOf(const GEOSGeometry* g)
{
    switch (GEOSGeom_getDimensions_r(gis::GeosContext(), g)) {
        case 0: return gis::GeometryType::Point;
        case 1: return gis::GeometryType::Line;
        case 2: return gis::GeometryType::Polygon;
        default: return std::nullopt;
    }
}

// Disjoint groups of indexes, with each index starting as its own root. After Join(1, 2) and
// Join(0, 2), Find returns 0 for all three.
struct UnionFind {
    std::vector<int> Parent;
    explicit UnionFind(std::size_t n) : Parent(n) { std::iota(Parent.begin(), Parent.end(), 0); }
    int Find(int i)
    {
        while (Parent[std::size_t(i)] != i) {
            // Each step points the node at its grandparent, which shortens the chain for later
            // searches without changing the root.
            Parent[std::size_t(i)] = Parent[std::size_t(Parent[std::size_t(i)])];
            i = Parent[std::size_t(i)];
        }
        return i;
    }
    // The smaller index stays the root, so that a group is known by its first member.
    void Join(int a, int b)
    {
        a = Find(a);
        b = Find(b);
        if (a == b) return;
        if (b < a) std::swap(a, b);
        Parent[std::size_t(b)] = a;
    }
};

}  // namespace

gis::Geometry ConvexHull(const std::vector<const gis::Geometry*>& shapes)
{
    GEOSContextHandle_t context = gis::GeosContext();
    std::vector<GEOSGeometry*> parts;
    // The pointers are released because the collection made below takes ownership of the parts and
    // frees them with itself.
    for (const gis::Geometry* shape : shapes)
        if (shape && !shape->IsEmpty()) parts.push_back(gis::ToGeos(*shape, "Convex envelope").release());
    if (parts.empty()) throw gis::Error(QStringLiteral("Convex envelope: the layer has no shapes"));
    const gis::GeosGeometry all(GEOSGeom_createCollection_r(context, GEOS_GEOMETRYCOLLECTION,
                                                             parts.data(), unsigned(parts.size())));
    const gis::GeosGeometry hull(GEOSConvexHull_r(context, all.get()));
    if (!hull) throw gis::Error(QStringLiteral("Convex envelope: GEOS failed"));
    // The kind is asked of the hull, not of the input, since the hull of polygons is an area while
    // that of two distinct points is a line.
    const auto kind = KindOf(hull.get());
    auto result = kind ? FromGeos(hull.get(), *kind) : std::nullopt;
    if (!result) throw gis::Error(QStringLiteral("Convex envelope: GEOS failed"));
    return *result;
}

std::vector<gis::Geometry> UnionNeighbours(const std::vector<const gis::Geometry*>& polygons,
                                           const std::function<void(int, int)>& progress)
{
    GEOSContextHandle_t context = gis::GeosContext();
    const int n = int(polygons.size());
    // Three steps of n each: cleaning, finding the neighbours, merging.
    const auto report = [&](int done) {
        if (progress) progress(done, 3 * n);
    };
    std::vector<gis::GeosGeometry> clean(polygons.size());
    for (int i = 0; i < n; ++i) {
        const gis::GeosGeometry g = gis::ToGeos(*polygons[std::size_t(i)], "Combine shapes");
        // A buffer of width 0 rebuilds the polygon with valid topology. The result can be empty,
        // for instance for a polygon without area, which is why the later steps test for
        // emptiness.
        clean[std::size_t(i)].reset(GEOSBuffer_r(context, g.get(), 0, 8));
        if (!clean[std::size_t(i)]) throw gis::Error(QStringLiteral("Combine shapes: GEOS failed"));
        report(i + 1);
    }

    // Neighbours through an STR tree of the polygons' envelopes.
    const auto destroyTree = [context](GEOSSTRtree* t) { GEOSSTRtree_destroy_r(context, t); };
    std::unique_ptr<GEOSSTRtree, decltype(destroyTree)> ownedTree(
        GEOSSTRtree_create_r(context, 10), destroyTree);
    GEOSSTRtree* tree = ownedTree.get();
    // The tree keeps pointers to these elements, not the numbers themselves, so the vector must
    // not be resized while the tree is in use.
    std::vector<int> indexes(polygons.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    for (int i = 0; i < n; ++i)
        if (!GEOSisEmpty_r(context, clean[std::size_t(i)].get()))
            GEOSSTRtree_insert_r(context, tree, clean[std::size_t(i)].get(), &indexes[std::size_t(i)]);
    UnionFind groups(polygons.size());
    struct Query {
        std::vector<int> Found;
    } query;
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* g = clean[std::size_t(i)].get();
        if (GEOSisEmpty_r(context, g)) continue;
        query.Found.clear();
        GEOSSTRtree_query_r(
            context, tree, g,
            [](void* item, void* data) {
                static_cast<Query*>(data)->Found.push_back(*static_cast<int*>(item));
            },
            &query);
        // The prepared geometry refers to its source, so probe has to outlive it; it is destroyed
        // before probe goes out of scope.
        const gis::GeosGeometry probe(GEOSGeom_clone_r(context, g));
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(context, probe.get());
        // The tree compares envelopes only, so candidates still need the exact test. Taking j
        // above i tests a pair once and skips the polygon itself, and pairs already in one group
        // are passed over: if 0 meets both 1 and 2, the pair 1 and 2 needs no test.
        for (int j : query.Found)
            if (j > i && groups.Find(i) != groups.Find(j) &&
                GEOSPreparedIntersects_r(context, prepared, clean[std::size_t(j)].get()) == 1)
                groups.Join(i, j);
        GEOSPreparedGeom_destroy_r(context, prepared);
        report(n + i + 1);
    }
    ownedTree.reset();

    // One union per group, at once (cascaded), in the order of the groups' first members.
    std::vector<std::vector<int>> members(polygons.size());
    // Members are gathered under their root, which is the group's smallest index. Walking the
    // roots upwards therefore gives the promised order: groups {0, 3} and {1, 2} come out as 0,
    // then 1.
    for (int i = 0; i < n; ++i)
        if (!GEOSisEmpty_r(context, clean[std::size_t(i)].get()))
            members[std::size_t(groups.Find(i))].push_back(i);
    std::vector<gis::Geometry> result;
    int done = 0;
    for (int root = 0; root < n; ++root) {
        const auto& group = members[std::size_t(root)];
        if (group.empty()) continue;
        std::vector<GEOSGeometry*> parts;
        // Ownership moves to the collection, leaving these entries of clean null. That is possible
        // because an index belongs to one group, and nothing reads clean afterwards.
        for (int i : group) parts.push_back(clean[std::size_t(i)].release());
        const gis::GeosGeometry collection(GEOSGeom_createCollection_r(
            context, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size())));
        const gis::GeosGeometry merged(GEOSUnaryUnion_r(context, collection.get()));
        if (!merged) throw gis::Error(QStringLiteral("Combine shapes: GEOS failed"));
        if (auto g = FromGeos(merged.get(), gis::GeometryType::Polygon)) result.push_back(std::move(*g));
        done += int(group.size());
        report(2 * n + done);
    }
    return result;
}

std::optional<gis::Geometry> Intersection(const gis::Geometry& shape, const gis::Extent& cell)
{
    // Comparing the extents first avoids the conversion to GEOS for shapes that cannot reach the
    // cell.
    if (shape.IsEmpty() || !gis::ExtentsIntersect(shape.Extent(), cell)) return std::nullopt;
    GEOSContextHandle_t context = gis::GeosContext();
    const gis::GeosGeometry a = gis::ToGeos(shape, "Split layer and shapes");
    const gis::GeosGeometry box(
        GEOSGeom_createRectangle_r(context, cell.XMin, cell.YMin, cell.XMax, cell.YMax));
    const gis::GeosGeometry part(GEOSIntersection_r(context, a.get(), box.get()));
    if (!part) throw gis::Error(QStringLiteral("Split layer and shapes: GEOS failed"));
    // Asking for the shape's own type drops mere contact: a polygon that shares just an edge with
    // the cell intersects it in a line, and the result is none.
    return FromGeos(part.get(), shape.Type());
}

double SplitCellSize(bool geographic, int viewerEpsg)
{
    if (geographic) return 0.5;
    return viewerEpsg == 28992 ? 1000 : 50000;
}

namespace {

// The most cells a split makes: of the grid over the layer, and of all its shapes together.
constexpr int MaxSplitCells = 1000000;

gis::Error TooManySplitCells()
{
    return gis::Error(
        QStringLiteral("Split layer and shapes: the layer would be cut into more than %1 cells")
            .arg(MaxSplitCells));
}

// The column (or row) of cells of size s from origin that holds the coordinate, kept within 0
// to count - 1; 0 for a coordinate that is not a number.
int SplitCellIndex(double coordinate, double origin, double s, int count)
{
    const double index = std::floor((coordinate - origin) / s);
    // The negated test also catches NaN, for which every comparison is false. Both limits are
    // checked before the cast, so an index too large for an int is never converted.
    if (!(index > 0)) return 0;
    return index >= count - 1 ? count - 1 : int(index);
}

}  // namespace

SplitGrid SplitCells(const gis::Extent& e, double s)
{
    SplitGrid grid;
    // Rounding down also holds for negative coordinates. With s = 1000 and X from 1200 to 3000,
    // the origin is 1000 and the count is floor(2000 / 1000) + 1 = 3, so the columns reach from
    // 1000 to 4000.
    grid.X0 = std::floor(e.XMin / s) * s;
    grid.Y0 = std::floor(e.YMin / s) * s;
    // Counted in floating point: a huge or damaged extent must not overflow an int.
    const double columns = std::floor((e.XMax - grid.X0) / s) + 1;
    const double rows = std::floor((e.YMax - grid.Y0) / s) + 1;
    // Written as a negated condition so that NaN from an extent that is not finite is refused too.
    // The casts below rely on this test.
    if (!(columns >= 1 && rows >= 1 && columns * rows <= MaxSplitCells)) throw TooManySplitCells();
    grid.Columns = int(columns);
    grid.Rows = int(rows);
    return grid;
}

std::vector<CellBlock> SplitCellBlocks(const std::vector<const gis::Geometry*>& shapes,
                                       const SplitGrid& grid, double s, qint64& total)
{
    std::vector<CellBlock> blocks(shapes.size());
    total = 0;
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i]->IsEmpty()) continue;
        const gis::Extent e = shapes[i]->Extent();
        CellBlock& b = blocks[i];
        // With origin 1000, s = 1000 and three columns, a shape from 1200 to 2000 gets C0 = 0 and
        // C1 = 1: its right edge lies on a cell border and counts as in the next cell. The block
        // follows the extent, so the shape itself may miss some of its cells.
        b.C0 = SplitCellIndex(e.XMin, grid.X0, s, grid.Columns);
        b.C1 = SplitCellIndex(e.XMax, grid.X0, s, grid.Columns);
        b.R0 = SplitCellIndex(e.YMin, grid.Y0, s, grid.Rows);
        b.R1 = SplitCellIndex(e.YMax, grid.Y0, s, grid.Rows);
        total += qint64(b.C1 - b.C0 + 1) * (b.R1 - b.R0 + 1);
        // Checked after each shape, so the work stops early. For a grid from SplitCells one block
        // has at most a million cells, which keeps its product within an int.
        if (total > MaxSplitCells) throw TooManySplitCells();
    }
    return blocks;
}

QString CellWkt(double x, double y, double s)
{
    const QLocale c = QLocale::c();
    const auto f = [&c](double v) { return c.toString(v, 'f', 5); };
    // The ring runs from the lower left corner up, right, down and back to its start, as WKT needs
    // a closed ring. %3 is the upper y and %4 the right x.
    return QStringLiteral("POLYGON((%1 %2,%1 %3,%4 %3,%4 %2,%1 %2))")
        .arg(f(x), f(y), f(y + s), f(x + s));
}

QString ShapefilePath(const QString& folder, const QString& name)
{
    QString file = name;
    if (!file.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive)) file += QStringLiteral(".shp");
    return QDir(folder).filePath(file);
}

QString SplitPath(const QString& path)
{
    const QFileInfo info(path);
    QString file = info.fileName();
    // "roads.SHP" becomes "roads_split.shp", while "roads.v2" keeps its ending and becomes
    // "roads.v2_split.shp".
    if (file.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive)) file.chop(4);
    return info.dir().filePath(file + QStringLiteral("_split.shp"));
}

QString ResultFolder(const QString& layerPath)
{
    if (layerPath.endsWith(QLatin1String(".ttkls"), Qt::CaseInsensitive)) {
        const int at = layerPath.indexOf(QLatin1String("path="), 0, Qt::CaseInsensitive);
        if (at >= 0) {
            // Skips the five characters of "path=". When no such text is found, the layer's own
            // path is used as for an ordinary file.
            QString file = layerPath.mid(at + 5);
            const int end = file.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
            if (end >= 0) file.truncate(end);
            return QFileInfo(file.trimmed()).absolutePath();
        }
    }
    return QFileInfo(layerPath).absolutePath();
}

}  // namespace GeometryTools
