#pragma once
// The geographic look-ups of the predecessor import over GIS files: the altitude from an
// elevation model (metres, ETRS89 equal-area grid) and the country of a point from a polygon
// layer of countries with a two-letter code.

#include <QString>
#include <memory>

#include "Reridure2Module.h"

namespace gis {
class FeatureIndex;
class RasterLayer;
class VectorLayer;
}  // namespace gis

class TReridure2GisGeo final : public TReridure2Geo {
public:
    // demFile and countryFile may be empty or missing: the look-ups then find nothing.
    // codeField: "CODE" (European map) or "ISO2" (other maps). eva: the country check
    // accepts a point within buffer metres of the named country.
    TReridure2GisGeo(const QString& demFile, const QString& countryFile, const QString& codeField,
                     bool eva, double buffer);
    ~TReridure2GisGeo() override;

    bool HasElevationModel() const { return FDem != nullptr; }
    bool HasCountryMap() const { return FMap != nullptr; }

    int GetAltitude(int uncertainty, double longitude, double latitude) override;
    bool GetCountryCode(const QString& country, QString& foundCode, double longitude,
                        double latitude) override;
    bool IsInWorldMap(const QString& wkt) override;

private:
    std::unique_ptr<gis::RasterLayer> FDem;
    std::unique_ptr<gis::VectorLayer> FMap;
    std::unique_ptr<gis::FeatureIndex> FIndex;
    QString FCodeField;
    bool FEva;
    double FBuffer;
};
