#pragma once
// The maintainer's tool for the companion system's central species list (species_list in the
// schema quillmere_eu of the companion PostgreSQL database), over a direct connection with
// every value bound as a parameter. Created (connected) for one operation and freed after it.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <vector>

#include "platform/pg/PgConnection.h"

class MainWindowServices;

class TmodQuillmereSpeciesList {
public:
    // Connects with the companion database settings (section "QuillmereEU"); throws pg::Error.
    explicit TmodQuillmereSpeciesList(MainWindowServices& mainWindow);
    // Connects with the given parameters (the schema defaults to quillmere_eu).
    explicit TmodQuillmereSpeciesList(pg::ConnectionParams params);

    // The rank code of a name from its genus and species part, each passed with one blank
    // appended; case-sensitive substring rules, the first that applies decides.
    static int Rank(const QString& genus, const QString& species);

    // The rows of a query, values bound to $1, $2, ...; throws pg::Error.
    pg::Result GetDataset(const QString& sql, const QVariantList& values = {});

    // Fills family number 0 of the accepted rows of rank 13 and above with the highest family
    // number of their genus. Returns the number of rows written.
    int UpdateFamilyNrs();
    // Gives the unnumbered accepted rows of flora 51 the number of a numbered row of the same
    // genus and species name. Returns the number of names matched.
    int UpdateQmrNrs();

    // What a load of a predecessor species list did: the rows stored and one line per refused
    // row ("species number\tauthor").
    struct TLoadResult {
        int Stored = 0;
        QStringList Errors;
    };
    static inline const QString KSListName = QStringLiteral("Britain_UKSI");
    static constexpr int KSFlora = 51;
    static constexpr int MaxListRecords = 2000000;

    // Loads the predecessor list "Britain_UKSI" of the lists folder as flora 51.
    TLoadResult ImportKSSpecieslist(const QString& listsFolder, const QString& errorsFile);
    // Replaces the rows of the flora by the accepted records of group 5 or below (or without
    // group) of listsFolder/listName/species.dbf, in one transaction: the file is read first,
    // and a failure other than a refused row leaves the flora as it was. A refused row goes to
    // the error list, which is written to errorsFile (also when empty); throws pg::Error,
    // dbf::DbfError or std::runtime_error.
    TLoadResult LoadLegacySpeciesList(const QString& listsFolder, const QString& listName,
                                      int flora, const QString& errorsFile);

    // The whole central list with its look-ups resolved as the tab-separated UTF-8 text file
    // ExportFileName() in the folder: a line of the column titles, then one line per row. A tab
    // or line break inside a value is written as a blank, so that the columns stay in place.
    // Written through a temporary file; returns the file's path; throws pg::Error or
    // std::runtime_error.
    QString SaveToExcel(const QString& folder);
    // "Quillmere_Taxon_Database_<yyyy-MM-dd>.csv" for today.
    static QString ExportFileName();

    pg::Connection& Connection() { return FConnection; }

private:
    pg::Connection FConnection;
};

namespace quillmere {

// A taxon of the taxon-list window's loaded list, as the central-list update reads it.
struct TLoadedTaxon {
    qint64 ID = 0;  // below 0 for the list's placeholder row, which is never sent
    QString ScientificName;
    QString Author;
    int KS2SpeciesID = 0;
    bool IsSynonym = false;
};

// Adds the accepted loaded taxa whose predecessor species numbers the companion's flora lacks
// to the central species list, with the companion number, group and family taken from rows of
// the same genus (the last distinct value found, 0 when none). A taxon without a positive
// species number is not sent. confirm gets the count (only when there is something to add) and
// may refuse; progress gets the percentage of the walk over the taxa, then of the inserts, and
// 0 at the end. Returns the number added. Throws std::runtime_error "Species list not linked
// to Quillmere taxon list" for a flora outside 1..65535, std::runtime_error when a group,
// family or companion number found does not fit its width (the run ends there), pg::Error for
// a refused insert; rows inserted before a failure stay.
int AddMissingTaxa(TmodQuillmereSpeciesList& central, int flora,
                   const std::vector<TLoadedTaxon>& taxa, const std::function<bool(int)>& confirm,
                   const std::function<void(int percent)>& progress = {});

}  // namespace quillmere
