#pragma once
// The exclusive lock that guards an encrypted database from opening to closing, so
// that two programs on a shared folder cannot save over each other's changes. It is
// an flock on the file "<database>.lock" beside the database; the lock file stays.

#include <QString>

namespace crypto {

class FileLock {
public:
    static constexpr int DefaultTimeoutMs = 3000;
    // Waits up to timeoutMs while another program holds the lock; raises CryptError
    // when it cannot be taken. A second lock on the same database within this
    // program fails at once.
    explicit FileLock(const QString& databasePath, int timeoutMs = DefaultTimeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    static QString LockFileName(const QString& databasePath);

private:
    int FFd = -1;
    unsigned long long FDevice = 0;
    unsigned long long FInode = 0;
};

}  // namespace crypto
