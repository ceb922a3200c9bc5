#pragma once
// "Export to Reridure  Standard XML file": the current selection as a standard XML plot
// package, in UTF-8 or in the ANSI variant of the predecessor program and JUICE with its
// character set. The chosen encoding and character set are kept for the next time.

#include <QString>

#include "dialogs/Forms/BaseSaveForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
namespace ui {
class RadioGroup;
}

class TformExportXMLStandard : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString SettingsSection = QStringLiteral("ExportStandardXML");
    static inline const QString Filter = QStringLiteral("XML file (*.xml)|*.xml");

    explicit TformExportXMLStandard(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The program's file version text written into the package.
    void SetFileVersion(const QString& value) { FFileVersion = value; }
    // The one taxon list of the selection, as the dialog found it when shown.
    int TaxonListID() const { return FTaxonListID; }
    const QString& Taxonomy() const { return FTaxonomy; }

    // Writes the file; throws (the target stays as it was).
    void WriteXMLFile();

    QLineEdit* edtFilename = nullptr;
    ui::RadioGroup* radGrpEncoding = nullptr;
    QRadioButton* radAnsi = nullptr;  // item 0
    QRadioButton* radUtf8 = nullptr;  // item 1
    QComboBox* cmxCharacterset = nullptr;
    QCheckBox* chkExcludeRemarks = nullptr;
    QCheckBox* chkOnlyStandardFields = nullptr;
    QCheckBox* chkCompleteLookupTables = nullptr;
    QLabel* labelStatus = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QAction* actSave = nullptr;

    // The item index of the encoding group; -1 when none is chosen.
    int EncodingIndex() const;

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void done(int result) override;

private:
    void SetStatus(const QString& text);
    void FillCharacterSets();
    void radGrpEncodingClick();
    void chkOnlyStandardFieldsClick();
    void actSaveUpdate();
    void actSaveExecute();

    QString FFileVersion;
    int FTaxonListID = -1;
    QString FTaxonomy;
    bool FDutch = false;
    bool FShown = false;
    bool FSettingsWritten = false;
};
