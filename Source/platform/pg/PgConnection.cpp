/*
 * Wraps one libpq connection and turns its C results into Qt values. Open hands the parameters to
 * libpq as parallel key and value arrays and stores the handle once the server has accepted it;
 * Query, CopyIn and, through Execute, InTransaction all work on that handle and throw when it is
 * null. Results sit in smart pointers, so they are freed on the error paths too. Calls block until
 * the server answers, and libpq allows one running command per connection, so a connection must
 * not be used from two threads at once.
 */
#include "PgConnection.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <vector>

namespace pg {

namespace {

QString Trimmed(const char* text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

}  // namespace

QString QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // The name a"b becomes "a""b". Quoting also keeps upper case, which PostgreSQL folds to lower
    // case in a bare name.
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ConnectionParams::Description() const
{
    QStringList parts{QStringLiteral("host=") + Host, QStringLiteral("port=") + QString::number(Port),
                      QStringLiteral("dbname=") + Database, QStringLiteral("user=") + User,
                      QStringLiteral("sslmode=") + SslMode};
    if (!SslRootCert.isEmpty()) parts << QStringLiteral("sslrootcert=") + SslRootCert;
    return parts.join(QLatin1Char(' '));
}

Connection::~Connection()
{
    Close();
}

void Connection::Close()
{
    if (FConn) PQfinish(FConn);
    // Close runs again from Open and from the destructor; the null pointer makes the repeat
    // harmless and is what IsOpen tests.
    FConn = nullptr;
}

void Connection::Open(const ConnectionParams& params)
{
    Close();
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    auto add = [&](const char* key, const QString& value) {
        // An empty value is left out rather than sent, so libpq applies its own default for that
        // keyword.
        if (value.isEmpty()) return;
        keys.emplace_back(key);
        values.push_back(value.toUtf8());
    };
    add("host", params.Host);
    add("port", QString::number(params.Port));
    add("dbname", params.Database);
    add("user", params.User);
    add("password", params.Password);
    add("sslmode", params.SslMode);
    add("sslrootcert", params.SslRootCert);
    add("connect_timeout", QString::number(params.ConnectTimeoutSeconds));
    add("client_encoding", QStringLiteral("UTF8"));
    add("application_name", QStringLiteral("Reridure3"));
    // No password file or service file of the user's stands in for what is given here.
    add("passfile", QStringLiteral("/dev/null"));
    if (!params.Schema.isEmpty()) {
        QString schema = params.Schema;
        schema.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(' '), QStringLiteral("\\ "));
        add("options", QStringLiteral("-csearch_path=") + schema);
    }
    // Only an IPv4 address of the host is tried; the host name stays for the certificate check.
    if (params.IPv4Only && !params.Host.isEmpty() && !params.Host.startsWith(QLatin1Char('/'))) {
        for (const QHostAddress& address : QHostInfo::fromName(params.Host).addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                add("hostaddr", address.toString());
                break;
            }
    }
    std::vector<const char*> keyPointers;
    std::vector<const char*> valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Raw pointers into keys and values: both vectors must stay alive and unchanged until
        // PQconnectdbParams returns.
        keyPointers.push_back(keys[i].constData());
        valuePointers.push_back(values[i].constData());
    }
    // libpq has no count argument here and stops at the null keyword.
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);
    // The last argument, 0, keeps libpq from expanding a database name that looks like a
    // connection string; it is taken as a plain name.
    PGconn* conn = PQconnectdbParams(keyPointers.data(), valuePointers.data(), 0);
    if (!conn) throw Error(QStringLiteral("Out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        // A failed attempt still returns an object that owns the message and must be freed, so the
        // text is copied before PQfinish. FConn stays null then, since Open closed the former
        // connection at its start.
        const QString message = Trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw Error(message);
    }
    FConn = conn;
}

Result Connection::Query(const QString& sql, const QVariantList& values, int maxRows)
{
    if (!FConn) throw Error(QStringLiteral("Not connected to the database server"));
    std::vector<QByteArray> texts;
    texts.reserve(size_t(values.size()));
    std::vector<const char*> pointers;
    for (const QVariant& value : values) {
        if (value.isNull()) {
            texts.emplace_back();
            // A null pointer is how libpq is told NULL; an empty text has a valid pointer and
            // arrives as ''. The entry added to texts merely keeps both lists in step.
            pointers.push_back(nullptr);
            continue;
        }
        texts.push_back(value.typeId() == QMetaType::Bool
                            ? QByteArray(value.toBool() ? "true" : "false")
                            : value.toString().toUtf8());
        pointers.push_back(texts.back().constData());
    }
    const QByteArray statement = sql.toUtf8();
    // No parameter types are given, so the server infers them from the statement, and the final 0
    // asks for text results. This call accepts a single statement, not several separated by
    // semicolons.
    PGresult* raw = PQexecParams(FConn, statement.constData(), int(pointers.size()), nullptr,
                                 pointers.data(), nullptr, nullptr, 0);
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(raw, PQclear);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString message =
            raw ? Trimmed(PQresultErrorMessage(raw)) : Trimmed(PQerrorMessage(FConn));
        throw Error(message.isEmpty() ? Trimmed(PQerrorMessage(FConn)) : message);
    }
    Result rows;
    if (status != PGRES_TUPLES_OK) return rows;
    const int columns = PQnfields(raw);
    const int count = PQntuples(raw);
    // libpq has already received the whole result here: the limit spares the conversion into Qt
    // values, not the transfer.
    if (count > maxRows)
        throw Error(QStringLiteral("The query gave more than %1 rows").arg(maxRows));
    for (int c = 0; c < columns; ++c) rows.Columns << QString::fromUtf8(PQfname(raw, c));
    rows.Rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << (PQgetisnull(raw, r, c) ? QVariant()
                                            : QVariant(QString::fromUtf8(PQgetvalue(raw, r, c),
                                                                         PQgetlength(raw, r, c))));
        rows.Rows << row;
    }
    return rows;
}

qint64 Connection::CopyIn(const QString& copySql, const QByteArray& data)
{
    if (!FConn) throw Error(QStringLiteral("Not connected to the database server"));
    const QByteArray statement = copySql.toUtf8();
    {
        // The block frees this first result before the data is sent; it merely says that the
        // server is ready for input.
        std::unique_ptr<PGresult, void (*)(PGresult*)> start(PQexec(FConn, statement.constData()),
                                                             PQclear);
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
            const QString message = start ? Trimmed(PQresultErrorMessage(start.get()))
                                          : Trimmed(PQerrorMessage(FConn));
            throw Error(message.isEmpty() ? Trimmed(PQerrorMessage(FConn)) : message);
        }
    }
    const bool sent = data.isEmpty() || PQputCopyData(FConn, data.constData(), int(data.size())) == 1;
    // With an error text instead of null the server is told to fail the COPY, so a partly sent
    // input stores no rows.
    const bool ended = PQputCopyEnd(FConn, sent ? nullptr : "the data could not be sent") == 1;
    // Every result of the statement is read, so the connection is ready for the next one.
    QString message;
    qint64 rows = 0;
    while (PGresult* raw = PQgetResult(FConn)) {
        std::unique_ptr<PGresult, void (*)(PGresult*)> result(raw, PQclear);
        if (PQresultStatus(raw) == PGRES_COMMAND_OK)
            rows = QByteArray(PQcmdTuples(raw)).toLongLong();
        else if (message.isEmpty())
            message = Trimmed(PQresultErrorMessage(raw));
    }
    // The server's own message is preferred, as it names the refused row; the connection's message
    // covers failures that gave no result.
    if (!sent || !ended || !message.isEmpty())
        throw Error(message.isEmpty() ? Trimmed(PQerrorMessage(FConn)) : message);
    return rows;
}

void Connection::InTransaction(const std::function<void()>& work)
{
    Execute(QStringLiteral("BEGIN"));
    try {
        work();
        // COMMIT is inside the try, so a commit the server refuses takes the same way out as an
        // exception from work. Calls must not be nested: PostgreSQL has one transaction per
        // connection, and the inner COMMIT would end the outer one.
        Execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            Execute(QStringLiteral("ROLLBACK"));
        } catch (const Error&) {
            // The connection is gone; the server dropped the transaction with it.
        }
        throw;
    }
}

}  // namespace pg
