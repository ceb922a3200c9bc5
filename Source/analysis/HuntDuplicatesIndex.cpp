#include "HuntDuplicatesIndex.h"

#include <algorithm>

namespace {

bool HasLocation(const TArrayOf5Floats& v)
{
    return v[2] != 0 || v[3] != 0;
}

}  // namespace

const std::vector<int>* THuntIndex::Find(const auto& map, const auto& key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

void THuntIndex::Build(std::vector<THuntPlot>& others, std::vector<THuntPlot>& probes,
                       double minSimilarity)
{
    FCount = static_cast<int>(others.size());
    FByTaxa = minSimilarity > 0;
    if (FByTaxa) {
        // s >= t needs C (1 + t) >= t (SA + SB) >= 2 t sqrt(SA SB): a cosine of at least
        // 2t / (1 + t). The small margin keeps every pair that rounding might let pass.
        const double t = std::min(minSimilarity, 1.0);
        const double cosine = 2 * t / (1 + t);
        FBound = cosine * cosine * (1 - 1e-9);
        // One order of the taxa for every plot: the rarest first, so that prefixes hold rare
        // taxa and their lists stay short.
        std::unordered_map<int, int> frequency;
        const auto count = [&frequency](const std::vector<THuntPlot>& plots) {
            for (const THuntPlot& p : plots)
                for (const int key : p.Covers.Keys) ++frequency[key];
        };
        count(others);
        if (&probes != &others) count(probes);
        std::vector<std::pair<int, int>> order(frequency.begin(), frequency.end());
        std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
            return x.second != y.second ? x.second < y.second : x.first < y.first;
        });
        std::unordered_map<int, int> rank;
        rank.reserve(order.size());
        for (size_t r = 0; r < order.size(); ++r) rank[order[r].first] = static_cast<int>(r);
        for (THuntPlot& p : others) Prefix(p, rank);
        if (&probes != &others)
            for (THuntPlot& p : probes) Prefix(p, rank);
    }

    for (int j = 0; j < FCount; ++j) {
        const THuntPlot& b = others[size_t(j)];
        if (!b.HasSpecies) continue;
        FWithSpecies.push_back(j);
        const double date = b.Metadata[1];
        const TCell cell = HasLocation(b.Metadata) ? TCell{b.Metadata[2], b.Metadata[3]}
                                                   : TCell{0, 0};
        FByDateCell[{date, cell.first, cell.second}].push_back(j);
        FByCell[cell].push_back(j);
        FByDate[date].push_back(j);
        for (const int key : b.Prefix) FByPrefixTaxon[key].push_back(j);
    }
}

void THuntIndex::Prefix(THuntPlot& plot, const std::unordered_map<int, int>& rank) const
{
    plot.Prefix.clear();
    const auto& covers = plot.Covers;
    if (!plot.HasSpecies || covers.SumSquares <= 0) return;  // can reach no positive bound
    std::vector<std::pair<int, size_t>> ordered;  // rank, position in the covers
    ordered.reserve(covers.Size());
    for (size_t k = 0; k < covers.Size(); ++k) ordered.push_back({rank.at(covers.Keys[k]), k});
    std::sort(ordered.begin(), ordered.end());
    // The shortest prefix whose suffix alone cannot reach the bound.
    const double limit = FBound * covers.SumSquares;
    double suffix = 0;
    size_t p = ordered.size();
    while (p > 0) {
        const double x = covers.Logs[ordered[p - 1].second];
        if (suffix + x * x >= limit) break;
        suffix += x * x;
        --p;
    }
    for (size_t k = 0; k < p; ++k) plot.Prefix.push_back(covers.Keys[ordered[k].second]);
}

void THuntIndex::Candidates(const THuntPlot& a, int after, std::vector<int>& out) const
{
    out.clear();
    if (!a.HasSpecies) return;

    // The plots whose dates and cells agree with a's.
    std::vector<const std::vector<int>*> byPlace;
    bool everyPlace = false;
    const double date = a.Metadata[1];
    if (HasLocation(a.Metadata)) {
        const double x = a.Metadata[2], y = a.Metadata[3];
        if (date != 0) {
            byPlace = {Find(FByDateCell, TDateCell{date, x, y}),
                       Find(FByDateCell, TDateCell{date, 0, 0}),
                       Find(FByDateCell, TDateCell{0, x, y}), Find(FByDateCell, TDateCell{0, 0, 0})};
        } else {
            byPlace = {Find(FByCell, TCell{x, y}), Find(FByCell, TCell{0, 0})};
        }
    } else if (date != 0) {
        byPlace = {Find(FByDate, date), Find(FByDate, 0.0)};
    } else {
        everyPlace = true;
    }
    size_t placeCount = 0;
    if (everyPlace)
        placeCount = FWithSpecies.size();
    else
        for (const auto* list : byPlace)
            if (list) placeCount += list->size();

    // The plots that share a prefix taxon with a.
    std::vector<const std::vector<int>*> byTaxon;
    size_t taxonCount = 0;
    if (FByTaxa) {
        if (a.Prefix.empty()) return;  // all covers 0: a similarity of 0 only
        for (const int key : a.Prefix) {
            const auto* list = Find(FByPrefixTaxon, key);
            if (!list) continue;
            byTaxon.push_back(list);
            taxonCount += list->size();
        }
    }

    const bool useTaxa = FByTaxa && taxonCount < placeCount;
    if (!useTaxa && everyPlace) byPlace = {&FWithSpecies};
    const auto& lists = useTaxa ? byTaxon : byPlace;
    for (const auto* list : lists) {
        if (!list) continue;
        const auto from = std::upper_bound(list->begin(), list->end(), after);
        out.insert(out.end(), from, list->end());
    }
    // The lists of places are disjoint, those of taxa are not; either way the pairs are
    // tested in the order of the positions.
    std::sort(out.begin(), out.end());
    if (useTaxa) out.erase(std::unique(out.begin(), out.end()), out.end());
}
