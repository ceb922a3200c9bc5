/*
 * Picks the reader class from the file name's suffix alone, without looking at the content. The
 * read options reach only the delimited reader.
 */
#include "Reader.h"

#include <QFileInfo>

#include "DelimitedReader.h"
#include "XlsReader.h"
#include "XlsxReader.h"

namespace workbook {

FileFormat FormatOfFile(const QString& fileName)
{
    // Only the part after the last dot counts, in any case: "a.b.XLSX" gives "xlsx".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm")) return FileFormat::Xlsx;
    if (suffix == QLatin1String("xls")) return FileFormat::Xls;
    return FileFormat::Delimited;
}

std::unique_ptr<Reader> OpenReader(const QString& fileName, const ReadOptions& options)
{
    switch (FormatOfFile(fileName)) {
        case FileFormat::Xlsx:
            return std::make_unique<XlsxReader>(fileName);
        case FileFormat::Xls:
            return std::make_unique<XlsReader>(fileName);
        case FileFormat::Delimited:
            // Leaves the switch for the common return, which also serves as the fallback.
            break;
    }
    return std::make_unique<DelimitedReader>(fileName, options);
}

}  // namespace workbook
