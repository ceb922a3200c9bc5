#include "XlsReader.h"

#include <freexl.h>

#include <QDate>
#include <QDateTime>
#include <QFile>

#include "WorkbookError.h"

namespace workbook {

namespace {

QString FreexlErrorText(int code)
{
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return QStringLiteral("the file does not exist or cannot be read");
        case FREEXL_INSUFFICIENT_MEMORY:
            return QStringLiteral("not enough memory");
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
            return QStringLiteral("not an XLS workbook");
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return QStringLiteral("the file holds no workbook");
        case FREEXL_BIFF_UNSELECTED_SHEET:
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
            return QStringLiteral("the sheet does not exist");
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER:
            return QStringLiteral("a text is not in the workbook's character set");
        default:
            return QStringLiteral("the file is damaged (error %1)").arg(code);
    }
}

[[noreturn]] void Fail(const QString& fileName, int code)
{
    throw WorkbookError(
        QStringLiteral("Cannot read workbook \"%1\": %2").arg(fileName, FreexlErrorText(code)));
}

double DaysOf(const QDate& date)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

double DaysOf(const QTime& time)
{
    return time.msecsSinceStartOfDay() / 86400000.0;
}

Cell ToCell(const FreeXL_CellValue& value)
{
    switch (value.type) {
        case FREEXL_CELL_INT:
            return Cell::FromNumber(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return Cell::FromNumber(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: {
            const QString text = QString::fromUtf8(value.value.text_value);
            return text.isEmpty() ? Cell() : Cell::FromText(text);
        }
        case FREEXL_CELL_DATE: {
            const QString text = QString::fromUtf8(value.value.text_value);
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            return date.isValid() ? Cell::Formatted(CellType::DateTime, DaysOf(date), text)
                                  : Cell::FromText(text);
        }
        case FREEXL_CELL_DATETIME: {
            const QString text = QString::fromUtf8(value.value.text_value);
            const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            return dt.isValid() ? Cell::Formatted(CellType::DateTime,
                                                  DaysOf(dt.date()) + DaysOf(dt.time()), text)
                                : Cell::FromText(text);
        }
        case FREEXL_CELL_TIME: {
            const QString text = QString::fromUtf8(value.value.text_value);
            const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
            return time.isValid() ? Cell::Formatted(CellType::DateTime, DaysOf(time), text)
                                  : Cell::FromText(text);
        }
        default:
            return Cell();
    }
}

}  // namespace

XlsReader::XlsReader(const QString& fileName) : Reader(fileName)
{
    // The signature of the compound-file container that holds a BIFF workbook.
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly) &&
        file.read(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        throw WorkbookError(
            QStringLiteral("Cannot read workbook \"%1\": not an XLS workbook").arg(fileName));
    file.close();
    const int rc = freexl_open(QFile::encodeName(fileName).constData(), &FHandle);
    if (rc != FREEXL_OK) {
        if (FHandle) freexl_close(FHandle);
        FHandle = nullptr;
        Fail(fileName, rc);
    }
    unsigned int count = 0;
    int info = freexl_get_info(FHandle, FREEXL_BIFF_SHEET_COUNT, &count);
    if (info != FREEXL_OK) {
        freexl_close(FHandle);
        FHandle = nullptr;
        Fail(fileName, info);
    }
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(FHandle, static_cast<unsigned short>(i), &name) == FREEXL_OK)
            FSheetNames << QString::fromUtf8(name);
        else
            FSheetNames << QString();
    }
}

XlsReader::~XlsReader()
{
    if (FHandle) freexl_close(FHandle);
}

void XlsReader::OpenSheet(int index)
{
    if (index < 0 || index >= FSheetNames.size())
        throw WorkbookError(
            QStringLiteral("Workbook \"%1\" has no sheet %2").arg(FileName()).arg(index + 1));
    int rc = freexl_select_active_worksheet(FHandle, static_cast<unsigned short>(index));
    if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(FHandle, &FRowCount, &FColCount);
    if (rc != FREEXL_OK) Fail(FileName(), rc);
    FNextRow = 0;
}

bool XlsReader::NextRow(int& row, std::vector<Cell>& cells)
{
    while (FNextRow < FRowCount) {
        const unsigned int r = FNextRow++;
        cells.clear();
        for (unsigned short c = 0; c < FColCount; ++c) {
            FreeXL_CellValue value;
            const int rc = freexl_get_cell_value(FHandle, r, c, &value);
            if (rc != FREEXL_OK) Fail(FileName(), rc);
            Cell cell = ToCell(value);
            if (cell.IsEmpty()) continue;
            cells.resize(static_cast<size_t>(c) + 1);
            cells[c] = std::move(cell);
        }
        if (!cells.empty()) {
            row = static_cast<int>(r);
            return true;
        }
    }
    return false;
}

}  // namespace workbook
