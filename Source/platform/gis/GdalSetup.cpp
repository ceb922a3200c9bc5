/*
 * Registers GDAL's drivers under a once flag, so that simultaneous first callers wait for it, and
 * reads GDAL's error text.
 */
#include "GdalSetup.h"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace gis {

void EnsureGdalDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

QString LastGdalError()
{
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

}  // namespace gis
