#pragma once
// The comparison of the last two header columns of a dataset view ("Compare last two
// columns"): how often each pair of texts occurs and how many rows hold the same text in both.
// No widgets: the view fills the comparison window from the result.

#include <QString>
#include <utility>
#include <vector>

namespace LastColumnsComparison {

struct TPairCount {
    QString A;  // text of the second-last column
    QString B;  // text of the last column
    unsigned Count = 0;
};

struct TResult {
    std::vector<TPairCount> Pairs;  // each distinct pair once, ordered by A, then B
    unsigned Total = 0;             // rows counted
    unsigned Same = 0;              // rows whose two texts are equal
};

// rows: the two texts of every row that is counted.
TResult Count(const std::vector<std::pair<QString, QString>>& rows);

// "Total: 12"
QString TotalText(const TResult& result);
// "Match: 41.7%", with a decimal point whatever the locale; "Match: 0.0%" when no row was
// counted.
QString MatchText(const TResult& result);

}  // namespace LastColumnsComparison
