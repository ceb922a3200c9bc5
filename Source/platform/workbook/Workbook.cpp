/*
 * Moves whole workbooks between files and memory. Load drains a reader sheet by sheet into a new
 * workbook; Save picks a writer from the delimiter or the file's suffix, and the delimited formats
 * take the first sheet only.
 */
#include "Workbook.h"

#include <QFileInfo>

#include "DelimitedWriter.h"
#include "WorkbookError.h"
#include "XlsxWriter.h"

namespace workbook {

int Workbook::IndexOfSheet(const QString& name) const
{
    for (size_t i = 0; i < FSheets.size(); ++i)
        if (FSheets[i].Name().compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

Sheet& Workbook::AddSheet(const QString& name)
{
    // May move the sheets to new storage, so references from earlier AddSheet or SheetAt calls
    // must not be used afterwards.
    FSheets.emplace_back(name);
    return FSheets.back();
}

Workbook Workbook::Load(const QString& fileName, const ReadOptions& options)
{
    std::unique_ptr<Reader> reader = OpenReader(fileName, options);
    Workbook book;
    const QStringList names = reader->SheetNames();
    for (int s = 0; s < names.size(); ++s) {
        Sheet& sheet = book.AddSheet(names[s]);
        reader->OpenSheet(s);
        int row = 0;
        // Moved from after each row, so NextRow has to reset it before filling it, as the XLS
        // reader does with clear().
        std::vector<Cell> cells;
        while (reader->NextRow(row, cells)) sheet.SetRow(row, std::move(cells));
    }
    return book;
}

void Workbook::Save(const QString& fileName, const QString& delimiter) const
{
    if (FSheets.empty())
        throw WorkbookError(
            QStringLiteral("Cannot write workbook \"%1\": the workbook has no sheet")
                .arg(fileName));
    // A delimiter wins over the suffix: even a name ending in ".xlsx" is then written as delimited
    // text.
    if (!delimiter.isEmpty()) {
        DelimitedOptions options;
        options.Delimiter = delimiter.at(0);
        WriteDelimited(FSheets.front(), fileName, options);
        return;
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx")) {
        WriteXlsx(*this, fileName);
    } else if (suffix == QLatin1String("csv")) {
        WriteDelimited(FSheets.front(), fileName);
    } else if (suffix == QLatin1String("txt")) {
        DelimitedOptions options;
        options.Delimiter = QLatin1Char('\t');
        WriteDelimited(FSheets.front(), fileName, options);
    } else {
        throw WorkbookError(
            QStringLiteral("Cannot write workbook \"%1\": the format \"%2\" cannot be written; "
                           "use .xlsx or .csv")
                .arg(fileName, suffix));
    }
}

}  // namespace workbook
