/*
 * Wraps an HTTP client that takes its proxy settings at construction. The text form is built on
 * the byte form and the archive listing on the text form, so an HTTP error in the first passes up
 * through all three. The download to a file instead catches its errors and shows them in a dialog.
 */
#include "HttpResponseModule.h"

#include "platform/ui/UserDialogs.h"

namespace {

net::HttpOptions OptionsFor(const TProxy& proxy)
{
    net::HttpOptions options;
    options.Proxy.Server = proxy.Server;
    options.Proxy.Port = proxy.Port;
    options.Proxy.Username = proxy.Username;
    options.Proxy.Password = proxy.Password;
    return options;
}

}  // namespace

TModHttpResponse::TModHttpResponse(const TProxy& proxy) : FNetHTTPClient(OptionsFor(proxy)) {}

void TModHttpResponse::GetResponse(const QString& url, QByteArray* stream)
{
    if (url.isEmpty() || !stream) return;
    stream->append(FNetHTTPClient.Get(url));
}

QString TModHttpResponse::GetResponseString(const QString& url)
{
    QByteArray body;
    GetResponse(url, &body);
    return QString::fromUtf8(body);
}

bool TModHttpResponse::DownloadFile(const QString& url, const QString& fileName)
{
    try {
        FNetHTTPClient.Download(url, fileName);
        return true;
    } catch (const std::exception& e) {
        ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
        return false;
    }
}

void TModHttpResponse::GetFileList(const QString& url, QStringList& list)
{
    const QString anchor = QStringLiteral("A HREF=\"");
    QString text = GetResponseString(url);
    // Each pass cuts the text behind one more anchor, so the loop ends.
    while (text.contains(QStringLiteral("A HREF=\"/"))) {
        // Past the anchor and the slash that follows it.
        text = text.mid(text.indexOf(anchor) + anchor.size() + 1);
        const qsizetype end = text.indexOf(QStringLiteral("\">"));
        const QString link = end < 0 ? QString() : text.left(end);
        if (link.contains(QStringLiteral(".zip")) || link.contains(QStringLiteral(".7z"))) {
            // The link "data/My%20Set.zip" puts "My Set.zip" in the list. Without a slash
            // lastIndexOf gives -1, so the name starts at 0 and the whole link is kept.
            QString name = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
            list << name.replace(QStringLiteral("%20"), QStringLiteral(" "));
        }
    }
}
