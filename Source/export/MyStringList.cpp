/*
 * Scans forward linearly, so a caller passing its last hit again skips all earlier items.
 */
#include "MyStringList.h"

#include <stdexcept>

int TMyStringList::IndexOf(const QString& arg, int start) const
{
    if (start < 0) throw std::invalid_argument("start value < 0");
    for (int i = start; i < Count(); ++i)
        if (FItems.at(i) == arg) return i;
    return -1;
}
