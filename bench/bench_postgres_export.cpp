// Sending header-data rows to a PostgreSQL server, 10,000 rows a statement: multi-row INSERT
// statements built as SQL text (values as quoted literals, as the row templates of the master
// table make them), multi-row INSERT with every value bound as a parameter, and COPY of the
// same rows in COPY's text format, as the server export sends them. The server is a cluster of
// its own in a temporary folder. Rows per run: 20,000 by default, 1,000,000 with
// RR_BENCH_FULL=1, or RR_BENCH_ROWS. The counter "rows_per_s" (on the wall clock: the server
// does its part in its own process) compares them.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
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
    if (rows > 0) return rows;
    return std::getenv("RR_BENCH_FULL") ? 1000000 : 20000;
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

// Sends the rows in statements of pgexport::StatementRows rows in one transaction, each batch
// of rows [first, last) through send, into a table prepared anew for every iteration.
template <typename Send>
void SendInBatches(benchmark::State& state, Send send)
{
    pg::Connection connection;
    if (!Open(state, connection)) return;
    const int rows = RowCount();
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(connection);
        state.ResumeTiming();
        connection.Execute("BEGIN");
        for (int first = 0; first < rows; first += pgexport::StatementRows)
            send(connection, first, std::min(rows, first + pgexport::StatementRows));
        connection.Execute("COMMIT");
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MultiRowInsert(benchmark::State& state)
{
    SendInBatches(state, [](pg::Connection& connection, int first, int last) {
        QString sql = QStringLiteral("INSERT INTO bench_rows VALUES ");
        for (int i = first; i < last; ++i) {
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
    });
}

void BM_BoundMultiRowInsert(benchmark::State& state)
{
    SendInBatches(state, [](pg::Connection& connection, int first, int last) {
        QString sql = QStringLiteral("INSERT INTO bench_rows VALUES ");
        QVariantList values;
        for (int i = first; i < last; ++i) {
            const Value v = RowValue(i);
            if (i > first) sql += QLatin1Char(',');
            const qsizetype n = values.size();
            sql += QStringLiteral("($%1,$%2,$%3,$%4,$%5,NULL)")
                       .arg(n + 1)
                       .arg(n + 2)
                       .arg(n + 3)
                       .arg(n + 4)
                       .arg(n + 5);
            values << v.Id << v.Id / 20 << i % 40 << v.Text << QString::number(v.Number, 'g', 17);
        }
        connection.Execute(sql, values);
    });
}

void BM_Copy(benchmark::State& state)
{
    SendInBatches(state, [](pg::Connection& connection, int first, int last) {
        QByteArray data;
        for (int i = first; i < last; ++i) {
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
    });
}

}  // namespace

BENCHMARK(BM_MultiRowInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BoundMultiRowInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
