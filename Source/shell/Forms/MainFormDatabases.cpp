// The main window's work on project databases: opening and reopening with the login and the
// access roles, the flavour flags and captions, protecting, optimising and reindexing, and the
// database files themselves: creating, renaming, deleting (with their stored selections and
// backups) and the database version.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <exception>

#include "BrowserFrame.h"
#include "CreateDatabaseForm.h"
#include "DbVersionForm.h"
#include "IndexBackground.h"
#include "IndexTree.h"
#include "IndexTreeModel.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/StatusScope.h"
#include "platform/fs/FileSystem.h"
#include "platform/ui/InputOnlyTo.h"
#include "platform/ui/UserDialogs.h"
#include "shell/Backup.h"

namespace {

const QString KeyShared = QStringLiteral("_SHARED");
const QString KeyVersion = QStringLiteral("_VERSION");
const QString DatabasesKeyDbVersion = QStringLiteral("_DBVERSION");
const QString KeyLastUpdated = QStringLiteral("_LAST_UPDATED");
const QString MsgNotAdministrator = QStringLiteral("You are not identified as Administrator");
const QString MsgUnableToDelete = QStringLiteral("Unable to delete the database");
// The files SQLite keeps beside a database file while it is in use or after a crash.
const QStringList JournalSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QStringLiteral("-journal")};

// The name a database file has as a node of the index tree and in the selections database:
// the file name without ".db".
QString WithoutDbExtension(const QString& fileName)
{
    QString name = fileName;
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) name.chop(3);
    return name;
}

// The shared mark of a database file, read through a read-only connection of its own, so that
// the open database stays as it is. A file that is no project database has none.
bool FileCarriesSharedMark(const QString& path)
{
    try {
        TDISQLite3Database db;
        db.SetDatabaseName(path);
        db.OpenReadOnly();
        auto st = db.Prepare(QStringLiteral("SELECT Value FROM Metadata WHERE Key = ?"));
        st->Bind_Str(1, KeyShared);
        QString value;
        while (st->Step() == TDISQLite3Statement::StepRow) value = st->Column_Str(0);
        return value == QLatin1String("TRUE");
    } catch (...) {
        return false;
    }
}

// Whether the database files, as (file name, path), hold one of that name (any case) other
// than the file at the path. Stored selections go by the database name, so such a file still
// owns them.
bool OtherDatabaseOfName(const QList<QPair<QString, QString>>& databases, const QString& name,
                         const QString& path)
{
    const QString own = fs::NormalisedPath(path);
    return std::any_of(databases.begin(), databases.end(), [&](const auto& file) {
        return WithoutDbExtension(file.first).compare(name, Qt::CaseInsensitive) == 0 &&
               fs::NormalisedPath(file.second) != own;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and reopening

void TformMain::OpenDatabase(PIndex node, bool skipLogin)
{
    // 1.
    ui::WaitCursor wait;
    // The windows are painted now and then while the database opens; a click that arrived
    // meanwhile could open another database under this one, which the window would then show
    // under this one's name. No user input reaches a window until the database is shown (the
    // login and the questions on the way are answered as usual).
    const ui::InputOnlyTo input(nullptr);
    SetKSNotification({});
    CloseDataWindow(false);
    // 2. The node stays in the tree: only the nodes below database nodes are removed here.
    if (node == nullptr) node = VTIndex->CurrentIndexData();
    if (node == nullptr || node->Level != itDatabase) return;
    const TIndex target = *node;
    // A count still reading the databases would keep them from being opened for writing.
    VTIndex->StopCounting();
    // 3.
    const TSetOfAccessRoles previousRoles = FAccessRoles;
    FAccessRoles.Clear();
    // 4. The module reports why it could not open the database. A file that is no project
    // database is refused with the database open before still open: it keeps its roles.
    const bool opened = FDb->Open(target.DatabasePath);
    CloseWindowsOfOtherDatabase();
    if (!opened) {
        if (FDb->IsOpen()) {
            FAccessRoles = previousRoles;
        } else {
            ShowNoDatabaseOpen();
            UpdateStatusSelectedDatasets();
        }
        UpdateActions();
        return;
    }
    // 5.
    QCoreApplication::processEvents();
    // 6. A private database gives every role; a shared one those of its login.
    if (!target.IsProtected) {
        FAccessRoles.Include(arViewer);
        FAccessRoles.Include(arEditor);
        FAccessRoles.Include(arManager);
    } else if (skipLogin) {
        FAccessRoles = previousRoles;
    } else if (!AskLogin()) {
        // Closed again, the database shows nothing of itself (also when it was open before),
        // nor does the one open before it.
        ShowNoDatabaseOpen();
        UpdateStatusSelectedDatasets();
        UpdateActions();
        return;
    }
    // 7. and 8.
    ClearPreviousDatabaseNodes();
    FCurrentDatabase = target.Name;
    FCurrentDatabasePath = target.DatabasePath;
    FIsShared = target.IsProtected;
    FCurrentTaxonListID = -1;
    // 9.
    UpdateCaption(target.DatabasePath + DbVersion() +
                  (FDb->IsDutchDb() ? QStringLiteral(" [Dutch database]")
                                    : QStringLiteral(" [International database]")));
    // 10.
    VTIndex->SetBackgroundPicture(TIndexBackground::PictureFor(FCurrentDatabase));
    // 11.
    FillProjects();
    FillProfiles();
    // 12. The index goes under the database's own node, which is focused first.
    const QModelIndex databaseNode = DatabaseNode(node);
    if (databaseNode.isValid()) {
        VTIndex->FocusIndexNode(databaseNode);
        if (FDb->GetIndex(VTIndex, FIsShared)) {
            VTIndex->ExpandCollapseIndex(true);
            VTIndex->scrollTo(VTIndex->currentIndex());
        }
    }
    // 13. The taxon list in use is derived anew from the ticked or focused datasets.
    SetCurrentTaxonListID(0);
    // 14.
    SetFlavourFlags();
    ReadOpenDatabaseFacts();
    // 15.
    StatusLastUpdated->setText(FDb->GetMetadataValue(KeyLastUpdated));
    // 16.
    UpdateStatusSelectedObservations();
    UpdateStatusSelectedDatasets();
    GetDatasetCounts();
    UpdateActions();
    if (FframeBrowser) FframeBrowser->ShowOpenDatabase(FCurrentDatabase);
}

void TformMain::ReopenDatabase()
{
    if (FCurrentDatabase.isEmpty()) return;
    const QModelIndex index = DatabaseNodeOfFile(FCurrentDatabasePath, FIsShared);
    if (!index.isValid()) return;
    FocusIndexNode(index);
    OpenDatabase(VTIndex->NodeData(index), true);
}

QModelIndex TformMain::DatabaseNodeOfFile(const QString& path, bool shared) const
{
    const QString file = fs::NormalisedPath(path);
    for (const QModelIndex& index : VTIndex->DatabaseNodes()) {
        const PIndex node = VTIndex->NodeData(index);
        if (fs::NormalisedPath(node->DatabasePath) == file && node->IsProtected == shared)
            return index;
    }
    return {};
}

bool TformMain::AskLogin()
{
    ui::NormalCursor normal;
    TformLogin login(*FRegistry, *FDb, this);
    login.exec();
    if (!login.Passed()) return false;
    const TSetOfAccessRoles roles = login.AccessRoles();
    for (TAccessRole role : {arViewer, arEditor, arManager, arAdministrator})
        if (roles.Contains(role)) FAccessRoles.Include(role);
    return true;
}

void TformMain::ClearPreviousDatabaseNodes()
{
    if (FCurrentDatabasePath.isEmpty()) return;
    const QModelIndex node = DatabaseNodeOfFile(FCurrentDatabasePath, FIsShared);
    TIndexTreeModel& model = VTIndex->Model();
    if (node.isValid() && model.rowCount(node) > 0) model.removeRows(0, model.rowCount(node), node);
}

void TformMain::ShowNoDatabaseOpen()
{
    FDb->Close();
    CloseWindowsOfOtherDatabase();
    ClearPreviousDatabaseNodes();
    FCurrentDatabase.clear();
    FCurrentDatabasePath.clear();
    if (FframeBrowser) FframeBrowser->ShowOpenDatabase({});
    FIsShared = false;
    FIssPlotDb = FIsEVADb = FIsAVADb = FIsTarnelDb = false;
    FCurrentTaxonListID = 0;
    FAccessRoles.Clear();
    FOpenDatabaseFacts = {};
    UpdateCaption({});
    StatusLastUpdated->clear();
    VTIndex->SetBackgroundPicture({});
    // The profiles and projects of the database go with it, as at the start.
    const QSignalBlocker profiles(cmxProfiles), projects(cmxProjects);
    cmxProfiles->clear();
    cmxProfiles->setEnabled(false);
    cmxProjects->clear();
    cmxProjects->setEnabled(false);
    cmxProjects->hide();
    lblProjects->hide();
}

QModelIndex TformMain::DatabaseNode(PIndex node) const
{
    for (const QModelIndex& index : VTIndex->DatabaseNodes())
        if (VTIndex->NodeData(index) == node) return index;
    return {};
}

void TformMain::SetFlavourFlags()
{
    const QString name = FCurrentDatabase.toLower();
    FIssPlotDb = name.left(5) == QLatin1String("splot");
    FIsEVADb = FDb->IsEVADb();
    FIsAVADb = name.left(3) == QLatin1String("ava");
    FIsTarnelDb = name.contains(QLatin1String("dunmarrow"));
}

void TformMain::ReadOpenDatabaseFacts()
{
    FOpenDatabaseFacts = {};
    if (!FDb->IsOpen()) return;
    FOpenDatabaseFacts.SharedMark = FDb->GetMetadataValue(KeyShared) == QLatin1String("TRUE");
    FOpenDatabaseFacts.TraitTables = FDb->TableExists(QStringLiteral("Traits")) ||
                                     FDb->TableExists(QStringLiteral("TraitData"));
    FOpenDatabaseFacts.ValidationTable = FDb->TableExists(QStringLiteral("_verspreidingsatlas"));
    FOpenDatabaseFacts.TaxonListsMappedToQMR = FDb->TaxonListsMappedToQMR();
}

void TformMain::FillProfiles()
{
    cmxProfiles->clear();
    cmxProfiles->addItem(QStringLiteral("Default"), -1);
    TOwnedList<TProfile> profiles;
    FDb->GetProfiles(profiles);
    for (const auto& profile : profiles) cmxProfiles->addItem(profile->Name, profile->ID);
    // No entry is chosen until a dataset or the user chooses one.
    cmxProfiles->setCurrentIndex(-1);
    cmxProfiles->setEnabled(!profiles.empty());
}

void TformMain::FillProjects()
{
    const bool archive = FDb->IsEVADb();
    lblProjects->setVisible(archive);
    cmxProjects->setVisible(archive);
    if (!archive) return;
    // The filling is no choice of the user's.
    const QSignalBlocker block(cmxProjects);
    cmxProjects->setCurrentIndex(-1);
    cmxProjects->clear();
    TOwnedList<TProject> projects;
    FDb->GetProjects(projects);
    cmxProjects->addItem(QString(), QStringLiteral("0"));
    for (const auto& project : projects)
        cmxProjects->addItem(project->Name + QStringLiteral(" project"),
                             QString::number(project->ID));
    cmxProjects->addItem(QStringLiteral("EVA+ project"), QString::number(cmxProjects->count() + 1));
    cmxProjects->setEnabled(!projects.empty());
    cmxProjects->setCurrentIndex(0);
}

void TformMain::UpdateStatusSelectedObservations()
{
    const int count = FDb ? FDb->TempPlotObsCount() : 0;
    statusSelectedObservations->setText(QStringLiteral("Selected plot observations: ") +
                                        GeneralFunctions::FormatThousands(count));
    VTIndex->Refresh();
    UpdateActions();
    QCoreApplication::processEvents();
}

bool TformMain::OpenFocusedDatabaseAs(TAccessRole role, const QString& what)
{
    const PIndex node = VTIndex->CurrentIndexData();
    if (node == nullptr || node->Level != itDatabase) return false;
    const TIndex target = *node;
    auto isOpen = [this, &target] {
        return FDb->IsOpen() && QFileInfo(FDb->DBMain.DatabaseName()).absoluteFilePath() ==
                                    QFileInfo(target.DatabasePath).absoluteFilePath();
    };
    // The command acts on the focused database, with the roles of that database.
    if (!isOpen()) {
        OpenDatabase(node, false);
        if (!isOpen()) return false;
    }
    if (!FAccessRoles.Contains(role)) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("You have no right to %1 database '%2'").arg(what, target.Name));
        return false;
    }
    return true;
}

// Asks for the administrator password of the user; false (after a warning) when the user has
// none or gives another.
bool TformMain::AdministratorConfirms(const QString& message)
{
    QString error;
    const QString credential = FDb->GetAdminPassword(GeneralFunctions::GetWindowsUserName(), error);
    if (credential.isEmpty()) {
        GeneralFunctions::ShowWarning(MsgNotAdministrator);
        return false;
    }
    return CheckAdminPassword(credential, message);
}

// ---------------------------------------------------------------------------------------------
// Administrator password, protection, optimising and reindexing

bool TformMain::CheckAdminPassword(const QString& _password, const QString& _message)
{
    QString entered;
    if (!ui::Dialogs().InputQuery(QStringLiteral("Administrator password"),
                                  QStringLiteral("Enter Administrator password"), entered, true))
        return false;
    if (TmodDb::VerifyPassword(entered, _password)) return true;
    GeneralFunctions::ShowWarning(_message);
    return false;
}

void TformMain::ToggleProtection()
{
    RunCommand([this] {
        if (!FDb->IsOpen()) return;
        const PIndex node = VTIndex->CurrentIndexData();
        if (node && node->Level == itDatabase &&
            !OpenFocusedDatabaseAs(arViewer, QStringLiteral("protect")))
            return;
        const bool shared = FDb->GetMetadataValue(KeyShared) == QLatin1String("TRUE");
        if (shared && !GeneralFunctions::AskYesNo(
                          QStringLiteral("Are you sure you want to unprotect the database?")))
            return;
        if (!AdministratorConfirms(QStringLiteral("A valid password is required to protect or "
                                                  "unprotect a database")))
            return;
        FDb->SetMetadataValue(KeyShared, shared ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        ScanDatabaseFolders();
    });
}

void TformMain::OptimiseDatabase()
{
    RunCommand([this] {
        if (!FDb->IsOpen()) return;
        if (!GeneralFunctions::AskYesNo(QStringLiteral("Optimising the database may take a "
                                                       "couple of minutes, do you want to "
                                                       "continue?")))
            return;
        {
            ui::WaitCursor wait;
            FDb->Vacuum();
        }
        ReopenDatabase();
    });
}

void TformMain::ReindexDatabase()
{
    RunCommand([this] {
        if (!FDb->IsOpen()) return;
        {
            ui::WaitCursor wait;
            FDb->DBMain.Execute(QStringLiteral("REINDEX"));
        }
        ReopenDatabase();
    });
}

// ---------------------------------------------------------------------------------------------
// Database files

QString TformMain::DbVersion()
{
    const QString version = FDb->GetMetadataValue(DatabasesKeyDbVersion);
    return version.isEmpty() ? QString() : QLatin1Char('-') + version;
}

void TformMain::SetDatabaseVersion()
{
    RunCommand([this] {
        TformDbVersion dialog(*this, this);
        dialog.SetDbVersion(FDb->GetMetadataValue(DatabasesKeyDbVersion));
        dialog.exec();
        if (!dialog.DbVersion().isEmpty()) FDb->SetMetadataValue(DatabasesKeyDbVersion, dialog.DbVersion());
    });
}

void TformMain::NewDatabase()
{
    RunCommand([this] {
        // 1. The dialog keeps its "Dutch version" state when it goes.
        QString folder;
        QString name;
        bool dutch = false;
        bool mappingProject = false;
        {
            TformCreateDatabase dialog(*this, this);
            dialog.exec();
            folder = dialog.DatabaseFolder();
            name = dialog.DatabaseName();
            dutch = dialog.DutchVersion();
            mappingProject = dialog.MappingProject();
        }
        if (name.isEmpty()) return;

        // 2.
        const QString path = folder + name + QStringLiteral(".db");
        if (QFileInfo::exists(path)) {
            if (!GeneralFunctions::AskYesNo(
                    QStringLiteral("Database '%1' already exists. Overwrite?").arg(name)))
                return;
            // A shared database is overwritten only by an administrator, as it is deleted.
            VTIndex->StopCounting();
            if (FileCarriesSharedMark(path) &&
                !AdministratorConfirms(QStringLiteral("Invalid password")))
                return;
        }

        VTIndex->StopCounting();

        // 4. and 5.
        bool created = false;
        {
            ui::WaitCursor wait;
            FDb->Close();
            CloseWindowsOfOtherDatabase();
            QString error;
            const bool removed = RemoveDatabaseFile(path, error);
            // 3., once the old file is gone, also when a journal beside it stays. Selections
            // stored under the name would otherwise pass to the new database.
            ForgetSelectionsOfRemovedFile(name, path);
            if (!removed) {
                ScanDatabaseFolders();
                GeneralFunctions::ShowWarning(MsgUnableToDelete + QLatin1Char('\n') + error);
                return;
            }
            if (dutch) StatusMessage(QStringLiteral("Importing catalogs..."));
            struct TreeBack {
                TformMain* Window;
                ~TreeBack()
                {
                    Window->VTIndex->setEnabled(true);
                    Window->StatusMessage({});
                }
            } back{this};
            VTIndex->setEnabled(false);
            created = FDb->New(path, dutch, mappingProject, false);
        }

        // 6. A new database is never shared: it opens without a login. The other database
        // folder may hold one of the same name.
        ScanDatabaseFolders();
        if (!created) return;
        const QModelIndex index = DatabaseNodeOfFile(path, false);
        if (!index.isValid()) return;
        FocusIndexNode(index);
        OpenDatabase(VTIndex->NodeData(index), false);
        FDb->SetMetadataValue(KeyVersion,
                              dutch ? QStringLiteral("Dutch") : QStringLiteral("International"));
    });
}

void TformMain::RenameDatabase()
{
    RunCommand([this] {
        // 1. The path is taken now: the folder scan below rebuilds the tree.
        const PIndex node = VTIndex->CurrentIndexData();
        if (node == nullptr || node->Level != itDatabase) {
            GeneralFunctions::ShowWarning(QStringLiteral("Select a database to rename"));
            return;
        }
        const QString oldPath = node->DatabasePath;
        if (!OpenFocusedDatabaseAs(arManager, QStringLiteral("rename"))) return;

        // 2.
        VTIndex->StopCounting();
        if (FDb->IsOpen()) {
            FDb->Close();
            ScanDatabaseFolders();
        }
        FDb->CloseAdmin();
        QCoreApplication::processEvents();

        // 3.
        const QFileInfo old(oldPath);
        QString answer;
        if (!ui::Dialogs().InputQuery(
                QStringLiteral("Rename '") + old.fileName() + QStringLiteral("' to"),
                QStringLiteral("Enter new name"), answer, false))
            return;
        answer = answer.trimmed();
        if (answer.isEmpty()) return;
        // The new name stays in the database's own folder.
        if (!TformCreateDatabase::IsPlainFileName(answer)) {
            GeneralFunctions::ShowWarning(TformCreateDatabase::MsgInvalidName.arg(answer));
            return;
        }
        if (const QString tooLong = TformCreateDatabase::NameTooLong(old.path(), answer);
            !tooLong.isEmpty()) {
            GeneralFunctions::ShowWarning(tooLong);
            return;
        }

        // 4. What a log or journal beside the file holds goes into it first: the file alone
        // is then the whole database, and nothing beside it has to follow it.
        const QString newPath = old.dir().filePath(answer + QStringLiteral(".db"));
        if (const QString error = backup::SettleDatabaseFile(oldPath); !error.isEmpty()) {
            GeneralFunctions::ShowWarning(QStringLiteral("The database '%1' cannot be renamed: %2")
                                              .arg(WithoutDbExtension(old.fileName()), error));
            return;
        }
        // A journal left beside no file would be applied to the renamed one.
        if (QString error; !QFileInfo::exists(newPath) && !RemoveDatabaseFile(newPath, error)) {
            GeneralFunctions::ShowWarning(error);
            return;
        }
        try {
            QFile file(oldPath);
            if (!file.rename(newPath)) {
                GeneralFunctions::ShowWarning(file.errorString());
                return;
            }
            WithSelectionsDatabase(
                [&] { FDb->RenameSelection(WithoutDbExtension(old.fileName()), answer, true); });
            ScanDatabaseFolders();
            FocusDatabaseNode(answer);
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    });
}

void TformMain::DeleteDatabaseOrBackup()
{
    RunCommand([this] {
        const PIndex node = VTIndex->CurrentIndexData();
        if (node == nullptr) return;
        // A copy: the folder scans below rebuild the tree.
        const TIndex target = *node;

        if (target.Level == itBackup) {
            if (!GeneralFunctions::AskYesNo(
                    QStringLiteral("Are you sure you want to delete backup '%1'?")
                        .arg(target.Name)))
                return;
            QFile backup(target.DatabasePath);
            if (!backup.remove()) {
                GeneralFunctions::ShowWarning(
                    QStringLiteral("Unable to delete backup '%1'").arg(target.Name) +
                    QLatin1Char('\n') + backup.errorString());
                return;
            }
            ScanDatabaseFolders();
            QCoreApplication::processEvents();
            return;
        }

        if (target.Level != itDatabase || target.Name.isEmpty()) {
            GeneralFunctions::ShowWarning(QStringLiteral("Select a database to delete"));
            return;
        }
        if (!OpenFocusedDatabaseAs(arManager, QStringLiteral("delete"))) return;
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("Are you sure you want to delete database '") + target.Name +
                QStringLiteral("'?")))
            return;
        if (target.IsProtected && !AdministratorConfirms(QStringLiteral("Invalid password")))
            return;

        ui::WaitCursor wait;
        VTIndex->StopCounting();
        const StatusScope status(*this, QStringLiteral("Deleting database..."));
        if (FDb->IsOpen()) {
            FDb->Close();
            ScanDatabaseFolders();
        }
        // The stored selections go once the file is gone, also when a journal beside it stays.
        QString error;
        const bool removed = RemoveDatabaseFile(target.DatabasePath, error);
        if (!QFileInfo::exists(target.DatabasePath)) {
            ForgetSelectionsOfRemovedFile(target.Name, target.DatabasePath);
            ScanDatabaseFolders();
            QCoreApplication::processEvents();
        }
        if (!removed) GeneralFunctions::ShowWarning(MsgUnableToDelete + QLatin1Char('\n') + error);
    });
}

QList<QPair<QString, QString>> TformMain::FilesIn(const QStringList& folders,
                                                  const QString& pattern)
{
    QList<QPair<QString, QString>> files;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists()) continue;
        const QFileInfoList entries = dir.entryInfoList({pattern}, QDir::Files);
        for (const QFileInfo& entry : entries) files.append({entry.fileName(), entry.filePath()});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        const int byName = a.first.compare(b.first, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.second.compare(b.second, Qt::CaseInsensitive) < 0;
    });
    return files;
}

void TformMain::ForgetSelectionsOfRemovedFile(const QString& name, const QString& path)
{
    if (QFileInfo::exists(path) ||
        OtherDatabaseOfName(FilesIn(FDb->DatabaseFolders(), QStringLiteral("*.db")), name, path))
        return;
    WithSelectionsDatabase([&] { FDb->SelectionsDeleteSet(name); });
}

bool TformMain::RemoveDatabaseFile(const QString& path, QString& error)
{
    QFile file(path);
    if (file.exists() && !file.remove()) {
        error = file.errorString();
        return false;
    }
    // A journal left beside a removed file would be applied to a new file of that name.
    QStringList kept;
    for (const QString& suffix : JournalSuffixes) {
        QFile journal(path + suffix);
        if (journal.exists() && !journal.remove())
            kept << QStringLiteral("Unable to remove '%1': %2")
                        .arg(QDir::toNativeSeparators(journal.fileName()), journal.errorString());
    }
    error = kept.join(QLatin1Char('\n'));
    return kept.isEmpty();
}

void TformMain::WithSelectionsDatabase(const std::function<void()>& work)
{
    TDISQLite3Database& selections = FDb->DBSelections;
    if (selections.Connected()) {
        work();
        return;
    }
    const QString folder = GetFolder(ftDbSelections);
    if (folder.isEmpty()) return;
    const QString path = fs::WithTrailingDelimiter(folder) + SelectionsDatabaseFileName;
    if (!QFileInfo::exists(path)) return;
    selections.SetDatabaseName(path);
    selections.Open();
    struct Closer {
        TDISQLite3Database& Db;
        ~Closer() { Db.Close(); }
    } closer{selections};
    work();
}

void TformMain::RunCommand(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}
