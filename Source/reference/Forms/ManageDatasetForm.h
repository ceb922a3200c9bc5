#pragma once
// The dataset dialog: creates a dataset ("New dataset") or edits one ("Edit dataset
// parameters"): name, group, taxonomy, profile, custodians, GIVD id, metadata and a PDF report.
// A new dataset without a profile gets a default profile of its own.

#include "dialogs/Forms/BaseForm.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class TformManageDataset : public TformBase {
    Q_OBJECT

public:
    static inline const QString NewCaption = QStringLiteral("New dataset");
    static inline const QString EditCaption = QStringLiteral("Edit dataset parameters");
    static inline const QString NameInUse = QStringLiteral("Sorry, this name is already in use");
    static inline const QString SaveFailed = QStringLiteral("The dataset could not be saved:\n%1");
    static inline const QString ReportFilter =
        QStringLiteral("Portable Document Format (*.pdf)|*.pdf");
    static inline const QString SaveReportFilter = QStringLiteral("Pdf file (*.pdf)|*.pdf");
    static inline const QString ReportCaption = QStringLiteral("Metadata file (%1)");
    // Standard fields of a default profile that are not shown.
    static inline const QString HiddenFields = QStringLiteral("LONGITUDE LATITUDE PRECISION ");

    explicit TformManageDataset(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // -1 for a new dataset; after a save the stored dataset.
    void SetDatasetID(int value) { FDatasetID = value; }
    int DatasetID() const { return FDatasetID; }
    void SetHasPdfFile(bool value) { FHasPdfFile = value; }
    bool HasPdfFile() const { return FHasPdfFile; }
    // The dataset was stored.
    bool Saved() const { return FSaved; }

    // Positions a list on the item with that id (none for -1 or an unknown id).
    static void SelectID(QComboBox* box, int id);
    void ChooseReportFile();
    void RemoveReport();
    void SaveReportToFile();
    // Stores the dataset; false when it was refused or failed (nothing is kept then).
    bool SaveDataset();

    QLineEdit* edtDatasetName = nullptr;
    QComboBox* cmxDatasetGroup = nullptr;
    QComboBox* cmxTaxonlist = nullptr;
    QComboBox* cmxProfile = nullptr;
    QComboBox* cmxCustodian = nullptr;
    QComboBox* cmxDeputyCustodian = nullptr;
    QLineEdit* edtGIVDID = nullptr;
    QPlainTextEdit* edtMetadata = nullptr;
    QPushButton* btnAddPdfFile = nullptr;
    QPushButton* btnDeletePdffile = nullptr;
    QPushButton* btnSavePdfFile = nullptr;
    QPushButton* btnSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateSave();
    void StoreDefaultProfile(int profileID);
    static int ChosenID(const QComboBox* box);

    int FDatasetID = -1;
    bool FSaved = false;
    bool FHasPdfFile = false;
    QString FPdfFile;
    bool FShown = false;
};
