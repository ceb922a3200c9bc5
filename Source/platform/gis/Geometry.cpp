/*
 * Converts between OGR geometries or WKT and flat lists of points, and answers distance, extent
 * and intersection questions on those lists directly. Reading runs from FromWkt through FromOgr to
 * AddOgr, which flattens nested geometries into parts and ring counts; ToOgr rebuilds the nesting
 * from the same counts, and Centroid and ToWkt go through it. The ring counts must therefore add
 * up to the number of parts for polygons, which the constructor ensures.
 */
#include "Geometry.h"

#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "Shape.h"
#include "Transformation.h"

namespace gis {

namespace {

// Deletes through the factory, so that the memory is released on GDAL's own heap.
void DestroyOgr(OGRGeometry* geometry)
{
    OGRGeometryFactory::destroyGeometry(geometry);
}

std::vector<Point> PointsOf(const OGRSimpleCurve& curve)
{
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(curve.getNumPoints()));
    for (int i = 0; i < curve.getNumPoints(); ++i) points.push_back({curve.getX(i), curve.getY(i)});
    return points;
}

// Projects p onto the line through a and b; t is the position along it, clamped to the segment.
// For p (5,3), a (0,0), b (4,0), t = 20/16 = 1.25 becomes 1, and the distance is that to b, about
// 3.16. A segment of zero length has t = 0 and measures to a.
double SegmentDistance(Point p, Point a, Point b)
{
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// Crossings of a ray to the right of the point with the ring (even-odd rule).
bool RingContains(const std::vector<Point>& ring, Point p)
{
    bool inside = false;
    const std::size_t n = ring.size();
    // j trails i by one and starts at the last point, which closes the ring. With an empty ring n
    // - 1 wraps round, but the loop does not run.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = ring[i];
        const Point& b = ring[j];
        // The one-sided comparison counts a corner at the height of the ray for one of its two
        // edges when the ring passes through it, and skips level edges, so the division is never
        // by zero.
        if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X)
            inside = !inside;
    }
    return inside;
}

// Compares on which side of each segment the ends of the other lie. For (0,0)-(2,2) and
// (0,2)-(2,0) the signs are 1, -1 and -1, 1, so they cross. Shared ends and overlaps on one line
// count as crossing too, through the zero cases below.
bool SegmentsCross(Point a, Point b, Point c, Point d)
{
    auto orientation = [](Point p, Point q, Point r) {
        const double v = (q.X - p.X) * (r.Y - p.Y) - (q.Y - p.Y) * (r.X - p.X);
        return (v > 0) - (v < 0);
    };
    auto onSegment = [](Point p, Point q, Point r) {
        return std::min(p.X, r.X) <= q.X && q.X <= std::max(p.X, r.X) &&
               std::min(p.Y, r.Y) <= q.Y && q.Y <= std::max(p.Y, r.Y);
    };
    const int o1 = orientation(a, b, c), o2 = orientation(a, b, d);
    const int o3 = orientation(c, d, a), o4 = orientation(c, d, b);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && onSegment(a, c, b)) || (o2 == 0 && onSegment(a, d, b)) ||
           (o3 == 0 && onSegment(c, a, d)) || (o4 == 0 && onSegment(c, b, d));
}

bool InExtent(Point p, const Extent& e)
{
    return p.X >= e.XMin && p.X <= e.XMax && p.Y >= e.YMin && p.Y <= e.YMax;
}

bool SegmentMeetsExtent(Point a, Point b, const Extent& e)
{
    // Needed besides the side tests: a segment wholly inside the extent crosses none of its sides.
    if (InExtent(a, e) || InExtent(b, e)) return true;
    const Point corners[] = {
        {e.XMin, e.YMin}, {e.XMax, e.YMin}, {e.XMax, e.YMax}, {e.XMin, e.YMax}};
    for (int i = 0; i < 4; ++i)
        if (SegmentsCross(a, b, corners[i], corners[(i + 1) % 4])) return true;
    return false;
}

// Appends g to parts and rings, calling itself for the members of a collection. type and typed are
// shared by the whole recursion, so the first simple geometry fixes the kind and a different one
// later throws.
void AddOgr(const OGRGeometry& g, GeometryType& type, bool& typed,
            std::vector<std::vector<Point>>& parts, std::vector<int>& rings)
{
    auto setType = [&](GeometryType t) {
        if (typed && type != t)
            throw Error(QStringLiteral("Unsupported geometry: mixed collection"));
        type = t;
        typed = true;
    };
    const OGRwkbGeometryType flat = wkbFlatten(g.getGeometryType());
    switch (flat) {
        case wkbPoint: {
            // The kind is set before the test for emptiness, so an empty point, line or polygon
            // still has its kind but adds no part.
            setType(GeometryType::Point);
            const auto& point = *g.toPoint();
            if (!point.IsEmpty()) parts.push_back({{point.getX(), point.getY()}});
            return;
        }
        case wkbLineString:
        case wkbLinearRing:
            setType(GeometryType::Line);
            if (!g.IsEmpty()) parts.push_back(PointsOf(*g.toSimpleCurve()));
            return;
        case wkbPolygon: {
            setType(GeometryType::Polygon);
            const OGRPolygon& polygon = *g.toPolygon();
            if (polygon.IsEmpty()) return;
            int count = 0;
            // OGR yields the outer ring first and then the holes, the order that ToOgr relies on.
            // A polygon with one hole adds two parts and the count 2.
            for (const OGRLinearRing* ring : polygon) {
                parts.push_back(PointsOf(*ring));
                ++count;
            }
            rings.push_back(count);
            return;
        }
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            for (const OGRGeometry* part : *g.toGeometryCollection())
                AddOgr(*part, type, typed, parts, rings);
            return;
        default:
            break;
    }
    // Curves are replaced by OGR's approximation in straight segments, which has no curves left,
    // so this goes round once.
    if (g.hasCurveGeometry()) {
        std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)> linear(g.getLinearGeometry(),
                                                                    DestroyOgr);
        if (linear) {
            AddOgr(*linear, type, typed, parts, rings);
            return;
        }
    }
    throw Error(QStringLiteral("Unsupported geometry: %1")
                    .arg(QString::fromLatin1(OGRGeometryTypeToName(g.getGeometryType()))));
}

OGRLinearRing* MakeRing(const std::vector<Point>& points)
{
    auto* ring = new OGRLinearRing;
    // false skips zeroing the new points, as the loop sets every one.
    ring->setNumPoints(static_cast<int>(points.size()), false);
    for (std::size_t i = 0; i < points.size(); ++i)
        ring->setPoint(static_cast<int>(i), points[i].X, points[i].Y);
    return ring;
}

}  // namespace

Geometry::Geometry(GeometryType type, std::vector<std::vector<Point>> parts,
                   std::vector<int> ringsPerPolygon)
    : FType(type), FParts(std::move(parts)), FRingsPerPolygon(std::move(ringsPerPolygon))
{
    // Missing or mismatched counts are replaced as a whole: three rings without counts become {1,
    // 1, 1}. ToOgr indexes the parts by these counts and would otherwise run past the end or drop
    // rings.
    if (FType == GeometryType::Polygon &&
        std::accumulate(FRingsPerPolygon.begin(), FRingsPerPolygon.end(), std::size_t(0)) !=
            FParts.size())
        FRingsPerPolygon.assign(FParts.size(), 1);
}

Geometry Geometry::MakePoint(Point point)
{
    return Geometry(GeometryType::Point, {{point}});
}

Geometry Geometry::FromWkt(const QString& wkt)
{
    const QByteArray text = wkt.toUtf8();
    const char* cursor = text.constData();
    OGRGeometry* parsed = nullptr;
    const OGRErr err = OGRGeometryFactory::createFromWkt(&cursor, nullptr, &parsed);
    // Takes ownership before any check, so that the throw below frees the geometry as well. The
    // parser moves cursor past what it read; after blanks it must stand at the end, so "POINT (1
    // 2) x" is malformed.
    std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)> owned(parsed, DestroyOgr);
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '\r' || *cursor == '\n') ++cursor;
    if (err != OGRERR_NONE || !owned || *cursor != '\0')
        throw Error(QStringLiteral("Malformed WKT: %1").arg(ShortText(wkt)));
    return FromOgr(*owned);
}

Geometry Geometry::FromOgr(const OGRGeometry& geometry)
{
    GeometryType type = GeometryType::Point;
    bool typed = false;
    std::vector<std::vector<Point>> parts;
    std::vector<int> rings;
    AddOgr(geometry, type, typed, parts, rings);
    return Geometry(type, std::move(parts), std::move(rings));
}

bool Geometry::IsEmpty() const
{
    // Also true without any parts, since all_of holds for an empty range.
    return std::all_of(FParts.begin(), FParts.end(), [](const auto& p) { return p.empty(); });
}

Extent Geometry::Extent() const
{
    // Starts inverted, so the first point sets all four sides, and an empty geometry returns an
    // extent that IsEmptyExtent recognises.
    gis::Extent e = EmptyExtent();
    for (const auto& part : FParts)
        for (const Point& p : part) {
            e.XMin = std::min(e.XMin, p.X);
            e.YMin = std::min(e.YMin, p.Y);
            e.XMax = std::max(e.XMax, p.X);
            e.YMax = std::max(e.YMax, p.Y);
        }
    return e;
}

Point Geometry::Centroid() const
{
    if (IsEmpty()) throw Error(QStringLiteral("Empty geometry has no centre"));
    // The test above ensures that the only part has a point.
    if (FType == GeometryType::Point && FParts.size() == 1) return FParts.front().front();
    const auto ogr = ToOgr();
    OGRPoint centre;
    if (ogr->Centroid(&centre) != OGRERR_NONE || centre.IsEmpty())
        throw Error(QStringLiteral("No centre for geometry"));
    return {centre.getX(), centre.getY()};
}

// Infinity for an empty geometry, so that it loses every comparison for the nearest.
double Geometry::DistanceTo(Point point) const
{
    double best = std::numeric_limits<double>::infinity();
    if (FType == GeometryType::Polygon) {
        bool inside = false;
        // Toggling over all rings makes holes count as outside. In a square from 0 to 10 with a
        // hole from 4 to 6, the point (5,5) toggles twice and gets the distance 1 to the hole's
        // edge.
        for (const auto& ring : FParts)
            if (ring.size() > 2 && RingContains(ring, point)) inside = !inside;
        if (inside) return 0;
    }
    for (const auto& part : FParts) {
        if (part.size() == 1)
            best = std::min(best, std::hypot(point.X - part[0].X, point.Y - part[0].Y));
        for (std::size_t i = 1; i < part.size(); ++i)
            best = std::min(best, SegmentDistance(point, part[i - 1], part[i]));
    }
    return best;
}

// Goes from cheap to costly: bounding boxes, then each point or segment. If no edge meets the
// extent, it lies wholly inside or wholly outside the area, so testing its centre settles the last
// case.
bool Geometry::Intersects(const gis::Extent& extent) const
{
    if (!ExtentsIntersect(Extent(), extent)) return false;
    for (const auto& part : FParts) {
        if (part.size() == 1 && InExtent(part[0], extent)) return true;
        for (std::size_t i = 1; i < part.size(); ++i)
            if (SegmentMeetsExtent(part[i - 1], part[i], extent)) return true;
    }
    // An area that holds the whole extent.
    return FType == GeometryType::Polygon &&
           DistanceTo({(extent.XMin + extent.XMax) / 2, (extent.YMin + extent.YMax) / 2}) == 0;
}

Geometry Geometry::Transformed(const Transformation& transformation) const
{
    // Works on a copy, which keeps kind and ring counts; a throw from Apply leaves this geometry
    // unchanged.
    Geometry copy = *this;
    for (auto& part : copy.FParts) {
        std::vector<double> xs(part.size());
        std::vector<double> ys(part.size());
        for (std::size_t i = 0; i < part.size(); ++i) {
            xs[i] = part[i].X;
            ys[i] = part[i].Y;
        }
        transformation.Apply(xs, ys);
        for (std::size_t i = 0; i < part.size(); ++i) part[i] = {xs[i], ys[i]};
    }
    return copy;
}

std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)> Geometry::ToOgr() const
{
    std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)> result(nullptr, DestroyOgr);
    switch (FType) {
        case GeometryType::Point:
            // Any other number of parts, including none, gives the multi-form; lines and polygons
            // below do the same.
            if (FParts.size() == 1) {
                result.reset(new OGRPoint(FParts[0][0].X, FParts[0][0].Y));
            } else {
                auto* multi = new OGRMultiPoint;
                for (const auto& part : FParts)
                    for (const Point& p : part) multi->addGeometryDirectly(new OGRPoint(p.X, p.Y));
                result.reset(multi);
            }
            break;
        case GeometryType::Line: {
            auto makeLine = [](const std::vector<Point>& points) {
                auto* line = new OGRLineString;
                line->setNumPoints(static_cast<int>(points.size()), false);
                for (std::size_t i = 0; i < points.size(); ++i)
                    line->setPoint(static_cast<int>(i), points[i].X, points[i].Y);
                return line;
            };
            if (FParts.size() == 1) {
                result.reset(makeLine(FParts[0]));
            } else {
                auto* multi = new OGRMultiLineString;
                for (const auto& part : FParts) multi->addGeometryDirectly(makeLine(part));
                result.reset(multi);
            }
            break;
        }
        case GeometryType::Polygon: {
            std::vector<OGRPolygon*> polygons;
            std::size_t next = 0;
            // next runs on across polygons: counts {2, 1} give parts 0 and 1 to the first polygon
            // and part 2 to the second. The Directly calls hand ownership over, so nothing is
            // deleted here.
            for (int count : FRingsPerPolygon) {
                auto* polygon = new OGRPolygon;
                for (int r = 0; r < count; ++r) polygon->addRingDirectly(MakeRing(FParts[next++]));
                polygons.push_back(polygon);
            }
            if (polygons.size() == 1) {
                result.reset(polygons.front());
            } else {
                auto* multi = new OGRMultiPolygon;
                for (OGRPolygon* polygon : polygons) multi->addGeometryDirectly(polygon);
                result.reset(multi);
            }
            break;
        }
    }
    return result;
}

QString Geometry::ToWkt() const
{
    return QString::fromStdString(ToOgr()->exportToWkt());
}

Extent ExtentUnion(const Extent& a, const Extent& b)
{
    // Empty extents are set aside first, as one inverted along a single axis would still widen the
    // result along the other.
    if (IsEmptyExtent(a)) return b;
    if (IsEmptyExtent(b)) return a;
    return {std::min(a.XMin, b.XMin), std::min(a.YMin, b.YMin), std::max(a.XMax, b.XMax),
            std::max(a.YMax, b.YMax)};
}

Extent EmptyExtent()
{
    // -big is used because numeric_limits' min() is the smallest positive double, not the lowest
    // value.
    constexpr double big = std::numeric_limits<double>::max();
    return {big, big, -big, -big};
}

}  // namespace gis
