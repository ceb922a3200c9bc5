/*
 * Guards a database with an exclusive flock on its lock file, held for the lifetime of the object.
 * The constructor opens the file, identifies it by device and inode, enters that pair in the
 * process-wide set Held and then polls flock until the deadline. The destructor unlocks, closes
 * and takes the pair out again. HeldMutex covers just the accesses to Held, so a wait for another
 * program does not block other threads.
 */
#include "FileLock.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "CryptError.h"

namespace crypto {

namespace {

// flock conflicts between two descriptors of one process too: locks held here are
// recorded so that a second one fails at once instead of waiting for itself.
std::mutex HeldMutex;
// Device and inode identify the file itself, so two paths that lead to one lock file count as the
// same lock.
std::set<std::pair<unsigned long long, unsigned long long>> Held;

QString LockErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString FileLock::LockFileName(const QString& databasePath)
{
    return databasePath + QStringLiteral(".lock");
}

FileLock::FileLock(const QString& databasePath, int timeoutMs)
{
    const QString lockPath = LockFileName(databasePath);
    const QByteArray native = QFile::encodeName(lockPath);
    // O_CLOEXEC keeps the descriptor out of programs started with exec; an inherited copy would
    // hold the flock after this object is gone.
    FFd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FFd < 0)
        throw CryptError(SQLITE_CANTOPEN, QStringLiteral("Unable to create the lock file '%1': %2")
                                              .arg(lockPath, LockErrnoText(errno)));
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
        // errno is saved first because close may change it.
        const int error = errno;
        ::close(FFd);
        throw CryptError(
            SQLITE_CANTOPEN,
            QStringLiteral("Unable to use the lock file '%1': %2").arg(lockPath, LockErrnoText(error)));
    }
    FDevice = st.st_dev;
    FInode = st.st_ino;
    {
        std::lock_guard<std::mutex> guard(HeldMutex);
        // A constructor that throws gets no destructor call, so each failure path closes the
        // descriptor itself.
        if (!Held.insert({FDevice, FInode}).second) {
            ::close(FFd);
            throw CryptError(SQLITE_BUSY, QStringLiteral("The database '%1' is already open in "
                                                         "this program")
                                              .arg(databasePath));
        }
    }
    // With a timeout of 0 flock is tried once and a conflict fails at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if ((error == EWOULDBLOCK || error == EINTR) &&
            std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        {
            // The entry has to go, or later attempts in this process would be refused as already
            // open.
            std::lock_guard<std::mutex> guard(HeldMutex);
            Held.erase({FDevice, FInode});
        }
        ::close(FFd);
        if (error == EWOULDBLOCK)
            throw CryptError(
                SQLITE_BUSY,
                QStringLiteral("The database '%1' is in use by another program").arg(databasePath));
        throw CryptError(SQLITE_IOERR,
                         QStringLiteral("Unable to lock '%1': %2").arg(lockPath, LockErrnoText(error)));
    }
}

FileLock::~FileLock()
{
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
    std::lock_guard<std::mutex> guard(HeldMutex);
    Held.erase({FDevice, FInode});
}

}  // namespace crypto
