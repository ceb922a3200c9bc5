// Connections, folders, opening and closing, transactions, probes and metadata.
#include "DbModule.h"

#include "MainWindowServices.h"
#include "PlannerStatistics.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The settings section and keys of the database folders. The private, shared and backup keys hold
// one folder each, the legacy key a whole list as comma text.
const QString General = QStringLiteral("General");
const QString KeyPrivate = QStringLiteral("PrivateDatabaseFolder");
const QString KeyShared = QStringLiteral("SharedDatabaseFolder");
const QString KeyBackup = QStringLiteral("BackupDatabaseFolder");
const QString KeyLegacy = QStringLiteral("DatabaseFolders");
const QString Nl = QStringLiteral("\n");

// Takes every failure in these functions to the user as a message, so that the module can report
// it and go on instead of raising.
void Warn(const QString& text) { ui::Dialogs().Message(ui::MessageKind::Warning, text); }

// Drops every double quote, not just an enclosing pair, and then the outer blanks: "C:/Data/"
// stored with its quotes gives C:/Data/. Callers take an empty result as not set.
QString ReadFolderSetting(settings::IniStore& registry, const QString& key)
{
    QString value = registry.ReadString(General, key);
    value.remove(QLatin1Char('"'));
    return value.trimmed();
}

// Comma text as the legacy folder list stores it: items separated by commas,
// an item may be double-quoted.
QStringList FromCommaText(const QString& text)
{
    QStringList items;
    QString current;
    bool quoted = false;
    // Each quote only flips the state and is not copied; a comma inside quotes belongs to the
    // item. The text "C:/a,b", D:/c with the first item quoted gives the two items C:/a,b and
    // D:/c.
    for (QChar c : text) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted) {
            items << current.trimmed();
            current.clear();
        } else current += c;
    }
    // The last item has no comma after it, so it is added here. For an empty text this adds one
    // empty item, which the next step removes, so the result is an empty list.
    items << current.trimmed();
    items.removeAll(QString());
    return items;
}

// The counterpart of FromCommaText: items with a comma or a blank are quoted, so C:/My Db and D:/x
// become "C:/My Db",D:/x. Quotes within an item are not escaped, so items must not contain any.
QString ToCommaText(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items)
        out << (item.contains(QLatin1Char(',')) || item.contains(QLatin1Char(' '))
                    ? QLatin1Char('"') + item + QLatin1Char('"')
                    : item);
    return out.join(QLatin1Char(','));
}

// A table name cannot be bound as a parameter, so CheckFixedTableName applies this test before a
// name goes into a statement text. An empty name or one that starts with a digit does not match.
bool IsPlainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

}  // namespace

// The main window services are used from here until the destructor has closed the databases, so
// they must be ready before the module is created and must outlive it.
TmodDb::TmodDb(MainWindowServices& mainWindow) : FMainWindow(mainWindow) { DataModuleCreate(); }

TmodDb::~TmodDb()
{
    // A destructor must not throw: closing is best effort here, the connections close
    // with their objects in any case.
    try {
        DataModuleDestroy();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- life cycle

void TmodDb::DataModuleCreate()
{
    FIsAdminEncrypted = false;
    // The folders come first because they settle where the administration database is, from which
    // CheckUsers takes the accounts.
    ReadDatabaseFolders();
    CheckUsers();
}

void TmodDb::DataModuleDestroy()
{
    FDatabaseFolders.clear();
    Close();
    CloseAdmin();
}

// Builds the folder list in the order private, shared, and from it picks the administration
// folder, which also becomes the current database folder. The legacy list counts only when neither
// setting is filled. Reading can change the settings, since a legacy list is taken over and its
// key deleted.
void TmodDb::ReadDatabaseFolders()
{
    settings::IniStore& registry = FMainWindow.Registry();
    FDatabaseFolders.clear();
    const QString privateFolder = ReadFolderSetting(registry, KeyPrivate);
    if (!privateFolder.isEmpty()) FDatabaseFolders << privateFolder;
    const QString sharedFolder = ReadFolderSetting(registry, KeyShared);
    if (!sharedFolder.isEmpty()) FDatabaseFolders << sharedFolder;

    if (FDatabaseFolders.isEmpty()) {
        const QStringList legacy = FromCommaText(registry.ReadString(General, KeyLegacy));
        if (!legacy.isEmpty()) {
            FDatabaseFolders = legacy;
            registry.DeleteKey(General, KeyLegacy);
            // A single legacy folder becomes the private folder. With several, nothing in the list
            // says which is private and which shared, so the user is asked to set them.
            if (legacy.size() == 1) registry.WriteString(General, KeyPrivate, legacy.first());
            else
                Warn(QStringLiteral("Please select MANAGE, Folders to check the folder names for "
                                    "private and shared databases"));
        }
    }

    FBackupFolder = ReadFolderSetting(registry, KeyBackup);

    if (FDatabaseFolders.isEmpty()) {
        // Without any folder setting, the program's own Db folder is the database folder, but it
        // joins the list and becomes the administration folder only when it holds the
        // administration database.
        FDatabaseFolder = fs::WithTrailingDelimiter(FMainWindow.ApplicationFolder()) +
                          QStringLiteral("Db/");
        if (QFileInfo::exists(FDatabaseFolder + AdminDatabaseFileName)) {
            // This also writes the folder under the legacy key, so the next reading of the
            // settings finds it there and moves it to the private key.
            AddDatabaseFolder(FDatabaseFolder);
            FDbAdminFolder = FDatabaseFolder;
        }
    } else {
        FDbAdminFolder.clear();
        // Searched from the end, so the shared folder wins over the private one when both hold an
        // administration database. When none does, the first folder of the list is taken.
        for (int i = FDatabaseFolders.size() - 1; i >= 0; --i) {
            const QString folder = fs::WithTrailingDelimiter(FDatabaseFolders[i]);
            if (QFileInfo::exists(folder + AdminDatabaseFileName)) {
                FDbAdminFolder = folder;
                break;
            }
        }
        if (FDbAdminFolder.isEmpty()) FDbAdminFolder = fs::WithTrailingDelimiter(FDatabaseFolders.first());
        FDatabaseFolder = FDbAdminFolder;
    }

    OpenAdmin(false);
    CloseAdmin();
}

// True means that the folder is in the list afterwards, whether it was added now or known before;
// false means an empty name or no existing folder. Folders are kept without the trailing
// delimiter, and the whole list is stored again after an addition.
bool TmodDb::AddDatabaseFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    const QString plain = fs::WithoutTrailingDelimiter(folder);
    for (const QString& known : FDatabaseFolders)
        if (fs::SameFolder(known, plain)) return true;
    FDatabaseFolders << plain;
    FMainWindow.Registry().WriteString(General, KeyLegacy, ToCommaText(FDatabaseFolders));
    return true;
}

namespace {

// Write-ahead logging needs shared memory on one host; databases in the shared-database
// folder or on a network file system use the rollback journal instead.
QString JournalModeFor(const QString& file, settings::IniStore& registry)
{
    const QString sharedFolder = ReadFolderSetting(registry, KeyShared);
    const QString folder = QFileInfo(file).absolutePath();
    // The trailing delimiter keeps neighbours apart: with the shared folder /data/shared, a file
    // in /data/shared/x matches, but one in /data/shared2 does not.
    if (!sharedFolder.isEmpty() && (fs::SameFolder(fs::NormalisedPath(sharedFolder), folder) ||
                                    folder.startsWith(fs::WithTrailingDelimiter(
                                        fs::NormalisedPath(sharedFolder)))))
        return QStringLiteral("PRAGMA journal_mode = DELETE");
    if (fs::IsNetworkFileSystem(file)) return QStringLiteral("PRAGMA journal_mode = DELETE");
    return QStringLiteral("PRAGMA journal_mode = WAL");
}

}  // namespace

// Tests from cheap to costly: readable, not empty, the SQLite signature, and last the table
// PlotObservations through a read-only connection. The first test that fails gives the reason.
QString TmodDb::NotAProjectDatabase(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("The file cannot be read: ") + f.errorString();
    if (f.size() == 0) return QStringLiteral("The file is empty.");
    // The signature is 15 characters and a closing zero byte. The length 16 is given explicitly
    // because a byte array made from the bare literal would end before the zero. A file shorter
    // than 16 bytes fails here too.
    if (f.read(16) != QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("The file is no SQLite database.");
    f.close();
    // A file that cannot be read now (locked, no permission) is not judged here: opening it
    // reports why.
    try {
        TDISQLite3Database db;
        db.SetDatabaseName(file);
        db.OpenReadOnly();
        if (!sqlite::SchemaObjectExists(db, QStringLiteral("table"),
                                        QStringLiteral("PlotObservations")))
            return QStringLiteral("It has no table PlotObservations.");
    } catch (const std::exception&) {
    }
    // Also reached when the read-only opening raised, so an empty text means that nothing speaks
    // against the file, not that the table was seen.
    return QString();
}

bool TmodDb::Open(const QString& database) { return OpenFile(database, true); }

// Works in stages: check the file, close the former database, create or probe the selections
// database, open the project database, read its flags, open the selections database to stay,
// upgrade. selectionsReady and FIsOpen carry the outcome from stage to stage. The result is true
// only when both connections are open at the end.
bool TmodDb::OpenFile(const QString& database, bool projectRequired)
{
    // A file that is no project database is refused before anything is written to it or
    // the database open now is closed.
    if (projectRequired && QFileInfo(database).isFile()) {
        const QString reason = NotAProjectDatabase(database);
        if (!reason.isEmpty()) {
            Warn(QStringLiteral("'%1' is not a project database.").arg(database) + Nl + reason);
            return false;
        }
    }
    // Also sets FIsOpen to false, on which the stages below rely: they run only when this opening
    // has set it again.
    Close();
    // Close reaches the selections connection only while the project database is connected, so it
    // is closed here for the other case.
    DBSelections.Close();

    // The selections database: created with its definition when missing.
    bool selectionsReady = true;
    const QString selectionsPath = fs::WithTrailingDelimiter(FMainWindow.GetFolder(ftDbSelections)) +
                                   SelectionsDatabaseFileName;
    if (!QFileInfo::exists(selectionsPath)) {
        try {
            DBSelections.SetDatabaseName(selectionsPath);
            DBSelections.CreateDatabase();
            DBSelections.Execute(SelectionsDatabaseScript());
            DBSelections.Close();
        } catch (const std::exception& e) {
            DBSelections.Close();
            // A half-made file must not stay: the next opening would find it, skip the creation
            // script and work without its tables. The connection is closed first to release the
            // file.
            QFile::remove(selectionsPath);
            Warn(QStringLiteral("Error while creating ") + selectionsPath + Nl +
                 QString::fromUtf8(e.what()));
            selectionsReady = false;
        }
    }
    // The selections database must be readable before the project database is touched.
    if (selectionsReady) {
        try {
            DBSelections.SetDatabaseName(selectionsPath);
            DBSelections.Open();
            // SQLite reads a file only when a statement needs it, so opening alone would not
            // reveal a damaged file or a missing table. The count makes it read both the schema
            // and the table.
            auto probe = DBSelections.Prepare(QStringLiteral("SELECT count(*) FROM SelectionSets"));
            probe->Step();
            // The statement has to be gone before the connection closes, since SQLite does not
            // fully close a connection with live statements.
            probe.reset();
            DBSelections.Close();
        } catch (const std::exception& e) {
            DBSelections.Close();
            Warn(QStringLiteral("Unable to open the database with selections") + Nl +
                 QString::fromUtf8(e.what()));
            selectionsReady = false;
        }
    }

    // The project database.
    if (selectionsReady) {
        if (!QFileInfo(database).isFile()) {
            Warn(QStringLiteral("Unable to open the plot database") + Nl +
                 QStringLiteral("File not found: ") + database);
        } else {
            try {
                DBMain.SetDatabaseName(database);
                DBMain.Open();
                DBMain.Execute(JournalModeFor(database, FMainWindow.Registry()));
                DBMain.Execute(QStringLiteral("PRAGMA synchronous = FULL"));
                // A lock held by another connection is waited for up to 3 seconds before the
                // statement fails as busy.
                DBMain.Execute(QStringLiteral("PRAGMA busy_timeout = 3000"));
                // 64 MB of pages: the indexes of species records stay in memory while an
                // import of thousands of relevés writes them in one transaction.
                DBMain.Execute(QStringLiteral("PRAGMA cache_size = -65536"));
                // SQL functions belong to the connection and not to the file, so they are
                // registered at every opening.
                RegisterSqlFunctions(DBMain);
                // The in-memory database lives only as long as this connection and starts empty,
                // so it is attached anew each time.
                DBMain.Execute(QStringLiteral("ATTACH DATABASE ':memory:' AS mem;"));
                TempClear(true);
                // Set only after every step has succeeded; an exception before this point leaves
                // the module closed.
                FIsOpen = true;
            } catch (const std::exception& e) {
                DBMain.Close();
                FIsOpen = false;
                Warn(QStringLiteral("Unable to open the plot database") + Nl +
                     QString::fromUtf8(e.what()));
            }
        }
    }

    if (FIsOpen) {
        // A failure while reading the flags is reported but does not close the database; the
        // following stages still run.
        try {
            const QString version = GetMetadataValue(QStringLiteral("_VERSION"));
            // A stored version decides alone, and only the exact text Dutch counts. Without one
            // the database counts as Dutch when none of the three fields TABLE_NR, NR_IN_TAB and
            // COUNTRY is in its catalogue; a single one of them makes it not Dutch.
            if (!version.isEmpty()) FIsDutchDb = version == QLatin1String("Dutch");
            else
                FIsDutchDb = !FieldNameExists(QStringLiteral("TABLE_NR")) &&
                             !FieldNameExists(QStringLiteral("NR_IN_TAB")) &&
                             !FieldNameExists(QStringLiteral("COUNTRY"));
            FCVDIsMappingProject = TableExists(QStringLiteral("VegetationMaps"));
            FIsEVADb = TableExists(QStringLiteral("_Qmr_TaxaCrosswalk")) &&
                       TableExists(QStringLiteral("_Qmr_Taxa")) && TaxonListsMappedToQMR();
            // The whole path is searched, ignoring case, so a folder with these words counts as
            // much as a file name.
            FIsEVADbSimple = database.toLower().contains(QLatin1String("european vegetation archive"));
        } catch (const std::exception& e) {
            Warn(QStringLiteral("Unable to open the plot database") + Nl + QString::fromUtf8(e.what()));
        }

        try {
            // Opened a second time, now to stay open; before the project database was opened it
            // was only probed.
            DBSelections.SetDatabaseName(selectionsPath);
            DBSelections.Open();
            DBSelections.Execute(JournalModeFor(selectionsPath, FMainWindow.Registry()));
            UpgradeSelectionsDatabase();
        } catch (const std::exception& e) {
            DBSelections.Close();
            Warn(QStringLiteral("Unable to open the selection database.") + Nl +
                 QString::fromUtf8(e.what()));
            // Without its selections the project database is not usable: close it too,
            // so that the module's state matches the result.
            DBMain.Close();
            FIsOpen = false;
        }
    }

    if (FIsOpen) {
        ui::WaitCursor wait;
        FIsPasswordProtected = TableExists(QStringLiteral("Metadata")) &&
                               GetMetadataValue(QStringLiteral("_SHARED")) == QLatin1String("TRUE");
        try {
            UpgradeSchema();
            ResetEmptyDatabase();
        } catch (const std::exception& e) {
            // A file with plot observations but without the tables the upgrade changes, or one
            // that cannot be written, is refused with a message and closed: not left open, half
            // upgraded, behind an exception.
            Warn(QStringLiteral("Unable to open the plot database") + Nl +
                 QStringLiteral("'%1' could not be brought up to date: ").arg(database) +
                 QString::fromUtf8(e.what()));
            FPlotObservationStatements.reset();
            DBMain.Close();
            DBSelections.Close();
            FIsOpen = false;
        }
        // A database grown by another program, or by imports before statistics were kept,
        // would otherwise be planned without them.
        try {
            // The upgrade above may have closed the database, hence the test of FIsOpen.
            // Statistics affect only how queries are planned, so a failure here does not spoil the
            // opening.
            if (FIsOpen && PlannerStatistics::Stale(DBMain)) PlannerStatistics::Update(DBMain);
        } catch (const std::exception&) {
        }
    }
    return FIsOpen && DBSelections.Connected();
}

// Can be called on a closed database, where it only resets FIsOpen. The selected profile is
// written first, while the connection is still there, and only for a manager, as is the
// optimisation of the project database.
void TmodDb::Close()
{
    if (DBMain.Connected()) {
        const bool manager = FMainWindow.AccessRoles().Contains(arManager);
        if (manager)
            SetMetadataValue(QStringLiteral("_SELECTED_PROFILE"), FMainWindow.SelectedProfileValue());
        if (DBSelections.Connected()) {
            // Run through TryExecute so that a failed optimisation, for instance on a locked file,
            // cannot keep the databases from being closed.
            TryExecute(DBSelections, QStringLiteral("PRAGMA optimize"));
            DBSelections.Close();
        }
        if (manager) TryExecute(QStringLiteral("PRAGMA optimize"));
        // Statements still kept would leave the connection (and its WAL) open.
        FPlotObservationStatements.reset();
        DBMain.Close();
    }
    FIsOpen = false;
}

// ---------------------------------------------------------------- transactions and probes

void TmodDb::BeginTransaction() { DBMain.Execute(QStringLiteral("BEGIN")); }

// SQLite does not nest these transactions: it refuses BEGIN inside an open one, and COMMIT or
// ROLLBACK without one, so callers must pair the calls.
void TmodDb::CommitTransaction() { DBMain.Execute(QStringLiteral("COMMIT")); }

void TmodDb::RollbackTransaction() { DBMain.Execute(QStringLiteral("ROLLBACK")); }

// Moves the contents of the write-ahead log into the database file and cuts the log to zero bytes.
// With a rollback journal, as used in the shared folder, there is no log and this has no effect.
void TmodDb::Flush() { DBMain.Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }

void TmodDb::TryExecute(const QString& sql) { TryExecute(DBMain, sql); }

// For statements whose failure may pass unnoticed: every exception is swallowed and the caller
// gets no sign of it.
void TmodDb::TryExecute(TDISQLite3Database& db, const QString& sql)
{
    try {
        db.Execute(sql);
    } catch (...) {
    }
}

bool TmodDb::TableExists(const QString& table) { return TableExists(DBMain, table); }

bool TmodDb::TableExists(TDISQLite3Database& db, const QString& table)
{
    return sqlite::SchemaObjectExists(db, QStringLiteral("table"), table);
}

bool TmodDb::IndexExists(TDISQLite3Database& db, const QString& index)
{
    return sqlite::SchemaObjectExists(db, QStringLiteral("index"), index);
}

bool TmodDb::ColumnExists(TDISQLite3Database& db, const QString& table, const QString& column)
{
    const QStringList columns = sqlite::TableColumns(db, table);
    // SQLite ignores case in column names, so the comparison does as well.
    for (const QString& c : columns)
        if (c.compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool TmodDb::FieldExists(const QString& table, const QString& field)
{
    return ColumnExists(DBMain, table, field);
}

// Guards the methods that put a table name into their statement text: the name must have the form
// of an identifier and name an existing table, otherwise std::invalid_argument is raised.
void TmodDb::CheckFixedTableName(const QString& table)
{
    if (!IsPlainIdentifier(table) || !TableExists(table))
        throw std::invalid_argument(
            QStringLiteral("Unknown table name '%1'").arg(table).toStdString());
}

int TmodDb::TableRowCount(const QString& table)
{
    CheckFixedTableName(table);
    auto st = DBMain.Prepare(QStringLiteral("SELECT count(*) FROM [%1]").arg(table));
    // A count gives a row even for an empty table, so -1 stands for a failed step and 0 for no
    // rows.
    if (st->Step() != TDISQLite3Statement::StepRow) return -1;
    return st->Column_Int(0);
}

// An empty text can mean a closed database, no table Metadata, an unknown key, an empty value or a
// failed query; callers cannot tell these apart. Only a developer sees the error of a failed
// query.
QString TmodDb::GetMetadataValue(const QString& key)
{
    // A connected database is enough, even while FIsOpen is still false.
    if (!FIsOpen && !DBMain.Connected()) return {};
    try {
        if (!TableExists(QStringLiteral("Metadata"))) return {};
        auto st = DBMain.Prepare(QStringLiteral("SELECT Value FROM Metadata WHERE Key = ?"));
        st->Bind_Str(1, key);
        QString value;
        while (st->Step() == TDISQLite3Statement::StepRow) value = st->Column_Str(0);
        return value;
    } catch (const std::exception& e) {
        if (FMainWindow.IsDeveloper()) Warn(QString::fromUtf8(e.what()));
        return {};
    }
}

bool TmodDb::SetMetadataValue(const QString& key, const QString& value)
{
    // With no database there is nothing to store, which does not count as a failure; false is
    // returned only when the statement raised.
    if (!DBMain.Connected()) return true;
    try {
        // Without a column list the values go by position, so the table must have exactly two
        // columns, key before value. Replacing an older value depends on a unique key on the
        // first.
        auto st = DBMain.Prepare(QStringLiteral("INSERT OR REPLACE INTO metadata VALUES (?, ?)"));
        st->Bind_Str(1, key);
        st->Bind_Str(2, value);
        st->Step();
        return true;
    } catch (...) {
        return false;
    }
}

void TmodDb::FillComboxbox(const std::function<void(const QString&, int)>& addItem,
                           const QString& table)
{
    CheckFixedTableName(table);
    // ORDER BY 2 sorts by the second column, the name, while the columns read below count from 0,
    // so the name is column 1. addItem runs while the statement is still open.
    auto st = DBMain.Prepare(QStringLiteral("SELECT id, name FROM [%1] ORDER BY 2").arg(table));
    while (st->Step() == TDISQLite3Statement::StepRow) addItem(st->Column_Str(1), st->Column_Int(0));
}

void TmodDb::Vacuum()
{
    FMainWindow.StatusMessage(QStringLiteral("Optimising database..."));
    try {
        // SQLite refuses VACUUM inside a transaction, so none may be open on this connection. The
        // statistics are gathered afterwards; if VACUUM raises, ANALYZE is skipped too.
        DBMain.Vacuum();
        DBMain.Execute(QStringLiteral("ANALYZE"));
    } catch (const std::exception& e) {
        Warn(QStringLiteral("Optimisation failed.") + Nl + QString::fromUtf8(e.what()));
    }
    FMainWindow.StatusMessage(QString());
    // For a developer only the project database is optimised. Otherwise the selections database
    // follows even when the first part failed, since each part catches its own errors.
    if (FMainWindow.IsDeveloper()) return;
    FMainWindow.StatusMessage(QStringLiteral("Optimising selections database..."));
    try {
        DBSelections.Vacuum();
        DBSelections.Execute(QStringLiteral("ANALYZE"));
    } catch (const std::exception& e) {
        Warn(QStringLiteral("Optimisation has failed.") + Nl + QString::fromUtf8(e.what()));
    }
    FMainWindow.StatusMessage(QString());
}

// ---------------------------------------------------------------- flags

bool TmodDb::FieldNameExists(const QString& fieldName)
{
    // Answered here because preparing a query on a missing table would raise.
    if (!TableExists(QStringLiteral("Fields"))) return false;
    // Both sides are put in upper case, so country finds COUNTRY. The built-in upper function of
    // SQLite changes only the letters A to Z.
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM Fields WHERE upper(FieldName) = upper(?) LIMIT 1"));
    st->Bind_Str(1, fieldName);
    return st->Step() == TDISQLite3Statement::StepRow;
}

// One taxon list with a number in QmrTaxonlistID is enough. The table and column are checked
// first, so a database without them gives false instead of an error; OpenFile uses the result for
// FIsEVADb.
bool TmodDb::TaxonListsMappedToQMR()
{
    if (!TableExists(QStringLiteral("TaxonLists")) ||
        !ColumnExists(DBMain, QStringLiteral("TaxonLists"), QStringLiteral("QmrTaxonlistID")))
        return false;
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM TaxonLists WHERE QmrTaxonlistID IS NOT NULL LIMIT 1"));
    return st->Step() == TDISQLite3Statement::StepRow;
}

// ---------------------------------------------------------------- switches

void TmodDb::SetForeignKeysMainActive(bool on) { sqlite::SetForeignKeys(DBMain, on); }

// Enforcement of foreign keys belongs to the connection, and SQLite ignores a change to it inside
// a transaction, so switch before BEGIN or after COMMIT.
void TmodDb::SetForeignKeysSelectionsActive(bool on) { sqlite::SetForeignKeys(DBSelections, on); }

// Neither setting acts at once: SQLite takes the lasting lock at the next access to the file and,
// after the return to NORMAL, gives it up only when the file is next used.
void TmodDb::SetExclusive(bool on)
{
    DBMain.Execute(on ? QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")
                      : QStringLiteral("PRAGMA locking_mode=NORMAL"));
}
