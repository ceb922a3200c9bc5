/*
 * Lays out sheets as text grids on A4 pages and saves them as one PDF. SaveAsPdf owns the file,
 * the writer and the painter, and calls DrawSheet once per sheet; DrawSheet first fixes the column
 * widths, then measures and draws row after row, breaking pages between rows. The PDF goes through
 * a QSaveFile, so an exception before the commit leaves an existing target as it was.
 */
#include "PdfExport.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <vector>

#include "WorkbookError.h"

namespace workbook {

namespace {

// A column width of spreadsheets is counted in characters of the default font; spreadsheets
// give a column 8.43 characters when no width is set.
constexpr double DefaultColumnChars = 8.43;
constexpr double CellPadding = 2;  // points on each side of a cell text

// Sheet gives 0 for a column without a width of its own, which is replaced by the default here.
double ColumnChars(const Sheet& sheet, int col)
{
    const double width = sheet.ColumnWidth(col);
    return width > 0 ? width : DefaultColumnChars;
}

// Draws one sheet, from a new page on unless it is the first.
void DrawSheet(QPainter& painter, QPdfWriter& writer, const Sheet& sheet, const PdfOptions& options,
               bool firstPage)
{
    // Beginning the painter has already opened the first page, so a page break here would leave it
    // blank.
    if (!firstPage) writer.newPage();
    // Everything in device units: the font's point size is resolved by the writer itself.
    const QRectF page = painter.viewport();
    const double pageWidth = page.width();
    const double pageHeight = page.height();
    // Points are 1/72 inch: at 1200 dots per inch, 2 points become about 33 device units.
    const double padding = CellPadding * writer.resolution() / 72.0;
    painter.save();
    QFont font = painter.font();
    font.setPointSizeF(options.FontPoints);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    // The digit zero stands for the average character in which column widths are counted.
    const double charWidth = metrics.horizontalAdvance(QLatin1Char('0'));

    std::vector<double> widths;
    double total = 0;
    for (int c = 0; c < sheet.ColCount(); ++c) {
        widths.push_back(ColumnChars(sheet, c) * charWidth + 2 * padding);
        total += widths.back();
    }
    // All columns shrink by the same ratio: a total of 1000 on a page 800 wide scales each by 0.8.
    // The padding is not scaled, which is why text widths are held to at least 1 below.
    if (total > pageWidth)
        for (double& w : widths) w *= pageWidth / total;

    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    double y = 0;
    for (int r = 0; r < sheet.RowCount(); ++r) {
        // A row without text still takes the height of one line, so gaps in the sheet stay
        // visible.
        double height = metrics.height();
        for (int c = 0; c < sheet.ColCount(); ++c) {
            const QString text = sheet.Text(r, c);
            if (text.isEmpty()) continue;
            // The huge height leaves wrapping limited by the width alone. The width must match the
            // one used for drawing, or the text would wrap differently from what was measured.
            const QRectF box(0, 0, std::max(widths[size_t(c)] - 2 * padding, 1.0), 1e9);
            height = std::max(height, metrics.boundingRect(box, flags, text).height());
        }
        height *= options.RowHeightFactor;
        // The test of y keeps a row taller than the page from causing a blank page before it: at
        // the top of a page it is drawn in any case, in a box cut to the page height.
        if (y > 0 && y + height > pageHeight) {
            writer.newPage();
            y = 0;
        }
        double x = 0;
        for (int c = 0; c < sheet.ColCount(); ++c) {
            const QString text = sheet.Text(r, c);
            const double w = widths[size_t(c)];
            if (!text.isEmpty())
                painter.drawText(QRectF(x + padding, y, std::max(w - 2 * padding, 1.0),
                                        std::min(height, pageHeight)),
                                 flags, text);
            x += w;
        }
        y += height;
    }
    painter.restore();
}

}  // namespace

void SaveAsPdf(const Workbook& book, const QString& fileName, const PdfOptions& options)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw WorkbookError(
            QStringLiteral("Cannot write '%1': %2").arg(fileName, file.errorString()));
    {
        // The inner block destroys the painter and the writer before the commit, so nothing writes
        // to the file afterwards.
        QPdfWriter writer(&file);
        writer.setTitle(options.Title);
        writer.setCreator(QStringLiteral("Reridure3"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer))
            throw WorkbookError(QStringLiteral("Cannot write '%1'").arg(fileName));
        bool first = true;
        for (int s = 0; s < book.SheetCount(); ++s) {
            DrawSheet(painter, writer, book.SheetAt(s), options, first);
            first = false;
        }
        if (!painter.end()) throw WorkbookError(QStringLiteral("Cannot write '%1'").arg(fileName));
    }
    if (!file.commit())
        throw WorkbookError(
            QStringLiteral("Cannot write '%1': %2").arg(fileName, file.errorString()));
}

}  // namespace workbook
