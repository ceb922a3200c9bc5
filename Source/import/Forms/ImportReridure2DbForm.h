#pragma once
// " Import Reridure2 database": the folders and options of one predecessor database, or of
// every row of a batch protocol workbook, imported into the open project database with the
// module's progress and problem lines.

#include <QStringList>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "import/Forms/ImportForm.h"

class MainWindowServices;
class TmodDb;
class TmodReridure2;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

class TformImportReridure2Db : public importforms::TImportForm<QDialog> {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral(" Import Reridure2 database");
    static inline const QString SettingsSection = QStringLiteral("KS2Import");

    explicit TformImportReridure2Db(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformImportReridure2Db() override;

    bool BatchImport = false;
    QString AutoFile;  // the protocol workbook of a batch

    QLineEdit* edtDirDatabase = nullptr;
    QLineEdit* edtDirDictionary = nullptr;
    QLineEdit* edtDirSpecies = nullptr;
    QPushButton* btnDirDatabase = nullptr;
    QPushButton* btnDirDictionary = nullptr;
    QPushButton* btnDirSpecies = nullptr;
    QComboBox* cmxDatasetGroup = nullptr;
    QComboBox* cmxCustodian = nullptr;
    QComboBox* cmxDeputyCustodian = nullptr;
    QComboBox* cmxCodePage = nullptr;
    QSpinBox* edtMissingValue = nullptr;
    QCheckBox* chkSynToAcceptedNames = nullptr;
    QCheckBox* chkReindex = nullptr;
    QCheckBox* chkOptimizeAfterImport = nullptr;
    QCheckBox* chkOverwritePlotObservations = nullptr;
    QCheckBox* chkOemToAnsi = nullptr;
    QCheckBox* chkDeleteEmptyPlotobservations = nullptr;
    QCheckBox* chkCreateNewGUIDs = nullptr;
    QButtonGroup* radGrpAccessRegime = nullptr;
    QListWidget* chkLstProjects = nullptr;
    QButtonGroup* radGrpLngLatFormat = nullptr;
    QSpinBox* edtLngLatWidth = nullptr;
    QSpinBox* edtLngLatDecimals = nullptr;
    QLabel* lblMetaData = nullptr;
    QListWidget* lstErrors = nullptr;
    QPushButton* btnExportErrors = nullptr;
    QLabel* lblProgress = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* Timer = nullptr;

    // Import pressed: the batch of AutoFile when it names a file, else the single database.
    void StartImport();
    // One database from the folder edits; false when it did not run to the end.
    bool RunImport();
    // The whole batch; true when every database was imported.
    bool RunBatchImport(const QString& protocolFile);
    void ExportErrors();
    void ShowDatabaseInfo();
    void UpdateActions();
    QString LastBatchLog() const { return FBatchLog; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool ImportDatabase();
    void LockControls(bool lock);
    void FillCodePages();
    void FillCustodians();
    void FillProjects();
    void LoadWorldMap();
    void ChooseFolder(QLineEdit* edit);

    MainWindowServices& FMain;
    TmodDb& FDb;
    bool FAutoImport = false;
    bool FShown = false;
    QString FTaxonListAbbr, FGIVD, FDataset, FAssignedFlora, FBatchLog, FWorldMapFile;
    // The plot formation and plot location workbooks of an sPlot database (empty: none).
    QString FFormationFile, FLocationFile;
    bool FHideSpecies = false;
    int FAssociatedCustodian = -1;
    std::vector<QWidget*> FDutchLocked;  // the controls a Dutch project database fixes
};
