/*
 * Answers questions about a path by asking the file system that holds it or would hold it, so the
 * path need not exist yet: NearestExisting climbs to an ancestor that does, and statfs or pathconf
 * is asked about that one. For FUSE the statfs type does not tell local from remote, so the mount
 * table decides. The other functions normalise, compare and shorten names without needing the file
 * to exist.
 */
#include "FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <sys/statfs.h>
#include <unistd.h>

namespace fs {

namespace {

// Magic numbers of statfs(2).
constexpr long NfsMagic = 0x6969;
constexpr long SmbMagic = 0x517B;
constexpr long CifsMagic = 0xFF534D42;
constexpr long Smb2Magic = 0xFE534D42;
constexpr long AfsMagic = 0x5346414F;
constexpr long CodaMagic = 0x73757245;
constexpr long NcpMagic = 0x564C;
constexpr long V9fsMagic = 0x01021997;
constexpr long FuseMagic = 0x65735546;
constexpr long CephMagic = 0x00C36400;
constexpr long GfsMagic = 0x01161970;

bool FuseIsNetwork(const QString& existing)
{
    // FUSE mounts are network ones for sshfs, smbnetfs, curlftpfs and the like; look the
    // mount up in /proc/self/mounts and judge by its type.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    // Here, as when statfs fails, an unanswered question counts as a local file system.
    if (!mounts.open(QIODevice::ReadOnly)) return false;
    QString best;
    QString bestType;
    // Symbolic links are resolved first, because the mount table lists real paths.
    const QString target = QFileInfo(existing).canonicalFilePath();
    while (!mounts.atEnd()) {
        const QList<QByteArray> parts = mounts.readLine().split(' ');
        if (parts.size() < 3) continue;
        const QString mountPoint = QString::fromUtf8(parts[1]);
        // The longest mount point above the target wins: with /, /mnt and /mnt/a mounted, /mnt/a/x
        // belongs to /mnt/a. The added "/" keeps /mnt/ab from matching /mnt/a. On equal length the
        // later line wins, since a later mount covers an earlier one.
        if ((target == mountPoint || target.startsWith(WithTrailingDelimiter(mountPoint))) &&
            mountPoint.size() >= best.size()) {
            best = mountPoint;
            bestType = QString::fromUtf8(parts[2]);
        }
    }
    static const QStringList network = {"fuse.sshfs", "fuse.smbnetfs", "fuse.curlftpfs",
                                        "fuse.rclone", "fuse.s3fs", "fuse.gvfsd-fuse"};
    return network.contains(bestType);
}

QString NearestExisting(const QString& path)
{
    QString existing = NormalisedPath(path);
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // The root is its own parent, so without this test a climb that finds nothing would not
        // end.
        if (parent == existing) break;
        existing = parent;
    }
    return existing;
}

}  // namespace

int MaxFileNameBytes(const QString& folder)
{
    const QString existing = NearestExisting(folder);
    const long limit =
        existing.isEmpty() ? -1 : pathconf(QFile::encodeName(existing).constData(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<int>(limit) : 255;
}

QString CutToFileNameBytes(const QString& text, qsizetype bytes)
{
    // No character takes less than a byte, so the start of that many characters is the most
    // that can fit.
    QString cut = text.left(std::max<qsizetype>(bytes, 0));
    // With UTF-8 names and a bound of 3, "äöü" shrinks from 6 bytes to 4 and then to 2, which
    // leaves "ä".
    while (!cut.isEmpty() && QFile::encodeName(cut).size() > bytes) {
        cut.chop(1);
        // If the unit just removed was a low surrogate, its high half must go as well.
        if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    }
    return cut;
}

bool IsNetworkFileSystem(const QString& path)
{
    const QString existing = NearestExisting(path);
    struct statfs info {};
    if (existing.isEmpty() || statfs(QFile::encodeName(existing).constData(), &info) != 0)
        return false;
    // Where f_type is a signed 32-bit field, 0xFF534D42 arrives negative; going through unsigned
    // int makes it equal to CifsMagic in a 64-bit long.
    const long type = static_cast<long>(static_cast<unsigned int>(info.f_type));
    switch (type) {
    case NfsMagic:
    case SmbMagic:
    case CifsMagic:
    case Smb2Magic:
    case AfsMagic:
    case CodaMagic:
    case NcpMagic:
    case V9fsMagic:
    case CephMagic:
    case GfsMagic:
        return true;
    case FuseMagic:
        return FuseIsNetwork(existing);
    default:
        return false;
    }
}

QString NormalisedPath(const QString& path)
{
    if (path.isEmpty()) return {};
    // Symbolic links are not resolved, so two results can differ and still name one folder.
    return WithoutTrailingDelimiter(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

bool SameFolder(const QString& a, const QString& b)
{
    // Neither path is made absolute, so a relative path does not match the absolute form of the
    // same folder.
    return WithoutTrailingDelimiter(QDir::cleanPath(a))
               .compare(WithoutTrailingDelimiter(QDir::cleanPath(b)), Qt::CaseInsensitive) == 0;
}

QString WithTrailingDelimiter(const QString& folder)
{
    // An empty folder stays empty, since a "/" added to it would name the root.
    if (folder.isEmpty()) return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString WithoutTrailingDelimiter(const QString& folder)
{
    QString f = folder;
    // The size test keeps the root "/" from becoming empty.
    while (f.size() > 1 && (f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\'))))
        f.chop(1);
    return f;
}

}  // namespace fs
