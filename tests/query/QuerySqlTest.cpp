// Criteria turned into SQL and run on the fixture database: each operator, several values,
// include-no-value, numeric and text comparison, dates, lookups, nesting, the species rule
// with N and m, access regimes, uncertainty limits, and hostile values that must select exactly
// what they say and change nothing.
#include <gtest/gtest.h>

#include <QLocale>
#include <functional>

#include "QueryCase.h"

namespace {

using namespace querytest;
using query::THeaderRow;
using Ids = QList<qint64>;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class QuerySqlTest : public QueryCase {};

TEST_F(QuerySqlTest, HeaderCriteriaSelectTheirPlotObservations)
{
    const QString longText(10000, QLatin1Char('x'));
    // Each case is one run with the ids it must select. In the nesting case {1, 3} AND {3, 4}
    // gives {3}, and OR {2} makes it {2, 3}; grouped from the right it would be {3}. "AND NOT"
    // takes {3, 4} away from {1, 3} and leaves {1}. For "94;86" with ">" the lower limit decides,
    // since one match is enough.
    const struct {
        std::vector<THeaderRow> Rows;
        Ids Expected;
    } cases[] = {
        // Integer field: every operator (covers 95, 85, 90, 80).
        {{Crit(fCover, dtInteger, ">", "88")}, {1, 3}},
        {{Crit(fCover, dtInteger, ">=", "90")}, {1, 3}},
        {{Crit(fCover, dtInteger, "<", "85")}, {4}},
        {{Crit(fCover, dtInteger, "<=", "85")}, {2, 4}},
        {{Crit(fCover, dtInteger, "=", "85")}, {2}},
        {{Crit(fCover, dtInteger, "<>", "85")}, {1, 3, 4}},
        // Several values: "=" is an IN list, "<>" joins with AND, the others with OR.
        {{Crit(fCover, dtInteger, "=", "85;80")}, {2, 4}},
        {{Crit(fCover, dtInteger, "<>", "85;80")}, {1, 3}},
        {{Crit(fCover, dtInteger, ">", "94;86")}, {1, 3}},
        // Real field with a decimal comma; a date in two notations.
        {{Crit(fArea, dtReal, "=", "16")}, {3, 4}},
        {{Crit(fArea, dtReal, ">", "50,5")}, {1, 2}},
        {{Crit(fDate, dtDate, "=", "02/08/2020")}, {3}},
        {{Crit(fDate, dtDate, ">=", "2020-08-02")}, {3, 4}},
        // Text: plain, LIKE, numbers compared as numbers through a cast (values 7, 15, 6.5).
        {{Crit(fRemarks, dtText, "=", "Old beech stand")}, {1}},
        {{Crit(fRemarks, dtText, "LIKE", "heath")}, {3, 4}},
        {{Crit(fNumberText, dtText, ">", "6.8")}, {1, 2}},
        {{Crit(fNumberText, dtText, "<", "7")}, {3}},
        {{Crit(fNumberText, dtText, "=", "7")}, {1}},
        // No value, and plot observations without a value included.
        {{Crit(fNumberText, dtText, "ISNULL", "")}, {4}},
        {{Crit(fNumberText, dtText, "NOTNULL", "")}, {1, 2, 3}},
        {{Crit(fRemarks, dtText, "ISNULL", "")}, {2}},
        {{Crit(fNumberText, dtText, ">", "10", {}, true)}, {2, 4}},
        {{Crit(fNumberText, dtText, "=", "7;15", {}, true)}, {1, 2, 4}},
        // A lookup field compares the item's description.
        {{Crit(fCountry, dtInteger, "=", "Netherlands", {}, false, 3)}, {1, 2, 3, 4}},
        {{Crit(fCountry, dtInteger, "LIKE", "ether", {}, false, 3)}, {1, 2, 3, 4}},
        {{Crit(fCountry, dtInteger, "=", "Germany", {}, false, 3)}, {}},
        // Nesting from left to right: ((A) AND (B)) OR (C).
        {{Crit(fCover, dtInteger, ">", "88", "AND"), Crit(fArea, dtReal, "=", "16", "OR"),
          Crit(fNumberText, dtText, "=", "15")},
         {2, 3}},
        {{Crit(fCover, dtInteger, ">", "88", "AND NOT"), Crit(fArea, dtReal, "=", "16")}, {1}},
        // Quotes, wildcards and SQL in values select exactly what they say.
        {{Crit(fRemarks, dtText, "=", "Dry heath 50% it's")}, {3}},
        {{Crit(fRemarks, dtText, "LIKE", "it's")}, {3}},
        {{Crit(fRemarks, dtText, "LIKE", "%")}, {3}},
        {{Crit(fRemarks, dtText, "LIKE", "_")}, {4}},
        {{Crit(fRemarks, dtText, "=", "'; DROP TABLE Plots; --")}, {}},
        {{Crit(fRemarks, dtText, "=", longText)}, {}},
        {{Crit(fRemarks, dtText, "LIKE", longText)}, {}},
    };
    for (const auto& c : cases) {
        // The value is cut to 40 characters, so that the cases with the text of 10000 characters
        // leave a readable trace.
        SCOPED_TRACE(c.Rows.front().Operator.toStdString() + " " +
                     c.Rows.front().Value.left(40).toStdString());
        EXPECT_EQ(Select(Header(c.Rows)), c.Expected);
    }
    // The values holding SQL have run by now; both counts show that the tables are still there
    // with their rows.
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), 4);
    EXPECT_EQ(Count("SELECT count(*) FROM PlotObservationHeaderData WHERE FieldID = 36"), 4);
    // Several cases expect an empty result, which a failed run would give as well. The absence of
    // messages tells the two apart.
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();
}

TEST_F(QuerySqlTest, ValuesAreBoundAndFieldIdsAreIntegers)
{
    // Here the SQL is only built and not run, so its text and its bound values can be looked at
    // separately.
    const auto criteria =
        query::CriteriaFromRows({Crit(fRemarks, dtText, "=", "'; DROP TABLE Plots; --"),
                                 Crit(fCover, dtInteger, ">", "5")});
    const query::TSqlText sql =
        query::TQuerySqlBuilder::BuildHeaderDataSql(criteria, query::TSqlScope{});
    EXPECT_FALSE(sql.Sql.contains("DROP"));
    // Header data holds one row per field and plot observation. This expression turns the rows
    // into one column per field, named after the field's id.
    EXPECT_TRUE(
        sql.Sql.contains("MAX(CASE WHEN PlotObservationHeaderData.FieldID = 1 THEN "
                         "PlotObservationHeaderData.ValueInteger END) AS _1"));
    // Field 1 is fetched although no criterion names it; the other two ids follow in the order of
    // the criteria.
    EXPECT_TRUE(sql.Sql.contains("PlotObservationHeaderData.FieldID IN (1, 36, 16)"));
    // Several values go in as one JSON array that json_each unpacks, a single value as a plain
    // parameter. The first row had no joiner, and "AND" was used.
    EXPECT_TRUE(sql.Sql.endsWith(
        "WHERE (( _36 IN (SELECT json_each.value FROM json_each(?)))) AND( _16 > ?)"))
        << sql.Sql.toStdString();
    // The text is split at each ";" into three values, and the spaces after the semicolons are
    // kept. The 5 is bound as an integer, not as text.
    EXPECT_EQ(sql.Values, (QVariantList{R"(["'"," DROP TABLE Plots"," --"])", qlonglong(5)}));
}

// A list of values of any length, for every operator, with and without "Include NULL", selects
// what a plain statement over the header rows and a table of the values selects; the
// condition's text does not grow with the list.
TEST_F(QuerySqlTest, ValueListsOfAnyLengthSelectWhatTheirValuesSay)
{
    // Covers 95, 85, 90 and none; areas 16.3, 50.5, none, 100; remarks with quotes, a
    // backslash, "%" and "_", and none on plot observation 2.
    Exec("DELETE FROM PlotObservationHeaderData WHERE FieldID IN (11, 16, 36)");
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger, "
        "ValueFloat, ValueString) VALUES (1, 16, 95, NULL, NULL), (2, 16, 85, NULL, NULL), "
        "(3, 16, 90, NULL, NULL), (1, 11, NULL, 16.3, NULL), (2, 11, NULL, 50.5, NULL), "
        "(4, 11, NULL, 100, NULL), (1, 36, NULL, NULL, ?), (3, 36, NULL, NULL, ?), "
        "(4, 36, NULL, NULL, 'Wet_heath')",
        {QString(R"(Old "beech" \ stand)"), QString("Dry heath 50% it's")});

    // The k-th value of a list as typed, its value and its LIKE pattern.
    struct TValue {
        // Typed is what goes into the criterion; Value and Pattern fill the table that the plain
        // statement compares with.
        QString Typed;
        QVariant Value;
        QString Pattern;
    };
    const auto integerValue = [](int k) {
        // The values step away from 85 to both sides: k = 1 gives 85 + 10 * 1 = 95, k = 2 gives 85
        // - 10 * 1 = 75. They all end in 5, so "=" never matches the cover 90, however long the
        // list.
        const int v = 85 + 10 * ((k + 1) / 2) * (k % 2 ? 1 : -1);  // 85, 95, 75, 105, 65 ...
        return TValue{QString::number(v), qlonglong(v), QString::number(v)};
    };
    const auto realValue = [](int k) {
        // Decimals with a comma and whole numbers mixed.
        const QString dot = k == 0   ? "16.3"
                            : k == 1 ? "50.5"
                            : k == 2 ? "100"
                                     : QString::number(16.3 + k * 0.7, 'f', 1);
        // The criterion gets the decimal comma; the expected value is read with the C locale and
        // so does not depend on the machine. The pattern keeps the point, because SQLite writes
        // numbers with a point when LIKE turns them into text.
        return TValue{QString(dot).replace('.', ','), QLocale::c().toDouble(dot), dot};
    };
    const auto textValue = [](int k) {
        // These contain quotes, a backslash and "%", which must survive both the JSON array and
        // the LIKE pattern. From k = 5 on the values are "zz5", "zz6" and so on, which match no
        // remark.
        static const QStringList first = {"heath", R"("beech" \)", R"(Old "beech" \ stand)", "it's",
                                          "50%"};
        const QString v = k < first.size() ? first[k] : QStringLiteral("zz%1").arg(k);
        QString escaped;
        for (const QChar ch : v) {
            // The LIKE wildcards and the escape character itself get a backslash, so that they
            // stand for themselves: "50%" becomes "%50\%%".
            if (ch == '\\' || ch == '%' || ch == '_') escaped += '\\';
            escaped += ch;
        }
        return TValue{v, v, '%' + escaped + '%'};
    };
    // Column names the header data column that holds the field's values; the plain statement reads
    // it directly.
    const struct {
        int Field;
        int DataType;
        const char* Column;
        std::function<TValue(int)> Value;
    } fields[] = {
        {fCover, dtInteger, "ValueInteger", integerValue},
        {fArea, dtReal, "ValueFloat", realValue},
        {fRemarks, dtText, "ValueString", textValue},
    };
    // ISNULL and NOTNULL are missing because they take no values.
    const QStringList operators = {"=", "<>", "<", "<=", ">", ">=", "LIKE"};

    // The independent side of the comparison: v holds the plain values for the comparisons and p
    // the patterns for LIKE.
    Exec("CREATE TEMP TABLE ListValues (v, p)");
    int differentResults = 0;
    for (const auto& field : fields) {
        // One value is bound directly and two or more as a list, so 1 and 2 cover both forms.
        for (const int n : {1, 2, 999, 1000, 10000}) {
            Exec("DELETE FROM ListValues");
            QStringList typed;
            // One transaction for all the inserts saves a commit for each of up to 10000 rows; it
            // is closed before the query runs.
            Exec("BEGIN");
            for (int k = 0; k < n; ++k) {
                const TValue v = field.Value(k);
                typed << v.Typed;
                Exec("INSERT INTO ListValues VALUES (?, ?)", {v.Value, v.Pattern});
            }
            Exec("COMMIT");
            for (const QString& op : operators) {
                const QString x = QStringLiteral("h.%1").arg(field.Column);
                // States the meaning of a list: "<>" asks that no value equals the column, while
                // every other operator is met by a single matching value.
                const QString condition =
                    op == "="    ? "EXISTS (SELECT 1 FROM ListValues WHERE v = " + x + ")"
                    : op == "<>" ? "NOT EXISTS (SELECT 1 FROM ListValues WHERE v = " + x + ")"
                    : op == "LIKE"
                        ? "EXISTS (SELECT 1 FROM ListValues WHERE " + x + " LIKE p ESCAPE '\\')"
                        : "EXISTS (SELECT 1 FROM ListValues WHERE " + x + " " + op + " v)";
                for (const bool includeNull : {false, true}) {
                    SCOPED_TRACE(QStringLiteral("field %1 %2 %3 values%4")
                                     .arg(field.Field)
                                     .arg(op)
                                     .arg(n)
                                     .arg(includeNull ? " or none" : "")
                                     .toStdString());
                    Ids expected;
                    // The left join keeps plot observations without a value, with a NULL column,
                    // for the "or none" half. NOTNULL is needed because NOT EXISTS is true for a
                    // NULL column, and "<>" would then select plot observations that have no
                    // value.
                    for (const QVariantList& row :
                         Rows("SELECT po.ID FROM PlotObservations po LEFT JOIN "
                              "PlotObservationHeaderData h ON h.PlotObservationID = po.ID AND "
                              "h.FieldID = ? AND h.Deleted ISNULL WHERE po.Deleted ISNULL AND ((" +
                                  x + " NOTNULL AND " + condition + ")" +
                                  (includeNull ? " OR " + x + " ISNULL" : QString()) +
                                  ") ORDER BY po.ID",
                              {field.Field}))
                        expected << row[0].toLongLong();
                    // Counts the results that are neither empty nor all four plot observations,
                    // since only these can tell a right condition from one that takes nothing or
                    // everything.
                    if (!expected.isEmpty() && expected.size() < 4) ++differentResults;
                    // The braces make an initializer list with one row, which Header takes as its
                    // vector.
                    const auto rows = {
                        Crit(field.Field, field.DataType, op, typed.join(';'), {}, includeNull)};
                    EXPECT_EQ(Select(Header(rows)), expected);
                    if (n == 10000) {
                        // The same text as for two values, with the list as one parameter.
                        const auto criteria = query::CriteriaFromRows(rows);
                        // Two values and not one serve as the yardstick, because a single value is
                        // bound without a list and gives a different text.
                        const auto two = query::CriteriaFromRows(
                            {Crit(field.Field, field.DataType, op, typed.mid(0, 2).join(';'), {},
                                  includeNull)});
                        const query::TSqlText list =
                            query::TQuerySqlBuilder::BuildCondition(criteria[0]);
                        EXPECT_EQ(list.Sql, query::TQuerySqlBuilder::BuildCondition(two[0]).Sql);
                        // Ten thousand values travel in one parameter, so the length of a list
                        // cannot run into a limit on the number of parameters.
                        EXPECT_EQ(list.Values.size(), 1);
                    }
                }
            }
        }
    }
    // The fixture tells the lists apart: most results hold some plot observations, not all.
    EXPECT_GT(differentResults, 100);
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();
}

TEST_F(QuerySqlTest, AnUnticketRowLendsItsJoinerToTheRowBelow)
{
    auto rows = std::vector<THeaderRow>{Crit(fCover, dtInteger, ">", "88", "OR"),
                                        Crit(fArea, dtReal, "=", "100", "AND"),
                                        Crit(fArea, dtReal, "=", "16")};
    rows[1].Select = false;
    // The unticked row drops out as a criterion, but its "AND" joins the rows around it: {1, 3}
    // AND {3, 4} gives {3}. The "OR" of the first row would have given {1, 3, 4}.
    EXPECT_EQ(Select(Header(rows)), (Ids{3}));
}

TEST_F(QuerySqlTest, WrongValuesAndOperatorsAreRefusedNamingTheRow)
{
    // Each case spoils one thing: a number, a date that is not in the calendar, and an operator
    // outside the list.
    const struct {
        THeaderRow Row;
        QString Message;
    } cases[] = {
        {Crit(fCover, dtInteger, ">", "abc"), "'abc' in row 1 is not a number"},
        {Crit(fDate, dtDate, "=", "31/02/2020"), "'31/02/2020' in row 1 is not a date"},
        {Crit(fCover, dtInteger, "; DELETE", "1"),
         "Unknown comparison operant '; DELETE' in row 1"},
    };
    for (const auto& c : cases) {
        // Messages pile up over the runs, so they are cleared for the comparison with exactly one
        // text.
        Dialogs->Messages.clear();
        // Starts as true, so that the false below must come from the run.
        bool done = true;
        EXPECT_TRUE(Select(Header({c.Row}), &done).isEmpty());
        EXPECT_FALSE(done);
        EXPECT_EQ(Dialogs->Texts(), QStringList{"Execution of query failed.\n" + c.Message});
    }
}

TEST_F(QuerySqlTest, AStatementThatFailsIsReportedAndTheRunGoesOn)
{
    // With its table renamed, the header statement is well formed but fails in SQLite.
    Exec("ALTER TABLE PlotObservationHeaderData RENAME TO HiddenHeaderData");
    bool done = false;
    // The run is built here and not through Select, because its Label callback has to be set
    // before Execute.
    query::TQueryRun run(Main(), Db());
    QStringList labels;
    run.Label = [&](const QString& text) { labels << text; };
    done = run.Execute(Header({Crit(fCover, dtInteger, ">", "88")}));
    // A failing statement counts differently from a wrong criterion: the message is shown, yet
    // Execute returns true and reports an empty selection.
    EXPECT_TRUE(done);
    // An assertion, since the next check reads the first message.
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_TRUE(
        Dialogs->Texts()[0].startsWith("SQLite3 Error 1 - no such table: "
                                       "plotobservationheaderdata"))
        << Dialogs->Texts()[0].toStdString();
    EXPECT_EQ(labels, (QStringList{"Wait...", "Selected plot observations: 0"}));
}

TEST_F(QuerySqlTest, SpeciesRuleCountsTaxaAndMandatorySpecies)
{
    // Taxa per plot observation: 1 {1, 2, 6}, 2 {1, 3, 6}, 3 {4, 3, 6}, 4 {4, 5, 6}.
    const double mean1 =
        Row("SELECT c.Percentage_mean FROM SpeciesObservations s JOIN CoverCodes c "
            "ON c.ID = s.CovercodeID WHERE s.PlotObservationID = 1 AND s.TaxonID = 1")[0]
            .toDouble();
    const double mean2 =
        Row("SELECT c.Percentage_mean FROM SpeciesObservations s JOIN CoverCodes c "
            "ON c.ID = s.CovercodeID WHERE s.PlotObservationID = 2 AND s.TaxonID = 1")[0]
            .toDouble();
    // The limit halfway between the two means only separates plot observations 1 and 2 when the
    // first mean is the lower one.
    ASSERT_LT(mean1, mean2);
    const QString between = QString::number((mean1 + mean2) / 2);
    // N is the least number of listed taxa a plot observation must have. Taxa 1 and 4 never occur
    // together, so N = 2 selects none. In the mandatory case plot observation 1 has two of the
    // three taxa, 6 and 1, but lacks the mandatory 3 and drops out. The halfway limit as minimum
    // keeps 2, as maximum it keeps 1.
    const struct {
        std::vector<query::TSpeciesRow> Rows;
        int N;
        Ids Expected;
    } cases[] = {
        {{Species(3)}, 1, {2, 3}},
        {{Species(1), Species(4)}, 1, {1, 2, 3, 4}},
        {{Species(1), Species(4)}, 2, {}},
        {{Species(3), Species(6)}, 2, {2, 3}},
        // N 1 with two mandatory taxa: at least two of the list, and both mandatory ones.
        {{Species(3, true), Species(6, true), Species(1)}, 1, {2, 3}},
        {{Species(1, false, between)}, 1, {2}},
        {{Species(1, false, "0", between)}, 1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rows.front().ID.toStdString());
        EXPECT_EQ(Select(Include(c.Rows, c.N)), c.Expected);
    }
    // Rows without an id, with -1 or unticked are not taken.
    auto rows = std::vector<query::TSpeciesRow>{Species(3), Species(4)};
    rows[0].Select = false;
    rows.push_back(Species(-1));
    // Only taxon 4 counts, found in 3 and 4; if the unticked taxon 3 were taken, plot observation
    // 2 would appear as well.
    EXPECT_EQ(Select(Include(rows)), (Ids{3, 4}));
}

TEST_F(QuerySqlTest, IncludeExcludeAndHeaderCombine)
{
    auto criteria = Include({Species(6)});
    criteria.Exclude.Rows = {Species(4)};
    // Taxon 6 is in all four; those with the excluded taxon 4, which are 3 and 4, are taken away.
    EXPECT_EQ(Select(criteria), (Ids{1, 2}));

    auto both = Header({Crit(fCover, dtInteger, ">", "82")});
    both.Include.Rows = {Species(3)};
    // Cover above 82 gives {1, 2, 3} and taxon 3 gives {2, 3}; header and species criteria must
    // both hold. Excluding taxon 4 then removes 3.
    EXPECT_EQ(Select(both), (Ids{2, 3}));
    both.Exclude.Rows = {Species(4)};
    EXPECT_EQ(Select(both), (Ids{2}));

    // Species by companion species id when there is no taxon list.
    Exec("UPDATE Taxa SET QmrSpeciesID = ID + 100");
    auto byConcept = Include({Species(103)});
    // With list id 0 the row's id is compared with QmrSpeciesID, so 103 means taxon 3 and must
    // give the same result as that taxon.
    byConcept.TaxonListID = 0;
    EXPECT_EQ(Select(byConcept), (Ids{2, 3}));
    byConcept.Include.Rows = {Species(103, true), Species(106, true)};
    EXPECT_EQ(Select(byConcept), (Ids{2, 3}));
}

TEST_F(QuerySqlTest, AccessRegimesAndUncertaintyLimits)
{
    // Plot observation 1 gets no regime and the others their own id as regime, so the selected ids
    // show which regimes pass. epEVA takes 2 and 3, epEVAplus also the missing one, and excluding
    // restricted access drops 3.
    Exec("UPDATE PlotObservations SET AccessRegime = CASE ID WHEN 1 THEN NULL ELSE ID END");
    // Every plot observation has a cover of at least 0, so this criterion holds for all four and
    // only the options narrow the result.
    const auto all = Header({Crit(fCover, dtInteger, ">=", "0")});
    Main().EVAProjectKind = epEVA;
    EXPECT_EQ(Select(all), (Ids{2, 3}));
    Main().EVAProjectKind = epEVAplus;
    EXPECT_EQ(Select(all), (Ids{1, 2, 3}));
    auto restricted = all;
    restricted.Options.ExcludeRestrictedAccess = true;
    EXPECT_EQ(Select(restricted), (Ids{1, 2}));
    Main().EVAProjectKind = epNone;
    EXPECT_EQ(Select(all), (Ids{1, 2, 3, 4}));

    // Plots of 10 m, 500 m and no uncertainty.
    Exec(
        "UPDATE Plots SET LocationUncertainty = CASE ID WHEN 2 THEN 500 WHEN 3 THEN NULL ELSE 10 "
        "END");
    auto limited = all;
    limited.Options.MaxLocationUncertainty = 100;
    // Plot 3 has no uncertainty and still passes the limit of 100; it takes the separate option
    // below to leave it out.
    EXPECT_EQ(Select(limited), (Ids{1, 3, 4}));
    limited.Options.ExcludeWithoutUncertainty = true;
    EXPECT_EQ(Select(limited), (Ids{1, 4}));
    // Without header criteria the limit restricts every member of the species union.
    auto species = Include({Species(3), Species(6)});
    species.Options.MaxLocationUncertainty = 100;
    // Plot observation 2 has both taxa. If the limit were missing from either part of the union,
    // it would come back through that part.
    EXPECT_EQ(Select(species), (Ids{1, 3, 4}));
}

TEST_F(QuerySqlTest, RunOptionsAndTheSelectionChoice)
{
    // Nothing set at all.
    bool done = true;
    // Without criteria the run ends with a message and returns false; it does not select
    // everything.
    EXPECT_TRUE(Select(query::TQueryCriteria{}, &done).isEmpty());
    EXPECT_FALSE(done);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"No criteria have been defined"});

    // Extend and restrict the selection of {1, 2}.
    const auto big = Header({Crit(fCover, dtInteger, ">", "88")});  // {1, 3}
    Db().TempAddPlotObservationIDs({1, 2}, true);
    auto extend = big;
    extend.Options.SelectionMode = query::smExtend;
    EXPECT_EQ(Select(extend), (Ids{1, 2, 3}));
    // The run before left {1, 2, 3}. The selection must be put back to {1, 2}, or restricting it
    // with {1, 3} would give {1, 3} and not {1}.
    Db().TempAddPlotObservationIDs({1, 2}, true);
    auto restrict = big;
    restrict.Options.SelectionMode = query::smRestrict;
    EXPECT_EQ(Select(restrict), (Ids{1}));

    // Plot kinds and the species-per-plot limit (plot observation 4 gets a fourth taxon).
    Exec("UPDATE PlotObservations SET Synoptic = 1 WHERE ID = 2");
    auto single = Header({Crit(fCover, dtInteger, ">=", "0")});
    single.Options.PlotType = query::ptSingle;
    EXPECT_EQ(Select(single), (Ids{1, 3, 4}));
    single.Options.PlotType = query::ptSynoptic;
    EXPECT_EQ(Select(single), (Ids{2}));
    Exec(
        "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
        "CovercodeID) SELECT 4, 2, 6, CovercodeID FROM SpeciesObservations WHERE ID = 1");
    single.Options.PlotType = query::ptBoth;
    single.Options.MaxSpeciesPerPlotObs = 3;
    // The limit is inclusive: the plot observations with exactly three taxa stay, and 4 with its
    // fourth taxon goes.
    EXPECT_EQ(Select(single), (Ids{1, 2, 3}));

    // Only geo-referenced plots / none of them (plot 4 loses its location).
    Exec("UPDATE Plots SET LocationID = NULL WHERE ID = 4");
    // Zero switches the limit off, so that plot observation 4 can appear again in the checks
    // below.
    single.Options.MaxSpeciesPerPlotObs = 0;
    single.Options.GeoReferencing = query::grOnlyGeoReferenced;
    EXPECT_EQ(Select(single), (Ids{1, 2, 3}));
    single.Options.GeoReferencing = query::grExcludeGeoReferenced;
    EXPECT_EQ(Select(single), (Ids{4}));
}

TEST_F(QuerySqlTest, ReSurveyPlotsAreLeftOutUnlessMeantForTheArchive)
{
    Exec(
        "INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description) VALUES "
        "(601, 1, 0, 'RESURVEY', 'ReSurvey'), (602, 1, 0, 'FOR_EVA', 'For EVA')");
    // 1 a resurvey, 2 a resurvey for the archive, 3 no resurvey, 4 nothing said.
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) VALUES "
        "(1, 601, 'Y'), (2, 601, 'y'), (2, 602, 'y'), (3, 601, 'n')");
    auto criteria = Header({Crit(fCover, dtInteger, ">=", "0")});
    criteria.Options.ExcludeReSurveyPlots = true;
    // Only 1 is left out, being a resurvey without the second mark. The mark of 2 counts in lower
    // case too, and 4 stays because a missing value does not make a resurvey.
    EXPECT_EQ(Select(criteria), (Ids{2, 3, 4}));
}

}  // namespace
