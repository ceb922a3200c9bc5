/*
 * Runs the HTTP download classes, the URL encoding functions and the XML fetcher against a
 * scripted server on the loopback address. A test first registers answers under paths, then lets
 * TModHttpResponse, net::HttpClient or TmodOXml ask for them, and compares the result with the
 * texts, files, dialogs and server request log that come out. DownloadFile turns failures into one
 * error dialog and a false result, while the calls that return text or bytes throw net::HttpError.
 * Progress, time-out and size limit are set on the inner client that NetHTTPClient() hands out, so
 * they must be in place before the call they are meant for.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include "core/GeneralFunctions.h"
#include "core/HttpResponseModule.h"
#include "core/OXmlModule.h"
#include "platform/net/Url.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using testsupport::LocalHttpServer;
using testsupport::ScopedDialogs;
using testsupport::TempFolder;

namespace {

// The overloads named S turn Qt texts and lists into standard strings, which GoogleTest prints
// legibly when a comparison fails.
std::string S(const QString& text)
{
    return text.toStdString();
}
std::string S(const char* text)
{
    return text;
}
std::vector<std::string> S(const QStringList& texts)
{
    std::vector<std::string> out;
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}
std::vector<std::string> S(const QList<QByteArray>& texts)
{
    std::vector<std::string> out;
    for (const QByteArray& t : texts) out.push_back(t.toStdString());
    return out;
}

// Names of the plain files in the folder, sorted by name. Hidden files are included so that a
// temporary file with a leading dot, left behind by a download, shows up too; subfolders are not
// listed.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Bytes of every value, long enough to arrive in several pieces.
QByteArray Payload()
{
    QByteArray bytes;
    // 31 is odd, so 256 successive steps run through all byte values, and i / 256 shifts each
    // following block by one: block 0 starts with 0, 31, 62 and block 1 with 1, 32, 63. A lost,
    // doubled or swapped block therefore changes the content.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 31 + i / 256) % 256);
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so the server starts without answers or
// logged requests and the folder starts empty.
class Http : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loopback server is reached directly even where a proxy is configured.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // Both spellings are set because HTTP clients differ in which one they read. The list
        // names just the loopback hosts; a request for another host still goes through a proxy.
        qputenv("NO_PROXY", "127.0.0.1,localhost");
    }

    LocalHttpServer FServer;
    TempFolder FTmp;
};

}  // namespace

TEST_F(Http, DownloadFileWritesTheBodyOrFailsWithoutAFile)
{
    const QByteArray payload = Payload();
    FServer.Serve("/data.bin", payload);
    FServer.ServeStatus("/missing.zip", 404, "no such file");
    FServer.ServeStatus("/broken.zip", 500, "failure page");
    // This redirect gives a relative target, the next one an absolute address with status 301.
    // "/twice.zip" leads to "/moved.zip" and from there to "/data.bin", so two hops in a row are
    // followed.
    FServer.ServeRedirect("/moved.zip", "/data.bin");
    FServer.ServeRedirect("/twice.zip", FServer.Url("/moved.zip").toUtf8(), 301);
    // The connection ends after 1000 of the 300000 bytes, which is where the 299000 missing bytes
    // in the expected message come from.
    FServer.ServeCut("/cut.zip", payload, 1000);
    FServer.ServeSlow("/slow.zip", payload.left(5000), 1000, 20);

    const struct {
        const char* Target;
        bool Ok;
        QByteArray Content;
        // The part of the message after the address; it stays empty for the cases that succeed.
        QString Reason;
    } cases[] = {
        {"/data.bin", true, payload, {}},
        {"/moved.zip", true, payload, {}},
        {"/twice.zip", true, payload, {}},
        {"/slow.zip", true, payload.left(5000), {}},
        {"/missing.zip", false, {}, "HTTP 404 Not Found"},
        {"/broken.zip", false, {}, "HTTP 500 Internal Server Error"},
        {"/cut.zip", false, {}, "transfer closed with 299000 bytes remaining to read"},
        {"/nothing.zip", false, {}, "HTTP 404 Not Found"},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so that the count of one message below covers the current case
        // alone.
        ScopedDialogs dlg;
        const QString file = FTmp.File("download.bin");
        // A failed download leaves an existing file in place. Without this removal the file of
        // "/slow.zip" would still be there for "/missing.zip", and the check for an empty folder
        // would fail.
        QFile::remove(file);
        TModHttpResponse http;
        const QString url = FServer.Url(c.Target);
        EXPECT_EQ(http.DownloadFile(url, file), c.Ok) << c.Target;
        if (c.Ok) {
            EXPECT_TRUE(dlg->Messages.isEmpty()) << c.Target;
            EXPECT_EQ(FTmp.ReadFile("download.bin"), c.Content) << c.Target;
        } else {
            // ASSERT rather than EXPECT, because the next lines read Messages[0], which does not
            // exist in an empty list.
            ASSERT_EQ(dlg->Messages.size(), 1) << c.Target;
            EXPECT_EQ(dlg->Messages[0].Kind, ui::MessageKind::Error);
            EXPECT_EQ(S(dlg->Messages[0].Text),
                      S(QStringLiteral("Cannot fetch %1: %2").arg(url, c.Reason)));
            // The whole folder is listed, not just the target name, so a partial file under
            // another name counts as a failure too.
            EXPECT_EQ(S(FilesIn(FTmp.Path())), S(QStringList{})) << c.Target;
        }
    }
}

TEST_F(Http, AFailedDownloadKeepsTheFileThatWasThere)
{
    ScopedDialogs dlg;
    // Ten bytes are sent before the connection breaks, so the failure comes after data has begun
    // to arrive. The old file must survive that, which rules out writing straight over it.
    FServer.ServeCut("/cut.zip", Payload(), 10);
    FTmp.WriteFile("old.zip", "previous content");
    TModHttpResponse http;
    EXPECT_FALSE(http.DownloadFile(FServer.Url("/cut.zip"), FTmp.File("old.zip")));
    EXPECT_EQ(FTmp.ReadFile("old.zip"), "previous content");
    // Besides the old content, the folder must hold no second file with the partial data.
    EXPECT_EQ(S(FilesIn(FTmp.Path())), S(QStringList{"old.zip"}));
}

TEST_F(Http, DownloadToAMissingFolderShowsOneError)
{
    ScopedDialogs dlg;
    FServer.Serve("/data.bin", "x");
    TModHttpResponse http;
    const QString file = FTmp.File("no/such/folder/data.bin");
    EXPECT_FALSE(http.DownloadFile(FServer.Url("/data.bin"), file));
    ASSERT_EQ(dlg->Messages.size(), 1);
    EXPECT_EQ(dlg->Messages[0].Kind, ui::MessageKind::Error);
    EXPECT_EQ(S(dlg->Messages[0].Text),
              S(QStringLiteral("Cannot write \"%1\": No such file or directory").arg(file)));
    // The target is tried before the network: when it cannot be written, no request may reach the
    // server.
    EXPECT_TRUE(FServer.Requests().isEmpty());
}

TEST_F(Http, AServerThatNeverAnswersTimesOut)
{
    FServer.ServeSilent("/silent");
    TModHttpResponse http;
    // Options() gives access to the client's own settings, so the change works for the next
    // request. The 300 milliseconds come back in the message as 0.3 s.
    http.NetHTTPClient().Options().IdleTimeoutMs = 300;
    const QString url = FServer.Url("/silent");
    try {
        http.GetResponseString(url);
        // Reached when no exception came. FAIL records the failure and returns from the test, so
        // the handler below is not involved.
        FAIL() << "no time-out";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(e.ErrorKind(), net::HttpError::Kind::TimedOut);
        EXPECT_EQ(S(e.Message()),
                  S(QStringLiteral("Cannot fetch %1: no answer within 0.3 s").arg(url)));
    }
}

TEST_F(Http, ProgressReportsTheBytesAndCancelStopsTheDownload)
{
    const QByteArray payload = Payload().left(8000);
    FServer.ServeSlow("/slow.zip", payload, 1000, 10);
    TModHttpResponse http;
    qint64 lastReceived = 0;
    qint64 total = 0;
    // The callback gets the bytes received so far and the expected total; returning true lets the
    // transfer go on. It writes to local variables by reference, so it must not be called after
    // they are gone.
    http.NetHTTPClient().SetProgress([&](qint64 received, qint64 expected) {
        lastReceived = received;
        total = expected;
        return true;
    });
    // toLatin1 yields one byte per character, so 8000 here means that the answer's 8000 bytes,
    // many of them outside ASCII, became 8000 characters.
    EXPECT_EQ(http.GetResponseString(FServer.Url("/slow.zip")).toLatin1().size(), 8000);
    EXPECT_EQ(lastReceived, 8000);
    EXPECT_EQ(total, 8000);

    ScopedDialogs dlg;
    // Replaces the first callback on the same client, which DownloadFile uses as well. The first
    // report of 2000 bytes or more returns false and cancels, well before the 8000 bytes are
    // complete.
    http.NetHTTPClient().SetProgress([](qint64 received, qint64) { return received < 2000; });
    EXPECT_FALSE(http.DownloadFile(FServer.Url("/slow.zip"), FTmp.File("part.zip")));
    EXPECT_EQ(
        S(dlg->Texts()),
        S(QStringList{QStringLiteral("Cannot fetch %1: cancelled").arg(FServer.Url("/slow.zip"))}));
    // A cancelled download is treated like a failed one: one message and no partial file.
    EXPECT_EQ(S(FilesIn(FTmp.Path())), S(QStringList{}));
}

TEST_F(Http, NamesAndQueryTextsAreUrlEncoded)
{
    // Letters, digits and "-", ".", "_", "~" stay as they are; the other characters are written as
    // the hexadecimal codes of their UTF-8 bytes, so one u with two dots gives %C3%BC. The percent
    // sign is escaped too, so a text must be encoded just once.
    const struct {
        QString Text;
        const char* Encoded;
    } cases[] = {
        {"Kaart 1", "Kaart%201"},
        {"R&D=1/2?", "R%26D%3D1%2F2%3F"},
        {QString::fromUtf8("Z\xc3\xbcrich \xe2\x9c\x93"), "Z%C3%BCrich%20%E2%9C%93"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"100%", "100%25"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(net::EncodeUrlComponent(c.Text)), S(c.Encoded));

    // The answers are registered under the encoded form, which is the form the client has to send.
    FServer.Serve("/v?taxon=Carex%20%26%20Juncus&plaats=Z%C3%BCrich", "ok");
    FServer.Serve("/maps/Kaart%20M%C3%BCnchen.zip", "zip");
    TModHttpResponse http;
    // The ampersand inside the value becomes %26, while the one between the two parameters stays.
    // Left unescaped, it would end the value "Carex " and begin a new parameter.
    const QString query = net::UrlWithQuery(
        FServer.Url("/v"),
        {{"taxon", "Carex & Juncus"}, {"plaats", QString::fromUtf8("Z\xc3\xbcrich")}});
    EXPECT_EQ(S(http.GetResponseString(query)), S("ok"));
    // A name with a blank and a non-ASCII letter written into the address as it stands.
    EXPECT_EQ(
        S(http.GetResponseString(FServer.Url(QString::fromUtf8("/maps/Kaart M\xc3\xbcnchen.zip")))),
        S("zip"));
    EXPECT_EQ(S(FServer.Requests()),
              S(QList<QByteArray>{"/v?taxon=Carex%20%26%20Juncus&plaats=Z%C3%BCrich",
                                  "/maps/Kaart%20M%C3%BCnchen.zip"}));
}

TEST_F(Http, RequestsGoThroughTheConfiguredOrTheEnvironmentProxy)
{
    // The local server acts as the proxy: it receives the absolute address.
    const QByteArray address = "http://plots.reridure.invalid/info.txt";
    // Registered under the complete address, since a client sends a proxy the absolute address
    // instead of the path. Names ending in .invalid are reserved and do not resolve, so the answer
    // can arrive only through the proxy.
    FServer.Serve(address, "via proxy");
    TProxy proxy;
    proxy.Server = QStringLiteral("127.0.0.1");
    proxy.Port = FServer.Port();
    proxy.Username = QStringLiteral("field");
    proxy.Password = QStringLiteral("s3cret");
    EXPECT_EQ(S(TModHttpResponse(proxy).GetResponseString(address)), S("via proxy"));

    // The variable belongs to the whole process, so its old value is kept and put back before the
    // results are compared. An unset and an empty variable both read as empty here, and both end
    // up unset.
    const QByteArray before = qgetenv("http_proxy");
    qputenv("http_proxy", FServer.Url().toUtf8());
    const QString viaEnvironment = TModHttpResponse().GetResponseString(address);
    if (before.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", before);
    EXPECT_EQ(S(viaEnvironment), S("via proxy"));
    // One request came from the explicit proxy and one from the environment, and both carried the
    // absolute address.
    EXPECT_EQ(S(FServer.Requests()), S(QList<QByteArray>{address, address}));
}

TEST_F(Http, ResponsesAsStreamAndText)
{
    FServer.Serve("/text", QString::fromUtf8("Z\xc3\xbcrich").toUtf8(),
                  "text/plain; charset=utf-8");
    TModHttpResponse http;
    EXPECT_EQ(S(http.GetResponseString(FServer.Url("/text"))),
              S(QString::fromUtf8("Z\xc3\xbcrich")));
    // The stream starts with content to show that GetResponse appends: "head:" stays in front of
    // the received bytes, which are stored undecoded.
    QByteArray stream = "head:";
    http.GetResponse(FServer.Url("/text"), &stream);
    EXPECT_EQ(stream, QByteArray("head:Z\xc3\xbcrich"));
    // An empty address or a missing target stream makes the call do nothing, without a request.
    // That is why the log holds two entries: the text request and the first stream request.
    http.GetResponse(QString(), &stream);
    http.GetResponse(FServer.Url("/text"), nullptr);
    EXPECT_EQ(FServer.Requests().size(), 2);
    // Placed after the count, because this request is logged as well. The text call throws and
    // does not show a dialog.
    EXPECT_THROW(http.GetResponseString(FServer.Url("/absent")), net::HttpError);
}

namespace {

// A Get of an answer larger than the client's limit fails with the error that names both.
void ExpectTooLarge(net::HttpClient& client, const QString& url, qint64 limit)
{
    try {
        client.Get(url);
        // Without this line a client that ignores the limit would pass, since no handler would
        // run.
        FAIL() << "no limit";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(e.ErrorKind(), net::HttpError::Kind::Network);
        EXPECT_EQ(S(e.Message()),
                  S(QStringLiteral("Cannot fetch %1: the answer is larger than %2 bytes")
                        .arg(url)
                        .arg(limit)));
    }
}

}  // namespace

TEST_F(Http, AnAnswerLargerThanTheLimitFailsAndOneWithinItArrivesWhole)
{
    const QByteArray payload = Payload().left(1000);
    FServer.Serve("/fits.bin", payload);
    // One byte more than the limit set below. An answer of exactly 1000 bytes is still accepted,
    // 1001 bytes are refused.
    FServer.Serve("/over.bin", Payload().left(1001));
    net::HttpOptions options;
    options.MaxBodyBytes = 1000;
    net::HttpClient client(options);
    EXPECT_EQ(client.Get(FServer.Url("/fits.bin")), payload);
    const QString url = FServer.Url("/over.bin");
    ExpectTooLarge(client, url, 1000);
    // A download to a file is not held in memory and has no such limit.
    ScopedDialogs dlg;
    TModHttpResponse http;
    http.NetHTTPClient().Options().MaxBodyBytes = 1000;
    EXPECT_TRUE(http.DownloadFile(url, FTmp.File("over.bin")));
    EXPECT_EQ(FTmp.ReadFile("over.bin"), Payload().left(1001));
}

TEST_F(Http, TheLimitHoldsForTheDecodedBytesOfACompressedAnswer)
{
    // The server's content type is followed by the header that says the body is compressed
    // ("deflate": the zlib stream that qCompress writes after its four bytes of length).
    const QByteArray deflated = "application/octet-stream\r\nContent-Encoding: deflate";
    // A million equal bytes shrink to a small fraction when compressed, so the size that travels
    // says little about the size in memory.
    const QByteArray blank(1000000, ' ');
    FServer.Serve("/bomb", qCompress(blank, 9).mid(4), deflated);
    // Bytes that do not compress: more of them travel than are decoded.
    QByteArray noise(1000, '\0');
    quint32 seed = 12345;
    // A simple generator with a fixed start value, so each run gets the same bytes. The unsigned
    // product wraps modulo 2^32, which is well defined, and the top eight bits are taken; the
    // first byte is 211.
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    const QByteArray packedNoise = qCompress(noise, 9).mid(4);
    // Secures the premise of the next check: if the packed form were not above 1000 bytes, the
    // request would not show that the limit ignores the number of bytes received.
    ASSERT_GT(packedNoise.size(), noise.size());
    FServer.Serve("/noise", packedNoise, deflated);

    net::HttpOptions options;
    options.MaxBodyBytes = 1000;
    net::HttpClient client(options);
    EXPECT_EQ(client.Get(FServer.Url("/noise")), noise);
    const QString url = FServer.Url("/bomb");
    ExpectTooLarge(client, url, 1000);
    // The limit now equals the decoded size of 1000000 bytes, and the same answer arrives whole.
    options.MaxBodyBytes = blank.size();
    EXPECT_EQ(net::HttpClient(options).Get(url), blank);
}

TEST_F(Http, GetFileListTakesTheArchiveLinksOfAListing)
{
    FServer.Serve("/dir/",
                  "<HTML><BODY><A HREF=\"/\">[To Parent Directory]</A><br>"
                  "<A HREF=\"/reridure3/maps/a%20b.zip\">a b.zip</A><br>"
                  "<A HREF=\"/reridure3/maps/c.7z\">c.7z</A><br>"
                  "<A HREF=\"/reridure3/maps/d.txt\">d.txt</A></BODY></HTML>",
                  "text/html");
    FServer.Serve("/plain/", "<html><a href=\"/x.zip\">lower case</a></html>", "text/html");
    TModHttpResponse http;
    // The list starts with an entry to show that GetFileList appends to what the caller passes.
    // The links to the parent folder and to the .txt file are left out.
    QStringList list{"kept"};
    http.GetFileList(FServer.Url("/dir/"), list);
    EXPECT_EQ(S(list), S(QStringList{"kept", "a b.zip", "c.7z"}));
    QStringList none;
    // The link ends in .zip, yet nothing is taken from this lower-case page.
    http.GetFileList(FServer.Url("/plain/"), none);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(Http, OXmlKeepsTheDocumentOrNullAndShowsErrorsToMaintainersOnly)
{
    FServer.Serve("/api/givd/EU%2001",
                  "<?xml version=\"1.0\"?><givd><name>Z\xc3\xbcrich plots</name></givd>",
                  "text/xml");
    FServer.Serve("/broken", "<givd><name>x</givd>", "text/xml");
    TmodOXml oxml;
    oxml.Get(FServer.Url("/api/givd/EU 01"), false);
    // Ends the test on null, because the next line dereferences the reader.
    ASSERT_NE(oxml.XmlReader(), nullptr);
    EXPECT_EQ(S(QString::fromUtf8(oxml.XmlReader()->child("givd").child("name").text().get())),
              S(QString::fromUtf8("Z\xc3\xbcrich plots")));
    // The stream is refilled for every fetch.
    oxml.Get(FServer.Url("/api/givd/EU 01"), false);
    ASSERT_NE(oxml.XmlReader(), nullptr);

    TempFolder settings;
    const QString ini = settings.File("settings.ini");
    // The temporary QSettings object writes its value to disk when it is destroyed at the end of
    // this statement, before the override makes the program read the file.
    QSettings(ini, QSettings::IniFormat).setValue("General/MaintainerAccounts", "tester");
    GeneralFunctions::testing::SetSettingsFileOverride(ini);
    GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
    // The overrides are global, and the destructor clears them however the test is left. As reset
    // is declared after settings, it runs first, while the settings folder still exists.
    struct Reset {
        ~Reset()
        {
            GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
            GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
            GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        }
    } reset;

    const QString broken = FServer.Url("/broken");
    const QString missing = FServer.Url("/missing");
    for (const bool developer : {false, true}) {
        GeneralFunctions::testing::SetUserNameOverride(developer ? "tester" : "someone");
        ScopedDialogs dlg;
        // Asked with false, the fetch reports nothing even to a maintainer; the reader still
        // becomes null and does not keep the earlier document.
        oxml.Get(broken, false);
        EXPECT_EQ(oxml.XmlReader(), nullptr);
        oxml.Get(missing, true);
        EXPECT_EQ(oxml.XmlReader(), nullptr);
        oxml.Get(broken, true);
        EXPECT_EQ(oxml.XmlReader(), nullptr);
        // Three fetches but two messages, since the first one was silent, and none for an ordinary
        // user. Byte 15 counts from zero: <givd> and <name> take 0 to 11, x is 12, and the wrong
        // name begins after "</" at 15.
        const QStringList expected =
            developer
                ? QStringList{QStringLiteral("Cannot fetch %1: HTTP 404 Not Found").arg(missing),
                              broken + ": Start-end tags mismatch at byte 15"}
                : QStringList{};
        EXPECT_EQ(S(dlg->Texts()), S(expected)) << developer;
    }
}
