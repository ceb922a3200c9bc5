#pragma once
// A coordinate reference system of the EPSG register.

#include <compare>

namespace gis {

// Identifies a system by its EPSG code; cheap to copy and usable on any thread.
class CoordinateSystem {
public:
    // Throws gis::Error "Unknown EPSG code: <code>" for a code that names no system.
    static CoordinateSystem FromEpsg(int code);

    int Epsg() const { return FEpsg; }
    // True for latitude/longitude systems (degrees), false for projected and other ones.
    bool IsGeographic() const { return FGeographic; }

    bool operator==(const CoordinateSystem&) const = default;

private:
    CoordinateSystem(int epsg, bool geographic) : FEpsg(epsg), FGeographic(geographic) {}

    int FEpsg;
    bool FGeographic;
};

}  // namespace gis
