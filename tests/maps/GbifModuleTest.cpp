// The GBIF distribution database: where it is found, the distribution queries with their
// filters, the 10 km cell codes, the import of occurrence downloads from zip archives (a
// hostile archive refused) and the GBIF web services through a local server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "core/PickLists.h"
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

void RunPython(const QString& script)
{
    QProcess p;
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    p.start(python, {QStringLiteral("-c"), script});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A zip archive of the entries (name, text) written by Python's zipfile, names as given.
void WriteZip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries)
{
    QString list;
    for (const auto& [name, text] : entries)
        list += QStringLiteral("(%1, bytes.fromhex('%2')),")
                    .arg("'" + name + "'", QString::fromLatin1(text.toHex()));
    RunPython(QStringLiteral("import zipfile\nwith zipfile.ZipFile(r'%1', 'w') as z:\n"
                             "    for n, t in [%2]: z.writestr(n, t)\n")
                  .arg(path, list));
}

class GbifModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        Exec("INSERT INTO distributiondata (gbifID, speciesID, gridID, year, longitude, latitude, "
             "coordinate_precision, basis_of_record) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {++Key, species, grid, year, lon, lat, precision, basis});
    }
    void AddSpeciesAndGrids()
    {
        for (const char* name : {"Fagus sylvatica", "Quercus robur", "Ilex aquifolium"})
            Exec("INSERT INTO species (name) VALUES (?)", {name});
        Exec("UPDATE species SET species_nr = id * 100 WHERE id < 3");
        for (const char* code : {"401327", "401328", "402327"})
            Exec("INSERT INTO grids (code) VALUES (?)", {code});
    }
    std::vector<qint64> Ids(const TOwnedList<TCoordinate>& list)
    {
        std::vector<qint64> ids;
        for (const auto& c : list) ids.push_back(c->GID);
        return ids;
    }

    testsupport::TempFolder Folder;
    testsupport::FakeMainWindow Main;
    QString DbFolder;
    std::unique_ptr<TModGBIF> Module;
    qint64 Key = 0;
};

TEST_F(GbifModuleTest, TheFirstListedFolderHoldingTheDatabaseIsOpened)
{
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
    TPickList picks;
    Module->GetSpecies(picks);
    ASSERT_EQ(picks.Count(), 3);
    EXPECT_EQ(picks[0].Caption, "Fagus sylvatica");
    EXPECT_EQ(picks[0].ID_, 100);
    EXPECT_EQ(picks[1].Caption, "Ilex aquifolium");
    EXPECT_EQ(picks[1].ID_, 0);
    QStringList types;
    Module->GetHabitattypes(types);
    EXPECT_EQ(types, QStringList({"4030", "9120"}));

    TOwnedList<TGBIFSpecies> species;
    EXPECT_EQ(Module->GetSpecies("9120", species), 2);
    ASSERT_EQ(species.size(), 2u);
    EXPECT_EQ(species[0]->ID, 1u);
    EXPECT_TRUE(species[0]->Required);
    EXPECT_FALSE(species[1]->Required);
    species.clear();
    // The code is bound: a quote is looked up as it stands.
    EXPECT_EQ(Module->GetSpecies("9' OR '1'='1", species), -1);
    EXPECT_TRUE(species.empty());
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
        TModGBIF::TQuery q;
        q.SpeciesIDs = {1, 2, 3};
        q.MinYear = c.MinYear;
        q.CoordinatePrecision = c.Precision;
        q.BasisOfRecord = c.Basis;
        TOwnedList<TCoordinate> cells;
        Module->GetGeometries(cells, q);
        EXPECT_EQ(Ids(cells), c.Cells) << c.Name;
        for (const auto& cell : cells) {
            EXPECT_EQ(cell->X, 0) << c.Name;
            EXPECT_EQ(cell->WKT, QString(cell->GID == 1 ? "401327" : cell->GID == 2 ? "401328" : "402327"));
        }
    }
}

TEST_F(GbifModuleTest, ThresholdAndRequiredSpeciesApplyToCellsNotToPoints)
{
    AddSpeciesAndGrids();
    AddOccurrence(1, 1, 2000, 10, 2, 5.51, 52.51);
    AddOccurrence(2, 1, 2000, 10, 2);
    AddOccurrence(1, 2, 2000, 10, 2);
    AddOccurrence(2, 3, 2000, 10, 2);
    AddOccurrence(3, 3, 2000, 10, 2);
    TModGBIF::TQuery q;
    q.SpeciesIDs = {1, 2, 3};
    q.Threshold = 2;
    TOwnedList<TCoordinate> cells;
    Module->GetGeometries(cells, q);
    EXPECT_EQ(Ids(cells), std::vector<qint64>({1, 3}));
    cells.clear();
    q.RequiredSpecies = {1};
    Module->GetGeometries(cells, q);
    EXPECT_EQ(Ids(cells), std::vector<qint64>({1}));

    cells.clear();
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
    EXPECT_EQ(Module->GridID("398323"), 1);
    EXPECT_EQ(Module->GridID("432321"), 2);
    EXPECT_EQ(Module->GridID("398323"), 1);
    EXPECT_EQ(Module->SpeciesID("Fagus sylvatica"), 1);
    EXPECT_EQ(Module->SpeciesID("Fagus sylvatica"), 1);
    EXPECT_EQ(Module->SpeciesID(""), -1);
}

class GbifZipTest : public GbifModuleTest {
protected:
    void SetUp() override
    {
        GbifModuleTest::SetUp();
        Downloads = Folder.Path() + "/downloads/";
        QDir().mkpath(Downloads);
        Main.Registry().WriteString(TModGBIF::SettingsSection, TModGBIF::ApiHostKey, Server.Url());
        Server.Serve("/v1/species/5284517",
                     R"({"key":5284517,"canonicalName":"Fagus sylvatica","rank":"SPECIES"})",
                     "application/json");
    }
    static QByteArray Download(const QList<QByteArray>& lines)
    {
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
    EXPECT_EQ(Rows("SELECT id, code FROM grids ORDER BY id"),
              QList<QVariantList>({{1, "398323"}, {2, "432298"}, {3, "401327"}}));
    EXPECT_EQ(Rows("SELECT name FROM species"), QList<QVariantList>({{"Fagus sylvatica"}}));
    EXPECT_EQ(QDir(Downloads).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"Imported"}));
    EXPECT_EQ(QDir(Downloads + "Imported").entryList(QDir::Files), QStringList({"a.zip", "b.zip"}));
    EXPECT_FALSE(Module->DB.InTransaction());

    // The same occurrence imported again replaces its row.
    WriteZip(Downloads + "c.zip",
             {{"occurrence.txt",
               Download({"4011234567\t5284517\t52.123\t5.123\tHUMAN_OBSERVATION\tNL\t2011\t30"})}});
    Module->ImportZipFiles(Downloads);
    EXPECT_EQ(Rows("SELECT count(*), max(year) FROM distributiondata WHERE gbifID = 4011234567"),
              QList<QVariantList>({{1, 2011}}));
}

TEST_F(GbifZipTest, AnArchiveThatClimbsOutOrLacksColumnsIsReported)
{
    WriteZip(Downloads + "evil.zip",
             {{"../outside.txt", "x"},
              {"occurrence.txt", Download({"1\t5284517\t52.5\t5.5\tOBSERVATION\tNL\t1999\t"})}});
    QByteArray noLatitude = "gbifID\ttaxonKey\tdecimalLongitude\tbasisOfRecord\tcountryCode\tyear\n"
                            "2\t5284517\t5.5\tOBSERVATION\tNL\t1999\n";
    WriteZip(Downloads + "nolat.zip", {{"occurrence.txt", noLatitude}});
    WriteZip(Downloads + "empty.zip", {{"meta.xml", "<a/>"}, {"eml.xml", "<b/>"}});
    ScopedDialogs dialogs;
    const TModGBIF::TZipImportResult result = Module->ImportZipFiles(Downloads);
    ASSERT_EQ(result.Messages.size(), 3);
    EXPECT_EQ(result.Messages[0], "empty.zip holds no occurrence.txt");
    EXPECT_TRUE(result.Messages[1].contains("../outside.txt")) << result.Messages[1].toStdString();
    EXPECT_EQ(result.Messages[2], "Missing: 3");
    EXPECT_EQ(Rows("SELECT count(*) FROM distributiondata"), QList<QVariantList>({{0}}));
    EXPECT_FALSE(QFile::exists(Folder.Path() + "/outside.txt"));
    EXPECT_FALSE(QFile::exists(Downloads + "../outside.txt"));
    // The refused archives stay where they were.
    EXPECT_TRUE(QFile::exists(Downloads + "evil.zip"));
    EXPECT_TRUE(QFile::exists(Downloads + "empty.zip"));
    EXPECT_TRUE(QFile::exists(Downloads + "Imported/nolat.zip"));
}

TEST_F(GbifZipTest, OccurrenceSearchPagesAndNameMatch)
{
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

    Server.Serve("/v1/species/match?verbose=true&name=Quercus%20pedunculata%20Ehrh.%20%26%20al.",
                 R"({"usageKey":2878688,"scientificName":"Quercus pedunculata Ehrh.","speciesKey":2878688,
                    "species":"Quercus robur","synonym":true,"confidence":97,"matchType":"EXACT"})",
                 "application/json");
    QString scientific, accepted;
    EXPECT_EQ(Module->GetTaxonKey("Quercus pedunculata Ehrh. & al.", scientific, accepted), 2878688);
    EXPECT_EQ(scientific, "Quercus pedunculata Ehrh.\n= Quercus robur\nSynonym: true\nConfidence: 97");
    EXPECT_EQ(accepted, "Quercus robur");
    EXPECT_EQ(Module->GetTaxonName("5284517"), "Fagus sylvatica");
    EXPECT_EQ(Module->GetTaxonKey("Nomen nudum", scientific, accepted), -1);
    EXPECT_EQ(dialogs->Messages.size(), 2);
}

}  // namespace
