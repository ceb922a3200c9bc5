// The import of generated predecessor databases, read back row by row.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <map>

#include "ImportCase.h"
#include "Reridure2Source.h"
#include "import/Reridure2Module.h"
#include "platform/sqlite/JulianDay.h"

using importtest::ImportCase;
using importtest::DutchImportCase;
using testsupport::TempFolder;

namespace {

// Imports generated dBase sources through TmodReridure2 and compares the stored rows, the error
// lines and the recorded messages with exact expectations. WriteSource makes the folders,
// Configure hands them to a module, Import() does the work, and the fixture's Values and Species
// turn the stored rows of one relevé into lines of text. An import ends in one of three ways here:
// true, with dubious values listed in Errors; false, after a message; or an exception, after which
// the database must be as before. Other tests call the conversions and the workbook loaders
// directly; a field mapping has to be loaded before Import().
std::string S(const QString& s) { return s.toStdString(); }

// Gives a module what it needs before Import(). The dutch flag has to agree with the layout of the
// source, since a mismatch makes Import() return false; code page 850 is the one the generated
// lookup texts are written in.
void Configure(TmodReridure2& m, const r2test::TSourceFolders& s, bool dutch)
{
    m.DatabasePath = s.Database;
    m.DictionaryPath = s.Dictionary;
    m.SpecieslistPath = s.Species;
    m.DutchVersion = dutch;
    m.DatasetGroup = "Group A";
    m.CodePage = 850;
}

}  // namespace

class Reridure2Import : public ImportCase {
protected:
    TempFolder Dir;

    // Finds the plot observation through its stored RELEVE_NR within one dataset, then returns its
    // header values as "FIELD=value" lines sorted by field name. The dataset is needed because
    // relevé numbers repeat from one dataset to the next.
    QStringList Values(int datasetID, int releve)
    {
        // Taking element 0 requires that the relevé exists: a query without a hit gives an empty
        // row, and the index would then be out of range.
        const qint64 po = Row("SELECT po.ID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                              "JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID "
                              "JOIN Fields f ON f.ID = h.FieldID WHERE p.DatasetID = ? AND "
                              "f.FieldName = 'RELEVE_NR' AND h.ValueInteger = ?",
                              {datasetID, releve})[0]
                              .toLongLong();
        QStringList out;
        for (const QVariantList& r : Rows(
                 "SELECT f.FieldName, COALESCE(l.Code, ''), COALESCE(h.ValueString, ''), "
                 "h.ValueInteger, h.ValueFloat FROM PlotObservationHeaderData h JOIN Fields f ON "
                 "f.ID = h.FieldID LEFT JOIN LookupData l ON l.ID = h.LookupDataID WHERE "
                 "h.PlotObservationID = ? ORDER BY f.FieldName",
                 {po})) {
            // A value sits in one of several columns (lookup code, text, whole number or real), so
            // joining them yields the one that is filled, and two filled columns would show up as
            // a wrong text.
            QString v = r[1].toString() + r[2].toString();
            // Tested for null and not for zero, so that a stored 0 stays visible, as in
            // "EXPOSITION=0" for relevé 1.
            if (!r[3].isNull()) v += QString::number(r[3].toLongLong());
            // Two decimals keep the text stable: 25.5 reads "25.50", and a date, which is a real
            // day number, gets the same form.
            if (!r[4].isNull()) v += QString::number(r[4].toDouble(), 'f', 2);
            out << r[0].toString() + "=" + v;
        }
        return out;
    }
    // Returns one line "name|layer|cover code|original concept" per species, in the order of
    // storing. The left join keeps an observation that has no taxon, with an empty name, while one
    // without a cover code would drop out.
    QStringList Species(int datasetID, int releve)
    {
        QStringList out;
        for (const QVariantList& r : Rows(
                 "SELECT COALESCE(t.ScientificName, ''), s.VegetationLayerID, c.Code, "
                 "COALESCE(s.OriginalTaxonConcept, '') FROM SpeciesObservations s "
                 "JOIN PlotObservations po ON po.ID = s.PlotObservationID JOIN Plots p ON p.ID = "
                 "po.PlotID LEFT JOIN Taxa t ON t.ID = s.TaxonID JOIN CoverCodes c ON c.ID = "
                 "s.CovercodeID JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID "
                 "JOIN Fields f ON f.ID = h.FieldID AND f.FieldName = 'RELEVE_NR' WHERE "
                 "p.DatasetID = ? AND h.ValueInteger = ? ORDER BY s.ID",
                 {datasetID, releve}))
            out << QString("%1|%2|%3|%4").arg(r[0].toString(), r[1].toString(), r[2].toString(),
                                              r[3].toString());
        return out;
    }
};

TEST_F(Reridure2Import, GeneratedDatabaseIsImportedWholeAndItsFoldersStayAsTheyWere)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    const auto before = r2test::Snapshot({Dir.Path()});
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    ASSERT_TRUE(m.Import());

    // The list is compared whole and in order: first the cover scale, then relevé by relevé the
    // header values, then the species. The texts must match to the character, including the blank
    // before the colon in the COV_TOTAL line.
    EXPECT_EQ(m.Errors, (QStringList{
                            "Cover percentage value 0 in cover scale 01",
                            "2: invalid value for REFERENCE (ZZ)",
                            "2: invalid date (19871315). Corrected to 19870101",
                            "2: Unknown aspect code (400)",
                            "2 : invalid value for COV_TOTAL (120). Corrected to 100",
                            "2: invalid value for MOSS_IDENT (?)",
                            "2: Unknown species id (103)",
                            "2: Double entry for species/layer combination",
                            "3: Unknown cover value (xx)",
                        }));
    EXPECT_EQ(r2test::Snapshot({Dir.Path()}), before);

    const int dataset = m.DatasetID();
    EXPECT_EQ(Row("SELECT d.Name, g.Name, t.Name FROM Datasets d JOIN DatasetGroups g ON g.ID = "
                  "d.DatasetGroupID JOIN TaxonLists t ON t.ID = d.TaxonListID WHERE d.ID = ?",
                  {dataset}),
              (QVariantList{"Testdb", "Group A", "Flora"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                    "WHERE p.DatasetID = ?",
                    {dataset}),
              3);

    // Dates are stored as Julian day numbers, so the expected text is made with the same
    // conversion. Relevé 2 had month 13 and falls back to 1 January.
    const double jan1987 = DateToJulianDay(DateTimeFromQDate(QDate(1987, 1, 1)));
    const double jan15 = DateToJulianDay(DateTimeFromQDate(QDate(1987, 1, 15)));
    EXPECT_EQ(Values(dataset, 1),
              (QStringList{"ALTITUDE=120", "COUNTRY=NL", "COVERSCALE=01", "COV_TOTAL=80",
                           "DATE=" + QString::number(jan1987, 'f', 2), "EXPOSITION=0",
                           "INCLINATIO=5", "LATITUDE=52.10", "LONGITUDE=5.50", "MOSS_IDENT=Y",
                           "MY_EXTRA=abc", "PRECISION=10", "PROJECT=P1", "REFERENCE=R1",
                           "RELEVE_NR=1",
                           "REMARKS=A remark that is longer than fifty-six characters, so it "
                           "goes on in the continuation rows of the remarks table",
                           "SURF_AREA=25.50", "SYNTAXON=1A"}));
    // Values that could not be read (REFERENCE, the aspect, MOSS_IDENT) are absent, and the cover
    // of 120 is stored as 100. The impossible longitude of 181 stays in the header data although
    // it gives no location.
    EXPECT_EQ(Values(dataset, 2), (QStringList{"COVERSCALE=01", "COV_TOTAL=100",
                                               "DATE=" + QString::number(jan1987, 'f', 2),
                                               "LATITUDE=40.00", "LONGITUDE=181.00",
                                               "RELEVE_NR=2"}));
    EXPECT_EQ(Values(dataset, 3), (QStringList{"COVERSCALE=00",
                                               "DATE=" + QString::number(jan15, 'f', 2),
                                               "RELEVE_NR=3"}));

    // The same species may occur twice in a relevé as long as the layers differ, here 6 and 1.
    EXPECT_EQ(Species(dataset, 1),
              (QStringList{"Poa annua|6|1|", "Festuca ovina|6|+|", "Poa annua|1|r|"}));
    // One line is left: the unknown species 103 and the second entry for the same species and
    // layer were reported and dropped.
    EXPECT_EQ(Species(dataset, 2), (QStringList{"Poa annua|6|1|"}));
    // In scale 00 the codes are percentages and are stored in their normalised form, such as 100
    // and 0.05. The entry with the unknown cover "xx" is missing.
    EXPECT_EQ(Species(dataset, 3), (QStringList{"Poa annua|6|100|", "Festuca ovina|6|0.05|"}));
    // An additional column of the species table is stored as a field of the species observation,
    // not of the plot.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservationData d JOIN Fields f ON f.ID = "
                    "d.FieldID WHERE f.FieldName = 'STEM_COUNT' AND d.ValueInteger = 7"),
              1);

    // Location of relevé 1 only; 2 is outside the world and 3 has none.
    EXPECT_EQ(Rows("SELECT l.WKT, p.LocationUncertainty FROM Plots p LEFT JOIN Locations l ON "
                   "l.ID = p.LocationID WHERE p.DatasetID = ? ORDER BY p.ID",
                   {dataset}),
              (QList<QVariantList>{{"POINT(5.50000000 52.10000000)", 10},
                                   {QVariant(), QVariant()},
                                   {QVariant(), QVariant()}}));

    // Lookup tables: the code page 850 text written by GDAL, the padded syntaxon descriptions.
    EXPECT_EQ(Row("SELECT d.Description1 FROM LookupData d JOIN LookupTables t ON t.ID = "
                  "d.LookupTableID WHERE t.FileName = 'ksprojct.dbf' AND d.Code = 'P1'"),
              (QVariantList{QString("\u00d6kologie S\u00fcd")}));
    EXPECT_EQ(Row("SELECT d.Description1, d.Description2 FROM LookupData d JOIN LookupTables t "
                  "ON t.ID = d.LookupTableID WHERE t.FileName = 'syntaxa.dbf' AND d.Code = '1A'"),
              (QVariantList{"1A      - Nardetalia", "1A      - Borstelgras"}));
    // The references are found under the fixed lookup table ID 1, whereas the other tables here
    // are looked up by their file name.
    EXPECT_EQ(Row("SELECT d.Description1 FROM LookupData d WHERE d.LookupTableID = 1 AND "
                  "d.Code = 'R1'"),
              (QVariantList{"Smith 1990"}));
}

TEST_F(Reridure2Import, ALookupTableNamedWithAPathIsNotReadFromOutsideTheDictionary)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    // The projects' list names a table one folder up, where a table of that name lies.
    ASSERT_TRUE(QFile::copy(s.Dictionary + "ksprojct.dbf", s.Dictionary + "../outside.dbf"));
    // Replaces the list of lookup tables in the dictionary. Its third row carries a path in the
    // name, while the other three stay plain names that can be read as usual.
    r2test::WriteTable(
        s.Dictionary + "files.dbf",
        {{"FILE_NAME", 'C', 10, 0}, {"FILE_DESC", 'C', 40, 0}, {"ARRAY_POS", 'N', 3, 0}},
        {{"ksrefenc", "References", 1}, {"ksscale", "Cover scales", 2},
         {"../outside", "Projects", 3}, {"syntaxa", "Syntaxa", 4}});
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    // The import still succeeds: the refused table is left out and does not stop the rest.
    ASSERT_TRUE(m.Import());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupTables WHERE FileName LIKE '%outside%'"), 0);
    // P1 is the code held by the copied table, so finding it would mean that the table had been
    // read after all.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupData WHERE Code = 'P1'"), 0);
}

TEST_F(Reridure2Import, SecondImportFindsTheStoredReferenceDataAndReportsTheGUIDs)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    {
        // The first module lives in a block of its own. Nothing it kept in memory can help the
        // second, which must find the reference data in the database.
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        ASSERT_TRUE(m.Import());
    }
    // Counted after the first import, so that growth caused by the second one alone shows below.
    const qint64 taxa = Count("SELECT COUNT(*) FROM Taxa");
    const qint64 codes = Count("SELECT COUNT(*) FROM CoverCodes");
    const qint64 lookups = Count("SELECT COUNT(*) FROM LookupData");
    const qint64 fields = Count("SELECT COUNT(*) FROM Fields");
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    ASSERT_TRUE(m.Import());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa"), taxa);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CoverCodes"), codes);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupData"), lookups);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Fields"), fields);
}

// The generated source's admin table has no rows: its relevés keep one GUID from import to
// import, so a second import overwrites them or reports them, and adds no plot observation.
TEST_F(Reridure2Import, ReimportFindsTheRelevesOfASourceWithoutGUIDs)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    // Both queries select by dataset name and need no module's DatasetID, so they serve before,
    // between and after the imports.
    const QString observations =
        "SELECT COUNT(*) FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID JOIN Datasets d "
        "ON d.ID = p.DatasetID WHERE d.Name = 'Testdb'";
    const QString guids =
        "SELECT po.GUID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID JOIN Datasets d "
        "ON d.ID = p.DatasetID WHERE d.Name = 'Testdb' ORDER BY po.ID";
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        ASSERT_TRUE(m.Import());
    }
    ASSERT_EQ(Count(observations), 3);
    // The GUIDs are kept in the order of the observations; comparing them later shows that the
    // same relevés came back and not merely the same number.
    const QList<QVariantList> first = Rows(guids);
    const qint64 values = Count("SELECT COUNT(*) FROM PlotObservationHeaderData");
    const qint64 species = Count("SELECT COUNT(*) FROM SpeciesObservations");
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        // With overwriting on, a known GUID is no error. The equal totals below show that the old
        // header values and species were replaced and not added to.
        m.OverwritePlotsObservations = true;
        ASSERT_TRUE(m.Import());
        EXPECT_FALSE(m.Errors.join("\n").contains("GUID not unique")) << S(m.Errors.join("\n"));
    }
    EXPECT_EQ(Count(observations), 3);
    EXPECT_EQ(Rows(guids), first);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData"), values);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations"), species);
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    // Without overwriting the import still returns true, but every relevé is reported by its
    // number and the stored observations stay.
    ASSERT_TRUE(m.Import());
    EXPECT_EQ(Count(observations), 3);
    for (const int nr : {1, 2, 3})
        EXPECT_TRUE(m.Errors.contains(
            QString("%1: GUID not unique; probably double entry with releve %1 (Testdb)").arg(nr)))
            << S(m.Errors.join("\n"));
}

TEST_F(Reridure2Import, DamagedSpeciesTableLeavesTheProjectDatabaseAsItWasAndTheNextImportWorks)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/", false, true);
    // The file name is needed to open the same project again after each Close().
    const QString file = Db().DBMain.DatabaseName();
    // Opening and closing alone leaves the file as it is.
    Db().Close();
    ASSERT_TRUE(Db().Open(file));
    Db().Close();
    // Read while the database is closed, so the bytes are those of a file at rest.
    const QByteArray before = importtest::FileBytes(file);
    ASSERT_TRUE(Db().Open(file));
    // Row counts per table before the failed import. The list includes reference tables such as
    // Taxa and CoverCodes, because those are part of the import too and must be undone with it.
    std::map<QString, qint64> counts;
    for (const char* table : {"Datasets", "LookupTables", "LookupData", "CoverCodes", "Fields",
                              "TaxonLists", "Taxa", "Plots", "PlotObservations"})
        counts[table] = Count(QString("SELECT COUNT(*) FROM %1").arg(table));
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        // Damage in the species table ends the import with an exception, unlike a table that is
        // not there, which gives a message and false.
        EXPECT_THROW(m.Import(), std::exception);
    }
    // Closed again before measuring, to compare like with like. Only the size of the file is
    // checked; the counts below check what is in it.
    Db().Close();
    EXPECT_EQ(importtest::FileBytes(file).size(), before.size());
    ASSERT_TRUE(Db().Open(file));
    for (const char* table : {"Datasets", "LookupTables", "LookupData", "CoverCodes", "Fields",
                              "TaxonLists", "Taxa", "Plots", "PlotObservations"})
        EXPECT_EQ(Count(QString("SELECT COUNT(*) FROM %1").arg(table)), counts[table]) << table;
    // Puts a sound species table into the same source folders, so the next import differs from the
    // failed one in that table alone.
    r2test::WriteSpecies(s.Species, false);
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    EXPECT_TRUE(m.Import());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Testdb'"), 1);
}

TEST_F(Reridure2Import, MissingTablesAndAWrongKindOfDatabaseStoreNothing)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    const qint64 datasets = Count("SELECT COUNT(*) FROM Datasets");
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, true);  // an international source into a Dutch project
        EXPECT_FALSE(m.Import());
    }
    // The files are removed step by step. In the last run both are gone, yet only ksabund.dbf is
    // named, so the data tables are checked before the dictionary.
    QFile::remove(s.Dictionary + "dbasedic.dbf");
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        EXPECT_FALSE(m.Import());
    }
    QFile::remove(s.Database + "ksabund.dbf");
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        m.DatabasePath.chop(1);  // a folder without its trailing delimiter works alike
        EXPECT_FALSE(m.Import());
    }
    // One message for each of the three runs, in order. The last names the folder with its
    // delimiter although the path was given without it.
    EXPECT_EQ(Dialogs->Texts(),
              (QStringList{"It is not allowed to import an international Reridure2 database in a "
                           "Dutch Reridure3 database",
                           "dBase table 'dbasedic.dbf' is missing in folder\n" + s.Dictionary,
                           "dBase table 'ksabund.dbf' is missing in folder\n" + s.Database}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets"), datasets);
}

// A hostile table (a header that declares a billion records in a small file) is refused by name
// before anything is stored.
TEST_F(Reridure2Import, AHostileTableIsRefusedAndStoresNothing)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    const QString table = s.Database + "ksabund.dbf";
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // In a dBase header the number of records is a 32-bit value at offset 4, lowest byte first.
    // The file stays as small as it was, so the declared number cannot be true.
    ASSERT_TRUE(file.seek(4));
    // The length 4 is needed because the first byte is zero, and a plain string would end there.
    // Lowest byte first, the bytes read 0x3B9ACA00, which is 1000000000.
    file.write(QByteArray("\x00\xca\x9a\x3b", 4));
    file.close();
    const qint64 datasets = Count("SELECT COUNT(*) FROM Datasets");
    const qint64 observations = Count("SELECT COUNT(*) FROM PlotObservations");
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        EXPECT_FALSE(m.Import());
    }
    // Exactly one message is expected, and the checks below read it by index, so the test has to
    // stop here if there is none.
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_TRUE(Dialogs->Texts()[0].contains("\"" + table + "\""))
        << Dialogs->Texts()[0].toStdString();
    EXPECT_TRUE(Dialogs->Texts()[0].contains("its header declares 1000000000 records"))
        << Dialogs->Texts()[0].toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets"), datasets);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), observations);
}

TEST_F(Reridure2Import, StopRollsEverythingBack)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    const qint64 lookups = Count("SELECT COUNT(*) FROM LookupData");
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    int steps = 0;
    // The import asks this in between its steps. The counter goes up with each question, so the
    // first four are answered with false and the fifth with true.
    m.Progress.StopRequested = [&] { return ++steps > 4; };
    // A stop leaves Import() as an exception of its own type, so a caller can tell it from a
    // failure and from the plain false of a refused source.
    EXPECT_THROW(m.Import(), TImportStopped);
    // Lookup data are counted as well as the dataset, since reference data stored before the stop
    // have to disappear too.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupData"), lookups);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Testdb'"), 0);
    // The transaction is closed: the database takes a new one.
    Db().BeginTransaction();
    Db().RollbackTransaction();
}

TEST_F(Reridure2Import, NewGUIDsReplaceTheDatasetOfTheSameName)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    {
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        ASSERT_TRUE(m.Import());
    }
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    // With new GUIDs the relevés could not be recognised as the old ones. The dataset of the same
    // name is therefore replaced as a whole, and one dataset with three observations remains, not
    // six.
    m.CreateNewGUIDs = true;
    ASSERT_TRUE(m.Import());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Testdb'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                    "WHERE p.DatasetID = ?",
                    {m.DatasetID()}),
              3);
}

// ------------------------------------------------------------------ conversions

TEST(Reridure2Conversions, PercentageCoverCodes)
{
    // Pairs of a code and its normalised text, which is compared as text because cover codes are
    // looked up that way. Numbers such as 2.5 and 12.4 are rounded to 3 and 12, a leading zero
    // goes ("05" to "5"), "1.0" is left alone, and "9x" means 100 in either case of the letter.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"9x", "100"}, {"9X", "100"}, {"%5", "0.05"}, {"#1", "0.001"}, {"#0", "0.001"},
        {".5", "0.5"}, {"05", "5"},   {"2.5", "3"},   {"12.4", "12"},  {"1.0", "1.0"},
        {"0.25", ".25"}, {"7", "7"}};
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(S(TmodReridure2::NormalisePercentageCode(code)), expected) << code;
}

TEST(Reridure2Conversions, DutchGridCells)
{
    struct Case {
        const char* Block;
        // Grid values in metres. With a five-character block they are the lower left corner, and
        // their trailing zeros give the cell size: 155100 463400 is a cell of 100 m, 155120 463450
        // one of 10 m. With eight characters the square reaches 1 m to each side, so 155123 gives
        // 155122 to 155124.
        int X, Y;
        const char* Wkt;
        // Two values stand for no polygon: 2147483647 when neither block nor grid values are
        // given, and -1 when the block code is unknown. The importer needs the difference, because
        // only the second is an error to report.
        int Uncertainty;
    };
    const std::vector<Case> cases = {
        {"", 155000, 463000, "POLYGON((155000 463000,155000 464000,156000 464000,156000 463000,155000 463000))", 1000},
        {"32254", 155100, 463400, "POLYGON((155100 463400,155100 463500,155200 463500,155200 463400,155100 463400))", 100},
        {"32254", 155120, 463450, "POLYGON((155120 463450,155120 463460,155130 463460,155130 463450,155120 463450))", 10},
        {"32254411", 155123, 463450, "POLYGON((155122 463449,155122 463451,155124 463451,155124 463449,155122 463449))", 3},
        {"", 0, 0, "", 2147483647},
        {"ZZZZ", 0, 0, "", -1},
        // Corners beyond the int range of the grid values (a damaged file) are written as they
        // lie, not wrapped round.
        {"32254411", 2147483647, 2147483647, "POLYGON((2147483646 2147483646,2147483646 2147483648,2147483648 2147483648,2147483648 2147483646,2147483646 2147483646))", 3},
        {"32254411", -2147483647 - 1, -2147483647 - 1, "POLYGON((-2147483649 -2147483649,-2147483649 -2147483647,-2147483647 -2147483647,-2147483647 -2147483649,-2147483649 -2147483649))", 3},
    };
    for (const Case& c : cases) {
        QString wkt;
        // Starts at 0, which no case expects, so a call that left the uncertainty unset would fail
        // the check.
        int u = 0;
        TmodReridure2::GridCellToPolygon(c.Block, c.X, c.Y, wkt, u);
        EXPECT_EQ(S(wkt), c.Wkt) << c.Block << " " << c.X;
        EXPECT_EQ(u, c.Uncertainty) << c.Block << " " << c.X;
    }
}

TEST(Reridure2Conversions, DegreeFormats)
{
    double v = 0;
    // Width 0 means that the parts are found by their separators: 52 + 30/60 + 36/3600 = 52.51.
    TFormatLngLat dms{llDegreesMinSec, 0, 0};
    ASSERT_TRUE(TmodReridure2::ParseDegreesMinSec(QString("52' 30' 36"), dms, v));
    EXPECT_NEAR(v, 52.51, 1e-9);
    // With a width of 7 the digits are split by position, so 1053036 is read as 105 degrees, 30
    // minutes and 36 seconds. The value comes as a number here, as a numeric column would deliver
    // it.
    TFormatLngLat wide{llDegreesMinSec, 7, 2};
    ASSERT_TRUE(TmodReridure2::ParseDegreesMinSec(QVariant(1053036.0), wide, v));
    EXPECT_NEAR(v, 105 + 30 / 60.0 + 36 / 3600.0, 1e-9);
    // Text that does not hold the expected digits gives false, so the caller must look at the
    // result before using v.
    EXPECT_FALSE(TmodReridure2::ParseDegreesMinSec(QString("ab12"), dms, v));
    TFormatLngLat decMin{llDegreesDecMin, 0, 0};
    // Degrees and decimal minutes written together: 5230.6 is 52 degrees and 30.6 minutes, and
    // 30.6/60 = 0.51.
    ASSERT_TRUE(TmodReridure2::ParseDegreesDecMin(QString("5230.6"), decMin, v));
    EXPECT_NEAR(v, 52.51, 1e-9);
    // 5275 would mean 75 minutes, which is refused and not carried over into the degrees.
    EXPECT_FALSE(TmodReridure2::ParseDegreesDecMin(QString("5275"), decMin, v));
}

TEST_F(Reridure2Import, DatesAndAspects)
{
    TmodReridure2 m(Db(), Main());
    const auto jd = [](int y, int mo, int d) {
        return DateToJulianDay(DateTimeFromQDate(QDate(y, mo, d)));
    };
    // A year alone stands for its first day. A month of 00 is silently read as January with the
    // day kept, whereas month 13 sets the date to 1 January and is reported.
    EXPECT_EQ(m.CheckDate(7, "1987"), jd(1987, 1, 1));
    EXPECT_EQ(m.CheckDate(7, "19870015"), jd(1987, 1, 15));
    EXPECT_EQ(m.CheckDate(7, "19871315"), jd(1987, 1, 1));
    EXPECT_EQ(m.CheckDate(7, "198706"), jd(1987, 6, 1));
    // Infinity stands for no date. A future year, one too far back and a day that does not exist
    // (30 February) are not corrected to a neighbouring date.
    EXPECT_TRUE(std::isinf(m.CheckDate(7, "2999")));
    EXPECT_TRUE(std::isinf(m.CheckDate(7, "1650")));
    // Two digits are not taken for a year. Unlike the other rejected dates, this one leaves no
    // line in Errors.
    EXPECT_TRUE(std::isinf(m.CheckDate(7, "87")));
    EXPECT_TRUE(std::isinf(m.CheckDate(7, "19870230")));
    // Compass letters become degrees in any case and with or without a dot, so "se" is 135; a
    // number is taken as degrees. The largest int stands for no aspect.
    EXPECT_EQ(m.GetAspectCode(7, "N."), 0);
    EXPECT_EQ(m.GetAspectCode(7, "se"), 135);
    EXPECT_EQ(m.GetAspectCode(7, "270"), 270);
    // An empty aspect is simply absent and is not reported, while "400" and "XY" give the same
    // result and a line in Errors.
    EXPECT_EQ(m.GetAspectCode(7, ""), 2147483647);
    EXPECT_EQ(m.GetAspectCode(7, "400"), 2147483647);
    EXPECT_EQ(m.GetAspectCode(7, "XY"), 2147483647);
    // The list is compared whole, which also proves that the silent cases above added nothing. The
    // 7 is the relevé number passed to each call.
    EXPECT_EQ(m.Errors, (QStringList{"7: invalid date (19871315). Corrected to 19870101",
                                     "7: Future date (2999)", "7: invalid date (1650)",
                                     "7: invalid date (19870230)", "7: Unknown aspect code (400)",
                                     "7: Unknown aspect code (XY)"}));
}

class Reridure2DutchImport : public DutchImportCase {
protected:
    TempFolder Dir;
};

TEST_F(Reridure2DutchImport, DutchLayoutGetsGridCellLocations)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/", true);
    TmodReridure2 m(Db(), Main());
    Configure(m, s, true);
    ASSERT_TRUE(m.Import());
    // Relevé 2 has a block code that cannot be resolved. It is still imported, with a line in
    // Errors and without a location.
    EXPECT_TRUE(m.Errors.contains("2: Unknown block code (ZZZZ)")) << S(m.Errors.join("\n"));
    // Ordered by plot ID, so row 0 belongs to relevé 1 and row 1 to relevé 2.
    const QList<QVariantList> rows =
        Rows("SELECT l.WKT, p.LocationUncertainty FROM Plots p LEFT JOIN Locations l ON l.ID = "
             "p.LocationID WHERE p.DatasetID = ? ORDER BY p.ID",
             {m.DatasetID()});
    ASSERT_EQ(rows.size(), 3);
    // The block code of relevé 1 has only four characters, and the stored uncertainty is that of
    // such a coarse block, although the grid values are written with metre precision.
    EXPECT_EQ(rows[0][1].toInt(), 5000);
    EXPECT_TRUE(rows[0][0].toString().startsWith("POLYGON((")) << S(rows[0][0].toString());
    EXPECT_TRUE(rows[1][0].isNull());
    EXPECT_EQ(Row("SELECT GIVDID FROM Datasets WHERE ID = ?", {m.DatasetID()}),
              (QVariantList{"EU-NL-001"}));
}

TEST_F(Reridure2DutchImport, GridCellBeyondTheIntegerRangeIsReportedWithoutALocation)
{
    // The x of relevé 1 becomes 9999999999 km, which in metres no int holds, and its block code
    // is blanked: the grid values alone would place it.
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/", true);
    {
        QFile f(s.Database + "kshabita.dbf");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Both texts must occur exactly once; otherwise the replacement below would also change
        // another record or find nothing to change.
        ASSERT_EQ(bytes.count("155.123000"), 1);
        ASSERT_EQ(bytes.count("3234    "), 1);
        // Each replacement is as long as the text it replaces, 10 and 8 bytes, because the fields
        // of a dBase record lie at fixed positions.
        bytes.replace("155.123000", "9999999999").replace("3234    ", "        ");
        // readAll() has moved to the end of the file; without going back, the write would append a
        // second copy.
        f.seek(0);
        f.write(bytes);
    }
    TmodReridure2 m(Db(), Main());
    Configure(m, s, true);
    ASSERT_TRUE(m.Import());
    // The message shows the grid values as they stand in the source, in kilometres, so that a user
    // can find the record.
    EXPECT_TRUE(m.Errors.contains("1: Invalid grid cell (9999999999, 463.456000)"))
        << S(m.Errors.join("\n"));
    const QList<QVariantList> rows =
        Rows("SELECT l.WKT, p.LocationUncertainty FROM Plots p LEFT JOIN Locations l ON l.ID = "
             "p.LocationID WHERE p.DatasetID = ? ORDER BY p.ID",
             {m.DatasetID()});
    ASSERT_EQ(rows.size(), 3);
    // No location, as for the unknown block code of relevé 2.
    EXPECT_TRUE(rows[0][0].isNull()) << S(rows[0][0].toString());
    EXPECT_EQ(rows[0][1], rows[1][1]);
}

namespace {

// A workbook of several sheets written by openpyxl: sheet s gets rows[s] from row 1 (None
// leaves a cell empty).
void WriteSheets(const QString& file, const QString& sheets)
{
    // sheets is Python source: a list of sheets, each a list of rows. The sheet that openpyxl
    // creates by itself is removed first, so that the positions count from the first list given.
    // Both texts are filled in by one call of arg(), which keeps a percent sign with a digit
    // inside the first from being taken for a placeholder.
    importtest::RunPython(QStringLiteral("import openpyxl\n"
                                         "wb = openpyxl.Workbook(); wb.remove(wb.active)\n"
                                         "for n, rows in enumerate(%1):\n"
                                         "    ws = wb.create_sheet('Sheet%d' % (n + 1))\n"
                                         "    for r in rows: ws.append(r)\n"
                                         "wb.save(r'%2')\n")
                              .arg(sheets, file));
}

}  // namespace

TEST_F(Reridure2Import, FieldMappingWorkbookNamesMergesAndScalesHeaderFields)
{
    // Rows 1 to 33 are the workbook's notes; "NOTE_ONLY" there is no mapping.
    const QString file = Dir.File("Field_Mapping.xlsx");
    // The columns used are the key, the name it maps to, the field type, the description in the
    // fifth and the multiplier in the sixth. The one filled row and the 32 empty ones put the
    // first mapping on row 34.
    WriteSheets(file, "[[['NOTE_ONLY', '', 'N', '', 'Not read']] + [[None]] * 32 + ["
                      "['SOIL_PH', '', 'N', 'x', 'Soil pH', '0.1'],"
                      "['PH_KCL', 'SOIL_PH', 'N', '', '', 'abc'],"
                      "['MOSS', 'MOSS_COVER', 'N', '', 'Moss cover', ''],"
                      "['GRAZED', ' ', 'C', '', 'Grazed y/n', None],"
                      "['  ', 'X', 'C', '', 'Empty key'],"
                      "['SOIL_PH', 'OTHER', 'C', '', 'Second row of a key']]]");
    TmodReridure2 m(Db(), Main());
    m.LoadFieldMapping(file);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"SOIL_PH"});  // the duplicate key; the first row wins
    auto& map = m.FieldMapping();
    QStringList keys;
    for (const auto& [key, entry] : map) keys << key;
    // The map sorts by key, hence the alphabetical order. The row with a blank key is missing.
    // This has to be checked before the look-ups with [] below, which would add an entry for an
    // absent key.
    EXPECT_EQ(keys, (QStringList{"GRAZED", "MOSS", "PH_KCL", "SOIL_PH"}));
    auto field = [&](const QString& name) {
        return Row("SELECT ID, FieldDomainID, FieldType, Description, DataTypeID, Width, Decimals "
                   "FROM Fields WHERE FieldName = ?",
                   {name});
    };
    const QVariantList ph = field("SOIL_PH");
    ASSERT_EQ(ph.size(), 7);
    // The multiplier 0.1 turns a numeric field into a real one with one decimal; MOSS, which has
    // no multiplier, becomes an integer field.
    EXPECT_EQ(ph.mid(1), (QVariantList{int(doHeaderData), "N", "Soil pH", int(dtReal), 10, 1}));
    EXPECT_EQ(map["SOIL_PH"].ID, ph[0].toInt());
    EXPECT_EQ(map["SOIL_PH"].MappedName, "SOIL_PH");
    EXPECT_DOUBLE_EQ(map["SOIL_PH"].Multiplier, 0.1);
    // Borrows the field of the key it names, and makes none of its own.
    EXPECT_EQ(map["PH_KCL"].ID, ph[0].toInt());
    // A multiplier that is no number, here "abc", counts as 1, so the values pass through
    // unscaled.
    EXPECT_DOUBLE_EQ(map["PH_KCL"].Multiplier, 1.0);
    EXPECT_TRUE(field("PH_KCL").isEmpty());
    // A name that is no key keeps the entry's own field.
    EXPECT_EQ(map["MOSS"].ID, field("MOSS")[0].toInt());
    EXPECT_EQ(field("MOSS")[4], QVariant(int(dtInteger)));
    // A mapped name of blanks is treated as none, and the key itself takes its place.
    EXPECT_EQ(map["GRAZED"].MappedName, "GRAZED");
    // The type given is "C", but with "y/n" in the description the field becomes a yes/no field.
    EXPECT_EQ(field("GRAZED")[4], QVariant(int(dtBoolean)));
    EXPECT_TRUE(field("NOTE_ONLY").isEmpty());

    // Fewer than 34 rows: nothing.
    const QString notes = Dir.File("notes.xlsx");
    // Exactly 33 rows, all of which look like mappings: the position decides, not the content.
    WriteSheets(notes, "[[['KEY', '', 'N', '', 'Description']] * 33]");
    TmodReridure2 other(Db(), Main());
    other.LoadFieldMapping(notes);
    EXPECT_TRUE(other.FieldMapping().empty());
}

// A multiplier of the mapping workbook scales a header value beyond the int range: that value is
// reported and left out, as other invalid values are, and the one that fits is stored.
TEST_F(Reridure2Import, AMappedHeaderValueScaledBeyondAnIntIsReportedAndNotStored)
{
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/");
    const QString file = Dir.File("Field_Mapping.xlsx");
    // COVER_X has a row of its own without a multiplier, so its field is an integer one and the
    // int limit applies. COV_TOTAL borrows that field and brings the factor.
    WriteSheets(file,
                "[[[None]] * 33 + ["
                "['COVER_X', '', 'N', '', 'Scaled cover', ''],"
                "['COV_TOTAL', 'COVER_X', 'N', '', '', '25000000']]]");
    TmodReridure2 m(Db(), Main());
    Configure(m, s, false);
    // Loaded before Import(), which reads the mapping while it stores the header values.
    m.LoadFieldMapping(file);
    ASSERT_TRUE(m.Import());
    // 80 x 25000000 fits; 100 (120 corrected) x 25000000 does not.
    EXPECT_TRUE(m.Errors.contains("2: invalid value for COV_TOTAL (2500000000)"))
        << S(m.Errors.join("\n"));
    EXPECT_TRUE(Values(m.DatasetID(), 1).contains("COVER_X=2000000000"))
        << S(Values(m.DatasetID(), 1).join("|"));
    const QStringList second = Values(m.DatasetID(), 2);
    // The reported value must not appear under the mapped name in any form, neither cut off at the
    // limit nor wrapped round.
    EXPECT_TRUE(second.filter("COVER_X").isEmpty()) << S(second.join("|"));
}

// A source without PRECISION takes the uncertainty from the column the mapping workbook maps to
// it, scaled by the row's multiplier; a product beyond the int range is reported and the plot
// keeps its location without an uncertainty.
TEST_F(Reridure2Import, AMappedPrecisionScaledBeyondAnIntIsReportedAndNotStored)
{
    const struct {
        const char* Multiplier;
        // A null value means that the plot must have no uncertainty stored, which is not the same
        // as 0.
        QVariant Uncertainty;
        QString Line;
    } cases[] = {
        {"1000", 10000, {}},
        // 10 x 1e30, written out as the double holds it.
        {"1e30", QVariant(), "1: invalid value for ACCURACY (9999999999999999635896294965248)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets folders of its own, because the table header is changed in place below.
        const QString base = Dir.Path() + "/" + QString::number(++n) + "/";
        const r2test::TSourceFolders s = r2test::WriteSource(base);
        {
            // The column PRECISION (10 for relevé 1) renamed in the table's header.
            QFile f(s.Database + "kshabita.dbf");
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            ASSERT_EQ(bytes.count("PRECISION"), 1);
            // Both names are given with the length 10, since the zero bytes that fill up a field
            // name would otherwise end the text. Equal lengths keep the rest of the header where
            // it was.
            bytes.replace(QByteArray("PRECISION\0", 10), QByteArray("ACCURACY\0\0", 10));
            f.seek(0);
            f.write(bytes);
        }
        const QString file = base + "Field_Mapping.xlsx";
        WriteSheets(file,
                    QString("[[[None]] * 33 + [['ACCURACY', 'PRECISION', 'N', '', '', '%1']]]")
                        .arg(c.Multiplier));
        TmodReridure2 m(Db(), Main());
        Configure(m, s, false);
        m.CreateNewGUIDs = true;  // the cases' sources share their GUIDs
        m.LoadFieldMapping(file);
        ASSERT_TRUE(m.Import());
        EXPECT_EQ(m.Errors.filter("ACCURACY"),
                  c.Line.isEmpty() ? QStringList{} : QStringList{c.Line})
            << S(m.Errors.join("\n"));
        // The inner join leaves only the plot with a location, relevé 1. In the first case its 10
        // is multiplied by 1000 to 10000; in the second the point must survive without an
        // uncertainty.
        EXPECT_EQ(Row("SELECT l.WKT, p.LocationUncertainty FROM Plots p JOIN Locations l ON "
                      "l.ID = p.LocationID WHERE p.DatasetID = ?",
                      {m.DatasetID()}),
                  (QVariantList{"POINT(5.50000000 52.10000000)", c.Uncertainty}))
            << c.Multiplier;
    }
}

TEST_F(Reridure2Import, PlotLocationWorkbookGivesLowerCasedKeysFromItsThirdSheet)
{
    const QString file = Dir.File("locations.xlsx");
    const QString header = "['Key', 'b', 'c', 'd', 'e', 'f', 'LAT', 'LON', 'PRECISION']";
    // Key, latitude, longitude and precision lie in columns 1, 7, 8 and 9. Numbers may come as
    // text ('5.5'), blanks around the key are cut off, and rows without a key or without a
    // latitude are passed over.
    WriteSheets(file, QString("[[['not read']], [['not read']], [%1,"
                              "[' Heide NL ', None, None, None, None, None, 52.25, '5.5', 100],"
                              "['No latitude', None, None, None, None, None, None, 5, 1],"
                              "[None, None, None, None, None, None, 50, 5, 1],"
                              "['PL', None, None, None, None, None, '51.125', 19.75, '2500']]]")
                          .arg(header));
    TmodReridure2 m(Db(), Main());
    m.LoadPlotLocations(file);
    QStringList found;
    for (const auto& [key, loc] : m.Locations())
        found << QString("%1 %2 %3 %4").arg(key).arg(loc.Latitude).arg(loc.Longitude).arg(loc.Precision);
    EXPECT_EQ(found, (QStringList{"heide nl 52.25 5.5 100", "pl 51.125 19.75 2500"}));

    // A latitude that is no number, or a key twice, stops the loading.
    for (const QString& rows :
         {QString("['x', None, None, None, None, None, 'north', 5, 1]"),
          QString("['x', None, None, None, None, None, 50, 5, 1], ['X', None, None, None, None, "
                  "None, 51, 5, 1]")}) {
        const QString bad = Dir.File("bad.xlsx");
        WriteSheets(bad, QString("[[], [], [%1, %2]]").arg(header, rows));
        TmodReridure2 other(Db(), Main());
        EXPECT_THROW(other.LoadPlotLocations(bad), std::exception) << rows.toStdString();
    }
}

TEST_F(Reridure2Import, PlotFormationWorkbookGivesSixFlagsPerKeyFromItsSecondSheet)
{
    // Columns AQ to AV of sheet 2 (the key in A, 41 other columns before the flags).
    auto row = [](const QString& key, const QString& flags) {
        return QString("[%1] + [None] * 41 + [%2]").arg(key, flags);
    };
    const QString file = Dir.File("formations.xlsx");
    // The row without a key holds an 'x' where a flag belongs. It is passed over before its flags
    // are read; otherwise the loading would fail.
    WriteSheets(file, QString("[[['not read']], [['Key'], %1, %2, %3]]")
                          .arg(row("' Heath '", "1, 0, 2, 3, 0, 255"), row("None", "'x', 0, 0, 0, 0, 0"),
                               row("'heath'", "0, 0, 0, 0, 0, '7'")));
    TmodReridure2 m(Db(), Main());
    m.LoadPlotFormations(file);
    QStringList found;
    for (const auto& [key, f] : m.Formations())
        found << QString("%1 %2 %3 %4 %5 %6 %7")
                     .arg(key)
                     .arg(f.Naturalness)
                     .arg(f.Forest)
                     .arg(f.Shrubland)
                     .arg(f.Grassland)
                     .arg(f.Sparse_veg)
                     .arg(f.Wetland);
    // Keys are kept as written (not lower-cased).
    EXPECT_EQ(found, (QStringList{"Heath 1 0 2 3 0 255", "heath 0 0 0 0 0 7"}));

    // Each flag has to be a whole number from 0 to 255: 255 was accepted above, while 256 and a
    // word stop the loading. So does a second row with exactly the same key, whereas 'Heath' and
    // 'heath' are two different keys.
    for (const QString& bad : {row("'a'", "1, 0, 0, 0, 0, 'many'"), row("'a'", "1, 0, 0, 0, 0, 256"),
                               row("'a'", "1, 0, 0, 0, 0, 0") + ", " + row("'a'", "0, 0, 0, 0, 0, 0")}) {
        const QString damaged = Dir.File("damaged.xlsx");
        WriteSheets(damaged, QString("[[], [['Key'], %1]]").arg(bad));
        // Every damaged workbook gets a fresh module, so no key left from an earlier case can
        // cause the exception.
        TmodReridure2 other(Db(), Main());
        EXPECT_THROW(other.LoadPlotFormations(damaged), std::exception) << bad.toStdString();
    }
}
