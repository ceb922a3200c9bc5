// The web view: pages fetched from a local server, links followed relative to the page and
// passed through the filter, and pages that are damaged, missing, cut off, too large or
// nested without end shown as a page that says why, never as a crash or a hang.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTextDocument>

#include "platform/ui/WebView.h"
#include "support/LocalHttpServer.h"
#include "support/TempFolder.h"

namespace {

class WebViewTest : public ::testing::Test {
protected:
    testsupport::LocalHttpServer Server;
    ui::WebView View;
};

TEST_F(WebViewTest, LinksAreFollowedRelativeToThePageAndThroughTheFilter)
{
    Server.Serve("/help/index.html", "<p>Index</p><a href=\"topics/a.html\">A</a>", "text/html");
    Server.Serve("/help/topics/a.html", "<p>Topic A</p><a href=\"#end\">end</a>", "text/html");
    QStringList seen;
    View.SetNavigationFilter([&](const QUrl& url) {
        seen << url.toString();
        return !url.path().endsWith("blocked.html");
    });
    View.Navigate(Server.Url("/help/index.html"));
    EXPECT_EQ(View.toPlainText().left(5), "Index");
    emit View.anchorClicked(QUrl("topics/a.html"));
    EXPECT_EQ(View.Url().toString(), Server.Url("/help/topics/a.html"));
    EXPECT_EQ(View.toPlainText().left(7), "Topic A");
    // A link within the page stays on it; a refused address leaves the page as it is.
    emit View.anchorClicked(QUrl("#end"));
    emit View.anchorClicked(QUrl("blocked.html"));
    EXPECT_EQ(View.Url().toString(), Server.Url("/help/topics/a.html"));
    EXPECT_EQ(seen, (QStringList{Server.Url("/help/index.html"), Server.Url("/help/topics/a.html"),
                                 Server.Url("/help/topics/blocked.html")}));
    EXPECT_EQ(Server.Requests(),
              (QList<QByteArray>{"/help/index.html", "/help/topics/a.html"}));
}

TEST_F(WebViewTest, APageThatCannotBeShownSaysWhy)
{
    QByteArray huge(int(ui::WebView::MaxPageBytes) + 1024, 'x');
    Server.Serve("/huge.html", huge, "text/html");
    Server.ServeStatus("/missing.html", 404);
    Server.ServeCut("/cut.html", QByteArray(20000, 'y'), 100);
    const struct {
        const char* Target;
        QString Error;
    } cases[] = {
        {"/huge.html", "The page is larger than 8 MB"},
        {"/missing.html", "Cannot fetch " + Server.Url("/missing.html") + ": HTTP 404"},
        {"/cut.html", "Cannot fetch " + Server.Url("/cut.html") + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        View.Navigate(Server.Url(c.Target));
        EXPECT_TRUE(View.LastError().startsWith(c.Error)) << View.LastError().toStdString();
        EXPECT_TRUE(View.toPlainText().startsWith("The page cannot be shown"));
        EXPECT_TRUE(View.toPlainText().contains(View.LastError()));
    }
    // An address of another kind is not followed.
    View.Navigate("ftp://127.0.0.1/x");
    EXPECT_EQ(View.LastError(), "Addresses of this kind are not shown here");
}

// An address on this computer where nothing listens.
QString UnreachableUrl(const QString& path)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return {};
    const quint16 port = probe.serverPort();
    probe.close();
    return QString("http://127.0.0.1:%1%2").arg(port).arg(path);
}

TEST_F(WebViewTest, AWebPageThatCannotBeReachedSaysInWordsThatItNeedsAConnection)
{
    const QString url = UnreachableUrl("/Reridure3/Help/EN/Index.html");
    ASSERT_FALSE(url.isEmpty());
    View.Navigate(url);
    EXPECT_EQ(View.LastError(), "This page needs an internet connection");
    EXPECT_EQ(View.toPlainText(),
              "This page needs an internet connection\nThe page is on the web, and the web cannot "
              "be reached from this computer now. Connect to the internet and open the page "
              "again.");
    // A local page still opens.
    testsupport::TempFolder folder;
    const QString page = folder.File("local.html");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>Shipped page</p>");
    file.close();
    View.Navigate(page);
    EXPECT_EQ(View.toPlainText(), "Shipped page");
    EXPECT_TRUE(View.LastError().isEmpty());
}

TEST_F(WebViewTest, DamagedAndHostilePagesAreShownWithoutHarm)
{
    QByteArray damaged;
    for (int i = 0; i < 4096; ++i) damaged += char((i * 73 + 11) % 256);
    damaged.insert(100, "<table><tr><td><b>");
    QByteArray nested;
    for (int i = 0; i < 20000; ++i) nested += "<div><table><tr><td>";
    nested += "deep";
    Server.Serve("/damaged.html", damaged, "text/html");
    Server.Serve("/nested.html", nested, "text/html");
    // A web page gets no pictures from this computer.
    testsupport::TempFolder tmp;
    tmp.WriteFile("secret.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    Server.Serve("/local.html",
                 ("<img src=\"" + QUrl::fromLocalFile(tmp.File("secret.png")).toString() + "\">")
                     .toUtf8(),
                 "text/html");
    for (const char* target : {"/damaged.html", "/local.html"}) {
        SCOPED_TRACE(target);
        View.Navigate(Server.Url(target));
        EXPECT_TRUE(View.LastError().isEmpty()) << View.LastError().toStdString();
        EXPECT_TRUE(View.HasDocument());
    }
    EXPECT_TRUE(View.document()
                    ->resource(QTextDocument::ImageResource,
                               QUrl::fromLocalFile(tmp.File("secret.png")))
                    .toByteArray()
                    .isEmpty());
    // Nesting without end is refused before the layout descends into it.
    View.Navigate(Server.Url("/nested.html"));
    EXPECT_EQ(View.LastError(), "The page is nested more than 100 levels deep");
}

}  // namespace
