// Opening databases in the main window: private and shared ones, the login with its roles and
// remembered password, reopening with the roles kept, the flavour flags and index pictures,
// protecting and unprotecting with the administrator password, optimising and reindexing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/crypt/DataProtection.h"
#include "platform/fs/FileSystem.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/settings/IniStore.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/Forms/LoginForm.h"
#include "support/UserInput.h"

namespace {

using shelltest::Administrator;
using shelltest::Editor;
using shelltest::Manager;
using shelltest::RejectModal;
using shelltest::WhenModal;

// These texts are compared in full with the recorded messages, so a change of wording in the
// program has to be repeated here. This one answers both a profile the account may not use and a
// wrong password.
const QString WrongLogin = "You selected a wrong profile or entered a wrong password";
const QString NotAdministrator = "You are not identified as Administrator";
const QString ProtectRefused = "A valid password is required to protect or unprotect a database";
const QString UnprotectQuestion = "Are you sure you want to unprotect the database?";

// The helpers drive the window through its index tree, whose top-level nodes carry the database
// names in upper case.
class OpenDatabaseTest : public shelltest::DatabaseWindowCase {
protected:
    void Open(TformMain& window, const QString& name)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so callers check the
        // roles or the open state themselves.
        const QModelIndex node = Top(name);
        ASSERT_TRUE(node.isValid()) << name.toStdString();
        window.FocusIndexNode(node);
        window.OpenDatabase(Tree->NodeData(node), false);
    }

    QString Caption(TformMain& window) { return window.windowTitle(); }

    // The names of the commands enabled now.
    static QStringList EnabledCommands(const TformMain& window)
    {
        QStringList names;
        // Names are gathered in table order, so two lists taken at different times can be compared
        // directly with ==.
        for (const TCommandEntry& entry : CommandTable::Commands())
            if (window.Action(entry.Name)->isEnabled()) names << entry.Name;
        return names;
    }
};

TEST_F(OpenDatabaseTest, PrivateDatabaseOpensByEnterWithAllRolesItsIndexCaptionAndStatus)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // Both entries are written before the window exists. The version "2" comes back as "-2", in
    // DbVersion and behind the name in the caption: "Alps-2".
    SetFileMetadata(DbFolder + "Alps.db", "_DBVERSION", "2");
    SetFileMetadata(DbFolder + "Alps.db", "_LAST_UPDATED", "Last updated by someone on 1/2/2024");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    // The key goes to the tree itself and not through Open, so this covers the keyboard path. It
    // acts on the focused node, hence the focus call before it.
    QTest::keyClick(Tree, Qt::Key_Return);

    ASSERT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(Roles(*window), "VEM");
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    EXPECT_FALSE(window->IsShared());
    EXPECT_EQ(Caption(*window), "Reridure 2.5.1 (x86) - Alps-2 [International database]");
    EXPECT_EQ(window->DbVersion(), "-2");
    // The index lies under the database node, which keeps the focus, all expanded.
    ASSERT_GT(ChildCount("ALPS"), 0);
    // Compares the node data itself, not just a name: filling in the index must not move the focus
    // to one of the new child nodes.
    EXPECT_EQ(window->CurrentIndexData(), TopData("ALPS"));
    EXPECT_TRUE(Tree->isExpanded(Top("ALPS")));
    EXPECT_TRUE(Top("ALPS").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(window->findChild<QLabel*>("statusSelectedObservations")->text(),
              "Selected plot observations: 0");
    EXPECT_EQ(window->findChild<QLabel*>("StatusLastUpdated")->text(),
              "Last updated by someone on 1/2/2024");
    EXPECT_EQ(window->findChild<QLabel*>("panelSelection")->text(),
              "2 datasets under active index node");
    // The profile box offers "Default" and the profiles; none is chosen yet.
    auto* profiles = window->findChild<QComboBox*>("cmxProfiles");
    ASSERT_GE(profiles->count(), 1);
    EXPECT_EQ(profiles->itemText(0), "Default");
    // This -1 is the data stored with the "Default" entry. The -1 expected from currentIndex is
    // Qt's value for no choice at all, so the two checks are independent.
    EXPECT_EQ(profiles->itemData(0).toInt(), -1);
    EXPECT_EQ(profiles->currentIndex(), -1);
    EXPECT_FALSE(window->findChild<QComboBox*>("cmxProjects")->isVisible());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Db().Close();
}

TEST_F(OpenDatabaseTest, SharedDatabaseGivesTheRolesOfTheProfileTheAccountAllows)
{
    Put(shelltest::Samples().Team, "Team.db");
    // An account may use a lower profile than its own, but not a higher one: Manager logs in as
    // editor and gets "VE", while Editor is refused as manager although "ed-pass" is right. Blanks
    // around the typed password do not count, as " man-pass " shows.
    const struct {
        shelltest::Account User;
        int Profile;
        QString Password;
        QString Roles;  // empty: the login is refused
    } cases[] = {
        {Editor, TformLogin::ProfileGuest, "", "V"},
        {Editor, TformLogin::ProfileEditor, "ed-pass", "VE"},
        {Editor, TformLogin::ProfileManager, "ed-pass", ""},
        {Editor, TformLogin::ProfileEditor, "wrong", ""},
        {Manager, TformLogin::ProfileEditor, " man-pass ", "VE"},
        {Manager, TformLogin::ProfileManager, "man-pass", "VEM"},
        {Administrator, TformLogin::ProfileManager, "adm-pass", "VEM"},
    };
    auto window = Show();
    // The scan must have marked the node as protected, or the cases below would open it without
    // the login they are about.
    ASSERT_TRUE(TopData("TEAM")->IsProtected);
    // One window serves all cases, so a refused login also has to clear away what a successful
    // case before it left open.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.User.Name + " " + c.Password).toStdString());
        // Set before Open, because the login takes its account from this name.
        GeneralFunctions::testing::SetUserNameOverride(c.User.Name);
        Dlg->Messages.clear();
        bool stayedOpen = false;
        // This only prepares the answer; the dialog appears during Open. The flag is written then,
        // so it has to live until Open has returned.
        LogInWith(c.Profile, c.Password, &stayedOpen);
        Open(*window, "TEAM");
        EXPECT_EQ(Roles(*window), c.Roles);
        if (c.Roles.isEmpty()) {
            // The dialog stayed open with the warning; closing it leaves nothing open.
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(Dlg->Texts(), QStringList{WrongLogin});
            EXPECT_FALSE(window->Db().IsOpen());
            EXPECT_EQ(ChildCount("TEAM"), 0);
        } else {
            EXPECT_FALSE(stayedOpen);
            EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
            EXPECT_TRUE(window->Db().IsOpen());
            EXPECT_EQ(window->CurrentDatabase(), "TEAM");
            EXPECT_TRUE(window->IsShared());
            EXPECT_GT(ChildCount("TEAM"), 0);
        }
    }
    window->Db().Close();
}

TEST_F(OpenDatabaseTest, LoginRemembersPasswordProtectedAndProfileAndLogsInOnEnterRelease)
{
    GeneralFunctions::testing::SetUserNameOverride(Manager.Name);
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    // Both login dialogs below work on this one store, which is how the second can start from what
    // the first saved.
    settings::IniStore& registry = window->Registry();
    {
        // The block destroys the first dialog before the second is made, so nothing but the store
        // can carry the profile and password over.
        TformLogin login(registry, window->Db());
        login.show();
        EXPECT_EQ(login.windowTitle(), "Reridure3 login");
        EXPECT_EQ(login.edtUserName->text(), Manager.Name);
        EXPECT_TRUE(login.edtUserName->isReadOnly());
        EXPECT_EQ(login.edtPassword->echoMode(), QLineEdit::Password);
        // A first login: "Guest" without a password, which is not asked.
        EXPECT_EQ(login.cmxProfile->currentText(), "Guest");
        EXPECT_FALSE(login.edtPassword->isEnabled());
        login.cmxProfile->setCurrentIndex(TformLogin::ProfileManager);
        // The change made by code does not emit activated, and the password box is enabled in
        // answer to that signal.
        emit login.cmxProfile->activated(TformLogin::ProfileManager);
        EXPECT_TRUE(login.edtPassword->isEnabled());
        QTest::keyClicks(login.edtPassword, "man-pass");
        // Enter logs in on its release, once.
        QTest::keyClick(login.edtPassword, Qt::Key_Return);
        EXPECT_TRUE(login.Passed());
        EXPECT_FALSE(login.isVisible());
    }
    // The file is read from disk further down, so pending entries are written out first. Otherwise
    // the search for the plain password could pass on a file that does not hold the login yet.
    registry.Sync();
    // The default of -1 is no profile, so a missing entry fails here instead of passing for a
    // stored one.
    EXPECT_EQ(registry.ReadInteger("General", "Profile", -1), TformLogin::ProfileManager);
    EXPECT_TRUE(crypto::DataProtection::IsProtected(registry.ReadString("General", "Password")));
    QFile ini(registry.FileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the whole file, so a plain password under any other key would be
    // found as well.
    EXPECT_FALSE(ini.readAll().contains("man-pass"));

    // The next login starts from the last one; picking another profile empties the password.
    TformLogin again(registry, window->Db());
    again.show();
    EXPECT_EQ(again.cmxProfile->currentText(), "Manager");
    // The store holds only the protected form, so the plain text seen here proves that it can be
    // turned back.
    EXPECT_EQ(again.edtPassword->text(), "man-pass");
    again.cmxProfile->setCurrentIndex(TformLogin::ProfileGuest);
    emit again.cmxProfile->activated(TformLogin::ProfileGuest);
    EXPECT_TRUE(again.edtPassword->text().isEmpty());
    EXPECT_FALSE(again.edtPassword->isEnabled());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(OpenDatabaseTest, ReopeningKeepsTheLoginRolesAndAnotherDatabaseGetsAllRoles)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Team, "Team.db");
    auto window = Show();

    LogInWith(TformLogin::ProfileGuest, "");
    Open(*window, "TEAM");
    ASSERT_EQ(Roles(*window), "V");
    // Reopening asks for no login.
    {
        // Rejects a login that appears and counts it, so an unwanted dialog shows up as a failed
        // count and does not block the test. The block ends its effect before the real login
        // further down.
        RejectModal<TformLogin> logins;
        window->ReopenDatabase();
        EXPECT_EQ(logins.Count, 0);
    }
    EXPECT_EQ(Roles(*window), "V");
    EXPECT_EQ(window->CurrentDatabase(), "TEAM");
    EXPECT_GT(ChildCount("TEAM"), 0);

    // A private database after it: every role; the shared one's subtree goes.
    Open(*window, "ALPS");
    // The guest login gave only "V", so the full set shows that roles are not carried over to
    // another database.
    EXPECT_EQ(Roles(*window), "VEM");
    EXPECT_EQ(ChildCount("TEAM"), 0);
    EXPECT_GT(ChildCount("ALPS"), 0);

    // The shared one again asks for a new login.
    LogInWith(TformLogin::ProfileEditor, "ed-pass");
    Open(*window, "TEAM");
    EXPECT_EQ(Roles(*window), "VE");
    EXPECT_EQ(ChildCount("ALPS"), 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Db().Close();
}

TEST_F(OpenDatabaseTest, FlavourFlagsAndIndexPictureFollowTheDatabaseName)
{
    // The marks stand at the start or inside of the file name and in mixed case. The flags and the
    // picture are separate results: "european_archive.db" gets the EVA picture while IsEVADb stays
    // false, and "Ava_plots.db" sets a flag but has no picture.
    const struct {
        QString File;
        bool sPlot, AVA, Tarnel;
        QString Picture;
    } cases[] = {
        {"splot_europe.db", true, false, false, "SPLOT"},
        {"european_archive.db", false, false, false, "EVA"},
        {"Circummed_flora.db", false, false, false, "CIRCUMMED"},
        {"Ava_plots.db", false, true, false, ""},
        {"old_Dunmarrow.db", false, false, true, ""},
        {"Alps.db", false, false, false, ""},
    };
    // All files are copies of one sample, so differences between the cases can come from the name
    // alone.
    for (const auto& c : cases) Put(shelltest::Samples().Alps, c.File);
    auto window = Show();
    // A fixed size makes the two grabbed images comparable and large enough for the corner cut out
    // below.
    window->resize(1000, 700);
    QImage plain;
    QImage withPicture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        // The node name is the file name without its ending, in upper case: "splot_europe.db" is
        // found as "SPLOT_EUROPE".
        Open(*window, QFileInfo(c.File).completeBaseName().toUpper());
        EXPECT_EQ(window->IssPlotDb(), c.sPlot);
        EXPECT_EQ(window->IsAVADb(), c.AVA);
        EXPECT_EQ(window->IsTarnelDb(), c.Tarnel);
        EXPECT_FALSE(window->IsEVADb());
        EXPECT_EQ(Tree->BackgroundPicture(), c.Picture);
        // Leaves just the top-level rows, so that the rows of an open index do not reach into the
        // corner that is compared.
        Tree->collapseAll();
        const QImage image = Tree->viewport()->grab().toImage();
        if (c.Picture == "EVA") withPicture = image;
        // "Alps.db" has no picture and comes last, so this image is also taken after databases
        // with one: a picture left behind would spoil the comparison.
        if (c.File == "Alps.db") plain = image;
    }
    // The picture is drawn: the lower right corner differs from a tree without one.
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(plain.size(), withPicture.size());
    // A square of 140 pixels that keeps 10 pixels away from the right and lower edges. In a
    // viewport of 800 by 600 it covers x 650 to 789 and y 450 to 589.
    const QRect corner(plain.width() - 150, plain.height() - 150, 140, 140);
    EXPECT_NE(plain.copy(corner), withPicture.copy(corner));
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Db().Close();
}

TEST_F(OpenDatabaseTest, ProtectAndUnprotectNeedTheAdministratorPassword)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    const QString path = DbFolder + "Alps.db";
    auto window = Show();

    // Not an administrator: refused before any password is asked.
    Open(*window, "ALPS");
    window->ToggleProtection();
    EXPECT_EQ(Dlg->Texts(), QStringList{NotAdministrator});
    // Password prompts are recorded among the questions too, so an empty list proves that the
    // refusal came first.
    EXPECT_TRUE(Dlg->Questions.isEmpty());
    EXPECT_TRUE(window->Db().IsOpen());

    // A wrong password changes nothing.
    GeneralFunctions::testing::SetUserNameOverride(Administrator.Name);
    Dlg->Messages.clear();
    // Answers are queued ahead, because the prompt takes its input while ToggleProtection runs.
    Dlg->Inputs.enqueue("first");
    window->ToggleProtection();
    EXPECT_EQ(Dlg->Texts(), QStringList{ProtectRefused});
    EXPECT_EQ(Dlg->InputCaptions, QStringList{"Administrator password"});
    EXPECT_EQ(Dlg->Questions, QStringList{"Enter Administrator password"});
    EXPECT_EQ(Dlg->InputMasked, QList<bool>{true});
    // The mark is read from the file itself, so the window lets go of the database first.
    window->Db().Close();
    // Not equal to "TRUE" also accepts a file without any such entry, as one never protected may
    // be.
    EXPECT_NE(FileMetadata(path, "_SHARED"), "TRUE");

    // The right one protects, and the folder scan shows the mark.
    Open(*window, "ALPS");
    Dlg->Messages.clear();
    Dlg->Inputs.enqueue("adm-pass");
    window->ToggleProtection();
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // A successful toggle closes the database, whereas the refused ones above left it open.
    EXPECT_FALSE(window->Db().IsOpen());
    EXPECT_TRUE(window->CurrentDatabase().isEmpty());
    EXPECT_EQ(FileMetadata(path, "_SHARED"), "TRUE");
    ASSERT_TRUE(Top("ALPS").isValid());
    EXPECT_TRUE(TopData("ALPS")->IsProtected);

    // Unprotecting asks first; No keeps the mark, Yes and the password clear it.
    LogInWith(TformLogin::ProfileManager, "adm-pass");
    Open(*window, "ALPS");
    ASSERT_EQ(Roles(*window), "VEM");
    Dlg->Questions.clear();
    // No password is queued here, since the answer No has to end the action before the prompt; the
    // single recorded question confirms it.
    Dlg->Answers.enqueue(ui::Answer::No);
    window->ToggleProtection();
    EXPECT_EQ(Dlg->Questions, QStringList{UnprotectQuestion});
    EXPECT_TRUE(window->Db().IsOpen());
    Dlg->Questions.clear();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->Inputs.enqueue("adm-pass");
    window->ToggleProtection();
    // The order matters: the confirmation comes first, then the password.
    EXPECT_EQ(Dlg->Questions, (QStringList{UnprotectQuestion, "Enter Administrator password"}));
    // Unprotecting writes "FALSE" and does not remove the entry, so the exact value is checked
    // here.
    EXPECT_EQ(FileMetadata(path, "_SHARED"), "FALSE");
    EXPECT_FALSE(TopData("ALPS")->IsProtected);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(OpenDatabaseTest, AdministratorPasswordCheck)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    // Made with the program's own function, so the test does not depend on how a credential is
    // laid out.
    const QString credential = TmodDb::HashPassword("secret");
    // The comparison is case-sensitive: "Secret" fails against "secret". A wrong password brings
    // up the message passed in, while a cancelled prompt fails without one, so callers cannot tell
    // the two apart by the result.
    const struct {
        QString Credential;
        QString Entered;
        bool Passes;
        QStringList Messages;
    } cases[] = {
        {credential, "secret", true, {}},
        {credential, "Secret", false, {"Invalid password"}},
        {credential, "", false, {"Invalid password"}},
        {"", "", false, {"Invalid password"}},  // no credential never matches
        {credential, "\x1b", false, {}},        // cancelled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entered.toStdString());
        Dlg->Messages.clear();
        Dlg->Inputs.enqueue(c.Entered);
        EXPECT_EQ(window->CheckAdminPassword(c.Credential, "Invalid password"), c.Passes);
        EXPECT_EQ(Dlg->Texts(), c.Messages);
    }
}

TEST_F(OpenDatabaseTest, OptimiseAndReindexReopenWithTheRolesOfTheLogin)
{
    Put(shelltest::Samples().Team, "Team.db");
    auto window = Show();
    LogInWith(TformLogin::ProfileEditor, "ed-pass");
    Open(*window, "TEAM");
    ASSERT_EQ(Roles(*window), "VE");

    // Created after the real login and kept to the end of the test, so it counts logins over the
    // optimising and the reindexing together.
    RejectModal<TformLogin> logins;
    Dlg->Answers.enqueue(ui::Answer::No);
    window->OptimiseDatabase();
    // Checked before the second call, which would add the same question again.
    EXPECT_EQ(Dlg->Questions, QStringList{"Optimising the database may take a couple of minutes, "
                                          "do you want to continue?"});
    Dlg->Answers.enqueue(ui::Answer::Yes);
    window->OptimiseDatabase();
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(Roles(*window), "VE");
    EXPECT_GT(ChildCount("TEAM"), 0);

    // No answer is queued for this, as reindexing starts without a question.
    window->ReindexDatabase();
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(Roles(*window), "VE");
    EXPECT_EQ(window->CurrentDatabase(), "TEAM");
    EXPECT_GT(ChildCount("TEAM"), 0);
    EXPECT_EQ(logins.Count, 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Db().Close();
}

// Two database folders may each hold a database of one name: reopening, also after a backup,
// opens the file that was open, never the first one of that name.
TEST_F(OpenDatabaseTest, ReopeningOpensTheFileThatWasOpenWhereTwoFoldersHoldItsName)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // Removes the extra file in its destructor, so it also goes when an ASSERT leaves the test
    // early.
    struct Copy {
        QString Path;
        ~Copy() { QFile::remove(Path); }
    } other{AdminFolder() + "Alps.db"};
    // QFile::copy does not overwrite and returns false if the target exists, so a leftover file
    // stops the test here.
    ASSERT_TRUE(QFile::copy(shelltest::Samples().Alps, other.Path));
    auto window = Show();
    // Both nodes are called "ALPS", so a lookup by name could not tell them apart; the path can.
    // Without a match it gives an invalid index, which the loop checks for.
    auto nodeOf = [this](const QString& path) {
        for (const QModelIndex& index : Tree->DatabaseNodes())
            if (fs::NormalisedPath(Tree->NodeData(index)->DatabasePath) == path) return index;
        return QModelIndex();
    };
    // Paths are normalised on both sides of the comparisons, so two spellings of one path do not
    // count as different files.
    auto openFile = [&] {
        return fs::NormalisedPath(window->Db().DBMain.DatabaseName()).toStdString();
    };
    const QStringList paths{fs::NormalisedPath(DbFolder + "Alps.db"),
                            fs::NormalisedPath(other.Path)};
    // Going through both files matters: one of them is not the first of its name, and only there
    // would reopening by name pick the wrong file.
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(nodeOf(path).isValid());
        EXPECT_EQ(Tree->NodeData(nodeOf(path))->Name, "ALPS");
        window->FocusIndexNode(nodeOf(path));
        window->OpenDatabase(Tree->NodeData(nodeOf(path)), false);
        ASSERT_EQ(openFile(), path.toStdString());

        window->ReindexDatabase();
        EXPECT_TRUE(window->Db().IsOpen());
        EXPECT_EQ(openFile(), path.toStdString());

        // The index keeps the archives apart, "Alps 0.7z" and "Alps 1.7z", so the second backup
        // does not meet the file of the first.
        const QString archive =
            Tmp.File("backups/Alps " + QString::number(paths.indexOf(path)) + ".7z");
        Dlg->FileNames.enqueue(archive);
        window->BackupDatabase(path);
        EXPECT_EQ(Dlg->Texts(), QStringList{"Compressed database stored as '" + archive + "'"});
        // Cleared for the next round, whose check expects the message of its own backup alone.
        Dlg->Messages.clear();
        EXPECT_TRUE(window->Db().IsOpen());
        EXPECT_EQ(openFile(), path.toStdString());
    }
    window->Db().Close();
}

// While a database is opened, the windows are painted now and then. A double-click on another
// database that arrives once the file is open but before the window shows it (the user
// clicking on while a large database opens) would open that one under the first: the window
// would then name the first database and show and change the other. It is refused, and the
// next double-click opens the other database.
TEST_F(OpenDatabaseTest, AClickOnAnotherDatabaseWhileOneOpensIsRefused)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Alps, "Other.db");
    auto window = Show();
    // The position is worked out at the time of the click, because the rows move when an index is
    // filled in or taken away above them.
    const auto doubleClick = [&](const QString& name) {
        testsupport::UserDoubleClick(Tree->viewport(), Tree->visualRect(Top(name)).center());
    };
    const auto openFile = [&] {
        return window->Db().IsOpen() ? QFileInfo(window->Db().DBMain.DatabaseName()).fileName()
                                     : QString();
    };
    // Once the file is open and the window does not show it yet, the user double-clicks the
    // other database.
    window->FocusIndexNode(Top("ALPS"));
    // The condition holds only in the gap that matters: the file is already Alps.db, but
    // CurrentDatabase does not say "ALPS" yet. The expected true guards against a run in which
    // that moment never came and nothing was clicked.
    EXPECT_TRUE(testsupport::ClickOnceDuring(
        [&] { window->OpenDatabase(Tree->NodeData(Top("ALPS")), false); },
        [&] { return openFile() == "Alps.db" && window->CurrentDatabase() != "ALPS"; },
        [&] { doubleClick("OTHER"); }));
    // Name and file are checked as a pair, since the danger is that they disagree.
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    EXPECT_EQ(openFile(), "Alps.db");
    // The same click now works, which also shows that the refused one was aimed at the right node.
    doubleClick("OTHER");
    EXPECT_EQ(window->CurrentDatabase(), "OTHER");
    EXPECT_EQ(openFile(), "Other.db");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// A database that does not open after another one was open (its login refused, its file gone
// since the scan) leaves the window as with no database open: the one open before shows
// nothing of itself any more, and reopening opens nothing. That one opens again as before.
TEST_F(OpenDatabaseTest, ADatabaseThatDoesNotOpenAfterAnotherLeavesNoneOpen)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Team, "Team.db");
    Put(shelltest::Samples().Alps, "Beech.db");
    SetFileMetadata(DbFolder + "Alps.db", "_LAST_UPDATED", "Last updated by someone on 1/2/2024");
    // A rejected login is the user's own choice and gives no message; a missing file is noticed
    // without asking for a login and gives one.
    const struct {
        const char* Case;
        QString Database;
        bool RemoveFile;
        int Logins;
        QStringList Messages;
    } cases[] = {
        {"login refused", "TEAM", false, 1, {}},
        {"file gone",
         "BEECH",
         true,
         0,
         {"Unable to open the plot database\nFile not found: " + DbFolder + "Beech.db"}},
    };
    auto window = Show();
    const QString noneCaption = "Reridure 2.5.1 (x86)";
    ASSERT_EQ(Caption(*window), noneCaption);
    // Taken before anything was opened, as the measure for the state after a failed open.
    const QStringList noneEnabled = EnabledCommands(*window);
    auto* lastUpdated = window->findChild<QLabel*>("StatusLastUpdated");
    auto* selection = window->findChild<QLabel*>("panelSelection");
    ASSERT_EQ(selection->text(), "3 databases");
    auto* profiles = window->findChild<QComboBox*>("cmxProfiles");
    ASSERT_NE(profiles, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        Open(*window, "ALPS");
        ASSERT_TRUE(window->Db().IsOpen());
        // These checks make sure that ALPS really filled the window; otherwise finding it empty
        // later would prove nothing.
        ASSERT_GT(ChildCount("ALPS"), 0);
        ASSERT_NE(EnabledCommands(*window), noneEnabled);
        ASSERT_EQ(lastUpdated->text(), "Last updated by someone on 1/2/2024");
        ASSERT_GT(profiles->count(), 0);
        Dlg->Messages.clear();
        // Removed only after the scan, so the node is still in the tree and can be opened. This is
        // also why the panel goes on showing "3 databases".
        if (c.RemoveFile) {
            ASSERT_TRUE(QFile::remove(DbFolder + "Beech.db"));
        }
        {
            RejectModal<TformLogin> logins;
            Open(*window, c.Database);
            EXPECT_EQ(logins.Count, c.Logins);
        }
        EXPECT_EQ(Dlg->Texts(), c.Messages);
        EXPECT_FALSE(window->Db().IsOpen());
        EXPECT_EQ(Caption(*window), noneCaption);
        EXPECT_EQ(window->CurrentDatabase(), "");
        EXPECT_FALSE(window->IsShared());
        EXPECT_EQ(Roles(*window), "");
        EXPECT_EQ(ChildCount("ALPS"), 0);
        EXPECT_EQ(ChildCount(c.Database), 0);
        // The focus stays on the database that was asked for, although it did not open.
        EXPECT_EQ(window->CurrentIndexData(), TopData(c.Database));
        EXPECT_EQ(EnabledCommands(*window), noneEnabled);
        EXPECT_EQ(lastUpdated->text(), "");
        EXPECT_EQ(selection->text(), "3 databases");
        EXPECT_EQ(profiles->count(), 0);
        EXPECT_FALSE(profiles->isEnabled());
        {
            // With nothing open there is nothing to reopen: neither a login nor the index of ALPS
            // may come back.
            RejectModal<TformLogin> logins;
            window->ReopenDatabase();
            EXPECT_EQ(logins.Count, 0);
        }
        EXPECT_FALSE(window->Db().IsOpen());
        EXPECT_EQ(ChildCount("ALPS"), 0);
    }
    Dlg->Messages.clear();
    Open(*window, "ALPS");
    EXPECT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    EXPECT_EQ(Roles(*window), "VEM");
    // No version entry was written for this file, so the caption has no "-2" behind the name as in
    // the first test.
    EXPECT_EQ(Caption(*window), "Reridure 2.5.1 (x86) - Alps [International database]");
    EXPECT_GT(ChildCount("ALPS"), 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Db().Close();
}

// The flavour of the database open before goes with it: a failed open after an sPlot database
// leaves no sPlot flavour behind.
TEST_F(OpenDatabaseTest, AFailedOpenAfterAFlavouredDatabaseLeavesNoFlavour)
{
    // The content is that of Alps; the file name alone makes it an sPlot database.
    Put(shelltest::Samples().Alps, "sPlot.db");
    Put(shelltest::Samples().Alps, "Beech.db");
    auto window = Show();
    Open(*window, "SPLOT");
    ASSERT_TRUE(window->Db().IsOpen());
    ASSERT_TRUE(window->IssPlotDb());
    // The window has scanned the folder by now, so BEECH still has a node and the open fails at
    // the missing file.
    ASSERT_TRUE(QFile::remove(DbFolder + "Beech.db"));
    Open(*window, "BEECH");
    EXPECT_FALSE(window->Db().IsOpen());
    EXPECT_FALSE(window->IssPlotDb());
}

// The private and the shared database folder each hold a database of one name: the index
// shows under the node of the open file only, and the other node stays, without one.
TEST_F(OpenDatabaseTest, OfTwoDatabasesOfOneNameOnlyTheOpenFileShowsItsIndex)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    struct SharedCopy {
        QString Path;
        ~SharedCopy() { QFile::remove(Path); }
    } shared{AdminFolder() + "Alps.db"};
    // A copy of the protected sample under the private one's name, so IsShared can tell which of
    // the two is open.
    ASSERT_TRUE(QFile::copy(shelltest::Samples().Team, shared.Path));
    // QFile::copy takes over the permissions of the source. Setting them here keeps the copy
    // readable and writable whatever the sample file has.
    QFile::setPermissions(shared.Path, QFile::ReadOwner | QFile::WriteOwner);
    auto window = Show();
    const auto nodeOfFile = [this](const QString& path) {
        for (const QModelIndex& index : Tree->DatabaseNodes())
            if (fs::NormalisedPath(Tree->NodeData(index)->DatabasePath) == fs::NormalisedPath(path))
                return index;
        return QModelIndex();
    };
    // Plain indexes are kept across several opens. That holds because opening changes the rows
    // below the two nodes, not the nodes themselves.
    const QModelIndex privateNode = nodeOfFile(DbFolder + "Alps.db");
    const QModelIndex sharedNode = nodeOfFile(shared.Path);
    ASSERT_TRUE(privateNode.isValid());
    ASSERT_TRUE(sharedNode.isValid());
    ASSERT_EQ(Tree->NodeData(sharedNode)->Name, "ALPS");
    const auto open = [&](const QModelIndex& node) {
        window->FocusIndexNode(node);
        window->OpenDatabase(Tree->NodeData(node), false);
    };
    const auto rows = [&](const QModelIndex& node) { return Tree->Model().rowCount(node); };

    open(privateNode);
    ASSERT_TRUE(window->Db().IsOpen());
    // The number serves as the measure for both files: the index of the shared one is expected to
    // have as many top rows.
    const int indexRows = rows(privateNode);
    ASSERT_GT(indexRows, 0);
    // Only the shared file asks for a login, so one is prepared here and none before going back to
    // the private node.
    LogInWith(TformLogin::ProfileGuest, "");
    open(sharedNode);
    ASSERT_TRUE(window->IsShared());
    EXPECT_EQ(rows(sharedNode), indexRows);
    EXPECT_EQ(rows(privateNode), 0);
    open(privateNode);
    EXPECT_FALSE(window->IsShared());
    EXPECT_EQ(rows(privateNode), indexRows);
    EXPECT_EQ(rows(sharedNode), 0);
    // Both nodes stay what the scan made them.
    EXPECT_EQ(Tree->Model().rowCount(), 3);
    EXPECT_EQ(Tree->NodeData(privateNode)->Name, "ALPS");
    EXPECT_EQ(Tree->NodeData(sharedNode)->Name, "ALPS");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Db().Close();
}

}  // namespace

TEST_F(OpenDatabaseTest, AFileThatIsNoProjectDatabaseIsRefusedUntouchedAndTheOpenOneStays)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // A SQLite file of another program: a database, but without the plot tables.
    const QString other = DbFolder + "Other.db";
    {
        // The block destroys this connection before the file is read below as the reference for
        // its bytes.
        TDISQLite3Database db(other);
        db.CreateDatabase();
        db.Execute("CREATE TABLE Notes (Text TEXT)");
    }
    // The cases fail at different depths: no content, content that is not SQLite, and a real
    // SQLite file that lacks a needed table. "Empty" is written with zero bytes, while "Other"
    // keeps the file made above.
    const struct {
        const char* Name;
        QByteArray Content;  // empty: the SQLite file made above
        QString Reason;
    } cases[] = {
        {"Empty", QByteArray(), "The file is empty."},
        {"Text", QByteArray("plot 1; plot 2\n"), "The file is no SQLite database."},
        {"Other", QByteArray(), "It has no table PlotObservations."},
    };
    for (const auto& c : cases) {
        const QString path = DbFolder + c.Name + ".db";
        // Writing here would destroy the SQLite file that the third case needs.
        if (QString(c.Name) != "Other") {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Content);
        }
    }
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    // Read before the window exists, so the bytes are those from before any attempt to open the
    // file.
    const QByteArray otherBytes = otherFile.readAll();
    otherFile.close();

    auto window = Show();
    Open(*window, "ALPS");
    ASSERT_TRUE(window->Db().IsOpen());
    // Kept for comparison: a refused file must leave the caption of ALPS as it was.
    const QString caption = Caption(*window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = DbFolder + c.Name + ".db";
        Dlg->Messages.clear();
        Open(*window, QString(c.Name).toUpper());
        // The message names the full path first and then the reason, so the three refusals can be
        // told apart.
        EXPECT_EQ(Dlg->Texts(),
                  QStringList{"'" + path + "' is not a project database.\n" + c.Reason});
        // Nothing written to the file, and the database open before is still the open one.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QString(c.Name) == "Other" ? otherBytes : c.Content);
        // SQLite puts a "-wal" file beside a database in write-ahead mode; one left here would
        // show that the refused file had been opened for work.
        EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
        EXPECT_EQ(Caption(*window), caption);
        // Unlike a refused login or a missing file, this refusal comes before the open database is
        // given up, so ALPS keeps its name, roles and connection through all three cases.
        EXPECT_EQ(window->CurrentDatabase(), "ALPS");
        EXPECT_EQ(Roles(*window), "VEM");
        EXPECT_TRUE(window->Db().IsOpen());
    }
}
