// The standard XML plot package import at size: 2,500 and 10,000 relevés of 12 species
// records each, with a relevé number, a date, a cover scale and a location.
// - "Import/<n>": the whole import as the dialog runs it: read the package, fill and match the
//   grids, store the definitions and every plot in one transaction.
// - "BareStore/<n>": the same locations, plots, plot observations, header values and species
//   records stored through the database module's store operations in one transaction.
// The ratio Import / BareStore is the import's overhead (goal: at most 1.5). Each run starts
// from a fresh copy of the same database, made with the clock stopped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "core/GeneralFunctions.h"
#include "import/StandardXmlImport.h"
#include "reference/OriginalTaxonConcepts.h"
#include "support/BenchFixture.h"

namespace {

// Times the XML package import against plain store calls for the same generated plots. The plot
// number p is the source of all plot data: small functions derive the GUID, position and taxa from
// it, and both the package writer and BM_BareStore call them, so a changed formula reaches both
// sides. One shared fixture holds the database and the packages already written. Each timed run
// needs its own database copy first, since both sides add plots to it.
constexpr int Taxa = 500;
constexpr int SpeciesPerPlot = 12;
const char* const Codes[] = {"r", "+", "1", "2", "3", "4", "5"};

// Zeros pad p to the 12 digits of a GUID's last group: p = 42 ends in 000000000042. The braces are
// not included; the package writer adds them.
QString Guid(int p) { return QString("0C000000-0000-4000-8000-%1").arg(p, 12, 10, QChar('0')); }
double Lon(int p) { return 5 + (p % 1000) / 1000.0; }
// p / 1000 is an integer division, so the latitude rises by 0.01 per thousand plots while the
// longitude runs through its thousand steps. Plot 2499 lies at 5.499, 50.02, and no two plots
// share a position.
double Lat(int p) { return 50 + (p / 1000) / 100.0; }
// Within a plot s * 37 reaches at most 407, which is below Taxa, so the 12 records name 12
// different taxa. For p = 3 and s = 2 the result is 1 + 95 % 500 = 96.
int TaxonOf(int p, int s) { return 1 + (p * 7 + s * 37) % Taxa; }

struct Bench : bench::TImportBench {
    std::map<int, QString> Files;

    Bench() : TImportBench(true) { AddBenchFlora(Codes); }

    // Writes the package for a size once and keeps its path. The returned reference stays valid
    // when other sizes are added, because a std::map does not move its entries.
    const QString& File(int plots)
    {
        auto at = Files.find(plots);
        if (at != Files.end()) return at->second;
        const QString file = Dir.path() + QString("/package%1.xml").arg(plots);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) bench::Fail("write package");
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Plot_package UserName=\"bench\" "
                "ReridureVersion=\"Reridure 2.5\" SpeciesList=\"Bench flora\" CreationDate=\"20240101\">\n");
        for (int p = 0; p < plots; ++p) {
            // Each arg call fills the lowest placeholder still open, so the calls must keep the
            // order of %1 to %4. Three decimals for the longitude and two for the latitude lose
            // nothing, as the positions have no finer steps.
            QString plot = QString("<Plot database=\"bench\" guid=\"{%1}\" modify_user=\"bench\" "
                                   "modify_date=\"20230615\">\n<header_data><standard_record "
                                   "RELEVE_NR=\"%2\" DATE=\"20230614\" COVERSCALE=\"BS\">\n"
                                   "<udf_record name=\"LONGITUDE\" type=\"N\" len=\"13\" dec=\"8\" value=\"%3\"/>\n"
                                   "<udf_record name=\"LATITUDE\" type=\"N\" len=\"13\" dec=\"8\" value=\"%4\"/>\n"
                                   "</standard_record></header_data>\n<species_data>\n")
                               .arg(Guid(p))
                               .arg(p + 1)
                               .arg(Lon(p), 0, 'f', 3)
                               .arg(Lat(p), 0, 'f', 2);
            for (int s = 0; s < SpeciesPerPlot; ++s)
                plot += QString("<species_record nr=\"%1\" cover=\"%2\" layer=\"6\"/>\n")
                            .arg(TaxonOf(p, s))
                            .arg(Codes[(p + s) % 7]);
            plot += "</species_data>\n</Plot>\n";
            f.write(plot.toUtf8());
        }
        // The scale and the species list follow the plots, which already refer to them by code and
        // nr.
        QString rest = "<Coverscale_list><scale><code>BS</code><description>Bench scale</description>\n";
        for (const char* code : Codes) rest += QString("<data_record code=\"%1\" percentage=\"1\"/>\n").arg(code);
        rest += "</scale></Coverscale_list>\n<Species_list>\n";
        // The first arg fills both places of %1, so t = 37 gives nr 37 and the name "Genus3
        // species37".
        for (int t = 1; t <= Taxa; ++t)
            rest += QString("<species nr=\"%1\" name=\"Genus%2 species%1\" author=\"\" synonym=\"no\" nativename=\"\"/>\n")
                        .arg(t)
                        .arg(t / 10);
        rest += "</Species_list>\n</Plot_package>\n";
        f.write(rest.toUtf8());
        return Files[plots] = file;
    }
};

Bench& TheBench()
{
    // Built on the first call, within the first benchmark that runs, and then shared by both.
    static Bench bench;
    return bench;
}

void BM_Import(benchmark::State& state)
{
    Bench& b = TheBench();
    const int plots = int(state.range(0));
    // Fetched before the loop, so writing the package is not part of the measured time.
    const QString file = b.File(plots);
    namespace sx = StandardXml;
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshCopy();
        state.ResumeTiming();
        // Loading the concepts is timed as part of the import and must precede MatchSpecies, which
        // receives them.
        TOriginalTaxonConcepts concepts;
        concepts.SetDb(b.Db);
        concepts.SetTaxonListID(1);
        concepts.LoadData();
        const auto package = sx::Read(file, *b.Db, 1);
        if (!package || int(package->Plots.size()) != plots) state.SkipWithError("read failed");
        TStringGrid species, scales, lookups;
        sx::TStoreOptions options;
        options.DatasetID = 1;
        // Each grid is filled from the package before it is used; Store takes all three together
        // with the options that MatchSpecies was given.
        sx::FillSpeciesGrid(*package, species);
        sx::MatchSpecies(*b.Db, &concepts, 1, species, options.ManualMapped);
        sx::FillCoverScaleGrid(*b.Db, *package, scales);
        sx::FillLookupTableGrid(*b.Db, *package, lookups);
        const auto result = sx::Store(*b.Db, *package, species, scales, lookups, options);
        // Any log entry also marks the run as failed, so a time is reported only for an import
        // that had nothing to log.
        if (int(result.PlotObservationIDs.size()) != plots || !result.Log.isEmpty())
            state.SkipWithError("wrong plot count");
    }
    state.counters["plots"] = plots;
}

void BM_BareStore(benchmark::State& state)
{
    Bench& b = TheBench();
    const int plots = int(state.range(0));
    b.FreshCopy();
    // The field IDs are looked up once, outside the timed loop, and reused on the later copies,
    // which come from the same database.
    const int releveNr = b.Db->GetFieldID("RELEVE_NR", 0);
    const int date = b.Db->GetFieldID("DATE", 0);
    const int coverScale = b.Db->GetFieldID("COVERSCALE", 0);
    const int lon = b.Db->GetFieldID("LONGITUDE", 0);
    const int lat = b.Db->GetFieldID("LATITUDE", 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshCopy();
        state.ResumeTiming();
        b.Db->BeginTransaction();
        for (int p = 0; p < plots; ++p) {
            // The order is fixed by the IDs: the plot needs the location's, the observation the
            // plot's, and the header values and species records the observation's.
            const qint64 location = b.Db->StoreLocationRecord(
                4326, QString("POINT(%1 %2)").arg(Lon(p), 0, 'f', 8).arg(Lat(p), 0, 'f', 8));
            const qint64 plot = b.Db->StorePlotRecord(1, location, 2147483647);
            const qint64 po = b.Db->StorePlotObservationRecord(plot, Guid(p), "bench", 2460000.5,
                                                               -1, false, -1, arUnDefined);
            b.Db->StorePlotObservationHeaderDataRecord(po, releveNr, -1, {}, p + 1, inf);
            b.Db->StorePlotObservationHeaderDataRecord(po, date, -1, {}, 2147483647, 2460110.5);
            b.Db->StorePlotObservationHeaderDataRecord(po, coverScale, b.Scale, {}, 2147483647, inf);
            b.Db->StorePlotObservationHeaderDataRecord(po, lon, -1, {}, 2147483647, Lon(p));
            b.Db->StorePlotObservationHeaderDataRecord(po, lat, -1, {}, 2147483647, Lat(p));
            // The same taxon and code formulas as in the package; the 7 is the number of entries
            // in Codes and must change with it.
            for (int s = 0; s < SpeciesPerPlot; ++s)
                b.Db->StoreSpeciesObservation(po, TaxonOf(p, s), 6, b.CodeIDs[Codes[(p + s) % 7]], {});
        }
        b.Db->CommitTransaction();
    }
    state.counters["plots"] = plots;
}

// A fixed count of two keeps the library from choosing its own number of runs, each of which would
// need another database copy.
BENCHMARK(BM_Import)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareStore)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv);
}
