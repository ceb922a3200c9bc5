#pragma once
// A PostgreSQL connection over libpq: opened from named parameters (never from one text with
// the password in it), queries with values bound as parameters, results read as text. Every
// failure raises pg::Error with the server's or libpq's message, which never holds the
// password.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

struct pg_conn;

namespace pg {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// "name" with embedded double quotes doubled: a schema, table or role name as one identifier.
QString QuoteIdentifier(const QString& name);

struct ConnectionParams {
    QString Host;      // a name, an address, or a folder of the server's Unix socket
    int Port = 5432;
    QString Database;
    QString User;
    QString Password;
    // "verify-full" checks the server's certificate and its name against the host.
    QString SslMode = QStringLiteral("verify-full");
    QString SslRootCert;  // the trusted certificate authorities; empty: libpq's default
    QString Schema;       // the search path; empty: the server's default
    bool IPv4Only = false;
    int ConnectTimeoutSeconds = 30;

    // The parameters as "key=value" pairs for messages and logs: the password is left out.
    QString Description() const;
};

// The rows of a query, every value as text; a NULL is a null QVariant.
struct Result {
    QStringList Columns;
    QList<QVariantList> Rows;

    int ColumnIndex(const QString& name) const { return int(Columns.indexOf(name)); }
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Closes an open connection first; throws Error with the server's message.
    void Open(const ConnectionParams& params);
    void Close();
    bool IsOpen() const { return FConn != nullptr; }

    // The statement with $1, $2, ... bound to the values in their order (a null QVariant
    // binds NULL); rows of a SELECT, empty for other statements. At most maxRows rows are
    // kept: a result of more raises Error.
    Result Query(const QString& sql, const QVariantList& values = {}, int maxRows = 1000000);
    void Execute(const QString& sql, const QVariantList& values = {}) { Query(sql, values); }
    // Runs a "COPY ... FROM STDIN" statement and sends data (rows in COPY's text format) as its
    // input; returns the number of rows the server took. A refused row raises Error with the
    // server's message (the server then copies none of them).
    qint64 CopyIn(const QString& copySql, const QByteArray& data);
    // Runs work between BEGIN and COMMIT. Whatever work throws rolls the transaction back and
    // goes on to the caller (a lost connection has dropped the transaction already).
    void InTransaction(const std::function<void()>& work);

private:
    pg_conn* FConn = nullptr;
};

}  // namespace pg
