#pragma once
// The data side of the maintainer's editor of the companion system's central species list:
// turning a search text into the three search parameters, the checks of a main search, the
// filter on retrieved rows, the retrieved rows with their unsent changes over a species
// source (the central list's PostgreSQL schema, every value bound), the files in which rows
// and look-ups wait between sessions, and the addresses of the web searches for a name.

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <utility>

#include "platform/pg/PgConnection.h"

namespace centralspecies {

inline const QString NotValidForSearching =
    QStringLiteral("Sorry, this is not a valid entry for searching");
inline const QString NoSearchForZero =
    QStringLiteral("Sorry, it is not allowed to search for 'qmr_species_nr=0'");
inline const QString EpithetRequired =
    QStringLiteral("For an exact match also the epitheton is required");
inline const QString MustBeZero = QStringLiteral("'qmr_species_nr' must be equal 0");
inline const QString SynonymUnchangeable =
    QStringLiteral("Species marked as 'ks_synonym' cannot be changed");
inline const QString OnlyOneSelected = QStringLiteral("There is only ONE species selected");
inline const QString OnlyOneNumbered =
    QStringLiteral("Only ONE species should have a 'qmr_species_nr' <> 0");
inline const QString SelectOneNumbered =
    QStringLiteral("Select ONE species with 'qmr_species_nr' <> 0");
inline const QString NoNewNumber =
    QStringLiteral("No new 'qmr_species_nr' could be obtained; the row keeps the number 0");
inline const QString InvalidNumber =
    QStringLiteral("A row numbered -1 cannot be submitted; nothing has been submitted");
inline const QString SubmitFailed =
    QStringLiteral("And error occurred while submitting data to the server");

// The server parameters of one search.
struct TSearchParams {
    QString Genus = QStringLiteral("xx");
    QString Species = QStringLiteral("xx");
    int Number = -1;
    QString Refusal;  // not empty: the text was refused and the start values stand
    bool operator==(const TSearchParams&) const = default;
};

TSearchParams ParseSearchText(const QString& text);
// The refusal of a main search (empty when it may run).
QString MainSearchRefusal(const QString& text, bool exactMatch);

// The floras that are not in use (struck out, hidden by "All taxonomies in use").
bool IsRetiredFlora(int flora);

// The filter of the retrieved main rows. Flora and group are ids of the server's tables.
struct TFilter {
    bool Synonyms = false;
    enum FloraChoice { InUse, All, One } Floras = InUse;
    int FloraId = 0;
    int GroupId = 0;  // 0: all groups
    bool Maintainer = false;
};

// The species source: the central table and its look-ups.
class TCentralSpeciesSource {
public:
    virtual ~TCentralSpeciesSource() = default;
    // Rows of species_list matching the parameters (all columns, the table's order).
    virtual pg::Result Retrieve(const TSearchParams& params) = 0;
    // Rows of a look-up table: id first, then its text.
    virtual pg::Result Lookup(const QString& sql) = 0;
    // A new central species number, above 0; throws pg::Error when none is obtained.
    virtual int NewNumber() = 0;
    // Stores the changed columns of rows, one transaction; a row is found by its flora,
    // predecessor number and synonym mark as retrieved.
    struct TChange {
        int Flora = 0, KsSpeciesNr = 0, KsSynonym = 0;
        QStringList Columns;
        QVariantList Values;
    };
    virtual void Submit(const QList<TChange>& changes) = 0;
};

// The central list's schema over a PostgreSQL connection; numbers from the sequence
// species_list_qmr_nr_seq.
class TPgCentralSpeciesSource : public TCentralSpeciesSource {
public:
    explicit TPgCentralSpeciesSource(pg::ConnectionParams params);
    pg::Result Retrieve(const TSearchParams& params) override;
    pg::Result Lookup(const QString& sql) override;
    int NewNumber() override;
    void Submit(const QList<TChange>& changes) override;

private:
    pg::Connection FConnection;
};

// Rows kept in a file between sessions: the rows, and for the rows with unsent changes their
// values as retrieved.
struct TRowsFile {
    pg::Result Rows;
    QMap<int, QVariantList> Original;
};
// Limits of what a rows file may hold; the writer refuses rows that the reader would refuse.
inline constexpr qint64 MaxRowsFileBytes = qint64(256) << 20;
inline constexpr int MaxRowsFileRows = 1000000;
inline constexpr int MaxRowsFileColumns = 1000;
// Writes the file through a temporary file that replaces it when complete; throws
// std::runtime_error "Unable to write '<file>': <reason>".
void WriteRowsFile(const QString& fileName, const TRowsFile& rows);
// Throws std::runtime_error "Unable to read '<file>': <reason>" for a missing, oversized,
// damaged or foreign file.
TRowsFile ReadRowsFile(const QString& fileName);

// The retrieved rows with their unsent changes. The rows may come from a file while no source
// is set; retrieving, numbering and submitting need one.
class TCentralSpeciesList {
public:
    TCentralSpeciesList() = default;
    explicit TCentralSpeciesList(TCentralSpeciesSource& source) : FSource(&source) {}
    void SetSource(TCentralSpeciesSource* source) { FSource = source; }

    void Retrieve(const TSearchParams& params);
    const QStringList& Columns() const { return FRows.Columns; }
    int RowCount() const { return int(FRows.Rows.size()); }
    QVariant Value(int row, const QString& column) const;
    int IntValue(int row, const QString& column) const;
    bool Passes(int row, const TFilter& filter) const;

    // A value edited by the user: stamps changed_by and changed_on.
    void SetValue(int row, const QString& column, const QVariant& value);
    void ToggleFlag(int row, const QString& column);
    bool HasChanges() const { return !FChanged.isEmpty(); }

    // Empty on success, else the message; a synonym row is never renumbered.
    QString NewNumber(int row);
    void Zero(const QList<int>& rows);
    QString Equal(const QList<int>& rows);
    // Empty on success, else the message; changes stay on failure.
    QString Submit();

    // The rows with their unsent changes, written as a rows file; throws as WriteRowsFile.
    void SaveToFile(const QString& fileName) const;
    // The rows and unsent changes of a file SaveToFile wrote; throws as ReadRowsFile and then
    // keeps the rows it had.
    void LoadFromFile(const QString& fileName);

    QString UserName;  // for changed_by

private:
    int Col(const QString& name) const { return FRows.ColumnIndex(name); }
    void FillName(int row);
    TCentralSpeciesSource& Source() const;

    TCentralSpeciesSource* FSource = nullptr;
    pg::Result FRows;
    QList<QVariantList> FOriginal;
    QSet<int> FChanged;
};

// The look-ups of the editor, (id, text) in id order.
using TLookupList = QList<std::pair<int, QString>>;
struct TLookups {
    TLookupList TaxonRanks, Families, Groups, Floras;
    QStringList FloraChecks;    // "id - name  (fourth column)" per flora
    QStringList Countries;      // site codes, by country name
    QStringList CountryChecks;  // "name [site]" per country
};
// Each look-up with the file that caches it in the cache folder and the query that fetches it.
struct TLookupCache {
    QString File;
    QString Sql;
};
inline const TLookupCache FamiliesCache{QStringLiteral("QuillmereSpeciesFamilies.cds"),
                                        QStringLiteral("SELECT * FROM species_families ORDER BY id")};
inline const TLookupCache GroupsCache{QStringLiteral("QuillmereSpeciesGroups.cds"),
                                      QStringLiteral("SELECT * FROM species_groups ORDER BY id")};
inline const TLookupCache FlorasCache{QStringLiteral("QuillmereFloraLists.cds"),
                                      QStringLiteral("SELECT * FROM species_floras ORDER BY id")};
inline const TLookupCache TaxonRanksCache{
    QStringLiteral("QuillmereTaxonRanks.cds"),
    QStringLiteral("SELECT id, description FROM species_taxon_ranks ORDER BY id")};
inline const TLookupCache CountriesCache{
    QStringLiteral("QuillmereCountries.cds"),
    QStringLiteral("SELECT site, code2, name FROM species_edist_sites ORDER BY name")};
// The rows of the main and the helper grid as the window last closed.
inline const QString MainRowsFile = QStringLiteral("disconnectedRSspecies1.cds");
inline const QString HelperRowsFile = QStringLiteral("disconnectedRSspecies2.cds");

// Each look-up fetched from the source (when there is one) and saved over its cache file;
// without a source, or when the fetch fails, read from the cache file when it exists. A cache
// file that cannot be read or written is skipped and its message passed to report.
TLookups LoadLookups(TCentralSpeciesSource* source, const QString& cacheFolder,
                     const std::function<void(const QString&)>& report);

// The name of a row as the web searches take it: genus and species name joined by a blank,
// " s. " written " subsp. ".
QString SearchName(const QString& genus, const QString& species);
// The searches for a name on the sites at the base addresses (each ending in "/").
QString PesiSearchUrl(const QString& base, const QString& name);
QString ThePlantListSearchUrl(const QString& base, const QString& name);
QString WebSearchUrl(const QString& base, const QString& name);
// The site codes of a distribution text (separated by ";").
QStringList DistributionSites(const QString& distribution);

}  // namespace centralspecies
