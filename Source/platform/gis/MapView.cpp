/*
 * Finds a view's scale by measuring a short horizontal line through its centre on the ellipsoid
 * and comparing a pixel's ground size with its screen size. An Error thrown on the way becomes 0,
 * which ViewScale passes on.
 */
#include "MapView.h"

#include <geodesic.h>

#include <cmath>

#include "CoordinateSystem.h"
#include "Transformation.h"

namespace gis {

namespace {

// Distance on the WGS 84 ellipsoid between two longitude/latitude points.
double GeodesicMetres(Point a, Point b)
{
    geod_geodesic ellipsoid;
    geod_init(&ellipsoid, 6378137, 1 / 298.257223563);
    double metres = 0;
    // geod_inverse takes latitude before longitude, hence Y before X.
    geod_inverse(&ellipsoid, a.Y, a.X, b.Y, b.X, &metres, nullptr, nullptr);
    return metres;
}

}  // namespace

double MetresPerPixel(const MapView& view)
{
    if (view.Epsg <= 0 || view.Size.isEmpty()) return 0;
    try {
        const double unitsPerPixel = 1.0 / view.PixelsPerUnitX();
        const Point centre{(view.Extent.XMin + view.Extent.XMax) / 2,
                           (view.Extent.YMin + view.Extent.YMax) / 2};
        // Ten pixels on either side of the centre, measured in degrees on the ellipsoid.
        const Point a{centre.X - 10 * unitsPerPixel, centre.Y};
        // The two points lie 20 pixels apart, hence the division by 20 below.
        const Point b{centre.X + 10 * unitsPerPixel, centre.Y};
        const auto system = CoordinateSystem::FromEpsg(view.Epsg);
        if (system.IsGeographic()) return GeodesicMetres(a, b) / 20;
        const Transformation toDegrees(system, CoordinateSystem::FromEpsg(4326));
        return GeodesicMetres(toDegrees.Apply(a), toDegrees.Apply(b)) / 20;
    } catch (const Error&) {
        return 0;
    }
}

double ViewScale(const MapView& view)
{
    const double ground = MetresPerPixel(view);
    if (ground <= 0) return 0;
    // An inch is 0.0254 metres: at 96 dpi and 10 ground metres per pixel the result is about 1 :
    // 37 795.
    const double screen = 0.0254 / view.Dpi;
    return screen / ground;
}

}  // namespace gis
