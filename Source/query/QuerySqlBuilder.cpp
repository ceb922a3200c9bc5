/*
 * Builds the SQL of a query together with the values bound to it. Build makes one statement from
 * the header criteria and one from each species list, then nests them: included species filter
 * inside the header statement, excluded ones wrap it, and the access limit goes outermost. Typed
 * values travel as bound parameters; what is written straight into the text is fixed strings,
 * numeric ids and operators from the fixed lists. Text and values grow side by side in TSqlText,
 * so pieces have to be appended in the order in which they stand in the statement.
 */
#include "QuerySqlBuilder.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"

namespace query {

void BindValues(TDISQLite3Statement& statement, const QVariantList& values)
{
    // SQLite numbers its parameters from 1, while the list starts at 0.
    for (int i = 0; i < values.size(); ++i) sqlite::BindVariant(statement, i + 1, values[i]);
}

namespace {

// %1 takes the pivot columns and %2 the lookup join or nothing. The text stops right after WHERE
// so that a species filter can be put before the fixed conditions; such a filter must therefore
// end in " AND ".
const QString InnerHead = QStringLiteral(
    "SELECT PlotObservationHeaderData.PlotObservationID, %1 FROM plotobservationheaderdata "
    "INNER JOIN PlotObservations ON PlotObservationHeaderData.PlotObservationID = "
    "PlotObservations.ID INNER JOIN Plots ON PlotObservations.PlotID = Plots.ID%2 WHERE ");
// Only criteria on lookup fields read the item's description; without one the join is left
// out (a left join on the key adds no rows).
const QString LookupJoin = QStringLiteral(
    " LEFT JOIN LookupData ON PlotObservationHeaderData.LookupDataID = LookupData.ID");
// These conditions end without AND, so each condition added after them brings its own leading "
// AND ".
const QString InnerConditions = QStringLiteral(
    "PlotObservations.Deleted ISNULL AND PlotObservationHeaderData.Deleted ISNULL AND "
    "PlotObservationHeaderData.FieldID IN (%1) ");

QString DatasetList(const TSqlScope& scope)
{
    // The ids were parsed to integers by ParseDatasets, so they can be written into the text and
    // need no parameters.
    return sqlite::IdList(scope.Datasets);
}

// The value column of a criterion's pivot column.
QString ValueExpression(const TCriterion& c)
{
    // A lookup criterion is compared with the item's description, whatever its field type. For the
    // others the type completes the column name: "Integer" gives
    // PlotObservationHeaderData.ValueInteger.
    if (c.IsLookup) return QStringLiteral("LookupData.Description1");
    // Numeric fields keep their values as floats.
    const QString type = c.FieldType.isEmpty() ? QStringLiteral("Float") : c.FieldType;
    return QStringLiteral("PlotObservationHeaderData.Value") + type;
}

// "%text%" with the LIKE wildcards of the text escaped by "\".
QString LikePattern(const QString& text)
{
    // The text is escaped before the outer wildcards are added, or those would be escaped as well:
    // 5% becomes %5\%%.
    return QLatin1Char('%') + sqlite::EscapeLike(text) + QLatin1Char('%');
}

// An integer when the text is one, else a double; throws when it is no number.
QVariant NumberValue(const TCriterion& c, const QString& part, bool commaAsDot)
{
    QString t = part.trimmed();
    // With commaAsDot "3,5" is bound as the double 3.5, while "3" stays the integer 3.
    if (commaAsDot) t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const qlonglong i = t.toLongLong(&ok);
    if (ok) return QVariant(i);
    // Whole numbers too large for 64 bits also get here and are bound as doubles. The test for
    // finite values below turns away texts such as "inf" and "nan", which QLocale does accept as
    // doubles.
    const double d = QLocale::c().toDouble(t, &ok);
    if (ok && std::isfinite(d)) return QVariant(d);
    throw CriteriaError(QStringLiteral("'%1' in row %2 is not a number").arg(part).arg(c.GridRow));
}

QVariant DateValue(const TCriterion& c, const QString& part)
{
    const QString t = part.trimmed();
    // The first format that gives a valid date wins. The day stands before the month in the
    // slashed form, so "3/4/2020" is 3 April. The result is a Julian day number, because date
    // criteria are compared with the float column.
    static const char* const formats[] = {"d/M/yyyy", "yyyy-MM-dd", "d-M-yyyy", "d.M.yyyy",
                                          "yyyy/M/d"};
    for (const char* format : formats) {
        const QDate date = QDate::fromString(t, QString::fromLatin1(format));
        if (date.isValid()) return QVariant(DateToJulianDay(DateTimeFromQDate(date)));
    }
    throw CriteriaError(QStringLiteral("'%1' in row %2 is not a date").arg(part).arg(c.GridRow));
}

// A part of a criterion's value as a bound value; *escaped is set for a LIKE pattern.
QVariant PartValue(const TCriterion& c, const QString& part, bool* escaped)
{
    const bool like = c.ComparisonOperant == QLatin1String("LIKE");
    *escaped = false;
    // Lookup values stay text even when they look like numbers, since they are compared with
    // descriptions. Only LIKE turns them into a pattern.
    if (c.IsLookup) {
        if (!like) return part;
        *escaped = true;
        return LikePattern(part);
    }
    switch (c.DataType) {
        case dtText:
        case dtBoolean:
            // A number is bound without wildcards even for LIKE, so 12 does not match 112. Whether
            // it goes in as a number or as text depends on Cast, which CriteriaFromRows chose from
            // the whole value; the bound type has to agree with the cast column.
            if (GeneralFunctions::IsFloatText(part)) {
                if (!c.Cast.isEmpty()) return NumberValue(c, part, false);
                return part;
            }
            if (!like) return part;
            *escaped = true;
            return LikePattern(part);
        case dtReal:
        case dtNumeric:
            // A decimal comma is accepted for real and numeric fields; integer fields take the
            // text as typed.
            return NumberValue(c, part, true);
        case dtDate:
            return DateValue(c, part);
        case dtInteger:
        default:
            return NumberValue(c, part, false);
    }
}

// The values as a JSON array: integers as JSON numbers, doubles in their shortest form that
// reads back to the same value and texts as JSON strings. SQLite's JSON reader turns real
// numbers into values with the C library, which follows the program's locale (a decimal comma
// reads "16.3" as 16), so doubles travel as strings and are cast back by SQLite itself.
QString JsonArray(const QVariantList& values)
{
    QString json;
    json.reserve(values.size() * 8 + 2);
    json += QLatin1Char('[');
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0) json += QLatin1Char(',');
        const QVariant& v = values[i];
        if (sqlite::IsIntegerVariant(v)) {
            json += QString::number(v.toLongLong());
            continue;
        }
        // The double 16.3 is written as "16.3" in quotes. The CASE expression in ListCondition
        // knows it by its text type and casts it back, so the two have to change together.
        const QString text =
            v.typeId() == QMetaType::Double
                ? QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest)
                : v.toString();
        json += QLatin1Char('"');
        for (const QChar ch : text) {
            if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) {
                json += QLatin1Char('\\');
                json += ch;
            } else if (ch.unicode() < 0x20) {
                json += QStringLiteral("\\u%1").arg(int(ch.unicode()), 4, 16, QLatin1Char('0'));
            } else {
                json += ch;
            }
        }
        json += QLatin1Char('"');
    }
    json += QLatin1Char(']');
    return json;
}

// A list of several values is one bound JSON array, read back by json_each, so that the
// condition keeps the same depth for any number of values (a chain of one comparison per
// value outgrows SQLite's expression depth from about a thousand values) and needs one
// parameter only. Its results are those of the chain: "=" any value (IN), "<>" none of them
// (NOT IN), "<" and "<=" the largest, ">" and ">=" the smallest, "LIKE" any pattern.
TSqlText ListCondition(const TCriterion& c, const QString& operand, const QStringList& parts)
{
    QVariantList values;
    values.reserve(parts.size());
    bool numbers = true;
    for (const QString& part : parts) {
        bool escaped = false;
        values << PartValue(c, part, &escaped);
        // Lookup and plain text criteria give strings. One string is enough to switch off the cast
        // for the whole list, because in a list of texts a JSON string is a real text and not a
        // double in disguise.
        if (values.back().typeId() == QMetaType::QString) numbers = false;
    }
    // In a list of numbers the texts are the doubles.
    const QString value = numbers ? QStringLiteral(
                                        "CASE json_each.type WHEN 'text' THEN "
                                        "CAST(json_each.value AS REAL) ELSE json_each.value END")
                                  : QStringLiteral("json_each.value");
    const QString& op = c.ComparisonOperant;
    TSqlText text;
    if (op == QLatin1String("LIKE")) {
        // The patterns that are not escaped are numbers, which hold no "\".
        text += QStringLiteral(" EXISTS (SELECT 1 FROM json_each(");
        text.Bind(JsonArray(values));
        text += QStringLiteral(") WHERE") + operand + QStringLiteral(" LIKE ") + value +
                QStringLiteral(" ESCAPE '\\')");
        return text;
    }
    text += operand;
    // With the values 3;7 the operator "<" compares with MAX, so 5 passes because 5 < 7; ">"
    // compares with MIN, so 5 passes because 5 > 3. Each branch leaves its subquery open, and the
    // two brackets appended at the end close json_each and the subquery.
    if (op == QLatin1String("="))
        text += QStringLiteral(" IN (SELECT ") + value;
    else if (op == QLatin1String("<>"))
        text += QStringLiteral(" NOT IN (SELECT ") + value;
    else if (op.startsWith(QLatin1Char('<')))
        text += QLatin1Char(' ') + op + QStringLiteral(" (SELECT MAX(") + value + QLatin1Char(')');
    else
        text += QLatin1Char(' ') + op + QStringLiteral(" (SELECT MIN(") + value + QLatin1Char(')');
    text += QStringLiteral(" FROM json_each(");
    text.Bind(JsonArray(values));
    text += QStringLiteral("))");
    return text;
}

QString Column(const TCriterion& c)
{
    // This name must match the alias given to the pivot column in BuildHeaderDataSql: field 12 is
    // _12 in both places.
    return QStringLiteral("_%1").arg(c.FieldID);
}

}  // namespace

std::vector<qint64> TQuerySqlBuilder::ParseDatasets(const QString& commaList)
{
    // Empty parts are skipped, so "3,,5" gives 3 and 5. A list that cannot be read as ids ends in
    // an exception instead of a query on the wrong datasets.
    const auto ids = sqlite::ParseIdList(commaList, Qt::SkipEmptyParts);
    if (!ids) throw CriteriaError(QStringLiteral("Invalid dataset id list: '%1'").arg(commaList));
    return *ids;
}

TSqlText TQuerySqlBuilder::UncertaintyCondition(const TSqlScope& scope)
{
    TSqlText text;
    // A limit of 0 means no restriction. The empty text returned then also tells Build that there
    // is nothing to restrict. Otherwise the text starts with " AND ", so it can only be placed
    // after another condition.
    if (scope.MaxLocationUncertainty <= 0) return text;
    // With a limit of 100 the strict form takes values above 0 up to 100 and drops both 0 and
    // NULL. The other form takes 0 and NULL as well.
    if (scope.ExcludeWithoutUncertainty) {
        text +=
            QStringLiteral(" AND (plots.LocationUncertainty > 0 AND Plots.LocationUncertainty <= ");
        text.Bind(qlonglong(scope.MaxLocationUncertainty));
        text += QStringLiteral(" )");
    } else {
        text += QStringLiteral(" AND (Plots.LocationUncertainty <= ");
        text.Bind(qlonglong(scope.MaxLocationUncertainty));
        text += QStringLiteral(" OR Plots.LocationUncertainty ISNULL)");
    }
    return text;
}

TSqlText TQuerySqlBuilder::BuildCondition(const TCriterion& c)
{
    const QString column = Column(c);
    const QString& op = c.ComparisonOperant;
    // The operator is written into the text unbound, so it is checked here again for criteria that
    // did not come through CriteriaFromRows.
    if (!IsComparisonOperant(op))
        throw CriteriaError(
            QStringLiteral("Unknown comparison operant '%1' in row %2").arg(op).arg(c.GridRow));
    TSqlText text;
    const bool nullOperator = op.contains(QStringLiteral("NULL"));
    // A value left in the grid beside ISNULL or NOTNULL is ignored, so it is neither parsed nor
    // bound.
    const QStringList parts =
        nullOperator || c.Value.isEmpty() ? QStringList() : c.Value.split(QLatin1Char(';'));
    if (parts.isEmpty()) {
        // ISNULL and NOTNULL stand after their operand in SQLite, as in "_7 ISNULL", and take no
        // value.
        text += QLatin1Char(' ') + column + QLatin1Char(' ') + op;
    } else {
        // The cast is put on the column, so that stored texts are compared with the bound number
        // as numbers.
        const QString operand = c.Cast.isEmpty()
                                    ? QLatin1Char(' ') + column
                                    : QStringLiteral(" CAST(") + column + QStringLiteral(" AS ") +
                                          c.Cast + QLatin1Char(')');
        if (parts.size() == 1) {
            bool escaped = false;
            text += operand + QLatin1Char(' ') + op + QLatin1Char(' ');
            text.Bind(PartValue(c, parts[0], &escaped));
            if (escaped) text += QStringLiteral(" ESCAPE '\\'");
        } else {
            text += ListCondition(c, operand, parts);
        }
        // A comparison with NULL is never true in SQL, so plot observations without the field
        // would drop out unless this branch lets them in. It adds no parameter, which is why the
        // text can be wrapped directly while the values stay as they are.
        if (c.IncludeNULL)
            text.Sql = QLatin1Char('(') + text.Sql + QStringLiteral(" OR ( ") + column +
                       QStringLiteral(" ISNULL))");
    }
    text.Sql = QLatin1Char('(') + text.Sql + QLatin1Char(')');
    return text;
}

TSqlText TQuerySqlBuilder::BuildHeaderDataSql(const std::vector<TCriterion>& criteria,
                                              const TSqlScope& scope, const TSqlText* innerFilter)
{
    TSqlText result;
    // An empty text tells Build that there are no header criteria; it is not a statement that
    // finds nothing.
    if (criteria.empty()) return result;

    // Pivot columns: the relevé number first, so that every plot observation with one is a row.
    std::vector<const TCriterion*> pivot;
    TCriterion releve;
    releve.FieldID = 1;
    releve.FieldType = QStringLiteral("Integer");
    releve.DataType = dtInteger;
    if (std::none_of(criteria.begin(), criteria.end(),
                     [](const TCriterion& c) { return c.FieldID == 1; }))
        pivot.push_back(&releve);
    for (const TCriterion& c : criteria) pivot.push_back(&c);
    QStringList ids;
    QStringList columns;
    for (const TCriterion* c : pivot) {
        const QString id = QString::number(c->FieldID);
        // Criteria on the same field share one column: "> 3" and "< 9" on field 5 both read _5. A
        // second column of that name would make the reference ambiguous. The value expression is
        // taken from the first criterion on the field.
        if (ids.contains(id)) continue;
        ids << id;
        // The CASE gives NULL on the rows of other fields and MAX skips NULL, so grouping folds
        // the field rows of a plot observation into one row. A field it does not have stays NULL,
        // which is what ISNULL and IncludeNULL test.
        columns << QStringLiteral(
                       "MAX(CASE WHEN PlotObservationHeaderData.FieldID = %1 THEN %2 "
                       "END) AS _%1")
                       .arg(c->FieldID)
                       .arg(ValueExpression(*c));
    }

    TSqlText inner;
    const bool lookup = std::any_of(criteria.begin(), criteria.end(),
                                    [](const TCriterion& c) { return c.IsLookup; });
    inner += InnerHead.arg(columns.join(QStringLiteral(", ")), lookup ? LookupJoin : QString());
    // The filter carries bound values of its own, so it has to be added before the uncertainty
    // limit to keep values and parameters in step.
    if (innerFilter) inner += *innerFilter;
    inner += InnerConditions.arg(ids.join(QStringLiteral(", ")));
    inner += UncertaintyCondition(scope);
    // ptBoth adds no condition, so single and synoptic plots are both taken.
    if (scope.PlotType == ptSingle)
        inner += QStringLiteral(" AND PlotObservations.synoptic=0");
    else if (scope.PlotType == ptSynoptic)
        inner += QStringLiteral(" AND PlotObservations.synoptic=1");
    if (!scope.Datasets.empty())
        inner += QStringLiteral(" AND Plots.DatasetID IN (%1)").arg(DatasetList(scope));
    // The 1 stands for the first result column, the plot observation id.
    inner += QStringLiteral(" GROUP BY 1");

    TSqlText where;
    for (size_t i = 0; i < criteria.size(); ++i) {
        // Conditions are built in the order of the criteria, and each brings its own outer
        // brackets, so a joiner such as AND NOT applies to the whole condition.
        const TSqlText condition = BuildCondition(criteria[i]);
        if (i == 0) {
            where = condition;
            continue;
        }
        QString joiner = criteria[i].LogicalOperant.trimmed();
        if (!IsLogicalOperant(joiner))
            throw CriteriaError(QStringLiteral("Unknown logical operant '%1' in row %2")
                                    .arg(joiner)
                                    .arg(criteria[i].GridRow));
        // A row without a joiner is joined by AND, as picking a field proposes.
        if (joiner.isEmpty()) joiner = QStringLiteral("AND");
        // All that was joined so far is bracketed before the next condition is added. The rows A,
        // OR B, AND C give ((A) OR (B)) AND (C), so the grid is read from top to bottom and not by
        // the precedence of AND over OR.
        TSqlText joined;
        joined += QLatin1Char('(');
        joined += where;
        joined += QStringLiteral(") ") + joiner;
        joined += condition;
        where = joined;
    }

    result += QStringLiteral("SELECT PlotObservationID FROM (");
    result += inner;
    result += QStringLiteral(") WHERE ");
    result += where;
    return result;
}

namespace {

// A species row that takes part, with its cover limits in percent.
struct TTakenRow {
    qlonglong ID = 0;
    double Low = 0;
    double High = 100;
    bool Mandatory = false;
};

double Percentage(const QString& text, double empty, int row)
{
    // A blank cell stands for the open end of the range: the caller passes 0 for the minimum and
    // 100 for the maximum.
    if (text.trimmed().isEmpty()) return empty;
    double v = 0;
    if (!GeneralFunctions::TryStrToFloatDot(text, v))
        throw CriteriaError(
            QStringLiteral("'%1' in species row %2 is not a percentage").arg(text).arg(row));
    return v;
}

std::vector<TTakenRow> TakenRows(const TSpeciesCriteria& species, bool byConcept)
{
    std::vector<TTakenRow> taken;
    for (size_t r = 0; r < species.Rows.size(); ++r) {
        const TSpeciesRow& row = species.Rows[r];
        const QString id = row.ID.trimmed();
        if (id.isEmpty() || row.Name.isEmpty() || !row.Select) continue;
        // When species are matched by taxon, "-1" marks a row without a match and is passed over
        // silently. Text that is no integer at all is an error instead.
        if (!byConcept && id == QLatin1String("-1")) continue;
        bool ok = false;
        const qlonglong value = id.toLongLong(&ok);
        if (!ok)
            throw CriteriaError(
                QStringLiteral("Invalid taxon id '%1' in species row %2").arg(id).arg(r + 1));
        TTakenRow t;
        t.ID = value;
        t.Low = Percentage(row.MinPercentage, 0, int(r) + 1);
        t.High = Percentage(row.MaxPercentage, 100, int(r) + 1);
        t.Mandatory = row.Mandatory;
        taken.push_back(t);
    }
    return taken;
}

QString PlotKindText(const TSqlScope& scope)
{
    // Unlike most conditions here this one ends in AND, because it is placed directly before a
    // bracketed species condition. For ptBoth nothing is added and the text still joins up.
    if (scope.PlotType == ptSingle) return QStringLiteral("plotobservations.synoptic=0 AND ");
    if (scope.PlotType == ptSynoptic) return QStringLiteral("plotobservations.synoptic=1 AND ");
    return {};
}

// "PlotObservations.Deleted ISNULL" and the extra condition that follows it.
TSqlText NotDeleted(const TSqlText* extraCondition)
{
    TSqlText text;
    text += QStringLiteral("PlotObservations.Deleted ISNULL");
    // The extra condition must start with " AND ", as the text of UncertaintyCondition does.
    if (extraCondition) text += *extraCondition;
    return text;
}

// Steps 4 and 5: the count per plot observation and the mandatory stage.
TSqlText CountStages(const TSqlText& inner, const TSqlText& mandatory, int n, int m,
                     const QString& mandatoryCount)
{
    TSqlText statement;
    statement += QStringLiteral("SELECT PlotObservationID FROM (");
    statement += inner;
    statement += QStringLiteral(") GROUP BY 1 HAVING Count(TaxonID) >= ");
    // The minimum is raised to the number of mandatory rows: with a minimum of 1 and 3 mandatory
    // species a plot observation needs at least 3.
    statement.Bind(qlonglong(std::max(n, m)));
    // Without mandatory rows the first stage is the whole answer. Going on would put an empty pair
    // of brackets after AND, which is no valid SQL.
    if (m <= 0) return statement;
    TSqlText wrapped;
    // The first stage can reach its count with species that are not mandatory. This one therefore
    // reads the observations of the remaining plots again and counts just those that meet a
    // mandatory row.
    wrapped += QStringLiteral(
        "SELECT SpeciesObservations.PlotObservationID FROM SpeciesObservations INNER JOIN "
        "CoverCodes ON SpeciesObservations.CoverCodeID = CoverCodes.ID INNER JOIN Taxa ON "
        "SpeciesObservations.TaxonID = Taxa.ID WHERE SpeciesObservations.PlotObservationID IN (");
    wrapped += statement;
    wrapped += QStringLiteral(") AND (");
    wrapped += mandatory;
    wrapped +=
        QStringLiteral(") GROUP BY 1 HAVING COUNT(") + mandatoryCount + QStringLiteral(") >= ");
    wrapped.Bind(qlonglong(m));
    return wrapped;
}

}  // namespace

TSqlText TQuerySqlBuilder::BuildSpeciesSql(const TSpeciesCriteria& species, const TSqlScope& scope,
                                           QList<int>* takenTaxa, const TSqlText* extraCondition)
{
    const std::vector<TTakenRow> taken = TakenRows(species, false);
    // An empty text tells Build that this list takes no part in the query.
    if (taken.empty()) return {};
    TSqlText unionText;
    TSqlText mandatory;
    int m = 0;
    for (size_t k = 0; k < taken.size(); ++k) {
        const TTakenRow& t = taken[k];
        // UNION also drops equal pairs, so with two or more rows a taxon recorded twice in a plot
        // observation counts once towards the minimum.
        if (k > 0) unionText += QStringLiteral(" UNION ");
        unionText += QStringLiteral(
            "SELECT SpeciesObservations.PlotObservationID, SpeciesObservations.TaxonID FROM "
            "SpeciesObservations INNER JOIN Taxa ON SpeciesObservations.TaxonID = Taxa.ID INNER "
            "JOIN CoverCodes ON SpeciesObservations.CoverCodeID = CoverCodes.ID INNER JOIN "
            "PlotObservations ON SpeciesObservations.PlotObservationID = PlotObservations.ID "
            "INNER JOIN Plots ON PlotObservations.PlotID = Plots.ID INNER JOIN Datasets ON "
            "Plots.DatasetID = Datasets.ID WHERE ");
        // Every member of the union repeats the full set of conditions, so the extra condition and
        // its values are bound once per species row.
        unionText += NotDeleted(extraCondition);
        unionText += QStringLiteral(" AND ") + PlotKindText(scope) + QStringLiteral("(Taxa.ID=");
        unionText.Bind(t.ID);
        unionText += QStringLiteral(" AND covercodes.percentage_mean>=");
        unionText.Bind(t.Low);
        unionText += QStringLiteral(" AND covercodes.percentage_mean<=");
        unionText.Bind(t.High);
        unionText += QStringLiteral(" AND speciesobservations.deleted ISNULL)");
        if (!scope.Datasets.empty())
            unionText += QStringLiteral(" AND Plots.DatasetID IN (%1)").arg(DatasetList(scope));
        if (t.Mandatory) {
            // The counter numbers the mandatory rows and also places the OR before each of them
            // but the first.
            if (++m > 1) mandatory += QStringLiteral(" OR ");
            mandatory += QStringLiteral("(TaxonID = ");
            mandatory.Bind(t.ID);
            mandatory += QStringLiteral(" AND covercodes.percentage_mean >= ");
            mandatory.Bind(t.Low);
            mandatory += QStringLiteral(" AND covercodes.percentage_mean <= ");
            mandatory.Bind(t.High);
            mandatory += QStringLiteral(" AND speciesobservations.deleted ISNULL)");
        }
        // Build asks for the ids on its first call only and passes null when it builds the list
        // again, so no id is listed twice.
        if (takenTaxa) takenTaxa->append(int(t.ID));
    }
    return CountStages(unionText, mandatory, species.MinNrOfSpecies, m, QStringLiteral("TaxonID"));
}

TSqlText TQuerySqlBuilder::BuildConceptSpeciesSql(const TSpeciesCriteria& species,
                                                  const TSqlScope& scope,
                                                  const TSqlText* extraCondition)
{
    const std::vector<TTakenRow> taken = TakenRows(species, true);
    if (taken.empty()) return {};
    // The rows are matched on qmrSpeciesID in a single SELECT, so their conditions are collected
    // here first and put inside it afterwards. The mandatory conditions are kept apart, because
    // CountStages needs them after the inner statement, and so do their values.
    TSqlText conditions;
    TSqlText mandatory;
    int m = 0;
    for (size_t k = 0; k < taken.size(); ++k) {
        const TTakenRow& t = taken[k];
        if (k > 0) conditions += QStringLiteral(" OR ");
        conditions += QStringLiteral("(Taxa.qmrSpeciesID=");
        conditions.Bind(t.ID);
        conditions += QStringLiteral(" AND covercodes.percentage_mean>=");
        conditions.Bind(t.Low);
        conditions += QStringLiteral(" AND covercodes.percentage_mean<=");
        conditions.Bind(t.High);
        conditions += QStringLiteral(" AND speciesobservations.Deleted ISNULL)");
        if (t.Mandatory) {
            if (++m > 1) mandatory += QStringLiteral(" OR ");
            mandatory += QStringLiteral("(Taxa.qmrSpeciesID = ");
            mandatory.Bind(t.ID);
            mandatory += QStringLiteral(" AND Covercodes.percentage_mean >= ");
            mandatory.Bind(t.Low);
            mandatory += QStringLiteral(" AND Covercodes.percentage_mean <= ");
            mandatory.Bind(t.High);
            mandatory += QStringLiteral(" AND Speciesobservations.Deleted ISNULL)");
        }
    }
    TSqlText inner;
    inner += QStringLiteral(
        "SELECT SpeciesObservations.PlotObservationID, SpeciesObservations.TaxonID, "
        "Plots.DatasetID FROM SpeciesObservations INNER JOIN Taxa ON SpeciesObservations.TaxonID "
        "= Taxa.ID INNER JOIN PlotObservations ON SpeciesObservations.PlotObservationID = "
        "PlotObservations.ID INNER JOIN Plots ON PlotObservations.PlotID = Plots.ID INNER JOIN "
        "CoverCodes ON SpeciesObservations.CoverCodeID = CoverCodes.ID WHERE ");
    inner += NotDeleted(extraCondition);
    // The brackets hold the OR chain together. Without them the conditions in front would apply to
    // the first species only, and deleted plots could come in through the others.
    inner += QStringLiteral(" AND ") + PlotKindText(scope) + QLatin1Char('(');
    inner += conditions;
    inner += QLatin1Char(')');
    if (!scope.Datasets.empty())
        inner += QStringLiteral(" AND Plots.DatasetID IN (%1)").arg(DatasetList(scope));
    return CountStages(inner, mandatory, species.MinNrOfSpecies, m,
                       QStringLiteral("Taxa.qmrSpeciesID"));
}

TQueryStatements TQuerySqlBuilder::Build(const TQueryCriteria& criteria, const TSqlScope& scope,
                                         TEVAProject eva)
{
    TQueryStatements s;
    const std::vector<TCriterion> header = CriteriaFromRows(criteria.Header);
    const bool byTaxon = criteria.TaxonListID != 0;
    // Both species lists go through the same choice of matching. Matching by concept has no taxon
    // ids to hand back, so IncludeTaxa stays empty then.
    auto species = [&](const TSpeciesCriteria& list, QList<int>* taxa, const TSqlText* extra) {
        return byTaxon ? BuildSpeciesSql(list, scope, taxa, extra)
                       : BuildConceptSpeciesSql(list, scope, extra);
    };
    s.Header = BuildHeaderDataSql(header, scope);
    s.Include = species(criteria.Include, &s.IncludeTaxa, nullptr);
    s.Exclude = species(criteria.Exclude, nullptr, nullptr);

    // Without header criteria the uncertainty limit restricts every member of the species
    // statements.
    const TSqlText uncertainty = UncertaintyCondition(scope);
    // A header statement already carries the uncertainty limit, so the species statements need it
    // only when there is none.
    const bool restrictSpecies = s.Header.IsEmpty() && !uncertainty.IsEmpty();
    // Working copies: s.Include and s.Exclude keep the statements without the uncertainty limit,
    // while the copies may be rebuilt with it.
    TSqlText include = s.Include;
    TSqlText exclude = s.Exclude;
    if (restrictSpecies && !include.IsEmpty()) {
        include = species(criteria.Include, nullptr, &uncertainty);
        exclude = species(criteria.Exclude, nullptr, &uncertainty);
    }

    TSqlText q = s.Header;
    if (!include.IsEmpty()) {
        if (q.IsEmpty()) {
            q = include;
        } else {
            // The header statement is built a second time with the included species inside its
            // inner WHERE, so only their plot observations are grouped and pivoted. s.Header keeps
            // the form without the filter.
            TSqlText filter;
            filter += QStringLiteral("PlotObservationID IN (");
            filter += include;
            filter += QStringLiteral(") AND ");
            q = BuildHeaderDataSql(header, scope, &filter);
        }
    }
    // Exclusion takes away from what another statement finds. An exclude list without header
    // criteria or included species leaves the query empty.
    if (!q.IsEmpty() && !exclude.IsEmpty()) {
        TSqlText wrapped;
        wrapped += QStringLiteral("SELECT PlotObservationID FROM (");
        wrapped += q;
        wrapped += QStringLiteral(") WHERE NOT PlotObservationID IN (");
        wrapped += exclude;
        wrapped += QLatin1Char(')');
        q = wrapped;
    }
    // With only an uncertainty limit there is no statement to carry it. The flag still lets the
    // run pass the test for missing criteria in Execute.
    if (restrictSpecies && q.IsEmpty()) s.QueryWithoutCriteria = true;

    if (criteria.Options.ExcludeRestrictedAccess || eva != epNone) {
        // The option wins over the project kind: when both apply the limit is 2, not 3.
        const int regime = criteria.Options.ExcludeRestrictedAccess ? 2 : 3;
        TSqlText access;
        // NULL <= 2 is not true in SQL, so plot observations without an access regime drop out
        // unless the epEVAplus form admits them by name.
        access += eva == epEVAplus
                      ? QStringLiteral(
                            "SELECT ID FROM PlotObservations WHERE (AccessRegime <= %1 "
                            "OR AccessRegime ISNULL)")
                            .arg(regime)
                      : QStringLiteral("SELECT ID FROM PlotObservations WHERE AccessRegime <= %1")
                            .arg(regime);
        // An existing query is nested as a list of ids and keeps its values, since the limit
        // itself is written as a number and binds nothing. Without one the access statement reads
        // the whole table, and the flag records that the user gave no criteria of their own.
        if (!q.IsEmpty()) {
            access += QStringLiteral(" AND ID IN (");
            access += q;
            access += QLatin1Char(')');
        } else {
            s.QueryWithoutCriteria = true;
        }
        q = access;
    }
    s.Query = q;
    return s;
}

}  // namespace query
