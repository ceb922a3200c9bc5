#pragma once
// Per-user protection of secrets kept in the settings store (stored passwords, the
// database key): each value is sealed with a libsodium secretbox key that lives in a
// file of mode 0600 in the user's configuration folder, so the settings file never
// holds a secret in clear and another user's copy of it is of no use.

#include <QString>
#include <optional>

#include "SecretKey.h"

namespace settings {
class IniStore;
}

namespace crypto {

class DataProtection {
public:
    static constexpr const char* KeyFileName = "DataProtection.key";
    // Protected values begin with this text.
    static constexpr const char* Prefix = "sbx1:";

    // Keeps its key in KeyFileName in the folder; the file is made on first use.
    explicit DataProtection(const QString& keyFolder);
    // The protection for a settings store: the key file sits beside its settings file.
    static DataProtection ForSettings(const settings::IniStore& store);

    // Prefix + base64 of nonce and ciphertext; an empty secret stays empty.
    QString Protect(const QString& secret);
    // The secret of a protected value; empty for an empty value. Raises CryptError
    // for a value that is not protected, is damaged or was sealed with another key.
    QString Unprotect(const QString& value);
    static bool IsProtected(const QString& value);

    // Reading and writing a protected value in the settings store. ReadSecret gives
    // empty text for a missing value and for one it cannot unprotect.
    static QString ReadSecret(settings::IniStore& store, const QString& section,
                              const QString& key);
    static void WriteSecret(settings::IniStore& store, const QString& section, const QString& key,
                            const QString& secret);

    QString KeyFile() const { return FKeyFile; }

private:
    // Loads the key, creating the key file when there is none.
    SecretKey& Key();
    std::optional<SecretKey> FKey;
    QString FKeyFile;
};

}  // namespace crypto
