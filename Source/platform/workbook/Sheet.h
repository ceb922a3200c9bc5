#pragma once
// One sheet of a workbook held in memory: a grid of cells addressed from row 0, column 0.

#include <QString>
#include <compare>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Cell.h"

namespace workbook {

// How a written cell looks; the default is the workbook's plain format.
struct CellStyle {
    enum class HAlign { General, Left, Centre, Right };
    enum class VAlign { Bottom, Centre, Top };
    bool Bold = false;
    double FontSize = 0;  // points; 0: the workbook's default
    HAlign Horizontal = HAlign::General;
    VAlign Vertical = VAlign::Bottom;
    bool Wrap = false;

    bool IsPlain() const { return *this == CellStyle{}; }
    bool operator==(const CellStyle&) const = default;
    auto operator<=>(const CellStyle&) const = default;
};

// Print margins in inches.
struct PageMargins {
    double Left = 0.7;
    double Right = 0.7;
    double Top = 0.75;
    double Bottom = 0.75;
    double Header = 0.3;
    double Footer = 0.3;
    bool operator==(const PageMargins&) const = default;
};

class Sheet {
public:
    Sheet() = default;
    explicit Sheet(const QString& name) : FName(name) {}

    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }

    // One past the last row that holds a cell (empty rows before it count).
    int RowCount() const { return static_cast<int>(FRows.size()); }
    // One past the last column of any row that holds a cell.
    int ColCount() const { return FColCount; }

    // The cell at (row, col); an empty cell outside the filled range.
    const Cell& At(int row, int col) const;
    // The displayed text of the cell at (row, col).
    QString Text(int row, int col) const { return At(row, col).Display(); }
    // The cells of one row, from column 0; shorter than ColCount when the row ends early.
    const std::vector<Cell>& Row(int row) const;

    void Set(int row, int col, Cell cell);
    void SetText(int row, int col, const QString& text) { Set(row, col, Cell::FromText(text)); }
    void SetNumber(int row, int col, double value) { Set(row, col, Cell::FromNumber(value)); }
    void SetDateTime(int row, int col, TDateTime value)
    {
        Set(row, col, Cell::FromDateTime(value));
    }
    void SetBoolean(int row, int col, bool value) { Set(row, col, Cell::FromBoolean(value)); }
    // Replaces a whole row (readers fill sheets this way).
    void SetRow(int row, std::vector<Cell> cells);

    // Column width in characters as spreadsheets count them; 0: the default width.
    double ColumnWidth(int col) const;
    void SetColumnWidth(int col, double width);
    // Every used column as wide as its longest displayed text times the factor.
    void FitColumns(double factor);
    // The columns given a width, by column.
    const std::map<int, double>& ColumnWidths() const { return FColumnWidths; }

    // The look of a written cell (kept apart from its value; readers leave it plain).
    const CellStyle& Style(int row, int col) const;
    void SetStyle(int row, int col, const CellStyle& style);
    const std::map<std::pair<int, int>, CellStyle>& Styles() const { return FStyles; }

    // The print margins; none set: the spreadsheet's defaults.
    const std::optional<PageMargins>& Margins() const { return FMargins; }
    void SetMargins(const PageMargins& margins) { FMargins = margins; }

private:
    QString FName;
    std::map<std::pair<int, int>, CellStyle> FStyles;
    std::optional<PageMargins> FMargins;
    std::vector<std::vector<Cell>> FRows;
    int FColCount = 0;
    std::map<int, double> FColumnWidths;
};

}  // namespace workbook
