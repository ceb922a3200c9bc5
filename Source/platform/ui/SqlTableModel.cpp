/*
 * Holds the result of a SELECT in memory as a Qt table and writes changes of its current row back
 * to one database table. Open reads the fields and then the rows into FRows; Edit and Insert set
 * up FBuffer, which Value shows in place of the current row until Post or Cancel. Updates and
 * deletes find the stored row by the values that were read, blobs excepted. FCurrent, FState and
 * FBuffer belong together, so moving and sorting are ignored while a change is pending. Each model
 * reset raises FResetCount and is followed by currentRowChanged.
 */
#include "SqlTableModel.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"

namespace ui {

namespace {

// The reason given when a statement ran without error but touched no row, and when Delete has no
// value to search by.
const QString NoMatchingRow = QStringLiteral(
    "No stored row has the values that were read; it was changed or deleted meanwhile");

using sqlite::IsIntegerVariant;

bool IsNumberType(const QVariant& v)
{
    return IsIntegerVariant(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool IsNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Two NULLs are equal here. A number and a text never are, so 5 and "5" count as a change, while
// the integer 2 and the double 2.0 compare equal.
bool SameValue(const QVariant& a, const QVariant& b)
{
    const bool aNull = IsNullValue(a);
    const bool bNull = IsNullValue(b);
    if (aNull || bNull) return aNull == bNull;
    if (IsNumberType(a) != IsNumberType(b)) return false;
    return a == b;
}

// SQLite's affinity rules on a declared column type.
FieldKind KindOfDeclaredType(const QString& declared)
{
    // The order of the tests decides when a type contains several of the words. BIGINT gives
    // Integer, VARCHAR(20) gives Text, and NUMERIC, which matches none, ends as Real.
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT"))) return FieldKind::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT")) || t.isEmpty())
        return FieldKind::Text;
    if (t.contains(QLatin1String("BLOB"))) return FieldKind::Blob;
    return FieldKind::Real;
}

// Sort rank: NULL, numbers, texts, blobs.
int Rank(const QVariant& v)
{
    if (IsNullValue(v)) return 0;
    if (IsNumberType(v)) return 1;
    if (v.typeId() == QMetaType::QByteArray) return 3;
    // Text and whatever else is left; SortRows compares these values as strings.
    return 2;
}

}  // namespace

SqlTableModel::SqlTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Case is ignored and the first match wins when two fields share a name. The -1 for an unknown
// name can be passed to Value, which then returns an invalid QVariant.
int SqlTableModel::FieldIndex(const QString& name) const
{
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

void SqlTableModel::Open(TDISQLite3Database& db, const QString& table, const QString& selectSql,
                         const QVariantList& params)
{
    // Checked before anything is changed, so an unknown table leaves the model with its previous
    // contents.
    if (!sqlite::SchemaObjectExists(db, QStringLiteral("table"), table))
        throw std::invalid_argument(
            QStringLiteral("There is no table \"%1\" in the database").arg(table).toStdString());
    beginResetModel();
    // Only the address is kept: the database must live until Close or the next Open.
    FDb = &db;
    FTable = table;
    FSql = selectSql;
    FParams = params;
    FState = RowState::Browse;
    FSortField = -1;
    FSortDescending = false;
    try {
        ReadFields();
        FRows.clear();
        ReadRows(FRows);
    } catch (...) {
        // A reset that was begun must also be ended, so the model is emptied and the views are
        // told before the exception goes on to the caller.
        FDb = nullptr;
        FFields.clear();
        FRows.clear();
        FCurrent = -1;
        ++FResetCount;
        endResetModel();
        EmitRowChanged(FCurrent);
        throw;
    }
    // Fields that are not columns of the table take their kind from what they hold.
    for (int f = 0; f < FieldCount(); ++f) {
        if (FFields[static_cast<size_t>(f)].InTable) continue;
        for (const Row& row : FRows) {
            const QVariant& v = row[f];
            if (IsNullValue(v)) continue;
            // The first value that is not NULL decides for the whole field. Integers are tested
            // first because IsNumberType accepts them too. A field holding only NULLs keeps the
            // kind it had.
            FFields[static_cast<size_t>(f)].Kind = IsIntegerVariant(v)  ? FieldKind::Integer
                                                   : IsNumberType(v) ? FieldKind::Real
                                                   : v.typeId() == QMetaType::QByteArray
                                                       ? FieldKind::Blob
                                                       : FieldKind::Text;
            break;
        }
    }
    FCurrent = FRows.empty() ? -1 : 0;
    ++FResetCount;
    endResetModel();
    EmitRowChanged(FCurrent);
    emit stateChanged();
    emit afterScroll();
}

void SqlTableModel::ReadFields()
{
    // The declared types and the integer primary key of the written table.
    struct ColumnInfo {
        QString Name;
        QString Type;
        int Pk;
    };
    std::vector<ColumnInfo> columns;
    {
        auto st = FDb->Prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
        st->Bind_Str(1, FTable);
        while (st->Step() == TDISQLite3Statement::StepRow)
            columns.push_back({st->Column_Str(0), st->Column_Str(1), st->Column_Int(2)});
    }
    // pk is 0 for ordinary columns and otherwise the position within the key, so a key of two
    // columns yields 1 and 2 and a count of 2.
    const int pkCount = static_cast<int>(
        std::count_if(columns.begin(), columns.end(), [](const auto& c) { return c.Pk > 0; }));

    FFields.clear();
    // The query is prepared but not stepped: the column names are known without running it or
    // binding its parameters.
    auto st = FDb->Prepare(FSql);
    for (int i = 0; i < st->Column_Count(); ++i) {
        TableField field;
        field.Name = st->Column_Name(i);
        // Matching goes by the name in the result, so a column selected under an alias unknown to
        // the table becomes a read-only field.
        auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
            return c.Name.compare(field.Name, Qt::CaseInsensitive) == 0;
        });
        if (it != columns.end()) {
            field.InTable = true;
            field.Kind = KindOfDeclaredType(it->Type);
            // Only a single key column declared exactly as INTEGER stands for SQLite's row id and
            // is numbered by it; an INT or BIGINT key does not qualify and stays editable.
            field.AutoKey = pkCount == 1 && it->Pk == 1 &&
                            it->Type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
        field.ReadOnly = field.AutoKey || !field.InTable;
        // Blobs are kept out of the search for the stored row; WhereClause relies on this flag.
        field.InWhere = field.InTable && field.Kind != FieldKind::Blob;
        FFields.push_back(field);
    }
}

// Appends to the caller's vector instead of FRows, so that Refresh can read everything before it
// touches the model.
void SqlTableModel::ReadRows(std::vector<Row>& rows) const
{
    auto st = FDb->Prepare(FSql);
    // The list counts from 0, SQLite's parameters from 1.
    for (int i = 0; i < FParams.size(); ++i) sqlite::BindVariant(*st, i + 1, FParams.at(i));
    const int n = st->Column_Count();
    while (st->Step() == TDISQLite3Statement::StepRow) {
        Row row(n);
        for (int c = 0; c < n; ++c) row[c] = sqlite::ColumnVariant(*st, c);
        rows.push_back(std::move(row));
    }
}

// Discards a pending change without storing it, and lets go of the database without closing it.
void SqlTableModel::Close()
{
    beginResetModel();
    FDb = nullptr;
    FTable.clear();
    FSql.clear();
    FParams.clear();
    FFields.clear();
    FRows.clear();
    FBuffer.clear();
    FState = RowState::Browse;
    FCurrent = -1;
    FSortField = -1;
    FSortDescending = false;
    ++FResetCount;
    endResetModel();
    EmitRowChanged(FCurrent);
    emit stateChanged();
}

// Gives -1 when the query does not select the key or the table has no automatic one; callers must
// test for it.
int SqlTableModel::KeyField() const
{
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].AutoKey) return static_cast<int>(i);
    return -1;
}

void SqlTableModel::Refresh()
{
    if (!FDb) return;
    const int key = KeyField();
    QVariant currentKey;
    // A row being inserted has no stored key yet, so there is nothing to find again after the
    // reading.
    if (key >= 0 && FCurrent >= 0 && FState != RowState::Insert)
        currentKey = FRows[static_cast<size_t>(FCurrent)][key];
    const int oldCurrent = FCurrent;
    std::vector<Row> rows;
    // Read before the reset begins: if the query throws, the rows, the buffer and the state are
    // still as they were.
    ReadRows(rows);
    beginResetModel();
    FRows = std::move(rows);
    FBuffer.clear();
    FState = RowState::Browse;
    // Without a key the position is kept as far as possible: row 7 becomes row 4 when only five
    // rows come back.
    FCurrent = std::min(oldCurrent, RecordCount() - 1);
    if (FCurrent < 0 && !FRows.empty()) FCurrent = 0;
    // Sorting comes before the search for the key, since the search must yield the final position.
    if (FSortField >= 0) SortRows();
    bool moved = true;
    if (!IsNullValue(currentKey)) {
        for (int r = 0; r < RecordCount(); ++r)
            if (SameValue(FRows[static_cast<size_t>(r)][key], currentKey)) {
                FCurrent = r;
                moved = false;
                break;
            }
    }
    ++FResetCount;
    endResetModel();
    EmitRowChanged(FCurrent);
    emit stateChanged();
    // When the same record was found again the user has not moved, so no scroll is reported.
    if (moved) emit afterScroll();
}

// Does nothing while a change is pending, so callers that need the move must check FCurrent
// afterwards. The row is clamped: with 10 rows, 15 selects row 9.
void SqlTableModel::SetCurrentRow(int row)
{
    if (FState != RowState::Browse || FRows.empty()) return;
    row = std::clamp(row, 0, RecordCount() - 1);
    if (row == FCurrent) return;
    // Emitted while FCurrent still names the old row, so that listeners can read the record being
    // left.
    emit beforeScroll();
    const int old = FCurrent;
    FCurrent = row;
    // The old row's header must be redrawn too, because it loses its mark.
    if (old >= 0 && old < RecordCount()) emit headerDataChanged(Qt::Vertical, old, old);
    EmitRowChanged(FCurrent);
    emit afterScroll();
}

void SqlTableModel::EmitRowChanged(int row)
{
    // With no current row there is no header to redraw, but listeners still receive the -1.
    if (row >= 0 && row < RecordCount()) emit headerDataChanged(Qt::Vertical, row, row);
    emit currentRowChanged(row);
}

QVariant SqlTableModel::Value(int row, int field) const
{
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount()) return {};
    // A pending change is visible to all readers through this line, while FRows keeps the values
    // that were read.
    if (row == FCurrent && FState != RowState::Browse) return FBuffer[field];
    return FRows[static_cast<size_t>(row)][field];
}

QVariant SqlTableModel::CurrentValue(const QString& field) const
{
    return Value(FCurrent, FieldIndex(field));
}

void SqlTableModel::SetState(RowState state)
{
    if (state == FState) return;
    FState = state;
    if (FCurrent >= 0 && FCurrent < RecordCount())
        emit headerDataChanged(Qt::Vertical, FCurrent, FCurrent);
    emit stateChanged();
}

void SqlTableModel::Edit()
{
    if (FState != RowState::Browse || FCurrent < 0) return;
    // The stored row stays untouched beside the copy: StoreUpdate compares the two, and Cancel
    // only has to drop the copy.
    FBuffer = FRows[static_cast<size_t>(FCurrent)];
    SetState(RowState::Edit);
    emit editStarted();
}

void SqlTableModel::Insert()
{
    if (!FDb || FState != RowState::Browse) return;
    emit beforeScroll();
    const int row = RecordCount();
    beginInsertRows(QModelIndex(), row, row);
    // An empty placeholder at the end gives the views a row to show; StoreInsert fills it and
    // Cancel removes it.
    FRows.push_back(Row(FieldCount()));
    endInsertRows();
    const int old = FCurrent;
    FCurrent = row;
    FBuffer = Row(FieldCount());
    FInsertReturn = old;
    // The state changes only after FCurrent and FBuffer are set, because from then on Value reads
    // the buffer for the current row.
    SetState(RowState::Insert);
    if (old >= 0) emit headerDataChanged(Qt::Vertical, old, old);
    EmitRowChanged(FCurrent);
    emit afterScroll();
}

QVariant SqlTableModel::Converted(int field, const QVariant& value) const
{
    if (IsNullValue(value)) return {};
    // Empty input means NULL for every kind of field, text included.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty()) return {};
    const TableField& f = Field(field);
    switch (f.Kind) {
        case FieldKind::Integer: {
            if (IsIntegerVariant(value)) return QVariant::fromValue<qint64>(value.toLongLong());
            bool ok = false;
            // Surrounding blanks are accepted, so " 42 " gives 42, while "4.2" is refused with an
            // exception.
            const qint64 n = value.toString().trimmed().toLongLong(&ok);
            if (!ok)
                throw std::invalid_argument(
                    QStringLiteral("'%1' is not a valid integer value for field '%2'")
                        .arg(value.toString(), f.Name)
                        .toStdString());
            return QVariant::fromValue<qint64>(n);
        }
        case FieldKind::Real: {
            if (IsNumberType(value)) return value.toDouble();
            bool ok = false;
            // The decimal mark is a point whatever the system's locale is: "2.5" gives 2.5.
            const double d = QLocale::c().toDouble(value.toString().trimmed(), &ok);
            if (!ok)
                throw std::invalid_argument(
                    QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                        .arg(value.toString(), f.Name)
                        .toStdString());
            return d;
        }
        case FieldKind::Blob:
            return value.toByteArray();
        case FieldKind::Text:
            break;
    }
    return value.toString();
}

void SqlTableModel::SetFieldValue(int field, const QVariant& value)
{
    if (FCurrent < 0 || field < 0 || field >= FieldCount()) return;
    if (Field(field).ReadOnly)
        throw std::logic_error(
            QStringLiteral("Field '%1' cannot be modified").arg(Field(field).Name).toStdString());
    // Converting first makes the comparison fair: typing "5" over a stored integer 5 is no change
    // and starts no edit. A conversion that throws leaves the state as it was.
    const QVariant v = Converted(field, value);
    if (SameValue(Value(FCurrent, field), v)) return;
    if (FState == RowState::Browse) Edit();
    FBuffer[field] = v;
    const QModelIndex i = index(FCurrent, field);
    emit dataChanged(i, i);
}

// Appends its values to args, so values already there must belong to placeholders that come
// earlier in the statement. The result is empty when no field qualifies.
QString SqlTableModel::WhereClause(const Row& row, QVariantList& args) const
{
    QStringList terms;
    for (int i = 0; i < FieldCount(); ++i) {
        const TableField& f = Field(i);
        // The value is tested as well as the field, since SQLite may hold a blob in a column of
        // another declared type.
        if (!f.InTable || !f.InWhere || row[i].typeId() == QMetaType::QByteArray) continue;
        // IS is used because = is never true for NULL, so a row with an empty field would not be
        // found.
        terms << sqlite::QuoteIdentifier(f.Name) + QStringLiteral(" IS ?");
        args << row[i];
    }
    if (terms.isEmpty()) return {};
    return QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// Fetches the row just inserted, so that defaults and converted values appear as the database
// holds them. Fields outside the table keep what the caller put in row.
bool SqlTableModel::ReadBack(qint64 rowId, Row& row) const
{
    QStringList names;
    QVector<int> fields;
    for (int i = 0; i < FieldCount(); ++i)
        if (Field(i).InTable) {
            names << sqlite::QuoteIdentifier(Field(i).Name);
            fields << i;
        }
    if (names.isEmpty()) return false;
    try {
        auto st = FDb->Prepare(
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                .arg(names.join(QStringLiteral(", ")), sqlite::QuoteIdentifier(FTable)));
        st->Bind_Int64(1, rowId);
        if (st->Step() != TDISQLite3Statement::StepRow) return false;
        for (int c = 0; c < fields.size(); ++c) row[fields[c]] = sqlite::ColumnVariant(*st, c);
        return true;
    } catch (const ESQLite3Error&) {
        // A table without row ids keeps the values as they were posted.
        return false;
    }
}

void SqlTableModel::StoreInsert()
{
    QStringList names;
    QVariantList args;
    for (int i = 0; i < FieldCount(); ++i) {
        const TableField& f = Field(i);
        // NULL fields are left out so that the defaults of their columns apply, and the automatic
        // key so that SQLite assigns it.
        if (!f.InTable || f.AutoKey || IsNullValue(FBuffer[i])) continue;
        names << sqlite::QuoteIdentifier(f.Name);
        args << FBuffer[i];
    }
    QString sql = QStringLiteral("INSERT INTO %1").arg(sqlite::QuoteIdentifier(FTable));
    // SQLite does not accept an empty column list, so a row without any value needs this form.
    if (names.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (%1) VALUES (%2)")
                   .arg(names.join(QStringLiteral(", ")),
                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    qint64 rowId = 0;
    try {
        auto st = FDb->Prepare(sql);
        for (int i = 0; i < args.size(); ++i) sqlite::BindVariant(*st, i + 1, args.at(i));
        st->Step();
        rowId = FDb->LastInsertRowID();
    } catch (const ESQLite3Error& e) {
        // Thrown before FRows or the state changes, so the insertion stays pending and its input
        // can be corrected.
        throw RefusedChange(ChangeKind::Insert, e.Message());
    }
    Row stored = FBuffer;
    if (!ReadBack(rowId, stored)) {
        const int key = KeyField();
        // When the row could not be read back, the new row id is at least put into the key field,
        // if there is one.
        if (key >= 0) stored[key] = QVariant::fromValue<qint64>(rowId);
    }
    FRows[static_cast<size_t>(FCurrent)] = stored;
}

void SqlTableModel::StoreUpdate()
{
    const Row& read = FRows[static_cast<size_t>(FCurrent)];
    QStringList sets;
    QVariantList args;
    for (int i = 0; i < FieldCount(); ++i) {
        const TableField& f = Field(i);
        // Only fields that differ are written, so other columns are not overwritten with old
        // values.
        if (!f.InTable || f.AutoKey || SameValue(read[i], FBuffer[i])) continue;
        sets << sqlite::QuoteIdentifier(f.Name) + QStringLiteral(" = ?");
        args << FBuffer[i];
    }
    if (sets.isEmpty()) return;
    // The new values come first, then those searched for: changing b in a row of id and b gives
    // SET b = ? WHERE id IS ? AND b IS ?, with the new b, the id and the old b.
    const QString sql = QStringLiteral("UPDATE %1 SET %2")
                            .arg(sqlite::QuoteIdentifier(FTable), sets.join(QStringLiteral(", "))) +
                        WhereClause(read, args);
    try {
        auto st = FDb->Prepare(sql);
        for (int i = 0; i < args.size(); ++i) sqlite::BindVariant(*st, i + 1, args.at(i));
        st->Step();
    } catch (const ESQLite3Error& e) {
        throw RefusedChange(ChangeKind::Modify, e.Message());
    }
    // No error but no row touched means that the record no longer has the values that were read.
    if (FDb->Changes() == 0) throw RefusedChange(ChangeKind::Modify, NoMatchingRow);
    FRows[static_cast<size_t>(FCurrent)] = FBuffer;
}

// If storing throws, the lines after it are skipped, and the buffer and the state remain for
// another Post or a Cancel.
void SqlTableModel::Post()
{
    if (FState == RowState::Browse) return;
    if (FState == RowState::Insert)
        StoreInsert();
    else
        StoreUpdate();
    FBuffer.clear();
    SetState(RowState::Browse);
    emit dataChanged(index(FCurrent, 0), index(FCurrent, std::max(0, FieldCount() - 1)));
    // The posted value may belong elsewhere in the sort order; SortRows makes FCurrent follow the
    // row.
    if (FSortField >= 0) {
        beginResetModel();
        SortRows();
        ++FResetCount;
        endResetModel();
        EmitRowChanged(FCurrent);
    }
}

void SqlTableModel::Cancel()
{
    if (FState == RowState::Edit) {
        FBuffer.clear();
        SetState(RowState::Browse);
        emit dataChanged(index(FCurrent, 0), index(FCurrent, std::max(0, FieldCount() - 1)));
    } else if (FState == RowState::Insert) {
        const int row = FCurrent;
        FBuffer.clear();
        // Set directly and before the removal: the buffer is already empty, so Value must not read
        // it while views react. The signal follows once the row is gone.
        FState = RowState::Browse;
        beginRemoveRows(QModelIndex(), row, row);
        FRows.erase(FRows.begin() + row);
        endRemoveRows();
        // Back to the row that was current before Insert; this is -1 if the list was empty then.
        FCurrent = std::min(FInsertReturn, RecordCount() - 1);
        if (FCurrent < 0 && !FRows.empty()) FCurrent = 0;
        EmitRowChanged(FCurrent);
        emit stateChanged();
        emit afterScroll();
    }
}

void SqlTableModel::Delete()
{
    // A row not yet stored only has to be taken back; no statement is sent.
    if (FState == RowState::Insert) {
        Cancel();
        return;
    }
    if (FState == RowState::Edit) Cancel();
    if (!FDb || FCurrent < 0) return;
    const Row& read = FRows[static_cast<size_t>(FCurrent)];
    QVariantList args;
    const QString where = WhereClause(read, args);
    // Without a condition the statement would delete every row of the table.
    if (where.isEmpty()) throw RefusedChange(ChangeKind::Delete, NoMatchingRow);
    try {
        auto st = FDb->Prepare(
            QStringLiteral("DELETE FROM %1").arg(sqlite::QuoteIdentifier(FTable)) + where);
        for (int i = 0; i < args.size(); ++i) sqlite::BindVariant(*st, i + 1, args.at(i));
        st->Step();
    } catch (const ESQLite3Error& e) {
        throw RefusedChange(ChangeKind::Delete, e.Message());
    }
    if (FDb->Changes() == 0) throw RefusedChange(ChangeKind::Delete, NoMatchingRow);
    const int row = FCurrent;
    beginRemoveRows(QModelIndex(), row, row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
    // The following row moves into the gap and becomes current. Deleting row 4 of five selects row
    // 3, and deleting the only row gives -1.
    FCurrent = std::min(row, RecordCount() - 1);
    EmitRowChanged(FCurrent);
    emit afterScroll();
}

// Must run between beginResetModel and endResetModel, as it reorders the rows without telling the
// views. It sorts row numbers first, so that the current row can be followed to its new place.
void SqlTableModel::SortRows()
{
    if (FSortField < 0 || FSortField >= FieldCount()) return;
    std::vector<int> order(FRows.size());
    std::iota(order.begin(), order.end(), 0);
    QCollator collator;
    const int f = FSortField;
    auto less = [&](int a, int b) {
        const QVariant& x = FRows[static_cast<size_t>(a)][f];
        const QVariant& y = FRows[static_cast<size_t>(b)][f];
        const int rx = Rank(x), ry = Rank(y);
        if (rx != ry) return rx < ry;
        switch (rx) {
            case 1:
                // Integers are compared as such because a double cannot tell apart all values
                // beyond 2^53.
                if (IsIntegerVariant(x) && IsIntegerVariant(y)) return x.toLongLong() < y.toLongLong();
                return x.toDouble() < y.toDouble();
            case 2:
                return collator.compare(x.toString(), y.toString()) < 0;
            case 3:
                return x.toByteArray() < y.toByteArray();
            default:
                return false;
        }
    };
    // Swapping the arguments instead of reversing the result keeps equal rows in their previous
    // order; NULLs then come last.
    if (FSortDescending)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    else
        std::stable_sort(order.begin(), order.end(), less);
    std::vector<Row> rows;
    rows.reserve(FRows.size());
    int current = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        // For values 30, 10, 20 the ascending order is 1, 2, 0, so a current row 0 becomes row 2.
        if (order[i] == FCurrent) current = static_cast<int>(i);
        rows.push_back(std::move(FRows[static_cast<size_t>(order[i])]));
    }
    FRows = std::move(rows);
    FCurrent = current;
}

void SqlTableModel::SetSort(int field, bool descending)
{
    if (FState != RowState::Browse) return;
    beginResetModel();
    FSortField = field;
    FSortDescending = descending;
    SortRows();
    ++FResetCount;
    endResetModel();
    EmitRowChanged(FCurrent);
}

void SqlTableModel::SetFieldTitle(int field, const QString& title)
{
    if (field < 0 || field >= FieldCount()) return;
    Field(field).Title = title;
    emit headerDataChanged(Qt::Horizontal, field, field);
}

// Only forgets the choice: the rows stay as they are until Refresh reads them again in the order
// of the query.
void SqlTableModel::ClearSort()
{
    FSortField = -1;
    FSortDescending = false;
}

int SqlTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RecordCount();
}

int SqlTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FieldCount();
}

QString SqlTableModel::DisplayText(const QVariant& value)
{
    if (IsNullValue(value)) return {};
    // Fifteen significant digits hide binary rounding, so the sum of 0.1 and 0.2 shows as 0.3.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 15);
    if (value.typeId() == QMetaType::QByteArray) return QStringLiteral("(BLOB)");
    return value.toString();
}

QVariant SqlTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const QVariant v = Value(index.row(), index.column());
    if (role == Qt::DisplayRole) return DisplayText(v);
    // Editors receive the typed value, not the shortened text, so no digits are lost by opening a
    // cell.
    if (role == Qt::EditRole) return v;
    return {};
}

bool SqlTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole) return false;
    if (index.row() != FCurrent) {
        // A pending change must be posted or cancelled before a cell of another row can be
        // written.
        if (FState != RowState::Browse) return false;
        SetCurrentRow(index.row());
        if (index.row() != FCurrent) return false;
    }
    try {
        SetFieldValue(index.column(), value);
    } catch (const std::exception&) {
        // Qt expects a refusal as false, so read-only fields and invalid input end here without a
        // message.
        return false;
    }
    return true;
}

Qt::ItemFlags SqlTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!Field(index.column()).ReadOnly) f |= Qt::ItemIsEditable;
    return f;
}

QVariant SqlTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= FieldCount()) return {};
        const TableField& f = Field(section);
        return f.Title.isEmpty() ? f.Name : f.Title;
    }
    // Only the current row carries a mark, which also shows whether it is being edited or
    // inserted.
    if (section != FCurrent) return QString();
    switch (FState) {
        case RowState::Edit:
            return MarkEdit;
        case RowState::Insert:
            return MarkInsert;
        case RowState::Browse:
            break;
    }
    return MarkBrowse;
}

}  // namespace ui
