/*
 * Rebuilds a dialog filter pair by pair, leaving out the entry for XLS files.
 */
#include "FileFilters.h"

#include <QStringList>

namespace workbook {

QString WritableFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QString out;
    // Parts alternate caption and pattern. The bound skips the empty part after a closing bar:
    // "A|*.a|" splits into three parts but gives one pair.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& pattern = parts.at(i + 1);
        // The whole pattern must match, so a combined "*.xls;*.xlsx" is kept.
        if (pattern.trimmed().compare(QLatin1String("*.xls"), Qt::CaseInsensitive) == 0) continue;
        out += parts.at(i) + QLatin1Char('|') + pattern + QLatin1Char('|');
    }
    return out;
}

}  // namespace workbook
