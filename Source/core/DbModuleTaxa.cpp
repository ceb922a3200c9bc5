// Taxon lists and taxa: name matching, picker lists, synonyms and accepted names, species
// numbers and letter codes, companion-system ids, original concepts, storing and updating.
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <chrono>
#include <list>
#include <stdexcept>
#include <unordered_set>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "TaxonNameIndex.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Workbook.h"
#include "MainWindowServices.h"

namespace {

// Step returned a row. The loops below run while Step gives this value, so any other result ends
// them.
constexpr int TaxonRow = TDISQLite3Statement::StepRow;
// Name indexes kept at once; importers and editors work on one or two lists.
constexpr size_t MaxCachedTaxonLists = 4;

// Binds the text; NULL for an empty text or the text "null".
void BindTextOrNullWord(TDISQLite3Statement& st, int index, const QString& text)
{
    // The comparison is exact and case-sensitive: "null" is bound as NULL, while "Null" or " null"
    // is treated as ordinary text.
    sqlite::BindTextOrNull(st, index, text == QLatin1String("null") ? QString() : text);
}

// Keeps NULL and an empty text apart: NULL gives nullopt, an empty text gives an empty string. The
// name index receives author and vernacular name in this form.
std::optional<QString> OptionalText(const TDISQLite3Statement& st, int column)
{
    if (st.Column_IsNull(column)) return std::nullopt;
    return st.Column_Str(column);
}

// The ids of a comma-separated id list; anything but integers is refused.
std::vector<qint64> ParseIdList(const QString& text)
{
    // Blank text is a valid empty list. It is caught before the parser, so that "" or "  " gives
    // no ids instead of an exception.
    if (text.trimmed().isEmpty()) return {};
    auto ids = sqlite::ParseIdList(text);
    if (!ids)
        throw std::invalid_argument(QStringLiteral("Invalid id list '%1'").arg(text).toStdString());
    return *ids;
}

// Only ID and Name are set; the other fields keep the defaults of TTaxon. The caller owns the
// result.
std::unique_ptr<TTaxon> NewTaxon(int id, const QString& name)
{
    auto taxon = std::make_unique<TTaxon>();
    taxon->ID = id;
    taxon->Name = name;
    return taxon;
}

}  // namespace

// The name indexes of the taxon lists of the project connection. Each change of Taxa made on
// the connection sets a random token in a temporary table (temporary triggers, so no change
// escapes, whichever module makes it, and a rollback, also to a savepoint, restores the token
// with the rows); commits of other connections show in data_version. The indexes hold while
// the connection, the token and data_version are those they were built at.
//
// A look-up checks that without taking a lock on the project file, which costs several
// microseconds, many times a hash look-up:
// - The triggers also count the changes in memory, and the pager's data version of the
//   connection (SQLITE_FCNTL_DATA_VERSION, no statement) moves with every commit that the
//   connection has seen, its own or another's. While neither moved, and no change of Taxa
//   is pending in an open transaction, nothing is read at all.
// - Otherwise a kept statement reads the token from the temporary database, and only after a
//   commit are the triggers and data_version read again.
// The pager sees a commit of another connection when this connection next reads the file:
// inside a transaction its snapshot holds anyway; outside one the next statement that reads
// the database, or a look-up after a pause (RefreshAfter), which reads data_version itself.
class TTaxonNameCache {
public:
    using Clock = std::chrono::steady_clock;
    // How long, outside a transaction, a commit of another connection may stay unnoticed when
    // nothing else on this connection reads the file. A smaller value means more read locks, a
    // larger one staler names.
    static constexpr auto RefreshAfter = std::chrono::milliseconds(100);

    // Token covers changes made on this connection, DataVersion the commits of others. The cached
    // lists may be used only while both are equal to the values they were built at.
    struct TState {
        qint64 Token = 0;
        qint64 DataVersion = 0;
        bool operator==(const TState&) const = default;
    };
    // Counted by the triggers through the function _rr_taxa_changed.
    struct TChanges {
        // Only goes up, also when the change itself is rolled back, so it is compared for being
        // different and is no measure of the rows that changed.
        quint64 Count = 0;
        // A change made inside a transaction that has not ended when last checked: a
        // rollback may take it back without any count.
        bool InTransaction = false;
    };

    // Set to 0 by TaxonNames when the taxa cannot be tracked, so that the next look-up takes the
    // connection as changed and drops the lists.
    quint64 Connection = 0;  // TDISQLite3Database::Serial
    std::optional<TState> State;
    // The indexes sit behind pointers in list nodes, so moving an entry to the front leaves
    // references to its index valid. Dropping the entry ends them.
    std::list<std::pair<int, std::unique_ptr<TTaxonNameIndex>>> Lists;  // most recent first

    // Nothing can have changed since the last Checked: no statement needed.
    bool Unchanged(TDISQLite3Database& db) const
    {
        // The serial is compared before the pager version, because versions of two connections say
        // nothing about each other. Tracking must also have been seen outside a transaction: a
        // rollback could remove the triggers, and then changes would no longer be counted.
        if (!State || !FChecked || !FTrackingCommitted || Connection != db.Serial() ||
            FChanges->InTransaction ||
            FChanges->Count != FCountChecked || PagerVersion(db) != FPagerVersion)
            return false;
        // With a snapshot held, the age of the last read does not matter. Without one, a look-up
        // 60 ms after FLastRead is answered from memory, and one at 120 ms goes on to Probe. Only
        // Probe renews FLastRead, so frequent look-ups cannot put off the check.
        return HoldsSnapshot(db) || Clock::now() - FLastRead < RefreshAfter;
    }

    // After Probe and a rebuild where needed: what Unchanged compares with.
    void Checked(TDISQLite3Database& db)
    {
        // Without a state there is nothing to compare with, so Unchanged keeps returning false and
        // each look-up probes again.
        FChecked = State.has_value();
        FCountChecked = FChanges->Count;
        // Cleared only once no transaction is open, since until then a rollback can still restore
        // the old rows without a count. While the flag stands, each look-up reads the token, which
        // a rollback restores together with the rows.
        if (!db.InTransaction()) FChanges->InTransaction = false;
        FPagerVersion = PagerVersion(db);
    }

    // The state now; none when the taxa are not tracked on the connection.
    std::optional<TState> Probe(TDISQLite3Database& db)
    {
        TState state;
        try {
            // The kept statement belongs to one connection, so another serial needs a new one. The
            // remembered data_version goes too, because its values can be compared only within one
            // connection, and the tracking has to be proved afresh.
            if (FTokenSerial != db.Serial()) {
                FToken = &db.PrepareKept(QStringLiteral("SELECT Token FROM temp._rr_taxa_state"));
                FTokenSerial = db.Serial();
                FDataVersion.reset();
                FTrackingCommitted = false;
            }
            const bool tracked = FToken->Step() == TaxonRow && !FToken->Column_IsNull(0);
            state.Token = tracked ? FToken->Column_Int64(0) : 0;
            // The token is copied out first, as a reset discards the row. Without the reset the
            // kept statement would stay active between look-ups.
            FToken->Reset();
            if (!tracked) return std::nullopt;
            // Tracking made inside a transaction goes with its rollback; found outside one, it
            // stays.
            if (!db.InTransaction()) FTrackingCommitted = true;
            // After a pause, outside a transaction, data_version is read again: that takes a
            // read lock on the file, which brings the pager up to date.
            const Clock::time_point now = Clock::now();
            if (!HoldsSnapshot(db) && now - FLastRead >= RefreshAfter) FDataVersion.reset();
            // The pager's version moves with every commit, of this connection or another; only
            // then can the triggers have gone (with a dropped table) or data_version (which
            // counts the commits of other connections) have changed.
            if (!FDataVersion || PagerVersion(db) != FPagerVersion) {
                // Emptied before the reads, so that an early return or an exception below leaves
                // no old value behind and the next Probe reads again.
                FDataVersion.reset();
                TDISQLite3Statement& triggers = db.PrepareKept(QStringLiteral(
                    "SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger' AND name IN "
                    "('_rr_taxa_inserted', '_rr_taxa_updated', '_rr_taxa_deleted')"));
                triggers.Step();
                const int count = triggers.Column_Int(0);
                triggers.Reset();
                // All three triggers are needed: with one gone, its kind of change would leave the
                // token as it is and the cached names would go stale unnoticed.
                if (count != 3) return std::nullopt;
                TDISQLite3Statement& version =
                    db.PrepareKept(QStringLiteral("PRAGMA main.data_version"));
                version.Step();
                FDataVersion = version.Column_Int64(0);
                version.Reset();
                // Taken after data_version was read, because that read may itself make the pager
                // notice a commit. Saved earlier, the version would look changed at the next
                // look-up and cost another round of reads.
                FPagerVersion = PagerVersion(db);
                // Uses the time taken before the reads, so the pause is counted from a moment when
                // the file was certainly not yet read.
                FLastRead = now;
            }
            state.DataVersion = *FDataVersion;
        } catch (const ESQLite3Error&) {
            // Also the way out on a connection that has no temporary table yet. Clearing the
            // serial makes the next Probe prepare the token statement again, after Track has made
            // the table.
            FTokenSerial = 0;
            return std::nullopt;
        }
        return state;
    }

    // Leaves State and Connection to TaxonNames, which sets them right after. The token statement
    // is kept too, since it stays usable on the same connection.
    void Forget()
    {
        Lists.clear();
        FDataVersion.reset();
        FChecked = false;
    }

    // Can be repeated on the same connection: an existing token row is kept, while the function
    // and the triggers are replaced. Probe needs that one row, as it takes an empty table for
    // untracked.
    void Track(TDISQLite3Database& db)
    {
        if (!db.Connected())
            throw ESQLite3Error(SQLITE_MISUSE, QStringLiteral("database is not open"));
        // The tables and triggers below may be made inside an open transaction and vanish with its
        // rollback. Probe sets this again once it finds them outside one.
        FTrackingCommitted = false;
        // The function lives with the connection; it shares the counts with this cache.
        auto* shared = new std::shared_ptr<TChanges>(FChanges);
        // SQLite owns the heap copy of the shared pointer and deletes it through the last argument
        // when the function is replaced, the connection closes or the registration fails, so the
        // counts outlive whichever side ends first. SQLITE_DIRECTONLY bars triggers and views
        // stored in the project file from calling the function; temporary triggers still may.
        const int rc = sqlite3_create_function_v2(
            db.Handle(), "_rr_taxa_changed", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, shared,
            &CountChange, nullptr, nullptr,
            [](void* p) { delete static_cast<std::shared_ptr<TChanges>*>(p); });
        db.Check(rc);
        // The token is random rather than a counter because a rollback restores it. With a
        // counter, a change takes it from 5 to 6 and an index is built; a rollback returns it to 5
        // and a different change makes it 6 again, so the old index would seem to fit. The
        // triggers fire for each row, so an update of 500 rows counts 500 changes.
        db.Execute(QStringLiteral(
            "CREATE TEMP TABLE IF NOT EXISTS _rr_taxa_state (Token INTEGER);"
            "INSERT INTO temp._rr_taxa_state SELECT random() "
            "WHERE NOT EXISTS (SELECT 1 FROM temp._rr_taxa_state);"
            "DROP TRIGGER IF EXISTS temp._rr_taxa_inserted;"
            "DROP TRIGGER IF EXISTS temp._rr_taxa_updated;"
            "DROP TRIGGER IF EXISTS temp._rr_taxa_deleted;"
            "CREATE TEMP TRIGGER _rr_taxa_inserted AFTER INSERT ON main.Taxa BEGIN "
            "UPDATE _rr_taxa_state SET Token = random(); SELECT _rr_taxa_changed(); END;"
            "CREATE TEMP TRIGGER _rr_taxa_updated AFTER UPDATE ON main.Taxa BEGIN "
            "UPDATE _rr_taxa_state SET Token = random(); SELECT _rr_taxa_changed(); END;"
            "CREATE TEMP TRIGGER _rr_taxa_deleted AFTER DELETE ON main.Taxa BEGIN "
            "UPDATE _rr_taxa_state SET Token = random(); SELECT _rr_taxa_changed(); END"));
    }

private:
    // Runs inside the statement that changes Taxa, once per row. If that statement then fails, the
    // count has still moved, which costs no more than one extra Probe.
    static void CountChange(sqlite3_context* context, int, sqlite3_value**)
    {
        TChanges& changes = **static_cast<std::shared_ptr<TChanges>*>(sqlite3_user_data(context));
        ++changes.Count;
        // Autocommit is off only within an explicit transaction or savepoint. A single statement
        // outside one needs no flag: once it has ended, its effect is final.
        if (!sqlite3_get_autocommit(sqlite3_context_db_handle(context)))
            changes.InTransaction = true;
        sqlite3_result_null(context);
    }

    // Asks the pager in memory, without SQL. The number is only compared for being different; its
    // size means nothing.
    static unsigned int PagerVersion(TDISQLite3Database& db)
    {
        unsigned int version = 0;
        sqlite3_file_control(db.Handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
        return version;
    }

    // Inside a transaction that reads the file already: nothing committed since can show.
    static bool HoldsSnapshot(TDISQLite3Database& db)
    {
        // Both tests are needed: a plain BEGIN takes no snapshot until the first read, so in a
        // transaction that has read nothing yet, a commit of another connection can still appear.
        return db.InTransaction() && sqlite3_txn_state(db.Handle(), "main") != SQLITE_TXN_NONE;
    }

    // Shared with the function registered on the connection, so a trigger that fires after this
    // cache is gone still has valid memory to count in.
    std::shared_ptr<TChanges> FChanges = std::make_shared<TChanges>();
    bool FTrackingCommitted = false;
    bool FChecked = false;
    quint64 FCountChecked = 0;
    TDISQLite3Statement* FToken = nullptr;  // kept by the connection of FTokenSerial
    quint64 FTokenSerial = 0;
    // Empty means that the triggers and data_version must be read at the next Probe, whatever the
    // pager version says.
    std::optional<qint64> FDataVersion;
    unsigned int FPagerVersion = 0;
    Clock::time_point FLastRead;
};

// Looks for the cheapest proof that the cached lists still hold, rebuilds the tracking where it is
// missing, and only then finds or builds the index of the list. The reference lasts until a later
// call drops that index: after a change of Taxa, on another connection, or when a fifth list
// pushes out the one used longest ago. Use it at once and do not store it.
const TTaxonNameIndex& TmodDb::TaxonNames(int taxonListID)
{
    if (!FTaxonNames) FTaxonNames = std::make_shared<TTaxonNameCache>();
    TTaxonNameCache& cache = *FTaxonNames;
    if (!cache.Unchanged(DBMain)) {
        if (cache.Connection != DBMain.Serial()) cache.Forget();
        std::optional<TTaxonNameCache::TState> now = cache.Probe(DBMain);
        // One difference drops the indexes of all lists, since the token does not tell which list
        // was changed.
        if (cache.Connection != DBMain.Serial() || !now || !cache.State || *now != *cache.State) {
            cache.Forget();
            // No state means that the table, the token or a trigger is absent. A changed token
            // alone does not lead here, so ordinary edits do not remake the triggers.
            if (!now) {
                try {
                    cache.Track(DBMain);
                } catch (const ESQLite3Error&) {
                    // No tracking on this connection: the index below serves this call only.
                }
                // Reads the state that Track has just made. If tracking failed this is empty
                // again, and so is State, which keeps the index from being reused.
                now = cache.Probe(DBMain);
            }
            cache.Connection = DBMain.Serial();
            cache.State = now;
        }
        // Runs before the rows below are read. If another connection commits in between, the pager
        // version moves past the saved one, and the next look-up probes again instead of trusting
        // an index of mixed age.
        cache.Checked(DBMain);
    }
    for (auto it = cache.Lists.begin(); it != cache.Lists.end(); ++it)
        if (it->first == taxonListID) {
            // Moves the node without copying the index, so the back of the list stays the one used
            // longest ago.
            if (it != cache.Lists.begin()) cache.Lists.splice(cache.Lists.begin(), cache.Lists, it);
            return *cache.Lists.front().second;
        }

    auto index = std::make_unique<TTaxonNameIndex>();
    // The taxon with ID -1 is left out, so a name can never match it and -1 keeps its meaning of
    // "not found" in GetTaxonID. The order by ID makes the entries come in the same order at each
    // build.
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT ID, ScientificName, Author, VernacularName, IsSynonym FROM Taxa "
                       "WHERE TaxonListID = ? AND ID <> -1 ORDER BY ID"));
    st->Bind_Int(1, taxonListID);
    while (st->Step() == TaxonRow) {
        std::optional<qint64> synonym;
        if (!st->Column_IsNull(4)) synonym = st->Column_Int64(4);
        index->Add(st->Column_Int(0), st->Column_Str(1), OptionalText(*st, 2), OptionalText(*st, 3),
                   synonym);
    }
    index->Finish();
    // The index just built is still stored and returned, but the mismatch with the real serial
    // makes the next call drop it.
    if (!cache.State) cache.Connection = 0;  // untracked: build again next time
    cache.Lists.emplace_front(taxonListID, std::move(index));
    while (cache.Lists.size() > MaxCachedTaxonLists) cache.Lists.pop_back();
    return *cache.Lists.front().second;
}

// ---------------------------------------------------------------- name matching

int TmodDb::GetTaxonID(QString& _taxonname, int _taxonListID, bool _like)
{
    // The argument is both input and output, so the name is copied before it is cleared. On
    // success it receives the spelling stored in the list; when -1 is returned it is empty, and a
    // caller that still needs the searched name must keep its own copy.
    const QString name = _taxonname;
    _taxonname.clear();
    const QString trimmed = name.trimmed();
    // An empty name would be "contained" in every taxon name.
    if (trimmed.isEmpty()) return -1;
    // The pieces between blanks, empty ones included.
    const qsizetype words = trimmed.count(QLatin1Char(' ')) + 1;
    // A single word is taken for a genus: "Quercus" is sought as "Quercus species". Other names
    // are normalised. The original text is sought as well, so a name that normalising would alter
    // can still match as it was typed.
    const QString n = words == 1 ? trimmed + QStringLiteral(" species")
                                 : GeneralFunctions::NormaliseTaxonName(name);
    const QString lowerN = TTaxonNameIndex::LowerAZ(n);
    const QString lowerName = n == name ? lowerN : TTaxonNameIndex::LowerAZ(name);

    const TTaxonNameIndex& index = TaxonNames(_taxonListID);
    int entry = -1;
    if (!_like) {
        const qsizetype at = name.indexOf(QLatin1String(" species"));
        // The 8 characters are the blank and the word "species". A name such as "Wilg species" is
        // thus compared with the vernacular names as "wilg".
        const QString lowerVernacular =
            at < 0 ? lowerName : TTaxonNameIndex::LowerAZ(QString(name).remove(at, 8));
        entry = index.MatchExact(lowerN, lowerName, lowerVernacular);
    } else if (words == 2) {
        // A tolerant search for a name of two parts asks only for the wider taxon: "Rubus
        // fruticosus" is sought as "rubus fruticosus s.l." and "rubus fruticosus aggr.", not as
        // the plain name. Callers that want the plain name use the exact search.
        entry = index.MatchAnyScientific(
            {lowerName + QStringLiteral(" s.l."), lowerName + QStringLiteral(" aggr.")});
    } else {
        entry = index.MatchTolerant(lowerN, lowerName);
    }
    if (entry < 0) return -1;
    _taxonname = index.Entry(entry).ScientificName;
    return index.Entry(entry).ID;
}

// For callers that need only the ID; the name found is discarded.
int TmodDb::GetTaxonID(int _ks2speciesID, int _taxonListID)
{
    QString name;
    return GetTaxonID(name, _ks2speciesID, _taxonListID);
}

// Searches by species number within the list. Where several rows share the number, a row with
// IsSynonym 0 comes before one with 1, then the lowest ID wins. Unlike the search by name, this
// leaves _taxonname untouched when nothing is found.
int TmodDb::GetTaxonID(QString& _taxonname, int _ks2speciesID, int _taxonListID)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, ScientificName FROM Taxa WHERE TaxonListID = ? AND KS2SpeciesID = ? "
        "ORDER BY IsSynonym, ID LIMIT 1"));
    st->Bind_Int(1, _taxonListID);
    st->Bind_Int(2, _ks2speciesID);
    if (st->Step() != TaxonRow) return -1;
    _taxonname = st->Column_Str(1);
    return st->Column_Int(0);
}

// With includeHybrid, a normalised "Salix x rubens" becomes "Salix ×rubens", the sign joined to
// the epithet, and a leading "x-" becomes "×". Only the first occurrence of each pattern is
// replaced.
QString TmodDb::TransformSpeciesname(const QString& aSpeciesname, bool includeHybrid)
{
    QString s = GeneralFunctions::NormaliseTaxonName(aSpeciesname);
    if (includeHybrid) {
        qsizetype at = s.indexOf(QStringLiteral(" x "));
        if (at >= 0) s.replace(at, 3, QStringLiteral(" \u00D7"));
        at = s.indexOf(QStringLiteral("x-"));
        if (at >= 0) s.replace(at, 2, QStringLiteral("\u00D7"));
    }
    return s;
}

// ---------------------------------------------------------------- single taxa

TTaxonRecord TmodDb::GetTaxon(int _taxonID)
{
    // An unknown ID returns the record with its defaults and raises no error, so callers must
    // recognise a missing taxon by its empty name.
    TTaxonRecord record;
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ScientificName, VernacularName, Author, Lettercode, KS2ValidID, IsSynonym "
        "FROM Taxa WHERE ID = ?"));
    st->Bind_Int(1, _taxonID);
    if (st->Step() == TaxonRow) {
        record.ScientificName = st->Column_Str(0);
        record.VernacularName = st->Column_Str(1);
        record.Author = st->Column_Str(2);
        record.Lettercode = st->Column_Str(3);
        record.KS2ValidID = st->Column_Int(4);
        record.Synonym = !st->Column_IsNull(5) && st->Column_Int(5) == 1;
    }
    return record;
}

// _validID is a species number (KS2SpeciesID), not a row ID. The result is empty when the list has
// no accepted taxon with that number.
QString TmodDb::GetValidTaxonName(int _taxonListID, int _validID)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ScientificName FROM Taxa WHERE TaxonListID = ? AND KS2SpeciesID = ? AND "
        "IsSynonym = 0 ORDER BY ID LIMIT 1"));
    st->Bind_Int(1, _taxonListID);
    st->Bind_Int(2, _validID);
    return st->Step() == TaxonRow ? st->Column_Str(0) : QString();
}

// Takes and returns row IDs but follows species numbers in between: a synonym with ID 12 and
// KS2ValidID 340 leads to the row of the same list whose KS2SpeciesID is 340, say ID 57, and 57 is
// returned. An accepted taxon, or a synonym whose number has no row, gives back _taxonID and
// leaves the name alone.
int TmodDb::SynonymToAcceptedTaxon(int _taxonListID, int _taxonID, QString& _taxonname)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT a.ID, a.ScientificName FROM Taxa s JOIN Taxa a ON a.TaxonListID = s.TaxonListID "
        "AND a.KS2SpeciesID = s.KS2ValidID WHERE s.ID = ? AND s.TaxonListID = ? AND "
        "s.IsSynonym <> 0 ORDER BY a.IsSynonym, a.ID LIMIT 1"));
    st->Bind_Int(1, _taxonID);
    st->Bind_Int(2, _taxonListID);
    if (st->Step() != TaxonRow) return _taxonID;
    _taxonname = st->Column_Str(1);
    return st->Column_Int(0);
}

// Works in both directions: for a synonym it adds the taxa it refers to, for an accepted taxon its
// synonyms. The results are appended, so the caller must empty the list first if it is reused. An
// unknown ID adds nothing.
void TmodDb::GetSynonymsOrAcceptedNames(int _taxonListID, int _taxonid, TOwnedList<TTaxon>& _taxa)
{
    auto me = DBMain.Prepare(QStringLiteral(
        "SELECT IsSynonym, KS2SpeciesID, KS2ValidID, ScientificName FROM Taxa WHERE ID = ?"));
    me->Bind_Int(1, _taxonid);
    if (me->Step() != TaxonRow) return;
    const bool synonym = !me->Column_IsNull(0) && me->Column_Int(0) != 0;
    // Used only in the second branch, where the taxon asked for is itself the accepted one.
    const QString acceptedName = me->Column_Str(3);
    if (synonym) {
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ID, ScientificName FROM Taxa WHERE TaxonListID = ? AND KS2SpeciesID = ? "
            "ORDER BY ID"));
        st->Bind_Int(1, _taxonListID);
        st->Bind_Int(2, me->Column_Int(2));
        while (st->Step() == TaxonRow)
            _taxa.push_back(NewTaxon(st->Column_Int(0), st->Column_Str(1)));
    } else {
        // The accepted name is added to each synonym, as in "Aira caespitosa (=Deschampsia
        // cespitosa)", so the Name of these objects is a text to show and not one to look up.
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ID, ScientificName FROM Taxa WHERE TaxonListID = ? AND IsSynonym <> 0 AND "
            "KS2ValidID = ? ORDER BY ID"));
        st->Bind_Int(1, _taxonListID);
        st->Bind_Int(2, me->Column_Int(1));
        while (st->Step() == TaxonRow)
            _taxa.push_back(
                NewTaxon(st->Column_Int(0),
                         QStringLiteral("%1 (=%2)").arg(st->Column_Str(1), acceptedName)));
    }
}

// Maps names to names. Entries already in the hash win, and with several candidates the lowest IDs
// do.
void TmodDb::GetSynonyms(int _taxonListID, QHash<QString, QString>& _dict)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT s.ScientificName, a.ScientificName FROM Taxa s JOIN Taxa a ON "
                       "a.TaxonListID = s.TaxonListID AND a.KS2SpeciesID = s.KS2ValidID WHERE "
                       "s.TaxonListID = ? AND s.IsSynonym <> 0 ORDER BY s.ID, a.ID"));
    st->Bind_Int(1, _taxonListID);
    while (st->Step() == TaxonRow) {
        const QString synonym = st->Column_Str(0), accepted = st->Column_Str(1);
        // A synonym can share its text with the accepted name and differ only in other columns.
        // Such a pair is left out, as it would map the name to itself.
        if (synonym != accepted && !_dict.contains(synonym)) _dict.insert(synonym, accepted);
    }
}

// Maps species numbers, not row IDs. Here a later row replaces an earlier one with the same
// number, and no join checks that the accepted number exists in the list.
void TmodDb::GetSynonyms(int _taxonListID, QHash<int, int>& _dict)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT KS2SpeciesID, KS2ValidID FROM Taxa WHERE TaxonListID = ? AND IsSynonym <> 0 "
        "ORDER BY ID"));
    st->Bind_Int(1, _taxonListID);
    while (st->Step() == TaxonRow) _dict.insert(st->Column_Int(0), st->Column_Int(1));
}

// Only accepted taxa count, so a code used by a synonym alone is still free. A taxon stored with
// this code counts as well: checking its own unchanged code returns false.
bool TmodDb::IsLettercodeUnique(int _taxonListID, const QString& _letterCode)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT COUNT(*) FROM Taxa WHERE TaxonListID = ? AND Lettercode = ? AND IsSynonym = 0"));
    st->Bind_Int(1, _taxonListID);
    st->Bind_Str(2, _letterCode);
    st->Step();
    return st->Column_Int(0) == 0;
}

// An empty list gives 0 instead of NULL, so the result plus one is an unused number in that case
// too.
int TmodDb::GetMaxKS2SpeciesNr(int _taxonListID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT COALESCE(MAX(KS2SpeciesID), 0) FROM Taxa WHERE TaxonListID = ?"));
    st->Bind_Int(1, _taxonListID);
    st->Step();
    return st->Column_Int(0);
}

// ---------------------------------------------------------------- lists of taxa

void TmodDb::GetTaxa(int _taxonListID, TCaptionList<TTaxon>& _taxonList, bool _includeSynonyms,
                     bool _simpleList, const QString& _whereSQL)
{
    // The search text is split at its first blank only: "que rob" gives "que" and "rob", and "a b
    // c" gives "a" and "b c". Without a blank the whole text is the first part.
    const qsizetype blank = _whereSQL.indexOf(QLatin1Char(' '));
    if (blank >= 255)
        throw std::out_of_range(
            QStringLiteral("Search text too long: its first blank lies beyond character 255")
                .toStdString());
    const QString first = blank < 0 ? _whereSQL : _whereSQL.left(blank);
    const QString second = blank < 0 ? QString() : _whereSQL.mid(blank + 1);
    const bool search = !_whereSQL.isEmpty();
    const bool twoParts = !second.isEmpty();

    // ?2 the first part, ?3 the second, both escaped for LIKE.
    const auto conditions = [&](const QString& column, bool contains) {
        // For "que rob" the scientific name must begin with "que" and have a later word beginning
        // with "rob", which fits "Quercus robur". In vernacular names the first part may stand
        // anywhere, as people also search for the end of a compound word.
        QString c;
        if (search)
            c += QStringLiteral(" AND %1 LIKE %2?2 || '%' ESCAPE '\\'")
                     .arg(column, contains ? QStringLiteral("'%' || ") : QString());
        if (twoParts) c += QStringLiteral(" AND %1 LIKE '% ' || ?3 || '%' ESCAPE '\\'").arg(column);
        return c;
    };
    QString sql;
    // List 0 stands for the companion system, whose taxa come from _Qmr_Taxa and have no synonyms,
    // authors or KS2 numbers; constants fill those columns so that both queries can be read by the
    // same loop.
    if (_taxonListID != 0) {
        const QString synonyms =
            _includeSynonyms ? QString() : QStringLiteral(" AND IsSynonym = 0");
        // Each taxon can appear twice, by its vernacular and by its scientific name, both with the
        // same ID. The comparison with '' also drops NULL, because NULL <> '' is not true. Column
        // 2 is the name, so the two kinds are sorted together.
        sql = QStringLiteral(
                  "SELECT ID, VernacularName AS Name, IsSynonym, Author, KS2SpeciesID, "
                  "KS2ValidID FROM Taxa WHERE TaxonListID = ?1 AND VernacularName <> ''") +
              synonyms + conditions(QStringLiteral("VernacularName"), true) +
              QStringLiteral(
                  " UNION SELECT ID, ScientificName, IsSynonym, Author, KS2SpeciesID, "
                  "KS2ValidID FROM Taxa WHERE TaxonListID = ?1") +
              synonyms + conditions(QStringLiteral("ScientificName"), false) +
              QStringLiteral(" ORDER BY 2");
    } else {
        sql = QStringLiteral(
                  "SELECT qmrSpeciesID, qmrSpeciesName, 0, '', 0, 0 FROM _Qmr_Taxa "
                  "WHERE 1") +
              conditions(QStringLiteral("qmrSpeciesName"), false) + QStringLiteral(" ORDER BY 2");
    }
    auto st = DBMain.Prepare(sql);
    // The count is the highest parameter number in the SQL. A search in list 0 uses ?2 without ?1
    // and still counts 2, so binding 1 is allowed there; without a search, list 0 has none and
    // nothing is bound.
    const int parameters = st->Bind_ParameterCount();
    if (parameters >= 1) st->Bind_Int(1, _taxonListID);
    if (parameters >= 2) st->Bind_Str(2, sqlite::EscapeLike(first));
    if (parameters >= 3) st->Bind_Str(3, sqlite::EscapeLike(second));

    // Cleared only after the text was accepted and the statement prepared, so an exception from
    // those steps leaves the caller's list as it was.
    _taxonList.clear();
    QSet<QString> captions;
    while (st->Step() == TaxonRow) {
        const QString name = st->Column_Str(1);
        TCaptionItem<TTaxon> item;
        // In a simple list Object stays null; callers that asked for one may use only the
        // captions.
        if (_simpleList) {
            item.Caption = name;
        } else {
            item.Object = std::make_unique<TTaxon>();
            TTaxon& taxon = *item.Object;
            taxon.ID = st->Column_Int(0);
            taxon.Name = name;
            taxon.Synonym = !st->Column_IsNull(2) && st->Column_Int(2) != 0;
            taxon.Author = st->Column_Str(3);
            taxon.KS2SpeciesID = st->Column_Int(4);
            taxon.KS2ValidID = st->Column_Int(5);
            // A synonym may carry its accepted name in the author text. With name "A b" and author
            // "L. = C d" the caption becomes "A b (= C d)".
            const qsizetype equals = taxon.Author.indexOf(QLatin1Char('='));
            item.Caption =
                taxon.Synonym && equals >= 0
                    ? name + QStringLiteral(" (") + taxon.Author.mid(equals) + QLatin1Char(')')
                    : name;
        }
        // Captions that differ only in case count as duplicates, and the first in sort order is
        // kept. Its ID is then the only one that can be picked. Synonyms of different accepted
        // names stay apart when the part in brackets differs.
        const QString key = item.Caption.toCaseFolded();
        if (captions.contains(key)) continue;
        captions.insert(key);
        _taxonList.push_back(std::move(item));
    }
}

// Keyed by species number, and TTaxon::ID holds that number too, not the row ID. The first row of
// a number wins, and entries already in the hash are kept.
void TmodDb::GetTaxa(int _taxonListID, QHash<int, TTaxon>& _taxa)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT KS2SpeciesID, ScientificName, Lettercode, IsSynonym FROM Taxa "
                       "WHERE TaxonListID = ? ORDER BY ID"));
    st->Bind_Int(1, _taxonListID);
    while (st->Step() == TaxonRow) {
        const int number = st->Column_Int(0);
        if (_taxa.contains(number)) continue;
        TTaxon taxon;
        taxon.ID = number;
        taxon.Name = st->Column_Str(1);
        taxon.Code = st->Column_Str(2);
        const int synonym = st->Column_Int(3);
        // Both 1 and -1 mark a synonym, as true may be stored either way.
        taxon.Synonym = synonym == 1 || synonym == -1;
        _taxa.insert(number, taxon);
    }
}

// Adds all descendants in the companion system, each taxon directly followed by its own subtree:
// with 2 and 5 under 1, and 3 under 2, the order is 2, 3, 5. The parent itself is not added.
void TmodDb::GetChildrenTaxon(int _parent, TOwnedList<TTaxon>& _children)
{
    // The column is tested first because a query that names a missing column cannot be prepared.
    // Where it exists, a taxon with NULL in it is skipped together with everything below it, since
    // the descent passes only through rows that were returned.
    const bool usedOnly = FieldExists(QStringLiteral("_Qmr_Taxa"), QStringLiteral("used"));
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT qmrSpeciesID, qmrSpeciesName FROM _Qmr_Taxa WHERE parentID = ?") +
        (usedOnly ? QStringLiteral(" AND used IS NOT NULL") : QString()) +
        QStringLiteral(" ORDER BY qmrSpeciesID"));
    // Each taxon is visited once, so that a loop in the parent links cannot recurse forever.
    std::unordered_set<int> visited{_parent};
    // All levels share one statement. The children of a level are therefore collected completely
    // before the descent, because the next level resets the statement and would cut off a loop
    // still reading from it.
    const std::function<void(int)> descend = [&](int parent) {
        std::vector<std::pair<int, QString>> children;
        st->Reset();
        st->Bind_Int(1, parent);
        while (st->Step() == TaxonRow) children.emplace_back(st->Column_Int(0), st->Column_Str(1));
        for (const auto& [id, name] : children) {
            if (!visited.insert(id).second) continue;
            _children.push_back(NewTaxon(id, name));
            descend(id);
        }
    };
    descend(_parent);
}

// Finds children by the beginning of the name, in all taxon lists: "Quercus" gives "Quercus robur"
// and "Quercus robur s.l." but not "Quercus" itself, whatever its case. The LIKE pattern is
// escaped, so "%" and "_" in a name stand for themselves; the second parameter is compared as
// plain text and must not be.
void TmodDb::GetChildrenTaxon(const QString& _parent, TOwnedList<TTaxon>& _children)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, ScientificName FROM Taxa WHERE ScientificName LIKE ?1 || '%' ESCAPE '\\' "
        "AND lower(ScientificName) <> lower(?2) ORDER BY ID"));
    st->Bind_Str(1, sqlite::EscapeLike(_parent));
    st->Bind_Str(2, _parent);
    while (st->Step() == TaxonRow)
        _children.push_back(NewTaxon(st->Column_Int(0), st->Column_Str(1)));
}

void TmodDb::GetTaxonGroups(TOwnedList<TIdName>& _taxonGroups)
{
    auto st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM TaxonGroups ORDER BY ID"));
    while (st->Step() == TaxonRow) {
        auto group = std::make_unique<TIdName>();
        group->ID = st->Column_Int(0);
        group->Name = st->Column_Str(1);
        _taxonGroups.push_back(std::move(group));
    }
}

// The atlas table is optional, and without it the hash stays as it was given. The taxa are those
// of list 2 whose rarity begins with a lower-case "z". If the atlas has a name more than once, a
// later row replaces the earlier one.
void TmodDb::GetUrisZeldzameTaxa(QHash<int, TTaxonUri>& _dictTaxonUris)
{
    if (!TableExists(QStringLiteral("_verspreidingsatlas"))) return;
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT t.ID, t.KS2ValidID, a.\"Wetenschappelijke naam\", a.uri, a.Zeldzaamheid "
        "FROM Taxa t JOIN _verspreidingsatlas a ON a.\"Wetenschappelijke naam\" = t.ScientificName "
        "WHERE t.TaxonListID = 2 AND substr(a.Zeldzaamheid, 1, 1) = 'z' ORDER BY t.ID"));
    while (st->Step() == TaxonRow) {
        TTaxonUri uri;
        uri.KS2ValidID = st->Column_Int(1);
        uri.ScientificName = st->Column_Str(2);
        uri.Uri = st->Column_Str(3);
        uri.Rarity = st->Column_Str(4);
        _dictTaxonUris.insert(st->Column_Int(0), uri);
    }
}

// ---------------------------------------------------------------- taxon lists

void TmodDb::GetTaxonomies(TCaptionList<TIdName>& _list)
{
    // The lists are appended; what _list holds already is not removed.
    auto st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM TaxonLists ORDER BY ID"));
    while (st->Step() == TaxonRow) {
        TCaptionItem<TIdName> item;
        item.Caption = st->Column_Str(1);
        item.Object = std::make_unique<TIdName>();
        item.Object->ID = st->Column_Int(0);
        item.Object->Name = item.Caption;
        _list.push_back(std::move(item));
    }
}

// Returns an empty name for an unknown list, where GetTaxonomyName falls back on the companion
// system.
QString TmodDb::GetTaxonListName(int _taxonListID)
{
    auto st = DBMain.Prepare(QStringLiteral("SELECT Name FROM TaxonLists WHERE ID = ?"));
    st->Bind_Int(1, _taxonListID);
    return st->Step() == TaxonRow ? st->Column_Str(0) : QString();
}

// An ID of 0 or less stands for the companion system, and an unknown list is given its name too,
// so the result can be shown without a test for empty.
QString TmodDb::GetTaxonomyName(int aTaxonListID)
{
    if (aTaxonListID <= 0) return CompanionSystemName;
    auto st = DBMain.Prepare(QStringLiteral("SELECT Name FROM TaxonLists WHERE ID = ?"));
    st->Bind_Int(1, aTaxonListID);
    return st->Step() == TaxonRow ? st->Column_Str(0) : CompanionSystemName;
}

// The taxon list of the selected plot observations, through their plots and datasets. It returns 0
// both for an empty selection and for one that spans several lists.
quint16 TmodDb::GetTaxonListID()
{
    // Two rows are enough to tell one list from several, so the query stops there.
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT DISTINCT d.TaxonListID FROM mem._plotobservations s "
                       "JOIN PlotObservations po ON po.ID = s.id JOIN Plots p ON p.ID = po.PlotID "
                       "JOIN Datasets d ON d.ID = p.DatasetID LIMIT 2"));
    quint16 id = 0;
    int rows = 0;
    while (st->Step() == TaxonRow) {
        ++rows;
        id = static_cast<quint16>(st->Column_Int(0));
    }
    return rows == 1 ? id : 0;
}

// The list is that of the dataset, whatever taxa were recorded in the plot. 0 means that the
// observation was not found.
int TmodDb::GetTaxonListID(qint64 aPlotObservationID)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT d.TaxonListID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
        "JOIN Datasets d ON d.ID = p.DatasetID WHERE po.ID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    return st->Step() == TaxonRow ? st->Column_Int(0) : 0;
}

// Counts by the taxa actually recorded in the selection, not by the lists of the datasets. Deleted
// observations and the taxon -1 do not count. The two output arguments hold the last row read, so
// they identify the list only when 1 is returned; with 0 they keep their old values. The name
// comes in lower case.
quint16 TmodDb::NrOfTaxonomies(int& _taxonListID, QString& _taxonomy)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT DISTINCT t.TaxonListID, lower(tl.Name) FROM mem._plotobservations s "
        "JOIN SpeciesObservations so ON so.PlotObservationID = s.id "
        "JOIN Taxa t ON t.ID = so.TaxonID JOIN TaxonLists tl ON tl.ID = t.TaxonListID "
        "WHERE so.Deleted IS NULL AND t.ID <> -1"));
    quint16 count = 0;
    while (st->Step() == TaxonRow) {
        ++count;
        _taxonListID = st->Column_Int(0);
        _taxonomy = st->Column_Str(1);
    }
    return count;
}

// The ids become part of the SQL text, because one parameter cannot stand for a whole IN list.
// They are parsed to integers first, so other text raises an exception and never reaches the
// statement.
quint16 TmodDb::NrOfTaxonomies(const QString& _datasets)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT COUNT(DISTINCT TaxonListID) FROM Datasets WHERE ID IN (%1)")
            .arg(sqlite::IdList(ParseIdList(_datasets))));
    st->Step();
    return static_cast<quint16>(st->Column_Int(0));
}

bool TmodDb::SingleTaxonomy(const QString& _datasets)
{
    // False for no list as well as for several.
    return NrOfTaxonomies(_datasets) == 1;
}

// The name must match exactly, case included, whatever collation the column has. If no list has
// that name, nothing is changed and no error is raised.
void TmodDb::StoreQmrSpeciesListID(const QString& aTaxonList, quint16 aQmrTaxonListID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("UPDATE TaxonLists SET QmrTaxonlistID = ? WHERE Name = ? COLLATE BINARY"));
    st->Bind_Int(1, aQmrTaxonListID);
    st->Bind_Str(2, aTaxonList);
    st->Step();
}

// A missing row and a row with NULL both give -1.
int TmodDb::GetQMRSpeciesID(int aQmrTaxonListID, int aKS2SpeciesID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT qmrSpeciesID FROM _Qmr_TaxaCrosswalk WHERE qmrTaxonlistID = ? AND "
                       "KS2SpeciesID = ? LIMIT 1"));
    st->Bind_Int(1, aQmrTaxonListID);
    st->Bind_Int(2, aKS2SpeciesID);
    return st->Step() == TaxonRow && !st->Column_IsNull(0) ? st->Column_Int(0) : -1;
}

// Searches the lists together and accepts the text as scientific name or as author text. The
// lowest ID with a companion number wins; -1 means none.
int TmodDb::GetQMRSpeciesID(const QString& _speciesname)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT QmrSpeciesID FROM Taxa WHERE QmrSpeciesID IS NOT NULL AND "
                       "(ScientificName = ?1 OR Author = ?1) ORDER BY ID LIMIT 1"));
    st->Bind_Str(1, _speciesname);
    return st->Step() == TaxonRow ? st->Column_Int(0) : -1;
}

QString TmodDb::GetQMRSpeciesName(int aQMRSpeciesID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT qmrSpeciesName FROM _Qmr_Taxa WHERE qmrSpeciesID = ?"));
    st->Bind_Int(1, aQMRSpeciesID);
    return st->Step() == TaxonRow ? st->Column_Str(0) : QString();
}

// ---------------------------------------------------------------- original concepts

void TmodDb::GetTaxonConcepts(int _taxonListID, QHash<QString, QString>& _d)
{
    auto st =
        DBMain.Prepare(QStringLiteral("SELECT OriginalConcept, AcceptedConcept FROM "
                                      "_OriginalTaxonConcepts WHERE TaxonListID = ?"));
    st->Bind_Int(1, _taxonListID);
    while (st->Step() == TaxonRow) {
        const QString original = st->Column_Str(0);
        // The first row of an original concept is kept, and so are entries that the caller put in
        // before.
        if (!_d.contains(original)) _d.insert(original, st->Column_Str(1));
    }
}

// A mapping that exists already stays as it is and is not overwritten. The caller is not told
// whether a row was added.
void TmodDb::StoreOriginalTaxonConcept(int _taxonListID, const QString& _originalConcept,
                                       const QString& _acceptedConcept)
{
    try {
        auto st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO _OriginalTaxonConcepts (TaxonListID, OriginalConcept, AcceptedConcept) "
            "VALUES (?, ?, ?)"));
        st->Bind_Int(1, _taxonListID);
        st->Bind_Str(2, _originalConcept);
        st->Bind_Str(3, _acceptedConcept);
        st->Step();
    } catch (const ESQLite3Error&) {
        // The original concept is mapped already.
    }
}

// ---------------------------------------------------------------- storing

qint64 TmodDb::StoreTaxonListRecord(const QString& _taxonList, const QString& _description,
                                    int _qmrTaxonListID)
{
    // The insert is tried first, and the search by name follows only when it fails. The same call
    // thus returns the ID of a new list or of the existing one, whose description and companion
    // number stay unchanged; -1 means that neither worked.
    try {
        auto st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO TaxonLists (Name, Metadata, QmrTaxonlistID) VALUES (?, ?, ?)"));
        st->Bind_Str(1, _taxonList);
        sqlite::BindTextOrNull(*st, 2, _description);
        // -1 is how callers say that there is no companion list; it is stored as NULL.
        if (_qmrTaxonListID == -1)
            st->Bind_Null(3);
        else
            st->Bind_Int(3, _qmrTaxonListID);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        // Compares without regard to case, so "Flora" finds an existing "FLORA". SQLite's upper
        // folds only the ASCII letters by default.
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM TaxonLists WHERE upper(Name) = upper(?) ORDER BY ID LIMIT 1"));
        st->Bind_Str(1, _taxonList);
        return st->Step() == TaxonRow ? st->Column_Int64(0) : -1;
    }
}

// Returns the ID of the new row, or that of the row that already has the species number; that row
// is not changed here. With _update an existing row 85 is returned as -85, so the caller can tell
// it from a new one and update it by its positive ID. Without _update both cases look the same.
qint64 TmodDb::StoreTaxonRecord(int _taxonListID, int _taxonGroupID, int _speciesNr, int _validnr,
                                const QString& _scientificName, const QString& _vernacularName,
                                const QString& _author, const QString& _letterCode,
                                const QString& _uri, bool _isSynonym, int _qmrSpeciesID,
                                bool _update, const QString& /*metadata*/)
{
    try {
        // Species lists are stored a taxon at a time: the statement is kept by the connection.
        TDISQLite3Statement& st = DBMain.PrepareKept(QStringLiteral(
            "INSERT INTO Taxa (TaxonListID, TaxonGroupID, ScientificName, VernacularName, Author, "
            "Uri, KS2SpeciesID, KS2ValidID, Lettercode, IsSynonym, QmrSpeciesID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        st.Bind_Int(1, _taxonListID);
        // A missing group, given as -1, is stored as group 0 and not as NULL.
        st.Bind_Int(2, _taxonGroupID == -1 ? 0 : _taxonGroupID);
        st.Bind_Str(3, _scientificName);
        // Vernacular name, author and Uri may become NULL. The scientific name and the letter code
        // are bound as they come.
        BindTextOrNullWord(st, 4, _vernacularName);
        BindTextOrNullWord(st, 5, _author);
        BindTextOrNullWord(st, 6, _uri);
        st.Bind_Int(7, _speciesNr);
        st.Bind_Int(8, _validnr);
        st.Bind_Str(9, _letterCode);
        st.Bind_Int(10, _isSynonym ? 1 : 0);
        if (_qmrSpeciesID == -1)
            st.Bind_Null(11);
        else
            st.Bind_Int(11, _qmrSpeciesID);
        st.Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error& e) {
        // Only the species number that the list already has refuses the row as a constraint.
        if (e.ErrorCode() != SQLITE_CONSTRAINT) throw;
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM Taxa WHERE TaxonListID = ? AND KS2SpeciesID = ? ORDER BY ID LIMIT 1"));
        st->Bind_Int(1, _taxonListID);
        st->Bind_Int(2, _speciesNr);
        // When no row has this species number the constraint had another cause, and the original
        // exception is passed on instead of a wrong ID.
        if (st->Step() != TaxonRow) throw;
        const qint64 id = st->Column_Int64(0);
        return _update ? -id : id;
    }
}

// Replaces all six columns, so the caller must pass the current value of those it does not mean to
// change. Group, Uri and species number are left alone, and an unknown ID changes nothing. The
// texts are bound without the NULL rule of StoreTaxonRecord. The update trigger moves the token,
// so the next look-up by name builds the index again.
void TmodDb::UpdateTaxon(int _taxonID, const QString& _scientificName,
                         const QString& _vernacularName, const QString& _author,
                         const QString& _letterCode, int _validnr, bool _isSynonym)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "UPDATE Taxa SET ScientificName = ?, VernacularName = ?, Author = ?, Lettercode = ?, "
        "KS2ValidID = ?, IsSynonym = ? WHERE ID = ?"));
    st->Bind_Str(1, _scientificName);
    st->Bind_Str(2, _vernacularName);
    st->Bind_Str(3, _author);
    st->Bind_Str(4, _letterCode);
    st->Bind_Int(5, _validnr);
    st->Bind_Int(6, _isSynonym ? 1 : 0);
    st->Bind_Int(7, _taxonID);
    st->Step();
}

// ---------------------------------------------------------------- Euro+Med crosswalk

void TmodDb::ImportEuroMedCrosswalk()
{
    ImportEuroMedCrosswalk(QDir(MainWindow().ApplicationFolder())
                               .filePath(QStringLiteral("AutoImport/MapToEuroPlusMed.xlsx")));
}

void TmodDb::ImportEuroMedCrosswalk(const QString& _fileName)
{
    // A missing file is no error: the table of an earlier import stays in use.
    if (!QFileInfo::exists(_fileName)) return;
    const workbook::Workbook book = workbook::Workbook::Load(_fileName);
    if (book.SheetCount() == 0) return;
    // Sheet 2: full names by name; the first full name of a name is kept.
    QHash<QString, QString> fullNames;
    if (book.SheetCount() > 1) {
        const workbook::Sheet& names = book.SheetAt(1);
        for (int r = 1; r < names.RowCount(); ++r) {
            const QString key = names.Text(r, 1);
            if (!fullNames.contains(key)) fullNames.insert(key, names.Text(r, 2));
        }
    }
    // The table is made anew at each import, so nothing of an earlier workbook remains. This comes
    // after loading, so a workbook that cannot be read leaves the old table in place.
    DBMain.Execute(QStringLiteral("DROP TABLE IF EXISTS _EM_TaxaCrosswalk"));
    DBMain.Execute(QStringLiteral("CREATE TABLE _EM_TaxaCrosswalk (ksName TEXT, emName TEXT, "
                                  "jdNameEM TEXT, jdNameCorrect TEXT, emFullName TEXT)"));
    const workbook::Sheet& sheet = book.SheetAt(0);
    // One commit for the whole sheet instead of one for each row, which would make a long import
    // slow.
    sqlite::Transaction transaction(DBMain);
    auto st = DBMain.Prepare(QStringLiteral(
        "INSERT INTO _EM_TaxaCrosswalk (ksName, emName, jdNameEM, jdNameCorrect, emFullName) "
        "VALUES (?, ?, ?, ?, ?)"));
    for (int r = 1; r < sheet.RowCount(); ++r) {
        // Only rows with this cell blank are imported. Below, rows without a source name or
        // without a single target name are skipped too, as they would map nothing.
        if (!sheet.Text(r, 1).trimmed().isEmpty()) continue;
        const QString ksName = GeneralFunctions::NormaliseTaxonName(sheet.Text(r, 2));
        if (ksName.isEmpty()) continue;
        const QString em = GeneralFunctions::NormaliseTaxonName(sheet.Text(r, 4));
        const QString jdEM = GeneralFunctions::NormaliseTaxonName(sheet.Text(r, 7));
        const QString jdCorrect = GeneralFunctions::NormaliseTaxonName(sheet.Text(r, 9));
        if (em.isEmpty() && jdEM.isEmpty() && jdCorrect.isEmpty()) continue;
        QString full;
        // The order is the preference: the full name of em is taken if sheet 2 has one, else that
        // of jdEM, else that of jdCorrect. Empty names are passed over because a blank key may be
        // in the hash. Without a hit the full name is stored as NULL.
        for (const QString& name : {em, jdEM, jdCorrect}) {
            const auto it = fullNames.constFind(name);
            if (!name.isEmpty() && it != fullNames.constEnd()) {
                full = *it;
                break;
            }
        }
        // SQLite refuses to bind values to a statement that has been stepped and not reset. All
        // five parameters are bound again for each row, so no value carries over from the row
        // before.
        st->Reset();
        // The source name is stored as the sheet spells it; its normalised form only decides
        // whether the row is used. The target names are stored normalised.
        sqlite::BindTextOrNull(*st, 1, sheet.Text(r, 2));
        sqlite::BindTextOrNull(*st, 2, em);
        sqlite::BindTextOrNull(*st, 3, jdEM);
        sqlite::BindTextOrNull(*st, 4, jdCorrect);
        sqlite::BindTextOrNull(*st, 5, full);
        st->Step();
    }
    transaction.Commit();
}
