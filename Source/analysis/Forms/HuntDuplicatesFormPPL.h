#pragma once
// "Hunt duplicates": the parameters of the duplicate hunt, the run with progress and Stop, the
// result grid (plot observation A and up to four partners), the comparison of A with a partner
// side by side, and resolving a duplicate by harmonising or deleting one of the two. The results
// are kept in a workbook per database between uses. The main window creates it, enables
// radGrpCalculation (SetCalculationEnabled) and sets DatasetID, and shows it modally.

#include <memory>

#include "analysis/HuntDuplicates.h"
#include "dialogs/Forms/BaseForm.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QSpinBox;
class QTableWidget;
class QTextBrowser;
class QToolButton;
namespace ui {
class RadioGroup;
}

class TformHuntDuplicatesPPL : public TformBase {
    Q_OBJECT

public:
    static inline const QString Section = QStringLiteral("HuntDuplicates");

    explicit TformHuntDuplicatesPPL(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    // Writes the parameters back to the settings store.
    ~TformHuntDuplicatesPPL() override;

    // The dataset of the window (-1: none); "Compare dataset with all other plot obs." uses it.
    void SetDatasetID(int id) { FDatasetID = id; }
    int DatasetID() const { return FDatasetID; }
    // The calculation choice is offered only when one dataset is focused.
    void SetCalculationEnabled(bool enabled);

    THuntDuplicates& Hunt() { return *FHunt; }
    // The workbook that keeps the results of the open database between uses.
    QString AutomaticResultFile() const;
    // Empty name: the automatic file (and nothing when the grid holds no results).
    void SaveResults(const QString& fileName);
    void RestoreResults(const QString& fileName);
    // The result lines as the grid shows them, tab-separated, trailing empty cells left out.
    QStringList ResultLines() const;
    void ShowPair(int row, int column);
    void HarmonisePlots(const QString& side);
    void DeleteDuplicatePlots(const QString& side, bool confirm);

    QDoubleSpinBox* edtMinSimilarity = nullptr;
    QSpinBox* edtMaxDelta = nullptr;
    ui::RadioGroup* radGrpDate = nullptr;
    QCheckBox* chkIgnoreLocations = nullptr;
    ui::RadioGroup* radGrpCalculation = nullptr;
    QLabel* lblResults = nullptr;
    QTableWidget* GridResults = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lblProgress = nullptr;
    QToolButton* btnExecute = nullptr;
    QToolButton* btnLogFile = nullptr;
    QCheckBox* chkSuspend = nullptr;
    QTextBrowser* WebbrowserA = nullptr;
    QTextBrowser* WebbrowserB = nullptr;
    QToolButton* btnRemovePlotA = nullptr;
    QToolButton* btnRemovePlotB = nullptr;
    QToolButton* btnHarmonizePlotA = nullptr;
    QToolButton* btnHarmonisePlotB = nullptr;

public slots:
    // Starts a run, or stops the one going on.
    void actExecuteExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetRunning(bool running);
    void Finished(const THuntOutcome& outcome);
    void UpdateResultCount();
    void SelectFirstResult();
    void ShowLines(const QStringList& lines);
    QString Cell(int row, int column) const;
    qint64 PartnerID(int row, int column) const;

    std::unique_ptr<THuntDuplicates> FHunt;
    int FDatasetID = -1;
    bool FRunning = false;
    bool FShown = false;
};
