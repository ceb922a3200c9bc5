/*
 * Narrows the pairs a duplicate search has to test, by grouping plots by which of date and cell
 * they know and looking partners up by exact key or by shared rare taxon. Build must run first: it
 * fixes one order of the taxa, gives both lists their prefixes in that order, then fills the
 * groups. Candidates reads the groups without changing them and takes the shorter route in each:
 * the block from Agreeing or the lists of the probe's prefix taxa. Its result can hold plots that
 * fail, so the caller still has to test the pairs.
 */
#include "HuntDuplicatesIndex.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

// Turns the added pairs into the searchable form; Find sees nothing before this has run. Key A at
// positions 4 and 1 and key B at 3 become postings 1, 4, 3 with starts 0, 2, 3, so A covers 0 to 2
// and B covers 2 to 3.
void THuntIndex::TBlocks::Finish()
{
    std::sort(FPending.begin(), FPending.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second.Position < y.second.Position;
    });
    FPostings.reserve(FPending.size());
    for (const auto& [key, posting] : FPending) {
        if (FKeys.empty() || FKeys.back() != key) {
            FKeys.push_back(key);
            FStarts.push_back(FPostings.size());
        }
        FPostings.push_back(posting);
    }
    FStarts.push_back(FPostings.size());
    FPending = {};
}

THuntIndex::TRange THuntIndex::TBlocks::Find(const TKey& key) const
{
    const auto at = std::lower_bound(FKeys.begin(), FKeys.end(), key);
    if (at == FKeys.end() || *at != key) return {};
    const size_t k = size_t(at - FKeys.begin());
    return {FPostings.data() + FStarts[k], FPostings.data() + FStarts[k + 1]};
}

THuntIndex::TKind THuntIndex::KindOf(const TArrayOf5Floats& v)
{
    const bool date = v[1] != 0;
    const bool cell = v[2] != 0 || v[3] != 0;
    return date ? (cell ? hkDateCell : hkDate) : (cell ? hkCell : hkNone);
}

THuntIndex::TKey THuntIndex::Key(double a, double b, double c)
{
    // + 0.0 turns -0 into 0, which the pair test takes as equal.
    return TKey{std::bit_cast<quint64>(a + 0.0), std::bit_cast<quint64>(b + 0.0),
                std::bit_cast<quint64>(c + 0.0)};
}

bool THuntIndex::Comparable(const THuntPlot& plot) const
{
    // Covers all 0 give a similarity of 0, which no positive bound lets pass.
    return plot.HasSpecies && (!FByTaxa || plot.Covers.SumSquares > 0);
}

void THuntIndex::Build(std::vector<THuntPlot>& others, std::vector<THuntPlot>& probes,
                       double minSimilarity, int maxDelta)
{
    FCount = static_cast<int>(others.size());
    FByTaxa = minSimilarity > 0;
    FMaxDelta = maxDelta;
    size_t ranks = 0;
    if (FByTaxa) {
        // s >= t needs C (1 + t) >= t (SA + SB) >= 2 t sqrt(SA SB): a cosine of at least
        // 2t / (1 + t). The small margin keeps every pair that rounding might let pass.
        const double t = std::min(minSimilarity, 1.0);
        // With t = 0.9 the cosine is 1.8 / 1.9 = 0.9474 and its square 0.8975. A cosine cannot
        // exceed 1, hence the cap on t.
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
        // Probes have to be counted too, because Prefix looks each taxon up with at(), which
        // throws for a taxon without a rank.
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
        ranks = order.size();
    }

    for (TGroup& group : FGroups) group.TaxonStarts.assign(ranks + 1, 0);
    // Going up through the positions keeps each All ascending, which the binary search in
    // Candidates relies on. Plots that are not Comparable get no posting, but the others keep
    // their positions.
    for (int j = 0; j < FCount; ++j) {
        const THuntPlot& b = others[size_t(j)];
        if (!Comparable(b)) continue;
        const TPosting posting{j, static_cast<int>(b.Covers.Size())};
        const TKind kind = KindOf(b.Metadata);
        TGroup& group = FGroups[kind];
        group.All.push_back(posting);
        const double date = b.Metadata[1], x = b.Metadata[2], y = b.Metadata[3];
        switch (kind) {
            case hkDateCell:
                // A plot that knows both date and cell is filed under three keys, because a probe
                // may know just one of the two and must still find it.
                group.ByDateCell.Add(Key(date, x, y), posting);
                group.ByDate.Add(Key(date), posting);
                group.ByCell.Add(Key(x, y), posting);
                break;
            case hkDate:
                group.ByDate.Add(Key(date), posting);
                break;
            case hkCell:
                group.ByCell.Add(Key(x, y), posting);
                break;
            case hkNone:
                break;
        }
        // Counts go one slot up so that the running sum below turns them into starts: two plots
        // with rank 0 and one with rank 1 give 0, 2, 1 and then 0, 2, 3.
        for (const int r : b.Prefix) ++group.TaxonStarts[size_t(r) + 1];
    }
    for (TGroup& group : FGroups) {
        group.ByDateCell.Finish();
        group.ByDate.Finish();
        group.ByCell.Finish();
        // The lists of the taxa one after the other, each ascending by position.
        for (size_t r = 0; r < ranks; ++r) group.TaxonStarts[r + 1] += group.TaxonStarts[r];
        group.TaxonPostings.resize(group.TaxonStarts[ranks]);
        std::vector<size_t> fill(group.TaxonStarts.begin(), group.TaxonStarts.end() - 1);
        for (const TPosting& posting : group.All)
            for (const int r : others[size_t(posting.Position)].Prefix)
                group.TaxonPostings[fill[size_t(r)]++] = posting;
    }
}

void THuntIndex::Prefix(THuntPlot& plot, const std::unordered_map<int, int>& rank) const
{
    plot.Prefix.clear();
    const auto& covers = plot.Covers;
    if (!Comparable(plot)) return;
    std::vector<std::pair<int, size_t>> ordered;  // rank, position in the covers
    ordered.reserve(covers.Size());
    for (size_t k = 0; k < covers.Size(); ++k) ordered.push_back({rank.at(covers.Keys[k]), k});
    std::sort(ordered.begin(), ordered.end());
    // The shortest prefix whose suffix alone cannot reach the bound.
    const double limit = FBound * covers.SumSquares;
    double suffix = 0;
    size_t p = ordered.size();
    // Drops taxa from the most frequent end while their squares stay below the limit. Logs 3, 1, 1
    // in rank order, with squares summing to 11 and FBound 0.8975, give a limit of 9.87: the sums
    // 1 and 2 stay below it, 2 + 9 reaches it, so one taxon remains.
    while (p > 0) {
        const double x = covers.Logs[ordered[p - 1].second];
        if (suffix + x * x >= limit) break;
        suffix += x * x;
        --p;
    }
    // Never empty: a plot found by no taxon would be lost where taxa stand in for places.
    p = std::max<size_t>(p, 1);
    plot.Prefix.reserve(p);
    for (size_t k = 0; k < p; ++k) plot.Prefix.push_back(ordered[k].first);
}

// An unknown date or cell agrees with everything, so the lookup uses just the parts that both the
// group and the probe know. When they have no known part in common, the whole group is returned.
THuntIndex::TRange THuntIndex::Agreeing(const TGroup& group, TKind groupKind,
                                        const THuntPlot& a) const
{
    const TKind kind = KindOf(a.Metadata);
    const bool date = kind == hkDateCell || kind == hkDate;
    const bool cell = kind == hkDateCell || kind == hkCell;
    const double d = a.Metadata[1], x = a.Metadata[2], y = a.Metadata[3];
    switch (groupKind) {
        case hkDateCell:
            if (date && cell) return group.ByDateCell.Find(Key(d, x, y));
            if (date) return group.ByDate.Find(Key(d));
            if (cell) return group.ByCell.Find(Key(x, y));
            break;
        case hkDate:
            if (date) return group.ByDate.Find(Key(d));
            break;
        case hkCell:
            if (cell) return group.ByCell.Find(Key(x, y));
            break;
        case hkNone:
            break;
    }
    return {group.All.data(), group.All.data() + group.All.size()};
}

void THuntIndex::Candidates(const THuntPlot& a, int after, TScratch& scratch,
                            std::vector<int>& out) const
{
    out.clear();
    if (!Comparable(a)) return;
    const int size = static_cast<int>(a.Covers.Size());
    const auto fits = [this, size](const TPosting& p) {
        return std::abs(p.Size - size) <= FMaxDelta;
    };
    // Skips positions up to and including after. With one list on both sides, passing the probe's
    // own position yields each pair once and leaves out the plot itself.
    const auto tail = [after](const TRange& range) {
        return std::upper_bound(range.Begin, range.End, after, [](int position, const TPosting& p) {
            return position < p.Position;
        });
    };
    bool stamped = false;
    for (int g = 0; g < 4; ++g) {
        const TGroup& group = FGroups[g];
        const TRange block = Agreeing(group, TKind(g), a);
        if (block.Size() == 0) continue;
        if (FByTaxa && !a.Prefix.empty()) {
            size_t byTaxa = 0;
            for (const int r : a.Prefix) byTaxa += group.ByTaxon(r).Size();
            // The sum counts a plot once per shared taxon, so it is the most postings this route
            // can read: lists of 3, 10 and 40 beat a block of 500. These lists ignore date and
            // cell, so plots that disagree there can come out as well.
            if (byTaxa < block.Size()) {
                // The lists of several taxa hold the same plot: each is handed out once.
                if (!stamped) {
                    // One stamp serves all groups of this call; raising it makes the old marks
                    // stale without clearing Seen.
                    stamped = true;
                    if (scratch.Seen.size() != size_t(FCount)) {
                        scratch.Seen.assign(size_t(FCount), 0);
                        scratch.Stamp = 0;
                    }
                    // 0 is the value of an unmarked plot, so a counter that wraps round to it
                    // needs a full clearing.
                    if (++scratch.Stamp == 0) {
                        std::fill(scratch.Seen.begin(), scratch.Seen.end(), 0);
                        scratch.Stamp = 1;
                    }
                }
                for (const int r : a.Prefix) {
                    const TRange list = group.ByTaxon(r);
                    for (auto p = tail(list); p != list.End; ++p) {
                        if (!fits(*p) || scratch.Seen[size_t(p->Position)] == scratch.Stamp)
                            continue;
                        scratch.Seen[size_t(p->Position)] = scratch.Stamp;
                        out.push_back(p->Position);
                    }
                }
                continue;
            }
        }
        for (auto p = tail(block); p != block.End; ++p)
            if (fits(*p)) out.push_back(p->Position);
    }
}
