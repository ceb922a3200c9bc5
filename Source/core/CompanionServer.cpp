/*
 * Builds the request addresses of the companion server and turns its JSON answers into rows with
 * typed access. Fetch downloads a body under the size limit and hands it to ParseAnswer, which
 * checks the whole structure before a caller sees a row. Each row keeps its number from 1, so that
 * a later complaint about a member can name the place. Reading is lenient through Text,
 * TextOrEmpty and Int, and strict through Number and Integer.
 */
#include "CompanionServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QUrl>
#include <stdexcept>

#include "HttpResponseModule.h"

namespace companion {

namespace {

[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QString NumberText(const QJsonValue& v)
{
    // Integers are printed from their 64-bit value, because the 'g' format may give a large one an
    // exponent, which the text reading in Int would not accept.
    const QVariant variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return QString::number(variant.toLongLong());
    return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
}

}  // namespace

QString EncodeSql(const QString& sql)
{
    const QByteArray base64 = sql.toUtf8().toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        // The break goes before each piece but the first, so none ends the text: 100 characters
        // give a line of 76, CR LF and a line of 24.
        if (i > 0) lines += "\r\n";
        lines += base64.mid(i, 76);
    }
    // A bare "+" in a query is commonly read as a blank, which would corrupt the Base64 text;
    // encoded, it travels as "%2B".
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(lines)));
}

QString DataUrl(const QString& serverBase, const QString& sql)
{
    return serverBase + QStringLiteral("reridure/.net/getdataeu.aspx?sql=") + EncodeSql(sql);
}

QString CatalogueUrl(const QString& serverBase, const QString& table)
{
    return serverBase + QStringLiteral("reridure/.net/getcvduris.aspx?table=") +
           QString::fromLatin1(QUrl::toPercentEncoding(table)) + QStringLiteral("&format=json");
}

QJsonValue TAnswerRow::Value(const QString& member) const
{
    const auto it = FObject.constFind(member);
    // An absent member is an error in every accessor, while one that is present and null is left
    // to the accessor.
    if (it == FObject.constEnd())
        Fail(QStringLiteral("Member '%1' is missing in row %2 of the answer")
                 .arg(member)
                 .arg(FRowNumber));
    return *it;
}

QString TAnswerRow::Text(const QString& member) const
{
    const QJsonValue v = Value(member);
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return NumberText(v);
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QStringLiteral("null");
    }
}

QString TAnswerRow::TextOrEmpty(const QString& member) const
{
    const QJsonValue v = Value(member);
    if (v.isNull()) return {};
    const QString text = Text(member).trimmed();
    // The early return handled JSON null; this catches a string that spells the word.
    return text == QLatin1String("null") ? QString() : text;
}

int TAnswerRow::Int(const QString& member, int defaultValue) const
{
    const QString text = Text(member).trimmed();
    bool ok = false;
    // "12" gives 12, while "12.5" and "3000000000" fail the conversion and give the default.
    const int value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

double TAnswerRow::Number(const QString& member) const
{
    const QJsonValue v = Value(member);
    // A string of digits is refused here, although Int would accept it.
    if (!v.isDouble())
        Fail(QStringLiteral("Member '%1' of row %2 of the answer is not a number")
                 .arg(member)
                 .arg(FRowNumber));
    return v.toDouble();
}

int TAnswerRow::Integer(const QString& member) const
{
    const double d = Number(member);
    // The round trip through a whole number reveals a fraction: 2.5 comes back as 2 and is
    // refused. 3000000000 survives the round trip but is above the 32-bit bound.
    if (d != static_cast<double>(static_cast<qint64>(d)) || d < -2147483648.0 || d > 2147483647.0)
        Fail(QStringLiteral("Member '%1' of row %2 of the answer is not an integer (%3)")
                 .arg(member)
                 .arg(FRowNumber)
                 .arg(Text(member)));
    return static_cast<int>(d);
}

std::vector<TAnswerRow> ParseAnswer(const QByteArray& body)
{
    // Tested before parsing, and also for a body that did not come through Fetch.
    if (body.size() > MaxAnswerBytes)
        Fail(QStringLiteral("The answer of the server is too large (%1 bytes)").arg(body.size()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("The answer of the server is not valid JSON (%1 at offset %2)")
                 .arg(error.errorString())
                 .arg(error.offset));
    if (!doc.isArray()) Fail(QStringLiteral("The answer of the server is not a JSON array"));
    const QJsonArray array = doc.array();
    std::vector<TAnswerRow> rows;
    rows.reserve(static_cast<size_t>(array.size()));
    int number = 0;
    for (const QJsonValue& item : array) {
        ++number;
        if (!item.isObject())
            Fail(QStringLiteral("Row %1 of the answer of the server is not a JSON object")
                     .arg(number));
        const QJsonObject object = item.toObject();
        // Nested values are refused here, so that in a parsed row the default case of Text stands
        // for null alone.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (it->isArray() || it->isObject())
                Fail(QStringLiteral("Member '%1' of row %2 of the answer is not a plain value")
                         .arg(it.key())
                         .arg(number));
        rows.emplace_back(object, number);
    }
    return rows;
}

std::vector<TAnswerRow> Fetch(TModHttpResponse& http, const QString& url)
{
    // False as soon as the bytes received or the announced total exceed the limit. The callback
    // captures nothing, so it may stay on the client after this call.
    http.NetHTTPClient().SetProgress(
        [](qint64 received, qint64 total) { return received <= MaxAnswerBytes && total <= MaxAnswerBytes; });
    QByteArray body;
    http.GetResponse(url, &body);
    return ParseAnswer(body);
}

}  // namespace companion
