// The import of GBIF occurrence files at size: a tab-separated file of N occurrence lines
// (default 20,000; "bench_gbif_import 1000000" for a million) imported into a new project
// database.
// - "Import": GbifOccurrenceImport::ImportFiles, everything it does per line.
// - "BareParse": the same file read and split into values, the coordinates read as numbers.
// - "BareStore": the rows the import writes per line (location, plot, plot observation, six
//   header values, species record) through bare prepared INSERT statements in one
//   transaction, the values made beforehand.
// The last line prints Import / (BareParse + BareStore); the goal is at most 2.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "import/GbifOccurrenceImport.h"
#include "import/NumberText.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/BenchWindow.h"

namespace {

// main sets this before the benchmarks run. The fixture writes that many lines when TheBench is
// first called, and Import, BareParse and BareStore then count against it or loop up to it, so it
// must keep its value once the fixture exists.
qint64 Lines = 20000;
// Seconds taken by the last pass of each benchmark, left here for the ratio that main prints. A
// benchmark that is filtered out on the command line leaves its value at 0.
double ImportSeconds = 0, ParseSeconds = 0, StoreSeconds = 0;

// Line i of the file uses entry i % 5. The first four names are inserted as taxa by Bench and the
// fifth is not, so one line in five carries a name without a taxon among them.
const char* const Names[] = {"Fagus sylvatica", "Quercus robur", "Calluna vulgaris",
                             "Erica tetralix", "Nonexistentia rara"};

// Dir is declared first and so destroyed last, after Window and the database it owns have let go
// of the files inside it. Db is only a shortcut to Window->FDb and owns nothing.
struct Bench {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;
    QString Empty, Work, Folder;

    Bench()
    {
        // BareStore writes the same name as ChangedBy.
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("bench"));
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
        Empty = Dir.path() + "/db/Empty.db";
        Work = Dir.path() + "/db/Work.db";
        Folder = Dir.path() + "/occurrences";
        QDir().mkpath(Folder);
        if (!Db->New(Empty, false, false, false) || !Db->Open(Empty)) Fail("make Empty.db");
        // The ids are fixed at 1 because Import asks for taxon list 1 and dataset 1. MIN(ID) is an
        // aggregate without GROUP BY, so the SELECT yields exactly one dataset row, placed in the
        // lowest dataset group.
        Db->DBMain.Execute(QStringLiteral(
            "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
            "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
            "SELECT 1, 'Bench', MIN(ID), 1, 1 FROM DatasetGroups;"
            "INSERT INTO Taxa (TaxonListID, TaxonGroupID, ScientificName, Author, KS2SpeciesID, "
            "KS2ValidID, IsSynonym) VALUES (1, 1, 'Fagus sylvatica', 'L.', 1, 1, 0), "
            "(1, 1, 'Quercus robur', 'L.', 2, 2, 0), (1, 1, 'Calluna vulgaris', '', 3, 3, 0), "
            "(1, 1, 'Erica tetralix', '', 4, 4, 1);"));
        // FreshDatabase copies Empty.db as a plain file, so the connection has to be closed first
        // for the file to hold all the rows.
        Db->Close();
        QFile file(Folder + "/0001.csv");
        if (!file.open(QIODevice::WriteOnly)) Fail("write the occurrence file");
        // BareParse reads latitude and longitude by position, 7 and 8 counted from 0, so a column
        // added or moved here must be followed there.
        file.write("datasetID\toccurrenceID\tbasisOfRecord\tverbatimElevation\t"
                   "minimumElevationInMeters\teventDate\tcoordinateUncertaintyInMeters\t"
                   "decimalLatitude\tdecimalLongitude\tlocality\tcountryCode\tscientificName\t"
                   "lifeForm\ttaxonRank\n");
        for (qint64 i = 0; i < Lines; ++i) {
            const QString line =
                QStringLiteral("ds-%1\tocc-%2\tHUMAN_OBSERVATION\t%3\t\t2020-05-01\t%4\t%5\t%6\t"
                               "\"Heath, %7\"\tNL\t%8\themicryptophyte\tSPECIES\n")
                    .arg(i % 17)
                    .arg(i)
                    .arg(i % 300)
                    .arg(i % 3 ? QStringLiteral("30") : QString())
                    .arg(NumberText::Fixed(50 + (i % 50000) * 0.0001, 5))
                    .arg(NumberText::Fixed(4 + (i / 50000) * 0.001, 5))
                    .arg(i % 9)
                    .arg(QLatin1String(Names[i % 5]));
            file.write(line.toUtf8());
        }
    }

    [[noreturn]] static void Fail(const QString& what)
    {
        std::fprintf(stderr, "bench setup failed: %s\n", qPrintable(what));
        std::exit(1);
    }

    // Gives the caller an open database without plots or observations. The old copy is removed
    // first because QFile::copy does not overwrite an existing file; on the first call there is
    // none, so the result of the removal is not checked.
    void FreshDatabase()
    {
        if (Db->IsOpen()) Db->Close();
        QFile::remove(Work);
        if (!QFile::copy(Empty, Work) || !Db->Open(Work)) Fail("open Work.db");
    }
};

// The fixture is built on the first call and not at program start, so it sees the line count from
// the command line and an existing QCoreApplication. The benchmarks call this before their timed
// loops, which keeps the building out of the results.
Bench& TheBench()
{
    static Bench bench;
    return bench;
}

void Import(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshDatabase();
        state.ResumeTiming();
        // The benchmark library keeps its own time; this second clock gives main the plain seconds
        // for the ratio. It starts after the database copy, so copying is in neither figure.
        QElapsedTimer clock;
        clock.start();
        GbifOccurrenceImport::TSettings settings;
        settings.TaxonListID = 1;
        settings.DatasetID = 1;
        const auto result = GbifOccurrenceImport::ImportFiles(*b.Db, b.Folder, settings);
        ImportSeconds = clock.nsecsElapsed() / 1e9;
        // Lines with the unknown name and lines without an uncertainty have to be counted as
        // imported too, otherwise the run is marked as failed.
        if (result.Imported != Lines) state.SkipWithError("not every line was imported");
    }
    state.counters["lines"] = double(Lines);
}

void BareParse(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QFile file(b.Folder + "/0001.csv");
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("read");
        // Skips the column names, so that n counts occurrence lines only.
        file.readLine();
        double sum = 0;
        qint64 n = 0;
        while (!file.atEnd()) {
            QByteArray raw = file.readLine();
            // The file is written and read without text mode, so each line ends in a single
            // newline byte. Left in place, it would become part of the last value.
            raw.chop(1);
            const QStringList v = GbifOccurrenceImport::SplitCsvLine(QString::fromUtf8(raw), '\t');
            double lat = 0, lon = 0;
            NumberText::Read(v.at(7), lat);
            NumberText::Read(v.at(8), lon);
            sum += lat + lon;
            ++n;
        }
        // Without a use of the sum the compiler could drop work whose result nobody reads.
        benchmark::DoNotOptimize(sum);
        ParseSeconds = clock.nsecsElapsed() / 1e9;
        if (n != Lines) state.SkipWithError("line count");
    }
}

void BareStore(benchmark::State& state)
{
    Bench& b = TheBench();
    // Marks "no integer" in the header values below. Zero can't do that, because 0 is a real
    // elevation.
    constexpr int NoInt = std::numeric_limits<int>::max();
    for (auto _ : state) {
        state.PauseTiming();
        b.FreshDatabase();
        // Formatting the geometry texts and making the GUIDs happens while the timing is paused,
        // so the loop below measures little besides binding and inserting.
        std::vector<QString> wkts, guids;
        wkts.reserve(Lines);
        guids.reserve(Lines);
        for (qint64 i = 0; i < Lines; ++i) {
            // WKT puts x before y, so longitude comes first. The formulas are those of the
            // occurrence file and have to stay equal to them for both benchmarks to store the same
            // points.
            wkts.push_back(QStringLiteral("POINT(%1 %2)")
                               .arg(NumberText::Fixed(4 + (i / 50000) * 0.001, 8),
                                    NumberText::Fixed(50 + (i % 50000) * 0.0001, 8)));
            guids.push_back(GeneralFunctions::NewGuidText());
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        TDISQLite3Database& db = b.Db->DBMain;
        // Outside a transaction SQLite commits each INSERT separately, and the time would then
        // mostly show those commits.
        db.Execute(QStringLiteral("BEGIN"));
        auto location = db.Prepare(QStringLiteral(
            "INSERT INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, Ymax) VALUES (4326, ?, ?, ?, ?, ?)"));
        auto plot = db.Prepare(QStringLiteral(
            "INSERT INTO Plots (DatasetID, LocationID, LocationUncertainty) VALUES (1, ?, ?)"));
        auto po = db.Prepare(QStringLiteral(
            "INSERT INTO PlotObservations (PlotID, GUID, ChangedBy, CreatedWhen, ChangedWhen, "
            "Quality, Synoptic, NrOfPlotObservations, AccessRegime) VALUES (?, ?, 'bench', "
            "2460000.5, NULL, NULL, 0, NULL, 0)"));
        auto header = db.Prepare(QStringLiteral(
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
            "ValueString, ValueInteger) VALUES (?, ?, ?, ?, ?)"));
        auto species = db.Prepare(QStringLiteral(
            "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
            "CovercodeID, OriginalTaxonConcept) VALUES (?, ?, 0, 30, NULL)"));
        for (qint64 i = 0; i < Lines; ++i) {
            const double x = 4 + (i / 50000) * 0.001, y = 50 + (i % 50000) * 0.0001;
            location->Bind_Str(1, wkts[i]);
            location->Bind_Double(2, x);
            location->Bind_Double(3, x);
            location->Bind_Double(4, y);
            location->Bind_Double(5, y);
            location->StepAndReset();
            // The new row's id links location to plot, and below plot to observation. It has to be
            // read before the next INSERT on this connection replaces it.
            plot->Bind_Int64(1, db.LastInsertRowID());
            // Every third line has no uncertainty, as in the occurrence file. Both branches bind
            // the parameter, so no row can take over the value of the row before it.
            if (i % 3) plot->Bind_Int(2, 30);
            else plot->Bind_Null(2);
            plot->StepAndReset();
            po->Bind_Int64(1, db.LastInsertRowID());
            po->Bind_Str(2, guids[i]);
            po->StepAndReset();
            // Kept in a variable because each header INSERT changes the last row id, while all
            // header rows and the species row need the id of the observation.
            const qint64 obs = db.LastInsertRowID();
            const struct {
                int Field, Lookup;
                QString Text;
                int Integer;
            } values[] = {{100, 0, QStringLiteral("ds-1"), NoInt},
                          {101, 0, QStringLiteral("occ-1"), NoInt},
                          {102, 0, QStringLiteral("hemicryptophyte"), NoInt},
                          {13, 0, QString(), int(i % 300)},
                          {103, 0, QStringLiteral("Heath, 1"), NoInt},
                          {2, 266, QString(), NoInt},
                          {6, 4, QString(), NoInt}};
            // Lookup 0, an empty text and NoInt become NULL, so each entry fills a single value
            // column. For i = 300 the elevation is 0 and is stored as 0, not as NULL.
            for (const auto& v : values) {
                header->Bind_Int64(1, obs);
                header->Bind_Int(2, v.Field);
                if (v.Lookup > 0) header->Bind_Int(3, v.Lookup);
                else header->Bind_Null(3);
                if (v.Text.isEmpty()) header->Bind_Null(4);
                else header->Bind_Str(4, v.Text);
                if (v.Integer == NoInt) header->Bind_Null(5);
                else header->Bind_Int(5, v.Integer);
                header->StepAndReset();
            }
            species->Bind_Int64(1, obs);
            species->Bind_Int(2, int(i % 5) + 1);
            species->StepAndReset();
        }
        // The commit lies inside the clock, so writing the transaction out counts as part of the
        // storing.
        db.Execute(QStringLiteral("COMMIT"));
        StoreSeconds = clock.nsecsElapsed() / 1e9;
    }
}

}  // namespace

// One pass each, since a pass already handles all lines. Real time is reported because waiting for
// the disk does not show up in processor time.
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BareParse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BareStore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A first plain number is the line count; the rest goes to the benchmark library.
    if (argc > 1 && std::strspn(argv[1], "0123456789") == std::strlen(argv[1])) {
        // An argument counts as a number only if the run of digits at its start is as long as the
        // whole text: "1000000" passes with 7 of 7, while an option that starts with a dash gives
        // 0 and is left for the library.
        Lines = std::atoll(argv[1]);
        // Moves the remaining arguments one place down, so the library does not meet the number as
        // an unknown option.
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Avoids a division by zero and prints no ratio when the import was not run.
    if (ParseSeconds + StoreSeconds > 0 && ImportSeconds > 0)
        std::printf("lines %lld: import %.2f s, bare parse %.2f s + bare store %.2f s, ratio %.2f "
                    "(goal <= 2)\n",
                    Lines, ImportSeconds, ParseSeconds, StoreSeconds,
                    ImportSeconds / (ParseSeconds + StoreSeconds));
    return 0;
}
