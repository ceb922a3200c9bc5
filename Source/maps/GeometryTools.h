#pragma once
// Geometry derived from the shapes of a layer for the map frame's tools: the convex envelope,
// the union of neighbouring polygons, the intersection of shapes with grid cells, and the file
// names under which the results are written. The operations are GEOS's, reached through OGR.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gis/Geometry.h"

namespace GeometryTools {

// The convex hull of all the shapes (empty ones are left out); throws gis::Error when there
// is none.
gis::Geometry ConvexHull(const std::vector<const gis::Geometry*>& shapes);

// The polygons made clean (a buffer of 0) and merged where they intersect or touch, directly
// or through others: one result per group, in the order of each group's first polygon.
// Neighbours are found through a spatial index, so that far-apart polygons are never compared.
// progress(done, total) follows the polygons cleaned, searched for neighbours and merged; an
// exception thrown from it ends the work.
std::vector<gis::Geometry> UnionNeighbours(
    const std::vector<const gis::Geometry*>& polygons,
    const std::function<void(int, int)>& progress = {});

// The part of the shape inside the cell, of the shape's own kind (points, lines or areas);
// none when they share nothing of that kind.
std::optional<gis::Geometry> Intersection(const gis::Geometry& shape, const gis::Extent& cell);

// The size of the cells a layer is split along: half a degree in a geographic system, 1 km in
// the Dutch national grid, 50 km in any other.
double SplitCellSize(bool geographic, int viewerEpsg);
// The cells of size s that cover the extent: origin on a multiple of s at or below the
// extent's minimum, columns and rows (each side one cell more, as the extent's edge may lie on
// a cell edge). Throws gis::Error when that is more than a million cells, or the extent is not
// finite.
struct SplitGrid {
    double X0 = 0;
    double Y0 = 0;
    int Columns = 0;
    int Rows = 0;
};
SplitGrid SplitCells(const gis::Extent& extent, double s);
// The block of cells of a split grid that a shape's extent meets: columns C0 to C1 and rows R0
// to R1, none (C1 < C0) for an empty shape.
struct CellBlock {
    int C0 = 0, C1 = -1, R0 = 0, R1 = -1;
};
// The block of each shape, found before any is cut, and in total the cells of all of them.
// Throws gis::Error when together they are more than a million cells.
std::vector<CellBlock> SplitCellBlocks(const std::vector<const gis::Geometry*>& shapes,
                                       const SplitGrid& grid, double s, qint64& total);
// The WKT of the cell from (x, y) to (x + s, y + s), as "POLYGON((...))" with five decimals.
QString CellWkt(double x, double y, double s);

// folder + name + ".shp", where a name that already ends in ".shp" keeps its own.
QString ShapefilePath(const QString& folder, const QString& name);
// The path with only the file name changed: its ".shp" (any case) replaced by "_split.shp",
// or "_split.shp" added to a file name without one.
QString SplitPath(const QString& path);
// The folder a layer's results are written to: the folder of its file or, for a layer defined
// inline ("... .ttkls"), of the file of its "Path=" line (case ignored, up to the line end).
QString ResultFolder(const QString& layerPath);

}  // namespace GeometryTools
