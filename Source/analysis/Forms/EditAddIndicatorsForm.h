#pragma once
// "Add indicator values": the mean of a species trait (an indicator value) over the species of
// each plot observation of the current selection, unweighted or weighted by cover, with its
// standard deviation and number of values, stored as header data. The main window fills the
// current selection, creates the dialog, sets TaxonListID and shows it modally.

#include <QCheckBox>
#include <QListWidget>
#include <array>
#include <memory>

#include "core/KSFields.h"
#include "dialogs/Forms/BaseForm.h"

class QLabel;
class QPushButton;
class QSpinBox;
namespace ui {
class RadioGroup;
}

class TformEditAddIndicators : public TformBase {
    Q_OBJECT

public:
    explicit TformEditAddIndicators(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    int TaxonListID() const { return FTaxonListID; }
    void SetTaxonListID(int id) { FTaxonListID = id; }

    // One item per trait offered (checkable; the item's data is the position in FFields) and
    // unchecked group headings without data.
    QListWidget* chklstIndicators = nullptr;
    QSpinBox* edtMinNrOfIndicativeSpecies = nullptr;
    QSpinBox* edtDecimals = nullptr;
    // "Average", "Standard deviation", "# of species with indicator value".
    std::array<QCheckBox*, 3> chkGrpColumns{};
    QWidget* grpColumns = nullptr;
    ui::RadioGroup* radGrpCalculation = nullptr;
    QPushButton* btnCalculate = nullptr;
    QLabel* lblStatus = nullptr;

public slots:
    // "Select at least one parameter" when nothing is ticked; otherwise the calculation of
    // every ticked trait, each in a transaction of its own, and the dialog closes. A failure
    // is shown; the values of that trait stay as they were.
    void btnCalculateClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void AddHeading(const QString& text);
    void AddTrait(int index);
    void radGrpCalculationChanged(int index);

    int FTaxonListID = 0;
    bool FEva = false;
    bool FShown = false;
    TKSFields FFields{true};
};
