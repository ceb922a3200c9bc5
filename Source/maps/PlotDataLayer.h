#pragma once
// The layer of plot locations that hosts draw in a map frame: "Plot data", one point per
// located plot observation with its id in the integer field "plotobsid".

#include <memory>

#include "core/ConstantsAndTypes.h"

class TmodDb;
namespace gis {
class VectorLayer;
}

namespace PlotDataLayer {

inline const QString LayerName = QStringLiteral("Plot data");
inline const QString IdField = QStringLiteral("plotobsid");

// One point per coordinate at the centre of its geometry, moved from the coordinate's own
// system into the system epsg. Coordinates of an unknown system, or that cannot be moved
// there, are left out.
std::unique_ptr<gis::VectorLayer> Create(const TOwnedList<TCoordinate>& coordinates, int epsg);
// The same for the located plot observations of the current selection, or of the main
// window's selected datasets when the selection is empty (TmodDb.GetLocations).
std::unique_ptr<gis::VectorLayer> Load(TmodDb& db, int epsg);

}  // namespace PlotDataLayer
