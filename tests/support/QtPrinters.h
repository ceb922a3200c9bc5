#pragma once
// Qt values in test failure messages, seen by every test through the test programs' precompiled
// headers: GoogleTest prints a QString or a QByteArray between quotes (a QStringList as a list
// of such) and a QVariant with its type, where it would print the bytes of the object.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* os)
{
    if (!value.isValid()) {
        *os << "QVariant()";
        return;
    }
    *os << "QVariant(" << value.typeName() << ", \"" << value.toString().toStdString() << "\")";
}
