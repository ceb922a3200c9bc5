#pragma once
// "Export to modelling input file": the located plot observations of the current selection as
// the occurrence file of a Maxent or Random Forest distribution model, in a chosen spatial
// reference, optionally a random subset, with predictor values and background points from
// the rasters of a folder.

#include <QString>

#include "export/Forms/ExportBaseForm.h"
#include "export/ModellingInput.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class TformExportModelling : public TformExportBase {
    Q_OBJECT

public:
    static inline const QString CustomReference = QStringLiteral("<custom select>");
    static inline const QString NoOccurrencesMessage = QStringLiteral(
        "The selection holds no plot observations with a location and a date, surface area or "
        "cover.");

    explicit TformExportModelling(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The initial output file name, shown when the dialog is shown.
    void SetFilename(const QString& value) { FFilename = value; }
    QString Filename() const { return FFilename; }
    // The EPSG code of the output reference; -1 while none is valid.
    int EPSG() const { return FEPSG; }
    // Replaces the generator (seeded once from the system's entropy source) by one with a
    // fixed seed, so that draws repeat.
    void SetRandomSeed(quint64 seed) { FRandom.seed(seed); }

    QComboBox* cmxSpatialReference = nullptr;
    QLabel* lblReferenceSystem = nullptr;
    QSpinBox* edtRandom = nullptr;
    QGroupBox* radGrpModels = nullptr;
    QRadioButton* radMaxent = nullptr;
    QRadioButton* radRandomForest = nullptr;
    QLineEdit* edtNameFolderPredictors = nullptr;

public slots:
    void actExportUpdate() override;
    void actExportExecute() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cmxSpatialReferenceChange();
    void SelectCustomReference();
    void edtNameFolderPredictorsButtonClick();
    // False when nothing was written (no valid reference); throws on failures.
    bool ExportModellingInput();

    int FEPSG = 4326;
    QString FFilename;
    bool FRunning = false;
    modelling::TRandom FRandom;
};
