#pragma once
// Which plot observations a plot observation has to be compared with in the duplicate hunt.
// A pair can pass the tests only when its dates agree (or one is unknown), its cells agree
// (or one has no location), its numbers of taxa lie within the largest difference and, for a
// positive smallest similarity, the two share a taxon among the first few of each in one fixed
// order of the taxa (a prefix filter: without that, the cosine of the two cover vectors, and
// with it the similarity, stays below the bound).
// The plots compared against are kept in four groups by what their metadata knows (date and
// cell, date only, cell only, neither). Within each group the plots whose date and cell agree
// with a probe's are found by their exact key; where the probe's unknown date or cell lets a
// whole group agree, or where the key's block is larger, the group's plots that share a
// prefix taxon with the probe are taken instead. So the pairs that the dates, cells or taxa
// rule out are never tested, and every pair that could pass is. Built once per run, then read
// by any number of threads.

#include <compare>
#include <unordered_map>
#include <vector>

#include "DuplicateMeasure.h"

// One plot observation as a run compares it.
struct THuntPlot {
    qint64 ID = 0;
    TArrayOf5Floats Metadata{};
    bool HasSpecies = false;
    DuplicateMeasure::TPreparedCovers Covers;
    // The ranks (in the index's order of the taxa) of the taxa that the prefix filter indexes
    // and probes with; set by THuntIndex::Build.
    std::vector<int> Prefix;
};

class THuntIndex {
public:
    // What one worker thread needs while it asks for candidates: marks of the plots already
    // handed out for the probe in hand.
    struct TScratch {
        std::vector<unsigned> Seen;
        unsigned Stamp = 0;
    };

    // Indexes the plots that are compared against (others) and gives the plots of both lists
    // their prefixes; probes may be the same list as others. minSimilarity 0 or less switches
    // the taxon filter off (a pair without a common taxon passes then); maxDelta is the largest
    // difference of the numbers of taxa.
    void Build(std::vector<THuntPlot>& others, std::vector<THuntPlot>& probes, double minSimilarity,
               int maxDelta);

    // The positions in others, each once and in no particular order, of the plots after
    // position after (-1: all of them) that a may pass the tests with. Nothing when a has no
    // species, or (with the taxon filter) no cover above 0.
    void Candidates(const THuntPlot& a, int after, TScratch& scratch, std::vector<int>& out) const;

private:
    struct TPosting {
        int Position;
        int Size;  // number of taxa
    };
    // A run of postings, ascending by position.
    struct TRange {
        const TPosting* Begin = nullptr;
        const TPosting* End = nullptr;
        size_t Size() const { return size_t(End - Begin); }
    };
    // A date, a cell or both, as the bits of the values (-0 made 0); zeros fill what the key
    // does not use. Equal values give equal keys.
    struct TKey {
        quint64 A = 0, B = 0, C = 0;
        auto operator<=>(const TKey&) const = default;
    };
    // Postings by key, kept in one array sorted by key and position.
    class TBlocks {
    public:
        void Add(const TKey& key, const TPosting& posting) { FPending.push_back({key, posting}); }
        void Finish();
        // The postings of the key; an empty range when there are none.
        TRange Find(const TKey& key) const;

    private:
        std::vector<std::pair<TKey, TPosting>> FPending;
        std::vector<TKey> FKeys;
        std::vector<size_t> FStarts;  // one more than keys
        std::vector<TPosting> FPostings;
    };
    // The plots of one kind of metadata.
    struct TGroup {
        std::vector<TPosting> All;
        // By taxon rank: the plots with that taxon in their prefix, rank r at
        // TaxonStarts[r] to TaxonStarts[r + 1] of TaxonPostings.
        std::vector<size_t> TaxonStarts;
        std::vector<TPosting> TaxonPostings;
        TBlocks ByDateCell, ByDate, ByCell;
        TRange ByTaxon(int rank) const
        {
            return {TaxonPostings.data() + TaxonStarts[size_t(rank)],
                    TaxonPostings.data() + TaxonStarts[size_t(rank) + 1]};
        }
    };
    enum TKind { hkDateCell = 0, hkDate = 1, hkCell = 2, hkNone = 3 };
    static TKind KindOf(const TArrayOf5Floats& v);
    static TKey Key(double a, double b = 0, double c = 0);
    // The part of a group whose date and cell agree with the probe's.
    TRange Agreeing(const TGroup& group, TKind groupKind, const THuntPlot& a) const;
    bool Comparable(const THuntPlot& plot) const;
    void Prefix(THuntPlot& plot, const std::unordered_map<int, int>& rank) const;

    int FCount = 0;
    bool FByTaxa = false;
    int FMaxDelta = 0;
    double FBound = 0;  // the squared cosine that a pair must reach, lowered a little
    TGroup FGroups[4];
};
