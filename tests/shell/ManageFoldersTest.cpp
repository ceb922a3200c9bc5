// The folders dialog over the real main window and settings file: what it shows, what Save
// writes, the check of the folder texts, empty texts and unreadable settings values.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>
#include <memory>
#include <ostream>

#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/MainForm.h"
#include "shell/Forms/ManageFoldersForm.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

// The main window, recording the stamp of the database and the end of the program.
class RecordingMain : public TformMain {
public:
    using TformMain::TformMain;
    // Counts the call instead of stamping the database, so a test can tell how often Save asked
    // for it.
    void LastUpdated() override { ++Stamps; }
    // Replaces the end of the program by a count; the test goes on afterwards and can examine the
    // form and the settings file.
    void EndProgram() override { ++Ends; }
    int Stamps = 0;
    int Ends = 0;
};

// The six checked folders in the order Save checks them.
const char* const CheckedEdits[] = {"edtMaps",         "edtExpert",
                                    "edtCorvane",      "edtSelectionCriteria",
                                    "edtSelectionsDB", "edtHuntDuplicates"};
// Index for index the settings keys of CheckedEdits. A change in one array needs the same change
// in the other.
const char* const CheckedKeys[] = {"MapsFolder",           "ExpertFolder",
                                   "IdentificationFolder", "SelCriteriaFolder",
                                   "DbSelectionsFolder",   "HuntDuplicatesFolder"};

// Fixture with a real main window and the folders dialog on top of it. Settings written before
// Create are what the dialog shows; after Save, Written reads the file back with a separate
// reader.
class ManageFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbFolder = Tmp.MakeDir("db");
        AppFolder = Tmp.MakeDir("app");
        // The window ends the program if its folder has no administration database, so an empty
        // one is made first.
        TDISQLite3Database admin;
        admin.SetDatabaseName(DbFolder + "Admin.sqlite");
        admin.CreateDatabase();
        admin.Close();
        SettingsFile = Tmp.File("settings.ini");
        WriteSetting("PrivateDatabaseFolder", DbFolder);
        WriteSetting("ProxyFolder", Tmp.MakeDir("proxy"));
        // The slash is added because QStandardPaths returns the locations without one, and the
        // tests append names directly.
        Data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/";
        Docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/";
    }

    void TearDown() override
    {
        // The default folders are created here by the window, outside Tmp, and would otherwise
        // change the defaults that the next test sees.
        QDir(Data + "Reridure3").removeRecursively();
        QDir(Docs + "Reridure3").removeRecursively();
    }

    // Takes a QVariant and writes with QSettings directly, so that a test can also store values
    // that are not text.
    void WriteSetting(const QString& key, const QVariant& value)
    {
        QSettings raw(SettingsFile, QSettings::IniFormat);
        raw.setValue("General/" + key, value);
    }

    // The "General" section as an independent reader sees the file.
    std::unique_ptr<QSettings> Written()
    {
        // Values still held by the window's store must reach the file before a second reader opens
        // it. Each call opens a new reader, so an earlier result does not show later changes.
        Main->Registry().Sync();
        auto written = std::make_unique<QSettings>(SettingsFile, QSettings::IniFormat);
        written->beginGroup("General");
        return written;
    }

    // The main window is constructed but not shown, so its showing steps do not run. Just the
    // dialog is shown.
    void Create()
    {
        TformMain::TStartup startup;
        startup.SettingsFile = SettingsFile;
        startup.ApplicationFolder = AppFolder;
        startup.FileVersion = "3.0.0.0";
        startup.ConnectionProbe = [] { return false; };
        Main = std::make_unique<RecordingMain>(startup);
        // The main window is handed over twice, as the object the dialog works on and as its Qt
        // parent.
        Form = std::make_unique<TformManageFolders>(*Main, Main.get());
        Form->show();
    }

    QLineEdit* Edit(const char* name) { return Form->findChild<QLineEdit*>(name); }

    TempFolder Tmp;
    testsupport::ScopedDialogs Dlg;
    QString DbFolder, AppFolder, SettingsFile, Data, Docs;
    // Must stay declared before Form. Members are destroyed in reverse, so the dialog goes first
    // and leaves its parent's list; the other way round the parent would delete it and Form would
    // delete it again.
    std::unique_ptr<RecordingMain> Main;
    std::unique_ptr<TformManageFolders> Form;
};

TEST_F(ManageFoldersTest, ShowsTheFoldersAndSaveWritesTheKeys)
{
    const QString maps = Tmp.MakeDir("maps");
    WriteSetting("MapsFolder", maps);
    WriteSetting("BackupDatabaseFolder", Tmp.MakeDir("bak"));
    Create();
    EXPECT_EQ(Form->windowTitle(), "Settings");
    EXPECT_EQ(Form->objectName(), "formManageFolders");
    EXPECT_EQ(Edit("edtPrivateDatabases")->text(), DbFolder);
    EXPECT_EQ(Edit("edtSharedDatabases")->text(), "");
    EXPECT_EQ(Edit("edtSharedDatabases")->placeholderText(),
              "Leave this field empty if there is only a single folder for storing databases");
    EXPECT_EQ(Edit("edtBackupDatabases")->text(), Tmp.File("bak") + "/");
    EXPECT_EQ(Edit("edtMaps")->text(), maps);
    // There is no setting for these folders, so the dialog shows the defaults that the main window
    // works out.
    EXPECT_EQ(Edit("edtExpert")->text(), Data + "Reridure3/ExpertSystem/");
    EXPECT_EQ(Edit("edtCorvane")->text(), Data + "Reridure3/Identification/");
    // No such folder in the user's data folder: the documents folder serves.
    EXPECT_EQ(Edit("edtSelectionCriteria")->text(), Docs + "Reridure3/SelectionCriteria/");
    EXPECT_EQ(Edit("edtSelectionsDB")->text(), Docs + "Reridure3/Db/");
    EXPECT_EQ(Edit("edtHuntDuplicates")->text(), Data + "Reridure3/HuntDuplicates/");
    // Nothing has been edited yet. The first change of a text enables the button.
    EXPECT_FALSE(Form->btnSave->isEnabled());
    EXPECT_FALSE(Form->cbxStorePhotos->isEnabled());

    const QString second = Tmp.MakeDir("maps2");
    const QString expert = Tmp.MakeDir("expert");
    // Neither this folder nor "shared" exists. Save accepts them all the same, since the database
    // folders are not checked.
    Edit("edtPrivateDatabases")->setText("  " + DbFolder + "private  ");
    Edit("edtSharedDatabases")->setText(" " + Tmp.File("shared") + " ");
    // One text may name several folders, separated by commas. Each is trimmed, checked and given
    // its "/", then they are joined again with ", ". The first already ends in "/" and does not
    // get a second one.
    Edit("edtMaps")->setText(" " + maps + ", " + Tmp.File("maps2") + " ");
    Edit("edtExpert")->setText(Tmp.File("expert"));
    EXPECT_TRUE(Form->btnSave->isEnabled());
    Form->btnSave->click();

    EXPECT_EQ(Dlg->Texts(), QStringList{"A restart of the application is needed"});
    EXPECT_EQ(Dlg->Messages.value(0).Kind, ui::MessageKind::Warning);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    // A successful Save stamps the database once and ends the program once, as new folders take
    // effect after a restart.
    EXPECT_EQ(Main->Stamps, 1);
    EXPECT_EQ(Main->Ends, 1);
    const auto written = Written();
    // The database folders are written trimmed and unchecked, the others with a trailing "/".
    EXPECT_EQ(written->value("PrivateDatabaseFolder").toString(), DbFolder + "private");
    EXPECT_EQ(written->value("SharedDatabaseFolder").toString(), Tmp.File("shared"));
    EXPECT_EQ(written->value("BackupDatabaseFolder").toString(), Tmp.File("bak") + "/");
    EXPECT_EQ(written->value("MapsFolder").toString(), maps + ", " + second);
    EXPECT_EQ(written->value("ExpertFolder").toString(), expert);
    EXPECT_EQ(written->value("IdentificationFolder").toString(),
              Data + "Reridure3/Identification/");
    EXPECT_EQ(written->value("HuntDuplicatesFolder").toString(),
              Data + "Reridure3/HuntDuplicates/");
}

TEST_F(ManageFoldersTest, TheFirstMissingFolderStopsTheSaving)
{
    // Index of the checked edit that names a missing folder; the ones before it are saved.
    for (int bad : {0, 5}) {
        SCOPED_TRACE(bad);
        Create();
        QStringList before;
        // Read after Create, so that the comparison starts from the settings as they stand with
        // the dialog open.
        for (const char* key : CheckedKeys) before << Written()->value(key).toString();
        const QString missing = Tmp.File("missing");
        for (int i = 0; i < 6; ++i) {
            const QString folder = Tmp.MakeDir(QString("checked%1").arg(i));
            // The faulty text starts with a folder that exists and has stray blanks around the
            // comma. The message must name the second folder, trimmed, and the valid first one
            // must not be saved alone.
            Edit(CheckedEdits[i])
                ->setText(i == bad ? Tmp.File("checked0") + " ,  " + missing + " " : folder);
        }
        // The folder does not exist, yet it is written even when a checked folder stops the
        // saving, because the database folders come first.
        Edit("edtBackupDatabases")->setText(Tmp.File("backup"));
        Form->btnSave->click();

        EXPECT_EQ(Dlg->Texts(), QStringList{"Folder '" + missing + "' doesn't exist"});
        EXPECT_TRUE(Form->isVisible());
        EXPECT_EQ(Main->Ends, 0);
        // The database is stamped although the saving stopped, but the program is not ended and
        // the dialog stays open for a correction.
        EXPECT_EQ(Main->Stamps, 1);
        const auto written = Written();
        EXPECT_EQ(written->value("BackupDatabaseFolder").toString(), Tmp.File("backup"));
        for (int i = 0; i < 6; ++i) {
            // With index 5 the keys 0 to 4 hold the new folders and key 5 its old value; with
            // index 0 all six keep the old value.
            const QString expected =
                i < bad ? Tmp.File(QString("checked%1").arg(i)) + "/" : before[i];
            EXPECT_EQ(written->value(CheckedKeys[i]).toString(), expected) << CheckedKeys[i];
        }
        // The recorder lives as long as the test, so the message of this round would be counted in
        // the next.
        Dlg->Messages.clear();
        // The dialog has to go before its parent, for the same reason as the order of the members.
        Form.reset();
        Main.reset();
    }
}

TEST_F(ManageFoldersTest, AnEmptyTextRestoresTheDefaultFolder)
{
    for (const char* key : CheckedKeys) WriteSetting(key, Tmp.MakeDir(key));
    WriteSetting("SharedDatabaseFolder", Tmp.MakeDir("shared"));
    WriteSetting("BackupDatabaseFolder", Tmp.MakeDir("backup"));
    Create();
    EXPECT_EQ(Edit("edtMaps")->text(), Tmp.File("MapsFolder") + "/");
    const QList<QLineEdit*> edits = Form->findChildren<QLineEdit*>();
    // Three database folders and the six checked ones. A new edit in the dialog must be considered
    // here, as the loop below empties whatever it finds.
    ASSERT_EQ(edits.size(), 9);
    // Blanks are trimmed away and count as an empty text.
    for (QLineEdit* edit : edits) edit->setText("  ");
    // The private folder is kept, since this main window finds its databases there.
    Edit("edtPrivateDatabases")->setText(DbFolder);
    Form->btnSave->click();

    EXPECT_EQ(Dlg->Texts(), QStringList{"A restart of the application is needed"});
    const auto written = Written();
    // The key is removed, not stored with an empty value. That is what lets GetFolder fall back to
    // the default.
    for (const char* key : CheckedKeys) EXPECT_FALSE(written->contains(key)) << key;
    EXPECT_FALSE(written->contains("SharedDatabaseFolder"));
    EXPECT_FALSE(written->contains("BackupDatabaseFolder"));
    EXPECT_EQ(Main->GetFolder(ftMaps), Data + "Reridure3/Maps/");
    EXPECT_EQ(Main->GetFolder(ftEXPERT), Data + "Reridure3/ExpertSystem/");
    EXPECT_EQ(Main->GetFolder(ftDbSelections), Docs + "Reridure3/Db/");
    EXPECT_EQ(Main->GetFolder(ftSharedDatabases), "");
    EXPECT_EQ(Main->GetFolder(ftBackupDatabases), AppFolder + "Db/");

    // An emptied private folder brings back the program folder's "Db".
    Form->show();
    Edit("edtPrivateDatabases")->setText("");
    Dlg->Messages.clear();
    Form->btnSave->click();
    EXPECT_FALSE(Written()->contains("PrivateDatabaseFolder"));
    // The private folder comes back without a trailing "/", unlike the backup folder above,
    // although both name the same place.
    EXPECT_EQ(Main->GetFolder(ftPrivateDatabases), AppFolder + "Db");
}

TEST_F(ManageFoldersTest, ASettingOfTheWrongTypeShowsTheDefault)
{
    struct Case {
        const char* Key;
        const char* Edit;
        // QVariant cannot turn these rectangles, sizes and points into a text, so reading them as
        // a folder gives nothing usable.
        QVariant Value;
        QString Expected;  // with %data%, %docs% and %app%
    };
    const Case cases[] = {
        {"MapsFolder", "edtMaps", QRect(1, 2, 3, 4), "%data%Reridure3/Maps/"},
        {"ExpertFolder", "edtExpert", QSize(3, 4), "%data%Reridure3/ExpertSystem/"},
        {"DbSelectionsFolder", "edtSelectionsDB", QPoint(1, 1), "%docs%Reridure3/Db/"},
        {"BackupDatabaseFolder", "edtBackupDatabases", QRectF(0, 0, 1, 1), "%app%Db/"},
        {"SharedDatabaseFolder", "edtSharedDatabases", QSize(1, 1), ""},
    };
    for (const Case& c : cases) WriteSetting(c.Key, c.Value);
    Create();
    for (const Case& c : cases) {
        QString expected = c.Expected;
        // The placeholders stand for paths known after SetUp; each ends in "/".
        expected.replace("%data%", Data).replace("%docs%", Docs).replace("%app%", AppFolder);
        EXPECT_EQ(Edit(c.Edit)->text(), expected) << c.Key;
    }
    // The unreadable values are passed over without a message to the user.
    EXPECT_TRUE(Dlg->Texts().isEmpty());
}

TEST_F(ManageFoldersTest, BrowseButtonsReplaceTheText)
{
    Create();
    const QString chosen = Tmp.MakeDir("chosen");
    // The answers are taken from the queue in the order of the clicks below, so the third click
    // meets the cancelled one.
    Dlg->Folders.enqueue(chosen);
    Dlg->Folders.enqueue(chosen);
    Dlg->Folders.enqueue(QString());  // cancelled
    Form->findChild<QToolButton*>("btnBackupDatabases")->click();
    Form->findChild<QToolButton*>("btnMaps")->click();
    // A path that does not exist, typed by hand. It has to be passed on as the start folder and
    // survive the cancelled dialog unchanged.
    Edit("edtExpert")->setText(Tmp.File("x"));
    Form->findChild<QToolButton*>("btnExpert")->click();
    EXPECT_EQ(Dlg->FolderTitles, (QStringList{"Database backups", "Maps", "EXPERT systems"}));
    // The database folders open without a preset, the others at the edit's text.
    EXPECT_EQ(Dlg->FolderStarts, (QStringList{"", Data + "Reridure3/Maps/", Tmp.File("x")}));
    EXPECT_EQ(Edit("edtBackupDatabases")->text(), chosen);
    EXPECT_EQ(Edit("edtMaps")->text(), chosen);
    EXPECT_EQ(Edit("edtExpert")->text(), Tmp.File("x"));
    EXPECT_TRUE(Form->btnSave->isEnabled());
}

}  // namespace
