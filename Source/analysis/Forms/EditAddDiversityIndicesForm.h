#pragma once
// "Add diversity index values": computes richness, Shannon diversity, evenness and Simpson's
// index for the plot observations of the current selection and stores them as header data.
// The main window fills the current selection, creates the dialog, sets TaxonListID and shows
// it modally.

#include <QCheckBox>
#include <array>

#include "dialogs/Forms/BaseForm.h"

class QLabel;
class QPushButton;

class TformEditAddDiversityIndices : public TformBase {
    Q_OBJECT

public:
    explicit TformEditAddDiversityIndices(MainWindowServices& mainWindow,
                                          QWidget* parent = nullptr);

    // Kept for the caller; the calculation does not use it.
    int TaxonListID() const { return FTaxonListID; }
    void SetTaxonListID(int id) { FTaxonListID = id; }

    // "Richness", "Shannon diversity", "Evenness", "Simpson's index of diversity".
    std::array<QCheckBox*, 4> chkGrpColumns{};
    QCheckBox* chkMergeLayers = nullptr;
    QCheckBox* chkVascularOnly = nullptr;
    QPushButton* btnCalculate = nullptr;
    QLabel* lblStatus = nullptr;

public slots:
    // Runs the calculation and closes the dialog, also when it fails (the failure is shown and
    // every old value stays).
    void btnCalculateClick();

private:
    int FTaxonListID = 0;
};
