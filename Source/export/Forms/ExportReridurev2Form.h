#pragma once
// "Export to Reridure2 database": the current selection written as a database of the
// predecessor program into a folder (its file-name box holds the folder), with a choice of
// header fields, the access regime, new relevé numbers and two ZIP backups.

#include <QString>

#include "export/Forms/ExportBaseForm.h"

class QCheckBox;
class QComboBox;

class TformExportReridurev2 : public TformExportBase {
    Q_OBJECT

public:
    static inline const QString MoreTaxonomiesMessage = QStringLiteral(
        "The selection covers more than one taxonomy (%1).\nOnly ONE taxonomy may be applied "
        "in the selection.");
    static inline const QString NoNameMessage = QStringLiteral("Enter name for Reridure2 database");
    static inline const QString OverwriteQuestion =
        QStringLiteral("Folder '%1' already holds a Reridure2 database. Overwrite?");

    explicit TformExportReridurev2(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void SetDatasetID(int value) { FDatasetID = value; }
    void SetDatasetName(const QString& value) { FDatasetName = value; }
    void SetPath(const QString& value) { FPath = value; }
    void SetTaxonListID(int value) { FTaxonListID = value; }

    QCheckBox* chkCreateBackupFile = nullptr;
    QLineEdit* edtDatabaseName = nullptr;
    QComboBox* cmxProfile = nullptr;
    QCheckBox* chkIncludeAccessRegime = nullptr;
    QCheckBox* chkGenRelNumbers = nullptr;

    // How long "Ready" stays before the dialog closes (500 ms; tests shorten it).
    int ReadyPause = 500;

    void SelectFileName() override;

public slots:
    void actExportExecute() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillProfiles();
    bool CheckFolder(const QString& folder);
    void CheckTaxonomy();
    void ExportDatabase();

    int FDatasetID = -1;
    QString FDatasetName;
    QString FPath;
    int FTaxonListID = 0;
    QString FTaxonListName;
    bool FRunning = false;
};
