// The GBIF distribution database: where it is found, the distribution queries with their
// filters, the 10 km cell codes, the import of occurrence downloads from zip archives (a
// hostile archive refused) and the GBIF web services through a local server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>
#include <memory>

#include "core/PickLists.h"
#include "support/FailingReads.h"
#include "maps/GBIFModule.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/FakeMainWindow.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

using testsupport::LocalHttpServer;
using testsupport::ScopedDialogs;

namespace {

// Runs a script as the text of python3 -c and records a test failure if Python cannot be started,
// takes over 60 seconds or exits with a code other than 0. The ASSERT macros need a void function
// and leave just this helper: the calling test goes on with the failure recorded.
void RunPython(const QString& script)
{
    QProcess p;
    // /usr/bin is tried before the PATH, so a python3 that stands earlier in the PATH is used only
    // when /usr/bin has none. The interpreter found must have openpyxl installed for the workbook
    // tests.
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    p.start(python, {QStringLiteral("-c"), script});
    ASSERT_TRUE(p.waitForFinished(60000));
    // An uncaught Python exception ends in a nonzero exit code, and its traceback on standard
    // error becomes the failure text.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A zip archive of the entries (name, text) written by Python's zipfile, names as given.
void WriteZip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries)
{
    // The contents travel as hex digits, so tabs, line ends and quotes in them cannot disturb the
    // script: "a\tb" becomes 610962. The names are put between single quotes unescaped and must
    // hold no quote or backslash.
    QString list;
    for (const auto& [name, text] : entries)
        list += QStringLiteral("(%1, bytes.fromhex('%2')),")
                    .arg("'" + name + "'", QString::fromLatin1(text.toHex()));
    // Both values are filled in by one call of arg, so a percent sign with a digit inside the list
    // is not taken for a placeholder.
    RunPython(QStringLiteral("import zipfile\nwith zipfile.ZipFile(r'%1', 'w') as z:\n"
                             "    for n, t in [%2]: z.writestr(n, t)\n")
                  .arg(path, list));
}

// Fixture with a fresh database in a temporary folder and a module that has it open. Tests fill
// the tables through Exec and read them back through Rows, both on the module's own connection, so
// they see what the module sees.
class GbifModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order counts: the database has to exist and the setting has to name its folder
        // before the module is built, since the module is expected to be connected straight after
        // construction. A failed assertion here keeps the test body from running.
        DbFolder = Folder.Path() + "/db/";
        QDir().mkpath(DbFolder);
        TModGBIF::CreateDatabase(DbFolder + GbifDatabaseFileName);
        Main.Registry().WriteString("General", "PrivateDatabaseFolder", DbFolder);
        Module = std::make_unique<TModGBIF>(Main);
        ASSERT_TRUE(Module->Connected());
    }
    void Exec(const QString& sql, const QVariantList& args = {})
    {
        testsupport::Exec(Module->DB, sql, args);
    }
    QList<QVariantList> Rows(const QString& sql) { return testsupport::Rows(Module->DB, sql); }
    // Species 1..3 with occurrences in cells 1..3 (see each test for the rows).
    void AddOccurrence(int species, int grid, QVariant year, QVariant precision, int basis,
                       double lon = 5.5, double lat = 52.5)
    {
        // The key counts up from 1 within a test, so the first occurrence added has gbifID 1. An
        // empty QVariant is stored as NULL. The cell is taken as given and not derived from the
        // place: the default 5.5, 52.5 may go with any grid id. Note that the parameters put
        // precision and basis before the coordinates, the columns after them.
        Exec("INSERT INTO distributiondata (gbifID, speciesID, gridID, year, longitude, latitude, "
             "coordinate_precision, basis_of_record) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {++Key, species, grid, year, lon, lat, precision, basis});
    }
    void AddSpeciesAndGrids()
    {
        // The tests rely on the row ids that follow from this order in empty tables: Fagus 1,
        // Quercus 2, Ilex 3, and likewise 401327, 401328 and 402327 for cells 1 to 3.
        for (const char* name : {"Fagus sylvatica", "Quercus robur", "Ilex aquifolium"})
            Exec("INSERT INTO species (name) VALUES (?)", {name});
        // Species 1 and 2 get the numbers 100 and 200. Species 3 stays without one, to show how
        // each query treats a missing number.
        Exec("UPDATE species SET species_nr = id * 100 WHERE id < 3");
        for (const char* code : {"401327", "401328", "402327"})
            Exec("INSERT INTO grids (code) VALUES (?)", {code});
    }
    std::vector<qint64> Ids(const TOwnedList<TCoordinate>& list)
    {
        // The order of the list is kept, so comparing the result with a vector checks the order of
        // the cells too.
        std::vector<qint64> ids;
        for (const auto& c : list) ids.push_back(c->GID);
        return ids;
    }

    // Members are destroyed from the last to the first: the module goes before the main window it
    // was built on and before the folder that holds its database file.
    testsupport::TempFolder Folder;
    testsupport::FakeMainWindow Main;
    QString DbFolder;
    std::unique_ptr<TModGBIF> Module;
    qint64 Key = 0;
};

TEST_F(GbifModuleTest, TheFirstListedFolderHoldingTheDatabaseIsOpened)
{
    // The fixture's module is dropped first, and a new one is built after each change of the
    // setting. The setting takes several folders separated by commas. The first one here exists
    // but holds no database, so the search has to go on to the second.
    Module.reset();
    const QString empty = Folder.Path() + "/empty/";
    QDir().mkpath(empty);
    Main.Registry().WriteString("General", "PrivateDatabaseFolder", empty + "," + DbFolder);
    TModGBIF second(Main);
    EXPECT_TRUE(second.Connected());
    EXPECT_EQ(second.DB.DatabaseName(), DbFolder + GbifDatabaseFileName);

    Main.Registry().WriteString("General", "PrivateDatabaseFolder", empty);
    TModGBIF none(Main);
    EXPECT_FALSE(none.Connected());
}

TEST_F(GbifModuleTest, SpeciesAndHabitatTypesForThePicker)
{
    AddSpeciesAndGrids();
    Exec("INSERT INTO specieshabitattypes (habtype, speciesID, required, minnrofspecies, exclude) "
         "VALUES ('9120', 1, 1, 2, NULL), ('9120', 2, 0, 2, NULL), ('9120', 3, 0, 2, 1), "
         "('4030', 3, 0, 1, NULL)");
    // The captions come sorted by name, not in the order of insertion, where Quercus was second.
    // ID_ carries the species number rather than the row id, and 0 stands for a species without a
    // number.
    TPickList picks;
    Module->GetSpecies(picks);
    ASSERT_EQ(picks.Count(), 3);
    EXPECT_EQ(picks[0].Caption, "Fagus sylvatica");
    EXPECT_EQ(picks[0].ID_, 100);
    EXPECT_EQ(picks[1].Caption, "Ilex aquifolium");
    EXPECT_EQ(picks[1].ID_, 0);
    QStringList types;
    // Four rows give two types: each type comes once, in sorted order.
    Module->GetHabitattypes(types);
    EXPECT_EQ(types, QStringList({"4030", "9120"}));

    TOwnedList<TGBIFSpecies> species;
    // Species 3 is marked as excluded for 9120, so just species 1, required, and species 2, not
    // required, are left.
    EXPECT_EQ(Module->GetSpecies("9120", species), 2);
    ASSERT_EQ(species.size(), 2u);
    EXPECT_EQ(species[0]->ID, 1u);
    EXPECT_TRUE(species[0]->Required);
    EXPECT_FALSE(species[1]->Required);
    species.clear();
    // The code is bound: a quote is looked up as it stands.
    EXPECT_EQ(Module->GetSpecies("9' OR '1'='1", species), -1);
    EXPECT_TRUE(species.empty());
    // A species without a number answers -1 here, where the pick list gives 0.
    EXPECT_EQ(Module->GetSpeciesNr(2), 200);
    EXPECT_EQ(Module->GetSpeciesNr(3), -1);
}

TEST_F(GbifModuleTest, TheFiltersOfTheDistributionQuery)
{
    AddSpeciesAndGrids();
    AddOccurrence(1, 1, QVariant(), QVariant(), 2);  // no year, no precision
    AddOccurrence(1, 2, 1960, 2500, 2);
    AddOccurrence(2, 2, 2005, 3000, 2);
    AddOccurrence(3, 3, 1940, 100, 3);
    // In the first case a minimum year of 0 still sets a floor: 1940 in cell 3 drops out, while
    // 1960, 2005 and the occurrence without a year stay. Once a year is given, a missing year no
    // longer passes, as the second and fifth cases show. The precision limit is inclusive and lets
    // a missing precision through: with 2500 the value 2500 stays and 3000 goes, but cell 2
    // remains through its other occurrence. An empty basis list filters nothing.
    struct Case {
        const char* Name;
        int MinYear, Precision;
        std::vector<int> Basis;
        std::vector<qint64> Cells;
    } cases[] = {
        {"from 1950 and without a year", 0, 0, {}, {1, 2}},
        {"from 2000 drops those without a year", 2000, 0, {}, {2}},
        {"precision up to 2500 and without one", 0, 2500, {}, {1, 2}},
        {"preserved specimens only", 1900, 0, {3}, {3}},
        {"observations from 1900, a year needed", 1900, 0, {2}, {2}},
    };
    for (const Case& c : cases) {
        // A new query for each case, so that no filter carries over from the case before.
        TModGBIF::TQuery q;
        q.SpeciesIDs = {1, 2, 3};
        q.MinYear = c.MinYear;
        q.CoordinatePrecision = c.Precision;
        q.BasisOfRecord = c.Basis;
        TOwnedList<TCoordinate> cells;
        Module->GetGeometries(cells, q);
        EXPECT_EQ(Ids(cells), c.Cells) << c.Name;
        for (const auto& cell : cells) {
            // For cells the coordinates stay 0 and the WKT field carries the cell code instead of
            // a geometry.
            EXPECT_EQ(cell->X, 0) << c.Name;
            EXPECT_EQ(cell->WKT, QString(cell->GID == 1 ? "401327" : cell->GID == 2 ? "401328" : "402327"));
        }
    }
}

TEST_F(GbifModuleTest, ThresholdAndRequiredSpeciesApplyToCellsNotToPoints)
{
    AddSpeciesAndGrids();
    // Cell 1 gets species 1 and 2, cell 2 species 1 alone, cell 3 species 2 and 3. The first
    // occurrence has a place of its own, 5.51 and 52.51, so that it can be told from the default
    // further down.
    AddOccurrence(1, 1, 2000, 10, 2, 5.51, 52.51);
    AddOccurrence(2, 1, 2000, 10, 2);
    AddOccurrence(1, 2, 2000, 10, 2);
    AddOccurrence(2, 3, 2000, 10, 2);
    AddOccurrence(3, 3, 2000, 10, 2);
    TModGBIF::TQuery q;
    q.SpeciesIDs = {1, 2, 3};
    // At least two species per cell: cells 1 and 3 qualify, cell 2 with its single species does
    // not. Requiring species 1 as well then removes cell 3.
    q.Threshold = 2;
    TOwnedList<TCoordinate> cells;
    Module->GetGeometries(cells, q);
    EXPECT_EQ(Ids(cells), std::vector<qint64>({1, 3}));
    cells.clear();
    q.RequiredSpecies = {1};
    Module->GetGeometries(cells, q);
    EXPECT_EQ(Ids(cells), std::vector<qint64>({1}));

    cells.clear();
    // The threshold of 2 and the required species are still set in the query, yet the five
    // occurrences come back, those of cells 2 and 3 included. As points they carry longitude and
    // latitude in X and Y, and the cell code still stands in WKT.
    q.Grids = false;
    Module->GetGeometries(cells, q);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0]->GID, 1);
    EXPECT_EQ(cells[0]->WKT, "401327");
    EXPECT_DOUBLE_EQ(cells[0]->X, 5.51);
    EXPECT_DOUBLE_EQ(cells[0]->Y, 52.51);
}

TEST_F(GbifModuleTest, CellCodesOfPoints)
{
    // A code is the easting and then the northing in units of 10 km, three digits each, in the
    // European equal-area grid EPSG:3035. Its origin at 10 E 52 N has the coordinates 4321000 and
    // 3210000, which gives 432 and 321. A place without a cell gives an empty code.
    struct Case {
        double Lon, Lat;
        const char* Code;
    } cases[] = {
        {10.0, 52.0, "432321"},
        {5.123, 52.123, "398323"},
        {10.001, 50.001, "432298"},
        {-170.0, -80.0, ""},  // far outside the grid
    };
    for (const Case& c : cases)
        EXPECT_EQ(TModGBIF::GridCode(c.Lon, c.Lat), c.Code) << c.Lon << " " << c.Lat;
    // The grids table starts empty here. An unknown code is added and gets the next row id; asking
    // for it again returns the same id instead of adding a second row. SpeciesID works alike for
    // names, but refuses an empty name with -1.
    EXPECT_EQ(Module->GridID("398323"), 1);
    EXPECT_EQ(Module->GridID("432321"), 2);
    EXPECT_EQ(Module->GridID("398323"), 1);
    EXPECT_EQ(Module->SpeciesID("Fagus sylvatica"), 1);
    EXPECT_EQ(Module->SpeciesID("Fagus sylvatica"), 1);
    EXPECT_EQ(Module->SpeciesID(""), -1);
}

// Adds a folder for downloads and a local server that takes the place of the GBIF web services. A
// path a test has not served is answered with 404, which the tests use to provoke failures.
class GbifZipTest : public GbifModuleTest {
protected:
    void SetUp() override
    {
        // The base class comes first because it makes the folder, the settings and the module. The
        // host is written after the module was built, so the module must look it up later than in
        // its constructor.
        GbifModuleTest::SetUp();
        Downloads = Folder.Path() + "/downloads/";
        QDir().mkpath(Downloads);
        Main.Registry().WriteString(TModGBIF::SettingsSection, TModGBIF::ApiHostKey, Server.Url());
        // The downloads name their species by taxon key alone. This answer supplies the name
        // stored for key 5284517.
        Server.Serve("/v1/species/5284517",
                     R"({"key":5284517,"canonicalName":"Fagus sylvatica","rank":"SPECIES"})",
                     "application/json");
    }
    static QByteArray Download(const QList<QByteArray>& lines)
    {
        // Latitude stands before longitude here, the other way round from the arguments of
        // GridCode. Each line needs seven tabs; a line ending in a tab has an empty uncertainty.
        QByteArray text = "gbifID\ttaxonKey\tdecimalLatitude\tdecimalLongitude\tbasisOfRecord\t"
                          "countryCode\tyear\tcoordinateUncertaintyInMeters\n";
        for (const QByteArray& line : lines) text += line + "\n";
        return text;
    }

    LocalHttpServer Server;
    QString Downloads;
};

TEST_F(GbifZipTest, DownloadsFillTheDatabaseAndMoveIntoImported)
{
    WriteZip(Downloads + "a.zip",
             {{"meta.xml", "<archive/>"},
              {"occurrence.txt",
               Download({"4011234567\t5284517\t52.123\t5.123\tHUMAN_OBSERVATION\tNL\t2010\t30",
                         "12\t5284517\t52.123\t5.12\tHUMAN_OBSERVATION\tNL\t2010\t30",
                         "13\t5284517\t40.123\t-100.123\tHUMAN_OBSERVATION\tUS\t2010\t",
                         "14\t5284517\t50.001\t10.001\tPRESERVED_SPECIMEN\t\t\tx",
                         "15\t5284517\t50.001\t10.001\tFOSSIL_SPECIMEN\tDE\t2001\t",
                         "16\t5284517\t52.123\t5.123\tUNKNOWN\tBE\tnineteen\t"})}});
    // Archives may hold the occurrences under this kind of name as well. The trailing zeros count
    // as decimals, so 5.500 passes where 5.12 did not. The uncertainty 12.7 is cut to 12, not
    // rounded.
    WriteZip(Downloads + "b.zip",
             {{"0001-occurrences.csv",
               Download({"17\t5284517\t52.500\t5.500\tOBSERVATION\tNL\t1999\t12.7"})}});
    ScopedDialogs dialogs;
    std::vector<int> steps;
    const TModGBIF::TZipImportResult result =
        Module->ImportZipFiles(Downloads, [&](int p) { steps.push_back(p); });
    EXPECT_EQ(result.Messages, QStringList());
    EXPECT_EQ(result.Archives, 2);
    EXPECT_EQ(result.Stored, 3);
    EXPECT_EQ(result.Skipped, 4);
    EXPECT_EQ(steps, std::vector<int>({50, 100, 0}));
    EXPECT_EQ(Rows("SELECT gbifID, speciesID, gridID, country_code, year, longitude, latitude, "
                   "coordinate_precision, basis_of_record FROM distributiondata ORDER BY gbifID"),
              QList<QVariantList>({{14, 1, 2, QVariant(), QVariant(), 10.001, 50.001, QVariant(), 3},
                                   {17, 1, 3, "NL", 1999, 5.5, 52.5, 12, 2},
                                   {4011234567LL, 1, 1, "NL", 2010, 5.123, 52.123, 30, 2}}));
    // The cells were added in the order in which stored lines first needed them. The American line
    // left no cell behind.
    EXPECT_EQ(Rows("SELECT id, code FROM grids ORDER BY id"),
              QList<QVariantList>({{1, "398323"}, {2, "432298"}, {3, "401327"}}));
    EXPECT_EQ(Rows("SELECT name FROM species"), QList<QVariantList>({{"Fagus sylvatica"}}));
    EXPECT_EQ(QDir(Downloads).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"Imported"}));
    EXPECT_EQ(QDir(Downloads + "Imported").entryList(QDir::Files), QStringList({"a.zip", "b.zip"}));
    // An open transaction would mean that the rows just read were not yet committed.
    EXPECT_FALSE(Module->DB.InTransaction());

    // The same occurrence imported again replaces its row.
    WriteZip(Downloads + "c.zip",
             {{"occurrence.txt",
               Download({"4011234567\t5284517\t52.123\t5.123\tHUMAN_OBSERVATION\tNL\t2011\t30"})}});
    // The key is the identity of an occurrence: the count stays 1 and the year changes from 2010
    // to 2011. This run also finds the Imported folder already there.
    Module->ImportZipFiles(Downloads);
    EXPECT_EQ(Rows("SELECT count(*), max(year) FROM distributiondata WHERE gbifID = 4011234567"),
              QList<QVariantList>({{1, 2011}}));
}

TEST_F(GbifZipTest, AnArchiveThatClimbsOutOrLacksColumnsIsReported)
{
    // The climbing entry stands beside an occurrence file with a complete header. The archive is
    // refused as a whole, so that file is not imported either.
    WriteZip(Downloads + "evil.zip",
             {{"../outside.txt", "x"},
              {"occurrence.txt", Download({"1\t5284517\t52.5\t5.5\tOBSERVATION\tNL\t1999\t"})}});
    // The line matches its own shortened header, so it is the header that gets reported. The
    // uncertainty column is absent as well, but no message of its own comes for that.
    QByteArray noLatitude = "gbifID\ttaxonKey\tdecimalLongitude\tbasisOfRecord\tcountryCode\tyear\n"
                            "2\t5284517\t5.5\tOBSERVATION\tNL\t1999\n";
    WriteZip(Downloads + "nolat.zip", {{"occurrence.txt", noLatitude}});
    WriteZip(Downloads + "empty.zip", {{"meta.xml", "<a/>"}, {"eml.xml", "<b/>"}});
    // A header line of 2 MiB, written by Python: too long to pass to it as an argument.
    RunPython(QStringLiteral("import zipfile\n"
                             "with zipfile.ZipFile(r'%1', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    z.writestr('occurrence.txt', b'x' * (2 << 20) + b'\\n')")
                  .arg(Downloads + "long.zip"));
    ScopedDialogs dialogs;
    const TModGBIF::TZipImportResult result = Module->ImportZipFiles(Downloads);
    // The messages follow the names of the archives in alphabetical order: empty, evil, long,
    // nolat.
    ASSERT_EQ(result.Messages.size(), 4);
    EXPECT_EQ(result.Messages[0], "empty.zip holds no occurrence.txt");
    EXPECT_TRUE(result.Messages[1].contains("../outside.txt")) << result.Messages[1].toStdString();
    // The limit is 1 MiB, 1 << 20 bytes, and the header written above has twice that. Deflated,
    // such a run of one letter makes a small archive, so the size of the zip file gives no
    // warning.
    EXPECT_EQ(result.Messages[2], "long.zip has a header line longer than 1048576 bytes");
    EXPECT_EQ(result.Messages[3], "Missing: 3");
    EXPECT_EQ(Rows("SELECT count(*) FROM distributiondata"), QList<QVariantList>({{0}}));
    EXPECT_FALSE(QFile::exists(Folder.Path() + "/outside.txt"));
    EXPECT_FALSE(QFile::exists(Downloads + "../outside.txt"));
    // The refused archives stay where they were.
    EXPECT_TRUE(QFile::exists(Downloads + "evil.zip"));
    EXPECT_TRUE(QFile::exists(Downloads + "empty.zip"));
    EXPECT_TRUE(QFile::exists(Downloads + "long.zip"));
    // An archive whose columns do not suffice is still moved, unlike the three others.
    EXPECT_TRUE(QFile::exists(Downloads + "Imported/nolat.zip"));
}

TEST_F(GbifZipTest, OccurrenceSearchPagesAndNameMatch)
{
    // Of the four results two are stored. The American one and the one at 31.5 N are left out for
    // their places. The last shows that the basis of record is also understood in lower case, as
    // 1. Coordinates of one decimal are accepted here, whereas the import of downloads left out a
    // longitude of two.
    Server.Serve("/v0.9/occurrence/search?taxonKey=5284517&offset=0&limit=10",
                 R"({"offset":0,"limit":10,"endOfRecords":true,"results":[
                    {"key":4011234567,"scientificName":"Fagus sylvatica L.","basisOfRecord":"HUMAN_OBSERVATION",
                     "year":2015,"countryCode":"NL","decimalLongitude":5.5,"decimalLatitude":52.5},
                    {"key":4011234568,"scientificName":"Fagus sylvatica L.","basisOfRecord":"OBSERVATION",
                     "country":"US","decimalLongitude":-100.5,"decimalLatitude":40.5},
                    {"key":4011234569,"scientificName":"Fagus sylvatica L.","basisOfRecord":"UNKNOWN",
                     "decimalLongitude":15.5,"decimalLatitude":31.5},
                    {"key":4011234570,"scientificName":"Fagus sylvatica L.","basisOfRecord":"unknown",
                     "decimalLongitude":15.5,"decimalLatitude":45.5}]})",
                 "application/json");
    ScopedDialogs dialogs;
    int imported = 0;
    qint64 species = -1;
    EXPECT_TRUE(Module->GetJSON(5284517, 0, imported, species));
    EXPECT_EQ(imported, 2);
    EXPECT_EQ(species, 1);
    // The ID column holds the GBIF key. A result without countryCode or year is stored with NULL
    // in those columns.
    EXPECT_EQ(Rows("SELECT ID, speciesID, country_code, year, longitude, latitude, "
                   "coordinate_precision, basis_of_record FROM distributiondata ORDER BY ID"),
              QList<QVariantList>({{4011234567LL, 1, "NL", 2015, 5.5, 52.5, QVariant(), 2},
                                   {4011234570LL, 1, QVariant(), QVariant(), 15.5, 45.5, QVariant(), 1}}));

    // A page that fails stores nothing and says why.
    EXPECT_FALSE(Module->GetJSON(5284517, 10, imported, species));
    EXPECT_EQ(imported, 2);
    ASSERT_EQ(dialogs->Messages.size(), 1);
    EXPECT_TRUE(dialogs->Messages[0].Text.contains("404")) << dialogs->Messages[0].Text.toStdString();
    EXPECT_FALSE(Module->DB.InTransaction());

    // The name has to be encoded in the address: a bare & would end the name parameter and start
    // another, so it is sent as %26 and the spaces as %20.
    Server.Serve("/v1/species/match?verbose=true&name=Quercus%20pedunculata%20Ehrh.%20%26%20al.",
                 R"({"usageKey":2878688,"scientificName":"Quercus pedunculata Ehrh.","speciesKey":2878688,
                    "species":"Quercus robur","synonym":true,"confidence":97,"matchType":"EXACT"})",
                 "application/json");
    QString scientific, accepted;
    // The key is the result, and the two strings are filled in by the call: a description of four
    // lines for display, and the accepted name from the species field, which differs from the name
    // asked for because that is a synonym.
    EXPECT_EQ(Module->GetTaxonKey("Quercus pedunculata Ehrh. & al.", scientific, accepted), 2878688);
    EXPECT_EQ(scientific, "Quercus pedunculata Ehrh.\n= Quercus robur\nSynonym: true\nConfidence: 97");
    EXPECT_EQ(accepted, "Quercus robur");
    EXPECT_EQ(Module->GetTaxonName("5284517"), "Fagus sylvatica");
    // No match was served for this name, so the key is -1 and a second message appears. The
    // successful calls before it added none.
    EXPECT_EQ(Module->GetTaxonKey("Nomen nudum", scientific, accepted), -1);
    EXPECT_EQ(dialogs->Messages.size(), 2);
}

// A search page is outside input as the downloads are: a year that no int holds or a place off
// the globe leaves the occurrence out, where the year became -2147483648 and the place was kept.
TEST_F(GbifZipTest, OccurrencesOfASearchPageOffTheGlobeOrWithoutAWholeYearAreLeftOut)
{
    // Results 1 to 4 each have one fault: a year far beyond an int, a year with a fraction, a
    // latitude of 95 and a longitude of -500. The fifth is kept: numbers given as text are read,
    // and the limits -180 and 90 themselves still count as on the globe.
    Server.Serve("/v0.9/occurrence/search?taxonKey=5284517&offset=0&limit=10",
                 R"({"results":[
                    {"key":1,"scientificName":"Fagus sylvatica L.","basisOfRecord":"OBSERVATION",
                     "year":1e300,"decimalLongitude":5.5,"decimalLatitude":52.5},
                    {"key":2,"scientificName":"Fagus sylvatica L.","basisOfRecord":"OBSERVATION",
                     "year":"2015.5","decimalLongitude":5.5,"decimalLatitude":52.5},
                    {"key":3,"scientificName":"Fagus sylvatica L.","basisOfRecord":"OBSERVATION",
                     "year":2015,"decimalLongitude":5.5,"decimalLatitude":95},
                    {"key":4,"scientificName":"Fagus sylvatica L.","basisOfRecord":"OBSERVATION",
                     "year":2015,"decimalLongitude":-500,"decimalLatitude":52.5},
                    {"key":5,"scientificName":"Fagus sylvatica L.","basisOfRecord":"OBSERVATION",
                     "year":"1999","decimalLongitude":"-180","decimalLatitude":"90"}]})",
                 "application/json");
    ScopedDialogs dialogs;
    int imported = 0;
    qint64 species = -1;
    // Results left out do not make the page fail: the call returns true and shows no message.
    EXPECT_TRUE(Module->GetJSON(5284517, 0, imported, species));
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(Rows("SELECT ID, year, longitude, latitude FROM distributiondata ORDER BY ID"),
              QList<QVariantList>({{5, 1999, -180.0, 90.0}}));
    EXPECT_EQ(dialogs->Messages.size(), 0);
}

TEST_F(GbifZipTest, AMovedArchiveReplacesItsNamesakeAndAFailedMoveKeepsBoth)
{
    const QByteArray line = "7\t5284517\t52.500\t5.500\tOBSERVATION\tNL\t1999\t";
    // The folder has a file in it, so it cannot simply be removed or overwritten by the archive of
    // the same name. The file a.zip, in contrast, can be replaced.
    QDir().mkpath(Downloads + "Imported/b.zip");  // a folder in the way of b.zip
    Folder.WriteFile("downloads/Imported/b.zip/keep.txt", "kept");
    Folder.WriteFile("downloads/Imported/a.zip", "the earlier download");
    WriteZip(Downloads + "a.zip", {{"occurrence.txt", Download({line})}});
    WriteZip(Downloads + "b.zip", {{"occurrence.txt", Download({line})}});
    // Read before the import, since the archive is no longer at this path afterwards. It is then
    // compared with the file in Imported to show that the earlier text has been replaced.
    const QByteArray newer = Folder.ReadFile("downloads/a.zip");
    ScopedDialogs dialogs;
    const TModGBIF::TZipImportResult result = Module->ImportZipFiles(Downloads);
    EXPECT_EQ(result.Messages, QStringList{"b.zip could not be moved into Imported"});
    EXPECT_EQ(Folder.ReadFile("downloads/Imported/a.zip"), newer);
    EXPECT_FALSE(QFile::exists(Downloads + "a.zip"));
    EXPECT_TRUE(QFile::exists(Downloads + "b.zip"));
    EXPECT_EQ(Folder.ReadFile("downloads/Imported/b.zip/keep.txt"), "kept");
}

// An occurrence file whose read fails part way, in its header or in a line, is no shorter
// download: its archive is reported with the failure, stores nothing, counts in no total and
// stays where it was; the next archive is imported.
TEST_F(GbifZipTest, AnArchiveWhoseReadFailsPartWayIsReportedAndStoresNothing)
{
    // A line passed over (a fossil) and one stored before the failure.
    const QByteArray kept =
        Download({"10\t5284517\t52.123\t5.123\tFOSSIL_SPECIMEN\tNL\t2010\t30",
                  "11\t5284517\t52.123\t5.123\tHUMAN_OBSERVATION\tNL\t2010\t30"});
    for (const qint64 bytes : {qint64(10), qint64(kept.size() + 10)}) {
        SCOPED_TRACE(bytes);
        WriteZip(Downloads + "a.zip",
                 {{"occurrence.txt", kept + "12\t5284517\t52.5\t5.5\tOBSERVATION\tNL\t1999\t\n"
                                            "13\t5284517\t52.7\t5.7\tOBSERVATION\tNL\t1999\t\n"}});
        WriteZip(Downloads + "b.zip",
                 {{"0001-occurrences.csv",
                   Download({"17\t5284517\t52.500\t5.500\tOBSERVATION\tNL\t1999\t12.7"})}});
        ScopedDialogs dialogs;
        // Declared outside the inner block so that it outlives the failing reads, which end with
        // that block and do not disturb the checks below.
        TModGBIF::TZipImportResult result;
        {
            // The name matches the occurrence file of a.zip but not the one of b.zip, which can
            // therefore be read to its end. The check on Failures makes sure that a read did fail;
            // otherwise the test would prove nothing.
            const testsupport::FailingReads failing("occurrence.txt", bytes);
            result = Module->ImportZipFiles(Downloads);
            EXPECT_GT(failing.Failures(), 0);
        }
        EXPECT_EQ(result.Messages, QStringList{"a.zip could not be read to its end: " +
                                               QString::fromLocal8Bit(std::strerror(EIO))});
        EXPECT_EQ(result.Archives, 1);
        EXPECT_EQ(result.Stored, 1);
        EXPECT_EQ(result.Skipped, 0);
        EXPECT_EQ(Rows("SELECT gbifID FROM distributiondata"), QList<QVariantList>({{17}}));
        // Hidden entries are listed too, so that leftovers of the unpacking would show up.
        EXPECT_EQ(QDir(Downloads).entryList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                            QDir::NoDotAndDotDot),
                  QStringList({"a.zip", "Imported"}));
        EXPECT_EQ(QDir(Downloads + "Imported").entryList(QDir::Files), QStringList({"b.zip"}));
        EXPECT_FALSE(Module->DB.InTransaction());
    }
}

// ------------------------------------------------------------------ maintenance reads

TEST_F(GbifModuleTest, SpeciesListsAndPointsOfASpecies)
{
    AddSpeciesAndGrids();  // species 1 and 2 numbered 100 and 200, species 3 without number
    AddOccurrence(1, 1, 2001, 25, 2, 10.0, 52.0);
    AddOccurrence(1, 1, 1990, 100, 2, 10.5, 52.5);
    AddOccurrence(1, 2, 2005, 10, 3, 11.0, 53.0);   // a specimen
    AddOccurrence(1, 2, 2010, QVariant(), 1, 12.0, 54.0);
    AddOccurrence(3, 3, 2010, 10, 2, 6.0, 51.0);

    QStringList ids, numbers;
    // The second argument chooses the key before the equals sign: 1 gives the row id, 0 the
    // species number. Species 3 has no number and is missing from both lists, even from the one by
    // row id.
    Module->GetSpecies(ids, 1);
    Module->GetSpecies(numbers, 0);
    EXPECT_EQ(ids, (QStringList{"1=Fagus sylvatica", "2=Quercus robur"}));
    EXPECT_EQ(numbers, (QStringList{"100=Fagus sylvatica", "200=Quercus robur"}));

    // Observations of a species number up to a precision, in the equal-area grid.
    TOwnedList<TCoordinate> observed;
    // One of the four occurrences of species 1 passes: an observation with an uncertainty of 25.
    // The others fail by an uncertainty of 100, by being a specimen, and by having neither the
    // basis of an observation nor a precision.
    Module->GetCoordinates(100, quint16(50), observed);
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0]->PlotObservationID, 1);
    EXPECT_EQ(observed[0]->Year, 2001);
    // The place is given in metres of the grid, not in degrees. The easting of about 4321000
    // divided by 10000 is 432.1, cut to 432.
    EXPECT_EQ(int(observed[0]->X / 10000), 432);  // cell 432321 holds 10 E 52 N
    EXPECT_EQ(int(observed[0]->Y / 10000), 321);
    observed.clear();
    // No species has the number 300: species 3 was left without one. An unknown number gives an
    // empty list.
    Module->GetCoordinates(300, quint16(50), observed);
    EXPECT_TRUE(observed.empty());

    // Occurrences of a species id by year, basis of record and precision.
    struct Case {
        const char* Name;
        int MinYear, Precision;
        std::vector<int> Basis;
        QList<QVariantList> Points;  // longitude, latitude, uncertainty
    };
    // The year limit is inclusive, the precision limit is not: with 25 the occurrence of 25 m
    // drops out and that of 10 m stays. A missing precision drops out too once a limit is set,
    // unlike in the distribution query, and reads as -1 when none is set.
    const Case cases[] = {
        {"all", 0, 0, {}, {{10.0, 52.0, 25}, {10.5, 52.5, 100}, {11.0, 53.0, 10}, {12.0, 54.0, -1}}},
        {"from 2001", 2001, 0, {}, {{10.0, 52.0, 25}, {11.0, 53.0, 10}, {12.0, 54.0, -1}}},
        {"below 25 m", 0, 25, {}, {{11.0, 53.0, 10}}},
        {"observations and unknown", 0, 0, {1, 2}, {{10.0, 52.0, 25}, {10.5, 52.5, 100}, {12.0, 54.0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwnedList<TCoordinate> points;
        Module->GetCoordinates(qint64(1), c.MinYear, c.Precision, c.Basis, points);
        QList<QVariantList> got;
        for (const auto& p : points) {
            // This overload leaves the observation id at -1, and X and Y are plain longitude and
            // latitude in degrees.
            EXPECT_EQ(p->PlotObservationID, -1);
            got << QVariantList{p->X, p->Y, p->Uncertainty};
        }
        EXPECT_EQ(got, c.Points);
    }
}

TEST_F(GbifModuleTest, TrimMapRowsAreStoredReadAndExcluded)
{
    // Builds an entry for each of the forms that are stored: a WKT geometry with its EPSG number,
    // a bare longitude and latitude, or a cell code in the WKT field.
    auto coordinate = [](qint64 gid, const QString& wkt, int epsg, double x = 0, double y = 0) {
        auto c = std::make_unique<TCoordinate>();
        c->GID = gid;
        c->WKT = wkt;
        c->EPSG = epsg;
        c->X = x;
        c->Y = y;
        return c;
    };
    TOwnedList<TCoordinate> plots;
    plots.push_back(coordinate(11, "POLYGON ((4000000 3200000, 4000010 3200000, 4000010 3200011, "
                                   "4000000 3200011, 4000000 3200000))", 3035));
    plots.push_back(coordinate(12, "POINT (", 3035));        // damaged: passed over
    plots.push_back(coordinate(13, "POINT (1 2)", 999999));  // unknown system: passed over
    plots.push_back(coordinate(14, "POINT (2400000.9 1300000.2)", 3035));
    // Source 1 holds geometries, reduced to one point in whole metres. The rectangle of 10 by 11 m
    // has its centre at 4000005, 3200005.5, stored as 4000005, 3200005; the point 2400000.9 is cut
    // to 2400000. The result counts the rows stored, so the two entries passed over are missing
    // from it.
    EXPECT_EQ(Module->StoreTrimmapsRecords("9110", 1, 500, plots), 2);
    TOwnedList<TCoordinate> points;
    points.push_back(coordinate(21, "", 0, 10.0, 52.0));
    // With source 2 and an empty WKT, X and Y are taken as degrees and converted to the grid: 10 E
    // 52 N falls in 432 and 321 again.
    EXPECT_EQ(Module->StoreTrimmapsRecords("9110", 2, 500, points), 1);
    TOwnedList<TCoordinate> cells;
    cells.push_back(coordinate(31, "401327", 0));
    cells.push_back(coordinate(32, "40132X", 0));  // no cell code: passed over
    cells.push_back(coordinate(33, "'; DROP TABLE trimmaps; --", 0));
    // A cell is stored by its centre: 401 and 327 times 10000, plus 5000 each, give 4015000 and
    // 3275000. The taxon id -1 is stored as 0.
    EXPECT_EQ(Module->StoreTrimmapsRecords("9110", 2, -1, cells), 1);
    // The habitat type contains a quote and is stored literally, which the fifth row read below
    // confirms.
    EXPECT_EQ(Module->StoreTrimmapsRecords("O'Hb", 2, -1, cells), 1);
    EXPECT_FALSE(Module->DB.InTransaction());
    const QList<QVariantList> stored =
        Rows("SELECT habtype, source, taxonid, gid, x, y, exclude FROM trimmaps ORDER BY rowid");
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[0], (QVariantList{"9110", 1, 500, 11, 4000005, 3200005, QVariant()}));
    EXPECT_EQ(stored[1], (QVariantList{"9110", 1, 500, 14, 2400000, 1300000, QVariant()}));
    EXPECT_EQ(stored[2].mid(0, 4), (QVariantList{"9110", 2, 500, 21}));
    EXPECT_EQ(stored[2][4].toInt() / 10000, 432);
    EXPECT_EQ(stored[2][5].toInt() / 10000, 321);
    EXPECT_EQ(stored[3], (QVariantList{"9110", 2, 0, 31, 4015000, 3275000, QVariant()}));
    EXPECT_EQ(stored[4], (QVariantList{"O'Hb", 2, 0, 31, 4015000, 3275000, QVariant()}));

    // The taxon's rows inside the mapped area, then one of them excluded.
    TOwnedList<TTrimmapsPlot> rows;
    // Three rows carry taxon 500, but the point at 2400000, 1300000 lies outside the mapped area
    // and is not returned. The plot code joins a letter for the source, P for 1 and G for 2, with
    // the gid.
    Module->GetTrimMapsData("9110", 500, rows);
    QStringList codes;
    for (const auto& r : rows) codes << r->PlotCode + "@" + QString::number(r->X);
    EXPECT_EQ(codes, (QStringList{"P_11@4000005", "G_21@" + stored[2][4].toString()}));
    // The change is made in the list and reaches the table through UpdateTrimmapsData. Reading
    // again then leaves the excluded row out, while the row itself stays in the table.
    rows[0]->Exclude = true;
    Module->UpdateTrimmapsData(rows);
    rows.clear();
    Module->GetTrimMapsData("9110", 500, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->PlotCode, "G_21");
    EXPECT_EQ(Rows("SELECT gid FROM trimmaps WHERE exclude = 1"), QList<QVariantList>{{11}});

    // Every row of a habitat type, the excluded one too, by column position.
    TOwnedList<TTrimmapsPlot> all;
    // This overload filters on the habitat type alone: besides the excluded row, the point outside
    // the mapped area and the cell with taxon 0 are there, which makes four. The row of O'Hb is
    // not.
    Module->GetCoordinates(QStringLiteral("9110"), all);
    QStringList seen;
    for (const auto& r : all)
        seen << QStringLiteral("%1/%2/%3/%4/%5/%6")
                    .arg(r->Habtype).arg(r->Source).arg(r->TaxonID).arg(r->ID).arg(r->X).arg(r->Y);
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], "9110/1/500/11/4000005/3200005");
    EXPECT_EQ(seen[3], "9110/2/0/31/4015000/3275000");

    // The taxon numbers of a habitat type that are species numbers.
    AddSpeciesAndGrids();
    Exec("UPDATE species SET species_nr = 500 WHERE id = 3");
    TArrayOfCardinal taxa;
    Module->GetSpecies(QStringLiteral("9110"), taxa);
    EXPECT_EQ(taxa, TArrayOfCardinal{500});
}

TEST_F(GbifModuleTest, EveryGridCellOnceAsATrimMapEntry)
{
    // The first two are proper codes of six digits. The others have a character that is no digit,
    // five digits, or a seventh character, and are passed over.
    for (const char* code : {"401327", "402328", "40-132", "12345", "401327x"})
        Exec("INSERT INTO grids (code) VALUES (?)", {code});
    QStringList known{"402328"};
    TOwnedList<TTrimmapsPlot> plots;
    // The list of known codes is read and extended: 402328 is already in it and is skipped, 401327
    // is returned and appended. That is why the second call with the same list finds nothing. The
    // number in the plot code is the row id of the cell.
    Module->GetAllGrids(plots, known);
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0]->PlotCode, "G_1");
    EXPECT_EQ(plots[0]->Grid10km, "401327");
    EXPECT_EQ(plots[0]->X, 4015000);
    EXPECT_EQ(plots[0]->Y, 3275000);
    EXPECT_EQ(plots[0]->Source, 2);
    EXPECT_EQ(known, (QStringList{"402328", "401327"}));
    plots.clear();
    Module->GetAllGrids(plots, known);
    EXPECT_TRUE(plots.empty());
}

// ------------------------------------------------------------------ typical species summary

TEST_F(GbifModuleTest, TheTypicalSpeciesWorkbookIsSummedUpPerHabitatType)
{
    const QString book = Folder.Path() + "/typical.xlsx";
    // Habitat types in columns J and K (10, 11), species from row 8; a column without a code
    // and a row without a name are passed over; a value 0 is written empty.
    RunPython(QStringLiteral(
                  "import openpyxl\n"
                  "wb = openpyxl.Workbook(); ws = wb.active\n"
                  "ws.cell(2, 10, '9110'); ws.cell(3, 10, 'Luzulo-Fagetum')\n"
                  "ws.cell(2, 11, 6510); ws.cell(3, 11, 'Lowland hay meadows')\n"
                  "ws.cell(3, 12, 'no code')\n"
                  "rows = [('Fagus sylvatica', 100, 'a', 'skip', 1, 0, 'c', 2.5, 'i', 'x', '.'),\n"
                  "        ('Arrhenatherum elatius', 200, 0, '', '', '', '', '', 'i', '.', 'x'),\n"
                  "        (None, 300, 'z', '', '', '', '', '', 'x', 'x', 'x')]\n"
                  "for i, r in enumerate(rows):\n"
                  "    for j, v in enumerate(r):\n"
                  "        if v is not None: ws.cell(8 + i, 1 + j, v)\n"
                  "ws.cell(951, 1, 'Beyond the species rows'); ws.cell(951, 10, 'x')\n"
                  "wb.save(r'%1')\n")
                  .arg(book));
    const QString summary = Folder.Path() + "/typical.txt";
    TModGBIF::CheckSpecies(book, summary);
    // Each type gives a block: H with the code, its name, an empty line, the species and two empty
    // lines. A species line holds the name and columns C, E, F, G and H. For Fagus these are a, 1,
    // 0, c and 2.5, with the 0 left empty; the word skip in column D does not appear.
    EXPECT_EQ(QString::fromUtf8(Folder.ReadFile("typical.txt")),
              "H9110\r\nLuzulo-Fagetum\r\n\r\nFagus sylvatica\ta\t1\t\tc\t2.5\r\n\r\n\r\n"
              "H6510\r\nLowland hay meadows\r\n\r\nArrhenatherum elatius\t\t\t\t\t\r\n\r\n\r\n");

    // The paths of the settings; unset, the summary says so.
    Main.Registry().WriteString(TModGBIF::SettingsSection, TModGBIF::TypicalSpeciesWorkbookKey, book);
    // The overload without arguments takes both paths from the settings. The workbook is set but
    // the summary is not, so it throws; with both set, the same module succeeds, which shows that
    // the settings are read at the call.
    EXPECT_THROW(Module->CheckSpecies(), std::runtime_error);
    Main.Registry().WriteString(TModGBIF::SettingsSection, TModGBIF::TypicalSpeciesSummaryKey,
                                Folder.Path() + "/again.txt");
    Module->CheckSpecies();
    EXPECT_EQ(Folder.ReadFile("again.txt"), Folder.ReadFile("typical.txt"));
}

TEST_F(GbifModuleTest, ADamagedOrHostileWorkbookLeavesNoSummary)
{
    const QString good = Folder.Path() + "/good.xlsx";
    RunPython(QStringLiteral("import openpyxl\nwb = openpyxl.Workbook()\n"
                             "wb.active.cell(2, 10, 'H1')\nwb.save(r'%1')\n")
                  .arg(good));
    const QByteArray bytes = Folder.ReadFile("good.xlsx");
    // An xlsx file is a zip archive with its directory at the end, so half of it can no longer be
    // opened.
    Folder.WriteFile("cut.xlsx", bytes.left(bytes.size() / 2));
    // A sheet that claims a million rows of a huge shared string: read up to row 950 only.
    RunPython(QStringLiteral(
                  "import zipfile\n"
                  "src = zipfile.ZipFile(r'%1')\n"
                  "with zipfile.ZipFile(r'%2', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    for n in src.namelist():\n"
                  "        data = src.read(n)\n"
                  "        if n == 'xl/worksheets/sheet1.xml':\n"
                  "            rows = ''.join('<row r=\"%d\"><c r=\"A%d\" t=\"inlineStr\"><is><t>x</t></is></c></row>' % (i, i) for i in range(1, 200001))\n"
                  "            data = ('<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>' + rows + '</sheetData></worksheet>').encode()\n"
                  "        z.writestr(n, data)\n")
                  .arg(good, Folder.Path() + "/long.xlsx"));
    const QString out = Folder.Path() + "/out.txt";
    // These two come before the workbook that succeeds, because they check that no summary exists
    // and all of them share one output path.
    for (const char* name : {"cut.xlsx", "missing.xlsx"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(TModGBIF::CheckSpecies(Folder.Path() + "/" + name, out), std::runtime_error);
        EXPECT_FALSE(QFile::exists(out));
    }
    TModGBIF::CheckSpecies(Folder.Path() + "/long.xlsx", out);
    // Without a single habitat type code there is no block to write, so the summary is created but
    // empty, and no error is raised.
    EXPECT_EQ(Folder.ReadFile("out.txt"), "");
    // The workbook is readable this time; it is the summary that cannot be written, and that is
    // reported by the same kind of exception.
    EXPECT_THROW(TModGBIF::CheckSpecies(good, Folder.Path() + "/no/such/folder/out.txt"),
                 std::runtime_error);
}

}  // namespace
