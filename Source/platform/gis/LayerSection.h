#pragma once
// One style section of a vector layer: a style, its legend text and the shapes it applies to.

#include <QString>
#include <functional>

#include "LayerStyle.h"

namespace gis {

class VectorLayer;

// Section 0 of a layer draws every shape; a further section draws the shapes it matches
// (the last matching section wins) and shows its legend text in the legend.
struct LayerSection {
    QString Legend;
    FeatureStyle Style;
    // Whether the shape of that index belongs to the section; empty: every shape.
    std::function<bool(const VectorLayer& layer, int shape)> Matches;
};

}  // namespace gis
