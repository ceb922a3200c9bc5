#pragma once
// A table of texts addressed as (column, row) from 0, the working state of the spreadsheet
// import dialogs: what the user sees and edits is what the import reads back.

#include <QString>
#include <vector>

class TStringGrid {
public:
    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    // Keeps the texts that stay inside the new size.
    void SetSize(int cols, int rows);
    void Clear() { SetSize(0, 0); }

    // An empty text outside the grid.
    const QString& Cell(int col, int row) const;
    // Ignored outside the grid.
    void SetCell(int col, int row, const QString& text);
    void DeleteColumn(int col);

private:
    int FColCount = 0;
    int FRowCount = 0;
    std::vector<std::vector<QString>> FRows;  // FRows[row][col]
};
