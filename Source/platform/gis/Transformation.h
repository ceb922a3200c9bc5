#pragma once
// Transformation of points between two coordinate systems.

#include <span>

#include "CoordinateSystem.h"
#include "GisTypes.h"

namespace gis {

// Moves points from a source to a target system, x = longitude/easting and
// y = latitude/northing on both sides. The PROJ objects behind it are made once per thread
// and source/target pair and reused for every point.
class Transformation {
public:
    // Throws gis::Error when no transformation between the two systems exists.
    Transformation(const CoordinateSystem& source, const CoordinateSystem& target);

    const CoordinateSystem& Source() const { return FSource; }
    const CoordinateSystem& Target() const { return FTarget; }

    // Throws gis::Error "Cannot transform point (x, y) from EPSG:a to EPSG:b: <reason>" for a
    // point outside what the transformation can handle.
    Point Apply(Point point) const;
    // Transforms the points (x[i], y[i]) in place; both spans must be of one length. On a point
    // that cannot be transformed it throws gis::Error naming the point's index; the points are
    // then partly transformed.
    void Apply(std::span<double> x, std::span<double> y) const;

private:
    CoordinateSystem FSource;
    CoordinateSystem FTarget;
};

// The extent in the target system that holds the source extent: its edges are sampled, so that
// curved edges (a projected box seen in degrees) are held too. Points that cannot be
// transformed are left out; throws gis::Error when none can.
Extent TransformExtent(const Extent& extent, const Transformation& transformation);

}  // namespace gis
