// The current selection in the attached in-memory database, and the stored selections.
#include <QDate>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DbModule.h"
#include "StatusScope.h"
#include "MainWindowServices.h"
#include "PickLists.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;

// The unique index that TempClear puts on the table makes OR IGNORE work here: an id already
// selected is skipped without an error and leaves Changes() at 0, which TempAddPlotObservationID
// relies on.
const QString InsertId =
    QStringLiteral("INSERT OR IGNORE INTO mem._plotobservations (id) VALUES (?)");

std::runtime_error SelectionError(const QString& text)
{
    return std::runtime_error(text.toStdString());
}


// The selections file attached to the project connection for the span of a scope, so that
// one statement moves ids between the current selection and a stored set. SQLite cannot
// attach inside a transaction; Attached() is then false and the caller moves the ids through
// a bound list instead. Statements on the attachment must be gone before it is.
class SelectionsAttachment {
public:
    // A throw from Prepare or Step leaves the constructor, so the destructor does not run and
    // nothing is detached that was not attached. The schema name _selections is fixed, so a second
    // attachment on the same connection while one is alive would fail.
    SelectionsAttachment(TDISQLite3Database& main, const QString& file) : FMain(main)
    {
        if (main.InTransaction() || file.isEmpty()) return;
        auto st = main.Prepare(QStringLiteral("ATTACH DATABASE ? AS _selections"));
        // The file name is bound as a value rather than pasted into the SQL, so quotes in a path
        // need no escaping.
        st->Bind_Str(1, file);
        st->Step();
        FAttached = true;
    }
    // An exception leaving a destructor during unwinding would end the program, so a failed DETACH
    // is swallowed. The attachment must be declared before the statements that use it, or in an
    // enclosing scope, so that it is destroyed after them.
    ~SelectionsAttachment()
    {
        if (!FAttached) return;
        try {
            FMain.Execute(QStringLiteral("DETACH DATABASE _selections"));
        } catch (...) {
        }
    }
    // Copying is ruled out because two owners would both try to detach the same schema.
    SelectionsAttachment(const SelectionsAttachment&) = delete;
    SelectionsAttachment& operator=(const SelectionsAttachment&) = delete;
    bool Attached() const { return FAttached; }

private:
    TDISQLite3Database& FMain;
    bool FAttached = false;
};

// Runs work in a transaction that is committed also when the work fails, so that the rows
// done so far stay. Inside a transaction the caller already holds, the work joins it.
template <typename Work>
void InCommittedTransaction(TDISQLite3Database& db, Work&& work)
{
    // Ownership is settled before work runs. Only the owner begins and commits; a joined
    // transaction is left open for its holder, also when work throws.
    const bool own = !db.InTransaction();
    if (own) db.Execute(QStringLiteral("BEGIN"));
    try {
        work();
    } catch (...) {
        // SQLite may already have rolled the transaction back by itself on some errors, such as a
        // full disk, so its state is asked again before the COMMIT. A second failure is swallowed
        // so that the first exception is the one that reaches the caller.
        if (own && db.InTransaction()) {
            try {
                db.Execute(QStringLiteral("COMMIT"));
            } catch (...) {
            }
        }
        throw;
    }
    if (own) db.Execute(QStringLiteral("COMMIT"));
}

// Counts the rows themselves, whereas FTempPlotObsCount is the cached figure that single-id
// changes adjust by one. After bulk statements the cache is set from here, since ignored
// duplicates make the number of added rows unknown beforehand.
int CountSelection(TDISQLite3Database& db)
{
    auto st = db.Prepare(QStringLiteral("SELECT count(*) FROM mem._plotobservations"));
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int(0) : 0;
}

// A bulk change of the current selection: one transaction, committed also after a failure,
// and the count taken afresh at the end either way.
template <typename Work>
void BulkChange(TDISQLite3Database& db, int& count, Work&& work)
{
    // The recount after a failure matters because the rows done so far may have been committed:
    // without it the cached count would still describe the selection before the change. A recount
    // that fails too leaves the old count and does not hide the original exception.
    try {
        InCommittedTransaction(db, std::forward<Work>(work));
    } catch (...) {
        try {
            count = CountSelection(db);
        } catch (...) {
        }
        throw;
    }
    count = CountSelection(db);
}

// The ids as a JSON array: a bulk move binds it once and reads it back with json_each, so
// that one statement moves all ids.
template <typename Ids>
QString JsonIdArray(const Ids& ids)
{
    std::string json;
    // Eight characters an id is an estimate that saves reallocations; longer ids still fit because
    // the string grows.
    json.reserve(size_t(ids.size()) * 8 + 2);
    json += '[';
    // The longest 64-bit value, the most negative one, takes 20 characters with its sign, so
    // to_chars cannot run out of room and its error code is not looked at.
    char buffer[24];
    bool first = true;
    for (qint64 id : ids) {
        if (!first) json += ',';
        first = false;
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, id).ptr;
        json.append(buffer, end);
    }
    json += ']';
    return QString::fromLatin1(json.data(), qsizetype(json.size()));
}

// Adds the ids of a JSON array to the current selection in one statement; ids already there
// stay once. The single-id rule that ids below -1 are ignored holds unless allIds is set.
void InsertJsonIds(TDISQLite3Database& db, const QString& jsonIds, bool allIds = false)
{
    auto st = db.Prepare(allIds ? QStringLiteral("INSERT OR IGNORE INTO mem._plotobservations "
                                                 "(id) SELECT value FROM json_each(?)")
                                : QStringLiteral("INSERT OR IGNORE INTO mem._plotobservations "
                                                 "(id) SELECT value FROM json_each(?) WHERE "
                                                 "value >= -1"));
    st->Bind_Str(1, jsonIds);
    st->Step();
}

template <typename Ids>
void InsertIds(TDISQLite3Database& db, const Ids& ids)
{
    if (!ids.empty()) InsertJsonIds(db, JsonIdArray(ids));
}

// Collects the first column into memory and ends the statement on return. Callers depend on that
// when they go on to drop or rewrite the table they read from, which SQLite refuses while a read
// on it is still open.
std::vector<qint64> ReadIds(TDISQLite3Database& db, const QString& sql)
{
    std::vector<qint64> ids;
    auto st = db.Prepare(sql);
    while (st->Step() == TDISQLite3Statement::StepRow) ids.push_back(st->Column_Int64(0));
    return ids;
}

// The taxon list shared by the datasets of the plot observations that the condition on
// "po.ID" picks; 0 when they use more than one or there are none.
int SharedTaxonList(TDISQLite3Database& db, const QString& condition, const QString& bound = {})
{
    // Two rows are enough to tell one shared list from several, so LIMIT 2 spares the rest of the
    // scan. Observations on lists 4, 4 and 4 give one row and the result 4; lists 4 and 6 give two
    // rows and the result 0.
    auto st = db.Prepare(QStringLiteral("SELECT DISTINCT d.TaxonListID FROM PlotObservations po "
                                        "JOIN Plots p ON p.ID = po.PlotID "
                                        "JOIN Datasets d ON d.ID = p.DatasetID WHERE ") +
                         condition + QStringLiteral(" LIMIT 2"));
    if (!bound.isNull()) st->Bind_Str(1, bound);
    int list = 0;
    int rows = 0;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        list = st->Column_Int(0);
        ++rows;
    }
    return rows == 1 ? list : 0;
}

}  // namespace

// ---------------------------------------------------------------- current selection

std::vector<qint64> TmodDb::ParseDatasetIds(const QString& text)
{
    auto ids = sqlite::ParseIdList(text, Qt::SkipEmptyParts);
    if (!ids) throw SelectionError(QStringLiteral("Invalid dataset id list: '%1'").arg(text));
    return *ids;
}

// Without forceClear this does nothing. It builds the tables anew rather than deleting rows, so it
// also serves to create them the first time. The coordinates table is emptied along with the
// selection.
void TmodDb::TempClear(bool forceClear)
{
    if (!forceClear) return;
    // The id column is not a primary key, so the unique index alone keeps ids from occurring
    // twice; the INSERT OR IGNORE statements on this table would add duplicates without it.
    DBMain.Execute(
        QStringLiteral("DROP TABLE IF EXISTS mem._plotobservations;"
                       "CREATE TABLE mem._plotobservations (id INTEGER);"
                       "CREATE UNIQUE INDEX mem._plotobservations_idx ON _plotobservations (id);"
                       "DROP TABLE IF EXISTS mem._coordinates;"
                       "CREATE TABLE mem._coordinates (x INTEGER NOT NULL, y INTEGER);"));
    FTempPlotObsCount = 0;
}

// Goes by the cached count, so an already empty selection raises no question. When the user
// answers no, the selection stays and the caller is not told; SelectAll and RandomSelect then add
// to what is there.
void TmodDb::TempClearCurrentSelection(bool _noConfirm)
{
    if (FTempPlotObsCount <= 0) return;
    if (_noConfirm ||
        ui::Dialogs().Ask(QStringLiteral("Clear current selection?"), false) == ui::Answer::Yes)
        TempClear(true);
}

// With swap the call acts as a toggle. If 7 is selected, the insert is ignored, Changes() is 0,
// the delete removes 7 and the count drops by one; a second call inserts it again. Without swap a
// duplicate leaves everything as it was.
void TmodDb::TempAddPlotObservationID(qint64 _plotObsID, bool swap)
{
    if (_plotObsID < -1) return;
    auto st = DBMain.Prepare(InsertId);
    st->Bind_Int64(1, _plotObsID);
    st->Step();
    // Changes() reports on the statement that finished last on this connection, so it must be read
    // before another one changes rows.
    if (DBMain.Changes() > 0) {
        ++FTempPlotObsCount;
    } else if (swap) {
        auto del = DBMain.Prepare(QStringLiteral("DELETE FROM mem._plotobservations WHERE id = ?"));
        del->Bind_Int64(1, _plotObsID);
        del->Step();
        if (DBMain.Changes() > 0) --FTempPlotObsCount;
    }
}

// Unlike adding a single id, this takes ids below -1 as well. The clearing lies inside the same
// bulk change as the insert, and an empty list with _clean set just empties the selection.
void TmodDb::TempAddPlotObservationIDs(const TArrayOfInt64& _list, bool _clean)
{
    BulkChange(DBMain, FTempPlotObsCount, [&] {
        if (_clean) TempClear(true);
        if (!_list.isEmpty()) InsertJsonIds(DBMain, JsonIdArray(_list), true);
    });
}

void TmodDb::TempDeletePlotObservationID(qint64 aPlotObservation)
{
    auto st = DBMain.Prepare(QStringLiteral("DELETE FROM mem._plotobservations WHERE id = ?"));
    st->Bind_Int64(1, aPlotObservation);
    st->Step();
    // The count follows the rows actually removed, so deleting an id that is not selected cannot
    // push it below the real number.
    if (DBMain.Changes() > 0) --FTempPlotObsCount;
}

// Any database error counts as "not included", for instance when the table has not been created
// yet, so callers get a plain answer and no exception.
bool TmodDb::TempIncludesPlotObservationID(qint64 aPlotObservation)
{
    try {
        auto st =
            DBMain.Prepare(QStringLiteral("SELECT 1 FROM mem._plotobservations WHERE id = ?"));
        st->Bind_Int64(1, aPlotObservation);
        return st->Step() == TDISQLite3Statement::StepRow;
    } catch (...) {
        return false;
    }
}

// Reads the table and leaves FTempPlotObsCount alone; a caller that wants the cached figure
// renewed has to assign the result.
int TmodDb::TempCount()
{
    return CountSelection(DBMain);
}

QString TmodDb::TempPlotObservatoinIDsToCommaString()
{
    const std::vector<qint64> ids =
        ReadIds(DBMain, QStringLiteral("SELECT id FROM mem._plotobservations ORDER BY id"));
    return sqlite::IdList(ids);
}

// The joins limit the list to one dataset and also leave out selected ids that have no row in
// PlotObservations, which the form without a dataset does return.
QString TmodDb::TempPlotObservatoinIDsToCommaString(int _datasetID)
{
    std::vector<qint64> ids;
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT t.id FROM mem._plotobservations t "
                       "JOIN PlotObservations po ON po.ID = t.id JOIN Plots p ON p.ID = po.PlotID "
                       "WHERE p.DatasetID = ? ORDER BY t.id"));
    st->Bind_Int(1, _datasetID);
    while (st->Step() == TDISQLite3Statement::StepRow) ids.push_back(st->Column_Int64(0));
    return sqlite::IdList(ids);
}

// On return i holds the number of ids, in ascending order from the front of the array. An array
// larger than that keeps its old values behind them, so callers must go by i and not by the
// array's size.
void TmodDb::TempPlotsObservations(TArrayOfInt64& thePlotObsIDs, quint32& i)
{
    const std::vector<qint64> ids =
        ReadIds(DBMain, QStringLiteral("SELECT id FROM mem._plotobservations ORDER BY id"));
    // The caller sizes the array; a smaller one grows rather than overflow.
    if (thePlotObsIDs.size() < qsizetype(ids.size())) thePlotObsIDs.resize(qsizetype(ids.size()));
    std::copy(ids.begin(), ids.end(), thePlotObsIDs.begin());
    i = quint32(ids.size());
}

// Repeated rows of one taxon count once. With a limit of 40, an observation with 40 different taxa
// stays and one with 41 goes. Observations without species rows form no group and therefore stay
// too.
void TmodDb::TempDeletePlotsWithTooManySpecies(quint16 _maxAllowed)
{
    auto st = DBMain.Prepare(
        QStringLiteral("DELETE FROM mem._plotobservations WHERE id IN (SELECT PlotObservationID "
                       "FROM SpeciesObservations WHERE PlotObservationID IN (SELECT id FROM "
                       "mem._plotobservations) "
                       "GROUP BY PlotObservationID HAVING count(DISTINCT TaxonID) > ?)"));
    st->Bind_Int(1, _maxAllowed);
    st->Step();
    FTempPlotObsCount = TempCount();
}

// Works in two ways. A selection that is not empty is narrowed to the observations whose plot has,
// or lacks, a location; an empty one is filled from the given datasets, or from all of them when
// the list is empty. Only the second way leaves out observations marked as deleted.
void TmodDb::TempIncludeOrExcludeGeoRefPlots(bool _include, const QString& _selectedDatasets)
{
    const QString location = _include ? QStringLiteral("p.LocationID IS NOT NULL")
                                      : QStringLiteral("p.LocationID IS NULL");
    QString sql;
    if (TempCount() > 0) {
        sql = QStringLiteral(
                  "SELECT t.id FROM mem._plotobservations t "
                  "JOIN PlotObservations po ON po.ID = t.id "
                  "JOIN Plots p ON p.ID = po.PlotID WHERE ") +
              location + QStringLiteral(" ORDER BY t.id");
    } else {
        // The dataset text is parsed only when it is needed, so an unreadable list does not stop
        // the narrowing of an existing selection.
        const std::vector<qint64> datasets = ParseDatasetIds(_selectedDatasets);
        sql = QStringLiteral(
                  "SELECT po.ID FROM PlotObservations po JOIN Plots p ON p.ID = "
                  "po.PlotID WHERE po.Deleted ISNULL AND ") +
              location;
        if (!datasets.empty())
            sql += QStringLiteral(" AND p.DatasetID IN (%1)").arg(sqlite::IdList(datasets));
        sql += QStringLiteral(" ORDER BY po.ID");
    }
    // The ids are held in memory because the table they come from is dropped by TempClear below.
    // Checking the limit before that keeps the current selection intact when the error is thrown.
    const std::vector<qint64> candidates = ReadIds(DBMain, sql);
    if (candidates.size() > size_t(MaxPlotObservationBuffer))
        throw SelectionError(QStringLiteral("Too many plot observations (%1) for the georeferenced filter; "
                                   "at most %2 are allowed")
                        .arg(candidates.size())
                        .arg(MaxPlotObservationBuffer));
    TempClear(true);
    BulkChange(DBMain, FTempPlotObsCount, [&] { InsertIds(DBMain, candidates); });
}

// Returns a complete SELECT without placeholders, so that it can be read by itself or follow an
// INSERT. An empty string means that there is nothing to select from, and callers must test for it
// before running the text.
QString TmodDb::SelectionScopeSql(bool datasetsRequired)
{
    const TEVAProject kind = FMainWindow.EVAProject();
    // A comparison with NULL is not true in SQL, so this form leaves out observations with no
    // access regime; the next form asks for them explicitly. Neither looks at the chosen datasets
    // or the project.
    if (kind == epEVA)
        return QStringLiteral(
            "SELECT ID FROM PlotObservations WHERE AccessRegime <= 3 AND Deleted ISNULL "
            "ORDER BY ID");
    if (kind == epEVAplus)
        return QStringLiteral(
            "SELECT ID FROM PlotObservations WHERE (AccessRegime <= 3 OR "
            "AccessRegime ISNULL) AND Deleted ISNULL ORDER BY ID");
    const std::vector<qint64> datasets = ParseDatasetIds(FMainWindow.SelectedDatasets());
    const int project = FMainWindow.Project();
    QString sql = QStringLiteral(
        "SELECT po.ID FROM PlotObservations po JOIN Plots p ON p.ID = "
        "po.PlotID WHERE po.Deleted ISNULL");
    // An active project needs chosen datasets and takes only those that belong to it: with 3, 5
    // and 8 chosen and a project holding 5 and 8, the scope is 5 and 8. Without a project,
    // datasetsRequired decides whether no chosen dataset means nothing or all observations not
    // marked as deleted.
    if (project != 0 || datasetsRequired) {
        if (datasets.empty()) return {};
        sql += QStringLiteral(" AND p.DatasetID IN (%1)").arg(sqlite::IdList(datasets));
        if (project != 0)
            sql += QStringLiteral(
                       " AND p.DatasetID IN (SELECT DatasetID FROM ProjectDatasets WHERE "
                       "ProjectID = %1)")
                       .arg(project);
    } else if (!datasets.empty()) {
        sql += QStringLiteral(" AND p.DatasetID IN (%1)").arg(sqlite::IdList(datasets));
    }
    return sql + QStringLiteral(" ORDER BY po.ID");
}

// Clearing comes before the scope is worked out, so when no scope results the selection stays
// cleared. If the user keeps the old selection, the scope is added to it and ids in both stay
// once.
void TmodDb::SelectAll(bool _noConfirm)
{
    TempClearCurrentSelection(_noConfirm);
    ui::WaitCursor wait;
    StatusScope status(FMainWindow, QStringLiteral("Selecting all plot observations..."));
    const QString scope = SelectionScopeSql(false);
    if (scope.isEmpty()) return;
    // The ids go from the project tables to the selection inside SQLite, without passing through
    // memory here as they do in RandomSelect.
    BulkChange(DBMain, FTempPlotObsCount, [&] {
        DBMain.Execute(QStringLiteral("INSERT OR IGNORE INTO mem._plotobservations (id) ") + scope);
    });
}

// Draws up to r observations without repetition and adds them to whatever the selection holds
// after the question about clearing. The candidates come from the saved selection at the current
// index node or from the active scope.
void TmodDb::RandomSelect(int r, TIndexType _level, std::optional<quint64> seed)
{
    StatusScope status(FMainWindow, QStringLiteral("Random selecting plot observations..."));
    ui::WaitCursor wait;
    TempClearCurrentSelection(false);

    std::vector<qint64> candidates;
    // A saved selection is found by its exact name within the open database. With no current node
    // the candidate list stays empty and the draw ends without adding anything.
    if (_level == itSavedSelection) {
        const PIndex node = FMainWindow.CurrentIndexData();
        if (node) {
            RequireSelectionsDatabase();
            auto st = DBSelections.Prepare(
                QStringLiteral("SELECT m.PlotObservationID FROM PlotObservations m JOIN "
                               "SelectionSets s ON s.ID = m.SelectionSetID WHERE "
                               "upper(s.DatabaseName) = upper(?) AND s.SelectionName = ? "
                               "ORDER BY m.PlotObservationID"));
            st->Bind_Str(1, OpenDatabaseName());
            st->Bind_Str(2, node->Name);
            while (st->Step() == TDISQLite3Statement::StepRow)
                candidates.push_back(st->Column_Int64(0));
        }
    } else {
        // Datasets are required here, so with no project and none chosen the draw takes nothing
        // rather than sampling the whole database.
        const QString scope = SelectionScopeSql(true);
        if (!scope.isEmpty()) candidates = ReadIds(DBMain, scope);
    }

    // Asking for more than there are takes all candidates: r = 50 with 30 candidates gives n = 30.
    // A zero or negative r ends the method here.
    const qint64 n = std::min<qint64>(r, qint64(candidates.size()));
    if (n <= 0) return;

    // Both candidate queries sort by id, so a given seed repeats the same sample from the same
    // data and standard library. Without a seed the clock supplies one.
    std::mt19937_64 generator(
        seed ? *seed : quint64(std::chrono::system_clock::now().time_since_epoch().count()));
    // Each draw takes one of the remaining candidates and moves it to the front part.
    TArrayOfInt64 sample;
    sample.reserve(n);
    for (qint64 k = 0; k < n; ++k) {
        // The lower bound k keeps those already drawn out of reach. With five candidates and n =
        // 2, the first draw picks from positions 0 to 4 and the second from 1 to 4, so no id comes
        // up twice.
        std::uniform_int_distribution<qint64> pick(k, qint64(candidates.size()) - 1);
        std::swap(candidates[size_t(k)], candidates[size_t(pick(generator))]);
        sample.append(candidates[size_t(k)]);
    }
    TempAddPlotObservationIDs(sample, false);
    FMainWindow.UpdateStatusSelectedObservations();
}

// Adds observations by their creation date to the current selection without clearing it. The year
// is checked by building both dates from it, so text that is not a year throws before the
// selection is touched.
void TmodDb::SelectNewPlots(const QString& _year)
{
    const QString firstText = _year + QStringLiteral("/01/01");
    const QString lastText = _year + QStringLiteral("/12/31");
    const QDate first = QDate::fromString(firstText, QStringLiteral("yyyy/MM/dd"));
    const QDate last = QDate::fromString(lastText, QStringLiteral("yyyy/MM/dd"));
    if (!first.isValid())
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid date").arg(firstText).toStdString());
    if (!last.isValid())
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid date").arg(lastText).toStdString());
    const std::vector<qint64> datasets = ParseDatasetIds(FMainWindow.SelectedDatasets());
    if (datasets.empty()) return;
    auto st = DBMain.Prepare(
        QStringLiteral("INSERT OR IGNORE INTO mem._plotobservations (id) SELECT po.ID FROM "
                       "PlotObservations po JOIN Plots p ON p.ID = po.PlotID WHERE po.Deleted "
                       "ISNULL AND p.DatasetID IN (%1) AND po.CreatedWhen BETWEEN ? AND ? "
                       "ORDER BY po.ID")
            .arg(sqlite::IdList(datasets)));
    // CreatedWhen is compared as a Julian day number, so both dates are converted to that form and
    // bound as doubles.
    st->Bind_Double(1, DateToJulianDay(DateTimeFromQDate(first)));
    st->Bind_Double(2, DateToJulianDay(DateTimeFromQDate(last)));
    BulkChange(DBMain, FTempPlotObsCount, [&] { st->Step(); });
}

// Keeps a sorted copy in memory for ExtendPreviousSelection or RestrictPreviousSelection to
// combine with a later selection. When the limit is exceeded the exception comes before the
// assignment, so an earlier copy survives.
void TmodDb::StorePreviousSelection()
{
    const int count = TempCount();
    if (count > MaxPreviousSelection)
        throw SelectionError(QStringLiteral("Too many plot observations (%1) to keep as the previous "
                                   "selection; at most %2 are allowed")
                        .arg(count)
                        .arg(MaxPreviousSelection));
    const std::vector<qint64> ids =
        ReadIds(DBMain, QStringLiteral("SELECT id FROM mem._plotobservations ORDER BY id"));
    FPreviousSelection = TArrayOfInt64(ids.begin(), ids.end());
}

// Forms the union: previous 2 and 5 with current 5 and 9 gives 2, 5 and 9. The copy is used up by
// this, but only after the insert has succeeded, so a failure leaves it for another try.
void TmodDb::ExtendPreviousSelection()
{
    if (FPreviousSelection.isEmpty()) return;
    BulkChange(DBMain, FTempPlotObsCount, [&] { InsertIds(DBMain, FPreviousSelection); });
    FPreviousSelection.clear();
}

// Forms the intersection: previous 2, 5 and 9 with current 5, 9 and 12 leaves 5 and 9. With no
// previous selection nothing is kept and the current selection ends up empty.
void TmodDb::RestrictPreviousSelection()
{
    const std::vector<qint64> current =
        ReadIds(DBMain, QStringLiteral("SELECT id FROM mem._plotobservations ORDER BY id"));
    TArrayOfInt64 keep;
    // The binary search needs ascending ids, which the ORDER BY of the query above provides;
    // dropping that clause would make it miss ids.
    for (qint64 id : FPreviousSelection)
        if (std::binary_search(current.begin(), current.end(), id)) keep.append(id);
    if (keep.size() > MaxRestrictSelection)
        throw SelectionError(QStringLiteral("Too many plot observations (%1) to restrict the selection; "
                                   "at most %2 are allowed")
                        .arg(keep.size())
                        .arg(MaxRestrictSelection));
    // Both the previous and the current selection are given up only once the size check has
    // passed, since keep is then the only copy of the result.
    FPreviousSelection.clear();
    TempClear(true);
    BulkChange(DBMain, FTempPlotObsCount, [&] { InsertIds(DBMain, keep); });
}

// Drops the selected observations whose dataset is not part of the active project, as well as ids
// without a row in PlotObservations. Without a project the selection is left as it is.
void TmodDb::RestrictToProject()
{
    const int project = FMainWindow.Project();
    if (project == 0) return;
    sqlite::Transaction transaction(DBMain);
    // The remaining ids are gathered in a second table that then takes the name of the first.
    // Dropping the old table also drops its index, so the index has to be created again or later
    // inserts would let duplicates in. DISTINCT keeps a repeated dataset assignment from breaking
    // that unique index.
    DBMain.Execute(
        QStringLiteral("DROP TABLE IF EXISTS mem._plotobservations_project;"
                       "CREATE TABLE mem._plotobservations_project (id INTEGER);"
                       "INSERT INTO mem._plotobservations_project (id) SELECT DISTINCT t.id FROM "
                       "mem._plotobservations t JOIN PlotObservations po ON po.ID = t.id "
                       "JOIN Plots p ON p.ID = po.PlotID JOIN ProjectDatasets pd ON pd.DatasetID = "
                       "p.DatasetID WHERE pd.ProjectID = %1 ORDER BY t.id;"
                       "DROP TABLE mem._plotobservations;"
                       "ALTER TABLE mem._plotobservations_project RENAME TO _plotobservations;"
                       "CREATE UNIQUE INDEX mem._PlotObservations_idx ON _plotobservations (id);")
            .arg(project));
    transaction.Commit();
    // The statements above change the table without touching the cached count, so it is taken
    // again after the commit.
    FTempPlotObsCount = TempCount();
}

// ---------------------------------------------------------------- stored selections

void TmodDb::RequireSelectionsDatabase()
{
    if (!DBSelections.Connected())
        throw SelectionError(QStringLiteral("The selections database is not open"));
}

// Gives the key under which selections are filed for the open project: a path ending in "Veg.db"
// becomes "VEG". Other extensions stay, so "Veg.sqlite" becomes "VEG.SQLITE". The folder plays no
// part, so files of the same name in different folders share their selections.
QString TmodDb::OpenDatabaseName() const
{
    QString name = QFileInfo(DBMain.DatabaseName()).fileName();
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) name.chop(3);
    return name.toUpper();
}

// An empty id list stands for the current selection. If the set exists, the user chooses between
// replacing it and adding to it; in the second case its row, with the taxon list recorded there,
// is left unchanged.
void TmodDb::StoreSelectedPlotObservations(const QString& _database, const QString& _set,
                                           const TArrayOfInt64& _plotObsIDs)
{
    RequireSelectionsDatabase();
    // The set records the taxon list of the plot observations it stores.
    const int taxonList =
        _plotObsIDs.isEmpty()
            ? SharedTaxonList(DBMain,
                              QStringLiteral("po.ID IN (SELECT id FROM mem._plotobservations)"))
            : SharedTaxonList(DBMain, QStringLiteral("po.ID IN (SELECT value FROM json_each(?))"),
                              JsonIdArray(_plotObsIDs));

    int setID = 0;
    bool addToExisting = false;
    if (SelectionSetExists(_database, _set, setID)) {
        if (ui::Dialogs().Ask(QStringLiteral("Delete existing selection '%1'?").arg(_set), false) ==
            ui::Answer::Yes)
            SelectionsDeleteSet(_database, _set);
        else
            addToExisting = true;
    }
    if (!addToExisting) {
        auto st = DBSelections.Prepare(
            QStringLiteral("INSERT OR REPLACE INTO selectionsets (databasename, selectionname, "
                           "taxonlist) VALUES (?, ?, ?)"));
        st->Bind_Str(1, _database);
        st->Bind_Str(2, _set);
        st->Bind_Int(3, taxonList);
        st->Step();
        // Members refer to the set by this id, so it is read right after the insert, before
        // another insert on the connection can change it. When adding to an existing set, setID
        // was filled by SelectionSetExists.
        setID = int(DBSelections.LastInsertRowID());
    }

    if (!_plotObsIDs.isEmpty()) {
        // The transaction is ended also after a failure: the members written so far stay.
        InCommittedTransaction(DBSelections, [&] {
            auto st = DBSelections.Prepare(QStringLiteral(
                "INSERT INTO plotobservations (selectionSetID, plotobservationID) VALUES (?, ?)"));
            // Resetting a statement keeps its bindings, so the set id is bound once and only the
            // observation id changes in the loop.
            st->Bind_Int(1, setID);
            for (qint64 id : _plotObsIDs) {
                st->Bind_Int64(2, id);
                st->StepAndReset();
            }
        });
        return;
    }
    // The current selection moves over in one statement; members the set already holds are
    // skipped.
    SelectionsAttachment attachment(DBMain, DBSelections.DatabaseName());
    if (attachment.Attached()) {
        InCommittedTransaction(DBMain, [&] {
            auto st = DBMain.Prepare(QStringLiteral(
                "INSERT OR IGNORE INTO _selections.PlotObservations (SelectionSetID, "
                "PlotObservationID) SELECT ?, id FROM mem._plotobservations"));
            st->Bind_Int(1, setID);
            st->Step();
        });
        return;
    }
    // This path is taken when DBMain is inside a transaction. The ids cross between the two
    // connections as JSON text; an empty selection gives "[]" and adds no members.
    auto ids =
        DBMain.Prepare(QStringLiteral("SELECT json_group_array(id) FROM mem._plotobservations"));
    ids->Step();
    const QString jsonIds = ids->Column_Str(0);
    // The read on DBMain is finished before writing starts on the other connection.
    ids.reset();
    InCommittedTransaction(DBSelections, [&] {
        auto st = DBSelections.Prepare(
            QStringLiteral("INSERT OR IGNORE INTO plotobservations (selectionSetID, "
                           "plotobservationID) SELECT ?, value FROM json_each(?)"));
        st->Bind_Int(1, setID);
        st->Bind_Str(2, jsonIds);
        st->Step();
    });
}

// Adds the stored members to the current selection, which is not cleared first. A set that does
// not exist returns without any change or message.
void TmodDb::LoadSelectedPlotObservations(const QString& aDatabase, const QString& aSet)
{
    RequireSelectionsDatabase();
    ui::WaitCursor wait;
    int setID = 0;
    {
        // The unique index on the names is case-sensitive, so "Oak" and "OAK" can both exist while
        // this search matches either; ordering by ID settles on the older one. The block ends the
        // statement before the same file is attached to DBMain.
        auto find = DBSelections.Prepare(
            QStringLiteral("SELECT ID FROM SelectionSets WHERE upper(DatabaseName) = upper(?) "
                           "AND upper(SelectionName) = upper(?) ORDER BY ID LIMIT 1"));
        find->Bind_Str(1, aDatabase);
        find->Bind_Str(2, aSet);
        if (find->Step() != TDISQLite3Statement::StepRow) return;
        setID = find->Column_Int(0);
    }

    SelectionsAttachment attachment(DBMain, DBSelections.DatabaseName());
    if (attachment.Attached()) {
        BulkChange(DBMain, FTempPlotObsCount, [&] {
            auto st = DBMain.Prepare(QStringLiteral(
                "INSERT OR IGNORE INTO mem._plotobservations (id) SELECT PlotObservationID FROM "
                "_selections.PlotObservations WHERE SelectionSetID = ? AND PlotObservationID >= "
                "-1 ORDER BY PlotObservationID"));
            st->Bind_Int(1, setID);
            st->Step();
        });
        return;
    }
    // Used when DBMain is already in a transaction and cannot attach. InsertJsonIds applies the
    // same lower bound of -1 as the statement above, so both paths load the same ids.
    auto members = DBSelections.Prepare(
        QStringLiteral("SELECT json_group_array(PlotObservationID) FROM (SELECT "
                       "PlotObservationID FROM PlotObservations WHERE SelectionSetID = ? "
                       "ORDER BY PlotObservationID)"));
    members->Bind_Int(1, setID);
    members->Step();
    const QString ids = members->Column_Str(0);
    members.reset();
    BulkChange(DBMain, FTempPlotObsCount, [&] { InsertJsonIds(DBMain, ids); });
}

// Ignores case in both names and takes the lowest id if several match. _setID is written only when
// a set is found.
bool TmodDb::SelectionSetExists(const QString& _database, const QString& _set, int& _setID)
{
    RequireSelectionsDatabase();
    auto st = DBSelections.Prepare(
        QStringLiteral("SELECT ID FROM SelectionSets WHERE upper(DatabaseName) = upper(?) AND "
                       "upper(SelectionName) = upper(?) ORDER BY ID LIMIT 1"));
    st->Bind_Str(1, _database);
    st->Bind_Str(2, _set);
    if (st->Step() != TDISQLite3Statement::StepRow) return false;
    _setID = st->Column_Int(0);
    return true;
}

// Compares both names exactly, unlike SelectionSetExists. The result 0 can stand for "not found"
// because AUTOINCREMENT ids start at 1.
int TmodDb::SelectionGetSetID(const QString& _database, const QString& _selection)
{
    RequireSelectionsDatabase();
    auto st = DBSelections.Prepare(QStringLiteral(
        "SELECT ID FROM SelectionSets WHERE DatabaseName = ? AND SelectionName = ? LIMIT 1"));
    st->Bind_Str(1, _database);
    st->Bind_Str(2, _selection);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int(0) : 0;
}

// Matches without regard to case, so sets whose names differ only in case are deleted together. A
// name that matches nothing is not an error.
void TmodDb::SelectionsDeleteSet(const QString& _database, const QString& _set)
{
    RequireSelectionsDatabase();
    // Members go with their set by the cascade, which needs enforcement switched on outside
    // the transaction.
    sqlite::ForeignKeysGuard foreignKeys(DBSelections);
    sqlite::Transaction transaction(DBSelections);
    auto st = DBSelections.Prepare(
        QStringLiteral("DELETE FROM SelectionSets WHERE upper(DatabaseName) = upper(?) AND "
                       "upper(SelectionName) = upper(?)"));
    st->Bind_Str(1, _database);
    st->Bind_Str(2, _set);
    st->Step();
    transaction.Commit();
}

// Removes the sets of one database with their members. The guard is declared before the
// transaction because SQLite ignores a change of foreign key enforcement inside one; by the order
// of destruction the transaction also ends first.
void TmodDb::SelectionsDeleteSet(const QString& aDatabase)
{
    RequireSelectionsDatabase();
    sqlite::ForeignKeysGuard foreignKeys(DBSelections);
    sqlite::Transaction transaction(DBSelections);
    auto st = DBSelections.Prepare(
        QStringLiteral("DELETE FROM SelectionSets WHERE upper(DatabaseName) = upper(?)"));
    st->Bind_Str(1, aDatabase);
    st->Step();
    transaction.Commit();
}

// Removes one member by its set id. The set itself stays, even when this was its last member.
void TmodDb::SelectionsDeletePlotObsID(int _selectionID, qint64 _plotObsID)
{
    RequireSelectionsDatabase();
    auto st = DBSelections.Prepare(QStringLiteral(
        "DELETE FROM PlotObservations WHERE SelectionSetID = ? AND PlotObservationID = ?"));
    st->Bind_Int(1, _selectionID);
    st->Bind_Int64(2, _plotObsID);
    st->Step();
}

// Turns any failure into false, for example a closed selections database or a new name that
// another set of the same database already has. True says that the statement ran, not that a set
// was found.
bool TmodDb::ChangeSelectionSetName(const QString& _databasename, const QString& _oldname,
                                    const QString& _newname)
{
    try {
        RequireSelectionsDatabase();
        auto st =
            DBSelections.Prepare(QStringLiteral("UPDATE selectionsets SET selectionname=? WHERE "
                                                "databasename=UPPER(?) AND selectionname=?"));
        st->Bind_Str(1, _newname);
        st->Bind_Str(2, _databasename);
        st->Bind_Str(3, _oldname);
        st->Step();
        return true;
    } catch (...) {
        return false;
    }
}

// Errors pass on to the caller here, unlike in ChangeSelectionSetName. Both statements take the
// new name first and the old one second, so the bindings below serve either; a database name is
// put into upper case, as OpenDatabaseName returns it.
void TmodDb::RenameSelection(const QString& _oldName, const QString& _newName, bool _isDatabase)
{
    RequireSelectionsDatabase();
    auto st = DBSelections.Prepare(
        _isDatabase
            ? QStringLiteral(
                  "UPDATE SelectionSets SET DatabaseName = UPPER(?) WHERE DatabaseName=UPPER(?)")
            : QStringLiteral("UPDATE SelectionSets SET SelectionName = ? WHERE SelectionName = ?"));
    st->Bind_Str(1, _newName);
    st->Bind_Str(2, _oldName);
    st->Step();
}

// Moves the members of one set of the open database into another and removes the emptied set. If
// the source holds 4 and 7 and the target 7 and 9, then 4 moves, the source's 7 is deleted, and
// the target ends with 4, 7 and 9.
void TmodDb::MergeSelections(const QString& aSourceName, const QString& aTargetName)
{
    RequireSelectionsDatabase();
    const QString database = OpenDatabaseName();
    auto find = DBSelections.Prepare(QStringLiteral(
        "SELECT ID FROM SelectionSets WHERE DatabaseName = ? AND SelectionName = ? LIMIT 1"));
    auto setId = [&](const QString& name) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, and this
        // one is used for both names.
        find->Reset();
        find->Bind_Str(1, database);
        find->Bind_Str(2, name);
        return find->Step() == TDISQLite3Statement::StepRow ? find->Column_Int(0) : -1;
    };
    const int source = setId(aSourceName);
    const int target = setId(aTargetName);
    // Merging into a set that is not there would drop the source's members.
    if (source < 0) throw SelectionError(QStringLiteral("Selection '%1' not found").arg(aSourceName));
    if (target < 0) throw SelectionError(QStringLiteral("Selection '%1' not found").arg(aTargetName));
    // Merging a set with itself has to stop here: the update would change nothing and the deletes
    // below would then remove its members and the set.
    if (source == target) return;

    sqlite::Transaction transaction(DBSelections);
    // A member that the target already holds stays behind and goes with the source set.
    auto move = DBSelections.Prepare(QStringLiteral(
        "UPDATE OR IGNORE PlotObservations SET SelectionSetID = ? WHERE SelectionSetID = ?"));
    move->Bind_Int(1, target);
    move->Bind_Int(2, source);
    move->Step();
    // The leftover duplicates are deleted explicitly, so the result does not depend on foreign key
    // enforcement, which is not switched on here. It shares the transaction with the move, so both
    // take effect at the one commit.
    auto rest = DBSelections.Prepare(
        QStringLiteral("DELETE FROM PlotObservations WHERE SelectionSetID = ?"));
    rest->Bind_Int(1, source);
    rest->Step();
    auto drop = DBSelections.Prepare(
        QStringLiteral("DELETE FROM selectionsets WHERE DatabaseName=? AND SelectionName=?"));
    drop->Bind_Str(1, database);
    drop->Bind_Str(2, aSourceName);
    drop->Step();
    transaction.Commit();
}

// Appends to the list without emptying it first. Each pair carries the selection's name and its
// taxon list number as text.
void TmodDb::GetSelections(TOwnedList<TNameValuePair>& aList)
{
    RequireSelectionsDatabase();
    auto st = DBSelections.Prepare(
        QStringLiteral("SELECT SelectionName, TaxonList FROM SelectionSets WHERE "
                       "upper(DatabaseName) = upper(?) ORDER BY SelectionName"));
    st->Bind_Str(1, OpenDatabaseName());
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto pair = std::make_unique<TNameValuePair>();
        pair->Name = st->Column_Str(0);
        pair->Value = st->Column_Str(1);
        aList.push_back(std::move(pair));
    }
}

// Like GetSelections, but each item carries the set's id, so that a choice can be traced back to
// its row even after a rename.
void TmodDb::Selections(TPickList& _pickList)
{
    RequireSelectionsDatabase();
    auto st = DBSelections.Prepare(
        QStringLiteral("SELECT ID, SelectionName FROM SelectionSets WHERE "
                       "upper(DatabaseName) = upper(?) ORDER BY SelectionName"));
    st->Bind_Str(1, OpenDatabaseName());
    while (st->Step() == TDISQLite3Statement::StepRow)
        _pickList.Add(std::make_unique<TPickItem>(st->Column_Int(0), st->Column_Str(1)));
}

// The two unique indexes are what other methods build on: the one over set and observation lets
// INSERT OR IGNORE and UPDATE OR IGNORE skip members already held, and the one over the names
// makes a repeated name within a database fail. The cascade works only on a connection with
// foreign keys enabled.
QString TmodDb::SelectionsDatabaseScript()
{
    return QStringLiteral(
        "CREATE TABLE SelectionSets (ID INTEGER PRIMARY KEY AUTOINCREMENT, DatabaseName TEXT, "
        "SelectionName TEXT, TaxonList INTEGER DEFAULT 0);"
        "CREATE UNIQUE INDEX SelectionSets_index01 ON SelectionSets (DatabaseName, SelectionName);"
        "CREATE TABLE PlotObservations (SelectionSetID INTEGER, PlotObservationID INTEGER, "
        "CONSTRAINT plotobservations_fkey01 FOREIGN KEY (SelectionSetID) REFERENCES "
        "SelectionSets (ID) ON DELETE CASCADE ON UPDATE CASCADE);"
        "CREATE UNIQUE INDEX PlotObservations_index02 ON PlotObservations (SelectionSetID, "
        "PlotObservationID);");
}

// ---------------------------------------------------------------------------------------------
// Finding plot observations

bool TmodDb::FindPlotObservation(TKSSearchOption option, const QString& argument,
                                 qint64& plotObsID, int& datasetID)
{
    static const QString select = QStringLiteral(
        "SELECT po.ID, p.DatasetID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID ");
    QString sql;
    switch (option) {
        case soPlotObsID:
            sql = select + QStringLiteral("WHERE po.ID = ?");
            break;
        case soReleveNr:
            // Relevé numbers are kept as header data with FieldID 1, so this search starts from
            // that table and joins to the observation from there.
            sql = QStringLiteral(
                "SELECT po.ID, p.DatasetID FROM PlotObservationHeaderData h JOIN "
                "PlotObservations po ON po.ID = h.PlotObservationID JOIN Plots p ON p.ID = "
                "po.PlotID WHERE h.FieldID = 1 AND h.ValueInteger = ? ORDER BY po.ID");
            break;
        case soPlotID:
            sql = select + QStringLiteral("WHERE p.ID = ? ORDER BY po.ID");
            break;
        case soGUID:
            sql = select + QStringLiteral("WHERE po.GUID = ? ORDER BY po.ID");
            break;
        // A dataset does not identify a single observation, so this option finds nothing.
        case soDataset:
            return false;
    }
    auto st = DBMain.Prepare(sql);
    // GUIDs are compared as text, the other options as whole numbers. Spaces around a number are
    // dropped, so " 123 " searches for 123; text that is not a number becomes 0.
    if (option == soGUID)
        st->Bind_Str(1, argument);
    else
        st->Bind_Int64(1, argument.trimmed().toLongLong());
    if (st->Step() != TDISQLite3Statement::StepRow) return false;
    plotObsID = st->Column_Int64(0);
    datasetID = st->Column_Int(1);
    return true;
}

// With several observations of the same GUID this takes the highest id, whereas
// FindPlotObservation takes the lowest. The result is -1 when there is none.
qint64 TmodDb::GetPlotObservationIDByGUID(const QString& guid)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT ID FROM PlotObservations WHERE GUID = ? ORDER BY ID DESC LIMIT 1"));
    st->Bind_Str(1, guid);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int64(0) : -1;
}

// Returns the part of the given ids that exists in the project, so the caller finds the unknown
// ones by difference. Order and repeats in the input do not matter.
QSet<qint64> TmodDb::ExistingPlotObservationIDs(const TArrayOfInt64& ids)
{
    QSet<qint64> found;
    if (ids.isEmpty()) return found;
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ID FROM PlotObservations WHERE ID IN (SELECT value FROM json_each(?))"));
    st->Bind_Str(1, JsonIdArray(ids));
    while (st->Step() == TDISQLite3Statement::StepRow) found.insert(st->Column_Int64(0));
    return found;
}

// The result counts matching header rows, not the observations added. If number 12 occurs on two
// observations and one is already selected, it returns 2 while the selection grows by one.
int TmodDb::TempAddPlotObservationsByReleveNumbers(const TArrayOfInt64& numbers)
{
    if (numbers.isEmpty()) return 0;
    const QString json = JsonIdArray(numbers);
    int matched = 0;
    {
        auto count = DBMain.Prepare(QStringLiteral(
            "SELECT COUNT(*) FROM PlotObservationHeaderData WHERE FieldID = 1 AND ValueInteger "
            "IN (SELECT value FROM json_each(?))"));
        count->Bind_Str(1, json);
        if (count->Step() == TDISQLite3Statement::StepRow) matched = count->Column_Int(0);
    }
    auto st = DBMain.Prepare(QStringLiteral(
        "INSERT OR IGNORE INTO mem._plotobservations (id) SELECT DISTINCT PlotObservationID FROM "
        "PlotObservationHeaderData WHERE FieldID = 1 AND ValueInteger IN (SELECT value FROM "
        "json_each(?)) ORDER BY PlotObservationID"));
    st->Bind_Str(1, json);
    BulkChange(DBMain, FTempPlotObsCount, [&] { st->Step(); });
    return matched;
}

// Regime 0 stands for observations with no access regime recorded. As with the relevé numbers, the
// result includes observations that were selected before.
int TmodDb::TempAddPlotObservationsByAccessRegime(int regime)
{
    const std::vector<qint64> datasets = ParseDatasetIds(FMainWindow.SelectedDatasets());
    if (datasets.empty()) return 0;
    const QString condition =
        regime == 0 ? QStringLiteral("po.AccessRegime ISNULL") : QStringLiteral("po.AccessRegime = ?");
    // The count and the insert share this text, so both work on the same condition.
    const QString from = QStringLiteral(" FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                                        "WHERE p.DatasetID IN (%1) AND ")
                             .arg(sqlite::IdList(datasets)) +
                         condition;
    int found = 0;
    {
        auto count = DBMain.Prepare(QStringLiteral("SELECT COUNT(*)") + from);
        // The condition for regime 0 holds no placeholder, and binding a parameter that does not
        // exist is an error in SQLite, so the binding is skipped for both statements.
        if (regime != 0) count->Bind_Int(1, regime);
        if (count->Step() == TDISQLite3Statement::StepRow) found = count->Column_Int(0);
    }
    auto st = DBMain.Prepare(QStringLiteral("INSERT OR IGNORE INTO mem._plotobservations (id) "
                                            "SELECT po.ID") +
                             from + QStringLiteral(" ORDER BY po.ID"));
    if (regime != 0) st->Bind_Int(1, regime);
    BulkChange(DBMain, FTempPlotObsCount, [&] { st->Step(); });
    return found;
}

// Returns the numbers themselves rather than observation ids, each once, so a caller can test
// which of the proposed numbers are already taken.
QSet<qint64> TmodDb::ReleveNumbersInUse(const TArrayOfInt64& numbers)
{
    QSet<qint64> found;
    if (numbers.isEmpty()) return found;
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT DISTINCT ValueInteger FROM PlotObservationHeaderData WHERE FieldID = 1 AND "
        "ValueInteger IN (SELECT value FROM json_each(?))"));
    st->Bind_Str(1, JsonIdArray(numbers));
    while (st->Step() == TDISQLite3Statement::StepRow) found.insert(st->Column_Int64(0));
    return found;
}
