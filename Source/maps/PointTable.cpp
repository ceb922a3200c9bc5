/*
 * Reads x/y points from the first sheet of a table file. The header row decides which columns hold
 * the coordinates and in which system they are; the rows after it are then turned into points one
 * by one. For delimited text the separator has to be known before the reader is opened, so the
 * first line is read once beforehand.
 */
#include "PointTable.h"

#include <QFile>
#include <QLocale>
#include <optional>

#include "platform/workbook/Reader.h"

namespace {

// The longest header line looked at to choose the delimiter.
constexpr qint64 MaxHeaderBytes = 1 << 20;

// A file that cannot be opened yields a comma here.
QChar DelimiterOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QLatin1Char(',');
    const QString header = QString::fromUtf8(file.readLine(MaxHeaderBytes));
    // The tab is tested before the semicolon, so a header such as "X;old", tab, "Y" is split at
    // the tab.
    if (header.contains(QLatin1Char('\t'))) return QLatin1Char('\t');
    if (header.contains(QLatin1Char(';'))) return QLatin1Char(';');
    return QLatin1Char(',');
}

std::optional<double> NumberOf(const workbook::Cell& cell)
{
    if (cell.Type() == workbook::CellType::Number) return cell.Number();
    bool ok = false;
    const double value = QLocale::c().toDouble(cell.Display().trimmed(), &ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

TPointTable ReadPointTable(const QString& path, int viewerEpsg)
{
    workbook::ReadOptions options;
    if (workbook::FormatOfFile(path) == workbook::FileFormat::Delimited)
        options.Delimiter = DelimiterOf(path);
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(path, options);
    reader->OpenSheet(0);

    TPointTable table;
    int xColumn = -1, yColumn = -1;
    int xEpsg = -1, yEpsg = -1;
    int row = 0;
    std::vector<workbook::Cell> cells;
    // A table without a header row gives no points, no errors and Epsg -1.
    if (!reader->NextRow(row, cells)) return table;
    for (int c = 0; c < int(cells.size()); ++c) {
        const QString name = cells[std::size_t(c)].Display().trimmed().toUpper();
        if (name == QLatin1String("X")) {
            xColumn = c;
            xEpsg = viewerEpsg;
        } else if (name == QLatin1String("Y")) {
            yColumn = c;
            yEpsg = viewerEpsg;
        } else if (name.contains(QLatin1String("LONGITUDE")) || name == QLatin1String("DEG_LON")) {
            xColumn = c;
            xEpsg = 4326;
        } else if (name.contains(QLatin1String("LATITUDE")) || name == QLatin1String("DEG_LAT")) {
            yColumn = c;
            yEpsg = 4326;
        }
    }
    const bool located = xColumn >= 0 && yColumn >= 0;
    // One system is kept for both columns, and that of the y column comes first.
    if (located) table.Epsg = yEpsg >= 0 ? yEpsg : xEpsg;
    while (reader->NextRow(row, cells)) {
        if (!located) {
            ++table.Errors;
            continue;
        }
        const workbook::Cell empty;
        // A row can be shorter than the header; an empty cell then stands in for the missing one
        // instead of an index past the end.
        const auto x = NumberOf(xColumn < int(cells.size()) ? cells[std::size_t(xColumn)] : empty);
        const auto y = NumberOf(yColumn < int(cells.size()) ? cells[std::size_t(yColumn)] : empty);
        if (!x || !y) continue;
        // A single zero is a valid coordinate: x 0 with y 52 is kept.
        if (*x == 0 && *y == 0) continue;
        table.Points.push_back({*x, *y});
    }
    return table;
}
