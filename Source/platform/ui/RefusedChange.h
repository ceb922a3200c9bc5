#pragma once
// A row change that the database did not accept: the kind of change and the database's own
// message (or the reason why no stored row matched the values that were read).

#include <QString>
#include <stdexcept>

namespace ui {

enum class ChangeKind { Insert, Modify, Delete };

class RefusedChange : public std::runtime_error {
public:
    RefusedChange(ChangeKind kind, const QString& message)
        : std::runtime_error(message.toStdString()), FKind(kind), FMessage(message)
    {
    }
    ChangeKind Kind() const { return FKind; }
    const QString& Message() const { return FMessage; }

private:
    ChangeKind FKind;
    QString FMessage;
};

}  // namespace ui
