#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "core/ConstantsAndTypes.h"
#include "core/GeneralFunctions.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace gf = GeneralFunctions;
using testsupport::TempFolder;

namespace {

// Puts the test hooks back when the test ends.
struct HookReset {
    ~HookReset()
    {
        gf::testing::SetUserNameOverride(std::nullopt);
        gf::testing::SetArgumentsOverride(std::nullopt);
        gf::testing::SetSettingsFileOverride(std::nullopt);
    }
};

// Sets an environment variable for the span of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Message boxes and input

TEST(GeneralFunctionsDialogs, MessagesReachTheDialogsWithTheirKind)
{
    testsupport::ScopedDialogs dlg;
    gf::ShowWarning("Folder 'x' doesn't exist");
    gf::ShowError("Cannot open");
    gf::ShowInfo("Done with 3 rows");
    ASSERT_EQ(dlg->Messages.size(), 3);
    EXPECT_EQ(dlg->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_EQ(dlg->Messages[1].Kind, ui::MessageKind::Error);
    EXPECT_EQ(dlg->Messages[2].Kind, ui::MessageKind::Information);
    EXPECT_EQ(dlg->Texts(),
              QStringList({"Folder 'x' doesn't exist", "Cannot open", "Done with 3 rows"}));
}

TEST(GeneralFunctionsDialogs, QuestionsAreTrueOnlyForYes)
{
    testsupport::ScopedDialogs dlg;
    dlg->Answers.enqueue(ui::Answer::Yes);
    dlg->Answers.enqueue(ui::Answer::No);
    dlg->Answers.enqueue(ui::Answer::Yes);
    dlg->Answers.enqueue(ui::Answer::No);
    dlg->Answers.enqueue(ui::Answer::Cancel);
    EXPECT_TRUE(gf::AskYesNo("Delete?"));
    EXPECT_FALSE(gf::AskYesNo("Delete?"));
    EXPECT_TRUE(gf::AskYesNoCancel("Continue?"));
    EXPECT_FALSE(gf::AskYesNoCancel("Continue?"));
    EXPECT_FALSE(gf::AskYesNoCancel("Continue?"));
    EXPECT_EQ(dlg->Questions.size(), 5);
    EXPECT_TRUE(dlg->Messages.isEmpty());
}

TEST(GeneralFunctionsDialogs, InputComboGivesTheAnswerOrEmptyOnCancel)
{
    testsupport::ScopedDialogs dlg;
    dlg->Inputs.enqueue("Heathland");
    dlg->Inputs.enqueue("\x1b");
    QString value = "old";
    gf::InputCombo("Move selected plot observations", "Select a dataset", {"Dunes", "Heathland"},
                   value, "Dunes");
    EXPECT_EQ(value, "Heathland");
    value = "old";
    gf::InputCombo("Sheet names in Excel file", "Select a sheet",
                   std::vector<QString>{"Sheet1", "Sheet2"}, value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(dlg->Questions, QStringList({"Select a dataset", "Select a sheet"}));
}

// ---------------------------------------------------------------------------------------------
// Resources, files, folders

TEST(GeneralFunctionsResources, MissingResourceNamesItself)
{
    try {
        gf::ResourceText("V_NO_SUCH_VIEW");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Resource not found: V_NO_SUCH_VIEW");
    }
    EXPECT_THROW(gf::ResourceText(""), std::runtime_error);
}

TEST(GeneralFunctionsFolders, FoldersEndInASlash)
{
    EXPECT_EQ(gf::GetTempFolder(), QDir::tempPath() + "/");
    // The test program points XDG_DATA_HOME into its private home.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/";
    EXPECT_EQ(gf::GetAppDataFolder(), data);
    EXPECT_EQ(gf::GetCommonAppDataFolder(), data);
    EXPECT_TRUE(gf::GetSpecialFolder(gf::TSpecialFolder::Personal).endsWith('/'));
}

TEST(GeneralFunctionsFolders, TempHtmlFileIsANewFileInTheTempFolder)
{
    const QString a = gf::TempHtmlFile();
    const QString b = gf::TempHtmlFile();
    EXPECT_NE(a, b);
    for (const QString& name : {a, b}) {
        const QFileInfo info(name);
        EXPECT_TRUE(info.exists()) << name.toStdString();
        EXPECT_EQ(info.absolutePath() + "/", gf::GetTempFolder());
        EXPECT_TRUE(info.fileName().startsWith("tmp"));
        EXPECT_EQ(info.suffix(), "html");
        QFile::remove(name);
    }
}

TEST(GeneralFunctionsFiles, FileSize64)
{
    TempFolder tmp;
    tmp.WriteFile("five.txt", "12345");
    EXPECT_EQ(gf::FileSize64(tmp.File("five.txt")), 5);
    EXPECT_EQ(gf::FileSize64(tmp.File("missing.txt")), -1);
    EXPECT_EQ(gf::FileSize64(""), -1);
}

TEST(GeneralFunctionsFiles, CopyFilesIntoFolderOrToNameReplacingExisting)
{
    TempFolder tmp;
    tmp.WriteFile("meta.xml", "<new/>");
    const QString out = tmp.MakeDir("out");
    tmp.WriteFile("out/meta.xml", "<old/>");
    EXPECT_TRUE(gf::ShellCopyFiles(tmp.File("meta.xml"), out));
    EXPECT_EQ(ReadText(out + "meta.xml"), "<new/>");
    EXPECT_EQ(ReadText(tmp.File("meta.xml")), "<new/>");

    EXPECT_TRUE(gf::ShellCopyFiles(tmp.File("meta.xml"), tmp.File("CSV/code_results.csv")));
    EXPECT_EQ(ReadText(tmp.File("CSV/code_results.csv")), "<new/>");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"meta.xml"}));
}

TEST(GeneralFunctionsFiles, CopyFolderTree)
{
    TempFolder tmp;
    tmp.MakeDir("src/sub");
    tmp.WriteFile("src/a.txt", "a");
    tmp.WriteFile("src/sub/b.txt", "b");
    const QString target = tmp.MakeDir("target");
    EXPECT_TRUE(gf::ShellCopyFiles(tmp.File("src"), target));
    EXPECT_EQ(ReadText(target + "src/a.txt"), "a");
    EXPECT_EQ(ReadText(target + "src/sub/b.txt"), "b");
    EXPECT_TRUE(QFileInfo::exists(tmp.File("src/sub/b.txt")));
    // A folder into itself is refused.
    EXPECT_FALSE(gf::ShellCopyFiles(tmp.File("src"), tmp.File("src/sub/")));
}

TEST(GeneralFunctionsFiles, MoveFileIntoNewFolder)
{
    TempFolder tmp;
    tmp.WriteFile("plots.zip", "zipdata");
    EXPECT_TRUE(gf::ShellMoveFiles(tmp.File("plots.zip"), tmp.File("Imported/")));
    EXPECT_FALSE(QFileInfo::exists(tmp.File("plots.zip")));
    EXPECT_EQ(ReadText(tmp.File("Imported/plots.zip")), "zipdata");
    // Again with a file of that name in the target: replaced.
    tmp.WriteFile("plots.zip", "second");
    EXPECT_TRUE(gf::ShellMoveFiles(tmp.File("plots.zip"), tmp.File("Imported")));
    EXPECT_EQ(ReadText(tmp.File("Imported/plots.zip")), "second");
}

TEST(GeneralFunctionsFiles, FailuresAreReportedAndKeepTheSource)
{
    TempFolder tmp;
    tmp.WriteFile("keep.txt", "precious");
    EXPECT_FALSE(gf::ShellCopyFiles(tmp.File("missing.txt"), tmp.File("x.txt")));
    EXPECT_FALSE(gf::ShellMoveFiles(tmp.File("missing.txt"), tmp.File("x.txt")));
    // Copying a file onto itself must not destroy it.
    EXPECT_FALSE(gf::ShellCopyFiles(tmp.File("keep.txt"), tmp.Path()));
    EXPECT_EQ(ReadText(tmp.File("keep.txt")), "precious");
    EXPECT_FALSE(QFileInfo::exists(tmp.File("x.txt")));
}

TEST(GeneralFunctionsSystem, LocalFoldersAreNotRemoteOrRemovable)
{
    TempFolder tmp;
    EXPECT_FALSE(gf::IsOnNetworkDrive(tmp.Path()));
    EXPECT_FALSE(gf::IsOnNetworkDrive(tmp.File("not/yet/there.db")));
    EXPECT_FALSE(gf::IsOnNetworkDrive(gf::GetSpecialFolder(gf::TSpecialFolder::Personal)));
    EXPECT_FALSE(gf::IsOnNetworkDrive("ab"));
    EXPECT_FALSE(gf::IsRemovableDrive(tmp.Path()));
    EXPECT_FALSE(gf::IsRemovableDrive(tmp.File("not/yet/there.db")));
    EXPECT_FALSE(gf::IsWine());
}

TEST(GeneralFunctionsSystem, UserNameCanBeFixed)
{
    HookReset reset;
    EXPECT_FALSE(gf::GetWindowsUserName().isEmpty());
    gf::testing::SetUserNameOverride(QString("field.worker"));
    EXPECT_EQ(gf::GetWindowsUserName(), "field.worker");
}

TEST(GeneralFunctionsSystem, NewGuidText)
{
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    const QString a = gf::NewGuidText();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, gf::NewGuidText());
}

TEST(GeneralFunctionsSystem, ClipboardOnlyWhenForced)
{
    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    if (!status.readAll().contains("TracerPid:\t0\n")) GTEST_SKIP() << "running under a debugger";
    QGuiApplication::clipboard()->setText("before");
    gf::SetClipboardText("not forced", false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    gf::SetClipboardText("SELECT 1;\nSELECT 2;", true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "SELECT 1;\nSELECT 2;");
}

// ---------------------------------------------------------------------------------------------
// Proxy

TEST(GeneralFunctionsProxy, ParseProxyList)
{
    struct Case {
        const char* List;
        const char* Server;
        int Port;
    };
    const Case cases[] = {
        {"http=proxy.example:8080;https=secure.example:443", "proxy.example", 8080},
        {"https=secure.example:443;http=plain.example:3128", "plain.example", 3128},
        {"http=last.example:81", "last.example", 81},
        {"cache.example:3128", "cache.example", 3128},
        {"cache.example:port", "cache.example", 0},
        {"cache.example", "cache.example", 0},
    };
    for (const Case& c : cases) {
        QString server = "x";
        int port = -1;
        gf::ParseProxyList(c.List, server, port);
        EXPECT_EQ(server, c.Server) << c.List;
        EXPECT_EQ(port, c.Port) << c.List;
    }
}

TEST(GeneralFunctionsProxy, SystemProxyFromEnvironment)
{
    TProxy proxy;
    int port = -1;
    {
        ScopedEnv lower("http_proxy", "http://user:secret@cache.example:3128/");
        ScopedEnv upper("HTTP_PROXY", "http://other.example:1/");
        EXPECT_TRUE(gf::GetSystemProxy(proxy, port));
        EXPECT_EQ(proxy.Server, "cache.example");
        EXPECT_EQ(port, 3128);
    }
    {
        ScopedEnv lower("http_proxy", QByteArray());
        ScopedEnv upper("HTTP_PROXY", "gateway.example:8080");
        EXPECT_TRUE(gf::GetSystemProxy(proxy, port));
        EXPECT_EQ(proxy.Server, "gateway.example");
        EXPECT_EQ(port, 8080);
    }
    {
        ScopedEnv lower("http_proxy", QByteArray());
        ScopedEnv upper("HTTP_PROXY", QByteArray());
        EXPECT_FALSE(gf::GetSystemProxy(proxy, port));
        EXPECT_EQ(proxy.Server, "");
        EXPECT_EQ(port, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Simulated keys

namespace {

// Records the key events that reach a widget.
class KeyRecorder : public QObject {
public:
    QStringList Events;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const auto* k = static_cast<QKeyEvent*>(e);
            QString entry = QStringLiteral("%1 %2")
                                .arg(e->type() == QEvent::KeyPress ? "press" : "release")
                                .arg(k->key(), 0, 16);
            // Qt itself sets the modifier state of modifier-key events.
            if (k->key() != Qt::Key_Control && k->key() != Qt::Key_Shift && k->key() != Qt::Key_Alt)
                entry += QStringLiteral(" %1").arg(int(k->modifiers()), 0, 16);
            Events << entry;
        }
        return false;
    }
};

}  // namespace

TEST(GeneralFunctionsKeys, PostKeyExPressesModifiersAroundTheKey)
{
    QLineEdit edit;
    edit.setText("abc");
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    ASSERT_EQ(QGuiApplication::focusObject(), &edit);
    edit.setCursorPosition(0);

    ASSERT_TRUE(gf::PostKeyEx(Qt::Key_End, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.cursorPosition(), 3);

    KeyRecorder recorder;
    edit.installEventFilter(&recorder);
    ASSERT_TRUE(
        gf::PostKeyEx(Qt::Key_F5, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, true));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.Events,
              QStringList({"press 1000021", "press 1000020", "press 1000023",
                           "press 1000034 e000000", "release 1000034 e000000", "release 1000023",
                           "release 1000020", "release 1000021"}));
    edit.removeEventFilter(&recorder);

    ASSERT_TRUE(gf::PostKeyEx(Qt::Key_Home, Qt::ShiftModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.selectedText(), "abc");

    ASSERT_TRUE(gf::PostKeyEx(Qt::Key_End, Qt::NoModifier));
    ASSERT_TRUE(gf::PostKeyEx(Qt::Key_D, Qt::ShiftModifier));
    ASSERT_TRUE(gf::PostKeyEx(Qt::Key_E, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "abcDe");

    EXPECT_FALSE(gf::PostKeyEx(Qt::Key_unknown, Qt::NoModifier));
    EXPECT_FALSE(gf::PostKeyEx(0, Qt::NoModifier));
}

// ---------------------------------------------------------------------------------------------
// Server address and maintainer mode

TEST(GeneralFunctionsServer, BaseUrlAndHost)
{
    HookReset reset;
    TempFolder tmp;
    const QString ini = tmp.File("settings.ini");
    gf::testing::SetSettingsFileOverride(ini);
    gf::testing::SetArgumentsOverride(QStringList{"reridure3"});
    EXPECT_EQ(gf::ServerBaseUrlFixed(), "https://www.brenlow.org/");
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("General/ServerBaseUrl", "https://data.example.org/veg");
    }
    struct Case {
        QStringList Args;
        const char* Url;
        const char* Fixed;
        const char* Host;
    };
    const Case cases[] = {
        {{"reridure3"},
         "https://data.example.org/veg/",
         "https://data.example.org/veg/",
         "data.example.org"},
        {{"reridure3", "localhost"},
         "http://localhost/",
         "https://data.example.org/veg/",
         "localhost"},
        {{"reridure3", "LOCALHOST"},
         "https://data.example.org/veg/",
         "https://data.example.org/veg/",
         "data.example.org"},
        {{"reridure3", "nocheckforupdate"},
         "https://data.example.org/veg/",
         "https://data.example.org/veg/",
         "data.example.org"},
    };
    for (const Case& c : cases) {
        gf::testing::SetArgumentsOverride(c.Args);
        const std::string label = c.Args.join(' ').toStdString();
        EXPECT_EQ(gf::ServerBaseUrl(), c.Url) << label;
        EXPECT_EQ(gf::ServerBaseUrlFixed(), c.Fixed) << label;
        EXPECT_EQ(gf::ServerHost(), c.Host) << label;
    }
}

TEST(GeneralFunctionsServer, IsDeveloper)
{
    HookReset reset;
    TempFolder tmp;
    const QString ini = tmp.File("settings.ini");
    gf::testing::SetSettingsFileOverride(ini);
    struct Case {
        const char* Accounts;  // nullptr: not configured
        const char* User;
        QStringList Args;
        bool Expected;
    };
    const Case cases[] = {
        {nullptr, "bob", {"reridure3"}, false},
        {"alice, Bob", "bob", {"reridure3"}, true},
        {"alice, Bob", "ALICE", {"reridure3", "localhost"}, true},
        {"alice, Bob", "bob", {"reridure3", "cursus"}, false},
        {"alice, Bob", "bob", {"reridure3", "CuRsUs"}, false},
        {"alice, Bob", "carol", {"reridure3"}, false},
        {"alice,,bob", "", {"reridure3"}, false},
    };
    for (const Case& c : cases) {
        {
            QSettings s(ini, QSettings::IniFormat);
            if (c.Accounts)
                s.setValue("General/MaintainerAccounts", c.Accounts);
            else
                s.remove("General/MaintainerAccounts");
        }
        gf::testing::SetUserNameOverride(QString(c.User));
        gf::testing::SetArgumentsOverride(c.Args);
        EXPECT_EQ(gf::IsDeveloper(), c.Expected)
            << (c.Accounts ? c.Accounts : "-") << " / " << c.User << " / "
            << c.Args.join(' ').toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Text helpers

TEST(GeneralFunctionsText, Escaping)
{
    const QString x = gf::XmlEscape("Tom & \"Jerry\" <b> it's it\u2019s");
    EXPECT_EQ(x, "Tom &amp; &quot;Jerry&quot; &lt;b&gt; it&apos;s it&apos;s");
    EXPECT_EQ(gf::XmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(gf::QuoteSql("O'Brien's"), "O''Brien''s");
    EXPECT_EQ(gf::RemoveLineBreaks("a\r\nb\nc\rd"), "abcd");
}

TEST(GeneralFunctionsText, CaseAndPadding)
{
    EXPECT_EQ(gf::CapitalizeFirst("cAREX NIGRA"), "Carex nigra");
    EXPECT_EQ(gf::UpperFirst("cAREX NIGRA"), "CAREX NIGRA");
    EXPECT_EQ(gf::CapitalizeFirst(""), "");
    EXPECT_EQ(gf::PadLeft("7", '0', 3), "007");
    EXPECT_EQ(gf::PadRight("ab", '.', 5), "ab...");
    EXPECT_EQ(gf::PadLeft("abcdef", ' ', 3), "abcdef");
    EXPECT_EQ(gf::RightStr("abcdef", 2), "ef");
    EXPECT_EQ(gf::RightStr("ab", 5), "ab");
    EXPECT_EQ(gf::MidRightStr("abcdef", 4, 2), "cd");
    EXPECT_EQ(gf::RepeatStr("ab", 3), "ababab");
    EXPECT_EQ(gf::RepeatStr("ab", 0), "");
    EXPECT_EQ(gf::ZeroPad(42, 5), "00042");
    EXPECT_EQ(gf::ZeroPad(123456, 3), "123456");
    EXPECT_EQ(gf::ZeroPad(QString("17"), 4), "0017");
    EXPECT_EQ(gf::ZeroPad(QString("x"), 2), "-1");
    EXPECT_EQ(gf::StringChecksum("AB"), "134");  // (1 + 65) + (2 + 66)
    EXPECT_EQ(gf::StringChecksum("abc"), "300");
    EXPECT_EQ(gf::StringChecksum("acb"), "300");
    EXPECT_EQ(gf::StringChecksum(""), "0");
}

TEST(GeneralFunctionsText, SplitToList)
{
    struct Case {
        const char* Text;
        bool KeepEmpty;
        QStringList Expected;
    };
    const Case cases[] = {
        {"a;b;c", false, {"a", "b", "c"}},
        {"a;;b;", false, {"a", "b"}},
        {"a;;b;", true, {"a", "", "b"}},
        {";a", true, {"", "a"}},
        {"", true, {}},
        {"abc", false, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gf::SplitToList(c.Text, ";", c.KeepEmpty), c.Expected) << c.Text;
    EXPECT_EQ(gf::SplitToList("a, b, c", ", ", false), QStringList({"a", "b", "c"}));
}

TEST(GeneralFunctionsText, CompareAndIndex)
{
    EXPECT_TRUE(gf::SameStr("", ""));
    EXPECT_TRUE(gf::SameStr("Abc", "Abc"));
    EXPECT_FALSE(gf::SameStr("Abc", "abc"));
    const QStringList list = {"PlotID", "Releve_nr", "Date", "releve_NR"};
    EXPECT_EQ(gf::IndexOfText(list, 3, "RELEVE_NR"), 1);
    EXPECT_EQ(gf::IndexOfText(list, 0, "date"), -1);
    EXPECT_EQ(gf::IndexOfText(list, 2, "date"), 2);
    EXPECT_EQ(gf::IndexOfText(list, 99, "missing"), -1);
    EXPECT_EQ(gf::IndexOfText({}, 5, "x"), -1);
    EXPECT_EQ(gf::IfThenStr(true, "a", "b"), "a");
    EXPECT_EQ(gf::IfThenInt(false, 1, 2), 2);
    EXPECT_EQ(gf::IfThenFloat(true, 1.5, 2.5), 1.5);
}

TEST(GeneralFunctionsText, FormatThousands)
{
    EXPECT_EQ(gf::FormatThousandsLocale(1234567, QLocale(QLocale::Dutch, QLocale::Netherlands)),
              "1.234.567");
    EXPECT_EQ(gf::FormatThousandsLocale(-1234567, QLocale(QLocale::English, QLocale::UnitedStates)),
              "-1,234,567");
    EXPECT_EQ(gf::FormatThousandsLocale(999, QLocale::c()), "999");
    EXPECT_EQ(gf::FormatThousandsLocale(1000, QLocale::c()), "1,000");
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(GeneralFunctionsNumbers, FloatDot)
{
    struct Case {
        const char* Text;
        bool Ok;
        double Value;
    };
    const Case cases[] = {
        {"1,5", true, 1.5}, {"2.25", true, 2.25},  {" 3 ", true, 3.0},  {"-1e3", true, -1000},
        {"abc", false, 0},  {"", false, 0},        {"E", false, 0},     {"inf", false, 0},
        {"nan", false, 0},  {"1.234,5", false, 0}, {"1,2,3", false, 0},
    };
    for (const Case& c : cases) {
        double value = 99.0;
        EXPECT_EQ(gf::TryStrToFloatDot(c.Text, value), c.Ok) << c.Text;
        EXPECT_EQ(value, c.Ok ? c.Value : 99.0) << c.Text;
    }
    EXPECT_EQ(gf::StrToFloatDot("12,75"), 12.75);
    try {
        gf::StrToFloatDot("12 m");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'12 m' is not a valid floating point value");
    }
}

TEST(GeneralFunctionsNumbers, IsFloatText)
{
    EXPECT_TRUE(gf::IsFloatText("1.5"));
    EXPECT_TRUE(gf::IsFloatText("-2E-3"));
    EXPECT_FALSE(gf::IsFloatText("1,5"));
    // A comma is no thousands separator either: StrToFloatDot reads "2,500" as 2.5.
    EXPECT_FALSE(gf::IsFloatText("2,500"));
    EXPECT_FALSE(gf::IsFloatText("12,345.5"));
    EXPECT_FALSE(gf::IsFloatText("E"));
    EXPECT_FALSE(gf::IsFloatText("e"));
    EXPECT_FALSE(gf::IsFloatText(""));
}

TEST(GeneralFunctionsNumbers, VariantToIntDef)
{
    EXPECT_EQ(gf::VariantToIntDef(QVariant(), 7), 7);
    EXPECT_EQ(gf::VariantToIntDef(QVariant::fromValue(nullptr), 7), 7);
    EXPECT_EQ(gf::VariantToIntDef(QVariant(12), 7), 12);
    EXPECT_EQ(gf::VariantToIntDef(QVariant("-12"), 7), -12);
    EXPECT_EQ(gf::VariantToIntDef(QVariant("x"), 7), 7);
    EXPECT_EQ(gf::VariantToIntDef(QVariant(3.5), 7), 7);
}

TEST(GeneralFunctionsNumbers, RoundHalfUp)
{
    const std::pair<double, int> cases[] = {{2.5, 3}, {-2.5, -2}, {2.4999, 2},
                                            {0.5, 1}, {-0.5, 0},  {-2.7, -2},
                                            {3.0, 3}, {0.0, 0},   {99.5, 100}};
    for (const auto& [x, expected] : cases) EXPECT_EQ(gf::RoundHalfUp(x), expected) << x;

    // Beyond the range of int: the nearest end, or refused where a file gave the value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::tuple<double, int, bool> limits[] = {
        {3e9, INT_MAX, false},         {-3e9, INT_MIN, false},
        {inf, INT_MAX, false},         {nan, 0, false},
        {2147483646.5, INT_MAX, true}, {-2147483648.7, INT_MIN, true},
        {2147483647.5, INT_MAX, false}};
    for (const auto& [x, saturated, fits] : limits) {
        EXPECT_EQ(gf::RoundHalfUp(x), saturated) << x;
        int value = 7;
        EXPECT_EQ(gf::TryRoundHalfUp(x, value), fits) << x;
        EXPECT_EQ(value, fits ? saturated : 7) << x;
    }
    EXPECT_EQ(gf::RoundedHalfUp(5e9 + 0.5), 5e9 + 1);
}

TEST(GeneralFunctionsNumbers, YearOf)
{
    EXPECT_EQ(gf::YearOf(DateTimeFromQDate(QDate(2021, 6, 15)) + 0.75), 2021);
    EXPECT_EQ(gf::YearOf(DateTimeFromQDate(QDate(2020, 12, 31)) + 0.999), 2020);
    EXPECT_EQ(gf::YearOf(0.0), 1899);
}

TEST(GeneralFunctionsNumbers, AnsiToWide)
{
    struct Case {
        QByteArray Bytes;
        int CodePage;
        QString Expected;
    };
    const Case cases[] = {
        {"Caf\xe9", 1252, QString::fromUtf8("Café")},
        {"\x80 5", 1252, QString::fromUtf8("€ 5")},
        {"\x82t\x82", 850, QString::fromUtf8("été")},
        {"\xe8", 28591, QString::fromUtf8("è")},
        {"e\xcc\x81", 65001, QString(QChar(0xe9))},  // precomposed
        {"", 1252, ""},
        {"abc", 12345, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gf::AnsiToWide(c.Bytes, c.CodePage), c.Expected)
            << c.Bytes.toHex().toStdString() << " " << c.CodePage;
}

TEST(GeneralFunctionsNumbers, MeanAndStdDev)
{
    std::vector<double> values = {4, 2, 8, 6};
    int n = -1;
    double mean = -1, sd = -1;
    gf::MeanAndStdDev(values, n, mean, sd);
    EXPECT_EQ(values, (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(n, 4);
    EXPECT_DOUBLE_EQ(mean, 5.0);
    EXPECT_DOUBLE_EQ(sd, std::sqrt(5.0));
    std::vector<double> none;
    gf::MeanAndStdDev(none, n, mean, sd);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(sd, 0.0);
}

TEST(GeneralFunctionsNumbers, Percentiles)
{
    struct Case {
        int N;
        std::array<double, 5> Expected;  // values are 1..N, given in reverse order
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0}},      {19, {0, 0, 0, 0, 0}},     {20, {1, 5, 10, 15, 19}},
        {40, {2, 10, 20, 30, 38}}, {59, {2, 14, 29, 44, 56}},
    };
    for (const Case& c : cases) {
        std::vector<double> values;
        for (int i = c.N; i >= 1; --i) values.push_back(i);
        std::array<double, 5> p{-1, -1, -1, -1, -1};
        gf::Percentiles(values, p[0], p[1], p[2], p[3], p[4]);
        EXPECT_EQ(p, c.Expected) << c.N;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST(GeneralFunctionsFiles, DetectDelimiter)
{
    TempFolder tmp;
    struct Case {
        QByteArray Content;
        QChar Expected;
    };
    const Case cases[] = {
        {"a\tb;c\n1\t2\n", '\t'}, {"a;b,c\r\n", ';'}, {"a,b\n", ','},
        {"abc\nx;y\n", ';'},      {"abc\n\n", '-'},   {"", ' '},
    };
    int i = 0;
    for (const Case& c : cases) {
        const QString name = QString("file%1.csv").arg(i++);
        tmp.WriteFile(name, c.Content);
        QString error;
        EXPECT_EQ(gf::DetectDelimiter(tmp.File(name), error), c.Expected) << c.Content.data();
        EXPECT_EQ(error, "");
    }
    QString error;
    const QString missing = tmp.File("missing.csv");
    EXPECT_EQ(gf::DetectDelimiter(missing, error), QChar(' '));
    EXPECT_EQ(error, "Cannot open file \"" + missing + "\": No such file or directory");
    EXPECT_EQ(gf::DetectDelimiter(missing), QChar(' '));
}

// ---------------------------------------------------------------------------------------------
// Domain helpers

TEST(GeneralFunctionsDomain, CombineCoverAndClasses)
{
    EXPECT_DOUBLE_EQ(gf::CombineCover(30, 50), 65);
    EXPECT_DOUBLE_EQ(gf::CombineCover(50, 30), 65);
    EXPECT_DOUBLE_EQ(gf::CombineCover(0, 42), 42);
    EXPECT_DOUBLE_EQ(gf::CombineCover(100, 20), 100);
    const std::pair<double, int> classes[] = {
        {0, 0},  {0.01, 0}, {0.02, 1}, {0.5, 1}, {1, 1},  {1.5, 2}, {3, 3},     {6, 4},
        {12, 5}, {25, 6},   {50, 7},   {75, 8},  {76, 9}, {100, 9}, {100.5, -1}};
    for (const auto& [p, expected] : classes) EXPECT_EQ(gf::CoverClassIndex(p), expected) << p;
}

TEST(GeneralFunctionsDomain, ConvertCompass)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "N"},     {"1", "NNE"},   {"23", "NNE"}, {"24", "NE"}, {"200", "SSW"}, {"338", "NNW"},
        {"339", "N"},   {"360", "N"},   {"361", ""},   {"-5", "N"},  {"NE", "45"},   {"N", "0"},
        {"NNW", "338"}, {"SSW", "203"}, {"ne", ""},    {"x", ""},    {"", ""},       {"12.5", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(gf::ConvertCompass(text), expected) << text;
}

TEST(GeneralFunctionsDomain, DegreesToCompass)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "N"},     {"1", "NNO"},   {"23", "NNO"},  {"24", "NO"},   {"45", "NO"},
        {"46", "ONO"},  {"90", "O"},    {"113", "OZO"}, {"158", "ZZO"}, {"180", "Z"},
        {"203", "ZZW"}, {"248", "WZW"}, {"270", "W"},   {"293", "WNW"}, {"315", "NW"},
        {"338", "NNW"}, {"339", "N"},   {"350", "N"},   {"-10", "NNO"}, {"abc", ""},
        {"12.5", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(gf::DegreesToCompass(text), expected) << text;
}

TEST(GeneralFunctionsDomain, NormaliseTaxonName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"  \r\n", ""},
        {"Carex", "Carex species"},
        {" Carex nigra\r\n", "Carex nigra"},
        {"Festuca rubra s. lat.", "Festuca rubra s.l."},
        {"Festuca rubra s. l.", "Festuca rubra s.l."},
        {"Festuca rubra subsp. lat.", "Festuca rubra s.l."},
        {"Rubus fruticosus ag.", "Rubus fruticosus aggr."},
        {"Rubus fruticosus agr.", "Rubus fruticosus aggr."},
        {"Rubus fruticosus agg.", "Rubus fruticosus aggr."},
        {"Rubus agg. x agg.", "Rubus aggr. x agg."},
        {"Festuca rubra s.lat.", "Festuca rubra s.l."},
        {"Festuca rubra s.str.", "Festuca rubra s.s."},
        {"Rubus sec. Corylifolii", "Rubus sect. Corylifolii"},
        {"Rubus SECTIE Corylifolii", "Rubus sect. Corylifolii"},
        {"Rubus  Sectie Corylifolii", "Rubus  sect. Corylifolii"},
        {"Rubus sectie", "Rubus sectie"},  // no blank after it
        {"Poa annua s. annua s. x", "Poa annua subsp. annua subsp. x"},
        {"Poa annua S. annua", "Poa annua S. annua"},
        {"Poa annua ssp. annua", "Poa annua subsp. annua"},
        {"Vicia sativa v. nigra", "Vicia sativa var. nigra"},
        {"Carex spec.", "Carex species"},
        {"x Festulolium loliaceum", "x-Festulolium loliaceum"},
        {"Rubus fruticosus*", "Rubus fruticosus"},
        {"Rubus *fruticosus*", "Rubus fruticosus*"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(gf::NormaliseTaxonName(name), expected) << name;
}

TEST(GeneralFunctionsDomain, DecodeKS2SpeciesNr)
{
    struct Case {
        const char* List;
        QByteArray Code;
        int Expected;
    };
    const Case cases[] = {
        {"98", QByteArray("\x01\x01", 2), 0},
        {"98", QByteArray("\x02", 1), 2 * 255 + 32 - 256},
        {"99", QByteArray("\x01\x01", 2), 0},
        {"99", QByteArray("\x03\x07", 2), 206},
        {"99", QByteArray("\xc8\xff", 2), 200 * 100 + 255 - 101},
        {"97", QByteArray("\x01\x01", 2), 2147483647},
        {"98", QByteArray(), 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gf::DecodeKS2SpeciesNr(c.List, c.Code), c.Expected)
            << c.List << " " << c.Code.toHex().toStdString();
}
