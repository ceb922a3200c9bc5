#include "PlannerStatistics.h"

#include <QStringList>
#include <algorithm>
#include <map>

#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"

namespace PlannerStatistics {

namespace {

// Rows read per index by Update: enough for plans, little even for millions of rows.
constexpr int AnalysisLimit = 1000;
// Tables whose size differs from their statistics by less are left as they are.
constexpr qint64 Slack = 1000;

void Take(TDISQLite3Database& db)
{
    try {
        db.Execute(QStringLiteral("PRAGMA analysis_limit = %1").arg(AnalysisLimit));
        db.Execute(QStringLiteral("ANALYZE main"));
    } catch (const std::exception&) {
    }
    try {
        db.Execute(QStringLiteral("PRAGMA analysis_limit = 0"));
    } catch (const std::exception&) {
    }
}

}  // namespace

void Update(TDISQLite3Database& db)
{
    if (db.Connected() && !db.InTransaction()) Take(db);
}

void UpdateBeforeCommit(TDISQLite3Database& db)
{
    if (db.Connected() && db.InTransaction()) Take(db);
}

bool Stale(TDISQLite3Database& db)
{
    if (!db.Connected()) return false;
    // The rows each table had when last analysed: the first number of its statistics.
    std::map<QString, qint64> analysed;
    if (sqlite::SchemaObjectExists(db, QStringLiteral("table"), QStringLiteral("sqlite_stat1"))) {
        auto st = db.Prepare(QStringLiteral("SELECT lower(tbl), stat FROM sqlite_stat1"));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 rows = st->Column_Str(1).section(QLatin1Char(' '), 0, 0).toLongLong();
            qint64& known = analysed[st->Column_Str(0)];
            known = std::max(known, rows);
        }
    }
    QStringList tables;
    {
        auto st = db.Prepare(QStringLiteral(
            "SELECT DISTINCT m.tbl_name FROM sqlite_master m JOIN sqlite_master t "
            "ON t.type = 'table' AND t.name = m.tbl_name "
            "WHERE m.type = 'index' AND m.tbl_name NOT LIKE 'sqlite!_%' ESCAPE '!'"));
        while (st->Step() == TDISQLite3Statement::StepRow) tables << st->Column_Str(0);
    }
    for (const QString& table : tables) {
        qint64 rows = 0;
        try {
            // The names come from the schema itself.
            auto st = db.Prepare(QStringLiteral("SELECT max(rowid) - min(rowid) + 1 FROM %1")
                                     .arg(sqlite::QuoteIdentifier(table)));
            if (st->Step() == TDISQLite3Statement::StepRow) rows = st->Column_Int64(0);
        } catch (const std::exception&) {
            continue;  // a table without row ids
        }
        const auto known = analysed.find(table.toLower());
        if (known == analysed.end()) {
            if (rows > 0) return true;
            continue;
        }
        if (rows > 2 * known->second + Slack || 2 * rows + Slack < known->second) return true;
    }
    return false;
}

}  // namespace PlannerStatistics
