#pragma once
// Reads a tab-delimited text file back with an independent reader (Python's csv module): the
// rows as lists of cells, and whether every line ends in CR LF.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

struct DelimitedContent {
    QList<QStringList> Rows;
    bool CrLf = false;  // every line ends in CR LF, the last one too
    bool Bom = false;
    QString Error;
};

inline DelimitedContent ReadDelimited(const QString& fileName,
                                      const QString& encoding = QStringLiteral("utf-8"))
{
    static const char* script = R"PY(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
lines = raw.split(b'\n')
crlf = raw.endswith(b'\r\n') and all(l.endswith(b'\r') for l in lines[:-1])
with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:
    rows = list(csv.reader(f, delimiter='\t', quoting=csv.QUOTE_NONE))
print(json.dumps({"rows": rows, "crlf": crlf, "bom": raw.startswith(b'\xef\xbb\xbf')}))
)PY";
    DelimitedContent content;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), fileName, encoding});
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        content.Error = QString::fromUtf8(python.readAllStandardError());
        if (content.Error.isEmpty()) content.Error = QStringLiteral("python3 did not finish");
        return content;
    }
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue& row : root.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
        content.Rows << cells;
    }
    content.CrLf = root.value(QStringLiteral("crlf")).toBool();
    content.Bom = root.value(QStringLiteral("bom")).toBool();
    return content;
}

}  // namespace testsupport
