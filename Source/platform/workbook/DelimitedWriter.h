#pragma once
// Writes one sheet as delimited text.

#include <QStringList>

#include "Sheet.h"
#include "TextCodec.h"

namespace workbook {

struct DelimitedOptions {
    QChar Delimiter = QLatin1Char(',');
    TextEncoding Encoding = TextEncoding::Utf8;
    bool WriteByteOrderMark = true;
};

// Each row one line ended by CR LF, each cell its displayed text; a field holding the
// delimiter, a quote or a line break is quoted, its quotes doubled. Written through a
// temporary file that replaces the target when complete; throws WorkbookError.
void WriteDelimited(const Sheet& sheet, const QString& fileName,
                    const DelimitedOptions& options = {});
// The cell's text as it is, or quoted (its quotes doubled) when it holds the delimiter, a quote
// or a line break.
QString QuotedField(const QString& text, QChar delimiter);
// The cells, each as QuotedField gives it, joined by the delimiter.
QString QuotedLine(const QStringList& cells, QChar delimiter);
// The cells, each in quotes with its quotes doubled whatever it holds, joined by the
// delimiter: for files whose every field is quoted.
QString AlwaysQuotedLine(const QStringList& cells, QChar delimiter);

}  // namespace workbook
