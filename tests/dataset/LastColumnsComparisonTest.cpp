// The comparison of the last two columns of a dataset view: pairs counted in order, the total
// and the match share.
#include <gtest/gtest.h>

#include <QStringList>

#include "dataset/LastColumnsComparison.h"

namespace {

TEST(LastColumnsComparison, CountsEachPairAndTheRowsWithTwoEqualTexts)
{
    using Rows = std::vector<std::pair<QString, QString>>;
    struct Case {
        const char* Name;
        Rows In;
        QStringList Pairs;  // "a|b|count" in the result's order
        const char* Total;
        const char* Match;
    } cases[] = {
        {"no rows", {}, {}, "Total: 0", "Match: 0.0%"},
        {"two of three equal",
         {{"H16", "H16"}, {"H16", "H17"}, {"H16", "H16"}},
         {"H16|H16|2", "H16|H17|1"},
         "Total: 3",
         "Match: 66.7%"},
        {"ordered by the first text, then the second",
         {{"r2", "b"}, {"r1", "z"}, {"r1", "a"}},
         {"r1|a|1", "r1|z|1", "r2|b|1"},
         "Total: 3",
         "Match: 0.0%"},
        // Joined as "a$b", these two would be one pair.
        {"texts holding a dollar sign",
         {{"a$b", "c"}, {"a", "b$c"}},
         {"a|b$c|1", "a$b|c|1"},
         "Total: 2",
         "Match: 0.0%"},
        {"two empty texts are equal",
         {{"", ""}, {"x", "y"}},
         {"||1", "x|y|1"},
         "Total: 2",
         "Match: 50.0%"},
        {"one of three",
         {{"a", "a"}, {"a", "b"}, {"c", "d"}},
         {"a|a|1", "a|b|1", "c|d|1"},
         "Total: 3",
         "Match: 33.3%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const LastColumnsComparison::TResult result = LastColumnsComparison::Count(c.In);
        QStringList pairs;
        for (const auto& p : result.Pairs)
            pairs << QStringLiteral("%1|%2|%3").arg(p.A, p.B).arg(p.Count);
        EXPECT_EQ(pairs, c.Pairs);
        EXPECT_EQ(LastColumnsComparison::TotalText(result), c.Total);
        // A decimal point also under a decimal-comma locale.
        EXPECT_EQ(LastColumnsComparison::MatchText(result), c.Match);
    }
}

}  // namespace
