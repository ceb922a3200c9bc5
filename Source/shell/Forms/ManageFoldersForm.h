#pragma once
// The "Settings" dialog of the program folders: database, backup, map, expert-system,
// reference-system, criteria, selections and duplicate-hunt folders, kept in the "General"
// section of the settings store; changes take effect after a restart. Its photo switch stores
// the photographs of the open project database in it, or removes them, at once.

#include <QString>
#include <vector>

#include "dialogs/Forms/BaseSaveForm.h"
#include "core/ConstantsAndTypes.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QToolButton;

class TformManageFolders : public TformBaseSave {
    Q_OBJECT

public:
    // Warnings of the saving.
    static inline const QString MsgFolderMissing = QStringLiteral("Folder '%1' doesn't exist");
    static inline const QString MsgRestartNeeded =
        QStringLiteral("A restart of the application is needed");
    // The photo storage switch.
    static inline const QString MsgRemovePhotos = QStringLiteral(
        "Unchecking this option will remove all photos from the database.\nContinue?");
    static inline const QString MsgPhotosFailed = QStringLiteral("Unable to remove photos.\n");

    explicit TformManageFolders(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Writes the folders; false when a checked folder is invalid (those before it stay
    // written). When all are valid, shows that a restart is needed and closes the dialog.
    bool SaveFolderSettings();
    // True once a saving has closed the dialog and the program is to end.
    bool RestartRequested() const { return FRestartRequested; }

    QLineEdit* edtPrivateDatabases = nullptr;
    QLineEdit* edtSharedDatabases = nullptr;
    QLineEdit* edtBackupDatabases = nullptr;
    QLineEdit* edtMaps = nullptr;
    QLineEdit* edtExpert = nullptr;
    QLineEdit* edtCorvane = nullptr;
    QLineEdit* edtSelectionCriteria = nullptr;
    QLineEdit* edtSelectionsDB = nullptr;
    QLineEdit* edtHuntDuplicates = nullptr;
    QCheckBox* cbxStorePhotos = nullptr;
    QAction* actSave = nullptr;

private:
    // One folder edit: its settings key and whether its text is checked on saving.
    struct TFolderEdit {
        QLineEdit* Edit;
        QString Key;
        bool Checked;
    };

    QLineEdit* AddFolderEdit(const QString& name, const QString& caption, TFolderType kind,
                             const QString& key, bool checked, bool presetBrowse);
    void Browse(QLineEdit* edit, const QString& caption, bool preset);
    // Empty or every comma-separated part an existing folder; warns about each part that is
    // not.
    static bool FolderTextValid(const QString& text);
    void EditChanged();
    void actSaveExecute();
    // Photos stored in the open database (checked) or kept as links only.
    void cbxStorePhotosClick(bool checked);

    std::vector<TFolderEdit> FEdits;
    bool FChanged = false;
    bool FRestartRequested = false;
};
