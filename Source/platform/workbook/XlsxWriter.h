#pragma once
// Writes a workbook as XLSX with libxlsxwriter.

#include "Workbook.h"

namespace workbook {

// Texts, numbers, booleans and dates (shown "yyyy-mm-dd", with " hh:mm:ss" when they hold a
// time of day); error cells as their text; the sheets' column widths, print margins and cell
// styles (bold, font size, alignment, wrapping). Written to a temporary
// file beside the target and renamed over it when complete; throws WorkbookError naming the
// file.
void WriteXlsx(const Workbook& book, const QString& fileName);

}  // namespace workbook
