/*
 * Turns coordinates held in two header fields into stored plot locations. Read collects the pairs
 * for the plot observations listed in mem._plotobservations, PlotsWithLocation tells how many of
 * their plots already have a location, and Store transforms the points to EPSG 4326 and links the
 * plots to them. The database is changed by Store alone, in one transaction.
 */
#include "HeaderCoordinates.h"

#include <set>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"

namespace HeaderCoordinates {

namespace {
constexpr int Row = TDISQLite3Statement::StepRow;
constexpr int Float = TDISQLite3Statement::ColumnFloat;
}

std::vector<TPoint> Read(TmodDb& db, int fieldX, int fieldY)
{
    // One row per plot observation: the latest current row of each field.
    auto st = db.DBMain.Prepare(QStringLiteral(
        "SELECT po.ID, po.PlotID, "
        "(SELECT h.ValueFloat FROM PlotObservationHeaderData h WHERE h.PlotObservationID = po.ID "
        "AND h.FieldID = ?1 AND COALESCE(h.Deleted, 0) = 0 ORDER BY h.ID DESC LIMIT 1), "
        "(SELECT h.ValueFloat FROM PlotObservationHeaderData h WHERE h.PlotObservationID = po.ID "
        "AND h.FieldID = ?2 AND COALESCE(h.Deleted, 0) = 0 ORDER BY h.ID DESC LIMIT 1) "
        "FROM mem._plotobservations s INNER JOIN PlotObservations po ON po.ID = s.id "
        "ORDER BY s.rowid"));
    st->Bind_Int(1, fieldX);
    st->Bind_Int(2, fieldY);
    std::vector<TPoint> points;
    while (st->Step() == Row) {
        // A missing header row yields NULL, so an observation lacking either coordinate is left
        // out.
        if (st->Column_Type(2) != Float || st->Column_Type(3) != Float)
            continue;
        points.push_back({st->Column_Int64(0), st->Column_Int64(1), st->Column_Double(2),
                          st->Column_Double(3)});
    }
    return points;
}

int PlotsWithLocation(TmodDb& db, const std::vector<TPoint>& points)
{
    auto st = db.DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM Plots WHERE ID = ? AND LocationID IS NOT NULL"));
    std::set<qint64> plots;
    for (const TPoint& p : points) {
        // A plot can occur with several observations; once found to have a location it is neither
        // queried nor counted again.
        if (plots.count(p.PlotID)) continue;
        st->Bind_Int64(1, p.PlotID);
        if (st->Step() == Row) plots.insert(p.PlotID);
        st->Reset();
    }
    return int(plots.size());
}

// Longitude comes first, as x before y. Eight decimals of a degree are about a millimetre on the
// ground.
QString PointWkt(double longitude, double latitude)
{
    return QStringLiteral("POINT(%1 %2)")
        .arg(QString::number(longitude, 'f', 8), QString::number(latitude, 'f', 8));
}

int Store(TmodDb& db, const std::vector<TPoint>& points, int epsgFrom)
{
    db.BeginTransaction();
    try {
        for (const TPoint& p : points) {
            double lng = 0, lat = 0;
            CoordinateConversion::TransformEPSG(epsgFrom, 4326, p.X, p.Y, lng, lat);
            const qint64 location = db.StoreLocationRecord(4326, PointWkt(lng, lat));
            // This return value is taken as failure; throwing here undoes the points already
            // stored.
            if (location == 2147483647)
                throw std::runtime_error("The location could not be stored");
            db.UpdatePlotRecord(p.PlotID, location, -1);
        }
        db.CommitTransaction();
    } catch (...) {
        db.RollbackTransaction();
        throw;
    }
    // Counts points, not plots: two observations of one plot give 2.
    return int(points.size());
}

}  // namespace HeaderCoordinates
