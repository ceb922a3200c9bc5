#pragma once
// The last step of a file import's taxon matching: the counts shown in the modal "Taxon
// mapping" window, owned by the import dialog.

#include "import/ImportMatcher.h"

class QWidget;

namespace TaxonMatchSummary {

void Show(QWidget* owner, const ImportMatcher::TMatchCounts& counts);

}  // namespace TaxonMatchSummary
