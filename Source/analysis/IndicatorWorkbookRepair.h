#pragma once
// "E+M matching": the column repair of the indicator-species workbook.

#include <QString>

namespace reporting {

// The name of the repaired copy: "_" before the extension ("Indicators.xlsx" gives
// "Indicators_.xlsx").
QString RepairedCopyName(const QString& workbookFile);

// Reads the workbook (every sheet kept) and, on sheet 3, in each of rows 2 to 337 whose column
// 18 is empty, moves the texts of columns 11 to 17 one column to the right (column 11 keeps its
// text). The result is written as the repaired copy, through a temporary file renamed over it
// when complete; the workbook itself is never changed. Returns the copy's name; throws
// std::runtime_error (a missing sheet 3: "The workbook <file> has no sheet 3") or the
// workbook's own error, and then no copy is left half-written.
QString ShiftIndicatorColumns(const QString& workbookFile);

}  // namespace reporting
