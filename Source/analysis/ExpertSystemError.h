#pragma once
// The failure of loading a rule file or of classifying a plot with it.

#include <QString>
#include <stdexcept>

// Carries the message shown to the user; the text is UTF-8 in what().
class EExpertSystemError : public std::runtime_error {
public:
    explicit EExpertSystemError(const QString& message) : std::runtime_error(message.toStdString())
    {
    }
    QString Message() const { return QString::fromUtf8(what()); }
};
