#pragma once
// A 32-byte key in guarded memory (libsodium's sodium_malloc: locked, wiped when
// freed). Move-only.

#include <cstddef>

namespace crypto {

class SecretKey {
public:
    static constexpr std::size_t Size = 32;
    // A key of zero bytes, to be filled through Data().
    SecretKey();
    ~SecretKey();
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    // A key of random bytes.
    static SecretKey Random();

    unsigned char* Data() { return FData; }
    const unsigned char* Data() const { return FData; }

private:
    unsigned char* FData = nullptr;
};

// Initialises libsodium once; raises CryptError when it cannot.
void EnsureSodium();

}  // namespace crypto
