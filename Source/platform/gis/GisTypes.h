#pragma once
// Plain values shared by the GIS layer: points, extents and its one error type.

#include <QString>
#include <stdexcept>

namespace gis {

// A point in traditional GIS order: x = longitude or easting, y = latitude or northing.
struct Point {
    double X = 0;
    double Y = 0;
};

// A bounding box in the coordinates of its shape.
struct Extent {
    double XMin = 0;
    double YMin = 0;
    double XMax = 0;
    double YMax = 0;
};

// Raised for malformed WKT, unknown EPSG codes and points that cannot be transformed.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace gis
