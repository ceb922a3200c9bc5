// The predecessor database export of the fixture selection, read back through the dBase layer
// and, for the species table, by GDAL: header values, remarks split over the remarks table,
// relevé numbers (duplicates refused, new ones generated), percentage cover codes, Dutch
// classification results and syntaxa, the administration and taxonomy tables, the backups,
// and the dialog's checks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>

#include "ExportCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportReridurev2Form.h"
#include "export/Reridure2Export.h"
#include "platform/archive/Archive.h"
#include "platform/dbf/FileNames.h"
#include "platform/dbf/Table.h"
#include "support/LocaleScope.h"
#include "support/OgrTable.h"

namespace {

// Names come back in lower case, so the expectations don't depend on the case the export writes. A
// folder that doesn't exist gives an empty list, just like an empty one.
QStringList FilesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (QString& f : files) f = f.toLower();
    // QDir sorted the names before they were lowered; sorting again puts them in the order of the
    // lower case lists they are compared with.
    files.sort();
    return files;
}

// The archive comment of a zip file as unzip reads it (its "Archive:" line left out).
QString ZipComment(const QString& file)
{
    // Needs the unzip program on the path. If it can't start, takes over 20 seconds or ends with
    // an error, the returned text says so, and the caller's comparison fails with that reason on
    // view.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-z"), file});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0)
        return QStringLiteral("unzip failed: ") +
               QString::fromLocal8Bit(unzip.readAllStandardError());
    QStringList lines = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("Archive:")))
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

// Every row of a table as "FIELD=value" texts of the named fields.
QList<QStringList> Read(const QString& folder, const QString& file, const QStringList& fields)
{
    // The names passed in are in lower case; ExistingFile turns them into the path to open.
    dbf::Table table(dbf::ExistingFile(QDir(folder).filePath(file)));
    table.Open(dbf::OpenMode::ReadOnly);
    QList<QStringList> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        QStringList row;
        // Values are compared as text, in the order of the fields argument rather than that of the
        // table, so a number shows up as the table layer formats it, such as "6.0".
        for (const QString& f : fields) row << table.String(f);
        rows << row;
    }
    return rows;
}

struct CoverCase {
    double Percentage;
    const char* Code;
};

// One instance runs for each CoverCase, so a failure points to a single percentage.
class PercentageToCoverCodeTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(PercentageToCoverCodeTest, GivesThePredecessorCode)
{
    EXPECT_EQ(ks2export::PercentageToCoverCode(GetParam().Percentage), GetParam().Code);
}

// The first character gives the scale: "#" thousandths, "%" hundredths, "." tenths. Below 1 the
// digit is cut off, not rounded: 0.0099 gives "#9" and 0.96 gives ".9", while 0 and 0.0004 are
// raised to "#1". From 1 up the value is rounded, so 12.4 gives "12" and 12.5 gives "13". Exactly
// 100 becomes "9X", but 99.7 comes out as the three characters "100".
INSTANTIATE_TEST_SUITE_P(
    Covers, PercentageToCoverCodeTest,
    ::testing::Values(CoverCase{0.0004, "#1"}, CoverCase{0, "#1"}, CoverCase{0.005, "#5"},
                      CoverCase{0.0099, "#9"}, CoverCase{0.05, "%5"}, CoverCase{0.5, ".5"},
                      CoverCase{0.96, ".9"}, CoverCase{1, "1"}, CoverCase{12.4, "12"},
                      CoverCase{12.5, "13"}, CoverCase{99.7, "100"}, CoverCase{100, "9X"}));

// Dutch selects the base fixture and the taxon list name, so the same export helper serves both.
// Because the base depends on the template parameter, its members are reached through this-> in
// here; the tests themselves derive from a concrete type and name them directly.
template <bool Dutch>
class Reridure2ExportCaseOf : public testsupport::ExportCaseOf<Dutch> {
protected:
    using Base = testsupport::ExportCaseOf<Dutch>;
    void SetUp() override
    {
        Base::SetUp();
        Folder = this->Temp.MakeDir("ks2");
    }
    // Runs the export without the dialog. What it throws reaches the test, and the tests on
    // duplicate numbers and on an earlier database use it for their setup.
    void Export(bool generate = false)
    {
        ks2export::TOptions options;
        options.Folder = Folder;
        options.GenerateNumbers = generate;
        options.DatasetName = "Sample source";
        options.TaxonListID = 1;
        options.TaxonListName = Dutch ? "Voorbeeldflora" : "Sample flora";
        ks2export::ExportDatabase(this->Db(), options);
    }
    // Ends in a separator, as the tests append names straight to it: Folder + "kshabita.dbf" is a
    // file inside it and Folder + "new" a subfolder.
    QString Folder;
};

using Reridure2ExportTest = Reridure2ExportCaseOf<false>;
using Reridure2ExportDutchTest = Reridure2ExportCaseOf<true>;

TEST_F(Reridure2ExportTest, TheTablesHoldTheSelection)
{
    Export();
    // Six tables, without corvane.dbf; the Dutch test that adds classification results expects it
    // as a seventh.
    EXPECT_EQ(FilesIn(Folder), (QStringList{"ksabund.dbf", "ksadmin.dbf", "kshabita.dbf",
                                            "kswin.dbf", "remarks.dbf", "species.dbf"}));
    const auto habita = Read(Folder, "kshabita.dbf",
                             {"RELEVE_NR", "DATE", "COUNTRY", "PRECISION", "COV_TOTAL"});
    ASSERT_EQ(habita.size(), 4);
    // In the fixture the relevé number equals the plot ID, so i + 1 serves both as the expected
    // number and as the key of the queries.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(habita[i][0], QString::number(i + 1));
        // SQLite reads the stored float as a Julian day number; the format gives the eight digits,
        // year first, in which a dBase date is kept.
        const QString date = Row("SELECT strftime('%Y%m%d', ValueFloat) FROM "
                                 "PlotObservationHeaderData WHERE PlotObservationID = ? AND "
                                 "FieldID = 9",
                                 {i + 1})[0]
                                 .toString();
        EXPECT_EQ(habita[i][1], date);
        EXPECT_EQ(habita[i][2], "NL");
        EXPECT_EQ(habita[i][3], "10");
        EXPECT_EQ(habita[i][4],
                  Row("SELECT ValueInteger FROM PlotObservationHeaderData WHERE "
                      "PlotObservationID = ? AND FieldID = 16",
                      {i + 1})[0]
                      .toString());
    }
    // The box centre as longitude and latitude.
    const QVariantList box = Row("SELECT Xmin, Ymin FROM Locations WHERE ID = 1");
    dbf::Table table(dbf::ExistingFile(Folder + "kshabita.dbf"));
    table.Open(dbf::OpenMode::ReadOnly);
    // Read right after Open, so this is the first record, plot 1, whose place is location 1.
    EXPECT_NEAR(*table.Float("LONGITUDE"), box[0].toDouble(), 1e-6);
    EXPECT_NEAR(*table.Float("LATITUDE"), box[1].toDouble(), 1e-6);

    // Species rows, read by GDAL as well.
    const auto abund = Read(Folder, "ksabund.dbf", {"RELEVE_NR", "SPECIES_NR", "COVER_CODE"});
    EXPECT_EQ(abund.size(), 12);
    // The export has to write species rows by plot and then by observation ID, because the rows
    // are compared one by one. SPECIES_NR must hold KS2SpeciesID, not the ID of the taxon.
    const auto codes = Rows("SELECT s.PlotObservationID, t.KS2SpeciesID, c.Code FROM "
                            "SpeciesObservations s JOIN Taxa t ON t.ID = s.TaxonID JOIN "
                            "CoverCodes c ON c.ID = s.CovercodeID ORDER BY s.PlotObservationID, "
                            "s.ID");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(abund[i], (QStringList{codes[i][0].toString(), codes[i][1].toString(),
                                         codes[i][2].toString()}));
    // A second, independent reader: a mistake that the dBase layer made alike in writing and
    // reading would go unseen in the check above.
    const testsupport::OgrTable ogr =
        testsupport::ReadWithOgr(dbf::ExistingFile(Folder + "ksabund.dbf"));
    EXPECT_EQ(ogr.Rows.size(), 12u);
    EXPECT_EQ(ogr.Column("RELEVE_NR"),
              (std::vector<std::string>{"1", "1", "1", "2", "2", "2", "3", "3", "3", "4", "4",
                                        "4"}));

    const auto admin = Read(Folder, "ksadmin.dbf", {"RELEVE_NR", "GUID", "SOURCE_DB", "MOD_USER"});
    ASSERT_EQ(admin.size(), 4);
    EXPECT_EQ(admin[0], (QStringList{"1", "{0b5e0000-0000-4000-8000-000000000001}",
                                     "Sample source", "sample"}));
    EXPECT_EQ(Read(Folder, "kswin.dbf", {"FLORA"}), (QList<QStringList>{{"Sample flora"}}));
    // The export function itself shows no message when all goes well.
    EXPECT_EQ(Dialogs->Texts(), QStringList());
}

TEST_F(Reridure2ExportTest, ALongRemarkContinuesInTheRemarksTable)
{
    // 100 characters, with a new letter at each expected cut: 56 fit the header field, the next 25
    // fill one row of the remarks table and the last 19 start another. A cut one place off would
    // mix the letters.
    const QString remark = QString(56, 'a') + QString(25, 'b') + QString(19, 'c');
    Exec("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE PlotObservationID = 1 AND "
         "FieldID = 36 AND Deleted IS NULL",
         {remark});
    // Makes sure the update hit exactly one row; had it hit none, the checks below would fail for
    // a reason unrelated to the export.
    ASSERT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE ValueString = ?",
                    {remark}),
              1);
    Export();
    EXPECT_EQ(Read(Folder, "kshabita.dbf", {"REMARKS"})[0][0], QString(56, 'a'));
    // The pieces follow in reading order, each repeating the relevé number, and the other three
    // plots add no rows.
    EXPECT_EQ(Read(Folder, "remarks.dbf", {"RELEVE_NR", "REMARKS"}),
              (QList<QStringList>{{"1", QString(25, 'b')}, {"1", QString(19, 'c')}}));
}

TEST_F(Reridure2ExportTest, DuplicateReleveNumbersAbortUnlessNewOnesAreGiven)
{
    // Field 1 holds the relevé number; plots 2 and 3 now share number 12.
    Exec("UPDATE PlotObservationHeaderData SET ValueInteger = 12 WHERE FieldID = 1 AND "
         "PlotObservationID IN (2, 3)");
    try {
        Export();
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString(e.what()), ks2export::DuplicateNumbersMessage);
    }
    // The duplicates have to be found before the first table is created, as a refused export
    // leaves the folder empty.
    EXPECT_EQ(FilesIn(Folder), QStringList());

    // With GenerateNumbers the same data goes through: the plots are numbered 1 to 4 and both
    // twelves disappear.
    Export(true);
    EXPECT_EQ(Read(Folder, "kshabita.dbf", {"RELEVE_NR"}),
              (QList<QStringList>{{"1"}, {"2"}, {"3"}, {"4"}}));
}

TEST_F(Reridure2ExportTest, PercentageCoversBecomePredecessorCodes)
{
    // If the fixture already has scale '00', the insert is ignored and gives no new ID, so the ID
    // is looked up afterwards. The cover codes below are handled the same way.
    Exec("INSERT OR IGNORE INTO LookupData (LookupTableID, Code, Description1) VALUES (2, '00', "
         "'Percentage')");
    const QVariant scale = Row("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '00'")[0];
    // Each text serves both as the code and, converted, as its mean percentage.
    const char* codes[] = {"0.0004", "99.7", "100"};
    QVariantList covers;
    for (const char* code : codes) {
        Exec("INSERT OR IGNORE INTO CoverCodes (LookupDataID, Code, Percentage_mean) VALUES (?, ?, "
             "?)",
             {scale, code, QString(code).toDouble()});
        covers << Row("SELECT ID FROM CoverCodes WHERE LookupDataID = ? AND Code = ?",
                      {scale, code})[0];
    }
    // Plot 1 must be switched to the percentage scale along with its species rows, since field 6
    // names the cover scale of the plot.
    Exec("UPDATE PlotObservationHeaderData SET LookupDataID = ? WHERE PlotObservationID = 1 AND "
         "FieldID = 6",
         {scale});
    // Ordered by ID, like the exported rows, so covers[i] ends up in row i of the table.
    const auto ids = Rows("SELECT ID FROM SpeciesObservations WHERE PlotObservationID = 1 ORDER "
                          "BY ID");
    for (int i = 0; i < 3; ++i)
        Exec("UPDATE SpeciesObservations SET CovercodeID = ? WHERE ID = ?", {covers[i], ids[i][0]});
    Export();
    const auto abund = Read(Folder, "ksabund.dbf", {"RELEVE_NR", "COVER_CODE"});
    // 99.7 % rounds to 100, which the two characters of the field hold as full cover.
    EXPECT_EQ(abund.mid(0, 3), (QList<QStringList>{{"1", "#1"}, {"1", "9X"}, {"1", "9X"}}));
}

TEST_F(Reridure2ExportDutchTest, ClassificationResultsAndTheNewSyntaxon)
{
    // Fixed IDs, so that the header row and the classification results below can refer to them.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) VALUES (800, 4, "
         "'16AA01', 'Syntaxon one'), (801, 4, '16BB02', 'Syntaxon two')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (1, 10, 800)");
    // Each of these rows carries four figures and turns into four rows of corvane.dbf. INDEX 1 to
    // 4 follows the column order here: for plot 1, 1.5 is written with index 1 and 4.5 with index
    // 4.
    Exec("INSERT INTO corvane (PlotObservationID, LookupDataID, CombinedIndex, "
         "Normalised_likelyhood, Incompleteness, Weirdness) VALUES (1, 800, 1.5, 2.5, 3.5, 4.5), "
         "(2, 801, 6, 7, 8, 9)");
    Export();
    EXPECT_EQ(FilesIn(Folder),
              (QStringList{"corvane.dbf", "ksabund.dbf", "ksadmin.dbf", "kshabita.dbf",
                           "kswin.dbf", "remarks.dbf", "species.dbf"}));
    EXPECT_EQ(Read(Folder, "corvane.dbf", {"RELEVE_NR", "SYNTAXON", "INDEX", "VALUE"}),
              (QList<QStringList>{{"1", "16AA01", "1", "1.5"},
                                  {"1", "16AA01", "2", "2.5"},
                                  {"1", "16AA01", "3", "3.5"},
                                  {"1", "16AA01", "4", "4.5"},
                                  {"2", "16BB02", "1", "6.0"},
                                  {"2", "16BB02", "2", "7.0"},
                                  {"2", "16BB02", "3", "8.0"},
                                  {"2", "16BB02", "4", "9.0"}}));
    const auto habita = Read(Folder, "kshabita.dbf", {"RELEVE_NR", "SYNTAXON", "NEW_SYNTAX",
                                                      "_PLOTOBSID"});
    // The syntaxon from field 10 goes to NEW_SYNTAX, while the older SYNTAXON field stays empty.
    EXPECT_EQ(habita[0], (QStringList{"1", "", "16AA01", "1"}));
    // Dutch national grid kilometres of the box centre.
    const QVariantList box = Row("SELECT Xmin, Ymin FROM Locations WHERE ID = 2");
    dbf::Table table(dbf::ExistingFile(Folder + "kshabita.dbf"));
    table.Open(dbf::OpenMode::ReadOnly);
    // Moves from the first record to the second, plot 2, to match location 2 queried above.
    table.Next();
    // The database holds metres here, hence the division by 1000; the other fixture's boxes are in
    // degrees and go to LONGITUDE and LATITUDE.
    EXPECT_NEAR(*table.Float("KM_HOK_X"), box[0].toDouble() / 1000, 1e-6);
    EXPECT_NEAR(*table.Float("KM_HOK_Y"), box[1].toDouble() / 1000, 1e-6);
}

// The dialog.
class ExportReridurev2FormTest : public Reridure2ExportTest {};

TEST_F(ExportReridurev2FormTest, TheDialogWritesTheFolderAndItsBackups)
{
    TformExportReridurev2 form(Main());
    form.ReadyPause = 0;
    // The subfolder need not exist yet, as only its parent has to; compare the "no/such" case
    // further down.
    form.SetPath(Folder + "new");
    form.show();
    EXPECT_EQ(form.windowTitle(), "Export to Reridure2 database");
    EXPECT_EQ(form.edtFileName->text(), Folder + "new");
    EXPECT_EQ(form.cmxProfile->itemText(0), "Standard Reridure2 fields");
    EXPECT_FALSE(form.edtDatabaseName->isEnabled());
    form.chkCreateBackupFile->setChecked(true);
    EXPECT_TRUE(form.edtDatabaseName->isEnabled());
    // A backup needs a name.
    form.actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Enter name for Reridure2 database"});
    // Holds whether the folder was left empty or never made; either way no table was written
    // before the name was asked for.
    EXPECT_EQ(FilesIn(Folder + "new"), QStringList());

    TformExportReridurev2 again(Main());
    again.ReadyPause = 0;
    again.SetPath(Folder + "new");
    again.show();
    again.chkCreateBackupFile->setChecked(true);
    again.edtDatabaseName->setText("Alps");
    again.actExport->trigger();
    EXPECT_FALSE(again.isVisible());
    // Still the one message from the first dialog, because Dialogs collects them over the whole
    // test; the second run added none.
    EXPECT_EQ(Dialogs->Texts().size(), 1);
    // Only the two archives are left: with a backup asked for, the tables don't remain as loose
    // files.
    EXPECT_EQ(FilesIn(Folder + "new"),
              (QStringList{"reriduredbbackup_alps.zip", "reridureslbackup_sample flora.zip"}));
    QStringList names;
    for (const archives::Entry& e : archives::List(Folder + "new/ReridureDbBackup_Alps.zip"))
        names << e.Name.toLower();
    names.sort();
    // The species table is not among them, as the taxon list has an archive of its own.
    EXPECT_EQ(names, (QStringList{"ksabund.dbf", "ksadmin.dbf", "kshabita.dbf", "kswin.dbf",
                                  "remarks.dbf"}));
    // Each backup says what it holds in its archive comment.
    EXPECT_EQ(ZipComment(Folder + "new/ReridureDbBackup_Alps.zip"), "D:Alps");
    // Looked up by pattern to get the name in its real letter case, which the archive comment must
    // repeat.
    const QStringList species =
        QDir(Folder + "new").entryList({"ReridureSlBackup_*.zip"}, QDir::Files);
    ASSERT_EQ(species.size(), 1);
    // "ReridureSlBackup_" is 17 characters and ".zip" is 4, so "ReridureSlBackup_Sample flora.zip"
    // would leave "Sample flora".
    const QString taxonList = species[0].mid(17).chopped(4);
    EXPECT_EQ(taxonList.toLower(), "sample flora");
    EXPECT_EQ(ZipComment(Folder + "new/" + species[0]), "S:" + taxonList);
}

TEST_F(ExportReridurev2FormTest, LettersTheTablesCannotHoldAreReplacedAndTold)
{
    // A remark and an author with letters outside the Western code page, one author within it.
    const testsupport::LocaleScope western(QLocale::c());
    Exec("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE PlotObservationID = 1 AND "
         "FieldID = 36 AND Deleted IS NULL",
         {QString::fromUtf8("\xc5\x81\xc4\x85ka ko\xc5\x82o \xc4\x8c\xc3\xa1slavi \xce\xa9")});
    // The lowest and highest ID give two different taxa, both with a species number, so that both
    // authors can be looked for in species.dbf.
    const QVariantList taxa = Row("SELECT MIN(ID), MAX(ID) FROM Taxa WHERE TaxonListID = 1 AND "
                                  "KS2SpeciesID > 0");
    // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it. The "l" after the escape in the next author is none, so that one
    // stays whole.
    Exec("UPDATE Taxa SET Author = ? WHERE ID = ?",
         {QString::fromUtf8("\xc4\x8c" "elak."), taxa[0]});
    Exec("UPDATE Taxa SET Author = ? WHERE ID = ?", {QString::fromUtf8("M\xc3\xbcll."), taxa[1]});
    TformExportReridurev2 form(Main());
    form.ReadyPause = 0;
    form.show();
    form.edtFileName->setText(Folder);
    form.actExport->trigger();
    // Texts are counted, not letters: the remark counts once despite its several letters, "Čelak."
    // is the second, and "Müll." isn't counted since the code page holds "ü".
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"2 texts held letters that a Reridure2 database cannot store; they "
                          "were written without their accents or as \"?\""});
    EXPECT_FALSE(form.isVisible());
    // GDAL reads the tables as Windows ANSI (the header table, at dBase level 3, declares none).
    const testsupport::OgrTable habita =
        testsupport::ReadWithOgr(dbf::ExistingFile(Folder + "kshabita.dbf"), "CP1252");
    // Three outcomes in one remark: Ł, ą, ł and Č lose their marks, á is kept as it is in the code
    // page, and the Greek letter has no plain form and becomes "?".
    EXPECT_EQ(habita.Column("REMARKS")[0], "Laka kolo C\xc3\xa1slavi ?");
    const testsupport::OgrTable species =
        testsupport::ReadWithOgr(dbf::ExistingFile(Folder + "species.dbf"));
    const std::vector<std::string> authors = species.Column("AUTHOR");
    EXPECT_NE(std::find(authors.begin(), authors.end(), "Celak."), authors.end());
    EXPECT_NE(std::find(authors.begin(), authors.end(), "M\xc3\xbcll."), authors.end());
    // A count of one has its own wording, which the dialog run above doesn't reach.
    EXPECT_EQ(ks2export::ReplacedLettersMessage(1),
              "1 text held letters that a Reridure2 database cannot store; they were written "
              "without their accents or as \"?\"");
}

TEST_F(ExportReridurev2FormTest, FoldersAreCheckedAndAnEarlierDatabaseKeptWhenAsked)
{
    TformExportReridurev2 form(Main());
    form.show();
    form.edtFileName->setText(Folder + "no/such");
    form.actExport->trigger();
    // The message names the missing parent "no/", not the folder typed in, and the dialog stays
    // open so that another can be entered.
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Folder '" + Folder + "no/'does not exist"});
    EXPECT_TRUE(form.isVisible());

    // Puts a complete database in the folder, so the dialog has something to ask about.
    Export();
    form.edtFileName->setText(Folder);
    // Must be queued before the trigger, because the question is asked and answered while the
    // action runs.
    Dialogs->Answers.enqueue(ui::Answer::No);
    form.actExport->trigger();
    EXPECT_EQ(Dialogs->Questions,
              QStringList{"Folder '" + Folder + "' already holds a Reridure2 database. Overwrite?"});
    EXPECT_EQ(FilesIn(Folder).size(), 6);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(ExportReridurev2FormTest, OnlyOneTaxonomyMayBeExported)
{
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Second flora')");
    // Dataset 2 and the taxa of plot 4 move to the new list together, so the selection covers two
    // lists; that is the (2) in the message.
    Exec("UPDATE Datasets SET TaxonListID = 2 WHERE ID = 2");
    Exec("UPDATE Taxa SET TaxonListID = 2 WHERE ID IN (SELECT TaxonID FROM SpeciesObservations "
         "WHERE PlotObservationID = 4)");
    TformExportReridurev2 form(Main());
    form.show();
    form.edtFileName->setText(Folder);
    form.actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"The selection covers more than one taxonomy (2).\nOnly ONE taxonomy "
                          "may be applied in the selection."});
    // Unlike a wrong folder, this closes the dialog: the selection can't be changed from within
    // it.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(FilesIn(Folder), QStringList());
}

}  // namespace
