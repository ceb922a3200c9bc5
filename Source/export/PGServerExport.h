#pragma once
// The whole open project database copied into one schema of a PostgreSQL server: every table
// of the schema dropped and made again from the server definitions of the administration
// database's master table, the rows copied page by page with COPY (values travel as data, never
// as SQL text), then the server-side follow-up steps (change log, expert table, grid cells,
// reporting tables, rights). Everything happens in one server transaction, so a stop or a
// failure leaves the schema exactly as it was before.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class TmodDb;
class TDISQLite3Statement;

namespace pg {
class Connection;
}

namespace pgexport {

inline const QString ReadyMessage = QStringLiteral("Ready");
inline const QString StoppedMessage =
    QStringLiteral("Export stopped: the schema is left as it was before.");
inline const QString CustodianMessage =
    QStringLiteral("Not all datasets are assigned to a custodian");
inline const QString DefaultSchema = QStringLiteral("public");
// The project database whose name (upper case) marks the grid-cell database.
inline const QString GridCellDatabase = QStringLiteral("CACTUS");

constexpr int PageRows = 100000;      // rows read from the project database at a time
constexpr int StatementRows = 10000;  // rows per COPY statement
constexpr int BatchRows = 1000;       // rows per statement of the follow-up steps

struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int)> TablesProgress;  // percent of the tables
    std::function<void(int)> StepProgress;    // percent within one table or step
    std::function<bool()> Stopped;            // the user pressed Stop
};

struct TOptions {
    QString Schema;  // empty: DefaultSchema; used exactly as given (a quoted identifier)
    QString Owner;   // the role that gets all rights; Owner + "_r" gets read rights; empty: none
    bool GridCellDb = false;
    // The reporting tables of the levee plots are made only when the target database's name
    // equals this one (a setting); empty: never.
    QString TargetDatabase;
    QString LeveeDatabase;
    int PageRows = pgexport::PageRows;
    int StatementRows = pgexport::StatementRows;
};

// What was sent, for the progress texts and for checking.
struct TStats {
    int PageReads = 0;       // pages read from the project database
    int CopyStatements = 0;  // COPY statements of the table copy
    int LogStatements = 0;   // INSERT statements of the change log
    int ExpertStatements = 0;
    int GridStatements = 0;
    int GridCodeStatements = 0;
    // Per table copied: pages read and COPY statements sent.
    std::map<QString, std::pair<int, int>> Tables;
};

// Refused: nothing was sent (the datasets lack custodians).
enum class TOutcome { Ready, Stopped, Failed, Refused };

// A table definition of the master table with the schema in front of the table name.
QString TableDefinition(const QString& definition, const QString& schema);
// An index definition with the schema and "_" in front of the index name and the schema in
// front of the table name.
QString IndexDefinition(const QString& definition, const QString& schema);
// The table and the plain columns an index definition names; nothing when it indexes an
// expression or cannot be read.
struct TIndexTarget {
    QString Table;
    QStringList Columns;
};
std::optional<TIndexTarget> IndexTarget(const QString& definition);
// One value in COPY's text format: \N for NULL, backslash, tab, line breaks escaped.
void AppendCopyValue(QByteArray& line, const QString* value);
// The 1 km cell (EPSG 3857) whose lower left corner lies one cell west of the cell that holds
// (x, y): x0 = 1000 * floor(x / 1000) - 1000, y0 = 1000 * floor(y / 1000); as WKT.
QString GridCellPolygon(double x, double y);
// The statements of a named server script, one per entry, with "_SCHEMA_", "_OWNER_" and
// "_OWNER_R_" replaced by the quoted identifiers and each further token of values by its text,
// all in one pass: a name that holds a token stays the name it is. Unknown names raise
// std::runtime_error.
QStringList Script(const QString& name, const QString& schema, const QString& owner,
                   const std::map<QString, QString>& values = {});

class TPGServerExport {
public:
    TPGServerExport(TmodDb& db, pg::Connection& server, TFeedback feedback = {});

    // Runs the whole export; every message goes through the dialogs seam ("Ready" only when
    // everything was committed).
    TOutcome ExportDatabase(const TOptions& options);
    const TStats& Stats() const { return FStats; }

private:
    struct StopRequested {};

    // One statement in its own savepoint; on an error the user chooses to go on (true) or to
    // stop (StopRequested). In the maintainer mode the statement goes to the clipboard.
    bool ExecuteOrAsk(const QString& sql, const QVariantList& values = {});
    bool CopyOrAsk(const QString& copySql, const QByteArray& data);
    // One statement in its own savepoint; on an error the warning "message + line break +
    // the statement on one line", and the export goes on.
    void ExecuteOrWarn(const QString& sql);
    // Runs send() in its own savepoint: on a server error the savepoint is rolled back (the
    // transaction goes on) and the server's message returned.
    std::optional<QString> InSavepoint(const std::function<void()>& send);
    bool Ask(const QString& message, const QString& sql);
    void CheckStop();
    QString Table(const QString& name) const;
    // True unless the index names a column its server table does not have.
    bool ServerHasIndexColumns(const QString& definition);

    void CopyTable(const QString& table, const QString& pgTemplate, quint32 count);
    void CopyLogTables();
    void CompleteLocations();
    void BuildDenormalisedTables();
    // The statements one by one, each warned about and passed over (warnAndGoOn) or asked
    // about (ExecuteOrAsk) when it fails.
    void RunStatements(const QStringList& statements, bool warnAndGoOn);
    void CopyGrids();
    void BuildExpertTable();
    void GrantRights();
    // Sends "prefix + rows" with the rows' values bound, BatchRows rows a statement.
    int SendRows(const QString& prefix, int columns, const QList<QVariantList>& rows);

    void Status(const QString& text) const;
    void StepProgress(int percent) const;

    TmodDb& FDb;
    pg::Connection& FServer;
    TFeedback FFeedback;
    TOptions FOptions;
    QString FSchema;
    TStats FStats;
};

}  // namespace pgexport
