#pragma once
// A list of texts in the order added that can be searched from a start position, so that a
// walk over a second query in the same id order finds each id with one forward scan in all.

#include <QString>
#include <QStringList>

class TMyStringList {
public:
    void Add(const QString& arg) { FItems.append(arg); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // The first index from start on whose item equals arg exactly (letter case counts); -1
    // when none does or start lies beyond the last item. A negative start raises
    // std::invalid_argument "start value < 0".
    int IndexOf(const QString& arg, int start) const;

private:
    QStringList FItems;
};
