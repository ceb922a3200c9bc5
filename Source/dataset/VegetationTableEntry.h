#pragma once
// Whole-table entry: the cells of a species-by-relevé grid of cover codes (column 0 row
// numbers, 1 taxon id, 2 layer id, 3 chosen name, 4 printed name, 5 layer name, 6 on the
// relevés; row 0 the relevé headers, row 1 the settings and synoptic numbers, species from
// row 2), its ".table" file and its storing as new plots and plot observations. No widgets.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

class TmodDb;

namespace TableEntry {

constexpr int FirstReleveColumn = 6;
constexpr int FirstSpeciesRow = 2;
constexpr int GridRows = 1000;
constexpr int MaxReleves = 1000;

// The grid's texts, addressed (column, row) as the grid is.
class TCells {
public:
    TCells() = default;
    TCells(int columns, int rows);
    int Columns() const { return FColumns; }
    int Rows() const { return static_cast<int>(FRows.size()); }
    QString At(int column, int row) const;
    void Set(int column, int row, const QString& text);
    void SetColumns(int columns);

private:
    int FColumns = 0;
    std::vector<QStringList> FRows;
};

// A cover code of the chosen scale: its id and code.
using TCoverCodes = QList<QPair<int, QString>>;

// The typed value as the scale takes it: "=" is "+", with a Braun-Blanquet scale "m", "a"
// and "b" are "2m", "2a" and "2b", a leading "0" before "." is dropped.
QString NormaliseCode(const QString& value, bool braunBlanquet);
// The code's id (case-insensitive), -1 when the scale has no such code.
int CodeID(const TCoverCodes& codes, const QString& code);

// Every cell as text, grid cell (c, r) in sheet cell (r + 1, c + 1), as an XLSX workbook.
// Throws workbook::WorkbookError; the file is replaced only when written completely.
void SaveToFile(const TCells& cells, const QString& fileName);
// The grid of a ".table" file. A file that is no workbook, or one with more than
// GridRows rows or MaxReleves relevé columns, throws std::runtime_error with the reason.
TCells LoadFromFile(const QString& fileName);

struct TStoreResult {
    int PlotObservations = 0;
    int FirstReleveNr = 0;  // of the first stored column; 0 when none
};

// Stores every used relevé column as a new plot and plot observation of the dataset, in one
// transaction. A code of a used cell that the scale does not know stops everything with
// "Invalid cover value '<v>' in row <r>, relevé '<header>'" (nothing stored).
TStoreResult StoreTable(TmodDb& db, int datasetID, const TCells& cells, const TCoverCodes& codes,
                        int scaleLookupID, bool synoptic);

}  // namespace TableEntry
