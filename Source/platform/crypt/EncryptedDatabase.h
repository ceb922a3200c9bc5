#pragma once
// An SQLite connection on an encrypted database file. The file is read, verified and
// decrypted into the connection (sqlite3_deserialize) when it opens; every committed
// change is encrypted and written back (sqlite3_serialize, temporary file, fsync,
// rename) right after the statement that committed it; the lock file is held from
// opening to closing. A save that fails leaves the old file and puts the connection
// back to it, so that what the connection shows is what the file holds.

#include <QString>
#include <memory>

#include "EncryptedFile.h"
#include "FileLock.h"

struct sqlite3;

namespace crypto {

class EncryptedDatabase {
public:
    ~EncryptedDatabase();
    EncryptedDatabase(const EncryptedDatabase&) = delete;
    EncryptedDatabase& operator=(const EncryptedDatabase&) = delete;

    // Opens an existing encrypted file; *handle receives the new connection. Temporary files
    // that stopped saves left beside it are removed once the lock is held.
    static std::unique_ptr<EncryptedDatabase> Open(const QString& path, const QString& password,
                                                   sqlite3** handle);
    // Creates a new, empty encrypted file (an existing file is an error).
    static std::unique_ptr<EncryptedDatabase> Create(const QString& path, const QString& password,
                                                     sqlite3** handle);
    // Encrypts in place the plain database file open on plainHandle; *handle receives a
    // connection on the encrypted file, which replaces plainHandle (the caller closes
    // that one). A leftover write-ahead log is merged first.
    static std::unique_ptr<EncryptedDatabase> EncryptPlain(sqlite3* plainHandle,
                                                           const QString& path,
                                                           const QString& password,
                                                           sqlite3** handle);
    // Attaches a read-only snapshot of an encrypted file to db under the schema name.
    // Nothing written to the schema can reach the file.
    static void Attach(sqlite3* db, const QString& path, const QString& schema,
                       const QString& password);

    // Writes a change committed on db since the last save; call after each step.
    // Raises CryptError when the file cannot be written.
    void SaveCommitted(sqlite3* db);
    // Encrypts the file anew with another key (fresh salt).
    void ChangeKey(sqlite3* db, const QString& password);
    // Writes what is still unsaved and detaches from db; never raises.
    void BeforeClose(sqlite3* db) noexcept;

    const QString& Path() const { return FFile.Path(); }

private:
    EncryptedDatabase(std::unique_ptr<FileLock> lock, EncryptedFile file);
    static int CommitHook(void* self);
    void Install(sqlite3* db);
    // Puts the connection back to the file's content when no statement is running.
    bool Reload(sqlite3* db) noexcept;

    std::unique_ptr<FileLock> FLock;
    EncryptedFile FFile;
    bool FPending = false;
    bool FBroken = false;
};

}  // namespace crypto
