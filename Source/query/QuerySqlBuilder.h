#pragma once
// Turns the query builder's criteria into SQL on the project database: the header-data
// statement over one pivoted row per plot observation, the species statements (by taxon id or
// by companion species id) and their combination with the access-regime limit. Every value of
// a criterion is a bound parameter; only field ids, taxon ids, dataset ids and fixed keywords
// are part of the text.

#include <QString>
#include <QVariantList>
#include <vector>

#include "QueryCriteria.h"

class TDISQLite3Statement;

namespace query {

// SQL text with the values of its "?" parameters in order.
struct TSqlText {
    QString Sql;
    QVariantList Values;

    bool IsEmpty() const { return Sql.isEmpty(); }
    TSqlText& operator+=(const QString& text)
    {
        Sql += text;
        return *this;
    }
    TSqlText& operator+=(QLatin1Char ch)
    {
        Sql += ch;
        return *this;
    }
    TSqlText& operator+=(const TSqlText& other)
    {
        Sql += other.Sql;
        Values += other.Values;
        return *this;
    }
    // Appends one parameter and its value.
    void Bind(const QVariant& value)
    {
        Sql += QLatin1Char('?');
        Values << value;
    }
};

// Binds the values from parameter 1 on: integers as 64-bit integers, doubles as doubles,
// everything else as text.
void BindValues(TDISQLite3Statement& statement, const QVariantList& values);

// What the statements are restricted to besides the criteria.
struct TSqlScope {
    std::vector<qint64> Datasets;  // empty: all datasets
    TPlotType PlotType = ptSingle;
    int MaxLocationUncertainty = 0;  // whole metres; 0: no limit
    bool ExcludeWithoutUncertainty = false;
};

// The statements of one run.
struct TQueryStatements {
    TSqlText Header;   // H
    TSqlText Include;  // I
    TSqlText Exclude;  // E
    TSqlText Query;    // Q, the combination
    // Q holds text although no statement was built from header or include criteria (only an
    // uncertainty limit, the access-regime limit or an exclude list): nothing is run then.
    bool QueryWithoutCriteria = false;
    // The taxon ids of the taken include rows (by taxon id only).
    QList<int> IncludeTaxa;

    // A statement that selects plot observations runs (H or I).
    bool Runs() const { return !Header.IsEmpty() || !Include.IsEmpty(); }
};

class TQuerySqlBuilder {
public:
    // The dataset ids of the main window's comma list; throws CriteriaError for anything else.
    static std::vector<qint64> ParseDatasets(const QString& commaList);

    // "SELECT PlotObservationID FROM (<inner query>) WHERE <conditions>"; empty without
    // criteria. innerFilter, when given, is placed first in the inner query's WHERE.
    static TSqlText BuildHeaderDataSql(const std::vector<TCriterion>& criteria,
                                       const TSqlScope& scope,
                                       const TSqlText* innerFilter = nullptr);
    // The condition of one criterion, "( ... )".
    static TSqlText BuildCondition(const TCriterion& criterion);

    // Species by taxon id; empty when no row is taken. takenTaxa receives the ids of the
    // taken rows. extraCondition, when given, follows every "PlotObservations.Deleted ISNULL".
    static TSqlText BuildSpeciesSql(const TSpeciesCriteria& species, const TSqlScope& scope,
                                    QList<int>* takenTaxa = nullptr,
                                    const TSqlText* extraCondition = nullptr);
    // Species by companion species id.
    static TSqlText BuildConceptSpeciesSql(const TSpeciesCriteria& species, const TSqlScope& scope,
                                           const TSqlText* extraCondition = nullptr);

    // H, I, E and Q for the criteria. restrictAccess: the restricted-access option is ticked;
    // eva: the main window's archive kind.
    static TQueryStatements Build(const TQueryCriteria& criteria, const TSqlScope& scope,
                                  TEVAProject eva);

    // " AND (Plots.LocationUncertainty ...)" for the scope's limit; empty without one.
    static TSqlText UncertaintyCondition(const TSqlScope& scope);
};

}  // namespace query
