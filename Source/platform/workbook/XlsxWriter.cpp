#include "XlsxWriter.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CNumbersInThisThread.h"
#include "platform/fs/TemporaryFiles.h"
#include "WorkbookError.h"
#include "XlsxReader.h"

namespace workbook {

namespace {

struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

}  // namespace

void WriteXlsx(const Workbook& book, const QString& fileName)
{
    auto fail = [&](const QString& reason) {
        throw WorkbookError(
            QStringLiteral("Cannot write workbook \"%1\": %2").arg(fileName, reason));
    };
    if (book.SheetCount() == 0) fail(QStringLiteral("the workbook has no sheet"));
    const CNumbersInThisThread numbers;

    const QFileInfo target(fileName);
    fs::TemporaryFile temp(fileName);
    if (!temp.IsValid()) fail(temp.ErrorString());
    const QString tempName = temp.Path();

    lxw_workbook_options options{};
    options.constant_memory = 1;
    std::unique_ptr<lxw_workbook, WorkbookFree> wb(
        workbook_new_opt(QFile::encodeName(tempName).constData(), &options));
    if (!wb) fail(QStringLiteral("the workbook cannot be created"));
    lxw_format* dateFormat = workbook_add_format(wb.get());
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* dateTimeFormat = workbook_add_format(wb.get());
    format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");

    for (int s = 0; s < book.SheetCount(); ++s) {
        const Sheet& sheet = book.SheetAt(s);
        const QString name =
            sheet.Name().isEmpty() ? QStringLiteral("Sheet%1").arg(s + 1) : sheet.Name();
        const QByteArray utf8Name = name.toUtf8();
        lxw_error error = workbook_validate_sheet_name(wb.get(), utf8Name.constData());
        if (error != LXW_NO_ERROR)
            fail(QStringLiteral("sheet \"%1\": %2")
                     .arg(name, QString::fromUtf8(lxw_strerror(error))));
        lxw_worksheet* ws = workbook_add_worksheet(wb.get(), utf8Name.constData());
        if (!ws) fail(QStringLiteral("sheet \"%1\" cannot be added").arg(name));
        // Column widths go before the first row (the writer streams its rows).
        for (const auto& [col, width] : sheet.ColumnWidths()) {
            const auto c = static_cast<lxw_col_t>(col);
            error = worksheet_set_column(ws, c, c, width, nullptr);
            if (error != LXW_NO_ERROR)
                fail(QStringLiteral("column %1 of sheet \"%2\": %3")
                         .arg(col + 1)
                         .arg(name, QString::fromUtf8(lxw_strerror(error))));
        }
        for (int r = 0; r < sheet.RowCount(); ++r) {
            const auto& cells = sheet.Row(r);
            for (size_t c = 0; c < cells.size(); ++c) {
                const Cell& cell = cells[c];
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                switch (cell.Type()) {
                    case CellType::Empty:
                        error = LXW_NO_ERROR;
                        break;
                    case CellType::Text:
                    case CellType::Error:
                        error = worksheet_write_string(
                            ws, row, col, cell.RawText().toUtf8().constData(), nullptr);
                        break;
                    case CellType::Number:
                        error = worksheet_write_number(ws, row, col, cell.Number(), nullptr);
                        break;
                    case CellType::DateTime:
                        error = worksheet_write_number(ws, row, col, cell.Number(),
                                                       cell.Number() == std::floor(cell.Number())
                                                           ? dateFormat
                                                           : dateTimeFormat);
                        break;
                    case CellType::Boolean:
                        error = worksheet_write_boolean(ws, row, col, cell.Boolean(), nullptr);
                        break;
                }
                if (error != LXW_NO_ERROR)
                    fail(QStringLiteral("cell %1 of sheet \"%2\": %3")
                             .arg(CellReference(r, static_cast<int>(c)), name,
                                  QString::fromUtf8(lxw_strerror(error))));
            }
        }
    }
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR) fail(QString::fromUtf8(lxw_strerror(closed)));

    const QFileDevice::Permissions permissions =
        target.exists() ? QFile::permissions(fileName)
                        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(tempName, permissions);
    if (std::rename(QFile::encodeName(tempName).constData(),
                    QFile::encodeName(fileName).constData()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    temp.Release();
}

}  // namespace workbook
