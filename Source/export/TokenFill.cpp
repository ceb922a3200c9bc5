/*
 * Replaces tokens in texts by scanning each text once from left to right with a regular expression
 * built from the tokens. Both public functions build that pattern and hand it, with a lookup for
 * the replacement, to the same scanning loop. The list version builds the pattern once and reuses
 * it for each text.
 */
#include "TokenFill.h"

#include <QRegularExpression>
#include <algorithm>

namespace exporttext {

namespace {

// One alternative per token, the longer of two that begin alike first ("_OWNER_R_" before
// "_OWNER_"); invalid when there is no token.
QRegularExpression TokenPattern(const QStringList& tokens)
{
    QStringList alternatives;
    for (const QString& token : tokens)
        if (!token.isEmpty()) alternatives << QRegularExpression::escape(token);
    if (alternatives.isEmpty()) return {};
    // An alternation takes the first alternative that matches, so without this order "_OWNER_"
    // would win inside "_OWNER_R_" and leave "R_" behind.
    std::stable_sort(alternatives.begin(), alternatives.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return QRegularExpression(alternatives.join(QLatin1Char('|')));
}

QString Fill(const QString& text, const QRegularExpression& pattern,
             const std::function<std::optional<QString>(const QString& token)>& value)
{
    // An empty pattern would match at each position and ask for the value of an empty token.
    if (pattern.pattern().isEmpty()) return text;
    QString filled;
    qsizetype done = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        filled += QStringView(text).mid(done, match.capturedStart() - done);
        const QString token = match.captured();
        filled += value(token).value_or(token);
        done = match.capturedEnd();
    }
    filled += QStringView(text).mid(done);
    return filled;
}

QStringList KeysOf(const std::map<QString, QString>& values)
{
    QStringList tokens;
    for (const auto& [token, filled] : values) tokens << token;
    return tokens;
}

}  // namespace

QString FillTokens(const QString& text, const QStringList& tokens,
                   const std::function<std::optional<QString>(const QString& token)>& value)
{
    return Fill(text, TokenPattern(tokens), value);
}

QStringList FillTokens(QStringList texts, const std::map<QString, QString>& values)
{
    const QRegularExpression pattern = TokenPattern(KeysOf(values));
    // A match is one of the map's keys letter for letter, so at() finds it.
    const auto value = [&values](const QString& token) -> std::optional<QString> {
        return values.at(token);
    };
    for (QString& text : texts) text = Fill(text, pattern, value);
    return texts;
}

}  // namespace exporttext
