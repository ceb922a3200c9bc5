// The download manager against a local HTTP server: the names offered from the server's
// listing, a password-protected database backup downloaded and unpacked into the database
// folder, map packages unpacked into the maps folder, and a missing file, a cut connection and
// a map package with a climbing entry, each reported once and leaving no file.
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Backup.h"
#include "shell/Forms/DownloadForm.h"
#include "support/LocalHttpServer.h"

namespace {

using shelltest::WhenModal;

std::string S(const QString& text) { return text.toStdString(); }

// A file that cannot be opened gives an empty array, just like an empty file, so a test that needs
// a file to be absent checks that with FilesIn or QFileInfo::exists.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The walk goes into subfolders and takes hidden entries and folders too, so a leftover of a
// failed download shows up wherever it lies. Paths are relative to the folder.
QStringList FilesIn(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting lets the tests compare with a literal list.
    names.sort();
    return names;
}

// A ZIP archive written by libzip with the (name, text) entries as given.
QByteArray Zip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the path exists, so no entry of an
    // earlier file is mixed in.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries) {
        // The last argument of zip_source_buffer is 1, so libzip releases the buffer with free()
        // and it must come from malloc. It also has to outlive this loop, because libzip reads the
        // data only in zip_close. The extra byte keeps the allocation non-zero for an empty entry.
        char* copy = static_cast<char*>(malloc(size_t(data.size()) + 1));
        memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t* source = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        zip_file_add(z, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // The archive is written to disk here; reading the file before this call would not find the
    // entries.
    zip_close(z);
    return Bytes(path);
}

// Builds a directory page of the kind the download manager reads its names from. The first link
// leads to the parent folder and is no file. Spaces are written as %20 in the link but stay in the
// visible text, so a test has to serve "Test Alps.7z" under "Test%20Alps.7z".
QByteArray Listing(const QString& folder, const QStringList& files)
{
    QByteArray page = "<html><body><H1>" + folder.toUtf8() + "</H1><pre>";
    page += "<A HREF=\"/reridure3/\">[To Parent Directory]</A><br>";
    for (const QString& file : files) {
        QString link = file;
        link.replace(" ", "%20");
        page += "<A HREF=\"/reridure3/" + folder.toUtf8() + "/" + link.toUtf8() + "\">" +
                file.toUtf8() + "</A><br>";
    }
    return page + "</pre></body></html>";
}

// One row of the table below: the extension wanted, the comma-separated permitted prefixes, and
// the names expected without extension, in the order of the listing.
struct OfferCase {
    const char* Extension;
    const char* Prefixes;
    QStringList Expected;
};

class OfferedNamesTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OfferedNamesTest, FollowTheFolderKindAndThePermittedPrefixes)
{
    // The names sit close to the borders of the rule. With prefix "alps", "Alps_2024" matches in
    // spite of its capital, but "alpsx2024" does not, as no underscore follows the prefix. "Beech"
    // likewise admits "BEECH_old" and not the bare "Beech". "Test db" and "ADMIN" are expected
    // even without a prefix.
    const QStringList listed{"Alps_2024.7z", "alpsx2024.7z", "Test db.7z",  "ADMIN.7z",
                             "Beech.7z",     "Europe.zip",   "BEECH_old.7z", "notes.txt"};
    EXPECT_EQ(TFormDownload::OfferedNames(listed, GetParam().Extension, GetParam().Prefixes),
              GetParam().Expected);
}

// The third case has blanks around "Beech", which must not count as part of the prefix. The last
// one shows that a map package needs no permitted prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferedNamesTest,
    ::testing::Values(OfferCase{".7z", "", {"Test db", "ADMIN"}},
                      OfferCase{".7z", "alps", {"Alps_2024", "Test db", "ADMIN"}},
                      OfferCase{".7z", " Beech ,alps", {"Alps_2024", "Test db", "ADMIN", "BEECH_old"}},
                      OfferCase{".zip", "", {"Europe"}}));

// Points the application at a local server and at a settings file in the test's own folder. The
// tests serve a listing and its archives, register a handler for the modal form, and only then
// trigger the action that opens it.
class DownloadManagerTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        // Requests of the download manager now go to the local server, which is why the served
        // paths start at "/reridure3/".
        Set("ServerBaseUrl", Server.Url("/"));
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        settings::IniStore store(Tmp.File("settings.ini"));
        // This has to be the password that Backup gives to 7zz, or the downloaded archive could
        // not be unpacked. Sync writes it to the file, where the application reads it.
        backup::SetArchivePassword(store, "geheim");
        store.Sync();
    }
    void TearDown() override
    {
        // The override is not a member of this fixture and would otherwise stay in force for the
        // next test.
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
    // A password-protected backup made by 7zz holding the sample database as the file.
    QByteArray Backup(const QString& databaseName)
    {
        const QString plain = Tmp.MakeDir("plain");
        // QFile::copy does not overwrite, so a second call with the same name would fail without
        // this.
        QFile::remove(plain + databaseName);
        EXPECT_TRUE(QFile::copy(shelltest::Samples().Alps, plain + databaseName));
        const QString archive = Tmp.File("upload.7z");
        // The "a" command adds to an archive that exists; removing it first leaves just the one
        // database inside.
        QFile::remove(archive);
        QProcess p;
        // With the bare file name given relative to this folder, the archive entry carries no
        // path.
        p.setWorkingDirectory(plain);
        // "-p" without a value makes 7zz ask for the password, which is then written to its
        // standard input. Closing the channel afterwards ends that input, so 7zz cannot wait for
        // more.
        p.start("7zz", {"a", "-p", archive, databaseName});
        p.waitForStarted();
        p.write("geheim\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0);
        return Bytes(archive);
    }
    // Clicks Download in the next download manager and keeps what it showed.
    void DownloadFirstOffered()
    {
        // The handler is registered before the form exists and runs while the form is open. What
        // it sees is copied into the fixture's fields, because the form may be gone when the test
        // checks it. No row is selected here, so the download depends on the form's own initial
        // selection.
        WhenModal<TFormDownload>([this](TFormDownload& form) {
            Caption = form.windowTitle();
            // At least its designed size and the size its layout asks for.
            EXPECT_GE(form.width(), std::max(370, form.layout()->sizeHint().width()));
            EXPECT_GE(form.height(), std::max(358, form.layout()->sizeHint().height()));
            // The names are appended and never cleared here, so after a second call in one test
            // the list holds both rounds.
            for (int i = 0; i < form.lstboxFiles->count(); ++i)
                Offered << form.lstboxFiles->item(i)->text();
            QTest::mouseClick(form.btnDownload, Qt::LeftButton);
            // Reading the label straight after the click works because the download has finished,
            // or failed, by the time the click returns.
            Progress = form.lblProgress->text();
            StayedOpen = form.isVisible();
        });
    }

    testsupport::LocalHttpServer Server;
    QString Caption;
    QStringList Offered;
    QString Progress;
    // False after a download means that the form closed itself.
    bool StayedOpen = false;
};

TEST_F(DownloadManagerTest, DatabaseBackupIsDownloadedAndUnpackedIntoTheDatabaseFolder)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // Only the first name may be offered: "Beech" lacks a permitted prefix and "Europe.zip" has
    // the wrong extension.
    Server.Serve("/reridure3/DbBackups/",
                 Listing("DbBackups", {"Test Alps.7z", "Beech.7z", "Europe.zip"}), "text/html");
    Server.Serve("/reridure3/DbBackups/Test%20Alps.7z", Backup("TestAlps.db"));
    auto window = Show();
    // A database is opened first so that the test can see the download close it.
    window->FocusIndexNode(Top("ALPS"));
    window->Action("actDatabaseOpen")->trigger();
    ASSERT_TRUE(window->Db().IsOpen());

    DownloadFirstOffered();
    // The enabled state is refreshed after the database was opened, so the check shows that an
    // open database does not block the command.
    window->UpdateActions();
    ASSERT_TRUE(window->Action("actDatabaseDownload")->isEnabled());
    window->Action("actDatabaseDownload")->trigger();

    EXPECT_EQ(Caption, " Download manager");
    EXPECT_EQ(Offered, QStringList{"Test Alps"});
    EXPECT_EQ(Progress, "Download ready");
    EXPECT_FALSE(StayedOpen);
    EXPECT_EQ(Dlg->Texts(), QStringList{});
    EXPECT_EQ(Bytes(DbFolder + "TestAlps.db"), Bytes(shelltest::Samples().Alps));
    // The full list also shows that neither the archive nor a temporary file was left in the
    // folder.
    EXPECT_EQ(FilesIn(DbFolder), (QStringList{"Alps.db", "TestAlps.db"}));
    // The database was closed for the download; the index lists the new one.
    EXPECT_FALSE(window->Db().IsOpen());
    EXPECT_TRUE(window->Db().IsAdminOpen());
    EXPECT_TRUE(Top("TESTALPS").isValid());
    // Zero means that each wait cursor set during the download was taken back.
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
}

TEST_F(DownloadManagerTest, ExistingDatabaseIsReplacedOnlyWhenTheUserAgrees)
{
    Put(shelltest::Samples().Alps, "TestAlps.db");
    // The mark makes the user's file differ from the one in the backup; with equal bytes, keeping
    // and replacing could not be told apart.
    SetFileMetadata(DbFolder + "TestAlps.db", "_DBVERSION", "1.1");
    const QByteArray mine = Bytes(DbFolder + "TestAlps.db");
    Server.Serve("/reridure3/DbBackups/", Listing("DbBackups", {"Test Alps.7z"}), "text/html");
    Server.Serve("/reridure3/DbBackups/Test%20Alps.7z", Backup("TestAlps.db"));
    auto window = Show();
    // "No" comes first because it leaves the user's file in place for the "Yes" round to replace.
    for (ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
        // The answer must be waiting before the action runs, as the question comes up inside
        // trigger().
        Dlg->Answers.enqueue(answer);
        DownloadFirstOffered();
        window->Action("actDatabaseDownload")->trigger();
        EXPECT_EQ(Dlg->Questions.last(),
                  "A database with the name 'TestAlps' already exists. Overwrite?");
        EXPECT_EQ(Bytes(DbFolder + "TestAlps.db"),
                  answer == ui::Answer::No ? mine : Bytes(shelltest::Samples().Alps));
        EXPECT_EQ(Progress, answer == ui::Answer::No ? "" : "Download ready");
    }
    EXPECT_EQ(Dlg->Texts(), QStringList{});
}

// No log of the database that a download replaces is applied to the downloaded file, and a log
// that another program still reads from leaves the database as it was.
TEST_F(DownloadManagerTest, ALogOfTheReplacedDatabaseIsNotAppliedToTheDownload)
{
    Put(shelltest::Samples().Alps, "TestAlps.db");
    const QString path = DbFolder + "TestAlps.db";
    Server.Serve("/reridure3/DbBackups/", Listing("DbBackups", {"Test Alps.7z"}), "text/html");
    Server.Serve("/reridure3/DbBackups/Test%20Alps.7z", Backup("TestAlps.db"));
    auto window = Show();
    // SQLite applies a "-wal" file to the database whose name it carries. If this one outlived the
    // replacement, its row would turn up in the downloaded database.
    LeaveLog(path, "INSERT INTO Metadata (Key, Value) VALUES ('_STALE', 'old log')",
             Tmp.MakeDir("first"));
    Dlg->Answers.enqueue(ui::Answer::Yes);
    DownloadFirstOffered();
    window->Action("actDatabaseDownload")->trigger();
    EXPECT_EQ(Dlg->Questions, QStringList{"A database with the name 'TestAlps' already exists. "
                                          "Overwrite?"});
    EXPECT_EQ(Dlg->Texts(), QStringList{});
    EXPECT_EQ(Progress, "Download ready");
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    // The bytes are compared before FileMetadata opens the database, so the comparison sees the
    // file just as the download left it.
    EXPECT_EQ(Bytes(path), Bytes(shelltest::Samples().Alps));
    EXPECT_EQ(FileMetadata(path, "_STALE"), "");

    LeaveLog(path, "INSERT INTO Metadata (Key, Value) VALUES ('_IN_USE', 'log in use')",
             Tmp.MakeDir("second"));
    // A statement that has returned a row and is not finished keeps its read transaction open, and
    // with it the hold on the log. Hence the check that Step gave a row.
    TDISQLite3Database reader(path);
    reader.OpenReadOnly();
    auto reading = reader.Prepare(QStringLiteral("SELECT Key FROM Metadata"));
    ASSERT_EQ(reading->Step(), TDISQLite3Statement::StepRow);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    DownloadFirstOffered();
    window->Action("actDatabaseDownload")->trigger();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"The database 'TestAlps' cannot be replaced: the database '" +
                          QDir::toNativeSeparators(path) + "' is in use by another program"});
    EXPECT_EQ(Progress, "");
    EXPECT_FALSE(StayedOpen);
    // The log must survive the refusal: it holds the insert of '_IN_USE', which is read back at
    // the end.
    EXPECT_TRUE(QFileInfo::exists(path + "-wal"));
    // The statement is released before its connection is closed, which ends the read and frees the
    // database for the last check.
    reading.reset();
    reader.Close();
    // The database kept its last change and was not replaced.
    EXPECT_EQ(FileMetadata(path, "_IN_USE"), "log in use");
}

TEST_F(DownloadManagerTest, FailedTransferIsReportedOnceAndLeavesNoFile)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // "Test gone.7z" is listed but not served; "Test cut.7z" is served with a connection that
    // breaks off early.
    Server.Serve("/reridure3/DbBackups/", Listing("DbBackups", {"Test gone.7z", "Test cut.7z"}),
                 "text/html");
    Server.ServeCut("/reridure3/DbBackups/Test%20cut.7z", Backup("TestCut.db"), 300);
    auto window = Show();
    // The names are percent-encoded because the error text quotes the address as it was requested.
    for (const QString& name : {QString("Test%20gone.7z"), QString("Test%20cut.7z")}) {
        // Clearing here makes the count of one below apply to this round alone.
        Dlg->Messages.clear();
        WhenModal<TFormDownload>([&](TFormDownload& form) {
            form.lstboxFiles->setCurrentRow(name.contains("gone") ? 0 : 1);
            QTest::mouseClick(form.btnDownload, Qt::LeftButton);
            Progress = form.lblProgress->text();
        });
        window->Action("actDatabaseDownload")->trigger();
        // An assertion and not an expectation, since the next lines read the first message.
        ASSERT_EQ(Dlg->Messages.size(), 1) << S(name);
        EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Error);
        EXPECT_TRUE(Dlg->Messages[0].Text.startsWith("Cannot fetch " +
                                                     Server.Url("/reridure3/DbBackups/" + name)))
            << S(Dlg->Messages[0].Text);
        EXPECT_EQ(Progress, "Error while downloading file");
        EXPECT_EQ(FilesIn(DbFolder), QStringList{"Alps.db"});
    }
}

TEST_F(DownloadManagerTest, MapPackagesUnpackIntoTheirFolderAndAClimbingOneIsRefused)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Server.Serve("/reridure3/Maps/", Listing("Maps", {"Europe.zip", "Evil.zip"}), "text/html");
    Server.Serve("/reridure3/Maps/Europe.zip",
                 Zip(Tmp.File("Europe.zip"), {{"DEM/dem.tif", "raster"}, {"roads.shp", "lines"}}));
    // The harmless entry comes before the climbing one, so a package unpacked entry by entry up to
    // the refusal would leave "fine.txt" behind.
    Server.Serve("/reridure3/Maps/Evil.zip",
                 Zip(Tmp.File("Evil.zip"), {{"fine.txt", "fine"}, {"../evil.txt", "evil"}}));
    auto window = Show();
    const QString maps = Tmp.File("maps") + "/";

    DownloadFirstOffered();
    // The result is the chosen name without its extension, which is also the name of the folder
    // the package is unpacked into: "Europe.zip" goes to "maps/Europe".
    EXPECT_EQ(window->ShowDownloadManager("Maps", ".zip"), "Europe");
    EXPECT_EQ(Offered, (QStringList{"Europe", "Evil"}));
    EXPECT_EQ(Progress, "Download ready");
    EXPECT_EQ(FilesIn(maps), (QStringList{"Europe", "Europe/DEM", "Europe/DEM/dem.tif",
                                       "Europe/roads.shp"}));
    EXPECT_EQ(Bytes(maps + "Europe/DEM/dem.tif"), "raster");

    WhenModal<TFormDownload>([&](TFormDownload& form) {
        form.lstboxFiles->setCurrentRow(1);
        QTest::mouseClick(form.btnDownload, Qt::LeftButton);
        Progress = form.lblProgress->text();
    });
    // The name is returned although unpacking failed, so a name as result says what was chosen and
    // not that it arrived.
    EXPECT_EQ(window->ShowDownloadManager("Maps", ".zip"), "Evil");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Decompressing of the map file failed.\nThe archive "
                                        "'Evil.zip' holds an entry outside the target folder: "
                                        "'../evil.txt'"});
    EXPECT_NE(Progress, "Download ready");
    EXPECT_EQ(FilesIn(maps), (QStringList{"Europe", "Europe/DEM", "Europe/DEM/dem.tif",
                                       "Europe/roads.shp"}));
    // "../evil.txt" would land here if resolved from "maps/Evil", and one level higher if resolved
    // from "maps"; both places are checked.
    EXPECT_FALSE(QFileInfo::exists(maps + "evil.txt"));
    EXPECT_FALSE(QFileInfo::exists(Tmp.File("evil.txt")));
}

TEST_F(DownloadManagerTest, EmptyOrUnreachableListingOffersNothing)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Server.Serve("/reridure3/DbBackups/", Listing("DbBackups", {"Beech.7z"}), "text/html");
    auto window = Show();
    // Two ways to an empty list with the same outcome: a listing whose only name is not permitted,
    // and a folder the server does not know.
    for (const QString& subdir : {QString("DbBackups"), QString("Missing")}) {
        Dlg->Messages.clear();
        WhenModal<TFormDownload>([&](TFormDownload& form) {
            Offered.clear();
            // The count is kept as text in Offered, so "0" proves that the form did open, while an
            // empty list would mean that the handler never ran.
            Offered << QString::number(form.lstboxFiles->count());
        });
        EXPECT_EQ(window->ShowDownloadManager(subdir, ".7z"), "");
        EXPECT_EQ(Offered, QStringList{"0"});
        EXPECT_EQ(Dlg->Texts(), QStringList{"Sorry, no files available for download"});
    }
}

// Every file and folder below the folder with the bytes of each file.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> result;
    for (const QString& name : FilesIn(folder)) {
        const QFileInfo info(QDir(folder).filePath(name));
        // The marker tells a folder from an empty file, so a folder swapped for a file changes the
        // snapshot.
        result.insert(name, info.isDir() ? QByteArray("<folder>") : Bytes(info.filePath()));
    }
    return result;
}

// A map package refused for the places of its entries leaves its folder byte-identical: nothing
// is moved before every place has been checked.
TEST_F(DownloadManagerTest, AMapPackageRefusedForItsPlacesLeavesTheFolderAsItWas)
{
    Server.Serve("/reridure3/Maps/", Listing("Maps", {"Beside.zip", "Under.zip"}), "text/html");
    // "dir" as a file beside "dir/inner.db".
    Server.Serve("/reridure3/Maps/Beside.zip",
                 Zip(Tmp.File("Beside.zip"), {{"roads.shp", "new lines"},
                                              {"dir/inner.db", "inner"},
                                              {"dir", "a file"}}));
    // A file where a folder must go.
    Server.Serve("/reridure3/Maps/Under.zip",
                 Zip(Tmp.File("Under.zip"), {{"roads.shp", "new lines"}, {"x/y.db", "y"}}));
    Put(shelltest::Samples().Alps, "Alps.db");
    const QString maps = Tmp.File("maps") + "/";
    // Both packages already have a folder with older content, so a partial replacement would be
    // visible.
    for (const char* name : {"Beside", "Under"}) {
        Tmp.MakeDir(QString("maps/%1/DEM").arg(name));
        Tmp.WriteFile(QString("maps/%1/roads.shp").arg(name), "old lines");
        Tmp.WriteFile(QString("maps/%1/DEM/dem.tif").arg(name), "raster");
    }
    // This file blocks the entry "x/y.db", which needs a folder named "x".
    Tmp.WriteFile("maps/Under/x", "a file named x");
    // Taken once all files are in place; it covers both folders, so each round also checks that
    // the other package was left alone.
    const QMap<QString, QByteArray> before = Snapshot(maps);
    auto window = Show();

    const struct {
        int Row;
        // Row follows the order of the listing, so the two must be changed together.
        const char* Name;
        QString Message;
    } cases[] = {{0, "Beside", "Cannot replace the folder '" + maps + "Beside/dir'"},
                 {1, "Under", "Cannot write '" + maps + "Under/x/y.db'"}};
    for (const auto& c : cases) {
        Dlg->Messages.clear();
        WhenModal<TFormDownload>([&](TFormDownload& form) {
            form.lstboxFiles->setCurrentRow(c.Row);
            QTest::mouseClick(form.btnDownload, Qt::LeftButton);
            Progress = form.lblProgress->text();
        });
        EXPECT_EQ(window->ShowDownloadManager("Maps", ".zip"), c.Name);
        EXPECT_EQ(Dlg->Texts(), QStringList{"Decompressing of the map file failed.\n" + c.Message});
        EXPECT_NE(Progress, "Download ready");
        // "roads.shp" is the first entry of both packages and has new content. If files were moved
        // before the later entry was refused, "old lines" would be gone here.
        EXPECT_EQ(Snapshot(maps), before) << c.Name;
    }
}

}  // namespace
