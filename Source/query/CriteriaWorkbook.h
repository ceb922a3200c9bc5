#pragma once
// The criteria workbook: the query builder's criteria saved as an XLSX workbook of the sheets
// "header", "species1", "species2", "settings" and "options", and read back.

#include <QString>
#include <QStringList>

#include "QueryCriteria.h"

namespace query {

// Sheet layout (rows and columns from 1): "header" row r + 1 holds header grid row r (from 1),
// columns 1 to 11 the grid columns 0 to 10, the value's first ";"-part in column 8 and its
// further parts in columns 12, 13, ...; "species1"/"species2" row 1 the captions, row r + 1
// species grid row r; "settings" A1/B1 "Add children automatically" (1/0), C1 the taxon list,
// A2, B2, ... the paths of the GIS layers, row 3 the polygons, A4/B4 the minimum numbers of
// species, A5 the geo-referencing option, rows 6 to 105 the bounding boxes; "options" A1 the
// species-per-plot limit, A2 the uncertainty limit, A3 "true"/"false" for the restricted-access
// option, A4 the geo-referencing option.
class TCriteriaWorkbook {
public:
    static inline const QString NotACriteriaFile =
        QStringLiteral("This is not a file with criteria created by Reridure");
    // Files larger than this are refused before they are read.
    static constexpr qint64 MaxFileSize = qint64(64) << 20;
    static constexpr int HeaderRows = 200;
    static constexpr int SpeciesRows = 1000;
    static constexpr int BoxRows = 100;
    static constexpr int MaxGeometries = 1000;
    static constexpr int MaxValueParts = 10000;

    // Writes the workbook (replacing the file only when it was written whole); throws
    // workbook::WorkbookError.
    static void Save(const TQueryCriteria& criteria, const QString& fileName);

    // Reads the workbook into the criteria, which the caller has cleared; what was read before
    // a failure stays. Throws CriteriaError (an operator or joiner outside the fixed lists, a
    // field id that is not an integer; the text names the sheet and row) or
    // workbook::WorkbookError. The options are read only when the workbook has more than four
    // sheets. Paths of GIS layers that do not exist are left out.
    static void Load(const QString& fileName, TQueryCriteria& criteria);

    // The older criteria files beside a workbook that a save makes obsolete and that exist:
    // the same path with ".zip", "_h.csv" and "_s.csv" in place of ".xlsx".
    static QStringList OlderFiles(const QString& fileName);

    // The captions of the species sheets' first row.
    static const QStringList& SpeciesCaptions();
};

}  // namespace query
