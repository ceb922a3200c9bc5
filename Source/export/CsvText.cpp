#include "CsvText.h"

#include "platform/workbook/DelimitedWriter.h"

namespace exporttext {

QString CsvField(QString text)
{
    return workbook::QuotedField(text, QLatin1Char(','));
}

QString CsvLine(const QStringList& cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString& cell : cells) out << CsvField(cell);
    return out.join(QLatin1Char(','));
}

}  // namespace exporttext
