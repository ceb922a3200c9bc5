/*
 * Runs a short Python script in a child process to load a workbook, takes its JSON from standard
 * output and turns it into an XlsxContent. Every cell travels as text with a type prefix, so a
 * test can tell the number 5 from the text "5" by comparing with N or S. Failures are not thrown:
 * ReadXlsx returns early with Error set and the rest empty, so callers check Error before they
 * trust an empty cell.
 */
#include "XlsxReadBack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace testsupport {

namespace {

// Python's bool is a kind of int, so bool is tested first; otherwise True would come out as "n:1".
// A float 95.0 becomes "n:95", while 52.0431 keeps its decimals. Cells without a value are left
// out of "cells" but can still appear in "styles".
const char* Script = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[int(sys.argv[2])]
cells = []
for row in ws.iter_rows():
    for c in row:
        v = c.value
        if v is None:
            continue
        if isinstance(v, bool):
            text = "b:" + str(v)
        elif isinstance(v, (int, float)):
            text = "n:" + (str(int(v)) if float(v).is_integer() else repr(float(v)))
        else:
            text = "s:" + str(v)
        cells.append([c.row, c.column, text])
widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
styles = []
for row in ws.iter_rows():
    for c in row:
        if not c.has_style:
            continue
        look = []
        if c.font is not None and c.font.b:
            look.append("bold")
        if c.alignment.horizontal:
            look.append(c.alignment.horizontal)
        if c.alignment.vertical:
            look.append(c.alignment.vertical)
        if c.alignment.wrap_text:
            look.append("wrap")
        if look:
            styles.append([c.row, c.column, ",".join(look)])
m = ws.page_margins
margins = [m.left, m.right, m.top, m.bottom, m.header, m.footer]
print(json.dumps({"sheets": wb.sheetnames, "cells": cells, "widths": widths,
                  "styles": styles, "margins": margins}))
)PY";

// The system's python3 (where the distribution's openpyxl lives), else the first on the path.
QString Python()
{
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // With no interpreter found, the bare name lets the start fail, and ReadXlsx reports that
    // through Error.
    return python.isEmpty() ? QStringLiteral("python3") : python;
}

}  // namespace

// Gaps come back as empty strings, so position i of the list is column i + 1. On a sheet without
// values MaxCol is 0 and the list is empty.
QStringList XlsxContent::RowCells(int row, int lastCol) const
{
    QStringList cells;
    for (int c = 1; c <= (lastCol ? lastCol : MaxCol); ++c) cells << At(row, c);
    return cells;
}

QStringList XlsxContent::ColCells(int col, int lastRow) const
{
    QStringList cells;
    for (int r = 1; r <= (lastRow ? lastRow : MaxRow); ++r) cells << At(r, col);
    return cells;
}

XlsxContent ReadXlsx(const QString& fileName, int sheet)
{
    XlsxContent content;
    QProcess python;
    python.start(Python(),
                 {QStringLiteral("-c"), QString::fromUtf8(Script), fileName, QString::number(sheet)});
    // Waits up to 20 seconds. A start failure or a timeout may leave no error output, hence the
    // fixed text, so that Error is not empty after a failure.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        content.Error = QString::fromUtf8(python.readAllStandardError());
        if (content.Error.isEmpty()) content.Error = QStringLiteral("python3 did not finish");
        return content;
    }
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue& name : root.value(QStringLiteral("sheets")).toArray())
        content.SheetNames << name.toString();
    for (const QJsonValue& cell : root.value(QStringLiteral("cells")).toArray()) {
        const QJsonArray c = cell.toArray();
        const int row = c.at(0).toInt();
        const int col = c.at(1).toInt();
        content.Cells.insert({row, col}, c.at(2).toString());
        // The extent counts cells with a value only; a styled but empty cell does not widen it.
        content.MaxRow = std::max(content.MaxRow, row);
        content.MaxCol = std::max(content.MaxCol, col);
    }
    for (const QJsonValue& cell : root.value(QStringLiteral("styles")).toArray()) {
        const QJsonArray c = cell.toArray();
        content.Styles.insert({c.at(0).toInt(), c.at(1).toInt()}, c.at(2).toString());
    }
    for (const QJsonValue& margin : root.value(QStringLiteral("margins")).toArray())
        content.Margins << margin.toDouble();
    const QJsonObject widths = root.value(QStringLiteral("widths")).toObject();
    for (auto it = widths.begin(); it != widths.end(); ++it)
        content.Widths.insert(it.key(), it.value().toDouble());
    return content;
}

QString N(double value)
{
    // Format 'g' drops trailing zeros, so 95.0 gives "n:95" and 52.0431 gives "n:52.0431", the
    // same as the script writes.
    return QStringLiteral("n:") + QString::number(value, 'g', 15);
}

QString S(const QString& text)
{
    return QStringLiteral("s:") + text;
}

}  // namespace testsupport
