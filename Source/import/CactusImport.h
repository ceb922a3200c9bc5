#pragma once
// The import of species observations from the observation sheets of a CACTUS workbook (one
// observation per row, column names in row 1) into a dataset. Every observation with a known
// species and valid coordinates becomes a plot with a point location, a plot observation with
// header data and one species record with the presence code "x". Observations of the same
// species on the same date within the same 10 m cell (EPSG 3857) are stored once.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "import/ImportProgress.h"
#include "import/SpreadsheetFile.h"
#include "platform/workbook/Sheet.h"

class TmodDb;

namespace CactusImport {

// Bounds for reading the workbook: those of a spreadsheet file, but at most 256 MB; the cells
// and the time count over all sheets read.
struct TLimits : SpreadsheetFile::TLimits {
    TLimits() { MaxBytes = qint64(256) << 20; }
};

// The sheet names of the workbook; raises std::runtime_error for a file that cannot be read.
QStringList SheetNames(const QString& fileName, const TLimits& limits = {});
// The sheets of the workbook by position, read within the limits; raises std::runtime_error.
std::vector<workbook::Sheet> LoadSheets(const QString& fileName, const std::vector<int>& indexes,
                                        const TLimits& limits = {});

// The island list and its aliases ("Statia", "Saint Martin").
const QStringList& Islands();
QString IslandAlias(const QString& island);

// Trimmed scientific name -> taxon id; a name with " subsp. " also gives the part before it.
QHash<QString, int> LoadTaxa(TmodDb& db, int taxonListID);

struct TResult {
    int Rows = 0;          // data rows read over all sheets
    int Stored = 0;        // observations stored
    int Duplicates = 0;    // rows found stored already in this import
    QStringList Errors;    // one line per problem row
    QStringList Notes;     // missing columns, once per sheet and column
};

// Imports the sheets in one transaction; any failure rolls everything back and raises.
TResult ImportSheets(TmodDb& db, int datasetID, int taxonListID,
                     const std::vector<workbook::Sheet>& sheets,
                     const TImportProgress& progress = {});

}  // namespace CactusImport
