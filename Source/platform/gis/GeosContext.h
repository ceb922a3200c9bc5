#pragma once
// The GEOS context of the calling thread (made on first use) and geometries converted to GEOS
// through OGR.

#include <geos_c.h>

#include <memory>

#include "Geometry.h"

namespace gis {

GEOSContextHandle_t GeosContext();

struct GeosDeleter {
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(GeosContext(), g); }
};
using GeosGeometry = std::unique_ptr<GEOSGeometry, GeosDeleter>;

// Throws gis::Error for an empty geometry or one GEOS cannot take; what names the caller.
GeosGeometry ToGeos(const Geometry& geometry, const char* what);

}  // namespace gis
