/*
 * Bounds-checked storage for a grid of texts, kept as one vector per row. FColCount and FRowCount
 * mirror the vectors' sizes, so SetSize and DeleteColumn change both together; the checks in Cell
 * and SetCell rely on that.
 */
#include "StringGrid.h"

namespace {
// Outlives the call, because Cell returns it by reference.
const QString EmptyText;
}

void TStringGrid::SetSize(int cols, int rows)
{
    FColCount = cols < 0 ? 0 : cols;
    FRowCount = rows < 0 ? 0 : rows;
    FRows.resize(static_cast<size_t>(FRowCount));
    for (auto& row : FRows) row.resize(static_cast<size_t>(FColCount));
}

const QString& TStringGrid::Cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount) return EmptyText;
    return FRows[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount) return;
    FRows[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
}

void TStringGrid::DeleteColumn(int col)
{
    if (col < 0 || col >= FColCount) return;
    for (auto& row : FRows) row.erase(row.begin() + col);
    --FColCount;
}
