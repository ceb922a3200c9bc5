#pragma once
// Reads a written XLSX file back with an independent reader (python3 and openpyxl): the sheet
// names, the cells of one sheet (the first unless told), its column widths, cell looks and
// print margins.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

namespace testsupport {

struct XlsxContent {
    QStringList SheetNames;
    // (row, column) from 1 -> "n:<number>" or "s:<text>"; numbers with whole values
    // without decimals, others as Python writes them ("52.0431").
    QMap<std::pair<int, int>, QString> Cells;
    // Column letter -> width, for the columns the file gives a width.
    QMap<QString, double> Widths;
    // (row, column) from 1 -> the look of a styled cell: "bold", the horizontal and vertical
    // alignment ("left", "top") and "wrap", joined by commas in that order.
    QMap<std::pair<int, int>, QString> Styles;
    // The print margins in inches: left, right, top, bottom, header, footer.
    QList<double> Margins;
    int MaxRow = 0;
    int MaxCol = 0;
    QString Error;  // what went wrong reading it; empty on success

    // The cell, or empty text.
    QString At(int row, int col) const { return Cells.value({row, col}); }
    // The cells of a row from column 1 up to lastCol (MaxCol when 0).
    QStringList RowCells(int row, int lastCol = 0) const;
    // The cells of a column from row 1 up to lastRow (MaxRow when 0).
    QStringList ColCells(int col, int lastRow = 0) const;
};

// sheet: the sheet's position, from 0.
XlsxContent ReadXlsx(const QString& fileName, int sheet = 0);

// "n:<value>" and "s:<text>", as XlsxContent holds them.
QString N(double value);
QString S(const QString& text);

}  // namespace testsupport
