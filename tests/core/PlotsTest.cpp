// Plots and locations on a fixture project database: storing with the "no value" markers,
// reading back with the centre point, shared locations, detaching a location with its
// coordinate header values, the 5-km grid cells, and refused geometry.
#include <limits>

#include "PlotDataCase.h"
#include "platform/gis/GisTypes.h"

namespace {

using plotdata::PlotDataCase;
constexpr int NoValue = 2147483647;

class Plots : public PlotDataCase {};

TEST_F(Plots, LocationStoredAndReadBackWithUncertaintyGridCellAndEpsg)
{
    const qint64 location = Db().StoreLocationRecord(28992, "POINT(155000 463000)");
    ASSERT_GT(location, 0);
    EXPECT_EQ(Row("SELECT EPSG, Xmin, Xmax, Ymin, Ymax FROM Locations WHERE ID = ?", {location}),
              (QVariantList{28992, 155000.0, 155000.0, 463000.0, 463000.0}));
    const qint64 plot = Db().StorePlotRecord(1, location, 25);
    ASSERT_GT(plot, 0);

    int epsg = 0, uncertainty = 0;
    QString wkt;
    double x = 0, y = 0;
    Db().GetLocation(plot, epsg, uncertainty, wkt, x, y);
    EXPECT_EQ(epsg, 28992);
    EXPECT_EQ(uncertainty, 25);
    EXPECT_EQ(wkt, "POINT(155000 463000)");
    EXPECT_DOUBLE_EQ(x, 155000.0);
    EXPECT_DOUBLE_EQ(y, 463000.0);
    EXPECT_EQ(Db().GetSRID(plot), 28992);
    EXPECT_TRUE(Db().HasLocation(plot));

    // A polygon in degrees: extent stored, centre read back, 5-km cell filled.
    const qint64 square = Db().StoreLocationRecord(4326, "POLYGON((5 52,6 52,6 53,5 53,5 52))");
    EXPECT_EQ(Row("SELECT Xmin, Xmax, Ymin, Ymax FROM Locations WHERE ID = ?", {square}),
              (QVariantList{5.0, 6.0, 52.0, 53.0}));
    Db().UpdatePlotRecord(plot, square, -5);
    Db().GetLocation(plot, epsg, uncertainty, wkt, x, y);
    EXPECT_EQ(epsg, 4326);
    EXPECT_EQ(uncertainty, -1);
    EXPECT_NEAR(x, 5.5, 1e-9);
    EXPECT_NEAR(y, 52.5, 1e-9);
    EXPECT_TRUE(Row("SELECT LocationUncertainty FROM Plots WHERE ID = ?", {plot})[0].isNull());

    Db().Add5kmgrid();
    // (5, 52) in EPSG 3035 is (3,977,921.18 m, 3,221,773.63 m) by PROJ's cs2cs: the cell's
    // lower-left corner in kilometres, a multiple of 5.
    const QVariantList cell =
        Row("SELECT X_5KM_ETRS, Y_5KM_ETRS FROM Locations WHERE ID = ?", {square});
    EXPECT_EQ(cell, (QVariantList{3975, 3220}));
    // Not degrees in the European range: no cell.
    EXPECT_TRUE(Row("SELECT X_5KM_ETRS FROM Locations WHERE ID = ?", {location})[0].isNull());
}

TEST_F(Plots, NoValueMarkersAndLookUpsOfMissingPlots)
{
    const qint64 plot = Db().StorePlotRecord(1, NoValue, NoValue);
    EXPECT_EQ(Row("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = ?", {plot}),
              (QVariantList{QVariant(), QVariant()}));
    qint64 location = -5;
    int uncertainty = -5;
    Db().GetLocationID(plot, location, uncertainty);
    EXPECT_EQ(location, 0);
    EXPECT_EQ(uncertainty, NoValue);
    Db().GetLocationID(999999, location, uncertainty);
    EXPECT_EQ(location, NoValue);
    EXPECT_EQ(Db().GetLocationUncertainty(999999), NoValue);
    EXPECT_EQ(Db().GetSRID(plot), -1);
    EXPECT_FALSE(Db().HasLocation(plot));

    int epsg = 4242, u = 0;
    QString wkt = "x";
    double x = 0, y = 0;
    Db().GetLocation(plot, epsg, u, wkt, x, y);
    EXPECT_EQ(epsg, 4242);
    EXPECT_TRUE(wkt.isEmpty());
    EXPECT_EQ(x, double(NoValue));
    EXPECT_EQ(y, double(NoValue));

    EXPECT_THROW(Db().UpdatePlotRecord(plot, qint64(1) << 33, 5), std::range_error);
}

TEST_F(Plots, SameGeometryStoredOnceUnknownSystemEachTimeEmptyNotAtAll)
{
    const qint64 first = Db().StoreLocationRecord(4326, "POINT(5.1 52.2)");
    EXPECT_EQ(Db().StoreLocationRecord(4326, "POINT(5.1 52.2)"), first);
    EXPECT_NE(Db().StoreLocationRecord(-1, "POINT(5.1 52.2)"),
              Db().StoreLocationRecord(-1, "POINT(5.1 52.2)"));
    const qint64 before = Count("SELECT COUNT(*) FROM Locations");
    EXPECT_EQ(Db().StoreLocationRecord(4326, ""), NoValue);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), before);
}

TEST_F(Plots, MalformedWktAndUnknownEpsgAreRefusedWithoutChange)
{
    const qint64 before = Count("SELECT COUNT(*) FROM Locations");
    EXPECT_THROW(Db().StoreLocationRecord(4326, "POINT(5.1"), gis::Error);
    try {
        Db().StoreLocationRecord(999999, "POINT(5.1 52.2)");
        ADD_FAILURE() << "an unknown EPSG code was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown EPSG code 999999");
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), before);
}

TEST_F(Plots, DeleteLocationKeepsTheSharedRowAndRemovesCoordinateValues)
{
    // Plot 1 and a new plot share location 1; plot observation 1 has coordinate values.
    const qint64 other = Db().StorePlotRecord(1, 1, 10);
    const int longitude = int(Count("SELECT ID FROM Fields WHERE FieldName = 'LONGITUDE'"));
    const int latitude = int(Count("SELECT ID FROM Fields WHERE FieldName = 'LATITUDE'"));
    ASSERT_GT(longitude, 0);
    ASSERT_GT(latitude, 0);
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
         "VALUES (1, ?, 5.87)",
         {longitude});
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat, Deleted) "
         "VALUES (1, ?, 52.0, 1)",
         {latitude});
    const qint64 headerRows = Count("SELECT COUNT(*) FROM PlotObservationHeaderData");

    Db().DeleteLocation(1);
    EXPECT_EQ(Row("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = 1"),
              (QVariantList{QVariant(), QVariant()}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations WHERE ID = 1"), 1);
    EXPECT_EQ(Row("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = ?", {other}),
              (QVariantList{1, 10}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData"), headerRows - 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE FieldID IN (?, ?)",
                    {longitude, latitude}),
              0);
}

}  // namespace
