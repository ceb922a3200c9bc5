#pragma once
// Evaluates the final expression of an expert-system formula.

#include <QString>

// Runs the statement "begin result := <expression>; end;" whose expression holds only
// decimal numbers, the comparisons "=", ">" and ">=", the words true, false, AND, OR and NOT
// (any letter case) and parentheses. NOT binds tightest, then AND, then OR; a comparison
// binds loosest and compares two numbers. There are no names, variables or functions, so a
// rule file can make it compute nothing but a truth value.
class TExpressionEvaluator {
public:
    // Deeper nesting of parentheses and NOT is refused rather than followed.
    static constexpr int MaxDepth = 256;

    // True with the result as text ("True" or "False"); false with the reason in error
    // when the statement does not parse or its expression is not a truth value.
    bool Run(const QString& source, QString& result, QString& error) const;
};
