// The hunt's candidate index against testing every pair: generated collections with known,
// unknown and shared dates and cells, near-copies and plots whose covers are all below 1 %,
// dense (few taxa, few places: the blocks of places are small) and sparse (many taxa, most
// plots without date or location: the lists of taxa are short), plus plots on the edges: cells
// on the axes and -0 cells, the similarity and the difference of taxa exactly at their bounds,
// more equal partners than a line holds. For several parameter sets, in both modes, on one and
// on three threads. The lines must be the very same.

#include <QRegularExpression>
#include <random>

#include "HuntDuplicatesCase.h"
#include "analysis/DuplicateMeasure.h"

namespace hunt {
namespace {

struct TCollections {
    THuntMetadata Metadata;
    THuntSpecies Species;
};

struct TShape {
    int Taxa;          // pool of taxon keys 1 to Taxa
    int FamilyTaxa;    // taxa of a family of near-copies
    int Dates;         // distinct known dates
    int Cells;         // distinct known cells along each axis
    int UnknownShare;  // in 10ths: plots without date, and (apart) without location
};

constexpr TShape Dense{60, 14, 3, 2, 3};
constexpr TShape Sparse{3000, 15, 40, 20, 5};

// Plots in families of near-copies, so that many pairs pass.
TCollections Generate(int plots, unsigned seed, qint64 firstID, const TShape& shape)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> taxon(1, shape.Taxa), cover(0, 90), pick(0, 9);
    TCollections c;
    std::vector<TTaxonCovers> families(12);
    for (auto& family : families)
        while (int(family.size()) < shape.FamilyTaxa)
            DuplicateMeasure::AddCover(family, taxon(random), cover(random));
    for (int i = 0; i < plots; ++i) {
        const qint64 id = firstID + i;
        TArrayOf5Floats v{};
        v[0] = i;
        v[1] = pick(random) < shape.UnknownShare ? 0 : 2459000 + int(random() % shape.Dates);
        if (pick(random) >= shape.UnknownShare) {
            // Cells on the axes count as locations; -0 is the same cell as 0.
            v[2] = 1 + int(random() % shape.Cells) - shape.Cells / 2;
            v[3] = -(int(random() % shape.Cells));
            if (v[2] == 0 && pick(random) < 5) v[2] = -0.0;
            if (v[3] == 0 && pick(random) < 5) v[3] = -0.0;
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

// Plots on the edges of the tests, with ids from firstID on.
void AddEdges(TCollections& c, qint64 firstID)
{
    qint64 id = firstID;
    const auto add = [&](double date, double x, double y, const TTaxonCovers& covers) {
        c.Metadata[id] = TArrayOf5Floats{0, date, x, y, 1};
        c.Species[id] = covers;
        return id++;
    };
    TTaxonCovers ten;
    for (int k = 0; k < 10; ++k) DuplicateMeasure::AddCover(ten, 9000 + k, 5 + 7 * k);
    // Six copies: more partners of equal similarity than a line holds.
    for (int k = 0; k < 6; ++k) add(2459100, 40, 41, ten);
    // The cell (-0, 41) is the cell (0, 41), a location; (-0, -0) is no location.
    add(2459100, 0, 41, ten);
    add(2459100, -0.0, 41, ten);
    add(2459100, -0.0, -0.0, ten);
    // Two taxa more and three taxa more: the first within a largest difference of 2.
    TTaxonCovers twelve = ten, thirteen = ten;
    for (int k = 10; k < 13; ++k) {
        if (k < 12) DuplicateMeasure::AddCover(twelve, 9000 + k, 1);
        DuplicateMeasure::AddCover(thirteen, 9000 + k, 1);
    }
    add(2459200, 50, 50, ten);
    add(2459200, 50, 50, twelve);
    add(0, 50, 50, thirteen);
    // Without date and location: compared with every plot.
    add(0, 0, 0, twelve);
    // Ids: the six copies 1 to 6, the axis cells 7 to 9, the differences 10 to 12, 13.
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
            if (const auto s =
                    DuplicateMeasure::TestPair(a->second, speciesA->second, b->second,
                                               speciesB->second, p.MinSimilarity, p.MaxDelta))
                DuplicateMeasure::KeepBestFour(partners, {b->first, *s});
        }
        if (!partners.empty()) lines << DuplicateMeasure::ResultLine(a->first, partners);
    }
    lines.sort();
    return lines;
}

QStringList Indexed(TmodDb& db, THuntMode mode, const TCollections& others,
                    const TCollections& probes, const THuntParameters& p, int threads)
{
    THuntDuplicates hunt(db);
    hunt.SetThreadCount(threads);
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
    const struct {
        const char* Name;
        TShape Shape;
    } shapes[] = {{"dense", Dense}, {"sparse", Sparse}};
    for (const auto& shape : shapes) {
        TCollections others = Generate(400, 7, 1, shape.Shape);
        AddEdges(others, 50001);
        const TCollections probes = Generate(120, 8, 100001, shape.Shape);
        // The similarity of a pair of the edges, to take as the exact bound.
        const double exact =
            DuplicateMeasure::CalcSimilarity(others.Species.at(50010), others.Species.at(50011));
        const struct {
            double MinSimilarity;
            int MaxDelta;
        } cases[] = {{0.9, 2}, {0.5, 3}, {0.05, 100}, {0, 1}, {1, 0}, {exact, 2}, {-1, 2}};
        for (const auto& c : cases) {
            THuntParameters p;
            p.MinSimilarity = c.MinSimilarity;
            p.MaxDelta = c.MaxDelta;
            const QStringList internal = AllPairs(others, others, true, p);
            EXPECT_FALSE(internal.isEmpty()) << shape.Name << c.MinSimilarity;
            const QStringList dataset = AllPairs(probes, others, false, p);
            for (const int threads : {1, 3}) {
                EXPECT_EQ(Indexed(Db(), hmInternal, others, {}, p, threads), internal)
                    << shape.Name << " " << c.MinSimilarity << " " << threads;
                EXPECT_EQ(Indexed(Db(), hmDataset, others, probes, p, threads), dataset)
                    << shape.Name << " " << c.MinSimilarity << " " << threads;
            }
        }
    }
}

TEST_F(DupIndex, DupIndexEdgesGiveTheirLines)
{
    TCollections c;
    AddEdges(c, 1);
    THuntParameters p;
    const QStringList lines = Indexed(Db(), hmInternal, c, {}, p, 2);
    EXPECT_EQ(lines, AllPairs(c, c, true, p));
    const auto line = [&lines](int id) {
        const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^%1\t").arg(id)));
        return found.size() == 1 ? found.front() : QString();
    };
    // Of seven equal partners the four with the smallest ids.
    EXPECT_EQ(line(1), QStringLiteral("1\t      2 (1.00)\t      3 (1.00)\t      4 (1.00)\t"
                                      "      5 (1.00)"));
    // (-0, 41) is the cell (0, 41); (-0, -0) is no location.
    EXPECT_TRUE(line(7).startsWith(QStringLiteral("7\t      8 (1.00)\t      9 (1.00)\t")))
        << line(7).toStdString();
    // Two taxa more pass a largest difference of 2, three taxa more do not; the plot without
    // date and location is compared with it all the same.
    const double s = DuplicateMeasure::CalcSimilarity(c.Species.at(10), c.Species.at(11));
    EXPECT_EQ(line(10), QString::asprintf("10\t     11 (%.2f)\t     13 (%.2f)", s, s));
}

}  // namespace
}  // namespace hunt
