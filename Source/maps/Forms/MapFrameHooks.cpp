// The map operations that are not part of this build yet: web tile layers and map project
// files. Those the user starts report that they are missing; saving a mapping project's layer
// set as a project file, which the frame does on its own, does nothing.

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

void TframeMap::AddWebTileLayer(int kind)
{
    Missing("Web map layers");
}

void TframeMap::OpenProject(const QString& fileName)
{
    Missing("Opening map project files");
}

void TframeMap::SaveMappingProject() {}

