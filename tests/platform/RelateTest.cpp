// Spatial relations by DE-9IM pattern: a plot against a site polygon, with patterns shorter
// than nine cells padded with "*".
#include <gtest/gtest.h>

#include "platform/gis/Relate.h"

namespace {

struct RelateCase {
    const char* Plot;
    bool Within;     // "TFF*FF": the plot lies inside the site
    bool Interiors;  // "T": the interiors share a point
};

TEST(RelateTest, PlotsAgainstASiteAsInsidePartlyOutsideAndOnTheEdge)
{
    const gis::Geometry site =
        gis::Geometry::FromWkt("POLYGON((0 0, 2000 0, 2000 2000, 0 2000, 0 0))");
    const RelateCase cases[] = {
        {"POINT(1000 1000)", true, true},
        {"POLYGON((500 500, 1500 500, 1500 1500, 500 1500, 500 500))", true, true},
        {"POLYGON((1500 1500, 2500 1500, 2500 2500, 1500 2500, 1500 1500))", false, true},
        {"POINT(5000 5000)", false, false},
        {"POINT(2000 1000)", false, false},  // on the edge: no interior point shared
        {"POLYGON((2000 0, 3000 0, 3000 1000, 2000 1000, 2000 0))", false, false},  // touching
    };
    for (const RelateCase& c : cases) {
        const gis::Geometry plot = gis::Geometry::FromWkt(c.Plot);
        EXPECT_EQ(gis::Relate(plot, site, "TFF*FF"), c.Within) << c.Plot;
        EXPECT_EQ(gis::Relate(plot, site, "T"), c.Interiors) << c.Plot;
        // The padded pattern is the same relation.
        EXPECT_EQ(gis::Relate(plot, site, "TFF*FF***"), c.Within) << c.Plot;
    }
}

TEST(RelateTest, PatternsArePaddedAndCheckedBeforeUse)
{
    EXPECT_EQ(gis::FullRelatePattern("T"), "T********");
    EXPECT_EQ(gis::FullRelatePattern("tff*ff"), "TFF*FF***");
    EXPECT_EQ(gis::FullRelatePattern(""), "*********");
    const gis::Geometry point = gis::Geometry::MakePoint({1, 1});
    for (const char* bad : {"TFF*FF*****", "TX"}) {
        try {
            gis::Relate(point, point, bad);
            ADD_FAILURE() << bad;
        } catch (const gis::Error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString("Invalid DE-9IM pattern: ") + bad);
        }
    }
    EXPECT_THROW(gis::Relate(gis::Geometry(), point, "T"), gis::Error);
}

}  // namespace
