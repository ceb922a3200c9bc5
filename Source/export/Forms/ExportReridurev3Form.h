#pragma once
// "Export to Reridure3 database": the current selection copied into a new project database
// file in one of the user's private database folders, optionally as one new dataset.

#include <QString>

#include "dialogs/Forms/BaseForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TformExportReridurev3 : public TformBase {
    Q_OBJECT

public:
    static inline const QString NoFolderMessage = QStringLiteral(
        "For storing a Reridure3 database you first have to select/create a folder on your "
        "local machine.\n\nIn the menu select 'Data, Add database folder'");

    explicit TformExportReridurev3(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    QLineEdit* edtDatabaseName = nullptr;
    QComboBox* cmxDatabaseFolder = nullptr;
    QLineEdit* edtDatasetName = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnExport = nullptr;
    QTimer* Timer = nullptr;

    // Whether a new database file was written.
    bool Written() const { return FWritten; }

    // How long "Ready" stays before the dialog closes (one second; tests shorten it).
    int ReadyPause = 1000;

public slots:
    void btnExportClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillDatabaseFolders();
    void SetProgressText(const QString& text);
    // False when the export stopped before writing (same file, overwrite declined).
    bool ExportDatabase();
    void edtDatabaseNameChange();
    void TimerTimer();

    int FTaxonListID = 0;
    bool FShown = false;
    bool FWritten = false;
};
