#pragma once
// The current selection as a database of the predecessor program: a folder of dBase tables
// (header data, species data, long remarks, administration, the taxonomy marker and, for
// Dutch databases, classification results) and the species list of the selection's taxon list,
// written through the dBase writer TModDbf; optionally packed into two ZIP backups.

#include <QString>
#include <QStringList>
#include <functional>

class TmodDb;

namespace ks2export {

inline const QString DuplicateNumbersMessage = QStringLiteral(
    "Missing or duplicated releve numbers have been detected.The export is aborted.\n\n"
    "Consider renumbering the relev\u00e9 numbers if the selection is restricted to a single "
    "dataset");

// The predecessor's cover code of a percentage: below 0.01 "#" and the third decimal (at least
// 0.001 counts), below 0.1 "%" and the second, below 1 "." and the first, 100 "9X", otherwise
// the whole number nearest to it. A decimal that rounds up to 10 stays 9.
QString PercentageToCoverCode(double p);

// The table files of a run in the order they are written (corvane only for Dutch databases).
QStringList TableFiles(bool dutch);

struct TOptions {
    QString Folder;              // the database folder (exists)
    int ProfileID = 0;           // 0: the shown standard fields of the selection's profiles
    bool IncludeAccessRegime = false;
    bool GenerateNumbers = false;
    bool Backup = false;
    QString DatabaseName;        // for the backup archive's name
    QString DatasetName;         // SOURCE_DB of the administration table
    int TaxonListID = 0;
    QString TaxonListName;
};

struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int)> Progress;  // percent of the steps done
};

// Writes the tables and returns how many texts held letters that the tables' Windows ANSI code
// page lacks: written as their base letters ("Č" as "C") or, where there is none, as "?".
// Throws std::runtime_error on any failure (the duplicate-number message among them); the
// tables are closed then and, outside the maintainer mode, every table file the run wrote is
// deleted.
qint64 ExportDatabase(TmodDb& db, const TOptions& options, const TFeedback& feedback = {});

// What the dialog tells once a run has replaced letters of that many texts.
QString ReplacedLettersMessage(qint64 texts);

}  // namespace ks2export
