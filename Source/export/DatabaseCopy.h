#pragma once
// A copy of the current selection as a new project database file: the open database's tables
// and indexes, the selected plot observations with everything recorded for them, the plots,
// locations, datasets, dataset groups, custodians, profiles and projects they belong to, the
// taxon lists they use, and the catalogues (fields, lookup data, cover codes, layers, taxon
// groups and the like) whole. Rows of plot observations outside the selection never go along.
// The file is built under a temporary name beside the target and put in place only when whole.

#include <QString>
#include <QtGlobal>
#include <functional>

class TmodDb;
class TDISQLite3Database;

namespace dbcopy {

inline const QString SameFileMessage =
    QStringLiteral("The target database cannot have the same name as the source database");
inline const QString NoSelectionMessage = QStringLiteral("No plot observations selected");

struct TOptions {
    QString Target;       // the new file's full path (see TargetPath)
    QString DatasetName;  // empty: the datasets of the selection are kept
    int TaxonListID = 0;  // the taxon list of the one new dataset
};

struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int)> Progress;  // percent of the tables done
};

// folder + name + ".db". A name that is empty after trimming, that holds a path separator,
// a character not allowed in file names or a control character, or that is "." or "..",
// raises std::invalid_argument "The database name '<name>' is not a valid file name".
QString TargetPath(const QString& folder, const QString& name);

// Whether the two paths name the same file once symbolic links, "." and ".." are resolved
// (a file that does not exist yet is compared through its folder).
bool SameFile(const QString& a, const QString& b);

// How the rows recorded for the selected plot observations are found: through each table's
// index of plot observations, or by reading the table through, which is the faster once the
// selection holds an eighth of the plot observations or more (its rows lie on most pages).
enum class TRowSearch { Index, Scan };
TRowSearch RowSearchFor(qint64 selected, qint64 all);

// The statement that fills the table of that name (any letter case) in the attached
// "targetdb" from the open database; empty for a table that stays empty in the copy (change
// logs and tables the copy does not know).
QString CopyStatement(const QString& table, TRowSearch search = TRowSearch::Index);

// Writes the copy. Throws std::runtime_error (SQLite's message or the file error) when
// anything fails; no new file is left then and an existing target is as it was. An existing
// target is replaced only when the copy is whole. The open database and its current selection
// are unchanged.
void CopySelection(TmodDb& db, const TOptions& options, const TFeedback& feedback = {});

}  // namespace dbcopy
