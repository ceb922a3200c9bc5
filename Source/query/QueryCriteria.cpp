/*
 * Turns the raw rows of the query grids into checked values for the SQL builder and the spatial
 * steps. Header rows become criteria in grid order; rows that take no part are dropped, and a row
 * that cannot be used ends the call with a CriteriaError. Box rows that form no usable extent are
 * passed over without a message. The operator lists are the gate for text that is later written
 * straight into SQL, so a new operator has to be added here and handled by the builder too.
 */
#include "QueryCriteria.h"

#include <QLocale>
#include <cmath>

#include "core/GeneralFunctions.h"

namespace query {

const QStringList& ComparisonOperants()
{
    static const QStringList list = {"=", ">=", ">", "<", "<=", "<>", "LIKE", "ISNULL", "NOTNULL"};
    return list;
}

const QStringList& LogicalOperants()
{
    static const QStringList list = {"", "AND", "OR", "AND NOT"};
    return list;
}

bool IsComparisonOperant(const QString& text)
{
    return ComparisonOperants().contains(text);
}

bool IsLogicalOperant(const QString& text)
{
    return LogicalOperants().contains(text);
}

namespace {

QString FieldTypeOf(int dataType)
{
    switch (dataType) {
        case dtText:
        case dtBoolean:
            return QStringLiteral("String");
        case dtInteger:
            return QStringLiteral("Integer");
        case dtReal:
        case dtDate:
            return QStringLiteral("Float");
        default:
            return {};
    }
}

// A number with "." as the decimal separator (the program's own format).
}  // namespace

std::vector<TCriterion> CriteriaFromRows(const std::vector<THeaderRow>& rows)
{
    std::vector<TCriterion> criteria;
    for (size_t r = 0; r < rows.size(); ++r) {
        const THeaderRow& row = rows[r];
        const int gridRow = int(r) + 1;
        const bool nullOperator = row.Operator.contains(QStringLiteral("NULL"));
        const QString value = row.Value.trimmed();
        // A NULL operator needs no value, so ISNULL with an empty cell is kept while "=" with only
        // blanks is dropped. The checks below see just the rows that pass here: an unknown
        // operator in an unticked row raises nothing.
        if (!row.Select || row.FieldID <= 0 || (value.isEmpty() && !nullOperator)) continue;
        if (!IsComparisonOperant(row.Operator))
            throw CriteriaError(QStringLiteral("Unknown comparison operant '%1' in row %2")
                                    .arg(row.Operator)
                                    .arg(gridRow));
        // The criterion keeps the id in 16 bits; without this check 65537 would wrap to 1 and
        // query another field.
        if (row.FieldID > 0xFFFF)
            throw CriteriaError(
                QStringLiteral("Invalid field id %1 in row %2").arg(row.FieldID).arg(gridRow));
        TCriterion c;
        c.FieldID = quint16(row.FieldID);
        c.IsLookup = row.FieldListID != 0;
        c.DataType = TKSDataType(qBound(0, row.DataType, int(dtNumeric)));
        c.ComparisonOperant = row.Operator;
        c.IncludeNULL = row.IncludeNull;
        c.Value = value;
        c.FieldType = FieldTypeOf(row.DataType);
        c.GridRow = gridRow;
        // The index counts grid rows, not taken ones: when row 2 is dropped, row 3 is still joined
        // by the text of row 2.
        if (!criteria.empty() && r > 0) {
            const QString joiner = rows[r - 1].LogicalOperant.trimmed();
            if (!IsLogicalOperant(joiner))
                throw CriteriaError(QStringLiteral("Unknown logical operant '%1' in row %2")
                                        .arg(joiner)
                                        .arg(gridRow - 1));
            c.LogicalOperant = joiner;
        }
        // As texts "10" sorts before "9", so a number compared by anything but "=" gets a cast:
        // "9" gives INTEGER and "9.5" gives REAL.
        if (row.DataType == dtText && c.ComparisonOperant != QLatin1String("=") &&
            GeneralFunctions::IsFloatText(value))
            c.Cast = value.contains(QLatin1Char('.')) ? QStringLiteral("REAL")
                                                      : QStringLiteral("INTEGER");
        criteria.push_back(c);
    }
    return criteria;
}

std::vector<TExtentRecord> ReadBoundingBoxes(const std::vector<TBoxRow>& rows)
{
    std::vector<TExtentRecord> boxes;
    for (const TBoxRow& row : rows) {
        double v[4] = {0, 0, 0, 0};
        bool numbers = true;
        for (int i = 0; i < 4; ++i) {
            // A blank cell keeps its 0, so a fully blank row has equal bounds and is dropped by
            // the test below.
            if (row[size_t(i)].trimmed().isEmpty()) continue;
            if (!GeneralFunctions::TryStrToFloatDot(row[size_t(i)], v[i])) numbers = false;
        }
        if (!numbers || v[0] == v[2] || v[1] == v[3]) continue;
        boxes.push_back({v[0], v[1], v[2], v[3]});
    }
    return boxes;
}

}  // namespace query
