#pragma once
// "Classify plot observations with Corvane": the plot observations of the current selection
// classified by the outside program in rounds of at most 50,000, its results stored per plot
// observation and, when asked, the best one to three as header data.

#include <QString>

#include "dialogs/Forms/BaseForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

class TformExportCorvane : public TformBase {
    Q_OBJECT

public:
    static inline const QString SettingsSection = QStringLiteral("Corvane");
    static inline const QString NoFolderMessage = QStringLiteral("Output folder does not exist");

    explicit TformExportCorvane(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void SetDatasetID(int value) { FDatasetID = value; }
    void SetProfileID(int value) { FProfileID = value; }
    void SetLogTransform(bool value) { FLogTransform = value; }
    const QString& SysFile() const { return FSysFile; }
    const QString& Folder() const { return FFolder; }

    QLineEdit* edtFolder = nullptr;
    QComboBox* cmxSystem = nullptr;
    QSpinBox* edtMaxExpose = nullptr;
    QPushButton* btnExecute = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QProgressBar* ProgressBarCycli = nullptr;
    QLabel* lblMessage = nullptr;

    // How long the outside program may run per round (settings key "TimeoutSeconds", one hour
    // by default).
    int TimeoutMs = 3600 * 1000;

public slots:
    void btnExecuteClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadSystemFiles();
    void cmxSystemChange();
    void edtFolderButtonClick();
    void ClassifySelection();
    // The ids of the page; false when the page has no species rows (nothing to classify).
    bool WriteCornellFile(int offset, int size, QSet<qint64>& page);
    void RunCorvane();
    void ImportResults(const QSet<qint64>& page);
    void ShowMessage(const QString& text);

    bool FLogTransform = true;
    QString FSysFile;
    quint32 FPlotObservations = 0;
    QString FDatFile;
    QString FCornellfile;
    int FDatasetID = -1;
    int FProfileID = -1;
    QString FFolder;
    bool FShown = false;
};
