/*
 * Builds the SQL behind the database overview and turns the result rows into counts, percentages
 * and chart values. ReadDatasets puts the clause from DatasetFilter into the V_METADATA statement
 * and sums the counts while it reads; Gauges then works on those totals alone, without the
 * database. ReadDecades runs a query of its own. Nothing is kept between calls.
 */
#include "DatabaseOverview.h"

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"

namespace DatabaseOverview {

// The two archive kinds ignore projectID. In SQL, NULL <> 4 is not true, so epEVA drops
// observations without an access regime, while epEVAplus keeps them through its ISNULL test.
QString DatasetFilter(TEVAProject kind, int projectID)
{
    switch (kind) {
        case epEVA:
            return QStringLiteral(
                "WHERE PlotObservations.Deleted ISNULL AND PlotObservations.AccessRegime <> 4");
        case epEVAplus:
            return QStringLiteral(
                "WHERE PlotObservations.Deleted ISNULL AND (PlotObservations.AccessRegime <> 4 OR "
                "PlotObservations.AccessRegime ISNULL)");
        default:
            break;
    }
    if (projectID <= 0) return QStringLiteral("WHERE PlotObservations.Deleted ISNULL");
    // The text begins with a join, so the placeholder has to follow the tables of the statement.
    // The test on ProjectID leaves out datasets that belong to no project, although the join is a
    // LEFT JOIN.
    return QStringLiteral(
               "LEFT JOIN ProjectDatasets ON ProjectDatasets.DatasetID = Datasets.ID WHERE "
               "PlotObservations.Deleted ISNULL AND ProjectDatasets.ProjectID = %1")
        .arg(projectID);
}

TDatasetTable ReadDatasets(TmodDb& db, TEVAProject kind, int projectID)
{
    TDatasetTable table;
    auto st = db.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText(QStringLiteral("V_METADATA")),
        {DatasetFilter(kind, projectID)}));
    for (int c = 0; c <= 16; ++c) table.Captions << st->Column_Name(c);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        TDatasetRow row;
        for (int c = 0; c < 5; ++c) row.Texts << st->Column_Str(c);
        // Count k comes from result column k + 5, so 0 is column 5 and 10 is column 15.
        for (int k = 0; k < CountColumns; ++k) {
            row.Counts[k] = st->Column_Int64(k + 5);
            table.Totals[k] += static_cast<quint64>(row.Counts[k]);
        }
        row.GIVDIDs = st->Column_Str(16);
        row.DatasetGroupID = st->Column_Int(18);
        table.Rows.push_back(std::move(row));
    }
    return table;
}

std::array<double, 5> Gauges(const TDatasetTable& table)
{
    std::array<double, 5> gauges{};
    const quint64 single = table.Totals[1];
    if (single == 0) return gauges;
    // Indexes into Totals in the order of the gauges. With 200 in Totals[1] and 50 in Totals[3],
    // the first gauge is 25.
    const int columns[] = {3, 5, 7, 9, 10};
    for (int i = 0; i < 5; ++i) gauges[i] = table.Totals[columns[i]] * 100.0 / single;
    return gauges;
}

// The decade is made in SQL: ValueFloat is read as a Julian day, and the year 1987 is cut to "198"
// and becomes "1980".
std::vector<TChartValue> ReadDecades(TmodDb& db, int projectID)
{
    const int date = db.GetFieldID(QStringLiteral("DATE"), 0);
    QString sql;
    if (projectID <= 0)
        sql = QStringLiteral(
                  "SELECT Count(PlotObservationHeaderData.PlotObservationID), "
                  "SUBSTR(Strftime('%Y', PlotObservationHeaderData.ValueFloat), 1, 3) || '0' "
                  "FROM PlotObservationHeaderData INNER JOIN PlotObservations ON "
                  "PlotObservationHeaderData.PlotObservationID = PlotObservations.ID AND "
                  "PlotObservationHeaderData.FieldID = %1 WHERE PlotObservations.Deleted ISNULL "
                  "AND PlotObservationHeaderData.Deleted ISNULL GROUP BY 2 ORDER BY 2 DESC")
                  .arg(date);
    else
        sql = QStringLiteral(
                  "SELECT Count(PlotObservationHeaderData.PlotObservationID), "
                  "SUBSTR(Strftime('%Y', PlotObservationHeaderData.ValueFloat), 1, 3) || '0' "
                  "FROM PlotObservationHeaderData INNER JOIN PlotObservations ON "
                  "PlotObservationHeaderData.PlotObservationID = PlotObservations.ID AND "
                  "PlotObservations.Deleted ISNULL INNER JOIN Plots ON Plots.ID = "
                  "PlotObservations.PlotID INNER JOIN Datasets ON Datasets.ID = Plots.DatasetID "
                  "INNER JOIN ProjectDatasets ON ProjectDatasets.DatasetID = Datasets.ID "
                  "WHERE ProjectDatasets.ProjectID = %1 AND PlotObservationHeaderData.FieldID = %2 "
                  "AND PlotObservationHeaderData.Deleted ISNULL GROUP BY 2 ORDER BY 2 DESC")
                  .arg(projectID)
                  .arg(date);
    std::vector<TChartValue> values;
    auto st = db.DBMain.Prepare(sql);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        bool ok = false;
        const int decade = st->Column_Str(1).toInt(&ok);
        // A date that yields no year arrives as NULL, fails the conversion and is skipped here.
        if (!ok || decade < 1900) continue;
        values.push_back(
            {QStringLiteral("%1 - %2").arg(decade).arg(decade + 10), st->Column_Int(0)});
    }
    return values;
}

// A count of 5 on an area of 250 gives 5 / 2.5, shown as "2.00"; an area of zero or less gives an
// empty text.
QString DensityText(quint32 count, double area)
{
    return area > 0 ? QString::number(count / (area * 0.01), 'f', 2) : QString();
}

}  // namespace DatabaseOverview
