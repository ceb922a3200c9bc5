#pragma once
// The taxon drop-down of an import dialog's species grid: the taxa of the target list found
// while the user types a name, offered in the drop-down, and the one chosen written into the
// grid row.

#include <QString>
#include <QStringList>

#include "core/ConstantsAndTypes.h"

class QComboBox;
class TmodDb;
class TStringGrid;

namespace importforms {

class TTaxonCandidates {
public:
    // sevenOnly: only a typed text of exactly seven characters searches
    // (ImportMatcher::CandidateSearchFor).
    explicit TTaxonCandidates(bool sevenOnly = false) : FSevenOnly(sevenOnly) {}

    // The captions of the candidates, in the order of the drop-down's items.
    QStringList Names() const;
    void Clear() { FTaxa.clear(); }

    // What typing text into the drop-down does: searches the taxa of the list (or empties the
    // candidates) and shows them as the combo's items with the typed text kept (a typed "/" or
    // "*" taken out) and the list opened. A failure is shown; the combo stays as it was.
    void TextEdited(QComboBox& combo, const QString& text, TmodDb& db, int taxonListID);

    // Writes the id and the name of candidate index into the cells idCol and nameCol of the
    // grid row; false (nothing written) when index is none of the candidates.
    bool Choose(int index, TStringGrid& grid, int row, int idCol, int nameCol) const;

private:
    bool FSevenOnly;
    TCaptionList<TTaxon> FTaxa;
};

}  // namespace importforms
