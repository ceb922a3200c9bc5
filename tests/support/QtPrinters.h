#pragma once
// Texts in test failure messages: GoogleTest prints a QString between quotes.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
