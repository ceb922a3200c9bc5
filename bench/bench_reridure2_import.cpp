// The import of a generated predecessor database: n relevés with 20 species rows each and a
// few header values, in the international layout.
// - "Import/<n>": the whole import as the dialog runs it (dictionary, lookup tables, cover
//   scale, species list, relevés with header values, locations and species rows, one
//   transaction).
// - "BareStore/<n>": the same plots, plot observations, header values and species records
//   stored through the database module's store operations in one transaction.
// The ratio Import / BareStore is the import's overhead (goal: at most 2); the times over n
// show whether it stays linear. Each runs five times and the median is the figure: the first
// run of the process also loads the code and libraries that the first import uses. The default run is small and quick; the sizes of a full run
// are given as "--sizes=5000,10000,20000" (20,000 relevés are 400,000 species rows).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "core/DbfModule.h"
#include "core/GeneralFunctions.h"
#include "core/Reridure2Format.h"
#include "import/Reridure2Module.h"
#include "platform/dbf/Table.h"
#include "platform/gis/CoordinateSystem.h"
#include "support/BenchFixture.h"

namespace {

// Generates a source database in dBase files, one per size, and times two ways of getting the same
// relevés into a fresh project database. One benchmark points the import module at the generated
// folders; the other calls the store operations directly, with its species list, dataset and cover
// codes made ready while the timer is paused. Both compute species, cover codes and coordinates
// with the same formulas, so a change to one side has to be repeated on the other. The main
// function reads the sizes and registers both benchmarks for each.
constexpr int SpeciesPerReleve = 20;
constexpr int SpeciesCount = 400;
// The order counts: a position in this array selects the code in both benchmarks. The length 7 is
// written out in the loops and remainders below, so a new code means changing those too.
const char* const Codes[] = {"r", "+", "1", "2", "3", "4", "5"};

// Creates the file, then reopens it to append the rows. Values are matched to fields by position,
// so a row must follow the order of the field list; a shorter row leaves its last fields unset.
void Table(const QString& file, const std::vector<dbf::FieldDef>& fields, const QList<QVariantList>& rows)
{
    dbf::Table::Create(file, fields);
    dbf::Table t(file);
    t.Open();
    for (const QVariantList& row : rows) {
        t.Append();
        for (int i = 0; i < row.size(); ++i) t.SetValue(i, row[i]);
        t.Post();
    }
}

struct Bench : bench::TImportBench {
    std::map<int, QString> Sources;  // relevés -> base folder

    // Both sides store locations: the coordinate-system database is opened before either is
    // measured, so that whichever runs first does not carry it alone.
    Bench() : TImportBench(false) { gis::CoordinateSystem::FromEpsg(4326); }

    // Gives a species number from 1 to 400. The step of 19 keeps the twenty species of a relevé
    // distinct, as 19 * 19 = 361 stays below 400: relevé 1 starts at species 8 and ends at 369.
    static int Species(int releve, int k) { return 1 + (releve * 7 + k * 19) % SpeciesCount; }

    // Builds the source files for a size on first request and returns the remembered folder after
    // that, so the repetitions share one set of files. The reference points into the map, where
    // later insertions do not move it.
    const QString& Source(int releves)
    {
        auto at = Sources.find(releves);
        if (at != Sources.end()) return at->second;
        const QString base = Dir.path() + QString("/src%1/").arg(releves);
        const QString dic = base + "Popup/", species = base + "Species/Flora/";
        QDir().mkpath(dic);
        QDir().mkpath(species);
        Table(dic + "files.dbf", {{"FILE_NAME", 'C', 8, 0}, {"FILE_DESC", 'C', 40, 0}, {"ARRAY_POS", 'N', 3, 0}},
              {{"ksscale", "Cover scales", 2}});
        // COVERSCALE carries list number 2, the ARRAY_POS given to ksscale in files.dbf above;
        // fields without a list have 0.
        Table(dic + "dbasedic.dbf",
              {{"FILE_NR", 'N', 2, 0}, {"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0},
               {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 2, 0}, {"FIELD_DESC", 'C', 40, 0},
               {"FIELD_LIST", 'N', 3, 0}},
              {{2, "RELEVE_NR", "N", 6, 0, "Releve", 0}, {2, "COVERSCALE", "C", 2, 0, "Scale", 2},
               {2, "DATE", "C", 8, 0, "Date", 0}, {2, "COV_TOTAL", "N", 3, 0, "Cover", 0},
               {2, "LONGITUDE", "N", 13, 8, "Lon", 0}, {2, "LATITUDE", "N", 13, 8, "Lat", 0}});
        // One row holds the whole scale: number, name, the seven codes, then their seven values, 1
        // for "r" up to 7 for "5". The field list below must keep this order.
        QVariantList scale = {"01", "Bench scale"};
        for (int i = 0; i < 7; ++i) scale << QString(Codes[i]);
        for (int i = 0; i < 7; ++i) scale << double(i + 1);
        std::vector<dbf::FieldDef> scaleFields = {{"OPN_SCHAAL", 'C', 2, 0}, {"SCHL_NAAM", 'C', 30, 0}};
        for (int i = 1; i <= 7; ++i) scaleFields.push_back({QString("SCH%1").arg(i), 'C', 2, 0});
        for (int i = 1; i <= 7; ++i) scaleFields.push_back({QString("DEC%1").arg(i), 'N', 6, 2});
        Table(dic + "ksscale.dbf", scaleFields, {scale});
        QList<QVariantList> taxa;
        for (int s = 1; s <= SpeciesCount; ++s)
            taxa << QVariantList{s, "L", "S", QString("Genus%1 species%2").arg(s / 10).arg(s), "", "", false, s};
        Table(species + "species.dbf", Reridure2Format::Species(), taxa);

        TModDbf w;
        w.AddFields(dpDefault, false);
        if (!w.CreateDatabase(base + "Data/Bench/", true)) bench::Fail("source database");
        w.Open(base + "Data/Bench/");
        for (int r = 1; r <= releves; ++r) {
            w.Habita.Append();
            w.Habita.SetValue("RELEVE_NR", r);
            // The same "01" that identifies the scale in ksscale.dbf.
            w.Habita.SetValue("COVERSCALE", "01");
            w.Habita.SetValue("DATE", "19990612");
            w.Habita.SetValue("COV_TOTAL", 80);
            // Shifts each relevé by 0.0001 degree, so that no two share a location: relevé 200
            // lies at 5.02.
            w.Habita.SetValue("LONGITUDE", 5.0 + r * 1e-4);
            w.Habita.SetValue("LATITUDE", 52.0);
            w.Habita.Post();
            for (int k = 0; k < SpeciesPerReleve; ++k) {
                w.Abund.Append();
                w.Abund.SetValue("RELEVE_NR", r);
                w.Abund.SetValue("SPECIES_NR", Species(r, k));
                w.Abund.SetValue("COVER_CODE", QByteArray(Codes[(r + k) % 7]));
                w.Abund.SetValue("LAYER", 6);
                w.Abund.Post();
            }
        }
        w.Close();
        // The folder is remembered only now, when all its files are written and closed.
        return Sources[releves] = base;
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
    const int releves = int(state.range(0));
    const QString base = b.Source(releves);
    for (auto _ : state) {
        // The fresh copy gives each pass a database without the previous pass's relevés, and the
        // pause keeps the copying out of the time.
        state.PauseTiming();
        b.FreshCopy();
        state.ResumeTiming();
        TmodReridure2 m(*b.Db, *b.Window);
        m.DatabasePath = base + "Data/Bench/";
        m.DictionaryPath = base + "Popup/";
        m.SpecieslistPath = base + "Species/Flora/";
        m.DatasetGroup = "Bench";
        // An import that returns true but has logged errors also counts as failed, since skipped
        // work would make the time too short.
        if (!m.Import() || !m.Errors.isEmpty()) state.SkipWithError("import failed");
    }
    state.counters["releves"] = releves;
}

void BM_BareStore(benchmark::State& state)
{
    Bench& b = TheBench();
    const int releves = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshCopy();
        // List and dataset 100 and taxa 1001 to 1400 are what the timed loop refers to: species 8
        // is stored as taxon 1008. The 400 in the SQL repeats SpeciesCount and must change with
        // it.
        b.Db->DBMain.Execute(QStringLiteral(
            "INSERT INTO TaxonLists (ID, Name) VALUES (100, 'Bare flora');"
            "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
            "SELECT 100, 'Bare', MIN(ID), 100, 1 FROM DatasetGroups;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, "
            "KS2SpeciesID, KS2ValidID, IsSynonym) SELECT 1000 + i, 100, 1, 'Genus' || (i / 10), "
            "'', i, i, 0 FROM n"));
        TDescriptions names{"Bare scale", "", "", ""};
        const int scale = int(b.Db->StoreLookupDataRecord(2, "BB", names, {}));
        std::vector<int> codes;
        // Keeps the ids in the order of Codes, so that the loop can pick them by the same position
        // as the source files do.
        for (const char* code : Codes) codes.push_back(int(b.Db->StoreCoverCodeRecord(scale, code, 1, 0, 0, {})));
        const int releveNr = b.Db->GetFieldID("RELEVE_NR", 1);
        const int coverTotal = b.Db->GetFieldID("COV_TOTAL", 1);
        const int date = b.Db->GetFieldID("DATE", 1);
        const int coverScale = b.Db->GetFieldID("COVERSCALE", 1);
        const int lon = b.Db->GetFieldID("LONGITUDE", 1);
        const int lat = b.Db->GetFieldID("LATITUDE", 1);
        state.ResumeTiming();
        const double inf = std::numeric_limits<double>::infinity();
        b.Db->BeginTransaction();
        for (int r = 1; r <= releves; ++r) {
            // Location, plot and observation are stored in this order because each call needs the
            // id returned by the one before. The text has the longitude first and 8 decimals, as
            // in the dictionary: "POINT(5.00010000 52.00000000)" for relevé 1.
            const qint64 loc = b.Db->StoreLocationRecord(
                4326, QStringLiteral("POINT(%1 %2)").arg(5.0 + r * 1e-4, 0, 'f', 8).arg(52.0, 0, 'f', 8));
            const qint64 plot = b.Db->StorePlotRecord(100, loc, 2147483647);
            const qint64 po = b.Db->StorePlotObservationRecord(plot, GeneralFunctions::NewGuidText(), {}, -1,
                                                               -1, false, -1, arUnDefined);
            // Each header call fills one of the last two arguments, integer or float, and passes
            // 2147483647 or infinity in the other. The cover scale fills neither and passes the id
            // of its lookup record instead.
            b.Db->StorePlotObservationHeaderDataRecord(po, releveNr, -1, {}, r, inf);
            b.Db->StorePlotObservationHeaderDataRecord(po, coverTotal, -1, {}, 80, inf);
            // 2451341.5 is the Julian date of 12 June 1999 at midnight, the same day as "19990612"
            // in the source files.
            b.Db->StorePlotObservationHeaderDataRecord(po, date, -1, {}, 2147483647, 2451341.5);
            b.Db->StorePlotObservationHeaderDataRecord(po, coverScale, scale, {}, 2147483647, inf);
            b.Db->StorePlotObservationHeaderDataRecord(po, lon, -1, {}, 2147483647, 5.0 + r * 1e-4);
            b.Db->StorePlotObservationHeaderDataRecord(po, lat, -1, {}, 2147483647, 52.0);
            for (int k = 0; k < SpeciesPerReleve; ++k)
                b.Db->StoreSpeciesObservation(po, 1000 + Bench::Species(r, k), 6, codes[size_t((r + k) % 7)], {});
        }
        b.Db->CommitTransaction();
    }
    state.counters["releves"] = releves;
}

std::vector<int64_t> Sizes = {200, 400};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // This option is taken out of the arguments because the benchmark library does not know
        // it. It replaces the default sizes, and when given twice the last one counts.
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            Sizes.clear();
            for (const QString& s : QString::fromLocal8Bit(argv[i] + 8).split(',', Qt::SkipEmptyParts))
                Sizes.push_back(s.toLongLong());
        } else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    for (const int64_t n : Sizes) {
        // One iteration per repetition means five full passes for each size. Registration happens
        // at run time because the sizes are known only after the arguments are read.
        benchmark::RegisterBenchmark("Import", BM_Import)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1)
            ->Repetitions(5)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("BareStore", BM_BareStore)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1)
            ->Repetitions(5)->ReportAggregatesOnly(true);
    }
    return bench::Main(count, args.data());
}
