/*
 * Encodes text for use in URLs: single names or values, whole query strings built from them pair
 * by pair, and finished addresses whose delimiters must survive.
 */
#include "Url.h"

#include <QUrl>

namespace net {

QString EncodeUrlComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString UrlWithQuery(const QString& url, const QList<QPair<QString, QString>>& query)
{
    QString out = url;
    // "p?x=1" with the pair k, v becomes "p?x=1&k=v"; an empty query returns the URL unchanged.
    QChar separator = url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    for (const auto& [key, value] : query) {
        out += separator + EncodeUrlComponent(key) + QLatin1Char('=') + EncodeUrlComponent(value);
        separator = QLatin1Char('&');
    }
    return out;
}

QByteArray NormalisedUrl(const QString& url)
{
    static const char* const hex = "0123456789ABCDEF";
    const QByteArray bytes = url.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || QByteArrayView("\"<>\\^`{|}").contains(ch)) {
            out += '%';
            // High half first: byte 0xC3 gives "%C3", so a two-byte character becomes two escapes.
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace net
