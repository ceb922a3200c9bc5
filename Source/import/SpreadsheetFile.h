#pragma once
// Reads the one sheet of a workbook or delimited text file that a spreadsheet import works on,
// within bounds of file size, cell count and time, so that a damaged or hostile file ends
// with a message instead of exhausting the machine.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/workbook/Sheet.h"

namespace SpreadsheetFile {

struct TLimits {
    qint64 MaxBytes = qint64(512) << 20;
    qint64 MaxCells = 10'000'000;
    int MaxSeconds = 300;
};

// Picks the sheet (its index) among the names of a workbook with several sheets; -1 stops.
using TSheetChooser = std::function<int(const QStringList& names)>;

// The sheet; none when the chooser stopped. A file that cannot be read, whose delimiter cannot
// be detected or that exceeds the limits raises std::runtime_error with the reason.
std::optional<workbook::Sheet> Load(const QString& fileName, const TSheetChooser& chooseSheet,
                                    const TLimits& limits = {});

}  // namespace SpreadsheetFile
