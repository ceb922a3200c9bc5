/*
 * Loads one sheet into memory under limits of file size, cell count and time. Load checks the file
 * on disk first, settles the delimiter of a text file, opens the reader, lets the caller choose
 * among several sheets and hands over to ReadSheet, which charges each row to a TReadBudget before
 * storing it. Failures found here leave as std::runtime_error with a text for the user, and Load
 * turns the reader's WorkbookError into the same type.
 */
#include "SpreadsheetFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <stdexcept>

#include "core/GeneralFunctions.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/WorkbookError.h"

namespace SpreadsheetFile {

namespace {

[[noreturn]] void SpreadsheetFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

}  // namespace

void CheckFile(const QString& fileName, const TLimits& limits)
{
    const QFileInfo info(fileName);
    // A directory fails this test too and is reported as not found.
    if (!info.isFile()) SpreadsheetFail(QStringLiteral("File not found: %1").arg(fileName));
    if (info.size() > limits.MaxBytes)
        SpreadsheetFail(QStringLiteral("The file %1 is too large to import (%2 MB at most)")
                 .arg(fileName)
                 .arg(limits.MaxBytes >> 20));
}

TReadBudget::TReadBudget(const TLimits& limits, TScope scope) : FLimits(limits), FScope(scope)
{
    FClock.start();
}

void TReadBudget::Spend(const QString& fileName, qint64 cells)
{
    FCells += cells;
    // The row's cells are added before the test, so exactly MaxCells passes and the row that
    // crosses the bound is refused before it reaches the sheet.
    if (FCells > FLimits.MaxCells)
        SpreadsheetFail((FScope == rsSheet
                  ? QStringLiteral("The sheet of %1 has more than %2 cells: too many to import")
                  : QStringLiteral("The workbook %1 has more than %2 cells: too many to import"))
                 .arg(fileName)
                 .arg(FLimits.MaxCells));
    if (FClock.elapsed() > qint64(FLimits.MaxSeconds) * 1000)
        SpreadsheetFail(QStringLiteral("Reading %1 took longer than %2 seconds: stopped")
                 .arg(fileName)
                 .arg(FLimits.MaxSeconds));
}

workbook::Sheet ReadSheet(workbook::Reader& reader, int index, TReadBudget& budget)
{
    reader.OpenSheet(index);
    workbook::Sheet sheet(reader.SheetNames().at(index));
    int row = 0;
    std::vector<workbook::Cell> values;
    while (reader.NextRow(row, values)) {
        budget.Spend(reader.FileName(), qint64(values.size()));
        sheet.SetRow(row, std::move(values));
        // The vector has been moved from; clearing it gives NextRow a defined, empty one to fill.
        values.clear();
    }
    return sheet;
}

std::optional<workbook::Sheet> Load(const QString& fileName, const TSheetChooser& chooseSheet,
                                    const TLimits& limits)
{
    CheckFile(fileName, limits);
    workbook::ReadOptions options;
    if (workbook::FormatOfFile(fileName) == workbook::FileFormat::Delimited) {
        QString error;
        const QChar delimiter = GeneralFunctions::DetectDelimiter(fileName, error);
        if (delimiter == QLatin1Char(' ') || delimiter.isNull())
            SpreadsheetFail(QStringLiteral("Unable to detect delimiters in input file.\n") + error);
        // "-" says that some line splits at none of the delimiters: such a file is read as
        // one column (a "-" inside dates and names must not split the cells).
        options.Delimiter = delimiter == QLatin1Char('-') ? QLatin1Char('\t') : delimiter;
    }
    try {
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName, options);
        const QStringList names = reader->SheetNames();
        int index = 0;
        if (names.size() > 1) {
            // Without a chooser a workbook of several sheets yields no sheet, just as when the
            // user stops.
            index = chooseSheet ? chooseSheet(names) : -1;
            if (index < 0 || index >= names.size()) return std::nullopt;
        }
        // This has to precede ReadSheet, which takes the name at index 0.
        if (names.isEmpty()) SpreadsheetFail(QStringLiteral("The file %1 holds no sheet").arg(fileName));
        TReadBudget budget(limits, TReadBudget::rsSheet);
        workbook::Sheet sheet = ReadSheet(*reader, index, budget);
        // The budget counted delivered cells, but a sparse sheet can span far more: 1,000,000 rows
        // by 20 columns is 20,000,000, above the default 10,000,000. The product is formed in 64
        // bits.
        if (qint64(sheet.RowCount()) * sheet.ColCount() > limits.MaxCells)
            SpreadsheetFail(QStringLiteral("The sheet of %1 spans too many rows and columns to import")
                     .arg(fileName));
        return sheet;
    } catch (const workbook::WorkbookError& e) {
        SpreadsheetFail(QString::fromUtf8(e.what()));
    }
}

}  // namespace SpreadsheetFile
