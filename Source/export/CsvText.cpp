/*
 * Quotes cells and lines by calling the workbook writer's functions with a comma as delimiter.
 */
#include "CsvText.h"

#include "platform/workbook/DelimitedWriter.h"

namespace exporttext {

QString CsvField(QString text)
{
    return workbook::QuotedField(text, QLatin1Char(','));
}

QString CsvLine(const QStringList& cells)
{
    return workbook::QuotedLine(cells, QLatin1Char(','));
}

}  // namespace exporttext
