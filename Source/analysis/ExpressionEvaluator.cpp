/*
 * Evaluates a small text of the form "begin result := expression; end;" to True or False. The
 * lexer cuts tokens on demand and the parser holds one of them as look-ahead, computing values
 * while it descends, so no syntax tree is built. Each grammar level calls the next tighter one:
 * comparison, or, and, not, primary. Errors at any level are thrown as ParseError and become the
 * error text in Run.
 */
#include "ExpressionEvaluator.h"

#include <QLocale>
#include <cmath>

namespace {

enum class TokenKind { Number, Word, Symbol, End };

struct Token {
    TokenKind Kind = TokenKind::End;
    QString Text;  // words lower-cased
    double Number = 0;
    int Position = 0;  // from 1
};

// Number has a meaning only while IsBool is false, and Bool only while it is true; operators must
// check IsBool before they use either.
struct Value {
    bool IsBool = false;
    bool Bool = false;
    double Number = 0;
};

// Not derived from std::exception, so a handler has to name this type; the one in Run does.
struct ParseError {
    QString Message;
};

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Only ASCII letters and the underscore form words. Other letters end up as unexpected characters
// in Lexer::Next.
bool IsLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
}

QString Describe(const Token& t)
{
    switch (t.Kind) {
        case TokenKind::End:
            return QStringLiteral("end of text");
        case TokenKind::Number:
            return QStringLiteral("number '%1'").arg(t.Text);
        default:
            return QStringLiteral("'%1'").arg(t.Text);
    }
}

class Lexer {
public:
    explicit Lexer(const QString& s) : FText(s) {}

    Token Next()
    {
        while (FPos < FText.size() && FText[FPos].isSpace()) ++FPos;
        Token t;
        t.Position = int(FPos) + 1;
        if (FPos >= FText.size()) return t;
        const QChar c = FText[FPos];
        const auto startsNumber = [&](qsizetype p) {
            return p < FText.size() &&
                   (IsDigit(FText[p]) || (FText[p] == QLatin1Char('.') && p + 1 < FText.size() &&
                                          IsDigit(FText[p + 1])));
        };
        // A sign directly before a number belongs to it, as the language has no arithmetic: "5-3"
        // gives the numbers 5 and -3, which the parser then rejects.
        if (startsNumber(FPos) ||
            ((c == QLatin1Char('-') || c == QLatin1Char('+')) && startsNumber(FPos + 1)))
            return ReadNumber(t);
        if (IsLetter(c)) {
            const qsizetype start = FPos;
            while (FPos < FText.size() && (IsLetter(FText[FPos]) || IsDigit(FText[FPos]))) ++FPos;
            t.Kind = TokenKind::Word;
            t.Text = FText.mid(start, FPos - start).toLower();
            return t;
        }
        t.Kind = TokenKind::Symbol;
        const QStringView rest = QStringView(FText).mid(FPos);
        // The two-character symbols come first; otherwise ">=" would be read as ">" followed by
        // "=".
        for (const char* sym : {":=", ">=", ";", "(", ")", "=", ">"}) {
            if (rest.startsWith(QLatin1String(sym))) {
                t.Text = QLatin1String(sym);
                FPos += t.Text.size();
                return t;
            }
        }
        throw ParseError{
            QStringLiteral("unexpected character '%1' at position %2").arg(c).arg(t.Position)};
    }

private:
    Token ReadNumber(Token& t)
    {
        const qsizetype start = FPos;
        if (FText[FPos] == QLatin1Char('-') || FText[FPos] == QLatin1Char('+')) ++FPos;
        while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
        if (FPos < FText.size() && FText[FPos] == QLatin1Char('.')) {
            ++FPos;
            while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
        }
        if (FPos < FText.size() &&
            (FText[FPos] == QLatin1Char('e') || FText[FPos] == QLatin1Char('E'))) {
            qsizetype p = FPos + 1;
            if (p < FText.size() && (FText[p] == QLatin1Char('-') || FText[p] == QLatin1Char('+')))
                ++p;
            // The exponent is taken only when a digit follows, so "2e" is read as the number 2 and
            // the word "e".
            if (p < FText.size() && IsDigit(FText[p])) {
                FPos = p;
                while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
            }
        }
        t.Kind = TokenKind::Number;
        t.Text = FText.mid(start, FPos - start);
        bool ok = false;
        t.Number = QLocale::c().toDouble(t.Text, &ok);
        // A number too large for a double, such as "1e999", is refused here and never reaches a
        // comparison.
        if (!ok || !std::isfinite(t.Number))
            throw ParseError{
                QStringLiteral("invalid number '%1' at position %2").arg(t.Text).arg(t.Position)};
        return t;
    }

    // Held by reference, so the source text must outlive the lexer and the parser that owns it.
    const QString& FText;
    qsizetype FPos = 0;
};

class Parser {
public:
    // Loads the first token, which the parsing methods expect to find in FToken. This can already
    // throw.
    explicit Parser(const QString& source) : FLexer(source) { Advance(); }

    Value Statement()
    {
        ExpectWord(QStringLiteral("begin"));
        ExpectWord(QStringLiteral("result"));
        ExpectSymbol(QStringLiteral(":="));
        const Value v = Comparison(0);
        ExpectSymbol(QStringLiteral(";"));
        ExpectWord(QStringLiteral("end"));
        ExpectSymbol(QStringLiteral(";"));
        // Text after the final ";" is an error, so a second statement is not silently ignored.
        if (FToken.Kind != TokenKind::End) Unexpected();
        return v;
    }

private:
    void Advance() { FToken = FLexer.Next(); }

    [[noreturn]] void Unexpected() const
    {
        throw ParseError{QStringLiteral("unexpected %1 at position %2")
                             .arg(Describe(FToken))
                             .arg(FToken.Position)};
    }

    bool IsWord(const QString& w) const
    {
        return FToken.Kind == TokenKind::Word && FToken.Text == w;
    }
    bool IsSymbol(const QString& s) const
    {
        return FToken.Kind == TokenKind::Symbol && FToken.Text == s;
    }
    void ExpectWord(const QString& w)
    {
        if (!IsWord(w)) Unexpected();
        Advance();
    }
    void ExpectSymbol(const QString& s)
    {
        if (!IsSymbol(s)) Unexpected();
        Advance();
    }

    // Bounds the recursion, which deepens only through "not" and "(". Both count on the same
    // depth, so a long row of "not" is limited like nested brackets, while chains of "and" or "or"
    // run in loops and cost no depth.
    static void CheckDepth(int depth)
    {
        if (depth > TExpressionEvaluator::MaxDepth)
            throw ParseError{QStringLiteral("expression nested more than %1 levels deep")
                                 .arg(TExpressionEvaluator::MaxDepth)};
    }

    static bool Truth(const Value& v, const char* op, int position)
    {
        if (!v.IsBool)
            throw ParseError{QStringLiteral("%1 needs truth values (position %2)")
                                 .arg(QLatin1String(op))
                                 .arg(position)};
        return v.Bool;
    }

    // Comparison binds loosest, so operands of "and" need brackets: "5 > 3 and 2 > 1" takes "3 and
    // 2" as its right side and fails, while "(5 > 3) and (2 > 1)" is true. Only one comparison is
    // taken per level, so "3 > 2 > 1" ends in an unexpected token.
    Value Comparison(int depth)
    {
        const Value left = Or(depth);
        if (!(IsSymbol(QStringLiteral("=")) || IsSymbol(QStringLiteral(">")) ||
              IsSymbol(QStringLiteral(">="))))
            return left;
        const QString op = FToken.Text;
        const int position = FToken.Position;
        Advance();
        const Value right = Or(depth);
        if (left.IsBool || right.IsBool)
            throw ParseError{
                QStringLiteral("'%1' compares numbers only (position %2)").arg(op).arg(position)};
        Value v;
        v.IsBool = true;
        // The doubles are compared exactly, without a tolerance.
        if (op == QLatin1String("="))
            v.Bool = left.Number == right.Number;
        else if (op == QLatin1String(">"))
            v.Bool = left.Number > right.Number;
        else
            v.Bool = left.Number >= right.Number;
        return v;
    }

    // Without an operator the left value passes through unchecked, which is how plain numbers
    // reach Comparison. And works the same way.
    Value Or(int depth)
    {
        Value left = And(depth);
        while (IsWord(QStringLiteral("or"))) {
            const int position = FToken.Position;
            Advance();
            const Value right = And(depth);
            // Both sides are parsed and checked even when the left one decides the result, so a
            // number on the right is reported in every case. After the check left is known to be a
            // truth value, and only its Bool has to change.
            const bool a = Truth(left, "OR", position), b = Truth(right, "OR", position);
            left.Bool = a || b;
        }
        return left;
    }

    Value And(int depth)
    {
        Value left = Not(depth);
        while (IsWord(QStringLiteral("and"))) {
            const int position = FToken.Position;
            Advance();
            const Value right = Not(depth);
            const bool a = Truth(left, "AND", position), b = Truth(right, "AND", position);
            left.Bool = a && b;
        }
        return left;
    }

    // Binds tighter than "and": "not false and false" is (not false) and false, which gives false.
    // For the same reason "not 1 > 2" fails on the number 1 and needs brackets around the
    // comparison.
    Value Not(int depth)
    {
        if (!IsWord(QStringLiteral("not"))) return Primary(depth);
        const int position = FToken.Position;
        CheckDepth(depth + 1);
        Advance();
        Value v = Not(depth + 1);
        v.Bool = !Truth(v, "NOT", position);
        return v;
    }

    Value Primary(int depth)
    {
        Value v;
        if (FToken.Kind == TokenKind::Number) {
            v.Number = FToken.Number;
            Advance();
            return v;
        }
        if (IsWord(QStringLiteral("true")) || IsWord(QStringLiteral("false"))) {
            v.IsBool = true;
            v.Bool = FToken.Text == QLatin1String("true");
            Advance();
            return v;
        }
        if (IsSymbol(QStringLiteral("("))) {
            CheckDepth(depth + 1);
            Advance();
            // Brackets start again at the loosest level, which is what lets a comparison serve as
            // an operand of the other operators.
            v = Comparison(depth + 1);
            ExpectSymbol(QStringLiteral(")"));
            return v;
        }
        Unexpected();
    }

    Lexer FLexer;
    Token FToken;
};

}  // namespace

bool TExpressionEvaluator::Run(const QString& source, QString& result, QString& error) const
{
    result.clear();
    error.clear();
    try {
        // Constructed inside the try block because reading the first token may throw.
        Parser parser(source);
        const Value v = parser.Statement();
        // "begin result := 5; end;" parses without error but is refused here; result stays empty,
        // as it does after every failure.
        if (!v.IsBool) {
            error = QStringLiteral("the expression gives no truth value");
            return false;
        }
        // Words are lower-cased by the lexer, so these spellings can be put into another
        // expression as constants.
        result = v.Bool ? QStringLiteral("True") : QStringLiteral("False");
        return true;
    } catch (const ParseError& e) {
        error = e.Message;
        return false;
    }
}
