// The database module's folders, opening and closing, flags, probes and metadata.
#include "core/DbModule.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using testsupport::FakeMainWindow;
using testsupport::ProgramTerminated;
using testsupport::ScopedDialogs;

namespace {

// The sql runs as one script after the file is created, so it can hold several statements. Left
// empty, the script step is skipped and the file gets no tables, which is how the tests make
// Admin.sqlite.
void MakeSqliteFile(const QString& path, const QString& sql = {})
{
    TDISQLite3Database db(path);
    db.CreateDatabase();
    if (!sql.isEmpty()) db.Execute(sql);
}

QString Scalar(TDISQLite3Database& db, const QString& sql)
{
    auto st = db.Prepare(sql);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString("<none>");
}

// A fake main window whose private folder holds an administration database.
struct ModuleFixture {
    FakeMainWindow win;
    QString dbFolder;
    // The folder setting and Admin.sqlite have to be in place before a test calls CreateDb,
    // because the module looks for its administration folder while it is being made. With both
    // present, the tests that use this fixture expect no folder dialog.
    ModuleFixture()
    {
        dbFolder = win.Folder("databases");
        MakeSqliteFile(dbFolder + "Admin.sqlite");
        win.Registry().WriteString("General", "PrivateDatabaseFolder", dbFolder);
    }
    // A project database as far as opening it goes: it has the plot observations table.
    QString NewProject(const QString& name, const QString& sql = {})
    {
        // The name includes the file extension. The extra sql is appended directly to the first
        // statement, so it must consist of complete statements.
        const QString path = dbFolder + name;
        MakeSqliteFile(path, "CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY);" + sql);
        return path;
    }
};

// Key is the primary key, so a second value for the same key has to replace the row. This constant
// and the next are plain char pointers, which cannot be added to each other. The cases therefore
// wrap one of them in QString before joining.
const char* MetadataTable = "CREATE TABLE Metadata (Key TEXT NOT NULL PRIMARY KEY, Value TEXT NOT NULL);";
const char* FieldsTable = "CREATE TABLE Fields (ID INTEGER PRIMARY KEY, FieldName TEXT);";

}  // namespace

// ------------------------------------------------------------------ folders

struct FolderCase {
    const char* name;
    // The position decides the key: the first name goes to the private folder, the second to the
    // shared one. An empty list, or an empty name, leaves the setting unwritten.
    QStringList privateShared;  // folder names for PrivateDatabaseFolder, SharedDatabaseFolder
    QStringList withAdmin;      // which folders hold Admin.sqlite ("app/Db" for the program's)
    // One name and several names are handled differently. A single folder becomes the private
    // folder without a message, while "a,b" raises the warning that asks the user to check the
    // folders.
    QString legacy;             // legacy "DatabaseFolders" comma text of folder names
    QString expectedAdmin;      // folder name expected as the administration folder
    // Compared as a list, so the order counts, with the private folder before the shared one.
    QStringList expectedFolders;
    // Empty means that no message of any kind may appear.
    QString expectedWarning;
};

class ReadDatabaseFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ReadDatabaseFolders, FindsTheAdministrationFolder)
{
    const FolderCase& c = GetParam();
    FakeMainWindow win;
    // Turns a case's short folder name into a full path. Both branches give a path that ends in a
    // separator, so a file name can be appended directly.
    auto path = [&](const QString& name) {
        return name == "app/Db" ? win.AppFolder + "Db/" : win.Folder(name);
    };
    // The administration files must exist before CreateDb below, since the search for them happens
    // there.
    for (const QString& f : c.withAdmin) {
        QDir().mkpath(path(f));
        MakeSqliteFile(path(f) + "Admin.sqlite");
    }
    const QStringList keys = {"PrivateDatabaseFolder", "SharedDatabaseFolder"};
    // The values are written between double quotes here, while ModuleFixture writes the bare path,
    // so the module has to accept both forms.
    for (int i = 0; i < c.privateShared.size(); ++i)
        if (!c.privateShared[i].isEmpty())
            win.Registry().WriteString("General", keys[i], '"' + path(c.privateShared[i]) + '"');
    if (!c.legacy.isEmpty()) {
        QStringList parts;
        // Each name is expanded separately, so "a,b" becomes two full paths joined by a comma.
        for (const QString& f : c.legacy.split(',')) parts << path(f);
        win.Registry().WriteString("General", "DatabaseFolders", parts.join(','));
    }

    ScopedDialogs dlg;
    TmodDb& db = win.CreateDb();
    // This path is compared without cleaning, so the module has to keep the trailing separator.
    // The folder lists below are cleaned on both sides, and a separator makes no difference there.
    EXPECT_EQ(db.DbAdminFolder(), path(c.expectedAdmin));
    QStringList expected;
    for (const QString& f : c.expectedFolders)
        expected << QDir::cleanPath(path(f));
    QStringList actual;
    for (const QString& f : db.DatabaseFolders()) actual << QDir::cleanPath(f);
    EXPECT_EQ(actual, expected);
    if (c.expectedWarning.isEmpty()) {
        EXPECT_TRUE(dlg->Messages.isEmpty()) << dlg->Texts().join("|").toStdString();
    } else {
        EXPECT_EQ(dlg->Texts(), QStringList{c.expectedWarning});
    }
    // The old setting is removed once it has been read, so the conversion does not repeat at the
    // next start.
    if (!c.legacy.isEmpty()) {
        EXPECT_FALSE(win.Registry().ValueExists("General", "DatabaseFolders"));
    }
    // Splitting an empty string still gives one part, so the size alone would also match cases
    // without a legacy setting. The second condition rules those out.
    if (c.legacy.split(',').size() == 1 && !c.legacy.isEmpty()) {
        EXPECT_EQ(win.Registry().ReadString("General", "PrivateDatabaseFolder"), path(c.legacy));
    }
}

// In SharedWinsOverPrivate both folders hold Admin.sqlite and the shared one is chosen, although
// the private one comes first in the folder list. OnlyPrivateHoldsAdmin shows the fallback when
// the shared folder has no such file. The case names become test names, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadDatabaseFolders,
    ::testing::Values(
        FolderCase{"NothingConfiguredProgramDb", {}, {"app/Db"}, {}, "app/Db", {"app/Db"}, {}},
        FolderCase{"PrivateOnly", {"priv"}, {"priv"}, {}, "priv", {"priv"}, {}},
        FolderCase{"SharedWinsOverPrivate", {"priv", "shared"}, {"priv", "shared"}, {}, "shared",
                   {"priv", "shared"}, {}},
        FolderCase{"OnlyPrivateHoldsAdmin", {"priv", "shared"}, {"priv"}, {}, "priv",
                   {"priv", "shared"}, {}},
        FolderCase{"LegacyOneFolder", {}, {"old"}, "old", "old", {"old"}, {}},
        FolderCase{"LegacyTwoFolders", {}, {"a"}, "a,b", "a", {"a", "b"},
                   "Please select MANAGE, Folders to check the folder names for private and "
                   "shared databases"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbModuleFolders, MissingAdminAsksForTheFolderThenTerminates)
{
    FakeMainWindow win;
    ScopedDialogs dlg;
    dlg->Folders.enqueue(QString());  // the user cancels the folder dialog
    // Termination arrives as an exception in the tests, so the dialogs can still be examined
    // afterwards.
    EXPECT_THROW(win.CreateDb(), ProgramTerminated);
    EXPECT_EQ(dlg->FolderTitles, QStringList{"Select database folder"});
    ASSERT_EQ(dlg->Messages.size(), 1);
    EXPECT_EQ(dlg->Messages[0].Kind, ui::MessageKind::Error);
    // After a cancelled choice the error names the path in the program's own Db folder, as no
    // other folder is configured.
    EXPECT_EQ(dlg->Messages[0].Text, "Unable to open the Admin database '" + win.AppFolder +
                                         "Db/Admin.sqlite'.\nThe program will be terminated");
}

TEST(DbModuleFolders, PickedFolderBecomesTheAdministrationFolder)
{
    FakeMainWindow win;
    const QString picked = win.Folder("picked");
    MakeSqliteFile(picked + "Admin.sqlite");
    ScopedDialogs dlg;
    dlg->Folders.enqueue(picked);
    TmodDb& db = win.CreateDb();
    EXPECT_EQ(db.DbAdminFolder(), picked);
    EXPECT_EQ(db.DatabaseFolders(), QStringList{QDir::cleanPath(picked)});
    // The choice is stored under DatabaseFolders as a clean path, without the trailing separator
    // that DbAdminFolder keeps.
    EXPECT_EQ(win.Registry().ReadString("General", "DatabaseFolders"), QDir::cleanPath(picked));
}

TEST(DbModuleFolders, AddingAKnownFolderChangesNothing)
{
    ModuleFixture f;
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    const QStringList before = db.DatabaseFolders();
    // A known folder counts as success, with or without its trailing separator, so a true result
    // does not prove that the list has grown. Only the size check at the end shows a real
    // addition.
    EXPECT_TRUE(db.AddDatabaseFolder(f.dbFolder));
    EXPECT_TRUE(db.AddDatabaseFolder(QDir::cleanPath(f.dbFolder)));
    EXPECT_EQ(db.DatabaseFolders(), before);
    // A folder that does not exist is refused with false instead of being created.
    EXPECT_FALSE(db.AddDatabaseFolder(f.win.Root.filePath("does-not-exist")));
    const QString other = f.win.Folder("other");
    EXPECT_TRUE(db.AddDatabaseFolder(other));
    EXPECT_EQ(db.DatabaseFolders().size(), before.size() + 1);
}

// ------------------------------------------------------------------ opening

TEST(DbModuleOpen, SetsPragmasMemAndClearsSelection)
{
    ModuleFixture f;
    const QString path = f.NewProject("Alps.db", QString(MetadataTable) + FieldsTable);
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    ASSERT_TRUE(db.Open(path)) << dlg->Texts().join("|").toStdString();
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(db.DBSelections.Connected());
    // A project in the private folder is switched to write-ahead logging.
    // SharedFolderDatabaseUsesRollbackJournal shows the other choice.
    EXPECT_EQ(Scalar(db.DBMain, "PRAGMA journal_mode"), "wal");
    // SQLite reports the level as a number, and 2 stands for FULL. The busy timeout below is in
    // milliseconds, so a locked database is retried for up to 3 seconds.
    EXPECT_EQ(Scalar(db.DBMain, "PRAGMA synchronous"), "2");
    EXPECT_EQ(Scalar(db.DBMain, "PRAGMA busy_timeout"), "3000");
    EXPECT_EQ(Scalar(db.DBMain, "SELECT file FROM pragma_database_list WHERE name = 'mem'"), "");
    // These queries prove two things: the tables exist in the attached mem schema, and they are
    // empty right after opening.
    EXPECT_EQ(Scalar(db.DBMain, "SELECT count(*) FROM mem._plotobservations"), "0");
    EXPECT_EQ(Scalar(db.DBMain, "SELECT count(*) FROM mem._coordinates"), "0");
    EXPECT_EQ(db.TempPlotObsCount(), 0);
    // Open creates the selections database when it is not there yet.
    EXPECT_TRUE(QFile::exists(f.win.SelectionsFolder + "SelectedPlotObservations.db"));
    EXPECT_TRUE(dlg->Messages.isEmpty());
    // Close has to release both connections, the project's and the one for selections.
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.DBMain.Connected());
    EXPECT_FALSE(db.DBSelections.Connected());
}

struct FlagCase {
    const char* name;
    QString sql;
    QString file;
    // Here shared is the expected result of IsPasswordProtected, and evaSimple that of
    // IsEVADbSimple, which follows the file name and not the tables.
    bool dutch, mapping, shared, evaSimple;
};

class DbModuleFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(DbModuleFlags, FollowTheDatabase)
{
    const FlagCase& c = GetParam();
    ModuleFixture f;
    const QString path = f.NewProject(c.file, c.sql);
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    ASSERT_TRUE(db.Open(path)) << dlg->Texts().join("|").toStdString();
    EXPECT_EQ(db.IsDutchDb(), c.dutch);
    EXPECT_EQ(db.IsVUDAMappingProject(), c.mapping);
    EXPECT_EQ(db.IsPasswordProtected(), c.shared);
    EXPECT_EQ(db.IsEVADbSimple(), c.evaSimple);
    // Holds for each case, including the one with the archive's file name, which sets only the
    // simple flag.
    EXPECT_FALSE(db.IsEVADb());
}

// A _VERSION value decides first: 'Dutch' gives true even though a COUNTRY field is present.
// Without that value, a COUNTRY field in any letter case or a TABLE_NR field means not Dutch, and
// with neither the database counts as Dutch. _SHARED must be exactly 'TRUE'; 'true' does not
// count.
INSTANTIATE_TEST_SUITE_P(
    Metadata, DbModuleFlags,
    ::testing::Values(
        FlagCase{"VersionDutch",
                 QString(MetadataTable) + FieldsTable +
                     "INSERT INTO Fields VALUES (1, 'COUNTRY');"
                     "INSERT INTO Metadata VALUES ('_VERSION', 'Dutch');",
                 "a.db", true, false, false, false},
        FlagCase{"VersionOther", QString(MetadataTable) + "INSERT INTO Metadata VALUES ('_VERSION', 'International');",
                 "b.db", false, false, false, false},
        FlagCase{"NoVersionNoFields", QString(MetadataTable) + FieldsTable, "c.db", true, false,
                 false, false},
        FlagCase{"NoVersionCountryField",
                 QString(MetadataTable) + FieldsTable + "INSERT INTO Fields VALUES (1, 'country');",
                 "d.db", false, false, false, false},
        FlagCase{"NoVersionTableNr",
                 QString(FieldsTable) + "INSERT INTO Fields VALUES (1, 'TABLE_NR');", "e.db",
                 false, false, false, false},
        FlagCase{"SharedAndMapping",
                 QString(MetadataTable) + "INSERT INTO Metadata VALUES ('_SHARED', 'TRUE');"
                                          "CREATE TABLE VegetationMaps (ID INTEGER);",
                 "f.db", true, true, true, false},
        FlagCase{"SharedLowerCaseIsNotShared",
                 QString(MetadataTable) + "INSERT INTO Metadata VALUES ('_SHARED', 'true');",
                 "g.db", true, false, false, false},
        FlagCase{"NoMetadataTable", "CREATE TABLE x (a);", "h.db", true, false, false, false},
        FlagCase{"EvaByFileName", MetadataTable, "European Vegetation Archive.db", true, false,
                 false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbModuleOpen, MissingFileFailsAndStaysClosed)
{
    ModuleFixture f;
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    const QString path = f.dbFolder + "Nothing.db";
    EXPECT_FALSE(db.Open(path));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.DBMain.Connected());
    // SQLite can create a missing file when it opens a path, so this checks that a failed Open
    // leaves no empty database behind.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(dlg->Texts(), QStringList{"Unable to open the plot database\nFile not found: " + path});
}

TEST(DbModuleOpen, FileThatIsNotADatabaseIsRefusedUnchanged)
{
    ModuleFixture f;
    const QString path = f.dbFolder + "junk.db";
    // A run of one letter lacks the header text with which an SQLite file starts.
    const QByteArray junk(8192, 'j');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(junk);
    // Closing writes the buffered bytes to disk before the module looks at the file, and lets the
    // same object be opened for reading below.
    file.close();
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    EXPECT_FALSE(db.Open(path));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(dlg->Texts(), QStringList{"'" + path + "' is not a project database.\n"
                                        "The file is no SQLite database."});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
    // No write-ahead log may appear, because the file has to be refused before any journal setting
    // is applied.
    EXPECT_FALSE(QFile::exists(path + "-wal"));
}

TEST(DbModuleOpen, LockedDatabaseIsReportedNotOpened)
{
    ModuleFixture f;
    const QString path = f.NewProject("locked.db", MetadataTable);
    TDISQLite3Database other(path);
    other.Open();
    // The second connection keeps its exclusive lock until the COMMIT at the end of the test, so
    // it is held during the whole call to Open.
    other.Execute("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    EXPECT_FALSE(db.Open(path));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(dlg->Texts(), QStringList{"Unable to open the plot database\nSQLite3 Error 5 - database is locked"});
    other.Execute("COMMIT");
}

TEST(DbModuleOpen, SelectionsDatabaseThatCannotBeCreated)
{
    ModuleFixture f;
    const QString path = f.NewProject("p.db", MetadataTable);
    // The parent folder is absent too, so SQLite cannot create the file there and answers with
    // error 14, its code for a file that cannot be opened.
    f.win.SelectionsFolder = f.win.Root.filePath("missing/folder") + "/";
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    EXPECT_FALSE(db.Open(path));
    EXPECT_FALSE(db.IsOpen());
    const QString selPath = f.win.SelectionsFolder + "SelectedPlotObservations.db";
    ASSERT_EQ(dlg->Messages.size(), 1);
    // Only the start of the message is compared; the wording after the error number is left open.
    EXPECT_TRUE(dlg->Messages[0].Text.startsWith("Error while creating " + selPath + "\nSQLite3 Error 14"))
        << dlg->Messages[0].Text.toStdString();
    EXPECT_FALSE(QFile::exists(selPath));
}

TEST(DbModuleOpen, SelectionsDatabaseThatCannotBeReadIsReportedFirst)
{
    const struct {
        const char* Case;
        std::function<void(const QString&)> Make;  // puts something at the selections path
        QString Reason;
    } cases[] = {
        {"not a database",
         [](const QString& p) {
             // The file object is destroyed when the lambda returns, which closes it and writes
             // the bytes out before Open runs.
             QFile file(p);
             file.open(QIODevice::WriteOnly);
             file.write(QByteArray(4096, 's'));
         },
         "SQLite3 Error 26 - file is not a database"},
        {"a database without selections",
         [](const QString& p) { MakeSqliteFile(p, "CREATE TABLE Other (ID INTEGER)"); },
         "SQLite3 Error 1 - no such table: SelectionSets"},
    };
    for (const auto& c : cases) {
        ModuleFixture f;
        const QString path = f.NewProject("p.db", MetadataTable);
        const QString selPath = f.win.SelectionsFolder + "SelectedPlotObservations.db";
        // The Make functions write a file but do not create its folder.
        QDir().mkpath(f.win.SelectionsFolder);
        c.Make(selPath);
        QFile project(path);
        ASSERT_TRUE(project.open(QIODevice::ReadOnly));
        // Switching a database to write-ahead logging changes bytes in its header. Comparing the
        // whole project file therefore proves that the selections database is checked before the
        // project is touched.
        const QByteArray before = project.readAll();
        project.close();
        ScopedDialogs dlg;
        TmodDb& db = f.win.CreateDb();
        EXPECT_FALSE(db.Open(path)) << c.Case;
        EXPECT_FALSE(db.IsOpen()) << c.Case;
        EXPECT_FALSE(db.DBMain.Connected()) << c.Case;
        EXPECT_FALSE(db.DBSelections.Connected()) << c.Case;
        EXPECT_EQ(dlg->Texts(),
                  QStringList{"Unable to open the database with selections\n" + c.Reason})
            << c.Case;
        ASSERT_TRUE(project.open(QIODevice::ReadOnly));
        EXPECT_EQ(project.readAll(), before) << c.Case;
        EXPECT_FALSE(QFile::exists(path + "-wal")) << c.Case;
    }
}

TEST(DbModuleOpen, SharedFolderDatabaseUsesRollbackJournal)
{
    ModuleFixture f;
    const QString shared = f.win.Folder("shared");
    f.win.Registry().WriteString("General", "SharedDatabaseFolder", shared);
    const QString path = shared + "Team.db";
    // NewProject writes to the private folder only, so the project table is made by hand here.
    MakeSqliteFile(path, QString("CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY);") + MetadataTable);
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    ASSERT_TRUE(db.Open(path));
    // Write-ahead logging needs memory shared between its users and does not work across a network
    // file system, so a project in the shared folder keeps the rollback journal.
    EXPECT_EQ(Scalar(db.DBMain, "PRAGMA journal_mode"), "delete");
    EXPECT_FALSE(QFile::exists(path + "-wal"));
}

// ------------------------------------------------------------------ metadata and probes

TEST(DbModuleMetadata, KeysAreBoundAndRoundTrip)
{
    ModuleFixture f;
    const QString path = f.NewProject("m.db", MetadataTable);
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    // With no database open the call returns true although nothing is stored, so true does not
    // prove a write.
    EXPECT_TRUE(db.SetMetadataValue("x", "not written"));  // nothing open
    EXPECT_EQ(db.GetMetadataValue("x"), "");
    ASSERT_TRUE(db.Open(path));
    // The quotes and the DROP statement would break or change a statement built by joining
    // strings. The key survives only when it is bound as a parameter.
    const QString key = "it's \"odd\"'); DROP TABLE Metadata; --";
    EXPECT_TRUE(db.SetMetadataValue(key, "O'Brien"));
    EXPECT_EQ(db.GetMetadataValue(key), "O'Brien");
    EXPECT_TRUE(db.SetMetadataValue(key, "second"));
    EXPECT_EQ(db.GetMetadataValue(key), "second");
    EXPECT_EQ(db.GetMetadataValue("absent"), "");
    EXPECT_TRUE(db.TableExists("metadata"));
    db.DBMain.Execute("DROP TABLE Metadata");
    // Writing without the table reports false, but reading gives the same empty text as an absent
    // key, so GetMetadataValue alone cannot tell the two apart.
    EXPECT_FALSE(db.SetMetadataValue("k", "v"));
    EXPECT_EQ(db.GetMetadataValue("k"), "");
}

TEST(DbModuleMetadata, CloseStoresTheProfileForManagersOnly)
{
    for (bool manager : {true, false}) {
        ModuleFixture f;
        const QString path = f.NewProject("p.db", MetadataTable);
        f.win.ProfileValue = "7";
        // Replaces the fixture's roles with the viewer role alone. The unchanged roles are the
        // manager case.
        if (!manager) f.win.Roles = TSetOfAccessRoles{arViewer};
        ScopedDialogs dlg;
        TmodDb& db = f.win.CreateDb();
        ASSERT_TRUE(db.Open(path));
        db.Close();
        // Close is what writes the profile, so the value is read afterwards through a separate
        // connection.
        TDISQLite3Database check(path);
        check.Open();
        EXPECT_EQ(Scalar(check, "SELECT Value FROM Metadata WHERE Key = '_SELECTED_PROFILE'"),
                  manager ? "7" : "<none>");
    }
}

TEST(DbModuleProbes, TablesColumnsIndexesAndRowCounts)
{
    ModuleFixture f;
    // Beta is inserted before Alpha, so the list expected below cannot simply follow the order of
    // insertion.
    const QString path = f.NewProject(
        "p.db", "CREATE TABLE Datasets (ID INTEGER PRIMARY KEY, Name TEXT);"
                "CREATE INDEX Datasets_idx ON Datasets (Name);"
                "INSERT INTO Datasets VALUES (2, 'Beta'); INSERT INTO Datasets VALUES (1, 'Alpha');");
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    ASSERT_TRUE(db.Open(path));
    EXPECT_TRUE(db.TableExists("DATASETS"));
    EXPECT_FALSE(db.TableExists("Plots"));
    EXPECT_TRUE(db.IndexExists(db.DBMain, "datasets_IDX"));
    EXPECT_TRUE(db.FieldExists("Datasets", "NAME"));
    EXPECT_FALSE(db.FieldExists("Datasets", "Nope"));
    EXPECT_EQ(db.TableRowCount("Datasets"), 2);
    QStringList items;
    db.FillComboxbox([&](const QString& caption, int id) { items << caption + "=" + QString::number(id); },
                     "Datasets");
    EXPECT_EQ(items, (QStringList{"Alpha=1", "Beta=2"}));
    // A name is checked against the existing tables before it is put into SQL. "Plots" is well
    // formed but is no table here, so it throws as well.
    for (const char* bad : {"Datasets]; DROP TABLE Datasets; --", "Plots", "", "a b"})
        EXPECT_THROW(db.TableRowCount(bad), std::invalid_argument) << bad;
    EXPECT_EQ(db.TableRowCount("Datasets"), 2);
}

TEST(DbModuleProbes, TransactionsAndVacuum)
{
    ModuleFixture f;
    const QString path = f.NewProject("p.db", "CREATE TABLE t (x);");
    ScopedDialogs dlg;
    TmodDb& db = f.win.CreateDb();
    ASSERT_TRUE(db.Open(path));
    db.BeginTransaction();
    db.DBMain.Execute("INSERT INTO t VALUES (1)");
    db.RollbackTransaction();
    db.BeginTransaction();
    db.DBMain.Execute("INSERT INTO t VALUES (2)");
    db.CommitTransaction();
    // Only 2 is left, because the insert of 1 was rolled back.
    EXPECT_EQ(Scalar(db.DBMain, "SELECT group_concat(x) FROM t"), "2");
    // The syntax error causes neither an exception nor a message; the check at the end of the test
    // would catch a dialog.
    db.TryExecute("THIS IS NOT SQL");
    db.Flush();
    // SQLite refuses VACUUM inside a transaction, so both transactions above must have ended by
    // now. Each of the two databases sets a status text and then clears it with an empty one.
    db.Vacuum();
    EXPECT_EQ(f.win.StatusMessages,
              (QStringList{"Optimising database...", "", "Optimising selections database...", ""}));
    EXPECT_TRUE(dlg->Messages.isEmpty());
}
