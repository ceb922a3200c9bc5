#pragma once
// "Classify plot observations based on expert rules": the choice of a rule file, its formulas,
// the classification of the current selection (selection mode) or of one plot observation
// (single-plot mode, with an explanation), and the results stored in a file or in a header
// field. The main window creates it, sets TaxonListID and DatasetID, shows it modally and
// reads ReOpen; the dataset view calls SetPlotObsID, shows it modeless and calls Execute.

#include <QHash>
#include <memory>

#include "analysis/ExpertSystem.h"
#include "dialogs/Forms/BaseForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class QToolButton;
namespace ui {
class RadioGroup;
}

class TformExpertSystem : public TformBase {
    Q_OBJECT

public:
    static inline const QString Section = QStringLiteral("ExpertSystem");
    static inline const QString Caption =
        QStringLiteral("Classify plot observations based on expert rules");

    explicit TformExpertSystem(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExpertSystem() override;

    // -1 (the default): the current selection; any other id: single-plot mode.
    void SetPlotObsID(qint64 id);
    qint64 PlotObsID() const { return FPlotObsID; }
    void SetDatasetID(int id) { FDatasetID = id; }
    int DatasetID() const { return FDatasetID; }
    void SetTaxonListID(int id) { FTaxonListID = id; }
    int TaxonListID() const { return FTaxonListID; }
    // After the window closed: "Database" was chosen, so the data window must be refreshed.
    bool ReOpen() const { return FReOpen; }
    // The loaded rule file (for the dataset view and tests).
    TExpertSystem* ExpertSystem() const { return FExpertSystem.get(); }
    bool IsRunning() const { return !FAborted; }

    // Starts a classification, or stops the one going on ("Operation cancelled"). Nothing
    // happens while the rule file has no formulas.
    void Execute();

    QComboBox* cmxEXPERT = nullptr;
    QToolButton* btnReload = nullptr;
    QCheckBox* chkSuspend = nullptr;
    ui::RadioGroup* radGrpSave = nullptr;  // "File", "Database"
    QLineEdit* edtFilename = nullptr;
    QToolButton* btnFolder = nullptr;
    QLabel* lblEXPERTField = nullptr;
    QPushButton* btnRecalculate = nullptr;
    QLabel* lblProcessed = nullptr;
    QTabWidget* PageControl = nullptr;
    QTableWidget* Table = nullptr;
    QPlainTextEdit* memFormula = nullptr;
    QTextBrowser* Browser = nullptr;
    QPushButton* btnExecute = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // False when the window closes for want of rule files.
    bool FindDefinitionFiles();
    void FormShow();
    void RuleFileChosen(int index);
    void LoadDefinitions();
    void UpdateFieldLabel();
    void UpdateActions();
    void SetRunning(bool running);
    void LoadPlotSpecies(QString& error);
    void ClassifyPlot();
    void ShowReport();
    void StoreResults(bool stopped);
    void FolderClick();

    std::unique_ptr<TExpertSystem> FExpertSystem;
    bool FAborted = true;
    qint64 FPlotObsID = -1;
    QHash<QString, QString> FKSSynonyms;
    int FDatasetID = -1;
    QString FExpertFile;
    int FTaxonListID = 0;
    QString FFolder;
    bool FReOpen = false;
    bool FShown = false;
    bool FClosing = false;
    int FProcessed = 0;
    int FNotAnalysed = 0;
    QWidget* FSaveBar = nullptr;
    QLabel* FProcessedCaption = nullptr;
    int FSingleTab = -1;
};
