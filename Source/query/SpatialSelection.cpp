/*
 * Narrows the database's temporary selection to the plot observations whose location passes a
 * geometric test. Both entry points take the same path: check or parse the input, read the
 * candidate locations, clear the selection, test each location through LocationShape,
 * TTransformations and OGR, then write the collected ids back in one call and return the resulting
 * count. The input checks come before the clearing, so a refusal leaves the selection as it was. A
 * location that throws is reported and skipped, and the loop goes on.
 */
#include "SpatialSelection.h"

#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorLayer.h"

namespace query {

namespace {

using OgrPtr = std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)>;

// A location's WKT as a polygon, a multipoint of a line's vertices or a point; nullopt for any
// other geometry.
std::optional<gis::Geometry> LocationShape(const QString& wkt)
{
    // The keyword is looked for in an upper-case copy, so "Polygon" and "MULTIPOLYGON" both match,
    // while the parser gets the text as stored.
    const QString upper = wkt.toUpper();
    if (upper.contains(QLatin1String("POLYGON"))) return gis::Geometry::FromWkt(wkt);
    // Each vertex becomes a part of its own: LINESTRING(0 0, 10 0) turns into two one-point parts.
    // Without a buffer, a line that crosses a polygon between two vertices therefore does not
    // count as meeting it.
    if (upper.contains(QLatin1String("LINESTRING"))) {
        const gis::Geometry line = gis::Geometry::FromWkt(wkt);
        std::vector<std::vector<gis::Point>> points;
        for (const auto& part : line.Parts())
            for (const gis::Point& p : part) points.push_back({p});
        return gis::Geometry(gis::GeometryType::Point, std::move(points));
    }
    if (upper.contains(QLatin1String("POINT"))) return gis::Geometry::FromWkt(wkt);
    return std::nullopt;
}

// Transformations by source system, made once per run.
class TTransformations {
public:
    explicit TTransformations(int target) : FTarget(target) {}
    gis::Geometry To(const gis::Geometry& shape, int source)
    {
        // A source of zero or less is treated as already being in the target system.
        if (source == FTarget || source <= 0) return shape;
        auto it = FCache.find(source);
        if (it == FCache.end())
            it = FCache
                     .emplace(source, std::make_unique<gis::Transformation>(
                                          gis::CoordinateSystem::FromEpsg(source),
                                          gis::CoordinateSystem::FromEpsg(FTarget)))
                     .first;
        return shape.Transformed(*it->second);
    }

private:
    int FTarget;
    std::map<int, std::unique_ptr<gis::Transformation>> FCache;
};

void Report(const std::function<void(int)>& progress, size_t position, size_t count)
{
    // With three locations this reports 33, 66 and 100; adding 1 makes the last one reach 100.
    if (progress && count > 0) progress(int((position + 1) * 100 / count));
}

}  // namespace

int TSpatialSelection::SelectByGeometries(const QStringList& geometries, bool dutch)
{
    std::vector<OgrPtr> polygons;
    for (const QString& wkt : geometries) polygons.push_back(gis::Geometry::FromWkt(wkt).ToOgr());

    TOwnedList<TCoordinate> locations;
    // The locations are read first because they depend on the current selection, which the next
    // call empties.
    FDb.GetLocations(locations);
    FDb.TempClear(true);
    if (locations.empty()) {
        GeneralFunctions::ShowWarning(NoLocations);
        return 0;
    }
    TTransformations transform(4326);
    TArrayOfInt64 selected;
    for (size_t i = 0; i < locations.size(); ++i) {
        Report(Progress, i, locations.size());
        const TCoordinate& location = *locations[i];
        try {
            std::optional<gis::Geometry> shape = LocationShape(location.WKT);
            if (!shape) continue;
            // In a Dutch database the coordinates are compared as they stand, whatever the
            // location's EPSG; otherwise they are brought to the polygons' system.
            if (!dutch && location.EPSG != 4326) shape = transform.To(*shape, location.EPSG);
            const OgrPtr ogr = shape->ToOgr();
            for (const OgrPtr& polygon : polygons)
                if (polygon->Intersects(ogr.get())) {
                    // One hit is enough; leaving the polygon loop adds the id once per location
                    // even where polygons overlap.
                    selected << location.PlotObservationID;
                    break;
                }
        } catch (const std::exception& e) {
            if (LocationFailed)
                LocationFailed(QStringLiteral("Plot observation %1: %2")
                                   .arg(location.PlotObservationID)
                                   .arg(QString::fromUtf8(e.what())));
        }
    }
    FDb.TempAddPlotObservationIDs(selected, false);
    return FDb.TempCount();
}

double TSpatialSelection::BufferToDegrees(double longitude, double latitude, double metres)
{
    const gis::Transformation toMercator(gis::CoordinateSystem::FromEpsg(4326),
                                         gis::CoordinateSystem::FromEpsg(3857));
    const gis::Transformation back(gis::CoordinateSystem::FromEpsg(3857),
                                   gis::CoordinateSystem::FromEpsg(4326));
    // The point is shifted by the distance along both Mercator axes, and the mean of the resulting
    // changes in longitude and latitude is the buffer. At (0, 0) a distance of 1000 changes each
    // by about 0.00898 degrees, so the result is about 0.00898.
    gis::Point p = toMercator.Apply({longitude, latitude});
    p.X += metres;
    p.Y += metres;
    const gis::Point q = back.Apply(p);
    return (std::fabs(q.X - longitude) + std::fabs(q.Y - latitude)) / 2;
}

int TSpatialSelection::SelectByGisLayers(const std::vector<gis::VectorLayer*>& layers,
                                         double buffer, bool outside,
                                         const QList<qint64>* restrictTo)
{
    // 1.
    if (layers.empty()) throw SpatialError(NoVectorLayer);
    int epsg = 0;
    for (gis::VectorLayer* layer : layers) {
        if (layer->Epsg() <= 0) throw SpatialError(UnknownProjection);
        if (epsg != 0 && layer->Epsg() != epsg) throw SpatialError(TwoProjections);
        epsg = layer->Epsg();
    }
    const bool geographic = gis::CoordinateSystem::FromEpsg(epsg).IsGeographic();

    // 2.
    TOwnedList<TCoordinate> locations;
    FDb.GetLocations(locations);
    FDb.TempClear(true);

    // The layers' shapes as OGR geometries, made when first needed.
    std::vector<std::vector<OgrPtr>> shapes(layers.size());
    // A layer's slots are created empty on its first use and each is filled when its shape is
    // first asked for, so a shape near many locations is converted once. The slot keeps ownership
    // of the returned pointer.
    auto shapeOf = [&](size_t layer, int shape) -> OGRGeometry* {
        auto& list = shapes[layer];
        if (list.empty())
            for (int s = 0; s < layers[layer]->ShapeCount(); ++s)
                list.emplace_back(nullptr,
                                  [](OGRGeometry* g) { OGRGeometryFactory::destroyGeometry(g); });
        OgrPtr& slot = list[size_t(shape)];
        if (!slot) slot = layers[layer]->ShapeGeometry(shape).ToOgr();
        return slot.get();
    };

    TTransformations transform(epsg);
    TArrayOfInt64 selected;
    for (size_t i = 0; i < locations.size(); ++i) {
        Report(Progress, i, locations.size());
        const TCoordinate& location = *locations[i];
        // 3.
        if (restrictTo &&
            !std::binary_search(restrictTo->begin(), restrictTo->end(), location.PlotObservationID))
            continue;
        try {
            std::optional<gis::Geometry> shape = LocationShape(location.WKT);
            if (!shape) continue;
            shape = transform.To(*shape, location.EPSG);
            OgrPtr ogr = shape->ToOgr();
            // 4.
            if (buffer > 0) {
                // OGR measures a buffer in the units of the coordinates, so metres have to become
                // degrees in a geographic system; in other systems the figure is passed on
                // unchanged.
                double distance = buffer;
                if (geographic) {
                    const gis::Point centre = shape->Centroid();
                    distance = BufferToDegrees(centre.X, centre.Y, buffer);
                }
                OGRGeometry* buffered = ogr->Buffer(distance);
                if (!buffered) throw gis::Error(QStringLiteral("Buffer failed"));
                // Buffer hands over a new geometry; reset takes ownership of it and releases the
                // unbuffered one.
                ogr.reset(buffered);
            }
            // Taken after buffering: an earlier envelope would miss shapes that only the buffer
            // reaches.
            OGREnvelope envelope;
            ogr->getEnvelope(&envelope);
            const gis::Extent extent{envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY};
            // 5.
            bool meets = false;
            for (size_t l = 0; l < layers.size() && !meets; ++l)
                for (int s : layers[l]->ShapesInExtent(extent, 0))
                    if (shapeOf(l, s)->Intersects(ogr.get())) {
                        meets = true;
                        break;
                    }
            // Keeps hits when outside is false and misses when it is true. Locations with no
            // usable shape or with an error do not get here, so they are left out in both cases.
            if (meets != outside) selected << location.PlotObservationID;
        } catch (const std::exception& e) {
            if (LocationFailed)
                LocationFailed(QStringLiteral("Plot observation %1: %2")
                                   .arg(location.PlotObservationID)
                                   .arg(QString::fromUtf8(e.what())));
        }
    }
    FDb.TempAddPlotObservationIDs(selected, false);
    return FDb.TempCount();
}

}  // namespace query
