/*
 * Turns a sheet or a list of strings into delimited text. WriteDelimited and QuotedLine pass each
 * field through QuotedField, which adds quotes only where the text would otherwise break the
 * record, while AlwaysQuotedLine quotes whatever it gets. Joined is the loop shared by the two
 * line builders. A sheet is encoded and written one row at a time, and the target file changes
 * only at the final commit.
 */
#include "DelimitedWriter.h"

#include <QSaveFile>

#include "WorkbookError.h"

namespace workbook {

namespace {

// The text in quotes, its quotes doubled.
QString Quoted(const QString& text)
{
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled too: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The cells, each as quote gives it, joined by the delimiter.
template <typename Quote>
QString Joined(const QStringList& cells, QChar delimiter, const Quote& quote)
{
    QString line;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c > 0) line += delimiter;
        line += quote(cells[c]);
    }
    return line;
}

}  // namespace

QString QuotedField(const QString& text, QChar delimiter)
{
    const bool needsQuotes = text.contains(delimiter) || text.contains(QLatin1Char('"')) ||
                             text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    return needsQuotes ? Quoted(text) : text;
}

QString QuotedLine(const QStringList& cells, QChar delimiter)
{
    return Joined(cells, delimiter,
                  [delimiter](const QString& text) { return QuotedField(text, delimiter); });
}

QString AlwaysQuotedLine(const QStringList& cells, QChar delimiter)
{
    return Joined(cells, delimiter, Quoted);
}

void WriteDelimited(const Sheet& sheet, const QString& fileName, const DelimitedOptions& options)
{
    // A null delimiter means the caller set none, so the comma takes its place.
    const QChar delimiter = options.Delimiter.isNull() ? QLatin1Char(',') : options.Delimiter;
    QSaveFile file(fileName);
    auto fail = [&](const QString& reason) {
        // After cancelling, the temporary file is discarded and the target keeps its old content.
        file.cancelWriting();
        throw WorkbookError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, reason));
    };
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    if (options.WriteByteOrderMark) file.write(ByteOrderMark(options.Encoding));
    QString line;
    for (int r = 0; r < sheet.RowCount(); ++r) {
        line.clear();
        const auto& cells = sheet.Row(r);
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += delimiter;
            line += QuotedField(cells[c].Display(), delimiter);
        }
        line += QLatin1String("\r\n");
        // The line is encoded as a whole, delimiters and line end included, so in UTF-16 these
        // take two bytes as well.
        if (file.write(EncodeText(line, options.Encoding)) < 0) fail(file.errorString());
    }
    // Only this call replaces the target.
    if (!file.commit()) fail(file.errorString());
}

}  // namespace workbook
