// Plots and their locations: storing, reading back with the centre point, detaching a location
// with its coordinate header values, the lists of locations for maps and grid tools, the 5-km
// grid cells of the locations and the counts of plot observations per country.
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <QDate>
#include <QSet>

#include "CoordinateConversion.h"
#include "DbModule.h"
#include "MainWindowServices.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Transformation.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int PlotRow = TDISQLite3Statement::StepRow;
// Marks "no value" for location ids and uncertainties, and for the coordinates in GetLocation.
// Being the largest int, it fits both int and qint64 parameters and passes CheckInt32, so code
// that receives an id has to compare against it before using the id as a row key.
constexpr int NoPlotValue = std::numeric_limits<int>::max();

void BindUncertainty(TDISQLite3Statement& st, int index, int uncertainty)
{
    // Both markers for an unknown uncertainty, a negative number and NoPlotValue, end up as NULL
    // in the database. Zero is not a marker here and is written as 0.
    if (uncertainty < 0 || uncertainty == NoPlotValue) st.Bind_Null(index);
    else st.Bind_Int(index, uncertainty);
}

// Throws when an id does not fit a 32-bit int, although the parameters are 64 bits wide. Both
// limits are accepted, so 2147483647 passes and 2147483648 throws.
void CheckInt32(qint64 id)
{
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        throw std::range_error("Id out of range: " + std::to_string(id));
}

}  // namespace

// Returns the new row id, or -1 when a standard exception is raised while preparing, binding or
// running the insert. Callers have to test for -1, as the reason for the failure is not passed on.
qint64 TmodDb::StorePlotRecord(int aDatasetID, qint64 aLocationID, int aLocationUncertainty)
{
    try {
        TDISQLite3Statement& st = DBMain.PrepareKept(QStringLiteral(
            "INSERT INTO Plots (DatasetID, LocationID, LocationUncertainty) VALUES (?, ?, ?)"));
        st.Bind_Int(1, aDatasetID);
        // Each branch binds parameter 2, so a location id from an earlier use of the kept
        // statement cannot carry over into this row.
        if (aLocationID == NoPlotValue) st.Bind_Null(2);
        else st.Bind_Int64(2, aLocationID);
        BindUncertainty(st, 3, aLocationUncertainty);
        st.Step();
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        return -1;
    }
}

// The two values treat NoPlotValue differently: as a location id it leaves the stored LocationID
// alone, as an uncertainty it sets the column to NULL. Calling this without an uncertainty
// therefore clears the old one. Removing the location is the job of DeleteLocation. A plot id that
// does not exist changes no row and raises no error here.
void TmodDb::UpdatePlotRecord(qint64 aPlotID, qint64 aLocationID, int aLocationUncertainty)
{
    CheckInt32(aPlotID);
    CheckInt32(aLocationID);
    if (aLocationID != NoPlotValue) {
        Statement st = DBMain.Prepare(QStringLiteral("UPDATE Plots SET LocationID = ? WHERE ID = ?"));
        st->Bind_Int64(1, aLocationID);
        st->Bind_Int64(2, aPlotID);
        st->Step();
    }
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE Plots SET LocationUncertainty = ? WHERE ID = ?"));
    BindUncertainty(*st, 1, aLocationUncertainty);
    st->Bind_Int64(2, aPlotID);
    st->Step();
}

// A plot that does not exist gives false, just like a plot whose LocationID is NULL.
bool TmodDb::HasLocation(qint64 aPlotID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM Plots WHERE ID = ? AND LocationID IS NOT NULL"));
    st->Bind_Int64(1, aPlotID);
    return st->Step() == PlotRow;
}

// The location id has three outcomes: NoPlotValue when the plot does not exist, 0 when it exists
// without a location, and otherwise the stored id. The uncertainty is passed on only when above
// zero; NULL, 0 and negative values come back as NoPlotValue.
void TmodDb::GetLocationID(qint64 aPlotID, qint64& aLocationID, int& aUncertainty)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    aLocationID = NoPlotValue;
    aUncertainty = NoPlotValue;
    if (st->Step() != PlotRow) return;
    aLocationID = st->Column_IsNull(0) ? 0 : st->Column_Int64(0);
    if (!st->Column_IsNull(1) && st->Column_Int(1) > 0) aUncertainty = st->Column_Int(1);
}

// Unlike GetLocationID, this returns a stored 0 as 0. NoPlotValue means that the plot is absent or
// its uncertainty is NULL.
int TmodDb::GetLocationUncertainty(qint64 aPlotID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT LocationUncertainty FROM Plots WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    if (st->Step() != PlotRow || st->Column_IsNull(0)) return NoPlotValue;
    return st->Column_Int(0);
}

// The result -1 covers three cases: no such plot, a plot without a location (the inner join then
// gives no row), and a location whose EPSG is NULL.
int TmodDb::GetSRID(qint64 aPlotID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.EPSG FROM Plots p JOIN Locations l ON l.ID = p.LocationID WHERE p.ID = ?"));
    st->Bind_Int64(1, aPlotID);
    if (st->Step() != PlotRow || st->Column_IsNull(0)) return -1;
    return st->Column_Int(0);
}

// aEPSG is written only when a row is found, while the other outputs are reset first. An unknown
// uncertainty is -1 here, not NoPlotValue as in GetLocationID and GetLocationUncertainty, so the
// results of these methods need different tests.
void TmodDb::GetLocation(qint64 aPlotID, int& aEPSG, int& aUncertainty, QString& aWKT, double& x,
                         double& y)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.EPSG, p.LocationUncertainty, l.WKT FROM Plots p "
        "JOIN Locations l ON l.ID = p.LocationID WHERE p.ID = ?"));
    st->Bind_Int64(1, aPlotID);
    x = NoPlotValue;
    y = NoPlotValue;
    aWKT.clear();
    aUncertainty = -1;
    if (st->Step() != PlotRow) return;
    aEPSG = st->Column_IsNull(0) ? -1 : st->Column_Int(0);
    if (!st->Column_IsNull(1)) aUncertainty = st->Column_Int(1);
    aWKT = st->Column_Str(2);
    // With an empty WKT x and y keep NoPlotValue, so a caller can tell a missing point from one at
    // 0, 0.
    if (!aWKT.isEmpty()) CoordinateConversion::WktCentroid(aWKT, x, y);
}

// Only the link from the plot is cut; the row in Locations stays, as other plots may refer to the
// same id. The header values that repeat the coordinates are then removed from all observations of
// the plot.
void TmodDb::DeleteLocation(qint64 aPlotID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "UPDATE Plots SET LocationID = NULL, LocationUncertainty = NULL WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    st->Step();
    QStringList fields = {QStringLiteral("X_COORD"),   QStringLiteral("Y_COORD"),
                          QStringLiteral("LONGITUDE"), QStringLiteral("LATITUDE"),
                          QStringLiteral("DEG_LON"),   QStringLiteral("DEG_LAT")};
    if (FIsDutchDb) fields.prepend(QStringLiteral("BLOK"));
    Statement del = DBMain.Prepare(QStringLiteral(
        "DELETE FROM PlotObservationHeaderData WHERE FieldID = ? AND PlotObservationID IN "
        "(SELECT ID FROM PlotObservations WHERE PlotID = ?)"));
    for (const QString& name : fields) {
        // A negative id means the field is not found, and the name is skipped. Not every database
        // has to hold all these fields.
        const int fieldID = GetFieldID(name, 1);
        if (fieldID < 0) continue;
        del->Bind_Int(1, fieldID);
        del->Bind_Int64(2, aPlotID);
        // The reset makes the one prepared statement ready to be bound again for the next field.
        del->StepAndReset();
    }
}

// Returns the id of the location row for this EPSG code and WKT. An empty WKT gives NoPlotValue,
// which StorePlotRecord writes as NULL and UpdatePlotRecord takes as "keep the present location".
// An unknown EPSG code or a WKT without a usable extent throws before anything is written.
qint64 TmodDb::StoreLocationRecord(int aEPSG, const QString& aWKT)
{
    if (aWKT.isEmpty()) return NoPlotValue;
    // The code -1 stands for an unknown coordinate system: it skips the check and is stored as
    // NULL, which GetSRID and GetLocation turn back into -1.
    if (aEPSG != -1) {
        try {
            // The object is discarded; the call is made for the exception it raises on an unknown
            // code.
            gis::CoordinateSystem::FromEpsg(aEPSG);
        } catch (const std::exception&) {
            throw std::invalid_argument(
                QStringLiteral("Unknown EPSG code %1").arg(aEPSG).toStdString());
        }
    }
    TExtentRecord extent;
    double cx = 0, cy = 0;
    // NaN shows afterwards whether the extent was filled in. Zero could not serve for this,
    // because it is a valid coordinate.
    extent.XMin = extent.YMin = extent.XMax = extent.YMax =
        std::numeric_limits<double>::quiet_NaN();
    CoordinateConversion::WktCentroidExtent(aWKT, extent, cx, cy);
    if (std::isnan(extent.XMin))
        throw std::invalid_argument(
            QStringLiteral("Not a point, line or polygon: %1").arg(aWKT.left(40)).toStdString());
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, Ymax) VALUES (?, ?, ?, ?, ?, ?)"));
        if (aEPSG == -1) st->Bind_Null(1);
        else st->Bind_Int(1, aEPSG);
        st->Bind_Str(2, aWKT);
        // The column order is both x values and then both y values, so parameters 4 and 5 are XMax
        // and YMin. Swapping them would store a wrong box without any error.
        st->Bind_Double(3, extent.XMin);
        st->Bind_Double(4, extent.XMax);
        st->Bind_Double(5, extent.YMin);
        st->Bind_Double(6, extent.YMax);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        // A failed insert leads to a search for a row with the same EPSG and WKT, so a duplicate
        // that the table refuses yields the id already there. If there is none, the result is
        // NoPlotValue and the insert error is not reported. The comparison uses IS because in SQL
        // "EPSG = NULL" is never true, and locations without a code would not be found.
        Statement st =
            DBMain.Prepare(QStringLiteral("SELECT ID FROM Locations WHERE EPSG IS ? AND WKT = ?"));
        if (aEPSG == -1) st->Bind_Null(1);
        else st->Bind_Int(1, aEPSG);
        st->Bind_Str(2, aWKT);
        return st->Step() == PlotRow ? st->Column_Int64(0) : NoPlotValue;
    }
}

// Fills the 5-km cell columns for locations whose lower left corner lies strictly between -20 and
// 45 in x and 20 and 65 in y. Those corners are taken as degrees. Rows outside these ranges keep
// what their cell columns hold.
void TmodDb::Add5kmgrid()
{
    Statement sel = DBMain.Prepare(QStringLiteral(
        "SELECT ID, Xmin, Ymin FROM Locations WHERE Xmin > -20 AND Xmin < 45 AND Ymin > 20 "
        "AND Ymin < 65"));
    struct Cell {
        qint64 ID;
        double X, Y;
    };
    // The rows are collected first so that the table is not updated while the select is still
    // stepping through it; SQLite does not define whether such a select sees the changed rows.
    std::vector<Cell> cells;
    while (sel->Step() == PlotRow)
        cells.push_back({sel->Column_Int64(0), sel->Column_Double(1), sel->Column_Double(2)});
    // Outside a transaction SQLite commits each UPDATE separately, which is slow for many
    // locations.
    sqlite::Transaction transaction(DBMain);
    Statement upd = DBMain.Prepare(
        QStringLiteral("UPDATE Locations SET X_5KM_ETRS = ?, Y_5KM_ETRS = ? WHERE ID = ?"));
    for (const Cell& c : cells) {
        double x = 0, y = 0;
        CoordinateConversion::TransformEPSG(4326, 3035, c.X, c.Y, x, y);
        // The cell is named by its edge in kilometres: x = 4321987 m gives 864.39, cut to 864,
        // times 5 is 4320. All x values from 4320000 up to just below 4325000 give the same
        // number.
        upd->Bind_Int64(1, qint64(std::trunc(x / 5000.0)) * 5);
        upd->Bind_Int64(2, qint64(std::trunc(y / 5000.0)) * 5);
        upd->Bind_Int64(3, c.ID);
        upd->StepAndReset();
    }
    transaction.Commit();
}

// ---------------------------------------------------------------- locations for maps and grids

namespace {

// The condition on the location "l" for one extent: its lower or upper x and its lower or
// upper y within the extent, each lower bound inclusive and each upper bound exclusive. The
// bounds are the parameters first to first + 3 (x min, x max, y min, y max), bound as they
// are: written into the text with two decimals they moved by up to half a kilometre in
// degrees: a small extent found nothing, a larger one took in plots beyond its edge.
QString MeetsExtent(int first)
{
    // Each parameter number occurs twice in the text but is bound once, so an extent costs four
    // parameters; first = 5 uses ?5 to ?8. For an extent with x from 4 to 6, a box from 2 to 4
    // fails on both edges and so does one from 6 to 8, while a point at 4 passes by its Xmin and a
    // point at 6 by its Xmax.
    return QStringLiteral(
               "(((l.Xmin >= ?%1 AND l.Xmin < ?%2) OR (l.Xmax > ?%1 AND l.Xmax <= ?%2)) AND "
               "((l.Ymin >= ?%3 AND l.Ymin < ?%4) OR (l.Ymax > ?%3 AND l.Ymax <= ?%4)))")
        .arg(first)
        .arg(first + 1)
        .arg(first + 2)
        .arg(first + 3);
}

// Columns are read by position, so the select in GetLocations for TCoordinate entries has to keep
// the order listed below.
std::unique_ptr<TCoordinate> CoordinateOf(TDISQLite3Statement& st)
{
    // Columns: location id, plot observation id, Xmin, Ymin, WKT, EPSG, uncertainty.
    auto c = std::make_unique<TCoordinate>();
    c->GID = st.Column_Int64(0);
    c->PlotObservationID = st.Column_Int64(1);
    c->X = st.Column_Double(2);
    c->Y = st.Column_Double(3);
    c->WKT = st.Column_Str(4);
    c->EPSG = st.Column_IsNull(5) ? -1 : st.Column_Int(5);
    c->Uncertainty = st.Column_IsNull(6) ? -1 : st.Column_Int(6);
    // The lower corner of the box stands in for the centroid when the location has no WKT.
    c->XCentroid = c->X;
    c->YCentroid = c->Y;
    if (!c->WKT.isEmpty()) CoordinateConversion::WktCentroid(c->WKT, c->XCentroid, c->YCentroid);
    return c;
}

// The filters shared by the GetAllLocations variants that list TCoordinate entries.
QString LocationFilter(bool europe, const QString& excluded)
{
    // The constant condition lets every later part, here and in the callers, start with AND
    // whether or not a filter was added.
    QString where = QStringLiteral(" WHERE 1");
    if (europe)
        where += QStringLiteral(" AND Xmin > -20 AND Xmin < 45 AND Ymin > 20 AND Ymin < 65");
    // The text is parsed into numbers and written out again, so nothing but ids gets into the SQL.
    // An empty list excludes nothing.
    const auto ids = sqlite::ParseIdList(excluded, Qt::SkipEmptyParts);
    if (!ids)
        throw std::invalid_argument(
            QStringLiteral("Invalid location id list: '%1'").arg(excluded).toStdString());
    if (!ids->empty()) where += QStringLiteral(" AND ID NOT IN (%1)").arg(sqlite::IdList(*ids));
    return where;
}

// Expects the columns ID, WKT, EPSG, Xmin, Ymin in this order and appends to the list without
// clearing it. Centroid, observation id and uncertainty are not set here, unlike in CoordinateOf.
void ReadAllLocations(TDISQLite3Database& db, const QString& sql,
                      TOwnedList<TCoordinate>& coordinates)
{
    Statement st = db.Prepare(sql);
    while (st->Step() == PlotRow) {
        auto c = std::make_unique<TCoordinate>();
        c->GID = st->Column_Int64(0);
        c->WKT = st->Column_Str(1);
        c->EPSG = st->Column_IsNull(2) ? -1 : st->Column_Int(2);
        c->X = st->Column_Double(3);
        c->Y = st->Column_Double(4);
        coordinates.push_back(std::move(c));
    }
}

// The points of the grid distribution tools for the locations the statement lists (id, Xmin,
// Ymin, taken as degrees); with grid codes each new 10-km cell code is added once.
void ReadGridPoints(TDISQLite3Database& db, const QString& sql, TOwnedList<TTrimmapsPlot>& plots,
                    QStringList* gridCodes)
{
    Statement st = db.Prepare(sql);
    std::vector<qint64> ids;
    std::vector<double> xs, ys;
    while (st->Step() == PlotRow) {
        const double x = st->Column_Double(1);
        const double y = st->Column_Double(2);
        // Skipping happens before any of the three vectors grows, so index i means the same
        // location in each of them.
        if (x >= 80 || y <= 0) continue;
        ids.push_back(st->Column_Int64(0));
        xs.push_back(x);
        ys.push_back(y);
    }
    if (ids.empty()) return;
    const gis::Transformation toEtrs(gis::CoordinateSystem::FromEpsg(4326),
                                     gis::CoordinateSystem::FromEpsg(3035));
    // Converts all points in one call and in place: from here on xs and ys hold metres instead of
    // degrees.
    toEtrs.Apply(xs, ys);
    // Starting from the codes already in the list keeps a second call with the same list from
    // adding them again. The set serves the lookup, while the list keeps the order in which codes
    // were first met.
    QSet<QString> known(gridCodes ? QSet<QString>(gridCodes->begin(), gridCodes->end())
                                  : QSet<QString>());
    for (size_t i = 0; i < ids.size(); ++i) {
        auto p = std::make_unique<TTrimmapsPlot>();
        p->ID = ids[i];
        p->PlotCode = QStringLiteral("P_%1").arg(ids[i]);
        p->X = int(std::floor(xs[i]));
        p->Y = int(std::floor(ys[i]));
        // Each part is the 10-km cell number padded to three digits: x = 4321987 and y = 3210123
        // give 432 and 321, so "432321". Without the padding, x cell 98 would give a shorter code
        // instead of "098" followed by the y part.
        p->Grid10km = QStringLiteral("%1%2")
                          .arg(qint64(std::floor(xs[i] / 10000.0)), 3, 10, QLatin1Char('0'))
                          .arg(qint64(std::floor(ys[i] / 10000.0)), 3, 10, QLatin1Char('0'));
        p->Source = 1;
        p->Used = false;
        if (gridCodes && !known.contains(p->Grid10km)) {
            known.insert(p->Grid10km);
            gridCodes->append(p->Grid10km);
        }
        plots.push_back(std::move(p));
    }
}

}  // namespace

// Collects the ids of plot observations located in at least one of the extents, within the
// selected datasets and, if set, the current project. When a temporary selection exists, the
// search stays inside it. The result goes to TempAddPlotObservationIDs instead of back to the
// caller.
void TmodDb::GetLocations(const TOwnedList<TExtent>& aExtents)
{
    const std::vector<qint64> datasets = ParseDatasetIds(FMainWindow.SelectedDatasets());
    // A dataset in several projects gives a row for each of them, which DISTINCT folds into one.
    // The LEFT JOIN keeps datasets that belong to no project as long as no project condition
    // follows.
    QString sql = QStringLiteral(
        "SELECT DISTINCT o.ID FROM Locations l JOIN Plots p ON p.LocationID = l.ID "
        "JOIN PlotObservations o ON o.PlotID = p.ID JOIN Datasets d ON d.ID = p.DatasetID "
        "LEFT JOIN ProjectDatasets pd ON pd.DatasetID = d.ID");
    if (TempCount() > 0) sql += QStringLiteral(" JOIN mem._plotobservations s ON s.id = o.ID");
    sql += QStringLiteral(" WHERE d.ID IN (%1)").arg(sqlite::IdList(datasets));
    const qint64 parameters = qint64(aExtents.size()) * 4;
    // The argument -1 only reads the limit and leaves it unchanged. With a limit of 999, for
    // example, 249 extents (996 parameters) pass and 250 (1000) throw.
    if (parameters > sqlite3_limit(DBMain.Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1))
        throw std::invalid_argument(QStringLiteral("Too many extents (%1) to search at once")
                                        .arg(aExtents.size())
                                        .toStdString());
    QStringList meets;
    // Extent i owns parameters 4i + 1 to 4i + 4, so the third extent uses 9 to 12. The binding
    // loop below has to follow the same numbering.
    for (int i = 0; i < int(aExtents.size()); ++i) meets << MeetsExtent(4 * i + 1);
    // Without extents the condition is false, so nothing is found; leaving it out would select
    // every observation of the datasets.
    sql += meets.isEmpty() ? QStringLiteral(" AND 0")
                           : QStringLiteral(" AND (%1)").arg(meets.join(QStringLiteral(" OR ")));
    const int project = FMainWindow.Project();
    if (project > 0) sql += QStringLiteral(" AND pd.ProjectID = %1").arg(project);
    TArrayOfInt64 ids;
    Statement st = DBMain.Prepare(sql);
    for (int i = 0; i < int(aExtents.size()); ++i) {
        const TExtentRecord& e = aExtents[size_t(i)]->Extent;
        st->Bind_Double(4 * i + 1, e.XMin);
        st->Bind_Double(4 * i + 2, e.XMax);
        st->Bind_Double(4 * i + 3, e.YMin);
        st->Bind_Double(4 * i + 4, e.YMax);
    }
    while (st->Step() == PlotRow) ids.append(st->Column_Int64(0));
    // The statement may be joined to mem._plotobservations, so it is finished before the ids are
    // handed over.
    st.reset();
    TempAddPlotObservationIDs(ids, true);
}

// Adds one entry per plot observation that is not deleted, so a location shared by several
// observations appears several times. A temporary selection replaces the dataset filter; the two
// are not combined.
void TmodDb::GetLocations(TOwnedList<TCoordinate>& aCoordinates)
{
    QString sql = QStringLiteral(
        "SELECT l.ID, o.ID, l.Xmin, l.Ymin, l.WKT, l.EPSG, p.LocationUncertainty "
        "FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID "
        "JOIN Locations l ON l.ID = p.LocationID WHERE o.Deleted ISNULL");
    if (TempCount() > 0)
        sql += QStringLiteral(" AND o.ID IN (SELECT id FROM mem._plotobservations)");
    else
        sql += QStringLiteral(" AND p.DatasetID IN (%1)")
                   .arg(sqlite::IdList(ParseDatasetIds(FMainWindow.SelectedDatasets())));
    Statement st = DBMain.Prepare(sql + QStringLiteral(" ORDER BY o.ID"));
    while (st->Step() == PlotRow) aCoordinates.push_back(CoordinateOf(*st));
}

void TmodDb::GetAllLocations(TOwnedList<TCoordinate>& aCoordinates, bool aEurope,
                             const QString& aExcluded)
{
    ReadAllLocations(DBMain,
                     QStringLiteral("SELECT ID, WKT, EPSG, Xmin, Ymin FROM Locations") +
                         LocationFilter(aEurope, aExcluded) + QStringLiteral(" ORDER BY ID"),
                     aCoordinates);
}

// The extra condition is joined with AND straight after LocationFilter, which relies on that
// function returning a WHERE clause even when it filters nothing.
void TmodDb::GetAllLocationsEUNISForest(TOwnedList<TCoordinate>& aCoordinates, bool aEurope,
                                        const QString& aExcluded)
{
    // The table lists plots (it matches Plots.ID) under the column name PlotObservationID.
    ReadAllLocations(DBMain,
                     QStringLiteral("SELECT ID, WKT, EPSG, Xmin, Ymin FROM Locations") +
                         LocationFilter(aEurope, aExcluded) +
                         QStringLiteral(" AND ID IN (SELECT LocationID FROM Plots WHERE ID IN "
                                        "(SELECT PlotObservationID FROM _EUNIS_Forest_Plots)) "
                                        "ORDER BY ID"),
                     aCoordinates);
}

void TmodDb::GetAllLocations(TOwnedList<TTrimmapsPlot>& aPlots)
{
    ReadGridPoints(DBMain, QStringLiteral("SELECT ID, Xmin, Ymin FROM Locations ORDER BY ID"),
                   aPlots, nullptr);
}

// Locations south of 31 degrees are left out in the query, on top of the limits ReadGridPoints
// applies. New grid codes are added to those already in aGridCodes.
void TmodDb::GetAllLocations(TOwnedList<TTrimmapsPlot>& aPlots, QStringList& aGridCodes)
{
    ReadGridPoints(DBMain,
                   QStringLiteral("SELECT ID, Xmin, Ymin FROM Locations WHERE Ymin >= 31 "
                                  "ORDER BY ID"),
                   aPlots, &aGridCodes);
}

void TmodDb::GetAllLocations(TOwnedList<TTrimmapsPlot>& aPlots, QStringList& aGridCodes,
                             const QString& aHabitatType)
{
    // The load has to come before the query below, which keeps only locations with an observation
    // listed in mem._plotobservations.
    LoadSelectedPlotObservations(OpenDatabaseName(), aHabitatType + QStringLiteral("__"));
    FMainWindow.UpdateStatusSelectedObservations();
    ReadGridPoints(DBMain,
                   QStringLiteral("SELECT ID, Xmin, Ymin FROM Locations WHERE Ymin >= 31 AND "
                                  "ID IN (SELECT p.LocationID FROM Plots p JOIN PlotObservations "
                                  "o ON o.PlotID = p.ID JOIN mem._plotobservations s ON s.id = "
                                  "o.ID) ORDER BY ID"),
                   aPlots, &aGridCodes);
}

// All outputs stay 0 when there is no DATE field or no matching observation. The inner joins limit
// years and extent alike to listed observations that have both a location and a DATE value.
void TmodDb::GetMetadataDistribution(int& aFirstYear, int& aLastYear, double& aXmin,
                                     double& aXmax, double& aYmin, double& aYmax)
{
    aFirstYear = aLastYear = 0;
    aXmin = aXmax = aYmin = aYmax = 0;
    const int dateField = GetFieldID(QStringLiteral("DATE"), 1);
    if (dateField < 0) return;
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT MIN(h.ValueFloat), MAX(h.ValueFloat), MIN(l.Xmin), MAX(l.Xmax), MIN(l.Ymin), "
        "MAX(l.Ymax) FROM mem._plotobservations s JOIN PlotObservations o ON o.ID = s.id "
        "JOIN Plots p ON p.ID = o.PlotID JOIN Locations l ON l.ID = p.LocationID "
        "JOIN PlotObservationHeaderData h ON h.PlotObservationID = o.ID AND h.FieldID = ?"));
    st->Bind_Int(1, dateField);
    // An aggregate without GROUP BY returns a row even when nothing matches, with NULL in its
    // columns, so the NULL test is what detects an empty result.
    if (st->Step() != PlotRow || st->Column_IsNull(0)) return;
    // The dates are held as Julian day numbers, so the smallest and largest number give the first
    // and last year; 2451545, for instance, falls in 2000.
    aFirstYear = QDateFromDateTime(JulianDayToDate(st->Column_Double(0))).year();
    aLastYear = QDateFromDateTime(JulianDayToDate(st->Column_Double(1))).year();
    aXmin = st->Column_Double(2);
    aXmax = st->Column_Double(3);
    aYmin = st->Column_Double(4);
    aYmax = st->Column_Double(5);
}

// ---------------------------------------------------------------- countries

void TmodDb::GetCountries(QMap<QString, int>& aCountries)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT Description1, ID FROM LookupData WHERE LookupTableID = 3"));
    while (st->Step() == PlotRow) aCountries.insert(st->Column_Str(0), st->Column_Int(1));
}

// Counts observations per country code, leaving out deleted and synoptic ones. Countries without a
// counted observation do not appear, since the rows start from the header values.
void TmodDb::GetCountsPerCountry(TOwnedList<TCountry>& aCountries, int aProjectID)
{
    ui::WaitCursor wait;
    QString sql = QStringLiteral(
        "SELECT ld.Code, ld.Description1, COUNT(*) FROM PlotObservationHeaderData h "
        "JOIN LookupData ld ON ld.ID = h.LookupDataID JOIN PlotObservations o ON o.ID = "
        "h.PlotObservationID JOIN Plots p ON p.ID = o.PlotID JOIN Datasets d ON d.ID = "
        "p.DatasetID WHERE h.FieldID = 2 AND o.Synoptic = 0 AND o.Deleted ISNULL");
    const PIndex node = FMainWindow.CurrentIndexData();
    // Without a current node, or with the database node itself, all dataset groups are counted;
    // any deeper node narrows the count to its group.
    if (node && node->Level != itDatabase)
        sql += QStringLiteral(" AND d.DatasetGroupID = %1").arg(node->DatasetGroupID);
    // A subquery is used instead of a join so that the project table cannot multiply the rows and
    // raise COUNT(*). A project id of 0 or less means no project filter.
    if (aProjectID > 0)
        sql += QStringLiteral(
                   " AND d.ID IN (SELECT DatasetID FROM ProjectDatasets WHERE ProjectID = %1)")
                   .arg(aProjectID);
    sql += QStringLiteral(" GROUP BY ld.Code ORDER BY ld.Description1");
    Statement st = DBMain.Prepare(sql);
    while (st->Step() == PlotRow) {
        auto c = std::make_unique<TCountry>();
        // The code is cut only after the grouping, which uses the full code: "ABC" and "ABD" would
        // give two entries, both with the code "AB".
        c->Code = st->Column_Str(0).left(2);
        c->Name = st->Column_Str(1);
        c->Count = quint32(st->Column_Int64(2));
        aCountries.push_back(std::move(c));
    }
}
