/*
 * Turns plot coordinates into points of a map layer in one coordinate system. Load fills a list
 * from the database and hands it to Create, which converts each location where its own system
 * differs and stores the observation id with the point.
 */
#include "PlotDataLayer.h"

#include "core/DbModule.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorLayer.h"

namespace PlotDataLayer {

std::unique_ptr<gis::VectorLayer> Create(const TOwnedList<TCoordinate>& coordinates, int epsg)
{
    auto layer = std::make_unique<gis::VectorLayer>(LayerName);
    layer->SetEpsg(epsg);
    layer->AddField(IdField, gis::FieldType::Integer, 10);
    const auto target = gis::CoordinateSystem::FromEpsg(epsg);
    for (const auto& c : coordinates) {
        // A code of zero or less names no system to convert from.
        if (c->EPSG <= 0) continue;
        try {
            gis::Point p{c->XCentroid, c->YCentroid};
            // Points already in the map's system keep their exact values, and no transformation is
            // built for them.
            if (c->EPSG != epsg)
                p = gis::Transformation(gis::CoordinateSystem::FromEpsg(c->EPSG), target).Apply(p);
            layer->AddShape(gis::Geometry::MakePoint(p),
                            {QVariant::fromValue<qint64>(c->PlotObservationID)});
        } catch (const gis::Error&) {
            // A location that cannot be placed in this map is not drawn.
        }
    }
    return layer;
}

std::unique_ptr<gis::VectorLayer> Load(TmodDb& db, int epsg)
{
    TOwnedList<TCoordinate> coordinates;
    db.GetLocations(coordinates);
    return Create(coordinates, epsg);
}

}  // namespace PlotDataLayer
