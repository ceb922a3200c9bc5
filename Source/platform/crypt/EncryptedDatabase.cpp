/*
 * Keeps a database decrypted in an in-memory SQLite connection and its encrypted copy on disk in
 * step. Open, Create and EncryptPlain each take the file lock, obtain an EncryptedFile and pass an
 * image to OpenOnImage, then hook the new connection. From then on a commit only sets FPending,
 * and the caller has to call SaveCommitted after its steps for the change to reach the file. A
 * failed save makes Reload fetch the file's content again; if that fails too, FBroken stops later
 * saves. BeforeClose must run while both the connection and this object still exist.
 */
#include "EncryptedDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "CryptError.h"

namespace crypto {

namespace {

// The connection's own message is more precise, but it belongs to rc only while rc is still the
// connection's latest error. In other cases, and without a connection, the general text for the
// code is used.
QString ErrorOf(sqlite3* db, int rc)
{
    if (db && sqlite3_errcode(db) == rc) return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

void Exec(sqlite3* db, const QString& sql)
{
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw CryptError(rc, ErrorOf(db, rc));
}

// Makes a name usable as an SQL identifier by doubling the quotes inside it: my"db becomes
// "my""db". Without this a quote in a schema name would end the identifier early.
QString QuoteName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Walks the prepared statements of the connection. A statement counts as running once it has been
// stepped and has neither finished nor been reset; SQLite cannot swap a database image under such
// a reader.
bool StatementRunning(sqlite3* db)
{
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) return true;
    return false;
}

// A deserialised database cannot run in WAL mode: the header bytes 18 and 19 of an
// image of a WAL database are set back to the rollback journal.
void ClearWalMarks(SqliteImage& image)
{
    // An SQLite header is 100 bytes long, so a shorter or empty image is left alone. Both marks
    // must be 2 (WAL) before they are set to 1 (rollback journal).
    if (image.Size >= 100 && image.Data[18] == 2 && image.Data[19] == 2) {
        image.Data[18] = 1;
        image.Data[19] = 1;
    }
}

// Hands the image to schema of db; on failure SQLite has freed it.
void Deserialize(sqlite3* db, const char* schema, SqliteImage& image, unsigned flags,
                 const QString& path)
{
    ClearWalMarks(image);
    const sqlite3_int64 size = sqlite3_int64(image.Size);
    const sqlite3_int64 capacity = sqlite3_int64(image.Capacity);
    // Release gives the buffer away before the result is known, because FREEONCLOSE makes SQLite
    // free it on failure as well as on close. Keeping it in image would free it twice. Capacity
    // may exceed size, and the difference is room the database can grow into.
    const int rc = sqlite3_deserialize(db, schema, image.Release(), size, capacity,
                                       flags | SQLITE_DESERIALIZE_FREEONCLOSE);
    if (rc != SQLITE_OK) throw CryptError(rc, ErrorOf(db, rc) + QStringLiteral(" (") + path + ')');
}

// SQLite accepts any bytes for an image; the first query tells whether they are a database.
void CheckImage(sqlite3* db, const QString& schema, const QString& path)
{
    // Counting the schema rows forces SQLite to read the header and the schema. An empty database
    // passes with a count of 0.
    const QString sql =
        QStringLiteral("SELECT count(*) FROM %1.sqlite_schema").arg(QuoteName(schema));
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw CryptError(rc, QStringLiteral("The decrypted content of '%1' is not a database: %2")
                                 .arg(path, ErrorOf(db, rc)));
}

// A new connection holding the image as its main database.
sqlite3* OpenOnImage(SqliteImage& image, const QString& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand out a connection even when opening fails, and it has to be closed too;
        // closing null does nothing.
        sqlite3_close_v2(db);
        throw CryptError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
    try {
        // RESIZEABLE lets SQLite reallocate the buffer as the database grows, so the buffer must
        // come from SQLite's own allocator.
        if (image.Size > 0)
            Deserialize(db, "main", image, SQLITE_DESERIALIZE_RESIZEABLE, path);
        else {
            // An empty database: make main a resizable in-memory image all the same.
            rc =
                sqlite3_deserialize(db, "main", nullptr, 0, 0,
                                    SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
            if (rc != SQLITE_OK) throw CryptError(rc, ErrorOf(db, rc));
        }
        // Decrypted data never goes to temporary files.
        Exec(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
        CheckImage(db, QStringLiteral("main"), path);
    } catch (...) {
        // Closing also frees an image that the connection has already taken over.
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

}  // namespace

// Takes over the lock and the file with its derived key, so the lock lives as long as this object.
// The connection itself is not owned here.
EncryptedDatabase::EncryptedDatabase(std::unique_ptr<FileLock> lock, EncryptedFile file)
    : FLock(std::move(lock)), FFile(std::move(file))
{
}

EncryptedDatabase::~EncryptedDatabase() = default;

// Runs inside SQLite while a commit is being made, where the connection must not be used, so it
// only leaves a mark for SaveCommitted. Returning 0 lets the commit go on; another value would
// turn it into a rollback.
int EncryptedDatabase::CommitHook(void* self)
{
    static_cast<EncryptedDatabase*>(self)->FPending = true;
    return 0;
}

// The hook keeps a bare pointer to this object, so the object must stay at its address until
// BeforeClose removes the hook.
void EncryptedDatabase::Install(sqlite3* db)
{
    sqlite3_commit_hook(db, &CommitHook, this);
}

std::unique_ptr<EncryptedDatabase> EncryptedDatabase::Open(const QString& path,
                                                           const QString& password,
                                                           sqlite3** handle)
{
    // No lock file is left beside a database that is not there.
    if (!QFileInfo(path).isFile())
        throw CryptError(
            SQLITE_CANTOPEN,
            QStringLiteral("Unable to read the database '%1': no such file").arg(path));
    auto lock = std::make_unique<FileLock>(path);
    // Holding the lock, no save of another connection is under way: a temporary file of a
    // save is left over from one that was stopped.
    EncryptedFile::RemoveStaleTemporaries(path);
    SqliteImage image;
    // The content is read only after the lock is held, so that no other holder of the lock can
    // save between this read and the first save from here.
    EncryptedFile file = EncryptedFile::Open(path, password, image);
    sqlite3* db = OpenOnImage(image, path);
    std::unique_ptr<EncryptedDatabase> result(
        new EncryptedDatabase(std::move(lock), std::move(file)));
    result->Install(db);
    *handle = db;
    return result;
}

std::unique_ptr<EncryptedDatabase> EncryptedDatabase::Create(const QString& path,
                                                             const QString& password,
                                                             sqlite3** handle)
{
    if (QFileInfo::exists(path))
        throw CryptError(SQLITE_CANTOPEN, QStringLiteral("file already exists (%1)").arg(path));
    // The key is derived first: an empty password raises here, before a lock or a database file
    // has been made.
    EncryptedFile file(path, password);
    auto lock = std::make_unique<FileLock>(path);
    // Claim the name; the empty file takes the permissions a new file gets here.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw CryptError(SQLITE_CANTOPEN,
                         QStringLiteral("Unable to create the database '%1': %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    try {
        // Even an empty database gets a full header and an authentication tag, so that Open can
        // later check the password against it.
        file.Write(nullptr, 0);
    } catch (...) {
        // Without this the empty placeholder would stay, and the next Create would stop with "file
        // already exists".
        QFile::remove(path);
        throw;
    }
    SqliteImage empty;
    sqlite3* db = OpenOnImage(empty, path);
    std::unique_ptr<EncryptedDatabase> result(
        new EncryptedDatabase(std::move(lock), std::move(file)));
    result->Install(db);
    *handle = db;
    return result;
}

std::unique_ptr<EncryptedDatabase> EncryptedDatabase::EncryptPlain(sqlite3* plainHandle,
                                                                   const QString& path,
                                                                   const QString& password,
                                                                   sqlite3** handle)
{
    auto lock = std::make_unique<FileLock>(path);
    // Encrypting an encrypted file again would wrap ciphertext in a second layer.
    if (EncryptedFile::HasEncryptedHeader(path))
        throw CryptError(SQLITE_NOTADB,
                         QStringLiteral("The database '%1' is already encrypted").arg(path));
    EncryptedFile::RemoveStaleTemporaries(path);
    EncryptedFile file(path, password);
    // Merge a write-ahead log into the file, then keep other writers out until the
    // encrypted file has replaced it.
    Exec(plainHandle, QStringLiteral("PRAGMA journal_mode = DELETE"));
    // IMMEDIATE takes the write lock at once instead of at the first write, so the image
    // serialised below cannot become outdated before it is saved.
    Exec(plainHandle, QStringLiteral("BEGIN IMMEDIATE"));
    SqliteImage image;
    try {
        sqlite3_int64 size = 0;
        unsigned char* data = sqlite3_serialize(plainHandle, "main", &size, 0);
        // An empty database may give null with size 0, which is no error. A null with another size
        // is one, reported as lack of memory if the connection names no cause.
        if (!data && size != 0) {
            const int rc = sqlite3_errcode(plainHandle);
            throw CryptError(rc == SQLITE_OK ? SQLITE_NOMEM : rc, ErrorOf(plainHandle, rc));
        }
        image.Data = data;
        image.Size = image.Capacity = quint64(size > 0 ? size : 0);
        ClearWalMarks(image);
        file.Write(image.Data, image.Size);
    } catch (...) {
        // Nothing was changed in this transaction; the rollback only gives up the write lock.
        sqlite3_exec(plainHandle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(plainHandle, "ROLLBACK", nullptr, nullptr, nullptr);
    // Write has only read the image, so the same plain buffer now becomes the content of the new
    // connection.
    sqlite3* db = OpenOnImage(image, path);
    std::unique_ptr<EncryptedDatabase> result(
        new EncryptedDatabase(std::move(lock), std::move(file)));
    result->Install(db);
    *handle = db;
    return result;
}

// Works on db alone and keeps neither a lock nor the EncryptedFile. Saves replace the file by
// rename, so the single descriptor used for reading sees one whole version of it.
void EncryptedDatabase::Attach(sqlite3* db, const QString& path, const QString& schema,
                               const QString& password)
{
    if (StatementRunning(db))
        throw CryptError(
            SQLITE_BUSY,
            QStringLiteral("Unable to attach '%1' while a statement is running").arg(path));
    SqliteImage image;
    EncryptedFile::Open(path, password, image);
    // The in-memory database reserves the schema name; its content is then replaced by the image.
    Exec(db, QStringLiteral("ATTACH DATABASE ':memory:' AS %1").arg(QuoteName(schema)));
    try {
        const QByteArray name = schema.toUtf8();
        // The C interface takes the plain schema name, whereas the SQL statements around it need
        // the quoted one.
        Deserialize(db, name.constData(), image, SQLITE_DESERIALIZE_READONLY, path);
        Exec(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
        CheckImage(db, schema, path);
    } catch (...) {
        // Otherwise the name would stay taken by a useless schema and a second try would fail.
        Exec(db, QStringLiteral("DETACH DATABASE %1").arg(QuoteName(schema)));
        throw;
    }
}

// Does nothing unless a commit was marked. The whole image is encrypted and written, however small
// the change.
void EncryptedDatabase::SaveCommitted(sqlite3* db)
{
    if (!FPending) return;
    // Inside a transaction the image holds pages that are not committed.
    if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) return;
    // Cleared before the attempt: a failed save is not repeated, since Reload takes the connection
    // back to the state before it.
    FPending = false;
    if (FBroken)
        throw CryptError(SQLITE_IOERR,
                         QStringLiteral("The encrypted database '%1' could not be saved "
                                        "earlier; close it and open it again")
                             .arg(Path()));
    // Holding the connection's mutex keeps other threads from changing the image while it is being
    // encrypted. It is null when SQLite runs without such mutexes, and it is recursive, so the
    // calls below may take it again.
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    if (mutex) sqlite3_mutex_enter(mutex);
    try {
        sqlite3_int64 size = 0;
        // NOCOPY lends SQLite's own buffer and spares a second copy of the database. If there is
        // no such contiguous buffer it gives null with the size, and a real copy is made below,
        // which SqliteImage wipes and frees.
        const unsigned char* data = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
        SqliteImage copy;
        if (!data && size > 0) {
            copy.Data = sqlite3_serialize(db, "main", &size, 0);
            copy.Size = copy.Capacity = quint64(size);
            data = copy.Data;
        }
        if (size < 0 || (!data && size > 0))
            throw CryptError(SQLITE_NOMEM, ErrorOf(db, SQLITE_NOMEM));
        FFile.Write(data, quint64(size));
    } catch (...) {
        if (mutex) sqlite3_mutex_leave(mutex);
        // If the old content cannot be restored, the connection shows changes the file lacks;
        // FBroken then makes the next pending commit raise instead of saving.
        if (!Reload(db)) FBroken = true;
        throw;
    }
    if (mutex) sqlite3_mutex_leave(mutex);
}

// Gives false, without raising, when a statement still reads the old image or the file cannot be
// read back, verified or loaded.
bool EncryptedDatabase::Reload(sqlite3* db) noexcept
{
    if (StatementRunning(db)) return false;
    try {
        SqliteImage image = FFile.Read();
        Deserialize(db, "main", image, SQLITE_DESERIALIZE_RESIZEABLE, Path());
        return true;
    } catch (...) {
        return false;
    }
}

void EncryptedDatabase::ChangeKey(sqlite3* db, const QString& password)
{
    // The serialised image would contain pages that are not committed.
    if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE)
        throw CryptError(
            SQLITE_BUSY,
            QStringLiteral("Unable to change the key of '%1' inside a transaction").arg(Path()));
    EncryptedFile file(Path(), password);
    sqlite3_int64 size = 0;
    SqliteImage image;
    image.Data = sqlite3_serialize(db, "main", &size, 0);
    if (!image.Data && size > 0) throw CryptError(SQLITE_NOMEM, ErrorOf(db, SQLITE_NOMEM));
    image.Size = image.Capacity = quint64(size > 0 ? size : 0);
    file.Write(image.Data, image.Size);
    // The new key is adopted only after the file has been replaced. If Write raises, the old file
    // and the old key still belong together.
    FFile = std::move(file);
}

// Has to precede closing db. An error of this last save is dropped, because closing cannot be
// refused here.
void EncryptedDatabase::BeforeClose(sqlite3* db) noexcept
{
    try {
        if (!FBroken) SaveCommitted(db);
    } catch (...) {
    }
    // The hook must go before this object does, or a later commit would call into freed memory.
    sqlite3_commit_hook(db, nullptr, nullptr);
}

}  // namespace crypto
