#pragma once
// Bulk corrections of the current selection: header values of one field replaced, given or
// cleared (the old values stay as history), and species records moved to another taxon or
// layer, or unmatched names linked to a taxon. Each runs in one transaction: after a failure
// nothing of it is left in the database. No widgets here.

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class TmodDb;
class TKSField;

// ------------------------------------------------------------------ header data

enum class TBoolReplace { No, Yes, Clear };

struct THeaderReplaceRequest {
    bool MatchEntireContent = true;
    bool CaseSensitive = true;
    bool ReplaceEmptyValues = false;
    bool ClearAllValues = false;
    QString SearchText, ReplaceText;
    double SearchNumber = 0, ReplaceNumber = 0;
    int SearchLookupID = 0, ReplaceLookupID = 0;
    QDate SearchDate, ReplaceDate;
    bool SearchBool = false;
    TBoolReplace ReplaceBool = TBoolReplace::Clear;
};

struct TFoundHeaderRow {
    qint64 RowID = -1;  // -1 for an observation without a value ("Replace empty values")
    qint64 PlotObservationID = 0;
    QString ValueString;
};

namespace HeaderReplace {
// The rows the request changes among the plot observations of the id list (integer ids
// joined by commas).
std::vector<TFoundHeaderRow> Find(TmodDb& db, const QString& scopeIds, const TKSField& field,
                                  const THeaderReplaceRequest& request);
// Marks the found values replaced and stores the new ones, in one transaction; the number of
// found rows. Throws after rolling back; a new value beyond an integer field (or the one that
// marks no value) throws before anything is changed.
int Replace(TmodDb& db, const std::vector<TFoundHeaderRow>& rows, const TKSField& field,
            const THeaderReplaceRequest& request);
// The new text of a text value: the search text (trimmed, as Find uses it) replaced in the
// found value.
QString ReplacedText(const QString& found, const THeaderReplaceRequest& request);
}  // namespace HeaderReplace

// ------------------------------------------------------------------ species data

struct TTaxonReplacement {
    QString FromName;                        // for the message
    int FromTaxonID = -1, FromLayerID = -1;  // layers -1: any
    int ToTaxonID = -1, ToLayerID = -1;
};

struct TConceptLink {
    QString Name;  // the unmatched original concept
    int TaxonID = -1;
};

namespace SpeciesReplace {
// " not replaced. A stratum is missing" follows the from-name of a row with one layer.
inline const QString StratumMissing = QStringLiteral(" not replaced. A stratum is missing");
// Follows "<from-name> not replaced in plot observation <id>" of a record whose plot
// observation has a current record of the target taxon in the target layer already.
inline const QString TargetExists =
    QStringLiteral(". The combination of taxon name and stratum already exists");
// Replacements and links together in one transaction, over the plot observations of the id
// list; the number of updated entries. Rows with one layer only are skipped, and so are the
// records whose replacement would give the plot observation the target taxon twice in a
// layer; their messages are appended to skipped. A store that the database refuses throws
// (all rolled back).
int Replace(TmodDb& db, const QString& scopeIds, const std::vector<TTaxonReplacement>& rows,
            const std::vector<TConceptLink>& links, QStringList& skipped);
}  // namespace SpeciesReplace
