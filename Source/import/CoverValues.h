#pragma once
// Cover values of vegetation-table cells: the rules that turn a plot cell into the value listed
// in the cover grid, the split of a sociability digit, and the mapping of a listed value onto
// the codes of a cover scale.

#include <QString>
#include <QStringList>
#include <vector>

namespace CoverValues {

// Empty cells, "." and "NA" hold no cover value.
bool IsSkipped(const QString& trimmedCell);

// A number below 1 (a comma counts as the decimal point) rounded to three decimals and written
// without trailing zeros or a trailing point ("0.50" -> "0.5", ",25" -> "0.25", "0.0001" -> "0",
// "-5" stays); anything else unchanged.
QString NormaliseCoverValue(const QString& value);

// The value a plot cell contributes to the cover grid: with sociability values the trimmed
// text before the first point, otherwise the normalised value.
QString ScanValue(const QString& trimmedCell, bool withSociability);

// The distinct values, sorted without regard to letter case, each under the spelling met first.
class TDistinctValues {
public:
    void Add(const QString& value);
    QStringList Values() const;

private:
    std::vector<std::pair<QString, QString>> FSorted;  // (case-folded key, first spelling)
};

struct TCoverCode {
    int ID = 0;
    QString Code;
};

struct TCoverMatch {
    int ID = -1;  // -1: no code of the scale maps
    QString Code;
};
// The code of the scale that a listed value maps to (letter case ignored): the value itself
// with its first "," read as ".", else a number above 1 rounded half up ("12.5" -> "13"), else
// the value from its first point on ("0.5" -> ".5").
TCoverMatch MapCoverValue(const QString& value, const std::vector<TCoverCode>& codes);

// A plot cell with a sociability digit behind the point ("2.3").
struct TSplitValue {
    QString Cover;
    QString Sociability;  // "1" to "5", or empty
    QString BadSociability;  // the character behind the point when it is none of them
};
TSplitValue SplitSociability(const QString& trimmedCell);

}  // namespace CoverValues
