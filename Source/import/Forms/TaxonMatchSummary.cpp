/*
 * Fills the four count labels of a local TformTaxonMapping and runs it modally, so Show returns
 * once the user has closed the window, and the form is destroyed then.
 */
#include "TaxonMatchSummary.h"

#include <QLabel>

#include "reference/Forms/TaxonMappingForm.h"

namespace TaxonMatchSummary {

void Show(QWidget* owner, const ImportMatcher::TMatchCounts& counts)
{
    TformTaxonMapping form(owner);
    form.lblMapped->setText(QString::number(counts.Certain));
    form.lblUncertainAuto->setText(QString::number(counts.UncertainAuto));
    form.lblUncertainManual->setText(QString::number(counts.UncertainManual));
    form.lblUnmapped->setText(QString::number(counts.Unmapped));
    form.exec();
}

}  // namespace TaxonMatchSummary
