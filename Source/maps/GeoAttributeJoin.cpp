/*
 * Turns a plot's location into text taken from one map layer, and writes such text into a header
 * field. The constructor settles once whether the layer is vector or raster, resolves the
 * attribute name to a field index and builds the shape index; Lookup then follows that choice.
 * Both lookups bring the location into the layer's coordinate system before they ask the index or
 * the raster. A miss comes back as empty text, which StoreGeoValue declines to store, so the two
 * can be chained without a test in between.
 */
#include "GeoAttributeJoin.h"

#include <QLocale>
#include <QStringList>
#include <limits>

#include "core/HeaderValueStore.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/FeatureIndex.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorLayer.h"

namespace {

QString ValueText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return {};
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 becomes "0.3", not
    // "0.30000000000000004".
    if (value.typeId() == QMetaType::Double) return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// The location in the layer's system (unchanged when either system is unknown).
gis::Geometry InLayerSystem(gis::Geometry shape, int from, int to)
{
    if (from <= 0 || to <= 0 || from == to) return shape;
    return shape.Transformed(gis::Transformation(gis::CoordinateSystem::FromEpsg(from),
                                                 gis::CoordinateSystem::FromEpsg(to)));
}

}  // namespace

TGeoAttributeJoin::TGeoAttributeJoin(gis::Layer& layer, const QString& attribute) : FLayer(layer)
{
    FVector = dynamic_cast<gis::VectorLayer*>(&layer);
    FRaster = dynamic_cast<gis::RasterLayer*>(&layer);
    if (FVector) {
        if (!attribute.isEmpty()) {
            FAttribute = FVector->FieldIndex(attribute);
            if (FAttribute < 0)
                throw gis::Error(
                    QStringLiteral("No field %1 in layer %2").arg(attribute, layer.Name()));
        }
        std::vector<const gis::Geometry*> shapes;
        shapes.reserve(std::size_t(FVector->ShapeCount()));
        // LookupVector passes the positions found by the index to Value as shape numbers, so the
        // order here must match the layer's and no shape may be skipped.
        for (int i = 0; i < FVector->ShapeCount(); ++i) shapes.push_back(&FVector->ShapeGeometry(i));
        FIndex = std::make_unique<gis::FeatureIndex>(shapes);
    }
}

TGeoAttributeJoin::~TGeoAttributeJoin() = default;

QString TGeoAttributeJoin::Lookup(const TCoordinate& location, double bufferMetres, bool& met)
{
    met = false;
    if (FVector) return LookupVector(location, bufferMetres, met);
    if (FRaster) return LookupRaster(location);
    return {};
}

QString TGeoAttributeJoin::LookupVector(const TCoordinate& location, double bufferMetres,
                                        bool& met)
{
    gis::Geometry shape = location.WKT.isEmpty()
                              ? gis::Geometry::MakePoint({location.XCentroid, location.YCentroid})
                              : gis::Geometry::FromWkt(location.WKT);
    shape = InLayerSystem(std::move(shape), location.EPSG, FLayer.Epsg());
    // Buffering follows the transformation because it is given the layer's EPSG code, which must
    // describe the shape's coordinates by then.
    if (bufferMetres > 0) shape = gis::BufferInMetres(shape, FLayer.Epsg(), bufferMetres);
    const std::vector<int> found = FIndex->InteriorsMeet(shape);
    met = !found.empty();
    if (FAttribute < 0) return met ? QStringLiteral("X") : QString();
    QStringList values;
    for (const int i : found) {
        const QString value = ValueText(FVector->Value(i, FAttribute));
        // Codes are compared whole: "A" is its own code after "AB".
        if (!value.isEmpty() && !values.contains(value)) values << value;
    }
    return values.join(QLatin1Char(','));
}

QString TGeoAttributeJoin::LookupRaster(const TCoordinate& location)
{
    // A raster is sampled at the centroid alone; the plot's WKT plays no part.
    gis::Point point{location.XCentroid, location.YCentroid};
    if (location.EPSG > 0 && FLayer.Epsg() > 0 && location.EPSG != FLayer.Epsg())
        point = gis::Transformation(gis::CoordinateSystem::FromEpsg(location.EPSG),
                                    gis::CoordinateSystem::FromEpsg(FLayer.Epsg()))
                    .Apply(point);
    double value = 0;
    if (!FRaster->ValueAt(point, value)) return {};
    // Compared as floats because one side may have passed through single precision: 0.1 stored as
    // a float reads back as 0.100000001..., which differs from the double 0.1 but equals it after
    // the cast.
    if (FRaster->HasNoData() && float(value) == float(FRaster->NoDataValue())) return {};
    return QString::number(value, 'g', 15);
}

bool StoreGeoValue(THeaderValueStore& store, qint64 plotObservationID,
                   const TGeoTargetField& field, const QString& text)
{
    if (text.isEmpty()) return false;
    if (field.IsText) {
        store.StoreText(plotObservationID, field.FieldID, text);
        return true;
    }
    bool ok = false;
    // Integer is tried first, so "7" is stored as an integer even in a field with decimals. "7.5",
    // or a whole number too large for an int, fails here and goes on to the real number below.
    const int integer = QLocale::c().toInt(text, &ok);
    if (ok) {
        store.StoreInteger(plotObservationID, field.FieldID, integer);
        return true;
    }
    if (!field.HasDecimals) return false;
    const double real = QLocale::c().toDouble(text, &ok);
    if (!ok) return false;
    store.StoreFloat(plotObservationID, field.FieldID, real);
    return true;
}
