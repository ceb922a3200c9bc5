/*
 * Cross-tabulates a habitat raster against vegetation observations and writes the result as a
 * workbook of column percentages. The order of the legend fixes the column of each type. An
 * observation that passes the year and type tests is looked up in the raster at its centroid and
 * counted in an integer matrix by raster value and type. The column totals are known only after
 * the last observation, so the percentages are written in a second pass over the columns.
 */
#include "HabitatValidation.h"

#include <cmath>

#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "platform/workbook/Workbook.h"

namespace reporting {

namespace {
constexpr int TotalRow = 253;     // row 254 counted from 1
constexpr int HighestValue = 251;
constexpr int LastColumn = 249;   // column 250 counted from 1
}  // namespace

QStringList LoadTypeLegend(const QString& legendWorkbook)
{
    const workbook::Workbook book = workbook::Workbook::Load(legendWorkbook);
    QStringList types;
    if (book.SheetCount() == 0) return types;
    const workbook::Sheet& sheet = book.SheetAt(0);
    // Row 0 is the heading. Skipped blanks close up: with types in rows 1 and 3 only, the second
    // type gets index 1.
    for (int row = 1; row < sheet.RowCount(); ++row) {
        const QString type = sheet.Text(row, 1).trimmed();
        if (!type.isEmpty()) types << type;
    }
    return types;
}

double PixelValueAt(const gis::RasterLayer& raster, double x, double y)
{
    double value = 0;
    if (raster.ValueAt({x, y}, value)) return value;
    return raster.NoDataValue();
}

ConfusionCounts WriteConfusionMatrix(const QString& legendWorkbook, const QString& rasterFile,
                                     const QString& observationsLayer,
                                     const QString& outputWorkbook)
{
    const QStringList types = LoadTypeLegend(legendWorkbook);
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    for (int i = 0; i < types.size(); ++i) {
        sheet.SetText(0, i + 1, types[i]);
        sheet.SetText(i + 1, 0, types[i]);
    }
    sheet.SetText(0, 0, QStringLiteral("Map (rows) / EVA (columns)"));
    sheet.SetText(TotalRow, 0, QStringLiteral("TOTAL"));

    const auto raster = gis::RasterLayer::Open(rasterFile);
    raster->SetName(QStringLiteral("tiffmap"));
    const auto points = gis::VectorLayer::Open(observationsLayer);
    ConfusionCounts counts;
    // Rows 0 to 251, one for each possible v; the last lands in sheet row 252, just above
    // TotalRow.
    std::vector<std::vector<int>> matrix(TotalRow - 1, std::vector<int>(types.size(), 0));
    for (int shape = 0; shape < points->ShapeCount(); ++shape) {
        const gis::Point centre = points->ShapeGeometry(shape).Centroid();
        bool yearOk = false;
        const int year = points->Value(shape, QStringLiteral("YEAR")).toInt(&yearOk);
        if (!yearOk || year < 2001) continue;
        const QString type = points->Value(shape, QStringLiteral("EUNISTYPE")).toString().trimmed();
        // A type listed twice in the legend counts under its first column.
        qsizetype k = 0;
        while (k < types.size() && types[k].compare(type, Qt::CaseInsensitive) != 0) ++k;
        if (k == types.size()) continue;
        const double value = PixelValueAt(*raster, centre.X, centre.Y);
        // A value below 0 (usually the raster's no-data value) has no row of the matrix.
        if (!(value >= 0)) {
            ++counts.NegativeValues;
            continue;
        }
        // The cap comes before the cast because converting a double beyond the range of int is
        // undefined: 17.9 goes to row 17, 300 to row 251.
        const int v = int(std::min(std::trunc(value), double(HighestValue)));
        ++matrix[std::size_t(v)][std::size_t(k)];
        ++counts.Counted;
    }

    for (int col = 1; col <= LastColumn; ++col) {
        const bool typed = col - 1 < types.size();
        int sum = 0;
        if (typed)
            for (const auto& row : matrix) sum += row[std::size_t(col - 1)];
        sheet.SetNumber(TotalRow, col, sum);
        if (!typed || sum == 0) continue;
        for (std::size_t v = 0; v < matrix.size(); ++v) {
            const int n = matrix[v][std::size_t(col - 1)];
            // 3 of a column's 12 observations give 25. Zero counts leave the cell empty, and a
            // column with sum 0 was skipped above, so there is no division by zero.
            if (n > 0) sheet.SetNumber(int(v) + 1, col, n * 100.0 / sum);
        }
    }
    book.Save(outputWorkbook);
    return counts;
}

}  // namespace reporting
