#pragma once
// One-time registration of GDAL's drivers and the text of GDAL's last error.

#include <QString>

namespace gis {

// Registers every GDAL/OGR driver once per process; cheap on later calls.
void EnsureGdalDrivers();
// GDAL's message of the last failure on this thread ("unknown error" when it has none).
QString LastGdalError();

}  // namespace gis
