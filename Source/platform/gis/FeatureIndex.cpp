/*
 * Answers which shapes of a layer share interior area with a probe, and buffers geometries by a
 * distance in metres. The constructor converts each non-empty shape to GEOS, prepares it and puts
 * it into the tree; a query takes candidates by extent from the tree and then tests them exactly.
 * Tree, shapes, prepared forms and index numbers refer to each other and must live and die
 * together.
 */
#include "FeatureIndex.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <QLocale>
#include <algorithm>
#include <memory>

#include "CoordinateSystem.h"
#include "GeosContext.h"

namespace gis {

namespace {

struct PreparedDeleter {
    void operator()(const GEOSPreparedGeometry* g) const
    {
        GEOSPreparedGeom_destroy_r(GeosContext(), g);
    }
};

}  // namespace

// Members are destroyed in reverse order, so the prepared forms go before the shapes they were
// built on.
struct FeatureIndex::Data {
    GEOSSTRtree* Tree = nullptr;
    std::vector<GeosGeometry> Shapes;
    std::vector<std::unique_ptr<const GEOSPreparedGeometry, PreparedDeleter>> Prepared;
    // The tree hands back pointers to these.
    std::vector<int> Indexes;
};

FeatureIndex::FeatureIndex(const std::vector<const Geometry*>& shapes) : FData(new Data)
{
    GEOSContextHandle_t context = GeosContext();
    FData->Tree = GEOSSTRtree_create_r(context, 10);
    // All vectors get their final size before the loop, because the tree keeps the addresses of
    // Indexes elements; growing them later would leave it with dangling pointers.
    FData->Shapes.resize(shapes.size());
    FData->Prepared.resize(shapes.size());
    FData->Indexes.resize(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        FData->Indexes[i] = int(i);
        // A skipped shape keeps its slot, so the positions still equal the shape indexes.
        if (!shapes[i] || shapes[i]->IsEmpty()) continue;
        FData->Shapes[i] = ToGeos(*shapes[i], "Spatial index");
        FData->Prepared[i].reset(GEOSPrepare_r(context, FData->Shapes[i].get()));
        GEOSSTRtree_insert_r(context, FData->Tree, FData->Shapes[i].get(), &FData->Indexes[i]);
    }
}

FeatureIndex::~FeatureIndex()
{
    // The tree goes first, while the geometries and numbers it points to still exist.
    if (FData->Tree) GEOSSTRtree_destroy_r(GeosContext(), FData->Tree);
    delete FData;
}

std::vector<int> FeatureIndex::InteriorsMeet(const Geometry& geometry) const
{
    GEOSContextHandle_t context = GeosContext();
    const GeosGeometry probe = ToGeos(geometry, "Spatial query");
    std::vector<int> candidates;
    GEOSSTRtree_query_r(
        context, FData->Tree, probe.get(),
        [](void* item, void* found) {
            static_cast<std::vector<int>*>(found)->push_back(*static_cast<int*>(item));
        },
        &candidates);
    // The tree gives no useful order; sorting yields the promised shape order.
    std::sort(candidates.begin(), candidates.end());
    std::vector<int> result;
    for (const int i : candidates) {
        const GEOSPreparedGeometry* shape = FData->Prepared[std::size_t(i)].get();
        // Interiors meet exactly when the two intersect without only touching.
        const char intersects = GEOSPreparedIntersects_r(context, shape, probe.get());
        // GEOS predicates return 0 for false, 1 for true and 2 for an exception.
        if (intersects == 2) throw Error(QStringLiteral("Spatial query failed"));
        if (intersects == 0) continue;
        const char touches = GEOSPreparedTouches_r(context, shape, probe.get());
        if (touches == 2) throw Error(QStringLiteral("Spatial query failed"));
        // Two squares sharing just an edge intersect but also touch, so they are left out.
        if (touches == 0) result.push_back(i);
    }
    return result;
}

Geometry BufferInMetres(const Geometry& geometry, int epsg, double metres)
{
    auto shape = geometry.ToOgr();
    // The test for epsg <= 0 comes first, so that FromEpsg, which throws for unknown codes, is not
    // asked.
    if (epsg <= 0 || !CoordinateSystem::FromEpsg(epsg).IsGeographic()) {
        // 8 segments per quarter circle: a buffered point becomes a polygon of 32 sides.
        std::unique_ptr<OGRGeometry> buffered(shape->Buffer(metres, 8));
        if (!buffered) throw Error(QStringLiteral("Unable to buffer ") + geometry.ToWkt());
        return Geometry::FromOgr(*buffered);
    }
    OGRSpatialReference source;
    source.importFromEPSG(epsg);
    // Keeps x as longitude; many geographic EPSG systems otherwise put latitude first.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const Point centre = geometry.Centroid();
    OGRSpatialReference local;
    // The C locale gives a decimal point whatever the user's settings, as PROJ requires: latitude
    // 52.5 becomes "52.50000000".
    const QString proj = QStringLiteral("+proj=aeqd +lat_0=%1 +lon_0=%2 +datum=WGS84 +units=m")
                             .arg(QLocale::c().toString(centre.Y, 'f', 8),
                                  QLocale::c().toString(centre.X, 'f', 8));
    if (local.importFromProj4(proj.toLatin1().constData()) != OGRERR_NONE)
        throw Error(QStringLiteral("Unable to buffer ") + geometry.ToWkt());
    local.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> there(
        OGRCreateCoordinateTransformation(&source, &local));
    std::unique_ptr<OGRCoordinateTransformation> back(
        OGRCreateCoordinateTransformation(&local, &source));
    // Changes shape in place, which is a copy made by ToOgr, so the caller's geometry stays as it
    // is.
    if (!there || !back || shape->transform(there.get()) != OGRERR_NONE)
        throw Error(QStringLiteral("Unable to buffer ") + geometry.ToWkt());
    std::unique_ptr<OGRGeometry> buffered(shape->Buffer(metres, 8));
    if (!buffered || buffered->transform(back.get()) != OGRERR_NONE)
        throw Error(QStringLiteral("Unable to buffer ") + geometry.ToWkt());
    return Geometry::FromOgr(*buffered);
}

}  // namespace gis
