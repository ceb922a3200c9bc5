#pragma once
// Binary search in a sorted array of 64-bit ids.

#include <QList>
#include <QtGlobal>

namespace BinSearch {

// The index (from 0) of an element equal to the value in an array sorted ascending, or -1.
// With several equal elements any of their indexes may come back.
int BinarySearchInt64(const QList<qint64>& values, qint64 value);

}  // namespace BinSearch
