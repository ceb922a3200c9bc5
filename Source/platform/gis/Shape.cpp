/*
 * Parses well-known text into an OGR geometry that the shape owns, and keeps the text beside it
 * for error messages. FromWkt lets only a completely parsed geometry through, so the other methods
 * use the pointer without a null check; a moved-from shape has lost it and must not be queried.
 */
#include "Shape.h"

#include <ogr_geometry.h>

namespace gis {

QString ShortText(const QString& text)
{
    constexpr int MaxLength = 100;
    if (text.size() <= MaxLength) return text;
    return text.left(MaxLength) + QStringLiteral("...");
}

void Shape::GeometryDeleter::operator()(OGRGeometry* geometry) const
{
    // OGR's own factory frees the geometry, so that it is released by the library that allocated
    // it.
    OGRGeometryFactory::destroyGeometry(geometry);
}

Shape::Shape(std::unique_ptr<OGRGeometry, GeometryDeleter> geometry, QString wkt)
    : FGeometry(std::move(geometry)), FWkt(std::move(wkt))
{
}

Shape::Shape(Shape&&) noexcept = default;
Shape& Shape::operator=(Shape&&) noexcept = default;
Shape::~Shape() = default;

Shape Shape::FromWkt(const QString& wkt)
{
    const QByteArray text = wkt.toUtf8();
    const char* cursor = text.constData();
    OGRGeometry* geometry = nullptr;
    // The parser moves the cursor past what it has read. "POINT (1 2) x" leaves it on the "x",
    // which is refused below.
    const OGRErr err = OGRGeometryFactory::createFromWkt(&cursor, nullptr, &geometry);
    std::unique_ptr<OGRGeometry, GeometryDeleter> owned(geometry);
    // Text after the geometry (a second geometry, a stray bracket) is as wrong as a broken one.
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '\r' || *cursor == '\n') ++cursor;
    if (err != OGRERR_NONE || !owned || *cursor != '\0')
        throw Error(QStringLiteral("Malformed WKT: %1").arg(ShortText(wkt)));
    return Shape(std::move(owned), wkt);
}

gis::Extent Shape::Extent() const
{
    OGREnvelope envelope;
    FGeometry->getEnvelope(&envelope);
    return {envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY};
}

Point Shape::Centroid() const
{
    if (FGeometry->IsEmpty())
        throw Error(QStringLiteral("Empty geometry has no centre: %1").arg(ShortText(FWkt)));
    // A single point gives its coordinates unchanged, without a centroid calculation; a
    // multi-point is not an OGRPoint and takes the general way.
    if (const auto* point = dynamic_cast<const OGRPoint*>(FGeometry.get()))
        return {point->getX(), point->getY()};
    OGRPoint centre;
    if (FGeometry->Centroid(&centre) != OGRERR_NONE || centre.IsEmpty())
        throw Error(QStringLiteral("No centre for geometry: %1").arg(ShortText(FWkt)));
    return {centre.getX(), centre.getY()};
}

}  // namespace gis
