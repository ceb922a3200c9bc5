// The exports that the main window writes itself, run through its actions on the sample
// databases and read back with independent readers (openpyxl for workbooks, Python's csv
// module for text): plot observation ids, species occurrences, references, classification
// statistics and the two fixed-format files of the maintainer mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "DatabaseWindowCase.h"
#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/MainWindowExports.h"
#include "support/Fixtures.h"
#include "support/SqlRows.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::N;
using testsupport::S;
using Rows = QList<QStringList>;

// The rows of a delimited text file as Python's csv module reads them.
Rows ReadCsv(const QString& path, const QString& delimiter)
{
    // The path and the delimiter travel as arguments, so they need no quoting inside the script.
    // Opening with newline='' leaves line breaks to the csv module, and utf-8-sig accepts a file
    // with or without a byte order mark.
    QProcess python;
    python.start("python3",
                 {"-c",
                  "import csv, json, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                  "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n",
                  path, delimiter});
    python.waitForFinished(30000);
    Rows rows;
    // json.dumps writes pure ASCII by default, so accented cells do not depend on the encoding of
    // the pipe. Output that is not JSON parses to an empty array and gives no rows; the check of
    // the exit code below then shows Python's own error text.
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const auto& row : array) {
        QStringList cells;
        for (const auto& cell : row.toArray()) cells << cell.toString();
        rows << cells;
    }
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns rows.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return rows;
}

// A Dutch sample database, built once.
const QString& DutchSample()
{
    // The folder is declared before the path, so it exists when the lambda fills it, and it lives
    // until the program ends. Tests that ask for the sample later get the same path without a new
    // build.
    static QTemporaryDir folder;
    static const QString path = [] {
        // Made offline: the catalogue warning stays with this fixture.
        testsupport::ScopedDialogs quiet;
        // The fixture ends with the lambda, so the database is copied out to the static folder.
        testsupport::DatabaseFixture fixture;
        const QString made = folder.filePath("Dutch.db");
        QFile::copy(fixture.NewDatabase("Dutch.db", true), made);
        return made;
    }();
    return path;
}

// Works on a named copy of a sample database per test. The order matters: Use places the copy,
// Exec changes it by SQL, and ShowWithSelection then opens a window on it. Maintainer has to come
// before the window is shown.
class MainExportsTest : public shelltest::DatabaseWindowCase {
protected:
    // Sets the name that Exec and ShowWithSelection rely on, so it comes before both. The name is
    // given without the extension, which is added here.
    void Use(const QString& sample, const QString& name)
    {
        FName = name;
        Put(sample, name + ".db");
    }
    // The tests call this before they open the window, so the window starts with the changed data.
    void Exec(const QString& sql) { ExecIn(FName, sql); }
    std::unique_ptr<TformMain> ShowWithSelection(const TArrayOfInt64& ids)
    {
        return ShowOpen(FName, ids);
    }
    // The maintainer mode for the windows shown after this.
    void Maintainer()
    {
        // The account entered here is the one of shelltest::Editor; the settings file override in
        // the next step belongs to the same mode, and TearDown takes it back.
        Set("MaintainerAccounts", shelltest::Editor.Name);
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
    }
    // The override is set through a free function and not held by this object, so it is cleared
    // here to keep it from reaching the next test. This also runs for tests that never called
    // Maintainer.
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
    QString FName;
};

TEST_F(MainExportsTest, PlotObservationIdsAreWrittenAscendingAndABadTargetLeavesNoFile)
{
    Use(shelltest::Samples().Alps, "Alps");
    // The ids are passed out of order, so the ascending result cannot come from the order in which
    // they were handed over.
    auto window = ShowWithSelection({4, 1, 3});
    const QString file = Tmp.File("ids.txt");
    // The answer to the file dialog has to be queued before the action runs, since Run sets off
    // the whole export, dialog included.
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportPlotObservationIDs");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    EXPECT_EQ(ReadCsv(file, ","), (Rows{{"1"}, {"3"}, {"4"}}));
    // The csv reader hides line ends, so the raw bytes are compared too: CRLF after each id, the
    // last one included, and neither a heading nor a byte order mark.
    EXPECT_EQ(Tmp.ReadFile("ids.txt"), "1\r\n3\r\n4\r\n");

    // A folder that is not there: the message names the file, nothing is written.
    const QString bad = Tmp.File("missing/ids.txt");
    Dlg->FileNames.enqueue(bad);
    Run(*window, "actExportPlotObservationIDs");
    // Fatal, because the next check indexes the list and an empty one has no element 0.
    ASSERT_EQ(Dlg->Texts().size(), 1);
    EXPECT_TRUE(Dlg->Texts()[0].startsWith("Cannot write \"" + bad + "\": "))
        << Dlg->Texts()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(bad));

    // An empty selection is refused before the file dialog.
    Dlg->Messages.clear();
    // Empties the selection under the open window. The four exports are then called directly, with
    // no file name queued for them.
    window->Db().TempClear(true);
    window->ExportPlotObservationIDs();
    window->ExportSpeciesOccurrences();
    window->ExportReferences();
    window->ExportEStar();
    // Comparing the complete list proves one refusal per export and no other message.
    EXPECT_EQ(Dlg->Texts(), QStringList(4, NoSelectionMessage));
}

TEST_F(MainExportsTest, SpeciesOccurrencesListTheRecordsOfTheSelectionPerName)
{
    Use(shelltest::Samples().Alps, "Alps");
    // A deleted record, a second Fagus record in observation 1 and a placeholder record.
    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 3 AND TaxonID = 3");
    // Fagus (taxon 1) now has two records in observation 1, in different layers. The cover code is
    // borrowed from record 1 so that the new row refers to an existing one.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) SELECT 1, 1, 2, CovercodeID FROM SpeciesObservations WHERE ID = 1");
    // Taxon -1 stands for a record without a taxon of the list; its name is only in
    // OriginalTaxonConcept.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID, OriginalTaxonConcept) SELECT 2, -1, 6, CovercodeID, 'Unknown herb' "
         "FROM SpeciesObservations WHERE ID = 1");
    auto window = ShowWithSelection({1, 2, 3});
    const QString file = Tmp.File("occurrences.xlsx");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportSpeciesOccurrences");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    // One heading and five species. The placeholder "Unknown herb" would have made a seventh row.
    ASSERT_EQ(book.MaxRow, 6);
    EXPECT_EQ(book.ColCells(1), (QStringList{S("Species name"), S("Anemone nemorosa"),
                                             S("Calluna vulgaris"), S("Deschampsia flexuosa"),
                                             S("Fagus sylvatica"), S("Polytrichum formosum")}));
    // Ids are listed per record, not per observation: Fagus with two records in observation 1 and
    // one in 2 gives "1,1,2". Deschampsia keeps only "2", as its record in observation 3 is marked
    // deleted. A single id is written as text as well.
    EXPECT_EQ(book.ColCells(2), (QStringList{S("Plot observations"), S("1"), S("3"), S("2"),
                                             S("1,1,2"), S("1,2,3")}));

    // A folder that is not there: the workbook's warning, and no file.
    const QString bad = Tmp.File("missing/occurrences.xlsx");
    Dlg->FileNames.enqueue(bad);
    Run(*window, "actExportSpeciesOccurrences");
    ASSERT_EQ(Dlg->Texts().size(), 1);
    EXPECT_TRUE(Dlg->Texts()[0].startsWith("Cannot write workbook \"" + bad + "\": "))
        << Dlg->Texts()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(bad));
}

TEST_F(MainExportsTest, AnOccurrenceListLongerThanACellContinuesInTheNextCells)
{
    Use(shelltest::Samples().Alps, "Alps");
    // 20,000 more records of Fagus in observation 4: "4," each, beyond one cell.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) SELECT 4, 1, 1, (SELECT CovercodeID FROM SpeciesObservations WHERE ID = 1) "
         "FROM n");
    // The Fagus list becomes "1," followed by 20,000 times "4" with commas between them: 2 +
    // 39,999 = 40,001 characters, above the 32,767 that an Excel cell can hold.
    auto window = ShowWithSelection({1, 4});
    // The sheet is filled without the dialog or a file, so the length of each cell can be measured
    // before anything is saved.
    workbook::Sheet sheet;
    MainWindowExports::FillSpeciesOccurrences(window->Db().DBMain, sheet);
    int fagus = -1;
    for (int r = 0; r < sheet.RowCount(); ++r)
        if (sheet.Text(r, 0) == "Fagus sylvatica") fagus = r;
    // Row 0 holds the headings, so a found species has a row above 0; -1 means that it was not
    // found.
    ASSERT_GT(fagus, 0);
    QStringList parts;
    // The list starts in column 1 and runs on to the right until an empty cell or the edge of the
    // sheet.
    for (int c = 1; c < sheet.ColCount() && !sheet.Text(fagus, c).isEmpty(); ++c) {
        EXPECT_LE(sheet.Text(fagus, c).size(), MainWindowExports::MaxCellText);
        parts << sheet.Text(fagus, c);
    }
    EXPECT_EQ(parts.size(), 2);
    // Joining the parts with a comma restores the full list. The break therefore falls between two
    // ids, no id is cut in half, and the comma at the break is in neither cell.
    EXPECT_EQ(parts.join(","), "1," + QStringList(20000, "4").join(","));
    // The workbook takes it.
    workbook::Workbook book;
    book.AddSheet("Sheet1") = sheet;
    EXPECT_NO_THROW(book.Save(Tmp.File("long.xlsx")));
}

TEST_F(MainExportsTest, ReferencesOfTheSelectionAreSortedUniqueLinesOfTheCsvOnly)
{
    Use(shelltest::Samples().Alps, "Alps");
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1, Description2, "
         "Description3, Description4) VALUES (9001, 1, 'R1', 'Smith', '2001', 'Beech woods', "
         "'J. Veg. 3'), (9002, 1, 'R2', '', '', '', '')");
    // Field 3 holds the reference. Observation 1 gets the same reference twice to test that lines
    // are unique, and observation 4 lies outside the selection made below.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) VALUES "
         "(1, 3, 9001), (1, 3, 9001), (2, 3, 9001), (4, 3, 9001)");
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width) "
         "VALUES (500, 1, 0, 'BIBLIOREF', 'C', 200)");
    // Observation 3 gets an empty addition, which must not produce a line.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) VALUES "
         "(2, 500, 'Extra note'), (3, 500, '')");
    auto window = ShowWithSelection({1, 2, 3});
    const QString file = Tmp.File("refs.csv");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportReferences");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // The line is built as Description1 (Description2). Description3 Description4. Lines are
    // ordered by observation and then by text, so "Extra note" precedes "Smith" for observation 2.
    EXPECT_EQ(ReadCsv(file, "\t"), (Rows{{"1", "Smith (2001). Beech woods J. Veg. 3"},
                                         {"2", "Extra note"},
                                         {"2", "Smith (2001). Beech woods J. Veg. 3"}}));
    // Another extension writes nothing.
    Dlg->FileNames.enqueue(Tmp.File("refs.txt"));
    Run(*window, "actExportReferences");
    EXPECT_FALSE(QFileInfo::exists(Tmp.File("refs.txt")));

    // All references of the database, as a workbook and as two CSV files.
    Dlg->FileNames.enqueue(Tmp.File("all.xlsx"));
    Run(*window, "actDatabaseExportAllReferences");
    // The messages were not cleared since the test began, so this exact list also shows that the
    // run with the .txt name gave no message.
    EXPECT_EQ(Dlg->Texts(), QStringList{"Export to file with references completed"});
    const testsupport::XlsxContent book = testsupport::ReadXlsx(Tmp.File("all.xlsx"));
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.SheetNames, (QStringList{"References", "Additions (BIBLIOREF)"}));
    // One heading and the observations 1, 2 and 4. Observation 4 is there although it is not
    // selected, and the doubled reference of observation 1 takes one row.
    ASSERT_EQ(book.MaxRow, 4);
    EXPECT_EQ(book.RowCells(1, 4), (QStringList{S("Dataset"), S("Plot observation ID"), S("GUID"),
                                                S("Relev\u00e9 number")}));
    // The ids are number cells, while the year stays text because it comes from a description.
    EXPECT_EQ(book.RowCells(2), (QStringList{S("Beech forests"), N(1),
                                             S("0b5e0000-0000-4000-8000-000000000001"), N(1),
                                             S("Smith"), S("2001"), S("Beech woods"),
                                             S("J. Veg. 3")}));
    EXPECT_EQ(book.RowCells(4, 4), (QStringList{S("Heathlands"), N(4),
                                                S("0b5e0000-0000-4000-8000-000000000004"), N(4)}));

    Dlg->Messages.clear();
    // The extension is in capitals to show that its case does not matter. A CSV file holds one
    // table, so each sheet gets its own file, named after the chosen name plus the sheet name.
    Dlg->FileNames.enqueue(Tmp.File("all.CSV"));
    Run(*window, "actDatabaseExportAllReferences");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Export to file with references completed"});
    const Rows first = ReadCsv(Tmp.File("all-References.csv"), ",");
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[2], (QStringList{"Beech forests", "2", "0b5e0000-0000-4000-8000-000000000002",
                                     "2", "Smith", "2001", "Beech woods", "J. Veg. 3"}));
    // Only observation 2 appears, since the addition of observation 3 is empty.
    EXPECT_EQ(ReadCsv(Tmp.File("all-References-Additions (BIBLIOREF).csv"), ","),
              (Rows{{"Dataset", "Plot observation ID", "GUID", "Relev\u00e9 number"},
                    {"Beech forests", "2", "0b5e0000-0000-4000-8000-000000000002", "2",
                     "Extra note"}}));
}

TEST_F(MainExportsTest, TheStoredQueriesGiveTheRowsOfTheSelection)
{
    Use(shelltest::Samples().Alps, "Alps");
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1, Description2, "
         "Description3, Description4) VALUES (9001, 1, 'R1', 'Smith', '2001', 'Beech woods', "
         "'J. Veg. 3')");
    // Three cases for the reference field: a current row, a deleted row and a row without a lookup
    // value.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
         "Deleted) VALUES (1, 3, 9001, NULL), (2, 3, 9001, 1), (3, 3, NULL, NULL)");
    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 2 AND TaxonID = 3");
    auto window = ShowWithSelection({1, 2, 3});
    // Runs the SQL text stored under a resource name against the window's own connection, which is
    // the one that knows the selection. The arguments fill the parameters of the query; the value
    // 3 below is the id of the reference field.
    auto rows = [&](const char* resource, QVariantList args) {
        return testsupport::Rows(window->Db().DBMain,
                                 GeneralFunctions::ResourceText(resource).trimmed(), args);
    };
    // The occurrences come as one row per record, sorted by name and id; joining the ids per name
    // is left to the export. Deschampsia shows only observation 3 here, because this time its
    // record in observation 2 is the deleted one.
    const struct {
        const char* Resource;
        QVariantList Args;
        QList<QVariantList> Expected;
    } cases[] = {
        {"V_SPECIESOCCURRENCES",
         {},
         {{"Anemone nemorosa", 1}, {"Calluna vulgaris", 3}, {"Deschampsia flexuosa", 3},
          {"Fagus sylvatica", 1}, {"Fagus sylvatica", 2}, {"Polytrichum formosum", 1},
          {"Polytrichum formosum", 2}, {"Polytrichum formosum", 3}}},
        // Current rows of the reference field only; no lookup value gives empty texts.
        {"V_REFERENCES",
         {3},
         {{1, "Smith", "2001", "Beech woods", "J. Veg. 3"}, {3, "", "", "", ""}}},
        // The whole database; rows without a first description stay out.
        {"V_ALLREFERENCES",
         {3},
         {{"Beech forests", 1, "0b5e0000-0000-4000-8000-000000000001", 1, "Smith", "2001",
           "Beech woods", "J. Veg. 3"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows(c.Resource, c.Args), c.Expected) << c.Resource;
    }
    // EStar: ids and valid-name numbers in order, the mean percentages of the cover codes.
    const auto estar = rows("V_ESTAR", {});
    // Only the first two columns are compared as a whole; the cover is checked for one row against
    // the database itself.
    QList<QVariantList> keys;
    for (const auto& r : estar) keys << QVariantList{r[0], r[1]};
    EXPECT_EQ(keys, (QList<QVariantList>{{1, 1}, {1, 2}, {1, 6}, {2, 1}, {2, 6}, {3, 3},
                                         {3, 4}, {3, 6}}));
    // Reads the expected percentage through the cover code of the record, so the test does not
    // depend on the figures of the sample.
    const auto mean = testsupport::Rows(
        window->Db().DBMain,
        "SELECT c.Percentage_mean FROM SpeciesObservations s JOIN CoverCodes c ON c.ID = "
        "s.CovercodeID WHERE s.PlotObservationID = 1 AND s.TaxonID = 1");
    EXPECT_EQ(estar[0][2], mean[0][0]);
}

TEST_F(MainExportsTest, EStarCombinesTheCoversOfASpeciesInTwoLayers)
{
    Maintainer();
    Use(shelltest::Samples().Alps, "Alps");
    // A cover code of exactly 50 percent makes the combined cover easy to work out by hand.
    Exec("INSERT INTO CoverCodes (ID, LookupDataID, Code, Percentage_mean) VALUES "
         "(9000, (SELECT LookupDataID FROM CoverCodes LIMIT 1), 'half', 50)");
    Exec("UPDATE SpeciesObservations SET CovercodeID = 9000 WHERE PlotObservationID = 1");
    // The second record of taxon 1 in observation 1 lies in another layer, so two covers of 50
    // have to be combined.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) VALUES (1, 1, 4, 9000)");
    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 2 AND TaxonID = 3");
    auto window = ShowWithSelection({1, 2});
    const QString file = Tmp.File("estar.csv");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportEStar");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    const Rows rows = ReadCsv(file, ";");
    // A title line, three species of observation 1 and two of observation 2, whose third is marked
    // deleted.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0], QStringList{"Export van Reridure3"});
    // Covers are combined as overlapping layers, not added: 100 - 50 * 50 / 100 = 75, where a
    // plain sum would give 100. Species with one record keep their 50.
    EXPECT_EQ(rows.mid(1, 3), (Rows{{"1", "1", "75"}, {"1", "2", "50"}, {"1", "6", "50"}}));
    EXPECT_EQ(rows[4].mid(0, 2), (QStringList{"2", "1"}));
    EXPECT_EQ(rows[5].mid(0, 2), (QStringList{"2", "6"}));
}

TEST_F(MainExportsTest, ClassificationResultsGoToTheStatisticsAndTheAsterFiles)
{
    Maintainer();
    Use(DutchSample(), "Dutch");
    // The first name has two separators and the second has none. The export drops the part up to
    // the first " - ", giving "Beukenbossen - oud", and leaves "Heide" whole.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) VALUES "
         "(9101, 4, '40AA01', 'Fagion - Beukenbossen - oud'), (9102, 4, '16AB02', 'Heide')");
    // Observation 1 gets two results whose CombinedIndex and Normalised_likelyhood rank them in
    // opposite order. Observation 4 is not selected, which separates the statistics from the files
    // of the whole database.
    Exec("INSERT INTO corvane (PlotObservationID, LookupDataID, CombinedIndex, "
         "Normalised_likelyhood, Incompleteness, Weirdness) VALUES "
         "(1, 9101, 0.8, 0.5, 0.25, 0.125), (1, 9102, 0.2, 0.75, 0.5, 1.5), "
         "(4, 9101, 0.3, 0.5, 0.5, 0.5)");
    Exec("UPDATE Taxa SET KS2ValidID = 10000 WHERE ID = 5");
    auto window = ShowWithSelection({1, 2});
    const QString file = Tmp.File("corvane.csv");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportCorvaneResults");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // Sorted by code within the observation, against the order of insertion. The selected
    // observation 2 has no result and so no line.
    EXPECT_EQ(ReadCsv(file, "\t"),
              (Rows{{"PlotObservationID", "Syntaxoncode", "Syntaxonnaam", "CombinedIndex",
                     "Normalised_likelyhood", "Incompleteness", "Weirdness"},
                    {"1", "16AB02", "Heide", "0.2", "0.75", "0.5", "1.5"},
                    {"1", "40AA01", "Beukenbossen - oud", "0.8", "0.5", "0.25", "0.125"}}));

    // The fixed-format files of the whole database, side by side.
    Dlg->FileNames.enqueue(Tmp.File("aster.kop"));
    Run(*window, "actExportAster");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Ready"});
    // Six places for the id, then the code without a gap: "     1" and "16AB02". Each observation
    // has one line; for observation 1 it is the result with the higher Normalised_likelyhood, 0.75
    // against 0.5, although its CombinedIndex is lower.
    EXPECT_EQ(Tmp.ReadFile("aster.kop"),
              "Opnamenr\r\n      Vegetatietype\r\n" + QByteArray(53, '=') +
                  "\r\n(I6,A6)\r\n     116AB02\r\n     440AA01\r\n");
    // Splitting at the line feed leaves the carriage return on each piece and an empty piece after
    // the last line: 12 heading lines, 7 records and that one.
    const QList<QByteArray> srt = Tmp.ReadFile("aster.srt").split('\n');
    ASSERT_EQ(srt.size(), 12 + 7 + 1);
    EXPECT_EQ(srt[10], QByteArray(35, '=') + "\r");
    // The Fortran format of the records. "     1    1  062.0" reads as id 1 in six places, a
    // blank, species 1 in four, a blank for A1, " 0" for A2 and the cover 62.0 in four.
    EXPECT_EQ(srt[11], "(I6,1X,I4,A1,A2,F4.1)\r");
    // Mosses (group 3) and the valid-name number 10000 stay out.
    EXPECT_EQ(srt.mid(12, 7),
              (QList<QByteArray>{"     1    1  062.0\r", "     1    2  0 2.0\r",
                                 "     2    1  087.0\r", "     2    3  015.0\r",
                                 "     3    4  062.0\r", "     3    3  0 2.0\r",
                                 "     4    4  037.0\r"}));
}

TEST_F(MainExportsTest, TheSPlotFileIsOfferedAndReportsItsEnd)
{
    Use(shelltest::Samples().Alps, "Archive");
    Exec("CREATE TABLE IF NOT EXISTS _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL PRIMARY KEY, "
         "qmrSpeciesName TEXT, qmrSpeciesFullName TEXT, taxonGroupID INTEGER, taxonRankID "
         "INTEGER, parentID INTEGER, used INTEGER)");
    // Nothing is selected, so this export must not depend on a selection.
    auto window = ShowWithSelection({});
    const QString file = Tmp.File("splot.csv");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportSPlotFile");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Export to sPlot file completed"});
    const Rows rows = ReadCsv(file, ",");
    // At least one record must follow the headings; only the headings are compared in full.
    ASSERT_GT(rows.size(), 1);
    EXPECT_EQ(rows[0], (QStringList{"qmrSpeciesID", "KS2SpeciesID", "TaxonListID", "Taxonomy",
                                    "Reridure name (original)", "Quillmere name (matched)",
                                    "Stratum", "Frequency", "Mean cover"}));
}

TEST_F(MainExportsTest, TheTaxonomicBackboneListsTheCrosswalkWithCountsAndEuroMedNames)
{
    Use(shelltest::Samples().Alps, "Archive");
    Exec("CREATE TABLE _Qmr_TaxaCrosswalk (qmrSpeciesID INTEGER, qmrTaxonlistID INTEGER, "
         "KS2SpeciesID INTEGER, KS2SpeciesName TEXT, taxonGroupID INTEGER, taxonFamilyID INTEGER, "
         "taxonRankID INTEGER)");
    Exec("CREATE TABLE _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL PRIMARY KEY, qmrSpeciesName TEXT, "
         "qmrSpeciesFullName TEXT, taxonGroupID INTEGER, taxonRankID INTEGER, parentID INTEGER, "
         "used INTEGER)");
    Exec("CREATE TABLE _Qmr_TaxonGroups (ID INTEGER PRIMARY KEY, Name TEXT, Kingdom TEXT)");
    Exec("CREATE TABLE _Qmr_TaxonFamilies (ID INTEGER PRIMARY KEY, Name TEXT)");
    Exec("CREATE TABLE _EM_TaxaCrosswalk (ksName TEXT, emName TEXT, jdNameEM TEXT, "
         "jdNameCorrect TEXT, emFullName TEXT)");
    // Ties the taxon list of the sample to list 10 of the crosswalk; without this number no
    // crosswalk row would belong to it.
    Exec("UPDATE TaxonLists SET QmrTaxonlistID = 10");
    // Species 501 stands twice and must give one line. 503 is used by no record but stays in with
    // count 0, while 504 without a list and 505 without a species number drop out.
    Exec("INSERT INTO _Qmr_TaxaCrosswalk VALUES (501, 10, 1, 'Fagus sylvatica', 1, 1, 19), "
         "(501, 10, 1, 'Fagus sylvatica', 1, 1, 19), (502, 10, 4, 'Calluna vulgaris', 1, 2, 19), "
         "(503, 10, 99, 'Unused taxon', 1, 2, 19), (504, 0, 5, 'No list', 1, 2, 19), "
         "(505, 10, 0, 'No number', 1, 2, 19)");
    Exec("INSERT INTO _Qmr_Taxa (qmrSpeciesID, qmrSpeciesName, qmrSpeciesFullName) VALUES "
         "(501, 'Fagus sylvatica', 'Fagus sylvatica L.'), "
         "(502, 'Calluna vulgaris', 'Calluna vulgaris (L.) Hull')");
    Exec("INSERT INTO _Qmr_TaxonGroups VALUES (1, 'Vascular plants', 'Plantae')");
    Exec("INSERT INTO _Qmr_TaxonFamilies VALUES (1, 'Fagaceae'), (2, 'Ericaceae')");
    // The two ways a name can be matched: with the list name and a dollar sign in front, or bare.
    Exec("INSERT INTO _EM_TaxaCrosswalk VALUES "
         "('Sample flora$Fagus sylvatica', 'Fagus sylvatica', '', '', 'Fagus sylvatica L.'), "
         "('Calluna vulgaris', 'Calluna vulgaris EM', '', '', '')");
    auto window = ShowWithSelection({});
    const QString file = Tmp.File("backbone.csv");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportTaxonomicBackboneEVA");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // The repeated crosswalk row does not double the count of Fagus, which stays 2. The unused
    // species comes last although its family sorts before Fagaceae, and it has empty names because
    // _Qmr_Taxa has no row for 503.
    EXPECT_EQ(ReadCsv(file, "\t"),
              (Rows{{"qmrTaxonlistID", "taxonList", "taxonGroup", "taxonFamily", "qmrTaxonID",
                     "ks2TaxonID", "ks2TaxonName", "qmrTaxonName", "qmrTaxonFullName",
                     "emTaxonName", "Count"},
                    {"10", "Sample flora", "Vascular plants", "Ericaceae", "502", "4",
                     "Calluna vulgaris", "Calluna vulgaris", "Calluna vulgaris (L.) Hull",
                     "Calluna vulgaris EM", "2"},
                    {"10", "Sample flora", "Vascular plants", "Fagaceae", "501", "1",
                     "Fagus sylvatica", "Fagus sylvatica", "Fagus sylvatica L.", "Fagus sylvatica",
                     "2"},
                    {"10", "Sample flora", "Vascular plants", "Ericaceae", "503", "99",
                     "Unused taxon", "", "", "", "0"}}));
}

TEST_F(MainExportsTest, TheCoverCheckOfADatasetShowsHeaderCoversWhereNoSpeciesAre)
{
    Use(shelltest::Samples().Alps, "Alps");
    Exec("DELETE FROM SpeciesObservations WHERE PlotObservationID = 4");
    auto window = ShowWithSelection({});
    QModelIndex heath;
    // The level is compared along with the name, so a node of another kind called "Heathlands" is
    // not taken.
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itDataset && Tree->NodeData(index)->Name == "Heathlands")
            heath = index;
    ASSERT_TRUE(heath.isValid());
    // The check works on the opened dataset and not on the selection, which is empty here; the
    // node is therefore focused and its dataset opened before the action runs.
    window->FocusIndexNode(heath);
    window->OpenDataset(Tree->NodeData(heath));
    const QString file = Tmp.File("LayerCheck.xlsx");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actEditCheckPlotObs");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    // The observations start in row 3, so the two of this dataset end in row 4.
    ASSERT_EQ(book.MaxRow, 4);
    EXPECT_EQ(book.At(3, 1), N(3));
    EXPECT_EQ(book.At(3, 2), N(90));
    // The cover derived from the species is only required to be there, as its value depends on the
    // sample's cover codes.
    EXPECT_FALSE(book.At(3, 3).isEmpty());
    // Observation 4 has no species records: its header cover stands in both columns.
    EXPECT_EQ(book.RowCells(4, 3), (QStringList{N(4), N(80), N(80)}));
}

TEST_F(MainExportsTest, CompanionRightsAreGrantedInTheMaintainerModeOnly)
{
    Use(shelltest::Samples().Alps, "Alps");
    {
        // This window lives in its own block, so it is gone before the maintainer mode is switched
        // on.
        auto window = Show();
        window->CheckPermissions();
        EXPECT_FALSE(window->UserPermissions().ManageQMRTaxonDatabase);
        EXPECT_FALSE(window->UserPermissions().ManageQMRTaxonIndex);
        EXPECT_TRUE(window->UserPermissions().DatabasesToDownload.isEmpty());
    }
    // The mode counts for windows shown afterwards, hence the new window; CheckPermissions is
    // called again before its rights are read.
    Maintainer();
    auto window = Show();
    window->CheckPermissions();
    EXPECT_TRUE(window->UserPermissions().ManageQMRTaxonDatabase);
    EXPECT_TRUE(window->UserPermissions().ManageQMRTaxonIndex);
}

}  // namespace
