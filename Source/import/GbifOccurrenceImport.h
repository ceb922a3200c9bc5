#pragma once
// The import of GBIF occurrence files: every "*.csv" file directly in a folder, delimited text
// with Darwin Core column names. Each occurrence with coordinates becomes a plot with a point
// location, one plot observation with a few header values and one species record with the
// presence code "x" of cover scale 4. Names are matched against the accepted names, the
// synonyms and the authors of the taxon list.
//
// The whole folder is imported in one transaction: a file that lacks a required column or
// cannot be read, an error of the database or a stop rolls everything back. A line is read and
// checked whole before anything of it is stored; a line that fails there (too few values,
// coordinates that are no numbers, an unmatched name left out) stores nothing and is counted
// among the records not imported.

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "import/ImportProgress.h"

class TmodDb;

namespace GbifOccurrenceImport {

// The columns every file must have (names compared with exact case).
const QStringList& RequiredColumns();

// The values of one data line. A value that begins with a double quote runs to the closing
// quote that stands before a separator or the end of the line; inside it a doubled quote is one
// quote and separators are part of the value. "NA" becomes empty.
QStringList SplitCsvLine(const QString& line, QChar separator);

struct TSettings {
    int TaxonListID = 0;
    int DatasetID = 0;
    int ProfileID = 0;
    QChar Separator = QLatin1Char('\t');
    bool IncludeNonMatchingTaxa = true;
};

struct TResult {
    qint64 Lines = 0;        // data lines read
    qint64 Imported = 0;     // lines that became plot observations
    qint64 NotImported = 0;  // the others
    QStringList Log;         // one line per problem met, then the summary
};

// The taxa of the list by name: accepted names and synonyms apart, each with the name without
// its first "?", the part before a "[" and the author text as further keys; the first id wins.
struct TTaxa {
    QHash<QString, int> Accepted;
    QHash<QString, int> Synonyms;
};
TTaxa LoadTaxa(TmodDb& db, int taxonListID);

// Imports the folder. onCount gets the running number of lines every 500 lines. A missing
// required column raises std::runtime_error "Missing column names in input file\n\n" followed
// by the missing names, each with a line break; so does an unreadable file or a stop. Nothing
// stays stored then.
TResult ImportFiles(TmodDb& db, const QString& folder, const TSettings& settings,
                    const TImportProgress& progress = {},
                    const std::function<void(qint64 lines)>& onCount = {});

}  // namespace GbifOccurrenceImport
