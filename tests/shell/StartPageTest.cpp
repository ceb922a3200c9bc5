// The start page with its own page and picture, its two links taken over, the online help and
// the database model in the one help window.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "DatabaseWindowCase.h"
#include "core/GeneralFunctions.h"
#include "dialogs/Forms/BaseForm.h"
#include "platform/ui/WebView.h"
#include "shell/Forms/BrowserFrame.h"
#include "shell/Forms/WebBrowserForm.h"
#include "support/LocalHttpServer.h"

namespace {

// Main windows are built here against a web server that the test itself runs, and are then driven
// by link clicks, menu actions or F1; the checks read the page shown, the addresses requested and
// the messages raised. SetUp sets the server address before a window exists, and ShowOnline
// answers the connection question itself, so the machine's real network has no say. The help
// window is looked up among the main window's direct children, which lets a test tell a reused
// window from a second one. Settings and argument overrides live outside the fixture and are taken
// back in TearDown.
class StartPageTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        // A database in the folder: the offer of a sample database stays away.
        Put(shelltest::Samples().Alps, "Alps.db");
        Set("ServerBaseUrl", Server.Url("/"));
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
        // The history lies under a lower-case folder, help and model under a capitalised one. The
        // tests compare whole addresses, so the case has to stay as it is.
        Server.Serve("/reridure3/history.html", "<html><body><p>Version 3.0: first</p></body></html>",
                     "text/html");
        Server.Serve("/Reridure3/Help/EN/Index.html", "<p>Help index</p>", "text/html");
        // The topic has its own entry, query included, with a text that differs from the index. A
        // lost query would therefore show up as "Help index".
        Server.Serve("/Reridure3/Help/EN/Index.html?Export_Full_Table.htm", "<p>Full table help</p>",
                     "text/html");
        Server.Serve("/Reridure3/DbModel/EN/Index.html", "<p>Tables of a project database</p>",
                     "text/html");
    }
    void TearDown() override
    {
        // The overrides are set through free functions, not fixture members, so without this they
        // would carry over into the next test of the same process.
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
    // The main window, online or not.
    std::unique_ptr<TformMain> ShowOnline(bool online)
    {
        TformMain::TStartup startup;
        // The tests compare the server's whole request list, so a start that also asked for
        // updates could upset the counts.
        startup.Arguments = {"nocheckforupdate"};
        startup.SettingsFile = Tmp.File("settings.ini");
        startup.ApplicationFolder = Tmp.MakeDir("app");
        startup.FileVersion = "2.5.1.0";
        // The flag is captured by value: the window outlives this call, and a reference to the
        // parameter would dangle if the probe were asked later.
        startup.ConnectionProbe = [online] { return online; };
        auto window = std::make_unique<TformMain>(startup);
        window->show();
        return window;
    }
    // Gives null when no help window is open, which the callers assert on before they use it.
    static TformWebBrowser* HelpWindow(TformMain& window)
    {
        return window.findChild<TformWebBrowser*>("formWebBrowser", Qt::FindDirectChildrenOnly);
    }
    static int HelpWindows(TformMain& window)
    {
        // A null name matches every object name, so a second window is counted even if it is named
        // differently from the one HelpWindow finds.
        return int(window.findChildren<TformWebBrowser*>(QString(), Qt::FindDirectChildrenOnly).size());
    }

    // The windows are locals of the test bodies and the server is a fixture member, so it is still
    // there while any of them closes.
    testsupport::LocalHttpServer Server;
};

TEST_F(StartPageTest, TheStartPageShowsItsOwnPageWithItsPictureInAPrivateFolder)
{
    // The path is kept outside the block because the file is looked for again after the window has
    // been destroyed.
    QString picture;
    {
        auto window = ShowOnline(false);
        auto* start = window->findChild<TframeBrowser*>();
        ASSERT_NE(start, nullptr);
        const QString text = start->WebBrowser->toPlainText();
        EXPECT_TRUE(text.contains("Version history")) << text.toStdString();
        EXPECT_TRUE(text.contains("Help (F1)"));
        picture = start->EarthFile();
        ASSERT_FALSE(picture.isEmpty());
        EXPECT_EQ(QFileInfo(picture).fileName(), "Earth.jpg");
        // The picture is the program's own JPEG, in a folder that only this user may enter.
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("\xFF\xD8\xFF"));
        const QFileInfo folder(QFileInfo(picture).path());
        // GetTempFolder ends in a slash, hence the one added here. The picture must lie in a
        // folder of its own, not directly in the shared one.
        EXPECT_NE(folder.absoluteFilePath() + "/", GeneralFunctions::GetTempFolder());
        // The mask drops the owner's bits and the rest must be empty: mode 0700 passes, while 0750
        // would leave ReadGroup and ExeGroup and fail.
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther | QFile::WriteOther),
                  QFile::Permissions());
        EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    }
    // The end of the block destroyed the window, and the picture must go with it.
    EXPECT_FALSE(QFileInfo::exists(picture));
}

// The probe says offline, yet the page is fetched: this link does not depend on the probe, unlike
// the help link. It also stays in the frame and opens no help window.
TEST_F(StartPageTest, VersionHistoryLoadsTheHistoryPageInTheFrame)
{
    auto window = ShowOnline(false);
    auto* start = window->findChild<TframeBrowser*>();
    // A click on the link reaches the view as its address.
    emit start->WebBrowser->anchorClicked(QUrl("_history_"));
    EXPECT_EQ(start->WebBrowser->Url().toString(), Server.Url("/reridure3/history.html"));
    EXPECT_EQ(start->WebBrowser->toPlainText().trimmed(), "Version 3.0: first");
    EXPECT_EQ(Server.Requests(), QList<QByteArray>{"/reridure3/history.html"});
    EXPECT_EQ(HelpWindows(*window), 0);
}

TEST_F(StartPageTest, TheHelpLinkOpensTheHelpIndexOnlineAndWarnsOffline)
{
    {
        auto window = ShowOnline(false);
        auto* start = window->findChild<TframeBrowser*>();
        // Upper case here and lower case further down: both spellings of the link must be taken
        // over.
        emit start->WebBrowser->anchorClicked(QUrl("_HELP_"));
        EXPECT_EQ(Dlg->Texts(), QStringList{"Help is only available online"});
        EXPECT_EQ(HelpWindows(*window), 0);
        EXPECT_TRUE(Server.Requests().isEmpty());
    }
    // Both halves share one dialog recorder; the offline warning left in it would fail the check
    // for no messages at the end.
    Dlg->Messages.clear();
    auto window = ShowOnline(true);
    auto* start = window->findChild<TframeBrowser*>();
    const QUrl before = start->WebBrowser->Url();
    emit start->WebBrowser->anchorClicked(QUrl("_help_"));
    EXPECT_EQ(start->WebBrowser->Url(), before);  // the start page stays
    TformWebBrowser* help = HelpWindow(*window);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), "Help");
    EXPECT_EQ(help->URL(), Server.Url("/Reridure3/Help/EN/Index.html"));
    EXPECT_EQ(help->WB->toPlainText().trimmed(), "Help index");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(StartPageTest, HelpWithoutAReachableServerSaysInWordsThatItNeedsAConnection)
{
    // The system reports a connection, but the help server cannot be reached.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The port is read before close(), after which serverPort() gives 0. Once closed, nothing
    // listens there, so a connection is refused at once instead of waiting for a timeout.
    const quint16 port = probe.serverPort();
    probe.close();
    // Replaces the address from SetUp and has to come before the window is made and asks for help.
    Set("ServerBaseUrl", QString("http://127.0.0.1:%1/").arg(port));
    auto window = ShowOnline(true);
    auto* start = window->findChild<TframeBrowser*>();
    ASSERT_NE(start, nullptr);
    const QString startPage = start->WebBrowser->toPlainText();
    window->Action("actHelpIndex")->trigger();
    TformWebBrowser* help = HelpWindow(*window);
    ASSERT_NE(help, nullptr);
    const QString shown = help->WB->toPlainText();
    EXPECT_EQ(shown,
              "This page needs an internet connection\nThe page is on the web, and the web cannot "
              "be reached from this computer now. Connect to the internet and open the page "
              "again.");
    // The user gets plain words, without the address that failed.
    EXPECT_FALSE(shown.contains("127.0.0.1"));
    // The start page, which the program carries itself, is still there.
    EXPECT_FALSE(startPage.isEmpty());
    EXPECT_EQ(start->WebBrowser->toPlainText(), startPage);
    // The failure belongs to the help window alone; the start page's own view must not record it.
    EXPECT_TRUE(start->WebBrowser->LastError().isEmpty());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(StartPageTest, F1InADialogOpensItsTopicAndAgainOnlyRaisesTheHelpWindow)
{
    auto window = ShowOnline(true);
    // An ASSERT in a lambda leaves only the lambda, so a failure here does not stop the test body.
    // The form is a local and is gone after each call, while the help window, a child of the main
    // window, stays.
    auto pressF1 = [&](const QString& keyword) {
        TformBase form(*window, "formAsking", window.get());
        form.SetHelpKeyword(keyword);
        auto* edit = new QLineEdit(form.RzPanel1);
        new QVBoxLayout(form.RzPanel1);
        form.RzPanel1->layout()->addWidget(edit);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
    };
    pressF1("Export_Full_Table");
    TformWebBrowser* help = HelpWindow(*window);
    ASSERT_NE(help, nullptr);
    // The keyword becomes the query with ".htm" added: Export_Full_Table gives
    // ?Export_Full_Table.htm.
    EXPECT_EQ(help->URL(), Server.Url("/Reridure3/Help/EN/Index.html?Export_Full_Table.htm"));
    EXPECT_EQ(help->WB->toPlainText().trimmed(), "Full table help");
    help->showMinimized();

    // A different keyword on purpose: the open window is restored from its minimized state but
    // keeps the first topic, and the request count stays at 1.
    pressF1("EditObservation");
    EXPECT_EQ(HelpWindows(*window), 1);
    EXPECT_EQ(HelpWindow(*window), help);
    EXPECT_FALSE(help->isMinimized());
    EXPECT_EQ(help->WB->Url().toString(),
              Server.Url("/Reridure3/Help/EN/Index.html?Export_Full_Table.htm"));
    EXPECT_EQ(Server.Requests().size(), 1);

    // Closed, it frees itself; the next help opens a new one.
    QPointer<TformWebBrowser> closed = help;
    help->btnClose->click();
    // No event loop runs in the test, so a deferred deletion has to be delivered by hand before
    // the QPointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    window->Action("actHelpIndex")->trigger();
    ASSERT_NE(HelpWindow(*window), nullptr);
    EXPECT_EQ(HelpWindow(*window)->URL(), Server.Url("/Reridure3/Help/EN/Index.html"));
}

TEST_F(StartPageTest, TheDataModelPagesOpenWithAWholeAddress)
{
    // Offline again, but the command is enabled and its page loads, so the data model does not
    // wait for the probe's consent as the help link does.
    auto window = ShowOnline(false);
    QAction* model = window->Action("actHelpDbModel");
    ASSERT_TRUE(model->isEnabled());
    model->trigger();
    TformWebBrowser* pages = HelpWindow(*window);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->windowTitle(), "Database model Reridure 3");
    EXPECT_EQ(pages->URL(), Server.Url("/Reridure3/DbModel/EN/Index.html"));
    EXPECT_EQ(pages->WB->toPlainText().trimmed(), "Tables of a project database");
    // Again: the open window is shown, no second one.
    model->trigger();
    EXPECT_EQ(HelpWindows(*window), 1);
}

}  // namespace
