/*
 * Shows one page at a time in a text browser, taking its bytes from the web or from disk. A typed
 * address or a clicked link ends in Follow, which asks the filter, stores the target in FUrl,
 * fetches, decodes and checks the text, and only then hands it to the document. When the document
 * asks for pictures and style sheets, loadResource reads FUrl to decide what the page may bring
 * in. A failure becomes a page of its own, with the reason kept in FLastError.
 */
#include "WebView.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextDocument>

namespace ui {

namespace {

const QString NeedsConnection = QStringLiteral("This page needs an internet connection");
const QString NeedsConnectionDetail = QStringLiteral(
    "The page is on the web, and the web cannot be reached from this computer now. Connect "
    "to the internet and open the page again.");

bool IsWeb(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QString SizeText(qint64 bytes)
{
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

// The deepest nesting of the elements that the layout descends into, read from the tags alone.
int NestingDepth(const QString& html)
{
    static const QStringList nesting{QStringLiteral("table"), QStringLiteral("div"),
                                     QStringLiteral("ul"),    QStringLiteral("ol"),
                                     QStringLiteral("dl"),    QStringLiteral("blockquote")};
    // For "<div><p><table></table></div>" the depth goes 1, 2, 1, 0 and the result is 2; the p tag
    // is not in the list and changes nothing.
    int depth = 0;
    int deepest = 0;
    qsizetype at = 0;
    while ((at = html.indexOf(QLatin1Char('<'), at)) >= 0) {
        ++at;
        const bool closing = at < html.size() && html[at] == QLatin1Char('/');
        if (closing) ++at;
        qsizetype end = at;
        while (end < html.size() && html[end].isLetter()) ++end;
        // A "<" with no letter after it, as in "<!--" or "a < 3", opens no element; the search
        // goes on from there.
        if (end == at) continue;
        const QString name = html.mid(at, end - at).toLower();
        if (!nesting.contains(name)) continue;
        // Stray closing tags stop at 0, so they cannot offset openings that come later.
        depth = closing ? qMax(0, depth - 1) : depth + 1;
        deepest = qMax(deepest, depth);
        at = end;
    }
    return deepest;
}

}  // namespace

WebView::WebView(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("WebBrowser"));
    // Links are followed here, through the filter, never by the widget or the desktop.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    FOptions.ConnectTimeoutMs = ConnectTimeoutMs;
    FOptions.IdleTimeoutMs = IdleTimeoutMs;
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // A link within the page only scrolls.
        if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
            scrollToAnchor(link.fragment());
            return;
        }
        Follow(FUrl.isEmpty() ? link : FUrl.resolved(link));
    });
}

void WebView::Navigate(const QString& address)
{
    const QString text = address.trimmed();
    QUrl url(text);
    // An absolute path is tested first: QUrl takes "/tmp/a.html" for a relative address, and with
    // a web page shown it would be resolved to a page of that server.
    if (QFileInfo(text).isAbsolute())
        url = QUrl::fromLocalFile(text);
    else if (url.isRelative())
        url = FUrl.isEmpty() ? QUrl::fromLocalFile(text) : FUrl.resolved(url);
    Follow(url);
}

void WebView::Follow(const QUrl& target)
{
    // A cancelled navigation leaves the page, FUrl and FLastError as they were, and Navigated is
    // not emitted.
    if (FFilter && !FFilter(target)) return;
    // Set before the text reaches the document, because loadResource judges the pictures of the
    // new page by this address. It stays the target when the page fails.
    FUrl = target;
    if (target.toString() == QLatin1String("about:blank")) {
        WriteDocument(QString());
        emit Navigated(target);
        return;
    }
    try {
        if (!IsWeb(target) && !target.isLocalFile())
            throw std::runtime_error(
                QStringLiteral("Addresses of this kind are not shown here").toStdString());
        const QByteArray body = Fetch(target, MaxPageBytes);
        QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
        // An encoding that the page names but Qt cannot decode leaves the decoder invalid; the
        // text is then read as UTF-8.
        if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(body);
        // Checked before the document gets the text: a depth of 100 still passes, and 101 ends in
        // a failure page.
        if (NestingDepth(text) > MaxNesting)
            throw std::runtime_error(
                QStringLiteral("The page is nested more than %1 levels deep")
                    .arg(MaxNesting)
                    .toStdString());
        document()->clear();
        document()->setBaseUrl(target);
        const QString path = target.path().toLower();
        if (path.endsWith(QLatin1String(".txt")))
            setPlainText(text);
        else
            setHtml(text);
        FHasDocument = true;
        FLastError.clear();
    } catch (const net::HttpError& e) {
        if (e.ErrorKind() == net::HttpError::Kind::Unreachable)
            ShowNeedsConnection();
        else
            ShowFailure(target, e.Message());
    } catch (const std::exception& e) {
        ShowFailure(target, QString::fromUtf8(e.what()));
    }
    emit Navigated(target);
}

void WebView::WriteDocument(const QString& html, const QString& folder)
{
    document()->clear();
    if (!folder.isEmpty()) setSearchPaths({folder});
    document()->setBaseUrl(folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder + QLatin1Char('/')));
    setHtml(html);
    FHasDocument = true;
    FLastError.clear();
}

void WebView::ShowFailure(const QUrl& url, const QString& message)
{
    FLastError = message;
    document()->clear();
    // Both texts are escaped so that a "<" in them shows as a character. They go into one arg
    // call, which fills both places in a single pass, so a "%2" inside the address is not taken
    // for the second place.
    setHtml(QStringLiteral("<h3>The page cannot be shown</h3><p>%1</p><p>%2</p>")
                .arg(url.toDisplayString().toHtmlEscaped(), message.toHtmlEscaped()));
    FHasDocument = true;
}

void WebView::ShowNeedsConnection()
{
    // Said in words: the resolver's text and the address mean nothing to the reader.
    FLastError = NeedsConnection;
    document()->clear();
    setHtml(QStringLiteral("<h3>%1</h3><p>%2</p>")
                .arg(NeedsConnection.toHtmlEscaped(), NeedsConnectionDetail.toHtmlEscaped()));
    FHasDocument = true;
}

QByteArray WebView::Fetch(const QUrl& url, qint64 maxBytes)
{
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        if (file.size() > maxBytes)
            throw std::runtime_error(
                (QStringLiteral("The file is larger than ") + SizeText(maxBytes)).toStdString());
        return file.readAll();
    }
    net::HttpClient client(FOptions);
    bool tooLarge = false;
    client.SetProgress([&tooLarge, maxBytes](qint64 received, qint64 total) {
        tooLarge = received > maxBytes || total > maxBytes;
        return !tooLarge;
    });
    try {
        return client.Get(url.toString(QUrl::FullyEncoded));
    } catch (const net::HttpError&) {
        // With tooLarge set, the size is the reason given. Any other client error goes on
        // unchanged, so that Follow can still tell an unreachable server by its kind.
        if (tooLarge)
            throw std::runtime_error(
                (QStringLiteral("The page is larger than ") + SizeText(maxBytes)).toStdString());
        throw;
    }
}

QVariant WebView::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource)
        return QVariant(QByteArray());
    const QUrl url = FUrl.isEmpty() || !name.isRelative() ? name : FUrl.resolved(name);
    // An empty value (not a null one, which would let the document read the file itself)
    // keeps a resource out of the page.
    const QVariant none = QVariant(QByteArray());
    if (!IsWeb(url)) {
        // A page from the web gets no pictures from this computer.
        if (IsWeb(FUrl)) return none;
        // The name goes on unresolved, so that the base class can look it up in the search paths
        // that WriteDocument set.
        if (url.isLocalFile() || url.scheme().isEmpty()) return QTextBrowser::loadResource(type, name);
        return none;
    }
    try {
        return Fetch(url, MaxPictureBytes);
    } catch (const std::exception&) {
        // A picture that cannot be fetched stays out of the page.
        return none;
    }
}

}  // namespace ui
