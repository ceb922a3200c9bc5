// Database files in the main window: the new-database dialog and creating through the module,
// renaming and deleting database files with their stored selections, deleting backups, and
// the database version with its dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/CreateDatabaseForm.h"
#include "shell/Forms/DbVersionForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/Forms/LoginForm.h"
#include "reference/Forms/ManageDatasetForm.h"
#include "reference/Forms/ManageTaxonListsForm.h"

namespace {

using shelltest::Administrator;
using shelltest::RejectModal;
using shelltest::WhenModal;

// Expected when someone other than the administrator confirms deleting a shared database; no
// password is asked in that case.
const QString NotAdministrator = "You are not identified as Administrator";

// The system's reason why a folder is no file to remove, in the language of the locale.
QString IsADirectory()
{
    // strerror answers in the encoding of the locale, so the bytes are decoded as local 8-bit text
    // before they are compared with the window's message.
    return QString::fromLocal8Bit(std::strerror(EISDIR));
}

// The helpers look at database files from outside the window, through a plain file or a connection
// of their own, so the tests compare what is on disk with what the window shows. Dialogs are
// prepared first and the command is run afterwards: answers and inputs are queued in Dlg, handlers
// are registered with WhenModal.
class DatabaseFilesTest : public shelltest::DatabaseWindowCase {
protected:
    // A file that cannot be opened gives the same empty array as an empty file.
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns -1 when the query gives no row, which keeps that apart from 0, a database whose
    // Datasets table is empty.
    static int DatasetCount(const QString& path)
    {
        TDISQLite3Database db(path);
        db.Open();
        auto st = db.Prepare("SELECT COUNT(*) FROM Datasets");
        return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int(0) : -1;
    }
    // Fills in the next new-database dialog and presses "Create".
    static void CreateWith(const QString& name, bool dutch)
    {
        // The name and the kind are captured by value: the handler runs only when the dialog
        // opens, after CreateWith has returned and its parameters are gone.
        WhenModal<TformCreateDatabase>([=](TformCreateDatabase& dialog) {
            dialog.cbxDutchVersion->setChecked(dutch);
            QTest::keyClicks(dialog.edtDatabaseName, name);
            QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        });
    }
};

// The limit leaves room for the longest file name that belongs to a database: ".db-journal" takes
// 11 bytes, and 244 + 11 = 255, the most the file system allows for one name.
const QString TooLong = "The database name is too long: names in this folder may have at most 244 "
                       "bytes (this one has 245)";

TEST_F(DatabaseFilesTest, CreateDialogOffersTheExistingFoldersAndChecksNameAndFolder)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    // The dialog reads the folder setting as a list.
    const QString second = Tmp.MakeDir("second");
    // Three entries, of which the middle one does not exist; the last is quoted, so the quotes
    // must be taken off before the folder is looked up. Two folders are left for the list.
    window->Registry().WriteString("General", "PrivateDatabaseFolder",
                                   DbFolder + "," + Tmp.File("missing") + ",\"" + second + "\"");
    // The dialog takes the first state of "Dutch version" from this setting and writes it back, so
    // it starts as true here and is read as false at the end.
    window->Registry().WriteBool("General", "CreateDutchDatabase", true);
    {
        TformCreateDatabase dialog(*window);
        // Shown with show() instead of exec(), so the test keeps control and can work the dialog
        // step by step.
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), " Create a database");
        EXPECT_EQ(dialog.edtDatabaseName->placeholderText(), "Enter name for database ");
        // Only the folders that exist, the first chosen; the list can be used with two.
        ASSERT_EQ(dialog.cmxDatabaseFolder->count(), 2);
        EXPECT_EQ(dialog.cmxDatabaseFolder->itemText(0), DbFolder);
        EXPECT_EQ(dialog.cmxDatabaseFolder->itemText(1), second);
        EXPECT_EQ(dialog.cmxDatabaseFolder->currentIndex(), 0);
        EXPECT_TRUE(dialog.cmxDatabaseFolder->isEnabled());
        // "Mapping project" only for a Dutch database.
        EXPECT_TRUE(dialog.cbxDutchVersion->isChecked());
        EXPECT_TRUE(dialog.cbxMappingProject->isEnabled());
        dialog.cbxMappingProject->setChecked(true);
        // Clearing "Dutch version" must also clear "Mapping project", not just disable it, or a
        // mapping project could be asked for in an international database.
        dialog.cbxDutchVersion->setChecked(false);
        EXPECT_FALSE(dialog.cbxMappingProject->isChecked());
        EXPECT_FALSE(dialog.cbxMappingProject->isEnabled());

        // Names: empty, blank and escaping the folder are refused; Enter on an empty name
        // does nothing.
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        // A name of blanks counts as empty after trimming and gets the same message as no name at
        // all.
        dialog.edtDatabaseName->setText("   ");
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        QTest::keyClick(dialog.edtDatabaseName, Qt::Key_Return);
        dialog.edtDatabaseName->setText("../escape");
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        // Three messages for four attempts: the two clicks on an empty and a blank name and the
        // click on "../escape" each give one, the Enter key on the blank name gives none.
        EXPECT_EQ(Dlg->Texts(),
                  (QStringList{"Enter name for the new database", "Enter name for the new database",
                               "'../escape' is not a valid name for a database"}));
        EXPECT_TRUE(dialog.isVisible());

        // Enter released in the name edit creates.
        dialog.cmxDatabaseFolder->setCurrentIndex(1);
        // The blanks around the name are dropped, so DatabaseName() returns "Meadows".
        dialog.edtDatabaseName->setText("  Meadows ");
        QTest::keyClick(dialog.edtDatabaseName, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.DatabaseName(), "Meadows");
        EXPECT_EQ(dialog.DatabaseFolder(), second);
        EXPECT_FALSE(dialog.DutchVersion());
        EXPECT_FALSE(dialog.MappingProject());
    }
    // The state of "Dutch version" is kept; the chosen folder is one of the module's now.
    EXPECT_FALSE(window->Registry().ReadBool("General", "CreateDutchDatabase", true));
    EXPECT_TRUE(window->Db().DatabaseFolders().contains(Tmp.File("second")));
}

TEST_F(DatabaseFilesTest, CreateDialogRefusesAMissingOrEmptyFolder)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    const struct {
        QString Setting;
        QString Message;
    } cases[] = {
        // No entry: the program folder's "Db", which does not exist here.
        {"", "Folder does not exist"},
        // Entries, none of them a folder.
        {Tmp.File("gone") + "," + Tmp.File("away"), "Please select or enter a folder name"},
    };
    // A name the file system cannot hold is refused before the database is made.
    {
        // A valid folder is set first, so that the length of the name is the only reason left to
        // refuse.
        window->Registry().WriteString("General", "PrivateDatabaseFolder", DbFolder);
        Dlg->Messages.clear();
        TformCreateDatabase dialog(*window);
        dialog.show();
        // One byte over the limit: 245 + 11 for ".db-journal" makes 256.
        dialog.edtDatabaseName->setText(QString(245, 'm'));
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        EXPECT_EQ(Dlg->Texts(), QStringList{TooLong});
        EXPECT_TRUE(dialog.isVisible());
        // The name is handed out only once the dialog has accepted it; after a refusal it stays
        // empty.
        EXPECT_TRUE(dialog.DatabaseName().isEmpty());
        // The refused dialog is still open and is used again with the longest name allowed, to
        // test both sides of the limit.
        dialog.edtDatabaseName->setText(QString(244, 'm'));
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        EXPECT_EQ(dialog.DatabaseName(), QString(244, 'm'));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting.toStdString());
        // The setting is written before the dialog is constructed, so that the dialog fills its
        // folder list from this case.
        window->Registry().WriteString("General", "PrivateDatabaseFolder", c.Setting);
        Dlg->Messages.clear();
        TformCreateDatabase dialog(*window);
        dialog.show();
        // Neither setting gives a list of folders to choose from, so the box is disabled. The
        // dialog can still be filled in, and the folder is refused when "Create" is pressed.
        EXPECT_FALSE(dialog.cmxDatabaseFolder->isEnabled());
        dialog.edtDatabaseName->setText("Meadows");
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        EXPECT_EQ(Dlg->Texts(), QStringList{c.Message});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.DatabaseName().isEmpty());
    }
}

TEST_F(DatabaseFilesTest, NewDatabaseIsCreatedOpenedAndMarkedWithItsKind)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    // Both kinds are made in the same window, so the second round also creates a database while
    // the first is still open.
    for (bool dutch : {false, true}) {
        SCOPED_TRACE(dutch);
        const QString name = dutch ? "Polders" : "Meadows";
        // Must come before NewDatabase, which shows the dialog and waits for it.
        CreateWith(name, dutch);
        window->NewDatabase();
        const QString path = DbFolder + name + ".db";
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_TRUE(window->Db().IsOpen());
        // The window names databases in upper case, while the file keeps the spelling that was
        // entered.
        EXPECT_EQ(window->CurrentDatabase(), name.toUpper());
        EXPECT_EQ(Roles(*window), "VEM");
        EXPECT_GT(ChildCount(name.toUpper()), 0);
        EXPECT_TRUE(Tree->isEnabled());
        EXPECT_EQ(window->Db().GetMetadataValue("_VERSION"), dutch ? "Dutch" : "International");
        EXPECT_TRUE(Top("ALPS").isValid());
    }
    // Closed before the files are read through other connections, so the values below come from
    // what was stored and not from the open session.
    window->Db().Close();
    EXPECT_EQ(FileMetadata(DbFolder + "Polders.db", "_VERSION"), "Dutch");
    // Two databases were made but one message is expected: it belongs to the Dutch one, and the
    // international one is made silently.
    EXPECT_EQ(FileMetadata(DbFolder + "Meadows.db", "_VERSION"), "International");
    // Offline, the Dutch database is made without the companion server's catalogues.
    EXPECT_EQ(Dlg->Texts(), QStringList{QString::fromUtf8("Catalogi kunnen momenteel niet worden "
                                                           "ge\xc3\xafmporteerd van de "
                                                           "Quillmere-server.\nNot connected to "
                                                           "the internet")});
}

// The shared database folder may hold a database of the name made, listed first: the new one
// is opened and marked with its kind, the shared one is left as it was.
TEST_F(DatabaseFilesTest, ANewDatabaseIsTheOneOpenedWhereTheSharedFolderHoldsItsName)
{
    const QString shared = AdminFolder() + "Alps.db";
    const QString mine = AdminFolder() + "zz-private/Alps.db";
    // Cleans up in its destructor, so the files also go when an ASSERT leaves the test early. It
    // is declared before the window and therefore destroyed after it, when the window has let go
    // of the databases.
    struct Made {
        QString Shared;
        ~Made()
        {
            QDir(AdminFolder() + "zz-private").removeRecursively();
            // The file itself, under the empty suffix, and the side files SQLite may have left
            // beside it.
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(Shared + suffix);
        }
    } made{shared};
    ASSERT_TRUE(QDir().mkpath(AdminFolder() + "zz-private"));
    // Set before the window is shown, so that it starts with this folder as the private one.
    Set("PrivateDatabaseFolder", AdminFolder() + "zz-private/");
    ASSERT_TRUE(QFile::copy(shelltest::Samples().Alps, shared));
    // A marker that creating a database never writes: if the new kind went to the shared file by
    // mistake, "Kept" would be replaced by "International".
    SetFileMetadata(shared, "_VERSION", "Kept");
    // Stored selections go by the database name: those of the shared database stay.
    PutSelection("ALPS", "Old plots", 3);
    auto window = Show();

    CreateWith("Alps", false);
    window->NewDatabase();
    // The shared ALPS still exists, so creating its namesake must not clear the selections stored
    // under that name.
    EXPECT_EQ(StoredSelections(), QStringList{"ALPS/Old plots:3"});
    // The same file can be spelled in more than one way, so both paths are normalised before they
    // are compared.
    EXPECT_EQ(fs::NormalisedPath(window->Db().DBMain.DatabaseName()).toStdString(),
              fs::NormalisedPath(mine).toStdString());
    EXPECT_EQ(window->Db().GetMetadataValue("_VERSION").toStdString(), "International");
    window->Db().Close();
    EXPECT_EQ(FileMetadata(shared, "_VERSION").toStdString(), "Kept");
    EXPECT_EQ(FileMetadata(mine, "_VERSION").toStdString(), "International");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// The nodes below a top-level node, depth first, as "indent name".
QStringList NodeTexts(TIndexTree& tree, const QModelIndex& parent, const QString& indent = {})
{
    QStringList texts;
    // A node's text comes before those of its children, and each level adds two blanks: "Current
    // selection (0)" under "Selections" becomes "  Current selection (0)", while the group itself
    // has no indent.
    for (int row = 0; row < tree.Model().rowCount(parent); ++row) {
        const QModelIndex child = tree.Model().index(row, 0, parent);
        texts << indent + child.data(Qt::DisplayRole).toString();
        texts << NodeTexts(tree, child, indent + "  ");
    }
    return texts;
}

// Expected word for word in both rounds below: the question is in English for the Dutch database
// too.
const QString NoTaxonList =
    "This database has no taxon list yet, and every dataset needs one.\n"
    "Add one in MANAGE, Taxonomies (Import/Export: a taxon list or a Quillmere taxonomy), then "
    "create the dataset.\n\nOpen Taxonomies now?";

TEST_F(DatabaseFilesTest, NewDatasetInADatabaseWithoutTaxonListSaysSoAndLeadsToTaxonomies)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"nocheckforupdate", "forcenointernet"});
    for (bool dutch : {false, true}) {
        SCOPED_TRACE(dutch);
        const QString name = dutch ? "Polders" : "Meadows";
        CreateWith(name, dutch);
        // The handler set by CreateWith answers the dialog that this command opens, so the order
        // of these two lines matters.
        window->Action("actDatabaseNew")->trigger();
        ASSERT_TRUE(window->Db().IsOpen());
        // The empty dataset group has no nameless taxon-list node "(0)" below it.
        const QString group = dutch ? "Kern datasets" : "Core datasets";
        const QString selections = dutch ? "Selecties" : "Selections";
        const QString current = dutch ? "Huidige selectie (0)" : "Current selection (0)";
        // The dataset group has no line below it, which is how the list proves that the group is
        // empty.
        EXPECT_EQ(NodeTexts(*Tree, Top(name.toUpper())),
                  (QStringList{group, selections, "  " + current}));

        // No: neither the dataset dialog nor the taxonomies window opens.
        Dlg->Messages.clear();
        // Creating the database may have left messages or questions; they are cleared so that the
        // counts below concern the dataset command alone.
        Dlg->Questions.clear();
        Dlg->Answers.enqueue(ui::Answer::No);
        {
            // Both count and reject dialogs of their type for as long as they live. The block ends
            // before the "Yes" part, where the taxonomies window has to open and must not be
            // rejected.
            RejectModal<TformManageDataset> datasetDialogs;
            RejectModal<TformManageTaxonLists> taxonomyWindows;
            window->FocusIndexNode(Top(name.toUpper()));
            // The dataset command depends on the focused node, so its state is refreshed before it
            // is checked; a disabled action would ignore the trigger and the test would pass for
            // the wrong reason.
            window->UpdateActions();
            ASSERT_TRUE(window->Action("actDatasetNew")->isEnabled());
            window->Action("actDatasetNew")->trigger();
            // Gives the event loop time to run, so that a dialog opened with a delay would still
            // be counted.
            QTest::qWait(50);
            EXPECT_EQ(datasetDialogs.Count, 0);
            EXPECT_EQ(taxonomyWindows.Count, 0);
        }
        EXPECT_EQ(Dlg->Questions, QStringList{NoTaxonList});

        // Yes: MANAGE, Taxonomies opens.
        Dlg->Answers.enqueue(ui::Answer::Yes);
        bool taxonomies = false;
        WhenModal<TformManageTaxonLists>([&](TformManageTaxonLists&) { taxonomies = true; });
        window->Action("actDatasetNew")->trigger();
        EXPECT_TRUE(taxonomies);
        // The list was not cleared after "No", so it holds one question from each trigger.
        EXPECT_EQ(Dlg->Questions, (QStringList{NoTaxonList, NoTaxonList}));
    }
}

TEST_F(DatabaseFilesTest, NewDatabaseOverAnExistingFileAsksAndReplacesItWithItsSelections)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    const QString path = DbFolder + "Alps.db";
    PutSelection("ALPS", "Old plots", 3);
    PutSelection("BEECH", "Kept", 2);
    auto window = Show();
    // Read after the window is shown, so the comparison covers nothing but the refused overwrite.
    const QByteArray before = Bytes(path);
    // The sample must hold datasets, or the count of 0 after the overwrite would prove nothing.
    ASSERT_GT(DatasetCount(path), 0);

    // No: nothing changes.
    Dlg->Answers.enqueue(ui::Answer::No);
    CreateWith("Alps", false);
    window->NewDatabase();
    EXPECT_EQ(Dlg->Questions, QStringList{"Database 'Alps' already exists. Overwrite?"});
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(StoredSelections(), (QStringList{"ALPS/Old plots:3", "BEECH/Kept:2"}));

    // Yes, with no database open: a new, empty database and no selections of the old one; a
    // journal left by the old file goes with it.
    ASSERT_FALSE(window->Db().IsOpen());
    // SQLite takes a journal of this name to belong to the database beside it, so one that
    // outlived the old file could be applied to the new one.
    QFile stale(path + "-journal");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    CreateWith("Alps", false);
    window->NewDatabase();
    // The list and the rows behind it are checked apart: of the 3 + 2 member rows only the 2 of
    // BEECH may be left, so none of ALPS stay behind without their selection.
    EXPECT_EQ(StoredSelections(), QStringList{"BEECH/Kept:2"});
    EXPECT_EQ(MemberRows(), 2);
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    // Closing first ends the new database's own use of a journal, so a file found below would be
    // the stale one.
    window->Db().Close();
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
    EXPECT_EQ(DatasetCount(path), 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(DatabaseFilesTest, RenameMovesTheFileAndItsStoredSelections)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Alps, "Beech.db");
    PutSelection("ALPS", "Old plots", 3);
    PutSelection("ALPS", "Rare", 1);
    PutSelection("BEECH", "Kept", 2);
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());

    // Entered with blanks around it and without an extension; the file becomes "Highlands.db".
    Dlg->Inputs.enqueue(" Highlands ");
    window->RenameDatabase();
    EXPECT_EQ(Dlg->InputCaptions, QStringList{"Rename 'Alps.db' to"});
    EXPECT_EQ(Dlg->Questions, QStringList{"Enter new name"});
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "Alps.db"));
    EXPECT_TRUE(QFileInfo::exists(DbFolder + "Highlands.db"));
    // Selections are stored under the database name in upper case, so both entries of ALPS move to
    // HIGHLANDS with their counts unchanged and BEECH is not touched.
    EXPECT_EQ(StoredSelections(),
              (QStringList{"BEECH/Kept:2", "HIGHLANDS/Old plots:3", "HIGHLANDS/Rare:1"}));
    // The file has to be closed to be moved, and the renamed database is not opened again by
    // itself.
    EXPECT_FALSE(window->Db().IsOpen());
    EXPECT_FALSE(window->Db().IsAdminOpen());
    EXPECT_TRUE(Top("HIGHLANDS").isValid());
    EXPECT_FALSE(Top("ALPS").isValid());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// What the log beside the file holds goes into it before the rename, and a log left beside no
// file under the new name is not applied to the renamed database.
TEST_F(DatabaseFilesTest, RenameKeepsTheLastChangesOfALogBesideTheFile)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    Put(shelltest::Samples().Alps, "Highlands.db");
    // A log can only be made from a real database, so Highlands.db is put there for this call and
    // removed right after, which leaves the log without its file.
    LeaveLog(DbFolder + "Highlands.db", "INSERT INTO Metadata (Key, Value) VALUES ('_STALE', 'x')",
             Tmp.MakeDir("stale"));
    ASSERT_TRUE(QFile::remove(DbFolder + "Highlands.db"));
    LeaveLog(DbFolder + "Alps.db",
             "INSERT INTO Metadata (Key, Value) VALUES ('_LOGGED', 'in the log')",
             Tmp.MakeDir("logged"));
    // The database is focused but not opened, so the rename has to deal with the log itself and
    // cannot count on an earlier opening.
    window->FocusIndexNode(Top("ALPS"));
    Dlg->Inputs.enqueue("Highlands");
    window->RenameDatabase();
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // The filter takes all files, so this also shows that no log or index file is left under the
    // old or the new name.
    EXPECT_EQ(QDir(DbFolder).entryList(QDir::Files), QStringList{"Highlands.db"});
    // The row existed only in the log, so finding it here proves that the log was written into the
    // file before the move.
    EXPECT_EQ(FileMetadata(DbFolder + "Highlands.db", "_LOGGED"), "in the log");
    EXPECT_EQ(FileMetadata(DbFolder + "Highlands.db", "_STALE"), "");
}

// A log that another program still reads from cannot go into the file: the database keeps its
// name rather than lose the log.
TEST_F(DatabaseFilesTest, RenameOfADatabaseWithALogInUseElsewhereIsRefused)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    PutSelection("ALPS", "Old plots", 3);
    auto window = Show();
    LeaveLog(DbFolder + "Alps.db",
             "INSERT INTO Metadata (Key, Value) VALUES ('_LOGGED', 'in the log')",
             Tmp.MakeDir("logged"));
    // Stands in for the other program: a second connection to the same file, independent of the
    // window's.
    TDISQLite3Database reader(DbFolder + "Alps.db");
    reader.OpenReadOnly();
    auto reading = reader.Prepare(QStringLiteral("SELECT Key FROM Metadata"));
    // One step and no more: the unfinished statement keeps its read transaction open, and with it
    // the hold on the log.
    ASSERT_EQ(reading->Step(), TDISQLite3Statement::StepRow);
    window->FocusIndexNode(Top("ALPS"));
    Dlg->Inputs.enqueue("Highlands");
    window->RenameDatabase();
    EXPECT_EQ(Dlg->Texts(), QStringList{"The database 'Alps' cannot be renamed: the database '" +
                                        QDir::toNativeSeparators(DbFolder + "Alps.db") +
                                        "' is in use by another program"});
    EXPECT_EQ(QDir(DbFolder).entryList({"*.db"}, QDir::Files), QStringList{"Alps.db"});
    // The log must still be there under the old name, since it holds the only copy of the last
    // change.
    EXPECT_TRUE(QFileInfo::exists(DbFolder + "Alps.db-wal"));
    EXPECT_EQ(StoredSelections(), QStringList{"ALPS/Old plots:3"});
    // The statement is released before its connection is closed, because SQLite does not fully
    // close a connection that still has one. With the reader gone, the change can be read, so
    // nothing was lost.
    reading.reset();
    reader.Close();
    EXPECT_EQ(FileMetadata(DbFolder + "Alps.db", "_LOGGED"), "in the log");
}

TEST_F(DatabaseFilesTest, RenameRefusals)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Alps, "Beech.db");
    PutSelection("ALPS", "Old plots", 3);
    auto window = Show();
    // Apart from the first, all cases focus ALPS and differ in the name entered. Cancelling and a
    // blank name end without a message, the others with one.
    const struct {
        QString Focus;
        QString Answer;  // "\x1b": cancelled; empty: no question
        QString Message;
    } cases[] = {
        {"Database backups", "", "Select a database to rename"},
        {"ALPS", "\x1b", ""},
        {"ALPS", "  ", ""},
        {"ALPS", "../../escape", "'../../escape' is not a valid name for a database"},
        {"ALPS", "sub/dir", "'sub/dir' is not a valid name for a database"},
        {"ALPS", "Beech", "Destination file exists"},
        // The file name with its journal suffix must fit the file system's 255 bytes.
        {"ALPS", QString(245, 'n'), TooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer.toStdString());
        Dlg->Messages.clear();
        window->FocusIndexNode(Top(c.Focus));
        // Queued only where the name is asked for; an input left over would be taken by the next
        // case.
        if (!c.Answer.isEmpty()) Dlg->Inputs.enqueue(c.Answer);
        window->RenameDatabase();
        EXPECT_EQ(Dlg->Texts(), c.Message.isEmpty() ? QStringList{} : QStringList{c.Message});
        EXPECT_TRUE(QFileInfo::exists(DbFolder + "Alps.db"));
        // Checked after every case, so a refused rename that moved the selections but not the file
        // would be found at the name that caused it.
        EXPECT_EQ(StoredSelections(), QStringList{"ALPS/Old plots:3"});
    }
    // The refused paths are looked up where they would have ended: outside the database folder,
    // and in a subfolder of it.
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "../../escape.db"));
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "sub/dir.db"));
    EXPECT_EQ(QDir(DbFolder).entryList({"*.db"}, QDir::Files),
              (QStringList{"Alps.db", "Beech.db"}));
}

TEST_F(DatabaseFilesTest, DeleteRemovesTheFileAndItsStoredSelections)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Alps, "Beech.db");
    PutSelection("ALPS", "Old plots", 3);
    PutSelection("BEECH", "Kept", 2);
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    // Opened first, so that the deletion has to close the database it removes.
    window->OpenDatabase();

    // No keeps everything.
    Dlg->Answers.enqueue(ui::Answer::No);
    window->DeleteDatabaseOrBackup();
    EXPECT_EQ(Dlg->Questions, QStringList{"Are you sure you want to delete database 'ALPS'?"});
    EXPECT_TRUE(QFileInfo::exists(DbFolder + "Alps.db"));
    EXPECT_TRUE(window->Db().IsOpen());

    Dlg->Answers.enqueue(ui::Answer::Yes);
    window->DeleteDatabaseOrBackup();
    EXPECT_FALSE(QFileInfo::exists(DbFolder + "Alps.db"));
    // The pattern also matches the side files, such as "Alps.db-wal", which must go together with
    // the database.
    EXPECT_EQ(QDir(DbFolder).entryList({"Alps.db*"}, QDir::Files), QStringList{});
    EXPECT_EQ(StoredSelections(), QStringList{"BEECH/Kept:2"});
    // Of the 3 + 2 member rows stored at the start, the 2 of BEECH are left.
    EXPECT_EQ(MemberRows(), 2);
    EXPECT_FALSE(window->Db().IsOpen());
    EXPECT_FALSE(Top("ALPS").isValid());
    EXPECT_TRUE(Top("BEECH").isValid());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();

    // A focused node other than a database or backup.
    window->FocusIndexNode(Top("Database backups"));
    window->DeleteDatabaseOrBackup();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Select a database to delete"});
}

// A database file that cannot be removed is reported and keeps its stored selections.
TEST_F(DatabaseFilesTest, ADatabaseThatCannotBeDeletedIsReportedAndKeepsItsSelections)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    PutSelection("ALPS", "Old plots", 3);
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    // The file turns into a folder, which no file removal takes away.
    ASSERT_TRUE(QFile::rename(DbFolder + "Alps.db", DbFolder + "moved.db"));
    // The folder is given a subfolder, so it cannot be removed as an empty folder either.
    ASSERT_TRUE(QDir().mkpath(DbFolder + "Alps.db/inside"));

    Dlg->Answers.enqueue(ui::Answer::Yes);
    window->DeleteDatabaseOrBackup();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Unable to delete the database\n" + IsADirectory()});
    EXPECT_TRUE(QFileInfo(DbFolder + "Alps.db").isDir());
    // The deletion failed, so the selections must stay with the database; they may be dropped only
    // after the file is gone.
    EXPECT_EQ(StoredSelections(), QStringList{"ALPS/Old plots:3"});
}

// A journal beside the file that cannot be removed (here a folder of that name, which SQLite
// leaves alone for a database that keeps no log) is reported by name: it would be applied to a
// new file of that name. A removed file takes its node along all the same, a deleted one its
// stored selections too.
TEST_F(DatabaseFilesTest, AJournalThatCannotBeRemovedIsReportedByName)
{
    // Builds the expected line for one side file, with the path in the notation of the platform,
    // as the window shows it.
    const auto cannot = [](const QString& journal) {
        return "Unable to remove '" + QDir::toNativeSeparators(journal) + "': " + IsADirectory();
    };
    // The first two cases remove Alps.db before they fail on its side file, so the node and the
    // selections go although an error is reported; in the second, no new database is made after
    // that. In the third the obstacle lies at the new name, so the rename stops before anything is
    // moved.
    const struct {
        const char* Command;
        QString Journal;
        std::function<void(TformMain&)> Run;
        QString Message;
        QStringList DatabasesAfter;
        QStringList SelectionsAfter;
        bool NodeAfter;  // whether the tree shows the database
    } cases[] = {
        {"delete",
         "Alps.db-shm",
         [this](TformMain& window) {
             Dlg->Answers.enqueue(ui::Answer::Yes);
             window.DeleteDatabaseOrBackup();
         },
         "Unable to delete the database\n" + cannot(DbFolder + "Alps.db-shm"),
         {"Beech.db"},
         {},
         false},
        {"new over it",
         "Alps.db-shm",
         [this](TformMain& window) {
             // Answers the question whether the existing Alps.db may be overwritten.
             Dlg->Answers.enqueue(ui::Answer::Yes);
             CreateWith("Alps", false);
             window.NewDatabase();
         },
         "Unable to delete the database\n" + cannot(DbFolder + "Alps.db-shm"),
         {"Beech.db"},
         {},
         false},
        {"rename to a name with one",
         "Highlands.db-shm",
         [this](TformMain& window) {
             Dlg->Inputs.enqueue("Highlands");
             window.RenameDatabase();
         },
         cannot(DbFolder + "Highlands.db-shm"),
         {"Alps.db", "Beech.db"},
         {"ALPS/Old plots:3"},
         true},
    };
    // Beech.db is not part of any case and must be listed after each of them.
    Put(shelltest::Samples().Alps, "Beech.db");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        Dlg->Messages.clear();
        // The cases change the stored selections, so each starts with a new file that holds the
        // same single entry.
        QFile::remove(SelectionsFile());
        PutSelection("ALPS", "Old plots", 3);
        // Put back where an earlier case has deleted it, so that each case starts with the
        // database in place.
        if (!QFileInfo::exists(DbFolder + "Alps.db")) Put(shelltest::Samples().Alps, "Alps.db");
        // A folder with content under the journal's name, so that neither a file removal nor that
        // of an empty folder succeeds.
        ASSERT_TRUE(QDir().mkpath(DbFolder + c.Journal + "/inside"));
        {
            // The window lives in this block only, so it is gone before the folder is cleared away
            // and the next case shows its own.
            auto window = Show();
            window->FocusIndexNode(Top("ALPS"));
            c.Run(*window);
            EXPECT_EQ(Dlg->Texts(), QStringList{c.Message});
            EXPECT_EQ(QDir(DbFolder).entryList({"*.db"}, QDir::Files), c.DatabasesAfter);
            EXPECT_EQ(Top("ALPS").isValid(), c.NodeAfter);
            EXPECT_EQ(StoredSelections(), c.SelectionsAfter);
            EXPECT_TRUE(QFileInfo(DbFolder + c.Journal).isDir());
        }
        // The first two cases use the same name, and a folder left behind would also be in the way
        // of a database put there later.
        ASSERT_TRUE(QDir(DbFolder + c.Journal).removeRecursively());
    }
}

// Stored selections go by the database name: they stay while another database folder holds a
// database of that name, and go with the last one.
TEST_F(DatabaseFilesTest, DeletingADatabaseKeepsTheSelectionsOfItsNamesakeInTheOtherFolder)
{
    const QString shared = AdminFolder() + "Alps.db";
    // Removes the shared copy and its side files however the test ends, also when an ASSERT
    // returns before the window has deleted it.
    struct Made {
        QString Shared;
        ~Made()
        {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(Shared + suffix);
        }
    } made{shared};
    ASSERT_TRUE(QFile::copy(shelltest::Samples().Alps, shared));
    // QFile::copy takes over the permissions of the sample, so the owner's right to write is set
    // explicitly.
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner);
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Alps, "Beech.db");
    PutSelection("ALPS", "Old plots", 3);
    PutSelection("BEECH", "Kept", 2);
    auto window = Show();
    // Finds the node by its file path, since both databases appear as ALPS and the name cannot
    // tell them apart. Returns false when no node has that path.
    const auto focus = [&](const QString& path) {
        for (const QModelIndex& index : Tree->DatabaseNodes())
            if (fs::NormalisedPath(Tree->NodeData(index)->DatabasePath) ==
                fs::NormalisedPath(path)) {
                window->FocusIndexNode(index);
                return true;
            }
        return false;
    };
    // The order matters: after the first deletion the shared ALPS still needs the selections,
    // after the second no database of that name is left. BEECH keeps its own throughout.
    const struct {
        QString Path;
        QStringList Stored;
    } cases[] = {
        {DbFolder + "Alps.db", {"ALPS/Old plots:3", "BEECH/Kept:2"}},
        {shared, {"BEECH/Kept:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        ASSERT_TRUE(focus(c.Path));
        Dlg->Answers.enqueue(ui::Answer::Yes);
        window->DeleteDatabaseOrBackup();
        EXPECT_FALSE(QFileInfo::exists(c.Path));
        EXPECT_EQ(StoredSelections(), c.Stored);
    }
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(DatabaseFilesTest, DeletingASharedDatabaseNeedsTheAdministratorPassword)
{
    Put(shelltest::Samples().Team, "Team.db");
    Put(shelltest::Samples().Alps, "Alps.db");
    PutSelection("TEAM", "Shared plots", 2);
    const QString path = DbFolder + "Team.db";
    auto window = Show();
    // Guards the premise: if the index did not mark TEAM as protected, no administrator would be
    // asked for.
    ASSERT_TRUE(TopData("TEAM")->IsProtected);
    // The command acts with the roles of the database it names: a manager's login first.
    window->FocusIndexNode(Top("TEAM"));
    GeneralFunctions::testing::SetUserNameOverride(shelltest::Manager.Name);
    // Prepares the login that opening a protected database asks for, so it comes before
    // OpenDatabase.
    LogInWith(TformLogin::ProfileManager, shelltest::Manager.Password);
    window->OpenDatabase();
    ASSERT_EQ(Roles(*window), "VEM");
    // The deletion that succeeds comes last, because the refused ones need the file. The three
    // cases are a user who is not the administrator, the administrator with a wrong password, and
    // the administrator with the right one.
    const struct {
        QString User;
        QString Password;  // empty: not asked
        QString Message;
        bool Deleted;
    } cases[] = {
        {"editor1", "", NotAdministrator, false},
        {Administrator.Name, "first", "Invalid password", false},
        {Administrator.Name, Administrator.Password, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.User.toStdString());
        // The user changes while the database stays open with the manager's roles, so these roles
        // alone must not be enough to delete it.
        GeneralFunctions::testing::SetUserNameOverride(c.User);
        Dlg->Messages.clear();
        Dlg->Questions.clear();
        window->FocusIndexNode(Top("TEAM"));
        Dlg->Answers.enqueue(ui::Answer::Yes);
        // Queued only when a password is expected; otherwise it would be left for the next case
        // and answer its prompt.
        if (!c.Password.isEmpty()) Dlg->Inputs.enqueue(c.Password);
        // Counts login dialogs during this round: the administrator's password is asked through a
        // simple input, not through the login form.
        RejectModal<TformLogin> logins;
        window->DeleteDatabaseOrBackup();
        EXPECT_EQ(logins.Count, 0);
        EXPECT_EQ(Dlg->Texts(), c.Message.isEmpty() ? QStringList{} : QStringList{c.Message});
        // The password prompt is recorded among the questions, so there are two with it and one,
        // the confirmation, without.
        EXPECT_EQ(Dlg->Questions.size(), c.Password.isEmpty() ? 1 : 2);
        EXPECT_EQ(QFileInfo::exists(path), !c.Deleted);
        EXPECT_EQ(StoredSelections(),
                  c.Deleted ? QStringList{} : QStringList{"TEAM/Shared plots:2"});
    }
    EXPECT_FALSE(Top("TEAM").isValid());
}

TEST_F(DatabaseFilesTest, DeleteBackupAsksWithItsName)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // The content is no real archive; the test lists and deletes the backup but does not unpack
    // it.
    Tmp.WriteFile("backups/Alps-2 5-3-2024.7z", "7z");
    auto window = Show();
    const QModelIndex folder = Top("Database backups");
    ASSERT_EQ(Tree->Model().rowCount(folder), 1);
    for (ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
        // The node is looked up again in each round, since a model index must not be kept across
        // changes of the tree.
        window->FocusIndexNode(Tree->Model().index(0, 0, Top("Database backups")));
        Dlg->Answers.enqueue(answer);
        window->DeleteDatabaseOrBackup();
        // The file must exist after "No" and be gone after "Yes", so one comparison serves both
        // rounds.
        EXPECT_EQ(QFileInfo::exists(Tmp.File("backups/Alps-2 5-3-2024.7z")),
                  answer == ui::Answer::No);
    }
    // The question names the backup as the tree does, in upper case and without its extension.
    EXPECT_EQ(Dlg->Questions,
              QStringList(2, "Are you sure you want to delete backup 'ALPS-2 5-3-2024'?"));
    EXPECT_EQ(Tree->Model().rowCount(Top("Database backups")), 0);
    EXPECT_TRUE(QFileInfo::exists(DbFolder + "Alps.db"));
}

TEST_F(DatabaseFilesTest, ABackupThatCannotBeDeletedIsReported)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Tmp.WriteFile("backups/Alps-2 5-3-2024.7z", "7z");
    auto window = Show();
    // The file turns into a folder, which no file removal takes away.
    const QString path = Tmp.File("backups/Alps-2 5-3-2024.7z");
    // Replaced only after the window is shown, so the tree still has a node for the backup.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    window->FocusIndexNode(Tree->Model().index(0, 0, Top("Database backups")));
    Dlg->Answers.enqueue(ui::Answer::Yes);
    window->DeleteDatabaseOrBackup();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Unable to delete backup 'ALPS-2 5-3-2024'\n" + IsADirectory()});
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(DatabaseFilesTest, VersionDialogShowsTheStoredVersion)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    const int year = QDate::currentDate().year();
    // Only a version of two parts is taken over: "2023.4" gives 2023 and 4, while "2023" and
    // "2023.4.1" leave both at 0. In "2023.x" the year is kept, the release stays 0 and a message
    // says why. An empty version starts at the current year with release 0.
    const struct {
        QString Version;
        int Year, Release;
        QStringList Messages;
    } cases[] = {
        {"2023.4", 2023, 4, {}}, {"2023", 0, 0, {}},
        {"2023.4.1", 0, 0, {}},  {"2023.x", 2023, 0, {"Incorrect version number (2023.x)"}},
        {"", year, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Version.toStdString());
        Dlg->Messages.clear();
        TformDbVersion dialog(*window);
        // Set before the dialog is shown, so an incorrect version is reported at this point and
        // the fields are filled when they appear.
        dialog.SetDbVersion(c.Version);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Set database version");
        EXPECT_EQ(dialog.grpVersion->title(), "Version");
        // The current year is the highest that can be chosen, so the expected value is taken from
        // the clock and not written out.
        EXPECT_EQ(dialog.speYear->maximum(), year);
        EXPECT_EQ(dialog.speRelease->maximum(), 100);
        EXPECT_EQ(dialog.speYear->value(), c.Year);
        EXPECT_EQ(dialog.speRelease->value(), c.Release);
        EXPECT_EQ(Dlg->Texts(), c.Messages);
    }
}

TEST_F(DatabaseFilesTest, DatabaseVersionIsSavedRemovedAndShownInTheCaption)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    const QString path = DbFolder + "Alps.db";
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    EXPECT_EQ(window->DbVersion(), "");

    // Save stores "<year>.<release>"; the caption carries it from the next opening on.
    WhenModal<TformDbVersion>([](TformDbVersion& dialog) {
        dialog.speYear->setValue(2023);
        dialog.speRelease->setValue(4);
        QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    });
    window->SetDatabaseVersion();
    EXPECT_EQ(window->Db().GetMetadataValue("_DBVERSION"), "2023.4");
    // DbVersion() puts a hyphen before the stored value so that it can follow the database name in
    // the caption, as in "Alps-2023.4"; with no version it is empty and the name stands alone.
    EXPECT_EQ(window->DbVersion(), "-2023.4");
    // Saving leaves the caption as it was, so the database is reopened before the title is
    // compared.
    window->ReopenDatabase();
    EXPECT_EQ(window->windowTitle(), "Reridure 2.5.1 (x86) - Alps-2023.4 [International database]");

    // Close stores nothing; the dialog showed the stored version.
    int shownYear = 0;
    WhenModal<TformDbVersion>([&](TformDbVersion& dialog) {
        shownYear = dialog.speYear->value();
        // A value that differs from the stored one, so that "Close" would be caught if it saved.
        dialog.speYear->setValue(2020);
        QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
    });
    window->SetDatabaseVersion();
    // Starts at 0 and becomes 2023 only if the handler ran and the dialog was filled from the
    // stored version.
    EXPECT_EQ(shownYear, 2023);
    EXPECT_EQ(window->Db().GetMetadataValue("_DBVERSION"), "2023.4");

    // Removing stores an empty version at once.
    WhenModal<TformDbVersion>(
        [](TformDbVersion& dialog) { QTest::mouseClick(dialog.btnRemove, Qt::LeftButton); });
    // The handler presses "Remove" and not "Save", so the version has to be cleared by that button
    // alone.
    window->SetDatabaseVersion();
    EXPECT_EQ(window->DbVersion(), "");
    // Closed first, so that the value is read from the file and not from the window's own
    // connection.
    window->Db().Close();
    EXPECT_EQ(FileMetadata(path, "_DBVERSION"), "");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

}  // namespace
