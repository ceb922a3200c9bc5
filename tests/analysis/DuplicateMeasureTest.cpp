// The similarity measure, the pair test, the best partners and the result line of the
// duplicate hunt, on comparison data written out by hand.

#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/DuplicateMeasure.h"
#include "platform/sqlite/JulianDay.h"

namespace {

using namespace DuplicateMeasure;

// Goes through AddCover as the tested code's own building step, so the entries may come in any
// order and may repeat a key.
TTaxonCovers Covers(std::initializer_list<std::pair<int, double>> entries)
{
    TTaxonCovers covers;
    for (const auto& [key, cover] : entries) AddCover(covers, key, cover);
    return covers;
}

// Ten taxa 101 to 110 with the covers of the planted reference plot.
TTaxonCovers Reference(int changedKey = 0, double changedCover = 0)
{
    // Keys start at 101, so the default changedKey of 0 matches no taxon and leaves the covers as
    // listed. Reference(110, 8) raises the last cover from 2 to 8, and Reference(101, 20) lowers
    // the first from 50 to 20.
    const double covers[] = {50, 30, 20, 15, 10, 10, 5, 5, 3, 2};
    TTaxonCovers result;
    for (int i = 0; i < 10; ++i)
        AddCover(result, 101 + i, 101 + i == changedKey ? changedCover : covers[i]);
    return result;
}

// Taxa 1 to count, all with one cover. Two such lists share the taxa of the shorter one, so their
// similarity is the smaller count divided by the larger, whatever the cover: 10 and 12 taxa give
// 10/12.
TTaxonCovers Numbered(int count, double cover = 10)
{
    TTaxonCovers result;
    for (int i = 0; i < count; ++i) AddCover(result, 1 + i, cover);
    return result;
}

// Julian day of a calendar date. Adding 1 to the result gives the next day, which the case
// "OtherDay" uses.
double Jd(int y, int m, int d)
{
    return DateToJulianDay(DateTimeFromQDate(QDate(y, m, d)));
}

TEST(DupMeasure, SimilarityOfKnownPairs)
{
    // Exact comparison is fine here: for identical vectors the products cancel to x / x, and
    // without a common taxon the numerator is 0.
    EXPECT_EQ(CalcSimilarity(Reference(), Reference()), 1.0);
    EXPECT_EQ(CalcSimilarity(Covers({{1, 10}, {2, 20}}), Covers({{3, 10}, {4, 20}})), 0.0);
    // log10(c + 1) vectors: the Tanimoto coefficient as computed independently.
    EXPECT_NEAR(CalcSimilarity(Reference(), Reference(110, 8)), 0.9821644982026587, 1e-14);
    EXPECT_NEAR(CalcSimilarity(Reference(), Reference(101, 20)), 0.9874143331850906, 1e-14);
    EXPECT_NEAR(CalcSimilarity(Reference(110, 8), Reference(101, 20)), 0.9693048489380568, 1e-14);
    // Symmetric, and a missing taxon counts with nothing in the products.
    EXPECT_EQ(CalcSimilarity(Covers({{1, 9}}), Covers({{1, 9}, {2, 9}})),
              CalcSimilarity(Covers({{1, 9}, {2, 9}}), Covers({{1, 9}})));
    // log10(9 + 1) is 1, so the vectors are (1, 0) and (1, 1). The shared product is 1 and the
    // squares sum to 1 and 2, which gives 1 / (1 + 2 - 1) = 0.5.
    EXPECT_DOUBLE_EQ(CalcSimilarity(Covers({{1, 9}}), Covers({{1, 9}, {2, 9}})), 0.5);
}

TEST(DupMeasure, AllZeroCoversGiveZeroNotNaN)
{
    // Covers below 1 % read as 0 and log10(0 + 1) = 0: the coefficient would be 0 / 0.
    const double s = CalcSimilarity(Covers({{1, 0}, {2, 0}}), Covers({{1, 0}, {2, 0}}));
    // NaN is unequal to everything, itself included, so this line also rules out NaN.
    EXPECT_EQ(s, 0.0);
    // A NaN would answer false to any comparison with the minimum and could slip through as a
    // match; with 0 the pair falls below 0.9.
    EXPECT_FALSE(TestPair({}, Covers({{1, 0}}), {}, Covers({{1, 0}}), 0.9, 2).has_value());
}

TEST(DupMeasure, SameTaxonInTwoLayersIsCombined)
{
    // The covers of taxon 7 combine as overlapping layers and not as a plain sum: 50 + 40 - 50 *
    // 40 / 100 = 70. The result is in ascending key order although 7 was added first.
    const TTaxonCovers covers = Covers({{7, 50}, {3, 20}, {7, 40}});
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(covers[0], std::make_pair(3, 20.0));
    EXPECT_EQ(covers[1], std::make_pair(7, 70.0));
}

// One call of TestPair with its expected outcome. In the five numbers of a plot, the second is the
// day and the third and fourth are the grid cell; the first and last have no influence on the
// outcome. Empty braces leave out both date and location.
struct PairCase {
    // Becomes part of the test's name, so it must be unique among the cases and consist of letters
    // and digits.
    const char* Name;
    TArrayOf5Floats A;
    TTaxonCovers SpeciesA;
    TArrayOf5Floats B;
    TTaxonCovers SpeciesB;
    // Inclusive: a similarity equal to the minimum still passes.
    double MinSimilarity;
    // Largest allowed difference between the numbers of taxa, also inclusive: 10 against 12 passes
    // with 2, 10 against 13 does not.
    int MaxDelta;
    // No value means that the pair is refused. This differs from 0.0, which is a valid result when
    // the minimum is 0.
    std::optional<double> Expected;
};

class DupPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(DupPairTest, Outcome)
{
    const PairCase& c = GetParam();
    const auto s = TestPair(c.A, c.SpeciesA, c.B, c.SpeciesB, c.MinSimilarity, c.MaxDelta);
    // Must stop the test on a mismatch, because the next line dereferences both values.
    ASSERT_EQ(s.has_value(), c.Expected.has_value());
    if (s) EXPECT_NEAR(*s, *c.Expected, 1e-14);
    // The tests do not depend on which plot is A.
    const auto swapped = TestPair(c.B, c.SpeciesB, c.A, c.SpeciesA, c.MinSimilarity, c.MaxDelta);
    // Compares just the outcome for the swapped plots, not the similarity itself.
    EXPECT_EQ(swapped.has_value(), c.Expected.has_value());
}

const double Day = Jd(2021, 5, 1);
// Also used as the minimum itself: the pair must pass at this value and fail at the next larger
// double. The two cases together pin the computed result to the last bit, so even a changed order
// of summation could break them, though the tolerance of 1e-14 elsewhere would absorb it.
const double Near = 0.9821644982026587;  // Reference() against Reference(110, 8)

// A day or a location refuses a pair just when both plots have one and they differ; a plot without
// it matches any other. Location means the same cell, so 1900 and 1901 are refused although they
// adjoin. In year mode 3 May and 17 August 2001 both become 2001 and match, while full dates keep
// them apart. The cases with a minimum of 0.0 take similarity out of play, so that the difference
// in taxa decides alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DupPairTest,
    ::testing::Values(
        PairCase{"Identical",
                 {1, Day, 50, 60, 1},
                 Reference(),
                 {2, Day, 50, 60, 1},
                 Reference(),
                 0.9,
                 2,
                 1.0},
        PairCase{"NearIdentical",
                 {0, Day, 50, 60, 1},
                 Reference(),
                 {0, Day, 50, 60, 2},
                 Reference(110, 8),
                 0.9,
                 2,
                 Near},
        PairCase{"SimilarityEqualToMinimum", {}, Reference(), {}, Reference(110, 8), Near, 2, Near},
        PairCase{"SimilarityJustBelowMinimum",
                 {},
                 Reference(),
                 {},
                 Reference(110, 8),
                 std::nextafter(Near, 2.0),
                 2,
                 std::nullopt},
        PairCase{"OtherDay",
                 {0, Day, 0, 0, 1},
                 Reference(),
                 {0, Day + 1, 0, 0, 1},
                 Reference(),
                 0.9,
                 2,
                 std::nullopt},
        PairCase{"OneWithoutDate",
                 {0, Day, 0, 0, 1},
                 Reference(),
                 {0, 0, 0, 0, 1},
                 Reference(),
                 0.9,
                 2,
                 1.0},
        PairCase{"BothWithoutDate", {}, Reference(), {}, Reference(), 0.9, 2, 1.0},
        PairCase{"SameYearInYearMode",
                 {0, ApplyDateMode(Jd(2001, 5, 3), hdmYearOnly), 0, 0, 1},
                 Reference(),
                 {0, ApplyDateMode(Jd(2001, 8, 17), hdmYearOnly), 0, 0, 1},
                 Reference(),
                 0.9,
                 2,
                 1.0},
        PairCase{"SameYearInFullDateMode",
                 {0, ApplyDateMode(Jd(2001, 5, 3), hdmFullDate), 0, 0, 1},
                 Reference(),
                 {0, ApplyDateMode(Jd(2001, 8, 17), hdmFullDate), 0, 0, 1},
                 Reference(),
                 0.9,
                 2,
                 std::nullopt},
        PairCase{"AnyDatesInNoDateMode",
                 {0, ApplyDateMode(Jd(1980, 1, 1), hdmNoDate), 0, 0, 1},
                 Reference(),
                 {0, ApplyDateMode(Jd(2001, 8, 17), hdmNoDate), 0, 0, 1},
                 Reference(),
                 0.9,
                 2,
                 1.0},
        PairCase{"NeighbouringCells",
                 {0, 0, 1900, 4460, 1},
                 Reference(),
                 {0, 0, 1901, 4460, 1},
                 Reference(),
                 0.9,
                 2,
                 std::nullopt},
        PairCase{"SameCellOtherY",
                 {0, 0, 1900, 4460, 1},
                 Reference(),
                 {0, 0, 1900, 4461, 1},
                 Reference(),
                 0.9,
                 2,
                 std::nullopt},
        PairCase{"OneWithoutLocation",
                 {0, 0, 1900, 4460, 1},
                 Reference(),
                 {0, 0, 0, 0, 1},
                 Reference(),
                 0.9,
                 2,
                 1.0},
        // Only both cells 0 mean no location.
        PairCase{"CellZeroOnOneAxisIsALocation",
                 {0, 0, 0, 4460, 1},
                 Reference(),
                 {0, 0, 3, 4460, 1},
                 Reference(),
                 0.9,
                 2,
                 std::nullopt},
        PairCase{"OtherDatasetsAndRelevesDoNotMatter",
                 {17, Day, 5, 5, 1},
                 Reference(),
                 {903, Day, 5, 5, 4},
                 Reference(),
                 0.9,
                 2,
                 1.0},
        PairCase{"TaxaDeltaAtMaximum", {}, Numbered(10), {}, Numbered(12), 0.0, 2, 10.0 / 12.0},
        // However similar: 10 and 13 taxa with a maximum difference of 2.
        PairCase{"TaxaDeltaAboveMaximum", {}, Numbered(10), {}, Numbered(13), 0.0, 2, std::nullopt},
        PairCase{"TaxaDeltaZero", {}, Numbered(10), {}, Numbered(11), 0.0, 0, std::nullopt},
        PairCase{"NoCommonTaxonWithMinimumZero",
                 {},
                 Covers({{1, 10}}),
                 {},
                 Covers({{2, 10}}),
                 0.0,
                 2,
                 0.0}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.Name); });

// A Julian day, the mode applied to it and the number that TestPair would then compare as the day.
struct DateCase {
    double Julian;
    THuntDateMode Mode;
    double Expected;
};

class DupDateModeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DupDateModeTest, Value)
{
    EXPECT_EQ(ApplyDateMode(GetParam().Julian, GetParam().Mode), GetParam().Expected);
}

// A missing date stays 0 in each mode, so it keeps its meaning for TestPair. Without dates every
// dated plot in these cases becomes 1, which makes any two of them agree. In year mode the value
// is the plain year, also for the last day of December.
INSTANTIATE_TEST_SUITE_P(Cases, DupDateModeTest,
                         ::testing::Values(DateCase{Jd(2001, 5, 3), hdmFullDate, Jd(2001, 5, 3)},
                                           DateCase{Jd(2001, 5, 3), hdmYearOnly, 2001},
                                           DateCase{Jd(2001, 12, 31), hdmYearOnly, 2001},
                                           DateCase{Jd(1899, 12, 30), hdmYearOnly, 1899},
                                           DateCase{Jd(2001, 5, 3), hdmNoDate, 1},
                                           DateCase{0, hdmFullDate, 0}, DateCase{0, hdmYearOnly, 0},
                                           DateCase{0, hdmNoDate, 0},
                                           // Before 1 January of year 1: no valid date.
                                           DateCase{1000, hdmYearOnly, 0}));

// A cell is the coordinate divided by 100 with the fraction dropped: 190099.9 gives 1900 and
// 190100 gives 1901, so points 0.1 apart can lie in different cells.
TEST(DupMeasure, CellsTruncateTowardZero)
{
    EXPECT_EQ(Cell(190010), 1900);
    EXPECT_EQ(Cell(190099.9), 1900);
    EXPECT_EQ(Cell(190100), 1901);
    EXPECT_EQ(Cell(99.9), 0);
    // -1.5 becomes -1 and not -2. Truncation also puts everything between -100 and 100 into cell
    // 0.
    EXPECT_EQ(Cell(-150), -1);
}

// After the first four the order is 14, 12, 13, 11. Partner 15 with 0.90 is below them all and
// does not enter; 16 with 0.95 goes in third place and pushes out 11.
TEST(DupMeasure, KeepsTheFourBestBestFirst)
{
    std::vector<TResult> partners;
    for (const TResult& r : std::vector<TResult>{
             {11, 0.91}, {12, 0.97}, {13, 0.93}, {14, 0.99}, {15, 0.90}, {16, 0.95}})
        KeepBestFour(partners, r);
    ASSERT_EQ(partners.size(), 4u);
    EXPECT_EQ(partners[0].PlotObsID, 14);
    EXPECT_EQ(partners[1].PlotObsID, 12);
    EXPECT_EQ(partners[2].PlotObsID, 16);
    EXPECT_EQ(partners[3].PlotObsID, 13);
}

// A newcomer goes behind those with an equal similarity, so the fifth, 25, finds four equals ahead
// of it and is dropped.
TEST(DupMeasure, EqualSimilaritiesKeepTheOrderFound)
{
    std::vector<TResult> partners;
    for (qint64 id : {21, 22, 23, 24, 25}) KeepBestFour(partners, {id, 1.0});
    ASSERT_EQ(partners.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(partners[i].PlotObsID, 21 + i);
}

TEST(DupMeasure, PartnersFoundInAnyOrderKeepTheOrderOfTheIds)
{
    // Ties at the top and at the cut: whatever the order found, the list of the pairs tested
    // in id order.
    std::vector<TResult> found{{31, 0.95}, {32, 0.92}, {33, 0.95}, {34, 0.92},
                               {35, 0.97}, {36, 0.92}, {37, 0.90}};
    // The reference list, fed in ascending id order. Partners 31 and 33 tie at 0.95; 32, 34 and 36
    // tie at 0.92 for the last place, which goes to 32 as the first one found.
    std::vector<TResult> inOrder;
    for (const TResult& r : found) KeepBestFour(inOrder, r);
    // next_permutation reaches all orders just when it starts from the lowest one, and it needs
    // the same comparison as this sort. The list above is already in id order; sorting keeps the
    // loop complete if its entries are rearranged.
    std::sort(found.begin(), found.end(),
              [](const TResult& x, const TResult& y) { return x.PlotObsID < y.PlotObsID; });
    int permutations = 0;
    // The body runs before the first permutation is made, so the sorted order is tested too.
    do {
        std::vector<TResult> partners;
        // Here equal similarities are decided by the smaller id and not by arrival, which is what
        // makes the result independent of the order found.
        for (const TResult& r : found) KeepBestFourInIDOrder(partners, r);
        // ASSERT ends the test at the first wrong order instead of reporting up to thousands of
        // them.
        ASSERT_EQ(partners.size(), 4u);
        for (size_t i = 0; i < 4; ++i) ASSERT_EQ(partners[i].PlotObsID, inOrder[i].PlotObsID);
        ++permutations;
    } while (std::next_permutation(found.begin(), found.end(), [](const TResult& x, const TResult& y) {
        return x.PlotObsID < y.PlotObsID;
    }));
    // 7 partners have 7! = 5040 orders, so this confirms that none was left out.
    EXPECT_EQ(permutations, 5040);
    // Spells out the expected ids, because the loop alone would also pass if both functions made
    // the same mistake.
    EXPECT_EQ(inOrder[0].PlotObsID, 35);
    EXPECT_EQ(inOrder[1].PlotObsID, 31);
    EXPECT_EQ(inOrder[2].PlotObsID, 33);
    EXPECT_EQ(inOrder[3].PlotObsID, 32);
}

TEST(DupMeasure, ResultLine)
{
    // Each partner follows a tab, its id padded on the left to seven characters and its similarity
    // given with two decimals: 1388 gets three blanks and 20311 gets two. The plot's own id at the
    // start is not padded.
    EXPECT_EQ(ResultLine(1204, {{1388, 0.96}, {20311, 0.91}}),
              QStringLiteral("1204\t   1388 (0.96)\t  20311 (0.91)"));
    // Ids of more than seven digits are written in full.
    EXPECT_EQ(ResultLine(5, {{123456789, 1.0}, {1234567, 0.904}}),
              QStringLiteral("5\t123456789 (1.00)\t1234567 (0.90)"));
}

}  // namespace
