// The administration and user databases: encryption on first use, the user database
// made from the administration accounts, the login check, administrator credentials,
// code pages, e-mail templates, the database key and bad administration files.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/DbModule.h"
#include "platform/crypt/DataProtection.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"

using testsupport::FakeMainWindow;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so tests that need
// the file to exist check that separately.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows are chosen for the lookups below: code pages out of numeric order, and two e-mail rows
// with ID 3, which is possible because emails has no primary key. The user rows are inserted
// later, by AdminFolder.
const char* AdminTables =
    "CREATE TABLE users (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserProfileID INTEGER, "
    "Username TEXT, Password TEXT);"
    "CREATE TABLE userprofiles (ID INTEGER NOT NULL PRIMARY KEY, Name TEXT(20));"
    "INSERT INTO userprofiles VALUES (0, 'Guest'), (1, 'Editor'), (2, 'Manager');"
    "CREATE TABLE codepages (id INTEGER PRIMARY KEY, name TEXT);"
    "INSERT INTO codepages VALUES (1252, 'Western European (Windows)'), (437, 'OEM United States'),"
    " (850, 'Western European (DOS)');"
    "CREATE TABLE emails (id INTEGER, subject TEXT, bodytext TEXT);"
    "INSERT INTO emails VALUES (2, 'Semi-restricted data', 'Dear [APPLICANT], see [APPLICATION]'),"
    " (3, 'Restricted data', 'first'), (3, 'Restricted data (2)', 'second');";

// A credential of the stored form at Argon2id's lowest cost, so that fixtures verify
// quickly; the module's own hashes cost more.
QString CheapHash(const QString& password)
{
    // libsodium must be initialised before it hashes; repeated calls are harmless, as they return
    // 1. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_GE(sodium_init(), 0);
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(
        crypto_pwhash_str_alg(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13),
        0);
    return QString::fromLatin1(out);
}

// One row of the users table, in the column order that AdminFolder binds.
struct Account {
    int level;
    QString name;
    // Normally a hash; one test puts a clear password here, and an empty string stands for an
    // account without a password.
    QString credential;
};

// The hashes are salted, so two calls never give the same credentials; tests compare with the copy
// kept in AdminFolder. The two admin rows differ in letter case and password, which separates
// "first row" from "row that verifies". Level 3, the administrator, has no row in userprofiles.
QList<Account> Accounts()
{
    return {{1, "editor", CheapHash("ed-pass")}, {2, "Manager", CheapHash("man-pass")},
            {3, "admin", CheapHash("first")},    {3, "ADMIN", CheapHash("second")},
            {0, "retired", CheapHash("old")},    {1, "nopass", ""}};
}

// A fake main window whose private database folder holds a plain Admin.sqlite.
struct AdminFolder {
    FakeMainWindow win;
    QString folder;
    QList<Account> accounts;
    // Sets up the files and the setting but does not start the module: a test calls CreateDb
    // itself and so decides when the first start happens.
    explicit AdminFolder(const QList<Account>& accountRows = Accounts()) : accounts(accountRows)
    {
        folder = win.Folder("databases");
        TDISQLite3Database admin(AdminPath());
        admin.CreateDatabase();
        admin.Execute(AdminTables);
        auto st =
            admin.Prepare("INSERT INTO users (UserProfileID, Username, Password) VALUES (?, ?, ?)");
        // One prepared statement serves the whole list. Parameters count from 1, and the reset
        // after the step makes the next binding possible.
        for (const Account& a : accounts) {
            st->Bind_Int(1, a.level);
            st->Bind_Str(2, a.name);
            st->Bind_Str(3, a.credential);
            st->StepAndReset();
        }
        // The module finds the folder through this setting, so it must be written before CreateDb.
        win.Registry().WriteString("General", "PrivateDatabaseFolder", folder);
    }
    // Paths are joined by plain concatenation, so folder has to end with a separator.
    QString AdminPath() const { return folder + "Admin.sqlite"; }
    QString UsersPath() const { return folder + "Users.sqlite"; }
    QString KeyFile() const { return folder + "Database.key"; }
    // Trimmed because the key file may end with a line break, which is no part of the key.
    QString FileKey() const { return QString::fromUtf8(ReadBytes(KeyFile())).trimmed(); }

    // The user database read with the key of the key file, outside the module.
    QList<QStringList> UserRows()
    {
        // The password is set before Open so that the encrypted file can be read at all.
        TDISQLite3Database users(UsersPath());
        users.SetPassword(FileKey());
        users.Open();
        QList<QStringList> rows;
        // Ordering by ID gives the order of insertion; tests rely on it when they index rows or
        // take the last one.
        auto st = users.Prepare("SELECT UserProfileID, Username, Password FROM users ORDER BY ID");
        while (st->Step() == TDISQLite3Statement::StepRow)
            rows << QStringList{st->Column_Str(0), st->Column_Str(1), st->Column_Str(2)};
        return rows;
    }
};

}  // namespace

TEST(AdminAndUserDatabases, PlainAdminIsEncryptedOnFirstOpenAndUsersAreMadeFromItsAccounts)
{
    // Starts from a plain Admin.sqlite and no Users.sqlite. The bytes saved after the first start
    // are the measure for the second one further down.
    AdminFolder a;
    a.win.CreateDb();
    EXPECT_TRUE(a.win.Db().IsAdminEncrypted());
    // The administration database is opened for the work of the start and closed again afterwards.
    EXPECT_FALSE(a.win.Db().IsAdminOpen());

    const QByteArray admin = ReadBytes(a.AdminPath());
    EXPECT_TRUE(admin.startsWith("RR3-ENCRYPTED-DB"));
    // Neither the header of a plain SQLite file nor a stored code page name may be readable.
    EXPECT_FALSE(admin.contains("SQLite format 3"));
    EXPECT_FALSE(admin.contains("Western European"));
    const QByteArray users = ReadBytes(a.UsersPath());
    EXPECT_TRUE(users.startsWith("RR3-ENCRYPTED-DB"));
    EXPECT_FALSE(users.contains("Manager"));

    // The key: in the key file beside the databases (as readable as Admin.sqlite) and in
    // the protected setting, never in clear in the settings file.
    const QString key = a.FileKey();
    EXPECT_GE(key.size(), 40);
    EXPECT_EQ(QFile::permissions(a.KeyFile()), QFile::permissions(a.AdminPath()));
    // Settings are written out first, otherwise the file could lack the newest values and the
    // check for the clear key would prove nothing.
    a.win.Registry().Sync();
    const QByteArray ini = ReadBytes(a.win.Registry().FileName());
    EXPECT_FALSE(ini.contains(key.toUtf8()));
    EXPECT_EQ(crypto::DataProtection::ReadSecret(a.win.Registry(), "General", "DatabaseKey"), key);

    // Accounts and profile names copied as they are.
    QList<QStringList> expected;
    // Built from the kept accounts, in table order, with credentials unchanged: hashes are copied,
    // not made again.
    for (const Account& acc : a.accounts)
        expected << QStringList{QString::number(acc.level), acc.name, acc.credential};
    EXPECT_EQ(a.UserRows(), expected);
    {
        TDISQLite3Database usersDb(a.UsersPath());
        usersDb.SetPassword(key);
        usersDb.Open();
        auto st = usersDb.Prepare("SELECT group_concat(ID || '=' || Name, ',') FROM userprofiles");
        ASSERT_EQ(st->Step(), TDISQLite3Statement::StepRow);
        EXPECT_EQ(st->Column_Str(0), "0=Guest,1=Editor,2=Manager");
    }

    // Recognised as encrypted or not, the connection closed either way.
    TDISQLite3Database probe(a.AdminPath());
    // The probe has no password yet, so recognition cannot depend on having the key.
    EXPECT_TRUE(a.win.Db().IsDbEncrypted(probe));
    EXPECT_FALSE(probe.Connected());
    {
        TDISQLite3Database plain(a.folder + "plain.sqlite");
        plain.CreateDatabase();
        plain.Execute("CREATE TABLE t (a)");
    }
    probe.SetDatabaseName(a.folder + "plain.sqlite");
    // A password on the connection must not make a plain file count as encrypted.
    probe.SetPassword("some key");
    EXPECT_FALSE(a.win.Db().IsDbEncrypted(probe));
    EXPECT_FALSE(probe.Connected());

    // The next start opens both with the key and changes neither.
    a.win.DestroyDb();
    // Destroying and creating the module again stands for a restart with the same settings and
    // files.
    a.win.CreateDb();
    // Equal bytes mean that the second start did not encrypt or write the files again.
    EXPECT_EQ(ReadBytes(a.AdminPath()), admin);
    EXPECT_EQ(ReadBytes(a.UsersPath()), users);
    a.win.Db().OpenAdmin(true);
    EXPECT_TRUE(a.win.Db().IsAdminOpen());
    auto st = a.win.Db().DBAdmin.Prepare("SELECT count(*) FROM codepages");
    ASSERT_EQ(st->Step(), TDISQLite3Statement::StepRow);
    EXPECT_EQ(st->Column_Int(0), 3);
    // The statement is released before its connection closes, because SQLite does not close a
    // connection cleanly while statements are open.
    st.reset();
    a.win.Db().CloseAdmin();
}

// The level comes from GetUserProfile; whether the login passes is worked out in the test from
// that level and the chosen profile.
struct LoginCase {
    const char* user;
    const char* password;
    int chosenProfile;  // 0 guest, 1 editor, 2 manager
    int level;          // GetUserProfile
    bool passes;        // the login dialog's rule: level >= chosen profile
};

// A wrong name or password gives level 0 instead of an error, and names are matched without regard
// to case.
TEST(AdminAndUserDatabases, LoginChecksNameAndPasswordAgainstTheAccounts)
{
    const LoginCase cases[] = {
        {"nobody", "anything", 0, 0, true},   // guest: any password
        {"editor", "wrong", 0, 0, true},      // guest with an account's name
        {"manager", "man-pass", 1, 2, true},  // editor login with a manager account
        {"Manager", "wrong", 1, 0, false},   {"EDITOR", "ed-pass", 1, 1, true},
        {"editor", "ed-pass", 2, 1, false},  // an editor cannot log in as manager
        {"retired", "old", 1, 0, false},     // level 0 never logs in
        {"nopass", "", 1, 0, false},         // an empty credential never matches
        {"admin", "second", 2, 3, true},     // of two rows, the one that verifies
    };
    // The cases share one database. Its credentials are hashes or empty, so one login does not
    // change what the next one finds.
    AdminFolder a;
    TmodDb& db = a.win.CreateDb();
    for (const LoginCase& c : cases) {
        const int level = db.GetUserProfile(c.user, c.password);
        EXPECT_EQ(level, c.level) << c.user << " / " << c.password;
        // An editor who picks manager has level 1 against 2 and is refused; anybody who picks
        // guest passes, since 0 >= 0.
        EXPECT_EQ(level >= c.chosenProfile, c.passes) << c.user << " / " << c.password;
        // The check closes the user database again, after a refused login too.
        EXPECT_FALSE(db.DBUsers.Connected());
    }
}

// Accounts of an older administration database hold their passwords in clear.
TEST(AdminAndUserDatabases, PlainPasswordIsAcceptedOnceThenStoredAsHash)
{
    // Kept in a variable because hashing the same password again would give another string and the
    // comparison below would fail.
    const QString hashed = CheapHash("man-pass");
    AdminFolder a({{1, "editor", "ed-pass"}, {2, "manager", hashed}, {1, "nopass", ""}});
    TmodDb& db = a.win.CreateDb();
    EXPECT_EQ(db.GetUserProfile("editor", "ed-pass"), 1);

    const QList<QStringList> rows = a.UserRows();
    ASSERT_EQ(rows.size(), 3);
    // The prefix names the cost of the module's own hashes: 32768 KiB of memory, three passes, one
    // lane. A changed cost has to be changed here too.
    EXPECT_TRUE(rows[0][2].startsWith("$argon2id$v=19$m=32768,t=3,p=1$"));
    EXPECT_TRUE(TmodDb::VerifyPassword("ed-pass", rows[0][2]));
    EXPECT_EQ(rows[1][2], hashed);  // hashes stay as they are
    EXPECT_EQ(rows[2][2], "");      // an empty password stays empty: it never matches
    // The same password must still work now that the row holds a hash.
    EXPECT_EQ(db.GetUserProfile("editor", "ed-pass"), 1);
    EXPECT_EQ(db.GetUserProfile("editor", rows[0][2]), 0);  // the hash is no password
    EXPECT_EQ(a.UserRows(), rows);                          // converted once only
}

TEST(AdminAndUserDatabases, AdministratorCredentials)
{
    AdminFolder a;
    TmodDb& db = a.win.CreateDb();
    // A marker value: it shows whether the call wrote to the message at all.
    QString message = "untouched";
    // Two administrator rows for one user: the first in table order.
    const QString credential = db.GetAdminPassword("Admin", message);
    // What comes back is the stored hash; comparing it with a typed password is left to the
    // caller.
    EXPECT_TRUE(TmodDb::VerifyPassword("first", credential));
    EXPECT_FALSE(TmodDb::VerifyPassword("second", credential));
    EXPECT_EQ(message, "untouched");

    // The account exists but has level 1, so the credential is empty and the message gives the
    // reason.
    EXPECT_EQ(db.GetAdminPassword("editor", message), QString());
    EXPECT_EQ(message, "As user 'editor' you have no access to User management");

    // A name without an account gets a new row with level 3.
    db.StoreAdminPassword("curator", "Tr1-fol!um");
    message = "untouched";
    // Stored as "curator", found as "CURATOR".
    EXPECT_TRUE(TmodDb::VerifyPassword("Tr1-fol!um", db.GetAdminPassword("CURATOR", message)));
    EXPECT_EQ(message, "untouched");
    // The new row has the highest ID and is therefore last.
    const QStringList stored = a.UserRows().last();
    // Level and name can be compared exactly; the hash has a fresh salt, so only its prefix is
    // checked.
    EXPECT_EQ(stored.mid(0, 2), QStringList({"3", "curator"}));
    EXPECT_TRUE(stored[2].startsWith("$argon2id$"));
    EXPECT_FALSE(db.DBUsers.Connected());
}

TEST(AdminAndUserDatabases, WithoutAdministratorsTheMessageIsLeftAlone)
{
    // The single account is a manager, level 2. The "no access" message needs an administrator to
    // exist, so here both the empty result and the untouched message are expected.
    AdminFolder a({{2, "m", CheapHash("p")}});
    TmodDb& db = a.win.CreateDb();
    QString message = "untouched";
    EXPECT_EQ(db.GetAdminPassword("m", message), QString());
    EXPECT_EQ(message, "untouched");
}

TEST(AdminAndUserDatabases, PasswordHashes)
{
    const QString a = TmodDb::HashPassword("Succisa pratensis");
    const QString b = TmodDb::HashPassword("Succisa pratensis");
    EXPECT_TRUE(a.startsWith("$argon2id$"));
    EXPECT_NE(a, b);  // fresh salt
    EXPECT_TRUE(TmodDb::VerifyPassword("Succisa pratensis", a));
    EXPECT_TRUE(TmodDb::VerifyPassword("Succisa pratensis", b));
    EXPECT_FALSE(TmodDb::VerifyPassword("succisa pratensis", a));
    // Without this rule an account with an empty credential would open to an empty password.
    EXPECT_FALSE(TmodDb::VerifyPassword("", QString()));
    EXPECT_FALSE(TmodDb::VerifyPassword("plain", "plain"));  // only hashes verify
}

TEST(AdminAndUserDatabases, CodePagesAndEmailTemplates)
{
    AdminFolder a;
    TmodDb& db = a.win.CreateDb();
    TOwnedList<TIdName> pages;
    // The pages arrive by ID, 437 first, although 1252 was inserted first.
    db.GetCodePages(pages);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]->ID, 437);
    EXPECT_EQ(pages[0]->Name, "OEM United States");
    EXPECT_EQ(pages[1]->ID, 850);
    EXPECT_EQ(pages[2]->ID, 1252);
    EXPECT_FALSE(db.IsAdminOpen());

    QString subject = "s", body = "b";
    db.GetEmailBody(arSemiRestricted, subject, body);
    EXPECT_EQ(subject, "Semi-restricted data");
    EXPECT_EQ(body, "Dear [APPLICANT], see [APPLICATION]");
    db.GetAccessRegimeEmailText(arRestricted, subject, body);  // the last row wins
    EXPECT_EQ(subject, "Restricted data (2)");
    EXPECT_EQ(body, "second");
    // Without a matching row the arguments keep the texts of the call before, so a caller must set
    // them to sensible values beforehand.
    db.GetEmailBody(arPrivateData, subject, body);  // none: unchanged
    EXPECT_EQ(subject, "Restricted data (2)");
    EXPECT_EQ(body, "second");
    EXPECT_FALSE(db.IsAdminOpen());
}

// Another user of the shared folder (own settings) finds the key in the key file and
// keeps it in their own protected settings; the file may then be removed.
TEST(AdminAndUserDatabases, OtherUsersOfTheFolderGetTheKeyFromTheKeyFile)
{
    AdminFolder a;
    a.win.CreateDb();
    const QString key = a.FileKey();
    // Releases the databases before another main window opens the same folder.
    a.win.DestroyDb();

    // Has its own settings with no key in them; only the folder is shared.
    FakeMainWindow colleague;
    colleague.Registry().WriteString("General", "PrivateDatabaseFolder", a.folder);
    colleague.CreateDb();
    EXPECT_EQ(colleague.Db().GetUserProfile("manager", "man-pass"), 2);
    EXPECT_EQ(crypto::DataProtection::ReadSecret(colleague.Registry(), "General", "DatabaseKey"),
              key);
    colleague.DestroyDb();

    ASSERT_TRUE(QFile::remove(a.KeyFile()));
    colleague.CreateDb();
    // With the key file gone, this start can only work from the key that the first one saved in
    // the protected settings.
    EXPECT_EQ(colleague.Db().GetUserProfile("manager", "man-pass"), 2);
    colleague.DestroyDb();

    // Has neither a saved key nor a key file. The start must stop with an error instead of making
    // a new key, which would not fit the existing database.
    FakeMainWindow newcomer;
    newcomer.Registry().WriteString("General", "PrivateDatabaseFolder", a.folder);
    const QByteArray before = ReadBytes(a.AdminPath());
    try {
        newcomer.CreateDb();
        FAIL() << "opened without a key";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.Message(), QString("SQLite3 Error 26 - No database key is configured for the "
                                       "encrypted database '%1'")
                                   .arg(a.AdminPath()));
    }
    EXPECT_EQ(ReadBytes(a.AdminPath()), before);
}

// One way to spoil a working folder, with the error text it must lead to.
struct BadAdminCase {
    const char* name;
    std::function<void(AdminFolder&)> spoil;  // applied after a first successful start
    QString message;                          // %1 is the path of Admin.sqlite
};

class BadAdminFile : public ::testing::TestWithParam<BadAdminCase> {};

TEST_P(BadAdminFile, IsRefusedWithAClearMessageAndLeftAsItIs)
{
    AdminFolder a;
    a.win.CreateDb();
    a.win.DestroyDb();
    // With Users.sqlite gone, the start would have to build it from Admin.sqlite, so the last
    // check can show that a refused file produces none.
    ASSERT_TRUE(QFile::remove(a.UsersPath()));
    GetParam().spoil(a);
    // Taken after the damage: the refusal must not alter the damaged file either.
    const QByteArray before = ReadBytes(a.AdminPath());
    try {
        a.win.CreateDb();
        FAIL() << "opened";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.Message(), GetParam().message.arg(a.AdminPath()));
    }
    EXPECT_EQ(ReadBytes(a.AdminPath()), before);
    EXPECT_FALSE(QFileInfo::exists(a.UsersPath()));
}

namespace {

// Truncation matters when the new content is shorter. A failed assertion here leaves only this
// helper, not the test that called it.
void Overwrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// The cases reach different checks: start marker, key, length and authentication. For WrongKeyFile
// the fitting key is still in the protected settings from the first start, yet the start must fail
// on the key file. The names become parts of test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadAdminFile,
    ::testing::Values(
        BadAdminCase{
            "Truncated",
            [](AdminFolder& a) { Overwrite(a.AdminPath(), ReadBytes(a.AdminPath()).left(700)); },
            "SQLite3 Error 11 - The encrypted database '%1' is damaged (wrong length)"},
        BadAdminCase{"FlippedByte",
                     [](AdminFolder& a) {
                         QByteArray b = ReadBytes(a.AdminPath());
                         // Flipping one bit always changes the byte and keeps the length, so the
                         // length check passes and authentication has to notice.
                         b[b.size() / 2] = char(b[b.size() / 2] ^ 0x20);
                         Overwrite(a.AdminPath(), b);
                     },
                     "SQLite3 Error 11 - The encrypted database '%1' is damaged (authentication "
                     "failed)"},
        BadAdminCase{
            "ForeignFile",
            [](AdminFolder& a) { Overwrite(a.AdminPath(), "<html>not a database</html>"); },
            "SQLite3 Error 26 - The file '%1' is not an encrypted database"},
        BadAdminCase{"WrongKeyFile",
                     [](AdminFolder& a) { Overwrite(a.KeyFile(), "another key\n"); },
                     "SQLite3 Error 26 - The database key does not fit the encrypted database "
                     "'%1'"}),
    [](const auto& info) { return std::string(info.param.name); });
