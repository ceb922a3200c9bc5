// Each condition form turned into its fragment and evaluated: one formula per case, its
// evaluated expression and outcome for a plot of known covers.

#include "ExpertSystemCase.h"
#include "analysis/ExpertSystemError.h"

namespace expert {
namespace {

// The text ends with a formula heading and a line break, so a test completes the rule file by
// appending one indented condition line. Oxalis, Milium, Erica and Genista occur in none of the
// plots below; they only enlarge their groups, which matters where a condition asks for a share of
// the members. DG2a and DG2b are identical to force a tie. OneBuiltAtEvaluationIsKeptForLaterPlots
// relies on there being ten groups here.
const char* const GroupSections = R"(SECTION 2
#TC Beech
 Fagus sylvatica
 Anemone nemorosa
 Oxalis acetosella
 Milium effusum
#TC Heath
 Calluna vulgaris
 Deschampsia flexuosa
 Molinia caerulea
 Erica tetralix
 Genista anglica
#TC Mosses
 Polytrichum formosum
 Hypnum cupressiforme
##D DG1a
 Fagus sylvatica
 Anemone nemorosa
##D DG1b
 Calluna vulgaris
 Deschampsia flexuosa
 Polytrichum formosum
##D DG1c
 Erica tetralix
##D DG2a
 Calluna vulgaris
##D DG2b
 Calluna vulgaris
##D DG3a
 Deschampsia flexuosa
 Polytrichum formosum
##D DG3b
 Molinia caerulea
SECTION 3
1          T01  Case
)";

// Must equal the last line of GroupSections character for character, spaces included, because the
// expected error messages end with it.
const QString FormulaName = QStringLiteral("1          T01  Case");

// H3 has three of the five Heath taxa, one more than A. Q24 and Q25 differ only in the cover of
// Molinia, on either side of a tie.
enum PlotKind { A, H3, Q24, Q25 };

// A: total cover 68.5504, Beech 60, Heath 13.6.
QMap<QString, double> PlotOf(PlotKind kind)
{
    switch (kind) {
        case A:
            // Expected group covers overlap instead of adding up: 50 and 20 leave 0.5 * 0.8 = 0.4
            // bare, hence 60, and 10 and 4 leave 0.9 * 0.96 = 0.864, hence 13.6. With Polytrichum
            // the whole plot leaves 0.4 * 0.864 * 0.91 = 0.314496, hence 68.5504.
            return {{QStringLiteral("Fagus sylvatica"), 50},
                    {QStringLiteral("Anemone nemorosa"), 20},
                    {QStringLiteral("Calluna vulgaris"), 10},
                    {QStringLiteral("Deschampsia flexuosa"), 4},
                    {QStringLiteral("Polytrichum formosum"), 9}};
        case H3:
            return {{QStringLiteral("Calluna vulgaris"), 10},
                    {QStringLiteral("Deschampsia flexuosa"), 4},
                    {QStringLiteral("Molinia caerulea"), 30}};
        case Q24:
        case Q25:
            // The root of 24 is about 4.90, just below the 2 + 3 of the other two taxa, and the
            // root of 25 equals it. By plain cover the pair reaches only 100 * (1 - 0.96 * 0.91) =
            // 12.64, so the ##C form fails on the plot where ##Q holds.
            return {{QStringLiteral("Deschampsia flexuosa"), 4},
                    {QStringLiteral("Polytrichum formosum"), 9},
                    {QStringLiteral("Molinia caerulea"), kind == Q24 ? 24.0 : 25.0}};
    }
    // Reached only by a value outside the enumeration, which gives a plot without taxa.
    return {};
}

struct ConditionCase {
    PlotKind Plot;
    const char* Condition;
    // Compared exactly, so spacing and case count: some forms put two spaces before a computed
    // right side, as in "(50 >  20)", and the diagnostic forms write "False" where others write
    // "false".
    const char* Eval;
    // Decides both the expected return value of EvalPlot and the expected code, T01 or "~".
    bool Holds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failure output then names the condition instead of dumping the bytes of the struct.
void PrintTo(const ConditionCase& c, std::ostream* os)
{
    *os << c.Condition;
}

class ConditionCaseBase : public ExpertSystemCase {
protected:
    // One formula holding the condition; plot observation 1 of the fixture gives the header
    // data (cover total 95, country the Netherlands, dataset "Beech forests").
    std::unique_ptr<TExpertSystem> Prepare(const QString& condition, PlotKind plot)
    {
        // The leading space and the line break make the condition a formula line of its own
        // beneath the heading that closes GroupSections.
        auto es = Load(QString::fromUtf8(GroupSections) + QStringLiteral(" <") + condition +
                       QStringLiteral(">\n"));
        // Covers come from the chosen plot while header values follow the id set next, so the two
        // need not describe the same plot observation.
        es->FPlot = PlotOf(plot);
        es->FPlotObsID = 1;
        // The rule file holds a single formula, so its index is 0, the one the tests read back
        // from FFormulas.
        es->FSelectedFormulaIdx = {QStringLiteral("0")};
        return es;
    }
};

// ExpertSystemCase already brings the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class Conditions : public ConditionCaseBase, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(Conditions, GiveTheirFragment)
{
    const ConditionCase& c = GetParam();
    auto es = Prepare(QString::fromUtf8(c.Condition), c.Plot);
    QString error;
    EXPECT_EQ(es->EvalPlot(error), c.Holds);
    // Checked for failing conditions too, since the fragment stays on the formula whatever the
    // outcome.
    EXPECT_EQ(es->FFormulas[0].Eval, QString::fromUtf8(c.Eval));
    // A plot that fits no formula still gets one result, coded "~", so the size is 1 in both
    // outcomes. The assertion stops the test before the index below could run past an empty list.
    ASSERT_EQ(es->FResults.size(), 1);
    EXPECT_EQ(es->FResults[0].Code, c.Holds ? QStringLiteral("T01") : QStringLiteral("~"));
    EXPECT_TRUE(error.isEmpty());
}

// Shares are taken of the combined total, not of 100: Fagus has 50 / 68.5504, about 72.9 %, and
// passes $50, while Anemone has 20 / 68.5504, about 29.2 %, and misses $30. Beech has about 87.5 %
// and passes $80. For ##C, DG1a has 60 against 21.376 for DG1b, but ##D reverses the order, as two
// taxa stand against three.
INSTANTIATE_TEST_SUITE_P(
    Forms, Conditions,
    ::testing::Values(
        // taxon against a number, a taxon, a group without a taxon, the highest other cover
        ConditionCase{A, "Fagus sylvatica GR 5", "(50 > 5)", true},
        // An absent taxon compares 0, and GE 0 becomes a strict test: GE 0 means present.
        ConditionCase{A, "Erica tetralix GE 0", "(0 > 0)", false},
        ConditionCase{A, "Fagus sylvatica GE 0", "(50 > 0)", true},
        ConditionCase{A, "Fagus sylvatica GR Anemone nemorosa", "(50 >  20)", true},
        ConditionCase{A, "Anemone nemorosa GR #TC Beech EXCEPT Anemone nemorosa", "(20 >  50)",
                      false},
        ConditionCase{A, "Calluna vulgaris GR #$$", "(10 >  50)", false},
        // a union on the right, built at its first use
        ConditionCase{A, "Fagus sylvatica GR #TC Heath|Mosses", "(50 >  21.376)", true},
        // share of the total cover: strict with " GR ", else inclusive
        ConditionCase{A, "Fagus sylvatica GR $50", "(true)", true},
        ConditionCase{A, "Anemone nemorosa GE$30", "(false)", false},
        ConditionCase{A, "Oxalis acetosella GE$01", "(false)", false},
        ConditionCase{A, "#TC Beech GR $80", "(true)", true},
        // group cover against a number, a group, a taxon, the rest of the plot
        ConditionCase{A, "#TC Beech GR 60", "(60 > 60)", false},
        ConditionCase{A, "#TC Beech GR #TC Heath", "(60 > 13.6)", true},
        ConditionCase{A, "#TC Heath GE Polytrichum formosum", "(13.6 >= 9)", true},
        ConditionCase{A, "#TC Heath GR #T$", "(13.6 >  63.6)", false},
        ConditionCase{A, "#TC Beech|Heath GR 60", "(65.44 > 60)", true},
        ConditionCase{A, "#TC Beech EXCEPT Anemone nemorosa|Oxalis acetosella GR 40", "(50 > 40)",
                      true},
        ConditionCase{A, "#TC Beech|Heath EXCEPT #TC Heath GR 55", "(60 > 55)", true},
        // total cover, the cover outside a group, some single taxon
        ConditionCase{A, "#T$ GR 60", "(68.5504 > 60)", true},
        ConditionCase{A, "#T$ EXCEPT #TC Heath GR 50", "(63.6 > 50)", true},
        ConditionCase{A, "#$$ GR 45", "(true)", true},
        ConditionCase{A, "#$$ GR 50", "(false)", false},
        // numbers of taxa present
        ConditionCase{A, "#02 Heath", "(2 >=  2)", true},
        ConditionCase{A, "#03 Heath", "(2 >=  3)", false},
        ConditionCase{A, "### Heath", "(false)", false},  // 2 of 5: 2.5 needed
        ConditionCase{H3, "### Heath", "(true)", true},   // 3 of 5
        ConditionCase{A, "### Beech", "(true)", true},    // 2 of 4: exactly half
        ConditionCase{A, "### Beech GR ### Heath", "(2 >  2)", false},
        ConditionCase{A, "### Beech GE ### Heath", "(2 >=  2)", true},
        // diagnostic groups: ahead of every rival of the family, by cover, count or roots
        ConditionCase{A, "##C DG1a", "(true)", true},
        ConditionCase{A, "##C DG1b", "(False)", false},
        ConditionCase{A, "##D DG1b", "(true)", true},
        ConditionCase{A, "##D DG1a", "(False)", false},
        ConditionCase{A, "##C DG2a", "(False)", false},  // the rival has the same cover
        ConditionCase{A, "##C DG2b", "(False)", false},
        ConditionCase{A, "##C DG1c", "(False)", false},  // none of it present
        // square roots of 4 and 9 score 5: ahead of a rival of 24 %, tied with one of 25 %
        ConditionCase{Q24, "##Q DG3a", "(true)", true},
        ConditionCase{Q25, "##Q DG3a", "(False)", false},
        ConditionCase{Q24, "##C DG3a", "(False)", false},
        // single covers within a group
        ConditionCase{A, "#SC Heath GR 09", "(true)", true},
        ConditionCase{A, "#SC Heath GR 10", "(false)", false},
        ConditionCase{A, "#SC Heath GE 10", "(true)", true},
        ConditionCase{A, "#SC Heath GR 5", "(false)", false},  // "R5" is no threshold
        ConditionCase{A, "#SC Beech GR #$$", "(true)", true},
        ConditionCase{A, "#SC Heath GR #$$", "(false)", false},
        ConditionCase{A, "Fagus sylvatica GR #SC Beech", "(true)", true},
        ConditionCase{A, "Anemone nemorosa GR #SC Beech", "(false)", false},
        ConditionCase{A, "Oxalis acetosella GR #SC Beech", "(false)", false},
        // header data of plot observation 1
        ConditionCase{A, "$$N Cover total (%) GR 90", "(95 > 90)", true},
        ConditionCase{A, "$$N Altitude (m) GR 10", "(false)", false},
        ConditionCase{A, "$$N DEG_LAT GR 52", "(52.04310 > 52)", true},
        ConditionCase{A, "$$C Country EQ Netherlands", "(true)", true},
        ConditionCase{A, "$$C Country GR Netherlands", "(true)", true},  // still equality
        ConditionCase{A, "$$C Country EQ netherlands", "(false)", false},
        ConditionCase{A, "$$C Remarks EQ Dry heath", "(false)", false},
        ConditionCase{A, "$$C Dataset EQ Beech forests", "(true)", true}));

struct GroupErrorCase {
    const char* Condition;
    // Holds the first line only; the test appends the line that names the formula.
    const char* Message;
};

void PrintTo(const GroupErrorCase& c, std::ostream* os)
{
    *os << c.Condition;
}

class GroupErrors : public ConditionCaseBase,
                    public ::testing::WithParamInterface<GroupErrorCase> {};

TEST_P(GroupErrors, StopTheClassificationWithTheirMessage)
{
    const GroupErrorCase& c = GetParam();
    auto es = Prepare(QString::fromUtf8(c.Condition), A);
    QString error;
    try {
        es->EvalPlot(error);
        // Returns from the test at once, so a classification that wrongly succeeds is reported
        // here and not by the checks below.
        FAIL() << "classified";
    } catch (const EExpertSystemError& e) {
        EXPECT_EQ(e.Message(),
                  QString::fromUtf8(c.Message) + QStringLiteral("\nin formula: ") + FormulaName);
    }
    // The exception leaves EvalPlot before a result is stored, so not even "~" is recorded.
    EXPECT_TRUE(es->FResults.isEmpty());
}

// The number in a message tells which lookup failed: 5a is the left group of a comparison and 5b
// the right one. Number 7 is shared by the share form and the single-cover forms. Message 4 quotes
// the whole condition instead of the group name.
INSTANTIATE_TEST_SUITE_P(
    Unknown, GroupErrors,
    ::testing::Values(GroupErrorCase{"Fagus sylvatica GR #TC Beech|Nowhere",
                                     "Unknown group 1: Nowhere"},
                      GroupErrorCase{"### Nowhere GR ### Heath", "Unknown group 2: Nowhere"},
                      GroupErrorCase{"### Heath GR ### Nowhere", "Unknown group 3: Nowhere"},
                      GroupErrorCase{"#TC Nowhere GR #T$", "Unknown group 4: #TC Nowhere GR #T$"},
                      GroupErrorCase{"#TC Nowhere GR 5", "Unknown group 5a: Nowhere"},
                      GroupErrorCase{"#TC Beech GR #TC Nowhere", "Unknown group 5b: Nowhere"},
                      GroupErrorCase{"### Nowhere", "Unknown group 6: Nowhere"},
                      GroupErrorCase{"#TC Nowhere GE$50", "Unknown group 7: Nowhere"},
                      GroupErrorCase{"#SC Nowhere GR 05", "Unknown group 7: Nowhere"},
                      GroupErrorCase{"Fagus sylvatica GR #SC Nowhere", "Unknown group 7: Nowhere"},
                      GroupErrorCase{"#T$ EXCEPT #TC Nowhere GR 5", "Unknown group 10: Nowhere"},
                      GroupErrorCase{"#TC Beech EXCEPT #TC Nowhere GR 5", "Not found: Nowhere"}));

using GroupExpressions = ExpertSystemCase;

// The union on the right is absent after loading, is added by the first evaluation that needs it,
// and must then serve the next plot unchanged.
TEST_F(GroupExpressions, OneBuiltAtEvaluationIsKeptForLaterPlots)
{
    auto es = Load(QString::fromUtf8(GroupSections) +
                   QStringLiteral(" <Fagus sylvatica GR #TC Heath|Mosses>\n"));
    const QString name = QStringLiteral("Heath|Mosses");
    EXPECT_EQ(es->SpeciesGroups().count(name), 0u);
    es->FPlot = PlotOf(A);
    es->FPlotObsID = 1;
    QString error;
    EXPECT_TRUE(es->EvalPlot(error));
    ASSERT_EQ(es->SpeciesGroups().count(name), 1u);
    // The address is remembered so that the check after the second plot can show that the same
    // entry is still in place.
    const QSet<QString>* built = &es->SpeciesGroups().at(name);
    // Five Heath taxa and two Mosses taxa, with none in common.
    EXPECT_EQ(built->size(), 7);
    // This plot has no Fagus, so the left side is 0; on the right 10, 4 and 30 leave 0.9 * 0.96 *
    // 0.7 = 0.6048 bare, hence 39.52.
    es->FPlot = PlotOf(H3);
    es->FPlotObsID = 2;
    EXPECT_FALSE(es->EvalPlot(error));  // 0 > 39.52 fails
    EXPECT_EQ(&es->SpeciesGroups().at(name), built);
    // The ten groups of the rule text and the one union; a second copy for the later plot would
    // make it twelve.
    EXPECT_EQ(es->SpeciesGroups().size(), 11u);
}

}  // namespace
}  // namespace expert
