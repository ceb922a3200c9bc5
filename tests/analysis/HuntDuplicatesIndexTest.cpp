// The hunt's candidate index against testing every pair: generated collections with known,
// unknown and shared dates and cells, near-copies and plots whose covers are all below 1 %,
// for several smallest similarities, in both modes. The lines must be the very same.

#include <random>

#include "HuntDuplicatesCase.h"
#include "analysis/DuplicateMeasure.h"

namespace hunt {
namespace {

struct TCollections {
    THuntMetadata Metadata;
    THuntSpecies Species;
};

// Plots in families of near-copies over few dates and cells, so that many pairs pass.
TCollections Generate(int plots, unsigned seed, qint64 firstID)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> taxon(1, 60), cover(0, 90), pick(0, 9);
    TCollections c;
    std::vector<TTaxonCovers> families(12);
    for (auto& family : families)
        for (int t = 0; t < 14; ++t) DuplicateMeasure::AddCover(family, taxon(random), cover(random));
    for (int i = 0; i < plots; ++i) {
        const qint64 id = firstID + i;
        TArrayOf5Floats v{};
        v[0] = i;
        v[1] = pick(random) < 3 ? 0 : 2459000 + pick(random) % 3;
        if (pick(random) >= 3) {
            v[2] = 1 + pick(random) % 2;
            v[3] = -(pick(random) % 2);  // cells (1, 0) and (2, -1) count as locations
        }
        v[4] = 1;
        c.Metadata[id] = v;
        if (pick(random) == 0) continue;  // metadata without species
        TTaxonCovers covers = families[size_t(pick(random) + pick(random)) % families.size()];
        if (pick(random) < 4 && !covers.empty()) covers.erase(covers.begin() + pick(random) % 3);
        if (pick(random) < 4) DuplicateMeasure::AddCover(covers, taxon(random), cover(random));
        if (pick(random) == 0) covers = {{7, 0.0}, {8, 0.0}};  // transformed: all zero
        c.Species[id] = covers;
    }
    return c;
}

// Every pair tested in the order of the ids, as the hunt did before it had an index.
QStringList AllPairs(const TCollections& probes, const TCollections& others, bool internal,
                     const THuntParameters& p)
{
    QStringList lines;
    for (auto a = probes.Metadata.begin(); a != probes.Metadata.end(); ++a) {
        const auto speciesA = probes.Species.find(a->first);
        if (speciesA == probes.Species.end()) continue;
        std::vector<TResult> partners;
        for (auto b = internal ? std::next(a) : others.Metadata.begin(); b != others.Metadata.end();
             ++b) {
            const auto speciesB = others.Species.find(b->first);
            if (speciesB == others.Species.end()) continue;
            if (const auto s = DuplicateMeasure::TestPair(a->second, speciesA->second, b->second,
                                                          speciesB->second, p.MinSimilarity,
                                                          p.MaxDelta))
                DuplicateMeasure::KeepBestFour(partners, {b->first, *s});
        }
        if (!partners.empty()) lines << DuplicateMeasure::ResultLine(a->first, partners);
    }
    lines.sort();
    return lines;
}

QStringList Indexed(TmodDb& db, THuntMode mode, const TCollections& others,
                    const TCollections& probes, const THuntParameters& p)
{
    THuntDuplicates hunt(db);
    hunt.SetThreadCount(3);
    hunt.SetMode(mode);
    hunt.SetParameters(p);
    hunt.SetData(others.Metadata, others.Species, probes.Metadata, probes.Species);
    std::optional<THuntOutcome> outcome;
    QObject::connect(&hunt, &THuntDuplicates::Finished,
                     [&](const THuntOutcome& o) { outcome = o; });
    hunt.RunThreads();
    QElapsedTimer guard;
    guard.start();
    while (!outcome && guard.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return {};
    EXPECT_FALSE(outcome->Stopped);
    QStringList lines = outcome->Lines;
    lines.sort();
    return lines;
}

using DupIndex = HuntCase;

TEST_F(DupIndex, DupIndexGivesTheLinesOfAllPairs)
{
    const TCollections others = Generate(400, 7, 1);
    const TCollections probes = Generate(120, 8, 100001);
    const struct {
        double MinSimilarity;
        int MaxDelta;
    } cases[] = {{0.9, 2}, {0.5, 3}, {0.05, 100}, {0, 1}, {1, 0}};
    for (const auto& c : cases) {
        THuntParameters p;
        p.MinSimilarity = c.MinSimilarity;
        p.MaxDelta = c.MaxDelta;
        const QStringList internal = AllPairs(others, others, true, p);
        EXPECT_FALSE(internal.isEmpty()) << c.MinSimilarity;
        EXPECT_EQ(Indexed(Db(), hmInternal, others, {}, p), internal) << c.MinSimilarity;
        EXPECT_EQ(Indexed(Db(), hmDataset, others, probes, p), AllPairs(probes, others, false, p))
            << c.MinSimilarity;
    }
}

}  // namespace
}  // namespace hunt
