// Coordinate conversion routines. Figures of transformed points were produced by PROJ's cs2cs
// on the same points.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "core/CoordinateConversion.h"
#include "platform/gis/GisTypes.h"
#include "support/LocaleScope.h"

namespace cc = CoordinateConversion;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

using testsupport::LocaleScope;

TEST(CoordinateConversion, AtlasBlockCodesFromDutchGridKilometres)
{
    struct Case {
        double X;
        double Y;
        const char* Dashed;
        const char* Plain;
    };
    // Input is in whole or fractional kilometres, and the fraction is dropped within a square:
    // 155.9, 463.9 gives the same code as 155, 463. The last two digits are row and column, with
    // rows counted from the north: block 32-34 starts at 155, 460, so row 2, column 1 is the
    // square at 155, 463.
    const Case cases[] = {
        {155, 463, "32-34-21", "323421"},
        {155.9, 463.9, "32-34-21", "323421"},
        {121.5, 487.2, "25-35-32", "253532"},
        {150, 612, "01-33-31", "013331"},  // northernmost band
        {10, 360, "53-37-51", "533751"},   // band whose sheets start west of the grid
        {155, 250, "00-**-**", "00****"},  // south of the sheet grid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cc::RDToAtlasBlockCode(c.X, c.Y, true), QLatin1String(c.Dashed)) << c.X;
        EXPECT_EQ(cc::RDToAtlasBlockCode(c.X, c.Y, false), QLatin1String(c.Plain)) << c.X;
    }
}

TEST(CoordinateConversion, AtlasBlockCodesNeedKilometresBelowAThousand)
{
    // Each pair breaks the limit in one coordinate only, so both need their own check. Exactly
    // 1000 is already refused.
    for (auto [x, y] : {std::pair{1000.0, 463.0}, {155.0, 1200.5}}) {
        try {
            cc::RDToAtlasBlockCode(x, y, true);
            ADD_FAILURE() << x << " " << y;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Assertion failed: atlas block codes need coordinates "
                                     "below 1000 km (%1, %2)")
                          .arg(x)
                          .arg(y));
        }
    }
}

TEST(CoordinateConversion, DutchGridCornersFromAtlasBlockCodes)
{
    struct Case {
        const char* Code;
        double X;
        double Y;
    };
    // The result is in metres and is the south-west corner of the smallest area used. Digits seven
    // and eight must come as a pair but do not move the corner, so 32342199 equals 323421. Codes
    // that cannot be read give -999 for both coordinates, and that includes the dashed form that
    // RDToAtlasBlockCode can produce.
    const Case cases[] = {
        {"323421", 155000, 463000},
        {"3234", 155000, 460000},  // the block's south-west corner
        {"32342199", 155000, 463000},
        {"253532", 121000, 487000},
        {"013331", 150000, 612000},
        {"533751", 10000, 360000},
        {"32-34-21", -999, -999},
        {"323", -999, -999},
        {"32342", -999, -999},    // square row without column
        {"3234211", -999, -999},  // seventh digit without eighth
        {"323421x9", -999, -999},
        {"3x3421", -999, -999},
        {"0034", -999, -999},  // no sheet 00
        {"", -999, -999},
    };
    for (const Case& c : cases) {
        // Starting at 1 shows that a rejected code really writes -999 instead of leaving the
        // outputs alone.
        double x = 1;
        double y = 1;
        cc::AtlasBlockCodeToRD(QLatin1String(c.Code), x, y);
        EXPECT_EQ(x, c.X) << c.Code;
        EXPECT_EQ(y, c.Y) << c.Code;
    }
}

TEST(CoordinateConversion, DegreesFromText)
{
    // Parsing depends on the locale, so it is pinned here; "52.5 30" is refused under the Dutch
    // one.
    const LocaleScope english{QLocale(QLocale::English)};
    // Parts add up as degrees + minutes/60 + seconds/3600: 52 30 36 is 52 + 0.5 + 0.01 = 52.51,
    // and 52.5 30 is 52.5 + 0.5 = 53. A minus sign covers the whole sum, so -5 30 is -5.5 and not
    // -4.5. Two or three numbers are required; anything else yields infinity, not an exception.
    const std::pair<const char*, double> cases[] = {
        {"52 30", 52.5},
        {"52\u00b030'", 52.5},
        {"52\u00b030'36''", 52.51},
        {"  52 30 36  ", 52.51},
        {"52.5 30", 53.0},
        {"N52:30", 52.5},
        {"-5 30", -5.5},  // west of Greenwich
        {"52", Inf},
        {"52.5", Inf},
        {"52 30 36 5", Inf},
        {"52..5 30", Inf},
        {"", Inf},
        {"abc", Inf},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ(cc::ParseDegreesText(QString::fromUtf8(text)), expected) << text;
    // The stray x is the 257th character, so a parser that looked at only the first 256 would
    // return 52.5.
    EXPECT_EQ(cc::ParseDegreesText(QStringLiteral("52 30 ") + QString(250, QLatin1Char(' ')) +
                                   QStringLiteral("x")),
              Inf);
}

TEST(CoordinateConversion, DegreesTextPartsFollowTheUsersNumberFormat)
{
    const LocaleScope dutch{QLocale(QLocale::Dutch)};
    EXPECT_DOUBLE_EQ(cc::ParseDegreesText(QStringLiteral("52 30")), 52.5);
    // "." is no decimal separator in Dutch, nor a thousands separator within a number.
    EXPECT_EQ(cc::ParseDegreesText(QStringLiteral("52.5 30")), Inf);
    // Here the dot sits where Dutch grouping would put it, so a lenient number conversion could
    // read 30500 minutes instead of refusing the text.
    EXPECT_EQ(cc::ParseDegreesText(QStringLiteral("52 30.500")), Inf);
    EXPECT_EQ(cc::ParseDegreesText(QStringLiteral("52\u00B030.500'")), Inf);
}

TEST(CoordinateConversion, TransformsByEpsgCode)
{
    struct Case {
        int From;
        int To;
        double X;
        double Y;
        double ExpectedX;
        double ExpectedY;
        double Tolerance;
    };
    // For EPSG:4326, X is longitude and Y latitude, also where the definition of the system lists
    // latitude first. Tolerances are in units of the target system: 1e-9 degrees is about 0.1 mm
    // on the ground. A tolerance of 0 demands that equal codes return the point unchanged to the
    // last bit.
    const Case cases[] = {
        {28992, 4326, 155000, 463000, 5.3872035084, 52.1551723012, 1e-9},
        {4326, 28992, 5.387, 52.155, 154986.0732, 462980.8301, 1e-4},
        {4326, 3035, 5.387, 52.155, 4005526.377720, 3237239.336704, 1e-6},
        {4326, 3857, 5.387, 52.155, 599678.096903, 6828200.109999, 1e-6},
        {2154, 4326, 652000, 6862000, 2.3458119587, 48.8562481410, 1e-9},
        {4326, 4326, 5.387, 52.155, 5.387, 52.155, 0},
        {99999, 99999, 1.25, -7.5, 1.25, -7.5, 0},  // equal codes never reach the GIS layer
    };
    for (const Case& c : cases) {
        double x = 0;
        double y = 0;
        cc::TransformEPSG(c.From, c.To, c.X, c.Y, x, y);
        EXPECT_NEAR(x, c.ExpectedX, c.Tolerance) << c.From << " " << c.To;
        EXPECT_NEAR(y, c.ExpectedY, c.Tolerance) << c.From << " " << c.To;
        // ToWGS84 has a fixed target, so only rows that end in 4326 apply to it.
        if (c.To == 4326) {
            cc::ToWGS84(c.From, c.X, c.Y, x, y);
            EXPECT_NEAR(x, c.ExpectedX, c.Tolerance);
            EXPECT_NEAR(y, c.ExpectedY, c.Tolerance);
        }
    }
}

TEST(CoordinateConversion, TransformationErrorsReachTheCaller)
{
    // These values must survive both failed calls below, since the outputs may be written only
    // after a transformation succeeds.
    double x = 3;
    double y = 4;
    try {
        cc::TransformEPSG(28992, 99999, 155000, 463000, x, y);
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_STREQ(e.what(), "Unknown EPSG code: 99999");
    }
    try {
        // Both codes are known here, but latitude 95 lies beyond the pole, so the error concerns
        // the point and names it with both systems.
        cc::TransformEPSG(4326, 28992, 5.387, 95, x, y);
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot transform point (5.387, 95) from EPSG:4326 to EPSG:28992: "
                     "Invalid coordinate");
    }
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

TEST(CoordinateConversion, CentreAndExtentOfWkt)
{
    struct Case {
        const char* Wkt;
        TExtentRecord Box;
        double X;
        double Y;
    };
    // Centroids are weighted by length or area, not averaged over vertices. The line has two
    // segments of length 10 with midpoints (5, 0) and (10, 5), giving (7.5, 2.5). The L shape
    // splits into area 12 around (3, 1) and area 8 around (1, 4), so x is (36 + 8) / 20 = 2.2. A
    // centroid can fall outside its shape, as it does there and between the two squares.
    const Case cases[] = {
        {"POINT(155000 463000)", {155000, 463000, 155000, 463000}, 155000, 463000},
        {"LINESTRING(0 0,10 0,10 10)", {0, 0, 10, 10}, 7.5, 2.5},
        {"POLYGON((0 0,6 0,6 2,2 2,2 6,0 6,0 0))", {0, 0, 6, 6}, 2.2, 2.2},
        {"MULTIPOLYGON(((0 0,2 0,2 2,0 2,0 0)),((10 0,12 0,12 2,10 2,10 0)))", {0, 0, 12, 2}, 6, 1},
        {"point(4.5 52.25)", {4.5, 52.25, 4.5, 52.25}, 4.5, 52.25},
    };
    for (const Case& c : cases) {
        TExtentRecord box{-1, -1, -1, -1};
        double x = -1;
        double y = -1;
        cc::WktCentroidExtent(QLatin1String(c.Wkt), box, x, y);
        EXPECT_DOUBLE_EQ(box.XMin, c.Box.XMin) << c.Wkt;
        EXPECT_DOUBLE_EQ(box.YMin, c.Box.YMin) << c.Wkt;
        EXPECT_DOUBLE_EQ(box.XMax, c.Box.XMax) << c.Wkt;
        EXPECT_DOUBLE_EQ(box.YMax, c.Box.YMax) << c.Wkt;
        EXPECT_NEAR(x, c.X, 1e-12) << c.Wkt;
        EXPECT_NEAR(y, c.Y, 1e-12) << c.Wkt;
        double cx = -1;
        double cy = -1;
        cc::WktCentroid(QLatin1String(c.Wkt), cx, cy);
        // Exact equality: both functions must give the same centroid, without even a rounding
        // difference.
        EXPECT_EQ(cx, x);
        EXPECT_EQ(cy, y);
    }
}

TEST(CoordinateConversion, WktWithoutPointLineOrPolygonLeavesTheOutputs)
{
    TExtentRecord box{1, 2, 3, 4};
    double x = 5;
    double y = 6;
    // An empty collection and a null string are no errors: the call returns normally and writes
    // nothing. Malformed text, tried further down, throws instead.
    cc::WktCentroidExtent(QStringLiteral("GEOMETRYCOLLECTION EMPTY"), box, x, y);
    cc::WktCentroidExtent(QString(), box, x, y);
    EXPECT_EQ(box.XMin, 1);
    EXPECT_EQ(box.YMax, 4);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    try {
        cc::WktCentroidExtent(QStringLiteral("POLYGON((0 0,1 0,1 1"), box, x, y);
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_STREQ(e.what(), "Malformed WKT: POLYGON((0 0,1 0,1 1");
    }
    EXPECT_EQ(x, 5);
    EXPECT_EQ(box.XMin, 1);
}

TEST(CoordinateConversion, ExtentMarginOnlyForProjectedSystems)
{
    const TExtentRecord box{150000, 460000, 160000, 470000};
    TExtentRecord widened;
    // False goes with a widened box: each side moves outwards by 5000, so XMin 150000 becomes
    // 145000 and XMax 160000 becomes 165000.
    EXPECT_FALSE(cc::ExtentWithMargin(gis::CoordinateSystem::FromEpsg(28992), box, widened));
    EXPECT_EQ(widened.XMin, 145000);
    EXPECT_EQ(widened.YMin, 455000);
    EXPECT_EQ(widened.XMax, 165000);
    EXPECT_EQ(widened.YMax, 475000);

    const TExtentRecord degrees{5.1, 52.0, 5.5, 52.3};
    // True goes with a geographic system, whose box is copied unchanged, as 5000 degrees would
    // make no sense. The record still holds the previous result, so all four sides must be
    // overwritten.
    EXPECT_TRUE(cc::ExtentWithMargin(gis::CoordinateSystem::FromEpsg(4326), degrees, widened));
    EXPECT_EQ(widened.XMin, 5.1);
    EXPECT_EQ(widened.YMin, 52.0);
    EXPECT_EQ(widened.XMax, 5.5);
    EXPECT_EQ(widened.YMax, 52.3);
}

TEST(CoordinateConversion, MilitaryGridReferencesToCellCentres)
{
    // The digits split evenly into easting and northing, and half a cell is added to reach the
    // centre. In 31UFT632809 square FT starts at 600000, 5700000; 632 and 809 stand for 63200 and
    // 80900, and adding 50 to each gives 663250, 5780950.
    struct Case {
        const char* Reference;
        double Lon;
        double Lat;
        int Precision;
    };
    // Cell centres transformed from the UTM zone by cs2cs.
    const Case cases[] = {
        {"31UFT6329080964", 5.3869978766, 52.1549984109, 1},  // 663290.5 5780964.5
        {"31uft6329080964", 5.3869978766, 52.1549984109, 1},
        {"31UFT632809", 5.3863994304, 52.1548801329, 50},        // 663250 5780950, a 100 m cell
        {"31UFT6380", 5.3898339235, 52.1507638676, 1000},        // 663500 5780500
        {"31UFT68", 5.4139260275, 52.1907400218, 10000},         // 665000 5785000
        {"31SEE0000005559", 3.0000058406, 39.7999994682, 1},     // row E of band S lies in T
        {"56HLH3490052288", 151.2152992000, -33.8568022688, 1},  // southern hemisphere
        {"32MNE5563644732", 9.5000037029, -0.5000031153, 1},     // just south of the equator
        {"33XWG1427883355", 15.6266905737, 78.2232002942, 1},    // band X, 72 to 84 degrees
    };
    for (const Case& c : cases) {
        double lon = 0;
        double lat = 0;
        int precision = 0;
        cc::NatoUTMToWGS84(QLatin1String(c.Reference), lon, lat, precision);
        EXPECT_NEAR(lon, c.Lon, 1e-9) << c.Reference;
        EXPECT_NEAR(lat, c.Lat, 1e-9) << c.Reference;
        EXPECT_EQ(precision, c.Precision) << c.Reference;
    }
}

TEST(CoordinateConversion, InvalidMilitaryGridReferencesLeaveTheOutputs)
{
    const char* cases[] = {
        "31UFT",               // five characters or fewer
        "31UFT6",              // no easting digits
        "31UIT68", "31IFT68",  // letters outside the sequences
        "31UFK68",             // row letter of another band
        "00UFT68", "61UFT68", "3UFT688", "31UFT6x",
    };
    for (const char* reference : cases) {
        // Invalid references are not reported by an exception, which would fail this test; the
        // outputs simply keep what the caller put in them.
        double lon = 7;
        double lat = 8;
        int precision = 9;
        cc::NatoUTMToWGS84(QLatin1String(reference), lon, lat, precision);
        EXPECT_EQ(lon, 7) << reference;
        EXPECT_EQ(lat, 8) << reference;
        EXPECT_EQ(precision, 9) << reference;
    }
}

}  // namespace
