#pragma once
// Fills the tokens of a template or script text in one pass from the start, so that a value
// holding a token's text is written as it stands and never filled itself.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace exporttext {

// The text with each place where one of the tokens stands replaced by value(token); where two
// tokens begin alike at one place the longer one is taken. What value gives is not searched
// for tokens again. value may give std::nullopt to keep that place as it stands. Empty tokens
// are ignored; without tokens the text comes back unchanged.
QString FillTokens(const QString& text, const QStringList& tokens,
                   const std::function<std::optional<QString>(const QString& token)>& value);

// Each of the texts so, with one fixed text per token for every place it stands; the tokens are
// sought with one pattern for all texts.
QStringList FillTokens(QStringList texts, const std::map<QString, QString>& values);

}  // namespace exporttext
