/*
 * Rebuilds the project database as one schema on a PostgreSQL server, inside a single transaction
 * that ExportDatabase opens, commits or rolls back. Stored definitions are rewritten for the
 * schema, tables and indexes are made, rows go over by COPY, and derived tables and rights follow.
 * Some statements run in a savepoint, after which the user is asked or warned; the others throw
 * and end the export. CheckStop and a refused question both throw StopRequested, which ends in the
 * same rollback. ExportDatabase sets FSchema, FOptions and FStats first, and the later steps
 * depend on them.
 */
#include "PGServerExport.h"

#include <QRegularExpression>
#include <QVariant>
#include <cmath>
#include <memory>
#include <optional>

#include "core/ConstantsAndTypes.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/pg/PgConnection.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace pgexport {

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
// Despite its name, this is the step code for a row read from the SQLite project database.
constexpr int ServerRow = TDISQLite3Statement::StepRow;

// How a row template's place takes its value: a number (unquoted "$") or a text ('$').
enum class TPlace { Number, Text };

// Gives one entry per "$" in template order, so "(,$,'$')" yields Number, Text. CopyTable writes
// one COPY field per entry, and its COPY names no columns, so the number of places must equal the
// number of columns of the server table.
std::vector<TPlace> Places(const QString& pgTemplate)
{
    std::vector<TPlace> places;
    for (int i = 0; i < pgTemplate.size(); ++i) {
        if (pgTemplate[i] != QLatin1Char('$')) continue;
        // Only a quote directly on both sides makes a text place. The bounds tests cover a "$"
        // that is the first or last character.
        const bool quoted = i > 0 && pgTemplate[i - 1] == QLatin1Char('\'') &&
                            i + 1 < pgTemplate.size() && pgTemplate[i + 1] == QLatin1Char('\'');
        places.push_back(quoted ? TPlace::Text : TPlace::Number);
    }
    return places;
}

// With 17 significant digits a double reads back unchanged: 0.1 is written as 0.10000000000000001.
// CopyTable tests for NULL before it calls this.
QString ColumnText(const TDISQLite3Statement& st, int column)
{
    // Real numbers with every digit they hold, whatever the locale.
    if (st.Column_Type(column) == TDISQLite3Statement::ColumnFloat)
        return QString::number(st.Column_Double(column), 'g', 17);
    return st.Column_Str(column);
}

}  // namespace

// Swaps the "create table" head for one with the schema in front and keeps the rest as written:
// "create table plots (...)" becomes CREATE TABLE, the schema prefix, then "plots (...)". The
// table name must therefore follow the head directly. Text that does not start this way throws.
QString TableDefinition(const QString& definition, const QString& schema)
{
    static const QRegularExpression create(QStringLiteral("^\\s*create\\s+table\\s+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression references(QStringLiteral("\\breferences\\s+"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString prefix = pg::QuoteIdentifier(schema) + QLatin1Char('.');
    QString text = definition;
    const QRegularExpressionMatch head = create.match(text);
    if (!head.hasMatch())
        throw std::runtime_error(
            QStringLiteral("Not a table definition: %1").arg(definition).toStdString());
    text = QStringLiteral("CREATE TABLE ") + prefix + text.mid(head.capturedEnd());
    // Every foreign key gets the schema too; without it PostgreSQL would look up the referenced
    // table through the search path and might find one in another schema, or none.
    text.replace(references, QStringLiteral("REFERENCES ") + prefix);
    return text;
}

// For schema s, an index "ix" on plots (id) becomes s_ix on plots in s. CREATE INDEX accepts no
// schema before the index name, because an index lives in its table's schema, so the schema goes
// into the name instead. Only definitions with a double-quoted index name are accepted.
QString IndexDefinition(const QString& definition, const QString& schema)
{
    // The dot has to match line breaks as well, since the column list may run over several lines.
    static const QRegularExpression index(
        QStringLiteral("^\\s*create\\s+(unique\\s+)?index\\s+\"([^\"]+)\"\\s+on\\s+(.*)$"),
        QRegularExpression::CaseInsensitiveOption |
            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = index.match(definition);
    if (!match.hasMatch())
        throw std::runtime_error(
            QStringLiteral("Not an index definition: %1").arg(definition).toStdString());
    return QStringLiteral("CREATE ") +
           (match.captured(1).isEmpty() ? QString() : QStringLiteral("UNIQUE ")) +
           QStringLiteral("INDEX ") + pg::QuoteIdentifier(schema + QLatin1Char('_') + match.captured(2)) +
           QStringLiteral(" ON ") + pg::QuoteIdentifier(schema) + QLatin1Char('.') +
           match.captured(3);
}

// Reads the table and the plain columns from the end of a definition, in lower case: on Plots (ID
// desc, "Name") gives plots with id and name. Anything else in the parentheses, such as
// lower(name), gives nullopt, meaning "not known" and not "no columns". It expects the stored
// definition, as a schema before the table name would not match.
std::optional<TIndexTarget> IndexTarget(const QString& definition)
{
    static const QRegularExpression target(
        QStringLiteral("\\bon\\s+\"?([A-Za-z_][A-Za-z0-9_]*)\"?\\s*\\(([^()]*)\\)\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression column(QStringLiteral("^\"?([A-Za-z_][A-Za-z0-9_]*)\"?(\\s+(asc|desc))?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = target.match(definition);
    if (!match.hasMatch()) return std::nullopt;
    TIndexTarget result;
    result.Table = match.captured(1).toLower();
    for (const QString& item : match.captured(2).split(QLatin1Char(','))) {
        const QRegularExpressionMatch name = column.match(item.trimmed());
        if (!name.hasMatch()) return std::nullopt;  // an expression: the server judges it
        result.Columns << name.captured(1).toLower();
    }
    return result;
}

// Writes one field of COPY's text format without a separator, which the caller adds. A null
// pointer becomes \N, while an empty text becomes an empty field and so stays distinct from NULL.
// Doubling the backslash keeps a text that reads \N from being taken for NULL, and an unescaped
// tab or line break would split the field or the row. Going byte by byte works because no byte of
// a multi-byte UTF-8 character equals one of these ASCII characters.
void AppendCopyValue(QByteArray& line, const QString* value)
{
    if (!value) {
        line += "\\N";
        return;
    }
    const QByteArray utf8 = value->toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}

// Gives the 1000 by 1000 cell that holds the point. For x = 1234.5 and y = -200 the cell runs from
// 1000 to 2000 and from -1000 to 0; floor, unlike truncation, keeps negative values in the cell
// below zero.
QString GridCellPolygon(double x, double y)
{
    const double x0 = 1000.0 * std::floor(x / 1000.0);
    const double y0 = 1000.0 * std::floor(y / 1000.0);
    const auto n = [](double v) { return QString::number(v, 'f', 5); };
    // The ring starts at the lower left corner, goes up, right and down, and repeats the first
    // corner because a WKT polygon ring must be closed.
    return QStringLiteral("POLYGON((%1 %2,%1 %3,%4 %3,%4 %2,%1 %2))")
        .arg(n(x0), n(y0), n(y0 + 1000.0), n(x0 + 1000.0));
}

TPGServerExport::TPGServerExport(TmodDb& db, pg::Connection& server, TFeedback feedback)
    : FDb(db), FServer(server), FFeedback(std::move(feedback))
{
}

// An unset callback is skipped, here as in StepProgress and CheckStop, so a caller may supply just
// some of them.
void TPGServerExport::Status(const QString& text) const
{
    if (FFeedback.Status) FFeedback.Status(text);
}

void TPGServerExport::StepProgress(int percent) const
{
    if (FFeedback.StepProgress) FFeedback.StepProgress(percent);
}

// The exception leaves whatever step is running and reaches ExportDatabase, which rolls back. The
// calls stand between statements, outside InSavepoint.
void TPGServerExport::CheckStop()
{
    if (FFeedback.Stopped && FFeedback.Stopped()) throw StopRequested{};
}

QString TPGServerExport::Table(const QString& name) const
{
    return pg::QuoteIdentifier(FSchema) + QLatin1Char('.') + pg::QuoteIdentifier(name);
}

// Must run after the tables are created, because it asks the server's catalogue for their columns.
// A table that is not there has no columns and so gives false.
bool TPGServerExport::ServerHasIndexColumns(const QString& definition)
{
    // The server tables differ from the project's in places (a geometry column stands for the
    // text of the shape); an index over a column the server table lacks is left out.
    const std::optional<TIndexTarget> target = IndexTarget(definition);
    // A definition that cannot be taken apart is let through, and CREATE INDEX then succeeds or
    // ends the export.
    if (!target) return true;
    // IndexTarget gives lower-case names, so the catalogue's names are lowered as well; the schema
    // is compared exactly.
    const pg::Result columns = FServer.Query(
        QStringLiteral("SELECT lower(column_name) FROM information_schema.columns "
                       "WHERE table_schema = $1 AND lower(table_name) = $2"),
        {FSchema, target->Table});
    QStringList present;
    for (const QVariantList& row : columns.Rows) present << row.value(0).toString();
    for (const QString& column : target->Columns)
        if (!present.contains(column)) return false;
    return true;
}

// Returns false when the user goes on and throws otherwise; it never returns true. InSavepoint has
// already undone the failed statement by then, so the transaction can still be used after the
// answer.
bool TPGServerExport::Ask(const QString& message, const QString& sql)
{
    if (GeneralFunctions::IsDeveloper()) GeneralFunctions::SetClipboardText(sql, true);
    if (GeneralFunctions::AskYesNo(QStringLiteral("An error occurred: ") + message +
                                   QStringLiteral("\n\nContinue?")))
        return false;
    throw StopRequested{};
}

// PostgreSQL refuses all further commands in a transaction after an error until it is rolled back.
// The savepoint limits that to the one step, so the work before it survives and the export can go
// on. It needs an open transaction and returns the server's message, or nullopt when send
// succeeded. Exceptions other than pg::Error pass through and leave the savepoint to the final
// ROLLBACK.
std::optional<QString> TPGServerExport::InSavepoint(const std::function<void()>& send)
{
    FServer.Execute(QStringLiteral("SAVEPOINT pgexport_step"));
    std::optional<QString> error;
    try {
        send();
    } catch (const pg::Error& e) {
        FServer.Execute(QStringLiteral("ROLLBACK TO SAVEPOINT pgexport_step"));
        error = e.Message();
    }
    // Needed after a failure too: ROLLBACK TO undoes the work but keeps the savepoint itself.
    FServer.Execute(QStringLiteral("RELEASE SAVEPOINT pgexport_step"));
    return error;
}

// True means the statement ran, false that it failed and the user chose to go on.
bool TPGServerExport::ExecuteOrAsk(const QString& sql, const QVariantList& values)
{
    const std::optional<QString> error = InSavepoint([&] { FServer.Execute(sql, values); });
    return error ? Ask(*error, sql) : true;
}

// COPY stores all of its rows or none, so going on after a failure leaves out the whole batch in
// data, not just the offending row.
bool TPGServerExport::CopyOrAsk(const QString& copySql, const QByteArray& data)
{
    const std::optional<QString> error = InSavepoint([&] { FServer.CopyIn(copySql, data); });
    return error ? Ask(*error, copySql) : true;
}

// Never ends the export for a server error: the failed statement is undone and shown on one line,
// and the caller goes on.
void TPGServerExport::ExecuteOrWarn(const QString& sql)
{
    const std::optional<QString> error = InSavepoint([&] { FServer.Execute(sql); });
    if (!error) return;
    QString oneLine = sql;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    GeneralFunctions::ShowWarning(*error + QLatin1Char('\n') + oneLine);
}

// Refused is returned before anything is sent to the server, Ready only after COMMIT. PostgreSQL
// rolls back table definitions as well as rows, so after Stopped or Failed the previous tables are
// back with their contents.
TOutcome TPGServerExport::ExportDatabase(const TOptions& options)
{
    FOptions = options;
    FStats = {};
    FSchema = options.Schema.trimmed().isEmpty() ? DefaultSchema : options.Schema.trimmed();
    try {
        if (FDb.IsDutchDb() && !FDb.AreAllDatasetAssignedToACustodian()) {
            GeneralFunctions::ShowError(CustodianMessage);
            return TOutcome::Refused;
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QStringLiteral("An error occurred.\n") +
                                    QString::fromUtf8(e.what()));
        return TOutcome::Refused;
    }

    // Held in an optional so that finish can end the wait cursor before a message box opens.
    std::optional<ui::WaitCursor> wait;
    wait.emplace();
    bool inTransaction = false;
    // Clearing the flag first means ROLLBACK is sent at most once, and not at all before BEGIN or
    // after COMMIT.
    const auto rollback = [&] {
        if (!inTransaction) return;
        inTransaction = false;
        try {
            FServer.Execute(QStringLiteral("ROLLBACK"));
        } catch (const pg::Error&) {
            // The connection is gone; the server dropped the transaction with it.
        }
    };
    const auto finish = [&] {
        wait.reset();
        Status(QString());
        StepProgress(0);
    };
    try {
        Status(QStringLiteral("Preparing export..."));
        TOwnedList<TMaster> objects;
        FDb.GetMasterList(objects);

        FServer.Execute(QStringLiteral("BEGIN"));
        inTransaction = true;

        const pg::Result exists = FServer.Query(
            QStringLiteral("SELECT count(*) FROM information_schema.schemata WHERE schema_name = $1"),
            {FSchema});
        if (exists.Rows.value(0).value(0).toInt() == 0)
            ExecuteOrAsk(QStringLiteral("CREATE SCHEMA ") + pg::QuoteIdentifier(FSchema));

        // Sent as stored, without adding the schema, and before the tables, so that later
        // definitions can use the functions.
        for (const auto& object : objects)
            if (object->_Type == QLatin1String("function")) FServer.Execute(object->PQSqlCreate);

        int tables = 0;
        for (const auto& object : objects)
            if (object->_Type == QLatin1String("table")) ++tables;

        // The drops: a failing one ends the export with nothing changed.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            // Tables go in reverse list order, dependents before what they refer to. CASCADE also
            // removes views and foreign keys that depend on a table, even those in other schemas.
            if ((*it)->_Type != QLatin1String("table")) continue;
            try {
                FServer.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + Table((*it)->TableName) +
                                QStringLiteral(" CASCADE"));
            } catch (const pg::Error& e) {
                rollback();
                finish();
                GeneralFunctions::ShowWarning(QStringLiteral("An error occurred: ") + e.Message());
                return TOutcome::Failed;
            }
        }
        // REFERENCES needs an existing table, so the list must hold a referenced table before the
        // ones that point to it.
        for (const auto& object : objects)
            if (object->_Type == QLatin1String("table"))
                FServer.Execute(TableDefinition(object->PQSqlCreate, FSchema));
        // All tables exist by now, which ServerHasIndexColumns relies on. Since the indexes
        // precede the rows, a duplicate under a unique index shows up as a failed COPY, where the
        // user is asked.
        for (const auto& object : objects)
            if (object->_Type == QLatin1String("index") && ServerHasIndexColumns(object->PQSqlCreate))
                FServer.Execute(IndexDefinition(object->PQSqlCreate, FSchema));

        int j = 0;
        for (const auto& object : objects) {
            if (object->_Type != QLatin1String("table")) continue;
            // Counts tables without an insert template too, so the progress agrees with the total:
            // the third of 12 tables gives 25 percent.
            ++j;
            // Such a table is created but stays empty here.
            if (object->PQSqlInsert.isEmpty()) continue;
            if (FFeedback.TablesProgress) FFeedback.TablesProgress(j * 100 / std::max(tables, 1));
            CopyTable(object->TableName, object->PQSqlInsert, object->Count);
            // Refreshes the planner's statistics, which the later joins in this same transaction
            // can use.
            FServer.Execute(QStringLiteral("ANALYZE ") + Table(object->TableName));
        }
        if (FFeedback.TablesProgress) FFeedback.TablesProgress(100);

        if (FDb.IsDutchDb()) {
            // CompleteLocations comes last of the three because it joins _headerdata with
            // locations, so both must be filled by then.
            BuildDenormalisedTables();
            CopyLogTables();
            CompleteLocations();
        }
        if (FOptions.GridCellDb) {
            // CopyGrids does not create the grids table it fills, so it has to follow this script.
            // With false, a failing statement asks the user instead of only warning.
            RunStatements(Script(QStringLiteral("v_cactuscreate"), FSchema, FOptions.Owner), false);
            CopyGrids();
        }
        BuildExpertTable();
        // Has to come after all tables are made: GRANT ON ALL TABLES covers just those that exist
        // at that moment.
        GrantRights();

        FServer.Execute(QStringLiteral("COMMIT"));
        // Cleared only after COMMIT has succeeded, so a failing COMMIT still leads to a ROLLBACK.
        inTransaction = false;
    } catch (const StopRequested&) {
        // Rolling back before the message releases the server's locks while the box waits for the
        // user; the other handlers keep the same order.
        rollback();
        finish();
        GeneralFunctions::ShowInfo(StoppedMessage);
        return TOutcome::Stopped;
    } catch (const pg::Error& e) {
        rollback();
        finish();
        GeneralFunctions::ShowError(QStringLiteral("An error occurred.\n") + e.Message());
        return TOutcome::Failed;
    } catch (const std::exception& e) {
        rollback();
        finish();
        GeneralFunctions::ShowError(QStringLiteral("An error occurred.\n") +
                                    QString::fromUtf8(e.what()));
        return TOutcome::Failed;
    }
    finish();
    GeneralFunctions::ShowInfo(ReadyMessage);
    return TOutcome::Ready;
}

// Reads pages of PageRows rows and sends each page as COPY statements of at most StatementRows
// rows. With pages of 1000 and statements of 400, a table of 2100 rows takes three reads and COPYs
// of 400, 400, 200, again 400, 400, 200, and then 100. PageRows must be above 0, or an empty page
// would count as full. count serves only the progress display.
void TPGServerExport::CopyTable(const QString& table, const QString& pgTemplate, quint32 count)
{
    const bool locations = table == QLatin1String("locations");
    const std::vector<TPlace> places = Places(pgTemplate);
    const QString copySql = QStringLiteral("COPY ") + Table(table) + QStringLiteral(" FROM STDIN");
    const QString progressText = QStringLiteral("Copying table '%1'...(%2)");
    qint64 rows = 0;
    bool fullPage = true;
    while (fullPage) {
        Status(progressText.arg(table, QString::number(rows)));
        // The row count can exceed count when that is out of date, hence the cap at 100.
        if (rows > 0 && count > 0) StepProgress(int(std::min<qint64>(100, rows * 100 / count)));
        CheckStop();
        // Each page is a new query that skips the rows already read, so the pages fit together
        // only while the project table stays unchanged.
        Statement st = FDb.DBMain.Prepare(QStringLiteral("SELECT * FROM ") +
                                          sqlite::QuoteIdentifier(table) +
                                          QStringLiteral(" LIMIT ?, ?"));
        // In SQLite's "LIMIT a, b" the first value is the offset and the second the number of
        // rows.
        st->Bind_Int64(1, rows);
        st->Bind_Int(2, FOptions.PageRows);
        ++FStats.PageReads;
        ++FStats.Tables[table].first;
        int pageRows = 0;
        int statementRows = 0;
        QByteArray data;
        // Empties the buffer even when the COPY failed and the user went on, so a failed batch is
        // not sent again with the next one. The statement is counted before it is tried.
        const auto send = [&] {
            ++FStats.CopyStatements;
            ++FStats.Tables[table].second;
            CopyOrAsk(copySql, data);
            data.clear();
            statementRows = 0;
        };
        while (st->Step() == ServerRow) {
            ++rows;
            ++pageRows;
            const int columns = st->Column_Count();
            // This table ignores its template: three fields are always written, from the first
            // three project columns in that order, so the server table must have exactly three.
            if (locations) {
                // id, EPSG code and the geometry as extended WKT, so it keeps its SRID.
                const QString id = st->Column_Str(0);
                AppendCopyValue(data, &id);
                data += '\t';
                const bool noEpsg = st->Column_IsNull(1);
                const QString epsg = st->Column_Str(1);
                AppendCopyValue(data, noEpsg ? nullptr : &epsg);
                data += '\t';
                if (st->Column_IsNull(2)) {
                    AppendCopyValue(data, nullptr);
                } else {
                    // EPSG 28992 with POINT(1 2) is sent as SRID=28992;POINT(1 2); without an EPSG
                    // code the bare text goes over.
                    const QString geometry =
                        (noEpsg ? QString() : QStringLiteral("SRID=%1;").arg(epsg)) +
                        st->Column_Str(2);
                    AppendCopyValue(data, &geometry);
                }
            } else {
                // The template decides the number of fields. Project columns beyond it are
                // ignored; with three places and two columns the third field is an empty text if
                // quoted, else NULL.
                for (size_t c = 0; c < places.size(); ++c) {
                    if (c > 0) data += '\t';
                    if (int(c) >= columns) {
                        // A place the project table has no column for.
                        const QString empty;
                        AppendCopyValue(data, places[c] == TPlace::Text ? &empty : nullptr);
                    } else if (st->Column_IsNull(int(c))) {
                        AppendCopyValue(data, nullptr);
                    } else {
                        const QString value = ColumnText(*st, int(c));
                        AppendCopyValue(data, &value);
                    }
                }
            }
            data += '\n';
            if (++statementRows == FOptions.StatementRows) {
                Status(progressText.arg(table, QString::number(rows)));
                if (count > 0) StepProgress(int(std::min<qint64>(100, rows * 100 / count)));
                send();
                CheckStop();
            }
        }
        // Sends the rest of the page. When the page ended exactly on a full batch nothing is left,
        // and no empty COPY goes out.
        if (statementRows > 0) send();
        // A short page is the last one. If the table's size is an exact multiple of PageRows, one
        // more read finds no rows and ends the loop.
        fullPage = pageRows == FOptions.PageRows;
    }
    StepProgress(0);
}

// Sends one INSERT per BatchRows rows and returns how many were sent, 0 for no rows. There is no
// savepoint, so an error ends the export. PostgreSQL allows 65535 parameters in a statement, so
// BatchRows times columns must stay within that: with the seven columns of grids, at most 9362
// rows.
int TPGServerExport::SendRows(const QString& prefix, int columns, const QList<QVariantList>& rows)
{
    int statements = 0;
    for (qsizetype first = 0; first < rows.size(); first += BatchRows) {
        QString sql = prefix;
        QVariantList values;
        const qsizetype last = std::min<qsizetype>(rows.size(), first + BatchRows);
        for (qsizetype r = first; r < last; ++r) {
            if (r > first) sql += QLatin1Char(',');
            sql += QLatin1Char('(');
            for (int c = 0; c < columns; ++c) {
                if (c > 0) sql += QLatin1Char(',');
                values << rows[r].value(c);
                // The value is added first, so the new size is its 1-based number: two rows of two
                // columns give ($1,$2),($3,$4).
                sql += QStringLiteral("$%1").arg(values.size());
            }
            sql += QLatin1Char(')');
        }
        FServer.Execute(sql, values);
        ++statements;
        CheckStop();
    }
    return statements;
}

void TPGServerExport::CopyLogTables()
{
    // The log table is optional in a project; without it the server's copy is left alone.
    if (!FDb.TableExists(QStringLiteral("SpeciesObservationsLog"))) return;
    Status(QStringLiteral("Copying log tables..."));
    FServer.Execute(QStringLiteral("DROP TABLE IF EXISTS ") +
                    Table(QStringLiteral("speciesobservationslog")));
    FServer.Execute(QStringLiteral("CREATE TABLE ") + Table(QStringLiteral("speciesobservationslog")) +
                    QStringLiteral(" (speciesobservationid INT4 PRIMARY KEY NOT NULL, "
                                   "datechanged DATE NOT NULL)"));
    QList<QVariantList> rows;
    Statement st = FDb.DBMain.Prepare(QStringLiteral("SELECT * FROM SpeciesObservationsLog"));
    while (st->Step() == ServerRow) {
        // The second column holds a Julian day; its time of day is dropped because the server
        // column is a DATE.
        const QDate changed = QDateFromDateTime(JulianDayToDate(st->Column_Double(1)));
        rows << QVariantList{st->Column_Int64(0), changed.toString(Qt::ISODate)};
    }
    FStats.LogStatements = SendRows(QStringLiteral("INSERT INTO ") +
                                        Table(QStringLiteral("speciesobservationslog")) +
                                        QStringLiteral(" (speciesobservationid, datechanged) VALUES "),
                                    2, rows);
}

// Takes the centroid of each located plot that lacks either code and writes both, so a code
// already present is replaced along with the missing one. The coordinates are used untransformed
// and must therefore be metres of the national grid.
void TPGServerExport::CompleteLocations()
{
    Status(QStringLiteral("Complete locations..."));
    const pg::Result located = FServer.Query(
        QStringLiteral("SELECT h.plotobservationid, ST_X(ST_Centroid(l.geom)), "
                       "ST_Y(ST_Centroid(l.geom)) FROM %1 h INNER JOIN %2 l ON l.id = h.gid "
                       "WHERE h.kmhok IS NULL OR h.uurhok IS NULL")
            .arg(Table(QStringLiteral("_headerdata")), Table(QStringLiteral("locations"))),
        {}, 100000000);
    QList<QVariantList> rows;
    const qsizetype n = located.Rows.size();
    for (qsizetype k = 0; k < n; ++k) {
        StepProgress(int(k * 100 / n));
        const QVariantList& row = located.Rows[k];
        if (row.value(1).isNull() || row.value(2).isNull()) continue;
        // Kilometres of the national grid.
        const int x = int(std::trunc(row.value(1).toString().toDouble() / 1000.0));
        // Whole kilometres by truncation: 463999 becomes 463, and -500 becomes 0, which the next
        // test discards.
        const int y = int(std::trunc(row.value(2).toString().toDouble() / 1000.0));
        // No code at 0 km, nor for a point off the national grid.
        if (x == 0 || y == 0 || std::abs(x) >= 1000 || std::abs(y) >= 1000) continue;
        const QString code = CoordinateConversion::RDToAtlasBlockCode(x, y, false);
        // The hour code is the first four characters of the kilometre code, so the two always
        // agree.
        rows << QVariantList{row.value(0).toLongLong(), code, code.left(4)};
    }
    if (!rows.isEmpty()) {
        // One statement per batch: the codes joined as rows of a VALUES list.
        for (qsizetype first = 0; first < rows.size(); first += BatchRows) {
            const QList<QVariantList> batch = rows.mid(first, BatchRows);
            QString values;
            QVariantList bound;
            for (const QVariantList& r : batch) {
                if (!values.isEmpty()) values += QLatin1Char(',');
                // A parameter inside VALUES has no column to take its type from and would be text,
                // which cannot be compared with a numeric id; hence the cast. The second row
                // becomes ($4::bigint,$5,$6).
                values += QStringLiteral("($%1::bigint,$%2,$%3)")
                              .arg(bound.size() + 1)
                              .arg(bound.size() + 2)
                              .arg(bound.size() + 3);
                // Adds the three values one by one. It must stay after the text above, which
                // numbers its places from the size before this step.
                bound << r;
            }
            FServer.Execute(QStringLiteral("UPDATE %1 AS h SET kmhok = v.code, uurhok = v.hour "
                                           "FROM (VALUES %2) AS v (id, code, hour) "
                                           "WHERE h.plotobservationid = v.id")
                                .arg(Table(QStringLiteral("_headerdata")), values),
                            bound);
            ++FStats.GridCodeStatements;
            CheckStop();
        }
    }
    StepProgress(0);
}

// Every statement has its own savepoint, so a failed one leaves the results of those before it in
// place, whether the user is warned or asked.
void TPGServerExport::RunStatements(const QStringList& statements, bool warnAndGoOn)
{
    for (const QString& statement : statements) {
        if (warnAndGoOn)
            ExecuteOrWarn(statement);
        else
            ExecuteOrAsk(statement);
        CheckStop();
    }
}

void TPGServerExport::BuildDenormalisedTables()
{
    Status(QStringLiteral("Building denormalised tables..."));
    const int field = FDb.GetFieldID(QStringLiteral("NAT2000GEB"), 0);
    // Without this field none of the scripts below is run, the second one included.
    if (field == -1) return;
    const int lookupTable = FDb.GetLookupTableID(field);
    const QStringList statements =
        Script(QStringLiteral("q_relevedata_nl"), FSchema, FOptions.Owner,
               {{QStringLiteral("[FIELDID_N2K]"), QString::number(field)},
                {QStringLiteral("[LOOKUPTABLEID_N2K]"), QString::number(lookupTable)}});
    RunStatements(statements, true);
    // Runs only when the target is the named database, compared exactly after trimming. The test
    // for an empty name keeps two unset names from counting as equal.
    if (!FOptions.LeveeDatabase.trimmed().isEmpty() &&
        FOptions.TargetDatabase.trimmed() == FOptions.LeveeDatabase.trimmed())
        RunStatements(Script(QStringLiteral("q_relevedata_nl_dijken"), FSchema, FOptions.Owner),
                      true);
}

// Makes one row per plot observation with a location text: its centroid, moved to metres, picks
// the kilometre cell that stands in for the exact place. All rows are gathered in memory before
// the first is sent.
void TPGServerExport::CopyGrids()
{
    const int dateField = FDb.GetFieldID(QStringLiteral("DATE"), 0);
    const int islandField = FDb.GetFieldID(QStringLiteral("ISLAND"), 0);
    // LIMIT 1 in the subqueries keeps it to one value per observation, even if several header
    // values exist. A field id of -1 is bound like any other, and a subquery without a match gives
    // NULL.
    Statement st = FDb.DBMain.Prepare(QStringLiteral(
        "SELECT po.ID, d.Name, p.LocationUncertainty, "
        "(SELECT COALESCE(h.ValueFloat, h.ValueInteger) FROM PlotObservationHeaderData h "
        "WHERE h.PlotObservationID = po.ID AND h.FieldID = ? AND h.Deleted IS NULL LIMIT 1), "
        "(SELECT h.ValueString FROM PlotObservationHeaderData h "
        "WHERE h.PlotObservationID = po.ID AND h.FieldID = ? AND h.Deleted IS NULL LIMIT 1), "
        "l.WKT FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
        "JOIN Datasets d ON d.ID = p.DatasetID JOIN Locations l ON l.ID = p.LocationID "
        "WHERE po.Deleted IS NULL AND l.WKT NOTNULL AND l.WKT <> '' ORDER BY po.ID"));
    st->Bind_Int(1, dateField);
    st->Bind_Int(2, islandField);
    QList<QVariantList> rows;
    while (st->Step() == ServerRow) {
        QVariant date;
        if (!st->Column_IsNull(3))
            date = QDateFromDateTime(JulianDayToDate(st->Column_Double(3))).toString(Qt::ISODate);
        double cx = 0, cy = 0, x = 0, y = 0;
        CoordinateConversion::WktCentroid(st->Column_Str(5), cx, cy);
        // Has to precede GridCellPolygon, whose cells of 1000 make sense in metres but not in
        // degrees.
        CoordinateConversion::TransformEPSG(4326, 3857, cx, cy, x, y);
        // The id is sent twice on purpose of the column list: once as gid and once as plotobsid.
        // The order here must follow that list.
        rows << QVariantList{st->Column_Int64(0),
                             st->Column_Int64(0),
                             st->Column_Str(1),
                             st->Column_IsNull(2) ? QVariant() : QVariant(st->Column_Int(2)),
                             date,
                             st->Column_IsNull(4) ? QVariant() : QVariant(st->Column_Str(4)),
                             QStringLiteral("SRID=3857;") + GridCellPolygon(x, y)};
    }
    Status(QStringLiteral("Copying table '%1'...(%2)").arg(QStringLiteral("grids")).arg(0));
    FStats.GridStatements =
        SendRows(QStringLiteral("INSERT INTO ") + Table(QStringLiteral("grids")) +
                     QStringLiteral(" (gid, plotobsid, dataset, precision, date, island, "
                                    "the_geom) VALUES "),
                 7, rows);
    StepProgress(0);
}

void TPGServerExport::BuildExpertTable()
{
    const int field = FDb.GetFieldID(QStringLiteral("_EXPERT_"), 0);
    // Returns before the DROP, so without the field an _expert table already on the server is not
    // touched.
    if (field == -1) return;
    Status(QStringLiteral("Building EXPERT table..."));
    FServer.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + Table(QStringLiteral("_expert")) +
                    QStringLiteral(" CASCADE"));
    FServer.Execute(QStringLiteral("CREATE TABLE ") + Table(QStringLiteral("_expert")) +
                    QStringLiteral(" (plotobservationid int8 NOT NULL, syntaxon varchar(255), "
                                   "CONSTRAINT _expert_pkey PRIMARY KEY (plotobservationid))"));
    Statement st = FDb.DBMain.Prepare(QStringLiteral(
        "SELECT PlotObservationID, ValueString FROM PlotObservationHeaderData "
        "WHERE FieldID = ? AND Deleted ISNULL ORDER BY 1"));
    st->Bind_Int(1, field);
    QList<QVariantList> rows;
    while (st->Step() == ServerRow) {
        const QString value = st->Column_Str(1);
        // A value of "~" is left out, so such an observation has no row at all. Of the remaining
        // values each observation may have just one, because the primary key would reject a second
        // and end the export.
        if (value == QLatin1String("~")) continue;
        rows << QVariantList{st->Column_Int64(0), value};
    }
    // No columns are named in this INSERT, so the values must keep the order of the CREATE TABLE
    // above.
    FStats.ExpertStatements = SendRows(
        QStringLiteral("INSERT INTO ") + Table(QStringLiteral("_expert")) + QStringLiteral(" VALUES "),
        2, rows);
}

// For owner "veg", the role veg gets all rights on the tables and veg_r may only read them. Both
// roles must already exist, because a failing GRANT ends the whole export. Without an owner no
// rights are given.
void TPGServerExport::GrantRights()
{
    const QString owner = FOptions.Owner.trimmed();
    if (owner.isEmpty()) return;
    const QString schema = pg::QuoteIdentifier(FSchema);
    const QString role = pg::QuoteIdentifier(owner);
    const QString reader = pg::QuoteIdentifier(owner + QStringLiteral("_r"));
    // Rights on the tables alone are not enough: PostgreSQL also requires USAGE on the schema to
    // reach them.
    FServer.Execute(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, role));
    FServer.Execute(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, reader));
    FServer.Execute(QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, role));
    FServer.Execute(
        QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, reader));
}

}  // namespace pgexport
