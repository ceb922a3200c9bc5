#pragma once
// Plot locations joined with one map layer: for a vector layer the values of one attribute of
// the shapes whose interiors meet the plot (or its buffer), or a presence mark; for a raster
// the value of its first band at the plot. The values become header data of one field.

#include <QString>
#include <memory>

#include "core/ConstantsAndTypes.h"

class THeaderValueStore;

namespace gis {
class FeatureIndex;
class Layer;
class RasterLayer;
class VectorLayer;
}  // namespace gis

class TGeoAttributeJoin {
public:
    // The layer must outlive the join. attribute: the vector layer's field whose values are
    // taken; empty: "X" for a plot that meets any shape. A vector layer is indexed here.
    TGeoAttributeJoin(gis::Layer& layer, const QString& attribute);
    ~TGeoAttributeJoin();

    // The text found for the plot: attribute values joined by "," (each value once), "X", or a
    // raster value in decimal form; empty when nothing was found. met: a shape of a vector
    // layer met the plot (always false for rasters). bufferMetres > 0 looks within that
    // distance on the ground. Throws gis::Error for a location that cannot be read or
    // transformed into the layer's system.
    QString Lookup(const TCoordinate& location, double bufferMetres, bool& met);

private:
    QString LookupVector(const TCoordinate& location, double bufferMetres, bool& met);
    QString LookupRaster(const TCoordinate& location);

    gis::Layer& FLayer;
    gis::VectorLayer* FVector = nullptr;
    gis::RasterLayer* FRaster = nullptr;
    int FAttribute = -1;
    std::unique_ptr<gis::FeatureIndex> FIndex;
};

// The field that takes the values: a text field stores the text; a numeric one an integer when
// the text is one, else a real number when the field has decimals, else nothing.
struct TGeoTargetField {
    int FieldID = -1;
    bool IsText = false;
    bool HasDecimals = false;
};

// True when a value was stored.
bool StoreGeoValue(THeaderValueStore& store, qint64 plotObservationID,
                   const TGeoTargetField& field, const QString& text);
