// The HTTP client against a local server: answers that are no body of the file asked for fail
// with a message and leave the file that was there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/net/HttpClient.h"
#include "support/LocalHttpServer.h"
#include "support/TempFolder.h"

namespace {

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loopback server is reached directly even where a proxy is configured.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
    }

    testsupport::LocalHttpServer FServer;
    testsupport::TempFolder FTmp;
};

// A redirect without a Location has no body of the file: Get fails, and Download keeps the
// file it would have replaced with the server's "moved" page.
TEST_F(HttpClient, ARedirectWithoutAnAddressFailsAndKeepsTheFile)
{
    FServer.Serve("/data.bin", "the data");
    FServer.ServeRedirect("/moved.bin", "/data.bin");
    FServer.ServeStatus("/found.bin", 302, "<html>moved</html>");
    FServer.ServeStatus("/gone.bin", 301, "<html>moved for good</html>");
    const struct {
        const char* Target;
        int Status;  // 0: the body of /data.bin arrives
        const char* Reason;
    } cases[] = {
        {"/moved.bin", 0, ""},
        {"/found.bin", 302, "HTTP 302 Found without the address it moved to"},
        {"/gone.bin", 301, "HTTP 301 Moved Permanently without the address it moved to"},
    };
    for (const auto& c : cases) {
        const QString url = FServer.Url(c.Target);
        FTmp.WriteFile("old.bin", "previous content");
        net::HttpClient client;
        if (c.Status == 0) {
            EXPECT_EQ(client.Get(url).toStdString(), "the data") << c.Target;
            client.Download(url, FTmp.File("old.bin"));
            EXPECT_EQ(FTmp.ReadFile("old.bin").toStdString(), "the data") << c.Target;
            continue;
        }
        for (const bool download : {false, true}) {
            try {
                if (download)
                    client.Download(url, FTmp.File("old.bin"));
                else
                    client.Get(url);
                ADD_FAILURE() << c.Target << " did not fail";
            } catch (const net::HttpError& e) {
                EXPECT_EQ(e.Message().toStdString(),
                          QStringLiteral("Cannot fetch %1: %2").arg(url, c.Reason).toStdString());
                EXPECT_EQ(e.ErrorKind(), net::HttpError::Kind::Status);
                EXPECT_EQ(e.Status(), c.Status);
            }
        }
        EXPECT_EQ(FTmp.ReadFile("old.bin").toStdString(), "previous content") << c.Target;
        EXPECT_EQ(QDir(FTmp.Path())
                      .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                      .join(' ')
                      .toStdString(),
                  "old.bin")
            << c.Target;
    }
}

}  // namespace
