#include "WebUpdate.h"

void TWebUpdate::SetProxy(const QString& server, int port)
{
    FProxyServer = server;
    FProxyPort = port;
}

bool TWebUpdate::NewVersionAvailable()
{
    // Fetching and comparing the update information comes with the HTTP helper.
    return false;
}
