#pragma once
// Which plot observations a plot observation has to be compared with in the duplicate hunt.
// A pair can pass the tests only when its dates agree (or one is unknown), its cells agree
// (or one has no location) and, for a positive smallest similarity, the two share a taxon
// among the first few of each in one fixed order of the taxa (a prefix filter: without that,
// the cosine of the two cover vectors, and with it the similarity, stays below the bound).
// The index hands out for each plot the smaller of the two candidate sets, so the pairs that
// the dates, cells or taxa rule out are never tested; every pair that could pass is.
// Built once per run, then read by any number of threads.

#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "DuplicateMeasure.h"

// One plot observation as a run compares it.
struct THuntPlot {
    qint64 ID = 0;
    TArrayOf5Floats Metadata{};
    bool HasSpecies = false;
    DuplicateMeasure::TPreparedCovers Covers;
    // Taxon keys that the prefix filter indexes and probes with (set by THuntIndex::Build).
    std::vector<int> Prefix;
};

class THuntIndex {
public:
    // Indexes the plots that are compared against (others) and gives the plots of both lists
    // their prefixes; probes may be the same list as others. minSimilarity 0 or less switches
    // the taxon filter off (a pair without a common taxon passes then).
    void Build(std::vector<THuntPlot>& others, std::vector<THuntPlot>& probes,
               double minSimilarity);

    // The positions in others, ascending and each once, of the plots after position after
    // (-1: all of them) that a may pass the tests with. Nothing when a has no species.
    void Candidates(const THuntPlot& a, int after, std::vector<int>& out) const;

private:
    using TCell = std::pair<double, double>;
    using TDateCell = std::tuple<double, double, double>;
    static const std::vector<int>* Find(const auto& map, const auto& key);
    void Prefix(THuntPlot& plot, const std::unordered_map<int, int>& rank) const;

    int FCount = 0;
    bool FByTaxa = false;
    double FBound = 0;  // the squared cosine that a pair must reach, lowered a little
    std::vector<int> FWithSpecies;
    std::map<TDateCell, std::vector<int>> FByDateCell;
    std::map<TCell, std::vector<int>> FByCell;
    std::map<double, std::vector<int>> FByDate;
    std::unordered_map<int, std::vector<int>> FByPrefixTaxon;
};
