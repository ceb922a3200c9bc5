#pragma once
// The total cover and the covers of the tree, shrub, herb and moss layers of one plot
// observation, combined from the covers of its species records.

#include <utility>
#include <vector>

class TCheckPlot {
public:
    // One species record: its vegetation layer id and cover percentage.
    void AddTaxon(int _layer, double _cover) { FPlot.push_back({_layer, _cover}); }
    // Combines the covers, each record in its order (c becomes c + (100 - c) x cover / 100),
    // over every record (total), layers 1 to 3 (trees), 4 and 5 (shrubs), 0 and 6 to 8 (herbs)
    // and 9 (mosses), and rounds each total half up. Without records nothing changes. Each
    // call starts from 0.
    void Execute();

    int TotalCover() const { return FTotalCover; }
    int TreeCover() const { return FTreeCover; }
    int ShrubCover() const { return FShrubCover; }
    int HerbCover() const { return FHerbCover; }
    int MossCover() const { return FMosCover; }

private:
    std::vector<std::pair<int, double>> FPlot;
    int FTotalCover = 0;
    int FTreeCover = 0;
    int FShrubCover = 0;
    int FHerbCover = 0;
    int FMosCover = 0;
};
