#pragma once
// Brings a species list of the predecessor program into a taxon list: its dBase table
// species.dbf or a workbook with the same columns (and trait columns). Taxa are matched by the
// predecessor's species number; conflicts with the stored taxa are settled with the user.
// The source files are only read: the table is read from a temporary copy, and nothing beside
// the source is renamed, deleted or overwritten.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class TmodDb;
namespace dbf {
class Table;
}

namespace specieslistimport {

inline const QString SynonymMismatch =
    QStringLiteral("Species id %1 with mismatching synonym status");
inline const QString AcceptQuestion = QStringLiteral("Accept taxon concept from Reridure2 list?");
inline const QString NameMismatchLog =
    QStringLiteral("Species id %1 with mismatching names: '%2' [KS3]) and '%3' [KS2]");
inline const QString ConflictsWarning = QStringLiteral(
    "Conflicts (%1) with the target species list have been detected. The species list will "
    "therefore not be updated");
inline const QString ImportedFromDbf = QStringLiteral("Number of imported taxa from Species.dbf: %1");
inline const QString DuplicateInUtf8Taxa =
    QStringLiteral("Duplicate species number %1 in '%2' (line %3)");
inline const QString ColumnMissing = QStringLiteral("Column %1 is missing");
inline const QString NumberOutOfRange = QStringLiteral(
    "Number '%1' in field %2 of record %3 of dBase table '%4' is out of the range of numbers");
inline const QString NoAcceptedName =
    QStringLiteral("Row %1: VALID_NR (%2) is not present as an accepted name");
inline const QString RowsMatchSorted =
    QStringLiteral("Reported rows match with the rows in the sorted Excel file '%1'");
inline const QString WorkbookConflicts = QStringLiteral(
    "Conflicts with the target species list have been detected. The species list will "
    "therefore not be updated\nErrors are log to '%1'");
// As WorkbookConflicts when the log could not be written: its name and the reason.
inline const QString WorkbookConflictsNotLogged = QStringLiteral(
    "Conflicts with the target species list have been detected. The species list will "
    "therefore not be updated\nThe errors could not be logged to '%1': %2");
inline const QString Succeeded = QStringLiteral("Import succeeded");
inline const QString AddedCount = QStringLiteral("Number of added taxon records: %1");
inline const QString UpdatedCount = QStringLiteral("Number of updated taxon records: %1");
inline const QString Sorting = QStringLiteral("Sorting table...");
inline const QString Importing = QStringLiteral("Importing species list...");

// What the mismatch dialog answers: -1 refused, 1 the file's name, 2 the stored name; the two
// names as the user left them.
struct TMismatchAnswer {
    int RetVal = -1;
    QString KS2Name;
    QString KS3Name;
};

struct Hooks {
    // The names of one species number differ: file name, stored name and their synonym flags.
    std::function<TMismatchAnswer(int number, const QString& fileName, const QString& storedName,
                                  bool fileSynonym, bool storedSynonym)>
        Mismatch;
    std::function<void(int)> Progress;          // percent of the rows done
    std::function<void(const QString&)> Phase;  // the phase being worked on
};

struct Result {
    bool Committed = false;
    int Added = 0;
    int Updated = 0;
    int Conflicts = 0;
    QStringList Log;
    QString Warning;      // shown after a rolled-back import
    QString ErrorLog;     // errors.log written (workbook branch); empty when not written
    QString SortedCopy;   // the sorted copy written beside the source after a failure
};

// The vernacular names of UTF8Taxa.txt: number -> name. A repeated number throws.
QHash<int, QString> ReadUtf8Taxa(const QString& fileName);
// The scientific name as species.dbf gives it, normalised; the first "voor " becomes "vóór ".
QString DbfTaxonName(const QString& abbreviat);

// The DOS code page of the predecessor's texts, read when OEM strings are to be converted.
constexpr int OemCodePage = 850;

// A whole-number field of the current record of a species table; 0 for a blank one. A number
// beyond an int raises NumberOutOfRange: cut to an int it would be another taxon's, group's or
// family's number.
int DbfNumber(const dbf::Table& table, int field);
int DbfNumber(const dbf::Table& table, const QString& field);

// species.dbf of the folder of dbfPath into the list, in one transaction; rolled back when a
// conflict was refused. Errors of the table or the database roll back and pass on. The texts
// are read in the code page given, the system's ANSI code page when 0.
Result ImportDbf(TmodDb& db, int taxonListID, const QString& dbfPath, const Hooks& hooks,
                 int codePage = 0);
// The workbook into the list, in one transaction; rolled back when any row was reported.
Result ImportWorkbook(TmodDb& db, int taxonListID, const QString& xlsxPath, const Hooks& hooks);

}  // namespace specieslistimport
