/*
 * Keeps a table of plot observations in memory, with one cell per field, in flat parallel arrays
 * for the kind, payload and state of a cell. Reset fixes the fields and has to come before rows
 * are loaded or added. A row keeps its stored index until the next Reset; sorting, moving,
 * filtering and removing only change FOrder, the display order, and FVisible, the part of it that
 * passes the filter. Payloads hold numbers directly or refer to FPool, where equal texts are
 * shared, or to FTexts, where longer texts lie one after the other.
 */
#include "DatasetRows.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/KSFields.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/JulianDay.h"

namespace {

// Field ids from 0 to 65535 are looked up directly in an array, which matters because this happens
// for each value read; other ids go through a hash.
constexpr int DenseFieldIds = 65536;

// Keeps the bit pattern of the number, so that a double fits the integer payload unchanged; a
// plain cast would convert the value and lose its fraction. Real is the inverse.
quint64 Bits(double d)
{
    quint64 u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double Real(quint64 u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The rounded number without trailing zeros: 2.345678 at 2 decimals is "2.35", 3.1 is "3.1".
QString RealText(double d, int decimals)
{
    QString text = QString::number(d, 'f', decimals);
    // Zeros are stripped only behind a decimal point; otherwise 100 at 0 decimals would become
    // "1".
    if (text.contains(QLatin1Char('.'))) {
        int end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char('0')) --end;
        if (end > 0 && text.at(end - 1) == QLatin1Char('.')) --end;
        text.truncate(end);
    }
    // A small negative number such as -0.001 at 2 decimals is "-0.00" and has been cut to "-0" by
    // now.
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

// Numbers are rounded when they are stored, so that sorting compares the same values as the user
// sees.
double Rounded(double d, int decimals)
{
    // Formatted and read back, as the text the cell shows.
    bool ok = false;
    const double r = QString::number(d, 'f', decimals).toDouble(&ok);
    return ok ? r : d;
}

// Lookup fields are left out whatever their data type, because their cells hold captions, which
// sort as text.
bool IsNumericField(const TKSField* f)
{
    return f && !f->IsLookup && (f->DataType == dtInteger || f->DataType == dtReal);
}

}  // namespace

// The field list is kept as a pointer and not copied, so it has to outlive its use here. With a
// null list the table has no columns.
void TDatasetRows::Reset(const TKSFields* fields)
{
    FFields = fields;
    FFieldCount = fields ? fields->Count() : 0;
    FPositionOfField.assign(DenseFieldIds, -1);
    FPositionOfLargeField.clear();
    FPositionIsDate.assign(static_cast<size_t>(FFieldCount), false);
    FPositionDecimals.assign(static_cast<size_t>(FFieldCount), 0);
    for (int k = 0; k < FFieldCount; ++k) {
        const TKSField* f = fields->GetItem(k);
        if (f->ID >= 0 && f->ID < DenseFieldIds) {
            // If an id occurs twice in the list, the first position keeps it and receives the
            // values.
            if (FPositionOfField[static_cast<size_t>(f->ID)] < 0)
                FPositionOfField[static_cast<size_t>(f->ID)] = k;
        } else if (!FPositionOfLargeField.contains(f->ID)) {
            FPositionOfLargeField.insert(f->ID, k);
        }
        FPositionIsDate[static_cast<size_t>(k)] = f->DataType == dtDate;
        FPositionDecimals[static_cast<size_t>(k)] = f->Decimals;
    }
    FRows.clear();
    FPayload.clear();
    FKinds.clear();
    FStates.clear();
    // Cells and the caption cache hold indexes into the pool, so all of them have to be cleared
    // together; a cached index left over would point to another text.
    FPool.clear();
    FPoolIndex.clear();
    FCaptionOfLookup.clear();
    FTexts.clear();
    Intern(QString());  // index 0: the empty text
    FOrder.clear();
    FVisible.clear();
    FHidden.clear();
    FFilterNeedle.clear();
    FFilterPosition = -1;
    FFilterShowDeleted = true;
}

const TKSField* TDatasetRows::Field(int position) const
{
    return FFields ? FFields->GetItem(position) : nullptr;
}

// Returns the pool index of the text and adds the text only if it is new. Entries are not removed
// before the next Reset, so an index held by a cell stays valid even when other cells change.
quint32 TDatasetRows::Intern(const QString& text)
{
    const auto it = FPoolIndex.constFind(text);
    if (it != FPoolIndex.cend()) return it.value();
    const quint32 index = static_cast<quint32>(FPool.size());
    FPool.append(text);
    FPoolIndex.insert(text, index);
    return index;
}

// Every path sets both kind and payload, so that a later row replaces an earlier value completely,
// even with an empty one.
void TDatasetRows::StoreFromColumns(TDISQLite3Statement& st, size_t cell, const TKSField& field,
                                    const TValueColumns& c)
{
    // The first non-NULL of lookup caption, text, integer and float.
    const qint64 lookup = st.Column_Int64(c.LookupID);  // NULL reads as 0
    bool captioned = false;
    // The caption of a lookup is settled once and then reused, so FCaptionProvider is asked at
    // most once per lookup id until Reset. The first caption met for an id applies to all later
    // rows with that id.
    if (lookup > 0) {
        auto it = FCaptionOfLookup.constFind(lookup);
        if (it == FCaptionOfLookup.cend()) {
            std::optional<QString> caption;
            if (!st.Column_IsNull(c.Caption))
                caption = st.Column_Str(c.Caption);
            else if (FCaptionProvider)
                caption = FCaptionProvider(lookup);
            // An item without caption is remembered as such (pool index 0 marks none here).
            it = FCaptionOfLookup.insert(lookup, caption ? Intern(*caption) + 1 : 0);
        }
        // The cache holds the pool index plus one: a caption at index 7 is kept as 8. With 0 the
        // cell falls through to the text, integer and float columns below.
        if (it.value() > 0) {
            FKinds[cell] = vkText;
            FPayload[cell] = it.value() - 1;
            captioned = true;
        }
    }
    // The cell is already filled; the empty branch keeps the other columns from overwriting it.
    if (captioned) {
    } else if (lookup <= 0 && !st.Column_IsNull(c.Caption)) {
        FKinds[cell] = vkText;
        FPayload[cell] = Intern(st.Column_Str(c.Caption));
    } else if (!st.Column_IsNull(c.Text)) {
        QString text = st.Column_Str(c.Text);
        // Booleans and texts of up to two characters are likely to repeat and go to the pool;
        // longer ones are appended to FTexts without a search for duplicates.
        if (field.DataType == dtBoolean || text.size() <= 2) {
            if (field.DataType == dtBoolean && text == QLatin1String("J")) text = QStringLiteral("Y");
            FKinds[cell] = vkText;
            FPayload[cell] = Intern(text);
        } else {
            // Offset (40 bits) and length (24 bits) in the text store.
            const qsizetype length = std::min<qsizetype>(text.size(), 0xFFFFFF);
            // A text of 5 characters at offset 100 is packed as (100 << 24) | 5. The offset is the
            // size of FTexts before the append, so the payload has to be made first. Texts beyond
            // 16777215 characters are cut, since a longer length would run into the offset bits.
            FKinds[cell] = vkLongText;
            FPayload[cell] = (static_cast<quint64>(FTexts.size()) << 24) | static_cast<quint64>(length);
            FTexts.append(QStringView(text).left(length));
        }
    } else if (!st.Column_IsNull(c.Integer)) {
        FKinds[cell] = vkInteger;
        FPayload[cell] = static_cast<quint64>(st.Column_Int64(c.Integer));
    } else if (!st.Column_IsNull(c.Float)) {
        const double d = st.Column_Double(c.Float);
        // Dates keep the full Julian day and are not rounded to the decimals of the field, which
        // would shift the time of day.
        if (field.DataType == dtDate) {
            FKinds[cell] = vkDate;
            FPayload[cell] = Bits(d);
        } else if (std::isfinite(d)) {
            FKinds[cell] = vkReal;
            FPayload[cell] = Bits(Rounded(d, field.Decimals));
        } else {
            // A number that cannot be shown leaves the cell empty.
            FKinds[cell] = vkNone;
            FPayload[cell] = 0;
        }
    } else {
        FKinds[cell] = vkNone;
        FPayload[cell] = 0;
    }
}

// Gives -1 for a field that is not in the list; callers have to test for it before they address a
// cell.
int TDatasetRows::PositionOf(qint64 fieldID) const
{
    if (fieldID >= 0 && fieldID < DenseFieldIds) return FPositionOfField[static_cast<size_t>(fieldID)];
    return FPositionOfLargeField.value(static_cast<int>(fieldID), -1);
}

// Extends all cell arrays by one row of empty cells, so that they stay in step with FRows. The row
// joins FOrder but not FVisible: the loaders do that through FilterFrom once the values are there,
// AddRow does it itself.
void TDatasetRows::AppendRow(const TRowInfo& info, int initialState)
{
    FRows.push_back(info);
    const size_t width = static_cast<size_t>(FFieldCount);
    FPayload.resize(FPayload.size() + width, 0);
    FKinds.resize(FKinds.size() + width, vkNone);
    FStates.resize(FStates.size() + width, initialState);
    FOrder.push_back(static_cast<int>(FRows.size()) - 1);
    FHidden.push_back(false);
}

void TDatasetRows::AddHeaderRow(TDISQLite3Statement& st, int stored, int fieldColumn,
                                int deletedColumn, const TValueColumns& c)
{
    // An observation without header data comes with a NULL field; its row exists already and just
    // stays empty.
    if (st.Column_IsNull(fieldColumn)) return;
    const int k = PositionOf(st.Column_Int64(fieldColumn));
    if (k < 0) return;
    const size_t cell = Cell(stored, k);
    const bool deleted = st.Column_Int(deletedColumn) == 1;
    const int before = FStates[cell];
    // The state counts the former values and adds Current for a current one: two deleted rows and
    // one current row give Current + 2. It is updated before the return below, so that a former
    // value is counted even when it is not stored.
    FStates[cell] += deleted ? 1 : ValueState::Current;
    // A later row of the field overwrites the value, but a former value never replaces the
    // current one.
    if (deleted && ValueState::HasCurrent(before)) return;
    // Without a current value, the last former value read stays in the cell.
    StoreFromColumns(st, cell, *FFields->GetItem(k), c);
}

// Reads a joined statement that repeats the data of the observation for each header value. The
// rows of one observation have to be adjacent, because a change of id starts a new stored row.
// Returns the number of rows started, not of result rows.
int TDatasetRows::Load(TDISQLite3Statement& st)
{
    static constexpr TValueColumns columns{4, 5, 6, 7, 8};
    const int first = StoredCount();
    qint64 current = std::numeric_limits<qint64>::min();
    int stored = -1;
    int read = 0;
    while (st.Step() == TDISQLite3Statement::StepRow) {
        const qint64 po = st.Column_Int64(2);
        // The test on stored makes the first result row start a row whatever its id is.
        if (po != current || stored < 0) {
            current = po;
            TRowInfo info;
            info.PlotID = st.Column_Int64(1);
            info.PlotObsID = po;
            info.Quality = static_cast<quint8>(st.Column_Int(9));
            info.Deleted = st.Column_Int(10) == 1;
            info.Synoptic = st.Column_Int(12) == 1;
            info.HasLocation = st.Column_Int64(13) > 0;
            info.NrOfPlotObservations = st.Column_Int(14);
            const int regime = st.Column_Int(18);
            // The range is tested before the cast: 300 would otherwise wrap to 44 in eight bits
            // and pass for a different value.
            info.AccessRegime =
                static_cast<quint8>(regime >= arUnDefined && regime <= arPrivateData ? regime : 0);
            info.DatasetName = Intern(st.Column_Str(19));
            info.TaxonlistID = st.Column_Int(20);
            info.LocationUncertainty = std::max(0, st.Column_Int(21));
            AppendRow(info, 0);
            stored = static_cast<int>(FRows.size()) - 1;
            ++read;
        }
        AddHeaderRow(st, stored, 3, 11, columns);
    }
    // The filter runs only after all values are in, since it searches the cells.
    FilterFrom(first);
    return read;
}

// Reads all observations first and then assigns the values by id, so the values may come in any
// order. Both statements have to deliver the id of the plot observation for this.
int TDatasetRows::Load(TDISQLite3Statement& observations, TDISQLite3Statement& values)
{
    static constexpr TValueColumns columns{2, 3, 4, 5, 6};
    const int first = StoredCount();
    std::vector<qint64> ids;  // ascending, as the statement gives them
    bool ascending = true;
    while (observations.Step() == TDISQLite3Statement::StepRow) {
        TRowInfo info;
        info.PlotID = observations.Column_Int64(0);
        info.PlotObsID = observations.Column_Int64(1);
        info.Quality = static_cast<quint8>(observations.Column_Int(2));
        info.Deleted = observations.Column_Int(3) == 1;
        info.Synoptic = observations.Column_Int(4) == 1;
        info.HasLocation = observations.Column_Int64(5) > 0;
        info.NrOfPlotObservations = observations.Column_Int(6);
        const int regime = observations.Column_Int(7);
        info.AccessRegime =
            static_cast<quint8>(regime >= arUnDefined && regime <= arPrivateData ? regime : 0);
        info.DatasetName = Intern(observations.Column_Str(8));
        info.TaxonlistID = observations.Column_Int(9);
        info.LocationUncertainty = std::max(0, observations.Column_Int(10));
        // Equal ids also count as not ascending. The hash then keeps the last of them, and that
        // row receives the values.
        if (!ids.empty() && info.PlotObsID <= ids.back()) ascending = false;
        ids.push_back(info.PlotObsID);
        AppendRow(info, 0);
    }
    QHash<qint64, int> unordered;
    if (!ascending)
        for (size_t i = 0; i < ids.size(); ++i) unordered.insert(ids[i], first + static_cast<int>(i));
    while (values.Step() == TDISQLite3Statement::StepRow) {
        const qint64 po = values.Column_Int64(0);
        int stored = -1;
        if (ascending) {
            // With the ids 10, 20 and 30, a value of observation 20 is found at index 1 and
            // belongs to stored row first + 1.
            const auto it = std::lower_bound(ids.begin(), ids.end(), po);
            if (it != ids.end() && *it == po) stored = first + static_cast<int>(it - ids.begin());
        } else {
            stored = unordered.value(po, -1);
        }
        // Values of observations that the first statement did not give are skipped.
        if (stored >= 0) AddHeaderRow(values, stored, 1, 7, columns);
    }
    FilterFrom(first);
    return static_cast<int>(ids.size());
}

// The number is the total capacity, including rows already held. It needs the field count, so it
// is of use only after Reset.
void TDatasetRows::Reserve(int rows)
{
    if (rows <= 0) return;
    const size_t n = static_cast<size_t>(rows);
    const size_t cells = n * static_cast<size_t>(FFieldCount);
    FRows.reserve(n);
    FPayload.reserve(cells);
    FKinds.reserve(cells);
    FStates.reserve(cells);
    FOrder.reserve(n);
    FHidden.reserve(n);
}

// All cells start as current, because SetValue leaves the state alone and the filter searches only
// current values. The new row is shown at once, even if it does not match the filter in force; the
// next ApplyFilter tests it like the others.
int TDatasetRows::AddRow(const TRowInfo& info)
{
    AppendRow(info, ValueState::Current);
    const int stored = static_cast<int>(FRows.size()) - 1;
    FVisible.push_back(stored);
    return stored;
}

// Dates come back as a Julian day number, all other values as text, and an empty cell as an
// invalid QVariant. For display use Text, which formats dates.
QVariant TDatasetRows::Value(int stored, int position) const
{
    const size_t cell = Cell(stored, position);
    switch (FKinds[cell]) {
        case vkText:
            return FPool.at(static_cast<qsizetype>(FPayload[cell]));
        case vkLongText:
            // The upper 40 bits are the offset and the lower 24 the length, as packed by
            // StoreFromColumns.
            return FTexts.mid(static_cast<qsizetype>(FPayload[cell] >> 24),
                              static_cast<qsizetype>(FPayload[cell] & 0xFFFFFF));
        case vkInteger:
            return QString::number(static_cast<qint64>(FPayload[cell]));
        case vkReal:
            return RealText(Real(FPayload[cell]), FPositionDecimals[static_cast<size_t>(position)]);
        case vkDate:
            return Real(FPayload[cell]);
        default:
            return {};
    }
}

QString TDatasetRows::Text(int stored, int position) const
{
    const size_t cell = Cell(stored, position);
    if (FKinds[cell] == vkDate) {
        const double jd = Real(FPayload[cell]);
        // A Julian day of 0 stands for no date and is shown as empty.
        if (jd == 0) return QString();
        const QDate date = QDateFromDateTime(JulianDayToDate(jd));
        return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
    }
    return Value(stored, position).toString();
}

// The cell is emptied first, so each early return below leaves it empty. The state is not changed,
// and a long text replaced here keeps its place in FTexts until Reset.
void TDatasetRows::SetValue(int stored, int position, const QVariant& value)
{
    const size_t cell = Cell(stored, position);
    const TKSField* f = Field(position);
    FKinds[cell] = vkNone;
    FPayload[cell] = 0;
    if (!value.isValid() || value.isNull()) return;
    if (FPositionIsDate[static_cast<size_t>(position)]) {
        bool ok = false;
        const double jd = value.toDouble(&ok);
        if (ok && jd != 0) {
            FKinds[cell] = vkDate;
            FPayload[cell] = Bits(jd);
        }
        // A date field takes nothing but a number other than 0; there is no fallback to text as
        // for the numeric fields.
        return;
    }
    const QString text = value.toString();
    if (text.isEmpty()) return;
    // Input that is no whole number is kept as text and not lost: "3.5" in an integer field stays
    // "3.5", and NumberOf still sorts it as 3.5.
    if (f && !f->IsLookup && f->DataType == dtInteger) {
        bool ok = false;
        const qint64 i = text.toLongLong(&ok);
        if (ok) {
            FKinds[cell] = vkInteger;
            FPayload[cell] = static_cast<quint64>(i);
            return;
        }
    }
    if (f && !f->IsLookup && f->DataType == dtReal) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d)) {
            FKinds[cell] = vkReal;
            FPayload[cell] = Bits(Rounded(d, f->Decimals));
            return;
        }
    }
    FKinds[cell] = vkText;
    // Texts set here go to the pool whatever their length, unlike those read from the database.
    FPayload[cell] = Intern(text);
}

THeaderData TDatasetRows::HeaderData(int stored) const
{
    const TRowInfo& info = Info(stored);
    THeaderData h;
    h.DatasetName = DatasetName(stored);
    h.PlotID = info.PlotID;
    h.PlotObsID = info.PlotObsID;
    h.TaxonlistID = info.TaxonlistID;
    h.Quality = static_cast<TQuality>(info.Quality);
    h.Deleted = info.Deleted;
    h.Synoptic = info.Synoptic;
    h.HasLocation = info.HasLocation;
    h.AccessRegime = static_cast<TAccessRegime>(info.AccessRegime);
    h.NrOfPlotObservations = info.NrOfPlotObservations;
    h.LocationUncertainty = info.LocationUncertainty;
    // The three lists run in parallel: entry k of each belongs to the same field. Dates are Julian
    // day numbers here, as Value returns them.
    for (int k = 0; k < FFieldCount; ++k) {
        h.Values.append(Value(stored, k));
        h.DeletedValues.append(State(stored, k));
        h.Fields.append(FFields->GetItem(k));
    }
    return h;
}

// Turns a stored index into a display row by a linear search; -1 for a row that is filtered out or
// removed.
int TDatasetRows::VisibleIndexOf(int stored) const
{
    const auto it = std::find(FVisible.begin(), FVisible.end(), stored);
    return it == FVisible.end() ? -1 : static_cast<int>(it - FVisible.begin());
}

// Searches the display order, so filtered rows are found but removed ones are not. If an id occurs
// twice, the row displayed first is returned.
int TDatasetRows::FindPlotObservation(qint64 plotObsID) const
{
    for (int stored : FOrder)
        if (FRows[static_cast<size_t>(stored)].PlotObsID == plotObsID) return stored;
    return -1;
}

// The criteria are kept, so that rows loaded later are tested in the same way. A negative position
// searches all fields.
void TDatasetRows::ApplyFilter(const QString& filterText, int position, bool showDeleted)
{
    FFilterNeedle = filterText.toLower();
    FFilterPosition = position;
    FFilterShowDeleted = showDeleted;
    for (int stored : FOrder) FHidden[static_cast<size_t>(stored)] = !PassesFilter(stored);
    RebuildVisible();
}

bool TDatasetRows::PassesFilter(int stored) const
{
    bool visible = FFilterNeedle.isEmpty();
    if (!visible) {
        const int from = FFilterPosition < 0 ? 0 : FFilterPosition;
        // Position 3 gives the range 3 to 4, thus one field. A position beyond the last field
        // gives an empty range, and no row matches a filter text.
        const int to = FFilterPosition < 0 ? FFieldCount : std::min(FFilterPosition + 1, FFieldCount);
        for (int k = from; k < to && !visible; ++k) {
            // Only current values are searched.
            if (!ValueState::HasCurrent(State(stored, k)) || IsEmpty(stored, k)) continue;
            // Text is used and not Value, so that a date is found as it is displayed, for example
            // by "1987/05".
            visible = Text(stored, k).toLower().contains(FFilterNeedle);
        }
    }
    return visible && (FFilterShowDeleted || !FRows[static_cast<size_t>(stored)].Deleted);
}

void TDatasetRows::FilterFrom(int first)
{
    // New rows are the last of the display order: they join the visible rows at the end.
    for (int stored = first; stored < StoredCount(); ++stored) {
        const bool visible = PassesFilter(stored);
        FHidden[static_cast<size_t>(stored)] = !visible;
        if (visible) FVisible.push_back(stored);
    }
}

// Has to follow each change of FOrder or FHidden, because FVisible is a copy of the order and not
// a view of it.
void TDatasetRows::RebuildVisible()
{
    FVisible.clear();
    FVisible.reserve(FOrder.size());
    for (int stored : FOrder)
        if (!FHidden[static_cast<size_t>(stored)]) FVisible.push_back(stored);
}

// Empty cells and texts that are no number count as minus infinity, so they come first in
// ascending order and last in descending order.
double TDatasetRows::NumberOf(int stored, int position) const
{
    const size_t cell = Cell(stored, position);
    switch (FKinds[cell]) {
        case vkInteger:
            return static_cast<double>(static_cast<qint64>(FPayload[cell]));
        case vkReal:
        case vkDate:
            return Real(FPayload[cell]);
        case vkText:
        case vkLongText: {
            bool ok = false;
            const double d = Value(stored, position).toString().toDouble(&ok);
            return ok ? d : -std::numeric_limits<double>::infinity();
        }
        default:
            return -std::numeric_limits<double>::infinity();
    }
}

// The sort is stable, so rows with equal keys keep their previous order and sorting by one column
// after another combines them. Descending order swaps the arguments of the comparison; reversing
// the result would also turn round the equal rows.
void TDatasetRows::Sort(int key, bool descending)
{
    std::vector<int> order = FOrder;
    const auto apply = [&](auto less) {
        if (descending)
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return less(b, a); });
        else
            std::stable_sort(order.begin(), order.end(), less);
    };
    if (key == skPlotID) {
        apply([&](int a, int b) { return Info(a).PlotID < Info(b).PlotID; });
    } else if (key == skPlotObsID) {
        apply([&](int a, int b) { return Info(a).PlotObsID < Info(b).PlotObsID; });
    } else if (key == skDataset) {
        apply([&](int a, int b) {
            return DatasetName(a).compare(DatasetName(b), Qt::CaseInsensitive) < 0;
        });
    } else if (key >= 0 && key < FFieldCount) {
        if (IsNumericField(Field(key))) {
            // Keys are computed once per row, not in each comparison. The vector is as long as
            // FRows, removed rows included, because it is indexed by stored row.
            std::vector<double> numbers(FRows.size());
            for (int stored : order) numbers[static_cast<size_t>(stored)] = NumberOf(stored, key);
            apply([&](int a, int b) {
                return numbers[static_cast<size_t>(a)] < numbers[static_cast<size_t>(b)];
            });
        } else {
            // Dates are sorted here too: as year, month and day, text order is date order for
            // four-digit years. Two times on one day count as equal.
            std::vector<QString> texts(FRows.size());
            for (int stored : order) texts[static_cast<size_t>(stored)] = Text(stored, key).toCaseFolded();
            apply([&](int a, int b) {
                return texts[static_cast<size_t>(a)] < texts[static_cast<size_t>(b)];
            });
        }
    } else {
        // An unknown key leaves the order as it is.
        return;
    }
    FOrder = std::move(order);
    RebuildVisible();
}

void TDatasetRows::Remove(int stored)
{
    Remove(std::vector<int>{stored});
}

// Rows are only flagged and taken out of the two orders; their cells stay, because erasing them
// would shift the stored index of all later rows. Indexes out of range are ignored.
void TDatasetRows::Remove(const std::vector<int>& stored)
{
    bool any = false;
    for (int row : stored)
        if (row >= 0 && row < StoredCount()) {
            FRows[static_cast<size_t>(row)].Removed = true;
            any = true;
        }
    if (!any) return;
    // With the flag set beforehand, one pass over each list is enough however many rows are
    // removed.
    const auto removed = [this](int row) { return FRows[static_cast<size_t>(row)].Removed; };
    FOrder.erase(std::remove_if(FOrder.begin(), FOrder.end(), removed), FOrder.end());
    FVisible.erase(std::remove_if(FVisible.begin(), FVisible.end(), removed), FVisible.end());
}

// The rows are placed directly below the target in the order given: with the order 0 1 2 3 4,
// moving 3 and 1 below 0 gives 0 3 1 2 4. The target has to be in FOrder, since the moved rows are
// put back only when it is reached.
void TDatasetRows::MoveBelow(const std::vector<int>& rows, int target)
{
    std::vector<int> moving;
    // A target that is itself among the rows stays in place, as the others need it as their
    // anchor.
    for (int r : rows)
        if (r != target) moving.push_back(r);
    if (moving.empty()) return;
    std::vector<int> order;
    order.reserve(FOrder.size());
    for (int stored : FOrder) {
        if (std::find(moving.begin(), moving.end(), stored) != moving.end()) continue;
        order.push_back(stored);
        if (stored == target) order.insert(order.end(), moving.begin(), moving.end());
    }
    FOrder = std::move(order);
    RebuildVisible();
}

// An estimate: the hashes, the caption cache and FHidden are not counted. Arrays count with their
// capacity, so space reserved but not yet used is included.
qint64 TDatasetRows::MemoryUse() const
{
    qint64 bytes = static_cast<qint64>(FRows.capacity() * sizeof(TRowInfo) +
                                       FPayload.capacity() * sizeof(quint64) +
                                       FKinds.capacity() + FStates.capacity() * sizeof(qint32) +
                                       (FOrder.capacity() + FVisible.capacity()) * sizeof(int) +
                                       FPositionOfField.capacity() * sizeof(int));
    for (const QString& s : FPool) bytes += 24 + s.size() * 2;
    bytes += FTexts.capacity() * 2;
    return bytes;
}
