/*
 * Owns a key buffer from libsodium's guarded allocator through a single pointer. A move hands the
 * pointer over and leaves the source null, so each buffer is freed once.
 */
#include "SecretKey.h"

#include <sodium.h>
#include <sqlite3.h>

#include <new>
#include <utility>

#include "CryptError.h"

namespace crypto {

void EnsureSodium()
{
    if (sodium_init() < 0)
        throw CryptError(SQLITE_ERROR,
                         QStringLiteral("The encryption library cannot be initialised"));
}

SecretKey::SecretKey()
{
    // libsodium has to be initialised before the allocation below. Repeated calls are harmless:
    // sodium_init then returns 1, not an error.
    EnsureSodium();
    FData = static_cast<unsigned char*>(sodium_malloc(Size));
    if (!FData) throw std::bad_alloc();
    // sodium_malloc does not return zeroed memory.
    sodium_memzero(FData, Size);
}

SecretKey::~SecretKey()
{
    if (FData) sodium_free(FData);
}

SecretKey::SecretKey(SecretKey&& other) noexcept : FData(std::exchange(other.FData, nullptr)) {}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept
{
    if (this != &other) {
        if (FData) sodium_free(FData);
        FData = std::exchange(other.FData, nullptr);
    }
    return *this;
}

SecretKey SecretKey::Random()
{
    SecretKey key;
    randombytes_buf(key.FData, Size);
    return key;
}

}  // namespace crypto
