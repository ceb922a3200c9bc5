#pragma once
// The dialog (Dutch texts) that turns a dataset's vegetation mapping and plot observations
// into the national vegetation data package: package metadata and field choices kept in a
// parameter file per dataset, the document written, every problem in a log grid saved beside
// it, and the document packed into a ZIP file when the package is to be sent.

#include <memory>

#include "dialogs/Forms/BaseSaveForm.h"
#include "export/VudaPackage.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class TframeMap;

class TformExportVUDAVegetationPackage : public TformBaseSave {
    Q_OBJECT

public:
    explicit TformExportVUDAVegetationPackage(MainWindowServices& mainWindow,
                                              QWidget* parent = nullptr);
    ~TformExportVUDAVegetationPackage() override;

    int DatasetID() const { return FDatasetID; }
    void SetDatasetID(int value) { FDatasetID = value; }
    TframeMap* FrameMap() const { return FframeMap; }
    void SetFrameMap(TframeMap* value) { FframeMap = value; }

    // The Export button.
    void CreatePackage();
    void AddLog(const QString& text);
    void SaveLog(const QString& path);
    void SetProgressText(const QString& text);
    QString ParameterFileName() const;
    // The mapping name as a file name in the output folder.
    QString OutputFile(const QString& suffix) const;
    int Errors() const { return FErrors; }
    int GMLID() const { return FPackage ? FPackage->FGMLID : 1; }

    QTabWidget* PageControl = nullptr;
    QLineEdit* edtOutputFolder = nullptr;
    QComboBox* cmxTypeKartering = nullptr;
    QLabel* lblAccessDatabase = nullptr;
    QLineEdit* edtAccessDatabase = nullptr;
    QLineEdit* edtNaamKartering = nullptr;
    QLineEdit* edtOmschrijving = nullptr;
    QComboBox* cmxBronhouder = nullptr;
    QLineEdit* edtGegevensinwinner = nullptr;
    QComboBox* cmxKwaliteit = nullptr;
    QComboBox* cmxProtocol = nullptr;
    QLineEdit* edtVersie = nullptr;
    QComboBox* cmxKlassificatie = nullptr;
    QComboBox* cmxWaarnemer = nullptr;
    QComboBox* cmxLokaalVegtype = nullptr;
    QComboBox* cmxLandelijkVegtype1 = nullptr;
    QComboBox* cmxLandelijkVegtype2 = nullptr;
    QCheckBox* chkSend = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTableWidget* lstLog = nullptr;
    QAction* actExport = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormShow();
    void FillFieldLists();
    void LoadParameters();
    void SaveParameters();
    bool WriteXml();
    void ZipPackage();
    void cmxTypeKarteringChange();
    void edtAccessDatabaseButtonClick();
    void edtOutputFolderButtonClick();
    void PageControlChange();
    void ClearLog();

    int FDatasetID = 0;
    TframeMap* FframeMap = nullptr;
    QString FDatasetGUID;
    QString FXmlFilename;
    int FErrors = 0;  // error lines of the current run
    bool FShown = false;
    std::unique_ptr<TVudaPackage> FPackage;
};
