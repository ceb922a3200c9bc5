#include "TokenFill.h"

#include <QRegularExpression>
#include <algorithm>

namespace exporttext {

QString FillTokens(const QString& text, const QStringList& tokens,
                   const std::function<std::optional<QString>(const QString& token)>& value)
{
    QStringList alternatives;
    for (const QString& token : tokens)
        if (!token.isEmpty()) alternatives << QRegularExpression::escape(token);
    if (alternatives.isEmpty()) return text;
    // The longer of two tokens that begin alike is tried first ("_OWNER_R_" before "_OWNER_").
    std::stable_sort(alternatives.begin(), alternatives.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QRegularExpression pattern(alternatives.join(QLatin1Char('|')));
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

QString FillTokens(const QString& text, const std::map<QString, QString>& values)
{
    QStringList tokens;
    for (const auto& [token, filled] : values) tokens << token;
    return FillTokens(text, tokens, [&values](const QString& token) -> std::optional<QString> {
        return values.at(token);
    });
}

}  // namespace exporttext
