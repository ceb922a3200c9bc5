#pragma once
// The failure of reading or writing a dBase table or its memo file; the message names the file.

#include <QString>
#include <stdexcept>

namespace dbf {

class DbfError : public std::runtime_error {
public:
    explicit DbfError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

}  // namespace dbf
