// Taxon lists and taxa: name matching (exact and tolerant), synonyms and accepted names,
// letter codes, picker lists, storing rules, on copies of the international fixture database
// with a taxon list of its own.
#include <sqlite3.h>

#include <QTest>
#include <algorithm>
#include <map>
#include <stdexcept>

#include "ReferenceDataCase.h"
#include "platform/sqlite/SqlHelpers.h"

using referencedata::ReferenceDataCase;

namespace {

// Exercises the taxon look-ups, lists and writes of TmodDb. Before each test the fixture stores
// the same twelve rows in a new taxon list and keeps each row's id under its one-letter key, so
// that tests can name an expected taxon by letter. Match wraps the look-up by name and gives back
// both the id and the text the look-up wrote. Several tests alternate look-ups with writes,
// rollbacks and changes from a second connection, because a look-up must not answer with names
// that no longer hold. Others add records or companion tables of their own before they query.
struct TaxonRow {
    char Key;
    int SpeciesNr;
    int ValidNr;
    const char* Name;
    const char* Vernacular;
    const char* Author;
    bool Synonym;
    const char* LetterCode;
};

// Stored in this order, so ids ascend with the rows; J (a synonym) before K (accepted) with
// the same name.
const TaxonRow TestFlora[] = {
    {'A', 10, 10, "Quercus robur", "Zomereik", "Quercus robur L.", false, "QUERROB"},
    {'B', 11, 11, "Quercus species", "", "", false, "QUERSPE"},
    {'C', 12, 12, "Carex nigra s.l.", "", "", false, "CARENIG"},
    {'D', 13, 13, "Carex nigra", "", "Carex nigra (L.) Reichard", false, "CARENIG"},
    {'E', 14, 14, "Rubus fruticosus aggr.", "", "", false, ""},
    {'F', 15, 15, "Festuca ovina subsp. tenuifolia", "", "", false, ""},
    {'G', 16, 16, "x-Festulolium loliaceum", "", "", false, ""},
    {'H', 17, 17, "Viola riviniana var. minor", "", "", false, ""},
    {'I', 18, 10, "Quercus pedunculata", "", "Quercus pedunculata Ehrh. = Quercus robur L.", true,
     "QUERPED"},
    {'J', 19, 20, "Galium mollugo", "", "", true, ""},
    {'K', 20, 20, "Galium mollugo", "Glad walstro", "Galium mollugo L.", false, ""},
    {'L', 21, 21, "Stellaria 'Rosea'", "", "", false, ""},
};

}  // namespace

// List and Id are filled by SetUp and hold for one test; ids are looked up by key instead of being
// written into the tests.
class Taxa : public ReferenceDataCase {
protected:
    void SetUp() override
    {
        // The base class goes first, since Db() is used from the next line on.
        ReferenceDataCase::SetUp();
        // The -1 means that there is no companion list id; it is stored as NULL, which
        // TaxonListsByNameIdAndSelection checks.
        List = static_cast<int>(Db().StoreTaxonListRecord("Test flora", "for matching", -1));
        // The sample list has id 1, so a new list must get a higher one. A fatal failure in SetUp
        // makes GoogleTest skip the test body.
        ASSERT_GT(List, 1);
        for (const TaxonRow& t : TestFlora) {
            // The species numbers in TestFlora must differ from each other: for a number the list
            // already has, StoreTaxonRecord gives the existing id instead of adding a row, and two
            // keys would share one taxon.
            const qint64 id =
                Db().StoreTaxonRecord(List, 1, t.SpeciesNr, t.ValidNr, t.Name, t.Vernacular,
                                      t.Author, t.LetterCode, "", t.Synonym, -1, false, "");
            ASSERT_GT(id, 0) << t.Name;
            Id[t.Key] = static_cast<int>(id);
        }
    }

    // The id and scientific name that GetTaxonID gives, "" and -1 for none.
    std::pair<int, QString> Match(const QString& name, bool like)
    {
        // GetTaxonID writes its result back into the text it is given, so it works on a copy and
        // the caller's name stays as typed.
        QString text = name;
        const int id = Db().GetTaxonID(text, List, like);
        return {id, text};
    }

    int List = 0;
    // Indexing with a letter that is not in TestFlora adds an entry of 0 instead of failing, so
    // use only keys of the table.
    std::map<char, int> Id;
};

// ------------------------------------------------------------------ name matching

TEST_F(Taxa, NamesMatchExactlyFirstAndTolerantlySecond)
{
    struct Case {
        QString Name;
        bool Like;
        char Expect;  // 0: no match
    };
    // 14 + 986 = 1000 characters: far longer than any stored name, yet the tolerant search must
    // still find "Quercus robur" contained in it.
    const QString longName = "Quercus robur " + QString(986, 'x');
    // The expected letters also fix which row wins when several fit. "Carex nigra" gives D
    // exactly, but C with the tolerant flag, since the "s.l." row goes before the equal name.
    // "Carex" fits C and D, and C has the lower id. The percent sign and underscore count as
    // ordinary characters: as wildcards, "Quercus_robur" would find A.
    const Case cases[] = {
        {"Quercus robur", false, 'A'},
        {"qUERCUS ROBUR", false, 'A'},
        {"  Quercus robur  ", false, 'A'},
        {"Quercus  robur", false, 0},      // two blanks in a row make an empty word
        {"Quercus robur L.", false, 'A'},  // the author text
        {"Zomereik", false, 'A'},          // the vernacular name
        {"Quercus", false, 'B'},           // a genus alone: "Quercus species"
        {"Carex nigra", false, 'D'},
        {"Carex nigra", true, 'C'},  // the broad sense
        {"Rubus fruticosus agg.", false, 'E'},
        {"Rubus fruticosus", false, 0},
        {"Rubus fruticosus", true, 'E'},  // the aggregate
        {"Festuca ovina ssp. tenuifolia", false, 'F'},
        {"Festuca ovina s. tenuifolia", false, 'F'},
        {"Viola riviniana v. minor", false, 'H'},
        {"x Festulolium loliaceum", false, 'G'},  // the hybrid sign
        {"Quercus pedunculata", false, 'I'},      // a synonym matches itself
        {"Galium mollugo", false, 'K'},           // accepted before the synonym of that name
        {"Festuca ovina subsp. tenuifolia f. major", false, 0},
        {"Festuca ovina subsp. tenuifolia f. major", true, 'F'},  // contained in the name
        {"Carex", true, 'C'},  // the first taxon whose name holds the genus
        {"Stellaria 'rosea'", false, 'L'},
        {"Stellaria 'rosea' OR 1=1", false, 0},
        {"Nonexistent plant", false, 0},
        {"Nonexistent plant", true, 0},
        {"", false, 0},
        {"", true, 0},
        {"   ", true, 0},
        {longName, false, 0},
        {longName, true, 'A'},
        {"%", true, 0},
        {"_", true, 0},
        {"Quercus%", false, 0},
        {"Quercus_robur", true, 0},
        {"Quercus_robur", false, 0},
    };
    for (const Case& c : cases) {
        const auto [id, name] = Match(c.Name, c.Like);
        // Cut to 60 characters to keep the thousand-character name out of the messages.
        const std::string trace = c.Name.left(60).toStdString() + (c.Like ? " (like)" : "");
        // A miss must also empty the text, not just give -1. The continue is needed because no row
        // of TestFlora has the key 0.
        if (!c.Expect) {
            EXPECT_EQ(id, -1) << trace;
            EXPECT_EQ(name, "") << trace;
            continue;
        }
        EXPECT_EQ(id, Id[c.Expect]) << trace;
        // The search always finds a row, as each letter in the cases is a key of TestFlora; a new
        // case with another letter would dereference the end.
        const TaxonRow* row = std::find_if(std::begin(TestFlora), std::end(TestFlora),
                                           [&](const TaxonRow& t) { return t.Key == c.Expect; });
        // The text becomes the scientific name whichever column matched: "Zomereik" comes back as
        // "Quercus robur".
        EXPECT_EQ(name, row->Name) << trace;
    }
}

TEST_F(Taxa, MatchingIsLimitedToTheListAndNeverGivesThePlaceholder)
{
    // Makes sure the placeholder is there at all. Its empty name is contained in any text, so a
    // tolerant search that did not skip it would find it for whatever is typed.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa WHERE ID = -1 AND ScientificName = ''"), 1);
    EXPECT_EQ(Match("Fagus sylvatica", false).first, -1);  // a taxon of the sample list
    QString name = "Fagus sylvatica";
    // The same name is found in list 1, so the miss above is due to the list and not to the name.
    EXPECT_EQ(Db().GetTaxonID(name, 1, false), 1);
    // A list that holds only the placeholder matches nothing, not even tolerantly.
    Exec("UPDATE Taxa SET TaxonListID = 99 WHERE ID = -1");
    for (const QString text : {"species", "x", "a b c"}) {
        // A fresh copy for each call, because the look-up writes into its argument.
        QString typed = text;
        EXPECT_EQ(Db().GetTaxonID(typed, 99, true), -1) << text.toStdString();
    }
}

TEST_F(Taxa, MatchingSeesEveryChangeOfTheTaxa)
{
    // Looking up before the change matters: names read at this point must not hide the row that is
    // added next.
    EXPECT_EQ(Match("Carex panicea", false).first, -1);
    const qint64 added = Db().StoreTaxonRecord(List, 1, 30, 30, "Carex panicea", "", "", "", "",
                                               false, -1, false, "");
    EXPECT_EQ(Match("Carex panicea", false).first, added);

    // Renames the row in place: the old name must stop matching, and the new one must lead to the
    // same id.
    Db().UpdateTaxon(static_cast<int>(added), "Carex flacca", "", "", "", 30, false);
    EXPECT_EQ(Match("Carex panicea", false).first, -1);
    EXPECT_EQ(Match("Carex flacca", false).first, added);

    // Plain SQL that goes past the storing methods of TmodDb, so the look-up has to notice the
    // change without their help.
    Exec("DELETE FROM Taxa WHERE ID = ?", {added});
    EXPECT_EQ(Match("Carex flacca", false).first, -1);

    // A change rolled back leaves the names as they were.
    {
        // Nothing commits this transaction, so leaving the block rolls the insert back. The
        // look-up inside it makes sure the uncommitted name has been seen, and therefore has to be
        // forgotten afterwards.
        sqlite::Transaction transaction(Db().DBMain);
        Exec(
            "INSERT INTO Taxa (TaxonListID, ScientificName, KS2SpeciesID, KS2ValidID, "
            "IsSynonym) VALUES (?, 'Carex hirta', 31, 31, 0)",
            {List});
        EXPECT_GT(Match("Carex hirta", false).first, 0);
    }
    EXPECT_EQ(Match("Carex hirta", false).first, -1);
    // A further change after the rollback: the new name must be found while the one taken back
    // stays unknown.
    Exec(
        "INSERT INTO Taxa (TaxonListID, ScientificName, KS2SpeciesID, KS2ValidID, IsSynonym) "
        "VALUES (?, 'Carex acuta', 32, 32, 0)",
        {List});
    EXPECT_GT(Match("Carex acuta", false).first, 0);
    EXPECT_EQ(Match("Carex hirta", false).first, -1);

    // A change made through another connection: seen once this connection reads the file
    // again, by any statement, or by a look-up after a pause.
    const auto changeElsewhere = [&](const char* from, const char* to) {
        // A connection of its own that commits its update at once and closes when the lambda
        // returns.
        TDISQLite3Database other(Path());
        other.Open();
        // The lambda takes the old name first, but the SQL needs the new one first: arg(to, from)
        // fills %1 with the new name and %2 with the old one.
        other.Execute(QString("UPDATE Taxa SET ScientificName = '%1' WHERE "
                              "ScientificName = '%2' AND TaxonListID = %3")
                          .arg(to, from)
                          .arg(List));
    };
    changeElsewhere("Carex acuta", "Carex remota");
    // Has nothing to do with taxa, but must stay between the change and the look-up: reading the
    // file makes this connection notice the other one's commit, and there is no pause here that
    // would do instead.
    EXPECT_EQ(Count("SELECT count(*) FROM Datasets"), 2);
    EXPECT_EQ(Match("Carex acuta", false).first, -1);
    EXPECT_GT(Match("Carex remota", false).first, 0);
    changeElsewhere("Carex remota", "Carex elata");
    // No statement runs on this connection in between, so the wait has to be longer than the time
    // for which a look-up may answer from names it has already read.
    QTest::qSleep(150);
    EXPECT_EQ(Match("Carex remota", false).first, -1);
    EXPECT_GT(Match("Carex elata", false).first, 0);
    // Inside a transaction that has read the database its snapshot holds until it ends.
    {
        sqlite::Transaction transaction(Db().DBMain);
        // This first read fixes the snapshot of the transaction. The other connection can still
        // commit its change below while the snapshot is held.
        EXPECT_EQ(Count("SELECT count(*) FROM Taxa WHERE ScientificName = 'Carex elata'"), 1);
        EXPECT_GT(Match("Carex elata", false).first, 0);
        changeElsewhere("Carex elata", "Carex riparia");
        QTest::qSleep(150);
        // Still the old name despite the pause: inside the transaction the look-up must agree with
        // what a SELECT there would give.
        EXPECT_GT(Match("Carex elata", false).first, 0);
    }
    // The end of the block releases the snapshot, and the other connection's new name appears.
    EXPECT_GT(Match("Carex riparia", false).first, 0);

    // Reopening the database.
    Db().Close();
    // Opening the same file again must start from its present content: the last rename is kept,
    // and the stored rows still have their ids.
    ASSERT_TRUE(Db().Open(Path()));
    EXPECT_GT(Match("Carex riparia", false).first, 0);
    EXPECT_EQ(Match("Quercus robur", false).first, Id['A']);
}

// The look-ups that read nothing at all must still follow what a transaction takes back.
TEST_F(Taxa, MatchingFollowsSavepointsAndTrackingThatARollbackTookBack)
{
    // Writes past the storing methods of TmodDb. The number serves as species number and valid
    // number alike, which makes the row an accepted taxon.
    const auto insert = [&](const char* name, int number) {
        Exec("INSERT INTO Taxa (TaxonListID, ScientificName, KS2SpeciesID, KS2ValidID, "
             "IsSynonym) VALUES (?, ?, ?, ?, 0)",
             {List, name, number, number});
    };
    {
        sqlite::Transaction transaction(Db().DBMain);
        insert("Carex hirta", 31);
        // The look-ups after each insert make sure the names are read at every level, so that each
        // rollback has something to take back.
        EXPECT_GT(Match("Carex hirta", false).first, 0);
        Exec("SAVEPOINT inner_change");
        insert("Carex lasiocarpa", 32);
        EXPECT_GT(Match("Carex lasiocarpa", false).first, 0);
        // Undoes what came after the savepoint but leaves the savepoint and the outer transaction
        // open. "Carex hirta" was inserted before it and must still match, and the RELEASE below
        // is needed to remove the savepoint.
        Exec("ROLLBACK TO inner_change");
        EXPECT_EQ(Match("Carex lasiocarpa", false).first, -1);
        EXPECT_GT(Match("Carex hirta", false).first, 0);
        Exec("RELEASE inner_change");
    }
    // The outer transaction was not committed either, so now the first insert is gone too.
    EXPECT_EQ(Match("Carex hirta", false).first, -1);
    EXPECT_EQ(Match("Quercus robur", false).first, Id['A']);

    // A new connection whose first look-up comes inside a transaction that is rolled back:
    // the tracking made there goes with it, and a later change is still seen.
    Db().Close();
    ASSERT_TRUE(Db().Open(Path()));
    {
        sqlite::Transaction transaction(Db().DBMain);
        // The first look-up of this connection, made on purpose inside a transaction that will be
        // rolled back.
        EXPECT_EQ(Match("Quercus robur", false).first, Id['A']);
    }
    {
        sqlite::Transaction transaction(Db().DBMain);
        // Had the connection taken its tracking for still in place after the rollback, this insert
        // would go unnoticed and the name would be missed.
        insert("Carex pendula", 33);
        EXPECT_GT(Match("Carex pendula", false).first, 0);
    }
    EXPECT_EQ(Match("Carex pendula", false).first, -1);
    // Inserted outside a transaction, so it stays; it must be found although two rollbacks came
    // before it.
    insert("Carex strigosa", 34);
    EXPECT_GT(Match("Carex strigosa", false).first, 0);
}

TEST_F(Taxa, TransformSpeciesnameWritesTheHybridSign)
{
    // With true the multiplication sign is joined to the next word without a blank, both inside a
    // name and at its start.
    EXPECT_EQ(TmodDb::TransformSpeciesname("Salix x rubens", true), "Salix \u00D7rubens");
    EXPECT_EQ(TmodDb::TransformSpeciesname("x Festulolium loliaceum", true),
              "\u00D7Festulolium loliaceum");
    // With false the sign is written as "x-", the form in which TestFlora stores row G; this is
    // how a typed "x Festulolium loliaceum" can match it.
    EXPECT_EQ(TmodDb::TransformSpeciesname("x Festulolium loliaceum", false),
              "x-Festulolium loliaceum");
    EXPECT_EQ(TmodDb::TransformSpeciesname("Rubus fruticosus agg.", true),
              "Rubus fruticosus aggr.");
}

// ------------------------------------------------------------------ synonyms and numbers

TEST_F(Taxa, SynonymsLeadToTheirAcceptedTaxon)
{
    // "kept" is a marker that shows whether the call wrote to the name. For a synonym it is
    // replaced by the accepted name; for a taxon that is already accepted it stays.
    QString name = "kept";
    EXPECT_EQ(Db().SynonymToAcceptedTaxon(List, Id['I'], name), Id['A']);
    EXPECT_EQ(name, "Quercus robur");
    name = "kept";
    EXPECT_EQ(Db().SynonymToAcceptedTaxon(List, Id['A'], name), Id['A']);
    EXPECT_EQ(name, "kept");
    // Takes a species number, not a row id: 10 is the number of row A. An unknown number gives an
    // empty name.
    EXPECT_EQ(Db().GetValidTaxonName(List, 10), "Quercus robur");
    EXPECT_EQ(Db().GetValidTaxonName(List, 99), "");

    TOwnedList<TTaxon> related;
    // Works in both directions: a synonym gives its accepted taxon, an accepted taxon gives its
    // synonyms, each with the accepted name added in brackets.
    Db().GetSynonymsOrAcceptedNames(List, Id['I'], related);
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(related[0]->ID, Id['A']);
    EXPECT_EQ(related[0]->Name, "Quercus robur");
    // Emptied so that the size checked next counts the second call alone.
    related.clear();
    Db().GetSynonymsOrAcceptedNames(List, Id['A'], related);
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(related[0]->ID, Id['I']);
    EXPECT_EQ(related[0]->Name, "Quercus pedunculata (=Quercus robur)");

    QHash<QString, QString> names;
    // By name there is one pair: row J has the same name as its accepted taxon K and would map to
    // itself. By number, below, both synonyms appear, 18 to 10 and 19 to 20.
    Db().GetSynonyms(List, names);
    EXPECT_EQ(names, (QHash<QString, QString>{{"Quercus pedunculata", "Quercus robur"}}));
    QHash<int, int> numbers;
    Db().GetSynonyms(List, numbers);
    EXPECT_EQ(numbers, (QHash<int, int>{{18, 10}, {19, 20}}));

    const TTaxonRecord record = Db().GetTaxon(Id['I']);
    EXPECT_EQ(record.ScientificName, "Quercus pedunculata");
    EXPECT_EQ(record.Lettercode, "QUERPED");
    EXPECT_EQ(record.KS2ValidID, 10);
    EXPECT_TRUE(record.Synonym);
    // An unknown id gives an empty record, not an error.
    EXPECT_EQ(Db().GetTaxon(99999).ScientificName, "");

    name = "kept";
    // The type of the third argument picks the overload: a bool means the look-up by name, an int
    // this one, with the species number second and the list third.
    EXPECT_EQ(Db().GetTaxonID(name, 20, List), Id['K']);  // accepted before the synonym
    EXPECT_EQ(name, "Galium mollugo");
    name = "kept";
    EXPECT_EQ(Db().GetTaxonID(name, 99, List), -1);
    // On a miss this overload leaves the text alone, whereas the look-up by name empties it.
    EXPECT_EQ(name, "kept");
    // Without a name argument the species number comes first and the list second.
    EXPECT_EQ(Db().GetTaxonID(13, List), Id['D']);
    EXPECT_EQ(Db().GetMaxKS2SpeciesNr(List), 21);
    // A list without taxa gives 0, so the highest number plus one is 1 there.
    EXPECT_EQ(Db().GetMaxKS2SpeciesNr(999), 0);
}

TEST_F(Taxa, LetterCodesAreUniqueAmongAcceptedTaxaOnly)
{
    EXPECT_FALSE(Db().IsLettercodeUnique(List, "QUERROB"));
    // Two accepted taxa, C and D, share this code.
    EXPECT_FALSE(Db().IsLettercodeUnique(List, "CARENIG"));
    EXPECT_TRUE(Db().IsLettercodeUnique(List, "QUERPED"));  // only a synonym has it
    // The comparison is case-sensitive, unlike the matching of names.
    EXPECT_TRUE(Db().IsLettercodeUnique(List, "querrob"));
    // Codes count within one list: the sample list does not have this one.
    EXPECT_TRUE(Db().IsLettercodeUnique(1, "QUERROB"));
    QHash<int, TTaxon> taxa;
    // The hash is keyed by species number, not by row id, and holds the synonyms too, which makes
    // twelve entries.
    Db().GetTaxa(List, taxa);
    ASSERT_EQ(taxa.size(), 12);
    EXPECT_EQ(taxa[10].Code, "QUERROB");
    EXPECT_EQ(taxa[10].Name, "Quercus robur");
    EXPECT_TRUE(taxa[18].Synonym);
    EXPECT_FALSE(taxa[10].Synonym);
}

// ------------------------------------------------------------------ picker lists

TEST_F(Taxa, PickerListsFollowTheTypedText)
{
    const auto captions = [&](const QString& text, bool synonyms, bool simple) {
        TCaptionList<TTaxon> list;
        // A leftover entry that GetTaxa has to clear; if it did not, "stale" would turn up in
        // every result below.
        list.push_back({"stale", nullptr});
        Db().GetTaxa(List, list, synonyms, simple, text);
        QStringList out;
        for (const auto& item : list) out << item.Caption;
        return out;
    };
    EXPECT_EQ(captions("Quercus", false, false), QStringList({"Quercus robur", "Quercus species"}));
    // With synonyms on, the synonym gets the accepted taxon in its caption and is sorted in with
    // the other names.
    EXPECT_EQ(captions("Quercus", true, false),
              QStringList({"Quercus pedunculata (= Quercus robur L.)", "Quercus robur",
                           "Quercus species"}));
    EXPECT_EQ(captions("quercus r", false, false), QStringList({"Quercus robur"}));
    // Finds the text inside a word as well, and the caption is then the vernacular name that
    // matched, not the scientific one.
    EXPECT_EQ(captions("eik", false, false), QStringList({"Zomereik"}));
    EXPECT_EQ(captions("Glad w", false, false), QStringList({"Glad walstro"}));
    // Rows J and K have the same name; in the simple form it is listed once.
    EXPECT_EQ(captions("Galium", true, true), QStringList({"Galium mollugo"}));
    EXPECT_EQ(captions("Stellaria 'r", false, false), QStringList({"Stellaria 'Rosea'"}));
    // The percent sign and underscore are ordinary characters here too: as wildcards they would
    // bring up the Quercus and Carex rows.
    EXPECT_EQ(captions("Quercus%", true, true), QStringList());
    EXPECT_EQ(captions("Carex_nigra", true, true), QStringList());
    EXPECT_EQ(captions("_", true, true), QStringList());
    EXPECT_EQ(captions("", false, true).size(), 12);  // ten accepted names and two vernacular

    TCaptionList<TTaxon> list;
    Db().GetTaxa(List, list, false, false, "Quercus r");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Object->ID, Id['A']);
    EXPECT_EQ(list[0].Object->KS2SpeciesID, 10);
    EXPECT_EQ(list[0].Object->Author, "Quercus robur L.");

    // The two calls stand on either side of a length limit: a first word of 255 characters is
    // refused with an exception, one of 254 is accepted.
    EXPECT_THROW(Db().GetTaxa(List, list, false, false, QString(255, 'a') + " b"),
                 std::out_of_range);
    EXPECT_NO_THROW(Db().GetTaxa(List, list, false, false, QString(254, 'a') + " b"));
}

TEST_F(Taxa, ChildrenByNameAndInTheCompanionTree)
{
    TOwnedList<TTaxon> children;
    // The search ignores case and gives the "s.l." row, but not "Carex nigra" itself.
    Db().GetChildrenTaxon("carex nigra", children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->Name, "Carex nigra s.l.");
    children.clear();
    // As a wildcard the underscore would stand for the blank and find the same row again.
    Db().GetChildrenTaxon("Carex_nigra", children);
    EXPECT_TRUE(children.empty());

    // The companion tables, as the companion synchronisation creates them.
    Exec(
        "CREATE TABLE IF NOT EXISTS _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL PRIMARY KEY, "
        "qmrSpeciesName TEXT, qmrSpeciesFullName TEXT, taxonGroupID INTEGER, "
        "taxonRankID INTEGER, parentID INTEGER, used INTEGER)");
    // 1 > 2 > 4 and 1 > 3 > 6 > 7 > 8, whose child is 1 again; 5 is not used.
    Exec(
        "INSERT INTO _Qmr_Taxa (qmrSpeciesID, qmrSpeciesName, parentID, used) VALUES "
        "(1, 'Plantae', 8, 1), (2, 'Carex', 1, 1), (3, 'Quercus', 1, 1), "
        "(4, 'Carex nigra', 2, 1), (5, 'Carex rara', 2, NULL), (6, 'Loop a', 3, 1), "
        "(7, 'Loop b', 6, 1), (8, 'Back to the top', 7, 1)");
    // Follows the parentID links downwards, depth first: 2 and its child 4, then 3, 6, 7 and 8.
    // The parent of 1 is 8, which closes a loop, so the walk must stop at taxa it has already met;
    // otherwise it would not end. The starting taxon is not listed, nor is 5, whose "used" is
    // NULL.
    Db().GetChildrenTaxon(1, children);
    QStringList names;
    for (const auto& c : children) names << c->Name;
    EXPECT_EQ(names, QStringList({"Carex", "Carex nigra", "Quercus", "Loop a", "Loop b",
                                  "Back to the top"}));
    EXPECT_EQ(Db().GetQMRSpeciesName(4), "Carex nigra");
    EXPECT_EQ(Db().GetQMRSpeciesName(99), "");
}

// ------------------------------------------------------------------ lists and storing

TEST_F(Taxa, StoringATaxonNegatesTheExistingIdWhenAnUpdateWasAsked)
{
    struct Case {
        int SpeciesNr;
        bool Update;
        const char* Expect;  // "new", "existing", "negated"
    };
    // The cases build on each other and must keep their order: the first one for a number stores
    // the taxon, and the later ones find it there.
    const Case cases[] = {{40, false, "new"}, {40, false, "existing"}, {40, true, "negated"},
                          {41, true, "new"},  {41, true, "negated"},   {41, false, "existing"}};
    // The id that each number got when it was new; later cases are compared with it.
    std::map<int, qint64> first;
    for (const Case& c : cases) {
        const qint64 id = Db().StoreTaxonRecord(List, -1, c.SpeciesNr, c.SpeciesNr,
                                                QString("Taxon %1").arg(c.SpeciesNr), "null", "",
                                                "TX", "", false, -1, c.Update, "metadata");
        const QString expect = c.Expect;
        SCOPED_TRACE(std::to_string(c.SpeciesNr) + " " + c.Expect);
        if (expect == "new") {
            // Fatal, because the remaining cases need this id.
            ASSERT_GT(id, 0);
            first[c.SpeciesNr] = id;
        } else if (expect == "existing") {
            EXPECT_EQ(id, first[c.SpeciesNr]);
        } else {
            // The minus sign tells the caller two things in one value: the taxon was already
            // there, and its id is the amount without the sign. If the first call gave 57, this
            // one gives -57.
            EXPECT_EQ(id, -first[c.SpeciesNr]);
        }
    }
    // Shows how arguments without content are stored: group -1 becomes 0, while the text "null",
    // an empty text and a companion id of -1 become NULL.
    EXPECT_EQ(
        Row("SELECT TaxonGroupID, VernacularName, Author, Uri, Lettercode, IsSynonym, "
            "QmrSpeciesID, Metadata FROM Taxa WHERE ID = ?",
            {first[40]}),
        QVariantList({0, QVariant(), QVariant(), QVariant(), "TX", 0, QVariant(), QVariant()}));
    // Six calls, but just two rows: asking for an update adds no second row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa WHERE TaxonListID = ? AND KS2SpeciesID IN (40, 41)",
                    {List}),
              2);
}

TEST_F(Taxa, TaxonListsByNameIdAndSelection)
{
    // The list name is compared without regard to case, so this gives the existing id; its
    // metadata is not overwritten by the empty text.
    EXPECT_EQ(Db().StoreTaxonListRecord("TEST FLORA", "", -1), List);
    EXPECT_EQ(Row("SELECT Metadata, QmrTaxonlistID FROM TaxonLists WHERE ID = ?", {List}),
              QVariantList({"for matching", QVariant()}));
    EXPECT_FALSE(Db().TaxonListsMappedToQMR());
    // Here the case of the name does count: "test flora" matches no list, and the mapping stays
    // absent until the exact name is used.
    Db().StoreQmrSpeciesListID("test flora", 7);
    EXPECT_FALSE(Db().TaxonListsMappedToQMR());
    Db().StoreQmrSpeciesListID("Test flora", 7);
    EXPECT_TRUE(Db().TaxonListsMappedToQMR());

    TCaptionList<TIdName> lists;
    Db().GetTaxonomies(lists);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].Caption, "Test flora");
    EXPECT_EQ(lists[1].Object->ID, List);
    EXPECT_EQ(Db().GetTaxonListName(List), "Test flora");
    EXPECT_EQ(Db().GetTaxonListName(99), "");
    // Unlike GetTaxonListName, which gives an empty text for an unknown id, this falls back to a
    // fixed default name.
    EXPECT_EQ(Db().GetTaxonomyName(0), "Quillmere");
    EXPECT_EQ(Db().GetTaxonomyName(99), "Quillmere");
    EXPECT_EQ(Db().GetTaxonomyName(List), "Test flora");

    // The ids are those of datasets. Both use the sample list at this point, so one taxonomy is
    // counted; blanks after the commas are allowed.
    EXPECT_EQ(Db().NrOfTaxonomies("1,2"), 1);
    EXPECT_TRUE(Db().SingleTaxonomy("1, 2"));
    // The cast picks the overload for a single plot observation. Observation 3 is in dataset 2, so
    // its result changes when that dataset gets another list below.
    EXPECT_EQ(Db().GetTaxonListID(qint64(3)), 1);
    EXPECT_EQ(Db().GetTaxonListID(), 0);  // an empty selection
    // The selection is the content of this table; the calls without a dataset or observation
    // argument go by it.
    Exec("INSERT INTO mem._plotobservations (id) VALUES (1), (3)");
    EXPECT_EQ(Db().GetTaxonListID(), 1);
    int listId = 0;
    QString listName;
    EXPECT_EQ(Db().NrOfTaxonomies(listId, listName), 1);
    EXPECT_EQ(listId, 1);
    EXPECT_EQ(listName, "sample flora");

    Exec("UPDATE Datasets SET TaxonListID = ? WHERE ID = 2", {List});
    EXPECT_EQ(Db().NrOfTaxonomies("1,2"), 2);
    EXPECT_FALSE(Db().SingleTaxonomy("1,2"));
    // The two selected observations now belong to datasets with different lists. 0 therefore
    // stands for a mixed selection as well as for an empty one.
    EXPECT_EQ(Db().GetTaxonListID(), 0);
    EXPECT_EQ(Db().GetTaxonListID(qint64(3)), List);
    // A text that is more than a list of numbers is refused with an exception instead of being
    // counted.
    EXPECT_THROW(Db().NrOfTaxonomies("1,2) OR (1=1"), std::invalid_argument);

    Exec(
        "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
        "CovercodeID) VALUES (3, ?, 6, 1), (1, -1, 6, 1)",
        {Id['A']});
    EXPECT_EQ(Db().NrOfTaxonomies(listId, listName), 2);
    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE TaxonID = ?", {Id['A']});
    // The datasets still name two lists, yet the count falls to 1: this overload goes by the
    // species records and passes over those marked as deleted.
    EXPECT_EQ(Db().NrOfTaxonomies(listId, listName), 1);
}

TEST_F(Taxa, OriginalConceptsAndCompanionIds)
{
    Db().StoreOriginalTaxonConcept(List, "Quercus pedunc.", "Quercus robur");
    // The concept is already recorded for this list, so the first mapping stays. The same concept
    // in list 1, stored next, is separate and must not show up here.
    Db().StoreOriginalTaxonConcept(List, "Quercus pedunc.", "Quercus petraea");
    Db().StoreOriginalTaxonConcept(1, "Quercus pedunc.", "Fagus sylvatica");
    // Filled beforehand because GetTaxonConcepts adds to the hash and must leave other entries
    // alone, unlike the picker lists, which are cleared.
    QHash<QString, QString> concepts{{"Kept", "as it was"}};
    Db().GetTaxonConcepts(List, concepts);
    EXPECT_EQ(concepts, (QHash<QString, QString>{{"Kept", "as it was"},
                                                 {"Quercus pedunc.", "Quercus robur"}}));

    Exec("UPDATE Taxa SET QmrSpeciesID = 777 WHERE ID = ?", {Id['A']});
    Exec(
        "CREATE TABLE IF NOT EXISTS _Qmr_TaxaCrosswalk (qmrSpeciesID INTEGER, "
        "qmrTaxonlistID INTEGER, KS2SpeciesID INTEGER, KS2SpeciesName TEXT, "
        "taxonGroupID INTEGER, taxonFamilyID INTEGER, taxonRankID INTEGER)");
    Exec(
        "INSERT INTO _Qmr_TaxaCrosswalk (qmrSpeciesID, qmrTaxonlistID, KS2SpeciesID) VALUES "
        "(777, 7, 10)");
    // Both the scientific name and the author text lead to the id, but with their exact case: the
    // lower-case name below gives -1.
    EXPECT_EQ(Db().GetQMRSpeciesID("Quercus robur"), 777);
    EXPECT_EQ(Db().GetQMRSpeciesID("Quercus robur L."), 777);
    EXPECT_EQ(Db().GetQMRSpeciesID("quercus robur"), -1);
    // Here 7 is the companion's own list id, not List, and 10 is the species number within it, as
    // in the crosswalk row above.
    EXPECT_EQ(Db().GetQMRSpeciesID(7, 10), 777);
    EXPECT_EQ(Db().GetQMRSpeciesID(7, 11), -1);

    TOwnedList<TIdName> groups;
    Db().GetTaxonGroups(groups);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0]->ID, 1);
}

// Only a species number the list has counts as stored: any other refusal is an error, never
// a taxon taken to exist (a species list import would overwrite that one with the refused row).
TEST_F(Taxa, RefusedTaxaAreErrorsNotExistingTaxa)
{
    // Gives the SQLite error code, or 0 when the call returns normally. It asks for an update, so
    // a refusal mistaken for an existing taxon would come back as a negated id without an
    // exception, and show up here as 0.
    const auto stored = [&](int list, int nr) {
        try {
            Db().StoreTaxonRecord(list, 1, nr, nr, "Refused", "", "", "", "", false, -1, true, "");
        } catch (const ESQLite3Error& e) {
            return e.ErrorCode();
        }
        return 0;
    };
    // A list that does not exist.
    Db().DBMain.Execute("PRAGMA foreign_keys = ON");
    EXPECT_EQ(stored(9999, 500), SQLITE_CONSTRAINT);
    // A database that takes no writes, also for a species number that is there.
    Db().DBMain.Execute("PRAGMA query_only = 1");
    EXPECT_EQ(stored(List, 500), SQLITE_READONLY);
    // Number 10 is in the list, yet the call must report that writing is refused and not answer
    // with the existing id.
    EXPECT_EQ(stored(List, 10), SQLITE_READONLY);
    // Switched back so that the connection can write again.
    Db().DBMain.Execute("PRAGMA query_only = 0");
    // The refused calls have left nothing behind: number 500 is still unknown in the list.
    EXPECT_EQ(Db().GetTaxonID(500, List), -1);
}
