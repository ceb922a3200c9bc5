#pragma once
// The access layer between the program and SQLite: a database object and a
// statement object. Parameters are numbered from 1, columns from 0. Every SQLite
// result other than OK, ROW and DONE raises ESQLite3Error. Statements are
// finalised when their object goes, also when an operation fails.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;
namespace crypto {
class EncryptedDatabase;
}

// "SQLite3 Error %d - %s"; the statement text is kept beside it for the log.
class ESQLite3Error : public std::runtime_error {
public:
    ESQLite3Error(int code, const QString& message, const QString& sql = {});
    int ErrorCode() const { return FCode; }
    QString Message() const { return QString::fromUtf8(what()); }
    const QString& Sql() const { return FSql; }

private:
    static std::string Format(int code, const QString& message);
    int FCode;
    QString FSql;
};

class TDISQLite3Statement;

class TDISQLite3Database {
public:
    TDISQLite3Database();
    explicit TDISQLite3Database(const QString& fileName);
    ~TDISQLite3Database();
    TDISQLite3Database(const TDISQLite3Database&) = delete;
    TDISQLite3Database& operator=(const TDISQLite3Database&) = delete;

    const QString& DatabaseName() const { return FDatabaseName; }
    // Only while closed.
    void SetDatabaseName(const QString& fileName);

    // Key of an encrypted database, set before Open. An empty key clears it.
    void SetPassword(const QString& key);
    // Opens an existing file for reading and writing; with a key set, the file must be
    // an encrypted database (platform/crypt) and every committed change is saved to it
    // right after the statement that committed it.
    void Open();
    // Opens an existing plain file for reading only.
    void OpenReadOnly();
    // Creates a new empty database file and opens it; an existing file is an error.
    // With a key set the new file is encrypted.
    void CreateDatabase();
    void Close();
    bool Connected() const { return FHandle != nullptr; }
    // Makes the statement running on this connection end with an interrupt error. Callable
    // from another thread while the connection is open.
    void Interrupt();

    // Runs one or more statements separated by ";".
    void Execute(const QString& sql);
    std::unique_ptr<TDISQLite3Statement> Prepare(const QString& sql);
    // A statement prepared once and kept by the connection until it closes or is replaced
    // (ReKey), for statements that run very often; handed out reset. The reference stays
    // valid while Serial() is unchanged.
    TDISQLite3Statement& PrepareKept(const QString& sql);
    // Changes whenever the connection is opened, closed or replaced, so that what was
    // derived from one connection is never taken for another.
    quint64 Serial() const { return FSerial; }

    qint64 LastInsertRowID() const;
    int TotalChanges() const;
    int Changes() const;
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;
    void Vacuum();
    // Encrypts the open database with the key: a plain file is encrypted in place (the
    // connection is replaced by one on the encrypted file: functions registered and
    // databases attached before are gone), an encrypted one is encrypted anew.
    void ReKey(const QString& key);
    bool IsEncrypted() const { return FEncrypted != nullptr; }
    // Attaches a read-only copy of an encrypted database file under the schema name
    // (detached with "DETACH DATABASE").
    void AttachEncrypted(const QString& fileName, const QString& schema, const QString& key);

    // The native handle, for registering SQL functions.
    sqlite3* Handle() const { return FHandle; }

    // Raises ESQLite3Error for any result other than OK, ROW and DONE.
    void Check(int rc, const QString& sql = {}) const;

    // Kept for sqlite::ForeignKeysGuard: how many guards hold foreign keys on, and
    // the state found when the first one took hold.
    struct ForeignKeyHolds {
        int Count = 0;
        bool WasOn = false;
    };
    ForeignKeyHolds& FkHolds() { return FFkHolds; }

private:
    friend class TDISQLite3Statement;
    void OpenWithFlags(int flags);
    // An encrypted database: writes a change committed by the last step to the file.
    void SaveCommitted();
    // Finalises the kept statements and moves the serial on.
    void NewConnection();
    QString FDatabaseName;
    QString FKey;
    sqlite3* FHandle = nullptr;
    quint64 FSerial = 0;
    std::map<QString, std::unique_ptr<TDISQLite3Statement>> FKept;
    ForeignKeyHolds FFkHolds;
    std::unique_ptr<crypto::EncryptedDatabase> FEncrypted;
};

class TDISQLite3Statement {
public:
    TDISQLite3Statement(TDISQLite3Database& db, sqlite3_stmt* stmt, const QString& sql);
    ~TDISQLite3Statement();
    TDISQLite3Statement(const TDISQLite3Statement&) = delete;
    TDISQLite3Statement& operator=(const TDISQLite3Statement&) = delete;

    void Bind_Int(int index, int value);
    void Bind_Int64(int index, qint64 value);
    void Bind_Double(int index, double value);
    void Bind_Str(int index, const QString& value);
    void Bind_Null(int index);
    void Bind_Blob(int index, const QByteArray& value);
    int Bind_ParameterCount() const;

    // 100 for a row, 101 when done. Busy and locked answers are retried up to
    // 8 times, 10 ms apart; the connection's busy timeout is waited once, before the
    // retries, so a lock held elsewhere raises after about that timeout.
    int Step();
    // Step, then reset for new bindings.
    int StepAndReset();
    void Reset();
    void ClearBindings();

    int Column_Int(int index) const;
    qint64 Column_Int64(int index) const;
    double Column_Double(int index) const;
    QString Column_Str(int index) const;
    QString Column_Text(int index) const;
    QByteArray Column_Blob(int index) const;
    int Column_Bytes(int index) const;
    QString Column_Name(int index) const;
    int Column_Count() const;
    // 1 integer, 2 real, 3 text, 4 blob, 5 NULL.
    int Column_Type(int index) const;
    bool Column_IsNull(int index) const { return Column_Type(index) == ColumnNull; }

    const QString& Sql() const { return FSql; }

    static constexpr int StepRow = 100;
    static constexpr int StepDone = 101;
    static constexpr int ColumnInteger = 1;
    static constexpr int ColumnFloat = 2;
    static constexpr int ColumnText = 3;
    static constexpr int ColumnBlob = 4;
    static constexpr int ColumnNull = 5;
    static constexpr int BusyRetries = 8;
    static constexpr int BusyRetryMs = 10;

private:
    void CheckBind(int rc) const;
    TDISQLite3Database& FDb;
    sqlite3_stmt* FStmt;
    QString FSql;
};
