// Backing up a project database into a 7-Zip archive, restoring one from such an archive, and
// downloading databases from the maker's server through the download manager.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

#include "DownloadForm.h"
#include "IndexTree.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/JobReport.h"
#include "shell/Forms/IndexTreeModel.h"
#include "platform/archive/Archive.h"
#include "platform/fs/FileSystem.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"
#include "shell/Backup.h"

namespace {

const QString AdminDatabaseFile = QStringLiteral("Admin.sqlite");

// The progress pane in percent for the span of a scope; back to 0 without percentage at its
// end, also when the work raises. Meanwhile the database and the administration database are
// closed, and the windows are painted between the file's blocks: the user's clicks, keys and
// shortcuts reach none of the program's windows, so that no command (a restore over the file
// being read, another backup) starts on what the backup has taken away.
class ProgressPane {
public:
    explicit ProgressPane(QProgressBar& bar) : FBar(bar)
    {
        FBar.setRange(0, 100);
        FBar.setValue(0);
        FBar.setFormat(QStringLiteral("%p%"));
        FBar.setTextVisible(true);
        FBar.show();
    }
    ~ProgressPane()
    {
        FBar.setValue(0);
        FBar.setTextVisible(false);
        FBar.hide();
    }
    ProgressPane(const ProgressPane&) = delete;
    ProgressPane& operator=(const ProgressPane&) = delete;

    archives::Progress Feedback()
    {
        archives::Progress progress;
        progress.Started = [this](qint64 total) {
            if (total > 0) FTotal = total;
        };
        progress.Position = [this](qint64 position, qint64) {
            if (FTotal > 0) FBar.setValue(int(position * 100 / FTotal));
            QCoreApplication::processEvents();
            return true;
        };
        progress.FileStarted = [this](const QString&) { FBar.setValue(0); };
        return progress;
    }

private:
    QProgressBar& FBar;
    qint64 FTotal = 0;
    ui::InputOnlyTo FInput{nullptr};
};

// Runs at the end of a scope, also when it ends by an exception.
class AtExit {
public:
    explicit AtExit(std::function<void()> work) : FWork(std::move(work)) {}
    ~AtExit()
    {
        GeneralFunctions::ShowingErrors([&] { FWork(); });
    }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    std::function<void()> FWork;
};

}  // namespace

void TformMain::RegisterBackupHandlers()
{
    auto on = [this](const char* name, std::function<void()> handler) {
        FHandlers[QString::fromLatin1(name)] = std::move(handler);
    };
    on("actDatabaseZip", [this] { BackupDatabase(QString()); });
    on("actDataRestore", [this] { RestoreDatabase(QString()); });
    on("actDatabaseDownload", [this] { DownloadDatabase(); });
    connect(VTIndex, &TIndexTree::RestoreBackupRequested, this, [this](PIndex node) {
        if (node) RunCommand([this, node] { RestoreDatabase(node->DatabasePath); });
    });
}

void TformMain::BackupDatabase(const QString& aDatabasePath)
{
    // 1.
    QString path = aDatabasePath;
    if (path.isEmpty()) {
        const PIndex node = CurrentIndexData();
        if (node && node->Level == itDatabase) path = node->DatabasePath;
    }
    if (path.isEmpty()) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select a database to backup"));
        return;
    }
    // 2. The version of the database that is backed up, whether it is the open one or not.
    const bool isOpen = FDb->IsOpen() && fs::NormalisedPath(FDb->DBMain.DatabaseName()) ==
                                             fs::NormalisedPath(path);
    const QString versionText = isOpen ? DbVersion() : backup::FileVersionText(path);

    // The database, the selection and the view the user had come back after the backup
    // (after the administration database, whose guard below ends first).
    struct TOpenState {
        QString Database;  // the file
        bool Shared = false;
        TSetOfAccessRoles Roles;
        TArrayOfInt64 Selection;
        bool HadView = false;
        bool HadNode = false;
        TIndex Node;
    } state;
    if (FDb->IsOpen()) {
        state.Database = FCurrentDatabasePath;
        state.Shared = FIsShared;
        state.Roles = FAccessRoles;
        quint32 count = 0;
        FDb->TempPlotsObservations(state.Selection, count);
        state.Selection.resize(count);
        state.HadView = !FDataWindow.isNull();
        if (const PIndex node = CurrentIndexData()) {
            state.HadNode = true;
            state.Node = *node;
        }
    }
    AtExit reopenDatabase([this, &state] {
        if (!state.Database.isEmpty()) ReopenAfterBackup(state.Database, state.Shared, state.Roles,
                                                          state.Selection,
                                                          state.HadNode ? &state.Node : nullptr,
                                                          state.HadView);
    });

    // 3. Nothing holds the file while it is read; the administration database comes back in
    // every case.
    if (FDb->IsOpen()) ScanDatabaseFolders();
    FDb->CloseAdmin();
    AtExit reopenAdmin([this] { FDb->OpenAdmin(false); });
    QCoreApplication::processEvents();

    // 4.
    const QString proposed =
        backup::ArchiveName(path, versionText, FDb->BackupFolder(), backup::Now());
    QString archivePath = ui::Dialogs().SaveFileName(
        QStringLiteral("Backup database"), QStringLiteral("Compressed file (*.7z)|*.7z"), proposed);
    if (archivePath.isEmpty()) return;
    if (QFileInfo(archivePath).suffix().isEmpty()) archivePath += QStringLiteral(".7z");

    // 5. to 8.
    QString error;
    {
        StatusMessage(QStringLiteral("Compressing database..."));
        ui::WaitCursor wait;
        ProgressPane pane(*StatusProgress);
        AtExit clearStatus([this] { StatusMessage(QString()); });
        try {
            // 6. The maintainer's copy of the administration database goes where the backups
            // go: the backup folder, or beside the chosen archive.
            if (FIsDeveloper) {
                const QString folder = FDb->BackupFolder().trimmed().isEmpty()
                                           ? QFileInfo(archivePath).absolutePath()
                                           : FDb->BackupFolder();
                archives::Create(fs::WithTrailingDelimiter(folder) + QStringLiteral("Admin.7z"),
                                 {FDb->DbAdminFolder() + AdminDatabaseFile},
                                 archives::Format::SevenZip, pane.Feedback());
            }
            // 7. Only the file is packed: what a log or journal beside it holds goes into it
            // first.
            error = backup::SettleDatabaseFile(path);
            if (error.isEmpty())
                archives::Create(archivePath, {path}, archives::Format::SevenZip,
                                 pane.Feedback());
        } catch (const archives::ArchiveError& e) {
            error = QString::number(e.Code()) + QStringLiteral(" (") + e.Message() +
                    QLatin1Char(')');
        }
    }
    // 9.
    if (!error.isEmpty())
        GeneralFunctions::ShowWarning(
            QStringLiteral("Backup not successful. Make sure you do not have the database "
                           "opened via another instance of Reridure3.\nLast error: ") +
            error);
    else
        GeneralFunctions::ShowInfo(QStringLiteral("Compressed database stored as '") +
                                   archivePath + QLatin1Char('\''));
    // 10.
    ScanDatabaseFolders();
}

void TformMain::ReopenAfterBackup(const QString& databasePath, bool shared,
                                  TSetOfAccessRoles roles, const TArrayOfInt64& selection,
                                  const TIndex* node, bool openView)
{
    const QModelIndex databaseNode = DatabaseNodeOfFile(databasePath, shared);
    if (!databaseNode.isValid()) return;
    FocusIndexNode(databaseNode);
    FAccessRoles = roles;  // a shared database keeps the login it had
    OpenDatabase(VTIndex->NodeData(databaseNode), true);
    if (!FDb->IsOpen()) return;
    if (!selection.isEmpty()) {
        FDb->TempAddPlotObservationIDs(selection, true);
        UpdateStatusSelectedObservations();
    }
    if (node == nullptr) return;
    for (const QModelIndex& index : VTIndex->Model().NodesInOrder()) {
        const PIndex data = VTIndex->NodeData(index);
        if (data->Level != node->Level || data->Name != node->Name ||
            data->DatasetID != node->DatasetID)
            continue;
        FocusIndexNode(index);
        if (openView) OpenIndexNode(data);
        break;
    }
}

void TformMain::RestoreDatabase(const QString& aArchivePath)
{
    // 1.
    QString target;
    for (const QString& folder : FDb->DatabaseFolders())
        if (!folder.isEmpty() && QDir(folder).exists()) {
            target = fs::WithTrailingDelimiter(folder);
            break;
        }
    if (target.isEmpty()) {
        GeneralFunctions::ShowError(
            QStringLiteral("There is no folder defined from where to restore a database."));
        return;
    }
    // 2.
    QString archivePath = aArchivePath;
    // A focused backup node is the archive to restore.
    if (const PIndex node = CurrentIndexData();
        archivePath.isEmpty() && node && node->Level == itBackup)
        archivePath = node->DatabasePath;
    if (archivePath.isEmpty()) {
        const QString start = FDb->BackupFolder().trimmed().isEmpty()
                                  ? FApplicationFolder + QStringLiteral("Db")
                                  : FDb->BackupFolder();
        archivePath = ui::Dialogs().OpenFileName(QStringLiteral("Restore database"),
                                                 QStringLiteral("Compressed files (*.7z)|*.7z"),
                                                 start);
        if (archivePath.isEmpty()) return;
    }
    // 3. The database is the archive's first "*.db" entry; an archive that cannot be listed
    // changes nothing.
    const QString password = backup::ArchivePassword(*FRegistry);
    QString entryName;
    for (const archives::Entry& entry : archives::List(archivePath, password))
        if (!entry.IsFolder && entry.Name.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive)) {
            entryName = entry.Name;
            break;
        }
    if (entryName.isEmpty())
        throw std::runtime_error(QStringLiteral("The archive '%1' holds no database")
                                     .arg(QFileInfo(archivePath).fileName())
                                     .toStdString());
    const QString databaseName =
        archives::TargetName(archivePath, archives::Entry{entryName, 0, false, false, false}, false);
    if (QFileInfo::exists(target + databaseName)) {
        const QString shown = QFileInfo(databaseName).completeBaseName();
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("A database with the name '%1' already exists. Overwrite?").arg(shown)))
            return;
    }

    // 4.
    ui::WaitCursor wait;
    if (FDb->IsOpen()) ScanDatabaseFolders();
    FDb->CloseAdmin();
    // 8. also when the extraction raises.
    AtExit reopenAdmin([this] { FDb->OpenAdmin(false); });
    AtExit clearStatus([this] { StatusMessage(QString()); });

    // 5. Unpacked into a private folder beside the target first: a failure leaves the
    // existing database as it was.
    QString error;
    {
        StatusMessage(QStringLiteral("Decompressing backup..."));
        ProgressPane pane(*StatusProgress);
        archives::ExtractOptions options;
        options.Password = password;
        options.Only = {entryName};
        options.Feedback = pane.Feedback();
        try {
            // A log or journal of the database that is replaced would be applied to the
            // restored file: it goes into the old file first, or the restore stops.
            if (QFileInfo::exists(target + databaseName))
                error = backup::SettleDatabaseFile(target + databaseName);
            if (error.isEmpty()) archives::Extract(archivePath, target, options);
        } catch (const archives::ArchiveError& e) {
            error = e.Message();
        }
    }
    // 6.
    ScanDatabaseFolders();
    // 7.
    if (!error.isEmpty())
        GeneralFunctions::ShowWarning(
            QStringLiteral("Restore not successful. Make sure the database is not active via "
                           "another instance of Reridure3 or database manager\nLast error: ") +
            error);
    else
        GeneralFunctions::ShowInfo(
            JobReport::Restored(QFileInfo(databaseName).completeBaseName(), archivePath));
}

void TformMain::DownloadDatabase()
{
    // 1.
    ui::WaitCursor wait;
    CheckPermissions();
    // 2. and 3. Neither a project database nor the administration database is open meanwhile;
    // 5. the administration database comes back also when a step raises.
    if (FDb->IsOpen()) ScanDatabaseFolders();
    FDb->CloseAdmin();
    AtExit reopenAdmin([this] { FDb->OpenAdmin(false); });
    // 4.
    {
        ui::NormalCursor normal;
        ShowDownloadManager(QStringLiteral("DbBackups"), QStringLiteral(".7z"));
    }
    ScanDatabaseFolders();
}

QString TformMain::ShowDownloadManager(const QString& subdir, const QString& extension)
{
    TFormDownload form(*this, this);
    form.SetSubdir(subdir);
    form.SetExtension(extension);
    form.SetPermittedPrefixes(FUserPermissions.DatabasesToDownload);
    form.exec();
    return form.SelectedItem();
}
