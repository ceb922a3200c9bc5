#pragma once
// A geometry built from well-known text (WKT), with its extent and centroid.

#include <QString>
#include <memory>

#include "GisTypes.h"

class OGRGeometry;

namespace gis {

// One point, line or polygon (or a multi-form of these) read from WKT.
class Shape {
public:
    // Throws gis::Error "Malformed WKT: <text>" when the text is not a geometry.
    static Shape FromWkt(const QString& wkt);

    Shape(Shape&&) noexcept;
    Shape& operator=(Shape&&) noexcept;
    ~Shape();

    gis::Extent Extent() const;
    // The centre of gravity (a point's own position); throws gis::Error for an empty shape.
    Point Centroid() const;

private:
    struct GeometryDeleter {
        void operator()(OGRGeometry* geometry) const;
    };
    explicit Shape(std::unique_ptr<OGRGeometry, GeometryDeleter> geometry, QString wkt);

    std::unique_ptr<OGRGeometry, GeometryDeleter> FGeometry;
    QString FWkt;
};

// The start of a long text for an error message ("..." marks a cut).
QString ShortText(const QString& text);

}  // namespace gis
