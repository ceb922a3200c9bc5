/*
 * Builds query criteria from short calls and runs them on a small database whose contents the
 * tests know. Crit and Species make single rows, Header and Include wrap them into criteria, and
 * Select executes these and returns what Selection reads from the table of selected plot
 * observations. That table outlives a run, so a later run in the same test can extend or restrict
 * what an earlier one left.
 */
#pragma once
// The international fixture database prepared for query tests: remarks with a quote, "%" and
// "_", a text field (501) holding numbers as texts on three of the four plot observations, and
// helpers that run criteria through the query builder's run into the current selection.

#include <QList>

#include "core/DbModule.h"
#include "query/QueryRun.h"
#include "support/PlotDataCase.h"

namespace querytest {

// Field ids of the international fixture.
constexpr int fReleve = 1, fCountry = 2, fDate = 9, fArea = 11, fCover = 16, fRemarks = 36,
              fNumberText = 501;

// A lookupTable of 0 means no lookup. With another number the value is compared with the
// description of the item and not with the stored integer.
inline query::THeaderRow Crit(int field, int dataType, const QString& op, const QString& value,
                              const QString& joiner = {}, bool includeNull = false,
                              int lookupTable = 0)
{
    query::THeaderRow row;
    row.FieldID = field;
    row.DataType = dataType;
    row.FieldListID = lookupTable;
    row.FieldName = QStringLiteral("field %1").arg(field);
    row.Operator = op;
    row.Value = value;
    row.LogicalOperant = joiner;
    row.IncludeNull = includeNull;
    return row;
}

// The percentages are texts, as in the grid, so a test can also pass empty ones.
inline query::TSpeciesRow Species(int id, bool mandatory = false, const QString& low = "0",
                                  const QString& high = "100")
{
    query::TSpeciesRow row;
    row.ID = QString::number(id);
    row.Name = QStringLiteral("taxon %1").arg(id);
    row.Mandatory = mandatory;
    row.MinPercentage = low;
    row.MaxPercentage = high;
    return row;
}

class QueryCase : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        // The base class creates the database, so its rows can be changed only after this call.
        plotdata::PlotDataCase::SetUp();
        Exec(
            "UPDATE PlotObservationHeaderData SET ValueString = ? WHERE FieldID = 36 AND "
            "PlotObservationID = 3",
            {QString("Dry heath 50% it's")});
        Exec(
            "UPDATE PlotObservationHeaderData SET ValueString = 'Wet_heath' WHERE FieldID = 36 "
            "AND PlotObservationID = 4");
        // As texts "15" sorts before "7", and as numbers after it, so these values show which
        // comparison a query used. Plot observation 4 gets no value.
        const char* numbers[] = {"7", "15", "6.5"};
        for (int i = 0; i < 3; ++i)
            Exec(
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
                "VALUES (?, 501, ?)",
                {i + 1, QString(numbers[i])});
        Db().TempClear(true);
    }

    static query::TQueryCriteria Header(std::vector<query::THeaderRow> rows)
    {
        query::TQueryCriteria c;
        c.Header = std::move(rows);
        c.TaxonListID = 1;
        // Takes single and synoptic plots alike, so that the plot kind does not narrow the result
        // unless a test sets it.
        c.Options.PlotType = query::ptBoth;
        return c;
    }
    static query::TQueryCriteria Include(std::vector<query::TSpeciesRow> rows, int minimum = 1)
    {
        query::TQueryCriteria c;
        c.Include.Rows = std::move(rows);
        c.Include.MinNrOfSpecies = minimum;
        c.TaxonListID = 1;
        c.Options.PlotType = query::ptBoth;
        return c;
    }

    // The run of the criteria; the current selection afterwards, ascending.
    QList<qint64> Select(const query::TQueryCriteria& criteria, bool* done = nullptr)
    {
        // A new run for each call, so nothing but the database and Main() carries over between
        // calls.
        query::TQueryRun run(Main(), Db());
        run.SelectedDatasets = Main().SelectedDatasetsText;
        const bool ok = run.Execute(criteria);
        if (done) *done = ok;
        return Selection();
    }
    static QList<qint64> Selection()
    {
        QList<qint64> ids;
        // The fixed order lets tests compare the result with a plain list.
        for (const QVariantList& row : Rows("SELECT id FROM mem._plotobservations ORDER BY id"))
            ids << row[0].toLongLong();
        return ids;
    }
};

}  // namespace querytest
