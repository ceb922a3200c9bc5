#pragma once
// Reads the one sheet of a workbook or delimited text file that a spreadsheet import works on,
// within bounds of file size, cell count and time, so that a damaged or hostile file ends
// with a message instead of exhausting the machine.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/workbook/Sheet.h"

namespace workbook {
class Reader;
}

namespace SpreadsheetFile {

struct TLimits {
    qint64 MaxBytes = qint64(512) << 20;
    qint64 MaxCells = 10'000'000;
    int MaxSeconds = 300;
};

// Raises std::runtime_error when the file does not exist or is larger than the limits allow.
void CheckFile(const QString& fileName, const TLimits& limits);

// The cell and time bounds of one read of a file, shared by every sheet read in it: their cells
// count together and the clock runs from the budget's creation. The scope names, in the message
// of the cell bound, what the cells were counted over.
class TReadBudget {
public:
    enum TScope { rsSheet, rsWorkbook };

    TReadBudget(const TLimits& limits, TScope scope);

    // Counts the cells of one row; raises std::runtime_error naming the file once the cells
    // or the time run out.
    void Spend(const QString& fileName, qint64 cells);

private:
    TLimits FLimits;
    TScope FScope;
    qint64 FCells = 0;
    QElapsedTimer FClock;
};

// Reads sheet index (from 0, one of the reader's sheets) row by row within the budget. Raises
// std::runtime_error when the budget runs out; a reader failure passes as WorkbookError.
workbook::Sheet ReadSheet(workbook::Reader& reader, int index, TReadBudget& budget);

// Picks the sheet (its index) among the names of a workbook with several sheets; -1 stops.
using TSheetChooser = std::function<int(const QStringList& names)>;

// The sheet; none when the chooser stopped. A file that cannot be read, whose delimiter cannot
// be detected or that exceeds the limits raises std::runtime_error with the reason.
std::optional<workbook::Sheet> Load(const QString& fileName, const TSheetChooser& chooseSheet,
                                    const TLimits& limits = {});

}  // namespace SpreadsheetFile
