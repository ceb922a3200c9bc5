/*
 * Answers altitude and country questions from an elevation raster and a polygon layer of
 * countries. The constructor opens what exists; a file that is not given or absent leaves its
 * pointer null, which the look-ups test before use. Longitude and latitude arrive in EPSG 4326 and
 * are transformed to the system of the raster or layer before the query. GetAltitude reports a
 * missing value as NoInt, whereas the country checks pass when there is no map.
 */
#include "Reridure2Geo.h"

#include <QFileInfo>
#include <cmath>

#include "core/CoordinateConversion.h"
#include "core/GeneralFunctions.h"
#include "platform/gis/FeatureIndex.h"
#include "platform/gis/GisTypes.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"

namespace {
constexpr int NoInt = 2147483647;
}

TReridure2GisGeo::TReridure2GisGeo(const QString& demFile, const QString& countryFile,
                                   const QString& codeField, bool eva, double buffer)
    : FCodeField(codeField), FEva(eva), FBuffer(buffer)
{
    if (!demFile.isEmpty() && QFileInfo::exists(demFile)) FDem = gis::RasterLayer::Open(demFile);
    if (!countryFile.isEmpty() && QFileInfo::exists(countryFile)) {
        FMap = gis::VectorLayer::Open(countryFile);
        std::vector<const gis::Geometry*> shapes;
        for (int i = 0; i < FMap->ShapeCount(); ++i) shapes.push_back(&FMap->ShapeGeometry(i));
        FIndex = std::make_unique<gis::FeatureIndex>(shapes);
    }
}

TReridure2GisGeo::~TReridure2GisGeo() = default;

int TReridure2GisGeo::GetAltitude(int uncertainty, double longitude, double latitude)
{
    // Longitude and latitude both 0 stand for no coordinates.
    if ((longitude == 0 && latitude == 0) || uncertainty > 1000 || !FDem) return NoInt;
    double x = 0, y = 0, value = 0;
    try {
        CoordinateConversion::TransformEPSG(4326, 3035, longitude, latitude, x, y);
    } catch (const std::exception&) {
        return NoInt;
    }
    if (!FDem->ValueAt({x, y}, value)) return NoInt;
    if (FDem->HasNoData() && value == FDem->NoDataValue()) return NoInt;
    // NaN and heights beyond the int range are no altitude; their cast is undefined.
    int metres = NoInt;
    // Decimals are cut towards zero: 12.9 gives 12 and -3.7 gives -3.
    return GeneralFunctions::TryToInt(std::trunc(value), metres) ? metres : NoInt;
}

bool TReridure2GisGeo::GetCountryCode(const QString& country, QString& foundCode,
                                      double longitude, double latitude)
{
    foundCode.clear();
    const QString given = country.left(2);
    if (!FMap) return true;
    const int epsg = FMap->Epsg() > 0 ? FMap->Epsg() : 4326;
    double x = longitude, y = latitude;
    CoordinateConversion::TransformEPSG(4326, epsg, longitude, latitude, x, y);
    const gis::Geometry point = gis::Geometry::MakePoint({x, y});
    if (FEva) {
        const gis::Geometry area = gis::BufferInMetres(point, epsg, FBuffer);
        // The area can meet several countries, and one match is enough. Without a match foundCode
        // keeps the last country tried, or stays empty when the area meets none.
        for (int shape : FIndex->InteriorsMeet(area)) {
            foundCode = FMap->Value(shape, FCodeField).toString().left(2);
            if (foundCode == given) return true;
        }
        return false;
    }
    const std::vector<int> shapes = FIndex->InteriorsMeet(point);
    if (!shapes.empty()) foundCode = FMap->Value(shapes.front(), FCodeField).toString().left(2);
    return true;
}

bool TReridure2GisGeo::IsInWorldMap(const QString& wkt)
{
    if (!FMap) return true;
    const gis::Geometry shape = gis::Geometry::FromWkt(wkt);
    // The margin of five metres lets a shape just outside a polygon still count as inside.
    const gis::Geometry area = gis::BufferInMetres(shape, FMap->Epsg() > 0 ? FMap->Epsg() : 0, 5);
    return !FIndex->InteriorsMeet(area).empty();
}
