// Backup and restore of project databases: the proposed archive names, the backup read back by
// 7zz, the byte-identical round trip through the commands and the backup node, the overwrite
// question, a password-protected archive made by 7zz, and archives that cannot be restored.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <memory>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "platform/archive/Archive.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Backup.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/ChildJob.h"
#include "support/UserInput.h"

namespace {

std::string S(const QString& text) { return text.toStdString(); }

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below the folder, relative, sorted.
QStringList FolderTree(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

QString Run7zz(const QStringList& arguments, const QByteArray& input = {}, const QString& folder = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start("7zz", arguments);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0);
    return QString::fromUtf8(p.readAll());
}

// The value of a metadata key as a new connection reads the database file (and its log).
QString MetadataValue(const QString& file, const QString& key)
{
    TDISQLite3Database db(file);
    db.OpenReadOnly();
    auto st = db.Prepare(QStringLiteral("SELECT Value FROM Metadata WHERE Key = ?"));
    st->Bind_Str(1, key);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QStringLiteral("none");
}

// Records the open and save dialogs asked and passes everything on to the scripted dialogs.
class FileDialogRecorder final : public ui::UserDialogs {
public:
    explicit FileDialogRecorder(testsupport::ScriptedDialogs& inner) : FInner(inner) {}
    QStringList Titles, Filters, Proposals;

    void Message(ui::MessageKind kind, const QString& text) override { FInner.Message(kind, text); }
    ui::Answer Ask(const QString& text, bool withCancel) override
    {
        return FInner.Ask(text, withCancel);
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                    bool masked) override
    {
        return FInner.InputQuery(caption, prompt, value, masked);
    }
    bool InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                    QString& value, const QString& defaultText) override
    {
        return FInner.InputCombo(caption, prompt, items, value, defaultText);
    }
    QString SelectFolder(const QString& title, const QString& startFolder) override
    {
        return FInner.SelectFolder(title, startFolder);
    }
    QString OpenFileName(const QString& title, const QString& filter,
                         const QString& startFolder) override
    {
        Titles << title;
        Filters << filter;
        Proposals << startFolder;
        return FInner.OpenFileName(title, filter, startFolder);
    }
    QString SaveFileName(const QString& title, const QString& filter,
                         const QString& defaultName) override
    {
        Titles << title;
        Filters << filter;
        Proposals << defaultName;
        return FInner.SaveFileName(title, filter, defaultName);
    }
    void BeginWaitCursor() override { FInner.BeginWaitCursor(); }
    void EndWaitCursor() override { FInner.EndWaitCursor(); }

private:
    testsupport::ScriptedDialogs& FInner;
};

const QDateTime BackupTime(QDate(2024, 3, 5), QTime(14, 7, 9));

struct NameCase {
    const char* Database;
    const char* Version;
    const char* BackupFolder;
    QDateTime When;
    const char* Expected;
};

class ArchiveNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameTest, CarriesVersionAndStamp)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(S(backup::ArchiveName(c.Database, c.Version, c.BackupFolder, c.When)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveNameTest,
    ::testing::Values(
        NameCase{"/data/Alps.db", "-2023.4", "/backups", BackupTime,
                 "/backups/Alps-2023.4 5-3-2024 14-07-09.7z"},
        NameCase{"/data/Alps.db", "", "/backups/", BackupTime, "/backups/Alps 5-3-2024 14-07-09.7z"},
        NameCase{"/data/BEECH.DB", "-1.2", "", QDateTime(QDate(2025, 12, 31), QTime(9, 5, 1)),
                 "/data/BEECH-1.2 31-12-2025 9-05-01.7z"},
        NameCase{"/data/a.dbx.db", "-3", " ", BackupTime, "/data/a-3x.db 5-3-2024 14-07-09.7z"},
        // The version is the database's own text: it names no folder, as the stamp does not.
        NameCase{"/data/Alps.db", "-2024/1", "/backups", BackupTime,
                 "/backups/Alps-2024-1 5-3-2024 14-07-09.7z"},
        NameCase{"/data/Alps.db", "-../../etc/x", "", BackupTime,
                 "/data/Alps-..-..-etc-x 5-3-2024 14-07-09.7z"},
        NameCase{"/data/Alps.db", "-a\\b:c*d?e\"f<g>h|i\tj", "", BackupTime,
                 "/data/Alps-a-b-c-d-e-f-g-h-i-j 5-3-2024 14-07-09.7z"}));

// A long version is cut so that the archive's file name fits in 255 bytes; a character of
// more than one byte is not cut in two.
TEST(ArchiveName, ALongVersionIsCutToFitTheFileName)
{
    const struct {
        QString Version;
        QString Kept;
    } cases[] = {
        {"-" + QString(300, 'v'), "-" + QString(229, 'v')},
        {"-" + QString(300, QChar(0xE9)), "-" + QString(114, QChar(0xE9))},
        {"-" + QString::fromUtf8("\U0001F33F").repeated(100),
         "-" + QString::fromUtf8("\U0001F33F").repeated(57)},
    };
    for (const auto& c : cases) {
        const QString name =
            backup::ArchiveName("/data/Alps.db", c.Version, "/backups", BackupTime);
        EXPECT_EQ(S(name), S("/backups/Alps" + c.Kept + " 5-3-2024 14-07-09.7z"));
        EXPECT_LE(QFileInfo(name).fileName().toUtf8().size(), 255);
    }
}

// A database of 300 plots with a note of 400 characters each: some 40 pages, more than the
// page cache of the writers below holds.
void MakeNotesDatabase(const QString& path)
{
    TDISQLite3Database db(path);
    db.CreateDatabase();
    db.Execute("CREATE TABLE Plots (ID INTEGER PRIMARY KEY, Note TEXT)");
    db.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO Plots SELECT i, hex(zeroblob(200)) FROM n");
}

QString FirstNote(const QString& path)
{
    TDISQLite3Database db(path);
    db.Open();
    auto st = db.Prepare("SELECT substr(Note, 1, 10) FROM Plots WHERE ID = 1");
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : "none";
}

// Commits one change in the journal mode given and closes, as another program does.
void CommitIn(const QString& path, const QString& journalMode)
{
    TDISQLite3Database db(path);
    db.Open();
    db.Execute("PRAGMA journal_mode = " + journalMode);
    db.Execute("UPDATE Plots SET Note = 'committed' WHERE ID = 1");
}

// Child jobs: a write in journal mode DELETE, killed before its commit. One changes every page,
// more than the cache holds: the journal is synced with its whole header, and changed pages
// reach the file. The other changes one page, which stays in the cache: the journal was never
// synced, and the first bytes of its header (the magic), written only then, are still zero.
void WriteAndBeKilled(const QString& path, const QString& sql)
{
    TDISQLite3Database db(path);
    db.Open();
    db.Execute("PRAGMA journal_mode = DELETE");
    db.Execute("PRAGMA cache_size = 10");
    db.Execute("BEGIN");
    db.Execute(sql);
    QFile written(path + ".written");
    written.open(QIODevice::WriteOnly);
    written.close();
    testsupport::WaitToBeKilled();
}
void WriteEveryPlotAndBeKilled(const QString& path)
{
    WriteAndBeKilled(path, "UPDATE Plots SET Note = 'unfinished ' || ID");
}
void WriteOnePlotAndBeKilled(const QString& path)
{
    WriteAndBeKilled(path, "UPDATE Plots SET Note = 'unfinished' WHERE ID = 1");
}
const testsupport::ChildJobRegistration KilledWriteJob("ShellWriteKilledHalfWay",
                                                       WriteEveryPlotAndBeKilled);
const testsupport::ChildJobRegistration UnsyncedWriteJob("ShellWriteKilledUnsynced",
                                                         WriteOnePlotAndBeKilled);

bool KillWriteWhenWritten(const char* job, const QString& path)
{
    return testsupport::KillChildJobWhen(job, path,
                                         [&] { return QFileInfo::exists(path + ".written"); });
}

// The first bytes of every rollback journal with a header.
const QByteArray JournalMagic = QByteArray::fromHex("d9d505f920a163d7");

// SQLite ignores a journal that is not hot; only a hot one is rolled back, and only one that
// another program still writes with keeps the file from being settled. A journal that stays
// does no harm to another database put in the file's place, as a restore or a rename does.
TEST(SettleDatabaseFile, LeavesAJournalThatIsNotHotAndRollsBackAHotOne)
{
    const struct {
        const char* Name;
        // Leaves the journal beside the file; a connection that still writes, when one does.
        std::function<std::unique_ptr<TDISQLite3Database>(const QString& path)> Leave;
        bool InUse;
        bool JournalStays;
        const char* Note;  // the start of the note of plot 1 afterwards
    } cases[] = {
        {"empty (TRUNCATE)",
         [](const QString& path) {
             CommitIn(path, "TRUNCATE");
             EXPECT_EQ(QFileInfo(path + "-journal").size(), 0);
             return nullptr;
         },
         false, true, "committed"},
        {"header zeroed (PERSIST)",
         [](const QString& path) {
             CommitIn(path, "PERSIST");
             const QByteArray journal = Bytes(path + "-journal");
             EXPECT_GT(journal.size(), 28);
             EXPECT_EQ(journal.left(28), QByteArray(28, '\0'));
             EXPECT_NE(journal.mid(28).count('\0'), journal.size() - 28);
             return nullptr;
         },
         false, true, "committed"},
        {"never synced (a small write killed)",
         [](const QString& path) {
             const QByteArray before = Bytes(path);
             EXPECT_TRUE(KillWriteWhenWritten("ShellWriteKilledUnsynced", path));
             const QByteArray journal = Bytes(path + "-journal");
             EXPECT_GT(journal.size(), 28);
             EXPECT_EQ(journal.left(8), QByteArray(8, '\0'));
             EXPECT_NE(journal.left(28), QByteArray(28, '\0'));
             EXPECT_EQ(Bytes(path), before);
             return nullptr;
         },
         false, true, "0000000000"},
        {"hot (a large write killed half-way)",
         [](const QString& path) {
             const QByteArray before = Bytes(path);
             EXPECT_TRUE(KillWriteWhenWritten("ShellWriteKilledHalfWay", path));
             EXPECT_TRUE(Bytes(path + "-journal").startsWith(JournalMagic));
             EXPECT_NE(Bytes(path), before);  // changed pages are in the file
             return nullptr;
         },
         false, false, "0000000000"},
        {"of a write still going on",
         [](const QString& path) {
             auto writer = std::make_unique<TDISQLite3Database>(path);
             writer->Open();
             writer->Execute("BEGIN IMMEDIATE");
             writer->Execute("UPDATE Plots SET Note = 'unfinished'");
             EXPECT_GT(QFileInfo(path + "-journal").size(), 0);
             return writer;
         },
         true, true, "0000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempFolder tmp;
        const QString path = tmp.File("Notes.db");
        MakeNotesDatabase(path);
        MakeNotesDatabase(tmp.File("Other.db"));
        auto writer = c.Leave(path);
        const QByteArray journal = Bytes(path + "-journal");

        EXPECT_EQ(S(backup::SettleDatabaseFile(path)),
                  c.InUse ? S("the database '" + QDir::toNativeSeparators(path) +
                              "' is in use by another program")
                          : "");
        EXPECT_EQ(QFileInfo::exists(path + "-journal"), c.JournalStays);
        if (c.JournalStays) {
            EXPECT_EQ(Bytes(path + "-journal"), journal);
        }
        writer.reset();
        EXPECT_EQ(S(FirstNote(path)), c.Note);
        if (c.JournalStays && !c.InUse) {
            // Another database in the file's place reads and writes as itself.
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::copy(tmp.File("Other.db"), path));
            EXPECT_EQ(S(FirstNote(path)), "0000000000");
            CommitIn(path, "DELETE");
            EXPECT_EQ(S(FirstNote(path)), "committed");
        }
    }
}

class BackupTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        backup::SetClock([] { return BackupTime; });
        auto recorder = std::make_unique<FileDialogRecorder>(*Dlg);
        Files = recorder.get();
        FPrevious = ui::InstallDialogs(std::move(recorder));
    }
    void TearDown() override
    {
        ui::InstallDialogs(std::move(FPrevious));
        backup::SetClock({});
        DatabaseWindowCase::TearDown();
    }
    FileDialogRecorder* Files = nullptr;
    std::unique_ptr<ui::UserDialogs> FPrevious;

    QString Backups() const { return Tmp.File("backups") + "/"; }
    QModelIndex BackupNode(const QString& name) const
    {
        const QModelIndex folder = Top("Database backups");
        for (int row = 0; row < Tree->Model().rowCount(folder); ++row) {
            const QModelIndex node = Tree->Model().index(row, 0, folder);
            if (Tree->NodeData(node)->Name == name) return node;
        }
        return {};
    }
};

TEST_F(BackupTest, BackupOfTheOpenDatabaseRestoresByteIdentical)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    SetFileMetadata(DbFolder + "Alps.db", "_DBVERSION", "2023.4");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->Action("actDatabaseOpen")->trigger();
    ASSERT_TRUE(window->Db().IsOpen());

    const QString archive = Backups() + "Alps-2023.4 5-3-2024 14-07-09.7z";
    Dlg->FileNames.enqueue(archive);
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    ASSERT_TRUE(window->Action("actDatabaseZip")->isEnabled());
    window->Action("actDatabaseZip")->trigger();

    // The dialog proposed the name; the database was closed, the administration database is
    // open again, and the new backup is listed.
    EXPECT_EQ(Files->Proposals, QStringList{archive});
    EXPECT_EQ(Files->Filters, QStringList{"Compressed file (*.7z)|*.7z"});
    EXPECT_EQ(Dlg->Texts(), QStringList{"Compressed database stored as '" + archive + "'"});
    EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Information);
    // The database is open again after the backup.
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    EXPECT_TRUE(window->Db().IsAdminOpen());
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    EXPECT_TRUE(BackupNode("ALPS-2023.4 5-3-2024 14-07-09").isValid());

    // 7zz reads one entry, by file name.
    const QString listing = Run7zz({"l", "-slt", "-ba", archive});
    EXPECT_EQ(listing.count("Path = "), 1) << S(listing);
    EXPECT_TRUE(listing.contains("Path = Alps.db\n")) << S(listing);

    // The open database changes; restoring the backup by a double-click on its node, after
    // agreeing to overwrite, closes it and gives the backed-up bytes back.
    const QString unpacked = Tmp.MakeDir("unpacked");
    Run7zz({"x", "-o" + unpacked, archive});
    const QByteArray backedUp = Bytes(unpacked + "/Alps.db");
    ASSERT_FALSE(backedUp.isEmpty());
    SetFileMetadata(DbFolder + "Alps.db", "_DBVERSION", "2099.1");
    Dlg->Messages.clear();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    emit Tree->RestoreBackupRequested(Tree->NodeData(BackupNode("ALPS-2023.4 5-3-2024 14-07-09")));
    EXPECT_EQ(Dlg->Questions, QStringList{"A database with the name 'Alps' already exists. Overwrite?"});
    EXPECT_EQ(Dlg->Texts(), QStringList{"Database 'Alps' restored from '" + archive + "'"});
    EXPECT_EQ(Bytes(DbFolder + "Alps.db"), backedUp);
    EXPECT_TRUE(Top("ALPS").isValid());
    EXPECT_TRUE(window->Db().IsAdminOpen());
    // Nothing is left of the unpacking beside the databases.
    EXPECT_EQ(QDir(DbFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Alps.db"});
}

// The last changes that a log beside the file still holds are in the backup, and no log of the
// database that a restore replaces is applied to the restored file.
TEST_F(BackupTest, ALogBesideTheDatabaseIsInTheBackupAndNotAppliedToARestore)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    LeaveLog(DbFolder + "Alps.db",
             "INSERT INTO Metadata (Key, Value) VALUES ('_LOGGED', 'in the log')",
             Tmp.MakeDir("first"));
    const QString archive = Backups() + "Alps 1-2-2025 10-00-00.7z";
    Dlg->FileNames.enqueue(archive);
    window->BackupDatabase(DbFolder + "Alps.db");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Compressed database stored as '" + archive + "'"});
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "Alps.db-wal"));
    const QString unpacked = Tmp.MakeDir("unpacked");
    Run7zz({"x", "-o" + unpacked, archive});
    EXPECT_EQ(MetadataValue(unpacked + "/Alps.db", "_LOGGED"), "in the log");

    LeaveLog(DbFolder + "Alps.db",
             "INSERT INTO Metadata (Key, Value) VALUES ('_STALE', 'after the backup')",
             Tmp.MakeDir("second"));
    Dlg->Messages.clear();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    emit Tree->RestoreBackupRequested(Tree->NodeData(BackupNode("ALPS 1-2-2025 10-00-00")));
    EXPECT_EQ(Dlg->Texts(), QStringList{"Database 'Alps' restored from '" + archive + "'"});
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "Alps.db-wal"));
    EXPECT_EQ(MetadataValue(DbFolder + "Alps.db", "_STALE"), "none");
    EXPECT_EQ(MetadataValue(DbFolder + "Alps.db", "_LOGGED"), "in the log");
}

// A log that another program still reads from cannot go into the file: no backup is made
// that would lack it.
TEST_F(BackupTest, ALogInUseElsewhereStopsTheBackup)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    LeaveLog(DbFolder + "Alps.db",
             "INSERT INTO Metadata (Key, Value) VALUES ('_LOGGED', 'in the log')",
             Tmp.MakeDir("first"));
    TDISQLite3Database reader(DbFolder + "Alps.db");
    reader.OpenReadOnly();
    auto reading = reader.Prepare(QStringLiteral("SELECT Key FROM Metadata"));
    ASSERT_EQ(reading->Step(), TDISQLite3Statement::StepRow);
    const QString archive = Backups() + "Alps 1-2-2025 10-00-00.7z";
    Dlg->FileNames.enqueue(archive);
    window->BackupDatabase(DbFolder + "Alps.db");
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Backup not successful. Make sure you do not have the database opened "
                          "via another instance of Reridure3.\nLast error: the database '" +
                          QDir::toNativeSeparators(DbFolder + "Alps.db") +
                          "' is in use by another program"});
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(BackupTest, NoAnswerKeepsTheOpenDatabaseAndCancelChangesNothing)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->Action("actDatabaseOpen")->trigger();
    ASSERT_TRUE(window->Db().IsOpen());
    const QString archive = Backups() + "Alps.7z";
    archives::Create(archive, {shelltest::Samples().Alps}, archives::Format::SevenZip);

    Dlg->FileNames.enqueue(archive);
    Dlg->Answers.enqueue(ui::Answer::No);
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Files->Titles, QStringList{"Restore database"});
    EXPECT_EQ(Files->Filters, QStringList{"Compressed files (*.7z)|*.7z"});
    EXPECT_EQ(Files->Proposals, QStringList{Backups()});
    EXPECT_EQ(Dlg->Questions.size(), 1);
    EXPECT_TRUE(window->Db().IsOpen());

    // Cancel in the open dialog: nothing asked, nothing changes.
    Dlg->FileNames.enqueue("");
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Dlg->Questions.size(), 1);
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(Dlg->Texts(), QStringList{});
}

TEST_F(BackupTest, AfterTheBackupTheDatasetViewAndTheSelectionAreBack)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    QModelIndex heath;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itDataset && Tree->NodeData(index)->Name == "Heathlands")
            heath = index;
    ASSERT_TRUE(heath.isValid());
    // The tree is built anew by the backup: its indexes do not outlive it.
    const int heathID = Tree->NodeData(heath)->DatasetID;
    window->FocusIndexNode(heath);
    window->OpenDataset(Tree->NodeData(heath));
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    window->Db().SelectAll(true);
    const int selected = window->Db().TempCount();
    ASSERT_GT(selected, 0);

    const QString archive = Backups() + "Alps.7z";
    Dlg->FileNames.enqueue(archive);
    window->BackupDatabase(DbFolder + "Alps.db");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Compressed database stored as '" + archive + "'"});
    EXPECT_TRUE(QFileInfo::exists(archive));
    ASSERT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(window->Db().TempCount(), selected);
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), heathID);
    ASSERT_NE(window->CurrentIndexData(), nullptr);
    EXPECT_EQ(window->CurrentIndexData()->Name, "Heathlands");

    // A cancelled backup also leaves the database as it was.
    Dlg->Messages.clear();
    Dlg->FileNames.enqueue("");
    window->BackupDatabase(DbFolder + "Alps.db");
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(Dlg->Texts(), QStringList{});
}

// Before the file is packed, the database folders are scanned anew, and while the file is
// packed the database is closed and so is the administration database: a command started then
// (a restore over the file being read, another backup, the users of the administration
// database, a dataset of the database just closed) would work on what the backup has taken
// away. In both phases the user's click on the menu bar opens no menu and a shortcut runs no
// command; once the backup is stored both work again.
TEST_F(BackupTest, WhileTheFoldersAreScannedAndTheFileIsPackedTheMenusAndShortcutsRunNothing)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {});
    QMenuBar* bar = window->menuBar();
    ASSERT_FALSE(bar->actions().isEmpty());
    QAction* firstMenu = bar->actions().first();
    QAction* help = window->Action("actHelpIndex");
    int helps = 0;
    QObject::connect(help, &QAction::triggered, [&] { ++helps; });
    // The help's shortcut and a click on the first menu's title; the menu it opens is closed.
    const auto useShortcutAndMenu = [&] {
        QTest::keyClick(window.get(), Qt::Key_F1);
        testsupport::UserClick(bar, bar->actionGeometry(firstMenu).center());
        const bool opened = QApplication::activePopupWidget() != nullptr;
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        return opened;
    };
    auto* progress = window->findChild<QProgressBar*>("StatusProgress");
    auto* status = window->findChild<QLabel*>("StatusMess");
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(status, nullptr);
    QStringList phases;
    const auto connection =
        QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
            const QString phase = status->text().trimmed();
            if (value == 0 || phases.contains(phase)) return;
            phases << phase;
            SCOPED_TRACE(S(phase));
            EXPECT_TRUE(help->isEnabled());
            EXPECT_FALSE(useShortcutAndMenu());
            EXPECT_EQ(helps, 0);
        });
    const QString archive = Backups() + "Alps.7z";
    Dlg->FileNames.enqueue(archive);
    window->BackupDatabase(DbFolder + "Alps.db");
    QObject::disconnect(connection);
    EXPECT_TRUE(phases.contains("Scanning databases...")) << S(phases.join(", "));
    EXPECT_TRUE(phases.contains("Compressing database...")) << S(phases.join(", "));
    EXPECT_EQ(Dlg->Texts(), QStringList{"Compressed database stored as '" + archive + "'"});
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    EXPECT_TRUE(useShortcutAndMenu());
    EXPECT_EQ(helps, 1);
}

TEST_F(BackupTest, RestoreStartsFromTheFocusedBackup)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    const QString archive = Backups() + "Alps 1-2-2025 10-00-00.7z";
    archives::Create(archive, {shelltest::Samples().Alps}, archives::Format::SevenZip);
    auto window = Show();
    const QModelIndex node = BackupNode("ALPS 1-2-2025 10-00-00");
    ASSERT_TRUE(node.isValid());
    window->FocusIndexNode(node);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Files->Titles, QStringList{});  // no open dialog
    EXPECT_EQ(Dlg->Questions, QStringList{"A database with the name 'Alps' already exists. Overwrite?"});
    EXPECT_EQ(Dlg->Texts(), QStringList{"Database 'Alps' restored from '" + archive + "'"});
    EXPECT_EQ(Bytes(DbFolder + "Alps.db"), Bytes(shelltest::Samples().Alps));
}

TEST_F(BackupTest, WithoutDatabaseNodeTheBackupAsksForOne)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("Database backups"));
    window->BackupDatabase(QString());
    EXPECT_EQ(Dlg->Texts(), QStringList{"Select a database to backup"});
    EXPECT_EQ(Files->Titles, QStringList{});
}

TEST_F(BackupTest, PasswordArchiveIsRestoredWithTheConfiguredPassword)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // Made by 7zz with the password, listing encrypted too.
    const QString plain = Tmp.MakeDir("plain");
    ASSERT_TRUE(QFile::copy(shelltest::Samples().Alps, plain + "Beech.db"));
    const QString archive = Backups() + "Beech.7z";
    Run7zz({"a", "-p", "-mhe=on", archive, "Beech.db"}, "geheim\n", plain);

    auto window = Show();
    backup::SetArchivePassword(window->Registry(), "wrong");
    Dlg->FileNames.enqueue(archive);
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"The password for the archive 'Beech.7z' is wrong"});
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "Beech.db"));

    Dlg->Messages.clear();
    backup::SetArchivePassword(window->Registry(), "geheim");
    window->Registry().Sync();
    Dlg->FileNames.enqueue(archive);
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Database 'Beech' restored from '" + archive + "'"});
    EXPECT_EQ(Bytes(DbFolder + "Beech.db"), Bytes(shelltest::Samples().Alps));
    EXPECT_TRUE(Top("BEECH").isValid());
    // The settings file holds the password sealed, never in clear.
    EXPECT_FALSE(Bytes(Tmp.File("settings.ini")).contains("geheim"));
    EXPECT_TRUE(Bytes(Tmp.File("settings.ini")).contains("ArchivePassword"));
}

TEST_F(BackupTest, ArchivesThatCannotBeRestoredChangeNothing)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Tmp.WriteFile("backups/damaged.7z", "no archive at all");
    // An entry that climbs out of the database folder, written by libarchive itself.
    const QString climbing = Backups() + "climbing.7z";
    {
        struct archive* w = archive_write_new();
        archive_write_set_format_7zip(w);
        archive_write_open_filename(w, QFile::encodeName(climbing).constData());
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "../Alps.db");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 7);
        archive_write_header(w, e);
        archive_write_data(w, "outside", 7);
        archive_entry_free(e);
        archive_write_close(w);
        archive_write_free(w);
    }
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->Action("actDatabaseOpen")->trigger();
    const QByteArray before = Bytes(DbFolder + "Alps.db");

    Dlg->FileNames.enqueue(Backups() + "damaged.7z");
    window->Action("actDataRestore")->trigger();
    ASSERT_EQ(Dlg->Messages.size(), 1);
    EXPECT_TRUE(Dlg->Messages[0].Text.startsWith(
        "The file 'damaged.7z' is not a readable 7-Zip or ZIP archive"))
        << S(Dlg->Messages[0].Text);
    // Listing failed before anything was closed.
    EXPECT_TRUE(window->Db().IsOpen());

    // An archive without a database.
    Dlg->Messages.clear();
    Tmp.WriteFile("notes.txt", "notes");
    archives::Create(Backups() + "notes.7z", {Tmp.File("notes.txt")}, archives::Format::SevenZip);
    Dlg->FileNames.enqueue(Backups() + "notes.7z");
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList{"The archive 'notes.7z' holds no database"});
    EXPECT_TRUE(window->Db().IsOpen());

    Dlg->Messages.clear();
    Dlg->FileNames.enqueue(climbing);
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList{"The archive 'climbing.7z' holds an entry outside the "
                                        "target folder: '../Alps.db'"});
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_FALSE(QFileInfo::exists(Tmp.File("Alps.db")));
    EXPECT_EQ(Bytes(DbFolder + "Alps.db"), before);
}

// A restore refused for its place (a folder of the database's file name in the database folder)
// leaves the database folder byte-identical.
TEST_F(BackupTest, ARestoreRefusedForItsPlaceLeavesTheDatabaseFolderAsItWas)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Tmp.MakeDir("source");
    ASSERT_TRUE(QFile::copy(shelltest::Samples().Alps, Tmp.File("source/Beech.db")));
    QDir().mkpath(Backups());
    const QString archive = Backups() + "Beech.7z";
    archives::Create(archive, {Tmp.File("source/Beech.db")}, archives::Format::SevenZip);
    QDir().mkpath(DbFolder + "Beech.db");
    {
        QFile notes(DbFolder + "Beech.db/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a database");
    }
    auto window = Show();
    QMap<QString, QByteArray> before;
    for (const QString& name : FolderTree(DbFolder))
        before.insert(name, QFileInfo(DbFolder + name).isDir() ? "<folder>" : Bytes(DbFolder + name));

    Dlg->FileNames.enqueue(archive);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    window->Action("actDataRestore")->trigger();
    EXPECT_EQ(Dlg->Questions, QStringList{"A database with the name 'Beech' already exists. Overwrite?"});
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Restore not successful. Make sure the database is not active via another "
                          "instance of Reridure3 or database manager\nLast error: Cannot replace the "
                          "folder '" + DbFolder + "Beech.db'"});
    QMap<QString, QByteArray> after;
    for (const QString& name : FolderTree(DbFolder))
        after.insert(name, QFileInfo(DbFolder + name).isDir() ? "<folder>" : Bytes(DbFolder + name));
    EXPECT_EQ(after, before);
}

}  // namespace
