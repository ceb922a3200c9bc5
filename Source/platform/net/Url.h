#pragma once
// Building URLs from names and query values.

#include <QList>
#include <QPair>
#include <QString>

namespace net {

// The UTF-8 bytes of the text percent-encoded except letters, digits and "-._~": for a
// name in a path or a value in a query ("a b&c" -> "a%20b%26c").
QString EncodeUrlComponent(const QString& text);

// The URL with "?key=value&..." (or "&..." when it has a query already) appended, keys and
// values encoded.
QString UrlWithQuery(const QString& url, const QList<QPair<QString, QString>>& query);

// The URL with blanks, control characters, non-ASCII characters and the characters
// "<>\"\\^`{|}" percent-encoded (as UTF-8); everything else, "%" included, stays.
QByteArray NormalisedUrl(const QString& url);

}  // namespace net
