#pragma once
// "Reporting": the maintainer's batch tools for European habitat reporting and national flora
// maps, one button each, over a map viewer that shows the countries layer. Every location the
// tools read or write is a setting of the section "Reporting" (analysis/ReportingSettings.h).
// The main window creates it without an owner in the maintainer mode and shows it modally.

#include <QPushButton>
#include <functional>

#include "dialogs/Forms/BaseForm.h"

class QProgressBar;
namespace gis {
class MapCanvas;
}

class TformToolsReporting : public TformBase {
    Q_OBJECT

public:
    explicit TformToolsReporting(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformToolsReporting() override;

    gis::MapCanvas* GIS = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnEEA_NCE_AnnexI_reporting = nullptr;
    QPushButton* btnValidateAnnexIMaps = nullptr;
    QPushButton* btnEUNISDistributionMaps = nullptr;
    QPushButton* btnEINISFactSheets = nullptr;
    QPushButton* btnMapsFvN = nullptr;
    QPushButton* btnEUNISPublication = nullptr;
    QPushButton* btnEUNISFactSheetEEA = nullptr;
    QPushButton* btnEMMatching = nullptr;
    QPushButton* btnValidationEUNISmaps = nullptr;

    // Shows a written document in the program the desktop opens it with (tests replace it).
    std::function<void(const QString& fileName)> OpenDocument;

public slots:
    // The habitat fact sheets workbook, then shown; the window closes.
    void btnEINISFactSheetsClick();
    // The country study at 10 m: its maps and its report workbook; the window closes.
    void EEA_NCE_AnnexI_reporting();
    // The stratified observations layer and the observation list; the window closes.
    void btnEUNISDistributionMapsClick();
    // The confusion matrix of the dominant-habitat raster against the stratified observations;
    // the window closes.
    void btnValidationEUNISmapsClick();
    // Per habitat two information messages on the model's cover of the reported grid; the
    // window closes.
    void btnValidateAnnexIMapsClick();
    // One picture per habitat point layer over its group's background counts; the window
    // closes.
    void btnEUNISPublicationClick();
    // The report workbook of the 100 m models; the window closes.
    void btnEUNISFactSheetEEAClick();
    // One map picture per species of the flora database; the window stays open.
    void btnMapsFvNClick();
    // The repaired copy of the indicator-species workbook; the window stays open.
    void btnEMMatchingClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Adds the countries layer (named "Countries") with a hollow fill and zooms to the full
    // extent.
    void AddCountriesLayer();
    // Runs a tool with the wait cursor; a failure is shown and the window stays open, else
    // the window closes when asked to.
    template <typename Tool>
    void RunTool(Tool tool, bool closeWhenDone);
    void SetProgress(int percent);

    bool FShown = false;
};
