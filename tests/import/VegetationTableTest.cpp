// The vegetation-table import end to end on real files: a table of three relevés with two
// layers, Braun-Blanquet codes and percentages, a synonym, an unknown and a "cf." name, dates
// and coordinates, read back from the database; refusals, a failure half-way and Stop leave
// the file byte-identical.
#include "ImportCase.h"

#include "core/KSFields.h"
#include "import/ImportMatcher.h"
#include "import/SpreadsheetFile.h"
#include "import/VegetationTableImport.h"
#include "reference/OriginalTaxonConcepts.h"

using namespace importtest;
namespace vt = VegetationTable;

namespace {

// Runs a vegetation table through the whole import and compares the database with rows worked out
// by hand. Prepare turns a file into three grids, for species, cover values and header fields, and
// Import hands them with Settings to vt::Import; a test that does not call Prepare fills the grids
// and Settings itself. The same Table is written as a workbook, as delimited text and as an Excel
// 97 file, and ExpectStored looks for the same ten observations after each. The refusal and stop
// tests compare the bytes of the database file before and after.
const QList<QStringList> Table = {
    {"RELEVE_NR", "", "1", "2", "3"},
    {"DATE", "", "15.4.2023", "1-5-2023", "01\\06\\2023"},
    {"LONGITUDE", "", "5.5", "5,6", "5°42'"},
    {"LATITUDE", "", "52.1", "52.2", "52.3"},
    {"Precision", "", "10", "20", ""},
    {"Fagus sylvatica", "1", "3", "2", "."},
    {"Fagus sylvatica", "6", "r", "+", "1"},
    {"Avenella flexuosa", "6", "12.5", "NA", "0.5"},
    {"Unknownia dubia", "6", "1", "1", ""},
    {"Carex cf. nigra", "6", "+", "", ""},
};

class VegetationTableTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        TDescriptions names{"Test scale", "", "", ""};
        Scale = int(Db().StoreLookupDataRecord(Db().IsDutchDb() ? 1 : 2, "TS", names, {}));
        // MapCoverValues chooses from this list. 13 and .5 are there for the percentages in Table:
        // 12.5 ends on 13 and 0.5 on .5. Each code is kept with the ID it got when stored, because
        // the cover grid refers to codes by ID.
        for (const char* code : {"r", "+", "1", "2", "3", "13", ".5"})
            Codes.push_back({int(Db().StoreCoverCodeRecord(Scale, code, 1, 0, 2, {})), code});
        Concepts.SetDb(&Db());
        Concepts.SetTaxonListID(1);
        // Has to be filled before Prepare, where MatchFields looks up the header names of the
        // table in it.
        Db().GetFields(Fields, 0, false);
    }

    // Loads, matches, scans, maps and grabs the header as a user would.
    void Prepare(const QString& file)
    {
        const auto sheet = SpreadsheetFile::Load(file, {});
        // A fatal assertion needs a void function and ends only that function, so after a failed
        // load the calling test goes on with empty grids.
        ASSERT_TRUE(sheet.has_value());
        vt::FillSpeciesGrid(*sheet, Species);
        // Grid rows count from 1 below a heading row. Table has five header rows, so its first
        // species is in row 6; the plots are in columns 3 to 5. A table with another number of
        // header rows or plots needs other figures here and in ColCount.
        Layout = {1, 6, 2, 3, 5, 1};
        vt::MatchSpecies(Db(), Concepts, 1, Layout, Species);
        vt::FillCoverGrid(vt::ScanCoverValues(Layout, Species, false), Covers);
        vt::MapCoverValues(Codes, Covers);
        vt::GrabHeader(Layout, 5, Species, Header);
        vt::MatchFields(Fields, 5, vt::hrFieldID, vt::hrField, Header);
        // Column 3 of the header grid holds DATE. The format is entered after GrabHeader has
        // filled the grid, and without it the import refuses with "Select format for date field".
        Header.SetCell(3, vt::hrDateFormat, "dd/mm/yyyy");
        // Settings holds its own copy, so a layout changed after this line would no longer agree
        // with the one the import uses.
        Settings.Layout = Layout;
        Settings.ColCount = 5;
        Settings.CoverScaleID = Scale;
        Settings.DatasetID = 1;
        Settings.TaxonListID = 1;
        Settings.StartRowData = 6;
        Settings.FieldNamesRow = 4;
    }
    vt::TImportResult Import(const TImportProgress& progress = {})
    {
        return vt::Import(Db(), Concepts, Settings, Species, Covers, Header, Fields, progress);
    }
    QByteArray DatabaseBytes()
    {
        // The flush comes before the read, so that changes still held back by the database
        // connection show up in the comparison.
        Db().Flush();
        return FileBytes(Db().DBMain.DatabaseName());
    }
    void ExpectStored(const QList<qint64>& observations)
    {
        // The IDs are indexed right below, so a wrong count has to end the check here.
        ASSERT_EQ(observations.size(), 3);
        const QString ids = QString("%1,%2,%3").arg(observations[0]).arg(observations[1]).arg(observations[2]);
        // IDs are taken relative to the first plot, which makes the expected rows independent of
        // what the database already holds but requires consecutive IDs. Sorting by so.ID pins the
        // order of storing too: plot by plot, and by table row within a plot. The cells ".", "NA"
        // and empty give no row, so the second plot has three observations, its Avenella being NA
        // and its Carex empty. Both unmatched names are stored with taxon -1 and their original
        // text; the "cf." name comes back with layer 0 although its row says 6.
        EXPECT_EQ(Rows("SELECT po.ID - " + QString::number(observations[0]) +
                       ", so.TaxonID, so.VegetationLayerID, cc.Code, so.OriginalTaxonConcept "
                       "FROM SpeciesObservations so JOIN PlotObservations po ON "
                       "po.ID = so.PlotObservationID JOIN CoverCodes cc ON cc.ID = so.CovercodeID "
                       "WHERE po.ID IN (" + ids + ") ORDER BY so.ID"),
                  (QList<QVariantList>{{0, 1, 1, "3", ""},
                                       {0, 1, 6, "r", ""},
                                       {0, 20, 6, "13", ""},
                                       {0, -1, 6, "1", "Unknownia dubia"},
                                       {0, -1, 0, "+", "Carex cf. nigra"},
                                       {1, 1, 1, "2", ""},
                                       {1, 1, 6, "+", ""},
                                       {1, -1, 6, "1", "Unknownia dubia"},
                                       {2, 1, 6, "1", ""},
                                       {2, 20, 6, ".5", ""}}));
        // A header value may sit in one of four columns, and coalesce returns the first that is
        // not null. A field that was not stored gives a null variant, which converts to 0 and
        // fails the comparison.
        const auto value = [&](int i, const char* field) {
            return Row("SELECT coalesce(h.LookupDataID, h.ValueInteger, h.ValueFloat, "
                       "h.ValueString) FROM PlotObservationHeaderData h JOIN Fields f ON "
                       "f.ID = h.FieldID WHERE h.PlotObservationID = ? AND f.FieldName = ?",
                       {observations[i], field})
                .value(0);
        };
        for (int i = 0; i < 3; ++i) {
            // COVERSCALE is not a row of the table; its value comes from Settings.CoverScaleID.
            EXPECT_EQ(value(i, "COVERSCALE").toInt(), Scale);
            EXPECT_EQ(value(i, "RELEVE_NR").toInt(), i + 1);
        }
        // The three dates are written with dots, hyphens and backslashes, and the one format
        // dd/mm/yyyy has to read them all. It also decides the order of day and month: 1-5-2023 is
        // 1 May, not 5 January.
        EXPECT_EQ(value(0, "DATE").toDouble(), DateToJulianDay(DateTimeFromQDate(QDate(2023, 4, 15))));
        EXPECT_EQ(value(1, "DATE").toDouble(), DateToJulianDay(DateTimeFromQDate(QDate(2023, 5, 1))));
        EXPECT_EQ(value(2, "DATE").toDouble(), DateToJulianDay(DateTimeFromQDate(QDate(2023, 6, 1))));
        // "5,6" has a decimal comma, and 5°42' is in degrees and minutes: 5 + 42/60 = 5.7.
        EXPECT_DOUBLE_EQ(value(1, "LONGITUDE").toDouble(), 5.6);
        EXPECT_DOUBLE_EQ(value(2, "LONGITUDE").toDouble(), 5.7);
        // WKT takes longitude first. The third plot has an empty Precision cell, which must arrive
        // as null and not as 0, since 0 would claim an exact location.
        EXPECT_EQ(Rows("SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM PlotObservations po "
                       "JOIN Plots p ON p.ID = po.PlotID JOIN Locations l ON l.ID = p.LocationID "
                       "WHERE po.ID IN (" + ids + ") ORDER BY po.ID"),
                  (QList<QVariantList>{{4326, "POINT(5.50000000 52.10000000)", 10},
                                       {4326, "POINT(5.60000000 52.20000000)", 20},
                                       {4326, "POINT(5.70000000 52.30000000)", QVariant()}}));
        // The header fields join the dataset's profile once each.
        EXPECT_EQ(Rows("SELECT f.FieldName, COUNT(*) FROM ProfileData pd JOIN Fields f ON "
                       "f.ID = pd.FieldID WHERE pd.ProfileID = ? AND f.FieldName IN ('RELEVE_NR', "
                       "'DATE', 'LONGITUDE', 'LATITUDE') GROUP BY f.FieldName ORDER BY f.FieldName",
                       {Db().GetProfileID(1)}),
                  (QList<QVariantList>{{"DATE", 1}, {"LATITUDE", 1}, {"LONGITUDE", 1}, {"RELEVE_NR", 1}}));
    }

    int Scale = 0;
    std::vector<CoverValues::TCoverCode> Codes;
    TOriginalTaxonConcepts Concepts;
    TKSFields Fields{true};
    TStringGrid Species, Covers, Header;
    vt::TLayout Layout;
    vt::TImportSettings Settings;
    testsupport::TempFolder Folder;
};

TEST_F(VegetationTableTest, WorkbookTableIsStoredWhole)
{
    WriteXlsx(Folder.File("table.xlsx"), Table);
    Prepare(Folder.File("table.xlsx"));
    // -2 marks the "cf." name and -1 the unknown one. The difference exists only in the grid;
    // ExpectStored finds -1 for both in the database.
    EXPECT_EQ(Species.Cell(vt::scTaxonID, 10), "-2");
    EXPECT_EQ(Species.Cell(vt::scTaxonID, 9), "-1");
    QStringList found;
    // Row 0 holds the headings. The values are sorted as text, which puts 12.5 before 2, and "."
    // and "NA" are not among them.
    for (int r = 1; r < Covers.RowCount(); ++r)
        found << Covers.Cell(vt::ccFound, r) + "=" + Covers.Cell(vt::ccCode, r);
    EXPECT_EQ(found, (QStringList{"+=+", "0.5=.5", "1=1", "12.5=13", "2=2", "3=3", "r=r"}));
    const vt::TImportResult result = Import();
    EXPECT_EQ(result.Errors, QStringList());
    ExpectStored(result.PlotObservationIDs);
}

TEST_F(VegetationTableTest, DelimitedTextTableIsStoredTheSame)
{
    QByteArray text;
    // Quoting each cell keeps the comma of "5,6" and the empty cells intact, whichever delimiter
    // the reader considers. A row becomes "LONGITUDE";"";"5.5";"5,6";"5°42'".
    for (const QStringList& row : Table) text += "\"" + row.join("\";\"").toUtf8() + "\"\r\n";
    WriteText(Folder.File("table.csv"), text);
    Prepare(Folder.File("table.csv"));
    ExpectStored(Import().PlotObservationIDs);
}

TEST_F(VegetationTableTest, Excel97TableIsStoredTheSame)
{
    WriteXls(Folder.File("table.xls"), Table);
    Prepare(Folder.File("table.xls"));
    ExpectStored(Import().PlotObservationIDs);
}

TEST_F(VegetationTableTest, MissingSettingsRefuseBeforeAnythingIsStored)
{
    WriteXlsx(Folder.File("table.xlsx"), Table);
    Prepare(Folder.File("table.xlsx"));
    const QByteArray before = DatabaseBytes();
    // Two empty reads would compare equal as well, so the first one must be shown to hold a real
    // database.
    ASSERT_GT(before.size(), 4096);
    struct Case {
        // Each case spoils one setting or grid cell and leaves the others valid, so its message
        // can come only from that check. The cover case sets the code ID in row 2, the value 0.5,
        // to -1, which stands for unmapped.
        std::function<void(vt::TImportSettings&, TStringGrid&, TStringGrid&)> Change;
        const char* Message;
    } cases[] = {
        {[](auto& s, auto&, auto&) { s.ColCount = 0; }, "Match the cover values before importing"},
        {[](auto& s, auto&, auto&) { s.CoverScaleID = 0; },
         "Select a cover scale that matches the values found"},
        {[](auto&, auto& c, auto&) { c.SetCell(vt::ccID, 2, "-1"); },
         "Not all cover values have been mapped"},
        {[](auto& s, auto&, auto&) { s.StartRowData = 0; }, "Set start row # from data"},
        {[](auto&, auto&, auto& h) { h.SetCell(3, vt::hrDateFormat, ""); },
         "Select format for date field"},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, otherwise the damage of one would carry over into the next.
        vt::TImportSettings s = Settings;
        TStringGrid covers = Covers, header = Header;
        c.Change(s, covers, header);
        try {
            vt::Import(Db(), Concepts, s, Species, covers, header, Fields);
            // Reached only when the import did not refuse. An exception of another type is not
            // caught below and fails the test too.
            ADD_FAILURE() << c.Message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    EXPECT_EQ(DatabaseBytes(), before);
}

TEST_F(VegetationTableTest, FailureInSecondPlotOrStopLeavesTheFileUnchanged)
{
    WriteXlsx(Folder.File("table.xlsx"), Table);
    Prepare(Folder.File("table.xlsx"));
    // The trigger lets the first plot in and refuses the second. With a highest ID of 40, the
    // first insert sees 40 > 40, which is false, and the second sees 41 > 40. In an empty table
    // the maximum is null, which reads as 0 here and never satisfies the condition in SQL, so the
    // first plot still passes.
    const qint64 last = Row("SELECT max(ID) FROM PlotObservations")[0].toLongLong();
    Exec(QString("CREATE TRIGGER refuse BEFORE INSERT ON PlotObservations WHEN "
                 "(SELECT max(ID) FROM PlotObservations) > %1 BEGIN "
                 "SELECT RAISE(ABORT, 'refused by the test'); END")
             .arg(last));
    // Taken after the trigger was created, because the trigger itself is stored in the database
    // file.
    const QByteArray before = DatabaseBytes();
    ASSERT_GT(before.size(), 4096);
    EXPECT_THROW(Import(), std::exception);
    EXPECT_EQ(DatabaseBytes(), before);

    Exec("DROP TRIGGER refuse");
    // Dropping the trigger changes the file again, so the earlier bytes cannot serve for the
    // second comparison.
    const QByteArray unchanged = DatabaseBytes();
    int steps = 0;
    TImportProgress progress;
    // Answers no three times and yes from the fourth call on, so the import has to ask at least
    // four times before it finishes.
    progress.StopRequested = [&] { return ++steps > 3; };
    EXPECT_THROW(Import(progress), TImportStopped);
    EXPECT_EQ(DatabaseBytes(), unchanged);
}

TEST_F(VegetationTableTest, SociabilityDigitsAndRememberedNames)
{
    WriteXlsx(Folder.File("soc.xlsx"), {{"RELEVE_NR", "", "1"},
                                         {"Fagus sylvatica", "6", "2.3"},
                                         {"Molinia caerulea", "6", "2.7"},
                                         {"Calluna vulgaris", "6", "2"},
                                         {"Heide", "6", "r"}});
    const auto sheet = SpreadsheetFile::Load(Folder.File("soc.xlsx"), {});
    vt::FillSpeciesGrid(*sheet, Species);
    Layout = {1, 2, 2, 3, 3, 1};
    vt::MatchSpecies(Db(), Concepts, 1, Layout, Species);
    // The user picks the taxon for an unknown name by hand.
    Species.SetCell(vt::scTaxonID, 5, "4");
    Species.SetCell(vt::scTaxon, 5, "Calluna vulgaris");
    // With sociability on, "2.3" is cover 2 with sociability 3, so 2.3, 2.7 and 2 count as one
    // cover value.
    const QStringList values = vt::ScanCoverValues(Layout, Species, true);
    EXPECT_EQ(values, (QStringList{"2", "r"}));
    vt::FillCoverGrid(values, Covers);
    vt::MapCoverValues(Codes, Covers);
    vt::GrabHeader(Layout, 3, Species, Header);
    Settings.Layout = Layout;
    Settings.ColCount = 3;
    // Must agree with the true passed to ScanCoverValues; otherwise the import would look for
    // "2.3" in a cover grid that lists only "2".
    Settings.WithSociability = true;
    Settings.CoverScaleID = Scale;
    Settings.DatasetID = 1;
    Settings.StartRowData = 6;
    const vt::TImportResult result = Import();
    // The 7 is reported, but the Molinia observation is still stored with cover 2 and without a
    // sociability.
    EXPECT_EQ(result.Errors, QStringList{"Incorrect sociability value: '7'"});
    // The left join keeps observations without a sociability, which show a null in the last
    // column. "Heide" is stored under taxon 4, picked by hand, next to the Calluna row with the
    // same taxon; the two are not merged.
    EXPECT_EQ(Rows("SELECT so.TaxonID, cc.Code, d.ValueString FROM SpeciesObservations so "
                   "JOIN CoverCodes cc ON cc.ID = so.CovercodeID LEFT JOIN "
                   "SpeciesObservationData d ON d.SpeciesObservationID = so.ID "
                   "WHERE so.PlotObservationID = ? ORDER BY so.ID",
                   {result.PlotObservationIDs.value(0)}),
              (QList<QVariantList>{{1, "2", "3"}, {5, "2", QVariant()}, {4, "2", QVariant()},
                                   {4, "r", QVariant()}}));
    // The next import knows "Heide".
    TOriginalTaxonConcepts next;
    // A new object loaded from the database shows that the choice was stored, not just remembered
    // by Concepts.
    next.SetDb(&Db());
    next.SetTaxonListID(1);
    next.LoadData();
    EXPECT_EQ(ImportMatcher::MatchTableName(Db(), next, 1, "Heide")->TaxonID, 4);
}

TEST_F(VegetationTableTest, RepeatedCellTextsShareTheirCodeWhateverTheirCase)
{
    WriteXlsx(Folder.File("case.xlsx"), {{"RELEVE_NR", "", "1", "2", "3"},
                                          {"Fagus sylvatica", "6", "R", "r", "0,50"},
                                          {"Avenella flexuosa", "6", "0,50", "R", "1"}});
    const auto sheet = SpreadsheetFile::Load(Folder.File("case.xlsx"), {});
    vt::FillSpeciesGrid(*sheet, Species);
    Layout = {1, 2, 2, 3, 5, 1};
    vt::MatchSpecies(Db(), Concepts, 1, Layout, Species);
    const QStringList values = vt::ScanCoverValues(Layout, Species, false);
    // "0,50" is normalised to 0.5, and "R" and "r" count as one value in the spelling met first.
    // Cells must be looked up by the same rules during the import, or "r" and "0,50" would find no
    // row in the cover grid.
    EXPECT_EQ(values, (QStringList{"0.5", "1", "R"}));
    vt::FillCoverGrid(values, Covers);
    vt::MapCoverValues(Codes, Covers);
    vt::GrabHeader(Layout, 5, Species, Header);
    Settings.Layout = Layout;
    Settings.ColCount = 5;
    Settings.CoverScaleID = Scale;
    Settings.DatasetID = 1;
    Settings.StartRowData = 6;
    const vt::TImportResult result = Import();
    EXPECT_EQ(result.Errors, QStringList());
    ASSERT_EQ(result.PlotObservationIDs.size(), 3);
    EXPECT_EQ(Rows("SELECT so.PlotObservationID - ?, so.TaxonID, cc.Code FROM SpeciesObservations "
                   "so JOIN CoverCodes cc ON cc.ID = so.CovercodeID WHERE so.PlotObservationID "
                   ">= ? ORDER BY so.ID",
                   {result.PlotObservationIDs[0], result.PlotObservationIDs[0]}),
              (QList<QVariantList>{{0, 1, "r"}, {0, 20, ".5"}, {1, 1, "r"}, {1, 20, "r"},
                                   {2, 1, ".5"}, {2, 20, "1"}}));
}

TEST_F(VegetationTableTest, DamagedAndHostileFilesEndWithAMessage)
{
    QByteArray zip = "PK\x03\x04";
    // The file starts like a zip archive, so it passes for a workbook by its first bytes and fails
    // only when the contents are read.
    zip += QByteArray(200, 'x');
    WriteText(Folder.File("damaged.xlsx"), zip);
    EXPECT_THROW(SpreadsheetFile::Load(Folder.File("damaged.xlsx"), {}), std::runtime_error);

    WriteText(Folder.File("nodelimiter.csv"), "");
    try {
        SpreadsheetFile::Load(Folder.File("nodelimiter.csv"), {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // Only the first line of the message is pinned; what follows the line break may change.
        EXPECT_TRUE(QString(e.what()).startsWith("Unable to detect delimiters in input file.\n"))
            << e.what();
    }

    // Far more cells than the limit: refused, not loaded.
    QByteArray big;
    // Each row has 99 + 1 cells, so 300 rows make 30,000 against a limit of 10,000.
    for (int r = 0; r < 300; ++r) big += QByteArray("1;").repeated(99) + "1\n";
    WriteText(Folder.File("big.csv"), big);
    SpreadsheetFile::TLimits limits;
    limits.MaxCells = 10000;
    try {
        SpreadsheetFile::Load(Folder.File("big.csv"), {}, limits);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).contains("too many to import")) << e.what();
    }

    // A workbook of three sheets asks; no answer loads nothing.
    WriteXlsx(Folder.File("three.xlsx"), Table, {"Second", "Third"});
    QStringList offered;
    // The callback returns the index of the chosen sheet. -1 gives an empty result and no
    // exception, which separates a user who cancels from a file that cannot be read.
    EXPECT_FALSE(SpreadsheetFile::Load(Folder.File("three.xlsx"), [&](const QStringList& names) {
                     offered = names;
                     return -1;
                 }).has_value());
    EXPECT_EQ(offered, (QStringList{"Table", "Second", "Third"}));
}

}  // namespace
