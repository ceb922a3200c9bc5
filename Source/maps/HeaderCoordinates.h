#pragma once
// Coordinates recorded as two numeric header fields of plot observations, turned into plot
// locations in WGS 84.

#include <QString>
#include <vector>

class TmodDb;

namespace HeaderCoordinates {

// One plot observation of the current selection with both coordinate values.
struct TPoint {
    qint64 PlotObservationID = 0;
    qint64 PlotID = 0;
    double X = 0;
    double Y = 0;
};

// The plot observations of the current selection (in selection order) whose current header
// rows of both fields hold float values; values stored only as text or integer are not used.
std::vector<TPoint> Read(TmodDb& db, int fieldX, int fieldY);

// The number of distinct plots among the points that have a location already.
int PlotsWithLocation(TmodDb& db, const std::vector<TPoint>& points);

// The location text of a WGS 84 point, longitude first, "." as decimal separator.
QString PointWkt(double longitude, double latitude);

// In one transaction, every point moved from epsgFrom into WGS 84 becomes its plot's location
// (EPSG 4326) with no location uncertainty; a plot that occurs twice keeps the last point.
// Any failure rolls everything back and is passed on; nothing is stored then. Returns the
// number of points stored.
int Store(TmodDb& db, const std::vector<TPoint>& points, int epsgFrom);

}  // namespace HeaderCoordinates
