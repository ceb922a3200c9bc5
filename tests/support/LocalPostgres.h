#pragma once
// A PostgreSQL server of its own for tests: a new cluster (initdb) in a temporary folder,
// started with pg_ctl on a free port of the loopback address and a Unix socket in that
// folder, with one database and one login role with a password; stopped and removed when the
// object goes, also after a failed test. Run as root (as CI does), the cluster belongs to the
// "postgres" system user and its programs run as that user. Where the server cannot start,
// Started() is false and SkipReason() says why (for GTEST_SKIP).

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/pg/PgConnection.h"

class QTemporaryDir;

namespace testsupport {

class LocalPostgres {
public:
    struct Options {
        QString Database = QStringLiteral("rrtest");
        QString Role = QStringLiteral("rrtester");
        QString Password = QStringLiteral("Tst-pw_7431");
        // Extensions made by the superuser in the new database before Setup runs, each in a
        // schema of its own name that is on the database's search path after "public" (so a
        // test may drop "public" and keep them). One the server lacks is no fault: the server
        // runs, and MissingExtension() names it for GTEST_SKIP.
        QStringList Extensions;
        // SQL run as the superuser in the new database after it is made (schemas, tables).
        QStringList Setup;
    };

    LocalPostgres();
    explicit LocalPostgres(Options options);
    ~LocalPostgres();
    LocalPostgres(const LocalPostgres&) = delete;
    LocalPostgres& operator=(const LocalPostgres&) = delete;

    bool Started() const { return FStarted; }
    const QString& SkipReason() const { return FSkipReason; }
    // Started, but the role, the database or the set-up SQL failed: a fault, not a skip.
    const QString& SetupError() const { return FSetupError; }
    // The first extension of Options::Extensions the server has not got; empty when all are
    // there. SkipReason() then says which Debian package brings it.
    const QString& MissingExtension() const { return FMissingExtension; }

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return FPort; }
    // The folder of the server's Unix socket.
    QString SocketFolder() const;
    const QString& Database() const { return FOptions.Database; }
    const QString& Role() const { return FOptions.Role; }
    const QString& Password() const { return FOptions.Password; }
    // The test role's connection over TCP without SSL (the server has no certificate).
    pg::ConnectionParams Params() const;
    // The same as a libpq connection string.
    QString ConnectionString() const;
    // Runs SQL as the superuser in the test database.
    void ExecAsSuperuser(const QString& sql) const;
    // The server's log so far (for failure messages).
    QString Log() const;

private:
    bool Start();
    // Runs a server program (as the postgres user when running as root); false with the
    // reason in FSkipReason when it fails.
    bool RunServerProgram(const QString& program, const QStringList& arguments, int timeoutMs);
    pg::ConnectionParams SuperuserParams(const QString& database) const;
    // False with FMissingExtension set when the server lacks one of Options::Extensions.
    bool MakeExtensions();

    Options FOptions;
    std::unique_ptr<QTemporaryDir> FFolder;
    QString FBinFolder;
    QString FSuperPassword;
    int FPort = 0;
    bool FStarted = false;
    bool FAsPostgresUser = false;
    QString FSkipReason;
    QString FSetupError;
    QString FMissingExtension;
};

}  // namespace testsupport
