#pragma once
// Sheets of a workbook printed to a PDF document through QPdfWriter: the cells in a grid of the
// sheets' column widths on A4 pages, every used row as high as its wrapped texts need.

#include <QString>

#include "Workbook.h"

namespace workbook {

struct PdfOptions {
    QString Title;  // the document's title
    // Row heights are the height of the tallest wrapped cell text times this factor.
    double RowHeightFactor = 1.2;
    double FontPoints = 9;
};

// Writes every sheet of the workbook, each beginning on a new page; a sheet wider than the
// page is drawn narrower so that its columns fit. Throws WorkbookError naming the file; the
// file is replaced only when it was written completely.
void SaveAsPdf(const Workbook& book, const QString& fileName, const PdfOptions& options);

}  // namespace workbook
