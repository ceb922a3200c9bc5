/*
 * Runs the command line programs of mdbtools and turns their output into table names and rows of
 * text. Open lists the tables and marks the module connected when that worked; ReadTable relies on
 * this state and exports one table as delimited text, which a reader splits into cells. A failure
 * of a program travels as an error text: Open ends on it quietly, ReadTable throws it.
 */
#include "ADOModule.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

#include "platform/workbook/DelimitedReader.h"

namespace {

constexpr int ListTimeoutMs = 30000;
// Ten minutes against half a minute for the listing, since an export carries the rows of a whole
// table.
constexpr int ExportTimeoutMs = 600000;

// Runs an mdbtools program; its standard output, or an error text in error.
QByteArray RunTool(const QString& program, const QStringList& arguments, int timeoutMs,
                   QString& error)
{
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        error = QStringLiteral("%1 cannot be started (%2)").arg(program, process.errorString());
        return {};
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        process.waitForFinished();
        error = QStringLiteral("%1 did not finish").arg(program);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        // The error text must not stay empty here, because both callers take an empty one for
        // success.
        if (error.isEmpty()) error = QStringLiteral("%1 failed").arg(program);
        return {};
    }
    return process.readAllStandardOutput();
}

}  // namespace

void TmodADO::Open(const QString& fileName)
{
    // The state of an earlier file is cleared first, so that an early return leaves no old table
    // names behind.
    FIsConnected = false;
    FTableNames.clear();
    FFileName = fileName;
    if (!QFileInfo(fileName).isFile()) return;
    QString error;
    // "--" ends the options, so that no file name is taken for one.
    const QByteArray out =
        RunTool(QStringLiteral("mdb-tables"),
                {QStringLiteral("-1"), QStringLiteral("--"), fileName}, ListTimeoutMs, error);
    if (!error.isEmpty()) return;
    // The tool prints one name per line; the piece after the last line break is empty and is
    // skipped.
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty()) FTableNames << QString::fromUtf8(line).trimmed();
    FIsConnected = true;
}

TAccessTable TmodADO::ReadTable(const QString& table) const
{
    // Always throws, so the code after a call of it runs only when the condition before it was
    // met.
    auto fail = [&](const QString& reason) {
        throw std::runtime_error(QStringLiteral("Cannot read table \"%1\" of \"%2\": %3")
                                     .arg(table, FFileName, reason)
                                     .toStdString());
    };
    if (!FIsConnected) fail(QStringLiteral("the database is not open"));
    if (!FTableNames.contains(table)) fail(QStringLiteral("no such table"));
    QString error;
    const QString dateFormat = QStringLiteral("%Y-%m-%d %H:%M:%S");
    // The same format is given for dates and for date-times, and binary columns are stripped from
    // the export.
    const QByteArray out = RunTool(
        QStringLiteral("mdb-export"),
        {QStringLiteral("-D"), dateFormat, QStringLiteral("-T"), dateFormat, QStringLiteral("-b"),
         QStringLiteral("strip"), QStringLiteral("--"), FFileName, table},
        ExportTimeoutMs, error);
    if (!error.isEmpty()) fail(error);

    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(out);
    workbook::ReadOptions options;
    options.Encoding = workbook::TextEncoding::Utf8;
    workbook::DelimitedReader reader(std::move(buffer), FFileName, options);
    TAccessTable result;
    int row = 0;
    std::vector<workbook::Cell> cells;
    bool header = true;
    while (reader.NextRow(row, cells)) {
        QStringList texts;
        for (const auto& cell : cells) texts << cell.Display();
        // The first record holds the field names and is not counted among the rows.
        if (header) {
            result.FieldNames = texts;
            header = false;
            continue;
        }
        while (texts.size() < result.FieldNames.size()) texts << QString();
        // A short row has been filled up with empty texts by now: with three field names, a row of
        // two texts gets a third, empty one.
        result.Rows << texts;
    }
    return result;
}
