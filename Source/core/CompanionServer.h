#pragma once
// Requests to the companion server's data endpoint (an SQL SELECT answered as JSON) and its
// catalogue endpoint, and the reading of their answers: a JSON array of flat objects whose
// values are read by type.

#include <QJsonObject>
#include <QString>
#include <vector>

class TModHttpResponse;

namespace companion {

// The longest answer read; a longer one fails the request.
inline constexpr qint64 MaxAnswerBytes = 64 * 1024 * 1024;

// The SQL text as the data endpoint takes it: the Base64 text of its UTF-8 bytes in lines of
// 76 characters separated by CR LF, percent-encoded for the query ("+", "/", "=" and the line
// breaks included).
QString EncodeSql(const QString& sql);
// Server base address + "reridure/.net/getdataeu.aspx?sql=" + EncodeSql(sql).
QString DataUrl(const QString& serverBase, const QString& sql);
// Server base address + "reridure/.net/getcvduris.aspx?table=<table>&format=json".
QString CatalogueUrl(const QString& serverBase, const QString& table);

// One object of an answer. Every member asked for must be present; a missing one throws
// std::runtime_error "Member 'x' is missing in row n of the answer".
class TAnswerRow {
public:
    TAnswerRow(QJsonObject object, int rowNumber)
        : FObject(std::move(object)), FRowNumber(rowNumber)
    {
    }
    // A string as it is, a number as its digits, true/false as "true"/"false", null as "null".
    QString Text(const QString& member) const;
    // A text value trimmed, empty when it is "null".
    QString TextOrEmpty(const QString& member) const;
    // The integer of a number or of a text holding one; the default otherwise (null, empty,
    // not a number, beyond 32 bits).
    int Int(const QString& member, int defaultValue = 0) const;
    // The member must be a JSON number; throws std::runtime_error otherwise.
    double Number(const QString& member) const;
    int Integer(const QString& member) const;
    const QJsonObject& Object() const { return FObject; }

private:
    QJsonValue Value(const QString& member) const;
    QJsonObject FObject;
    int FRowNumber;
};

// Parses an answer: a JSON array of objects whose member values are strings, numbers,
// booleans or null. Anything else throws std::runtime_error with a message that says what.
std::vector<TAnswerRow> ParseAnswer(const QByteArray& body);

// GETs the URL through the helper (at most MaxAnswerBytes) and parses the answer. Throws
// net::HttpError or std::runtime_error.
std::vector<TAnswerRow> Fetch(TModHttpResponse& http, const QString& url);

}  // namespace companion
