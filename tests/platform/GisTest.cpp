// The GIS layer: WKT shapes, EPSG systems and point transformation. Expected figures of the
// transformations were produced by PROJ's cs2cs on the same points.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Shape.h"
#include "platform/gis/Transformation.h"

namespace {

// From and To are EPSG codes. Tolerance is an absolute difference in the unit of the target
// system, so it is 1e-9 degrees where To is 4326 and 1e-6 or 1e-4 metres where it is a projected
// grid.
struct TransformCase {
    int From;
    int To;
    double X;
    double Y;
    double ExpectedX;
    double ExpectedY;
    double Tolerance;
};

// x = longitude/easting, y = latitude/northing on both sides.
const TransformCase TransformCases[] = {
    {28992, 4326, 155000, 463000, 5.3872035084, 52.1551723012, 1e-9},  // grid origin
    {28992, 4326, 121000, 487000, 4.8879707648, 52.3698262098, 1e-9},
    {28992, 4326, 233000, 582000, 6.5549628929, 53.2189249810, 1e-9},
    {4326, 28992, 5.387, 52.155, 154986.0732, 462980.8301, 1e-4},
    {4326, 3035, 10, 52, 4321000, 3210000, 1e-6},  // the projection's centre
    {4326, 3035, 5.387, 52.155, 4005526.377720, 3237239.336704, 1e-6},
    {4326, 3857, 5.387, 52.155, 599678.096903, 6828200.109999, 1e-6},
    {4326, 3857, 151.2153, -33.8568, 16833210.196152, -4009589.934223, 1e-6},
    {3857, 4326, 599680.99, 6828048.57, 5.3870259891, 52.1541647930, 1e-9},
    {2154, 4326, 652000, 6862000, 2.3458119587, 48.8562481410, 1e-9},
};

class GisTransform : public testing::TestWithParam<TransformCase> {};

TEST_P(GisTransform, MatchesProjCommandLine)
{
    const TransformCase& c = GetParam();
    // Both axes go in and come out as x, y even for 4326, so a swap to latitude first would fail
    // the cases by far more than their tolerance.
    const gis::Transformation t(gis::CoordinateSystem::FromEpsg(c.From),
                                gis::CoordinateSystem::FromEpsg(c.To));
    const gis::Point p = t.Apply({c.X, c.Y});
    EXPECT_NEAR(p.X, c.ExpectedX, c.Tolerance);
    EXPECT_NEAR(p.Y, c.ExpectedY, c.Tolerance);

    // The array form writes its results over the coordinates it is given. It is compared without a
    // tolerance, because both forms must give the same doubles, not just close ones.
    std::vector<double> xs{c.X};
    std::vector<double> ys{c.Y};
    t.Apply(xs, ys);
    EXPECT_EQ(xs[0], p.X);
    EXPECT_EQ(ys[0], p.Y);
}

INSTANTIATE_TEST_SUITE_P(KnownPoints, GisTransform, testing::ValuesIn(TransformCases));

TEST(Gis, ArrayFormGivesTheSinglePointResultsOverTheWholeCountry)
{
    const gis::Transformation t(gis::CoordinateSystem::FromEpsg(28992),
                                gis::CoordinateSystem::FromEpsg(4326));
    std::vector<double> xs;
    std::vector<double> ys;
    // The steps give 20 values of x and 14 of y, 280 points in all. Every value is a whole number
    // that a double holds exactly, so the loops do reach 280000 and 625000.
    for (double x = -5000; x <= 280000; x += 15000)
        for (double y = 300000; y <= 625000; y += 25000) {
            xs.push_back(x);
            ys.push_back(y);
        }
    // Apply overwrites its arguments, so it gets copies; the untouched xs and ys are still needed
    // for the single-point calls below.
    std::vector<double> outX = xs;
    std::vector<double> outY = ys;
    t.Apply(outX, outY);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const gis::Point p = t.Apply({xs[i], ys[i]});
        // ASSERT ends the test at the first point that differs, so a general difference is
        // reported once and not 280 times.
        ASSERT_EQ(outX[i], p.X) << i;
        ASSERT_EQ(outY[i], p.Y) << i;
    }
}

TEST(Gis, EachThreadTransformsWithItsOwnProjObjects)
{
    const gis::Transformation t(gis::CoordinateSystem::FromEpsg(28992),
                                gis::CoordinateSystem::FromEpsg(4326));
    // Worked out on the main thread before the others start, then compared exactly with what each
    // of them gets from the same shared Transformation.
    const gis::Point expected = t.Apply({155000, 463000});
    // Sized before the threads start, so each one writes to its own element and the vector never
    // moves under them.
    std::vector<gis::Point> results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the rest may be
    // references, since the threads are joined before those variables go out of scope.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) results[i] = t.Apply({155000, 463000});
        });
    // The results may be read only after the joins, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& thread : threads) thread.join();
    for (const gis::Point& p : results) {
        EXPECT_EQ(p.X, expected.X);
        EXPECT_EQ(p.Y, expected.Y);
    }
}

TEST(Gis, TellsGeographicSystemsFromOthers)
{
    // A compound system goes by its horizontal part: 9518 is latitude and longitude with a height,
    // 7415 a projected grid with a height. 4978 shares the WGS 84 datum but is geocentric, with X,
    // Y and Z in metres, so it is not geographic.
    const std::pair<int, bool> cases[] = {{4326, true},  {4258, true},   {4979, true},
                                          {9518, true},  {28992, false}, {3035, false},
                                          {3857, false}, {7415, false},  {4978, false}};
    for (const auto& [code, geographic] : cases) {
        const auto cs = gis::CoordinateSystem::FromEpsg(code);
        EXPECT_EQ(cs.Epsg(), code);
        EXPECT_EQ(cs.IsGeographic(), geographic) << code;
    }
}

TEST(Gis, UnknownEpsgCodesAreNamed)
{
    // 6326 is the WGS 84 datum, not a coordinate system.
    for (int code : {99999, 0, -1, 6326}) {
        // Reaching ADD_FAILURE means that nothing was thrown. An exception of another type is not
        // caught here and fails the test as well.
        try {
            gis::CoordinateSystem::FromEpsg(code);
            ADD_FAILURE() << code;
        } catch (const gis::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown EPSG code: " + std::to_string(code));
        }
    }
}

TEST(Gis, PointsOutsideTheTransformationRaise)
{
    const gis::Transformation t(gis::CoordinateSystem::FromEpsg(4326),
                                gis::CoordinateSystem::FromEpsg(3857));
    try {
        // Latitude 95 lies beyond the pole. The single-point form names the coordinates in its
        // message, the array form below names the index.
        t.Apply({5, 95});
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot transform point (5, 95) from EPSG:4326 to EPSG:3857: "
                     "Invalid coordinate");
    }
    // Only the middle latitude, 91, is out of range, so the message says point 1, counted from
    // zero.
    std::vector<double> xs{5, 6, 7};
    std::vector<double> ys{52, 91, 52};
    try {
        t.Apply(xs, ys);
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot transform point 1 from EPSG:4326 to EPSG:3857: Invalid coordinate");
    }
    // Three x values against one y: arrays of different length are refused.
    std::vector<double> one{1};
    EXPECT_THROW(t.Apply(xs, one), gis::Error);
}

struct ShapeCase {
    const char* Wkt;
    gis::Extent Box;
    gis::Point Centre;
};

// The length and area weights work out as follows. The line gives x = (5 * 10 + 10 * 10) / 20 =
// 7.5; the L gives x = (3 * 12 + 1 * 8) / 20 = 2.2. The two equal squares have centres (1, 1) and
// (11, 1), so their common centre (6, 1) lies in neither. The Z of a point plays no part.
const ShapeCase ShapeCases[] = {
    {"POINT(155000 463000)", {155000, 463000, 155000, 463000}, {155000, 463000}},
    {"POINT Z (1.5 2.5 7)", {1.5, 2.5, 1.5, 2.5}, {1.5, 2.5}},
    {"MULTIPOINT((0 0),(2 4))", {0, 0, 2, 4}, {1, 2}},
    // Weighted by length: (5, 0) and (10, 5), ten units each.
    {"LINESTRING(0 0,10 0,10 10)", {0, 0, 10, 10}, {7.5, 2.5}},
    {"POLYGON((0 0,4 0,4 2,0 2,0 0))", {0, 0, 4, 2}, {2, 1}},
    // An L: 12 units around (3, 1) and 8 around (1, 4).
    {"POLYGON((0 0,6 0,6 2,2 2,2 6,0 6,0 0))", {0, 0, 6, 6}, {2.2, 2.2}},
    {"MULTIPOLYGON(((0 0,2 0,2 2,0 2,0 0)),((10 0,12 0,12 2,10 2,10 0)))", {0, 0, 12, 2}, {6, 1}},
};

class GisShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(GisShape, ExtentAndCentroid)
{
    const ShapeCase& c = GetParam();
    const gis::Shape shape = gis::Shape::FromWkt(QString::fromLatin1(c.Wkt));
    const gis::Extent box = shape.Extent();
    EXPECT_DOUBLE_EQ(box.XMin, c.Box.XMin);
    EXPECT_DOUBLE_EQ(box.YMin, c.Box.YMin);
    EXPECT_DOUBLE_EQ(box.XMax, c.Box.XMax);
    EXPECT_DOUBLE_EQ(box.YMax, c.Box.YMax);
    const gis::Point centre = shape.Centroid();
    // The extent consists of coordinates taken from the text, while the centroid comes from sums
    // and a division that may round, hence the small tolerance.
    EXPECT_NEAR(centre.X, c.Centre.X, 1e-12);
    EXPECT_NEAR(centre.Y, c.Centre.Y, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Wkt, GisShape, testing::ValuesIn(ShapeCases));

TEST(Gis, MalformedWktIsNamed)
{
    // A valid shape followed by more text is malformed too, even when that text is another valid
    // shape.
    const char* cases[] = {"POINT(1)",     "POLYGON((0 0,1 1",      "LINESTRING(0 0,1 1))",
                           "POINT(1 2) x", "POINT(1 2) POINT(3 4)", "",
                           "CIRCLE(1 2 3)"};
    for (const char* wkt : cases) {
        try {
            gis::Shape::FromWkt(QString::fromLatin1(wkt));
            ADD_FAILURE() << wkt;
        } catch (const gis::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Malformed WKT: ") + wkt);
        }
    }
    // The text has 9 + 120 = 129 characters; the message quotes the first 100 and then three dots,
    // so that a huge text cannot fill it.
    const QString longWkt = QStringLiteral("POLYGON((") + QString(120, QLatin1Char('1'));
    try {
        gis::Shape::FromWkt(longWkt);
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Malformed WKT: ") + longWkt.left(100) + QStringLiteral("..."));
    }
    try {
        // An empty point is valid WKT and parses; the expected message belongs to the centroid,
        // which it does not have.
        gis::Shape::FromWkt(QStringLiteral("POINT EMPTY")).Centroid();
        ADD_FAILURE();
    } catch (const gis::Error& e) {
        EXPECT_STREQ(e.what(), "Empty geometry has no centre: POINT EMPTY");
    }
}

}  // namespace
