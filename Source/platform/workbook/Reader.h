#pragma once
// Reads a workbook file sheet by sheet and row by row, so that a large sheet is never held
// whole: XLSX (own reader), XLS (freexl in a helper process) and delimited text.

#include <QChar>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "Cell.h"

namespace workbook {

// The format a file name stands for: ".xlsx"/".xlsm", ".xls", anything else delimited text.
enum class FileFormat { Xlsx, Xls, Delimited };
FileFormat FormatOfFile(const QString& fileName);

// Character encodings of delimited text. Auto: a byte-order mark decides; without one the
// text is UTF-8 unless the first read chunk with non-ASCII bytes is not valid UTF-8, then
// Windows-1252 (decided in the one pass that reads the text; see TextDecoder).
enum class TextEncoding { Auto, Utf8, Utf16LE, Utf16BE, Windows1252 };

struct ReadOptions {
    QChar Delimiter = QLatin1Char(',');  // delimited text only
    TextEncoding Encoding = TextEncoding::Auto;
};

class Reader {
public:
    virtual ~Reader() = default;

    const QString& FileName() const { return FFileName; }
    virtual QStringList SheetNames() const = 0;
    // Starts reading the sheet (from 0) at its first row.
    virtual void OpenSheet(int index) = 0;
    // The next row of the open sheet that holds a cell: its index (from 0) and its cells
    // from column 0 (empty cells in between). False at the end of the sheet.
    virtual bool NextRow(int& row, std::vector<Cell>& cells) = 0;

protected:
    explicit Reader(const QString& fileName) : FFileName(fileName) {}

private:
    QString FFileName;
};

// Opens the file in the format its name stands for; throws WorkbookError naming the file.
std::unique_ptr<Reader> OpenReader(const QString& fileName, const ReadOptions& options = {});

}  // namespace workbook
