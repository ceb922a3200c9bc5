#pragma once
// "Add geographic attribute values": the locations of the plot observations in scope (the
// current selection, else the selected datasets) joined with the one layer on the dialog's
// map, the values found stored as header data of one field. A run is one transaction: Stop
// or a failure changes nothing; old values of the field are marked deleted, not removed.

#include <QString>

#include "core/ConstantsAndTypes.h"
#include "core/KSFields.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TframeMap;
namespace gis {
class Layer;
}

class TformEditAddGeoAttrValues : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Add geographic attribute values");
    static inline const QString NoField =
        QStringLiteral("A field to store the GIS information must be defined or selected");
    static inline const QString NotVectorOrPixel =
        QStringLiteral("This is not a vector or pixel layer");
    static inline const QString AddNewFieldEntry = QStringLiteral(" < Add new field >");
    // The automatic import's workbook under the program folder.
    static inline const QString AutoImportFile =
        QStringLiteral("AutoImport/Auto_import_map_attributes.xlsx");

    explicit TformEditAddGeoAttrValues(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformEditAddGeoAttrValues() override;

    TframeMap* FframeMap = nullptr;
    QComboBox* cmxAttributes = nullptr;
    QComboBox* cmxFields = nullptr;
    QSpinBox* edtBuffer = nullptr;
    QPushButton* btnAutoImport = nullptr;
    QLabel* lblMessage = nullptr;
    QAction* actSave = nullptr;

    int FieldID() const { return FFieldID; }
    // Runs the join and stores the values; true when they were committed.
    bool RunSpatialQueries();
    // The rows of the automatic-import workbook, each a run of its own; the dialog closes after
    // the last row.
    void AutoImport();

private:
    void LayerAdd(gis::Layer* layer);
    void LoadFields();
    void AttributeChosen(int index);
    void FieldChosen(int index);
    void AddNewField();
    void UpdateActions();
    void SetMessage(const QString& text);
    gis::Layer* FirstLayer() const;
    void SelectFieldEntry(int fieldID);

    TKSFields FFields{true};
    int FFieldID = -1;
    QString FFieldType;
    quint8 FFieldDecimals = 0;
    TFieldValues FFieldValues;
    QString FAttributeName;
    QString FOutside;
    bool FAutoImporting = false;
};
