/*
 * Creates temporary files and folders beside their target and clears away those that dead
 * processes left there. The name itself carries what the clearing needs: the target's name, a hash
 * of the host and the process id. TemporaryNameFor writes it and NamePattern reads it back, so the
 * two must change together. Both constructors first remove stale temporaries of the same target,
 * then try random names until one is free; success sets FPath, failure FError. The destructors
 * delete what was created unless FReleased is set.
 */
#include "TemporaryFiles.h"

#include <QCryptographicHash>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSystem.h"

namespace fs {

namespace {

// Its 15 characters are counted in Overhead and its text is repeated in NamePattern, so a change
// here concerns both.
const QString Marker = QStringLiteral(".reridure3-tmp-");
// Room that the marker, host, process id, random letters and a SQLite suffix take.
constexpr int Overhead = 1 + 15 + 8 + 1 + 10 + 1 + 6 + 8;
constexpr int Attempts = 32;

const QRegularExpression& NamePattern()
{
    // The first group is greedy, so in a name with several markers the last one that fits counts.
    // The optional ending covers the side files SQLite puts next to a database, which are thereby
    // cleared like the database itself.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.(.+)\\.reridure3-tmp-([0-9a-f]{8})-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}"
        "(?:-journal|-wal|-shm)?$"));
    return pattern;
}

QString ThisHost()
{
    // Hashing gives eight hex digits whatever the host is called, as the pattern requires. The
    // value is computed once and kept for the life of the process.
    static const QString host = QString::fromLatin1(
        QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8() + QSysInfo::machineUniqueId(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(8));
    return host;
}

QString ShortenedName(const QString& folder, const QString& name)
{
    // With a limit of 255 bytes, 205 remain for the target's name after the 50 of Overhead.
    return CutToFileNameBytes(name, std::max(16, MaxFileNameBytes(folder) - Overhead));
}

QString RandomLetters()
{
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString result;
    // 62 counts the letters and digits and leaves out the closing NUL of the array.
    for (int i = 0; i < 6; ++i)
        result += QLatin1Char(letters[QRandomGenerator::system()->bounded(62)]);
    return result;
}

// Reads errno, so it has to run before another call can overwrite the failure.
QString Reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString TemporaryNameFor(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    return folder + QStringLiteral("/.") + ShortenedName(folder, info.fileName()) + Marker +
           ThisHost() + QLatin1Char('-') + QString::number(qint64(::getpid())) +
           QLatin1Char('-') + RandomLetters();
}

bool ParseTemporaryName(const QString& fileName, TemporaryOwner* owner)
{
    const QRegularExpressionMatch match = NamePattern().match(fileName);
    if (!match.hasMatch()) return false;
    bool ok = false;
    const qint64 pid = match.captured(3).toLongLong(&ok);
    // Ten digits reach 9999999999, beyond a 32-bit pid_t; the cast in OwnerMayBeAlive would turn
    // such a number into another process id or a negative one, which kill takes for a group.
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    if (owner) {
        owner->TargetName = match.captured(1);
        owner->Host = match.captured(2);
        owner->ProcessId = pid;
    }
    return true;
}

bool OwnerMayBeAlive(const TemporaryOwner& owner)
{
    // A process on another host cannot be probed from here, so its temporaries are left alone.
    if (owner.Host != ThisHost()) return true;
    const auto pid = static_cast<pid_t>(owner.ProcessId);
    if (pid == ::getpid()) return true;
    // Signal 0 delivers nothing and only checks that the process exists. A refusal for lack of
    // permission still proves that it does, so ESRCH alone counts as dead. A process id in use
    // again also counts as alive.
    if (::kill(pid, 0) == 0) return true;
    return errno != ESRCH;
}

int RemoveStaleTemporaries(const QString& folder, const QString& targetName)
{
    // Names on disk hold the shortened target, so the wanted name is cut the same way before
    // comparing. An empty targetName clears the leftovers of all targets in the folder.
    const QString wanted = targetName.isEmpty() ? QString() : ShortenedName(folder, targetName);
    const QDir dir(folder);
    // Without QDir::Hidden the list would lack these names, as they start with a dot.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1Char('.')) || !name.contains(Marker)) continue;
        TemporaryOwner owner;
        if (!ParseTemporaryName(name, &owner)) continue;
        if (!wanted.isEmpty() && owner.TargetName != wanted) continue;
        if (OwnerMayBeAlive(owner)) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is seen as a link and skipped below,
        // not followed.
        if (::lstat(path.constData(), &st) != 0) continue;
        if (st.st_uid != ::geteuid()) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links and the like
        std::error_code error;
        const std::filesystem::path fsPath(path.toStdString());
        if (S_ISDIR(st.st_mode))
            std::filesystem::remove_all(fsPath, error);
        else
            std::filesystem::remove(fsPath, error);
        // An entry that another process removed in the meantime gives no error and is counted too.
        if (!error) ++removed;
    }
    return removed;
}

TemporaryFile::TemporaryFile(const QString& target)
{
    const QFileInfo info(target);
    RemoveStaleTemporaries(info.absolutePath(), info.fileName());
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const QString path = TemporaryNameFor(target);
        // O_EXCL joins the test for a free name and the creation in one step, so two processes
        // cannot both get the same file.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            FPath = path;
            return;
        }
        // Only a name already taken is worth another try; a missing folder or a lack of permission
        // would fail again with the next name.
        if (errno != EEXIST) break;
    }
    FError = Reason();
}

TemporaryFile::~TemporaryFile()
{
    if (!FPath.isEmpty() && !FReleased) QFile::remove(FPath);
}

TemporaryFolder::TemporaryFolder(const QString& target)
{
    const QFileInfo info(target);
    RemoveStaleTemporaries(info.absolutePath(), info.fileName());
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const QString path = TemporaryNameFor(target);
        // mkdir fails by itself when the name exists, so it needs no counterpart to O_EXCL.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            FPath = path;
            return;
        }
        if (errno != EEXIST) break;
    }
    FError = Reason();
}

TemporaryFolder::~TemporaryFolder()
{
    if (!FReleased) Remove();
}

bool TemporaryFolder::Remove()
{
    if (FPath.isEmpty()) return true;
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(FPath).toStdString()),
                                error);
    if (error) return false;
    // Cleared only after success: a failed removal can be repeated, and the destructor tries once
    // more, while a second call after success does nothing.
    FPath.clear();
    return true;
}

}  // namespace fs
