#pragma once
// "Import GBIF files": imports every GBIF occurrence file (*.csv) of a folder into a dataset;
// the log lists what was not imported. The dialog stays open after an import.

#include "import/Forms/ImportListForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

class TformImportGBIF : public importforms::TImportListForm {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import GBIF files");
    static inline const QString ReadyMessage = QStringLiteral("Ready");
    static inline const QString NoSeparatorMessage = QStringLiteral("Choose a column separator");

    explicit TformImportGBIF(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void SetTaxonListID(int value) { FTaxonListID = value; }
    void SetDatasetID(int value) { FDatasetID = value; }
    void SetProfileID(int value) { FProfileID = value; }

    // The "Import" button: imports the folder; failures are shown as a warning.
    void ImportFiles();

    QLineEdit* edtFolder = nullptr;
    QComboBox* cmxSeparator = nullptr;
    QCheckBox* chkIncludeNonMatchingTaxa = nullptr;
    QLabel* labelCount = nullptr;
    QAction* actImport = nullptr;

private:
    void edtFolderButtonClick();

    int FTaxonListID = 0;
    int FDatasetID = 0;
    int FProfileID = 0;
};
