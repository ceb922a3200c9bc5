#pragma once
// Registers one vegetation-map layer with a dataset: the layer's geodatabase or folder and
// name (read-only), a description, metadata and the map type; "Save" stores the registration
// and closes the dialog with OK.

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class TformAddMappingFile : public TformBaseSave {
    Q_OBJECT

public:
    explicit TformAddMappingFile(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    QLineEdit* edtGeodatabase = nullptr;
    QLineEdit* edtLayer = nullptr;
    QLineEdit* edtDescription = nullptr;
    QPlainTextEdit* edtMetadata = nullptr;
    QComboBox* cmxMappingtype = nullptr;
    QAction* actSave = nullptr;

    void SetDatasetID(int value) { FDatasetID = value; }
    int DatasetID() const { return FDatasetID; }
    // The map type shown chosen; -1 (or any other value out of range) for none.
    void SetMappingType(int type);

    // The captions of the map types, in the order of TMappingType.
    static QStringList MappingTypeCaptions();

protected:
    void done(int result) override;

private:
    void actSaveExecute();

    int FDatasetID = 0;
    bool FStored = false;
};
