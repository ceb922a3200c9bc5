#pragma once
// Reads a taxon-list workbook (the layout that the taxon-list window exports: one taxon per row,
// headed by the column names of the taxa table) into one taxon list: new ids are added with all
// their columns, ids of taxa of that list update group, names and author.

#include <QString>
#include <functional>
#include <stdexcept>

class TmodDb;

namespace taxonlistimport {

inline const QString DuplicatedValue = QStringLiteral("Duplicated value in row %1 in column %2");
inline const QString WrongFormat = QStringLiteral("Format of the input file is not correct");
inline const QString WrongSpeciesID = QStringLiteral("Wrong value for Ks2SpeciesID (row %1)");
inline const QString WrongValidID = QStringLiteral("Wrong value for Ks2ValidID (row %1)");
inline const QString WrongSynonym =
    QStringLiteral("Only 0 (false) and 1 (true) are excepted for synonyms (row %1)");
inline const QString WrongInteger = QStringLiteral("Not a whole number in column %1 (row %2)");
inline const QString RowError = QStringLiteral("Error in input file (row %1)");
inline const QString TooManyColumns =
    QStringLiteral("The workbook has more than 255 columns: '%1'");
inline const QString Result =
    QStringLiteral("%1 records have been added to taxon list.\n%2 records have been updated");

// A repeated id or species number; found before anything is stored.
struct DuplicateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Counts {
    int Added = 0;
    int Updated = 0;
};

// Imports the first sheet of the workbook into the list, in one transaction: any error rolls
// back everything and raises std::runtime_error with the message (DuplicateError for a
// repeat). A row whose id belongs to a taxon of another list is added to this list under a new
// id; the other list is left as it is. Progress: percent of the rows done.
Counts Import(TmodDb& db, int taxonListID, const QString& fileName,
              const std::function<void(int)>& progress = {});

}  // namespace taxonlistimport
