// Creation of project databases from the administration database, the upgrade of older
// files, the empty-database reset, the keys of the schema and the server-export list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <set>

#include "core/DbModule.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"
#include "support/Fixtures.h"
#include "support/SampleContent.h"
#include "support/ScriptedDialogs.h"

using testsupport::DatabaseFixture;
using testsupport::SampleFacts;
using testsupport::ScopedDialogs;

// Readable failure output.

namespace {

QString Scalar(TDISQLite3Database& db, const QString& sql)
{
    auto st = db.Prepare(sql);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString("<none>");
}

// The condition is given without the word WHERE. Table and condition are pasted into the SQL as
// they are, so this suits fixed text from the tests only.
int Count(TDISQLite3Database& db, const QString& table, const QString& where = {})
{
    return Scalar(db, "SELECT COUNT(*) FROM " + table + (where.isEmpty() ? "" : " WHERE " + where))
        .toInt();
}

// Each row becomes one string with its cells joined by "|". An empty cell keeps its place:
// "9|BLOK|0|" has four cells, the last one empty.
QStringList Rows(TDISQLite3Database& db, const QString& sql)
{
    QStringList rows;
    auto st = db.Prepare(sql);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        QStringList cells;
        for (int i = 0; i < st->Column_Count(); ++i) cells << st->Column_Str(i);
        rows << cells.join('|');
    }
    return rows;
}

// Every schema object with its definition, and the columns of every table.
QStringList SchemaSnapshot(TDISQLite3Database& db)
{
    // Lines from this query look like "table|Datasets|CREATE TABLE ...", and the lines added below
    // look like "Datasets: ID,Name,...". The upgrade test tells the two kinds apart by the ": ",
    // so keep that separator.
    QStringList out = Rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    for (const QString& table : Rows(db, "SELECT name FROM sqlite_master WHERE type = 'table'"))
        out << table + ": " + sqlite::TableColumns(db, table).join(',');
    return out;
}

// The tables and columns of a new project database, in definition order.
const std::vector<std::pair<QString, QString>> ExpectedTables = {
    {"Metadata", "Key,Value"},
    {"DatasetGroups", "ID,Name,Metadata"},
    {"Datasets",
     "ID,Name,DatasetGroupID,TaxonListID,ProfileID,CustodianID,DeputyCustodianID,"
     "AssociatedCustodianID,GIVDID,GUID,Metadata,Document"},
    {"Projects", "ID,Name,Metadata"},
    {"ProjectDatasets", "ProjectID,DatasetID"},
    {"Custodians", "ID,Name,Institution,Email,Metadata"},
    {"Locations", "ID,EPSG,WKT,Xmin,Xmax,Ymin,Ymax,X_5KM_ETRS,Y_5KM_ETRS"},
    {"Plots", "ID,DatasetID,LocationID,LocationUncertainty"},
    {"PlotObservations",
     "ID,PlotID,GUID,ChangedBy,CreatedWhen,ChangedWhen,Quality,Synoptic,NrOfPlotObservations,"
     "AccessRegime,Deleted"},
    {"PlotObservationHeaderData",
     "ID,PlotObservationID,FieldID,LookupDataID,ValueString,ValueInteger,ValueFloat,Deleted"},
    {"SpeciesObservations",
     "ID,PlotObservationID,TaxonID,VegetationLayerID,CovercodeID,OriginalTaxonConcept,Deleted"},
    {"SpeciesObservationData",
     "ID,SpeciesObservationID,FieldID,LookupDataID,ValueString,ValueInteger,ValueFloat,Deleted"},
    {"Pictures", "ID,PlotObservationID,URL,Author,Date,Longitude,Latitude,Description"},
    {"corvane",
     "ID,PlotObservationID,LookupDataID,CombinedIndex,Normalised_likelyhood,Incompleteness,"
     "Weirdness"},
    {"Fields",
     "ID,FieldDomainID,FieldGroupID,LookupTableID,UnitID,DataTypeID,FieldName,FieldType,Width,"
     "Decimals,Description,ValMin,ValMax,ValIn,Hint,Mandatory,ReadOnly,Metadata"},
    {"fielddomains", "ID,Name"},
    {"FieldGroups", "ID,Name,Order,Metadata"},
    {"DataTypes", "ID,Name"},
    {"Units", "ID,Name,Description"},
    {"Profiles", "ID,Name"},
    {"ProfileData", "ID,ProfileID,FieldID,Order,Show,Mandatory,ReadOnly"},
    {"LookupTables", "ID,FileName,Description"},
    {"LookupCaptions", "LookupTableID,ColumnNo,Caption"},
    {"LookupData", "ID,LookupTableID,Code,Uri,Description1,Description2,Description3,Description4"},
    {"CoverCodes", "ID,LookupDataID,Code,Uri,Percentage_mean,Percentage_min,Percentage_max"},
    {"VegetationLayers", "ID,Name,Abbreviation,Description,Uri"},
    {"TaxonLists", "ID,Name,Metadata,QmrTaxonlistID"},
    {"Taxa",
     "ID,TaxonListID,TaxonGroupID,TaxonFamilyID,TaxonRankID,Parent,ScientificName,VernacularName,"
     "Author,KS2SpeciesID,KS2ValidID,QmrSpeciesID,Lettercode,IsSynonym,Uri,Metadata"},
    {"TaxonGroups", "ID,Name"},
    {"TaxonRanks", "ID,Name"},
    {"TaxonFamilies", "ID,Name"},
    {"_OriginalTaxonConcepts", "TaxonListID,OriginalConcept,AcceptedConcept"},
    {"TraitData", "ID,TaxonID,FieldID,Value"},
    {"references", "ID,Code,Author,Year,Title,Published"},
    {"syntaxa", "ID,Code,ScientificName,VernacularName"},
    {"coverscales", "ID,Name"},
    {"_EUNIS_Forest_Plots", "PlotObservationID"},
};

// The natural keys that the store operations rely on.
const std::vector<std::pair<QString, QString>> ExpectedUniqueKeys = {
    {"DatasetGroups", "Name"},
    {"Projects", "Name"},
    {"Custodians", "Name"},
    {"Datasets", "DatasetGroupID,TaxonListID,Name"},
    {"Locations", "EPSG,WKT"},
    {"references", "Author,Year,Title,Published"},
    {"Taxa", "TaxonListID,KS2SpeciesID"},
    {"CoverCodes", "LookupDataID,Code"},
    {"LookupTables", "FileName"},
    {"LookupData", "LookupTableID,Code"},
    {"ProjectDatasets", "ProjectID,DatasetID"},
    {"SpeciesObservationData", "SpeciesObservationID,FieldID"},
    {"Fields", "FieldDomainID,FieldName,FieldType"},
    {"Profiles", "Name"},
    {"ProfileData", "ProfileID,FieldID"},
    {"TaxonLists", "Name"},
    {"TraitData", "TaxonID,FieldID"},
    {"syntaxa", "Code,ScientificName,VernacularName"},
    {"coverscales", "Name"},
};

QStringList UniqueIndexColumns(TDISQLite3Database& db, const QString& table)
{
    QStringList keys;
    auto list = db.Prepare("SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1");
    list->Bind_Str(1, table);
    while (list->Step() == TDISQLite3Statement::StepRow) {
        // Sorted by position in the index, because callers compare the joined names as one string
        // and the same columns in another order would not match.
        auto info = db.Prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        info->Bind_Str(1, list->Column_Str(0));
        QStringList columns;
        while (info->Step() == TDISQLite3Statement::StepRow) columns << info->Column_Str(0);
        keys << columns.join(',');
    }
    return keys;
}

}  // namespace

// One administration folder, database module and international sample database for a
// whole suite: deriving the keys of the encrypted administration and user files is what
// makes a fixture slow, and these tests need only copies of the sample.
template <typename Base>
class SharedSample : public Base {
public:
    // Runs once for each test suite built on this template, before its first test. Tests should
    // change copies, not the sample itself.
    static void SetUpTestSuite()
    {
        FFixture = new DatabaseFixture;
        FSample = FFixture->NewDatabase("Sample.db", false);
    }
    static void TearDownTestSuite()
    {
        delete FFixture;
        FFixture = nullptr;
    }

protected:
    static DatabaseFixture& Fx() { return *FFixture; }
    static QString CopyOfSample(const QString& name)
    {
        const QString path = FFixture->Folder + name;
        // QFile::copy refuses to overwrite, so a copy left by an earlier test under the same name
        // has to go first.
        QFile::remove(path);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string. The failure is recorded and the path is returned all the same.
        if (!QFile::copy(FSample, path)) ADD_FAILURE() << "copy failed";
        // A copy takes over the permissions of its source; the tests need to write to it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

private:
    // Static members of a template exist once per instantiation, so SchemaUpgrade and
    // SchemaRefusals each have a fixture and sample of their own.
    static inline DatabaseFixture* FFixture = nullptr;
    static inline QString FSample;
};

// ------------------------------------------------------------------ New

TEST(SchemaNew, ExistingNonEmptyFileIsLeftAloneEmptyFileIsTakenOver)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString taken = fx.Folder + "Taken.db";
    {
        // The block closes the file before New looks at it, so the text is on disk by then.
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database, but mine");
    }
    EXPECT_FALSE(fx.Db().New(taken, false, false, false));
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a database, but mine"));

    const QString empty = fx.Folder + "Empty.db";
    // The temporary QFile creates a file of zero bytes and closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    ASSERT_TRUE(fx.Db().New(empty, false, false, false));
    // New leaves the new database closed. Callers that want to work in it have to call Open
    // themselves.
    EXPECT_FALSE(fx.Db().IsOpen());
    TDISQLite3Database db(empty);
    db.Open();
    EXPECT_EQ(Count(db, "Fields"), 39);
    // This covers both calls: refusing the file that had content gave no message either, only the
    // false result.
    EXPECT_TRUE(dlg->Texts().isEmpty()) << dlg->Texts().join('\n').toStdString();
}

// The parameter is true for a Dutch database and false for an international one; each test below
// runs for both.
class SchemaKinds : public ::testing::TestWithParam<bool> {};

TEST_P(SchemaKinds, NewDatabaseHasEveryTableColumnAndKey)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Schema.db", GetParam(), true);
    TDISQLite3Database db(path);
    db.Open();
    // The names are compared as one joined string, so a column in another place fails as well as a
    // missing one.
    for (const auto& [table, columns] : ExpectedTables)
        EXPECT_EQ(sqlite::TableColumns(db, table).join(','), columns) << table.toStdString();
    // Only looks for the expected key among the table's unique indexes; further ones are allowed.
    for (const auto& [table, columns] : ExpectedUniqueKeys)
        EXPECT_TRUE(UniqueIndexColumns(db, table).contains(columns))
            << table.toStdString() << " (" << columns.toStdString() << ")";
    EXPECT_TRUE(sqlite::SchemaObjectExists(db, "view", "v_Pickup_LookupTables"));
    // Made by other steps, or only for mapping projects.
    for (const char* absent : {"_Qmr_Taxa", "_Qmr_TaxaCrosswalk", "_Qmr_Floras", "VegetationMaps",
                               "LookupDataDescriptions"})
        EXPECT_FALSE(sqlite::SchemaObjectExists(db, "table", absent)) << absent;
    // The trait tables of a Dutch database, empty until the trait catalogue is downloaded.
    const bool dutch = GetParam();
    // TableColumns gives an empty list for a table that does not exist, so the empty string
    // expected for an international database means that there is no such table.
    EXPECT_EQ(sqlite::TableColumns(db, "Traits").join(','),
              dutch ? "ID,FieldName,Description" : "");
    EXPECT_EQ(sqlite::TableColumns(db, "TraitDescriptions").join(','),
              dutch ? "ID,TraitID,TraitValue,Description,DescriptionEnglish" : "");
    if (dutch) EXPECT_EQ(Count(db, "Traits") + Count(db, "TraitDescriptions"), 0);
    // The flavour is written at creation.
    EXPECT_EQ(Scalar(db, "SELECT Value FROM Metadata WHERE Key = '_VERSION'"),
              dutch ? "Dutch" : "International");
    // 1 is SQLite's full auto-vacuum. The mode has to be chosen before the first table is made;
    // afterwards it takes a VACUUM to switch it on.
    EXPECT_EQ(Scalar(db, "PRAGMA auto_vacuum"), "1");
    // A new database starts with one taxon, number -1 in list 1, without a name. The sample
    // content comes on top of it, which is why the cascade test counts SampleFacts::Taxa + 1.
    EXPECT_EQ(Rows(db, "SELECT ID, TaxonListID, ScientificName FROM Taxa"), QStringList{"-1|1|"});
    // Offline, a Dutch database is made without the server's catalogues, and says so.
    if (dutch)
        EXPECT_EQ(dlg->Texts(),
                  QStringList{QString::fromUtf8("Catalogi kunnen momenteel niet worden "
                                                "ge\xc3\xafmporteerd van de Quillmere-server.\n"
                                                "Not connected to the internet")});
    else
        EXPECT_TRUE(dlg->Texts().isEmpty()) << dlg->Texts().join('\n').toStdString();

    // An older Dutch database without them gets them when it is opened.
    if (!dutch) return;
    db.Execute("DROP TABLE Traits; DROP TABLE TraitDescriptions");
    // Closed before the module opens the same file, so that two connections do not get in each
    // other's way.
    db.Close();
    ASSERT_TRUE(fx.Db().Open(path));
    EXPECT_TRUE(fx.Db().TableExists("Traits"));
    EXPECT_TRUE(fx.Db().TableExists("TraitDescriptions"));
    fx.Db().Close();
}

TEST_P(SchemaKinds, ReferenceTablesComeFromTheirCopyList)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const bool dutch = GetParam();
    const QString path = fx.NewDatabase("Reference.db", dutch, true);
    ASSERT_TRUE(fx.Db().Open(path));
    // Asked while the database is open. The module is then closed, and the rest is read over a
    // connection of the test's own.
    EXPECT_EQ(fx.Db().IsDutchDb(), dutch);
    fx.Db().Close();

    TDISQLite3Database db(path);
    db.Open();
    // The two flavours number their fields differently: 6 is DATE in a Dutch database and
    // COVERSCALE in an international one. A field number means nothing without knowing the
    // flavour.
    const QStringList standard = Rows(db,
                                      "SELECT ID, FieldName, DataTypeID, LookupTableID FROM Fields "
                                      "WHERE ID IN (1, 2, 3, 6, 9, 10) ORDER BY ID");
    if (dutch) {
        EXPECT_EQ(standard, (QStringList{"1|RELEVE_NR|1|", "2|REFERENCE|1|5", "3|COVERSCALE|1|1",
                                         "6|DATE|3|", "9|BLOK|0|", "10|SYNTAXON|1|4"}));
        // IDs are unique, so 35 rows up to ID 35 means that the numbers from 1 on are used without
        // a gap. The international check below does the same with 36.
        EXPECT_EQ(Count(db, "Fields", "ID <= 35"), 35);
        EXPECT_EQ(Count(db, "Fields", "FieldName IN ('COUNTRY', 'TABLE_NR', 'NR_IN_TAB')"), 0);
        EXPECT_EQ(
            Scalar(db, "SELECT FileName || ' ' || Description FROM LookupTables WHERE ID = 1"),
            "ksschaal.dbf Opnamenschalen");
        EXPECT_EQ(Rows(db, "SELECT Name FROM DatasetGroups"), QStringList{"Kern datasets"});
        // Profiles, cover scales and projects are not part of the Dutch set.
        EXPECT_EQ(Count(db, "Profiles") + Count(db, "LookupData") + Count(db, "CoverCodes"), 0);
    } else {
        EXPECT_EQ(standard, (QStringList{"1|RELEVE_NR|1|", "2|COUNTRY|1|3", "3|REFERENCE|1|1",
                                         "6|COVERSCALE|1|2", "9|DATE|3|", "10|SYNTAXON|1|6"}));
        EXPECT_EQ(Count(db, "Fields", "ID <= 36"), 36);
        EXPECT_EQ(Scalar(db, "SELECT FileName FROM LookupTables WHERE ID = 2"), "ksscale.dbf");
        EXPECT_EQ(Scalar(db,
                         "SELECT Description1 FROM LookupData WHERE LookupTableID = 3 AND "
                         "Code = 'NL'"),
                  "Netherlands");
        EXPECT_EQ(Rows(db, "SELECT Name FROM DatasetGroups"), QStringList{"Core datasets"});
        // Scale 4 is the presence scale with its single code "x".
        EXPECT_EQ(Rows(db,
                       "SELECT LookupData.Code, CoverCodes.Code FROM CoverCodes JOIN LookupData "
                       "ON LookupData.ID = CoverCodes.LookupDataID WHERE LookupData.ID = 4"),
                  QStringList{"04|x"});
        // Sorted by percentage, since sorting by code would put "+" before the digits and "r"
        // last. The column is REAL, so a whole number reads as "15.0".
        EXPECT_EQ(Rows(db,
                       "SELECT Code, Percentage_mean FROM CoverCodes WHERE LookupDataID = 1 "
                       "ORDER BY Percentage_mean"),
                  (QStringList{"r|0.1", "+|0.5", "1|2.5", "2|15.0", "3|37.5", "4|62.5", "5|87.5"}));
        // A profile can hold a field once only, by the unique key on ProfileID and FieldID, so
        // these are 36 different fields.
        EXPECT_EQ(Count(db, "ProfileData", "ProfileID = 1"), 36);
    }
    EXPECT_EQ(Rows(db, "SELECT ID FROM VegetationLayers ORDER BY ID"),
              (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(Rows(db, "SELECT ID, Name FROM DataTypes ORDER BY ID"),
              (QStringList{"0|Text", "1|Integer", "2|Real", "3|Date", "4|Boolean", "5|Numeric"}));
    // Custodians only in the maintainer mode.
    EXPECT_EQ(Count(db, "Custodians"), 0);
}

// The generator turns the flag into a readable test name. gtest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(InternationalAndDutch, SchemaKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dutch" : "International"; });

TEST(SchemaNew, MaintainerModeCopiesCustodiansSharedAndMappingFlags)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    // Set before New is called, because the custodians are copied during creation. Without it the
    // table stays empty, as the reference test above checks.
    fx.Main.Developer = true;
    const QString path = fx.Folder + "Mapping.db";
    // The third argument asks for the VegetationMaps table and the fourth for the _SHARED mark.
    ASSERT_TRUE(fx.Db().New(path, false, true, true)) << dlg->Texts().join('\n').toStdString();
    TDISQLite3Database db(path);
    db.Open();
    EXPECT_EQ(Rows(db, "SELECT ID, Name FROM Custodians"), QStringList{"1|Not assigned"});
    EXPECT_EQ(Scalar(db, "SELECT Value FROM Metadata WHERE Key = '_SHARED'"), "TRUE");
    EXPECT_EQ(sqlite::TableColumns(db, "VegetationMaps").join(','),
              "ID,DatasetID,GeoDatabase,Layer,LocalVegType,MappingType,Description,Metadata");
    EXPECT_TRUE(UniqueIndexColumns(db, "VegetationMaps").contains("DatasetID,Layer"));
    EXPECT_TRUE(sqlite::SchemaObjectExists(db, "index", "VegetationMaps_index01"));
}

// ------------------------------------------------------------------ administration database

TEST(AdminDatabase, HoldsProfileNamesTemplatesAndNoAccount)
{
    // This opens the template that other fixtures start from, not a copy, so the test may only
    // read.
    TDISQLite3Database db(testsupport::AdminDatabaseTemplate());
    db.Open();
    EXPECT_EQ(Count(db, "users"), 0);
    EXPECT_EQ(Rows(db, "SELECT ID, Name FROM userprofiles ORDER BY ID"),
              (QStringList{"0|Guest", "1|Editor", "2|Manager", "3|Administrator"}));
    EXPECT_EQ(Rows(db, "SELECT id FROM emails ORDER BY id"),
              (QStringList{"0", "1", "2", "3", "4"}));
    // The check above found five mails, so five matches mean that each of them has both
    // placeholders.
    EXPECT_EQ(
        Count(db, "emails", "bodytext LIKE '%[APPLICANT]%' AND bodytext LIKE '%[APPLICATION]%'"),
        5);
    EXPECT_EQ(Scalar(db, "SELECT name FROM codepages WHERE id = 1252"), "ANSI Latin 1");
    // There is no ORDER BY: the sixteen directions are expected in the order in which the table
    // gives them, clockwise from north.
    EXPECT_EQ(Rows(db, "SELECT Aspect FROM aspects").join(' '),
              "N NNE NE ENE E ESE SE SSE S SSW SW WSW W WNW NW NNW");
    // Every template of the server export names a PostgreSQL definition.
    EXPECT_EQ(Count(db, "master", "type IN ('table', 'index') AND sqlpgcreate ISNULL"), 0);
}

// ------------------------------------------------------------------ upgrade

namespace {
// The name ends up in the file name and in the test's name, so it must be unique and made of
// letters, digits and underscores.
struct SchemaUpgradeCase {
    const char* name;
    QStringList change;  // statements that make the database an older one
};
}  // namespace

class SchemaUpgrade : public SharedSample<::testing::TestWithParam<SchemaUpgradeCase>> {};

// Takes a snapshot of a current database, makes it older with the case's statements, lets Open
// upgrade it and compares. A second Open must then leave the schema exactly as it was. A new
// upgrade step needs a case in the list below.
TEST_P(SchemaUpgrade, AddsExactlyWhatIsMissingAndNothingTheSecondTime)
{
    ScopedDialogs dlg;
    DatabaseFixture& fx = Fx();
    const QString path = CopyOfSample(QString("Old%1.db").arg(GetParam().name));
    QStringList current;
    {
        // The block ends this connection before the module opens the file.
        TDISQLite3Database db(path);
        db.Open();
        current = SchemaSnapshot(db);
        for (const QString& sql : GetParam().change) db.Execute(sql);
        // If the statements changed nothing, the remaining checks would pass without testing an
        // upgrade, so the test stops here.
        ASSERT_NE(SchemaSnapshot(db), current);
    }
    ASSERT_TRUE(fx.Db().Open(path));
    fx.Db().Close();
    QStringList upgraded;
    {
        TDISQLite3Database db(path);
        db.Open();
        upgraded = SchemaSnapshot(db);
        // Columns come back at the end of their table; the tables themselves are the same.
        std::set<QString> a, b;
        // Keeps the part before the first ": ". For "Datasets: ID,Name" that is the table's name;
        // a line from sqlite_master has no such separator and stays whole.
        for (const QString& line : current) a.insert(line.section(": ", 0, 0));
        for (const QString& line : upgraded) b.insert(line.section(": ", 0, 0));
        // Only the sizes are compared. Adding a column changes the CREATE text that SQLite keeps,
        // so the definitions of an upgraded table can differ from those of a new one.
        EXPECT_EQ(a.size(), b.size());
        for (const QString& line : current)
            if (line.contains(": ")) {
                // Both column lists are sorted because a column that was added back stands last.
                // If the table is gone, "after" stays empty and the comparison fails.
                QStringList before = line.section(": ", 1).split(','), after;
                for (const QString& u : upgraded)
                    if (u.section(": ", 0, 0) == line.section(": ", 0, 0))
                        after = u.section(": ", 1).split(',');
                std::sort(before.begin(), before.end());
                std::sort(after.begin(), after.end());
                EXPECT_EQ(before, after) << line.toStdString();
            }
        // Holds in each case: where the column had to be added, the existing datasets got NULL in
        // it.
        EXPECT_EQ(Count(db, "Datasets", "AssociatedCustodianID NOTNULL"), 0);
    }
    ASSERT_TRUE(fx.Db().Open(path));
    fx.Db().Close();
    TDISQLite3Database db(path);
    db.Open();
    // Compared exactly this time, including definitions and column order, since the second Open
    // had nothing left to add.
    EXPECT_EQ(SchemaSnapshot(db), upgraded);
}

// Each case takes away one thing, except ProfileFlags, which drops two columns. Mandatory and
// ReadOnly are also dropped one at a time, because an upgrade that tests for one of them and adds
// both would fail on the column that is already there.
INSTANTIATE_TEST_SUITE_P(
    Steps, SchemaUpgrade,
    ::testing::Values(
        SchemaUpgradeCase{"PickupView", {"DROP VIEW v_Pickup_LookupTables"}},
        SchemaUpgradeCase{"DatasetDocument", {"ALTER TABLE Datasets DROP COLUMN Document"}},
        SchemaUpgradeCase{"CreatedWhen", {"ALTER TABLE PlotObservations DROP COLUMN CreatedWhen"}},
        SchemaUpgradeCase{"FieldMetadata", {"ALTER TABLE Fields DROP COLUMN Metadata"}},
        SchemaUpgradeCase{"ProfileFlags",
                          {"ALTER TABLE ProfileData DROP COLUMN Mandatory",
                           "ALTER TABLE ProfileData DROP COLUMN ReadOnly"}},
        SchemaUpgradeCase{"ProfileReadOnly", {"ALTER TABLE ProfileData DROP COLUMN ReadOnly"}},
        SchemaUpgradeCase{"ProfileMandatory", {"ALTER TABLE ProfileData DROP COLUMN Mandatory"}},
        SchemaUpgradeCase{"AssociatedCustodian",
                          {"ALTER TABLE Datasets DROP COLUMN AssociatedCustodianID"}},
        SchemaUpgradeCase{"TaxonFamily", {"ALTER TABLE Taxa DROP COLUMN TaxonFamilyID"}},
        SchemaUpgradeCase{"MetadataTable", {"DROP TABLE Metadata"}},
        SchemaUpgradeCase{"TaxonFamilies", {"DROP TABLE TaxonFamilies"}},
        SchemaUpgradeCase{"OriginalConcepts", {"DROP TABLE _OriginalTaxonConcepts"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaUpgradeData, AssociatedCustodianIsAddedEmptyAndOldDescriptionsAreCopied)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Descriptions.db", false);
    {
        TDISQLite3Database db(path);
        db.Open();
        db.Execute("ALTER TABLE Datasets DROP COLUMN AssociatedCustodianID");
        // Drops Description1 to Description4, so that Open has to create the columns before it can
        // copy anything into them.
        for (int i = 1; i <= 4; ++i)
            db.Execute(QString("ALTER TABLE LookupData DROP COLUMN Description%1").arg(i));
        // The older layout keeps one row per description: the lookup value, the number of the
        // description and its text.
        db.Execute(
            "CREATE TABLE LookupDataDescriptions (LookupDataID INTEGER, DescriptionNr INTEGER, "
            "Description TEXT);"
            "INSERT INTO LookupDataDescriptions VALUES (1, 1, 'Braun-Blanquet'), (1, 3, 'third'), "
            "(1, 5, 'fifth'), (2, 4, 'fourth')");
    }
    ASSERT_TRUE(fx.Db().Open(path));
    fx.Db().Close();
    TDISQLite3Database db(path);
    db.Open();
    EXPECT_EQ(sqlite::TableColumns(db, "Datasets").last(), "AssociatedCustodianID");
    EXPECT_EQ(Count(db, "Datasets"), SampleFacts::Datasets);
    EXPECT_EQ(Count(db, "Datasets", "AssociatedCustodianID NOTNULL"), 0);
    // Row (1, 3, 'third') lands in Description3 of value 1, and (2, 4, 'fourth') in Description4
    // of value 2. Number 5 has no column, so 'fifth' is not copied. Value 3 had no descriptions
    // and stays empty.
    EXPECT_EQ(Rows(db,
                   "SELECT ID, Description1, Description2, Description3, Description4 FROM "
                   "LookupData WHERE ID IN (1, 2, 3) ORDER BY ID"),
              (QStringList{"1|Braun-Blanquet||third|", "2||||fourth", "3||||"}));
}

TEST(SchemaUpgradeData, DutchCoverCodesGetTheirCodeListUri)
{
    // The mean percentage is found by its name, wherever the table keeps it.
    const struct {
        const char* Layout;
        QStringList Change;
    } layouts[] = {
        {"as created", {}},
        {"mean not in fifth place",
         {"CREATE TABLE Reordered (ID INTEGER PRIMARY KEY AUTOINCREMENT, LookupDataID INTEGER, "
          "Code TEXT NOT NULL, Uri TEXT, Percentage_min REAL, Percentage_mean REAL, "
          "Percentage_max REAL)",
          "INSERT INTO Reordered (ID, LookupDataID, Code, Uri, Percentage_min, Percentage_mean, "
          "Percentage_max) SELECT ID, LookupDataID, Code, Uri, Percentage_min, Percentage_mean, "
          "Percentage_max FROM CoverCodes",
          "DROP TABLE CoverCodes", "ALTER TABLE Reordered RENAME TO CoverCodes"}},
    };
    // In the second layout the fifth column is Percentage_min. Code that took the mean by position
    // would then build a different URI, while the expected rows are the same for both layouts.
    // Each round makes its own fixture, so the setting written below does not carry over.
    for (const auto& layout : layouts) {
        ScopedDialogs dlg;
        DatabaseFixture fx;
        const QString path = fx.NewDatabase("Uris.db", true);
        // Cleared so that the check at the end of the loop sees only messages from opening the
        // database.
        dlg->Messages.clear();  // made offline, without the server's catalogues
        {
            TDISQLite3Database db(path);
            db.Open();
            for (const QString& sql : layout.Change) db.Execute(sql);
            // One code already has a URI, to show that the upgrade fills empty ones and leaves
            // others alone.
            db.Execute("UPDATE CoverCodes SET uri = 'kept' WHERE Code = '5'");
        }
        ASSERT_TRUE(fx.Db().Open(path));  // no code list configured: nothing changes
        fx.Db().Close();
        // The URIs are filled in by Open, so the setting has to be there before the second one.
        fx.Main.Registry().WriteString("General", "NdffCodeListBase", "https://codes.example.org/");
        ASSERT_TRUE(fx.Db().Open(path));
        fx.Db().Close();
        TDISQLite3Database db(path);
        db.Open();
        const QString base = "https://codes.example.org/codes/scales/estimated_cover/";
        // The URI ends in the code's mean percentage: "r" has 0.1 and "2" has 15.0. The percentage
        // is written as a REAL, so "15" without the decimal would not match.
        EXPECT_EQ(
            Rows(db, "SELECT Code, Uri FROM CoverCodes WHERE Code IN ('r', '2', '5') ORDER BY ID"),
            (QStringList{"r|" + base + "0.1", "2|" + base + "15.0", "5|kept"}))
            << layout.Layout;
        EXPECT_TRUE(dlg->Texts().isEmpty()) << dlg->Texts().join('\n').toStdString();
    }
}

TEST(SchemaUpgradeData, SelectionsDatabaseGainsTaxonListAndItsIndexes)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Sel.db", false, true);
    // The selections are kept in a database of their own, in the main window's folder and not next
    // to the project.
    const QString selections = fx.Main.SelectionsFolder + SelectionsDatabaseFileName;
    {
        TDISQLite3Database db(selections);
        db.Open();
        db.Execute(
            "DROP INDEX PlotObservations_index02; DROP INDEX SelectionSets_index01;"
            "ALTER TABLE SelectionSets DROP COLUMN TaxonList");
    }
    // Opening a project also brings the selections database up to date, so no separate call is
    // needed.
    ASSERT_TRUE(fx.Db().Open(path));
    fx.Db().Close();
    TDISQLite3Database db(selections);
    db.Open();
    EXPECT_EQ(sqlite::TableColumns(db, "SelectionSets").last(), "TaxonList");
    EXPECT_TRUE(UniqueIndexColumns(db, "SelectionSets").contains("DatabaseName,SelectionName"));
    EXPECT_TRUE(
        UniqueIndexColumns(db, "PlotObservations").contains("SelectionSetID,PlotObservationID"));
    // indexOf gives -1 when the message was never shown, which the next line catches before the
    // position is used.
    const int shown = fx.Main.StatusMessages.indexOf("Modifying selection database...");
    ASSERT_GE(shown, 0);
    ASSERT_GT(fx.Main.StatusMessages.size(), shown + 1);
    // An empty text follows at once, so the message does not stay in the status bar after the work
    // is done.
    EXPECT_EQ(fx.Main.StatusMessages[shown + 1], "");
}

// ------------------------------------------------------------------ keys and cascades

TEST(SchemaKeys, DeletingADatasetCascadesToItsRowsAndNothingElse)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Cascade.db", false);
    TDISQLite3Database db(path);
    db.Open();
    // Gives the dependent tables rows on both sides. Observations 1 and 2 belong to dataset 1 and
    // are to go; 3 and 4 belong to dataset 2 and are to stay. Each species observation gets one
    // note.
    db.Execute(
        "INSERT INTO Projects (ID, Name) VALUES (1, 'Survey');"
        "INSERT INTO ProjectDatasets VALUES (1, 1), (1, 2);"
        "INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) "
        "SELECT ID, 36, 'note' FROM SpeciesObservations;"
        "INSERT INTO Pictures (PlotObservationID, URL) VALUES (1, 'a.jpg'), (3, 'b.jpg');"
        "INSERT INTO corvane (PlotObservationID, LookupDataID) VALUES (1, 5), (3, 5)");
    {
        // SQLite leaves foreign keys off unless a connection turns them on. Without the guard the
        // dataset would go alone and its plots would be left pointing at nothing.
        sqlite::ForeignKeysGuard fk(db);
        db.Execute("DELETE FROM Datasets WHERE ID = 1");
    }
    EXPECT_EQ(Rows(db, "SELECT ID FROM Plots ORDER BY ID"), (QStringList{"3", "4"}));
    EXPECT_EQ(Rows(db, "SELECT ID FROM PlotObservations ORDER BY ID"), (QStringList{"3", "4"}));
    EXPECT_EQ(Count(db, "PlotObservationHeaderData", "PlotObservationID IN (1, 2)"), 0);
    // Two observations are left, each with its full set of header values, so nothing of dataset 2
    // was lost.
    EXPECT_EQ(Count(db, "PlotObservationHeaderData"), 2 * SampleFacts::HeaderValuesPerObservation);
    EXPECT_EQ(Count(db, "SpeciesObservations"), 2 * SampleFacts::SpeciesPerObservation);
    // The same number as the species observations, because each has exactly one note.
    EXPECT_EQ(Count(db, "SpeciesObservationData"), 2 * SampleFacts::SpeciesPerObservation);
    EXPECT_EQ(Rows(db, "SELECT PlotObservationID FROM Pictures"), QStringList{"3"});
    EXPECT_EQ(Rows(db, "SELECT PlotObservationID FROM corvane"), QStringList{"3"});
    // Project 1 loses its link to dataset 1 and keeps the one to dataset 2. The project itself
    // stays.
    EXPECT_EQ(Rows(db, "SELECT * FROM ProjectDatasets"), QStringList{"1|2"});
    // The shared reference data stays.
    EXPECT_EQ(Count(db, "Taxa"), SampleFacts::Taxa + 1);
    // The locations of the deleted plots stay behind, since the cascade runs from a dataset down
    // to its plots and not on to what these refer to.
    EXPECT_EQ(Count(db, "Locations"), SampleFacts::Plots);
    EXPECT_EQ(Count(db, "Projects"), 1);
    EXPECT_EQ(Rows(db, "PRAGMA foreign_key_check"), QStringList{});
}

TEST(SchemaKeys, MappingLayersGoWithTheirDataset)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.Folder + "Map.db";
    ASSERT_TRUE(fx.Db().New(path, false, true, false));
    // The sample content needs an open database, and New has left it closed.
    ASSERT_TRUE(fx.Db().Open(path));
    testsupport::FillSampleContent(fx.Db());
    fx.Db().Close();
    TDISQLite3Database db(path);
    db.Open();
    // Two datasets may use the same layer name, because the key covers DatasetID and Layer
    // together. Repeating the pair (1, 'vegetation') below is refused.
    db.Execute(
        "INSERT INTO VegetationMaps (DatasetID, Layer) VALUES (1, 'vegetation'), (2, "
        "'vegetation')");
    EXPECT_THROW(
        db.Execute("INSERT INTO VegetationMaps (DatasetID, Layer) VALUES (1, 'vegetation')"),
        ESQLite3Error);
    sqlite::ForeignKeysGuard fk(db);
    db.Execute("DELETE FROM Datasets WHERE ID = 2");
    EXPECT_EQ(Rows(db, "SELECT DatasetID FROM VegetationMaps"), QStringList{"1"});
}

namespace {
// The statement has to hit at least one row that is still referred to. A DELETE that matches
// nothing succeeds and would fail the test with "no refusal".
struct SchemaRefusalCase {
    const char* name;
    const char* sql;
};
}  // namespace

class SchemaRefusals : public SharedSample<::testing::TestWithParam<SchemaRefusalCase>> {};

TEST_P(SchemaRefusals, DeleteOfAStillUsedRowFailsWithForeignKeysOn)
{
    const QString path = CopyOfSample("Refuse.db");
    TDISQLite3Database db(path);
    db.Open();
    // Links a project to dataset 1, so that the Project case has a row that is in use.
    db.Execute(
        "INSERT INTO Projects (ID, Name) VALUES (1, 'Survey'); INSERT INTO ProjectDatasets VALUES "
        "(1, 1)");
    // Checking of references is on from here. Without it each of the deletes would succeed.
    sqlite::ForeignKeysGuard fk(db);
    try {
        db.Execute(GetParam().sql);
        FAIL() << "no refusal";
    } catch (const ESQLite3Error& e) {
        // 19 is SQLite's general constraint code, so the text is compared as well: a unique or NOT
        // NULL error would carry the same number.
        EXPECT_EQ(e.Message(), "SQLite3 Error 19 - FOREIGN KEY constraint failed");
    }
}

// Cover codes are picked through the observations that use them, so that case does not depend on
// particular IDs. The others name a row that the sample uses, and have to follow when the sample
// changes.
INSTANTIATE_TEST_SUITE_P(
    StillUsed, SchemaRefusals,
    ::testing::Values(SchemaRefusalCase{"DatasetGroup", "DELETE FROM DatasetGroups"},
                      SchemaRefusalCase{"Project", "DELETE FROM Projects WHERE ID = 1"},
                      SchemaRefusalCase{"Profile", "DELETE FROM Profiles WHERE ID = 1"},
                      SchemaRefusalCase{"TaxonList", "DELETE FROM TaxonLists WHERE ID = 1"},
                      SchemaRefusalCase{"Unit", "DELETE FROM Units WHERE ID = 5"},
                      SchemaRefusalCase{"FieldGroup", "DELETE FROM FieldGroups WHERE ID = 1"},
                      SchemaRefusalCase{"FieldInUse", "DELETE FROM Fields WHERE ID = 16"},
                      SchemaRefusalCase{"CoverScale", "DELETE FROM LookupData WHERE ID = 1"},
                      SchemaRefusalCase{"CoverCode",
                                        "DELETE FROM CoverCodes WHERE ID IN "
                                        "(SELECT CovercodeID FROM SpeciesObservations)"},
                      SchemaRefusalCase{"Taxon", "DELETE FROM Taxa WHERE ID = 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ empty-database reset

TEST(SchemaReset, AnEmptiedDatabaseStartsItsIdsAtOneAgain)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Reset.db", false);
    {
        TDISQLite3Database db(path);
        db.Open();
        sqlite::ForeignKeysGuard fk(db);
        // With the guard on, this also removes the plots and observations. The locations stay
        // until the next Open, which finds no datasets and clears them.
        db.Execute("DELETE FROM Datasets");
        EXPECT_EQ(Count(db, "Locations"), SampleFacts::Plots);
    }
    ASSERT_TRUE(fx.Db().Open(path));
    TDISQLite3Database& main = fx.Db().DBMain;
    EXPECT_EQ(Count(main, "Locations"), 0);
    // No ID is given anywhere. The plot refers to dataset 1 and the observation to plot 1, which
    // is right only if numbering started again.
    main.Execute(
        "INSERT INTO Locations (EPSG, WKT) VALUES (4326, 'POINT(1 2)');"
        "INSERT INTO Datasets (Name, DatasetGroupID, TaxonListID, ProfileID) VALUES ('n', 1, 1, 1);"
        "INSERT INTO Plots (DatasetID) VALUES (1);"
        "INSERT INTO PlotObservations (PlotID) VALUES (1)");
    // Joins the four new IDs into one text: four times 1 gives "1111". A table whose counter was
    // not reset would show a higher number in its place.
    EXPECT_EQ(Rows(main,
                   "SELECT (SELECT ID FROM Locations) || (SELECT ID FROM Datasets) || "
                   "(SELECT ID FROM Plots) || (SELECT ID FROM PlotObservations)"),
              QStringList{"1111"});
    fx.Db().Close();
    // Not empty any more: the next open keeps everything.
    ASSERT_TRUE(fx.Db().Open(path));
    // The location stays although no plot uses it: the reset looks at whether the database is
    // empty, not at single unused rows.
    EXPECT_EQ(Count(fx.Db().DBMain, "Locations"), 1);
    fx.Db().Close();
}

// ------------------------------------------------------------------ bad input

TEST(SchemaBadInput, AProjectDatabaseWithoutATableIsReportedByOpen)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Broken.db", false);
    {
        TDISQLite3Database db(path);
        db.Open();
        db.Execute("DROP TABLE Datasets");
    }
    // Refused and closed: an exception would leave the file open behind the window's back.
    EXPECT_FALSE(fx.Db().Open(path));
    // Open has two databases to undo, the project and the selections. Both have to be
    // disconnected, not just reported as closed.
    EXPECT_FALSE(fx.Db().IsOpen());
    EXPECT_FALSE(fx.Db().DBMain.Connected());
    EXPECT_FALSE(fx.Db().DBSelections.Connected());
    EXPECT_EQ(dlg->Texts(), QStringList{"Unable to open the plot database\n'" + path +
                                        "' could not be brought up to date: SQLite3 Error 1 - "
                                        "no such table: Datasets"});
    TDISQLite3Database db(path);
    db.Open();
    // A refused database keeps its rows. Open clears the locations of a database without datasets,
    // so this also shows that a missing Datasets table is not taken for an empty one.
    EXPECT_EQ(Count(db, "Plots"), SampleFacts::Plots);
    EXPECT_EQ(Count(db, "Locations"), SampleFacts::Plots);
}

namespace {
struct SchemaAdminFileCase {
    const char* name;
    int keepBytes;  // of the real file; -1: a text file instead
};
}  // namespace

class SchemaBadAdmin : public ::testing::TestWithParam<SchemaAdminFileCase> {};

TEST_P(SchemaBadAdmin, NewReportsAndLeavesNoFileBehind)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString admin = fx.Folder + "Admin.sqlite";
    QByteArray bytes;
    // A negative count stands for the text file. Otherwise the beginning of the real template is
    // kept, so the file starts like a proper SQLite database but lacks the rest.
    if (GetParam().keepBytes < 0)
        bytes = "These are not the tables you are looking for.\n";
    else {
        QFile f(testsupport::AdminDatabaseTemplate());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.read(GetParam().keepBytes);
    }
    {
        // Overwrites the fixture's administration database after the fixture was made, and closes
        // it before New reads it.
        QFile f(admin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    const QString path = fx.Folder + "New.db";
    EXPECT_FALSE(fx.Db().New(path, false, false, false));
    // New has to remove what it started; a file left behind would have content and make the next
    // attempt at the same path refuse.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(fx.Db().IsOpen());
    ASSERT_EQ(dlg->Messages.size(), 1);
    EXPECT_EQ(dlg->Messages[0].Kind, ui::MessageKind::Warning);
    // Only the first line is compared, as the reason below it depends on how the file is damaged.
    EXPECT_TRUE(dlg->Messages[0].Text.startsWith("Unable to create the database '" + path + "'\n"))
        << dlg->Messages[0].Text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, SchemaBadAdmin,
                         ::testing::Values(SchemaAdminFileCase{"Truncated", 8192},
                                           SchemaAdminFileCase{"Foreign", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaBadInput, AFolderThatCannotBeWrittenGivesAMessageAndNoFile)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    // A plain file where the folder should be: no process, not even root, can create files in it.
    const QString blocked = fx.Folder + "blocked";
    // Creates an empty file and closes it again at once.
    QFile(blocked).open(QIODevice::WriteOnly);
    EXPECT_FALSE(fx.Db().New(blocked + "/New.db", false, false, false));
    EXPECT_FALSE(QFileInfo::exists(blocked + "/New.db"));
    // 14 is SQLite's code for a file that cannot be opened. The path appears twice: in the first
    // line, and in the reason from the database layer.
    EXPECT_EQ(dlg->Texts(),
              QStringList{"Unable to create the database '" + blocked + "/New.db'\n"
                          "SQLite3 Error 14 - unable to open database file (" +
                          blocked + "/New.db)"});
}

// ------------------------------------------------------------------ server export list

TEST(SchemaMasterList, ListsTheObjectsOfTheProjectWithRowCounts)
{
    ScopedDialogs dlg;
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("Master.db", false);
    ASSERT_TRUE(fx.Db().Open(path));
    TOwnedList<TMaster> list;
    fx.Db().GetMasterList(list);
    // The list owns its entries, so they can still be read after the database is closed.
    fx.Db().Close();
    // Holds bare pointers into the list and is valid only as long as the list is. The names are in
    // lower case, "plots" for the table Plots.
    std::map<QString, const TMaster*> byName;
    for (const auto& m : list) byName[m->TableName] = m.get();
    // Looking up an unknown name with [] would add a null pointer, so the entry is checked before
    // it is used.
    ASSERT_TRUE(byName.count("plots"));
    EXPECT_EQ(byName["plots"]->_Type, "table");
    EXPECT_EQ(byName["plots"]->Count, quint32(SampleFacts::Plots));
    // One "$" for each of the four columns of Plots.
    EXPECT_EQ(byName["plots"]->PQSqlInsert, "($,$,$,$)");
    // A location is sent as a geometry built from its WKT text and EPSG number, so its insert has
    // printf-style places instead of "$".
    EXPECT_EQ(byName["locations"]->PQSqlInsert, "(%d, ST_GeomFromText('%s', %d))");
    EXPECT_EQ(byName["datasets"]->PQSqlInsert.count('$'), 11);
    // A table without rows is still listed, with a count of 0.
    EXPECT_EQ(byName["projects"]->Count, 0u);
    EXPECT_EQ(byName["plots_index01"]->_Type, "index");
    EXPECT_FALSE(byName.count("_qmr_taxa"));  // not in the project database
    // Comparing a text with its own lower-case form shows that it has no capitals. PostgreSQL
    // folds unquoted names to lower case, so these match the names in the list.
    for (const auto& m : list) EXPECT_EQ(m->PQSqlCreate, m->PQSqlCreate.toLower());
    // The order of the list is part of what it promises: metadata comes first.
    EXPECT_EQ(list.front()->TableName, "metadata");
}
