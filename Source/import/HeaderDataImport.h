#pragma once
// The header-data import without its window: a table with one row per plot observation, a key
// column that names the plot observation (its id, or the value of a field) and one column per
// data field, written into existing plot observations of one dataset with history.

#include <QStringList>

#include "ImportProgress.h"
#include "StringGrid.h"

class TmodDb;
class TKSFields;
namespace workbook {
class Sheet;
}

namespace HeaderDataTable {

// Grid rows; row SheetRowOffset + r is sheet row r; column c + 1 is sheet column c.
enum THeaderRow {
    hrImage = 0,
    hrFieldID = 1,
    hrKeys = 2,
    hrField = 3,
    hrDateFormat = 4,
    hrMultiplier = 5
};
constexpr int SheetRowOffset = 5;

// The sheet's cells into a new grid with the captions of the mapping rows.
void FillGrid(const workbook::Sheet& sheet, TStringGrid& grid, const TImportProgress& progress = {});

struct TSettings {
    int DatasetID = 0;
    int StartRowData = 0;  // the number the grid shows for the first data row
    int KeyColumn = 0;     // grid column of the keys; 0: none marked
    bool CheckData = true;
    bool AcceptDuplicates = false;
    bool AutoAddLookupItems = false;
    bool MayEdit = false;  // the user has the editor role
};

// Changes the header values in one transaction and gives the error lines. Missing settings,
// a key that is no plot observation id, any database failure and a Stop raise and leave the
// database unchanged.
QStringList Import(TmodDb& db, const TSettings& settings, const TStringGrid& grid,
                   const TKSFields& fields, const TImportProgress& progress = {});

}  // namespace HeaderDataTable
