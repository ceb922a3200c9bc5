/*
 * Reads a small text over HTTP, picks the newest version out of it and compares that with the
 * running one. NewVersionAvailable drives the rest: VersionOf finds the version line and
 * CompareVersions decides the order, both through VersionParts, whose empty list means unreadable.
 * The address and current version have to be set before the check, since without them the answer
 * is false.
 */
#include "WebUpdate.h"

#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>

#include "platform/net/HttpClient.h"

namespace {

// Up to four dotted numbers of at most nine digits each.
const QRegularExpression VersionPattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));

QList<qint64> VersionParts(const QString& version)
{
    QList<qint64> parts;
    if (!VersionPattern.match(version).hasMatch()) return parts;
    for (const QString& part : version.split(QLatin1Char('.'))) parts << part.toLongLong();
    return parts;
}

}  // namespace

void TWebUpdate::SetProxy(const QString& server, int port)
{
    FProxyServer = server;
    FProxyPort = port;
}

QString TWebUpdate::VersionOf(const QByteArray& info)
{
    if (info.size() > MaxInfoSize) return {};
    const QString text = QString::fromUtf8(info);
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('[')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        if (line.left(equals).trimmed().compare(QLatin1String("Version"), Qt::CaseInsensitive) != 0)
            continue;
        const QString version = line.mid(equals + 1).trimmed();
        // The first Version line decides: if its value is unreadable, the search ends empty and
        // later lines are not tried.
        return VersionParts(version).isEmpty() ? QString() : version;
    }
    return {};
}

int TWebUpdate::CompareVersions(const QString& a, const QString& b)
{
    const QList<qint64> left = VersionParts(a.trimmed());
    const QList<qint64> right = VersionParts(b.trimmed());
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        const qint64 l = left.value(i, 0);
        const qint64 r = right.value(i, 0);
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

bool TWebUpdate::NewVersionAvailable()
{
    // Cleared first, so a failed fetch does not leave the version of an earlier check behind.
    FAvailableVersion.clear();
    if (FURL.isEmpty()) return false;
    net::HttpOptions options;
    options.Proxy.Server = FProxyServer;
    options.Proxy.Port = FProxyPort;
    options.ConnectTimeoutMs = FTimeOutMs;
    options.IdleTimeoutMs = FTimeOutMs;
    options.UserAgent = UserAgent;
    net::HttpClient client(options);
    QElapsedTimer elapsed;
    elapsed.start();
    const int limit = FTimeOutMs;
    // A file larger than any update information, or one that keeps coming, is given up.
    client.SetProgress([&elapsed, limit](qint64 received, qint64 total) {
        return received <= MaxInfoSize && total <= MaxInfoSize && elapsed.elapsed() <= limit;
    });
    QByteArray info;
    try {
        info = client.Get(FURL);
    } catch (const std::exception&) {
        return false;
    }
    FAvailableVersion = VersionOf(info);
    // The running version is tested here because CompareVersions would take an unreadable one as 0
    // and call nearly every version newer.
    if (FAvailableVersion.isEmpty() || VersionParts(FCurrentVersion.trimmed()).isEmpty())
        return false;
    return CompareVersions(FAvailableVersion, FCurrentVersion) > 0;
}
