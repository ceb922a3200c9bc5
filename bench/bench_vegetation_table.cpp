// The vegetation-table import at a realistic size: 500 species rows and 250 to 2,000 plot
// columns (5,000 with RR_BENCH_FULL=1; a fifth of the cells filled), read from XLSX.
// - "Import/<n>": the whole import as the dialog runs it: read the workbook, fill the species
//   grid, match the taxa, scan and map the cover values, transpose the header, store in one
//   transaction.
// - "BareStore/<n>": the same plots, plot observations and species records stored through the
//   database module's store operations in one transaction.
// The ratio Import / BareStore is the import's overhead (goal: at most 1.5); the times over
// n show whether any step grows faster than the table. Each run starts from a fresh copy of
// the same database, made with the clock stopped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "import/SpreadsheetFile.h"
#include "import/VegetationTableImport.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsxWriter.h"
#include "reference/OriginalTaxonConcepts.h"
#include "support/BenchFixture.h"

namespace {

constexpr int SpeciesRows = 500;
const char* const Codes[] = {"r", "+", "1", "2", "3", "4", "5"};

bool Filled(int row, int col) { return (row * 7 + col * 13) % 5 == 0; }

struct Bench : bench::TImportBench {
    std::map<int, QString> Files;

    Bench() : TImportBench(true) { AddBenchFlora(Codes); }

    static QString TaxonName(int row) { return QString("Genus%1 species%2").arg(row / 10).arg(row); }

    const QString& File(int plots)
    {
        auto at = Files.find(plots);
        if (at != Files.end()) return at->second;
        workbook::Workbook book;
        workbook::Sheet& sheet = book.AddSheet("Table");
        sheet.SetText(0, 0, "RELEVE_NR");
        for (int p = 0; p < plots; ++p) sheet.SetNumber(0, p + 2, p + 1);
        for (int r = 1; r <= SpeciesRows; ++r) {
            sheet.SetText(r, 0, TaxonName(r));
            sheet.SetText(r, 1, "6");
            for (int p = 0; p < plots; ++p)
                if (Filled(r, p)) sheet.SetText(r, p + 2, Codes[(r + p) % 7]);
        }
        const QString file = Dir.path() + QString("/table%1.xlsx").arg(plots);
        workbook::WriteXlsx(book, file);
        return Files[plots] = file;
    }
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

void BM_Import(benchmark::State& state)
{
    Bench& b = TheBench();
    const int plots = int(state.range(0));
    const QString file = b.File(plots);
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshCopy();
        state.ResumeTiming();
        namespace vt = VegetationTable;
        TOriginalTaxonConcepts concepts;
        concepts.SetDb(b.Db);
        concepts.SetTaxonListID(1);
        concepts.LoadData();
        TKSFields fields(true);
        b.Db->GetFields(fields, 0, false);
        const auto sheet = SpreadsheetFile::Load(file, {});
        TStringGrid species, covers, header;
        vt::FillSpeciesGrid(*sheet, species);
        vt::TImportSettings s;
        s.Layout = {1, 2, 2, 3, plots + 2, 1};
        vt::MatchSpecies(*b.Db, concepts, 1, s.Layout, species);
        vt::FillCoverGrid(vt::ScanCoverValues(s.Layout, species, false), covers);
        std::vector<CoverValues::TCoverCode> codes;
        for (const auto& [code, id] : b.CodeIDs) codes.push_back({id, code});
        vt::MapCoverValues(codes, covers);
        vt::GrabHeader(s.Layout, plots + 2, species, header);
        vt::MatchFields(fields, 5, vt::hrFieldID, vt::hrField, header);
        s.ColCount = plots + 2;
        s.CoverScaleID = b.Scale;
        s.DatasetID = 1;
        s.TaxonListID = 1;
        s.StartRowData = 6;
        s.FieldNamesRow = 4;
        const auto result = vt::Import(*b.Db, concepts, s, species, covers, header, fields);
        if (result.PlotObservationIDs.size() != plots) state.SkipWithError("wrong plot count");
    }
    state.counters["plots"] = plots;
}

void BM_BareStore(benchmark::State& state)
{
    Bench& b = TheBench();
    const int plots = int(state.range(0));
    const int releveNr = [&] {
        b.FreshCopy();
        return b.Db->GetFieldID("RELEVE_NR", 0);
    }();
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshCopy();
        state.ResumeTiming();
        b.Db->BeginTransaction();
        const QString user = GeneralFunctions::GetWindowsUserName();
        for (int p = 0; p < plots; ++p) {
            const qint64 plot = b.Db->StorePlotRecord(1, 2147483647, 2147483647);
            const qint64 po = b.Db->StorePlotObservationRecord(
                plot, GeneralFunctions::NewGuidText(), user, 2460000.5, -1, false, -1, arUnDefined);
            b.Db->StorePlotObservationHeaderDataRecord(po, releveNr, 0, {}, p + 1,
                                                       std::numeric_limits<double>::infinity());
            for (int r = 1; r <= SpeciesRows; ++r)
                if (Filled(r, p))
                    b.Db->StoreSpeciesObservation(po, r, 6, b.CodeIDs[Codes[(r + p) % 7]], {});
        }
        b.Db->CommitTransaction();
    }
    state.counters["plots"] = plots;
}

// The sizes; 5,000 plot columns take long and come with RR_BENCH_FULL=1.
void Sizes(benchmark::internal::Benchmark* b)
{
    for (const int plots : {250, 500, 1000, 2000}) b->Arg(plots);
    if (std::getenv("RR_BENCH_FULL")) b->Arg(5000);
}

BENCHMARK(BM_Import)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStore)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv);
}
