#pragma once
// "Coordinate converter" for header data: the plot observations of the current selection whose
// coordinates were recorded in two header fields get plot locations in WGS 84. The user picks
// the X and Y fields and the EPSG code they are written in, previews the points on the map and
// saves. The main window fills the current selection and shows the dialog modally.

#include "core/KSFields.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class TframeMap;

class TformCoordinateConverterToWGS84 : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString LayerName = QStringLiteral("Converted coordinates");

    explicit TformCoordinateConverterToWGS84(MainWindowServices& mainWindow,
                                             QWidget* parent = nullptr);
    ~TformCoordinateConverterToWGS84() override;

    // The fields' descriptions; the item data is the field id.
    QComboBox* cmxFieldX = nullptr;
    QComboBox* cmxFieldY = nullptr;
    // An EPSG code.
    QLineEdit* edtCoordinateSystem = nullptr;
    QPushButton* btnPreview = nullptr;
    QAction* actSave = nullptr;
    TframeMap* FframeMap = nullptr;

    // The EPSG code of the header values, 0 until a preview has read one.
    int EpsgFrom() const { return FEpsgFrom; }

    // The points in the map's system, as layer "Converted coordinates".
    void PreviewLocations();
    // After a preview: the locations are stored in one transaction (existing locations only
    // when the user agrees) and the dialog closes; a failure is shown and nothing is stored.
    void SaveLocations();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateButtons();

    TKSFields FKSFields{true};
    int FEpsgFrom = 0;
    bool FShown = false;
};
