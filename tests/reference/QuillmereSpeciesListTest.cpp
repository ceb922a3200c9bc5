// The central species-list module: rank codes from names, and its writes to a local
// PostgreSQL server holding a central species list.
#include <gtest/gtest.h>

#include "core/DbModule.h"
#include "reference/QuillmereSpeciesListModule.h"
#include "support/Fixtures.h"
#include "support/LocalPostgres.h"
#include "support/ScriptedDialogs.h"

using testsupport::LocalPostgres;

namespace {

TEST(QuillmereRank, RulesInTheirOrder)
{
    struct Case {
        const char* Genus;
        const char* Species;
        int Rank;
    };
    const Case cases[] = {
        {"Carex ", "species ", 13},          {"Carex ", "nigra subsp. juncea ", 20},
        {"Carex ", "nigra ssp. juncea ", 20}, {"Carex ", "nigra s. juncea ", 20},
        {"Salix ", "alba x fragilis ", 31},  {"Salix ", "alba x fragilis s. x ", 32},
        {"Rubus ", "subser. Glandulosi ", 18}, {"Rubus ", "ser. Glandulosi ", 17},
        {"Rosaceae ", "nigra ", 9},           {"Carex ", "nigra ", 19},
        {"x ", "Festulolium ", 25},           {"x-Triticosecale ", "nigra ", 25},
        {"Carex ", "x nigra ", 31},           {"Rubus ", "fruticosus agg. ", 38},
        {"Rosa ", "canina var. dumalis ", 21}, {"Rosa ", "canina f. alba ", 23},
        {"Rubus ", "subg. Rubus sect. Rubus ", 15},        {"Rubus ", "subg. Idaeobatus ", 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TmodQuillmereSpeciesList::Rank(c.Genus, c.Species), c.Rank)
            << c.Genus << "|" << c.Species;
}

class CentralListTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        LocalPostgres::Options options;
        options.Setup = {
            "CREATE SCHEMA quillmere_eu AUTHORIZATION rrtester",
            "CREATE TABLE quillmere_eu.species_list (qmr_species_nr integer DEFAULT 0, rank "
            "integer, genus_name text, species_name text, family_nr integer DEFAULT 0, group_nr "
            "integer DEFAULT 0, flora_list integer, ks_species_nr integer, type_record integer "
            "DEFAULT 0, ks_synonym integer DEFAULT 0, full_name text, qmr_synonym_nr integer "
            "DEFAULT 0, UNIQUE (flora_list, ks_species_nr, ks_synonym))",
            "GRANT ALL ON quillmere_eu.species_list TO rrtester",
        };
        Server = new LocalPostgres(options);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!Server->Started())
            GTEST_SKIP() << "The local PostgreSQL server cannot start: "
                         << Server->SkipReason().toStdString();
        ASSERT_TRUE(Server->SetupError().isEmpty()) << Server->SetupError().toStdString();
        Server->ExecAsSuperuser("DELETE FROM quillmere_eu.species_list");
    }
    QStringList Rows(TmodQuillmereSpeciesList& central, const QString& sql)
    {
        QStringList out;
        for (const QVariantList& row : central.GetDataset(sql).Rows) {
            QStringList cells;
            for (const QVariant& v : row) cells << (v.isNull() ? "NULL" : v.toString());
            out << cells.join('|');
        }
        return out;
    }
    static LocalPostgres* Server;
};

LocalPostgres* CentralListTest::Server = nullptr;

TEST_F(CentralListTest, MissingTaxaOfALinkedListAreAddedWithTheirGenusNumbers)
{
    Server->ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (qmr_species_nr, rank, genus_name, species_name, "
        "family_nr, group_nr, flora_list, ks_species_nr, full_name) VALUES (700, 19, 'Carex', "
        "'nigra', 0, 1, 3, 10, 'Carex nigra (L.) Reichard'), (701, 19, 'Carex', 'acuta', 42, 0, "
        "9, 99, ''), (702, 20, 'Carex', 'nigra s. juncea', 0, 1, 9, 98, '')");
    testsupport::ScopedDialogs dlg;
    testsupport::DatabaseFixture fx;
    const QString path = fx.NewDatabase("Central.db", false, true);
    TmodDb& db = fx.Db();
    ASSERT_TRUE(db.Open(path));
    const int list = int(db.StoreTaxonListRecord("Euro list", "", 3));
    db.StoreTaxonRecord(list, 1, 10, 10, "Carex nigra", "", "", "", "", false, -1, false, "");
    db.StoreTaxonRecord(list, 1, 11, 11, "Carex nigra subsp. juncea", "", "", "", "", false, -1, false, "");
    db.StoreTaxonRecord(list, 1, 12, 12, "Carex o'brienii", "", "O'Brien", "", "", false, -1, false, "");
    db.StoreTaxonRecord(list, 1, 13, 10, "Carex fusca", "", "", "", "", true, -1, false, "");

    TmodQuillmereSpeciesList central(Server->Params());
    int asked = -1;
    const int added = quillmere::AddMissingTaxa(db, central, list, [&](int n) {
        asked = n;
        return true;
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(added, 2);
    // The quote in a name is bound and stored as typed; the subspecies takes the number of the
    // row spelled alike, group and family those of its genus.
    EXPECT_EQ(Rows(central, "SELECT qmr_species_nr, rank, genus_name, species_name, family_nr, "
                            "group_nr, flora_list, ks_species_nr, full_name FROM species_list "
                            "WHERE flora_list = 3 ORDER BY ks_species_nr"),
              (QStringList{"700|19|Carex|nigra|0|1|3|10|Carex nigra (L.) Reichard",
                           "702|20|Carex|nigra s. juncea|42|1|3|11|",
                           "0|19|Carex|o'brienii|42|1|3|12|O'Brien"}));

    // A second run finds nothing to add and asks nothing.
    asked = -1;
    EXPECT_EQ(quillmere::AddMissingTaxa(db, central, list, [&](int n) { asked = n; return true; }), 0);
    EXPECT_EQ(asked, -1);

    // A list without companion id is refused.
    const int plain = int(db.StoreTaxonListRecord("Own list", "", -1));
    try {
        quillmere::AddMissingTaxa(db, central, plain, [](int) { return true; });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Species list not linked to Quillmere taxon list");
    }
    db.Close();
}

TEST_F(CentralListTest, FamilyAndCompanionNumbersArePropagated)
{
    Server->ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (qmr_species_nr, rank, genus_name, species_name, "
        "family_nr, flora_list, ks_species_nr) VALUES "
        "(10, 19, 'Abies', 'alba', 5, 3, 1), (11, 19, 'Abies', 'nordmanniana', 0, 3, 2), "
        "(12, 19, 'Abies', 'grandis', 7, 4, 3), (0, 19, 'Abies', 'alba', 0, 51, 4), "
        "(0, 19, 'Abies', 'cephalonica', 0, 51, 5), (13, 9, 'Pinaceae', '', 0, 3, 6)");
    TmodQuillmereSpeciesList central(Server->Params());
    EXPECT_EQ(central.UpdateFamilyNrs(), 3);
    EXPECT_EQ(central.UpdateQmrNrs(), 1);
    EXPECT_EQ(Rows(central, "SELECT flora_list, ks_species_nr, qmr_species_nr, family_nr FROM "
                            "species_list ORDER BY ks_species_nr"),
              (QStringList{"3|1|10|5", "3|2|11|7", "4|3|12|7", "51|4|10|7", "51|5|0|7",
                           "3|6|13|0"}));
}

}  // namespace
