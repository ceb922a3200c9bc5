/*
 * Turns an in-memory workbook into an XLSX file in two passes over its sheets: the first collects
 * the distinct cell styles as libxlsxwriter formats, the second writes margins, column widths and
 * cells. The output goes to a temporary file, which gets its permissions and is then renamed to
 * the target name, so a failure on the way leaves an existing target as it was. Order matters in
 * the second pass, because the library runs in its constant-memory mode and streams rows out.
 * Failures detected here all go through one lambda that throws WorkbookError with the target's
 * name.
 */
#include "XlsxWriter.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "CNumbersInThisThread.h"
#include "WorkbookError.h"
#include "XlsxReader.h"
#include "platform/fs/TemporaryFiles.h"

namespace workbook {

namespace {

// Frees the workbook without writing it; this is the route taken when an exception leaves
// WriteXlsx before workbook_close.
struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

}  // namespace

void WriteXlsx(const Workbook& book, const QString& fileName)
{
    // Does not return: code after a call to it relies on the tested condition being false, for
    // example that wb is not null.
    auto fail = [&](const QString& reason) {
        throw WorkbookError(
            QStringLiteral("Cannot write workbook \"%1\": %2").arg(fileName, reason));
    };
    if (book.SheetCount() == 0) fail(QStringLiteral("the workbook has no sheet"));
    // Lives until the function returns, so it covers workbook_close as well as the cell writes.
    const CNumbersInThisThread numbers;

    const QFileInfo target(fileName);
    fs::TemporaryFile temp(fileName);
    if (!temp.IsValid()) fail(temp.ErrorString());
    const QString tempName = temp.Path();

    lxw_workbook_options options{};
    // In this mode the library keeps just the current row in memory, so a cell of an earlier row
    // can no longer be written once a later row has begun.
    options.constant_memory = 1;
    std::unique_ptr<lxw_workbook, WorkbookFree> wb(
        workbook_new_opt(QFile::encodeName(tempName).constData(), &options));
    if (!wb) fail(QStringLiteral("the workbook cannot be created"));
    // The formats belong to the workbook and are freed with it; the raw pointers here and in the
    // styles map must not be used after workbook_close.
    lxw_format* dateFormat = workbook_add_format(wb.get());
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* dateTimeFormat = workbook_add_format(wb.get());
    format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");
    // One format for each look the cells are given (a styled date keeps its own plain date
    // format: the sheets written here style only text cells).
    std::map<CellStyle, lxw_format*> styles;
    for (int s = 0; s < book.SheetCount(); ++s)
        for (const auto& [where, style] : book.SheetAt(s).Styles()) {
            // Equal styles share one format, across sheets too, since formats belong to the
            // workbook and not to a worksheet.
            if (styles.count(style)) continue;
            lxw_format* format = workbook_add_format(wb.get());
            if (style.Bold) format_set_bold(format);
            // A size of zero or less means none was chosen, and the library's default font size
            // stays.
            if (style.FontSize > 0) format_set_font_size(format, style.FontSize);
            switch (style.Horizontal) {
                // General sets nothing, which leaves the alignment to the type of the value: text
                // to the left, numbers to the right.
                case CellStyle::HAlign::General:
                    break;
                case CellStyle::HAlign::Left:
                    format_set_align(format, LXW_ALIGN_LEFT);
                    break;
                case CellStyle::HAlign::Centre:
                    format_set_align(format, LXW_ALIGN_CENTER);
                    break;
                case CellStyle::HAlign::Right:
                    format_set_align(format, LXW_ALIGN_RIGHT);
                    break;
            }
            switch (style.Vertical) {
                // Bottom is what a cell has by default in XLSX, so no call is needed.
                case CellStyle::VAlign::Bottom:
                    break;
                case CellStyle::VAlign::Centre:
                    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
                    break;
                case CellStyle::VAlign::Top:
                    format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
                    break;
            }
            if (style.Wrap) format_set_text_wrap(format);
            styles.emplace(style, format);
        }

    for (int s = 0; s < book.SheetCount(); ++s) {
        const Sheet& sheet = book.SheetAt(s);
        // An unnamed sheet is named by its position, so an unnamed second sheet becomes "Sheet2".
        const QString name =
            sheet.Name().isEmpty() ? QStringLiteral("Sheet%1").arg(s + 1) : sheet.Name();
        const QByteArray utf8Name = name.toUtf8();
        // Checked ahead of adding because workbook_add_worksheet returns just a null pointer,
        // while this gives a reason to report, such as a name that is too long, has a forbidden
        // character or is already used.
        lxw_error error = workbook_validate_sheet_name(wb.get(), utf8Name.constData());
        if (error != LXW_NO_ERROR)
            fail(QStringLiteral("sheet \"%1\": %2")
                     .arg(name, QString::fromUtf8(lxw_strerror(error))));
        lxw_worksheet* ws = workbook_add_worksheet(wb.get(), utf8Name.constData());
        if (!ws) fail(QStringLiteral("sheet \"%1\" cannot be added").arg(name));
        if (const auto& m = sheet.Margins()) {
            worksheet_set_margins(ws, m->Left, m->Right, m->Top, m->Bottom);
            lxw_header_footer_options header{};
            header.margin = m->Header;
            lxw_header_footer_options footer{};
            footer.margin = m->Footer;
            // The header and footer texts are empty; the calls serve to pass on the two margins.
            worksheet_set_header_opt(ws, "", &header);
            worksheet_set_footer_opt(ws, "", &footer);
        }
        // A cell value "INF" or "NAN" makes spreadsheet programs refuse the whole file: a number
        // that is none is written as the "#NUM!" it shows.
        auto writeNumber = [ws](lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
            return std::isfinite(value) ? worksheet_write_number(ws, row, col, value, format)
                                        : worksheet_write_string(ws, row, col, "#NUM!", format);
        };
        // Column widths go before the first row (the writer streams its rows).
        for (const auto& [col, width] : sheet.ColumnWidths()) {
            const auto c = static_cast<lxw_col_t>(col);
            error = worksheet_set_column(ws, c, c, width, nullptr);
            if (error != LXW_NO_ERROR)
                fail(QStringLiteral("column %1 of sheet \"%2\": %3")
                         .arg(col + 1)
                         .arg(name, QString::fromUtf8(lxw_strerror(error))));
        }
        // Rows in order (the writer streams them); a styled empty cell is written blank.
        int lastRow = sheet.RowCount() - 1;
        // Styles are ordered by row and then column, so the last key has the greatest styled row.
        // With 3 rows of cells and a style in row 6 (from 0), lastRow becomes max(2, 6) = 6.
        if (!sheet.Styles().empty())
            lastRow = std::max(lastRow, sheet.Styles().rbegin()->first.first);
        for (int r = 0; r <= lastRow; ++r) {
            const auto& cells = sheet.Row(r);
            size_t width = cells.size();
            // Starts at the row's first styled column and widens the row to take in the styled
            // cells beyond its values: 2 cells and a style in column 4 give max(2, 5) = 5 columns.
            for (auto it = sheet.Styles().lower_bound({r, 0});
                 it != sheet.Styles().end() && it->first.first == r; ++it)
                width = std::max(width, static_cast<size_t>(it->first.second) + 1);
            for (size_t c = 0; c < width; ++c) {
                const Cell& cell = sheet.At(r, static_cast<int>(c));
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                const CellStyle& style = sheet.Style(r, static_cast<int>(c));
                // A style that is not plain must have been collected in the first pass, as at()
                // throws for an unknown key.
                lxw_format* format = style.IsPlain() ? nullptr : styles.at(style);
                switch (cell.Type()) {
                    case CellType::Empty:
                        // An empty cell without a style is left out of the file and counts as
                        // written.
                        error = format ? worksheet_write_blank(ws, row, col, format) : LXW_NO_ERROR;
                        break;
                    case CellType::Text:
                    case CellType::Error:
                        error = worksheet_write_string(ws, row, col,
                                                       cell.RawText().toUtf8().constData(), format);
                        break;
                    case CellType::Number:
                        error = writeNumber(row, col, cell.Number(), format);
                        break;
                    case CellType::DateTime:
                        // The fraction of the number is the time of day: 45000 is whole and gets
                        // the date format, 45000.5 gets the longer one and shows 12:00:00.
                        error = writeNumber(row, col, cell.Number(),
                                            cell.Number() == std::floor(cell.Number())
                                                ? dateFormat
                                                : dateTimeFormat);
                        break;
                    case CellType::Boolean:
                        error = worksheet_write_boolean(ws, row, col, cell.Boolean(), format);
                        break;
                }
                if (error != LXW_NO_ERROR)
                    fail(QStringLiteral("cell %1 of sheet \"%2\": %3")
                             .arg(CellReference(r, static_cast<int>(c)), name,
                                  QString::fromUtf8(lxw_strerror(error))));
            }
        }
    }
    // workbook_close writes the file and frees the workbook itself, so ownership is given up
    // first; otherwise the unique_ptr would free it a second time.
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR) fail(QString::fromUtf8(lxw_strerror(closed)));

    // The rename puts a new file in the target's place, so the permissions of an existing target
    // are carried over by hand; a new file gets read and write for the owner and read for the
    // others.
    const QFileDevice::Permissions permissions =
        target.exists() ? QFile::permissions(fileName)
                        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(tempName, permissions);
    // Source and target have to be on the same file system, which is why the temporary file is
    // created from the target's name.
    if (std::rename(QFile::encodeName(tempName).constData(),
                    QFile::encodeName(fileName).constData()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Reached only after the rename, when nothing is left under the temporary name; each earlier
    // failure leaves temp still holding its file.
    temp.Release();
}

}  // namespace workbook
