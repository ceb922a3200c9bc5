// Plots and locations on a fixture project database: storing with the "no value" markers,
// reading back with the centre point, shared locations, detaching a location with its
// coordinate header values, the 5-km grid cells, refused geometry, the location lists of the
// map and grid tools, and the counts per country. The fixture's four plot observations lie in
// the Netherlands (WGS84): 1 and 2 in dataset 1, 3 and 4 in dataset 2, each on location n.
#include <limits>

#include "support/PlotDataCase.h"
#include "platform/gis/GisTypes.h"

namespace {

using plotdata::PlotDataCase;
// The largest 32-bit int. Passed in, it stands for a location or uncertainty that is not given.
// The lookups hand it back through integers and doubles alike, and a double holds it exactly, so
// plain equality works on coordinates too.
constexpr int NoValue = 2147483647;

// Fixture of all tests below. The searches read the ticked datasets, the project and the focused
// node from Main(), so SetUp puts these back to both datasets, project 0 (no restriction by
// project) and no node before each test.
class Plots : public PlotDataCase {
protected:
    void SetUp() override
    {
        PlotDataCase::SetUp();
        Main().SelectedDatasetsText = "1,2";
        Main().ProjectID = 0;
        Main().FocusedNode.reset();
        // Starts at zero so that a test can expect an exact number of status updates.
        Main().UpdateStatusCalls = 0;
    }
    // The current selection, ascending.
    static QList<qint64> Selected()
    {
        QList<qint64> ids;
        for (const QVariantList& r : Rows("SELECT id FROM mem._plotobservations ORDER BY id"))
            ids << r[0].toLongLong();
        return ids;
    }
    // Replaces the selection instead of adding to it. The tests rely on Select({}) emptying it,
    // because a selection left over from an earlier search narrows the next one.
    static void Select(const TArrayOfInt64& ids) { Db().TempAddPlotObservationIDs(ids, true); }
};

// Builds the list by hand because its elements are unique_ptrs, which cannot be copied out of an
// initializer list.
TOwnedList<TExtent> Extents(std::initializer_list<TExtentRecord> records)
{
    TOwnedList<TExtent> list;
    for (const TExtentRecord& r : records) list.push_back(std::make_unique<TExtent>(TExtent{r}));
    return list;
}

TEST_F(Plots, LocationStoredAndReadBackWithUncertaintyGridCellAndEpsg)
{
    const qint64 location = Db().StoreLocationRecord(28992, "POINT(155000 463000)");
    ASSERT_GT(location, 0);
    // A point has no width or height, so its minimum and maximum coincide on both axes.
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
    // A negative uncertainty is stored as NULL, and GetLocation reports that NULL as -1.
    // GetLocationID reports the same NULL as NoValue, so callers of the two must test for
    // different markers.
    Db().UpdatePlotRecord(plot, square, -5);
    Db().GetLocation(plot, epsg, uncertainty, wkt, x, y);
    EXPECT_EQ(epsg, 4326);
    EXPECT_EQ(uncertainty, -1);
    // Halfway between the stored bounds: (5 + 6) / 2 and (52 + 53) / 2.
    EXPECT_NEAR(x, 5.5, 1e-9);
    EXPECT_NEAR(y, 52.5, 1e-9);
    EXPECT_TRUE(Row("SELECT LocationUncertainty FROM Plots WHERE ID = ?", {plot})[0].isNull());

    Db().Add5kmgrid();
    // (5, 52) in EPSG 3035 is (3,977,921.18 m, 3,221,773.63 m) by PROJ's cs2cs: the cell's
    // lower-left corner in kilometres, a multiple of 5.
    const QVariantList cell =
        Row("SELECT X_5KM_ETRS, Y_5KM_ETRS FROM Locations WHERE ID = ?", {square});
    // Both figures are rounded down to a multiple of 5 km: 3977.92 gives 3975 and 3221.77 gives
    // 3220. The point used is the polygon's minimum corner; its centre lies half a degree further
    // north and east, in another cell.
    EXPECT_EQ(cell, (QVariantList{3975, 3220}));
    // Not degrees in the European range: no cell.
    EXPECT_TRUE(Row("SELECT X_5KM_ETRS FROM Locations WHERE ID = ?", {location})[0].isNull());
}

TEST_F(Plots, NoValueMarkersAndLookUpsOfMissingPlots)
{
    const qint64 plot = Db().StorePlotRecord(1, NoValue, NoValue);
    EXPECT_EQ(Row("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = ?", {plot}),
              (QVariantList{QVariant(), QVariant()}));
    // Start values that no expected result shares, so an output left unwritten shows up.
    qint64 location = -5;
    int uncertainty = -5;
    Db().GetLocationID(plot, location, uncertainty);
    // A plot without a location gives 0, whereas a plot that does not exist gives NoValue below.
    // Code that tests for only one of them misses the other case.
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
    // Without a location the EPSG argument keeps the caller's value, while the WKT is emptied and
    // the coordinates are set to NoValue. A caller cannot take the EPSG code as a sign that a
    // location was found.
    EXPECT_EQ(epsg, 4242);
    EXPECT_TRUE(wkt.isEmpty());
    EXPECT_EQ(x, double(NoValue));
    EXPECT_EQ(y, double(NoValue));

    // 2^33 does not fit a 32-bit id, and cutting it down to its low 32 bits would give 0. The call
    // has to throw instead of storing such a changed id.
    EXPECT_THROW(Db().UpdatePlotRecord(plot, qint64(1) << 33, 5), std::range_error);
}

TEST_F(Plots, SameGeometryStoredOnceUnknownSystemEachTimeEmptyNotAtAll)
{
    const qint64 first = Db().StoreLocationRecord(4326, "POINT(5.1 52.2)");
    EXPECT_EQ(Db().StoreLocationRecord(4326, "POINT(5.1 52.2)"), first);
    // With -1 the coordinate system is unknown, and equal numbers then need not mean the same
    // place, so each call adds a row of its own.
    EXPECT_NE(Db().StoreLocationRecord(-1, "POINT(5.1 52.2)"),
              Db().StoreLocationRecord(-1, "POINT(5.1 52.2)"));
    // Counted after the inserts above, so that any difference comes from the empty geometry alone.
    const qint64 before = Count("SELECT COUNT(*) FROM Locations");
    EXPECT_EQ(Db().StoreLocationRecord(4326, ""), NoValue);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), before);
}

TEST_F(Plots, MalformedWktAndUnknownEpsgAreRefusedWithoutChange)
{
    const qint64 before = Count("SELECT COUNT(*) FROM Locations");
    EXPECT_THROW(Db().StoreLocationRecord(4326, "POINT(5.1"), gis::Error);
    // Written as try and catch because the message is checked as well as the type. ADD_FAILURE
    // reports the case in which nothing is thrown.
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
    // One live and one deleted coordinate value, as detaching the location has to remove both
    // kinds of row.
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
    // The location row must survive, since the other plot still refers to it; that plot also keeps
    // its own uncertainty of 10.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations WHERE ID = 1"), 1);
    EXPECT_EQ(Row("SELECT LocationID, LocationUncertainty FROM Plots WHERE ID = ?", {other}),
              (QVariantList{1, 10}));
    // Exactly two rows fewer, together with no coordinate values left, shows that the other header
    // values were not touched.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData"), headerRows - 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE FieldID IN (?, ?)",
                    {longitude, latitude}),
              0);
}

TEST_F(Plots, ExtentSearchReplacesTheSelectionWithinDatasetsProjectAndSelection)
{
    // The order is lower x, lower y, upper x, upper y.
    const TExtentRecord west{5.87, 52.04, 5.88, 52.05};   // locations 1 and 2
    const TExtentRecord east{5.91, 52.06, 5.92, 52.07};   // locations 3 and 4
    const TExtentRecord empty{10.0, 40.0, 11.0, 41.0};
    // A point on the right edge of an extent is found through its upper x only.
    const qint64 edge = Db().StoreLocationRecord(4326, "POINT(5.88 52.045)");
    Exec("UPDATE Plots SET LocationID = ? WHERE ID = 2", {edge});

    // Before is the selection in force when the search starts. Empty means no restriction;
    // otherwise only its members can be found. The search then leaves its result as the new
    // selection, even when nothing was found: {3} becomes empty in the third case.
    struct Case {
        const char* Name;
        TExtentRecord Extent;
        QString Datasets;
        int Project;
        TArrayOfInt64 Before;
        QList<qint64> Expected;
    } cases[] = {
        {"west", west, "1,2", 0, {}, {1, 2}},
        {"east", east, "1,2", 0, {}, {3, 4}},
        {"nothing there", empty, "1,2", 0, {3}, {}},
        {"ticked datasets only", east, "1", 0, {}, {}},
        {"within the selection", {5.0, 52.0, 6.0, 53.0}, "1,2", 0, {1, 3}, {1, 3}},
        {"project", {5.0, 52.0, 6.0, 53.0}, "1,2", 1, {}, {3, 4}},
    };
    Exec("INSERT INTO Projects (ID, Name) VALUES (1, 'Heath project')");
    // Project 1 holds dataset 2 only, so the wide extent finds 3 and 4 although both datasets are
    // ticked.
    Exec("INSERT INTO ProjectDatasets (ProjectID, DatasetID) VALUES (1, 2)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Select(c.Before);
        Main().SelectedDatasetsText = c.Datasets;
        Main().ProjectID = qint8(c.Project);
        Db().GetLocations(Extents({c.Extent}));
        EXPECT_EQ(Selected(), c.Expected);
        EXPECT_EQ(Db().TempCount(), c.Expected.size());
    }
    Main().ProjectID = 0;
    Main().SelectedDatasetsText = "1,2";
    // The last case left 3 and 4 selected, which would keep 1 and 2 out of the next result.
    Select({});
    // Several extents are joined: an observation needs to lie in just one of them.
    Db().GetLocations(Extents({west, east}));
    EXPECT_EQ(Selected(), (QList<qint64>{1, 2, 3, 4}));
    // The text has to be a list of dataset ids; anything else ends in an exception.
    Main().SelectedDatasetsText = "1) OR (1=1";
    EXPECT_THROW(Db().GetLocations(Extents({west})), std::runtime_error);
}

TEST_F(Plots, ExtentSearchTakesTheBoundsAsTheyAre)
{
    // Locations 1 (5.8712 52.0431) and 2 (5.8790 52.0465) lie some 650 m apart.
    const struct {
        const char* Name;
        TExtentRecord Extent;
        QList<qint64> Expected;
    } cases[] = {
        {"20 m around location 1", {5.8711, 52.0430, 5.8713, 52.0432}, {1}},
        {"location 2 only", {5.8750, 52.0450, 5.8799, 52.0499}, {2}},
        {"ending short of location 2", {5.8600, 52.0400, 5.8751, 52.0500}, {1}},
        {"beginning past location 1", {5.8749, 52.0400, 5.8800, 52.0500}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this, the second case would search only within the first one's result, {1}, and
        // find nothing.
        Select({});
        Db().GetLocations(Extents({c.Extent}));
        EXPECT_EQ(Selected(), c.Expected);
    }
}

TEST_F(Plots, LocatedObservationsOfTheSelectionOrOfTheTickedDatasets)
{
    Exec("UPDATE PlotObservations SET Deleted = 1 WHERE ID = 4");
    Exec("UPDATE Plots SET LocationUncertainty = NULL WHERE ID = 3");
    // Dataset 2 holds observations 3 and 4. With 4 deleted and nothing selected, only 3 remains,
    // and its NULL uncertainty comes back as -1.
    Main().SelectedDatasetsText = "2";
    TOwnedList<TCoordinate> list;
    Db().GetLocations(list);
    ASSERT_EQ(list.size(), 1u);
    const TCoordinate& c = *list[0];
    EXPECT_EQ(c.GID, 3);
    EXPECT_EQ(c.PlotObservationID, 3);
    EXPECT_DOUBLE_EQ(c.X, 5.9102);
    EXPECT_DOUBLE_EQ(c.Y, 52.0611);
    EXPECT_DOUBLE_EQ(c.XCentroid, 5.9102);
    EXPECT_DOUBLE_EQ(c.YCentroid, 52.0611);
    EXPECT_EQ(c.WKT, "POINT(5.91020000 52.06110000)");
    EXPECT_EQ(c.EPSG, 4326);
    EXPECT_EQ(c.Uncertainty, -1);

    // A selection takes the place of the ticked datasets: 1 is found although only dataset 2 is
    // ticked. Deleted observations stay out even when selected, so 4 is missing.
    Select({1, 4});
    list.clear();
    Db().GetLocations(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->PlotObservationID, 1);
    EXPECT_EQ(list[0]->Uncertainty, 10);
}

TEST_F(Plots, AllLocationsInEuropeLeavingOutListedIds)
{
    // Longitude 50 lies outside the European range, so this location appears only while the second
    // argument is false.
    const qint64 asia = Db().StoreLocationRecord(4326, "POINT(50 52)");
    const qint64 forest = Db().StoreLocationRecord(4326, "POINT(6 52)");
    const qint64 plot = Db().StorePlotRecord(1, forest, 5);
    // Makes this the one location that the forest variant returns.
    Exec("INSERT INTO _EUNIS_Forest_Plots (PlotObservationID) VALUES (?)", {plot});
    const auto ids = [](const TOwnedList<TCoordinate>& list) {
        QList<qint64> out;
        for (const auto& c : list) out << c->GID;
        return out;
    };
    TOwnedList<TCoordinate> list;
    Db().GetAllLocations(list, false, "");
    EXPECT_EQ(ids(list), (QList<qint64>{1, 2, 3, 4, asia, forest}));
    EXPECT_EQ(list[0]->WKT, "POINT(5.87120000 52.04310000)");
    EXPECT_EQ(list[0]->EPSG, 4326);
    EXPECT_DOUBLE_EQ(list[0]->X, 5.8712);
    EXPECT_DOUBLE_EQ(list[0]->Y, 52.0431);
    list.clear();
    // The ids listed are left out, and spaces after the commas are accepted. With the limit to
    // Europe on, the location at longitude 50 drops out too.
    Db().GetAllLocations(list, true, "1, 3");
    EXPECT_EQ(ids(list), (QList<qint64>{2, 4, forest}));
    list.clear();
    Db().GetAllLocationsEUNISForest(list, true, "");
    EXPECT_EQ(ids(list), (QList<qint64>{forest}));
    list.clear();
    try {
        Db().GetAllLocations(list, false, "1) OR (1=1");
        ADD_FAILURE() << "a text that is no id list reached the statement";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid location id list: '1) OR (1=1'");
    }
    // The refusal comes before any location has been added.
    EXPECT_TRUE(list.empty());
}

TEST_F(Plots, GridPointsInEqualAreaMetresWithTheirTenKilometreCells)
{
    // Expected figures: PROJ's cs2cs from EPSG:4326 to EPSG:3035 on the same points.
    Db().StoreLocationRecord(4326, "POINT(10 31)");   // 4321000, 890181.73
    Db().StoreLocationRecord(4326, "POINT(10 30)");   // 4321000, 781220.23: below 31
    Db().StoreLocationRecord(4326, "POINT(80 50)");   // longitude 80 or more: skipped
    Db().StoreLocationRecord(4326, "POINT(5 -1)");    // latitude 0 or less: skipped
    TOwnedList<TTrimmapsPlot> plots;
    Db().GetAllLocations(plots);
    // Four fixture locations and four new ones, less the two that are skipped.
    ASSERT_EQ(plots.size(), 6u);
    const TTrimmapsPlot& p = *plots[0];
    EXPECT_EQ(p.PlotCode, "P_1");
    EXPECT_EQ(p.X, 4037889);
    EXPECT_EQ(p.Y, 3222818);
    // Three digits of x and three of y in units of 10 km, rounded down: 4037889 gives 403 and
    // 3222818 gives 322.
    EXPECT_EQ(p.Grid10km, "403322");
    EXPECT_EQ(p.Source, 1);
    EXPECT_FALSE(p.Used);
    EXPECT_EQ(plots[2]->Grid10km, "404322");
    // The y part is padded to three digits: 781220 gives 78, written as 078.
    EXPECT_EQ(plots[5]->Grid10km, "432078");

    plots.clear();
    // The codes are both input and output. Entries already present stay in front and new cells are
    // appended once, so 404322 is not repeated. They do not filter the plots: five come back
    // because this variant drops only the point at latitude 30.
    QStringList codes{"404322"};
    Db().GetAllLocations(plots, codes);
    EXPECT_EQ(plots.size(), 5u);
    EXPECT_EQ(codes, (QStringList{"404322", "403322", "432089"}));

    // The habitat variant loads the stored selection "<code>__" first.
    Db().StoreSelectedPlotObservations("COPY", "9190__", {3});
    plots.clear();
    codes.clear();
    Db().GetAllLocations(plots, codes, "9190");
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0]->PlotCode, "P_3");
    EXPECT_EQ(codes, QStringList{"404322"});
    // Loading the stored selection also makes it the current one, which callers must expect as a
    // side effect.
    EXPECT_EQ(Selected(), QList<qint64>{3});
    EXPECT_EQ(Main().UpdateStatusCalls, 1);
}

TEST_F(Plots, DistributionMetadataOfTheSelection)
{
    // Starting at -1 shows that an empty selection writes zeros to all six outputs instead of
    // leaving them alone.
    int first = -1, last = -1;
    double xmin = -1, xmax = -1, ymin = -1, ymax = -1;
    Db().GetMetadataDistribution(first, last, xmin, xmax, ymin, ymax);
    EXPECT_EQ(std::vector<double>({double(first), double(last), xmin, xmax, ymin, ymax}),
              std::vector<double>(6, 0.0));
    Select({1, 3});
    Db().GetMetadataDistribution(first, last, xmin, xmax, ymin, ymax);
    // The years and the coordinate bounds span both selected observations: 2019 to 2020, and x
    // from 5.8712 of location 1 to 5.9102 of location 3.
    EXPECT_EQ(first, 2019);
    EXPECT_EQ(last, 2020);
    EXPECT_DOUBLE_EQ(xmin, 5.8712);
    EXPECT_DOUBLE_EQ(xmax, 5.9102);
    EXPECT_DOUBLE_EQ(ymin, 52.0431);
    EXPECT_DOUBLE_EQ(ymax, 52.0611);
}

TEST_F(Plots, CountsPerCountryCountEveryCountryRowOfLiveObservations)
{
    QMap<QString, int> countries;
    Db().GetCountries(countries);
    EXPECT_EQ(countries.value("Netherlands"), 266);
    // The map leads from country name to lookup id, which is the value stored in LookupDataID
    // below.
    const int germany = countries.value("Germany");
    ASSERT_GT(germany, 0);
    // Plot observation 1 moved to Germany with its former country kept as history; 2 is a
    // synoptic column, 4 is deleted.
    Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = 1 AND "
         "FieldID = 2");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (1, 2, ?)",
         {germany});
    Exec("UPDATE PlotObservations SET Synoptic = 1 WHERE ID = 2");
    Exec("UPDATE PlotObservations SET Deleted = 1 WHERE ID = 4");
    // Turns each country into one text, so that order, code, name and count are compared together.
    const auto counts = [](int project) {
        TOwnedList<TCountry> list;
        Db().GetCountsPerCountry(list, project);
        QStringList out;
        for (const auto& c : list) out << QString("%1 %2 %3").arg(c->Code, c->Name).arg(c->Count);
        return out;
    };
    // Observation 1 counts in both countries, as its deleted country row is still included. The
    // Netherlands thus has 1 and 3, while 2 and 4 drop out.
    EXPECT_EQ(counts(0), (QStringList{"DE Germany 1", "NL Netherlands 2"}));

    Exec("INSERT INTO Projects (ID, Name) VALUES (2, 'Heath project')");
    Exec("INSERT INTO ProjectDatasets (ProjectID, DatasetID) VALUES (2, 2)");
    // Project 2 covers dataset 2 only, where 3 is the one observation not deleted.
    EXPECT_EQ(counts(2), QStringList{"NL Netherlands 1"});

    TIndex node;
    // With project 0 the focused node decides what is counted. A dataset group gives the same
    // counts here as no node at all, while the selections level with group 0 gives an empty list.
    node.Level = itDatasetGroup;
    node.DatasetGroupID = int(Count("SELECT MIN(ID) FROM DatasetGroups"));
    Main().FocusedNode = node;
    EXPECT_EQ(counts(0), (QStringList{"DE Germany 1", "NL Netherlands 2"}));
    node.Level = itSelections;
    node.DatasetGroupID = 0;
    Main().FocusedNode = node;
    EXPECT_TRUE(counts(0).isEmpty());
}

}  // namespace
