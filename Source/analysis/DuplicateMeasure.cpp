/*
 * Scores how alike two plot observations are and keeps the best matches of a plot. AddCover builds
 * each list of covers sorted by taxon key, and Prepare and both forms of CalcSimilarity depend on
 * that order. TestPair compares the metadata elements and the numbers of taxa first and works out
 * a similarity only for a pair that survives them. The KeepBest functions place a result in a list
 * that must already be in their own order, and ResultLine writes such a list as text.
 */
#include "DuplicateMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/GeneralFunctions.h"

namespace DuplicateMeasure {

namespace {

// Day counts from 30 December 1899 of 1 January 0001 and 31 December 9999, the dates that
// have a year.
constexpr double FirstValidDay = -693593;
constexpr double LastValidDay = 2958465;
// The Julian day number of 30 December 1899, noon to noon.
constexpr double JulianDayOfDayZero = 2415018;

// Both cells zero means the place is unknown, and such a plot may pair with one anywhere. One zero
// beside a nonzero cell still counts as a location.
bool HasNoLocation(const TArrayOf5Floats& v)
{
    return v[2] == 0 && v[3] == 0;
}

// The added 1 turns a cover of 0 into 0 instead of minus infinity; 9 gives 1 and 99 gives 2.
double Transformed(double cover)
{
    return std::log10(cover + 1);
}

}  // namespace

void AddCover(TTaxonCovers& covers, int key, double cover)
{
    // The search yields either the entry of the key or the place where it belongs, so the list
    // stays sorted with each key once.
    auto at = std::lower_bound(covers.begin(), covers.end(), key,
                               [](const auto& entry, int k) { return entry.first < k; });
    if (at != covers.end() && at->first == key)
        at->second = GeneralFunctions::CombineCover(cover, at->second);
    else
        covers.insert(at, {key, cover});
}

double CalcSimilarity(const TTaxonCovers& a, const TTaxonCovers& b)
{
    // Both maps are ordered by key: one merged pass gives both sums of squares and the
    // sum of products over the common taxa.
    double sa = 0, sb = 0, c = 0;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // The end of b is tested first, so b[j] is never read past the end once only taxa of a are
        // left.
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
            const double x = Transformed(a[i++].second);
            sa += x * x;
        } else if (i == a.size() || b[j].first < a[i].first) {
            const double y = Transformed(b[j++].second);
            sb += y * y;
        } else {
            const double x = Transformed(a[i++].second);
            const double y = Transformed(b[j++].second);
            sa += x * x;
            sb += y * y;
            c += x * y;
        }
    }
    // Covers of 9 and 9 against a single common cover of 9 give sa = 2, sb = 1 and c = 1, so 1 /
    // (2 + 1 - 1) = 0.5.
    const double denominator = sa + sb - c;
    return denominator > 0 ? c / denominator : 0;
}

TPreparedCovers Prepare(const TTaxonCovers& covers)
{
    TPreparedCovers prepared;
    prepared.Keys.reserve(covers.size());
    prepared.Logs.reserve(covers.size());
    for (const auto& [key, cover] : covers) {
        const double x = Transformed(cover);
        prepared.Keys.push_back(key);
        prepared.Logs.push_back(x);
        // In key order, as the merged pass of CalcSimilarity adds them.
        prepared.SumSquares += x * x;
    }
    return prepared;
}

double CalcSimilarity(const TPreparedCovers& a, const TPreparedCovers& b)
{
    // Only the common taxa are left to find; the sums of squares are known.
    double c = 0;
    size_t i = 0, j = 0;
    const size_t na = a.Keys.size(), nb = b.Keys.size();
    // The pass can stop when either list ends, since what remains of the other has no common taxon
    // to add to c.
    while (i < na && j < nb) {
        if (a.Keys[i] < b.Keys[j])
            ++i;
        else if (b.Keys[j] < a.Keys[i])
            ++j;
        else
            c += a.Logs[i++] * b.Logs[j++];
    }
    const double denominator = a.SumSquares + b.SumSquares - c;
    return denominator > 0 ? c / denominator : 0;
}

double ApplyDateMode(double julianDay, THuntDateMode mode)
{
    switch (mode) {
        case hdmFullDate:
            return julianDay;
        case hdmYearOnly: {
            if (julianDay == 0) return 0;
            // Julian days change at noon, so half a day is taken off to count from midnight:
            // 2415019.5 becomes 2415019 and then day 1, 31 December 1899.
            const double day = std::trunc(julianDay - 0.5) - JulianDayOfDayZero;
            // Written as a negated range so that NaN, which fails both comparisons, also gives 0.
            if (!(day >= FirstValidDay && day <= LastValidDay)) return 0;
            return GeneralFunctions::YearOf(day);
        }
        case hdmNoDate:
            return julianDay != 0 ? 1 : 0;
    }
    return julianDay;
}

double Cell(double metres)
{
    // 199 gives cell 1 and -199 gives -1; everything between -100 and 100 falls in cell 0.
    return std::trunc(metres / 100);
}

std::optional<double> TestPair(const TArrayOf5Floats& a, const TTaxonCovers& speciesA,
                               const TArrayOf5Floats& b, const TTaxonCovers& speciesB,
                               double minSimilarity, int maxDelta)
{
    // An element of 0 is an unknown date and fits any other: 1985 passes against 0 but fails
    // against 1986.
    if (a[1] != b[1] && a[1] != 0 && b[1] != 0) return std::nullopt;
    if ((a[2] != b[2] || a[3] != b[3]) && !HasNoLocation(a) && !HasNoLocation(b))
        return std::nullopt;
    // Sizes are unsigned, so they are made signed before subtracting; 3 and 5 taxa then differ by
    // 2 instead of wrapping round.
    const auto delta =
        std::abs(static_cast<long long>(speciesA.size()) - static_cast<long long>(speciesB.size()));
    if (delta > maxDelta) return std::nullopt;
    const double s = CalcSimilarity(speciesA, speciesB);
    if (s < minSimilarity) return std::nullopt;
    return s;
}

std::optional<double> TestPair(const TArrayOf5Floats& a, const TPreparedCovers& speciesA,
                               const TArrayOf5Floats& b, const TPreparedCovers& speciesB,
                               double minSimilarity, int maxDelta)
{
    // These tests repeat those of the other overload and must change together with them, or the
    // two forms would accept different pairs.
    if (a[1] != b[1] && a[1] != 0 && b[1] != 0) return std::nullopt;
    if ((a[2] != b[2] || a[3] != b[3]) && !HasNoLocation(a) && !HasNoLocation(b))
        return std::nullopt;
    const auto delta =
        std::abs(static_cast<long long>(speciesA.Size()) - static_cast<long long>(speciesB.Size()));
    if (delta > maxDelta) return std::nullopt;
    const double s = CalcSimilarity(speciesA, speciesB);
    if (s < minSimilarity) return std::nullopt;
    return s;
}

void KeepBestFour(std::vector<TResult>& partners, const TResult& partner)
{
    // Behind every partner at least as similar: the order a stable sort by descending
    // similarity would give.
    auto at = std::upper_bound(
        partners.begin(), partners.end(), partner.Similarity,
        [](double similarity, const TResult& entry) { return similarity > entry.Similarity; });
    // The list may hold one entry too many until the last is dropped. A newcomer that ties with
    // the fourth partner goes behind it and falls off.
    partners.insert(at, partner);
    if (partners.size() > static_cast<size_t>(MaxPartners)) partners.pop_back();
}

void KeepBestFourInIDOrder(std::vector<TResult>& partners, const TResult& partner)
{
    auto at = std::upper_bound(partners.begin(), partners.end(), partner,
                               [](const TResult& x, const TResult& entry) {
                                   // The id breaks ties, so the four that remain do not depend on
                                   // the order in which partners arrive.
                                   return x.Similarity > entry.Similarity ||
                                          (x.Similarity == entry.Similarity &&
                                           x.PlotObsID < entry.PlotObsID);
                               });
    if (at - partners.begin() >= MaxPartners) return;
    partners.insert(at, partner);
    if (partners.size() > static_cast<size_t>(MaxPartners)) partners.pop_back();
}

QString ResultLine(qint64 plotObsID, const std::vector<TResult>& partners)
{
    QString line = QString::number(plotObsID);
    for (const TResult& partner : partners) {
        line += QLatin1Char('\t');
        line += GeneralFunctions::PadLeft(QString::number(partner.PlotObsID), QLatin1Char(' '),
                                          PartnerIdWidth);
        // asprintf writes a decimal point whatever the system locale. Plot 12 with partner 345 at
        // 0.96 gives "12", a tab, four blanks and "345 (0.96)".
        line += QString::asprintf(" (%.2f)", partner.Similarity);
    }
    return line;
}

}  // namespace DuplicateMeasure
