// The update component against a local HTTP server: the version of the update information
// compared with the running one, and damaged, hostile, slow and silent answers.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "shell/WebUpdate.h"
#include "support/LocalHttpServer.h"

namespace {

// Checks the update component in three steps: comparing version numbers, reading a version from
// the update text, and asking a server. The first two use static calls on fixed input; the last
// uses a fixture whose component points at a local server. Whatever goes wrong, the answer must be
// that there is no newer version.
TEST(WebUpdateVersions, ComparedPartByPart)
{
    struct Case {
        const char* A;
        const char* B;
        int Sign;
    };
    const Case cases[] = {
        {"2.5.2.0", "2.5.1.0", 1}, {"2.5.1.0", "2.5.1.0", 0}, {"2.5", "2.5.0.0", 0},
        {"2.10.0.0", "2.9.9.9", 1}, {"3", "2.99.0.0", 1},     {"2.5.0.1", "2.5.1", -1},
        {"x", "2.5.1.0", -1},
    };
    for (const Case& c : cases) {
        const int result = TWebUpdate::CompareVersions(c.A, c.B);
        EXPECT_EQ(result > 0 ? 1 : result < 0 ? -1 : 0, c.Sign) << c.A << " " << c.B;
    }
}

TEST(WebUpdateVersions, ReadFromTheUpdateInformation)
{
    struct Case {
        QByteArray Info;
        QString Version;
    };
    // An empty result means refused: no version line, a part that is no number, five parts, or a
    // part too large. The byte string needs its length because it contains a zero. The last text
    // has a good version but its padding takes it past MaxInfoSize.
    const Case cases[] = {
        {"[Reridure3]\r\nVersion=2.6.0.0\r\nDate=01/02/2027\r\n", "2.6.0.0"},
        {"; newest\n# build\nversion = 3.0\n", "3.0"},
        {"Date=01/02/2027\n", ""},
        {"Version=2.6.beta\n", ""},
        {"Version=1.2.3.4.5\n", ""},
        {"Version=99999999999.0\n", ""},
        {QByteArray("\xff\xfe\x00V", 4), ""},
        {"Version=2.6.0.0\n" + QByteArray(TWebUpdate::MaxInfoSize, ' '), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TWebUpdate::VersionOf(c.Info), c.Version) << c.Info.left(40).toStdString();
}

class WebUpdateTest : public ::testing::Test {
protected:
    TWebUpdate Update()
    {
        TWebUpdate update;
        update.SetURL(Server.Url("/reridure3/update/reridure3.inf"));
        update.SetCurrentVersion("2.5.1.0");
        return update;
    }
    testsupport::LocalHttpServer Server;
};

TEST_F(WebUpdateTest, ANewerVersionIsReported)
{
    struct Case {
        QByteArray Info;
        bool Newer;
    };
    const Case cases[] = {
        {"[Reridure3]\nVersion=2.5.2.0\n", true},
        {"[Reridure3]\nVersion=2.5.1.0\n", false},
        {"[Reridure3]\nVersion=2.4.9.9\n", false},
        {"<html>Not the update information</html>", false},
    };
    for (const Case& c : cases) {
        Server.Serve("/reridure3/update/reridure3.inf", c.Info, "text/plain");
        TWebUpdate update = Update();
        EXPECT_EQ(update.NewVersionAvailable(), c.Newer) << c.Info.toStdString();
    }
    // One request for each case: every check asks the server anew.
    EXPECT_EQ(Server.Requests().size(), 4);
}

TEST_F(WebUpdateTest, MissingLargeSlowAndSilentAnswersReportNoUpdate)
{
    TWebUpdate update = Update();
    // Kept short because two of the answers below are waited for until the time-out.
    update.SetTimeOutMs(500);
    // No such file.
    EXPECT_FALSE(update.NewVersionAvailable());
    // A hostile answer far larger than any update information: given up on the way.
    Server.Serve("/reridure3/update/reridure3.inf",
                 QByteArray(4 * TWebUpdate::MaxInfoSize, ' ') + "\nVersion=9.0\n", "text/plain");
    EXPECT_FALSE(update.NewVersionAvailable());
    EXPECT_TRUE(update.AvailableVersion().isEmpty());
    // An answer that keeps trickling in, and one that never comes, end at the time-out.
    QElapsedTimer clock;
    clock.start();
    Server.ServeSlow("/reridure3/update/reridure3.inf", QByteArray(400, ' ') + "Version=9.0\n", 10, 100);
    EXPECT_FALSE(update.NewVersionAvailable());
    Server.ServeSilent("/reridure3/update/reridure3.inf");
    EXPECT_FALSE(update.NewVersionAvailable());
    // Two time-outs of 500 ms take about one second; the limit leaves room for a slow machine.
    // Bytes that keep arriving must not extend the wait.
    EXPECT_LT(clock.elapsed(), 4000);
    // Nowhere to ask.
    update.SetURL({});
    EXPECT_FALSE(update.NewVersionAvailable());
}

}  // namespace
