// The query planner's statistics of a project database: taken at open when they are missing
// or far from the tables' sizes, left alone when they fit, and taken anew after merges and
// renumbering, on a fixture database grown the way an import grows it (no statistics).
#include "core/PlannerStatistics.h"
#include "support/PlotDataCase.h"

namespace {

using plotdata::PlotDataCase;

class Statistics : public PlotDataCase {
protected:
    // The rows the statistics counted for the table (the first number of its entries), -1
    // when it has none.
    static qint64 Analysed(const char* table)
    {
        if (Count("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'") == 0) return -1;
        const QVariantList row =
            Row("SELECT max(CAST(stat AS INTEGER)) FROM sqlite_stat1 WHERE lower(tbl) = lower(?)",
                {table});
        return row.isEmpty() || row[0].isNull() ? -1 : row[0].toLongLong();
    }
    static qint64 Total(const char* table)
    {
        return Count(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    }
    // Plot observations in dataset 1, each with a relevé number and three species records.
    static void Grow(int observations)
    {
        Exec("BEGIN");
        Exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO Plots (DatasetID) SELECT 1 FROM n",
            {observations});
        Exec(
            "INSERT INTO PlotObservations (PlotID, Synoptic) SELECT ID, 0 FROM Plots WHERE ID NOT "
            "IN (SELECT PlotID FROM PlotObservations)");
        Exec(
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
            "SELECT ID, 1, ID FROM PlotObservations WHERE ID NOT IN (SELECT PlotObservationID "
            "FROM PlotObservationHeaderData)");
        Exec(
            "WITH k(j) AS (VALUES (0), (1), (2)) INSERT INTO SpeciesObservations "
            "(PlotObservationID, TaxonID, VegetationLayerID, CovercodeID) SELECT o.ID, "
            "(SELECT MIN(ID) FROM Taxa) + k.j, 6, (SELECT MIN(ID) FROM CoverCodes) FROM "
            "PlotObservations o, k WHERE o.ID NOT IN (SELECT PlotObservationID FROM "
            "SpeciesObservations)");
        Exec("COMMIT");
    }
    static void ForgetStatistics() { Exec("DROP TABLE IF EXISTS sqlite_stat1"); }
    static void Reopen()
    {
        const QString path = Db().DBMain.DatabaseName();
        Db().Close();
        ASSERT_TRUE(Db().Open(path));
    }
    // Within a factor of two: the statistics are an estimate from a bounded number of rows.
    static void ExpectNear(qint64 analysed, qint64 rows, const char* table)
    {
        EXPECT_GE(analysed, rows / 2) << table;
        EXPECT_LE(analysed, rows * 2) << table;
    }
};

TEST_F(Statistics, OpenTakesMissingStatistics)
{
    Grow(3000);
    ForgetStatistics();
    Reopen();
    for (const char* table : {"Plots", "PlotObservations", "PlotObservationHeaderData",
                              "SpeciesObservations", "CoverCodes"})
        ExpectNear(Analysed(table), Total(table), table);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    EXPECT_FALSE(PlannerStatistics::Stale(Db().DBMain));
}

TEST_F(Statistics, OpenRenewsStatisticsOfTablesThatHaveGrown)
{
    PlannerStatistics::Update(Db().DBMain);
    ASSERT_FALSE(PlannerStatistics::Stale(Db().DBMain));
    const qint64 before = Analysed("SpeciesObservations");
    ASSERT_GT(before, 0);
    Grow(2000);
    EXPECT_TRUE(PlannerStatistics::Stale(Db().DBMain));
    Reopen();
    ExpectNear(Analysed("SpeciesObservations"), Total("SpeciesObservations"), "species");
    EXPECT_GT(Analysed("SpeciesObservations"), 5 * before);
}

TEST_F(Statistics, OpenLeavesStatisticsThatFit)
{
    Grow(3000);
    PlannerStatistics::Update(Db().DBMain);
    // A count a little off, as an estimate is: no reason to analyse again.
    const qint64 rows = Total("SpeciesObservations");
    Exec("UPDATE sqlite_stat1 SET stat = ? WHERE lower(tbl) = 'speciesobservations'",
         {QString::number(rows * 4 / 5) + " 3"});
    Reopen();
    EXPECT_EQ(Analysed("SpeciesObservations"), rows * 4 / 5);
    // Far off, either way: analysed again.
    for (const qint64 claimed : {rows / 3, rows * 3}) {
        Exec("UPDATE sqlite_stat1 SET stat = ? WHERE lower(tbl) = 'speciesobservations'",
             {QString::number(claimed) + " 3"});
        EXPECT_TRUE(PlannerStatistics::Stale(Db().DBMain)) << claimed;
        Reopen();
        ExpectNear(Analysed("SpeciesObservations"), rows, "species");
    }
}

TEST_F(Statistics, BulkChangesTakeStatisticsAnew)
{
    Grow(2500);
    const struct {
        const char* Change;
        std::function<void()> Run;
    } changes[] = {
        {"merge", [] { Db().MergeDatasets(2, 1); }},
        {"renumber", [] { Db().RenumberRelInDataset(QStringLiteral("1")); }},
    };
    for (const auto& c : changes) {
        ForgetStatistics();
        c.Run();
        ExpectNear(Analysed("PlotObservationHeaderData"), Total("PlotObservationHeaderData"),
                   c.Change);
        ExpectNear(Analysed("Plots"), Total("Plots"), c.Change);
    }
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

TEST_F(Statistics, NothingIsAnalysedInsideATransaction)
{
    Grow(2000);
    ForgetStatistics();
    Exec("BEGIN");
    PlannerStatistics::Update(Db().DBMain);
    Exec("COMMIT");
    EXPECT_EQ(Analysed("SpeciesObservations"), -1);
    // "Optimise database" still analyses in full, without a limit left behind.
    PlannerStatistics::Update(Db().DBMain);
    Db().Vacuum();
    EXPECT_EQ(Analysed("SpeciesObservations"), Total("SpeciesObservations"));
}

// An import takes its statistics in its own transaction: they are kept by its commit, and
// undone with the rest when it is rolled back.
TEST_F(Statistics, StatisticsBeforeCommitGoWithTheTransaction)
{
    Grow(2000);
    ForgetStatistics();
    PlannerStatistics::UpdateBeforeCommit(Db().DBMain);
    EXPECT_EQ(Analysed("SpeciesObservations"), -1);
    Exec("BEGIN");
    PlannerStatistics::UpdateBeforeCommit(Db().DBMain);
    Exec("ROLLBACK");
    EXPECT_EQ(Analysed("SpeciesObservations"), -1);
    Exec("BEGIN");
    PlannerStatistics::UpdateBeforeCommit(Db().DBMain);
    Exec("COMMIT");
    ExpectNear(Analysed("SpeciesObservations"), Total("SpeciesObservations"), "commit");
    Db().Vacuum();
    EXPECT_EQ(Analysed("SpeciesObservations"), Total("SpeciesObservations"));
}

}  // namespace
