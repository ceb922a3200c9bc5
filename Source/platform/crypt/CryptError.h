#pragma once
// The failure of an encryption step: a message that names the file, and the SQLite
// result code that the SQLite layer reports it with.

#include <QString>
#include <stdexcept>

namespace crypto {

class CryptError : public std::runtime_error {
public:
    CryptError(int sqliteCode, const QString& message)
        : std::runtime_error(message.toStdString()), FCode(sqliteCode)
    {
    }
    int SqliteCode() const { return FCode; }
    QString Message() const { return QString::fromUtf8(what()); }

private:
    int FCode;
};

}  // namespace crypto
