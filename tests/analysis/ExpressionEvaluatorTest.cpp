/*
 * Runs a table of expressions and a few whole statements through TExpressionEvaluator and checks
 * the result text or the refusal. The table's expressions are set into the frame "begin result :=
 * ...; end;" and each gets an evaluator of its own, so no case depends on an earlier one. The
 * other two tests write the frame themselves, to check what may stand around the expression and
 * how deeply it may nest.
 */
#include <gtest/gtest.h>

#include "analysis/ExpressionEvaluator.h"

namespace {

struct EvalCase {
    const char* Expression;
    const char* Result;  // null: an error
};

class EvaluatorCases : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvaluatorCases, RunsTheStatement)
{
    // "(62.5 > 5)" is run as "begin result := (62.5 > 5); end;" and must give "True"; the empty
    // expression leaves nothing between ":=" and ";" and must fail.
    const EvalCase& c = GetParam();
    TExpressionEvaluator evaluator;
    QString result, error;
    const bool ok = evaluator.Run(
        QStringLiteral("begin result := %1; end;").arg(QLatin1String(c.Expression)), result, error);
    if (c.Result) {
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(result, QLatin1String(c.Result));
    } else {
        // A refusal must also say why: false with an empty error text fails the case. The result
        // is printed to show what was wrongly accepted.
        EXPECT_FALSE(ok) << result.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, EvaluatorCases,
    ::testing::Values(
        EvalCase{"(62.5 > 5)", "True"}, EvalCase{"(0 > 0)", "False"}, EvalCase{"(5 >= 5)", "True"},
        EvalCase{"(2.5 = 2.50)", "True"}, EvalCase{"(-5 > -6)", "True"},
        EvalCase{"(1e-05 > 0)", "True"}, EvalCase{"(1E-5 = 0.00001)", "True"},
        EvalCase{"(true)", "True"}, EvalCase{"(False)", "False"},
        EvalCase{"TRUE and not FALSE", "True"},
        // NOT binds tighter than AND, AND tighter than OR.
        EvalCase{"not false and false", "False"}, EvalCase{"true or true and false", "True"},
        EvalCase{"(false) OR (true) AND (true)", "True"},
        EvalCase{"((50 > 5)) AND NOT ((0 > 0))", "True"},
        // A comparison binds loosest: without its parentheses it takes the whole side.
        EvalCase{"1 > 0 AND 2 > 1", nullptr},
        // What the text cannot hold: names, doubled or untranslated operators, other
        // operators, unbalanced parentheses, a number as the result.
        EvalCase{"(Fagus > 5)", nullptr}, EvalCase{"(50 > 0) AND AND NOT (0 > 0)", nullptr},
        EvalCase{"(50 GR5)", nullptr}, EvalCase{"(5 < 6)", nullptr},
        EvalCase{"(5 + 6 > 1)", nullptr}, EvalCase{"((5 > 1)", nullptr},
        EvalCase{"(5 > 1))", nullptr}, EvalCase{"(30)", nullptr}, EvalCase{"", nullptr},
        EvalCase{"(true > 0)", nullptr}, EvalCase{"(5 AND true)", nullptr},
        EvalCase{"(1e > 0)", nullptr}));

TEST(ExpressionEvaluator, RefusesAnythingButTheStatementFrame)
{
    // One evaluator serves all the runs here, so a refused statement must not disturb the next
    // one.
    TExpressionEvaluator evaluator;
    QString result, error;
    EXPECT_TRUE(evaluator.Run(QStringLiteral("BEGIN Result := true; End;"), result, error));
    EXPECT_FALSE(evaluator.Run(QStringLiteral("true"), result, error));
    EXPECT_FALSE(evaluator.Run(QStringLiteral("begin result := true; end; true"), result, error));
    EXPECT_FALSE(
        evaluator.Run(QStringLiteral("begin x := true; result := x; end;"), result, error));
    // Positions count from 1: "begin" takes 1 to 5, the space 6, so the "x" stands at 7.
    EXPECT_EQ(error, QStringLiteral("unexpected 'x' at position 7"));
}

TEST(ExpressionEvaluator, RefusesNestingBeyondItsDepthInsteadOfOverflowing)
{
    TExpressionEvaluator evaluator;
    QString result, error;
    // Exactly MaxDepth parentheses must still be accepted, which fixes the limit as inclusive.
    const int deep = TExpressionEvaluator::MaxDepth;
    EXPECT_TRUE(
        evaluator.Run(QStringLiteral("begin result := %1true%2; end;")
                          .arg(QString(deep, QLatin1Char('(')), QString(deep, QLatin1Char(')'))),
                      result, error))
        << error.toStdString();
    // Far beyond the limit, so that a parser recursing without a check would exhaust the stack.
    const int tooDeep = 100000;
    EXPECT_FALSE(evaluator.Run(
        QStringLiteral("begin result := %1true%2; end;")
            .arg(QString(tooDeep, QLatin1Char('(')), QString(tooDeep, QLatin1Char(')'))),
        result, error));
    EXPECT_EQ(error, QStringLiteral("expression nested more than 256 levels deep"));
    // NOT nests without any parenthesis, so a limit on parentheses alone would miss this chain.
    // Only the refusal is checked here, not its text.
    EXPECT_FALSE(evaluator.Run(QStringLiteral("begin result := %1true; end;")
                                   .arg(QStringLiteral("NOT ").repeated(tooDeep)),
                               result, error));
}

}  // namespace
