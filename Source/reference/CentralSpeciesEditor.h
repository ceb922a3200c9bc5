#pragma once
// The data side of the maintainer's editor of the companion system's central species list:
// turning a search text into the three search parameters, the checks of a main search, the
// filter on retrieved rows, and the retrieved rows with their unsent changes over a species
// source (the central list's PostgreSQL schema, every value bound).

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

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

// The retrieved rows with their unsent changes.
class TCentralSpeciesList {
public:
    explicit TCentralSpeciesList(TCentralSpeciesSource& source) : FSource(source) {}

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

    QString UserName;  // for changed_by

private:
    int Col(const QString& name) const { return FRows.ColumnIndex(name); }
    void FillName(int row);

    TCentralSpeciesSource& FSource;
    pg::Result FRows;
    QList<QVariantList> FOriginal;
    QSet<int> FChanged;
};

}  // namespace centralspecies
