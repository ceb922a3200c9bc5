#pragma once
// Map project files (".ttkgp", ".ttkproject"): the layers of a map with their files, order,
// visibility and base style, the map's coordinate system and extent, as UTF-8 text of sections
// and "key=value" lines. Paths inside the project's folder are kept relative to it, so a
// project moves with its data.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "platform/gis/GisTypes.h"
#include "platform/gis/LayerStyle.h"

namespace maps {

enum class ProjectLayerKind { Vector, Raster, Service };

struct ProjectLayer {
    ProjectLayerKind Kind = ProjectLayerKind::Vector;
    QString Name;
    // The file (absolute once read), or the address of a web service.
    QString Path;
    // The layer of a file that holds several (a GeoPackage); empty: its first.
    QString Source;
    int Epsg = 0;
    bool Active = true;
    double MinScale = 0;
    double MaxScale = 1.7e308;
    // The base style of a vector layer.
    gis::FeatureStyle Style;
};

struct MapProject {
    int Epsg = 0;
    std::optional<gis::Extent> Extent;
    // In drawing order: the last one on top.
    std::vector<ProjectLayer> Layers;
};

struct ProjectLimits {
    qint64 MaxBytes = 1024 * 1024;
    int MaxLayers = 500;
};

// The text of the project; paths inside folder are written relative to it.
QByteArray WriteMapProject(const MapProject& project, const QString& folder);
// Reads a project file. Throws std::runtime_error naming the file (and the line) when it is
// missing, larger than the limit, not a map project, damaged, or lists more layers than the
// limit; relative paths are resolved against the file's folder.
MapProject ReadMapProject(const QString& fileName, const ProjectLimits& limits = {});

}  // namespace maps
