// The query builder on 100,000 plot observations: three header criteria and one species
// criterion built and run into the current selection by the query builder's run, against the
// same selection written by hand in SQL on the same connection (pairs "Query/Builder" and
// "Query/Hand"; the ratio is Builder / Hand, goal at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "core/DbModule.h"
#include "query/QueryRun.h"
#include "support/BenchWindow.h"

namespace {

// Times two ways of selecting from one generated database. The shared fixture opens the database
// through the module, fills it with SQL and keeps the raw SQLite handle of that same connection.
// One benchmark hands a criteria object to a new query run in each pass, the other executes a
// fixed SQL statement that fills a table of its own. Both report the number of ids found, so equal
// counters show that the same amount was selected. Criteria and datasets have to be changed on
// both sides together.
constexpr int Observations = 100000;
constexpr int SpeciesPerObservation = 12;
constexpr int Taxa = 400;

// Dir is declared first and so destroyed last, after the window and the database it holds. Db and
// Handle are borrowed pointers that stay valid only as long as Window does.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;
    sqlite3* Handle = nullptr;

    Bench()
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->Datasets = QStringLiteral("1,2");
        Window->TaxonList = 1;
        const QString path = Dir.path() + "/db/Bench.db";
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        if (!Db->New(path, false, false, false) || !Db->Open(path)) {
            std::fprintf(stderr, "cannot make the bench database\n");
            std::exit(1);
        }
        Handle = Db->DBMain.Handle();
        // Two datasets; per plot observation a relevé number, a total cover (0 to 99), a
        // surface area (1 to 400 m²), a remark ("forest" in one of five) and twelve taxa.
        Exec(
            QStringLiteral(
                "BEGIN;"
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench');"
                "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
                "SELECT 1, 'A', MIN(ID), 1, 1 FROM DatasetGroups UNION ALL "
                "SELECT 2, 'B', MIN(ID), 1, 1 FROM DatasetGroups;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Taxa (ID, TaxonListID, ScientificName) SELECT i, 1, 'Taxon ' || i "
                "FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                "INSERT INTO Plots (ID, DatasetID, LocationUncertainty) SELECT i, 1 + i % 2, 10 "
                "FROM n;"
                "INSERT INTO PlotObservations (ID, PlotID, Synoptic, AccessRegime) SELECT ID, ID, "
                "0, 1 FROM Plots;"
                // Stored observation by observation, as the program's imports write them.
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger, "
                "ValueFloat, ValueString) SELECT po.ID, f.ID, CASE f.ID WHEN 1 THEN po.ID WHEN 16 "
                "THEN ((po.ID * 1103515245 + 12345) / 65536) % 100 END, CASE f.ID WHEN 11 THEN 1 + "
                "((po.ID * 69069 + 1) / 256) % 400 END, CASE f.ID WHEN 36 THEN CASE WHEN (po.ID / "
                "7) % 5 = 0 THEN 'Old forest edge' ELSE 'Grassland' END END FROM PlotObservations "
                "po, (SELECT 1 AS ID UNION ALL SELECT 16 UNION ALL SELECT 11 UNION ALL SELECT 36) "
                "f "
                "ORDER BY po.ID, f.ID;"
                "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < %3) "
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                "CovercodeID) SELECT po.ID, 1 + ((po.ID * 7919 + k.j * 104729) / 13) % %1, 6, "
                "(SELECT MIN(ID) FROM CoverCodes) FROM PlotObservations po, k;"
                "COMMIT;"
                "ANALYZE;")
                .arg(Taxa)
                .arg(Observations)
                .arg(SpeciesPerObservation - 1));
        // Result table of the hand-written query. It goes into the mem schema of the module's
        // connection, so the database must be open by now. The unique index turns an id inserted
        // twice into an error.
        Exec(
            QStringLiteral("CREATE TABLE mem._bare (id INTEGER); CREATE UNIQUE INDEX "
                           "mem._bare_idx ON _bare (id);"));
    }

    // Runs one or more statements on the module's own connection. A failure ends the process, so a
    // statement that stops early cannot pass for a fast one.
    void Exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(Handle, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", error);
            std::exit(1);
        }
    }

    // Gives the four conditions that the hand query spells out in SQL. With the generated data, a
    // cover above 50 keeps the values 51 to 99 out of 0 to 99, an area from 100 keeps 301 of the
    // 400 possible values, and the remark matches about one observation in five.
    static query::TQueryCriteria Criteria()
    {
        auto row = [](int field, int type, const char* op, const char* value, const char* joiner) {
            query::THeaderRow r;
            r.FieldID = field;
            r.DataType = type;
            r.Operator = QString::fromLatin1(op);
            r.Value = QString::fromLatin1(value);
            r.LogicalOperant = QString::fromLatin1(joiner);
            return r;
        };
        query::TQueryCriteria c;
        c.TaxonListID = 1;
        // Values are passed as text whatever the data type, and the word has no wildcards where
        // the hand query writes '%forest%'. The last row has an empty joiner because no row
        // follows it.
        c.Header = {row(16, dtInteger, ">", "50", "AND"), row(11, dtReal, ">=", "100", "AND"),
                    row(36, dtText, "LIKE", "forest", "")};
        query::TSpeciesRow species;
        species.ID = QStringLiteral("7");
        species.Name = QStringLiteral("Taxon 7");
        c.Include.Rows = {species};
        return c;
    }
};

// The static is built on the first call, which both benchmarks make before their timed loop, so
// filling the database is not measured and happens once per process.
Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_Query_Builder(benchmark::State& state)
{
    Bench& b = Fixture();
    const query::TQueryCriteria criteria = Bench::Criteria();
    for (auto _ : state) {
        query::TQueryRun run(*b.Window, *b.Db);
        run.SelectedDatasets = b.Window->Datasets;
        if (!run.Execute(criteria)) state.SkipWithError("the run failed");
    }
    // Read after the loop, so it shows the ids left by the last pass.
    state.counters["ids"] = b.Db->TempCount();
}

// The same selection as one statement written by hand: the same header values, the taxon with a
// cover between 0 and 100 %, not deleted, single relevés of the two datasets.
void BM_Query_Hand(benchmark::State& state)
{
    Bench& b = Fixture();
    for (auto _ : state) {
        // The delete is part of the timed work: without it the plain INSERT would hit the unique
        // index in the second pass. The joins give each id once because the fixture stores one row
        // per observation and field. The taxon is tested with IN, so an observation that holds it
        // twice still gives one id.
        b.Exec(QStringLiteral(
            "BEGIN; DELETE FROM mem._bare;"
            "INSERT INTO mem._bare (id) SELECT po.ID FROM PlotObservations po "
            "JOIN Plots p ON p.ID = po.PlotID "
            "JOIN PlotObservationHeaderData c ON c.PlotObservationID = po.ID AND c.FieldID = 16 "
            "AND c.Deleted ISNULL AND c.ValueInteger > 50 "
            "JOIN PlotObservationHeaderData a ON a.PlotObservationID = po.ID AND a.FieldID = 11 "
            "AND a.Deleted ISNULL AND a.ValueFloat >= 100 "
            "JOIN PlotObservationHeaderData r ON r.PlotObservationID = po.ID AND r.FieldID = 36 "
            "AND r.Deleted ISNULL AND r.ValueString LIKE '%forest%' "
            "WHERE po.Deleted ISNULL AND po.Synoptic = 0 AND p.DatasetID IN (1,2) AND po.ID IN "
            "(SELECT s.PlotObservationID FROM SpeciesObservations s JOIN CoverCodes cc ON cc.ID = "
            "s.CovercodeID WHERE s.TaxonID = 7 AND s.Deleted ISNULL AND cc.Percentage_mean "
            "BETWEEN 0 AND 100);"
            "COMMIT;"));
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(b.Handle, "SELECT count(*) FROM mem._bare", -1, &st, nullptr);
    sqlite3_step(st);
    state.counters["ids"] = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
}

BENCHMARK(BM_Query_Builder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query_Hand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
