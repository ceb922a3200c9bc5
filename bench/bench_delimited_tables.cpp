// The delimited header and species tables of 25,000 to 100,000 plot observations with 25
// species records each (2,500,000 at the top), against the bare SELECT of the same rows
// written to a file on the same connection (pairs "DelimitedTables/<n>" and "Bare/<n>"; the
// ratio is DelimitedTables / Bare, the goal at most 2 and about the same at every size).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "analysis/ExpertMapper.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/DelimitedTables.h"
#include "platform/sqlite/DISQLite3.h"
#include "reference/EuroPlusMedMapper.h"
#include "support/BenchFixture.h"

namespace {

constexpr int Observations = 100000;
constexpr int RecordsPerObservation = 25;
constexpr int Taxa = 1500;

struct Bench : bench::TExportBench {
    Bench() : TExportBench(QStringLiteral("Delimited.db"))
    {
        const int date = Db->GetFieldID(QStringLiteral("DATE"), 0);
        Db->DBMain.Execute(
            QStringLiteral(
                "BEGIN;"
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
                "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
                "SELECT 1, 'Bench', MIN(ID), 1, 0 FROM DatasetGroups;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Taxa (ID, TaxonListID, ScientificName, KS2SpeciesID) "
                "SELECT i, 1, 'Taxon ' || (1000 + i), i FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                "INSERT INTO Plots (ID, DatasetID) SELECT i, 1 FROM n;"
                "INSERT INTO PlotObservations (ID, PlotID, Synoptic) SELECT ID, ID, 0 FROM Plots;"
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
                "SELECT ID, %3, 2440000 + ID FROM PlotObservations;"
                "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < %4 - 1) "
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                "CovercodeID) SELECT o.ID, 1 + (o.ID * 7 + k.j * 13) % %1, 6, "
                "(SELECT MIN(ID) FROM CoverCodes) + (o.ID + k.j) % 5 FROM PlotObservations o, k;"
                "COMMIT;")
                .arg(Taxa)
                .arg(Observations)
                .arg(date)
                .arg(RecordsPerObservation));
    }

    // Every row of both queries, each column read and written to a file, tab-separated.
    qint64 Bare(const QString& file) override
    {
        bench::TBareWriter out(file);
        for (const char* name : {"V_HEADERDATASELECTION", "V_SPECIESDATASELECTION"}) {
            auto st = Db->DBMain.Prepare(
                GeneralFunctions::ResourceText(QString::fromLatin1(name))
                    .replace(QLatin1String("%s"), QStringLiteral(" AND synoptic = 0")));
            out.Rows(*st);
        }
        return out.Finish();
    }
};

Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_DelimitedTables(benchmark::State& state)
{
    Bench& b = Fixture();
    b.Select(static_cast<int>(state.range(0)));
    TExpertMapper expert(*b.Window, QString());
    TEuroPlusMedMapper em(*b.Db);
    delimited::TOptions options;
    options.FileName = b.Dir.path() + "/plots.csv";
    TKSFields header;
    TKSFields species;
    TKSFields traits;
    for (auto _ : state) {
        delimited::TExport run(*b.Db, expert, em);
        run.Run(options, header, species, traits);
    }
    state.counters["observations"] = static_cast<double>(state.range(0));
}

void BM_Bare(benchmark::State& state)
{
    bench::RunBare(state, Fixture());
}

BENCHMARK(BM_DelimitedTables)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv);
}
