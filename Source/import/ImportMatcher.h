#pragma once
// The matching that the file imports share: the staged proposal of a taxon of the target taxon
// list for every name a file gives, the vegetation table's variant of it, the counts that the
// summary shows, and when the taxon drop-down searches for candidates while the user types.

#include <QString>
#include <optional>

class TmodDb;
class TOriginalTaxonConcepts;

namespace ImportMatcher {

// TaxonID of a name the vegetation table marks as "cf." (stored as the placeholder taxon).
constexpr int CfTaxonID = -2;

enum TMatchKind { mkCertain, mkManual, mkUncertainAuto, mkUnmapped };

struct TNameMatch {
    int TaxonID = -1;
    // The taxon list's name; "~" before it marks an uncertain (automatic) assignment.
    QString Name;
    TMatchKind Kind = mkUnmapped;
};

// Which stages a file import runs, in this order: earlier manual mapping, exact look-up,
// legacy species number (Dutch databases only), uncertain look-up.
struct TFileTaxonStages {
    bool Normalise = true;        // names are normalised before the look-ups
    bool ManualMapping = true;    // needs the concept cache
    bool SpeciesNumber = true;
};

// The staged match of one taxon of a file. concepts may be null (no manual stage).
TNameMatch MatchFileTaxon(TmodDb& db, const TOriginalTaxonConcepts* concepts, int taxonListID,
                          const QString& fileName, int speciesNumber,
                          const TFileTaxonStages& stages);

struct TMatchCounts {
    int Certain = 0;
    int UncertainAuto = 0;
    int UncertainManual = 0;
    int Unmapped = 0;
    // A manual mapping counts as certain and as manual uncertainty.
    void Add(TMatchKind kind);
};

// The vegetation table's stages for the trimmed species cell: "cf." names, the Dutch " + "
// rule, exact look-up, tolerant look-up, then the remembered original concept. No value for
// an empty cell (the row stays as it is).
std::optional<TNameMatch> MatchTableName(TmodDb& db, const TOriginalTaxonConcepts& concepts,
                                         int taxonListID, const QString& cell);

// Every double blank replaced by one blank, in one pass.
QString CollapseDoubleBlanks(const QString& text);
// "Rubus fruticosus + R. caesius" becomes "Rubus fruticosus/caesius"; other " + " become "/".
QString ApplyDutchPlusRule(const QString& name);

// What typing text into the taxon drop-down does: nothing, empty the candidates, or search
// with Text (RemoveLast: the typed "/" or "*" is taken out of the cell first).
struct TCandidateSearch {
    enum TAction { caNone, caClear, caSearch } Action = caNone;
    QString Text;
    bool RemoveLast = false;
};
// sevenOnly: only a text of exactly seven characters searches.
TCandidateSearch CandidateSearchFor(const QString& text, bool sevenOnly = false);

}  // namespace ImportMatcher
