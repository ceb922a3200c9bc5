#pragma once
// "Import observations for CACTUS": imports the species observations of the ticked sheets of
// a CACTUS workbook into the current dataset; problem rows are listed and saved as
// "Errors.txt" beside the workbook.

#include "import/Forms/ImportListForm.h"

class QAction;
class QLineEdit;
class QListWidget;
class QProgressBar;

class TformImportCactusObservations : public importforms::TImportListForm {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import observations for CACTUS");
    static inline const QString ErrorFileName = QStringLiteral("Errors.txt");
    static inline const QString NoSheetMessage = QStringLiteral("Select at least one sheet");

    explicit TformImportCactusObservations(MainWindowServices& mainWindow,
                                           QWidget* parent = nullptr);

    void SetTaxonListID(int value) { FTaxonListID = value; }
    void SetDatasetID(int value) { FDatasetID = value; }
    void SetFileName(const QString& fileName);

    // Opens the workbook of the file box and lists its sheets, none ticked.
    void ListSheets();
    // The "Save" button.
    void ImportSheets();

    QLineEdit* edtFilename = nullptr;
    QListWidget* lstSheets = nullptr;
    QAction* actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void edtFilenameButtonClick();
    // Writes the error lines beside the workbook; an existing file is replaced only when the
    // user agrees. The path written, or empty.
    QString SaveErrors(const QStringList& errors);

    int FTaxonListID = 0;
    int FDatasetID = 0;
    bool FShown = false;
};
