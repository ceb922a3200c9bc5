/*
 * Runs SQL on SQLite databases, plain or encrypted, and turns failing result codes into
 * ESQLite3Error. A database object owns the connection handle, the statements kept by PrepareKept
 * and, for a keyed database, the encryption object that supplied the handle. Statements refer back
 * to their database, so they must not outlive it: they use its handle for retries and its Check
 * for errors, and call its SaveCommitted after each step and reset, which is how committed changes
 * reach the encryption layer. Bind values first, then step, read the columns while a row is
 * current, and reset before binding again.
 */
#include "DISQLite3.h"

#include "platform/crypt/CryptError.h"
#include "platform/crypt/EncryptedDatabase.h"

#include <QFileInfo>
#include <sqlite3.h>

#include <chrono>
#include <thread>

ESQLite3Error::ESQLite3Error(int code, const QString& message, const QString& sql)
    : std::runtime_error(Format(code, message)), FCode(code), FSql(sql)
{
}

std::string ESQLite3Error::Format(int code, const QString& message)
{
    if (message.isEmpty()) return QStringLiteral("SQLite3 Error %1").arg(code).toStdString();
    return QStringLiteral("SQLite3 Error %1 - %2").arg(code).arg(message).toStdString();
}

// ---------------------------------------------------------------- database

namespace {

// Failures of the encryption layer are reported as errors of this layer.
template <typename F>
void Encrypted(F&& step)
{
    try {
        step();
    } catch (const crypto::CryptError& e) {
        // The SQLite code is carried over, so callers can tell the causes apart in the same way
        // for plain and encrypted databases.
        throw ESQLite3Error(e.SqliteCode(), e.Message());
    }
}

// The busy timeout of the connection as "PRAGMA busy_timeout" set it; 0 when there is none.
// The pragma reads no schema, so it never meets a lock itself.
int BusyTimeoutOf(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    int ms = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        ms = sqlite3_column_int(st, 0);
    // Finalising also covers a failed prepare, which leaves st null: SQLite ignores a null
    // statement.
    sqlite3_finalize(st);
    return ms;
}

// Retries a busy or locked answer of attempt() up to BusyRetries times, BusyRetryMs apart.
// The first answer came after the connection's busy handler had already waited its timeout:
// the retries run without the handler (which is put back afterwards), so that a lock held
// elsewhere costs the timeout once and not once per retry.
template <typename F>
int RetryBusy(sqlite3* db, int rc, F&& attempt)
{
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return rc;
    const int timeout = BusyTimeoutOf(db);
    if (timeout > 0) sqlite3_busy_timeout(db, 0);
    // Stops at the first answer that is neither busy nor locked, be it success or another error.
    // After the last retry the busy code itself is returned, for the caller to report.
    for (int i = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) &&
                    i < TDISQLite3Statement::BusyRetries;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(TDISQLite3Statement::BusyRetryMs));
        rc = attempt();
    }
    if (timeout > 0) sqlite3_busy_timeout(db, timeout);
    return rc;
}

}  // namespace

TDISQLite3Database::TDISQLite3Database() = default;

TDISQLite3Database::TDISQLite3Database(const QString& fileName) : FDatabaseName(fileName) {}

TDISQLite3Database::~TDISQLite3Database() { Close(); }

void TDISQLite3Database::SetDatabaseName(const QString& fileName)
{
    // The name is used when opening and in ReKey, so it must go on naming the file behind the open
    // handle.
    if (Connected()) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("database is open"));
    FDatabaseName = fileName;
}

// Merely remembers the key for the next open; ReKey is what changes the key of an open database.
// An empty key means a plain database.
void TDISQLite3Database::SetPassword(const QString& key) { FKey = key; }

void TDISQLite3Database::Check(int rc, const QString& sql) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    QString message;
    // The connection's message is detailed but belongs to its latest call. It is used only when
    // that call's code is the one being reported; otherwise the general text for rc serves.
    if (FHandle && sqlite3_errcode(FHandle) == rc) message = QString::fromUtf8(sqlite3_errmsg(FHandle));
    else message = QString::fromUtf8(sqlite3_errstr(rc));
    throw ESQLite3Error(rc, message, sql);
}

void TDISQLite3Database::OpenWithFlags(int flags)
{
    // A second open does nothing, whatever its flags: the mode of the first one stays until Close.
    if (Connected()) return;
    if (!FKey.isEmpty()) {
        sqlite3* handle = nullptr;
        Encrypted([&] {
            FEncrypted = (flags & SQLITE_OPEN_CREATE)
                             ? crypto::EncryptedDatabase::Create(FDatabaseName, FKey, &handle)
                             : crypto::EncryptedDatabase::Open(FDatabaseName, FKey, &handle);
        });
        // Extended codes are switched off because RetryBusy and Check compare plain ones:
        // SQLITE_BUSY_SNAPSHOT, 517, would not equal SQLITE_BUSY, 5, and would not be retried.
        sqlite3_extended_result_codes(handle, 0);
        FHandle = handle;
        NewConnection();
        return;
    }
    sqlite3* handle = nullptr;
    const QByteArray path = FDatabaseName.toUtf8();
    // With the URI flag a name that starts with "file:" is read as a URI and may carry options;
    // other names are ordinary paths.
    const int rc = sqlite3_open_v2(path.constData(), &handle, flags | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                       : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite usually returns a handle even when opening fails. It owns the message, so it is
        // closed after the text has been copied.
        sqlite3_close_v2(handle);
        throw ESQLite3Error(rc, message + QStringLiteral(" (") + FDatabaseName + ')');
    }
    sqlite3_extended_result_codes(handle, 0);
    FHandle = handle;
    NewConnection();
}

void TDISQLite3Database::NewConnection()
{
    // Kept statements are bound to the handle they were prepared on and are finalised here, which
    // ends any reference PrepareKept gave out. Called whenever the handle is set, replaced or
    // about to be closed; the new FSerial tells one connection from the next.
    FKept.clear();
    ++FSerial;
}

void TDISQLite3Database::Open() { OpenWithFlags(SQLITE_OPEN_READWRITE); }

void TDISQLite3Database::OpenReadOnly() { OpenWithFlags(SQLITE_OPEN_READONLY); }

void TDISQLite3Database::Interrupt()
{
    // SQLite allows this call from another thread while a statement runs, provided the connection
    // is not closed meanwhile. The interrupted Step then throws with SQLITE_INTERRUPT.
    if (FHandle) sqlite3_interrupt(FHandle);
}

void TDISQLite3Database::CreateDatabase()
{
    // The create flag alone would open an existing file as it is, so that case is refused
    // beforehand. ":memory:" names no file and is exempt.
    if (FDatabaseName != QLatin1String(":memory:") && QFileInfo::exists(FDatabaseName))
        throw ESQLite3Error(SQLITE_CANTOPEN,
                            QStringLiteral("file already exists (%1)").arg(FDatabaseName));
    OpenWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Write the header now so that the file is a database from the start.
    if (!FEncrypted) Execute(QStringLiteral("PRAGMA user_version = 0"));
}

void TDISQLite3Database::Close()
{
    if (!FHandle) return;
    // Kept statements would keep the connection open behind sqlite3_close_v2.
    NewConnection();
    // Needs the handle still open, so it comes before the close; the encryption object itself must
    // last until after it.
    if (FEncrypted) FEncrypted->BeforeClose(FHandle);
    // Statements still alive are finalised by their owners; close_v2 defers until then.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    FEncrypted.reset();  // releases the lock file after the connection
}

void TDISQLite3Database::SaveCommitted()
{
    // Does nothing for a plain database. A failure here surfaces from the Step or Reset that
    // called it, even though SQLite has carried out the statement.
    if (FEncrypted && FHandle) Encrypted([&] { FEncrypted->SaveCommitted(FHandle); });
}

void TDISQLite3Database::Execute(const QString& sql)
{
    if (!Connected()) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("database is not open"), sql);
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    while (tail && tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        // Compiles one statement and sets next behind it. The following one is compiled after this
        // one has run, so "CREATE TABLE t(a); INSERT INTO t VALUES(1)" works. When one fails,
        // those before it keep their effect unless a transaction surrounds them.
        const int rc = sqlite3_prepare_v2(FHandle, tail, int(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            Check(rc, sql);
        }
        tail = next;
        if (!stmt) continue;  // blank or comment only
        // Takes over stmt and finalises it at the end of this turn of the loop, also when Step
        // throws.
        TDISQLite3Statement statement(*this, stmt, sql);
        // Stepping goes on to the end because a statement may do its work row by row; the rows
        // themselves are dropped.
        while (statement.Step() == TDISQLite3Statement::StepRow) {
        }
    }
}

std::unique_ptr<TDISQLite3Statement> TDISQLite3Database::Prepare(const QString& sql)
{
    if (!Connected()) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("database is not open"), sql);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // Reading the schema can meet a lock too: retried like a step.
    const auto prepare = [&] {
        // Frees what an earlier attempt left; on the first call stmt is null and this does
        // nothing.
        sqlite3_finalize(stmt);
        stmt = nullptr;
        return sqlite3_prepare_v2(FHandle, text.constData(), int(text.size()), &stmt, nullptr);
    };
    // The first attempt runs as an argument, with the busy handler still in place; the lambda is
    // then passed for the retries. No end pointer is requested, so text after the first statement
    // is not run.
    const int rc = RetryBusy(FHandle, prepare(), prepare);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Check(rc, sql);
    }
    if (!stmt) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("empty statement"), sql);
    return std::make_unique<TDISQLite3Statement>(*this, stmt, sql);
}

TDISQLite3Statement& TDISQLite3Database::PrepareKept(const QString& sql)
{
    const auto it = FKept.find(sql);
    if (it != FKept.end()) {
        // The same SQL text gives the same statement object, so two loops over one text would
        // disturb each other. Reset rewinds it but leaves the former bindings: bind all parameters
        // again or call ClearBindings.
        it->second->Reset();
        return *it->second;
    }
    auto statement = Prepare(sql);
    return *FKept.emplace(sql, std::move(statement)).first->second;
}

qint64 TDISQLite3Database::LastInsertRowID() const
{
    return FHandle ? sqlite3_last_insert_rowid(FHandle) : 0;
}

int TDISQLite3Database::TotalChanges() const { return FHandle ? sqlite3_total_changes(FHandle) : 0; }

int TDISQLite3Database::Changes() const { return FHandle ? sqlite3_changes(FHandle) : 0; }

// Deferred: no lock is taken until the first read or write, so a busy answer can come from a later
// statement rather than from here.
void TDISQLite3Database::StartTransaction() { Execute(QStringLiteral("BEGIN DEFERRED")); }

void TDISQLite3Database::Commit() { Execute(QStringLiteral("COMMIT")); }

void TDISQLite3Database::Rollback() { Execute(QStringLiteral("ROLLBACK")); }

bool TDISQLite3Database::InTransaction() const
{
    // SQLite is asked instead of a flag being kept, because it can roll a transaction back by
    // itself after some errors.
    return FHandle && sqlite3_get_autocommit(FHandle) == 0;
}

// SQLite refuses VACUUM while a transaction is open.
void TDISQLite3Database::Vacuum() { Execute(QStringLiteral("VACUUM")); }

void TDISQLite3Database::ReKey(const QString& key)
{
    if (!Connected()) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("database is not open"));
    // OpenWithFlags takes an empty key for "not encrypted", so one must not be stored for an
    // encrypted file.
    if (key.isEmpty()) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("empty database key"));
    if (FEncrypted) {
        Encrypted([&] { FEncrypted->ChangeKey(FHandle, key); });
    } else {
        sqlite3* handle = nullptr;
        Encrypted([&] {
            FEncrypted =
                crypto::EncryptedDatabase::EncryptPlain(FHandle, FDatabaseName, key, &handle);
        });
        // The kept statements belong to the old handle and go before it is closed; the new handle
        // takes its place only after that. If EncryptPlain throws, none of this happens and the
        // plain connection stays in use.
        NewConnection();
        sqlite3_close_v2(FHandle);
        sqlite3_extended_result_codes(handle, 0);
        FHandle = handle;
    }
    // Set last, so that after a failure FKey is still the key the database was opened with.
    FKey = key;
}

void TDISQLite3Database::AttachEncrypted(const QString& fileName, const QString& schema,
                                         const QString& key)
{
    if (!Connected()) throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("database is not open"));
    // The attached file has its own key; FKey and FEncrypted go on describing the main database.
    Encrypted([&] { crypto::EncryptedDatabase::Attach(FHandle, fileName, schema, key); });
}

// ---------------------------------------------------------------- statement

TDISQLite3Statement::TDISQLite3Statement(TDISQLite3Database& db, sqlite3_stmt* stmt,
                                         const QString& sql)
    : FDb(db), FStmt(stmt), FSql(sql)
{
}

TDISQLite3Statement::~TDISQLite3Statement() { sqlite3_finalize(FStmt); }

// Parameter indexes start at 1. One out of range is an error, and so is binding a statement that
// has been stepped but not reset.
void TDISQLite3Statement::CheckBind(int rc) const { FDb.Check(rc, FSql); }

void TDISQLite3Statement::Bind_Int(int index, int value)
{
    CheckBind(sqlite3_bind_int(FStmt, index, value));
}

void TDISQLite3Statement::Bind_Int64(int index, qint64 value)
{
    CheckBind(sqlite3_bind_int64(FStmt, index, value));
}

void TDISQLite3Statement::Bind_Double(int index, double value)
{
    CheckBind(sqlite3_bind_double(FStmt, index, value));
}

void TDISQLite3Statement::Bind_Str(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8 is gone when this method returns,
    // long before the step reads them.
    CheckBind(sqlite3_bind_text(FStmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

void TDISQLite3Statement::Bind_Null(int index) { CheckBind(sqlite3_bind_null(FStmt, index)); }

void TDISQLite3Statement::Bind_Blob(int index, const QByteArray& value)
{
    CheckBind(sqlite3_bind_blob(FStmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT));
}

int TDISQLite3Statement::Bind_ParameterCount() const { return sqlite3_bind_parameter_count(FStmt); }

int TDISQLite3Statement::Step()
{
    const int rc = RetryBusy(FDb.FHandle, sqlite3_step(FStmt), [this] {
        // A statement that answered busy is rewound before it is stepped again; its bindings
        // survive.
        sqlite3_reset(FStmt);
        return sqlite3_step(FStmt);
    });
    // Outside a transaction the step itself may have committed, so the save follows directly,
    // before the result is looked at.
    FDb.SaveCommitted();
    if (rc == SQLITE_ROW) return StepRow;
    if (rc == SQLITE_DONE) return StepDone;
    // Resetting before the throw ends the failed run, so the statement can be bound and stepped
    // again by whoever catches the error.
    sqlite3_reset(FStmt);
    FDb.Check(rc, FSql);
    return StepDone;  // not reached
}

int TDISQLite3Statement::StepAndReset()
{
    // For statements whose rows are not needed: after the reset the columns of a returned row can
    // no longer be read. When Step throws, it has already reset the statement.
    const int rc = Step();
    Reset();
    return rc;
}

void TDISQLite3Statement::Reset()
{
    sqlite3_reset(FStmt);
    // A statement left before its last row may end its own transaction only at the reset, so there
    // can be something new to save here too.
    FDb.SaveCommitted();
}

// Sets all parameters to NULL, which Reset does not do.
void TDISQLite3Statement::ClearBindings() { sqlite3_clear_bindings(FStmt); }

int TDISQLite3Statement::Column_Int(int index) const { return sqlite3_column_int(FStmt, index); }

qint64 TDISQLite3Statement::Column_Int64(int index) const
{
    return sqlite3_column_int64(FStmt, index);
}

double TDISQLite3Statement::Column_Double(int index) const
{
    return sqlite3_column_double(FStmt, index);
}

QString TDISQLite3Statement::Column_Str(int index) const
{
    // Column indexes start at 0, unlike those of Bind. The text is fetched before its size because
    // fetching may convert the value to UTF-8, and the byte count must be that of the converted
    // text. A NULL gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
    if (!text) return {};
    return QString::fromUtf8(text, sqlite3_column_bytes(FStmt, index));
}

QString TDISQLite3Statement::Column_Text(int index) const { return Column_Str(index); }

QByteArray TDISQLite3Statement::Column_Blob(int index) const
{
    const void* data = sqlite3_column_blob(FStmt, index);
    const int size = sqlite3_column_bytes(FStmt, index);
    // NULL and a zero-length blob both come back empty; Column_Type tells them apart.
    if (!data || size <= 0) return {};
    return QByteArray(static_cast<const char*>(data), size);
}

int TDISQLite3Statement::Column_Bytes(int index) const { return sqlite3_column_bytes(FStmt, index); }

QString TDISQLite3Statement::Column_Name(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(FStmt, index));
}

int TDISQLite3Statement::Column_Count() const { return sqlite3_column_count(FStmt); }

// Ask before reading the value: once a read such as Column_Str has converted it, SQLite leaves the
// reported type undefined.
int TDISQLite3Statement::Column_Type(int index) const { return sqlite3_column_type(FStmt, index); }
