// The administration and user databases: opening them with the database key, the
// user accounts, the login check, administrator credentials, code pages and e-mail
// templates.
#include <sodium.h>
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>
#include <vector>

#include "DbModule.h"
#include "MainWindowServices.h"
#include "platform/crypt/DataProtection.h"
#include "platform/crypt/EncryptedFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Strings made by HashPassword begin with this prefix, which is how IsPasswordHash tells them from
// clear text. The marker and the algorithm constant passed to libsodium must change together;
// otherwise OpenUsers would take finished hashes for clear passwords and hash them again.
const QString PasswordHashMarker = QStringLiteral("$argon2id$");
// Credentials cost what a file key costs: 3 passes over 32 MiB.
constexpr crypto::KdfLimits PasswordKdf = crypto::DatabaseKdf;
// In bytes. A file of exactly 4096 is still read, one of 4097 is refused. A key written by
// WriteKeyFile from NewRandomKey takes 44: 43 characters and a newline.
constexpr qint64 MaxKeyFileSize = 4096;

// Closes a connection when the scope ends, also on failure.
class CloseOnExit {
public:
    // The callback runs inside a destructor, so an exception leaving it would end the program.
    // Declare the object before the statements of the same scope: locals die in reverse order, so
    // the statements are gone before the connection closes.
    explicit CloseOnExit(std::function<void()> close) : FClose(std::move(close)) {}
    ~CloseOnExit() { FClose(); }
    // A copy would run the same close a second time when its own scope ends.
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    std::function<void()> FClose;
};

QString FolderOf(const QString& file)
{
    return fs::WithTrailingDelimiter(QFileInfo(file).absolutePath());
}

// The key text of a key file; empty when there is none.
QString ReadKeyFile(const QString& path)
{
    // A missing file gives an empty result and DatabaseKey goes on to the stored secret. A file
    // that exists but cannot be opened or is too large throws instead, so a damaged setup does not
    // silently fall back to another key.
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxKeyFileSize)
        throw ESQLite3Error(SQLITE_CANTOPEN,
                            QStringLiteral("Unable to read the key file '%1'").arg(path));
    // Trimming removes the newline that WriteKeyFile appends, as well as blanks around a key typed
    // by hand.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The key file beside a database that was just encrypted, readable by exactly those who
// can read the database itself; an existing key file is left alone.
void WriteKeyFile(const QString& path, const QString& key, const QString& databaseFile)
{
    if (QFileInfo::exists(path)) return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so the path does not
    // show a half-written key. The conditions run in order: nothing is committed after a failed
    // open or write.
    if (!file.open(QIODevice::WriteOnly) || file.write(key.toUtf8() + '\n') < 0 || !file.commit())
        throw ESQLite3Error(
            SQLITE_IOERR,
            QStringLiteral("Unable to write the key file '%1': %2").arg(path, file.errorString()));
    QFile::setPermissions(path, QFile::permissions(databaseFile));
}

// Turns 32 random bytes into 43 characters of URL-safe Base64 without padding (256 bits at 6 bits
// a character, rounded up), which survive both a text file and trimming.
QString NewRandomKey()
{
    crypto::EnsureSodium();
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), std::size_t(bytes.size()));
    const QString key = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Wipes the raw bytes; the text form lives on in the returned string, which the caller has to
    // store.
    sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    return key;
}

// Upper and lower case do not count: "Anna" and "ANNA" are the same user.
bool SameUserName(const QString& a, const QString& b)
{
    return a.toLower() == b.toLower();
}

// Opens an encrypted database with the key; without a key the reason is told.
void OpenWithKey(TDISQLite3Database& db, const QString& key)
{
    if (key.isEmpty()) {
        // Both cases carry the code SQLITE_NOTADB, so a caller can tell a missing key from a plain
        // file by the message text alone.
        if (crypto::EncryptedFile::HasEncryptedHeader(db.DatabaseName()))
            throw ESQLite3Error(SQLITE_NOTADB,
                                QStringLiteral("No database key is configured for the encrypted "
                                               "database '%1'")
                                    .arg(db.DatabaseName()));
        throw ESQLite3Error(
            SQLITE_NOTADB,
            QStringLiteral("The file '%1' is not an encrypted database").arg(db.DatabaseName()));
    }
    db.SetPassword(key);
    db.Open();
}

}  // namespace

// ---------------------------------------------------------------- database key

QString TmodDb::DatabaseKey(const QString& adminFolder, bool mayCreate)
{
    // The key file wins over the secret in the registry store, and a new key is made when both are
    // empty and mayCreate is set. That new key is not saved here: the caller must record it once
    // the database uses it. Without mayCreate the result can be empty, which OpenWithKey turns
    // into an error.
    const QString folder = fs::WithTrailingDelimiter(adminFolder);
    const QString fromFile = ReadKeyFile(folder + DatabaseKeyFileName);
    const QString stored = crypto::DataProtection::ReadSecret(FMainWindow.Registry(),
                                                              DatabaseKeySection, DatabaseKeyName);
    if (!fromFile.isEmpty()) return fromFile;
    if (!stored.isEmpty() || !mayCreate) return stored;
    return NewRandomKey();
}

// Called after the database has opened or been rekeyed with this key, so a key that failed does
// not replace the stored one. A key that came from the key file is copied to the store this way.
void TmodDb::KeepDatabaseKey(const QString& key)
{
    settings::IniStore& registry = FMainWindow.Registry();
    if (crypto::DataProtection::ReadSecret(registry, DatabaseKeySection, DatabaseKeyName) != key)
        crypto::DataProtection::WriteSecret(registry, DatabaseKeySection, DatabaseKeyName, key);
}

// ---------------------------------------------------------------- administration database

bool TmodDb::IsDbEncrypted(TDISQLite3Database& db)
{
    // The probe needs a closed connection without a password, and it leaves the connection in that
    // state. A caller that gets true must set the key before opening; one that gets false can open
    // at once.
    db.Close();
    db.SetPassword(QString());
    // A file of the encrypted format is never handed to SQLite as a plain database.
    if (crypto::EncryptedFile::HasEncryptedHeader(db.DatabaseName())) return true;
    bool encrypted = false;
    try {
        db.Open();
        // SQLite does not read the file on opening, so a query on the schema table is needed to
        // make it look at the contents.
        auto st = db.Prepare(QStringLiteral("SELECT * FROM sqlite_master"));
        st->Step();
    } catch (const std::exception&) {
        // Whatever the failure was, the file counts as encrypted. OpenAdmin then takes the path
        // that needs an existing key and does not rekey a file it could not read.
        encrypted = true;
    }
    db.Close();
    return encrypted;
}

void TmodDb::OpenAdmin(bool keepMainOpen)
{
    if (!keepMainOpen) FIsOpen = false;
    // Stays false until the last line of the method, so an exception on the way leaves the
    // database marked as not open.
    FIsAdminOpen = false;
    QString path = FDbAdminFolder + AdminDatabaseFileName;
    if (!QFileInfo::exists(path)) {
        // Cancelling keeps FDatabaseFolder, and that folder is then searched as well.
        // FDbAdminFolder follows only when the administration database is really found there.
        const QString picked = ui::Dialogs().SelectFolder(SelectFolderTitle, FDatabaseFolder);
        if (!picked.isEmpty()) FDatabaseFolder = fs::WithTrailingDelimiter(picked);
        path = FDatabaseFolder + AdminDatabaseFileName;
        if (QFileInfo::exists(path)) {
            AddDatabaseFolder(FDatabaseFolder);
            FDbAdminFolder = FDatabaseFolder;
        }
    }
    if (!QFileInfo::exists(path)) {
        ui::Dialogs().Message(ui::MessageKind::Error,
                              QStringLiteral("Unable to open the Admin database '") + path +
                                  QStringLiteral("'.\nThe program will be terminated"));
        FMainWindow.TerminateProgram();
    }
    DBAdmin.Close();
    DBAdmin.SetDatabaseName(path);
    const QString folder = FolderOf(path);
    if (IsDbEncrypted(DBAdmin)) {
        // No new key may be made here, since an invented one could not open a file that is already
        // encrypted.
        const QString key = DatabaseKey(folder, false);
        OpenWithKey(DBAdmin, key);
        KeepDatabaseKey(key);
    } else {
        // An administration database supplied plain is encrypted in place on first use;
        // the key file beside it lets the other users of the folder open it too.
        const QString key = DatabaseKey(folder, true);
        // The order matters: the key is recorded after ReKey has succeeded, so a failed encryption
        // leaves no key behind for a file that is still plain.
        try {
            DBAdmin.Open();
            DBAdmin.ReKey(key);
            KeepDatabaseKey(key);
            WriteKeyFile(folder + DatabaseKeyFileName, key, path);
        } catch (...) {
            DBAdmin.Close();
            throw;
        }
    }
    FIsAdminEncrypted = true;
    FIsAdminOpen = true;
}

void TmodDb::CloseAdmin()
{
    DBAdmin.Close();
    FIsAdminOpen = false;
}

// ---------------------------------------------------------------- user database

void TmodDb::CheckUsers()
{
    if (QFileInfo::exists(FDbAdminFolder + UsersDatabaseFileName)) return;
    // Set up before OpenAdmin, so the connection is also closed when opening fails halfway.
    CloseOnExit closeAdmin([this] { CloseAdmin(); });
    OpenAdmin(true);
    // OpenAdmin may have moved the administration folder.
    const QString path = FDbAdminFolder + UsersDatabaseFileName;
    if (QFileInfo::exists(path)) return;
    // OpenAdmin has just recorded the key, so this finds the one in use rather than making
    // another. Both databases must share it, because the attach below opens the administration
    // file with the same key.
    const QString key = DatabaseKey(FDbAdminFolder, true);

    DBUsers.Close();
    DBUsers.SetDatabaseName(path);
    DBUsers.SetPassword(key);
    DBUsers.CreateDatabase();
    try {
        if (!TableExists(DBUsers, QStringLiteral("users"))) {
            // The accounts and profile names of the administration database; a table it
            // lacks leaves the new one empty.
            const bool adminUsers = TableExists(DBAdmin, QStringLiteral("users"));
            const bool adminProfiles = TableExists(DBAdmin, QStringLiteral("userprofiles"));
            if (adminUsers || adminProfiles)
                DBUsers.AttachEncrypted(DBAdmin.DatabaseName(), QStringLiteral("admindb"), key);
            sqlite::Transaction transaction(DBUsers);
            // IDs are copied unchanged below, so UserProfileID keeps pointing at the right row of
            // userprofiles. Passwords are copied as they are; OpenUsers hashes clear ones
            // afterwards.
            DBUsers.Execute(QStringLiteral(
                "CREATE TABLE users (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserProfileID INTEGER, "
                "Username TEXT, Password TEXT);"
                "CREATE TABLE userprofiles (ID INTEGER NOT NULL PRIMARY KEY, Name TEXT(20));"));
            if (adminUsers)
                DBUsers.Execute(QStringLiteral(
                    "INSERT INTO users (ID, UserProfileID, Username, Password) "
                    "SELECT ID, UserProfileID, Username, Password FROM admindb.users"));
            if (adminProfiles)
                DBUsers.Execute(
                    QStringLiteral("INSERT INTO userprofiles (ID, Name) "
                                   "SELECT ID, Name FROM admindb.userprofiles"));
            transaction.Commit();
            // Detaching waits for the commit because SQLite refuses to detach a database that an
            // open transaction has read.
            if (adminUsers || adminProfiles)
                DBUsers.Execute(QStringLiteral("DETACH DATABASE 'admindb'"));
        }
    } catch (...) {
        // No half-made user database stays behind.
        DBUsers.Close();
        // CheckUsers looks only at whether the file exists, so a leftover would pass for a
        // finished database on the next call. The connection is closed first because Windows does
        // not delete a file that is held open.
        QFile::remove(path);
        throw;
    }
    DBUsers.Close();
}

void TmodDb::OpenUsers()
{
    // Comes before the paths are built, as it may create the file or move FDbAdminFolder.
    CheckUsers();
    DBUsers.Close();
    DBUsers.SetDatabaseName(FDbAdminFolder + UsersDatabaseFileName);
    const QString key = DatabaseKey(FDbAdminFolder, false);
    OpenWithKey(DBUsers, key);
    try {
        KeepDatabaseKey(key);
        // Passwords of an older file are in clear: each is replaced by its hash, all in one
        // transaction. Empty ones stay empty (an empty credential never matches).
        std::vector<std::pair<qint64, QString>> plain;
        {
            // Rows are collected first and updated later, so the table does not change under the
            // running query. The inner block ends the reading statement before the transaction
            // starts.
            auto st = DBUsers.Prepare(QStringLiteral("SELECT rowid, Password FROM users"));
            while (st->Step() == TDISQLite3Statement::StepRow) {
                const QString password = st->Column_Str(1);
                // Hashes are skipped, so a second opening finds nothing to convert.
                if (!password.isEmpty() && !IsPasswordHash(password))
                    plain.emplace_back(st->Column_Int64(0), password);
            }
        }
        if (!plain.empty()) {
            sqlite::Transaction transaction(DBUsers);
            auto update =
                DBUsers.Prepare(QStringLiteral("UPDATE users SET Password = ? WHERE rowid = ?"));
            for (const auto& [id, password] : plain) {
                update->Bind_Str(1, HashPassword(password));
                update->Bind_Int64(2, id);
                update->StepAndReset();
            }
            // Releases the statement before the transaction ends.
            update.reset();
            transaction.Commit();
        }
    } catch (...) {
        DBUsers.Close();
        throw;
    }
}

void TmodDb::CloseUsers()
{
    DBUsers.Close();
}

// Returns 0 when no account matches. The loop does not stop at a match: if two rows fit both name
// and password, the one with the higher rowid decides.
quint8 TmodDb::GetUserProfile(const QString& username, const QString& password)
{
    CloseOnExit close([this] { CloseUsers(); });
    OpenUsers();
    int level = 0;
    auto st = DBUsers.Prepare(QStringLiteral(
        "SELECT UserProfileID, Username, Password FROM users WHERE UserProfileID > 0 "
        "ORDER BY rowid"));
    while (st->Step() == TDISQLite3Statement::StepRow)
        if (SameUserName(st->Column_Str(1), username) &&
            VerifyPassword(password, st->Column_Str(2)))
            level = st->Column_Int(0);
    // Keeps the level within a byte: 300 becomes 255 instead of wrapping to 44.
    return quint8(qBound(0, level, 255));
}

// Returns the stored credential, which is a hash because OpenUsers has converted clear passwords;
// check it with VerifyPassword. An empty result with a message means that administrators exist but
// this user is not one. An empty result without a message means there are no administrators, or
// this one's password is empty.
QString TmodDb::GetAdminPassword(const QString& username, QString& errMessage)
{
    CloseOnExit close([this] { CloseUsers(); });
    OpenUsers();
    auto st = DBUsers.Prepare(QStringLiteral(
        "SELECT Password, Username FROM users WHERE UserProfileID = 3 ORDER BY rowid"));
    int administrators = 0;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        ++administrators;
        if (SameUserName(st->Column_Str(1), username)) return st->Column_Str(0);
    }
    if (administrators > 0)
        errMessage = QStringLiteral("As user '") + username +
                     QStringLiteral("' you have no access to User management");
    return {};
}

void TmodDb::StoreAdminPassword(const QString& user, const QString& password)
{
    CloseOnExit close([this] { CloseUsers(); });
    OpenUsers();
    auto st = DBUsers.Prepare(
        QStringLiteral("INSERT INTO users (userprofileid, username, password) VALUES (?, ?, ?)"));
    // Profile 3 is the one GetAdminPassword selects, so the new account is found there.
    st->Bind_Int(1, 3);
    st->Bind_Str(2, user);
    st->Bind_Str(3, HashPassword(password));
    st->Step();
}

// ---------------------------------------------------------------- passwords

bool TmodDb::IsPasswordHash(const QString& credential)
{
    return credential.startsWith(PasswordHashMarker);
}

// The result holds its own random salt and cost settings. Two hashes of one password therefore
// differ, and comparing them as text proves nothing.
QString TmodDb::HashPassword(const QString& password)
{
    crypto::EnsureSodium();
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc =
        crypto_pwhash_str_alg(out, utf8.constData(), quint64(utf8.size()), PasswordKdf.OpsLimit,
                              std::size_t(PasswordKdf.MemLimit), crypto_pwhash_ALG_ARGON2ID13);
    // Done before the result is tested, so the clear bytes are wiped on failure too.
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    if (rc != 0) throw std::runtime_error("Not enough memory to hash a password");
    return QString::fromLatin1(out);
}

bool TmodDb::VerifyPassword(const QString& password, const QString& credential)
{
    // An account with an empty or unhashed password cannot log in, not even with that same text.
    if (credential.isEmpty() || !IsPasswordHash(credential)) return false;
    crypto::EnsureSodium();
    const QByteArray stored = credential.toLatin1();
    QByteArray utf8 = password.toUtf8();
    // Salt and cost are read from the stored string, so older hashes still verify after
    // PasswordKdf changes.
    const bool match =
        crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    return match;
}

// ---------------------------------------------------------------- code pages and e-mails

void TmodDb::GetCodePages(TOwnedList<TIdName>& theCodePages)
{
    // Remembers whether the caller already had the database open; if so it stays open afterwards,
    // otherwise it is closed again on every way out.
    const bool wasOpen = FIsAdminOpen && DBAdmin.Connected();
    if (!wasOpen) OpenAdmin(true);
    CloseOnExit close([this, wasOpen] {
        if (!wasOpen) CloseAdmin();
    });
    auto st = DBAdmin.Prepare(QStringLiteral("SELECT id, name FROM codepages ORDER BY id"));
    // Rows are appended, so entries already in the list stay.
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto item = std::make_unique<TIdName>();
        item->ID = st->Column_Int(0);
        item->Name = st->Column_Str(1);
        theCodePages.push_back(std::move(item));
    }
}

void TmodDb::GetEmailBody(TAccessRegime accessRegime, QString& subject, QString& emailBody)
{
    const bool wasOpen = FIsAdminOpen && DBAdmin.Connected();
    if (!wasOpen) OpenAdmin(true);
    CloseOnExit close([this, wasOpen] {
        if (!wasOpen) CloseAdmin();
    });
    auto st = DBAdmin.Prepare(QStringLiteral("SELECT subject, bodytext FROM emails WHERE id = ?"));
    // The numeric value of the enum is the key of the template, so renumbering TAccessRegime would
    // pick other texts. Without a matching row, subject and emailBody keep what the caller put in
    // them.
    st->Bind_Int(1, int(accessRegime));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        subject = st->Column_Str(0);
        emailBody = st->Column_Str(1);
    }
}

void TmodDb::GetAccessRegimeEmailText(TAccessRegime accessRegime, QString& subject,
                                      QString& emailBody)
{
    GetEmailBody(accessRegime, subject, emailBody);
}
