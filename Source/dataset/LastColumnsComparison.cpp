#include "LastColumnsComparison.h"

#include <map>

namespace LastColumnsComparison {

TResult Count(const std::vector<std::pair<QString, QString>>& rows)
{
    // Keyed by the pair itself, so that a text holding the separator of a joined key cannot
    // merge two pairs.
    std::map<std::pair<QString, QString>, unsigned> counts;
    TResult result;
    for (const auto& row : rows) {
        ++counts[row];
        ++result.Total;
        if (row.first == row.second) ++result.Same;
    }
    result.Pairs.reserve(counts.size());
    for (const auto& [pair, count] : counts)
        result.Pairs.push_back({pair.first, pair.second, count});
    return result;
}

QString TotalText(const TResult& result)
{
    return QStringLiteral("Total: %1").arg(result.Total);
}

QString MatchText(const TResult& result)
{
    const double match = result.Total > 0 ? 100.0 * result.Same / result.Total : 0.0;
    return QStringLiteral("Match: ") + QString::number(match, 'f', 1) + QLatin1Char('%');
}

}  // namespace LastColumnsComparison
