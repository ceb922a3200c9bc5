#pragma once
// The program's update component: knows where the update information lies, which proxy to
// use and which version runs, and answers whether the update information names a newer one.
// It only tells: it downloads and installs nothing.
//
// The update information is a small text of name=value lines (sections in square brackets and
// lines starting with ";" or "#" are passed over); its "Version" line gives the newest version
// as up to four dotted numbers, e.g. "Version=2.6.0.0".

#include <QByteArray>
#include <QString>

class TWebUpdate {
public:
    // The longest update information read, and the longest the fetch may take by default.
    static constexpr qint64 MaxInfoSize = 64 * 1024;
    static constexpr int DefaultTimeOutMs = 10000;
    static inline const QString UserAgent = QStringLiteral("TWebUpdate");

    // Address of the update information file.
    void SetURL(const QString& url) { FURL = url; }
    const QString& URL() const { return FURL; }

    void SetProxy(const QString& server, int port);
    const QString& ProxyServer() const { return FProxyServer; }
    int ProxyPort() const { return FProxyPort; }

    // The time the connection, the wait for each byte and the whole fetch may each take.
    void SetTimeOutMs(int ms) { FTimeOutMs = ms; }
    int TimeOutMs() const { return FTimeOutMs; }

    // The running program's file version (e.g. "2.5.1.0").
    void SetCurrentVersion(const QString& version) { FCurrentVersion = version; }
    const QString& CurrentVersion() const { return FCurrentVersion; }

    // Fetches the update information and compares its version with the running one. False
    // also when it cannot be fetched in time, is larger than MaxInfoSize or names no readable
    // version; it never raises.
    bool NewVersionAvailable();
    // The version named by the last update information fetched; empty when none was read.
    const QString& AvailableVersion() const { return FAvailableVersion; }

    // The version of the update information; empty when it names no readable one.
    static QString VersionOf(const QByteArray& info);
    // Negative, 0 or positive as version a is older than, the same as or newer than b; missing
    // parts count as 0 ("2.5" equals "2.5.0.0"). An unreadable version counts as 0.
    static int CompareVersions(const QString& a, const QString& b);

private:
    QString FURL;
    QString FProxyServer;
    int FProxyPort = 0;
    int FTimeOutMs = DefaultTimeOutMs;
    QString FCurrentVersion;
    QString FAvailableVersion;
};
