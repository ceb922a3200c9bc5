#pragma once
// Counts of plot locations per square grid cell and the hexagon tiling of an extent: the
// arithmetic behind the map frame's distribution grids and hexagons.

#include <QString>
#include <vector>

#include "platform/gis/GisTypes.h"

// One square cell of a distribution grid: its key, its origin (the corner nearest to minus
// infinity on both axes, in map units) and the number of points in it.
struct TGrid {
    QString grid;
    qint64 X = 0;
    qint64 Y = 0;
    unsigned Count = 0;
};

namespace MapGrids {

// The origin of the cell of size s that holds the coordinate: the largest multiple of s not
// above it, so that cells on both sides of 0 are of equal size.
qint64 CellOrigin(double coordinate, double s);
// The cell's origins, each written as a whole number left-padded with "0" to 10 digits.
QString CellKey(qint64 x, qint64 y);

// The cells of size s of the points, in the order their first point came; largest: the
// highest count.
std::vector<TGrid> CountPerCell(const std::vector<gis::Point>& points, double s,
                                unsigned& largest);
// The square of a cell, from its origin, as a closed ring.
std::vector<gis::Point> CellRing(const TGrid& cell, double s);

// The ring of a hexagon of side r with vertical sides: from (x, y) six steps of length r at
// headings 60, 120, ... 360 degrees from north towards east; closed.
std::vector<gis::Point> HexagonRing(double x, double y, double r);
// The hexagons of side r that tile the extent, in rows of hexagons and offset hexagons,
// column by column from the west.
std::vector<std::vector<gis::Point>> HexagonTiling(const gis::Extent& extent, double r);
// The expected number of hexagons of HexagonTiling (for progress only).
int ExpectedHexagons(const gis::Extent& extent, double r);

// The side in degrees of longitude of hexagons of r metres in a geographic map, at the
// longitude and latitude of the centre: measured in the European equal-area system.
double GeographicSide(gis::Point centre, double metres);

}  // namespace MapGrids
