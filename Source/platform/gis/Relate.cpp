/*
 * Answers a DE-9IM question by checking and padding the pattern, turning both geometries into GEOS
 * objects and letting GEOS compare them. A failure at any of these steps becomes a gis::Error, so
 * a plain false means that the relation does not hold. The GEOS calls here go through one context
 * handle per thread.
 */
#include "Relate.h"

#include <ogr_geometry.h>

#include <memory>

#include "GeosContext.h"

namespace gis {

GEOSContextHandle_t GeosContext()
{
    // A GEOS handle must not serve two threads at once, so each thread makes its own on the first
    // call and frees it when the thread ends.
    struct Holder {
        GEOSContextHandle_t Handle = GEOS_init_r();
        ~Holder() { GEOS_finish_r(Handle); }
    };
    thread_local Holder holder;
    return holder.Handle;
}

GeosGeometry ToGeos(const Geometry& geometry, const char* what)
{
    const QString name = QString::fromLatin1(what);
    if (geometry.IsEmpty()) throw Error(name + QStringLiteral(": empty geometry"));
    const auto ogr = geometry.ToOgr();
    GeosGeometry result(ogr->exportToGEOS(GeosContext()));
    if (!result) throw Error(name + QStringLiteral(": geometry not usable: ") + geometry.ToWkt());
    return result;
}

QString FullRelatePattern(const QString& pattern)
{
    if (pattern.size() > 9)
        throw Error(QStringLiteral("Invalid DE-9IM pattern: ") + pattern);
    for (const QChar c : pattern)
        if (!QStringLiteral("TF*012").contains(c.toUpper()))
            throw Error(QStringLiteral("Invalid DE-9IM pattern: ") + pattern);
    // "tff" becomes "TFF******"; an empty pattern becomes nine "*", which holds for any two
    // geometries.
    return pattern.toUpper().leftJustified(9, QLatin1Char('*'));
}

bool Relate(const Geometry& a, const Geometry& b, const QString& pattern)
{
    const QByteArray full = FullRelatePattern(pattern).toLatin1();
    const GeosGeometry ga = ToGeos(a, "Relate");
    const GeosGeometry gb = ToGeos(b, "Relate");
    const char result = GEOSRelatePattern_r(GeosContext(), ga.get(), gb.get(), full.constData());
    // GEOS answers 0 for no, 1 for yes and 2 for an exception; unchecked, a failure would read as
    // "not related".
    if (result == 2) throw Error(QStringLiteral("Relate failed for pattern ") + pattern);
    return result == 1;
}

}  // namespace gis
