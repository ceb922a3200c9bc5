// The companion-taxonomy commands of the main window, run through its actions against a local
// HTTP server standing in for the companion server: the taxon cross-link update and the
// taxonomy download of the taxon-lists window.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dialogs/Forms/SelectFromListForm.h"
#include "reference/Forms/ManageTaxonListsForm.h"
#include "support/LocalHttpServer.h"
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

// Builds the exact request target under which the fixture's server must register a query. The SQL
// is turned into base64, cut into lines of 76 characters joined by an encoded CR LF, and appended
// to the page address. A query of 60 bytes gives 80 characters, so one full line, a break and a
// last line of 4. A reply registered for SQL that differs by even one space gets another target,
// so the odd spacing in the queries below matters.
QByteArray DataTarget(const QString& sql)
{
    const QByteArray base64 = sql.toUtf8().toBase64();
    QByteArray text;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i) text += "%0D%0A";
        QByteArray line = base64.mid(i, 76);
        // Escaping comes after the cut, so the 76 counts base64 characters and not the longer
        // escaped text. These three are the only base64 characters that need escaping in a query
        // string.
        line.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D");
        text += line;
    }
    return "/reridure/.net/getdataeu.aspx?sql=" + text;
}

// Points the program's server address at the local server and gives each test its own settings
// file. The server is a member, so it exists before SetUp asks it for its address.
class CompanionCommandsTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
        Set("ServerBaseUrl", Server.Url("/"));
        // These two overrides are global state that outlives the test object, so TearDown must
        // clear both. The settings path is the one ShowOnlineWithAlps hands to the window.
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
    }
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
    // Opens the main window on the Alps database with a connection probe that reports being
    // online, whatever the state of the machine. The offline test uses the plain Show instead.
    std::unique_ptr<TformMain> ShowOnlineWithAlps()
    {
        TformMain::TStartup startup;
        startup.Arguments = {"nocheckforupdate"};
        startup.SettingsFile = Tmp.File("settings.ini");
        startup.ApplicationFolder = Tmp.MakeDir("app");
        startup.FileVersion = "2.5.1.0";
        startup.ConnectionProbe = [] { return true; };
        auto window = std::make_unique<TformMain>(startup);
        window->show();
        Tree = window->findChild<TIndexTree*>("VTIndex");
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns the window.
        EXPECT_TRUE(window->Db().IsOpen());
        return window;
    }

    testsupport::LocalHttpServer Server;
};

// Runs the update with one species and one cross-link served, then checks that both the matching
// taxon and the companion view reflect them.
TEST_F(CompanionCommandsTest, UpdateTaxonCrossLinksRebuildsTheCompanionTables)
{
    // Maps the first taxon list to companion list 7, the "fl" value of the cross-link reply
    // further down. Without this mapping the reply would concern no list of the database.
    ExecIn("Alps", "UPDATE TaxonLists SET QmrTaxonlistID = 7 WHERE ID = (SELECT MIN(ID) FROM "
                   "TaxonLists)");
    auto window = ShowOnlineWithAlps();
    TmodDb& db = window->Db();
    const int list = int(testsupport::Count(db.DBMain, "SELECT MIN(ID) FROM TaxonLists"));
    // Picks an accepted taxon with a species number of its own. That number becomes "tn" in the
    // cross-link reply, so the test does not depend on particular numbers in the sample.
    const QVariantList taxon = testsupport::Row(
        db.DBMain, "SELECT ID, KS2SpeciesID FROM Taxa WHERE TaxonListID = ? AND IsSynonym = 0 "
                   "AND KS2SpeciesID > 0 ORDER BY ID LIMIT 1",
        {list});
    ASSERT_EQ(taxon.size(), 2);
    // Leaves a single view definition in the admin database. The count on v_Qmr at the end
    // succeeds only if the update has run this statement against a filled _Qmr_Taxa.
    db.OpenAdmin(true);
    db.DBAdmin.Execute("DELETE FROM QmrViews");
    db.DBAdmin.Execute("INSERT INTO QmrViews VALUES ('CREATE VIEW v_Qmr AS SELECT * FROM _Qmr_Taxa')");
    db.CloseAdmin();

    Server.Serve(DataTarget("SELECT qmr_species_nr AS nr, name AS na, full_name AS fn, group_nr "
                            "AS gn, rank AS tr, parent AS pa FROM quillmere_eu.species_list WHERE "
                            "flora_list NOT IN (5,27) AND qmr_species_nr > 0 AND ks_synonym= 0 AND "
                            "ABS(type_record) = 1 ORDER BY 2"),
                 R"([{"nr":900,"na":"Festuca rubra","fn":"Festuca rubra L.","gn":1,"tr":19,"pa":0}])");
    Server.Serve(DataTarget("SELECT qmr_species_nr AS sr, flora_list AS fl, ks_species_nr AS tn, "
                            "genus_name || ' ' || species_name AS sn, group_nr AS gn, family_nr AS "
                            "fi, rank AS ri FROM quillmere_eu.species_list WHERE flora_list NOT IN "
                            "(5,27) AND ks_synonym = 0 AND ks_species_nr > 0"),
                 QString(R"([{"sr":900,"fl":7,"tn":%1,"sn":"Festuca rubra","gn":1,"fi":0,"ri":19}])")
                     .arg(taxon[1].toInt())
                     .toUtf8());
    // The remaining five queries get empty arrays, which the update must accept without a message.
    // With the two above they make up the 7 requests expected below.
    for (const char* sql :
         {"SELECT id, short_name AS sn FROM quillmere_eu.species_floras WHERE id NOT IN (5, 27)",
          "SELECT ID AS id, scientific_name AS sn FROM quillmere_eu.species_families",
          "SELECT ID AS id, name AS sn, kingdom AS kd FROM quillmere_eu.species_groups",
          "SELECT qmrspeciesid AS id, taxon, light, moisture, reaction, nutrients, salinity, "
          "temperature FROM quillmere_eu.species_indicatorvalues_orvek",
          "SELECT indicator, value, description FROM "
          "quillmere_eu.species_indicatorvalues_classes ORDER BY 1,2"})
        Server.Serve(DataTarget(sql), "[]");

    window->UpdateActions();
    QAction* action = window->Action("actManageUpdateQMRSpecieslist");
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join('\n').toStdString();
    EXPECT_EQ(Server.Requests().size(), 7);
    // The taxon now carries number 900 from "sr", found through list 7 and its own species number.
    EXPECT_EQ(testsupport::Rows(db.DBMain, "SELECT ScientificName, QmrSpeciesID FROM Taxa WHERE ID = ?",
                                {taxon[0]}),
              (QList<QVariantList>{{"Festuca rubra", 900}}));
    EXPECT_EQ(testsupport::Count(db.DBMain, "SELECT COUNT(*) FROM v_Qmr"), 1);
    EXPECT_TRUE(db.IsEVADb());

    // Removes the view definition again, so it does not stay behind in the admin database.
    db.OpenAdmin(true);
    db.DBAdmin.Execute("DELETE FROM QmrViews");
    db.CloseAdmin();
}

// Downloads the same taxonomy twice through two nested modal windows and checks that the second
// run adds nothing.
TEST_F(CompanionCommandsTest, ImportQuillmereTaxonomyFromTheTaxonListsWindow)
{
    Server.Serve(DataTarget("SELECT id, short_name, description FROM quillmere_eu.species_floras"),
                 R"([{"id":3,"short_name":"Flora Alpina","description":"Alps 2004"},
                     {"id":123,"short_name":"Big list","description":"x"}])");
    // The list number in this query comes from the entry picked in the dialog, so the reply is
    // found only if row 1 leads to id 123. The middle record has a species number that is not
    // numeric and must be left out.
    Server.Serve(DataTarget("SELECT qmr_species_nr, ks_species_nr, genus_name, species_name, "
                            "full_name, group_nr, ks_synonym FROM quillmere_eu.species_list WHERE "
                            "flora_list=123 and ks_synonym=0"),
                 R"([{"qmr_species_nr":77,"ks_species_nr":5,"genus_name":"Abies","species_name":"alba",
                      "full_name":"Abies alba Mill.","group_nr":null,"ks_synonym":0},
                     {"qmr_species_nr":78,"ks_species_nr":"x","genus_name":"Bad","species_name":"row",
                      "full_name":"","group_nr":1,"ks_synonym":0},
                     {"qmr_species_nr":79,"ks_species_nr":6,"genus_name":"Abies","species_name":"nordmanniana",
                      "full_name":"","group_nr":1,"ks_synonym":0}])");
    auto window = ShowOnlineWithAlps();
    QStringList offered;
    for (int round = 0; round < 2; ++round) {
        WhenModal<TformManageTaxonLists>([&](TformManageTaxonLists& form) {
            // Registered before the import is triggered, since the trigger does not return until
            // the selection window has closed.
            WhenModal<TformSelectFromList>([&](TformSelectFromList& pick) {
                offered.clear();
                for (int i = 0; i < pick.lstList->count(); ++i) offered << pick.lstList->item(i)->text();
                pick.lstList->setCurrentRow(1);
                pick.actSelect->trigger();
            });
            ASSERT_TRUE(form.actImportQuillmere->isEnabled());
            form.actImportQuillmere->trigger();
            form.close();
        });
        window->Action("actManageTaxonlists")->trigger();
    }
    // Ids are padded to two digits, so 3 shows as "03" while 123 stays as it is.
    EXPECT_EQ(offered, (QStringList{"03 - Flora Alpina [Alps 2004]", "123 - Big list [x]"}));
    EXPECT_EQ(Dlg->Texts(), (QStringList{"Ready", "Ready"}));
    // Twice the same taxonomy: one list, no duplicate taxa; a group "null" is stored as 0.
    TmodDb& db = window->Db();
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(testsupport::Rows(db.DBMain, "SELECT Name, Metadata, QmrTaxonlistID FROM TaxonLists "
                                           "WHERE Name = 'Big list'"),
              (QList<QVariantList>{{"Big list", "x", 123}}));
    // Only species 5 and 6 remain. An empty full name leaves the author NULL, shown here as "-",
    // and the letter code joins four letters of the genus to three of the species: Abies alba
    // gives ABIEALB.
    EXPECT_EQ(testsupport::Rows(db.DBMain,
                                "SELECT t.KS2SpeciesID, t.ScientificName, IFNULL(t.Author, '-'), t.TaxonGroupID, "
                                "t.QmrSpeciesID, t.Lettercode FROM Taxa t JOIN TaxonLists l ON "
                                "l.ID = t.TaxonListID WHERE l.Name = 'Big list' ORDER BY 1"),
              (QList<QVariantList>{{5, "Abies alba", "Abies alba Mill.", 0, 77, "ABIEALB"},
                                   {6, "Abies nordmanniana", "-", 1, 79, "ABIENOR"}}));
}

// Without a connection the import must stop at its message, before any request reaches the server.
TEST_F(CompanionCommandsTest, ImportQuillmereTaxonomyOfflineSaysSo)
{
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    WhenModal<TformManageTaxonLists>([&](TformManageTaxonLists& form) {
        form.actImportQuillmere->trigger();
        form.close();
    });
    window->Action("actManageTaxonlists")->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Not connect to internet"});
    EXPECT_TRUE(Server.Requests().isEmpty());
}

}  // namespace
