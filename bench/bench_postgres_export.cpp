// Sending header-data rows to a PostgreSQL server: multi-row INSERT statements of 10,000 rows
// built as SQL text (values as quoted literals) against COPY of the same rows in COPY's text
// format, as the server export sends them. The server is a cluster of its own in a temporary
// folder. Rows per run: 20,000 by default, RR_BENCH_ROWS to change it (1000000 for the full
// size). The counter "rows_per_s" compares the two.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <memory>

#include "export/PGServerExport.h"
#include "platform/pg/PgConnection.h"
#include "support/LocalPostgres.h"

namespace {

int RowCount()
{
    const char* text = std::getenv("RR_BENCH_ROWS");
    const int rows = text ? std::atoi(text) : 0;
    return rows > 0 ? rows : 20000;
}

testsupport::LocalPostgres& Server()
{
    static testsupport::LocalPostgres server;
    return server;
}

struct Value {
    qint64 Id;
    QString Text;
    double Number;
};

Value RowValue(int i)
{
    return {i + 1, QStringLiteral("value %1 with a 'quote'").arg(i % 977), (i % 1000) / 7.0};
}

void Prepare(pg::Connection& connection)
{
    connection.Execute("DROP TABLE IF EXISTS bench_rows");
    connection.Execute("CREATE TABLE bench_rows (id bigint primary key, plotobservationid bigint, "
                       "fieldid integer, valuestring text, valuefloat double precision, "
                       "deleted integer)");
}

bool Open(benchmark::State& state, pg::Connection& connection)
{
    if (!Server().Started() || !Server().SetupError().isEmpty()) {
        state.SkipWithError(("No local PostgreSQL server: " + Server().SkipReason() +
                             Server().SetupError())
                                .toStdString()
                                .c_str());
        return false;
    }
    connection.Open(Server().Params());
    return true;
}

void BM_MultiRowInsert(benchmark::State& state)
{
    pg::Connection connection;
    if (!Open(state, connection)) return;
    const int rows = RowCount();
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(connection);
        state.ResumeTiming();
        connection.Execute("BEGIN");
        for (int first = 0; first < rows; first += pgexport::StatementRows) {
            QString sql = QStringLiteral("INSERT INTO bench_rows VALUES ");
            for (int i = first; i < std::min(rows, first + pgexport::StatementRows); ++i) {
                const Value v = RowValue(i);
                QString text = v.Text;
                text.replace(QLatin1Char('\''), QStringLiteral("''"));
                if (i > first) sql += QLatin1Char(',');
                sql += QStringLiteral("(%1,%2,%3,'%4',%5,NULL)")
                           .arg(v.Id)
                           .arg(v.Id / 20)
                           .arg(i % 40)
                           .arg(text)
                           .arg(QString::number(v.Number, 'g', 17));
            }
            connection.Execute(sql);
        }
        connection.Execute("COMMIT");
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Copy(benchmark::State& state)
{
    pg::Connection connection;
    if (!Open(state, connection)) return;
    const int rows = RowCount();
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(connection);
        state.ResumeTiming();
        connection.Execute("BEGIN");
        for (int first = 0; first < rows; first += pgexport::StatementRows) {
            QByteArray data;
            for (int i = first; i < std::min(rows, first + pgexport::StatementRows); ++i) {
                const Value v = RowValue(i);
                const QString cells[] = {QString::number(v.Id), QString::number(v.Id / 20),
                                         QString::number(i % 40), v.Text,
                                         QString::number(v.Number, 'g', 17)};
                for (const QString& cell : cells) {
                    pgexport::AppendCopyValue(data, &cell);
                    data += '\t';
                }
                pgexport::AppendCopyValue(data, nullptr);
                data += '\n';
            }
            connection.CopyIn("COPY bench_rows FROM STDIN", data);
        }
        connection.Execute("COMMIT");
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_MultiRowInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
