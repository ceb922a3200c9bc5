#pragma once
// Saves a table handed over as tab-delimited text (rows separated by CR LF) as a workbook or
// CSV file that the user names in a save dialog; the grids' "export" buttons use it.

#include <QString>

#include "platform/workbook/Cell.h"

class TExcelExport {
public:
    // A cell of a pasted table: a text that reads as a number becomes a number, unless the
    // number would lose what the text shows (leading zeros, more digits than a double keeps).
    static workbook::Cell PastedCell(const QString& text);

    static inline const QString DialogFilter = QStringLiteral(
        "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|CSV (comma separated text "
        "file) (*.csv)|*.csv|");
    static inline const QString DefaultExt = QStringLiteral(".xlsx");
    // Column widths are the longest text of the column times this factor.
    static constexpr double WidthFactor = 1.2;

    const QString& Table() const { return FTable; }
    void SetTable(const QString& value) { FTable = value; }
    // Initial file name of the save dialog.
    const QString& Filename() const { return FFilename; }
    void SetFilename(const QString& value) { FFilename = value; }

    // Asks for the file name; a cancelled dialog writes nothing and says nothing. Otherwise
    // writes the table from cell A1 (texts that read as numbers become numbers), fits the
    // column widths, saves by the extension and reports "Table exported as '<file>'". A
    // failure to write propagates to the caller (no message, no file left).
    void Execute();

private:
    QString FTable;
    QString FFilename;
};
