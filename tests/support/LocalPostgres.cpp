/*
 * Creates a throwaway PostgreSQL cluster, starts it, and fills it with the role, database,
 * extensions and SQL the options ask for. The constructor runs these steps in order: find the
 * programs, make the folder, run initdb, pick a port, start the server, then set up the database
 * over a superuser connection. A failure up to the server start ends in FSkipReason with FStarted
 * false. After that the server counts as started whatever happens, and a failing statement goes to
 * FSetupError instead. The destructor stops the server before the temporary folder is removed.
 */
#include "LocalPostgres.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVersionNumber>

namespace testsupport {

namespace {

// The folder of the newest installed server programs; empty when there is none.
QString FindBinFolder()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(version) + QStringLiteral("/bin");
        // Both programs must be there, so a folder left with only client programs is passed over.
        if (!QFile::exists(bin + QStringLiteral("/initdb")) ||
            !QFile::exists(bin + QStringLiteral("/pg_ctl")))
            continue;
        const QVersionNumber number = QVersionNumber::fromString(version);
        // Versions are compared as numbers: 15 beats 9.6, although "9.6" sorts after "15" as text.
        if (best.isEmpty() || number > bestVersion) {
            best = bin;
            bestVersion = number;
        }
    }
    return best;
}

int FreePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server to bind; 0 as a result means that none was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

QString RandomPassword()
{
    QString text;
    // The 32 characters match bounded(32), which gives 0 to 31. The look-alikes l, o, 0 and 1 are
    // left out, and nothing in the set needs quoting.
    for (int i = 0; i < 24; ++i)
        text += QLatin1Char("abcdefghijkmnpqrstuvwxyz23456789"[QRandomGenerator::global()->bounded(32)]);
    return text;
}

// A role or database name inside double quotes.
QString Quoted(const QString& name)
{
    // A quote inside a name is doubled: a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An SQL string constant, for places such as CREATE ROLE ... PASSWORD that take no query
// parameters. A single quote is doubled: it's becomes 'it''s'.
QString Literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

LocalPostgres::LocalPostgres() : LocalPostgres(Options{}) {}

LocalPostgres::LocalPostgres(Options options) : FOptions(std::move(options))
{
    FStarted = Start();
}

// "-w" waits until the server has gone, because FFolder deletes the data folder right after this
// body. An immediate stop skips the orderly shutdown, which is acceptable for data that is thrown
// away.
LocalPostgres::~LocalPostgres()
{
    // Also a server whose start was reported as failed may be running.
    if (FFolder && QFile::exists(FFolder->filePath(QStringLiteral("data/postmaster.pid"))))
        RunServerProgram(FBinFolder + QStringLiteral("/pg_ctl"),
                         {QStringLiteral("-D"), FFolder->filePath(QStringLiteral("data")),
                          QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                          QStringLiteral("stop")},
                         30000);
}

QString LocalPostgres::SocketFolder() const
{
    return FFolder ? FFolder->path() : QString();
}

// Needs FFolder to be set. Blocks until the program ends, and each way to fail leaves its own text
// in FSkipReason.
bool LocalPostgres::RunServerProgram(const QString& program, const QStringList& arguments,
                                     int timeoutMs)
{
    QProcess process;
    // readAll() below reads standard output, so error output has to be merged into it to reach
    // FSkipReason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A folder the postgres user can enter; the test's own working directory may be closed to that
    // user.
    process.setWorkingDirectory(FFolder->path());
    // The "--" ends runuser's own options, so that "-D" and the like reach the server program.
    if (FAsPostgresUser)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    else
        process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        FSkipReason = QStringLiteral("%1 cannot be started: %2").arg(program, process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process end before the QProcess object is destroyed.
        process.kill();
        process.waitForFinished(5000);
        FSkipReason = QStringLiteral("%1 did not finish in time").arg(program);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        FSkipReason = QStringLiteral("%1 failed: %2")
                          .arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool LocalPostgres::Start()
{
    FBinFolder = FindBinFolder();
    if (FBinFolder.isEmpty()) {
        FSkipReason = QStringLiteral(
            "No PostgreSQL server programs under /usr/lib/postgresql/*/bin (package postgresql)");
        return false;
    }
    FFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/rr-pg-XXXXXX"));
    if (!FFolder->isValid()) {
        FSkipReason = QStringLiteral("No temporary folder: ") + FFolder->errorString();
        return false;
    }
    // The server refuses to run as root: the folder goes to the postgres system user.
    if (geteuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (!user) {
            FSkipReason = QStringLiteral("Running as root without a postgres system user");
            return false;
        }
        // QTemporaryDir gives access to its owner only, so initdb could not create the data folder
        // here while root owns it.
        if (chown(QFile::encodeName(FFolder->path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            FSkipReason = QStringLiteral("The temporary folder cannot be handed to postgres");
            return false;
        }
        FAsPostgresUser = true;
    }
    // Made anew for each cluster and kept in memory, since later superuser connections need it
    // after the file has gone.
    FSuperPassword = RandomPassword();
    const QString passwordFile = FFolder->filePath(QStringLiteral("superuser.pw"));
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(FSuperPassword.toUtf8() + '\n') < 0) {
            FSkipReason = QStringLiteral("The password file cannot be written");
            return false;
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // The file was written by root and is readable by its owner only, so initdb, running as
    // postgres, needs to own it.
    if (FAsPostgresUser) {
        const passwd* user = getpwnam("postgres");
        if (chown(QFile::encodeName(passwordFile).constData(), user->pw_uid, user->pw_gid) != 0) {
            FSkipReason = QStringLiteral("The password file cannot be handed to postgres");
            return false;
        }
    }
    const QString data = FFolder->filePath(QStringLiteral("data"));
    // Password authentication is set for socket and TCP connections alike. The fixed encoding and
    // the C locale keep sorting and text handling the same on each machine, and "--no-sync" saves
    // time on data that need not survive a crash.
    if (!RunServerProgram(FBinFolder + QStringLiteral("/initdb"),
                          {QStringLiteral("-D"), data, QStringLiteral("-U"),
                           QStringLiteral("rr_superuser"), QStringLiteral("--pwfile"),
                           passwordFile, QStringLiteral("--auth=scram-sha-256"),
                           QStringLiteral("-E"), QStringLiteral("UTF8"),
                           QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                          120000))
        return false;
    QFile::remove(passwordFile);
    FPort = FreePort();
    if (FPort == 0) {
        FSkipReason = QStringLiteral("No free port on the loopback address");
        return false;
    }
    // "-k" puts the Unix socket in the temporary folder, where SuperuserParams() looks for it.
    // Turning fsync off trades crash safety for speed.
    const QString serverOptions =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
            .arg(FPort)
            .arg(FFolder->path());
    // pg_ctl gives up after 60 seconds, well before the 90 seconds allowed here, so it can report
    // its own failure instead of being killed.
    if (!RunServerProgram(FBinFolder + QStringLiteral("/pg_ctl"),
                          {QStringLiteral("-D"), data, QStringLiteral("-o"), serverOptions,
                           QStringLiteral("-l"), FFolder->filePath(QStringLiteral("server.log")),
                           QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                           QStringLiteral("start")},
                          90000)) {
        // pg_ctl says little about the cause; the server's own log does.
        FSkipReason += QStringLiteral("\n") + Log();
        return false;
    }
    FStarted = true;
    try {
        pg::Connection admin;
        admin.Open(SuperuserParams(QStringLiteral("postgres")));
        // The role comes first because CREATE DATABASE names it as the owner.
        admin.Execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2")
                          .arg(Quoted(FOptions.Role), Literal(FOptions.Password)));
        admin.Execute(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                          .arg(Quoted(FOptions.Database), Quoted(FOptions.Role)));
        admin.Close();
        // A missing extension skips Setup, whose SQL may depend on it. The result is still true
        // because the server is running.
        if (!MakeExtensions()) return true;
        for (const QString& sql : FOptions.Setup) ExecAsSuperuser(sql);
    } catch (const std::exception& e) {
        FSetupError = QStringLiteral("The test database cannot be made: ") + QString::fromUtf8(e.what());
        return true;  // started: the destructor stops it
    }
    return true;
}

// Works through the list in order and stops at the first extension the server lacks; those before
// it stay installed, but the search path is then left unchanged. A failing statement throws and is
// caught in Start().
bool LocalPostgres::MakeExtensions()
{
    if (FOptions.Extensions.isEmpty()) return true;
    pg::Connection admin;
    admin.Open(SuperuserParams(FOptions.Database));
    QStringList path{QStringLiteral("\"$user\""), QStringLiteral("public")};
    for (const QString& extension : FOptions.Extensions) {
        const pg::Result available = admin.Query(
            QStringLiteral("SELECT count(*) FROM pg_available_extensions WHERE name = $1"),
            {extension});
        if (available.Rows.value(0).value(0).toInt() == 0) {
            FMissingExtension = extension;
            FSkipReason = QStringLiteral("The PostgreSQL server has no extension %1 (for postgis: "
                                         "Debian package postgresql-15-postgis-3)")
                              .arg(extension);
            return false;
        }
        admin.Execute(QStringLiteral("CREATE SCHEMA %1").arg(Quoted(extension)));
        // The superuser owns the schema, so without this grant the test role could not use what is
        // in it.
        admin.Execute(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO PUBLIC").arg(Quoted(extension)));
        admin.Execute(QStringLiteral("CREATE EXTENSION %1 SCHEMA %1").arg(Quoted(extension)));
        path << Quoted(extension);
    }
    // For the single extension postgis the path becomes "$user", public, "postgis". The setting
    // applies to sessions opened afterwards, not to this one.
    admin.Execute(QStringLiteral("ALTER DATABASE %1 SET search_path = %2")
                      .arg(Quoted(FOptions.Database), path.join(QStringLiteral(", "))));
    return true;
}

pg::ConnectionParams LocalPostgres::SuperuserParams(const QString& database) const
{
    pg::ConnectionParams params;
    // A host that is a folder path makes libpq connect through the Unix socket in that folder.
    params.Host = FFolder->path();
    params.Port = FPort;
    params.Database = database;
    params.User = QStringLiteral("rr_superuser");
    params.Password = FSuperPassword;
    params.SslMode = QStringLiteral("disable");
    params.ConnectTimeoutSeconds = 10;
    return params;
}

void LocalPostgres::ExecAsSuperuser(const QString& sql) const
{
    // A new connection per call, so the statement sees the search path set by MakeExtensions(),
    // and session settings do not carry over to the next call. Errors reach the caller as
    // exceptions.
    pg::Connection admin;
    admin.Open(SuperuserParams(FOptions.Database));
    admin.Execute(sql);
}

pg::ConnectionParams LocalPostgres::Params() const
{
    pg::ConnectionParams params;
    params.Host = Host();
    params.Port = FPort;
    params.Database = FOptions.Database;
    params.User = FOptions.Role;
    params.Password = FOptions.Password;
    params.SslMode = QStringLiteral("disable");
    params.ConnectTimeoutSeconds = 10;
    return params;
}

QString LocalPostgres::ConnectionString() const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 sslmode=disable")
        .arg(Host())
        .arg(FPort)
        .arg(FOptions.Database, FOptions.Role, FOptions.Password);
}

QString LocalPostgres::Log() const
{
    // Without a folder the file name is empty and the open fails, so the result is an empty text,
    // just as when the server has not written a log yet.
    QFile file(FFolder ? FFolder->filePath(QStringLiteral("server.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

}  // namespace testsupport
