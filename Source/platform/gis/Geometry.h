#pragma once
// A drawable geometry: points, lines or polygon rings as plain coordinate lists, read from and
// written to OGR geometries and WKT.

#include <QString>
#include <memory>
#include <vector>

#include "GisTypes.h"

class OGRGeometry;

namespace gis {

class Transformation;

// The kind of a geometry; the multi-forms of OGR fall into the kind of their parts.
enum class GeometryType { Point, Line, Polygon };

// Parts are the single points of a (multi-)point, the lines of a (multi-)line and the rings of
// a (multi-)polygon (outer rings and holes alike: areas are filled by the even-odd rule). For
// polygons the number of rings of each polygon is kept, outer ring first.
class Geometry {
public:
    Geometry() = default;
    // Polygons without ring counts: every ring is a polygon of its own.
    Geometry(GeometryType type, std::vector<std::vector<Point>> parts,
             std::vector<int> ringsPerPolygon = {});

    static Geometry MakePoint(Point point);
    // Throws gis::Error "Malformed WKT: <text>" or "Unsupported geometry: <text>".
    static Geometry FromWkt(const QString& wkt);
    // Throws gis::Error for geometry collections and other kinds without one type.
    static Geometry FromOgr(const OGRGeometry& geometry);

    GeometryType Type() const { return FType; }
    const std::vector<std::vector<Point>>& Parts() const { return FParts; }
    bool IsEmpty() const;

    gis::Extent Extent() const;
    // The centre of gravity (the first point of a point geometry); throws gis::Error when empty.
    Point Centroid() const;
    // Distance from the point to the geometry; 0 inside an area.
    double DistanceTo(Point point) const;
    // A point inside, a line or ring crossing or touching, or an area covering the extent.
    bool Intersects(const gis::Extent& extent) const;

    // A copy in the target system of the transformation; throws gis::Error for a point that
    // cannot be transformed.
    Geometry Transformed(const Transformation& transformation) const;

    // The OGR form (a multi-form for several parts) and its WKT.
    std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)> ToOgr() const;
    QString ToWkt() const;

private:
    GeometryType FType = GeometryType::Point;
    std::vector<std::vector<Point>> FParts;
    std::vector<int> FRingsPerPolygon;
};

inline bool IsEmptyExtent(const Extent& extent)
{
    return extent.XMin > extent.XMax || extent.YMin > extent.YMax;
}
// True when the two extents overlap or touch.
inline bool ExtentsIntersect(const Extent& a, const Extent& b)
{
    if (IsEmptyExtent(a) || IsEmptyExtent(b)) return false;
    return a.XMin <= b.XMax && b.XMin <= a.XMax && a.YMin <= b.YMax && b.YMin <= a.YMax;
}
// The smallest extent holding both; an extent with XMin > XMax counts as empty.
Extent ExtentUnion(const Extent& a, const Extent& b);
// An empty extent (XMin > XMax), the start value of ExtentUnion.
Extent EmptyExtent();

}  // namespace gis
