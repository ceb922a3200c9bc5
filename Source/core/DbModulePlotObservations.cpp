// Plot observations and their header values: storing, changing with history, soft deletion,
// look-ups by relevé number or GUID, and the statements with which the dataset view loads them.
#include <QDate>
#include <QLocale>
#include <QStringList>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "KSFields.h"
#include "core/NoValue.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int ObservationRow = TDISQLite3Statement::StepRow;
// The "no value" markers of the header-value store.
constexpr int MaxFoundPlotObservations = 65536;

// Builds the exception and leaves the throwing to the caller, so that the end of the control flow
// stays visible at the call.
std::invalid_argument ObservationError(const QString& text)
{
    return std::invalid_argument(text.toStdString());
}

// The current local date as a Julian day number, the form in which the store keeps its dates. It
// carries no time of day.
double Today()
{
    return DateToJulianDay(DateTimeFromQDate(QDate::currentDate()));
}

// No real lookup id is 0 or negative, so -1, 0 and NoInteger all mean that there is no item.
bool IsNoLookup(int id)
{
    return id <= 0 || id == NoInteger;
}

}  // namespace

// Prepared statements of the frequent header-data operations for the open project connection.
// TmodDb.Close releases them, so that the connection really closes; a statement of a former
// connection is never used.
class TPlotObservationStatements {
public:
    // The statements that bulk work runs again and again.
    enum TSlot {
        // A slot belongs to one SQL text. Give a new statement its own slot before ssCount, which
        // sets the size of the array and is no statement itself.
        ssInsertPlotObservation,
        ssInsertHeaderValue,
        ssMarkReplaced,
        ssPlotObservationExists,
        ssFieldExists,
        ssLookupItemExists,
        ssSavepoint,
        ssRelease,
        ssRollbackTo,
        ssCount
    };

    // Prepares a statement at its first use and hands out the same one from then on. sql is read
    // only when the slot is empty, so a call with another text for a filled slot would still get
    // the old statement. The cache keeps ownership; callers reset the statement after use and do
    // not store the reference.
    TDISQLite3Statement& Get(TDISQLite3Database& db, TSlot slot, const QString& sql)
    {
        // Another connection makes all kept statements useless, not just the one asked for, so all
        // slots are emptied before the new handle is noted.
        if (FHandle != db.Handle()) {
            for (auto& st : FStatements) st.reset();
            FHandle = db.Handle();
        }
        auto& st = FStatements[slot];
        if (!st) st = db.Prepare(sql);
        return *st;
    }

private:
    // While statements of a connection are kept, SQLite keeps that connection's handle alive,
    // so a new connection never has the same address.
    const void* FHandle = nullptr;
    // An empty pointer marks a slot that has not been prepared yet for the current connection.
    std::array<Statement, ssCount> FStatements;
};

namespace {

// Resets a kept statement at the end of its use, so that it holds no read lock.
class TResetOnExit {
public:
    // Holds a reference only, so the statement must outlive the guard. Create the guard before the
    // first bind, so that an error while binding is covered as well.
    explicit TResetOnExit(TDISQLite3Statement& st) : FStatement(st) {}
    ~TResetOnExit()
    {
        // A destructor is noexcept by default, so an exception that left it would end the program.
        // SQLite reports the error of a failed step once more at the reset; the step itself has
        // already raised it.
        try {
            FStatement.Reset();
        } catch (...) {
        }
    }
    // A copy would reset the statement a second time, possibly while it is in use again.
    TResetOnExit(const TResetOnExit&) = delete;
    TResetOnExit& operator=(const TResetOnExit&) = delete;

private:
    TDISQLite3Statement& FStatement;
};

// One header value in the four columns of the store, with the markers where it has none.
struct THeaderValue {
    // The defaults mean that no column has a value. ConvertHeaderValue fills one of the four, and
    // StorePlotObservationHeaderDataRecord writes NULL for the others.
    int LookupDataID = -1;
    QString Text;
    int Integer = NoInteger;
    double Float = NoFloat;
};

// These words appear in the error text of ConvertHeaderValue and nowhere in the database.
const char* TypeName(TKSDataType dataType)
{
    switch (dataType) {
        case dtText:
            return "text";
        case dtInteger:
            return "integer";
        case dtReal:
            return "real";
        case dtDate:
            return "date";
        case dtBoolean:
            return "boolean";
        case dtNumeric:
            return "numeric";
    }
    return "unknown";
}

// No value at all. A number given as a text of blanks is no number either.
bool IsEmptyVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return true;
    return value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
}

// A text value is empty only when it is unassigned or the empty text: blanks are a value.
bool IsEmptyText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return true;
    return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

// Gives a whole number when the value holds one without loss, otherwise nullopt. 3.0 gives 3 and
// 3.5 gives nothing; " 42 " gives 42 and "4x" gives nothing. Whether the number fits the field is
// for the caller to check.
std::optional<qint64> IntegerOf(const QVariant& value)
{
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            return value.toLongLong();
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            // Larger numbers would turn negative in the signed type.
            if (u > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
            return qint64(u);
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // The limit of 9.0e18 lies below 2^63, about 9.22e18, so the cast below stays in
            // range; outside that range its result would be undefined. Infinity and NaN are
            // refused as well.
            if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e18)
                return std::nullopt;
            return qint64(d);
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            bool ok = false;
            const qint64 i = value.toString().trimmed().toLongLong(&ok);
            if (!ok) return std::nullopt;
            return i;
        }
        default:
            return std::nullopt;
    }
}

// Gives the number to keep in ValueFloat. Dates become Julian days, and are accepted for a date
// field alone: a date for a real field is nullopt, which ConvertHeaderValue reports as an invalid
// value.
std::optional<double> FloatOf(const QVariant& value, TKSDataType dataType)
{
    switch (value.typeId()) {
        case QMetaType::QDate:
            if (dataType != dtDate || !value.toDate().isValid()) return std::nullopt;
            return DateToJulianDay(DateTimeFromQDate(value.toDate()));
        case QMetaType::QDateTime:
            if (dataType != dtDate || !value.toDateTime().isValid()) return std::nullopt;
            return DateToJulianDay(DateTimeFromQDateTime(value.toDateTime()));
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            double d = 0;
            // Text is read as a number for both types. For a date field this means the Julian day
            // itself, not a date in calendar notation.
            if (!GeneralFunctions::TryStrToFloatDot(value.toString().trimmed(), d))
                return std::nullopt;
            return d;
        }
        // Needs its own case: the default branch would pass it to IntegerOf, which makes 1 of
        // true.
        case QMetaType::Bool:
            return std::nullopt;
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        // The integer types end here. IntegerOf knows which of them it can convert, and its
        // nullopt for other types is passed on.
        default: {
            if (const auto i = IntegerOf(value)) return double(*i);
            return std::nullopt;
        }
    }
}

// The value in the column of its data type; nullopt when it is the type's empty value. A
// value that the type cannot hold raises, before anything is changed.
std::optional<THeaderValue> ConvertHeaderValue(const QVariant& value, int lookupTableID,
                                               TKSDataType dataType, int fieldID,
                                               qint64 plotObservationID)
{
    // Builds the message from the arguments of the call; it runs only when a value is refused, and
    // the branches below share it.
    const auto invalid = [&] {
        return ObservationError(QStringLiteral("Invalid %1 value (%2) for field %3 of plot observation %4")
                         .arg(QLatin1String(TypeName(dataType)), value.toString())
                         .arg(fieldID)
                         .arg(plotObservationID));
    };
    THeaderValue v;
    switch (dataType) {
        case dtText:
        case dtBoolean:
            // Blanks pass this test and are stored as they are, unlike in the number branches,
            // where a text of blanks means no value.
            if (IsEmptyText(value)) return std::nullopt;
            if (!value.canConvert<QString>()) throw invalid();
            v.Text = value.toString();
            // A value of another type can still turn into an empty text, which counts as no value
            // too.
            if (v.Text.isEmpty()) return std::nullopt;
            return v;
        case dtInteger: {
            if (IsEmptyVariant(value)) return std::nullopt;
            const auto i = IntegerOf(value);
            // The check allows NoInteger itself, which the next line takes as no value; anything
            // above it, or below the int range, is an error. Without the check the casts below
            // would silently change large numbers.
            if (!i || *i < std::numeric_limits<int>::min() || *i > NoInteger) throw invalid();
            if (*i == NoInteger) return std::nullopt;
            // For a field with a lookup table the number is the id of an item. The value 12 goes
            // to LookupDataID when lookupTableID is 5, and to Integer when it is 0. A lookup id of
            // 0 ends as no value: the old value is marked as replaced and no new row is written.
            if (lookupTableID > 0)
                v.LookupDataID = int(*i);
            else
                v.Integer = int(*i);
            return v;
        }
        case dtReal:
        case dtDate: {
            if (IsEmptyVariant(value)) return std::nullopt;
            const auto d = FloatOf(value, dataType);
            // NaN is unequal to everything, so it would slip past the test for NoFloat on the next
            // line; SQLite would then store it as NULL. The negative of the marker is refused here
            // and again when the row is stored.
            if (!d || std::isnan(*d) || *d == -NoFloat) throw invalid();
            if (*d == NoFloat) return std::nullopt;
            v.Float = *d;
            return v;
        }
        case dtNumeric:
            // Such fields have no column in the store, so whatever is passed counts as no value.
            return std::nullopt;
    }
    // Reached when dataType is none of the listed values. Leaving out a default branch lets the
    // compiler warn when a type is added.
    throw invalid();
}

// Runs a statement with one id as its parameter and tells whether it has a row. slot and sql must
// belong together, since the cache looks at sql only the first time. The guard frees the statement
// before the caller goes on.
bool Exists(TDISQLite3Database& db, TPlotObservationStatements& cache,
            TPlotObservationStatements::TSlot slot, const QString& sql, qint64 id)
{
    TDISQLite3Statement& st = cache.Get(db, slot, sql);
    TResetOnExit reset(st);
    st.Bind_Int64(1, id);
    return st.Step() == ObservationRow;
}

// Fixed texts for the slots of the same name; they are shared by the store and update methods.
const QString PlotObservationExistsSql =
    QStringLiteral("SELECT 1 FROM PlotObservations WHERE ID = ?");
const QString FieldExistsSql = QStringLiteral("SELECT 1 FROM Fields WHERE ID = ?");
const QString LookupItemExistsSql = QStringLiteral("SELECT 1 FROM LookupData WHERE ID = ?");

// The 22 columns that the dataset view reads, from the plot observations and their joins.
const QString HeaderDataSelect = QStringLiteral(
    "SELECT Datasets.ID AS DatasetID, Plots.ID AS PlotID, PlotObservations.ID AS "
    "PlotObservationID, "
    "PlotObservationHeaderData.FieldID, PlotObservationHeaderData.LookupDataID, "
    "LookupData.Description1, PlotObservationHeaderData.ValueString, "
    "PlotObservationHeaderData.ValueInteger, PlotObservationHeaderData.ValueFloat, "
    "PlotObservations.Quality, PlotObservations.Deleted, PlotObservationHeaderData.Deleted, "
    "PlotObservations.Synoptic, Plots.LocationID, PlotObservations.NrOfPlotObservations, "
    "PlotObservations.Synoptic, Locations.WKT, '' AS DatasetGUID, PlotObservations.AccessRegime, "
    "Datasets.Name, Datasets.TaxonListID, Plots.LocationUncertainty "
    "FROM PlotObservations ");
// Left joins keep a plot observation that has no header values, no location or no lookup item; the
// columns of the absent table are then NULL. An observation gives one row for each of its header
// values.
const QString HeaderDataJoins = QStringLiteral(
    "LEFT JOIN Plots ON Plots.ID = PlotObservations.PlotID "
    "LEFT JOIN PlotObservationHeaderData "
    "ON PlotObservationHeaderData.PlotObservationID = PlotObservations.ID "
    "LEFT JOIN Datasets ON Datasets.ID = Plots.DatasetID "
    "LEFT JOIN Locations ON Locations.ID = Plots.LocationID "
    "LEFT JOIN LookupData ON LookupData.ID = PlotObservationHeaderData.LookupDataID ");
// Keeps the rows of a plot observation next to each other. The order of its header values among
// themselves is left open.
const QString HeaderDataOrder = QStringLiteral("ORDER BY Plots.ID, PlotObservations.ID");

}  // namespace

// Made at first use. The class is defined only in this source, and make_shared records here, where
// the type is complete, how the object is destroyed.
TPlotObservationStatements& TmodDb::PlotObservationStatements()
{
    if (!FPlotObservationStatements)
        FPlotObservationStatements = std::make_shared<TPlotObservationStatements>();
    return *FPlotObservationStatements;
}

// ---------------------------------------------------------------- plot observations

qint64 TmodDb::StorePlotObservationRecord(qint64 aPlotID, const QString& aGUID,
                                          const QString& aChangedBy, double aChangedWhen,
                                          int aQuality, bool aIsSynoptic, int aNrOfPlotObservations,
                                          TAccessRegime aAccessRegime)
{
    // All errors end in -1, the same result as for a plot that does not exist, so the caller has
    // one case to test and gets no reason.
    try {
        // Only for a plot that exists: a plot observation without its plot is never shown.
        TDISQLite3Statement& st = PlotObservationStatements().Get(
            DBMain, TPlotObservationStatements::ssInsertPlotObservation,
            QStringLiteral("INSERT INTO PlotObservations (PlotID, GUID, ChangedBy, CreatedWhen, "
                           "ChangedWhen, Quality, Synoptic, NrOfPlotObservations, AccessRegime) "
                           "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 "
                           "WHERE EXISTS (SELECT 1 FROM Plots WHERE ID = ?1)"));
        TResetOnExit reset(st);
        st.Bind_Int64(1, aPlotID);
        st.Bind_Str(2, aGUID);
        sqlite::BindTextOrNull(st, 3, aChangedBy);
        // CreatedWhen is the current date, whatever the caller gives as the date of change.
        st.Bind_Double(4, Today());
        // From here on the values that mean unknown are stored as NULL: a negative date or
        // quality, a count of 0 or less, and arUnDefined. A quality of 0 is a real value and is
        // kept.
        if (aChangedWhen < 0)
            st.Bind_Null(5);
        else
            st.Bind_Double(5, aChangedWhen);
        if (aQuality < 0)
            st.Bind_Null(6);
        else
            st.Bind_Int(6, aQuality);
        st.Bind_Int(7, aIsSynoptic ? 1 : 0);
        if (aNrOfPlotObservations <= 0)
            st.Bind_Null(8);
        else
            st.Bind_Int(8, aNrOfPlotObservations);
        if (aAccessRegime == arUnDefined)
            st.Bind_Null(9);
        else
            st.Bind_Int(9, aAccessRegime);
        st.Step();
        // For an unknown plot the SELECT yields no row, which SQLite does not treat as an error.
        // Without this test LastInsertRowID would return the id of some earlier insert.
        if (DBMain.Changes() == 0) return -1;
        return DBMain.LastInsertRowID();
    } catch (const std::exception&) {
        return -1;
    }
}

// Replaces all five columns at once, so the caller must pass the present values of those it does
// not want to change. CreatedWhen, the GUID and the access regime are left alone.
void TmodDb::UpdatePlotObservationRecord(qint64 aPlotObservationID, const QString& aChangedBy,
                                         double aChangedWhen, int aQuality, bool aIsSynoptic,
                                         int aNrOfPlotObservations)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "UPDATE PlotObservations SET ChangedBy = ?, ChangedWhen = ?, Quality = ?, Synoptic = ?, "
        "NrOfPlotObservations = ? WHERE ID = ?"));
    sqlite::BindTextOrNull(*st, 1, aChangedBy);
    st->Bind_Double(2, aChangedWhen);
    st->Bind_Int(3, aQuality);
    st->Bind_Int(4, aIsSynoptic ? 1 : 0);
    // The number of plot observations belongs to a synoptic one. Switching aIsSynoptic off
    // therefore clears a number stored earlier.
    if (aIsSynoptic && aNrOfPlotObservations > 0)
        st->Bind_Int(5, aNrOfPlotObservations);
    else
        st->Bind_Null(5);
    st->Bind_Int64(6, aPlotObservationID);
    st->Step();
    // An UPDATE that finds no row succeeds in SQLite, so an unknown id shows only in the count of
    // changed rows.
    if (DBMain.Changes() == 0)
        throw ObservationError(QStringLiteral("Plot observation %1 does not exist").arg(aPlotObservationID));
}

// A soft deletion: the row and its header values stay, and UndeletePlotObservation brings them
// back. Errors are dropped here; call MarkPlotObservationDeleted directly when they matter.
void TmodDb::DeletePlotObservation(qint64 aPlotObservationID)
{
    try {
        MarkPlotObservationDeleted(aPlotObservationID, true);
    } catch (const std::exception&) {
    }
}

void TmodDb::UndeletePlotObservation(qint64 aPlotObservationID)
{
    try {
        MarkPlotObservationDeleted(aPlotObservationID, false);
    } catch (const std::exception&) {
    }
}

void TmodDb::MarkPlotObservationDeleted(qint64 aPlotObservationID, bool aDeleted)
{
    // Undeleting writes NULL and not 0, because queries such as those in ReleveExists and
    // GetFieldValues recognise a live plot observation by Deleted being NULL.
    Statement st = DBMain.Prepare(
        aDeleted ? QStringLiteral("UPDATE PlotObservations SET Deleted = 1 WHERE ID = ?")
                 : QStringLiteral("UPDATE PlotObservations SET Deleted = NULL WHERE ID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Step();
    DataChanged(aPlotObservationID);
}

void TmodDb::SetAccessRegime(qint64 aPlotObservationID, TAccessRegime aAccessRegime)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE PlotObservations SET AccessRegime = ? WHERE ID = ?"));
    st->Bind_Int(1, aAccessRegime);
    st->Bind_Int64(2, aPlotObservationID);
    st->Step();
    // The count of changed rows is the only sign that the id was unknown.
    if (DBMain.Changes() == 0)
        throw ObservationError(QStringLiteral("Plot observation %1 does not exist").arg(aPlotObservationID));
}

// When the result is false, aPlotID has been set to -1, so a value the caller had in it is lost.
bool TmodDb::PlotObservationExists(qint64 aPlotObservationID, qint64& aPlotID)
{
    aPlotID = GetPlotID(aPlotObservationID);
    return aPlotID != -1;
}

qint64 TmodDb::GetPlotID(qint64 aPlotObservationID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT PlotID FROM PlotObservations WHERE ID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    return st->Step() == ObservationRow ? st->Column_Int64(0) : -1;
}

// Looks for a relevé number, kept in field 1, within one dataset. One matching row gives its plot,
// none gives -1, and two or more give -2, since the number then does not settle on one row. Test
// for both negative values.
qint64 TmodDb::GetPlotID(int aDatasetID, int aReleveNr)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT po.PlotID FROM PlotObservationHeaderData h "
                       "INNER JOIN PlotObservations po ON po.ID = h.PlotObservationID "
                       "INNER JOIN Plots p ON p.ID = po.PlotID "
                       "WHERE p.DatasetID = ? AND h.FieldID = 1 AND h.ValueInteger = ?"));
    st->Bind_Int(1, aDatasetID);
    st->Bind_Int(2, aReleveNr);
    qint64 plotID = -1;
    int rows = 0;
    // Reads on after the first hit, because the count decides between a plot id and -2.
    while (st->Step() == ObservationRow) {
        plotID = st->Column_Int64(0);
        ++rows;
    }
    return rows > 1 ? -2 : plotID;
}

int TmodDb::GetDatasetID(qint64 aPlotObservationID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT p.DatasetID FROM PlotObservations po INNER JOIN Plots p ON p.ID = po.PlotID "
        "WHERE po.ID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    return st->Step() == ObservationRow ? st->Column_Int(0) : -1;
}

// False both for a plot observation of another dataset and for one that does not exist.
bool TmodDb::IsPlotObsInDataset(int aDatasetID, qint64 aPlotObservationID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM PlotObservations po INNER JOIN Plots p ON p.ID = po.PlotID "
                       "WHERE po.ID = ? AND p.DatasetID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Bind_Int(2, aDatasetID);
    return st->Step() == ObservationRow;
}

// A GUID, when given, decides alone: the search covers the whole database, deleted plot
// observations included, and ignores the dataset and number. Without a GUID the number is sought
// in the dataset among live plot observations and current values.
bool TmodDb::ReleveExists(const QString& aGUID, int aDatasetID, int aReleveNr,
                          qint64& aPlotObservationID)
{
    Statement st;
    if (!aGUID.isEmpty()) {
        st = DBMain.Prepare(
            QStringLiteral("SELECT ID FROM PlotObservations WHERE GUID = ? ORDER BY ID"));
        st->Bind_Str(1, aGUID);
    } else {
        st = DBMain.Prepare(QStringLiteral(
            "SELECT po.ID FROM PlotObservations po INNER JOIN Plots p ON p.ID = po.PlotID "
            "INNER JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID "
            "WHERE p.DatasetID = ? AND po.Deleted ISNULL AND h.FieldID = 1 AND h.Deleted ISNULL "
            "AND h.ValueInteger = ? ORDER BY po.ID"));
        st->Bind_Int(1, aDatasetID);
        st->Bind_Int(2, aReleveNr);
    }
    bool found = false;
    // The rows come in order of id and each overwrites the one before, so the highest id wins.
    // Without a row aPlotObservationID keeps its value.
    while (st->Step() == ObservationRow) {
        aPlotObservationID = st->Column_Int64(0);
        found = true;
    }
    return found;
}

// Rows get higher ids as they are stored, so the last row read carries the latest number. -1 means
// that no number is stored.
int TmodDb::GetReleveNr(qint64 aPlotObservationID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT ValueInteger FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
        "AND FieldID = 1 AND ValueInteger IS NOT NULL ORDER BY ID"));
    st->Bind_Int64(1, aPlotObservationID);
    int releveNr = -1;
    while (st->Step() == ObservationRow) releveNr = st->Column_Int(0);
    return releveNr;
}

int TmodDb::GetMaxReleveNr(int aDatasetID)
{
    // MAX over no rows is NULL; IFNULL makes it 0, so that adding 1 gives 1 as the first number of
    // an empty dataset. Numbers of deleted plot observations take part as well.
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT IFNULL(MAX(h.ValueInteger), 0) FROM PlotObservationHeaderData h "
        "INNER JOIN PlotObservations po ON po.ID = h.PlotObservationID "
        "INNER JOIN Plots p ON p.ID = po.PlotID WHERE p.DatasetID = ? AND h.FieldID = 1"));
    st->Bind_Int(1, aDatasetID);
    return st->Step() == ObservationRow ? st->Column_Int(0) : 0;
}

qint64 TmodDb::MaxPlotObservationID()
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT IFNULL(MAX(ID), 0) FROM PlotObservations"));
    return st->Step() == ObservationRow ? st->Column_Int64(0) : 0;
}

// Matches the value as text or, if it reads as a whole number, as an integer: "12" finds both the
// text "12" and the integer 12. The array is emptied first and gets the ids in rising order.
void TmodDb::GetPlotObservations(int aDatasetID, int aFieldID, const QString& aValue,
                                 TArrayOfInt64& thePlotObservations)
{
    bool isInteger = false;
    const int asInteger = aValue.trimmed().toInt(&isInteger);
    // DISTINCT is needed because one plot observation can match through several rows, such as a
    // current and a replaced value. The limit caps the result and drops the highest ids.
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT DISTINCT h.PlotObservationID FROM PlotObservationHeaderData h "
                       "INNER JOIN PlotObservations po ON po.ID = h.PlotObservationID "
                       "INNER JOIN Plots p ON p.ID = po.PlotID "
                       "WHERE p.DatasetID = ? AND h.FieldID = ? "
                       "AND (h.ValueString = ? OR h.ValueInteger = ?) ORDER BY 1 LIMIT %1")
            .arg(MaxFoundPlotObservations));
    st->Bind_Int(1, aDatasetID);
    st->Bind_Int(2, aFieldID);
    st->Bind_Str(3, aValue);
    // A text that is no number needs a value that matches nothing. NoInteger serves, since
    // StorePlotObservationHeaderDataRecord writes NULL in its place.
    st->Bind_Int(4, isInteger ? asInteger : NoInteger);
    thePlotObservations.clear();
    while (st->Step() == ObservationRow) thePlotObservations.append(st->Column_Int64(0));
}

// Returns the current date of the plot observation as a Julian day, or -1 without one. The field
// is found by its name, so no field id is fixed here. If there are several current rows, the last
// stored one counts.
double TmodDb::GetDate(qint64 aPlotObservationID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT h.ValueFloat FROM PlotObservationHeaderData h INNER JOIN Fields f "
                       "ON f.ID = h.FieldID "
                       "WHERE h.PlotObservationID = ? AND f.FieldName = ? AND h.Deleted ISNULL "
                       "AND h.ValueFloat IS NOT NULL ORDER BY h.ID"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Bind_Str(2, QStringLiteral("DATE"));
    double date = -1;
    while (st->Step() == ObservationRow) date = st->Column_Double(0);
    return date;
}

void TmodDb::StoreCorvaneRecord(qint64 aPlotObservationID, int aLookupDataID, double aNormLh,
                                double aWeirdness, double aIncompleteness, double aCombinedIndex)
{
    // Errors are dropped and there is no result, so callers cannot learn here whether the row was
    // written.
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO corvane (PlotObservationID, LookupDataID, Normalised_likelyhood, "
            "Weirdness, Incompleteness, CombinedIndex) VALUES (?, ?, ?, ?, ?, ?)"));
        st->Bind_Int64(1, aPlotObservationID);
        st->Bind_Int(2, aLookupDataID);
        st->Bind_Double(3, aNormLh);
        st->Bind_Double(4, aWeirdness);
        st->Bind_Double(5, aIncompleteness);
        st->Bind_Double(6, aCombinedIndex);
        st->Step();
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------- header values

qint64 TmodDb::StorePlotObservationHeaderDataRecord(qint64 aPlotObservationID, int aFieldID,
                                                    int aLookupDataID, const QString& aValueString,
                                                    int aValueInteger, double aValueFloat)
{
    const bool noLookup = IsNoLookup(aLookupDataID);
    const bool noText = aValueString.isEmpty();
    const bool noInteger = aValueInteger == NoInteger;
    const bool noFloat = aValueFloat == NoFloat;
    // Nothing to store is no error: the result is -1 and no row is written. This comes before the
    // other checks, so an unknown plot observation or field is not reported for an empty value.
    if (noLookup && noText && noInteger && noFloat) return -1;
    // ConvertHeaderValue refuses these too, but other callers come here directly, such as
    // RenumberRelInDataset and HarmonisePlot.
    if (std::isnan(aValueFloat) || aValueFloat == -NoFloat)
        throw ObservationError(QStringLiteral("Invalid real value (%1) for field %2 of plot observation %3")
                        .arg(aValueFloat)
                        .arg(aFieldID)
                        .arg(aPlotObservationID));

    TPlotObservationStatements& cache = PlotObservationStatements();
    {
        // The row is written only when the plot observation, the field and the lookup item exist.
        TDISQLite3Statement& st = cache.Get(
            DBMain, TPlotObservationStatements::ssInsertHeaderValue,
            QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                           "LookupDataID, ValueString, ValueInteger, ValueFloat) "
                           "SELECT ?1, ?2, ?3, ?4, ?5, ?6 "
                           "WHERE EXISTS (SELECT 1 FROM PlotObservations WHERE ID = ?1) "
                           "AND EXISTS (SELECT 1 FROM Fields WHERE ID = ?2) "
                           "AND (?3 ISNULL OR EXISTS (SELECT 1 FROM LookupData WHERE ID = ?3))"));
        // The guard lives in this block, so the insert is reset before the checks below start. On
        // the early return the row id is read first and the reset follows.
        TResetOnExit reset(st);
        st.Bind_Int64(1, aPlotObservationID);
        st.Bind_Int(2, aFieldID);
        // A NULL item passes the ?3 ISNULL part of the condition. Passing -1 instead would send
        // the statement looking for an item with that id and write no row.
        if (noLookup)
            st.Bind_Null(3);
        else
            st.Bind_Int(3, aLookupDataID);
        if (noText)
            st.Bind_Null(4);
        else
            st.Bind_Str(4, aValueString);
        if (noInteger)
            st.Bind_Null(5);
        else
            st.Bind_Int(5, aValueInteger);
        if (noFloat)
            st.Bind_Null(6);
        else
            st.Bind_Double(6, aValueFloat);
        st.Step();
        // No changed row means that one of the EXISTS conditions failed, since errors in the
        // insert itself have raised by now.
        if (DBMain.Changes() > 0) return DBMain.LastInsertRowID();
    }
    // The insert does not tell which condition failed, so the parts are checked one by one, and
    // only in this case; a successful store costs one statement. When plot observation and field
    // both exist, the lookup item is what remains.
    if (!Exists(DBMain, cache, TPlotObservationStatements::ssPlotObservationExists,
                PlotObservationExistsSql, aPlotObservationID))
        throw ObservationError(QStringLiteral("Plot observation %1 does not exist").arg(aPlotObservationID));
    if (!Exists(DBMain, cache, TPlotObservationStatements::ssFieldExists, FieldExistsSql, aFieldID))
        throw ObservationError(QStringLiteral("Field %1 does not exist").arg(aFieldID));
    throw ObservationError(QStringLiteral("Lookup item %1 does not exist").arg(aLookupDataID));
}

// Changes a value without losing the old one: the current rows of the field are marked with
// Deleted = 1 and the new value is added as a new row, which is what GetHistory reads. An empty
// value only marks, and so clears the field.
void TmodDb::UpdatePlotObservationHeaderData(qint64 aPlotObservationID, int aFieldID,
                                             int aLookupTableID, TKSDataType aDataType,
                                             const QVariant& aValue)
{
    // Everything is checked before the current value is touched.
    const std::optional<THeaderValue> value =
        ConvertHeaderValue(aValue, aLookupTableID, aDataType, aFieldID, aPlotObservationID);
    TPlotObservationStatements& cache = PlotObservationStatements();
    // Checked here although the store checks it as well: with an empty value nothing is stored,
    // and marking rows of an unknown plot observation would pass without an error.
    if (!Exists(DBMain, cache, TPlotObservationStatements::ssPlotObservationExists,
                PlotObservationExistsSql, aPlotObservationID))
        throw ObservationError(QStringLiteral("Plot observation %1 does not exist").arg(aPlotObservationID));
    if (!Exists(DBMain, cache, TPlotObservationStatements::ssFieldExists, FieldExistsSql, aFieldID))
        throw ObservationError(QStringLiteral("Field %1 does not exist").arg(aFieldID));
    // Skipped when the value holds no lookup item, as with text, real and date values.
    if (value && !IsNoLookup(value->LookupDataID) &&
        !Exists(DBMain, cache, TPlotObservationStatements::ssLookupItemExists, LookupItemExistsSql,
                value->LookupDataID))
        throw ObservationError(QStringLiteral("Lookup item %1 does not exist").arg(value->LookupDataID));

    // Marking and storing succeed or fail together, inside a caller's transaction or not.
    const auto run = [&](TPlotObservationStatements::TSlot slot, const QString& sql) {
        // Resetting after each run matters here, because the savepoint statements are kept and
        // used again at the next value.
        TDISQLite3Statement& st = cache.Get(DBMain, slot, sql);
        TResetOnExit reset(st);
        st.Step();
    };
    // BEGIN fails inside an open transaction, whereas a savepoint nests in it. Without an open
    // transaction it starts one, which the final RELEASE commits.
    run(TPlotObservationStatements::ssSavepoint, QStringLiteral("SAVEPOINT header_value"));
    try {
        // Marking must come before storing: the condition takes in all current rows of the field,
        // so the other way round the new row would be marked too.
        TDISQLite3Statement& mark = cache.Get(
            DBMain, TPlotObservationStatements::ssMarkReplaced,
            QStringLiteral(
                "UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE "
                "PlotObservationID = ? AND FieldID = ? AND (Deleted ISNULL OR Deleted = 0)"));
        {
            // Ends with its block, so the UPDATE is finished and reset before the store begins.
            TResetOnExit reset(mark);
            mark.Bind_Int64(1, aPlotObservationID);
            mark.Bind_Int(2, aFieldID);
            mark.Step();
        }
        if (value)
            StorePlotObservationHeaderDataRecord(aPlotObservationID, aFieldID, value->LookupDataID,
                                                 value->Text, value->Integer, value->Float);
    } catch (...) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it takes
        // it away. Errors in this clean-up are dropped so that the first exception reaches the
        // caller.
        try {
            run(TPlotObservationStatements::ssRollbackTo,
                QStringLiteral("ROLLBACK TO header_value"));
            run(TPlotObservationStatements::ssRelease, QStringLiteral("RELEASE header_value"));
        } catch (...) {
        }
        throw;
    }
    run(TPlotObservationStatements::ssRelease, QStringLiteral("RELEASE header_value"));
}

// Removes the rows for good, the replaced ones included, so the history of the field goes too. Use
// UpdatePlotObservationHeaderData with an empty value to clear a field and keep its history.
void TmodDb::DeletePlotObservationHeaderData(qint64 aPlotObservationID, int aFieldID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "DELETE FROM PlotObservationHeaderData WHERE PlotObservationID = ? AND FieldID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Bind_Int(2, aFieldID);
    st->Step();
}

// Takes the values of all fields with their history and leaves the plot observation itself in
// place.
void TmodDb::DeletePlotObservationHeaderDatas(qint64 aPlotObservationID)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("DELETE FROM PlotObservationHeaderData WHERE PlotObservationID = ?"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Step();
}

// Gives one line for each stored value, newest first, with replaced values and the current one
// together. A field with a single stored value has no history yet, so the result is empty.
QString TmodDb::GetHistory(qint64 aPlotObservationID, int aFieldID, TKSDataType aDataType)
{
    ui::WaitCursor wait;
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.Description1, h.ValueString, h.ValueInteger, h.ValueFloat "
        "FROM PlotObservationHeaderData h LEFT JOIN LookupData l ON l.ID = h.LookupDataID "
        "WHERE h.PlotObservationID = ? AND h.FieldID = ? ORDER BY h.ID DESC"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Bind_Int(2, aFieldID);
    QLocale locale;
    // Numbers follow the user's locale, but without group separators: 1234.5 does not become
    // 1,234.5.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList lines;
    int rows = 0;
    while (st->Step() == ObservationRow) {
        ++rows;
        switch (aDataType) {
            case dtInteger: {
                const QString description = st->Column_Str(0);
                // A value from a lookup table shows its description; without one, the plain number
                // is shown.
                lines << (description.isEmpty() ? QString::number(st->Column_Int(2)) : description);
                break;
            }
            case dtReal:
                // Fifteen significant digits are what a double can hold faithfully, so 0.1 shows
                // as 0.1 and not with a tail of rounding digits.
                lines << locale.toString(st->Column_Double(3), 'g', 15);
                break;
            case dtDate:
                // Stored as a Julian day, so it goes back to a calendar date before it is written
                // in the short form of the locale.
                lines << locale.toString(QDateFromDateTime(JulianDayToDate(st->Column_Double(3))),
                                         QLocale::ShortFormat);
                break;
            case dtText:
            case dtBoolean:
                lines << st->Column_Str(1);
                break;
            case dtNumeric:
                break;
        }
    }
    // Counts rows and not lines, since a numeric field adds no lines.
    if (rows <= 1) return QString();
    return lines.join(QLatin1Char('\n'));
}

// Joins the four descriptions of the linked lookup item into one line: "A", "B", "C" and "D" give
// "A (B) C. D". When several current rows exist, the last stored one counts. Without a linked item
// the result is empty.
QString TmodDb::GetReference(qint64 aPlotObservationID, int aFieldID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.Description1, l.Description2, l.Description3, l.Description4 "
        "FROM PlotObservationHeaderData h INNER JOIN LookupData l ON l.ID = h.LookupDataID "
        "WHERE h.PlotObservationID = ? AND h.FieldID = ? AND h.Deleted ISNULL ORDER BY h.ID"));
    st->Bind_Int64(1, aPlotObservationID);
    st->Bind_Int(2, aFieldID);
    QString reference;
    while (st->Step() == ObservationRow)
        reference = st->Column_Str(0) + QStringLiteral(" (") + st->Column_Str(1) +
                    QStringLiteral(") ") + st->Column_Str(2) + QStringLiteral(". ") +
                    st->Column_Str(3);
    return reference;
}

// Returns the text of the statement and leaves running it to the caller. The WHERE condition on
// FieldID undoes part of the left join: a plot observation that has none of the requested fields
// gives no row at all.
QString TmodDb::SQLHeaderdata(int aDatasetID, const QString& aFieldIDs)
{
    return HeaderDataSelect + HeaderDataJoins +
           QStringLiteral(
               "WHERE Plots.DatasetID = %1 AND PlotObservationHeaderData.FieldID IN (%2) ")
               .arg(aDatasetID)
               .arg(CheckedIdList(aFieldIDs)) +
           HeaderDataOrder;
}

// Reads the plot observations whose ids are in mem._plotobservations, so that table must exist and
// be filled on the connection before the statement runs. No field is filtered here, so a selected
// plot observation without header values still gives a row, with NULL in the value columns.
QString TmodDb::SQLHeaderdataSelection()
{
    // The inner join stands right after the FROM part and narrows the plot observations to the
    // selection; the left joins then add their columns.
    return HeaderDataSelect +
           QStringLiteral(
               "INNER JOIN mem._plotobservations "
               "ON mem._plotobservations.id = PlotObservations.ID ") +
           HeaderDataJoins + HeaderDataOrder;
}
