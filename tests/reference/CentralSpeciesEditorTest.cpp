// The central taxon editor's search texts and its rows over a local PostgreSQL server.
#include <gtest/gtest.h>

#include "reference/CentralSpeciesEditor.h"
#include "reference/CentralSpeciesGrid.h"
#include "support/TempFolder.h"

using namespace centralspecies;

namespace {

// A search text becomes a genus pattern, a species pattern and a number. A text of names leaves
// the number at -1, and a text of digits puts "xx" in both patterns, so "123" gives xx, xx, 123.
// Zero is refused and also leaves the number at -1.
TEST(CentralSearchText, ParsedIntoThreeParameters)
{
    struct Case {
        const char* Text;
        const char* Genus;
        const char* Species;
        int Number;
        QString Refusal;
    };
    // A lone word is matched whole, without a trailing %, while two or more words become prefix
    // patterns. The split is after the first word, so "nigra subsp. juncea" stays one species
    // pattern. A leading asterisk stands for any genus, repeated spaces collapse, letters are
    // lowered and apostrophes are dropped.
    const Case cases[] = {
        {"0", "xx", "xx", -1, NotValidForSearching},
        {"  0 ", "xx", "xx", -1, NotValidForSearching},
        {"* alba", "%", "alba%", -1, {}},
        {"Carex", "carex", "%", -1, {}},
        {"123", "xx", "xx", 123, {}},
        {" 123 ", "xx", "xx", 123, {}},
        {"Carex  Nigra", "carex%", "nigra%", -1, {}},
        {"Carex nigra subsp. juncea", "carex%", "nigra subsp. juncea%", -1, {}},
        {"Quercus o'brien", "quercus%", "obrien%", -1, {}},
        {"'Carex'", "carex", "%", -1, {}},
    };
    for (const Case& c : cases) {
        TSearchParams expected{c.Genus, c.Species, c.Number, c.Refusal};
        // The streamed text names the failing case, since the cases share one assertion.
        EXPECT_EQ(ParseSearchText(c.Text), expected) << c.Text;
    }
}

TEST(CentralSearchText, MainSearchChecks)
{
    struct Case {
        const char* Text;
        bool Exact;
        QString Refusal;
    };
    // Zero is refused whether or not the search is exact. A genus on its own is refused just for
    // an exact search, and a number passes an exact search although it has no epithet.
    const Case cases[] = {
        {"0", false, NoSearchForZero},       {"  0", true, NoSearchForZero},
        {"Carex", true, EpithetRequired},    {"Carex", false, {}},
        {"Carex nigra", true, {}},           {"123", true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MainSearchRefusal(c.Text, c.Exact), c.Refusal) << c.Text;
}

TEST(CentralWebSearch, TheRowsNameOnEachSite)
{
    struct Case {
        const char* Genus;
        const char* Species;
        const char* Name;
        const char* Pesi;
        const char* ThePlantList;
        const char* WebSearch;
    };
    // "s." is written out as "subsp." in the name itself, but the change from "agg." to "aggr." is
    // made for the first site alone. That site also gets "species" after a one-word name, as in
    // Bryum+species. The first two sites take spaces as +, the third as %20.
    const Case cases[] = {
        {"Carex", "nigra s. juncea", "Carex nigra subsp. juncea",
         "b/portal/search.php?search=simp&txt_Search=Carex+nigra+subsp.+juncea&btn_Search=",
         "b/tpl1.1/search?q=Carex+nigra+subsp.+juncea",
         "b/search?hl=en&q=Carex%20nigra%20subsp.%20juncea&meta="},
        {"Rubus", "fruticosus agg.", "Rubus fruticosus agg.",
         "b/portal/search.php?search=simp&txt_Search=Rubus+fruticosus+aggr.&btn_Search=",
         "b/tpl1.1/search?q=Rubus+fruticosus+agg.", "b/search?hl=en&q=Rubus%20fruticosus%20agg.&meta="},
        // What would end the query or start another key is encoded.
        {"Salix", "alba&x=1 #2", "Salix alba&x=1 #2",
         "b/portal/search.php?search=simp&txt_Search=Salix+alba%26x%3D1+%232&btn_Search=",
         "b/tpl1.1/search?q=Salix+alba%26x%3D1+%232", "b/search?hl=en&q=Salix%20alba%26x%3D1%20%232&meta="},
        {"", "Bryum", "Bryum", "b/portal/search.php?search=simp&txt_Search=Bryum+species&btn_Search=",
         "b/tpl1.1/search?q=Bryum", "b/search?hl=en&q=Bryum&meta="},
    };
    for (const Case& c : cases) {
        const QString name = SearchName(c.Genus, c.Species);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(PesiSearchUrl("b/", name), c.Pesi);
        EXPECT_EQ(ThePlantListSearchUrl("b/", name), c.ThePlantList);
        EXPECT_EQ(WebSearchUrl("b/", name), c.WebSearch);
    }
    // The list is split at semicolons, each part is trimmed and empty parts are dropped, so ";;"
    // and a trailing blank add no site.
    EXPECT_EQ(DistributionSites("GM; NL;;AU "), (QStringList{"GM", "NL", "AU"}));
}

TEST(CentralGrid, WidthsTitlesAndEditableColumns)
{
    QStringList columns;
    for (int c = 0; c < 20; ++c) columns << QString("c%1").arg(c);
    // These two columns get fixed widths, so the test needs their real names at the positions
    // where the defaults hold 35.
    columns[8] = "type_record";
    columns[9] = "ks_synonym";
    const QList<int> defaults = {60, 0, 90, 90, 0, 80, 80, 0, 35, 35,
                                 0,  0, 0,  0,  0, 300, 300, 250, 100, 100};
    EXPECT_EQ(ColumnWidths("", columns), defaults);
    // Stored widths are used when there is one for each column. Three widths for twenty columns
    // are ignored as a whole, not applied to the first three.
    EXPECT_EQ(ColumnWidths("1,2,3", columns), defaults);  // another column count
    QStringList stored;
    for (int c = 0; c < 20; ++c) stored << QString::number(c + 10);
    QList<int> kept;
    // Stored widths run from 10 to 29, but the 18 and 19 meant for columns 8 and 9 come back as
    // 35.
    for (int c = 0; c < 20; ++c) kept << (c == 8 || c == 9 ? 35 : c + 10);
    EXPECT_EQ(ColumnWidths(stored.join(','), columns), kept);
    EXPECT_EQ(StoredColumnWidths({60, 35, 120}), "60,35,120");
    // One entry that is not a number discards the entire stored list, including the nineteen good
    // widths.
    stored[3] = "wide";
    EXPECT_EQ(ColumnWidths(stored.join(','), columns), defaults);

    EXPECT_EQ(ColumnTitle("qmr_species_nr"), "qmr_species");
    // Just one trailing _nr is cut off, so a doubled ending keeps its first half.
    EXPECT_EQ(ColumnTitle("qmr_synonym_nr_nr"), "qmr_synonym_nr");
    EXPECT_EQ(ColumnTitle("genus_name"), "genus_name");

    // Genus and species names are typed in by the maintainer only; numbers and stamps never.
    EXPECT_TRUE(IsReadOnlyColumn(2, "genus_name", false));
    EXPECT_FALSE(IsReadOnlyColumn(2, "genus_name", true));
    EXPECT_FALSE(IsReadOnlyColumn(11, "name", false));
    // Being the maintainer, the last argument, does not open the stamp column.
    EXPECT_TRUE(IsReadOnlyColumn(12, "changed_by", true));
    EXPECT_TRUE(IsToggleColumn("type_record"));
    EXPECT_TRUE(IsToggleColumn("exclude"));
    // Being drawn as a check box and being switchable are separate questions: ks_synonym is the
    // first but not the second.
    EXPECT_FALSE(IsToggleColumn("ks_synonym"));
    EXPECT_TRUE(IsCheckBoxColumn("ks_synonym"));
}

TEST(CentralGrid, CellShades)
{
    testsupport::TempFolder tmp;
    TRowsFile file;
    // The cases below address columns by position: 0 is the number, 2 and 3 are the names and 8 is
    // type_record.
    file.Rows.Columns = {"qmr_species_nr", "rank", "genus_name", "species_name", "family_nr",
                         "group_nr",       "flora_list", "ks_species_nr", "type_record",
                         "ks_synonym",     "exclude", "count"};
    file.Rows.Rows = {
        {"0", "19", "Carex", "nigra", "0", "1", "3", "10", "0", "0", "0", "5"},
        {"700", "19", "Carex", "acuta", "0", "1", "3", "11", "0", "0", "0", "0"},
        {"700", "19", "Carex", "acuta", "0", "1", "9", "12", "1", "0", "0", QVariant()},
        {"700", "19", "Carex", "acuta", "0", "1", "27", "13", "1", "1", "1", "2"},
        {"0", "19", "Carex", "fusca", "0", "1", "5", "14", "0", "1", "0", "2"},
    };
    // The rows go through a file because a list can load one without a source, which keeps this
    // test free of the server.
    WriteRowsFile(tmp.File("rows.cds"), file);
    TCentralSpeciesList list;
    list.LoadFromFile(tmp.File("rows.cds"));
    using S = TCellShade;
    // The first flag of a look is grey for a count of 0, the second marks a retired flora. In row
    // 2 the type record shade covers columns 0 and 8, while the genus cell keeps the shade of a
    // numbered row. Row 3 is type record, synonym and excluded at once: its number cell shows the
    // excluded type record, its species cell the synonym, which wins over the assigned number 700.
    const struct {
        int Row, Column;
        TCellLook Look;
    } cases[] = {
        {0, 0, {S::Plain, false, false}},
        {1, 2, {S::Assigned, true, false}},           // a count of 0: grey
        {2, 0, {S::TypeRecord, true, false}},         // no count: 0
        {2, 8, {S::TypeRecord, true, false}},
        {2, 2, {S::Assigned, true, false}},
        {3, 0, {S::ExcludeTypeRecord, false, true}},  // flora 27 is retired
        {3, 3, {S::Synonym, false, true}},
        {4, 0, {S::Synonym, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellLook(list, c.Row, c.Column), c.Look) << c.Row << "," << c.Column;
}

}  // namespace

#include "support/PostgresCheck.h"

using testsupport::LocalPostgres;

namespace {

// Tests share one server, which is costly to start, but not their data: before each test the table
// is emptied and refilled, and a new source and list are made. A test may therefore change rows
// freely, but must call Retrieve before it works on the list.
class CentralEditorTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        LocalPostgres::Options options;
        // The statements depend on their order: the schema comes before its table and sequence,
        // and the grants come last. The sequence starts at 9000, far from the numbers 0 and 700 in
        // the test rows, so a newly drawn number is easy to recognise.
        options.Setup = {
            "CREATE SCHEMA quillmere_eu AUTHORIZATION rrtester",
            "CREATE TABLE quillmere_eu.species_list (qmr_species_nr integer DEFAULT 0, rank "
            "integer, genus_name text, species_name text, family_nr integer DEFAULT 0, group_nr "
            "integer DEFAULT 0, flora_list integer, ks_species_nr integer, type_record integer "
            "DEFAULT 0, ks_synonym integer DEFAULT 0, exclude integer DEFAULT 0, name text "
            "DEFAULT '', changed_by text, changed_on timestamp, UNIQUE (flora_list, "
            "ks_species_nr, ks_synonym))",
            "CREATE SEQUENCE quillmere_eu.species_list_qmr_nr_seq START 9000",
            "GRANT ALL ON quillmere_eu.species_list TO rrtester",
            "GRANT ALL ON quillmere_eu.species_list_qmr_nr_seq TO rrtester",
        };
        Server = new LocalPostgres(options);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        // Cleared so that the static pointer does not dangle after the suite ends.
        Server = nullptr;
    }

protected:
    void SetUp() override
    {
        testsupport::RequireServer(*Server);
        // A skip or fatal failure inside the called function ends that function alone, so SetUp
        // has to check for it and return before it touches the server.
        if (IsSkipped() || HasFatalFailure()) return;
        // Deleting rows does not rewind the sequence. A further test that draws a number could
        // shift the 9000 expected below.
        Server->ExecAsSuperuser("DELETE FROM quillmere_eu.species_list");
        // The five rows cover the cases the tests need: 10 is plain and unnumbered, 11 a synonym,
        // 12 a type record numbered 700, 13 belongs to a retired flora and 14 to another genus.
        // Name starts as an empty text and changed_by as null.
        Server->ExecAsSuperuser(
            "INSERT INTO quillmere_eu.species_list (qmr_species_nr, genus_name, species_name, "
            "group_nr, flora_list, ks_species_nr, ks_synonym, type_record) VALUES "
            "(0, 'Carex', 'nigra', 1, 3, 10, 0, 0), (0, 'Carex', 'nigra', 1, 9, 11, 1, 0), "
            "(700, 'Carex', 'acuta', 2, 9, 12, 0, 1), (0, 'Carex', 'acuta', 2, 5, 13, 0, 0), "
            "(0, 'Salix', 'alba', 3, 3, 14, 0, 0)");
        Source = std::make_unique<TPgCentralSpeciesSource>(Server->Params());
        List = std::make_unique<TCentralSpeciesList>(*Source);
        // This name is expected in changed_by of the rows that are submitted.
        List->UserName = "tester";
    }
    // Reads the table itself rather than the list, so a test sees what reached the server. Null is
    // written as NULL to tell it from an empty text. Rows come back by flora first, so expected
    // lists follow flora_list and not the order in the condition.
    QStringList Stored(const QString& where)
    {
        QStringList out;
        for (const QVariantList& row :
             Source->Lookup("SELECT qmr_species_nr, genus_name, species_name, flora_list, "
                            "type_record, name, changed_by FROM species_list WHERE " +
                            where + " ORDER BY flora_list, ks_species_nr")
                 .Rows) {
            QStringList cells;
            for (const QVariant& v : row) cells << (v.isNull() ? "NULL" : v.toString());
            out << cells.join('|');
        }
        return out;
    }
    // Looks a row up by its keys so that tests do not rely on the order of retrieval. The result
    // is -1 when the row was not retrieved, and callers use it unchecked, so the preceding search
    // must cover it.
    int Find(int flora, int ks)
    {
        for (int r = 0; r < List->RowCount(); ++r)
            if (List->IntValue(r, "flora_list") == flora && List->IntValue(r, "ks_species_nr") == ks)
                return r;
        return -1;
    }
    static LocalPostgres* Server;
    // Declared before List because members are destroyed in reverse order: the list goes before
    // the source it was built on.
    std::unique_ptr<TPgCentralSpeciesSource> Source;
    std::unique_ptr<TCentralSpeciesList> List;
};

LocalPostgres* CentralEditorTest::Server = nullptr;

TEST_F(CentralEditorTest, RetrievesByNamePatternOrNumberAndFiltersByIds)
{
    List->Retrieve(ParseSearchText("carex"));
    // Retrieval does not filter: the synonym and the row of the retired flora are among the four.
    // Hiding them is left to Passes.
    EXPECT_EQ(List->RowCount(), 4);
    List->Retrieve(ParseSearchText("* alb"));
    ASSERT_EQ(List->RowCount(), 1);
    EXPECT_EQ(List->Value(0, "genus_name").toString(), "Salix");
    List->Retrieve(ParseSearchText("700"));
    ASSERT_EQ(List->RowCount(), 1);
    EXPECT_EQ(List->Value(0, "species_name").toString(), "acuta");
    // The refused text still yields parameters, and these match no row.
    List->Retrieve(ParseSearchText("0"));
    EXPECT_EQ(List->RowCount(), 0);

    List->Retrieve(ParseSearchText("Carex"));
    auto shown = [&](const TFilter& f) {
        QStringList keys;
        for (int r = 0; r < List->RowCount(); ++r)
            if (List->Passes(r, f)) keys << List->Value(r, "ks_species_nr").toString();
        // Sorted as text, which equals numeric order here because the keys all have two digits.
        keys.sort();
        return keys.join(',');
    };
    // Flora 5 is retired, row 11 a synonym.
    EXPECT_EQ(shown({}), "10,12");
    EXPECT_EQ(shown({.Synonyms = true}), "10,11,12");
    // All brings in the retired flora but still hides synonyms; the two settings work
    // independently.
    EXPECT_EQ(shown({.Floras = TFilter::All}), "10,12,13");
    // Asking for one flora by its id shows it even though it is retired.
    EXPECT_EQ(shown({.Floras = TFilter::One, .FloraId = 5}), "13");
    EXPECT_EQ(shown({.Synonyms = true, .Floras = TFilter::One, .FloraId = 9}), "11,12");
    EXPECT_EQ(shown({.Floras = TFilter::All, .GroupId = 2}), "12,13");
}

TEST_F(CentralEditorTest, NewNumbersComeFromTheSequenceAndAreSubmitted)
{
    List->Retrieve(ParseSearchText("Carex nigra"));
    const int plain = Find(3, 10), synonym = Find(9, 11);
    EXPECT_EQ(List->NewNumber(synonym), SynonymUnchangeable);
    ASSERT_EQ(List->NewNumber(plain), "");
    // The first call has already given the row a number, so a second one is refused instead of
    // replacing it.
    EXPECT_EQ(List->NewNumber(plain), MustBeZero);
    EXPECT_EQ(List->IntValue(plain, "qmr_species_nr"), 9000);
    ASSERT_TRUE(List->HasChanges());
    EXPECT_EQ(List->Submit(), "");
    EXPECT_FALSE(List->HasChanges());
    // The numbered row is also stored as a type record with its name filled in. The refused
    // synonym keeps its null stamp, which shows that it was not written.
    EXPECT_EQ(Stored("ks_species_nr IN (10, 11)"),
              QStringList({"9000|Carex|nigra|3|1|Carex nigra|tester", "0|Carex|nigra|9|0||NULL"}));
}

TEST_F(CentralEditorTest, AQuoteInANameIsStoredAsTyped)
{
    List->Retrieve(ParseSearchText("Salix"));
    // The text would end the statement early if it were pasted into the SQL, so the stored row
    // shows that it travels as a value.
    List->SetValue(0, "species_name", "alba'); DROP TABLE species_list; --");
    EXPECT_EQ(List->Submit(), "");
    EXPECT_EQ(Stored("ks_species_nr = 14"),
              QStringList({"0|Salix|alba'); DROP TABLE species_list; --|3|0||tester"}));
}

TEST_F(CentralEditorTest, ARowNumberedMinusOneIsRefusedAndNothingIsSent)
{
    List->Retrieve(ParseSearchText("Carex"));
    List->SetValue(Find(3, 10), "name", "Carex nigra");
    // The edit to row 10 is valid by itself. It has to stay unsent as well, because one bad number
    // holds back the whole submit.
    List->SetValue(Find(5, 13), "qmr_species_nr", -1);
    EXPECT_EQ(List->Submit(), InvalidNumber);
    EXPECT_TRUE(List->HasChanges());
    EXPECT_EQ(Stored("ks_species_nr IN (10, 13)"),
              QStringList({"0|Carex|nigra|3|0||NULL", "0|Carex|acuta|5|0||NULL"}));
}

TEST_F(CentralEditorTest, AFailingSubmitRollsBackEveryRow)
{
    List->Retrieve(ParseSearchText("Carex"));
    List->SetValue(Find(3, 10), "name", "first");
    // The list accepts this text; it is the integer column on the server that rejects it, so the
    // failure arises during the submit and not in a check before it.
    List->SetValue(Find(5, 13), "type_record", "not a number");
    const QString message = List->Submit();
    // The fixed message is followed by a line break and further detail, so just its start is
    // compared.
    EXPECT_TRUE(message.startsWith(SubmitFailed + "\n")) << message.toStdString();
    // The edits stay pending after the rollback, so they are not lost to the user.
    EXPECT_TRUE(List->HasChanges());
    EXPECT_EQ(Stored("ks_species_nr IN (10, 13)"),
              QStringList({"0|Carex|nigra|3|0||NULL", "0|Carex|acuta|5|0||NULL"}));
}

TEST_F(CentralEditorTest, EqualAndZeroLeaveSynonymsAlone)
{
    List->Retrieve(ParseSearchText("Carex"));
    const int a = Find(3, 10), syn = Find(9, 11), numbered = Find(9, 12), retired = Find(5, 13);
    EXPECT_EQ(List->Equal({a}), OnlyOneSelected);
    EXPECT_EQ(List->Equal({a, syn}), SelectOneNumbered);
    // Exactly one numbered row must be selected. Here it is row 12, and its 700 is copied to the
    // two rows at 0, while the synonym is passed over without making the call fail.
    EXPECT_EQ(List->Equal({a, syn, numbered, retired}), "");
    EXPECT_EQ(List->IntValue(a, "qmr_species_nr"), 700);
    EXPECT_EQ(List->IntValue(retired, "qmr_species_nr"), 700);
    EXPECT_EQ(List->IntValue(syn, "qmr_species_nr"), 0);
    // Both rows now hold 700, so there is no longer a single row to copy from.
    EXPECT_EQ(List->Equal({a, numbered}), OnlyOneNumbered);
    List->SetValue(syn, "qmr_species_nr", 5);  // as if the server had numbered it
    List->Zero({a, syn, numbered});
    EXPECT_EQ(List->IntValue(a, "qmr_species_nr"), 0);
    EXPECT_EQ(List->IntValue(numbered, "qmr_species_nr"), 0);
    // Row 12 began as a type record; taking its number away clears that flag too.
    EXPECT_EQ(List->IntValue(numbered, "type_record"), 0);
    EXPECT_EQ(List->IntValue(syn, "qmr_species_nr"), 5);
}

TEST_F(CentralEditorTest, TypeRecordFillsAnEmptyName)
{
    List->Retrieve(ParseSearchText("Salix alba"));
    List->ToggleFlag(0, "type_record");
    EXPECT_EQ(List->IntValue(0, "type_record"), 1);
    // The name was empty and is built from genus and species when the flag is switched on.
    EXPECT_EQ(List->Value(0, "name").toString(), "Salix alba");
    List->ToggleFlag(0, "type_record");
    EXPECT_EQ(List->IntValue(0, "type_record"), 0);
}

}  // namespace

namespace {

TEST_F(CentralEditorTest, UnsentChangesWaitInAFileAndAreSubmittedLater)
{
    List->Retrieve(ParseSearchText("Carex"));
    List->SetValue(Find(3, 10), "name", "Carex nigra (L.) Reichard");
    List->ToggleFlag(Find(9, 12), "type_record");  // 1 becomes 0
    testsupport::TempFolder tmp;
    const QString file = tmp.File("disconnectedRSspecies1.cds");
    // List is not submitted in this test, so the changes can reach the server just through the
    // file.
    List->SaveToFile(file);

    // The next session, offline: the same rows and changes, without a source.
    TCentralSpeciesList later;
    later.LoadFromFile(file);
    ASSERT_EQ(later.RowCount(), List->RowCount());
    for (int r = 0; r < later.RowCount(); ++r)
        for (const QString& c : later.Columns())
            EXPECT_EQ(later.Value(r, c).toString(), List->Value(r, c).toString()) << r << c.toStdString();
    // Checked apart from the loop, because a null and an empty text look the same once turned into
    // strings. The row index found in List is valid here since both lists hold their rows in the
    // same order.
    EXPECT_TRUE(later.Value(Find(5, 13), "changed_on").isNull());
    EXPECT_TRUE(later.HasChanges());

    // A list loaded from a file needs a source before it can submit. The fixture still owns this
    // one and outlives the local list.
    later.SetSource(Source.get());
    EXPECT_EQ(later.Submit(), "");
    EXPECT_FALSE(later.HasChanges());
    // The stamp is tester although no UserName is set on the second list. Row 13 was saved in the
    // file without changes, and its null stamp shows that it was not sent.
    EXPECT_EQ(Stored("ks_species_nr IN (10, 12, 13)"),
              QStringList({"0|Carex|nigra|3|0|Carex nigra (L.) Reichard|tester",
                           "0|Carex|acuta|5|0||NULL", "700|Carex|acuta|9|0||tester"}));
}

}  // namespace
