#pragma once
// "EUNIS publications": one map picture per habitat point layer of the publication shape folder,
// the points in red over a background grid of observation counts of the habitat's group.

#include <QString>
#include <QStringList>
#include <functional>

namespace gis {
class MapCanvas;
}

namespace reporting {

// The group of a habitat layer's name: "MA" for names beginning with "MA", else the first
// letter.
QString PublicationGroup(const QString& layerName);
// The largest count of the group's background grid (MA 1232, N 1335, Q 2818, R 11730, S 805,
// T 2942, U 1273, V 2292); 0 for any other group.
int PublicationMaximum(const QString& group);

// For each "*.shp" of shapeFolder (in name order) whose name without extension has at least 2
// characters: the layer "background" (the group's "<group>.shp" of the same folder, areas
// coloured by their COUNT from 1 to the group's maximum, silver outlines) at the bottom of the
// canvas and the layer "eunis" (the points, EPSG 3035, red circles) on top; the picture of the
// canvas over the layer "Countries" (1024 pixels wide) is written into pictureFolder as the name
// with ".png"; both layers are removed again. A group without a maximum of its own keeps the
// previous one. Returns the pictures written; throws gis::Error naming a layer that cannot be
// opened, std::runtime_error when the canvas has no layer "Countries".
QStringList ExportPublicationMaps(const QString& shapeFolder, const QString& pictureFolder,
                                  gis::MapCanvas& map,
                                  const std::function<void(int percent)>& progress = {});

}  // namespace reporting
