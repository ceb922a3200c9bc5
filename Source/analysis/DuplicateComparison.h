#pragma once
// The side-by-side comparison of two plot observations of the duplicate hunt: one HTML page per
// plot with its header values and its species, the values and species in which the two differ
// in red.

#include <QString>

class TmodDb;

namespace DuplicateComparison {

struct TPages {
    QString A;
    QString B;
};

// The pages of plot observation a and its partner b. Only current header values and species
// records that are not deleted are shown; texts are shown as plain text.
TPages Compare(TmodDb& db, qint64 a, qint64 b);

}  // namespace DuplicateComparison
