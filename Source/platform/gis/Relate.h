#pragma once
// Spatial relations of two geometries by DE-9IM pattern (through GEOS).

#include <QString>

#include "Geometry.h"

namespace gis {

// The pattern read as the nine cells of the intersection matrix of a and b (interior,
// boundary, exterior of a against those of b; "T", "F", "*", "0", "1", "2"); a shorter pattern
// is padded with "*" to nine cells. "TFF*FF" holds when a lies within b's interior, "T" when
// the interiors share a point. Throws gis::Error for an empty geometry, a pattern longer than
// nine cells or holding another letter, and a geometry GEOS cannot take.
bool Relate(const Geometry& a, const Geometry& b, const QString& pattern);

// The pattern padded with "*" to nine cells; throws gis::Error as Relate does.
QString FullRelatePattern(const QString& pattern);

}  // namespace gis
