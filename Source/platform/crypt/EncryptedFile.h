#pragma once
// A whole SQLite database image kept encrypted in one file: a header (magic text,
// format version, Argon2id limits and salt, nonce, image length, key check), then the
// XChaCha20-Poly1305 ciphertext of the image. The header is authenticated with it.
// The file key is derived from the database key with Argon2id (once per file and
// process: derived keys are kept in guarded memory for reuse); every write takes a
// fresh nonce and replaces the file through a temporary file, fsync and
// rename, so the file is always either the old or the new content.

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>

#include "SecretKey.h"

namespace crypto {

// Argon2id cost of deriving a file key: 3 passes over 32 MiB (above the usual minimum
// of 2 passes over 19 MiB); about 40 ms here, where 64 MiB took several hundred ms on
// a busy machine (bench_admin_open).
struct KdfLimits {
    quint64 OpsLimit;
    quint64 MemLimit;
};
inline constexpr KdfLimits DatabaseKdf{3, quint64(32) << 20};

// A database image in memory from sqlite3_malloc64, freed unless released (to
// sqlite3_deserialize, which then owns it). Capacity is at least Size.
struct SqliteImage {
    SqliteImage() = default;
    ~SqliteImage();
    SqliteImage(SqliteImage&& other) noexcept;
    SqliteImage& operator=(SqliteImage&& other) noexcept;
    unsigned char* Release();
    unsigned char* Data = nullptr;
    quint64 Size = 0;
    quint64 Capacity = 0;
};

class EncryptedFile {
public:
    static constexpr int FormatVersion = 1;
    static constexpr int HeaderSize = 104;
    static constexpr const char* Magic = "RR3-ENCRYPTED-DB";  // 16 bytes

    // A key for writing the file anew: fresh salt, DatabaseKdf.
    EncryptedFile(const QString& path, const QString& password);
    // Reads, verifies and decrypts an existing file into image.
    static EncryptedFile Open(const QString& path, const QString& password, SqliteImage& image);

    // Reads the file again with the key of this object.
    SqliteImage Read() const;
    // Encrypts the image and replaces the file (or creates it). The permissions of an
    // existing file are kept; a new file gets 0666 less the umask.
    void Write(const unsigned char* data, quint64 size) const;

    const QString& Path() const { return FPath; }

    // Drops the file keys derived so far in this process (each is derived once per
    // database key and salt and then reused).
    static void ForgetDerivedKeys();

    // Removes the temporary files that saves stopped half-way (a kill, a power cut) left
    // beside the file: regular files named ".<file name>.XXXXXX" as Write names them, empty
    // or beginning with the magic text. Anything else of that name is left alone. Only for
    // the holder of the database's lock, so that no save in progress loses its file.
    static void RemoveStaleTemporaries(const QString& path);

    // The first bytes of the file are the magic text of this format.
    static bool HasEncryptedHeader(const QString& path);
    // The first bytes of the file are SQLite's own header.
    static bool IsPlainSQLite(const QString& path);

private:
    EncryptedFile(const QString& path, const QString& password, const KdfLimits& kdf,
                  const std::array<unsigned char, 16>& salt);
    void DeriveKey(const QString& password);
    SqliteImage Decrypt(int fd, const unsigned char* header) const;

    QString FPath;
    KdfLimits FKdf;
    std::array<unsigned char, 16> FSalt{};
    std::array<unsigned char, 16> FKeyCheck{};
    SecretKey FKey;
};

namespace testing {
// Replaces rename(2) for the final step of Write (tests simulate a failed rename).
// An empty function restores the real one.
void SetRename(std::function<int(const char* from, const char* to)> rename);
}  // namespace testing

}  // namespace crypto
