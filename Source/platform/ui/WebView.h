#pragma once
// A small web view over QTextBrowser: pages of http(s) addresses fetched over the HTTP client,
// local files, and HTML written into it directly. Every navigation (a call of Navigate or a
// clicked link) passes the navigation filter first, which may cancel it. Fetched pages and
// pictures are bounded in size and time; a page that cannot be shown is replaced by a short
// page that says why (in words, when the web cannot be reached).

#include <QTextBrowser>
#include <QUrl>
#include <functional>

#include "platform/net/HttpClient.h"

namespace ui {

class WebView : public QTextBrowser {
    Q_OBJECT

public:
    // Limits of what a page may bring in.
    static constexpr qint64 MaxPageBytes = qint64(8) << 20;
    static constexpr qint64 MaxPictureBytes = qint64(4) << 20;
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int IdleTimeoutMs = 20000;
    // Tables, lists, block quotes and divisions inside each other: the layout recurses into
    // every level.
    static constexpr int MaxNesting = 100;

    // Gets the target address; false cancels the navigation.
    using NavigationFilter = std::function<bool(const QUrl& target)>;

    explicit WebView(QWidget* parent = nullptr);

    void SetNavigationFilter(NavigationFilter filter) { FFilter = std::move(filter); }
    net::HttpOptions& HttpOptions() { return FOptions; }

    // Goes to the address: "about:blank", an http(s) address, a local file (a path or a
    // "file:" address). An address relative to the page shown is taken relative to it.
    void Navigate(const QString& address);
    // The address of the page shown; empty before the first navigation.
    QUrl Url() const { return FUrl; }
    // A page has been shown or written.
    bool HasDocument() const { return FHasDocument; }
    // Clears the page and writes the HTML text into it; pictures with relative names are
    // looked up in the folder.
    void WriteDocument(const QString& html, const QString& folder = {});
    // The text of the last failure shown instead of a page; empty after a page was shown.
    const QString& LastError() const { return FLastError; }

    // Pictures and style sheets of the page: from the web for a web page (bounded as pages
    // are), from local files only for a local page.
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    // A navigation passed the filter and its page (or its failure page) is shown.
    void Navigated(const QUrl& url);

private:
    void Follow(const QUrl& target);
    void ShowFailure(const QUrl& url, const QString& message);
    // A web page that cannot be reached: no connection, or its server cannot be found.
    void ShowNeedsConnection();
    QByteArray Fetch(const QUrl& url, qint64 maxBytes);

    NavigationFilter FFilter;
    net::HttpOptions FOptions;
    QUrl FUrl;
    bool FHasDocument = false;
    QString FLastError;
};

}  // namespace ui
