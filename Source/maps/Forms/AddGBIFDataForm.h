#pragma once
// "Add GBIF species distribution data": a tool window of the distribution map that draws the
// GBIF distribution of chosen species on that map, as the 10 km cells in which enough of them
// occur or as the occurrence points. Species are ticked one by one or as the typical species of
// a habitat type; a double-click marks a ticked species as required ("»").

#include "core/ConstantsAndTypes.h"
#include "core/PickLists.h"
#include "dialogs/Forms/BaseForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TModGBIF;

namespace gis {
class MapCanvas;
}

class TformAddGBIFData : public TformBase {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formAddGBIFData");
    static inline const QString Caption = QStringLiteral("Add GBIF species distribution data");
    static inline const QString NoSpeciesMessage = QStringLiteral("Select at least one species...");
    static inline const QString NoDataText = QStringLiteral("No data");

    explicit TformAddGBIFData(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void SetModGBIF(TModGBIF* value) { FModGBIF = value; }
    TModGBIF* ModGBIF() const { return FModGBIF; }
    void SetGIS(gis::MapCanvas* value) { FGIS = value; }

    void FillSpecies();
    void FillHabitatTypes();
    void ClearSelection();
    void SelectHabitatType();
    void UpdateSelectedCount();
    // Draws the chosen species as the layer "GBIF data" (replacing an earlier one).
    void ShowDistribution();
    // The list item of the species id; null when none.
    QListWidgetItem* SpeciesItem(int speciesID) const;
    int SelectedSpecies() const { return FSelectedSpecies; }
    const TOwnedList<TCoordinate>& Coordinates() const { return FCoordinates; }

    QListWidget* ListView = nullptr;
    QComboBox* cmxHabtypes = nullptr;
    QCheckBox* chkBasisUnknown = nullptr;
    QCheckBox* chkBasisObservation = nullptr;
    QCheckBox* chkBasisSpecimen = nullptr;
    QSpinBox* edtCoordinatePrecision = nullptr;
    QSpinBox* edtMinYear = nullptr;
    QSpinBox* edtThreshold = nullptr;
    QRadioButton* radGrids = nullptr;
    QRadioButton* radPoints = nullptr;
    QWidget* radgrpGeometry = nullptr;
    QLabel* lblSelectedSpecies = nullptr;
    QLabel* lblGeometries = nullptr;
    QPushButton* btnClearSelection = nullptr;
    QPushButton* btnShowDistribution = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ListViewCheckStateChange(QListWidgetItem* item);
    void ListViewDblClick(QListWidgetItem* item);
    void edtThresholdChange(int value);
    void DrawItem(QListWidgetItem* item);
    void Draw();

    TModGBIF* FModGBIF = nullptr;
    gis::MapCanvas* FGIS = nullptr;
    TPickList FPickList{true};
    TOwnedList<TCoordinate> FCoordinates;
    quint16 FSelectedSpecies = 0;
    bool FShown = false;
    bool FFilling = false;
};
