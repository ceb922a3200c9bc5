/*
 * Combines the covers of the added records into a total and four layer totals in one pass, then
 * rounds them into the fields that the getters return.
 */
#include "CheckPlot.h"

#include "core/GeneralFunctions.h"

void TCheckPlot::Execute()
{
    if (FPlot.empty()) return;
    double total = 0, trees = 0, shrubs = 0, herbs = 0, mosses = 0;
    const auto add = [](double& sum, double cover) {
        sum = GeneralFunctions::CombineCover(cover, sum);
    };
    for (const auto& [layer, cover] : FPlot) {
        // Covers 50 in layer 1 and 20 in layer 6 give total 60, trees 50 and herbs 20.
        add(total, cover);
        if (layer >= 1 && layer <= 3)
            add(trees, cover);
        else if (layer == 4 || layer == 5)
            add(shrubs, cover);
        else if (layer == 0 || (layer >= 6 && layer <= 8))
            add(herbs, cover);
        else if (layer == 9)
            add(mosses, cover);
    }
    FTotalCover = GeneralFunctions::RoundHalfUp(total);
    FTreeCover = GeneralFunctions::RoundHalfUp(trees);
    FShrubCover = GeneralFunctions::RoundHalfUp(shrubs);
    FHerbCover = GeneralFunctions::RoundHalfUp(herbs);
    FMosCover = GeneralFunctions::RoundHalfUp(mosses);
}
