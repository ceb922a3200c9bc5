// The shared matcher: the vegetation table's stages, the file imports' stages and counts, and
// when the taxon drop-down searches.
#include "ImportCase.h"

#include "import/ImportMatcher.h"
#include "reference/OriginalTaxonConcepts.h"

using namespace importtest;
using ImportMatcher::TNameMatch;

namespace {

// Checks name matching at three levels: ImportMatcher called directly with tables of cases, the
// mapping window that shows its counts, and the drop-down whose chosen candidate ends up in a grid
// row. The expected taxon IDs belong to taxon list 1 of the database behind Db(), so a change to
// that test data changes the results here. Where a remembered concept is wanted, it is saved first
// and then loaded, and the matcher gets the loaded object. Text typed in the drop-down goes
// through a decision to clear, search or do nothing before the list of names changes.
struct TableNameCase {
    const char* Cell;
    int TaxonID;
    const char* Name;
};

class TableNameTest : public ImportCase {};

TEST_F(TableNameTest, StagesGiveIdAndShownName)
{
    TOriginalTaxonConcepts concepts;
    concepts.SetDb(&Db());
    concepts.SetTaxonListID(1);
    concepts.SaveConcept("Beuk (groot)", "Fagus sylvatica");
    concepts.LoadData();
    ASSERT_EQ(Count("SELECT count(*) FROM _OriginalTaxonConcepts"), 1);
    // An ID of -2 stands for a doubtful name ("cf.") and -1 for an unknown one, both with an empty
    // name. A leading "~" marks a name found by a tolerant stage, so callers can tell it from an
    // exact hit.
    const TableNameCase cases[] = {
        {"Fagus sylvatica", 1, "Fagus sylvatica"},
        {"  fagus  sylvatica ", 1, "Fagus sylvatica"},  // case, blanks
        {"Avenella flexuosa", 20, "Avenella flexuosa"},   // a synonym is a taxon of the list
        {"Carex cf. nigra", -2, ""},
        {"Festuca rubra", 21, "~Festuca rubra s.l."},  // tolerant stage
        {"Beuk (groot)", 1, "Fagus sylvatica"},        // remembered concept, last
        {"Unknownia dubia", -1, ""},
        {"Rubus fruticosus + R. caesius", 23, "~Rubus fruticosus"},  // " + " is Dutch only
    };
    for (const auto& c : cases) {
        const auto match = ImportMatcher::MatchTableName(Db(), concepts, 1, c.Cell);
        ASSERT_TRUE(match.has_value()) << c.Cell;
        EXPECT_EQ(match->TaxonID, c.TaxonID) << c.Cell;
        EXPECT_EQ(match->Name, QString(c.Name)) << c.Cell;
    }
    // A blank cell gives no result at all, which differs from the -1 result of a name that was
    // looked up and not found.
    EXPECT_FALSE(ImportMatcher::MatchTableName(Db(), concepts, 1, "   ").has_value());
}

class DutchTableNameTest : public DutchImportCase {};

TEST_F(DutchTableNameTest, CombinedNameIsLookedUpWithSlash)
{
    TOriginalTaxonConcepts concepts;
    // concepts has no database and no loaded rows here, so the name must come from the taxon list
    // itself.
    const auto match =
        ImportMatcher::MatchTableName(Db(), concepts, 1, "Rubus fruticosus + R. caesius");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->TaxonID, 22);
    EXPECT_EQ(match->Name, "Rubus fruticosus/caesius");
    EXPECT_EQ(ImportMatcher::ApplyDutchPlusRule("Rubus fruticosus + Rubus caesius"),
              "Rubus fruticosus/Rubus caesius");
}

TEST_F(DutchTableNameTest, FileTaxonStagesAndCounts)
{
    TOriginalTaxonConcepts concepts;
    concepts.SetDb(&Db());
    concepts.SetTaxonListID(1);
    concepts.SaveConcept("Fagus silvatica", "Fagus sylvatica");
    concepts.LoadData();
    struct Case {
        const char* Name;
        // Number of the taxon in the file. "Nomen novum" is not found by name, but its number 4
        // leads to taxon 4, marked as uncertain; 999 leads nowhere and stays unmapped.
        int Number;
        int TaxonID;
        const char* Assigned;
        ImportMatcher::TMatchKind Kind;
    } cases[] = {
        {"Fagus silvatica", 0, 1, "Fagus sylvatica", ImportMatcher::mkManual},
        {"molinia caerulea", 0, 5, "Molinia caerulea", ImportMatcher::mkCertain},
        {"Nomen novum", 4, 4, "~Calluna vulgaris", ImportMatcher::mkUncertainAuto},
        {"Festuca rubra", 0, 21, "~Festuca rubra s.l.", ImportMatcher::mkUncertainAuto},
        {"Nomen nudum", 999, -1, "", ImportMatcher::mkUnmapped},
    };
    ImportMatcher::TMatchCounts counts;
    for (const auto& c : cases) {
        const TNameMatch m =
            ImportMatcher::MatchFileTaxon(Db(), &concepts, 1, c.Name, c.Number, {});
        EXPECT_EQ(m.TaxonID, c.TaxonID) << c.Name;
        EXPECT_EQ(m.Name, QString(c.Assigned)) << c.Name;
        EXPECT_EQ(m.Kind, c.Kind) << c.Name;
        counts.Add(m.Kind);
    }
    // A manual match counts twice, as certain and as manual: one mkCertain plus one mkManual gives
    // 2. The four counters therefore add up to 6 for five names.
    EXPECT_EQ(counts.Certain, 2);
    EXPECT_EQ(counts.UncertainManual, 1);
    EXPECT_EQ(counts.UncertainAuto, 2);
    EXPECT_EQ(counts.Unmapped, 1);
}

TEST(CandidateSearch, TypedTextDecides)
{
    using S = ImportMatcher::TCandidateSearch;
    // Of the plain texts, those of 7 and 9 characters search and those of 3 and 10 do not. A
    // closing "*" or "/" forces a search for the trimmed rest, unless nothing is left. SevenOnly
    // drops the search at 9.
    struct Case {
        const char* Text;
        bool SevenOnly;
        S::TAction Action;
        const char* Search;
        bool RemoveLast;
    } cases[] = {
        {"", false, S::caClear, "", false},
        {"Fes", false, S::caNone, "", false},
        {"Festuca", false, S::caSearch, "Festuca", false},
        {"Festuca r", false, S::caSearch, "Festuca r", false},
        {"Festuca ru", false, S::caNone, "", false},
        {"Fes*", false, S::caSearch, "Fes", true},
        {"Festuca /", false, S::caSearch, "Festuca", true},
        {"/", false, S::caNone, "", false},
        {"Festuca r", true, S::caNone, "", false},
        {"Festuca", true, S::caSearch, "Festuca", false},
    };
    for (const auto& c : cases) {
        const S s = ImportMatcher::CandidateSearchFor(c.Text, c.SevenOnly);
        EXPECT_EQ(s.Action, c.Action) << c.Text;
        EXPECT_EQ(s.Text, QString(c.Search)) << c.Text;
        EXPECT_EQ(s.RemoveLast, c.RemoveLast) << c.Text;
    }
}

}  // namespace

#include <QLabel>

#include "import/Forms/TaxonMatchSummary.h"
#include "reference/Forms/TaxonMappingForm.h"
#include "support/ModalWindows.h"

namespace {

TEST(TaxonMatchSummaryTest, CountsAreShownInTheMappingWindow)
{
    ImportMatcher::TMatchCounts counts;
    for (auto kind : {ImportMatcher::mkCertain, ImportMatcher::mkManual, ImportMatcher::mkUnmapped,
                      ImportMatcher::mkUncertainAuto, ImportMatcher::mkUncertainAuto})
        counts.Add(kind);
    QStringList shown;
    // The handler is set before Show, because the modal window holds up the test until accept()
    // closes it.
    testsupport::WhenModal<TformTaxonMapping>([&](TformTaxonMapping& form) {
        shown = {form.lblMapped->text(), form.lblUncertainAuto->text(),
                 form.lblUncertainManual->text(), form.lblUnmapped->text()};
        form.accept();
    });
    TaxonMatchSummary::Show(nullptr, counts);
    EXPECT_EQ(shown, (QStringList{"2", "2", "1", "1"}));
}

}  // namespace

#include <QComboBox>

#include "import/Forms/TaxonCandidates.h"
#include "import/StringGrid.h"

namespace {

class TaxonCandidatesTest : public ImportCase {};

// The drop-down of the import grids: what typing finds and shows, and what choosing writes.
TEST_F(TaxonCandidatesTest, TypingFindsTaxaAndChoosingWritesTheRow)
{
    importforms::TTaxonCandidates candidates;
    QComboBox combo;
    combo.setEditable(true);
    candidates.TextEdited(combo, "Festuca /", Db(), 1);
    const QStringList found = candidates.Names();
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    EXPECT_EQ(found, QStringList({"Festuca rubra s.l."}));
    EXPECT_EQ(items, found);
    EXPECT_EQ(combo.currentText(), "Festuca ");  // the typed "/" taken out

    TStringGrid grid;
    grid.SetSize(3, 2);
    // Candidate 0 goes to row 1, with the ID in column 0 and the name in column 2; Cell takes the
    // column first.
    EXPECT_TRUE(candidates.Choose(0, grid, 1, 0, 2));
    EXPECT_EQ(grid.Cell(0, 1), "21");
    EXPECT_EQ(grid.Cell(2, 1), "Festuca rubra s.l.");
    // Index 1 lies past the single candidate, so the call is refused and the row keeps its values.
    EXPECT_FALSE(candidates.Choose(1, grid, 1, 0, 2));
    EXPECT_EQ(grid.Cell(0, 1), "21");

    candidates.TextEdited(combo, "Fes", Db(), 1);  // no search: as it was
    EXPECT_EQ(candidates.Names(), found);
    candidates.TextEdited(combo, "", Db(), 1);
    EXPECT_EQ(candidates.Names(), QStringList());
    EXPECT_EQ(combo.count(), 0);

    importforms::TTaxonCandidates sevenOnly(true);
    // With the seven-character rule even a closing "/" starts no search; the exact text "Festuca"
    // does.
    sevenOnly.TextEdited(combo, "Festuca /", Db(), 1);
    EXPECT_EQ(sevenOnly.Names(), QStringList());
    sevenOnly.TextEdited(combo, "Festuca", Db(), 1);
    EXPECT_EQ(sevenOnly.Names(), found);
}

}  // namespace
