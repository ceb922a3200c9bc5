/*
 * Prepares the cover values of imported table cells and matches them to the codes of a cover
 * scale. Cells are reduced by ScanValue and can be gathered without repeats in TDistinctValues;
 * MapCoverValue finds the code for a value. ScanValue and SplitSociability cut a cell at the same
 * point, so the cover part of both must stay alike.
 */
#include "CoverValues.h"

#include <algorithm>

#include "core/GeneralFunctions.h"
#include "NumberText.h"

namespace CoverValues {

bool IsSkipped(const QString& trimmedCell)
{
    // The cell must be trimmed already, and "NA" counts only in capitals.
    return trimmedCell.isEmpty() || trimmedCell == QLatin1String(".") ||
           trimmedCell == QLatin1String("NA");
}

QString NormaliseCoverValue(const QString& value)
{
    double x = 0;
    if (!GeneralFunctions::TryStrToFloatDot(value, x) || x >= 1) return value;
    if (x == 0) return QStringLiteral("0");
    // The three decimals guarantee a point, where the removal of zeros stops: 0.250 becomes
    // "0.25", and 0.9996 goes from "1.000" through "1." to "1".
    QString s = NumberText::Fixed(x, 3);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);  // a whole number after rounding
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString ScanValue(const QString& trimmedCell, bool withSociability)
{
    if (!withSociability) return NormaliseCoverValue(trimmedCell);
    const qsizetype point = trimmedCell.indexOf(QLatin1Char('.'));
    return point < 0 ? trimmedCell : trimmedCell.left(point).trimmed();
}

void TDistinctValues::Add(const QString& value)
{
    const QString key = value.toCaseFolded();
    // The search relies on FSorted being in order of the folded keys, which inserting at the found
    // place preserves. The first spelling of a value is the one kept.
    const auto at = std::lower_bound(FSorted.begin(), FSorted.end(), key,
                                     [](const auto& entry, const QString& k) {
                                         return entry.first < k;
                                     });
    if (at != FSorted.end() && at->first == key) return;
    FSorted.insert(at, {key, value});
}

QStringList TDistinctValues::Values() const
{
    QStringList values;
    values.reserve(qsizetype(FSorted.size()));
    for (const auto& entry : FSorted) values << entry.second;
    return values;
}

namespace {

const TCoverCode* Find(const QString& code, const std::vector<TCoverCode>& codes)
{
    for (const TCoverCode& c : codes)
        if (c.Code.compare(code, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

}  // namespace

TCoverMatch MapCoverValue(const QString& value, const std::vector<TCoverCode>& codes)
{
    QString code = value;
    const qsizetype comma = code.indexOf(QLatin1Char(','));
    if (comma >= 0) code[comma] = QLatin1Char('.');
    const TCoverCode* found = Find(code, codes);
    // Second try for decimals: "2,7" was made "2.7" and is now sought as "3", while "0.5" is
    // sought as ".5".
    if (!found && code.size() > 2 && code.contains(QLatin1Char('.'))) {
        double number = 0;
        if (NumberText::Read(code, number) && number > 1)
            code = QString::number(GeneralFunctions::RoundHalfUp(number));
        else
            code = code.mid(code.indexOf(QLatin1Char('.')));
        found = Find(code, codes);
    }
    if (!found) return {};
    return {found->ID, found->Code};
}

TSplitValue SplitSociability(const QString& trimmedCell)
{
    TSplitValue split;
    const qsizetype point = trimmedCell.indexOf(QLatin1Char('.'));
    if (point < 0) {
        split.Cover = trimmedCell;
        return split;
    }
    split.Cover = trimmedCell.left(point).trimmed();
    if (point + 1 >= trimmedCell.size()) return split;  // "2.": no sociability given
    const QChar s = trimmedCell.at(point + 1);
    // Only 1 to 5 are accepted: "2.3" gives cover "2" and sociability "3", but "2.7" puts "7" in
    // BadSociability.
    if (s >= QLatin1Char('1') && s <= QLatin1Char('5'))
        split.Sociability = QString(s);
    else
        split.BadSociability = QString(s);
    return split;
}

}  // namespace CoverValues
