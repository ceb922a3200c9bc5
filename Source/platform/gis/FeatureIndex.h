#pragma once
// The shapes of a layer prepared for many spatial look-ups: an STR tree of their extents and
// GEOS prepared geometries, so that a look-up visits only the shapes near the geometry.

#include <vector>

#include "Geometry.h"

namespace gis {

class FeatureIndex {
public:
    // shapes: the geometries by shape index; empty ones are never found.
    explicit FeatureIndex(const std::vector<const Geometry*>& shapes);
    ~FeatureIndex();
    FeatureIndex(const FeatureIndex&) = delete;
    FeatureIndex& operator=(const FeatureIndex&) = delete;

    // The shapes whose interiors meet the geometry's interior (DE-9IM "T********"), in shape
    // order. Throws gis::Error for a geometry GEOS cannot take.
    std::vector<int> InteriorsMeet(const Geometry& geometry) const;

private:
    struct Data;
    Data* FData;
};

// The area within the distance (metres) of the geometry, in the geometry's system (EPSG). A
// projected system (or an unknown one, epsg 0) buffers in its own units; a geographic one through an azimuthal equidistant
// system centred on the geometry, so that the distance is metres on the ground at any latitude.
// Throws gis::Error when the geometry cannot be transformed or buffered.
Geometry BufferInMetres(const Geometry& geometry, int epsg, double metres);

}  // namespace gis
