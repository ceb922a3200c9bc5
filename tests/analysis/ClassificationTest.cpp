// Classifying the fixture plot observations in priority order, and the explanation of
// single-plot mode.

#include "ExpertSystemCase.h"
#include "analysis/ExpertSystemError.h"

namespace expert {
namespace {

// Plot observations of the fixture (mean covers of the cover codes):
// 1 "Beech forests": Fagus 62.5, Anemone 2.5, Polytrichum 0.5, remark "Old beech stand"
// 2 "Beech forests": Fagus 87.5, Deschampsia 15, Polytrichum 2.5, no remark
// 3 "Heathlands": Calluna 62.5, Deschampsia 2.5, Polytrichum 15, remark "Dry heath"
// 4 "Heathlands": Calluna 37.5, Molinia 37.5, Polytrichum 0.1, remark "Wet heath"
const char* const Rules = R"(Classification rules of the test suite
SECTION 1
Fagus sylvatica aggr.                    -  0
 Fagus sylvatica                          0
 Fagus orientalis                         0
SECTION 2
#TC Beech
 Fagus sylvatica aggr.
 Anemone nemorosa
#TC Heath
 Calluna vulgaris
 Deschampsia flexuosa
 Molinia caerulea
SECTION 3
3          H21a Dry heath
 <Calluna vulgaris GR 50> AND <$$C Remarks EQ Dry heath>
3          ***** Stop
 <Calluna vulgaris GR 50>
3          H21b After the stop
 <Calluna vulgaris GR 50> AND <Polytrichum formosum GR 10>
2          F11a Beech forest with Anemone
 <Fagus sylvatica aggr. GR 50> AND <Anemone nemorosa GE 0>
2          F11  Beech forest
 <#TC Beech GR 50>
2          F12  Beech forest with mosses
 <Fagus sylvatica aggr. GR 80> AND <Polytrichum formosum GE 0>
1          F10  Any beech
 <Fagus sylvatica aggr. GE 0>
1          H20  Wet heath
 <#TC Heath GR 60> NOT <Calluna vulgaris GR 50>
0          X00  Never evaluated
 <Polytrichum formosum GE 0>
)";

using Classification = ExpertSystemCase;

TEST_F(Classification, TakesTheCodesOfTheHighestLevelThatHolds)
{
    auto es = Load(QString::fromUtf8(Rules));
    QString error;
    for (int id = 1; id <= 4; ++id) {
        PutPlot(*es, id);
        EXPECT_TRUE(es->EvalPlot(error)) << id;
        EXPECT_TRUE(error.isEmpty());
    }
    // 1: level 2; F11 holds too and is a code of its own beside "F11a"; F10 of level 1 is not
    // reached.
    // 2: two codes of one level in formula order. 3: the stop code ends the level.
    // 4: level 1 only, with NOT between two conditions.
    const QList<std::pair<qint64, QString>> expected{{1, QStringLiteral("F11a,F11")},
                                                     {2, QStringLiteral("F11,F12")},
                                                     {3, QStringLiteral("H21a,*****")},
                                                     {4, QStringLiteral("H20")}};
    ASSERT_EQ(es->FResults.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(es->FResults[i].PlotObsID, expected[i].first);
        EXPECT_EQ(es->FResults[i].Code, expected[i].second);
    }
    EXPECT_EQ(es->FFormulas[7].Eval, QStringLiteral("(60.9375 > 60) AND NOT (37.5 > 50)"));
    EXPECT_TRUE(es->FFormulas[2].Eval.isEmpty());  // after the stop code
    EXPECT_TRUE(es->FHtml.isEmpty());              // not in single-plot mode

    // Nothing holds (the level-0 formula would).
    es->FPlot = {{QStringLiteral("Polytrichum formosum"), 5}};
    es->FPlotObsID = 2;
    EXPECT_FALSE(es->EvalPlot(error));
    EXPECT_EQ(es->FResults.last().Code, QStringLiteral("~"));
    EXPECT_TRUE(es->FFormulas[8].Eval.isEmpty());

    es->ResetResults();
    EXPECT_TRUE(es->FResults.isEmpty());
}

const QString ReportHead = QStringLiteral(
    "<html><header><style>body {border:none;margin:1;font-family:Arial;font-size:10pt;overflow-y:"
    "auto}table {border-collapse:collapse;margin-bottom:10px; margin-top:1px}td, th{padding:2px; "
    "font-size:10pt}hr {border: 1px solid #AFCFF0;}</style></head><body><table>");

QString FormulaRows(const QString& name, const QString& formula, const QString& eval)
{
    return QStringLiteral(
               "<tr><td>&nbsp;</td></tr><tr><td><strong>%1</strong></td></tr><tr><td><hr "
               "/></td></tr><tr><td>&nbsp%2</td></tr><tr><td>&nbsp;</td></tr><tr><td>%3</td></"
               "tr><tr><td><hr /></td></tr>")
        .arg(name, formula, eval);
}

TEST_F(Classification, ExplainsOnePlotInSinglePlotMode)
{
    auto es = Load(QString::fromUtf8(Rules));
    es->FSinglePlot = true;
    // Ticked: the level-3 formula after the stop code (never reached) and a level-2 one.
    es->FSelectedFormulaIdx = {QStringLiteral("2"), QStringLiteral("4")};
    PutPlot(*es, 3);
    QString error;
    EXPECT_TRUE(es->EvalPlot(error));
    EXPECT_EQ(
        es->FHtml,
        ReportHead +
            FormulaRows(QStringLiteral("3          H21a Dry heath"),
                        QStringLiteral("&ltCalluna vulgaris GR50&gt AND &lt$$C Remarks EQ Dry "
                                       "heath&gt"),
                        QStringLiteral("(62.5 > 50) AND (true)")) +
            FormulaRows(QStringLiteral("3          ***** Stop"),
                        QStringLiteral("&ltCalluna vulgaris GR50&gt"),
                        QStringLiteral("(62.5 > 50)")) +
            QStringLiteral(
                "</table><table><tr><td colspan=\"2\">Plot observation: <strong>3 (3 "
                "taxa)</strong></td></tr><tr><td colspan=\"2\"><hr /></td></tr>"
                "<tr><td>DEG_LAT</td><td>52.06110</td></tr><tr><td>DEG_LON</td><td>5.91020</td></"
                "tr><tr><td>Dataset</td><td>Heathlands</td></tr><tr><td>Remarks</td><td>Dry "
                "heath</td></tr><tr><td colspan=\"2\"><hr /></td></tr>"
                "<tr><td>Calluna vulgaris</td><td>62.5</td></tr><tr><td>Deschampsia "
                "flexuosa</td><td>2.5</td></tr><tr><td>Polytrichum formosum</td><td>15</td></tr>"
                "</table></body></html>"));

    // Plot 4: the ticked level-2 formula fails and is shown; so does each held one.
    PutPlot(*es, 4);
    EXPECT_TRUE(es->EvalPlot(error));
    EXPECT_TRUE(es->FHtml.startsWith(ReportHead));
    EXPECT_TRUE(es->FHtml.contains(FormulaRows(QStringLiteral("2          F11  Beech forest"),
                                               QStringLiteral("&lt#TC Beech GR50&gt"),
                                               QStringLiteral("(0 > 50)"))));
    EXPECT_TRUE(es->FHtml.contains(QStringLiteral("<strong>1          H20  Wet heath</strong>")));
    EXPECT_FALSE(es->FHtml.contains(QStringLiteral("H21a")));
}

TEST_F(Classification, ExplainsAnUnclassifiedPlotWithoutHeaderValues)
{
    auto es = Load(QString::fromUtf8(Rules));
    es->FSinglePlot = true;
    es->FIsDutchES = true;  // no dataset and coordinates; plot observation 2 has no remark
    es->FPlot = {{QStringLiteral("Polytrichum formosum"), 12.5},
                 {QStringLiteral("Hypnum cupressiforme"), 5}};
    es->FPlotObsID = 2;
    QString error;
    EXPECT_FALSE(es->EvalPlot(error));
    EXPECT_TRUE(es->HeaderData().isEmpty());
    EXPECT_EQ(
        es->FHtml,
        ReportHead +
            QStringLiteral("<tr><td>Unclassified</td></tr></table><table><tr><td "
                           "colspan=\"2\">Plot observation: <strong>2 (2 taxa)</strong></td></tr>"
                           "<tr><td colspan=\"2\"><hr /></td></tr><tr><td>Hypnum "
                           "cupressiforme</td><td>5</td></tr><tr><td>Polytrichum "
                           "formosum</td><td>12.5</td></tr></table></body></html>"));
}

TEST_F(Classification, PlotDataInTheExplanationIsPlainText)
{
    auto es = Load(QString::fromUtf8(Rules));
    es->FSinglePlot = true;
    es->FIsDutchES = true;
    es->FPlot = {{QStringLiteral("Carex <b>nigra</b> & C. acuta"), 5}};
    es->FPlotObsID = 2;
    QString error;
    EXPECT_FALSE(es->EvalPlot(error));
    EXPECT_TRUE(es->FHtml.contains(
        QStringLiteral("<tr><td>Carex &lt;b&gt;nigra&lt;/b&gt; &amp; C. acuta</td><td>5</td>")));
}

TEST_F(Classification, UnevaluableExpressionNamesFormulaPlotAndText)
{
    auto es =
        Load(QStringLiteral("SECTION 3\n"
                            "1          E01  Broken\n"
                            " <Fagus sylvatica GE 0> AND NOT <Calluna vulgaris GE 0>\n"));
    PutPlot(*es, 1);
    const QString expected = QStringLiteral(
        "Error in formula: 1          E01  Broken\n"
        "(62.5 >= 0) AND AND NOT (0 > 0)\n"
        " Plot observation: 1\n\n"
        "<Fagus sylvatica GE0> AND NOT <Calluna vulgaris GE0>");
    QString error;
    try {
        es->EvalPlot(error);
        FAIL() << "classified";
    } catch (const EExpertSystemError& e) {
        EXPECT_EQ(e.Message(), expected);
    }
    EXPECT_EQ(error, expected);
    EXPECT_TRUE(es->FResults.isEmpty());
}

TEST_F(Classification, ListsEachCodeOnceComparedAsWholeCodes)
{
    // Three formulas of one level hold: "2A" is a code of its own although "12A" contains it;
    // the second "12A" adds nothing.
    auto es = Load(QStringLiteral("SECTION 3\n"
                                  "1          12A  Long code\n"
                                  " <Fagus sylvatica GE 0>\n"
                                  "1          2A   Short code\n"
                                  " <Fagus sylvatica GE 0>\n"
                                  "1          12A  Long code again\n"
                                  " <Fagus sylvatica GE 0>\n"));
    PutPlot(*es, 1);
    QString error;
    EXPECT_TRUE(es->EvalPlot(error));
    EXPECT_EQ(es->FResults.last().Code, QStringLiteral("12A,2A"));
}

}  // namespace
}  // namespace expert
