#pragma once
// The failure of reading or writing a workbook file; the message names the file.

#include <QString>
#include <stdexcept>

namespace workbook {

class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

}  // namespace workbook
