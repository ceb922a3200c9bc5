/*
 * Reads and writes the encrypted file format: a fixed header in clear, then the database image
 * encrypted with XChaCha20-Poly1305, then its tag. A password becomes a key through Argon2id with
 * the salt and limits of the file, and a process-wide cache spares repeating that work. Open
 * checks the header step by step, derives the key, compares the key check and only then decrypts.
 * Read and Write go on using the same key and salt, and Write replaces the file through a
 * temporary one. Plain images travel in SqliteImage, which wipes its buffer unless SQLite has
 * taken it over.
 */
#include "EncryptedFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "CryptError.h"

namespace crypto {

namespace {

constexpr int KdfArgon2id13 = 1;
constexpr int AeadXChaCha20Poly1305 = 1;
constexpr std::size_t TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// These sizes are part of the file layout: the nonce fills bytes 56 to 79 of the header, and the
// tag adds 16 bytes to the end of the file.
static_assert(NonceSize == 24 && TagSize == 16);
// The Argon2id limits a file may name: those this program writes (DatabaseKdf) and those
// of files saved before it used them. Anything else is refused before a key is derived, so a
// crafted header cannot make the program allocate hundreds of megabytes or spin for seconds.
constexpr KdfLimits AcceptedKdfs[] = {DatabaseKdf, {2, quint64(64) << 20}};

// The two limits must match as a pair. For example 2 passes together with 67108864 bytes (64 <<
// 20), but 2 with one byte more passes only if DatabaseKdf is that pair.
bool IsAcceptedKdf(const KdfLimits& kdf)
{
    for (const KdfLimits& accepted : AcceptedKdfs)
        if (kdf.OpsLimit == accepted.OpsLimit && kdf.MemLimit == accepted.MemLimit) return true;
    return false;
}
// SQLite's own limit for a deserialised database is 1 GiB; leave room for growth.
constexpr quint64 MaxImageSize = quint64(2) << 30;
// Hashed with the file key to give the key check in the header. Changing the text would make
// existing files look as if the password were wrong.
const char KeyCheckText[] = "Reridure3 database key check";

// Header layout (little-endian).
constexpr int OffVersion = 16, OffKdf = 18, OffAead = 19, OffReserved = 20, OffOps = 24,
              OffMem = 32, OffSalt = 40, OffNonce = 56, OffLength = 80, OffKeyCheck = 88;

// Derived file keys of this process, by a hash of database key, salt and limits: the
// salt stays with the file across saves, so Argon2id runs once per file and process.
constexpr std::size_t MaxCachedKeys = 16;
// Guards KeyCache. It is not held while Argon2id runs, so a slow derivation does not block other
// threads.
std::mutex CacheMutex;
std::map<std::array<unsigned char, 32>, SecretKey> KeyCache;

std::mutex RenameMutex;
std::function<int(const char*, const char*)> RenameOverride;

// The function is copied under the lock and called outside it, so that a replacement may itself
// call SetRename without a deadlock.
int DoRename(const char* from, const char* to)
{
    std::function<int(const char*, const char*)> fn;
    {
        std::lock_guard<std::mutex> guard(RenameMutex);
        fn = RenameOverride;
    }
    return fn ? fn(from, to) : ::rename(from, to);
}

QString DatabaseErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// These helpers go byte by byte, lowest byte first, so the file is the same on machines of either
// byte order and the pointer needs no alignment. PutU16 stores 0x0102 as 02 01.
void PutU16(unsigned char* p, quint16 v)
{
    p[0] = v & 0xff;
    p[1] = v >> 8;
}
void PutU32(unsigned char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
void PutU64(unsigned char* p, quint64 v)
{
    for (int i = 0; i < 8; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
quint16 GetU16(const unsigned char* p)
{
    return quint16(p[0] | (p[1] << 8));
}
quint32 GetU32(const unsigned char* p)
{
    quint32 v = 0;
    // Starts with the highest byte and shifts it up: the bytes 01 02 00 00 give 0, 0, 2 and then 2
    // * 256 + 1 = 513.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
quint64 GetU64(const unsigned char* p)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Reads exactly size bytes; false on a short file.
bool ReadAll(int fd, unsigned char* out, quint64 size, int& error)
{
    // A read may return less than was asked for, so it is repeated until size bytes are there. A
    // size of 0 succeeds without reading.
    quint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            // A signal that interrupts the call is no error; the same piece is asked for again.
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            // An error of 0 tells the end of the file from a real read error.
            error = 0;
            return false;
        }
        done += quint64(n);
    }
    return true;
}

// Continues after partial writes. On false, errno still holds the cause, and Write reads it from
// there.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// The first 16 bytes of a file, or fewer.
QByteArray FirstBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, so the header tests answer false for it.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(16);
}

// Closes the descriptor on every way out of a function, including exceptions. A negative
// descriptor is kept as it is, so the caller can test for it.
class Fd {
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    int Get() const { return FFd; }

private:
    int FFd;
};

// The temporary file of a save is this prefix and six characters of mkstemp.
QString TemporaryPrefix(const QString& path)
{
    // For /data/a.db this gives "/data/.a.db.". The temporary file has to be in the same folder,
    // because a rename is atomic only within one file system. RemoveStaleTemporaries relies on the
    // same form.
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
}

mode_t CurrentUmask()
{
    static std::mutex mutex;
    // The mask can only be read by setting another one. Without the mutex a second thread could
    // read the 022 set here as the real mask and then leave it in force.
    std::lock_guard<std::mutex> guard(mutex);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

// ---------------------------------------------------------------- SqliteImage

SqliteImage::~SqliteImage()
{
    if (Data) {
        // The whole capacity is wiped, not just Size, because bytes beyond the image may hold data
        // too. sodium_memzero is not optimised away as a plain memset before a free may be.
        sodium_memzero(Data, Capacity);
        sqlite3_free(Data);
    }
}

// The source is left with null, so only one of the two objects wipes and frees the buffer.
SqliteImage::SqliteImage(SqliteImage&& other) noexcept
    : Data(std::exchange(other.Data, nullptr)), Size(other.Size), Capacity(other.Capacity)
{
}

SqliteImage& SqliteImage::operator=(SqliteImage&& other) noexcept
{
    if (this != &other) {
        // The buffer held so far moves into old, which wipes and frees it at the end of this
        // block. Without the test above, assigning an object to itself would lose its image.
        SqliteImage old(std::move(*this));
        Data = std::exchange(other.Data, nullptr);
        Size = other.Size;
        Capacity = other.Capacity;
    }
    return *this;
}

// The caller becomes responsible for freeing the buffer, and it is no longer wiped here. Size and
// Capacity keep their values.
unsigned char* SqliteImage::Release()
{
    return std::exchange(Data, nullptr);
}

// ---------------------------------------------------------------- EncryptedFile

EncryptedFile::EncryptedFile(const QString& path, const QString& password)
    : FPath(path), FKdf(DatabaseKdf)
{
    // A new salt gives a new file key even for the same password. This constructor serves new
    // files and key changes; an existing file needs the other one, with the salt from its header.
    randombytes_buf(FSalt.data(), FSalt.size());
    DeriveKey(password);
}

EncryptedFile::EncryptedFile(const QString& path, const QString& password, const KdfLimits& kdf,
                             const std::array<unsigned char, 16>& salt)
    : FPath(path), FKdf(kdf), FSalt(salt)
{
    DeriveKey(password);
}

// Fills FKey and FKeyCheck from the password, FSalt and FKdf, which must be set before. The key
// comes from the cache when the same three values were used earlier in this process.
void EncryptedFile::DeriveKey(const QString& password)
{
    if (password.isEmpty())
        throw CryptError(SQLITE_MISUSE,
                         QStringLiteral("No database key given for '%1'").arg(FPath));
    QByteArray utf8 = password.toUtf8();
    // The cache is looked up by a hash, so it holds no password. Salt and limits add a fixed 32
    // bytes after the password, so two different inputs cannot run together into the same text.
    std::array<unsigned char, 32> id{};
    {
        unsigned char limits[16];
        PutU64(limits, FKdf.OpsLimit);
        PutU64(limits + 8, FKdf.MemLimit);
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, id.size());
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                  quint64(utf8.size()));
        crypto_generichash_update(&state, FSalt.data(), FSalt.size());
        crypto_generichash_update(&state, limits, sizeof limits);
        crypto_generichash_final(&state, id.data(), id.size());
    }
    bool cached = false;
    {
        std::lock_guard<std::mutex> guard(CacheMutex);
        const auto it = KeyCache.find(id);
        if (it != KeyCache.end()) {
            // The key is copied while the lock is held, since another thread could remove the
            // entry right afterwards.
            std::memcpy(FKey.Data(), it->second.Data(), SecretKey::Size);
            cached = true;
        }
    }
    int rc = 0;
    if (!cached) {
        rc = crypto_pwhash(FKey.Data(), SecretKey::Size, utf8.constData(), quint64(utf8.size()),
                           FSalt.data(), FKdf.OpsLimit, std::size_t(FKdf.MemLimit),
                           crypto_pwhash_ALG_ARGON2ID13);
        if (rc == 0) {
            std::lock_guard<std::mutex> guard(CacheMutex);
            // When 16 keys are held, the entry with the smallest hash goes, which is not
            // necessarily the oldest. The loss costs only a new derivation.
            if (KeyCache.size() >= MaxCachedKeys) KeyCache.erase(KeyCache.begin());
            SecretKey copy;
            std::memcpy(copy.Data(), FKey.Data(), SecretKey::Size);
            // Two threads may derive the same key at the same time; emplace then keeps the first
            // entry, which is equal.
            KeyCache.emplace(id, std::move(copy));
        }
    }
    // Done before rc is tested, so the password bytes are also wiped when the derivation failed.
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    if (rc != 0)
        throw CryptError(SQLITE_NOMEM,
                         QStringLiteral("Not enough memory to derive the key of '%1'").arg(FPath));
    // A hash keyed with the file key. Stored in the header, it lets Open tell a wrong password
    // from a damaged file without revealing the key. The final zero of the text is left out.
    crypto_generichash(FKeyCheck.data(), FKeyCheck.size(),
                       reinterpret_cast<const unsigned char*>(KeyCheckText),
                       sizeof(KeyCheckText) - 1, FKey.Data(), SecretKey::Size);
}

// False also covers files that are missing, unreadable or shorter than 16 bytes, so it does not
// mean that the file is a plain database.
bool EncryptedFile::HasEncryptedHeader(const QString& path)
{
    return FirstBytes(path) == QByteArray(Magic, 16);
}

bool EncryptedFile::IsPlainSQLite(const QString& path)
{
    // The explicit length keeps the zero byte that ends SQLite's 16-byte mark; without it the text
    // would stop at 15 bytes.
    return FirstBytes(path) == QByteArray("SQLite format 3\0", 16);
}

// Gives the decrypted content in image and returns the object that can read and save the file
// again. image is assigned only at the end, so it is unchanged if something fails.
EncryptedFile EncryptedFile::Open(const QString& path, const QString& password, SqliteImage& image)
{
    EnsureSodium();
    const QByteArray native = QFile::encodeName(path);
    Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw CryptError(
            SQLITE_CANTOPEN,
            QStringLiteral("Unable to read the database '%1': %2").arg(path, DatabaseErrnoText(errno)));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw CryptError(SQLITE_CANTOPEN,
                         QStringLiteral("Unable to read the database '%1': not a file").arg(path));
    const quint64 fileSize = quint64(st.st_size);

    unsigned char header[HeaderSize];
    int error = 0;
    // A file shorter than the header is still read as far as it goes, so that the tests below can
    // say what it is. An empty file gives 0 bytes and is reported as not an encrypted database.
    const quint64 headerBytes = std::min<quint64>(fileSize, HeaderSize);
    if (!ReadAll(fd.Get(), header, headerBytes, error))
        throw CryptError(
            SQLITE_IOERR,
            QStringLiteral("Unable to read the database '%1': %2").arg(path, DatabaseErrnoText(error)));
    if (headerBytes >= 16 && std::memcmp(header, "SQLite format 3\0", 16) == 0)
        throw CryptError(SQLITE_NOTADB,
                         QStringLiteral("The database '%1' is not encrypted").arg(path));
    if (headerBytes < 16 || std::memcmp(header, Magic, 16) != 0)
        throw CryptError(SQLITE_NOTADB,
                         QStringLiteral("The file '%1' is not an encrypted database").arg(path));
    if (headerBytes < quint64(HeaderSize))
        throw CryptError(
            SQLITE_CORRUPT,
            QStringLiteral("The encrypted database '%1' is damaged (truncated)").arg(path));
    const int version = GetU16(header + OffVersion);
    if (version != FormatVersion)
        throw CryptError(SQLITE_NOTADB,
                         QStringLiteral("The encrypted database '%1' has the unsupported format "
                                        "version %2")
                             .arg(path)
                             .arg(version));
    const KdfLimits kdf{GetU64(header + OffOps), GetU64(header + OffMem)};
    const quint64 length = GetU64(header + OffLength);
    // These values are checked before the key is derived and before memory is taken. The bound on
    // length also keeps the sum in the next test from overflowing.
    if (header[OffKdf] != KdfArgon2id13 || header[OffAead] != AeadXChaCha20Poly1305 ||
        GetU32(header + OffReserved) != 0 || !IsAcceptedKdf(kdf) || length > MaxImageSize)
        throw CryptError(
            SQLITE_CORRUPT,
            QStringLiteral("The encrypted database '%1' is damaged (invalid header)").arg(path));
    // The file must end exactly after the tag. With a length of 4096 that is the header plus 4112
    // bytes; missing or added bytes are refused.
    if (fileSize != quint64(HeaderSize) + length + TagSize)
        throw CryptError(
            SQLITE_CORRUPT,
            QStringLiteral("The encrypted database '%1' is damaged (wrong length)").arg(path));

    std::array<unsigned char, 16> salt{};
    std::memcpy(salt.data(), header + OffSalt, salt.size());
    EncryptedFile file(path, password, kdf, salt);
    // Compared in constant time. Once this has passed the password is right, so a failure in
    // Decrypt means damage.
    if (sodium_memcmp(file.FKeyCheck.data(), header + OffKeyCheck, file.FKeyCheck.size()) != 0)
        throw CryptError(
            SQLITE_NOTADB,
            QStringLiteral("The database key does not fit the encrypted database '%1'").arg(path));
    // The descriptor now stands right behind the header, which is where Decrypt starts to read.
    image = file.Decrypt(fd.Get(), header);
    return file;
}

// Expects a checked header and a descriptor placed at the ciphertext. Raises if even one bit of
// header, ciphertext or tag was changed.
SqliteImage EncryptedFile::Decrypt(int fd, const unsigned char* header) const
{
    const quint64 length = GetU64(header + OffLength);
    SqliteImage image;
    // The buffer takes ciphertext and tag together. For a length of 4096 it has 4112 bytes, and
    // the last 16 become spare capacity after decryption.
    image.Capacity = length + TagSize;
    // SQLite later frees or enlarges this buffer itself, so it has to come from SQLite's
    // allocator.
    image.Data = static_cast<unsigned char*>(sqlite3_malloc64(image.Capacity));
    if (!image.Data)
        throw CryptError(SQLITE_NOMEM,
                         QStringLiteral("Not enough memory to open the database '%1'").arg(FPath));
    int error = 0;
    if (!ReadAll(fd, image.Data, image.Capacity, error))
        throw CryptError(
            SQLITE_IOERR,
            QStringLiteral("Unable to read the database '%1': %2").arg(FPath, DatabaseErrnoText(error)));
    unsigned long long plainLength = 0;
    // In place: the plain image ends up at the start of the buffer.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(image.Data, &plainLength, nullptr, image.Data,
                                                   image.Capacity, header, HeaderSize,
                                                   header + OffNonce, FKey.Data()) != 0 ||
        plainLength != length)
        throw CryptError(SQLITE_CORRUPT,
                         QStringLiteral("The encrypted database '%1' is damaged (authentication "
                                        "failed)")
                             .arg(FPath));
    image.Size = length;
    return image;
}

// Reads the file again with the key already held, so no password is needed.
SqliteImage EncryptedFile::Read() const
{
    SqliteImage image;
    const QByteArray native = QFile::encodeName(FPath);
    Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw CryptError(
            SQLITE_CANTOPEN,
            QStringLiteral("Unable to read the database '%1': %2").arg(FPath, DatabaseErrnoText(errno)));
    struct stat st {};
    unsigned char header[HeaderSize];
    int error = 0;
    // The key fits only the salt and limits it was derived with. If another program has saved the
    // file under a new key, the salt differs and the file is refused here. The order matters: st
    // and header are used only after the calls that fill them.
    if (::fstat(fd.Get(), &st) != 0 || quint64(st.st_size) < quint64(HeaderSize) ||
        !ReadAll(fd.Get(), header, HeaderSize, error) || std::memcmp(header, Magic, 16) != 0 ||
        std::memcmp(header + OffSalt, FSalt.data(), FSalt.size()) != 0 ||
        GetU64(header + OffOps) != FKdf.OpsLimit || GetU64(header + OffMem) != FKdf.MemLimit ||
        quint64(st.st_size) != quint64(HeaderSize) + GetU64(header + OffLength) + TagSize)
        throw CryptError(
            SQLITE_CORRUPT,
            QStringLiteral("The encrypted database '%1' was changed by another program")
                .arg(FPath));
    return Decrypt(fd.Get(), header);
}

// Leaves the old file untouched until the rename, so an error or a crash before it costs only the
// new content. data may be null when size is 0.
void EncryptedFile::Write(const unsigned char* data, quint64 size) const
{
    auto fail = [this](int error) {
        return CryptError(SQLITE_IOERR, QStringLiteral("Unable to save the encrypted database "
                                                       "'%1': %2")
                                            .arg(FPath, DatabaseErrnoText(error)));
    };
    if (size > MaxImageSize) throw fail(EFBIG);

    std::vector<unsigned char> out(HeaderSize + size + TagSize);
    unsigned char* header = out.data();
    std::memcpy(header, Magic, 16);
    PutU16(header + OffVersion, FormatVersion);
    header[OffKdf] = KdfArgon2id13;
    header[OffAead] = AeadXChaCha20Poly1305;
    PutU32(header + OffReserved, 0);
    PutU64(header + OffOps, FKdf.OpsLimit);
    PutU64(header + OffMem, FKdf.MemLimit);
    std::memcpy(header + OffSalt, FSalt.data(), FSalt.size());
    // The key stays the same from save to save, so each save needs a new nonce; using one twice
    // with the same key would break the encryption. At 24 random bytes a repetition is practically
    // impossible.
    randombytes_buf(header + OffNonce, NonceSize);
    PutU64(header + OffLength, size);
    std::memcpy(header + OffKeyCheck, FKeyCheck.data(), FKeyCheck.size());
    unsigned long long cipherLength = 0;
    // The header has to be complete by now, because the tag covers it; a field changed afterwards
    // would make the file unreadable.
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + HeaderSize, &cipherLength, data, size,
                                               header, HeaderSize, nullptr, header + OffNonce,
                                               FKey.Data());

    const QFileInfo info(FPath);
    const QString folder = info.absolutePath();
    QByteArray tempName = QFile::encodeName(TemporaryPrefix(FPath) + QStringLiteral("XXXXXX"));
    // mkstemp puts the chosen characters in place of the six X in tempName itself, so the buffer
    // then holds the real name.
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0) throw fail(errno);
    // The error is passed by value, so errno is read before close and unlink can change it.
    auto discard = [&](int error) {
        ::close(fd);
        ::unlink(tempName.constData());
        return fail(error);
    };
    struct stat st {};
    // mkstemp creates the file with mode 0600, and the rename would pass that on to the database.
    // So the mode of the present file is taken over, or that of a normal new file: with a umask of
    // 022, 0666 becomes 0644.
    const mode_t mode = ::stat(QFile::encodeName(FPath).constData(), &st) == 0
                            ? (st.st_mode & 07777)
                            : (0666 & ~CurrentUmask());
    if (::fchmod(fd, mode) != 0) throw discard(errno);
    if (!WriteAll(fd, out.data(), out.size())) throw discard(errno);
    // The data must be on disk before the rename, or a crash could leave the database's name on an
    // incomplete file.
    if (::fsync(fd) != 0) throw discard(errno);
    // discard is not used from here on, since it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw fail(error);
    }
    // The replacement is atomic: another process opening the path finds either the old file or the
    // new one.
    if (DoRename(tempName.constData(), QFile::encodeName(FPath).constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw fail(error);
    }
    // Make the rename itself durable.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, because the new file is already in place. Raising would make
    // the caller treat a finished save as failed.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Call it only with the lock held; otherwise it could delete the temporary file of a save that is
// still being written.
void EncryptedFile::RemoveStaleTemporaries(const QString& path)
{
    const QFileInfo info(TemporaryPrefix(path));
    const QString prefix = info.fileName();
    const QDir folder = info.absoluteDir();
    // The names begin with a dot, so they are listed only with the Hidden flag.
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        // For a.db the name ".a.db.x7Qp2Z" fits. So does ".a.db.backup", which is why the content
        // is examined as well before anything is deleted.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
        const QString suffix = name.mid(prefix.size());
        const bool made = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            // isalnum is defined only for the values of an unsigned char, so other characters are
            // sorted out first.
            return c.unicode() < 128 && std::isalnum(c.unicode());
        });
        if (!made) continue;
        const QString file = folder.filePath(name);
        struct stat st {};
        // lstat: a link of that name is never followed or removed.
        if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QByteArray start = FirstBytes(file);
        // A stopped save leaves an empty file, one that starts with the 16-byte mark, or a shorter
        // one holding only the beginning of the mark. Other content is kept.
        if (st.st_size == 0 || start == QByteArray(Magic, 16) ||
            (quint64(st.st_size) < 16 && QByteArray(Magic, 16).startsWith(start)))
            ::unlink(QFile::encodeName(file).constData());
    }
}

// The next derivation runs Argon2id again. Existing EncryptedFile objects keep their own copy of
// the key and go on working.
void EncryptedFile::ForgetDerivedKeys()
{
    std::lock_guard<std::mutex> guard(CacheMutex);
    KeyCache.clear();
}

namespace testing {

// An empty function brings back the system's rename, as DoRename tests for it. The replacement
// applies to the whole process.
void SetRename(std::function<int(const char*, const char*)> rename)
{
    std::lock_guard<std::mutex> guard(RenameMutex);
    RenameOverride = std::move(rename);
}

}  // namespace testing

}  // namespace crypto
