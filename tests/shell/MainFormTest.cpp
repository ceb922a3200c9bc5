// The main window's life cycle: creation, first showing, closing and destruction, its
// caption, the command-line switches, the connection check, the splitter setting, the
// proxy file and the program folders.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <memory>
#include <optional>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/SelectedObservations.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/ui/WebView.h"
#include "shell/Forms/BrowserFrame.h"
#include "shell/Forms/MainForm.h"
#include "shell/ProgramTerminated.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "platform/ui/Mnemonics.h"

namespace {

using testsupport::TempFolder;

// Restores an environment variable when the scope ends.
class ScopedEnv {
public:
    // The old value is read before the change, since the destructor needs it to undo the change.
    // Passing nullopt as the value removes the variable for the scope, which differs from setting
    // it to empty text.
    ScopedEnv(const char* name, std::optional<QByteArray> value) : FName(name)
    {
        // An unset variable leaves FSaved without a value, so the destructor can tell "was not
        // set" from "was set to an empty text" and removes the variable again in the first case.
        if (qEnvironmentVariableIsSet(name)) FSaved = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (FSaved)
            qputenv(FName, *FSaved);
        else
            qunsetenv(FName);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The string literals
    // used here do.
    const char* FName;
    std::optional<QByteArray> FSaved;
};

// Fixture giving a test its own settings file, folders, local web server and scripted dialogs,
// plus a probe for the connection state. SetUp fills the settings file first, and a test adds its
// own settings before it calls Create, because the window takes values such as the database folder
// and the proxy while it is being constructed. The administration database is the one thing shared
// between tests.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbFolder = SharedDbFolder();
        // MakeDir returns the path with a trailing "/", which is why file and folder names are
        // appended straight to these members. File returns the path without one.
        AppFolder = Tmp.MakeDir("app");
        ProxyFolder = Tmp.MakeDir("proxy");
        MapsFolder = Tmp.MakeDir("maps");
        // A maps folder counts only when it has a subfolder. Without this one the window would
        // fall back to the "Maps" folder in the application folder.
        Tmp.MakeDir("maps/Europe");
        SettingsFile = Tmp.File("settings.ini");
        WriteSetting("General", "PrivateDatabaseFolder", DbFolder);
        WriteSetting("General", "ProxyFolder", ProxyFolder);
        WriteSetting("General", "MapsFolder", MapsFolder);
        // The program's web server is the local one: the update search asks it.
        WriteSetting("General", "ServerBaseUrl", Server.Url("/"));
        // The window gets the path through TStartup, but the functions of GeneralFunctions look it
        // up on their own. The override lies outside the fixture object, so TearDown has to take
        // it back or it would reach into the next test.
        GeneralFunctions::testing::SetSettingsFileOverride(SettingsFile);
    }
    void TearDown() override { GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt); }

    // One administration database for all tests of the program: the database module
    // encrypts it when it first opens it, and later openings reuse the derived key. An empty
    // project database beside it keeps the folder scan from offering a sample database.
    static QString SharedDbFolder()
    {
        // Being static, the folder lasts until the program ends, and with it the encrypted
        // database that later tests open again.
        static QTemporaryDir folder;
        // The initialiser of a static local runs once, so the two databases are created on the
        // first call and later calls just return the path.
        static const bool made = [] {
            for (const char* name : {"Admin.sqlite", "Empty.db"}) {
                TDISQLite3Database db;
                db.SetDatabaseName(folder.filePath(name));
                db.CreateDatabase();
                db.Close();
            }
            return true;
        }();
        Q_UNUSED(made);
        return folder.path() + "/";
    }

    void WriteSetting(const QString& section, const QString& key, const QString& value)
    {
        // A store is opened for the one value and synced before it goes, so that a window or
        // another reader opening the file afterwards finds the value.
        settings::IniStore store(SettingsFile);
        store.WriteString(section, key, value);
        store.Sync();
    }

    std::unique_ptr<TformMain> Create(const QStringList& arguments = {})
    {
        TformMain::TStartup startup;
        startup.Arguments = arguments;
        startup.SettingsFile = SettingsFile;
        startup.ApplicationFolder = AppFolder;
        startup.FileVersion = "2.5.1.0";
        // The lambda reads the member at the time of the call, not a copy made here. A test can
        // therefore change Online after the window exists and see the effect at the next tick.
        startup.ConnectionProbe = [this] { return Online; };
        return std::make_unique<TformMain>(startup);
    }

    template <typename T>
    static T* Child(QWidget* window, const char* name)
    {
        // A missing child is reported as a failure under its name, but the test goes on, as a
        // function with a return value cannot use ASSERT. The caller receives nullptr, so calling
        // Child without using the result is enough to check that a widget exists.
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    static QString Text(QWidget* window, const char* name)
    {
        // A missing label has been reported by Child already, and the empty text spares the caller
        // a null check.
        QLabel* label = Child<QLabel>(window, name);
        return label ? label->text() : QString();
    }

    // Members are constructed in this order before SetUp runs and destroyed in reverse after
    // TearDown. The server is therefore up when SetUp asks for its URL, and the temporary folder
    // outlasts the members that follow it.
    TempFolder Tmp;
    testsupport::LocalHttpServer Server;
    testsupport::ScopedDialogs Dlg;
    // Both spellings are removed for the length of a test. Otherwise a proxy set on the machine
    // running the tests would show up as the window's proxy whenever the proxy file gives none.
    ScopedEnv HttpProxy{"http_proxy", std::nullopt};
    ScopedEnv HttpProxyUpper{"HTTP_PROXY", std::nullopt};
    QString DbFolder, AppFolder, ProxyFolder, MapsFolder, SettingsFile;
    // The answer of the connection probe. The ForceNoInternet switch overrules it.
    bool Online = true;
};

// Titles in menu bar order, compared after the mnemonic marks have been taken out.
const QStringList TopMenus{"DATA",    "EDIT",   "IMPORT", "SELECT", "EXPORT",
                           "ANALYSE", "MANAGE", "TOOLS",  "HELP"};

// Follows one window from construction to destruction with default settings. The server has
// nothing to serve here, so the update steps run but find no newer version, and the start page
// label and the update panel stay as they were.
TEST_F(MainFormTest, CreatedShownClosedAndDestroyedInOrder)
{
    auto window = Create();
    EXPECT_EQ(window->objectName(), "formMain");
    EXPECT_EQ(window->windowTitle(), "Reridure 2.5.1 (x86)");
    QStringList titles;
    for (QAction* item : window->menuBar()->actions()) {
        titles << ui::WithoutMnemonic(item->text());
        // The top menus stay disabled until EnableMainMenu, the last showing step, so that a
        // command cannot be chosen while the earlier steps are still to come.
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    }
    EXPECT_EQ(titles, TopMenus);
    auto* frame = window->findChild<TframeBrowser*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget()->objectName(), "PanelMain");
    EXPECT_TRUE(frame->LabelUpdate->text().isEmpty());
    EXPECT_EQ(window->Db().DbAdminFolder(), DbFolder);
    EXPECT_EQ(window->ApplicationFolder(), AppFolder);
    EXPECT_EQ(window->SelectedObservations().Count(), 0);
    EXPECT_EQ(window->ProfileID(), 0);
    EXPECT_EQ(window->Project(), 0);
    EXPECT_EQ(window->EVAProject(), epNone);
    EXPECT_EQ(window->FormatSettings().DecimalSeparator, '.');
    EXPECT_EQ(window->FormatSettings().ThousandSeparator, ',');
    EXPECT_EQ(window->FormatSettings().DateSeparator, '/');
    // Construction alone runs none of the showing steps.
    EXPECT_TRUE(window->ShowingSteps().isEmpty());
    auto* timer = window->findChild<QTimer*>("TimerInternetConnection");
    ASSERT_NE(timer, nullptr);
    // Milliseconds, so the connection is checked every two seconds. The timer runs from
    // construction on, before the window is first shown.
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(timer->isActive());

    window->show();
    // The order is part of the check. The update notice comes before the connection check, which
    // is why an offline start still asks for the notice, while SearchForUpdates comes after it and
    // can depend on its result.
    EXPECT_EQ(window->ShowingSteps(),
              (QStringList{"Intro", "UpdateNotice", "CheckInternetConnection", "ReadMapsFolder",
                           "ScanDatabaseFolders", "RestoreSplitterPosition", "CheckForUpdates",
                           "SearchForUpdates", "EnableMainMenu"}));
    for (QAction* item : window->menuBar()->actions())
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    EXPECT_EQ(window->focusWidget(), Child<QTreeView>(window.get(), "VTIndex"));
    EXPECT_EQ(Text(window.get(), "StatusInternet"), "Connected");
    EXPECT_TRUE(Child<QWidget>(window.get(), "panelUpdate")->isHidden());
    EXPECT_EQ(window->MapsFolder(), MapsFolder);
    auto* splitter = Child<QSplitter>(window.get(), "Splitter");
    // The default width of the index, as the settings file holds no splitter position yet.
    EXPECT_EQ(splitter->sizes().value(0), 316);

    // A second showing does not run the steps again.
    window->hide();
    window->show();
    // The list is appended to as steps run, so a second run would have made it longer than nine.
    EXPECT_EQ(window->ShowingSteps().size(), 9);

    // The two sizes and the handle add up to the full width. QSplitter shares out a difference
    // between the sum and its width, and then the left pane might not be exactly 250.
    splitter->setSizes({250, splitter->width() - 250 - splitter->handleWidth()});
    EXPECT_TRUE(window->close());
    // The status text ends in two blanks that belong to the display of a message; the update test
    // below sees the same two after an empty message.
    EXPECT_EQ(Text(window.get(), "StatusMess"), "Shutting down application...  ");
    // The window is destroyed before the settings file is read, so that the check sees what is
    // left on disk after the whole life cycle.
    window.reset();

    // A depth of zero means that each wait cursor set along the way was taken back, and no dialog
    // text means that nothing interrupted the start or the end.
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    QSettings written(SettingsFile, QSettings::IniFormat);
    EXPECT_EQ(written.value("SplitterPosition/formMain").toString(), "250");
}

// Looks up widgets by object name and compares their texts and order without showing the window.
// Renaming a component breaks the lookup even if the layout looks the same.
TEST_F(MainFormTest, LayoutCarriesTheComponentNames)
{
    auto window = Create();
    QWidget* w = window.get();
    for (const char* name :
         {"panelTop", "panelNotification", "panelContent", "PanelMain", "panelSelection"})
        Child<QWidget>(w, name);
    auto* projects = Child<QComboBox>(w, "cmxProjects");
    // isHidden asks whether the widget itself was hidden. isVisible would be false for every
    // widget here, because the window has not been shown.
    EXPECT_TRUE(projects->isHidden());
    EXPECT_FALSE(projects->isEnabled());
    EXPECT_EQ(projects->toolTip(), "Select a project to ristrict selections");
    auto* profiles = Child<QComboBox>(w, "cmxProfiles");
    EXPECT_FALSE(profiles->isEnabled());
    EXPECT_EQ(profiles->toolTip(), "Set data profile for selections");
    EXPECT_EQ(profiles->maxVisibleItems(), 25);
    EXPECT_EQ(profiles->toolTipDuration(), 4000);

    auto* search = Child<QWidget>(w, "panelSearch");
    EXPECT_TRUE(search->isHidden());
    // The search is by type alone, so it relies on the panel having a single combo box, and
    // likewise one line edit and one button below.
    auto* kinds = search->findChild<QComboBox*>();
    ASSERT_NE(kinds, nullptr);
    QStringList items;
    for (int i = 0; i < kinds->count(); ++i) items << kinds->itemText(i);
    EXPECT_EQ(items, (QStringList{"Plot observation ID", "Relev\u00e9 number", "Plot ID", "GUID",
                                  "Dataset name"}));
    EXPECT_EQ(search->findChild<QLineEdit*>()->placeholderText(), "Enter search argument");
    EXPECT_EQ(search->findChild<QPushButton*>()->text(), "Search");
    auto* update = Child<QWidget>(w, "panelUpdate");
    EXPECT_TRUE(update->isHidden());
    EXPECT_EQ(update->findChild<QPushButton*>()->text(), "Install update");
    EXPECT_EQ(Child<QSplitter>(w, "Splitter")->handle(1)->toolTip(), "Show/hide index");

    QStringList panes;
    // Direct children come in the order in which they were added, which makes this a check of the
    // pane order too. Widgets without an object name are skipped, as they are not panes of the
    // program.
    for (QWidget* pane :
         window->statusBar()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!pane->objectName().isEmpty()) panes << pane->objectName();
    EXPECT_EQ(panes,
              (QStringList{"statusSelectedObservations", "StatusObservationCounter",
                           "StatusInternet", "StatusVersionInfo", "StatusProgress", "StatusMess",
                           "StatusEditMode", "StatusDpServer", "StatusLastUpdated"}));
    EXPECT_EQ(Child<QWidget>(w, "StatusInternet")->toolTip(), "Internet connection");
    auto* server = Child<QWidget>(w, "StatusDpServer");
    EXPECT_EQ(server->toolTip(), "Central data server connection");
    EXPECT_FALSE(server->isEnabled());
    EXPECT_TRUE(Text(w, "StatusEditMode").isEmpty());

    // The tool bar is flattened into one text: "|" for a separator and the suffix "(hidden)" for
    // an invisible action. One comparison then covers order, grouping and visibility.
    QStringList buttons;
    for (QAction* action : Child<QToolBar>(w, "ToolBar")->actions())
        buttons << (action->isSeparator()
                        ? QString("|")
                        : ui::WithoutMnemonic(action->text()) +
                              (action->isVisible() ? "" : "(hidden)"));
    EXPECT_EQ(buttons.join(","),
              "Online Help,|,Expand index,Collapse index,|,Metadata,Search,|,Build query,"
              "Random select plot observations,|,Browse selection,Distribution map,"
              "Synoptic table,Full table,Ecological indicators,Test(hidden)");
}

// VersionedCaption is static, so no window and no fixture are needed.
TEST(MainFormCaption, VersionWithoutLastComponentAndDatabaseName)
{
    struct Case {
        QString Version, Path, Caption;
    };
    const Case cases[] = {
        {"2.5.1.0", "", "Reridure 2.5.1 (x86)"},
        {"2.5.1.0", "/data/projects/Alps.DB", "Reridure 2.5.1 (x86) - Alps"},
        {"3.0.0.0", "/data/Vegetation.db", "Reridure 3.0.0 (x86) - Vegetation"},
        {"3.0.0.0", "/data/old.db.db", "Reridure 3.0.0 (x86) - old.db"},
        {"3.0.0.0", "/data/Alps.sqlite", "Reridure 3.0.0 (x86) - Alps.sqlite"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TformMain::VersionedCaption(c.Version, c.Path), c.Caption)
            << c.Path.toStdString();
}

TEST_F(MainFormTest, UpdateCaptionNamesTheOpenDatabase)
{
    auto window = Create();
    window->UpdateCaption(DbFolder + "Alps.DB");
    EXPECT_EQ(window->windowTitle(), "Reridure 2.5.1 (x86) - Alps");
    // An empty path stands for "no database open" and removes the name together with its dash.
    window->UpdateCaption({});
    EXPECT_EQ(window->windowTitle(), "Reridure 2.5.1 (x86)");
}

// One start of the program with its arguments and what should follow from them.
struct SwitchCase {
    const char* Name;
    QStringList Arguments;
    // The first four arguments joined without a separator and in lower case.
    QString Params;
    // Whether the step runs at all, not whether a notice appears.
    bool UpdateNotice;
    bool UpdateSearch;
    // Text of the connection pane; ConnectedToInternet is derived from it in the test.
    QString Internet;
};

class MainFormSwitches : public MainFormTest, public ::testing::WithParamInterface<SwitchCase> {};

// Switches are looked for as parts of the joined text, not as whole arguments. So
// "preNOCHECKFORUPDATEpost" counts, and "noscan" followed by "forprotection" joins to
// "noscanforprotection". With "a", "b", "c", "d" in front, a fifth argument is left out and the
// window stays connected. Online remains true in these cases, so "Disconnected" can come from the
// switch alone.
TEST_P(MainFormSwitches, SoughtInTheFirstFourArgumentsInAnyCase)
{
    const SwitchCase& c = GetParam();
    auto window = Create(c.Arguments);
    EXPECT_EQ(window->Params(), c.Params);
    window->show();
    EXPECT_EQ(window->ShowingSteps().contains("UpdateNotice"), c.UpdateNotice);
    EXPECT_EQ(window->ShowingSteps().contains("SearchForUpdates"), c.UpdateSearch);
    EXPECT_EQ(Text(window.get(), "StatusInternet"), c.Internet);
    EXPECT_EQ(window->ConnectedToInternet(), c.Internet == "Connected");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MainFormSwitches,
    ::testing::Values(
        SwitchCase{"NoArguments", {}, "", true, true, "Connected"},
        SwitchCase{"UpdateSwitchMixedCase", {"NoCheckForUpdate"}, "nocheckforupdate",
                   false, false, "Connected"},
        SwitchCase{"UpdateSwitchInsideAWord", {"x", "preNOCHECKFORUPDATEpost"},
                   "xprenocheckforupdatepost", false, false, "Connected"},
        SwitchCase{"OfflineInFourthArgument", {"a", "b", "c", "ForceNoInternet"},
                   "abcforcenointernet", true, false, "Disconnected"},
        SwitchCase{"FifthArgumentIgnored", {"a", "b", "c", "d", "forcenointernet"}, "abcd",
                   true, true, "Connected"},
        SwitchCase{"ScanSwitchAcrossArguments", {"noscan", "forprotection"},
                   "noscanforprotection", true, true, "Connected"},
        SwitchCase{"OfflineAndNoUpdate", {"forcenointernet", "nocheckforupdate"},
                   "forcenointernetnocheckforupdate", false, false, "Disconnected"}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

// The update information names a newer version than the running 2.5.1.0: the start page says so
// and shows the version history, and the update panel appears.
TEST_F(MainFormTest, ANewerVersionShowsTheNoticeAndTheUpdatePanel)
{
    // The server must have its answers before the window is shown, because both requests are made
    // during the showing steps.
    Server.Serve("/reridure3/update/reridure3.inf", "[Reridure3]\nVersion=2.5.2.0\n", "text/plain");
    Server.Serve("/reridure3/history.html", "<html><body><p>Version 2.5.2: faster</p></body></html>",
                 "text/html");
    auto window = Create();
    window->show();
    auto* start = window->findChild<TframeBrowser*>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->LabelUpdate->text(), "A new RERIDURE3 version is available");
    EXPECT_TRUE(start->WebBrowser->toPlainText().contains("Version 2.5.2: faster"))
        << start->WebBrowser->toPlainText().toStdString();
    EXPECT_TRUE(Child<QWidget>(window.get(), "panelUpdate")->isVisible());
    // The search's status text is cleared again: an empty message and its two blanks.
    EXPECT_TRUE(window->ShowingSteps().contains("SearchForUpdates"));
    EXPECT_EQ(Text(window.get(), "StatusMess"), "  ");
    EXPECT_EQ(window->WebUpdate().AvailableVersion(), "2.5.2.0");
    // One request comes from the start page for its notice and one from the update search for the
    // panel.
    EXPECT_EQ(Server.Requests().count("/reridure3/update/reridure3.inf"), 2);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// The same or an older version, an unreadable file, or none: no notice and no panel. Offline
// only the start page asks, and shows the notice of a newer version; forced offline or with the
// update switch nothing is asked.
TEST_F(MainFormTest, NoNewerVersionLeavesTheStartPageAndThePanelAlone)
{
    // One row per kind of answer from the server, with the arguments and the connection state it
    // meets.
    struct Case {
        const char* Name;
        QByteArray Info;  // empty: the server has no update information
        QStringList Arguments;
        bool Online;
        int Requests;  // of the update information
        bool Notice;
    };
    const Case cases[] = {
        {"same", "Version=2.5.1.0\n", {}, true, 2, false},
        {"older", "Version=2.4.0.0\n", {}, true, 2, false},
        {"damaged", "Version=two\n", {}, true, 2, false},
        {"missing", "", {}, true, 2, false},
        {"offline", "Version=3.0.0.0\n", {}, false, 1, true},
        {"forced offline", "Version=3.0.0.0\n", {"ForceNoInternet"}, true, 0, false},
        {"switch", "Version=3.0.0.0\n", {"NoCheckForUpdate"}, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new server for each row starts its request count at zero and does not know the file of
        // the row before, which the "missing" row depends on. It is declared before the window, so
        // it outlives it.
        testsupport::LocalHttpServer server;
        // Replaces the address that SetUp wrote; it has to happen before Create.
        WriteSetting("General", "ServerBaseUrl", server.Url("/"));
        if (!c.Info.isEmpty()) server.Serve("/reridure3/update/reridure3.inf", c.Info, "text/plain");
        Online = c.Online;
        auto window = Create(c.Arguments);
        window->show();
        EXPECT_EQ(window->findChild<TframeBrowser*>()->LabelUpdate->text(),
                  c.Notice ? "A new RERIDURE3 version is available" : "");
        EXPECT_TRUE(Child<QWidget>(window.get(), "panelUpdate")->isHidden());
        EXPECT_EQ(server.Requests().count("/reridure3/update/reridure3.inf"), c.Requests);
    }
}

// Online stays true throughout, so the probe would report a connection. The switch must win at
// every tick and not just at the start.
TEST_F(MainFormTest, ForcedOfflineStaysDisconnectedOnEveryTick)
{
    auto window = Create({"CURSUS", "ForceNoInternet"});
    window->show();
    for (int tick = 0; tick < 3; ++tick) {
        // The handler is called directly, which saves the test from waiting for the two-second
        // interval.
        window->TimerInternetConnectionTimer();
        EXPECT_EQ(Text(window.get(), "StatusInternet"), "Disconnected");
        EXPECT_FALSE(window->ConnectedToInternet());
    }
}

// The state is followed both ways, down and up again, in a window that started connected.
TEST_F(MainFormTest, TicksFollowTheSystemConnectionState)
{
    auto window = Create();
    window->show();
    Online = false;
    window->TimerInternetConnectionTimer();
    EXPECT_EQ(Text(window.get(), "StatusInternet"), "Disconnected");
    EXPECT_FALSE(window->ConnectedToInternet());
    Online = true;
    window->TimerInternetConnectionTimer();
    EXPECT_EQ(Text(window.get(), "StatusInternet"), "Connected");
    EXPECT_TRUE(window->ConnectedToInternet());
}

// The start page still gets its UpdateNotice step, as that one runs before the connection is
// checked.
TEST_F(MainFormTest, OfflineStartSkipsTheUpdateSearch)
{
    Online = false;
    auto window = Create();
    window->show();
    EXPECT_TRUE(window->ShowingSteps().contains("UpdateNotice"));
    EXPECT_FALSE(window->ShowingSteps().contains("SearchForUpdates"));
}

// The pair holds the stored text, or nullptr for no setting, and the width expected on the left.
class MainFormSplitter : public MainFormTest,
                         public ::testing::WithParamInterface<std::pair<const char*, int>> {};

// A stored "0" is treated like a missing value and gives the default 316, so an index saved at
// zero width does not start out invisible. "200" is taken over as it is.
TEST_P(MainFormSplitter, StoredPositionRestoredUnlessZeroOrMissing)
{
    const auto [stored, expected] = GetParam();
    // Written before Create, as the position is restored while the window is shown for the first
    // time.
    if (stored) WriteSetting("SplitterPosition", "formMain", stored);
    auto window = Create();
    window->show();
    EXPECT_EQ(Child<QSplitter>(window.get(), "Splitter")->sizes().value(0), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MainFormSplitter,
                         ::testing::Values(std::pair<const char*, int>{nullptr, 316},
                                           std::pair<const char*, int>{"0", 316},
                                           std::pair<const char*, int>{"200", 200}));

// One proxy file and one system proxy, with the values the window should end up with.
struct ProxyCase {
    const char* Name;
    // nullopt means that the file does not exist, which differs from an empty file.
    std::optional<QByteArray> File;
    std::optional<QByteArray> SystemProxy;
    TProxy Expected;
    // The exact bytes of the file afterwards, to show that an existing file is left unchanged.
    QByteArray FileAfter;
};

class MainFormProxy : public MainFormTest, public ::testing::WithParamInterface<ProxyCase> {};

// The proxy is settled during construction, so the window is not shown. A valid file comes first,
// then the system proxy from the environment, and otherwise the values stay empty.
TEST_P(MainFormProxy, ReadFromProxyIni)
{
    const ProxyCase& c = GetParam();
    const QString path = ProxyFolder + "Proxy.ini";
    if (c.File) Tmp.WriteFile("proxy/Proxy.ini", *c.File);
    // Lies on top of the fixture's own ScopedEnv: at the end of the test this one removes the
    // variable again, and the fixture then restores what was there before the test.
    ScopedEnv system("http_proxy", c.SystemProxy);
    auto window = Create();
    EXPECT_EQ(window->Proxy().Server, c.Expected.Server);
    EXPECT_EQ(window->Proxy().Port, c.Expected.Port);
    EXPECT_EQ(window->Proxy().Username, c.Expected.Username);
    EXPECT_EQ(window->Proxy().Password, c.Expected.Password);
    // The update search must use the same proxy as the window, not one it works out for itself.
    EXPECT_EQ(window->WebUpdate().ProxyServer(), c.Expected.Server);
    EXPECT_EQ(window->WebUpdate().ProxyPort(), c.Expected.Port);
    EXPECT_EQ(window->WebUpdate().URL(),
              GeneralFunctions::ServerBaseUrl() + "reridure3/update/reridure3.inf");
    QFile file(path);
    // Also covers the case without a file, where the window has to have written the template by
    // now.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), c.FileAfter);
}

// Written when there is no file, so that the user finds the four names ready to fill in.
const QByteArray ProxyTemplate = "Server=\nPort=0\nUser name=\nPassword=\n";
// "80x" is not a number, and that rejects the whole file: the server and user name are dropped
// too, not just the port. The system proxy then takes over if there is one.
const QByteArray BadPort = "Server=proxy.example\nPort=80x\nUser name=bob\nPassword=secret\n";
// The names differ in case from the template and are still recognised. The password has a "="
// inside, so a line may be split at its first "=" only.
const QByteArray Filled = "server=proxy.example\nPORT=3128\nuser name=bob\npassword=s3=cret\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MainFormProxy,
    ::testing::Values(
        ProxyCase{"MissingFileWritten", std::nullopt, std::nullopt, TProxy{}, ProxyTemplate},
        ProxyCase{"PortNotANumber", BadPort, std::nullopt, TProxy{}, BadPort},
        ProxyCase{"PortNotANumberSystemProxy", BadPort, QByteArray("http://sys.example:8080/"),
                  TProxy{"sys.example", 8080, "", ""}, BadPort},
        ProxyCase{"NamesInAnyCase", Filled, QByteArray("http://sys.example:8080/"),
                  TProxy{"proxy.example", 3128, "bob", "s3=cret"}, Filled}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST_F(MainFormTest, ProgramFoldersByKind)
{
    struct Case {
        TFolderType Kind;
        const char* Key;   // nullptr: no setting
        QString Setting;   // placeholders %tmp%, %app%, %data%, %docs%
        QString Existing;  // folder made before the call
        QString Expected;
    };
    // The private folder comes back as set and is not created. The duplicates folder is created
    // with its parents. A folder that cannot be made gives an empty text. A missing selections
    // folder gives way to the default in the documents. Selection criteria go to the documents
    // unless the data folder already has them, and an existing identification folder in the
    // documents wins even over the setting.
    const Case cases[] = {
        {ftPrivateDatabases, "PrivateDatabaseFolder", "%tmp%private", "", "%tmp%private"},
        {ftSharedDatabases, nullptr, "", "", ""},
        {ftBackupDatabases, nullptr, "", "", "%app%Db/"},
        {ftHuntDuplicates, "HuntDuplicatesFolder", "%tmp%out/hunt/deep", "", "%tmp%out/hunt/deep/"},
        {ftCDS, "CDSFolder", "%tmp%blocker/cds", "", ""},
        {ftVUDA, nullptr, "", "", "%data%Reridure3/VUDA/"},
        {ftSelCriteria, nullptr, "", "", "%docs%Reridure3/SelectionCriteria/"},
        {ftSelCriteria, nullptr, "", "%data%Reridure3/SelectionCriteria",
         "%data%Reridure3/SelectionCriteria/"},
        {ftDbSelections, "DbSelectionsFolder", "%tmp%missing", "", "%docs%Reridure3/Db/"},
        {ftIdentification, "IdentificationFolder", "%tmp%ident", "", "%tmp%ident/"},
        {ftIdentification, "IdentificationFolder", "%tmp%ident", "%docs%Reridure3/Identification",
         "%docs%Reridure3/Identification/"},
    };
    // A plain file where the CDS setting needs a folder, so that creating "blocker/cds" must fail.
    Tmp.WriteFile("blocker", "a file, not a folder");
    const QString data = GeneralFunctions::GetAppDataFolder();
    const QString docs =
        GeneralFunctions::GetSpecialFolder(GeneralFunctions::TSpecialFolder::Personal);
    // The text is taken by value because replace changes it in place. The replaced folders end in
    // "/", so the rows continue directly after the placeholder.
    auto expand = [&](QString text) {
        return text.replace("%tmp%", Tmp.Path() + "/")
            .replace("%app%", AppFolder)
            .replace("%data%", data)
            .replace("%docs%", docs);
    };
    auto window = Create();
    for (const Case& c : cases) {
        // GetFolder creates folders, and some rows depend on whether one exists. What the row
        // before left behind must therefore go first.
        QDir(data + "Reridure3").removeRecursively();
        QDir(docs + "Reridure3").removeRecursively();
        QDir(AppFolder + "Db").removeRecursively();
        // Goes through the open window's own store, since that is where GetFolder looks.
        if (c.Key) window->Registry().WriteString("General", c.Key, expand(c.Setting));
        if (!c.Existing.isEmpty()) QDir().mkpath(expand(c.Existing));
        const QString expected = expand(c.Expected);
        const QString folder = window->GetFolder(c.Kind);
        EXPECT_EQ(folder, expected) << "kind " << c.Kind << " " << c.Setting.toStdString();
        // The trailing "/" in the expected path carries a meaning here: with it the folder must
        // exist after the call, without it the path must not have been created.
        if (expected.endsWith('/')) {
            EXPECT_TRUE(QFileInfo(expected).isDir()) << c.Kind;
        } else if (!expected.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(expected)) << c.Kind;
        }
        // Otherwise the next row of the same kind, which may expect the default, would still find
        // this setting.
        if (c.Key) window->Registry().DeleteKey("General", c.Key);
    }
    // These folders are not made through Tmp, so they have to be removed by hand.
    QDir(data + "Reridure3").removeRecursively();
    QDir(docs + "Reridure3").removeRecursively();
}

// The configured folder exists but is empty. That is not enough, and the "Maps" folder of the
// application is used instead. The window must be shown, as ReadMapsFolder is a showing step.
TEST_F(MainFormTest, MapsFolderNeedsASubfolder)
{
    const QString empty = Tmp.MakeDir("emptymaps");
    WriteSetting("General", "MapsFolder", empty);
    auto window = Create();
    window->show();
    EXPECT_EQ(window->MapsFolder(), AppFolder + "Maps/");
}

TEST_F(MainFormTest, MissingAdminDatabaseEndsTheProgram)
{
    const QString empty = Tmp.MakeDir("nodb");
    WriteSetting("General", "PrivateDatabaseFolder", empty);
    // An empty answer stands for a cancelled folder dialog. It is queued before Create, since the
    // question comes up during construction.
    Dlg->Folders.enqueue(QString());
    // The exception leaves the constructor, so there is no window to look at afterwards, just the
    // dialogs that were recorded.
    EXPECT_THROW(Create(), EProgramTerminated);
    EXPECT_EQ(Dlg->FolderTitles, QStringList{"Select database folder"});
    EXPECT_EQ(Dlg->Texts(), QStringList{"Unable to open the Admin database '" + empty +
                                        "Admin.sqlite'.\nThe program will be terminated"});
}

TEST_F(MainFormTest, InstallUpdateOnlyAsksForAManualRestart)
{
    auto window = Create();
    // The window has not been shown and the update panel is hidden, but click() works on an
    // invisible button as long as it is enabled.
    Child<QPushButton>(window.get(), "btnUpdate")->click();
    // The user gets a plain message and is not asked to confirm anything.
    EXPECT_TRUE(Dlg->Questions.isEmpty());
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Restart the application manually after the update has finished"});
}

}  // namespace
