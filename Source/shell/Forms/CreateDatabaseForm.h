#pragma once
// The dialog that asks for a new project database: its name, the folder it goes into, and
// whether it is a Dutch database and a vegetation-mapping project.

#include <QString>

#include "dialogs/Forms/BaseForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TformCreateDatabase : public TformBase {
    Q_OBJECT

public:
    static inline const QString MsgEnterName = QStringLiteral("Enter name for the new database");
    static inline const QString MsgSelectFolder =
        QStringLiteral("Please select or enter a folder name");
    static inline const QString MsgFolderMissing = QStringLiteral("Folder does not exist");
    static inline const QString MsgInvalidName =
        QStringLiteral("'%1' is not a valid name for a database");

    explicit TformCreateDatabase(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    // Keeps the state of "Dutch version" for the next time.
    ~TformCreateDatabase() override;

    static inline const QString MsgNameTooLong = QStringLiteral(
        "The database name is too long: names in this folder may have at most %1 bytes "
        "(this one has %2)");

    // A name that names a file inside a folder: not empty, no folder part, not "." or "..".
    static bool IsPlainFileName(const QString& name);
    // Why the name cannot be the name of a database file in the folder (with room for the
    // journal that SQLite keeps beside it), or an empty text.
    static QString NameTooLong(const QString& folder, const QString& name);

    // Results: the folder with a trailing delimiter, the trimmed name (empty when cancelled)
    // and the two check boxes.
    QString DatabaseFolder() const { return FDatabaseFolder; }
    QString DatabaseName() const { return FDatabaseName; }
    bool DutchVersion() const { return FDutchVersion; }
    bool MappingProject() const { return FMappingProject; }

    QLineEdit* edtDatabaseName = nullptr;
    QCheckBox* cbxDutchVersion = nullptr;
    QCheckBox* cbxMappingProject = nullptr;
    QComboBox* cmxDatabaseFolder = nullptr;
    QPushButton* btnCreate = nullptr;

public slots:
    void btnCreateClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillFolders();
    void Accept();

    QString FDatabaseFolder;
    QString FDatabaseName;
    bool FDutchVersion = false;
    bool FMappingProject = false;
};
