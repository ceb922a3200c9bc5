#pragma once
// The vegetation-table import without its window: the species grid filled from a sheet, the
// matching of taxa and strata, the scan and mapping of cover values, the transposed header
// grid, and the store of the whole table in one transaction. The grids are the working state
// that the dialog shows and the user edits.

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "CoverValues.h"
#include "ImportProgress.h"
#include "StringGrid.h"

class TmodDb;
class TKSFields;
class TOriginalTaxonConcepts;
namespace workbook {
class Sheet;
}

namespace VegetationTable {

// Species grid: row r is sheet row r, column c + SheetColumnOffset is sheet column c.
constexpr int SheetColumnOffset = 4;
enum TSpeciesColumn { scRow = 0, scTaxonID = 1, scLayerID = 2, scTaxon = 3, scStratum = 4 };
// Cover grid columns.
enum TCoverColumn { ccRow = 0, ccID = 1, ccFound = 2, ccCode = 3 };
// Header grid rows; row HeaderRowOffset + c is sheet column c, column k >= 2 sheet row k - 1.
enum THeaderRow { hrImage = 0, hrFieldID = 1, hrField = 2, hrDateFormat = 3, hrMultiplier = 4 };
constexpr int HeaderRowOffset = 4;

// The table's layout as the user gives it: 1-based sheet rows and columns, 0 = not set.
struct TLayout {
    int ColSpecies = 0;
    int RowSpecies = 0;
    int ColLayer = 0;
    int ColPlotsFirst = 0;
    int ColPlotsLast = 0;
    int ColHeaderCaptions = 0;
};

// The sheet's displayed texts, trimmed, into a new species grid with its column headers.
void FillSpeciesGrid(const workbook::Sheet& sheet, TStringGrid& grid,
                     const TImportProgress& progress = {});

// Matches every non-empty species row (taxon and, with a strata column, stratum). Raises
// std::invalid_argument with the warning texts when the species column or row is not set.
void MatchSpecies(TmodDb& db, const TOriginalTaxonConcepts& concepts, int taxonListID,
                  const TLayout& layout, TStringGrid& grid, const TImportProgress& progress = {});

// The distinct cover values of the plot cells of named species rows.
QStringList ScanCoverValues(const TLayout& layout, const TStringGrid& grid, bool withSociability,
                            const TImportProgress& progress = {});
// A new cover grid listing the values (ids and codes empty).
void FillCoverGrid(const QStringList& values, TStringGrid& covers);
// Maps every listed value onto the codes of the chosen scale; "-1" where none maps.
void MapCoverValues(const std::vector<CoverValues::TCoverCode>& codes, TStringGrid& covers);

// The header rows (above the first species row) transposed: one header-grid row per sheet
// column from the field-names column to the last plot column.
void GrabHeader(const TLayout& layout, int colCount, const TStringGrid& species,
                TStringGrid& header);
// Maps every header-grid column whose cell in the row shown as fieldNamesRow names a field
// (by description, then by name, letter case ignored). fieldRow: the grid row of the names.
void MatchFields(const TKSFields& fields, int fieldNamesGridRow, int fieldIDRow, int fieldRow,
                 TStringGrid& header);
// The entries of a header grid's field drop-down, as (caption, field id): first an empty entry
// (id 0), then each field's description, with " (LOOKUP)" for a field with a lookup table.
std::vector<std::pair<QString, int>> FieldChoices(const TKSFields& fields);

struct TImportSettings {
    TLayout Layout;
    int ColCount = 0;  // last plot column of the last cover scan; 0: no scan yet
    bool WithSociability = false;
    int CoverScaleID = 0;
    int DatasetID = 0;
    int TaxonListID = 0;
    int StartRowData = 0;   // the header grid's shown number of the first plot's row
    int FieldNamesRow = 0;  // the header grid's shown number of the field names' row
    bool AutoAddLookupItems = false;
};

struct TImportResult {
    QStringList Errors;
    QList<qint64> PlotObservationIDs;
    int UnmatchedTaxa = 0;  // species rows stored under their sheet name only, without a taxon
};

// Stores the table in one transaction: a plot and plot observation per plot column, a species
// record per filled cell of a matched row, the header values. Missing settings raise
// std::invalid_argument with the message, before anything is written; a failure or a Stop rolls
// everything back and raises.
TImportResult Import(TmodDb& db, TOriginalTaxonConcepts& concepts, const TImportSettings& settings,
                     const TStringGrid& species, const TStringGrid& covers,
                     const TStringGrid& header, const TKSFields& fields,
                     const TImportProgress& progress = {});

}  // namespace VegetationTable
