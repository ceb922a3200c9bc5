/*
 * Encrypts secrets with libsodium's secretbox under a random key kept in a file, and stores them
 * in the settings as a prefix followed by base64 text. Sealing and opening both get the key from
 * Key(), which reads or creates the file on first use and then keeps the key in the object. The
 * static helpers build a new object for each call, with the key file in the folder of the settings
 * file. A value opens only with the key it was sealed under, so replacing the key file makes
 * stored secrets unreadable.
 */
#include "DataProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "CryptError.h"
#include "platform/settings/IniStore.h"

namespace crypto {

namespace {

QString KeyFileErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads the key file; false when it does not exist.
bool ReadKeyFile(const QString& path, SecretKey& key)
{
    // O_CLOEXEC keeps the open key file from being inherited by programs this process starts.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file returns false, which lets Key() create one. A file that exists but
        // cannot be opened throws instead.
        if (errno == ENOENT) return false;
        throw CryptError(
            SQLITE_CANTOPEN,
            QStringLiteral("Unable to read the key file '%1': %2").arg(path, KeyFileErrnoText(errno)));
    }
    std::size_t done = 0;
    unsigned char extra = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it repeats.
    // An error or an early end leaves done short, which is reported as damage below.
    while (done < SecretKey::Size) {
        const ssize_t n = ::read(fd, key.Data() + done, SecretKey::Size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // Tries one byte more, because the file must hold exactly SecretKey::Size bytes; a longer one
    // is refused, not cut.
    const bool longer = ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (done != SecretKey::Size || longer)
        throw CryptError(SQLITE_CORRUPT, QStringLiteral("The key file '%1' is damaged").arg(path));
    return true;
}

}  // namespace

DataProtection::DataProtection(const QString& keyFolder)
    : FKeyFile(QDir(keyFolder).filePath(QString::fromLatin1(KeyFileName)))
{
}

DataProtection DataProtection::ForSettings(const settings::IniStore& store)
{
    return DataProtection(QFileInfo(store.FileName()).absolutePath());
}

SecretKey& DataProtection::Key()
{
    // Once set, the key file is not read again by this object. FKey is filled only at the very
    // end, so a call that throws leaves it empty and the next call tries again.
    if (FKey) return *FKey;
    SecretKey key;
    if (!ReadKeyFile(FKeyFile, key)) {
        // A new key: written to a private temporary file, then linked to the final
        // name, which fails when another process was quicker; its key is used then.
        QDir().mkpath(QFileInfo(FKeyFile).absolutePath());
        key = SecretKey::Random();
        // Placed beside the final name because a hard link cannot cross file systems. mkstemp
        // replaces the X characters in this buffer, and the later calls use the result.
        QByteArray temp = QFile::encodeName(FKeyFile + QStringLiteral(".XXXXXX"));
        const int fd = ::mkstemp(temp.data());  // mode 0600
        if (fd < 0)
            throw CryptError(SQLITE_CANTOPEN,
                             QStringLiteral("Unable to create the key file '%1': %2")
                                 .arg(FKeyFile, KeyFileErrnoText(errno)));
        // The data is synced before the final name exists, so that name does not appear for a key
        // still being written. A short write counts as a failure.
        const bool written = ::fchmod(fd, 0600) == 0 &&
                             ::write(fd, key.Data(), SecretKey::Size) == ssize_t(SecretKey::Size) &&
                             ::fsync(fd) == 0;
        // Saved at once, since close and unlink may change errno.
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(temp.constData());
            throw CryptError(SQLITE_IOERR, QStringLiteral("Unable to write the key file '%1': %2")
                                               .arg(FKeyFile, KeyFileErrnoText(writeError)));
        }
        // Unlike rename, link does not replace an existing file.
        const int linked = ::link(temp.constData(), QFile::encodeName(FKeyFile).constData());
        const int linkError = errno;
        ::unlink(temp.constData());
        if (linked != 0) {
            // If two processes both find no key and the other links first, this one gets EEXIST
            // and reads the other's key over its own. Keeping its own would seal values that no
            // later run could open.
            if (linkError != EEXIST || !ReadKeyFile(FKeyFile, key))
                throw CryptError(SQLITE_IOERR,
                                 QStringLiteral("Unable to write the key file '%1': %2")
                                     .arg(FKeyFile, KeyFileErrnoText(linkError)));
        }
    }
    FKey.emplace(std::move(key));
    return *FKey;
}

bool DataProtection::IsProtected(const QString& value)
{
    // Looks at the prefix alone; whether the rest can be decoded and opened shows only in
    // Unprotect.
    return value.startsWith(QLatin1String(Prefix));
}

QString DataProtection::Protect(const QString& secret)
{
    // An empty secret stays an empty value and touches no key file; Unprotect mirrors this.
    if (secret.isEmpty()) return {};
    SecretKey& key = Key();
    QByteArray plain = secret.toUtf8();
    // Holds the nonce, then the authentication tag with the encrypted text. A secret of 5 bytes
    // takes 24 + 16 + 5 = 45 bytes, which become 60 base64 characters after the prefix.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call, as using one twice under the same key would break the
    // encryption. It is stored in front because opening needs it, and equal secrets give different
    // values.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          quint64(plain.size()), out, key.Data());
    // Wipes the UTF-8 copy made here; the caller's string is left as it is.
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return QLatin1String(Prefix) + QString::fromLatin1(sealed.toBase64());
}

QString DataProtection::Unprotect(const QString& value)
{
    if (value.isEmpty()) return {};
    // Text without the prefix is refused, not returned as if it were the secret.
    if (!IsProtected(value))
        throw CryptError(SQLITE_MISUSE, QStringLiteral("The value is not a protected value"));
    const QByteArray sealed =
        QByteArray::fromBase64(value.mid(int(std::strlen(Prefix))).toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Fewer than 24 + 16 = 40 bytes would make the size of plain below negative.
    if (sealed.size() < overhead)
        throw CryptError(SQLITE_CORRUPT, QStringLiteral("The protected value is damaged"));
    // Fetched after the checks above, so a malformed value fails without a key file being created.
    SecretKey& key = Key();
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    // The tag is verified with the key, so altered data and a foreign key fail alike; the message
    // therefore names both causes.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
            quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, in, key.Data()) != 0)
        throw CryptError(SQLITE_CORRUPT, QStringLiteral("The protected value is damaged or belongs "
                                                        "to another user (key file '%1')")
                                             .arg(FKeyFile));
    const QString secret = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return secret;
}

QString DataProtection::ReadSecret(settings::IniStore& store, const QString& section,
                                   const QString& key)
{
    const QString value = store.ReadString(section, key);
    if (value.isEmpty()) return {};
    try {
        return ForSettings(store).Unprotect(value);
    } catch (const CryptError&) {
        // A damaged value, one without the prefix and an unusable key file all read as empty, so
        // callers cannot tell them from a secret that was not set.
        return {};
    }
}

void DataProtection::WriteSecret(settings::IniStore& store, const QString& section,
                                 const QString& key, const QString& secret)
{
    // Protect runs before WriteString, so when it throws the stored value is unchanged. An empty
    // secret writes an empty value.
    store.WriteString(section, key, ForSettings(store).Protect(secret));
    store.Sync();
}

}  // namespace crypto
