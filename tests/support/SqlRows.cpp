/*
 * Runs one statement for each call: it is prepared, its arguments are bound by position, and it is
 * stepped. Count builds on Row and Row on Rows, so both read the whole result before they keep its
 * first row or value.
 */
#include "SqlRows.h"

namespace testsupport {

namespace {

// Null comes first, because a null variant can still have a type, such as a null QString. Types
// not named here are bound as text, so a bool true becomes "true".
void Bind(TDISQLite3Statement& st, const QVariantList& args)
{
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        if (v.isNull())
            st.Bind_Null(i + 1);
        else if (v.typeId() == QMetaType::Double)
            st.Bind_Double(i + 1, v.toDouble());
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            st.Bind_Int64(i + 1, v.toLongLong());
        else
            st.Bind_Str(i + 1, v.toString());
    }
}

}  // namespace

void Exec(TDISQLite3Database& db, const QString& sql, const QVariantList& args)
{
    auto st = db.Prepare(sql);
    Bind(*st, args);
    // One step completes an INSERT, UPDATE or DELETE; a row that a query gives is dropped.
    st->Step();
}

QList<QVariantList> Rows(TDISQLite3Database& db, const QString& sql, const QVariantList& args)
{
    auto st = db.Prepare(sql);
    Bind(*st, args);
    QList<QVariantList> rows;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        QVariantList row;
        for (int c = 0; c < st->Column_Count(); ++c) {
            // Asked for each value, since in SQLite the type can differ from row to row within a
            // column.
            switch (st->Column_Type(c)) {
            case TDISQLite3Statement::ColumnNull:
                row << QVariant();
                break;
            case TDISQLite3Statement::ColumnInteger:
                row << st->Column_Int64(c);
                break;
            case TDISQLite3Statement::ColumnFloat:
                row << st->Column_Double(c);
                break;
            default:
                row << st->Column_Str(c);
            }
        }
        rows << row;
    }
    return rows;
}

QVariantList Row(TDISQLite3Database& db, const QString& sql, const QVariantList& args)
{
    const auto rows = Rows(db, sql, args);
    return rows.isEmpty() ? QVariantList() : rows.first();
}

qint64 Count(TDISQLite3Database& db, const QString& sql, const QVariantList& args)
{
    // Without a row, value(0) gives an invalid variant, which converts to 0.
    return Row(db, sql, args).value(0).toLongLong();
}

}  // namespace testsupport
