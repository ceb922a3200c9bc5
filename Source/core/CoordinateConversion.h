#pragma once
// Coordinates for the whole system: centre and extent of WKT geometries, transformations by
// EPSG code, degrees written as text, Dutch atlas block codes and military grid references.

#include <QString>

#include "ConstantsAndTypes.h"
#include "platform/gis/CoordinateSystem.h"

namespace CoordinateConversion {

// Extent and centre of a WKT point, line or polygon (multi-forms included). A text that names
// none of these leaves the outputs as they were; malformed WKT raises gis::Error.
void WktCentroidExtent(const QString& wkt, TExtentRecord& extent, double& x, double& y);
void WktCentroid(const QString& wkt, double& x, double& y);

// result := extent, widened by 5000 units on every side unless the system is geographic.
// True when it is geographic.
bool ExtentWithMargin(const gis::CoordinateSystem& coordinateSystem, const TExtentRecord& extent,
                      TExtentRecord& result);

// The point (x = longitude/easting, y = latitude/northing) in the target system; the input
// itself when both codes are equal. Unknown codes and points outside what the transformation
// handles raise gis::Error.
void TransformEPSG(int epsgFrom, int epsgTo, double x, double y, double& outX, double& outY);
// The point as WGS 84 longitude (x) and latitude (y) in degrees.
void ToWGS84(int epsg, double x, double y, double& outX, double& outY);

// Degrees from "d m" or "d m s" texts with any separators (52 30, 52°30'36''); a leading "-"
// gives a negative value. Plus infinity when the text is no degrees value.
double ParseDegreesText(const QString& text);

// The atlas block code (sheet-block-square, or six characters without dashes) of the 1-km
// square that holds the Dutch national grid point (kilometres, each below 1000; std::logic_error
// otherwise). South of the sheet grid: sheet "00" and "**" for block and square.
QString RDToAtlasBlockCode(double x, double y, bool withDashes);
// The south-west corner in metres (Dutch national grid) of the block or square of a code
// written without dashes; -999 for both when the code is invalid.
void AtlasBlockCodeToRD(const QString& code, double& x, double& y);

// The centre of the cell of a military grid reference (such as "31UFT6329080964") as WGS 84
// longitude (x) and latitude (y), with the reference's precision in metres (10000, 1000, 50, 5
// or 1 for 7, 9, 11, 13 or 15 characters, else -1). An invalid reference leaves the outputs
// as they were.
void NatoUTMToWGS84(const QString& reference, double& x, double& y, int& precision);

}  // namespace CoordinateConversion
