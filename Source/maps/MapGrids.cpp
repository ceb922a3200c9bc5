/*
 * Sorts points into square cells and lays a honeycomb of hexagons over an extent, all in map units
 * and without state between calls. Counting snaps each point to its cell origin, finds the cell by
 * a text key and hands back cells that can be turned into rings. The hexagon side drives both the
 * tiling and its estimate; for maps in degrees it is first derived from metres.
 */
#include "MapGrids.h"

#include <QHash>
#include <cmath>

#include "core/GeneralFunctions.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Transformation.h"

namespace MapGrids {

qint64 CellOrigin(double coordinate, double s)
{
    // floor, not truncation: with s = 1000, -3500 gives -4 and so -4000, where truncation would
    // merge the cells on both sides of 0.
    return qint64(std::floor(coordinate / s)) * qint64(std::llround(s));
}

QString CellKey(qint64 x, qint64 y)
{
    return GeneralFunctions::ZeroPad(x, 10) + GeneralFunctions::ZeroPad(y, 10);
}

std::vector<TGrid> CountPerCell(const std::vector<gis::Point>& points, double s,
                                unsigned& largest)
{
    std::vector<TGrid> cells;
    // Holds positions in cells, not pointers, because push_back may move the elements.
    QHash<QString, std::size_t> byKey;
    largest = 0;
    for (const gis::Point& p : points) {
        // Beyond this no cell origin is a whole number (the cast and the product would
        // overflow); no map system comes near it.
        constexpr double Limit = 1e15;
        // Negated so that NaN, which fails every comparison, is refused too.
        if (!(std::abs(p.X) <= Limit && std::abs(p.Y) <= Limit))
            throw gis::Error(QStringLiteral("The point (%1, %2) lies beyond the grid")
                                 .arg(p.X, 0, 'g', 17)
                                 .arg(p.Y, 0, 'g', 17));
        const qint64 gx = CellOrigin(p.X, s);
        const qint64 gy = CellOrigin(p.Y, s);
        const QString key = CellKey(gx, gy);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            it = byKey.insert(key, cells.size());
            cells.push_back({key, gx, gy, 0});
        }
        TGrid& cell = cells[*it];
        ++cell.Count;
        largest = std::max(largest, cell.Count);
    }
    return cells;
}

std::vector<gis::Point> CellRing(const TGrid& cell, double s)
{
    const double x = double(cell.X), y = double(cell.Y);
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}, {x, y}};
}

std::vector<gis::Point> HexagonRing(double x, double y, double r)
{
    std::vector<gis::Point> ring{{x, y}};
    for (int step = 1; step <= 6; ++step) {
        const double heading = step * 60.0 * M_PI / 180.0;
        x += r * std::sin(heading);
        y += r * std::cos(heading);
        ring.push_back({x, y});
    }
    // The walk ends where it began; the last vertex is the first exactly.
    ring.back() = ring.front();
    return ring;
}

std::vector<std::vector<gis::Point>> HexagonTiling(const gis::Extent& e, double r)
{
    std::vector<std::vector<gis::Point>> hexagons;
    const double sin60 = std::sin(M_PI / 3), cos60 = 0.5;
    for (double x = e.XMin - r; x < e.XMax + r / 2; x += 2 * r * sin60) {
        for (double y = e.YMin; y < e.YMax + 2 * r; y += 3 * r)
            hexagons.push_back(HexagonRing(x, y, r));
        for (double y = e.YMin; y < e.YMax + r / 2; y += 3 * r)
            hexagons.push_back(HexagonRing(x + r * sin60, y + r + r * cos60, r));
    }
    return hexagons;
}

int ExpectedHexagons(const gis::Extent& e, double r)
{
    // An extent of 1000 by 1000 with r = 100 gives 7 columns and 8 rows, so 56.
    double c = (e.XMax - e.XMin + r) / (1.73 * r);
    double w = (e.YMax - e.YMin + r) / (1.5 * r);
    if (std::abs(c - std::round(c)) < 0.5) c += 1;
    if (std::abs(w - std::round(w)) < 0.5) w += 1;
    return int(std::llround(std::round(c) * std::round(w)));
}

double GeographicSide(gis::Point centre, double metres)
{
    const gis::Transformation toLaea(gis::CoordinateSystem::FromEpsg(4326),
                                     gis::CoordinateSystem::FromEpsg(3035));
    const gis::Transformation toWgs84(gis::CoordinateSystem::FromEpsg(3035),
                                      gis::CoordinateSystem::FromEpsg(4326));
    const gis::Point p = toLaea.Apply(centre);
    // Moves twice the distance, hence the halving below.
    const gis::Point q = toWgs84.Apply({p.X + 2 * metres, p.Y + 2 * metres});
    return std::abs(q.X - centre.X) / 2;
}

}  // namespace MapGrids
