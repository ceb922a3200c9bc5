#pragma once
// Diversity indices of the plot observations of the current selection, from the covers of
// their species, stored as the header fields RICHNESS, SHANNON, EVENNESS and SIMPSON.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TmodDb;

namespace DiversityIndices {

// Field names, in the order of the window's check boxes.
enum TIndex { diRichness, diShannon, diEvenness, diSimpson };
inline constexpr int IndexCount = 4;
QString FieldName(TIndex index);

// The indices of one plot from its entries' covers, each rounded to two decimals (a half to
// the even neighbour): S the number of entries, H = -sum p ln p, E = H / ln S, D = 1 - sum p^2
// with p the entry's share of the total cover. No evenness for a single entry (0 / ln 1);
// nothing at all without entries or when the covers sum to 0.
struct TValues {
    double Richness = 0;
    double Shannon = 0;
    std::optional<double> Evenness;
    double Simpson = 0;
};
std::optional<TValues> Compute(const std::vector<double>& covers);

struct TOptions {
    bool Indices[IndexCount] = {true, true, true, true};
    // The same taxon in several layers is one entry with the combined cover; otherwise each
    // taxon-layer pair is an entry of its own.
    bool MergeLayers = true;
    // Only taxon group 1 (the vascular plants).
    bool VascularOnly = false;
};

// For every plot observation of the current selection: the checked indices' old values are
// replaced by new ones (none for a plot observation without qualifying species); the fields
// are created when missing and added to the profiles of the datasets (integer ids joined by
// commas). One transaction: a failure leaves every old value in place and raises. Returns the
// number of plot observations that got values.
int Calculate(TmodDb& db, const TOptions& options, const QString& datasets);

}  // namespace DiversityIndices
