#include "Relate.h"

#include <geos_c.h>
#include <ogr_geometry.h>

#include <memory>

namespace gis {

namespace {

// One GEOS context per thread, made on first use.
GEOSContextHandle_t Context()
{
    struct Holder {
        GEOSContextHandle_t Handle = GEOS_init_r();
        ~Holder() { GEOS_finish_r(Handle); }
    };
    thread_local Holder holder;
    return holder.Handle;
}

struct GeosDeleter {
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(Context(), g); }
};
using GeosGeometry = std::unique_ptr<GEOSGeometry, GeosDeleter>;

GeosGeometry ToGeos(const Geometry& geometry)
{
    if (geometry.IsEmpty()) throw Error(QStringLiteral("Relate: empty geometry"));
    const auto ogr = geometry.ToOgr();
    GeosGeometry result(ogr->exportToGEOS(Context()));
    if (!result) throw Error(QStringLiteral("Relate: geometry not usable: ") + geometry.ToWkt());
    return result;
}

}  // namespace

QString FullRelatePattern(const QString& pattern)
{
    if (pattern.size() > 9)
        throw Error(QStringLiteral("Invalid DE-9IM pattern: ") + pattern);
    for (const QChar c : pattern)
        if (!QStringLiteral("TF*012").contains(c.toUpper()))
            throw Error(QStringLiteral("Invalid DE-9IM pattern: ") + pattern);
    return pattern.toUpper().leftJustified(9, QLatin1Char('*'));
}

bool Relate(const Geometry& a, const Geometry& b, const QString& pattern)
{
    const QByteArray full = FullRelatePattern(pattern).toLatin1();
    const GeosGeometry ga = ToGeos(a);
    const GeosGeometry gb = ToGeos(b);
    const char result = GEOSRelatePattern_r(Context(), ga.get(), gb.get(), full.constData());
    if (result == 2) throw Error(QStringLiteral("Relate failed for pattern ") + pattern);
    return result == 1;
}

}  // namespace gis
