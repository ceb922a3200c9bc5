// The standard XML plot package of a selection with 25 species records per plot observation,
// against the bare SELECT of the same header and species rows written to a file on the same
// connection (pairs "StandardXml/<n>" and "Bare/<n>"; the ratio is StandardXml / Bare, the
// goal at most 2). The default run takes 10,000 plot observations; RR_BENCH_FULL=1 adds
// 100,000 (2,500,000 species records). The package is streamed: its memory does not grow with
// the selection.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/StandardXml.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/BenchFixture.h"

namespace {

// Times the export of a plot package against reading the same kind of rows with plain SQL and
// writing them to a file. The fixture fills one database by SQL when first used, sized for the
// largest selection that will be asked for. Each benchmark then works on a selection of that
// database: the export is given the database and its options, while the bare side runs its two
// queries through the fixture's Bare. Sizes and Observations must agree, or a selection could ask
// for more observations than exist.
constexpr int RecordsPerObservation = 25;
constexpr int Taxa = 1500;

int Observations()
{
    // Only the presence of the variable counts, so RR_BENCH_FULL=0 also gives the large database.
    // The run of 10,000 then selects from 100,000 observations.
    return std::getenv("RR_BENCH_FULL") ? 100000 : 10000;
}

struct Bench : bench::TExportBench {
    // Rows are inserted parents first: list, dataset, taxa, locations, plots, observations, then
    // their values and records. Plots and observations take over the location's ID, so one number
    // identifies all three.
    Bench() : TExportBench(QStringLiteral("StandardXml.db"))
    {
        // The arguments fill %1 with Taxa, %2 with the observation count and %3 with the records
        // per observation. Modulo signs need the blank after them, since "%7" would be read as a
        // placeholder. Within an observation k.j * 13 reaches at most 312, below Taxa, so its 25
        // taxa differ: observation 10 with j = 2 gets taxon 1 + 96 % 1500 = 97 and cover code 1 +
        // 12 % 7 = 6. One transaction around all inserts spares SQLite a commit per statement.
        Db->DBMain.Execute(
            QStringLiteral(
                "BEGIN;"
                "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
                "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
                "SELECT 1, 'Bench', MIN(ID), 1, 0 FROM DatasetGroups;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Taxa (ID, TaxonListID, ScientificName, Author, KS2SpeciesID, "
                "KS2ValidID) SELECT i, 1, 'Taxon ' || (1000 + i), 'L.', i, i FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                "INSERT INTO Locations (ID, EPSG, WKT, Xmin, Xmax, Ymin, Ymax) SELECT i, 4326, "
                "'POINT(' || (5 + i * 1e-5) || ' 52)', 5 + i * 1e-5, 5 + i * 1e-5, 52, 52 FROM n;"
                "INSERT INTO Plots (ID, DatasetID, LocationID, LocationUncertainty) "
                "SELECT ID, 1, ID, 10 FROM Locations;"
                "INSERT INTO PlotObservations (ID, PlotID, GUID, ChangedBy, Synoptic) "
                "SELECT ID, ID, 'guid-' || ID, 'bench', 0 FROM Plots;"
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
                "SELECT ID, 1, ID FROM PlotObservations;"
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
                "SELECT ID, 9, 2458000 + ID % 1000 FROM PlotObservations;"
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
                "SELECT ID, 6, 1 FROM PlotObservations;"
                "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
                "SELECT ID, 36, 'Remark & note ' || ID FROM PlotObservations;"
                "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < %3 - 1) "
                "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                "CovercodeID) SELECT o.ID, 1 + (o.ID * 7 + k.j * 13) % %1, 6, 1 + (o.ID + k.j) % 7 "
                "FROM PlotObservations o, k;"
                "COMMIT;")
                .arg(Taxa)
                .arg(Observations())
                .arg(RecordsPerObservation));
    }

    // Every row of the header and species queries, each column read and written to a file.
    qint64 Bare(const QString& file) override
    {
        bench::TBareWriter out(file);
        auto header = Db->DBMain.Prepare(GeneralFunctions::ResourceText("XML_HEADER_DATA"));
        header->Bind_Null(1);
        out.Rows(*header);
        // The join with mem._plotobservations limits the rows to the IDs in that table. The sort
        // by observation and species number is part of the bare cost too.
        auto species = Db->DBMain.Prepare(QStringLiteral(
            "SELECT Taxa.KS2SpeciesID, Taxa.ScientificName, SO.VegetationLayerID, "
            "CoverCodes.Code, CoverCodes.LookupDataID FROM SpeciesObservations SO "
            "INNER JOIN mem._plotobservations ON mem._plotobservations.id = SO.PlotObservationID "
            "INNER JOIN Taxa ON Taxa.ID = SO.TaxonID "
            "INNER JOIN CoverCodes ON CoverCodes.ID = SO.CovercodeID "
            "WHERE SO.Deleted ISNULL ORDER BY SO.PlotObservationID, Taxa.KS2SpeciesID"));
        out.Rows(*species);
        return out.Finish();
    }
};

Bench& Fixture()
{
    static Bench bench;
    return bench;
}

void BM_StandardXml(benchmark::State& state)
{
    Bench& b = Fixture();
    // The selection is made once before the loop, so it is not timed and serves every run.
    b.Select(static_cast<int>(state.range(0)));
    standardxml::TOptions options;
    // Every run writes to this same path, inside the fixture's directory.
    options.FileName = b.Dir.path() + "/package.xml";
    options.FileVersion = QStringLiteral("3.0.0.0");
    options.TaxonListID = 1;
    options.Taxonomy = QStringLiteral("bench flora");
    for (auto _ : state) standardxml::WritePackage(*b.Db, options);
    state.counters["observations"] = static_cast<double>(state.range(0));
}

void BM_Bare(benchmark::State& state)
{
    // The fixture supplies the work through its Bare override; the loop itself is in the shared
    // helper.
    bench::RunBare(state, Fixture());
}

// Applied to both benchmarks, so each export time has a bare time of the same size beside it.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000);
    if (std::getenv("RR_BENCH_FULL")) b->Arg(100000);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StandardXml)->Apply(Sizes);
BENCHMARK(BM_Bare)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv);
}
