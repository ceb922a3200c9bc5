#pragma once
// The dialog "Export to ITERATIO": up to five header fields of the current selection (the
// local type, two national types and two additional fields) and the species covers as the
// input file of the ITERATIO classification program.

#include <QString>

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QComboBox;
class QLineEdit;
class QProgressBar;

class TformExportIteratio : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Filter =
        QStringLiteral("CSV (comma separated text file) (*.csv)|*.csv");

    explicit TformExportIteratio(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    const QString& Filename() const { return Ffilename; }
    void SetFilename(const QString& value) { Ffilename = value; }

    // Writes the file named in edtFileName (its extension changed to ".csv"); throws.
    void ExportFile();

    QLineEdit* edtFileName = nullptr;
    QComboBox* cmxLocType = nullptr;
    QComboBox* cmxLandType1 = nullptr;
    QComboBox* cmxLandType2 = nullptr;
    QComboBox* cmxAddField1 = nullptr;
    QComboBox* cmxAddField2 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QAction* actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFieldCombos();
    void cmxLocTypeChange();
    void actSaveUpdate();
    void actSaveExecute();

    QString Ffilename;
    bool FShown = false;
};
