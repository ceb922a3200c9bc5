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
        bench::AddGeneratedTable(*Db, Taxa, Observations, RecordsPerObservation);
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
