// Loading rule files: the three sections, the formulas, group expressions and the errors
// of malformed files.

#include "ExpertSystemCase.h"
#include "analysis/ExpertMapper.h"
#include "analysis/ExpertSystemError.h"
#include "support/LocaleScope.h"

namespace expert {
namespace {

using RuleFile = ExpertSystemCase;

// The names go into a set, so comparing a group with it checks which members were read and says
// nothing about their order in the file. A name given twice would count once.
QSet<QString> Set(std::initializer_list<const char*> names)
{
    QSet<QString> s;
    for (const char* n : names) s.insert(QString::fromUtf8(n));
    return s;
}

// Ten characters of prefix plus fifty "x" make 60, longer than the 55 characters that the loader
// keeps for the shortened synonym key.
const QString LongName = QStringLiteral("Hieracium ") + QString(50, QLatin1Char('x'));

// One text holds the forms that a valid file may mix. Text before the first section line and the
// whole of section 4 leave no trace, and the second SECTION 2 adds to the groups of the first
// instead of replacing them.
TEST_F(RuleFile, ReadsTheThreeSections)
{
    // A shorter name would equal its own 55-character cut, and the two separate synonym keys
    // expected below would fall together.
    ASSERT_EQ(LongName.size(), 60);
    // The text goes through arg() to put the long name at %1. The "(%)" in the header conditions
    // survives this because no digit follows the percent sign.
    auto es = Load(QStringLiteral(R"(Rules of the loader test
This line stands before the first section.
----------------------------------------------------------------
SECTION 1
Fagus sylvatica aggr.                    -  0
 Fagus sylvatica                          0
 Fagus orientalis                         0
 Fagus sylvatica aggr.                    0
Quercus robur aggr.
 Quercus robur
 Fagus orientalis
 %1
SECTION 2
#TC Beech
 Fagus sylvatica aggr.
 Anemone nemorosa +01 herb layer
 Oxalis acetosella +00 herb layer
 Milium effusum +51 herb layer
SECTION 4
#TC Ignored
 Not a member
SECTION 2
##D DG1a
 Calluna vulgaris
SECTION 3
1          ABC     Beech forest
<Fagus sylvatica aggr. GE 0>
AND <Anemone nemorosa GR 5>
2          DEF  Beech = <#TC Beech GR #TC Beech>
AND <#TC Beech GR 5>
3          HDR  Header data
 <$$N Cover total (%) GR 90> OR <$$C Country EQ Netherlands>
 OR <$$N DEG_LAT GR 52> OR <$$C Remarks GR Dry heath> OR <$$N Cover total (%) GE 10>
0          ZZZ  Never
 <Fagus sylvatica aggr.    GE   -1>
)")
                       .arg(LongName));

    // Members point to the aggregate they stand under, without the trailing columns of the line.
    // Fagus orientalis stands under both aggregates and keeps the first, an aggregate listed as
    // its own member gives no entry, and the 60-character name is entered whole and cut to 55.
    const QHash<QString, QString> synonyms{
        {QStringLiteral("Fagus sylvatica"), QStringLiteral("Fagus sylvatica aggr.")},
        {QStringLiteral("Fagus orientalis"), QStringLiteral("Fagus sylvatica aggr.")},
        {QStringLiteral("Quercus robur"), QStringLiteral("Quercus robur aggr.")},
        {LongName, QStringLiteral("Quercus robur aggr.")},
        {LongName.left(55), QStringLiteral("Quercus robur aggr.")}};
    EXPECT_EQ(es->FSynonyms, synonyms);

    ASSERT_EQ(es->SpeciesGroups().size(), 2u);
    // Of the three layer suffixes only "+01" is joined to its layer name by an underscore; "+00"
    // and "+51" keep the blank.
    EXPECT_EQ(es->SpeciesGroups().at(QStringLiteral("Beech")),
              Set({"Fagus sylvatica aggr.", "Anemone nemorosa +01_herb layer",
                   "Oxalis acetosella +00 herb layer", "Milium effusum +51 herb layer"}));
    // The "##D" mark is dropped from the key just as "#TC" is, but it also enters the group in
    // DiagnosticGroups, where Beech is absent.
    EXPECT_EQ(es->SpeciesGroups().at(QStringLiteral("DG1a")), Set({"Calluna vulgaris"}));
    EXPECT_EQ(es->DiagnosticGroups(), QStringList{QStringLiteral("DG1a")});

    // Formulas stay in file order and are not sorted by priority: the one with priority 0 comes
    // last.
    ASSERT_EQ(es->FFormulas.size(), 4);
    const TFormulaES& f0 = es->FFormulas[0];
    EXPECT_EQ(f0.Priority, 1);
    EXPECT_EQ(f0.Code, QStringLiteral("ABC"));
    // Name is the whole header line with its inner blanks, not just the text after the code.
    EXPECT_EQ(f0.Name, QStringLiteral("1          ABC     Beech forest"));
    // Body lines are joined by one blank, and the blank between an operator and an unsigned number
    // goes: "GE 0" becomes "GE0".
    EXPECT_EQ(f0.Formula, QStringLiteral("<Fagus sylvatica aggr. GE0> AND <Anemone nemorosa GR5>"));
    // The number in a placeholder is the index of its condition in PartsLst, so both must be built
    // in the same pass order.
    EXPECT_EQ(f0.PartsStr, QStringLiteral("([PART00]) AND ([PART01])"));
    EXPECT_EQ(f0.PartsLst, (QStringList{QStringLiteral("Fagus sylvatica aggr. GE0"),
                                        QStringLiteral("Anemone nemorosa GR5")}));
    EXPECT_TRUE(f0.Eval.isEmpty());

    // The header is cut at its own "="; the rest starts the body. A group term after GR
    // keeps its blank.
    const TFormulaES& f1 = es->FFormulas[1];
    EXPECT_EQ(f1.Priority, 2);
    EXPECT_EQ(f1.Code, QStringLiteral("DEF"));
    EXPECT_EQ(f1.Name, QStringLiteral("2          DEF  Beech "));
    // The "=" cut from the header is expected right behind the first condition, and PartsStr keeps
    // it because only the bracketed conditions are replaced.
    EXPECT_EQ(f1.Formula, QStringLiteral("<#TC Beech GR #TC Beech>= AND <#TC Beech GR5>"));
    EXPECT_EQ(f1.PartsStr, QStringLiteral("([PART00])= AND ([PART01])"));
    EXPECT_EQ(f1.PartsLst[0], QStringLiteral("#TC Beech GR #TC Beech"));

    // Numbering runs on across body lines. Cover total (%) is tested twice and gets two parts,
    // PART00 and PART04, yet its ID appears once in the list below: five conditions, three IDs.
    EXPECT_EQ(es->FFormulas[2].PartsStr,
              QStringLiteral("([PART00]) OR ([PART01]) OR ([PART02]) OR ([PART03]) OR ([PART04])"));
    // Header fields by description; the coordinates are no fields.
    EXPECT_EQ(es->HeaderDataIDs(), QStringLiteral("16,2,36"));

    // One pass of the blank-pair rule in the body, another in the condition.
    const TFormulaES& f3 = es->FFormulas[3];
    EXPECT_EQ(f3.Priority, 0);
    // Halving pairs once turns four blanks into two and three blanks also into two.
    EXPECT_EQ(f3.Formula, QStringLiteral("<Fagus sylvatica aggr.  GE  -1>"));
    // The second pass leaves single blanks. The one before "-1" stays, unlike the one before an
    // unsigned number.
    EXPECT_EQ(f3.PartsLst, QStringList{QStringLiteral("Fagus sylvatica aggr. GE -1")});
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(RuleFile, RepeatedGroupNameWarnsAndKeepsTheFirstDefinition)
{
    auto es = Load(QStringLiteral(R"(SECTION 2
#TC Beech
 Fagus sylvatica
#TC Beech
 Quercus robur
#TC Oak
 Quercus petraea
)"));
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{QStringLiteral("Group name 'Beech' exists more than once in Section 2")});
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Warning);
    // The second Beech block is dropped with its members, not merged, and reading resumes at the
    // next group line, so Oak is complete.
    EXPECT_EQ(es->SpeciesGroups().at(QStringLiteral("Beech")), Set({"Fagus sylvatica"}));
    EXPECT_EQ(es->SpeciesGroups().at(QStringLiteral("Oak")), Set({"Quercus petraea"}));

    // The export writes one "group;member" line per member, ended by CR LF.
    es->SaveSpeciesGroups(Folder.File(QStringLiteral("groups.txt")));
    EXPECT_EQ(Folder.ReadFile(QStringLiteral("groups.txt")),
              QByteArray("Beech;Fagus sylvatica\r\nOak;Quercus petraea\r\n"));
}

TEST_F(RuleFile, GroupExpressionsAreRegisteredOnceAtLoad)
{
    // The same expressions recur with other operators and limits, which must not matter: the key
    // of a registered group is the expression alone.
    auto es = Load(QStringLiteral(R"(SECTION 2
#TC Beech
 Fagus sylvatica
 Anemone nemorosa
#TC Heath
 Calluna vulgaris
#TC +A
 Molinia caerulea
#TC +B
 Erica tetralix
SECTION 3
1          U01  Union
 <#TC Beech|Heath GR 10> AND <#TC Beech|#TC Lost GR 5>
1          U02  Union again
 <#TC Beech|Heath GR 20> AND <#TC Beech|#TC Lost GE 5>
 AND <#TC Beech EXCEPT Anemone nemorosa|Oxalis acetosella GR 5>
1          U03  Except list again
 <#TC Beech EXCEPT Anemone nemorosa|Oxalis acetosella GR 9>
 AND <Fagus sylvatica GR #TC Beech EXCEPT Fagus sylvatica> AND <##C +A|+B>
 AND <Fagus sylvatica GR #TC Heath|Beech>
)"));
    // The missing group is reported once although two formulas use the union.
    EXPECT_EQ(Dialogs->Texts(), QStringList{QStringLiteral("Group 'Lost' not found")});
    const auto& groups = es->SpeciesGroups();
    // Only the leading "#TC" is left out of the key; the one inside "Beech|#TC Lost" stays.
    EXPECT_EQ(groups.at(QStringLiteral("Beech|Heath")),
              Set({"Fagus sylvatica", "Anemone nemorosa", "Calluna vulgaris"}));
    // A missing group in a union adds no members, and the rest of the union still counts.
    EXPECT_EQ(groups.at(QStringLiteral("Beech|#TC Lost")),
              Set({"Fagus sylvatica", "Anemone nemorosa"}));
    // The bar after EXCEPT separates taxa to remove. Beech holds Fagus and Anemone; Anemone goes,
    // Oxalis was never in it, and Fagus remains.
    EXPECT_EQ(groups.at(QStringLiteral("Beech EXCEPT Anemone nemorosa|Oxalis acetosella")),
              Set({"Fagus sylvatica"}));
    // The taxon after EXCEPT becomes a group of its own.
    EXPECT_EQ(groups.at(QStringLiteral("Fagus sylvatica")), Set({"Fagus sylvatica"}));
    // "##C" unites groups that were defined with "#TC" and makes the union a diagnostic group.
    EXPECT_EQ(groups.at(QStringLiteral("+A|+B")), Set({"Molinia caerulea", "Erica tetralix"}));
    EXPECT_EQ(es->DiagnosticGroups(), QStringList{QStringLiteral("+A|+B")});
    // A union on the right-hand side waits for its first use.
    EXPECT_EQ(groups.count(QStringLiteral("Heath|Beech")), 0u);
}

TEST_F(RuleFile, ReadsTheWindowsCodePageAndUtf8)
{
    // Both special characters exist in Latin-1 and have the same byte values in code page 1252, so
    // toLatin1() can stand in for the Windows encoding.
    const QString rules = QStringLiteral(
        "SECTION 2\n#TC Gentians\n Gentianella germanica \u00d7 "
        "amarella\n Pulsatilla vulgaris subsp. gr\u00e9bneri\n");
    const QSet<QString> expected{QStringLiteral("Gentianella germanica \u00d7 amarella"),
                                 QStringLiteral("Pulsatilla vulgaris subsp. gr\u00e9bneri")};
    {
        // The braces end this locale before the Czech one starts.
        const testsupport::LocaleScope western(QLocale::c());
        // The first and third forms carry no mark, so the loader has to tell them apart by
        // content: in the first, 0xE9 is followed by "b", which is not valid UTF-8.
        for (const QByteArray& bytes :
             {rules.toLatin1(), QByteArray("\xEF\xBB\xBF") + rules.toUtf8(), rules.toUtf8()}) {
            Folder.WriteFile(QStringLiteral("coded.txt"), bytes);
            TExpertSystem es(Db());
            es.LoadExpertSystem(Folder.File(QStringLiteral("coded.txt")));
            EXPECT_EQ(es.SpeciesGroups().at(QStringLiteral("Gentians")), expected);
        }
    }
    // Under a Czech locale the Windows code page is 1250: "\xE8" is "\u010d", not "\u00e8".
    const testsupport::LocaleScope czech{QLocale(QLocale::Czech, QLocale::Czechia)};
    // The literal is split after "\xE8" because the "e" of "esk" would otherwise be read as
    // another hexadecimal digit.
    Folder.WriteFile(QStringLiteral("czech.txt"),
                     QByteArray("SECTION 2\n#TC Gentians\n Gentianella \xE8" "esk\xE1\n"));
    TExpertSystem es(Db());
    es.LoadExpertSystem(Folder.File(QStringLiteral("czech.txt")));
    EXPECT_EQ(es.SpeciesGroups().at(QStringLiteral("Gentians")),
              QSet<QString>{QStringLiteral("Gentianella \u010desk\u00e1")});
}

struct MalformedCase {
    // Just a pointer: the text must outlive the test run.
    const char* Text;
    // Counted from 1, the line that the message names.
    int Line;
    const char* Message;
};

class MalformedRuleFile : public ExpertSystemCase,
                          public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRuleFile, FailsNamingFileAndLineAndKeepsNothing)
{
    const MalformedCase& c = GetParam();
    const QString path = WriteRules(QString::fromUtf8(c.Text));
    TExpertSystem es(Db());
    // FAIL() leaves the test at once, so the checks after the catch run only when loading threw.
    try {
        es.LoadExpertSystem(path);
        FAIL() << "loaded";
    } catch (const EExpertSystemError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("%1, line %2: %3")
                                   .arg(path)
                                   .arg(c.Line)
                                   .arg(QString::fromUtf8(c.Message)));
    }
    // Some cases fail late: one has already passed a complete aggregate, another the whole Beech
    // group. Nothing of that may remain in the object.
    EXPECT_TRUE(es.FFormulas.isEmpty());
    EXPECT_TRUE(es.SpeciesGroups().empty());
    EXPECT_TRUE(es.FSynonyms.isEmpty());
}

// 257 repeated conditions and a last one make 258, above the limit of 256.
const QString ManyConditions = QStringLiteral("SECTION 3\n1          X01  Many\n") +
                               QStringLiteral(" <Fagus sylvatica GR 1> AND").repeated(257) +
                               QStringLiteral(" <Fagus sylvatica GR 1>\n");
// Keeps the bytes alive for the pointer in the case below; a temporary would be gone before the
// test runs.
const QByteArray ManyConditionsText = ManyConditions.toUtf8();

INSTANTIATE_TEST_SUITE_P(
    Errors, MalformedRuleFile,
    ::testing::Values(
        MalformedCase{"-- rules\nSECTION X\n", 2, "' X' is not a valid integer value"},
        MalformedCase{"SECTION\n", 1, "'' is not a valid integer value"},
        MalformedCase{"SECTION-1\n", 1, "Section number -1 is out of range"},
        MalformedCase{"SECTION 1\nFagus aggr.\n Fagus sylvatica\nSECTION 2\n Fagus sylvatica\n", 5,
                      "Group member before the first group line"},
        MalformedCase{"SECTION 3\n<Fagus sylvatica GR 5>\n", 2,
                      "Formula text before the first formula line"},
        MalformedCase{"SECTION 2\n#TC Beech\n Fagus sylvatica\nSECTION 3\n1          X01  "
                      "Except\n <#TC Beech GR 5>\n AND <#TC Nowhere EXCEPT Fagus|Quercus GR 5>\n",
                      5, "Group 'Nowhere' not found"},
        MalformedCase{ManyConditionsText.constData(), 2,
                      "More than 256 conditions in formula: 1          X01  Many"}));

TEST_F(RuleFile, MissingFileIsAnError)
{
    const QString path = Folder.File(QStringLiteral("absent.txt"));
    TExpertSystem es(Db());
    try {
        es.LoadExpertSystem(path);
        FAIL() << "loaded";
    } catch (const EExpertSystemError& e) {
        // Only the start is compared, since the reason after the colon comes from the system.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file \"%1\": ").arg(path)))
            << e.Message().toStdString();
    }
}

// Rule files are bounded as the taxon mapper bounds them: an over-size file is refused
// before anything of it is read.
TEST_F(RuleFile, OverSizeFileIsRefused)
{
    const QString path = Folder.File(QStringLiteral("huge.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Extending the file gives it its size, one byte over the limit, without writing content.
        // The braces close it before the load.
        ASSERT_TRUE(f.resize(TExpertMapper::MaxFileSize + 1));
    }
    TExpertSystem es(Db());
    try {
        es.LoadExpertSystem(path);
        FAIL() << "loaded";
    } catch (const EExpertSystemError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The rule file '%1' is too large").arg(path));
    }
    EXPECT_TRUE(es.FSynonyms.isEmpty());
}

// A line of the longest length still reads; one character more is refused.
TEST_F(RuleFile, OverLongLineIsRefused)
{
    const QString name = QStringLiteral("Fagus aggr.");
    // Trailing blanks fill the line to exactly MaxLineLength; they are trimmed on reading, so the
    // aggregate is still the bare name.
    const QString longest =
        name + QString(TExpertMapper::MaxLineLength - name.size(), QLatin1Char(' '));
    const QString member = QStringLiteral("\n Fagus sylvatica\n");
    EXPECT_EQ(Load(QStringLiteral("SECTION 1\n") + longest + member)
                  ->FSynonyms.value(QStringLiteral("Fagus sylvatica")),
              name);

    const QString path =
        WriteRules(QStringLiteral("SECTION 1\n") + longest + QStringLiteral("x") + member);
    TExpertSystem es(Db());
    try {
        es.LoadExpertSystem(path);
        FAIL() << "loaded";
    } catch (const EExpertSystemError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("The rule file '%1' has a line that is too long").arg(path));
    }
    EXPECT_TRUE(es.FSynonyms.isEmpty());
}

}  // namespace
}  // namespace expert
