/*
 * Keeps the taxa found for a typed text in FTaxa, which both fills the combo and resolves the
 * index chosen from it. TextEdited refills the two together in the same order, and Choose relies
 * on that order to turn an item's position into a taxon.
 */
#include "TaxonCandidates.h"

#include <QComboBox>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "import/ImportMatcher.h"
#include "import/StringGrid.h"

namespace importforms {

QStringList TTaxonCandidates::Names() const
{
    return Captions(FTaxa);
}

void TTaxonCandidates::TextEdited(QComboBox& combo, const QString& text, TmodDb& db,
                                  int taxonListID)
{
    const auto search = ImportMatcher::CandidateSearchFor(text, FSevenOnly);
    if (search.Action == ImportMatcher::TCandidateSearch::caNone) return;
    GeneralFunctions::ShowingErrors([&] {
        if (search.Action == ImportMatcher::TCandidateSearch::caClear)
            FTaxa.clear();
        else
            db.GetTaxa(taxonListID, FTaxa, true, false, search.Text);
        const QString shown = search.RemoveLast ? text.chopped(1) : text;
        combo.clear();
        for (const auto& t : FTaxa) combo.addItem(t.Caption);
        combo.setCurrentIndex(-1);
        // Set last, because clearing the items and selecting -1 both empty the edit text.
        combo.setEditText(shown);
        if (!FTaxa.empty()) combo.showPopup();
    });
}

bool TTaxonCandidates::Choose(int index, TStringGrid& grid, int row, int idCol, int nameCol) const
{
    // An index of -1 arrives here when the text matches no item.
    if (index < 0 || index >= int(FTaxa.size())) return false;
    const TTaxon& taxon = *FTaxa[size_t(index)].Object;
    grid.SetCell(idCol, row, QString::number(taxon.ID));
    grid.SetCell(nameCol, row, taxon.Name);
    return true;
}

}  // namespace importforms
