#pragma once
// " Export to GIS file": the located plot observations of the current selection as a GIS file
// (shapefile, KML, GML or GPX) of points or grid cells in a chosen coordinate system, with
// header values and the names of the species chosen in the main window as attributes.

#include <QString>

#include "core/KSFields.h"
#include "export/Forms/ExportBaseForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TformExportGIS : public TformExportBase {
    Q_OBJECT

public:
    static inline const QString CustomReference = QStringLiteral("<custom select>");
    static inline const QString NoExtensionMessage =
        QStringLiteral("The output filename has no extension");

    explicit TformExportGIS(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The EPSG code of the target coordinate system.
    int EPSG() const { return FEPSG; }
    // The grid size of the chosen column of "Grid size" (0: points).
    int GridSize() const;
    TKSFields& HeaderFields() { return FHeaderFields; }
    // The species chosen in the main window (taxon ids joined by commas); "Include names of
    // selected species" is offered only when there are some.
    void SetSelectedSpecies(const QString& value);
    const QString& SelectedSpecies() const { return FSelectedSpecies; }

    QComboBox* cmxSpatialReference = nullptr;
    QLabel* lblReferenceSystem = nullptr;
    QGroupBox* radGrpGrids = nullptr;
    QButtonGroup* FGrids = nullptr;
    QCheckBox* chkOnlyOneOccurence = nullptr;
    QGroupBox* grpBoxHeaderData = nullptr;
    QComboBox* cmxProfile = nullptr;
    QPushButton* btnComposeHeader = nullptr;
    QCheckBox* chkIncludedSpeciesNames = nullptr;

public slots:
    void actExportExecute() override;

protected:
    void showEvent(QShowEvent* event) override;
    void FileNameSelected() override;

private:
    void FillProfiles();
    void cmxSpatialReferenceChange();
    void SelectCoordinateSystem();
    void chkOnlyOneOccurenceClick();
    void ComposeHeaderFields();
    void SetGrids(bool enabled);
    // False when nothing was written (no extension); throws on failures.
    bool ExportGISFile();

    int FEPSG = 4326;
    TKSFields FHeaderFields;
    QString FSelectedSpecies;
    bool FRunning = false;
    QString FReport;  // what the export written last did, said when the dialog closes
};
