// The predecessor import dialog: a single database through its controls, the option rules,
// the saved error log and the batch protocol with its CSV log.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "ImportCase.h"
#include "Reridure2Source.h"
#include "import/Forms/ImportReridure2DbForm.h"

using importtest::ImportCase;
using testsupport::TempFolder;

namespace {

// Drives the import dialog as a user would, by filling its controls and clicking its buttons, and
// calls RunBatchImport directly for the batch protocol. Tests that import first write a generated
// source into the temporary folder, then read the outcome from the error list, the texts recorded
// by Dialogs and the project database. Answers for a folder or file dialog are queued in Dialogs
// before the click that asks for them. The single import and the batch share the same source
// layout, but a batch finds its folders from the columns of a workbook.
class Reridure2Form : public ImportCase {
protected:
    TempFolder Dir;
    void TearDown() override
    {
        // The batch tests set this name on the shared main object. Clearing it here also works
        // when an ASSERT has ended a test early.
        Main().CurrentDatabaseName.clear();
        ImportCase::TearDown();
    }
    // The folders of s and the first dataset group.
    static void ChooseSource(TformImportReridure2Db& form, const r2test::TSourceFolders& s)
    {
        form.edtDirDatabase->setText(s.Database);
        form.edtDirDictionary->setText(s.Dictionary);
        form.edtDirSpecies->setText(s.Species);
        form.cmxDatasetGroup->setCurrentIndex(0);
    }
    QStringList ListLines(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
};

TEST_F(Reridure2Form, SingleDatabaseIsImportedAndItsErrorLogSavedWhereTheUserChooses)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    const auto before = r2test::Snapshot({Dir.Path()});
    TformImportReridure2Db form(Main());
    form.show();
    // Folders as the folder dialog gives them: without a trailing delimiter.
    Dialogs->Folders.enqueue(s.Database.chopped(1));
    form.btnDirDatabase->click();
    form.edtDirDictionary->setText(s.Dictionary.chopped(1));
    form.edtDirSpecies->setText(s.Species);
    // With several dataset groups none is preselected, so the user has to choose; the import
    // button must follow that choice in either case.
    if (form.cmxDatasetGroup->count() > 1) {
        EXPECT_EQ(form.cmxDatasetGroup->currentIndex(), -1);
    }
    form.UpdateActions();
    EXPECT_EQ(form.btnImport->isEnabled(), form.cmxDatasetGroup->currentIndex() >= 0);
    form.cmxDatasetGroup->setCurrentIndex(0);
    // The code page is picked by its stored number, so the order of the entries does not matter.
    form.cmxCodePage->setCurrentIndex(form.cmxCodePage->findData(850));
    ASSERT_TRUE(form.btnImport->isEnabled());
    form.btnImport->click();

    EXPECT_EQ(Dialogs->Texts().last(), "Database imported with 9 errors");
    const QStringList lines = ListLines(form.lstErrors);
    ASSERT_EQ(lines.size(), 9);
    // In the list a relevé number is set off from its message by a tab; a message about the whole
    // database, such as the first line, has none.
    EXPECT_EQ(lines[1], "2\tinvalid value for REFERENCE (ZZ)");
    EXPECT_EQ(lines[0], "Cover percentage value 0 in cover scale 01");
    // The folder came in without its last character, and the form has put the delimiter back.
    EXPECT_EQ(form.edtDirDatabase->text(), s.Database);
    EXPECT_TRUE(form.btnImport->isEnabled());  // the controls are unlocked again
    // Nothing is written into the source folders, not even an error file.
    EXPECT_EQ(r2test::Snapshot({Dir.Path()}), before);

    // The log goes into the folder covered by the snapshot, so it may be written only after the
    // comparison above.
    const QString log = Dir.File("chosen.txt");
    Dialogs->FileNames.enqueue(log);
    form.btnExportErrors->click();
    // The file holds the list lines as UTF-8, each ended by a line feed, the last one too.
    EXPECT_EQ(importtest::FileBytes(log), (lines.join("\n") + "\n").toUtf8());
    Dialogs->FileNames.enqueue(Dir.File("no/such/folder/log.txt"));
    form.btnExportErrors->click();
    EXPECT_EQ(Dialogs->Texts().last(),
              "Cannot write " + Dir.File("no/such/folder/log.txt"));
}

TEST_F(Reridure2Form, FailedImportUnlocksTheControlsAndShowsTheMessage)
{
    // The last argument damages the species table; the one before it selects the Dutch layout.
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/", false, true);
    TformImportReridure2Db form(Main());
    form.show();
    ChooseSource(form, s);
    form.btnImport->click();
    // last() on an empty list is not allowed, so the test has to stop here if no message came.
    ASSERT_FALSE(Dialogs->Messages.isEmpty());
    EXPECT_EQ(Dialogs->Messages.last().Kind, ui::MessageKind::Error);
    EXPECT_TRUE(Dialogs->Messages.last().Text.contains("species.dbf", Qt::CaseInsensitive))
        << Dialogs->Messages.last().Text.toStdString();
    EXPECT_TRUE(form.btnImport->isEnabled());
    EXPECT_TRUE(form.edtDirDatabase->isEnabled());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Testdb'"), 0);
}

TEST_F(Reridure2Form, ClosingIsRefusedWhileAnImportRuns)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    TformImportReridure2Db form(Main());
    form.show();
    ChooseSource(form, s);
    bool tried = false, shown = false;
    // Tries to close in the pending events the import handles once it is busy.
    std::function<void()> tryClose = [&] {
        if (!form.Busy()) {
            // Queues itself again until the import reports busy. With the form as context, a
            // pending call lapses when the form is destroyed.
            QTimer::singleShot(0, &form, tryClose);
            return;
        }
        tried = true;
        form.close();
        // close() and reject() are separate ways out of a dialog, and both must be refused while
        // the import runs.
        form.reject();
        shown = form.isVisible();
    };
    // Queued before the click, since click() returns only after the whole import is over.
    QTimer::singleShot(0, &form, tryClose);
    form.btnImport->click();
    // Without an attempt during the import, the checks below would prove nothing about refusing to
    // close.
    ASSERT_TRUE(tried);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Dialogs->Texts().last(), "Database imported with 9 errors");
    EXPECT_FALSE(form.Busy());
    form.close();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Reridure2Form, NewGUIDsAndOverwriteExcludeEachOther)
{
    TformImportReridure2Db form(Main());
    form.show();
    form.chkOverwritePlotObservations->click();
    form.chkCreateNewGUIDs->click();
    EXPECT_FALSE(form.chkOverwritePlotObservations->isChecked());
    // The whole list is compared: the absent world map is reported once, and the two clicks
    // together give a single warning.
    EXPECT_EQ(Dialogs->Texts(),
              (QStringList{"Unable to load " + Main().MapsFolder() + "World/World_Countries.shp",
                           "Warning. This will delete the dataset that has the same name as the "
                           "Reridure2 database"}));
    form.chkOverwritePlotObservations->click();
    EXPECT_FALSE(form.chkCreateNewGUIDs->isChecked());
    form.radGrpLngLatFormat->button(1)->click();
    EXPECT_TRUE(form.edtLngLatWidth->isEnabled());
}

TEST_F(Reridure2Form, BatchImportsTheGoodDatabaseAndLogsAndRollsBackTheBadOne)
{
    const QString good = Dir.Path() + "/good/";
    const QString bad = Dir.Path() + "/bad/";
    r2test::WriteSource(good);
    r2test::WriteSource(bad, false, true);
    const QString protocol = Dir.File("protocol.xlsx");
    // Only rows marked "x" are taken, so the row with the folder "/nowhere/" causes no complaint.
    // The Dataset column replaces the name "Testdb" that a single import would give.
    importtest::WriteXlsx(protocol,
                          {{"Import", "DbName", "DataPath", "DbGroup", "SpeciesList", "CodePage",
                            "Dataset"},
                           {"x", "testdb", bad, "Batch group", "Flora", "850", "Bad one"},
                           {"", "skipped", "/nowhere/", "Batch group", "Flora", "", ""},
                           {"x", "testdb", good, "Batch group", "Flora", "850", "Good one"}});
    Main().CurrentDatabaseName = "Table";
    TformImportReridure2Db form(Main());
    form.BatchImport = true;
    form.AutoFile = protocol;
    form.show();
    // With the timer stopped, the direct call below is what runs the batch.
    form.Timer->stop();
    // The result is false because one database failed. The bad row comes first, so the good
    // dataset stored after it shows that the batch carries on past a failure.
    EXPECT_FALSE(form.RunBatchImport(protocol));

    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Good one'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Bad one'"), 0);
    EXPECT_EQ(form.LastBatchLog(), Dir.File("KS3ImportErrors.csv"));
    // The lines end in a carriage return and a line feed, and the file lies beside the protocol.
    const QStringList log =
        QString::fromUtf8(importtest::FileBytes(form.LastBatchLog())).split("\r\n");
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log[0], "Database,Releve,Error");
    // The bad database: its failure, then the lines it had reported before it.
    EXPECT_TRUE(log[1].startsWith("\"testdb\",\"\",\"")) << log[1].toStdString();
    // The first of these lines closes the bad database's part. The good one then starts with the
    // same cover line, followed by its REFERENCE line, whose relevé number has moved to a column
    // of its own.
    EXPECT_EQ(log.mid(2, 3),
              (QStringList{"\"testdb\",\"\",\"Cover percentage value 0 in cover scale 01\"",
                           "\"testdb\",\"\",\"Cover percentage value 0 in cover scale 01\"",
                           "\"testdb\",\"2\",\"invalid value for REFERENCE (ZZ)\""}));
    EXPECT_EQ(Dialogs->Texts().last(), "Error log in '" + Dir.Path() + "'");
}

TEST_F(Reridure2Form, SPlotBatchTakesMissingCoordinatesFromTheLocationWorkbook)
{
    const QString good = Dir.Path() + "/good/";
    r2test::WriteSource(good);
    QDir().mkpath(Main().ApplicationFolder() + "AutoImport");
    // Sheet 3 of the metadata workbook: key, ..., latitude (G), longitude (H), precision (I).
    importtest::RunPython(
        "import openpyxl\n"
        "wb = openpyxl.Workbook(); wb.create_sheet('Formations'); ws = wb.create_sheet('Locations')\n"
        "ws.append(['Key', '', '', '', '', '', 'LAT', 'LON', 'PRECISION'])\n"
        "ws.append(['TestDB', None, None, None, None, None, 51.125, 19.75, 2500])\n"
        "wb.save(r'" + Main().ApplicationFolder() +
        "AutoImport/sPlot_metadata_2015-04-11_with_LAT, LON & PRECISION.xlsx')\n");
    const QString protocol = Dir.File("protocol.xlsx");
    importtest::WriteXlsx(protocol, {{"Import", "DbName", "DataPath", "DbGroup", "SpeciesList"},
                                     {"x", "testdb", good, "Batch group", "Flora"}});
    Main().CurrentDatabaseName = "Table";
    // Set before the form is made, because the checks right after construction read what the form
    // derived from it.
    Main().SPlotDb = true;
    TformImportReridure2Db form(Main());
    EXPECT_FALSE(form.chkOptimizeAfterImport->isVisible());
    EXPECT_TRUE(form.chkOptimizeAfterImport->isChecked());
    EXPECT_EQ(form.chkOptimizeAfterImport->text(), "Optimize database after import");
    form.show();
    form.Timer->stop();
    EXPECT_TRUE(form.RunBatchImport(protocol));
    // Relevé 2 has a longitude of 181.
    EXPECT_EQ(Count("SELECT count(*) FROM Locations WHERE WKT = "
                    "'POINT(19.75000000 51.12500000)'"),
              1);
}

TEST_F(Reridure2Form, BatchChecksEveryFolderBeforeImportingAnything)
{
    const QString good = Dir.Path() + "/good/";
    r2test::WriteSource(good);
    const QString protocol = Dir.File("protocol.xlsx");
    // The first row is fine, yet nothing of it may be stored because the second lacks its folders.
    // "other" is looked for as Data/Other and "XX-Fauna" as Species/Fauna, without the part up to
    // the dash; an empty PopupList is not checked.
    importtest::WriteXlsx(protocol, {{"Import", "DbName", "DataPath", "DbGroup", "SpeciesList",
                                      "PopupList"},
                                     {"x", "testdb", good, "G", "Flora", ""},
                                     {"x", "other", good, "G", "XX-Fauna", "nopopup"}});
    Main().CurrentDatabaseName = "Table";
    TformImportReridure2Db form(Main());
    // The result is true although nothing was imported, so the messages and the dataset count have
    // to show what happened.
    EXPECT_TRUE(form.RunBatchImport(protocol));
    EXPECT_EQ(Dialogs->Texts(),
              (QStringList{"Data folder '" + good + "Data/Other/' does not exist",
                           "Species list folder '" + good + "Species/Fauna/' does not exist",
                           "Popup folder '" + good + "Popup/nopopup/' does not exist"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Testdb'"), 0);

    importtest::WriteXlsx(protocol, {{"DbName"}, {"x"}});
    EXPECT_TRUE(form.RunBatchImport(protocol));
    EXPECT_EQ(Dialogs->Texts().last(), "The very first column header 'Import' is missing");
}

}  // namespace
