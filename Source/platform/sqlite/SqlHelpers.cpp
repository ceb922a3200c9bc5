/*
 * Turns C++ values into SQL text and statement parameters, reads them back, and guards connection
 * state for the length of a scope. Values travel as bound parameters where SQLite allows it; the
 * quoting functions and id lists serve the places that only take text. The query helpers prepare a
 * statement that is finalised when they return. The guards undo their work in destructors that let
 * no exception out, so they also hold when the code between them raises.
 */
#include "SqlHelpers.h"

#include <sqlite3.h>

namespace sqlite {

QString QuoteIdentifier(const QString& name)
{
    QString s = name;
    // The name a"b becomes "a""b", which SQLite reads back as a"b.
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString QuoteLiteral(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString EscapeLike(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return escaped;
}

bool IsIntegerVariant(const QVariant& v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

void BindTextOrNull(TDISQLite3Statement& st, int index, const QString& text)
{
    if (text.isEmpty())
        st.Bind_Null(index);
    else
        st.Bind_Str(index, text);
}

void BindVariant(TDISQLite3Statement& st, int index, const QVariant& v)
{
    // Comes before the type tests: an invalid variant has no type and would otherwise end up in
    // the text branch.
    if (!v.isValid() || v.isNull()) {
        st.Bind_Null(index);
        return;
    }
    if (IsIntegerVariant(v)) {
        st.Bind_Int64(index, v.toLongLong());
        return;
    }
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            st.Bind_Double(index, v.toDouble());
            break;
        case QMetaType::QByteArray:
            st.Bind_Blob(index, v.toByteArray());
            break;
        // Dates land here too and are stored as ISO text, not as a Julian day number; a caller
        // that wants the number converts first.
        default:
            st.Bind_Str(index, v.toString());
            break;
    }
}

QVariant ColumnVariant(const TDISQLite3Statement& st, int column)
{
    switch (st.Column_Type(column)) {
        case TDISQLite3Statement::ColumnInteger:
            // Kept at 64 bits, so a large row id survives and BindVariant would bind the value as
            // an integer again.
            return QVariant::fromValue<qint64>(st.Column_Int64(column));
        case TDISQLite3Statement::ColumnFloat:
            return st.Column_Double(column);
        case TDISQLite3Statement::ColumnBlob:
            return st.Column_Blob(column);
        case TDISQLite3Statement::ColumnNull:
            return {};
        default:
            return st.Column_Str(column);
    }
}

// The comma goes before each id but the first: 4 and 7 give "4,7". An empty vector gives an empty
// text.
template <typename T>
static QString JoinIds(const std::vector<T>& ids)
{
    QString out;
    out.reserve(int(ids.size()) * 8);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += QLatin1Char(',');
        out += QString::number(ids[i]);
    }
    return out;
}

QString IdList(const std::vector<qint64>& ids) { return JoinIds(ids); }
QString IdList(const std::vector<int>& ids) { return JoinIds(ids); }

std::optional<std::vector<qint64>> ParseIdList(const QString& text, Qt::SplitBehavior parts)
{
    std::vector<qint64> ids;
    // With KeepEmptyParts "1,,2" is refused for its empty middle part, and so is an empty text;
    // with SkipEmptyParts the first gives 1 and 2, the second an empty list.
    for (const QString& part : text.split(QLatin1Char(','), parts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
        ids.push_back(id);
    }
    return ids;
}

bool SchemaObjectExists(TDISQLite3Database& db, const QString& type, const QString& name,
                        const QString& schema)
{
    // A schema name cannot be a bound parameter, so it is quoted into the text; type and name are
    // bound. SQLite's built-in lower() folds ASCII letters only.
    auto st = db.Prepare(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = ?1 AND "
                                        "lower(name) = lower(?2)")
                             .arg(QuoteIdentifier(schema)));
    st->Bind_Str(1, type);
    st->Bind_Str(2, name);
    return st->Step() == TDISQLite3Statement::StepRow;
}

QStringList TableColumns(TDISQLite3Database& db, const QString& table)
{
    QStringList columns;
    auto st = db.Prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    st->Bind_Str(1, table);
    while (st->Step() == TDISQLite3Statement::StepRow) columns << st->Column_Str(0);
    return columns;
}

// If the start raises, the object was never built and its destructor does not run, so a
// transaction begun elsewhere is not rolled back.
Transaction::Transaction(TDISQLite3Database& db) : FDb(db) { FDb.StartTransaction(); }

Transaction::~Transaction()
{
    if (!FOpen) return;
    try {
        FDb.Rollback();
    } catch (...) {
        // A rollback that fails leaves SQLite's own automatic rollback in charge.
    }
}

void Transaction::Commit()
{
    // The flag drops only after the commit has succeeded; a commit that raises leaves the rollback
    // to the destructor.
    FDb.Commit();
    FOpen = false;
}

bool ForeignKeysOn(TDISQLite3Database& db)
{
    auto st = db.Prepare(QStringLiteral("PRAGMA foreign_keys"));
    return st->Step() == TDISQLite3Statement::StepRow && st->Column_Int(0) == 1;
}

void SetForeignKeys(TDISQLite3Database& db, bool on)
{
    if (db.InTransaction())
        throw ESQLite3Error(SQLITE_MISUSE,
                            QStringLiteral("foreign keys cannot be switched inside a transaction"));
    db.Execute(on ? QStringLiteral("PRAGMA foreign_keys=ON") : QStringLiteral("PRAGMA foreign_keys=OFF"));
    if (ForeignKeysOn(db) != on)
        throw ESQLite3Error(SQLITE_ERROR, QStringLiteral("foreign keys could not be switched %1")
                                              .arg(on ? QStringLiteral("on") : QStringLiteral("off")));
}

ForeignKeysGuard::ForeignKeysGuard(TDISQLite3Database& db) : FDb(db)
{
    // The count lives in the connection, so guards in separate functions share it. With
    // enforcement off at first, guard one switches it on (count 1), guard two only counts (2), and
    // the switch back comes when the count returns to 0.
    auto& holds = FDb.FkHolds();
    if (holds.Count == 0) {
        holds.WasOn = ForeignKeysOn(FDb);
        if (!holds.WasOn) SetForeignKeys(FDb, true);
    }
    // Counted last: if the switch raises, no destructor will run to take the count back.
    ++holds.Count;
}

ForeignKeysGuard::~ForeignKeysGuard()
{
    auto& holds = FDb.FkHolds();
    // The count goes down before anything can return, so it stays right also when no switch is
    // needed.
    if (--holds.Count > 0 || holds.WasOn) return;
    try {
        if (FDb.Connected()) SetForeignKeys(FDb, false);
    } catch (...) {
        // Inside a transaction the switch cannot happen; enforcement then stays on,
        // which refuses more rather than less.
    }
}

}  // namespace sqlite
