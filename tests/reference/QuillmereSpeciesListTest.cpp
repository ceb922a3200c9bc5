// The central species-list module: rank codes from names, and its writes to a local
// PostgreSQL server holding a central species list.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/DbModule.h"
#include "platform/dbf/Table.h"
#include "platform/ui/SqlTableModel.h"
#include "reference/Forms/ManageQuillmereSpecieslistForm.h"
#include "reference/Forms/ManageTaxonListsForm.h"
#include "reference/QuillmereSpeciesListModule.h"
#include "support/Fixtures.h"
#include "support/PostgresCheck.h"
#include "support/ScriptedDialogs.h"

using testsupport::LocalPostgres;

namespace {

// Several rules can fit one name, so the order in which Rank tries them decides. "subg. Rubus
// sect. Rubus" fits the rule for subg. (14) but gives 15 through sect., and "subser." contains
// "ser." yet gives 18, not 17.
TEST(QuillmereRank, RulesInTheirOrder)
{
    struct Case {
        const char* Genus;
        const char* Species;
        int Rank;
    };
    // Both parts end in a blank, also where they are a single word. The spellings subsp., ssp. and
    // s. all give 20. A hybrid sign before the genus gives 25 and one in the species part 31,
    // which becomes 32 when "s." occurs as well. A name without any mark, such as Carex nigra,
    // falls through to 19.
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
    // The checks are not fatal, so one run reports every pair that fails, each with its two name
    // parts.
    for (const Case& c : cases)
        EXPECT_EQ(TmodQuillmereSpeciesList::Rank(c.Genus, c.Species), c.Rank)
            << c.Genus << "|" << c.Species;
}

// One PostgreSQL server serves all tests of a suite, since starting one is slow. The tests are
// kept apart by emptying species_list before each; the look-up tables keep the rows given at the
// start. A derived fixture is a suite of its own for googletest and gets its own server through
// the same static functions.
class CentralListTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        LocalPostgres::Options options;
        // The statements run in this order: schema, tables, look-up rows, and the grant last,
        // because it reaches only tables that exist already. The UNIQUE constraint on flora,
        // number and synonym flag makes the server refuse a doubled record, which the legacy
        // import test relies on.
        options.Setup = {
            "CREATE SCHEMA quillmere_eu AUTHORIZATION rrtester",
            "CREATE TABLE quillmere_eu.species_list (qmr_species_nr integer DEFAULT 0, rank "
            "integer, genus_name text, species_name text, family_nr integer DEFAULT 0, group_nr "
            "integer DEFAULT 0, flora_list integer, ks_species_nr integer, type_record integer "
            "DEFAULT 0, ks_synonym integer DEFAULT 0, full_name text, qmr_synonym_nr integer "
            "DEFAULT 0, parent integer, name text, authority text, source text, remarks text, "
            "changed_by text, changed_on timestamp, UNIQUE (flora_list, ks_species_nr, "
            "ks_synonym))",
            "CREATE TABLE quillmere_eu.species_taxon_ranks (id integer, description text)",
            "CREATE TABLE quillmere_eu.species_families (id integer, scientific_name text)",
            "CREATE TABLE quillmere_eu.species_groups (id integer, name text, kingdom text)",
            "CREATE TABLE quillmere_eu.species_floras (id integer, short_name text, "
            "Reridure_name text)",
            "INSERT INTO quillmere_eu.species_taxon_ranks VALUES (13, 'Genus'), (19, 'Species')",
            "INSERT INTO quillmere_eu.species_families VALUES (42, 'Cyperaceae')",
            "INSERT INTO quillmere_eu.species_groups VALUES (1, 'Vascular plant', 'Plantae')",
            "INSERT INTO quillmere_eu.species_floras VALUES (3, 'NL', 'Heukels'), "
            "(51, 'UK', 'Britain_UKSI')",
            "GRANT ALL ON ALL TABLES IN SCHEMA quillmere_eu TO rrtester",
        };
        Server = new LocalPostgres(options);
    }
    // The pointer owns the server. It is set back to null so that the next suite, which uses the
    // same static member, starts clean.
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

protected:
    void SetUp() override
    {
        testsupport::RequireServer(*Server);
        // A skip or a fatal failure inside RequireServer returns from that function only. Without
        // this line the next statement would talk to a server that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        Server->ExecAsSuperuser("DELETE FROM quillmere_eu.species_list");
    }
    // Turns each row into one string with the cells joined by "|". NULL is spelled out, so it can
    // be told apart from an empty text.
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

// "Update QMR taxon db" of the taxon-lists window in the maintainer mode, over a fixture
// database whose lists the tests fill.
class TaxonListUpdateTest : public CentralListTest {
protected:
    void SetUp() override
    {
        CentralListTest::SetUp();
        // The return in the base SetUp leaves only the base, so the state is tested again before a
        // database is opened.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(Fx.Db().Open(Fx.NewDatabase("Central.db", false, true)));
        Fx.Main.Developer = true;
        Fx.Main.Internet = true;
    }
    // googletest runs this after a skipped or failed SetUp as well, when the database may not have
    // been opened.
    void TearDown() override { Fx.Db().Close(); }
    // The window, shown, with the taxa of the list loaded; progress values are recorded.
    std::unique_ptr<TformManageTaxonLists> LoadedWindow(int list)
    {
        auto form = std::make_unique<TformManageTaxonLists>(Fx.Main);
        // The unique_ptr owns the window. If close() deleted it too, it would be destroyed twice.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // Makes the window work with the test server: the update gets its module from this
        // function.
        form->SpeciesListModule = [this] {
            return std::make_unique<TmodQuillmereSpeciesList>(Server->Params());
        };
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        const int id = form->ClientDataSet1->FieldIndex("ID");
        // The list is found by its ID, not by a fixed row. If it is missing, the current row stays
        // where it was and the check of TaxonListID after the load fails.
        for (int r = 0; r < form->ClientDataSet1->RecordCount(); ++r)
            if (form->ClientDataSet1->Value(r, id).toInt() == list)
                form->ClientDataSet1->SetCurrentRow(r);
        form->btnLoadTaxa->click();
        EXPECT_EQ(form->TaxonListID(), list);
        // Connected after the load, so that Progress holds only the steps of the update itself.
        QObject::connect(form->ProgressBar, &QProgressBar::valueChanged,
                         [this](int value) { Progress << value; });
        return form;
    }
    testsupport::ScopedDialogs Dlg;
    testsupport::DatabaseFixture Fx;
    QList<int> Progress;
};

TEST_F(TaxonListUpdateTest, LoadedAcceptedTaxaTheFloraLacksAreAddedWithTheirGenusNumbers)
{
    // Three sources for the numbers: 700 is the taxon that flora 3 already has, 701 carries family
    // 42 for the genus, and 702 has the spelling "nigra s. juncea" in another flora.
    Server->ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (qmr_species_nr, rank, genus_name, species_name, "
        "family_nr, group_nr, flora_list, ks_species_nr, full_name) VALUES (700, 19, 'Carex', "
        "'nigra', 0, 1, 3, 10, 'Carex nigra (L.) Reichard'), (701, 19, 'Carex', 'acuta', 42, 0, "
        "9, 99, ''), (702, 20, 'Carex', 'nigra s. juncea', 0, 1, 9, 98, '')");
    TmodDb& db = Fx.Db();
    // The 3 links this list to flora 3 of the central list; the -1 given to the other list below
    // means no link.
    const int list = int(db.StoreTaxonListRecord("Euro list", "", 3));
    // Of these four taxa, number 10 is already in flora 3 and the last one is a synonym. That
    // leaves 11 and 12, the two in the question.
    db.StoreTaxonRecord(list, 1, 10, 10, "Carex nigra", "", "", "", "", false, -1, false, "");
    db.StoreTaxonRecord(list, 1, 11, 11, "Carex nigra subsp. juncea", "", "", "", "", false, -1, false, "");
    db.StoreTaxonRecord(list, 1, 12, 12, "Carex o'brienii", "", "O'Brien", "", "", false, -1, false, "");
    db.StoreTaxonRecord(list, 1, 13, 10, "Carex fusca", "", "", "", "", true, -1, false, "");
    const int plain = int(db.StoreTaxonListRecord("Own list", "", -1));
    auto form = LoadedWindow(list);
    // What counts is the list as the window loaded it: a taxon stored since is not sent.
    db.StoreTaxonRecord(list, 1, 14, 14, "Carex later", "", "", "", "", false, -1, false, "");

    Dlg->Answers.enqueue(ui::Answer::Yes);
    form->btnUpdateQmr->click();
    EXPECT_EQ(Dlg->Questions, QStringList{"Number of taxa to be added: 2. Continue?"});
    EXPECT_EQ(Dlg->Texts(), QStringList{"Taxa added: 2\nInsert errors: 0"});
    // The walk over the five loaded rows (the list's placeholder row among them), then the two
    // inserts.
    EXPECT_EQ(form->ClientDataSet2->RecordCount(), 5);
    // Five rows give steps of 20 from 0 to 80, two inserts give 50 and 100, and the closing 0
    // resets the bar.
    EXPECT_EQ(Progress, (QList<int>{0, 20, 40, 60, 80, 50, 100, 0}));
    EXPECT_TRUE(form->ProgressBar->isHidden());
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    // The quote in a name is bound and stored as typed; the subspecies takes the number of the
    // row spelled alike, group and family those of its genus.
    TmodQuillmereSpeciesList central(Server->Params());
    // "subsp." is shortened to "s." before the look-up, so the second taxon finds row 702 and
    // takes its number. No row is spelled like the third, whose number stays 0. Family 42 comes
    // from row 701, since the other Carex rows hold 0, and the group 1 is found likewise. Row 700
    // keeps its own family 0: rows already present are not touched.
    EXPECT_EQ(Rows(central, "SELECT qmr_species_nr, rank, genus_name, species_name, family_nr, "
                            "group_nr, flora_list, ks_species_nr, full_name FROM species_list "
                            "WHERE flora_list = 3 ORDER BY ks_species_nr"),
              (QStringList{"700|19|Carex|nigra|0|1|3|10|Carex nigra (L.) Reichard",
                           "702|20|Carex|nigra s. juncea|42|1|3|11|",
                           "0|19|Carex|o'brienii|42|1|3|12|O'Brien"}));

    // A second run finds nothing to add and asks nothing, also when the master row has moved
    // to a list without companion id since the taxa were loaded.
    const int id = form->ClientDataSet1->FieldIndex("ID");
    for (int r = 0; r < form->ClientDataSet1->RecordCount(); ++r)
        if (form->ClientDataSet1->Value(r, id).toInt() == plain)
            form->ClientDataSet1->SetCurrentRow(r);
    // Makes sure the move took place; otherwise the second run would prove nothing about the
    // remembered list.
    ASSERT_EQ(form->ClientDataSet1->CurrentValue("ID").toInt(), plain);
    Dlg->Messages.clear();
    Dlg->Questions.clear();
    form->btnUpdateQmr->click();
    EXPECT_TRUE(Dlg->Questions.isEmpty());
    EXPECT_EQ(Dlg->Texts(), QStringList{"Taxa added: 0\nInsert errors: 0"});
    form->close();
}

TEST_F(TaxonListUpdateTest, RefusalsEndTheRunWithTheirMessage)
{
    TmodDb& db = Fx.Db();
    const int plain = int(db.StoreTaxonListRecord("Own list", "", -1));
    const int linked = int(db.StoreTaxonListRecord("Euro list", "", 3));
    db.StoreTaxonRecord(linked, 1, 20, 20, "Abies alba", "", "", "", "", false, -1, false, "");
    db.StoreTaxonRecord(linked, 1, 21, 21, "Betula pendula", "", "", "", "", false, -1, false, "");
    // Betula's group does not fit in 8 bits: Abies, sent before it, stays.
    Server->ExecAsSuperuser("INSERT INTO quillmere_eu.species_list (genus_name, species_name, "
                            "group_nr, flora_list, ks_species_nr) VALUES ('Betula', 'nana', 300, "
                            "9, 1)");

    // The list is unlinked in both clicks. The second gives the message about the internet, so
    // that condition is tested before the link.
    auto form = LoadedWindow(plain);
    form->btnUpdateQmr->click();
    Fx.Main.Internet = false;
    form->btnUpdateQmr->click();
    EXPECT_EQ(Dlg->Texts(), (QStringList{"Species list not linked to Quillmere taxon list",
                                         "Not connect to internet"}));
    EXPECT_EQ(Dlg->Messages.at(0).Kind, ui::MessageKind::Warning);
    EXPECT_EQ(Dlg->Messages.at(1).Kind, ui::MessageKind::Warning);
    // Both refusals come before the walk over the taxa starts, so the bar has not moved.
    EXPECT_TRUE(Progress.isEmpty());
    form->close();

    Fx.Main.Internet = true;
    Dlg->Messages.clear();
    form = LoadedWindow(linked);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    form->btnUpdateQmr->click();
    // The error text takes the place of the summary: the run stops at Betula and gives no counts.
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"The group number 300 of the genus Betula is out of range (0-255)"});
    // The failed run has to clean up like a finished one, with the bar hidden and the wait cursor
    // taken back.
    EXPECT_TRUE(form->ProgressBar->isHidden());
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    TmodQuillmereSpeciesList central(Server->Params());
    // Abies was sent first and stays, so the inserts are not undone together when a later one
    // fails.
    EXPECT_EQ(Rows(central, "SELECT genus_name, ks_species_nr FROM species_list WHERE "
                            "flora_list = 3"),
              QStringList{"Abies|20"});
    form->close();
}

// Three rows of the genus Abies have family 0 and get 7, although 5 also occurs in the genus; the
// row that has 5 keeps it. Pinaceae has no row with a family to copy from and stays 0. Of the two
// unnumbered rows only Abies alba has a namesake with a number, so one row changes, to 10.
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

// ------------------------------------------------------------------ predecessor list load

struct TListRecord {
    // Nr goes to SPECIES_NR and Valid to VALID_NR. The two are equal for an accepted name; a
    // synonym has the number of its accepted name in Valid, as 12 has 10.
    int Nr, Valid;
    const char* Name;
    const char* Author;
    bool Synonym;
    int Group, Family;
};

// listsFolder/Britain_UKSI/species.dbf with the records.
void WriteSpeciesList(const QString& listsFolder, const std::vector<TListRecord>& records)
{
    const QString folder = QDir(listsFolder).filePath("Britain_UKSI");
    // On failure this returns from the helper only. The failure is recorded, but the calling test
    // runs on.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath("species.dbf");
    dbf::Table::Create(file, {{"SPECIES_NR", 'N', 6, 0},
                              {"VALID_NR", 'N', 6, 0},
                              {"ABBREVIAT", 'C', 60, 0},
                              {"AUTHOR", 'C', 60, 0},
                              {"SYNONYM", 'L', 1, 0},
                              {"GROUP", 'N', 2, 0},
                              {"FAMILY", 'N', 4, 0}});
    // Create only lays down the empty table, so it is opened afresh here to take the records. Each
    // one is filled between Append and Post.
    dbf::Table table(file);
    table.Open();
    for (const TListRecord& r : records) {
        table.Append();
        table.SetValue("SPECIES_NR", r.Nr);
        table.SetValue("VALID_NR", r.Valid);
        table.SetValue("ABBREVIAT", QString::fromUtf8(r.Name));
        table.SetValue("AUTHOR", QString::fromUtf8(r.Author));
        table.SetValue("SYNONYM", r.Synonym);
        table.SetValue("GROUP", r.Group);
        table.SetValue("FAMILY", r.Family);
        table.Post();
    }
    table.Close();
}

// Of these eight, 10, 11, 13 and 15 are stored and three are passed over without a report. The
// last has the valid number 10 again, breaks the UNIQUE constraint and is the single error that
// the import returns.
const std::vector<TListRecord> UksiRecords = {
    {10, 10, "Carex nigra", "(L.) Reichard", false, 1, 42},
    {11, 11, "Carex nigra subsp. juncea", "", false, 1, 0},
    {12, 10, "Carex fusca", "All.", true, 1, 42},     // synonym: left out
    {13, 13, "Bryum", "", false, 2, 0},                // one word: no genus
    {14, 14, "Chara vulgaris", "L.", false, 6, 0},     // group 6: left out
    {0, 0, "Nothing", "", false, 1, 0},                // no number: left out
    {15, 15, "Rosa canina var. dumalis", "O'Brien", false, 1, 7},
    {16, 10, "Carex nigra", "twice", false, 1, 42},    // refused by the server: listed
};

// The rows as RowsSql sorts them, by genus and then species, so the one without a genus comes
// first. The names are stored in short form: "subsp." as "s." and "var." as "v.", while the ranks
// 20 and 21 still tell them apart.
const QStringList UksiRows = {
    "0|19||Bryum|0|2|51|13|0||0",
    "0|19|Carex|nigra|42|1|51|10|0|(L.) Reichard|0",
    "0|20|Carex|nigra s. juncea|0|1|51|11|0||0",
    "0|21|Rosa|canina v. dumalis|7|1|51|15|0|O'Brien|0",
};

// The column order matches the expected strings cell by cell. Sorting by flora first puts rows of
// flora 3 before those of flora 51.
const char* const RowsSql =
    "SELECT qmr_species_nr, rank, genus_name, species_name, family_nr, group_nr, flora_list, "
    "ks_species_nr, ks_synonym, full_name, qmr_synonym_nr FROM species_list ORDER BY "
    "flora_list, genus_name, species_name";

QString ReadText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

TEST_F(CentralListTest, LegacyListReplacesItsFloraInOneGo)
{
    // The row of flora 51 has to vanish with the import; the one of flora 3 has to survive it.
    Server->ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (qmr_species_nr, rank, genus_name, species_name, "
        "flora_list, ks_species_nr, full_name) VALUES (5, 19, 'Old', 'row', 51, 99, ''), "
        "(6, 19, 'Abies', 'alba', 3, 1, '')");
    QTemporaryDir lists;
    WriteSpeciesList(lists.path(), UksiRecords);
    const QString errors = QDir(lists.path()).filePath("errors.txt");

    TmodQuillmereSpeciesList central(Server->Params());
    const auto result = central.ImportKSSpecieslist(lists.path(), errors);
    // One refused record does not undo the others: the four good ones remain stored.
    EXPECT_EQ(result.Stored, 4);
    // An error line has the valid number and the author with a tab between them: 10, not the
    // record's own number 16. The same line goes into the error file.
    EXPECT_EQ(result.Errors, QStringList{"10\ttwice"});
    EXPECT_EQ(ReadText(errors), "10\ttwice\n");
    QStringList expected = {"6|19|Abies|alba|0|0|3|1|0||0"};
    expected += UksiRows;
    EXPECT_EQ(Rows(central, RowsSql), expected);

    // Again: the same rows.
    EXPECT_EQ(central.ImportKSSpecieslist(lists.path(), errors).Stored, 4);
    EXPECT_EQ(Rows(central, RowsSql), expected);
}

TEST_F(CentralListTest, UnreadableLegacyListLeavesTheFloraAlone)
{
    // This old row is the witness: it has to be there after every failed import.
    Server->ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (qmr_species_nr, rank, genus_name, species_name, "
        "flora_list, ks_species_nr, full_name) VALUES (5, 19, 'Old', 'row', 51, 99, '')");
    QTemporaryDir lists;
    const QString file = QDir(lists.path()).filePath("Britain_UKSI/species.dbf");
    TmodQuillmereSpeciesList central(Server->Params());
    struct Case {
        QByteArray Content;  // empty: no file
        QString Message;
    };
    // Too short for a real table: 64 bytes of which bytes 8 and 9 give the header length, low byte
    // first. Both are 0xff, hence the 65535 in the message.
    QByteArray damaged(64, '\0');
    damaged[0] = '\x03';
    damaged[8] = '\xff';  // a header longer than the file
    damaged[9] = '\xff';
    // A number that no int holds, where it was cut to another one (2^32 + 10 became 10).
    QByteArray wide;
    {
        // Written under another name outside the Britain_UKSI folder, so that the first case still
        // finds no species.dbf.
        const QString widePath = QDir(lists.path()).filePath("wide.dbf");
        // The number fields are 12 wide here because 4294967306 has ten digits and would not fit
        // the 6 used for the ordinary lists.
        dbf::Table::Create(widePath, {{"SPECIES_NR", 'N', 12, 0},
                                      {"VALID_NR", 'N', 12, 0},
                                      {"ABBREVIAT", 'C', 60, 0}});
        dbf::Table table(widePath);
        table.Open();
        table.Append();
        table.SetValue("SPECIES_NR", 10);
        // The 1 is widened before the shift, since shifting a 32-bit int by 32 places is
        // undefined.
        table.SetValue("VALID_NR", (qlonglong(1) << 32) + 10);
        table.SetValue("ABBREVIAT", QStringLiteral("Carex nigra"));
        table.Post();
        table.Close();
        QFile f(widePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        wide = f.readAll();
    }
    const Case cases[] = {
        {{}, "dBase table \"" + file + "\" not found"},
        {damaged, "dBase table \"" + file + "\" has an invalid header length (65535)"},
        {wide, "Number '4294967306' in field VALID_NR of record 1 of dBase table '" + file +
                   "' is out of the range of numbers"},
    };
    // The order matters: the first case needs the file to be missing, and each later one
    // overwrites what the one before it left.
    for (const Case& c : cases) {
        if (!c.Content.isEmpty()) {
            QDir().mkpath(QFileInfo(file).path());
            // The file object ends with this block, which closes the file and flushes its bytes
            // before the import opens it.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Content);
        }
        try {
            central.ImportKSSpecieslist(lists.path(), lists.filePath("errors.txt"));
            // Reached only if the import did not throw. The failure is recorded without ending the
            // loop, so the other cases still run.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
        }
        // The old row is still there, so a list that cannot be read does not cost the flora its
        // present rows.
        EXPECT_EQ(Rows(central, "SELECT ks_species_nr FROM species_list WHERE flora_list = 51"),
                  QStringList{"99"});
    }
    try {
        // An empty folder setting has a message of its own and is not reported as a missing table.
        central.ImportKSSpecieslist(QString(), lists.filePath("errors.txt"));
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The folder of the predecessor species lists is not set");
    }
}

// ------------------------------------------------------------------ export of the whole list

// Two rows: a numbered type record with every look-up and values that hold a tab and a line
// break, and a synonym whose family is unknown.
void PutExportRows(const LocalPostgres& server)
{
    // The first row finds its family, group, rank and flora in the look-up tables. In the second,
    // family 99 and group 0 are in no table, and most text fields are NULL. The type record is 1
    // in one row and -1 in the other, to show that both count as yes.
    server.ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (parent, qmr_species_nr, rank, genus_name, "
        "species_name, family_nr, group_nr, flora_list, ks_species_nr, type_record, ks_synonym, "
        "full_name, name, authority, source, remarks, changed_by, changed_on) VALUES "
        "(5, 700, 19, 'Carex', 'nigra', 42, 1, 3, 10, 1, 0, 'Carex nigra (L.) Reichard', "
        "'Carex nigra', '(L.) Reichard', E'Flora\\tEuropaea', E'line 1\\r\\nline 2\\n', "
        "'tester', '2024-05-01 10:00:00'), "
        "(NULL, 0, 13, 'Abies', 'alba', 99, 0, 51, 1, -1, 1, 'Abies alba Mill.', NULL, 'Döll', "
        "NULL, NULL, NULL, NULL)");
}

const QStringList ExportLines = {
    "Parent\tQMR species nr\tName (KS2)\tFull name (KS2)\tName\tAuthority\tSource\tRank\t"
    "Family\tGroup\tKS2 species list\tType record\tKS2 synonym\tRemarks\tChanged by\t"
    "Date of change",
    "\t0\tAbies alba\tAbies alba Mill.\t\tDöll\t\tGenus\t\t\tBritain_UKSI\tYes\tYes\t\t\t",
    "5\t700\tCarex nigra\tCarex nigra (L.) Reichard\tCarex nigra\t(L.) Reichard\t"
    "Flora Europaea\tSpecies\tCyperaceae\tVascular plant\tHeukels\tYes\tNo\tline 1 line 2 \t"
    "tester\t2024-05-01 10:00:00",
    "",
};

// The export puts the current day into its file name, so the expected path is worked out at the
// moment of the call.
QString ExportFile(const QString& folder)
{
    return QDir(folder).filePath("Quillmere_Taxon_Database_" +
                                 QDate::currentDate().toString("yyyy-MM-dd") + ".csv");
}

TEST_F(CentralListTest, TheWholeListIsExportedAsTabSeparatedText)
{
    PutExportRows(*Server);
    QTemporaryDir folder;
    TmodQuillmereSpeciesList central(Server->Params());
    const QString file = central.SaveToExcel(folder.path());
    EXPECT_EQ(file, ExportFile(folder.path()));
    // Splitting at the line breaks also proves that none was left inside a value, as that would
    // give extra entries.
    EXPECT_EQ(ReadText(file).split("\r\n"), ExportLines);
    // The export is the only file in the folder, so no temporary file stays beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});

    // Into a folder that is not there: refused, nothing left behind.
    const QString missing = folder.filePath("gone");
    try {
        central.SaveToExcel(missing);
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        // Only the start of the message is compared; the reason after the colon comes from the
        // system and may differ.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Unable to write '" +
                                                           ExportFile(missing) + "': "))
            << e.what();
    }
    // The missing folder is not created on the way.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

class MaintenanceTabTest : public CentralListTest {
protected:
    std::unique_ptr<TformManageQuillmereSpecieslist> MakeForm()
    {
        auto form = std::make_unique<TformManageQuillmereSpecieslist>(Main);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->SetSource(nullptr);  // no retrieval at start
        // The form calls this function anew for its operations, so a test can exchange it later
        // and the next click uses the new one.
        form->SpeciesListModule = [this] {
            return std::make_unique<TmodQuillmereSpeciesList>(Server->Params());
        };
        return form;
    }
    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
};

TEST_F(MaintenanceTabTest, TabAndSaveButtonAreShownOnlyInTheMaintainerMode)
{
    auto form = MakeForm();
    const int tab = form->PageControl->indexOf(form->tabMaintenance);
    EXPECT_EQ(form->PageControl->tabText(tab), "Update Quillmere taxon database");
    // The form is not shown in this test, so the visibility of the tab is asked from the page
    // control and that of the button through isHidden, which tells an explicitly hidden button
    // from one that merely has no visible window.
    EXPECT_FALSE(form->PageControl->isTabVisible(tab));
    EXPECT_TRUE(form->btnSaveToExcel->isHidden());
    Main.Developer = true;
    // The mode takes effect when the form is built, so a new form is needed after Developer is
    // set.
    form = MakeForm();
    EXPECT_TRUE(form->PageControl->isTabVisible(tab));
    EXPECT_FALSE(form->btnSaveToExcel->isHidden());
    EXPECT_EQ(form->btnSaveToExcel->text(), "Save");
    EXPECT_EQ(form->btnUpdateQmrNrs->text(), "Update Qmr numbers");
    EXPECT_EQ(form->btnUpdateFamilyNrs->text(), "Update family numbers");
    EXPECT_EQ(form->btnImportKS2->text(), "Import KS2 species list");
}

TEST_F(MaintenanceTabTest, ButtonsRunTheOperationsOnTheCentralList)
{
    Main.Developer = true;
    QTemporaryDir lists;
    WriteSpeciesList(lists.path(), UksiRecords);
    // These rows of flora 3 are the sources for the update: Carex nigra has a number but no
    // family, and Rosa canina has both.
    Server->ExecAsSuperuser(
        "INSERT INTO quillmere_eu.species_list (qmr_species_nr, rank, genus_name, species_name, "
        "family_nr, flora_list, ks_species_nr, full_name) VALUES (700, 19, 'Carex', 'nigra', 0, "
        "3, 1, ''), (701, 19, 'Rosa', 'canina', 9, 3, 2, '')");
    auto form = MakeForm();
    form->show();
    form->PageControl->setCurrentWidget(form->tabMaintenance);

    // The lists folder is asked once and kept.
    Dlg->Folders.enqueue(lists.path());
    form->btnImportKS2->click();
    const QString errors = QDir(lists.path()).filePath("errors.txt");
    EXPECT_EQ(Dlg->Texts(), QStringList{"4 taxa have been loaded; 1 could not be stored (see '" +
                                        errors + "')"});
    EXPECT_EQ(Dlg->FolderTitles, QStringList{"Folder of the predecessor species lists"});
    // The chosen folder is stored in the settings, which is why the second import below does not
    // ask again.
    EXPECT_EQ(Main.Registry().ReadString("ManageSpecies", "SpeciesListsFolder", ""), lists.path());

    Dlg->Messages.clear();
    form->btnUpdateQmrNrs->click();
    // One row changes: Carex nigra of the imported flora gets 700. Rosa canina v. dumalis is not
    // the same name as Rosa canina, so it keeps 0.
    EXPECT_EQ(Dlg->Texts(), QStringList{"1 taxon records have been udated"});
    Dlg->Messages.clear();
    form->btnUpdateFamilyNrs->click();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Ready"});
    TmodQuillmereSpeciesList central(Server->Params());
    // The subspecies had no family and took 42 from its genus. It has no numbered namesake, so its
    // number stays 0.
    EXPECT_EQ(Rows(central, "SELECT qmr_species_nr, family_nr FROM species_list WHERE "
                            "flora_list = 51 AND genus_name = 'Carex' ORDER BY ks_species_nr"),
              (QStringList{"700|42", "0|42"}));

    // "Save" writes the whole list into the export folder.
    QTemporaryDir exports;
    // With the export folder already in the settings, the save needs no folder dialog, and none is
    // queued.
    Main.Registry().WriteString("ManageSpecies", "ExportFolder", exports.path());
    Dlg->Messages.clear();
    form->btnSaveToExcel->click();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Export ready"});
    // The heading, two rows of flora 3, four of flora 51 and the empty piece after the last line
    // break make 8.
    EXPECT_EQ(ReadText(ExportFile(exports.path())).split("\r\n").size(), 8);  // 6 rows
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);

    // A second import asks for no folder; a server that cannot be reached is reported.
    Dlg->Messages.clear();
    form->btnImportKS2->click();
    EXPECT_EQ(Dlg->FolderTitles.size(), 1);
    // From here on getting the module throws, as a failed connection would, before an operation
    // can reach the list.
    form->SpeciesListModule = []() -> std::unique_ptr<TmodQuillmereSpeciesList> {
        throw pg::Error("connection refused");
    };
    Dlg->Messages.clear();
    form->btnUpdateQmrNrs->click();
    form->btnSaveToExcel->click();
    // Each button shows the error text as it is, once, and lets no exception out of the click.
    EXPECT_EQ(Dlg->Texts(), (QStringList{"connection refused", "connection refused"}));
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
    form->close();
}

}  // namespace
