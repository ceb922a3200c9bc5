/*
 * Builds the databases, settings and accounts that tests of the main window run against, then
 * drives that window the way a user would. Costly files are made once per process by Samples and
 * AdminFolder; SetUp then writes the folder paths into a settings.ini that Show hands to the
 * window. Tests put files and settings in place first, call Show or ShowOpen, and trigger actions
 * through Run. Show also stores the tree that Top and ChildCount read. The remaining helpers open
 * the SQLite files directly, to prepare or check contents without going through the window.
 */
#include "DatabaseWindowCase.h"

#include <sodium.h>

#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/Forms/LoginForm.h"
#include "support/FakeMainWindow.h"
#include "support/Fixtures.h"

namespace shelltest {

namespace {

// A credential as the module writes them, with the cheapest hashing the scheme allows.
QString CheapHash(const QString& password)
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    EXPECT_GE(sodium_init(), 0);
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(
        crypto_pwhash_str_alg(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13),
        0);
    // The hash is zero-terminated ASCII, so the conversion stops at its end and not at the full
    // buffer size.
    return QString::fromLatin1(out);
}

}  // namespace

const SampleFiles& Samples()
{
    // Declared before the paths so that the folder exists when they are built; being static, it
    // lasts until the process exits.
    static QTemporaryDir folder;
    static const SampleFiles files = [] {
        testsupport::DatabaseFixture fixture;
        SampleFiles made{folder.filePath("Alps.db"), folder.filePath("Team.db")};
        QFile::copy(fixture.NewDatabase("Alps.db", false), made.Alps);
        const QString team = fixture.NewDatabase("Team.db", false);
        fixture.Db().Open(team);
        fixture.Db().SetMetadataValue("_SHARED", "TRUE");
        // Closed before the copy, so the file on disk already holds the metadata just written.
        fixture.Db().Close();
        QFile::copy(team, made.Team);
        return made;
    }();
    return files;
}

// The folder is shared by every test in the process, so a change made to its databases stays
// visible to later tests. The returned path ends in a slash because callers append file names
// directly.
QString DatabaseWindowCase::AdminFolder()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        testsupport::PutAdminDatabase(folder.path());
        // A module on the folder encrypts the administration database and makes the user
        // database, which then gets the accounts.
        testsupport::FakeMainWindow fake;
        fake.Registry().WriteString("General", "PrivateDatabaseFolder", folder.path() + "/");
        TmodDb& db = fake.CreateDb();
        db.OpenUsers();
        auto st = db.DBUsers.Prepare(
            "INSERT INTO users (UserProfileID, Username, Password) VALUES (?, ?, ?)");
        for (const Account& a : {Editor, Manager, Administrator}) {
            st->Bind_Int(1, a.Level);
            st->Bind_Str(2, a.Name);
            st->Bind_Str(3, CheapHash(a.Password));
            st->StepAndReset();
        }
        // The statement is released first, so none is still outstanding on the users database when
        // it closes.
        st.reset();
        db.CloseUsers();
        fake.DestroyDb();
        return true;
    }();
    Q_UNUSED(made);
    return folder.path() + "/";
}

void DatabaseWindowCase::SetUp()
{
    Samples();
    AdminFolder();
    DbFolder = Tmp.MakeDir("dbs");
    SelectionsFolder = Tmp.MakeDir("selections");
    Set("PrivateDatabaseFolder", DbFolder);
    Set("SharedDatabaseFolder", AdminFolder());
    Set("DbSelectionsFolder", SelectionsFolder);
    Set("BackupDatabaseFolder", Tmp.MakeDir("backups"));
    Set("ProxyFolder", Tmp.MakeDir("proxy"));
    Set("MapsFolder", Tmp.MakeDir("maps"));
    GeneralFunctions::testing::SetUserNameOverride(Editor.Name);
}

void DatabaseWindowCase::TearDown()
{
    GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
}

// Each call opens, writes and syncs its own store, so the value is in the file before a window
// reads it. Values meant for startup must be set before Show.
void DatabaseWindowCase::Set(const QString& key, const QString& value)
{
    settings::IniStore store(Tmp.File("settings.ini"));
    store.WriteString("General", key, value);
    store.Sync();
}

// The name includes its extension, unlike in ExecIn. QFile::copy never overwrites, so putting the
// same name twice fails the assertion.
void DatabaseWindowCase::Put(const QString& source, const QString& name)
{
    ASSERT_TRUE(QFile::copy(source, DbFolder + name)) << name.toStdString();
    // The copy takes over the source's permissions; this makes it writable whatever those were.
    QFile::setPermissions(DbFolder + name, QFile::ReadOwner | QFile::WriteOwner);
}

// The handler captures the stayedOpen pointer, not the flag, so the caller's variable must live
// until the dialog has been handled.
void DatabaseWindowCase::LogInWith(int profile, const QString& password, bool* stayedOpen)
{
    WhenModal<TformLogin>([=](TformLogin& login) {
        login.cmxProfile->setCurrentIndex(profile);
        // Changing the index from code does not emit activated, which Qt reserves for a user's
        // choice, so it is emitted by hand.
        emit login.cmxProfile->activated(profile);
        QTest::keyClicks(login.edtPassword, password);
        QTest::mouseClick(login.btnLogin, Qt::LeftButton);
        if (stayedOpen) *stayedOpen = login.isVisible();
    });
}

std::unique_ptr<TformMain> DatabaseWindowCase::Show(const QStringList& arguments)
{
    TformMain::TStartup startup;
    startup.Arguments = arguments;
    startup.SettingsFile = Tmp.File("settings.ini");
    startup.ApplicationFolder = Tmp.MakeDir("app");
    startup.FileVersion = "2.5.1.0";
    // Online is read at each probe, so a test can change it while the window is up. The window
    // must not outlive this object.
    startup.ConnectionProbe = [this] { return Online; };
    auto window = std::make_unique<TformMain>(startup);
    window->show();
    Tree = window->findChild<TIndexTree*>("VTIndex");
    return window;
}

std::unique_ptr<TformMain> DatabaseWindowCase::ShowOpen(const QString& name,
                                                        const TArrayOfInt64& ids)
{
    auto window = Show();
    // Top compares names exactly, so "Alps" is looked up as "ALPS". The name is given without
    // extension.
    window->FocusIndexNode(Top(name.toUpper()));
    window->OpenDatabase();
    EXPECT_TRUE(window->Db().IsOpen());
    if (!ids.empty()) window->Db().TempAddPlotObservationIDs(ids, true);
    window->UpdateStatusSelectedObservations();
    return window;
}

// Refreshes the action states first, then refuses to trigger an action a user could not reach. The
// assertion leaves only this method; the calling test carries on.
void DatabaseWindowCase::Run(TformMain& window, const char* action)
{
    window.UpdateActions();
    QAction* a = window.Action(action);
    ASSERT_TRUE(a->isVisible() && a->isEnabled()) << action;
    a->trigger();
}

void DatabaseWindowCase::ExecIn(const QString& name, const QString& sql) const
{
    TDISQLite3Database db(DbFolder + name + ".db");
    db.Open();
    db.Execute(sql);
}

QModelIndex DatabaseWindowCase::Top(const QString& name) const
{
    for (int row = 0; row < Tree->Model().rowCount(); ++row)
        if (Tree->NodeData(Tree->Model().index(row, 0))->Name == name)
            return Tree->Model().index(row, 0);
    return {};
}

int DatabaseWindowCase::ChildCount(const QString& name) const
{
    const QModelIndex node = Top(name);
    // An invalid index stands for the root, whose row count would be the number of top-level
    // nodes. Returning -1 keeps a missing node apart from one with no children.
    return node.isValid() ? Tree->Model().rowCount(node) : -1;
}

// The letters come in a fixed order, so a set of viewer and editor always reads "VE" and can be
// compared as text.
QString DatabaseWindowCase::Roles(const TformMain& window)
{
    const TSetOfAccessRoles roles = window.AccessRoles();
    QString letters;
    if (roles.Contains(arViewer)) letters += 'V';
    if (roles.Contains(arEditor)) letters += 'E';
    if (roles.Contains(arManager)) letters += 'M';
    if (roles.Contains(arAdministrator)) letters += 'A';
    return letters;
}

QString DatabaseWindowCase::FileMetadata(const QString& path, const QString& key)
{
    TDISQLite3Database db(path);
    db.Open();
    auto st = db.Prepare("SELECT Value FROM Metadata WHERE Key = ?");
    st->Bind_Str(1, key);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString();
}

void DatabaseWindowCase::SetFileMetadata(const QString& path, const QString& key,
                                         const QString& value)
{
    TDISQLite3Database db(path);
    db.Open();
    auto st = db.Prepare("INSERT OR REPLACE INTO Metadata VALUES (?, ?)");
    st->Bind_Str(1, key);
    st->Bind_Str(2, value);
    st->Step();
}

// Leaves the file with a write-ahead log beside it holding the effect of sql, which the main file
// itself lacks. The log is produced on a copy with identical pages, so it fits the original.
// Neither the scratch copy nor the log may exist beforehand.
void DatabaseWindowCase::LeaveLog(const QString& file, const QString& sql, const QString& scratch)
{
    {
        TDISQLite3Database db(file);
        db.Open();
        db.Execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
    const QString copy = scratch + "/logged.db";
    ASSERT_TRUE(QFile::copy(file, copy));
    TDISQLite3Database db(copy);
    db.Open();
    // Without this, a large enough change would be checkpointed into the copy's main file.
    db.Execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    db.Execute(sql);
    // Copied while the connection is still open, because closing the last one checkpoints the log
    // and deletes it.
    ASSERT_TRUE(QFile::copy(copy + "-wal", file + "-wal"));
}

void DatabaseWindowCase::PutSelection(const QString& database, const QString& set, int members)
{
    TDISQLite3Database db(SelectionsFile());
    if (!QFileInfo::exists(SelectionsFile())) {
        db.CreateDatabase();
        db.Execute(TmodDb::SelectionsDatabaseScript());
    } else {
        db.Open();
    }
    auto st = db.Prepare("INSERT INTO SelectionSets (DatabaseName, SelectionName) VALUES (?, ?)");
    st->Bind_Str(1, database);
    st->Bind_Str(2, set);
    st->Step();
    // Read before the member inserts, which would replace the last row ID.
    const qint64 id = db.LastInsertRowID();
    auto member = db.Prepare(
        "INSERT INTO PlotObservations (SelectionSetID, PlotObservationID) VALUES (?, ?)");
    // Members get the observation IDs 1 to members; 0 stores an empty set.
    for (int i = 1; i <= members; ++i) {
        member->Bind_Int64(1, id);
        member->Bind_Int64(2, i);
        member->StepAndReset();
    }
}

QStringList DatabaseWindowCase::StoredSelections() const
{
    QStringList sets;
    if (!QFileInfo::exists(SelectionsFile())) return sets;
    TDISQLite3Database db(SelectionsFile());
    db.Open();
    // Each entry reads like "Alps/North:3". The left join keeps sets without members, and COUNT on
    // the joined column gives them 0.
    auto st = db.Prepare(
        "SELECT s.DatabaseName, s.SelectionName, COUNT(p.PlotObservationID) FROM SelectionSets s "
        "LEFT JOIN PlotObservations p ON p.SelectionSetID = s.ID GROUP BY s.ID ORDER BY 1, 2");
    while (st->Step() == TDISQLite3Statement::StepRow)
        sets << st->Column_Str(0) + "/" + st->Column_Str(1) + ":" + st->Column_Str(2);
    return sets;
}

// Counts member rows whether or not their set still exists, so it reveals leftovers that
// StoredSelections cannot show. The selections file must already exist.
int DatabaseWindowCase::MemberRows() const
{
    TDISQLite3Database db(SelectionsFile());
    db.Open();
    auto st = db.Prepare("SELECT COUNT(*) FROM PlotObservations");
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int(0) : -1;
}

}  // namespace shelltest
