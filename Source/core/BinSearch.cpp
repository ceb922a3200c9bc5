/*
 * Halves a closed range of indexes until the id is found or the range is empty, which for an empty
 * list it is from the start.
 */
#include "BinSearch.h"

namespace BinSearch {

int BinarySearchInt64(const QList<qint64>& values, qint64 value)
{
    qsizetype low = 0;
    qsizetype high = values.size() - 1;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        const qint64 element = values.at(middle);
        if (element == value) return static_cast<int>(middle);
        if (value < element)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

}  // namespace BinSearch
