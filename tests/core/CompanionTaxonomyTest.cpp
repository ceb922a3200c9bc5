// The catalogues of a new Dutch database and the companion taxonomy synchronisation, against
// a local HTTP server standing in for the companion server's endpoints.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "core/CompanionServer.h"
#include "core/CompanionTaxonomy.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "support/Fixtures.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

#include <QSettings>

using testsupport::DatabaseFixture;
using testsupport::LocalHttpServer;
using testsupport::ScopedDialogs;

namespace {

// The first line of the warning. The reason follows after a line break, which is why tests compare
// with this text plus "\n".
const QString CatalogueWarning = QString::fromUtf8(
    "Catalogi kunnen momenteel niet worden ge\xc3\xafmporteerd van de Quillmere-server.");

// The target of a data-endpoint request, encoded here by hand: Base64 in lines of 76
// characters joined by CR LF, with "+", "/", "=" and the line breaks percent-encoded.
QByteArray DataTarget(const QString& sql)
{
    const QByteArray base64 = sql.toUtf8().toBase64();
    QByteArray text;
    // Breaks go between lines, not after the last: 200 characters give lines of 76, 76 and 48 with
    // two breaks.
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i) text += "%0D%0A";
        QByteArray line = base64.mid(i, 76);
        // A bare "+" in a query may be read as a blank and would spoil the Base64. The order of
        // the replacements is free, because none of the inserted codes contains a character that
        // is replaced later.
        line.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D");
        text += line;
    }
    return "/reridure/.net/getdataeu.aspx?sql=" + text;
}

// The SQL text that a received target carries.
QString DecodedSql(const QByteArray& target)
{
    // Skips the four characters of "sql=" to reach the value.
    const QByteArray query = target.mid(target.indexOf("sql=") + 4);
    // Undoes the steps of DataTarget in reverse: percent codes first, then the line breaks, then
    // Base64.
    QByteArray base64 = QByteArray::fromPercentEncoding(query);
    base64.replace("\r\n", "");
    return QString::fromUtf8(QByteArray::fromBase64(base64));
}

// The query string is part of the target, so an answer is registered for one table and one format.
QByteArray CatalogueTarget(const char* table)
{
    return QByteArray("/reridure/.net/getcvduris.aspx?table=") + table + "&format=json";
}

// Turns rows into short strings such as "1|100|NULL", so one comparison covers values, row count
// and order. A NULL is spelled out to keep it apart from an empty text.
QStringList Rows(TDISQLite3Database& db, const QString& sql)
{
    QStringList out;
    // The qualified name is needed: without it, this function would be found instead of the helper
    // that returns the raw values.
    for (const QVariantList& row : testsupport::Rows(db, sql)) {
        QStringList cells;
        for (const QVariant& v : row) cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        out << cells.join('|');
    }
    return out;
}

// A database fixture whose settings point the server address at the local server.
class CompanionCase : public ::testing::Test {
protected:
    // Settings come first, then the overrides that make the program read them; the module must not
    // look up a server address before that.
    void SetUp() override
    {
        {
            // QSettings writes its file when it is destroyed, so the inner braces make sure that
            // the address is on disk before the file is put to use.
            QSettings s(Tmp.File("settings.ini"), QSettings::IniFormat);
            s.setValue("General/ServerBaseUrl", Server.Url("/"));
        }
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        // Just the program name, so that options given to the test runner are not taken for
        // options of the program.
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
        Fx.Main.Internet = true;
    }
    // The overrides do not belong to the fixture object and would last into the next test if they
    // were not lifted here.
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
    }
    // A complete set of good answers. Tests of failures call it first and then replace a single
    // answer, so the fault is the only difference.
    void ServeCatalogues()
    {
        // Species 101 is a synonym of 100. Its null name and empty URI both have to arrive as
        // NULL.
        Server.Serve(CatalogueTarget("v_floranld_2017"),
                     R"([{"ABBREVIAT":"Carex nigra","GROUP":1,"SPECIES_NR":100,"VALID_NR":100,
                          "NATIVENAME":"Zwarte zegge","AUTHOR":"(L.) Reichard","LETTERCODE":"CARENIG",
                          "NDFF_URI":"http://ndff/100","SYNONYM":"False"},
                         {"ABBREVIAT":"Carex fusca","GROUP":1,"SPECIES_NR":101,"VALID_NR":100,
                          "NATIVENAME":null,"AUTHOR":"All.","LETTERCODE":"CAREFUS",
                          "NDFF_URI":"","SYNONYM":"True"}])");
        // Species 100 occurs in this list too, so its traits must be stored once for each list.
        // "yes" does not count as true, "TRUE" does.
        Server.Serve(CatalogueTarget("v_floranld_2020"),
                     R"([{"ABBREVIAT":"Carex nigra","GROUP":1,"SPECIES_NR":100,"VALID_NR":100,
                          "NATIVENAME":"Zwarte zegge","AUTHOR":"","LETTERCODE":"CARENIG",
                          "NDFF_URI":"","SYNONYM":"yes"},
                         {"ABBREVIAT":"Carex goodenowii","GROUP":1,"SPECIES_NR":102,"VALID_NR":100,
                          "NATIVENAME":"","AUTHOR":"","LETTERCODE":"CAREGOO",
                          "NDFF_URI":"","SYNONYM":"TRUE"}])");
        // The order matters: ecodbase_data refers to a field by its position here, 1 for LICHT and
        // 2 for VOCHT.
        Server.Serve(CatalogueTarget("ecodbase_fields"),
                     R"([{"fieldname":"LICHT","fieldwidth":2},{"fieldname":"VOCHT","fieldwidth":3}])");
        // Species 999 is in neither list, so its row must be left out without failing the import.
        Server.Serve(CatalogueTarget("ecodbase_data"),
                     R"([{"speciesid":100,"fieldid":2,"value":"7"},
                         {"speciesid":999,"fieldid":1,"value":"3"},
                         {"speciesid":101,"fieldid":1,"value":"5"}])");
        // An ID may come as text or as a number, codes and URIs may have blanks around them, and
        // the text "null" means no URI.
        Server.Serve(CatalogueTarget("coverscales"),
                     R"([{"ID":"10","Code":" 00 ","Name":"Percentage","Uri":"null"},
                         {"ID":11,"Code":"BB","Name":"Braun-Blanquet","Uri":" http://s/bb "}])");
        // Scale 99 is unknown and its value is skipped. Scale 10 gets no values from the server,
        // although its codes are expected in the new database.
        Server.Serve(CatalogueTarget("covervalues"),
                     R"([{"ScaleID":11,"Value":" r ","pMean":1,"pMax":2.5,"pMin":0,"Uri":"null"},
                         {"ScaleID":99,"Value":"x","pMean":1,"pMax":1,"pMin":1,"Uri":""}])");
        Server.Serve(CatalogueTarget("syntaxa_zonder_sbb"),
                     R"([{"syntaxoncode":"01AA","wetnaam":"Lemnetea","nednaam":"Eendenkroos-klasse",
                          "uri":"http://syn/1"}])");
        // The trait is tied to a field by name, and its description is what GetEcoIndicatorsNL
        // returns.
        Server.Serve(CatalogueTarget("traits"),
                     R"([{"id":1,"field":"LICHT","description":"Licht"}])");
        Server.Serve(CatalogueTarget("trait_descriptions"),
                     R"([{"id":1,"traitid":1,"value":7,"description":"licht","descriptionenglish":"light"}])");
    }

    // Members are destroyed in reverse order: the database fixture goes first, while the server
    // and the folder with the settings still exist.
    testsupport::TempFolder Tmp;
    LocalHttpServer Server;
    DatabaseFixture Fx;
};

// ------------------------------------------------------------------ catalogues of a new database

TEST_F(CompanionCase, NewDutchDatabaseTakesTheCataloguesOfTheServer)
{
    ScopedDialogs dlg;
    ServeCatalogues();
    // The import runs while the database is being made, so the answers must be served and the
    // dialogs scripted before this call.
    const QString path = Fx.NewDatabase("Catalogues.db", true, true);
    EXPECT_TRUE(dlg->Texts().isEmpty()) << dlg->Texts().join('\n').toStdString();

    ASSERT_TRUE(Fx.Db().Open(path));
    TDISQLite3Database& db = Fx.Db().DBMain;
    EXPECT_EQ(Rows(db, "SELECT ID, Name FROM TaxonLists ORDER BY ID"),
              (QStringList{"1|Floranld_2017", "2|Floranld_2020"}));
    // SYNONYM is "true" in any of three spellings only.
    EXPECT_EQ(Rows(db, "SELECT TaxonListID, KS2SpeciesID, KS2ValidID, ScientificName, "
                       "VernacularName, Author, Lettercode, Uri, IsSynonym FROM Taxa WHERE ID > 0 "
                       "ORDER BY TaxonListID, KS2SpeciesID"),
              (QStringList{"1|100|100|Carex nigra|Zwarte zegge|(L.) Reichard|CARENIG|http://ndff/100|0",
                           "1|101|100|Carex fusca|NULL|All.|CAREFUS|NULL|1",
                           "2|100|100|Carex nigra|Zwarte zegge|NULL|CARENIG|NULL|0",
                           "2|102|100|Carex goodenowii|NULL|NULL|CAREGOO|NULL|1"}));
    // Besides the imported taxa there is one row with a negative ID, in list 1. The query above
    // filters on ID > 0 to leave it out.
    EXPECT_EQ(Rows(db, "SELECT ID, TaxonListID FROM Taxa WHERE ID < 0"), QStringList{"-1|1"});

    // Trait values go to the field at the answer's position; unknown species are skipped.
    EXPECT_EQ(Rows(db, "SELECT t.TaxonListID, t.KS2SpeciesID, f.FieldName, d.Value FROM TraitData d "
                       "JOIN Taxa t ON t.ID = d.TaxonID JOIN Fields f ON f.ID = d.FieldID "
                       "ORDER BY 1, 2"),
              (QStringList{"1|100|VOCHT|7", "1|101|LICHT|5", "2|100|VOCHT|7"}));
    // Width is the served fieldwidth: 2 for LICHT, 3 for VOCHT.
    EXPECT_EQ(Rows(db, "SELECT FieldName, Width, FieldDomainID FROM Fields WHERE FieldName IN "
                       "('LICHT', 'VOCHT') ORDER BY 1"),
              (QStringList{"LICHT|2|3", "VOCHT|3|3"}));

    // The scales, with the trimmed code and URI; codes of unknown scales are skipped.
    EXPECT_EQ(Rows(db, "SELECT Code, Description1, Uri FROM LookupData WHERE LookupTableID = 1 "
                       "ORDER BY ID"),
              (QStringList{"00|Percentage|NULL", "BB|Braun-Blanquet|http://s/bb"}));
    // Served as " r " with the URI "null", stored as "r" with NULL. Mean, minimum and maximum have
    // to land in their own columns, which is why they differ.
    EXPECT_EQ(Rows(db, "SELECT c.Code, c.Percentage_mean, c.Percentage_min, c.Percentage_max, c.Uri "
                       "FROM CoverCodes c JOIN LookupData l ON l.ID = c.LookupDataID WHERE l.Code = 'BB'"),
              QStringList{"r|1|0|2.5|NULL"});
    // Looks the scale up by its code, because the ID it gets in the new database is not the 10
    // that the server sent.
    const QString scale00 = "(SELECT ID FROM LookupData WHERE LookupTableID = 1 AND Code = '00')";
    EXPECT_EQ(testsupport::Count(db, "SELECT COUNT(*) FROM CoverCodes WHERE LookupDataID = " + scale00),
              2099);
    // Twelve codes are asked for and ten exist. Fractions are found with and without the leading
    // zero and share one percentage, but ".50" and "0.50" are absent: a trailing zero gives no
    // code of its own.
    EXPECT_EQ(Rows(db, "SELECT Code, Percentage_mean FROM CoverCodes WHERE LookupDataID = " + scale00 +
                       " AND Code IN ('NA', '.5', '0.5', '.05', '0.05', '.005', '0.005', '1', "
                       "'100', '.50', '0.50', '.12') ORDER BY ID"),
              (QStringList{"NA|0", ".005|0.005", "0.005|0.005", ".05|0.05", "0.05|0.05", ".12|0.12",
                           ".5|0.5", "0.5|0.5", "1|1", "100|100"}));
    // A code of this scale is itself a percentage, so mean, minimum and maximum must agree.
    EXPECT_EQ(testsupport::Count(db, "SELECT COUNT(*) FROM CoverCodes WHERE LookupDataID = " + scale00 +
                                     " AND NOT (Percentage_mean = Percentage_min AND "
                                     "Percentage_min = Percentage_max)"),
              0);

    // Both descriptions are put together from the code, " - " and the name: the scientific one
    // first, the Dutch one second.
    EXPECT_EQ(Rows(db, "SELECT d.Code, d.Description1, d.Description2, d.Uri FROM LookupData d "
                       "JOIN LookupTables t ON t.ID = d.LookupTableID WHERE t.FileName = 'syntaxa.dbf'"),
              QStringList{"01AA|01AA - Lemnetea|01AA - Eendenkroos-klasse|http://syn/1"});
    EXPECT_EQ(Rows(db, "SELECT * FROM Traits"), QStringList{"1|LICHT|Licht"});
    EXPECT_EQ(Rows(db, "SELECT * FROM TraitDescriptions"), QStringList{"1|1|7|licht|light"});

    // One indicator although two fields were imported: VOCHT has no row in the traits answer. The
    // name is the description "Licht", not the field name.
    TOwnedList<TIdName> indicators;
    Fx.Db().GetEcoIndicatorsNL(indicators);
    ASSERT_EQ(indicators.size(), 1u);
    EXPECT_EQ(indicators[0]->Name, "Licht");
    Fx.Db().Close();
}

TEST_F(CompanionCase, NewDutchDatabaseOfflineHasEmptyTraitTables)
{
    ScopedDialogs dlg;
    // Set before the database is made, since the catalogues are fetched during creation.
    Fx.Main.Internet = false;
    const QString path = Fx.NewDatabase("Offline.db", true, true);
    EXPECT_EQ(dlg->Texts(), QStringList{CatalogueWarning + "\nNot connected to the internet"});
    // The connection is tested before any catalogue is asked for, so the server sees nothing.
    EXPECT_TRUE(Server.Requests().isEmpty());

    ASSERT_TRUE(Fx.Db().Open(path));
    TDISQLite3Database& db = Fx.Db().DBMain;
    // The trait tables have to exist even without data, so that later queries on them return
    // nothing instead of failing.
    EXPECT_TRUE(Fx.Db().TableExists("Traits"));
    EXPECT_TRUE(Fx.Db().TableExists("TraitDescriptions"));
    // Counts cannot be negative, so a sum of zero proves that none of the four tables has a row.
    EXPECT_EQ(testsupport::Count(db, "SELECT (SELECT COUNT(*) FROM Traits) + (SELECT COUNT(*) FROM "
                                     "TraitDescriptions) + (SELECT COUNT(*) FROM TaxonLists) + "
                                     "(SELECT COUNT(*) FROM CoverCodes)"),
              0);
    TOwnedList<TIdName> indicators;
    Fx.Db().GetEcoIndicatorsNL(indicators);
    EXPECT_TRUE(indicators.empty());
    Fx.Db().Close();
}

// A damaged or hostile answer of any catalogue leaves none of the catalogue rows behind.
TEST_F(CompanionCase, BadCatalogueAnswersRollTheCataloguesBack)
{
    struct Case {
        const char* Table;
        QByteArray Body;  // empty: status 500
        QString Reason;   // the second line of the warning; empty: not checked
    };
    // The cases cover a failed request, text that is no JSON, a missing member, a wrong type,
    // nesting far too deep and an object in place of an array. Rows count from 1 in the messages.
    // GROUP refuses the text "1", although a scale ID may be text. Where no reason is given, only
    // the first line of the warning is compared.
    const Case cases[] = {
        {"covervalues", {}, {}},
        {"coverscales", "<html>Service unavailable</html>",
         "The answer of the server is not valid JSON (illegal value at offset 1)"},
        {"covervalues", R"([{"ScaleID":11,"Value":"r","pMax":2,"pMin":0,"Uri":""}])",
         "Member 'pMean' is missing in row 1 of the answer"},
        {"v_floranld_2020", R"([{"ABBREVIAT":"Carex","GROUP":"1","SPECIES_NR":1,"VALID_NR":1,
            "NATIVENAME":"","AUTHOR":"","LETTERCODE":"","NDFF_URI":"","SYNONYM":""}])",
         "Member 'GROUP' of row 1 of the answer is not a number"},
        {"syntaxa_zonder_sbb", QByteArray(200000, '[') + QByteArray(200000, ']'), {}},
        {"ecodbase_data", R"([{"speciesid":100,"fieldid":{"x":[1]},"value":"7"}])",
         "Member 'fieldid' of row 1 of the answer is not a plain value"},
        {"coverscales", R"({"ID":10})", "The answer of the server is not a JSON array"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Counts up here, before the number is used again in the file name below, so that each
        // case gets its own database and label.
        const std::string label = std::string(c.Table) + " case " + std::to_string(++n);
        ScopedDialogs dlg;
        // Puts the good answers back first; without it the bad answer of the case before would
        // still be served.
        ServeCatalogues();
        if (c.Body.isEmpty())
            Server.ServeStatus(CatalogueTarget(c.Table), 500, "Internal error");
        else
            Server.Serve(CatalogueTarget(c.Table), c.Body);
        const QString path = Fx.NewDatabase(QString("Bad%1.db").arg(n), true, true);
        // One warning for the whole import, not one per catalogue. It also guards the access to
        // the first message below.
        ASSERT_EQ(dlg->Messages.size(), 1) << label;
        const QString text = dlg->Messages[0].Text;
        EXPECT_TRUE(text.startsWith(CatalogueWarning + "\n")) << label << text.toStdString();
        // Takes everything from the second line on, which is the reason.
        if (!c.Reason.isEmpty()) {
            EXPECT_EQ(text.section('\n', 1), c.Reason) << label;
        }

        ASSERT_TRUE(Fx.Db().Open(path)) << label;
        TDISQLite3Database& db = Fx.Db().DBMain;
        // Several catalogues had good answers and could have been stored before the bad one
        // arrived, so a zero here shows that their rows were taken back as well.
        EXPECT_EQ(testsupport::Count(db, "SELECT (SELECT COUNT(*) FROM TaxonLists) + (SELECT "
                                         "COUNT(*) FROM CoverCodes) + (SELECT COUNT(*) FROM "
                                         "LookupData) + (SELECT COUNT(*) FROM TraitData)"),
                  0)
            << label;
        // The rollback must not take the trait tables with it.
        EXPECT_TRUE(Fx.Db().TableExists("Traits")) << label;
        Fx.Db().Close();
    }
}

TEST_F(CompanionCase, FailedTraitDownloadIsReportedAndLeavesEmptyTables)
{
    ScopedDialogs dlg;
    ServeCatalogues();
    // Cut off in the middle of an object. The traits answer itself is good.
    Server.Serve(CatalogueTarget("trait_descriptions"), "[{\"id\":1,");
    const QString path = Fx.NewDatabase("Traits.db", true, true);
    ASSERT_EQ(dlg->Messages.size(), 1);
    EXPECT_TRUE(dlg->Messages[0].Text.startsWith("Error while loading traits\nThe answer of the "
                                                 "server is not valid JSON"))
        << dlg->Messages[0].Text.toStdString();
    ASSERT_TRUE(Fx.Db().Open(path));
    // Traits stays empty although its own answer was fine: the two trait tables are filled
    // together or not at all.
    EXPECT_EQ(testsupport::Count(Fx.Db().DBMain, "SELECT COUNT(*) FROM Traits"), 0);
    // The catalogues are a separate step that had already succeeded, so a trait failure does not
    // undo them.
    EXPECT_EQ(testsupport::Count(Fx.Db().DBMain, "SELECT COUNT(*) FROM TaxonLists"), 2);
    Fx.Db().Close();
}

// ------------------------------------------------------------------ synchronisation

const QString TaxaSql = QStringLiteral(
    "SELECT qmr_species_nr AS nr, name AS na, full_name AS fn, group_nr AS gn, rank AS tr, "
    "parent AS pa FROM quillmere_eu.species_list WHERE flora_list NOT IN (5,27) AND "
    "qmr_species_nr > 0 AND ks_synonym= 0 AND ABS(type_record) = 1 ORDER BY 2");
// These texts must match the program's queries character for character, spacing included, because
// DataTarget turns the whole text into the address under which the answer is served. One blank
// more and the request finds no answer.
const QString CrosswalkSql = QStringLiteral(
    "SELECT qmr_species_nr AS sr, flora_list AS fl, ks_species_nr AS tn, genus_name || ' ' || "
    "species_name AS sn, group_nr AS gn, family_nr AS fi, rank AS ri FROM "
    "quillmere_eu.species_list WHERE flora_list NOT IN (5,27) AND ks_synonym = 0 AND "
    "ks_species_nr > 0");
// The aliases in the queries are the member names in the JSON rows, so an alias cannot change
// without the answers in ServeTaxonomy.
const QString FlorasSql = QStringLiteral(
    "SELECT id, short_name AS sn FROM quillmere_eu.species_floras WHERE id NOT IN (5, 27)");
const QString FamiliesSql =
    QStringLiteral("SELECT ID AS id, scientific_name AS sn FROM quillmere_eu.species_families");
const QString GroupsSql =
    QStringLiteral("SELECT ID AS id, name AS sn, kingdom AS kd FROM quillmere_eu.species_groups");
const QString IndicatorValuesSql = QStringLiteral(
    "SELECT qmrspeciesid AS id, taxon, light, moisture, reaction, nutrients, salinity, "
    "temperature FROM quillmere_eu.species_indicatorvalues_orvek");
const QString IndicatorClassesSql = QStringLiteral(
    "SELECT indicator, value, description FROM quillmere_eu.species_indicatorvalues_classes "
    "ORDER BY 1,2");
// Belongs to UpdateNLSpecieslist; the others are the queries of UpdateQMRSpecieslist.
const QString DutchTaxaSql = QStringLiteral(
    "SELECT a.ks_species_nr, b.scientific_name AS family, c.name AS group, c.kingdom FROM "
    "quillmere_eu.species_list AS a LEFT JOIN quillmere_eu.species_families AS b ON "
    "a.family_nr = b.id LEFT JOIN quillmere_eu.species_groups AS c ON a.group_nr = c.id WHERE "
    "a.flora_list = 2 AND a.ks_synonym = 0");

// Adds a filled database to the companion server: one taxon list with a companion id and one
// without, to show what the update links and what it clears.
class SynchronisationCase : public CompanionCase {
protected:
    void SetUp() override
    {
        // First, because it sets the server address and the connection state that making a
        // database may need.
        CompanionCase::SetUp();
        ScopedDialogs dlg;
        Path = Fx.NewDatabase("Sync.db", false, true);
        TmodDb& db = Fx.Db();
        db.OpenAdmin(true);
        // The update takes its views from this table and fails when the table is empty. The view
        // reads _Qmr_Taxa, which the update itself creates.
        testsupport::Exec(db.DBAdmin, "INSERT INTO QmrViews (sql) VALUES (?)",
                          {"CREATE VIEW v_QmrTaxa AS SELECT qmrSpeciesID, qmrSpeciesName FROM _Qmr_Taxa"});
        db.CloseAdmin();
        ASSERT_TRUE(db.Open(Path));
        // 7 is the flora that the served crosswalk rows name, and it links this list to them; -1
        // leaves the other list without a companion.
        Linked = db.StoreTaxonListRecord("Euro list", "", 7);
        Plain = db.StoreTaxonListRecord("Own list", "", -1);
        // Species 10 has a crosswalk entry with a companion species, 11 is a synonym, and 12 is
        // missing from the crosswalk and is stored with 77 where the others have -1. The second
        // list repeats species number 10, so a match on the number alone, without the list, would
        // show up.
        db.StoreTaxonRecord(Linked, 1, 10, 10, "Carex nigra L.", "", "", "CN", "", false, -1, false, "");
        db.StoreTaxonRecord(Linked, 1, 11, 10, "Carex fusca", "", "", "CF", "", true, -1, false, "");
        db.StoreTaxonRecord(Linked, 5, 12, 12, "Sphagnum palustre", "", "", "SP", "", false, 77, false, "");
        db.StoreTaxonRecord(Plain, 2, 10, 10, "Carex nigra", "", "", "CN", "", false, -1, false, "");
        // Tests begin with a closed file, which they may copy or compare.
        db.Close();
    }
    // Good answers for the seven queries of the update, with a duplicate, nulls and zeros mixed
    // in.
    void ServeTaxonomy()
    {
        // Number 501 comes twice and the first row has to win. Zeros for group, rank and parent
        // mean "none", and a species may come without a name.
        Server.Serve(DataTarget(TaxaSql),
                     R"([{"nr":500,"na":"Carex","fn":"","gn":1,"tr":13,"pa":0},
                         {"nr":501,"na":"Carex nigra","fn":"Carex nigra (L.) Reichard","gn":1,"tr":19,"pa":500},
                         {"nr":501,"na":"Carex nigra dupla","fn":"","gn":1,"tr":19,"pa":500},
                         {"nr":502,"na":null,"fn":"","gn":0,"tr":0,"pa":0}])");
        // "fl" and "tn" together name the local taxon, "sr" the companion species. A zero there
        // means that the companion has no such species.
        Server.Serve(DataTarget(CrosswalkSql),
                     R"([{"sr":501,"fl":7,"tn":10,"sn":"Carex nigra","gn":3,"fi":8,"ri":19},
                         {"sr":0,"fl":7,"tn":11,"sn":"Carex fusca","gn":0,"fi":0,"ri":0}])");
        Server.Serve(DataTarget(FlorasSql), R"([{"id":7,"sn":"Euro"}])");
        Server.Serve(DataTarget(FamiliesSql), R"([{"id":8,"sn":"Cyperaceae"}])");
        Server.Serve(DataTarget(GroupsSql), R"([{"id":3,"sn":"Vascular plant","kd":"Plantae"}])");
        // The served id 9 is no species of the taxa answer; the row is expected under 501, the
        // number of Carex nigra, so that number is not taken from the id. The temperature does not
        // fit into 32 bits. The second row holds only null or "null" and must not be stored.
        Server.Serve(DataTarget(IndicatorValuesSql),
                     R"([{"id":9,"taxon":"Carex nigra aggr.","light":7.5,"moisture":-1,"reaction":null,
                          "nutrients":"4","salinity":"","temperature":12345678901},
                         {"id":9,"taxon":"Carex","light":null,"moisture":"null","reaction":null,
                          "nutrients":null,"salinity":"null","temperature":null}])");
        Server.Serve(DataTarget(IndicatorClassesSql),
                     R"([{"indicator":"L","value":7,"description":"light"}])");
    }
    // Meant for a closed database, when its changes have reached the file.
    QByteArray FileBytes()
    {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QString Path;
    qint64 Linked = 0, Plain = 0;
};

TEST_F(SynchronisationCase, RebuildsTheCompanionTablesAndLinksTheTaxa)
{
    ServeTaxonomy();
    ScopedDialogs dlg;
    TmodDb& db = Fx.Db();
    ASSERT_TRUE(db.Open(Path));
    UpdateQMRSpecieslist(db);
    // The duplicate is named in one warning at the end.
    EXPECT_EQ(dlg->Texts(), QStringList{"Error: Double entry for 'Carex nigra dupla'"});
    // The wait cursor was released as often as it was set.
    EXPECT_EQ(dlg->WaitCursorDepth, 0);
    EXPECT_TRUE(Fx.Main.StatusMessages.contains("Building Quillmere taxonomy..."));
    // The status shows the host of the server address without the port.
    EXPECT_TRUE(Fx.Main.StatusMessages.contains("Retrieving data from 127.0.0.1..."));
    // An empty last message clears the status line when the work is done.
    EXPECT_EQ(Fx.Main.StatusMessages.last(), "");

    // Every request carries its SQL intact.
    const QList<QByteArray> requests = Server.Requests();
    // One request per query. The positions used below depend on the order of the queries: taxa
    // first, indicator values sixth.
    ASSERT_EQ(requests.size(), 7);
    EXPECT_EQ(DecodedSql(requests[0]), TaxaSql);
    EXPECT_EQ(DecodedSql(requests[5]), IndicatorValuesSql);
    // The query is long enough for its Base64 to need more than one line of 76 characters.
    EXPECT_TRUE(requests[0].contains("%0D%0A"));
    EXPECT_FALSE(requests[0].contains('+'));

    TDISQLite3Database& m = db.DBMain;
    // A one-word name gets " species" appended, so "Carex" becomes "Carex species" and a missing
    // name becomes " species". An empty full name takes over the short one. The zeros are stored
    // as NULL.
    EXPECT_EQ(Rows(m, "SELECT * FROM _Qmr_Taxa ORDER BY 1"),
              (QStringList{"500|Carex species|Carex species|1|13|NULL|1",
                           "501|Carex nigra|Carex nigra (L.) Reichard|1|19|500|1",
                           "502| species| species|NULL|NULL|NULL|1"}));
    // Zeros become NULL here as well. The group 3 of species 10 is the one that its taxon takes
    // over below, not the group 1 of the taxa answer.
    EXPECT_EQ(Rows(m, "SELECT * FROM _Qmr_TaxaCrosswalk ORDER BY KS2SpeciesID"),
              (QStringList{"501|7|10|Carex nigra|3|8|19", "NULL|7|11|Carex fusca|NULL|NULL|NULL"}));
    EXPECT_EQ(Rows(m, "SELECT * FROM _Qmr_TaxonGroups"), QStringList{"3|Vascular plant|Plantae"});
    // Six "null" values give no row; -1, null and "" are NULL; numbers keep their digits.
    EXPECT_EQ(Rows(m, "SELECT qmrSpeciesID, Taxon, L, M, R, N, S, printf('%d', T) FROM "
                      "_Qmr_IndicatorValues"),
              QStringList{"501|Carex nigra aggr.|7.5|NULL|NULL|4|NULL|12345678901"});
    EXPECT_EQ(Rows(m, "SELECT * FROM _Qmr_IndicatorClasses"), QStringList{"L|7|light"});
    EXPECT_TRUE(db.TableExists("_Qmr_Floras"));
    // Counting through the view shows that the SQL from the administration database was run here
    // and that the view fits the new table.
    EXPECT_EQ(testsupport::Count(m, "SELECT COUNT(*) FROM v_QmrTaxa"), 3);

    // The linked taxon takes the companion id, group and spelling; a synonym, a taxon the
    // crosswalk lacks and the taxa of a list without companion id lose their companion id
    // and keep their group.
    EXPECT_EQ(Rows(m, "SELECT TaxonListID, KS2SpeciesID, ScientificName, TaxonGroupID, QmrSpeciesID "
                      "FROM Taxa WHERE ID > 0 ORDER BY TaxonListID, KS2SpeciesID"),
              (QStringList{QString("%1|10|Carex nigra|3|501").arg(Linked),
                           QString("%1|11|Carex fusca|1|NULL").arg(Linked),
                           QString("%1|12|Sphagnum palustre|5|NULL").arg(Linked),
                           QString("%1|10|Carex nigra|2|NULL").arg(Plain)}));
    // The update's temporary table in the attached database "mem" is gone, so the next run can
    // create it again.
    EXPECT_EQ(testsupport::Count(m, "SELECT COUNT(*) FROM mem.sqlite_master WHERE name = 'temp'"), 0);
    db.Close();
}

// A failing step rolls the whole update back: the file is byte for byte as it was.
TEST_F(SynchronisationCase, AFailingStepLeavesTheDatabaseAsItWas)
{
    struct Case {
        QString Sql;
        QByteArray Body;  // empty: status 500
        QString Reason;   // empty: not checked
    };
    // The failures come at different points of the update; the indicator classes are the last
    // request, when the other answers are already in. A repeated flora id stops the update,
    // whereas a repeated taxon only gives a warning. Cases without a reason check just the first
    // line of the message.
    const Case cases[] = {
        {GroupsSql, {}, {}},
        {CrosswalkSql, "not json", "The answer of the server is not valid JSON (illegal value at offset 1)"},
        {IndicatorClassesSql, R"([{"indicator":"L","value":7}])",
         "Member 'description' is missing in row 1 of the answer"},
        {FlorasSql, R"([{"id":7,"sn":"Euro"},{"id":7,"sn":"Again"}])", {}},
        {TaxaSql, QByteArray(100000, '[') + QByteArray(100000, ']'), {}},
    };
    // The same file opened and closed without an update is the control.
    TmodDb& db = Fx.Db();
    // A copy of the closed file, from which every case starts anew.
    const QString original = Path + ".original";
    ASSERT_TRUE(QFile::copy(Path, original));
    // Opening and closing could change the file by itself, so the comparison uses the bytes after
    // one such round and not those of the copy.
    ASSERT_TRUE(db.Open(Path));
    db.Close();
    const QByteArray before = FileBytes();
    for (const Case& c : cases) {
        ScopedDialogs dlg;
        ServeTaxonomy();
        if (c.Body.isEmpty())
            Server.ServeStatus(DataTarget(c.Sql), 500, "Internal error");
        else
            Server.Serve(DataTarget(c.Sql), c.Body);
        // QFile::copy does not overwrite an existing file, so the old one has to go first.
        QFile::remove(Path);
        ASSERT_TRUE(QFile::copy(original, Path));
        ASSERT_TRUE(db.Open(Path));
        UpdateQMRSpecieslist(db);
        // Closed before the comparison, so that the file is read in its final state.
        db.Close();
        ASSERT_EQ(dlg->Messages.size(), 1) << c.Sql.toStdString();
        EXPECT_TRUE(dlg->Messages[0].Text.startsWith("Update has failed.\n"))
            << dlg->Messages[0].Text.toStdString();
        if (!c.Reason.isEmpty()) {
            EXPECT_EQ(dlg->Messages[0].Text, "Update has failed.\n" + c.Reason);
        }
        EXPECT_EQ(dlg->WaitCursorDepth, 0);
        // Compared inside EXPECT_TRUE, so that a failure prints the query and not the content of
        // two database files.
        EXPECT_TRUE(FileBytes() == before) << c.Sql.toStdString();
    }
}

TEST_F(SynchronisationCase, OfflineChangesNothing)
{
    ServeTaxonomy();
    Fx.Main.Internet = false;
    ScopedDialogs dlg;
    TmodDb& db = Fx.Db();
    ASSERT_TRUE(db.Open(Path));
    UpdateQMRSpecieslist(db);
    // The Dutch update makes the same check by itself, hence the second identical message below.
    UpdateNLSpecieslist(db);
    EXPECT_EQ(dlg->Texts(), (QStringList{"Not connected to the internet; operation aborted",
                                         "Not connected to the internet; operation aborted"}));
    EXPECT_TRUE(Server.Requests().isEmpty());
    // The tables are created only after the connection test, so an aborted run leaves no empty
    // ones behind.
    EXPECT_FALSE(db.TableExists("_Qmr_Taxa"));
    db.Close();
}

TEST_F(SynchronisationCase, WithoutCompanionViewsTheUpdateFails)
{
    ServeTaxonomy();
    TmodDb& db = Fx.Db();
    db.OpenAdmin(true);
    // Removes the view that SetUp stored and leaves the table itself in place but empty.
    db.DBAdmin.Execute("DELETE FROM QmrViews");
    db.CloseAdmin();
    ScopedDialogs dlg;
    ASSERT_TRUE(db.Open(Path));
    UpdateQMRSpecieslist(db);
    EXPECT_EQ(dlg->Texts(), QStringList{"Update has failed.\nThe administration database holds no "
                                        "companion views (QmrViews)"});
    // The failure may leave no companion table behind, although the server would have answered
    // every query.
    EXPECT_FALSE(db.TableExists("_Qmr_Taxa"));
    db.Close();
}

TEST_F(CompanionCase, DutchTaxonomyUpdate)
{
    ScopedDialogs dlg;
    // Made offline, so no catalogue answers have to be served; the connection is switched on again
    // for the update itself.
    Fx.Main.Internet = false;
    const QString path = Fx.NewDatabase("NL.db", true, true);
    Fx.Main.Internet = true;
    // Drops the warning about the missing catalogues, so that the checks below see only messages
    // of the update.
    dlg->Messages.clear();
    // The second species number is text but still a number, and it is accepted. Null and empty
    // texts both become NULL.
    Server.Serve(DataTarget(DutchTaxaSql),
                 R"([{"ks_species_nr":100,"family":"Cyperaceae","group":"Vaatplanten","kingdom":"Plantae"},
                     {"ks_species_nr":"101","family":null,"group":"","kingdom":"Plantae"}])");
    TmodDb& db = Fx.Db();
    ASSERT_TRUE(db.Open(path));
    UpdateNLSpecieslist(db);
    EXPECT_TRUE(dlg->Texts().isEmpty()) << dlg->Texts().join('\n').toStdString();
    // The table has four columns here, while UpdateQMRSpecieslist builds one of seven under the
    // same name. Code that reads it must know which of the two updates ran.
    EXPECT_EQ(Rows(db.DBMain, "SELECT * FROM _Qmr_Taxa ORDER BY 1"),
              (QStringList{"100|Cyperaceae|Vaatplanten|Plantae", "101|NULL|NULL|Plantae"}));

    // A species number that is not a number rolls back; only the maintainer is told.
    Server.Serve(DataTarget(DutchTaxaSql),
                 R"([{"ks_species_nr":"x1","family":"","group":"","kingdom":""}])");
    UpdateNLSpecieslist(db);
    EXPECT_TRUE(dlg->Texts().isEmpty());
    Fx.Main.Developer = true;
    UpdateNLSpecieslist(db);
    EXPECT_EQ(dlg->Texts(), QStringList{"Update from server failed.\nInvalid species number 'x1'"});
    // The two rows of the first update are still there after two failed ones: the old content is
    // lost only when the new content is complete.
    EXPECT_EQ(testsupport::Count(db.DBMain, "SELECT COUNT(*) FROM _Qmr_Taxa"), 2);
    db.Close();
}

// Reduces the sample data to one taxon with a companion match, then checks every exported line
// against that.
TEST(SPlotFile, TaxaInUseWithTheirCompanionMatchesWithoutQuotes)
{
    DatabaseFixture fx;
    const QString path = fx.NewDatabase("splot.db", false);
    ASSERT_TRUE(fx.Db().Open(path));
    TDISQLite3Database& db = fx.Db().DBMain;
    // The sample database may or may not have this table; it is created if needed and then
    // emptied, so that species 77 is its only row.
    db.Execute("CREATE TABLE IF NOT EXISTS _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL, qmrSpeciesName "
               "TEXT, qmrSpeciesFullName TEXT, taxonGroupID INTEGER, taxonRankID INTEGER, parentID "
               "INTEGER, used INTEGER, PRIMARY KEY (qmrSpeciesID))");
    db.Execute("DELETE FROM _Qmr_Taxa");
    // The export leaves out synoptic plot observations, so none may be marked for the first run.
    db.Execute("UPDATE PlotObservations SET Synoptic = 0");
    // Without this, matches from the sample data would add to the single one set up below.
    db.Execute("UPDATE Taxa SET QmrSpeciesID = NULL");
    // The taxon must occur in an observation, otherwise the export would not list it.
    const QVariantList used = testsupport::Row(
        db, "SELECT t.ID, t.TaxonListID FROM SpeciesObservations so JOIN Taxa t ON t.ID = "
            "so.TaxonID ORDER BY t.ID LIMIT 1");
    ASSERT_EQ(used.size(), 2) << "the sample database has species observations";
    const int taxon = used[0].toInt();
    // Two apostrophes inside an SQL text stand for one, so the stored name is Carex d'Urvillei.
    testsupport::Exec(db, "UPDATE Taxa SET ScientificName = 'Carex d''Urvillei', QmrSpeciesID = 77 "
                          "WHERE ID = ?", {taxon});
    testsupport::Exec(db, "UPDATE TaxonLists SET Name = 'Flora''s list' WHERE ID = ?", {used[1]});
    // Spelled with a small "u", so that the original and the matched name can be told apart in the
    // export.
    db.Execute("INSERT INTO _Qmr_Taxa (qmrSpeciesID, qmrSpeciesName) VALUES (77, 'Carex "
               "d''urvillei')");
    // The export writes one line per taxon in use, however many observations it has.
    const qint64 taxa = testsupport::Count(
        db, "SELECT count(DISTINCT so.TaxonID) FROM SpeciesObservations so JOIN PlotObservations "
            "po ON po.ID = so.PlotObservationID");

    testsupport::TempFolder tmp;
    const QString file = tmp.File("splot.csv");
    ExportToSPlot(fx.Db(), file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file ends with a line break; skipping empty parts drops the empty piece behind it.
    const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), taxa + 1);
    EXPECT_EQ(lines[0], "qmrSpeciesID,KS2SpeciesID,TaxonListID,Taxonomy,Reridure name (original),"
                        "Quillmere name (matched),Stratum,Frequency,Mean cover");
    int matched = 0, unmatched = 0;
    for (const QString& line : lines.mid(1)) {
        EXPECT_FALSE(line.contains('\'')) << line.toStdString();
        // A plain split works as long as no field contains a comma; the check for nine fields
        // would catch one that does.
        const QStringList v = line.split(',');
        ASSERT_EQ(v.size(), 9) << line.toStdString();
        // Recognised by the changed name, from which the export has removed the apostrophe.
        if (v[4] == "Carex dUrvillei") {
            ++matched;
            EXPECT_EQ(v[0], "77");
            EXPECT_EQ(v[3], "Floras list");
            EXPECT_EQ(v[5], "Carex durvillei");
        } else {
            ++unmatched;
            EXPECT_EQ(v[0], "");
            EXPECT_EQ(v[5], "");
        }
        // Listed taxa come from observations, so a frequency of zero would mean a taxon that is
        // not in use.
        EXPECT_GT(v[7].toInt(), 0);
    }
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(unmatched, taxa - 1);

    // Only synoptic plot observations: an empty file, without the header line.
    db.Execute("UPDATE PlotObservations SET Synoptic = 1");
    // Writes to the same path again, so the size of zero also shows that the earlier content was
    // replaced.
    ExportToSPlot(fx.Db(), file);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

}  // namespace
