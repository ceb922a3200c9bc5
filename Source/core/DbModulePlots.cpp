// Plots and their locations: storing, reading back with the centre point, detaching a location
// with its coordinate header values, and the 5-km grid cells of the locations.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "CoordinateConversion.h"
#include "DbModule.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int Row = TDISQLite3Statement::StepRow;
constexpr int NoValue = std::numeric_limits<int>::max();

void BindUncertainty(TDISQLite3Statement& st, int index, int uncertainty)
{
    if (uncertainty < 0 || uncertainty == NoValue) st.Bind_Null(index);
    else st.Bind_Int(index, uncertainty);
}

void CheckInt32(qint64 id)
{
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        throw std::range_error("Id out of range: " + std::to_string(id));
}

// The id of the header field of that name (any letter case), -1 when the catalogue lacks it.
int HeaderFieldID(TDISQLite3Database& db, const QString& name)
{
    Statement st = db.Prepare(QStringLiteral(
        "SELECT ID FROM Fields WHERE FieldName = ? COLLATE NOCASE AND FieldDomainID = 1"));
    st->Bind_Str(1, name);
    int id = -1;
    while (st->Step() == Row) id = st->Column_Int(0);
    return id;
}

}  // namespace

qint64 TmodDb::StorePlotRecord(int aDatasetID, qint64 aLocationID, int aLocationUncertainty)
{
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO Plots (DatasetID, LocationID, LocationUncertainty) VALUES (?, ?, ?)"));
        st->Bind_Int(1, aDatasetID);
        if (aLocationID == NoValue) st->Bind_Null(2);
        else st->Bind_Int64(2, aLocationID);
        BindUncertainty(*st, 3, aLocationUncertainty);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        return -1;
    }
}

void TmodDb::UpdatePlotRecord(qint64 aPlotID, qint64 aLocationID, int aLocationUncertainty)
{
    CheckInt32(aPlotID);
    CheckInt32(aLocationID);
    if (aLocationID != NoValue) {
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

bool TmodDb::HasLocation(qint64 aPlotID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM Plots WHERE ID = ? AND LocationID IS NOT NULL"));
    st->Bind_Int64(1, aPlotID);
    return st->Step() == Row;
}

void TmodDb::GetLocationID(qint64 aPlotID, qint64& aLocationID, int& aUncertainty)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    aLocationID = NoValue;
    aUncertainty = NoValue;
    if (st->Step() != Row) return;
    aLocationID = st->Column_IsNull(0) ? 0 : st->Column_Int64(0);
    if (!st->Column_IsNull(1) && st->Column_Int(1) > 0) aUncertainty = st->Column_Int(1);
}

int TmodDb::GetLocationUncertainty(qint64 aPlotID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT LocationUncertainty FROM Plots WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    if (st->Step() != Row || st->Column_IsNull(0)) return NoValue;
    return st->Column_Int(0);
}

int TmodDb::GetSRID(qint64 aPlotID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.EPSG FROM Plots p JOIN Locations l ON l.ID = p.LocationID WHERE p.ID = ?"));
    st->Bind_Int64(1, aPlotID);
    if (st->Step() != Row || st->Column_IsNull(0)) return -1;
    return st->Column_Int(0);
}

void TmodDb::GetLocation(qint64 aPlotID, int& aEPSG, int& aUncertainty, QString& aWKT, double& x,
                         double& y)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.EPSG, p.LocationUncertainty, l.WKT FROM Plots p "
        "JOIN Locations l ON l.ID = p.LocationID WHERE p.ID = ?"));
    st->Bind_Int64(1, aPlotID);
    x = NoValue;
    y = NoValue;
    aWKT.clear();
    aUncertainty = -1;
    if (st->Step() != Row) return;
    aEPSG = st->Column_IsNull(0) ? -1 : st->Column_Int(0);
    if (!st->Column_IsNull(1)) aUncertainty = st->Column_Int(1);
    aWKT = st->Column_Str(2);
    if (!aWKT.isEmpty()) CoordinateConversion::WktCentroid(aWKT, x, y);
}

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
        const int fieldID = HeaderFieldID(DBMain, name);
        if (fieldID < 0) continue;
        del->Bind_Int(1, fieldID);
        del->Bind_Int64(2, aPlotID);
        del->StepAndReset();
    }
}

qint64 TmodDb::StoreLocationRecord(int aEPSG, const QString& aWKT)
{
    if (aWKT.isEmpty()) return NoValue;
    if (aEPSG != -1) {
        try {
            gis::CoordinateSystem::FromEpsg(aEPSG);
        } catch (const std::exception&) {
            throw std::invalid_argument(
                QStringLiteral("Unknown EPSG code %1").arg(aEPSG).toStdString());
        }
    }
    TExtentRecord extent;
    double cx = 0, cy = 0;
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
        st->Bind_Double(3, extent.XMin);
        st->Bind_Double(4, extent.XMax);
        st->Bind_Double(5, extent.YMin);
        st->Bind_Double(6, extent.YMax);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        Statement st =
            DBMain.Prepare(QStringLiteral("SELECT ID FROM Locations WHERE EPSG IS ? AND WKT = ?"));
        if (aEPSG == -1) st->Bind_Null(1);
        else st->Bind_Int(1, aEPSG);
        st->Bind_Str(2, aWKT);
        return st->Step() == Row ? st->Column_Int64(0) : NoValue;
    }
}

void TmodDb::Add5kmgrid()
{
    Statement sel = DBMain.Prepare(QStringLiteral(
        "SELECT ID, Xmin, Ymin FROM Locations WHERE Xmin > -20 AND Xmin < 45 AND Ymin > 20 "
        "AND Ymin < 65"));
    struct Cell {
        qint64 ID;
        double X, Y;
    };
    std::vector<Cell> cells;
    while (sel->Step() == Row)
        cells.push_back({sel->Column_Int64(0), sel->Column_Double(1), sel->Column_Double(2)});
    sqlite::Transaction transaction(DBMain);
    Statement upd = DBMain.Prepare(
        QStringLiteral("UPDATE Locations SET X_5KM_ETRS = ?, Y_5KM_ETRS = ? WHERE ID = ?"));
    for (const Cell& c : cells) {
        double x = 0, y = 0;
        CoordinateConversion::TransformEPSG(4326, 3035, c.X, c.Y, x, y);
        upd->Bind_Int64(1, qint64(std::trunc(x / 5000.0)) * 5);
        upd->Bind_Int64(2, qint64(std::trunc(y / 5000.0)) * 5);
        upd->Bind_Int64(3, c.ID);
        upd->StepAndReset();
    }
    transaction.Commit();
}
