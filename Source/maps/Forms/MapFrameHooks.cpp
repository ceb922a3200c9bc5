// The map operations that the frame's tools hand over to: layers from files and services,
// distribution grids and hexagons, geometry tools, the plot-count map of countries, layer
// export, the attribute table window, vegetation-map registration and map project files.
// They are not part of this build yet. Those the user starts report that they are missing;
// those the frame runs on its own (saving and unregistering a mapping project's layers) do
// nothing, as there is no registration to keep.

#include <stdexcept>

#include "MapFrame.h"
#include "platform/gis/Layer.h"

namespace {

[[noreturn]] void Missing(const char* operation)
{
    throw std::runtime_error(QStringLiteral("%1 is not available in this version")
                                 .arg(QString::fromLatin1(operation))
                                 .toStdString());
}

}  // namespace

void TframeMap::GetMappingFiles()
{
    Missing("Opening vegetation-map layers");
}

void TframeMap::ShowMetadataMap(const TOwnedList<TCountry>& _countries, bool _densityMap)
{
    Missing("The plot-count map of countries");
}

void TframeMap::ShowGridCounts(int km)
{
    Missing("Distribution grids");
}

void TframeMap::ShowHexagonCounts()
{
    Missing("Distribution hexagons");
}

void TframeMap::CreateConvexHull(bool _mappingProject)
{
    Missing("Create convex envelope");
}

void TframeMap::BufferShapes()
{
    Missing("Buffer shapes");
}

void TframeMap::CreateUnionShapes(bool _mappingProject)
{
    Missing("Combine shapes");
}

void TframeMap::SplitLayerAndShapes()
{
    Missing("Split layer and shapes");
}

void TframeMap::CleanDistribution()
{
    Missing("Clean distribution");
}

void TframeMap::ExportLayer(gis::Layer& layer)
{
    Missing("Export layer as is");
}

void TframeMap::ShowAttributeTable()
{
    Missing("The attribute table");
}

bool TframeMap::RegisterLayer(gis::Layer& layer, bool ask)
{
    Missing("Register layer");
}

void TframeMap::AddWebTileLayer(int kind)
{
    Missing("Web map layers");
}

void TframeMap::OpenProject(const QString& fileName)
{
    Missing("Opening map project files");
}

void TframeMap::SaveMappingProject() {}

void TframeMap::DeleteLayerRegistration(gis::Layer& layer) {}
