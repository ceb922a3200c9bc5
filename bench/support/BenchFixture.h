#pragma once
// What the import and export benchmarks share: a project database made through the program's
// own creation code in a temporary folder; for imports a template database that every timed
// run starts from as a fresh copy, with the bench flora and cover scale; for exports the
// selection of plot observations and the bare read that the export is set against; and the
// main function.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/BenchWindow.h"

namespace bench {

[[noreturn]] inline void Fail(const QString& what)
{
    std::fprintf(stderr, "bench setup failed: %s\n", qPrintable(what));
    std::exit(1);
}

// The temporary folder, the bench main window and its database module.
struct TBenchDatabase {
    QTemporaryDir Dir;
    std::unique_ptr<BenchWindow> Window;
    TmodDb* Db = nullptr;

    TBenchDatabase()
    {
        Window = std::make_unique<BenchWindow>(Dir.path());
        Window->FDb = std::make_unique<TmodDb>(*Window);
        Db = Window->FDb.get();
    }

    // A new project database "db/<name>" of the folder, open when open is set; its path.
    QString NewDatabase(const QString& name, bool open)
    {
        const QString path = Dir.path() + "/db/" + name;
        if (!Db->New(path, false, false, false) || (open && !Db->Open(path))) Fail("make database");
        return path;
    }
};

// Into the open database, in one transaction: taxon list 1 "Bench flora" of taxa "Taxon
// <1000 + i>" (ids 1 to taxa), dataset 1 "Bench" on it, one plot and plot observation per
// number up to observations with its DATE, and records species records in layer 6 for each,
// with covers of the first five cover codes.
inline void AddGeneratedTable(TmodDb& db, int taxa, int observations, int records)
{
    const int date = db.GetFieldID(QStringLiteral("DATE"), 0);
    db.DBMain.Execute(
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
            .arg(taxa)
            .arg(observations)
            .arg(date)
            .arg(records));
}

// Sets the user name the bench databases record, before any of them is made.
struct TBenchUser {
    TBenchUser() { GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("bench")); }
};

// An import benchmark: the template database "db/Template.db" (made under the user name
// "bench") and the copy "db/Work.db" that each run imports into.
struct TImportBench : TBenchUser, TBenchDatabase {
    QString Template, Work;
    int Scale = 0;                   // the cover scale "BS" of AddBenchFlora
    std::map<QString, int> CodeIDs;  // its codes

    explicit TImportBench(bool open)
    {
        Template = NewDatabase(QStringLiteral("Template.db"), open);
        Work = Dir.path() + "/db/Work.db";
    }

    // Into the open template: taxon list 1 "Bench flora" of 500 taxa "Genus<i / 10>
    // species<i>" (ids 1 to 500), dataset 1 "Bench" on it, and the cover scale "BS" with the
    // given codes; then the template is closed.
    template <size_t N>
    void AddBenchFlora(const char* const (&codes)[N])
    {
        Db->DBMain.Execute(QStringLiteral(
            "INSERT INTO TaxonLists (ID, Name) VALUES (1, 'Bench flora');"
            "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
            "SELECT 1, 'Bench', MIN(ID), 1, 1 FROM DatasetGroups;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, "
            "KS2SpeciesID, KS2ValidID, IsSynonym) SELECT i, 1, 1, 'Genus' || (i / 10) || "
            "' species' || i, '', i, i, 0 FROM n"));
        TDescriptions names{"Bench scale", "", "", ""};
        Scale = int(Db->StoreLookupDataRecord(2, "BS", names, {}));
        for (const char* code : codes)
            CodeIDs[code] = int(Db->StoreCoverCodeRecord(Scale, code, 1, 0, 2, {}));
        Db->Close();
    }

    // The work database replaced by a copy of the template and opened.
    void FreshCopy()
    {
        Db->Close();
        QFile::remove(Work);
        if (!QFile::copy(Template, Work) || !Db->Open(Work)) Fail("copy database");
    }
};

// Rows of statements written to one file, each column as text, tab-separated, CR LF after
// each row: the bare read an export is set against.
class TBareWriter {
public:
    explicit TBareWriter(const QString& file) : FOut(file)
    {
        if (!FOut.open(QIODevice::WriteOnly)) std::exit(2);
    }
    void Rows(TDISQLite3Statement& st)
    {
        while (st.Step() == TDISQLite3Statement::StepRow) {
            for (int c = 0; c < st.Column_Count(); ++c) {
                if (c) FBuffer += '\t';
                FBuffer += st.Column_Str(c).toUtf8();
            }
            FBuffer += "\r\n";
            if (FBuffer.size() > (1 << 20)) Flush();
        }
    }
    // The bytes written in all.
    qint64 Finish()
    {
        Flush();
        return FBytes;
    }

private:
    void Flush()
    {
        FBytes += FOut.write(FBuffer);
        FBuffer.clear();
    }

    QFile FOut;
    QByteArray FBuffer;
    qint64 FBytes = 0;
};

// An export benchmark: one open database "db/<name>", its first plot observations selected.
struct TExportBench : TBenchDatabase {
    int Selected = 0;

    explicit TExportBench(const QString& name) { NewDatabase(name, true); }
    virtual ~TExportBench() = default;

    // Plot observations 1 to count as the selection (kept when it is that already).
    void Select(int count)
    {
        if (count == Selected) return;
        TArrayOfInt64 ids;
        for (qint64 id = 1; id <= count; ++id) ids.push_back(id);
        Db->TempAddPlotObservationIDs(ids, true);
        Selected = count;
    }

    // The bare read of the rows the export writes, into file; the bytes written.
    virtual qint64 Bare(const QString& file) = 0;
};

// The "Bare/<n>" half of an export's pair: the bare read of n selected plot observations.
inline void RunBare(benchmark::State& state, TExportBench& b)
{
    b.Select(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(b.Bare(b.Dir.path() + "/bare.csv"));
    state.counters["observations"] = static_cast<double>(state.range(0));
}

// The main function of a benchmark: the registered benchmarks run inside a core application.
inline int Main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
