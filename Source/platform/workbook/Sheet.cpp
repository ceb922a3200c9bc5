/*
 * Stores a sheet as rows of differing length that grow on demand, with widths and styles in maps
 * of their own. Reads outside the stored range yield shared empty objects, while writes to
 * negative positions throw. Writing emptiness past the stored range adds nothing, and default
 * widths and plain styles are erased rather than stored, so the maps list only real settings.
 */
#include "Sheet.h"

#include <algorithm>
#include <stdexcept>

namespace workbook {

namespace {
// Static objects, so that the references returned for missing cells, styles and rows stay valid
// after the call.
const Cell EmptyCell;
const CellStyle PlainStyle;
const std::vector<Cell> EmptyRow;
}  // namespace

const Cell& Sheet::At(int row, int col) const
{
    if (row < 0 || col < 0 || row >= RowCount()) return EmptyCell;
    const auto& cells = FRows[static_cast<size_t>(row)];
    return static_cast<size_t>(col) < cells.size() ? cells[static_cast<size_t>(col)] : EmptyCell;
}

const std::vector<Cell>& Sheet::Row(int row) const
{
    if (row < 0 || row >= RowCount()) return EmptyRow;
    return FRows[static_cast<size_t>(row)];
}

void Sheet::Set(int row, int col, Cell cell)
{
    if (row < 0 || col < 0) throw std::out_of_range("Cell position out of range");
    if (static_cast<size_t>(row) >= FRows.size()) {
        // An empty cell beyond the end must not extend the sheet; inside the stored range it
        // overwrites the old cell further down.
        if (cell.IsEmpty()) return;
        FRows.resize(static_cast<size_t>(row) + 1);
    }
    auto& cells = FRows[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= cells.size()) {
        if (cell.IsEmpty()) return;
        cells.resize(static_cast<size_t>(col) + 1);
    }
    cells[static_cast<size_t>(col)] = std::move(cell);
    // The column count only grows here and in SetRow; shortening a row does not lower it.
    if (col + 1 > FColCount) FColCount = col + 1;
}

void Sheet::SetRow(int row, std::vector<Cell> cells)
{
    if (row < 0) throw std::out_of_range("Row out of range");
    while (!cells.empty() && cells.back().IsEmpty()) cells.pop_back();
    // Trailing empty cells are gone by now, so a row of nothing but empty cells adds no row past
    // the end but clears an existing one.
    if (static_cast<size_t>(row) >= FRows.size()) {
        if (cells.empty()) return;
        FRows.resize(static_cast<size_t>(row) + 1);
    }
    // The size has to be read before the cells are moved away.
    if (static_cast<int>(cells.size()) > FColCount) FColCount = static_cast<int>(cells.size());
    FRows[static_cast<size_t>(row)] = std::move(cells);
}

double Sheet::ColumnWidth(int col) const
{
    auto it = FColumnWidths.find(col);
    return it == FColumnWidths.end() ? 0 : it->second;
}

void Sheet::SetColumnWidth(int col, double width)
{
    if (col < 0) throw std::out_of_range("Column out of range");
    // Zero or less returns the column to the default width, matching the 0 that ColumnWidth gives
    // for it.
    if (width <= 0)
        FColumnWidths.erase(col);
    else
        FColumnWidths[col] = width;
}

const CellStyle& Sheet::Style(int row, int col) const
{
    const auto it = FStyles.find({row, col});
    return it == FStyles.end() ? PlainStyle : it->second;
}

void Sheet::SetStyle(int row, int col, const CellStyle& style)
{
    if (row < 0 || col < 0) throw std::out_of_range("Cell position out of range");
    if (style.IsPlain())
        FStyles.erase({row, col});
    else
        FStyles[{row, col}] = style;
}

void Sheet::FitColumns(double factor)
{
    // Indexing by column relies on FColCount being at least the length of every row.
    std::vector<int> longest(static_cast<size_t>(FColCount), 0);
    for (const auto& cells : FRows)
        for (size_t c = 0; c < cells.size(); ++c)
            longest[c] = std::max(longest[c], static_cast<int>(cells[c].Display().size()));
    // A column without text keeps the width it had. With a factor of 1.2, a longest text of 12
    // characters gives 14.4.
    for (int c = 0; c < FColCount; ++c)
        if (longest[static_cast<size_t>(c)] > 0)
            SetColumnWidth(c, longest[static_cast<size_t>(c)] * factor);
}

}  // namespace workbook
