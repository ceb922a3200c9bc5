// The map operations that are not part of this build yet: web tile layers, vegetation-map
// registration and map project files. Those the user starts
// report that they are missing; those the frame runs on its own (saving and unregistering a
// mapping project's layers) do nothing, as there is no registration to keep.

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
