#pragma once
// The longest names that the project schema gives its columns, and the message for a longer
// one. Every place where a user types such a name checks it before it is stored.

#include <QString>

namespace NameLimits {

inline constexpr int DatasetName = 100;
inline constexpr int DatasetGroupName = 100;

// "The dataset name may have at most 100 characters (this one has 2159)"
inline QString TooLong(const QString& what, int limit, qsizetype length)
{
    return QStringLiteral("The %1 may have at most %2 characters (this one has %3)")
        .arg(what)
        .arg(limit)
        .arg(length);
}

}  // namespace NameLimits
