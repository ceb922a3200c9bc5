/*
 * Polygon areas measured on the ellipsoid are summed per country, turned into plot densities and
 * matched to a colour class. GeodesicArea gives square metres, AddCountryArea adds them to the
 * country as km2, Density divides the count by that sum, and ClassOf finds the class of the
 * result. All shapes of a country must therefore be added before its density is read. The only
 * data kept here are the class tables, built on first use and returned by reference.
 */
#include "CountryMap.h"

#include <geodesic.h>
#include <ogr_geometry.h>

#include <cmath>
#include <limits>

#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Transformation.h"

namespace CountryMap {

namespace {

// Marks a class without an upper limit; Holds tests for it before it looks at HighIncluded.
constexpr double None = std::numeric_limits<double>::infinity();

}  // namespace

// A NaN fails the lower test and so belongs to no class, while an infinite value is held by a
// class without an upper limit.
bool Class::Holds(double v) const
{
    const bool above = LowIncluded ? v >= Low : v > Low;
    const bool below = High == None || (HighIncluded ? v <= High : v < High);
    return above && below;
}

// The two tables treat their limits differently: with sPlot a limit belongs to the class below it
// (10 gives index 3), otherwise to the class above it (5 gives index 3). Zero lies outside both.
const std::vector<Class>& DensityClasses(bool sPlot)
{
    static const std::vector<Class> splot{
        {"0 < density <= 0.01", QColor(218, 255, 218), 0, false, 0.01, true},
        {"0.01 < density <= 0.1", QColor(204, 230, 204), 0.01, false, 0.1, true},
        {"0.1 < density <= 1", QColor(153, 204, 153), 0.1, false, 1, true},
        {"1 < density <= 10", QColor(102, 179, 102), 1, false, 10, true},
        {"10 < density <= 100", QColor(51, 153, 51), 10, false, 100, true},
        {"density > 100", QColor(0, 128, 0), 100, false, None, false},
    };
    static const std::vector<Class> other{
        {"0 < density < 0.05", QColor(218, 255, 218), 0, false, 0.05, false},
        {"0.05 <= density < 0.5", QColor(204, 230, 204), 0.05, true, 0.5, false},
        {"0.5 <= density < 5", QColor(153, 204, 153), 0.5, true, 5, false},
        {"5 <= density < 50", QColor(102, 179, 102), 5, true, 50, false},
        {"density >= 50", QColor(51, 153, 51), 50, true, None, false},
    };
    return sPlot ? splot : other;
}

const std::vector<Class>& CountClasses()
{
    // Each limit belongs to the class below it, so that no count falls between classes.
    static const std::vector<Class> classes{
        {"0 < count <= 100", QColor(204, 230, 204), 0, false, 100, true},
        {"100 < count <= 1000", QColor(153, 204, 153), 100, false, 1000, true},
        {"1000 < count <= 10000", QColor(102, 179, 102), 1000, false, 10000, true},
        {"10000 < count <= 100000", QColor(51, 153, 51), 10000, false, 100000, true},
        {"count > 100000", QColor(0, 128, 0), 100000, false, None, false},
    };
    return classes;
}

// The first match wins, so the order of the table would decide if classes overlapped. A value of 0
// gives -1 with the tables above.
int ClassOf(const std::vector<Class>& classes, double value)
{
    for (std::size_t i = 0; i < classes.size(); ++i)
        if (classes[i].Holds(value)) return int(i);
    return -1;
}

double GeodesicArea(const gis::Geometry& polygon, int epsg)
{
    if (polygon.Type() != gis::GeometryType::Polygon || polygon.IsEmpty()) return 0;
    gis::Geometry degrees = polygon;
    // A system number of 0 or less is taken to mean that the coordinates are in degrees already.
    if (epsg > 0 && epsg != 4326)
        degrees = polygon.Transformed(gis::Transformation(gis::CoordinateSystem::FromEpsg(epsg),
                                                          gis::CoordinateSystem::FromEpsg(4326)));
    geod_geodesic g;
    // Equatorial radius in metres and flattening of the WGS84 ellipsoid.
    geod_init(&g, 6378137, 1 / 298.257223563);
    const auto ringArea = [&g](const OGRLinearRing& ring) {
        std::vector<double> lat, lon;
        for (int k = 0; k < ring.getNumPoints(); ++k) {
            // X is the longitude and Y the latitude; geod_polygonarea expects the latitudes first.
            lon.push_back(ring.getX(k));
            lat.push_back(ring.getY(k));
        }
        // The closing vertex repeats the first one.
        if (lat.size() > 1 && lat.front() == lat.back() && lon.front() == lon.back()) {
            lat.pop_back();
            lon.pop_back();
        }
        double area = 0, perimeter = 0;
        geod_polygonarea(&g, lat.data(), lon.data(), int(lat.size()), &area, &perimeter);
        // The sign of the area depends on the direction in which the ring runs, so it is dropped;
        // holes are subtracted explicitly below.
        return std::abs(area);
    };
    const auto polygonArea = [&ringArea](const OGRPolygon& p) {
        if (p.IsEmpty()) return 0.0;
        double area = ringArea(*p.getExteriorRing());
        for (int k = 0; k < p.getNumInteriorRings(); ++k) area -= ringArea(*p.getInteriorRing(k));
        return area;
    };
    const auto ogr = degrees.ToOgr();
    double total = 0;
    // A multipolygon adds up its parts, each with its own holes taken off.
    if (const auto* multi = dynamic_cast<const OGRMultiPolygon*>(ogr.get())) {
        for (const OGRPolygon* p : *multi) total += polygonArea(*p);
    } else if (const auto* single = dynamic_cast<const OGRPolygon*>(ogr.get())) {
        total = polygonArea(*single);
    }
    return total;
}

TCountry* FindCountry(const TOwnedList<TCountry>& countries, const QString& code)
{
    for (const auto& c : countries)
        if (c->Code == code) return c.get();
    return nullptr;
}

bool AddCountryArea(const TOwnedList<TCountry>& countries, const QString& code, double squareMetres)
{
    TCountry* country = FindCountry(countries, code);
    if (!country) return false;
    country->Area += squareMetres / 1'000'000;
    return true;
}

// With 1000 plots on 50000 km2 this is 1000 / 500 = 2. A country without area gets 0, which
// ClassOf puts in no class.
double Density(const TCountry& country)
{
    return country.Area > 0 ? country.Count / (country.Area * 0.01) : 0;
}

}  // namespace CountryMap
