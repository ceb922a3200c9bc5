#pragma once
// What makes two plot observations duplicates: the date and cell of the metadata, the tests a
// pair must pass, the similarity of their taxon covers, the best partners of a plot
// observation and the result line that lists them. Plain functions without state, safe to
// call from any thread.

#include <QString>
#include <optional>
#include <vector>

#include "HuntDuplicatesTypes.h"

namespace DuplicateMeasure {

// Partners kept per plot observation, and the width their ids are padded to in a line.
constexpr int MaxPartners = 4;
constexpr int PartnerIdWidth = 7;

// Adds the cover under the taxon key; a key already there (the same taxon in another layer)
// gets the combined cover old + (100 - old) x cover / 100.
void AddCover(TTaxonCovers& covers, int key, double cover);

// The Tanimoto coefficient of the log10(cover + 1) vectors of the two plots: 1 for identical
// covers, 0 without a common taxon. 0 as well when both vectors are all zero (only covers
// below 1 %), where the coefficient is undefined.
double CalcSimilarity(const TTaxonCovers& a, const TTaxonCovers& b);

// A plot's covers transformed once for many comparisons: the taxon keys ascending, their
// log10(cover + 1) and the sum of their squares.
struct TPreparedCovers {
    std::vector<int> Keys;
    std::vector<double> Logs;
    double SumSquares = 0;
    size_t Size() const { return Keys.size(); }
};
TPreparedCovers Prepare(const TTaxonCovers& covers);
// CalcSimilarity of the prepared covers, to the last bit the same value.
double CalcSimilarity(const TPreparedCovers& a, const TPreparedCovers& b);

// The date element of the metadata from a Julian day number (0: no date): the day number
// itself, its year (0 when it gives no valid date) or 1 for every known date.
double ApplyDateMode(double julianDay, THuntDateMode mode);

// The 100 m cell of a coordinate in metres, truncated toward zero.
double Cell(double metres);

// The similarity of A and B when the pair passes the tests in their order (dates, cells,
// numbers of taxa, similarity); nothing when it fails one.
std::optional<double> TestPair(const TArrayOf5Floats& a, const TTaxonCovers& speciesA,
                               const TArrayOf5Floats& b, const TTaxonCovers& speciesB,
                               double minSimilarity, int maxDelta);

// TestPair on prepared covers.
std::optional<double> TestPair(const TArrayOf5Floats& a, const TPreparedCovers& speciesA,
                               const TArrayOf5Floats& b, const TPreparedCovers& speciesB,
                               double minSimilarity, int maxDelta);

// Adds the partner and keeps the MaxPartners most similar ones, best first; of equal
// similarities the earlier found stands first.
void KeepBestFour(std::vector<TResult>& partners, const TResult& partner);
// KeepBestFour for partners found in any order: of equal similarities the smaller id stands
// first, as when the pairs are tested in the order of the ids.
void KeepBestFourInIDOrder(std::vector<TResult>& partners, const TResult& partner);

// The plot observation's id, then per partner a tab, its id padded with blanks to
// PartnerIdWidth and its similarity as " (0.96)".
QString ResultLine(qint64 plotObsID, const std::vector<TResult>& partners);

}  // namespace DuplicateMeasure
