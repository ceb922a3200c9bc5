#pragma once
// "Export to ReridureSD XML files": the plot observations of the dataset shown, with the
// fields of the chosen data-field profile, as the work file of the field-recording app.

#include <QString>

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
namespace ui {
class RadioGroup;
}

class TformExportReridureSD : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Filter = QStringLiteral("XML file (*.xml)|*.xml");

    explicit TformExportReridureSD(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Set by the opener.
    void SetDatabase(const QString& value) { FDatabase = value; }
    void SetDatasetID(int value) { FDatasetID = value; }
    void SetTaxonListID(int value) { FTaxonListID = value; }
    void SetProfileID(int value) { FProfileID = value; }
    void SetFileVersion(const QString& value) { FFileVersion = value; }
    const QString& Database() const { return FDatabase; }
    int DatasetID() const { return FDatasetID; }
    int TaxonListID() const { return FTaxonListID; }
    int ProfileID() const { return FProfileID; }

    // Writes and checks the file; throws (the target stays as it was). A written file that
    // does not parse is reported with a warning and kept.
    void ExportXMLFile();

    QLineEdit* edtFilename = nullptr;
    ui::RadioGroup* radGrpTaxa = nullptr;
    QRadioButton* radScientific = nullptr;
    QRadioButton* radScientificVernacular = nullptr;
    QRadioButton* radVernacular = nullptr;
    QCheckBox* chkIncludeSynonyms = nullptr;
    QCheckBox* chkOnlyIncldeuHeaderdata = nullptr;
    QLabel* labelStatus = nullptr;
    QAction* actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetStatus(const QString& text);
    void actSaveUpdate();
    void actSaveExecute();

    QString FDatabase;
    int FDatasetID = -1;
    int FTaxonListID = -1;
    int FProfileID = 0;
    QString FFileVersion;
};
