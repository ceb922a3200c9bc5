#pragma once
// The program's update component: knows where the update information lies and which proxy
// to use, and answers whether a newer version of the program is available.

#include <QString>

class TWebUpdate {
public:
    // Address of the update information file.
    void SetURL(const QString& url) { FURL = url; }
    const QString& URL() const { return FURL; }

    void SetProxy(const QString& server, int port);
    const QString& ProxyServer() const { return FProxyServer; }
    int ProxyPort() const { return FProxyPort; }

    // True when the update information names a version newer than the running one.
    bool NewVersionAvailable();

private:
    QString FURL;
    QString FProxyServer;
    int FProxyPort = 0;
};
