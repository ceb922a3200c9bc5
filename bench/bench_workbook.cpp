// Reading a workbook of 100,000 rows by 20 columns through the workbook layer, against the
// bare work on the same bytes (pairs "<Format>/Layer" and "<Format>/Bare"; the ratio is
// Layer / Bare). XLSX bare: unzip the sheet and shared-string parts and run the XML parser
// over every token. CSV bare: read the file. "Csv/UnclosedQuote" reads the same text behind a
// quote that never closes (one field over every read chunk, refused at the end): it costs about
// what "Csv/Layer" does, as the parser goes through the text once.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <pugixml.hpp>

#include "platform/workbook/DelimitedWriter.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"

namespace {

// Times reading a large table as XLSX and CSV through the workbook layer, and the bare unzipping,
// parsing or file reading of the same files. One set of files is written to a temporary directory
// before any benchmark starts, and all benchmarks only read it. The layer runs check the number of
// cells, and the run on the broken CSV checks that reading ends in an exception, so a reader that
// stops early is reported as an error and not as a fast time.
constexpr int Rows = 100000;
constexpr int Cols = 20;

struct Files {
    // Removes the directory with all three files when the static object is destroyed, at the end
    // of the program.
    QTemporaryDir Dir;
    QString Xlsx;
    QString Csv;
    QString Unclosed;
    Files()
    {
        // Columns as in a header-data table: ids, names, numbers, dates and codes.
        workbook::Workbook book;
        workbook::Sheet& s = book.AddSheet("Data");
        for (int c = 0; c < Cols; ++c) s.SetText(0, c, QStringLiteral("Field %1").arg(c));
        // Row 0 holds the field names, so the data starts at row 1 and the sheet has Rows + 1
        // rows.
        for (int r = 1; r <= Rows; ++r) {
            for (int c = 0; c < Cols; ++c) {
                // The five kinds repeat over the columns, four columns each. Numbers in kind 0 are
                // unique within a column, while the texts recur: 977 names per column in kind 1
                // and 31 codes in the last kind.
                switch (c % 5) {
                    case 0:
                        s.SetNumber(r, c, r * 10 + c);
                        break;
                    case 1:
                        s.SetText(r, c, QStringLiteral("Taxon %1 subsp. %2").arg(r % 977).arg(c));
                        break;
                    case 2:
                        // Eighths are exact in binary and need at most three decimals: row 1001
                        // gives 1 / 8 = 0.125.
                        s.SetNumber(r, c, (r % 1000) / 8.0);
                        break;
                    case 3:
                        s.SetDateTime(r, c, 40000 + r % 5000);
                        break;
                    default:
                        s.SetText(r, c, QStringLiteral("C%1").arg(r % 31));
                        break;
                }
            }
        }
        Xlsx = Dir.filePath("bench.xlsx");
        Csv = Dir.filePath("bench.csv");
        // Both calls save the same book; only the file name tells the formats apart.
        book.Save(Xlsx);
        book.Save(Csv);
        Unclosed = Dir.filePath("unclosed.csv");
        QFile in(Csv);
        QFile out(Unclosed);
        // None of the values contains a quote that could close the added one. The file is flushed
        // when out is destroyed at the end of the constructor.
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write("\"" + in.readAll());
    }
};

Files& Data()
{
    static Files files;
    return files;
}

void ReadThroughLayer(benchmark::State& state, const QString& file)
{
    for (auto _ : state) {
        auto reader = workbook::OpenReader(file);
        reader->OpenSheet(0);
        int row = 0;
        qint64 cells = 0;
        std::vector<workbook::Cell> values;
        while (reader->NextRow(row, values)) cells += static_cast<qint64>(values.size());
        // The header row counts too: 100,001 rows of 20 cells make 2,000,020.
        if (cells != qint64(Rows + 1) * Cols) state.SkipWithError("wrong cell count");
        benchmark::DoNotOptimize(cells);
    }
}

// Returns the whole unpacked part, or an empty array if the archive has no part of that name.
QByteArray Unzip(zip_t* zip, const char* name)
{
    zip_file_t* f = zip_fopen(zip, name, 0);
    QByteArray data;
    if (!f) return data;
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    zip_int64_t n;
    while ((n = zip_fread(f, chunk.data(), chunk.size())) > 0) data.append(chunk.constData(), n);
    zip_fclose(f);
    return data;
}

void BM_Xlsx_Layer(benchmark::State& state)
{
    ReadThroughLayer(state, Data().Xlsx);
}

void BM_Xlsx_Bare(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(Data().Xlsx);
    qint64 sheetBytes = 0;
    for (auto _ : state) {
        int error = 0;
        zip_t* zip = zip_open(path.constData(), ZIP_RDONLY, &error);
        const QByteArray strings = Unzip(zip, "xl/sharedStrings.xml");
        pugi::xml_document doc;
        // The shared strings are parsed into a document tree, unlike the sheet, which is read as a
        // stream.
        if (!strings.isEmpty()) doc.load_buffer(strings.constData(), strings.size());
        // The sheet decompressed in chunks that the parser tokenises as they come.
        zip_file_t* f = zip_fopen(zip, "xl/worksheets/sheet1.xml", 0);
        QXmlStreamReader xml;
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        qint64 tokens = 0;
        // Reset in each run, so the counter gives the size of one sheet and not a sum over the
        // runs.
        sheetBytes = 0;
        zip_int64_t n;
        while ((n = zip_fread(f, chunk.data(), chunk.size())) > 0) {
            sheetBytes += n;
            // Only the n bytes just read are passed on, as the last chunk can be shorter than the
            // buffer. At the end of the data so far readNext gives Invalid, which ends the inner
            // loop; QXmlStreamReader carries on once more data is added.
            xml.addData(QByteArray(chunk.constData(), n));
            while (xml.readNext() != QXmlStreamReader::Invalid) ++tokens;
        }
        zip_fclose(f);
        // Closes the archive without writing anything back, after the part read from it has been
        // closed.
        zip_discard(zip);
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["SheetMB"] = static_cast<double>(sheetBytes) / 1e6;
}

void BM_Csv_Layer(benchmark::State& state)
{
    ReadThroughLayer(state, Data().Csv);
}

void BM_Csv_UnclosedQuote(benchmark::State& state)
{
    for (auto _ : state) {
        bool refused = false;
        try {
            auto reader = workbook::OpenReader(Data().Unclosed);
            reader->OpenSheet(0);
            int row = 0;
            std::vector<workbook::Cell> values;
            // The rows are thrown away; the loop only drives the reader to the point where it
            // refuses the text.
            while (reader->NextRow(row, values)) {
            }
        } catch (const std::exception&) {
            refused = true;
        }
        if (!refused) state.SkipWithError("the unclosed quote was not refused");
    }
}

void BM_Csv_Bare(benchmark::State& state)
{
    for (auto _ : state) {
        QFile f(Data().Csv);
        f.open(QIODevice::ReadOnly);
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        qint64 total = 0;
        qint64 n;
        while ((n = f.read(chunk.data(), chunk.size())) > 0) total += n;
        benchmark::DoNotOptimize(total);
        // Set within the loop because total is local to a run; each run stores the same value
        // again.
        state.counters["FileMB"] = static_cast<double>(total) / 1e6;
    }
}

}  // namespace

BENCHMARK(BM_Xlsx_Layer)->Name("Xlsx/Layer")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xlsx_Bare)->Name("Xlsx/Bare")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Csv_Layer)->Name("Csv/Layer")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Csv_UnclosedQuote)
    ->Name("Csv/UnclosedQuote")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Csv_Bare)->Name("Csv/Bare")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Writes the files before anything is timed. Csv/UnclosedQuote and Csv/Bare first call Data()
    // inside their timed loops, so without this line a run of one of them alone would include the
    // writing.
    Data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
