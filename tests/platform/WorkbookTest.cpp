/*
 * Checks reading and writing of workbooks and delimited text by saving files, loading them again
 * and comparing the displayed text, type and number of cells. Files that the writer itself would
 * not produce are built from zip parts by hand, by openpyxl or taken from the test data, so that
 * reader and writer are not only tested against each other. The parts from HandBuiltParts are the
 * base for several tests, which replace one sheet's XML and zip them anew. Expected failures go
 * through ErrorOf, which turns the exception into its message.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <clocale>
#include <limits>
#include <string>

#include "core/ConstantsAndTypes.h"
#include "platform/TimeZoneScope.h"
#include "platform/workbook/DelimitedWriter.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookError.h"
#include "support/TempFolder.h"

using testsupport::TempFolder;
using workbook::Cell;
using workbook::CellType;
using workbook::Sheet;
using workbook::Workbook;
using workbook::WorkbookError;

namespace {

// Texts compared as std::string, so that failures print them readably.
std::string S(const QString& text)
{
    return text.toStdString();
}
std::string S(const char* text)
{
    return text;
}
std::vector<std::string> S(const QStringList& texts)
{
    std::vector<std::string> out;
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}
// Keeps the row index beside the texts, so a failure also shows which row was misplaced.
std::vector<std::pair<int, std::vector<std::string>>> S(const QList<QPair<int, QStringList>>& rows)
{
    std::vector<std::pair<int, std::vector<std::string>>> out;
    for (const auto& [row, texts] : rows) out.emplace_back(row, S(texts));
    return out;
}

const QString Carex = QString::fromUtf8("Carex \xc3\xa9l\xc3\xa9gans");
const QString Zurich = QString::fromUtf8("Z\xc3\xbcrich");

// Gives one text per cell the row holds: a gap before a filled cell shows as an empty text, while
// cells after the last one are not there at all.
QStringList RowTexts(const Sheet& sheet, int row)
{
    QStringList texts;
    for (const Cell& c : sheet.Row(row)) texts << c.Display();
    return texts;
}

// The message of the WorkbookError that the call throws; empty when it throws none.
template <typename F>
QString ErrorOf(F&& call)
{
    // Only WorkbookError is caught. An exception of another type passes through and fails the
    // calling test.
    try {
        call();
    } catch (const WorkbookError& e) {
        return e.Message();
    }
    return {};
}

// A zip archive with the given entries, written with libzip.
void WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    // A failed ASSERT in here ends this function only, not the test that called it.
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    QList<QByteArray> keep;  // libzip reads the buffers when the archive is closed
    for (const auto& [name, content] : entries) {
        // When the list grows, the QByteArray objects move but the bytes they point to do not, so
        // the pointers already handed to libzip stay valid.
        keep << content;
        zip_source_t* src = zip_source_buffer(zip, keep.last().constData(),
                                              static_cast<zip_uint64_t>(keep.last().size()), 0);
        ASSERT_GE(zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    // libzip writes the archive only now, so an error in the data or the path can still show up
    // here.
    ASSERT_EQ(zip_close(zip), 0);
}

// Includes hidden files, so that a temporary file left beside the target is noticed.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const QByteArray MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray RelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const QByteArray DocRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts of a minimal workbook as another program writes it: shared strings with runs
// and phonetic guides, inline strings, cached formula results, custom and built-in date
// formats, cells without references, a namespace prefix, an absolute relationship target
// and sheets listed in another order than their part names.
QList<QPair<QString, QByteArray>> HandBuiltParts()
{
    // The first sheet listed points to sheet2.xml and the second to sheet1.xml, so a test that
    // replaces sheet1.xml reads the result from SheetAt(1). A cell's s attribute is a position in
    // cellXfs, not a format number: 1 is the custom date, 2 the built-in date 14, 3 the time, 4 a
    // plain number format, 5 the built-in date and time 22. Position 6 has dd only inside quotes,
    // so it is a number format and not a date.
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + RelNs + "\"><Relationship Id=\"rId1\" Type=\"" +
                            DocRel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + MainNs + "\" xmlns:r=\"" + DocRel +
                                "\"><sheets><sheet name=\"Opnamen\" sheetId=\"1\" r:id=\"rId2\"/>"
                                "<sheet name=\"Leeg &amp; vol\" sheetId=\"2\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + RelNs + "\"><Relationship Id=\"rId1\" Type=\"" + DocRel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             DocRel +
             "/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"" +
             DocRel +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId4\" Type=\"" +
             DocRel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + MainNs +
                                     "\"><si><t>Soort</t></si>"
                                     "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Carex "
                                     "</t></r><r><t>\xc3\xa9l\xc3\xa9gans</t>"
                                     "</r><rPh sb=\"0\" eb=\"1\"><t>PH</t></rPh></si>"
                                     "<si><t xml:space=\"preserve\">  two blanks</t></si>"
                                     "<si><t>line_x000D_\nbreak</t></si></sst>"},
        {"xl/styles.xml",
         "<styleSheet xmlns=\"" + MainNs +
             "\"><numFmts count=\"3\">"
             "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
             "<numFmt numFmtId=\"165\" formatCode=\"[$-409]h:mm:ss\\ AM/PM;@\"/>"
             "<numFmt numFmtId=\"166\" formatCode=\"&quot;dd&quot;0.0\"/></numFmts>"
             "<cellXfs count=\"7\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/>"
             "<xf numFmtId=\"165\"/><xf numFmtId=\"2\"/><xf numFmtId=\"22\"/><xf numFmtId=\"166\"/>"
             "</cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + MainNs +
                                         "\"><dimension ref=\"A1\"/><cols><col min=\"1\" max=\"1\" "
                                         "width=\"10\"/></cols><sheetData/></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         "<x:worksheet xmlns:x=\"" + MainNs +
             "\"><x:sheetData>"
             "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\">"
             "<x:is><x:t>Bedekking \xe2\x9c\x93</x:t></x:is></x:c><x:c r=\"D1\" "
             "t=\"s\"><x:v>2</x:v>"
             "</x:c></x:row>"
             "<x:row r=\"2\"><x:c r=\"A2\" t=\"s\"><x:v>1</x:v></x:c><x:c r=\"B2\"><x:v>1.0</x:v>"
             "</x:c><x:c r=\"C2\" s=\"4\"><x:v>1</x:v></x:c><x:c "
             "r=\"D2\"><x:f>B2*2</x:f><x:v>2</x:v>"
             "</x:c><x:c r=\"E2\" t=\"str\"><x:f>A2&amp;\"!\"</x:f><x:v>Carex "
             "\xc3\xa9l\xc3\xa9gans!"
             "</x:v></x:c></x:row>"
             "<x:row r=\"4\"><x:c r=\"A4\" s=\"1\"><x:v>45366</x:v></x:c><x:c r=\"B4\" s=\"2\">"
             "<x:v>45366.5</x:v></x:c><x:c r=\"C4\" s=\"3\"><x:v>0.75</x:v></x:c><x:c r=\"D4\" "
             "s=\"5\"><x:v>45366.25</x:v></x:c><x:c r=\"E4\" s=\"6\"><x:v>3.5</x:v></x:c></x:row>"
             "<x:row><x:c t=\"b\"><x:v>1</x:v></x:c><x:c t=\"b\"><x:v>0</x:v></x:c><x:c t=\"e\">"
             "<x:v>#DIV/0!</x:v></x:c><x:c s=\"1\"/><x:c><x:f>NOW()</x:f></x:c><x:c t=\"s\">"
             "<x:v>3</x:v></x:c></x:row>"
             "<x:row r=\"6\"><x:c r=\"A6\" s=\"1\"/></x:row>"
             "<x:row r=\"7\"><x:c r=\"B7\"><x:v>1E-3</x:v></x:c><x:c r=\"C7\"><x:v>-0</x:v></x:c>"
             "<x:c r=\"D7\"><x:v>123456789012</x:v></x:c><x:c r=\"E7\"><x:v>0.1</x:v></x:c></x:row>"
             "</x:sheetData></x:worksheet>"},
    };
}

// The /usr/bin/python3 of the system, which has openpyxl.
const QString Python = QStringLiteral("/usr/bin/python3");

}  // namespace

TEST(Workbook, XlsxRoundTripKeepsTextsNumbersDatesAndSheets)
{
    TempFolder tmp;
    const TDateTime day = DateTimeFromQDate(QDate(2024, 3, 15));
    Workbook book;
    Sheet& first = book.AddSheet(QString::fromUtf8("Relev\xc3\xa9s"));
    first.SetText(0, 0, QStringLiteral("Soort"));
    first.SetText(0, 2, QStringLiteral("Datum"));
    first.SetText(1, 0, Carex);
    first.SetNumber(1, 1, 1);
    first.SetDateTime(1, 2, day);
    first.SetText(3, 0, Zurich + QString::fromUtf8(" \xe2\x9c\x93 \xf0\x9f\x8c\xbf"));
    first.SetNumber(3, 1, 0.25);
    // 13:45 is 13.75 hours, and 13.75 / 24 gives this fraction of a day.
    first.SetDateTime(3, 2, day + 0.5729166666666666);  // 13:45:00
    first.SetBoolean(3, 3, true);
    first.SetNumber(3, 4, -1e20);
    Sheet& second = book.AddSheet(QStringLiteral("Tweede"));
    second.SetNumber(2, 5, 123456789);

    const QString file = tmp.File("out.xlsx");
    book.Save(file);
    // The target is the only file, so nothing temporary is left after a good save.
    EXPECT_EQ(S(FilesIn(tmp.Path())), S(QStringList{"out.xlsx"}));

    const Workbook back = Workbook::Load(file);
    ASSERT_EQ(back.SheetCount(), 2);
    const Sheet& a = back.SheetAt(0);
    EXPECT_EQ(S(a.Name()), S(QString::fromUtf8("Relev\xc3\xa9s")));
    // Counts up to the last filled row, so the untouched row 2 is included and comes back empty.
    EXPECT_EQ(a.RowCount(), 4);
    EXPECT_EQ(S(RowTexts(a, 0)), S((QStringList{"Soort", "", "Datum"})));
    EXPECT_EQ(S(RowTexts(a, 1)), S((QStringList{Carex, "1", "2024-03-15"})));
    EXPECT_TRUE(a.Row(2).empty());
    EXPECT_EQ(S(RowTexts(a, 3)),
              S((QStringList{Zurich + QString::fromUtf8(" \xe2\x9c\x93 \xf0\x9f\x8c\xbf"), "0.25",
                             "2024-03-15 13:45:00", "TRUE", "-1E+20"})));
    EXPECT_EQ(a.At(1, 1).Type(), CellType::Number);
    EXPECT_EQ(a.At(1, 2).Type(), CellType::DateTime);
    // The display shows the day only because the time part is zero; row 3 has a time and shows it.
    EXPECT_DOUBLE_EQ(a.At(1, 2).Number(), day);
    EXPECT_EQ(a.At(3, 3).Type(), CellType::Boolean);
    EXPECT_TRUE(a.At(0, 1).IsEmpty());
    // A position outside the sheet gives an empty cell rather than an error.
    EXPECT_TRUE(a.At(99, 99).IsEmpty());
    const Sheet& b = back.SheetAt(1);
    EXPECT_EQ(S(b.Name()), S("Tweede"));
    EXPECT_EQ(S(b.Text(2, 5)), S("123456789"));
    // Sheet names are found without regard to case.
    EXPECT_EQ(back.IndexOfSheet("TWEEDE"), 1);
}

TEST(Workbook, ReaderStreamsRowsWithTheirIndexes)
{
    TempFolder tmp;
    Workbook book;
    Sheet& s = book.AddSheet("S");
    s.SetText(0, 0, "a");
    s.SetText(4, 2, "c");
    book.Save(tmp.File("r.xlsx"));

    auto reader = workbook::OpenReader(tmp.File("r.xlsx"));
    ASSERT_EQ(S(reader->SheetNames()), S(QStringList{"S"}));
    reader->OpenSheet(0);
    int row = -1;
    std::vector<Cell> cells;
    ASSERT_TRUE(reader->NextRow(row, cells));
    EXPECT_EQ(row, 0);
    // Rows without cells are not reported, so the index jumps from 0 to 4. A caller has to use the
    // index and not count the calls.
    ASSERT_TRUE(reader->NextRow(row, cells));
    EXPECT_EQ(row, 4);
    // The row is filled up from column A, so the lone text in column C arrives at position 2
    // behind two empty cells.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[0].IsEmpty());
    EXPECT_EQ(S(cells[2].Display()), S("c"));
    EXPECT_FALSE(reader->NextRow(row, cells));
    // Sheets are numbered from 0 in the call but from 1 in the message.
    EXPECT_EQ(S(ErrorOf([&] { reader->OpenSheet(1); })),
              S(QStringLiteral("Workbook \"%1\" has no sheet 2").arg(tmp.File("r.xlsx"))));
}

TEST(Workbook, ReadsAWorkbookBuiltByHand)
{
    TempFolder tmp;
    const QString file = tmp.File("hand.xlsx");
    WriteZip(file, HandBuiltParts());
    const Workbook book = Workbook::Load(file);
    ASSERT_EQ(book.SheetCount(), 2);
    EXPECT_EQ(S(book.SheetAt(1).Name()), S("Leeg & vol"));
    // The sheet declares a dimension of A1 and a column width but holds no rows; only real cells
    // count.
    EXPECT_EQ(book.SheetAt(1).RowCount(), 0);
    const Sheet& s = book.SheetAt(0);
    EXPECT_EQ(S(s.Name()), S("Opnamen"));
    // C1 is absent from the XML and still takes its place as an empty text. The leading blanks of
    // the last text must survive.
    EXPECT_EQ(
        S(RowTexts(s, 0)),
        S((QStringList{"Soort", QString::fromUtf8("Bedekking \xe2\x9c\x93"), "", "  two blanks"})));
    // The two runs of the first text are joined and its phonetic guide "PH" is left out. The
    // stored 1.0 shows as 1, also under the two-decimal format in C2. Formula cells give the
    // result saved with them.
    EXPECT_EQ(S(RowTexts(s, 1)), S((QStringList{Carex, "1", "1", "2", Carex + "!"})));
    // 45366 is 2024-03-15. The 45366.5 in B4 has a date-only format, so its display drops the half
    // day, while the number checked below keeps it. 0.75 of a day is 18:00, and .25 is 06:00.
    EXPECT_EQ(
        S(RowTexts(s, 3)),
        S((QStringList{"2024-03-15", "2024-03-15", "18:00:00", "2024-03-15 06:00:00", "3.5"})));
    EXPECT_EQ(s.At(3, 0).Type(), CellType::DateTime);
    EXPECT_DOUBLE_EQ(s.At(3, 1).Number(), 45366.5);
    EXPECT_EQ(s.At(3, 4).Type(), CellType::Number);
    // This row has no number and its cells have no references, so they are placed after the ones
    // before them: row index 4, columns from A on. A date cell without a value and a formula
    // without a saved result both read as empty, and _x000D_ becomes a carriage return.
    EXPECT_EQ(S(RowTexts(s, 4)),
              S((QStringList{"TRUE", "FALSE", "#DIV/0!", "", "", "line\r\nbreak"})));
    EXPECT_EQ(s.At(4, 2).Type(), CellType::Error);
    // The row's only cell has a style but no value, so the row counts as empty.
    EXPECT_TRUE(s.Row(5).empty());
    // Negative zero is shown without its sign.
    EXPECT_EQ(S(RowTexts(s, 6)), S((QStringList{"", "0.001", "0", "123456789012", "0.1"})));
    EXPECT_EQ(s.RowCount(), 7);
}

TEST(Workbook, ReadsAWorkbookWrittenByOpenpyxl)
{
    TempFolder tmp;
    const QString file = tmp.File("py.xlsx");
    const char* script = R"(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Opnamen"
ws["A1"] = "Soort"; ws["B1"] = "Bedekking"; ws["C1"] = "Datum"
ws["A2"] = "Carex \u00e9l\u00e9gans"; ws["B2"] = 1; ws["C2"] = datetime.date(2024, 3, 15)
ws["A3"] = "Z\u00fcrich"; ws["B3"] = 0.25; ws["C3"] = datetime.datetime(2024, 3, 15, 13, 45, 30)
ws["D3"] = True
ws["A5"] = "na leeg"
ws2 = wb.create_sheet("Tweede")
ws2["C2"] = -7.5
wb.save(sys.argv[1])
)";
    QProcess py;
    py.start(Python, {"-c", script, file});
    ASSERT_TRUE(py.waitForFinished(20000));
    // The script's error output explains a failure, for example a missing openpyxl.
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

    const Workbook book = Workbook::Load(file);
    ASSERT_EQ(book.SheetCount(), 2);
    const Sheet& s = book.SheetAt(0);
    EXPECT_EQ(S(s.Name()), S("Opnamen"));
    EXPECT_EQ(S(RowTexts(s, 0)), S((QStringList{"Soort", "Bedekking", "Datum"})));
    EXPECT_EQ(S(RowTexts(s, 1)), S((QStringList{Carex, "1", "2024-03-15"})));
    EXPECT_EQ(S(RowTexts(s, 2)), S((QStringList{Zurich, "0.25", "2024-03-15 13:45:30", "TRUE"})));
    // Nothing was written to row 4 of the sheet, and the row after it still comes back at index 4.
    EXPECT_TRUE(s.Row(3).empty());
    EXPECT_EQ(S(RowTexts(s, 4)), S(QStringList{"na leeg"}));
    EXPECT_EQ(S(book.SheetAt(1).Name()), S("Tweede"));
    EXPECT_EQ(S(book.SheetAt(1).Text(1, 2)), S("-7.5"));
}

TEST(Workbook, ReadsXlsThroughFreexl)
{
    // The macro is a string literal, joined with the file name at compile time.
    const Workbook book = Workbook::Load(QStringLiteral(RR_TEST_DATA_DIR "/workbook.xls"));
    ASSERT_EQ(book.SheetCount(), 2);
    const Sheet& s = book.SheetAt(0);
    EXPECT_EQ(S(s.Name()), S(QString::fromUtf8("Relev\xc3\xa9s")));
    EXPECT_EQ(S(RowTexts(s, 0)), S((QStringList{"Taxon", "Cover", "Date"})));
    EXPECT_EQ(S(RowTexts(s, 1)), S((QStringList{Carex, "5", "2024-03-15"})));
    EXPECT_EQ(s.At(1, 2).Type(), CellType::DateTime);
    // The date comes out as the same day number that the .xlsx tests use for 2024-03-15.
    EXPECT_DOUBLE_EQ(s.At(1, 2).Number(), 45366);
    EXPECT_TRUE(s.Row(2).empty());
    EXPECT_EQ(S(RowTexts(s, 3)), S((QStringList{Zurich, "0.25"})));
    EXPECT_EQ(S(book.SheetAt(1).Name()), S("Second"));
    // Only D1 is filled, so A1 to C1 are given as empty cells before it.
    EXPECT_EQ(S(RowTexts(book.SheetAt(1), 0)), S((QStringList{"", "", "", "D1"})));
}

// Damaged and hostile files: each gives a message naming the file and the fault.
TEST(Workbook, BadFilesGiveAClearError)
{
    TempFolder tmp;
    // A valid workbook to damage.
    Workbook book;
    Sheet& s = book.AddSheet("S");
    for (int r = 0; r < 300; ++r) s.SetText(r, 0, QStringLiteral("row %1 of the sheet").arg(r));
    const QString good = tmp.File("good.xlsx");
    book.Save(good);
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // A zip archive has its directory at the end, so the first half alone is no longer recognised
    // as an archive.
    tmp.WriteFile("truncated.xlsx", bytes.left(bytes.size() / 2));
    tmp.WriteFile("text.xlsx", "just some text");
    tmp.WriteFile("text.xls", "just some text");

    auto parts = HandBuiltParts();
    parts << QPair<QString, QByteArray>{"../evil.txt", "x"};
    WriteZip(tmp.File("traversal.xlsx"), parts);
    parts = HandBuiltParts();
    parts.removeIf([](const auto& p) { return p.first == "xl/workbook.xml"; });
    WriteZip(tmp.File("noworkbook.xlsx"), parts);
    parts = HandBuiltParts();
    for (auto& p : parts)
        if (p.first == "xl/worksheets/sheet2.xml")
            p.second =
                "<worksheet><sheetData>\n<row r=\"1\"><c><v>1</v></row></sheetData></worksheet>";
    WriteZip(tmp.File("badxml.xlsx"), parts);
    // Works on the parts left from the case before; the same sheet is replaced again, so the
    // earlier fault is gone. Here the text just ends with two elements open.
    for (auto& p : parts)
        if (p.first == "xl/worksheets/sheet2.xml")
            p.second = "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row>";
    WriteZip(tmp.File("cutxml.xlsx"), parts);

    // The two missing files are never written. The .xls cases go through another reader, hence
    // their different wording for the same kinds of fault.
    const struct {
        const char* File;
        QString Reason;
    } cases[] = {
        {"truncated.xlsx", "Not a zip archive"},
        {"text.xlsx", "Not a zip archive"},
        {"missing.xlsx", "No such file"},
        {"traversal.xlsx", "unsafe entry name \"../evil.txt\""},
        {"noworkbook.xlsx", "part \"xl/workbook.xml\" is missing"},
        {"badxml.xlsx", "xl/worksheets/sheet2.xml, line 2: Opening and ending tag mismatch."},
        {"cutxml.xlsx", "xl/worksheets/sheet2.xml, line 1: Premature end of document."},
        {"text.xls", "not an XLS workbook"},
        {"missing.xls", "the file does not exist or cannot be read"},
    };
    for (const auto& c : cases) {
        const QString file = tmp.File(c.File);
        EXPECT_EQ(S(ErrorOf([&] { Workbook::Load(file); })),
                  S(QStringLiteral("Cannot read workbook \"%1\": %2").arg(file, c.Reason)))
            << c.File;
    }

    // Compressed sheet data damaged in the middle: the inflater or the checksum notices.
    QByteArray damaged = bytes;
    // The entry name first occurs in the header before the sheet's data, since the archive's
    // directory comes last. 200 bytes on lies within the compressed rows, of which the 300 texts
    // give enough.
    const qsizetype at = damaged.indexOf("xl/worksheets/sheet1.xml") + 200;
    // XOR with a value other than zero changes each of the 40 bytes for certain.
    for (qsizetype i = at; i < at + 40; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    tmp.WriteFile("damaged.xlsx", damaged);
    const QString message = ErrorOf([&] { Workbook::Load(tmp.File("damaged.xlsx")); });
    // Only the start is compared, because the rest depends on which check notices the damage
    // first.
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Cannot read workbook \"%1\": xl/worksheets/sheet1.xml: ")
                               .arg(tmp.File("damaged.xlsx"))))
        << message.toStdString();
}

TEST(Workbook, FailedWritesLeaveNoFile)
{
    TempFolder tmp;
    Workbook book;
    // A slash is not allowed in a sheet name. The message has to name the sheet as well as the
    // file.
    book.AddSheet("a/b").SetText(0, 0, "x");
    const QString file = tmp.File("bad.xlsx");
    EXPECT_EQ(S(ErrorOf([&] { book.Save(file); })),
              S(QStringLiteral("Cannot write workbook \"%1\": sheet \"a/b\": Worksheet name cannot "
                               "contain invalid characters: "
                               "'[ ] : * ? / \\'")
                    .arg(file)));

    // An existing file stays as it was when the new content cannot be written.
    tmp.WriteFile("keep.xlsx", "old");
    Workbook tooLong;
    // A workbook cell holds at most 32,767 characters, so 40,000 cannot be written. The message
    // gives the place as A1, not as zero-based numbers.
    tooLong.AddSheet("S").SetText(0, 0, QString(40000, QLatin1Char('x')));
    EXPECT_TRUE(
        ErrorOf([&] { tooLong.Save(tmp.File("keep.xlsx")); })
            .startsWith(QStringLiteral("Cannot write workbook \"%1\": cell A1 of sheet \"S\"")
                            .arg(tmp.File("keep.xlsx"))));
    EXPECT_EQ(tmp.ReadFile("keep.xlsx"), "old");
    // Neither the refused bad.xlsx nor a temporary file is left; the folder holds just the old
    // file.
    EXPECT_EQ(S(FilesIn(tmp.Path())), S(QStringList{"keep.xlsx"}));

    const QString xls = tmp.File("out.xls");
    // The format is refused by the extension, so the message is not about the overlong text in
    // this workbook.
    EXPECT_EQ(
        S(ErrorOf([&] { tooLong.Save(xls); })),
        S(QStringLiteral("Cannot write workbook \"%1\": the format \"xls\" cannot be written; "
                         "use .xlsx or .csv")
              .arg(xls)));
    // Delimited text has no such limit on a field's length; this save fails because the folder
    // does not exist.
    const QString nowhere = tmp.File("no/such/folder/out.csv");
    EXPECT_TRUE(ErrorOf([&] {
                    tooLong.Save(nowhere);
                }).startsWith(QStringLiteral("Cannot write \"%1\": ").arg(nowhere)));
    EXPECT_EQ(S(FilesIn(tmp.Path())), S(QStringList{"keep.xlsx"}));
}

TEST(Workbook, WritesDelimitedTextQuotedWhereNeeded)
{
    TempFolder tmp;
    Workbook book;
    Sheet& s = book.AddSheet("S");
    s.SetText(0, 0, "plain");
    s.SetText(0, 1, "a;b");
    s.SetText(0, 2, "say \"hi\"");
    s.SetText(0, 3, "two\nlines");
    s.SetNumber(1, 0, 1);
    s.SetNumber(1, 1, 0.5);
    s.SetDateTime(1, 2, DateTimeFromQDate(QDate(2024, 3, 15)));
    s.SetBoolean(1, 3, false);
    s.SetText(2, 1, Zurich);
    const QString file = tmp.File("out.txt");
    book.Save(file, ";,");  // the first character of the delimiter counts
    // Only fields with the delimiter, a quote or a line break are quoted, and quotes inside are
    // doubled. Rows are not filled up to equal length: the last one has an empty first field and
    // ends after the second. Numbers keep the decimal point.
    EXPECT_EQ(tmp.ReadFile("out.txt"),
              QByteArray("\xEF\xBB\xBFplain;\"a;b\";\"say \"\"hi\"\"\";\"two\nlines\"\r\n"
                         "1;0.5;2024-03-15;FALSE\r\n;Z\xc3\xbcrich\r\n"));

    workbook::ReadOptions options;
    options.Delimiter = QLatin1Char(';');
    const Workbook back = Workbook::Load(file, options);
    EXPECT_EQ(S(RowTexts(back.SheetAt(0), 0)),
              S((QStringList{"plain", "a;b", "say \"hi\"", "two\nlines"})));
    EXPECT_EQ(S(RowTexts(back.SheetAt(0), 2)), S((QStringList{"", Zurich})));
    // A text file holds no sheet name, so the sheet is named after the file without its extension.
    EXPECT_EQ(S(back.SheetAt(0).Name()), S("out"));

    // By extension: ".csv" comma-separated, ".txt" tab-separated; Windows-1252 on request.
    book.Save(tmp.File("out.csv"));
    // With a comma as delimiter, the semicolon in "a;b" is ordinary text and needs no quotes.
    EXPECT_TRUE(tmp.ReadFile("out.csv").startsWith("\xEF\xBB\xBFplain,a;b,"));
    book.Save(tmp.File("tab.txt"));
    EXPECT_TRUE(tmp.ReadFile("tab.txt").startsWith("\xEF\xBB\xBFplain\ta;b\t"));
    workbook::DelimitedOptions ansi;
    ansi.Encoding = workbook::TextEncoding::Windows1252;
    ansi.WriteByteOrderMark = false;
    Sheet euro("E");
    euro.SetText(0, 0, QString::fromUtf8("\xe2\x82\xac Z\xc3\xbcrich \xe2\x9c\x93"));
    workbook::WriteDelimited(euro, tmp.File("ansi.csv"), ansi);
    // The euro sign and the u with umlaut are one byte each in Windows-1252, 0x80 and 0xFC. The
    // check mark has no place in it and becomes a question mark. No byte order mark comes first.
    EXPECT_EQ(tmp.ReadFile("ansi.csv"), QByteArray("\x80 Z\xfcrich ?\r\n"));
}

// One text with the rows it should give. Rows pairs each expected row with its index, so skipped
// rows show as a jump in the numbers. Name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct CsvCase {
    const char* Name;
    QByteArray Bytes;
    char Delimiter;
    QList<QPair<int, QStringList>> Rows;
};

class CsvReading : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReading, GivesTheRowsOfTheText)
{
    const CsvCase& c = GetParam();
    TempFolder tmp;
    tmp.WriteFile("in.csv", c.Bytes);
    workbook::ReadOptions options;
    options.Delimiter = QLatin1Char(c.Delimiter);
    auto reader = workbook::OpenReader(tmp.File("in.csv"), options);
    reader->OpenSheet(0);
    QList<QPair<int, QStringList>> rows;
    int row = 0;
    std::vector<Cell> cells;
    // Rows are gathered just as the reader reports them, without filling gaps, so that the indexes
    // are tested too.
    while (reader->NextRow(row, cells)) {
        QStringList texts;
        for (const Cell& cell : cells) texts << cell.Display();
        rows << QPair<int, QStringList>{row, texts};
    }
    EXPECT_EQ(S(rows), S(c.Rows));
}

// In EmptyFieldsAndLines the blank line and the line with only a comma are not reported but still
// counted, so "d" has index 3. In LineBreakInQuotes the index counts rows and not lines: "next" is
// 1 although it stands on the third line. The UTF-16 bytes need an explicit length, as they
// contain zeros. The Windows1252 bytes have no mark and are not valid UTF-8, so they have to be
// read as Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReading,
    ::testing::Values(
        CsvCase{"Plain", "a,b,c\r\n1,2,3\r\n", ',', {{0, {"a", "b", "c"}}, {1, {"1", "2", "3"}}}},
        CsvCase{"NoFinalLineEnd", "a,b\n1", ',', {{0, {"a", "b"}}, {1, {"1"}}}},
        CsvCase{"QuotedDelimiter", "\"a,b\",c\n", ',', {{0, {"a,b", "c"}}}},
        CsvCase{"DoubledQuotes", "\"say \"\"hi\"\"\",x\n", ',', {{0, {"say \"hi\"", "x"}}}},
        CsvCase{"LineBreakInQuotes",
                "\"one\r\ntwo\",x\r\nnext\r\n",
                ',',
                {{0, {"one\r\ntwo", "x"}}, {1, {"next"}}}},
        CsvCase{"CarriageReturnsOnly", "a\rb\r", ',', {{0, {"a"}}, {1, {"b"}}}},
        CsvCase{"EmptyFieldsAndLines", "a,,c\n\n,\nd\n", ',', {{0, {"a", "", "c"}}, {3, {"d"}}}},
        CsvCase{"QuoteInsideUnquoted", "5\" pot,x\n", ',', {{0, {"5\" pot", "x"}}}},
        CsvCase{"Semicolons",
                "naam;waarde\nx;1,5\n",
                ';',
                {{0, {"naam", "waarde"}}, {1, {"x", "1,5"}}}},
        CsvCase{"Tabs", "a b\tc\n", '\t', {{0, {"a b", "c"}}}},
        CsvCase{"Utf8Bom", "\xEF\xBB\xBFZ\xc3\xbcrich,x\n", ',', {{0, {Zurich, "x"}}}},
        CsvCase{"Utf16LeBom",
                QByteArray("\xFF\xFEZ\0\xFC\0,\0x\0\n\0", 12),
                ',',
                {{0, {QString::fromUtf8("Z\xc3\xbc"), "x"}}}},
        CsvCase{"Windows1252",
                "Z\xfcrich,\x80\n",
                ',',
                {{0, {Zurich, QString::fromUtf8("\xe2\x82\xac")}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Workbook, CsvFieldsAcrossReadChunks)
{
    // Quoted fields with breaks and doubled quotes over more than one read chunk (1 MiB).
    TempFolder tmp;
    QByteArray text;
    const int rows = 60000;
    // Each row takes two lines of the file because of the break inside quotes, and its last field
    // is zero to six letters long: row 13 gets 13 % 7 = 6.
    for (int i = 0; i < rows; ++i)
        text += QByteArray::number(i) + ",\"a, \"\"b\"\"\r\nc\"," + QByteArray(i % 7, 'z') + "\r\n";
    // Guards the test itself: with shorter rows everything would fit into one chunk and no
    // boundary would be crossed.
    ASSERT_GT(text.size(), 1024 * 1024);
    tmp.WriteFile("big.csv", text);
    auto reader = workbook::OpenReader(tmp.File("big.csv"));
    reader->OpenSheet(0);
    int row = 0;
    int count = 0;
    std::vector<Cell> cells;
    while (reader->NextRow(row, cells)) {
        // The index counts rows, not the two lines each one takes up.
        ASSERT_EQ(row, count);
        ASSERT_GE(cells.size(), 2u);
        ASSERT_EQ(S(cells[0].Display()), S(QString::number(count)));
        ASSERT_EQ(S(cells[1].Display()), S("a, \"b\"\r\nc"));
        // Where i % 7 is 0 the last field is empty and the reader may leave it out. A missing
        // third cell therefore counts as length 0.
        ASSERT_EQ(cells.size() > 2 ? cells[2].Display().size() : 0, count % 7);
        ++count;
    }
    EXPECT_EQ(count, rows);
}

TEST(Workbook, CsvWithAnUnclosedQuoteNamesFileAndLine)
{
    TempFolder tmp;
    tmp.WriteFile("bad.csv", "a,b\n\"multi\nline\",ok\nx,\"never closed\nmore\n");
    const QString file = tmp.File("bad.csv");
    EXPECT_EQ(
        S(ErrorOf([&] { Workbook::Load(file); })),
        S(QStringLiteral("Cannot read \"%1\": the quote that opens a field in line 4 is never "
                         "closed")
              .arg(file)));
    EXPECT_EQ(S(ErrorOf([&] { Workbook::Load(tmp.File("none.csv")); })),
              S(QStringLiteral("Cannot read \"%1\": No such file or directory")
                    .arg(tmp.File("none.csv"))));
}

TEST(Workbook, DisplayedTextOfNumbersAndDates)
{
    // 0.1 + 0.2 is slightly more than 0.3 as a double, and 15 significant digits hide that.
    // 999999999999999 has 15 digits and is written out, while 1e15 has 16 and gets an exponent.
    // 45366.999999 lies less than a tenth of a second before midnight, so it rounds to the next
    // day and still shows a time. Day 0 is 1899-12-30, so -1 is the day before.
    const struct {
        Cell Value;
        const char* Text;
    } cases[] = {
        {Cell::FromNumber(1), "1"},
        {Cell::FromNumber(-2), "-2"},
        {Cell::FromNumber(0.1 + 0.2), "0.3"},
        {Cell::FromNumber(1.5e-7), "1.5E-07"},
        {Cell::FromNumber(1e15), "1E+15"},
        {Cell::FromNumber(999999999999999), "999999999999999"},
        {Cell::FromNumber(3.14159265358979), "3.14159265358979"},
        {Cell::FromDateTime(45366), "2024-03-15"},
        {Cell::FromDateTime(45366.999999), "2024-03-16 00:00:00"},
        {Cell::FromDateTime(-1), "1899-12-29"},
        {Cell::FromBoolean(false), "FALSE"},
        {Cell::FromError("#N/A"), "#N/A"},
        {Cell(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(c.Value.Display()), S(QString::fromUtf8(c.Text))) << c.Text;
}

TEST(Workbook, WholeNumbersOfCells)
{
    // A cell gives a whole number only if it fits into 32 bits, although the type returned is
    // wider: 2147483648 is one too many. Text counts after its outer blanks are removed. "1O1" has
    // a letter O in the middle.
    const struct {
        Cell Value;
        std::optional<qint64> Integer;
    } cases[] = {
        {Cell::FromNumber(42), 42},
        {Cell::FromNumber(-7), -7},
        {Cell::FromNumber(3.5), std::nullopt},
        {Cell::FromNumber(2147483648.0), std::nullopt},
        {Cell::FromText(" 101 "), 101},
        {Cell::FromText("1O1"), std::nullopt},
        {Cell::FromText("9999999999"), std::nullopt},
        {Cell(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Value.Integer(), c.Integer) << S(c.Value.Display());
}

TEST(Workbook, WholeNumbersOfNumbersOutsideTheRange)
{
    // Converting a double beyond the range of qint64 is undefined in C++, and 9223372036854775808
    // is just beyond it, so the range has to be checked before the conversion. NaN compares false
    // with any bound. The two 32-bit limits themselves are accepted, one step below the lower one
    // is not, and 2147483646.5 is in range but not whole.
    const struct {
        double Value;
        std::optional<qint64> Integer;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {9223372036854775808.0, std::nullopt},
        {-9223372036854775808.0, std::nullopt},
        {-2147483649.0, std::nullopt},
        {2147483647.0, 2147483647},
        {-2147483648.0, -2147483648LL},
        {-0.0, 0},
        {2147483646.5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cell::FromNumber(c.Value).Integer(), c.Integer) << c.Value;
}

TEST(Workbook, DateTextsOfNumbersThatAreNoDate)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Not only infinity and NaN are no dates: 1e12 days is finite but far past the year 9999,
    // whose last day is 2958465. This holds with and without the time part. A negative value
    // counts back from the start of 1899-12-30, so -0.25 is 18:00 on the day before.
    const struct {
        double Value;
        bool WithDate, WithTime;
        const char* Text;
    } cases[] = {
        {inf, true, false, "#NUM!"},
        {inf, true, true, "#NUM!"},
        {inf, false, true, "#NUM!"},
        {-inf, true, true, "#NUM!"},
        {-inf, false, true, "#NUM!"},
        {std::numeric_limits<double>::quiet_NaN(), true, true, "#NUM!"},
        {std::numeric_limits<double>::quiet_NaN(), false, true, "#NUM!"},
        {1e300, true, false, "#NUM!"},
        {1e300, true, true, "#NUM!"},
        {-1e300, true, false, "#NUM!"},
        // Finite, but past any year a date can have.
        {1e12, true, false, "#NUM!"},
        {-1e12, true, true, "#NUM!"},
        {45366, true, false, "2024-03-15"},
        {45366.25, true, true, "2024-03-15 06:00:00"},
        {45366.999999, true, true, "2024-03-16 00:00:00"},
        {0.75, false, true, "18:00:00"},
        {-0.25, true, true, "1899-12-29 18:00:00"},
        {2958465, true, false, "9999-12-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(workbook::DateTimeText(c.Value, c.WithDate, c.WithTime)), S(c.Text))
            << c.Value << " " << c.WithDate << c.WithTime;
    EXPECT_EQ(S(Cell::FromDateTime(inf).Display()), S("#NUM!"));
    EXPECT_EQ(S(Cell::FromDateTime(-1e300).Display()), S("#NUM!"));
}

TEST(Workbook, XlsxNumbersOutsideTheRangeAreReadAsNoValue)
{
    TempFolder tmp;
    const QString file = tmp.File("range.xlsx");
    auto parts = HandBuiltParts();
    for (auto& [name, content] : parts)
        if (name == "xl/worksheets/sheet1.xml")
            content = "<worksheet xmlns=\"" + MainNs +
                      "\"><sheetData><row r=\"1\">"
                      "<c r=\"A1\" s=\"1\"><v>inf</v></c><c r=\"B1\" s=\"5\"><v>1e300</v></c>"
                      "<c r=\"C1\" s=\"3\"><v>nan</v></c><c r=\"D1\"><v>-1e300</v></c>"
                      "<c r=\"E1\"><v>inf</v></c><c r=\"F1\"><v>1e300</v></c>"
                      "<c r=\"G1\" s=\"1\"><v>45366</v></c><c r=\"H1\"><v>12</v></c>"
                      "</row></sheetData></worksheet>";
    WriteZip(file, parts);
    const Workbook book = Workbook::Load(file);
    const Sheet& s = book.SheetAt(1);
    // What cannot be shown depends on the format. 1e300 with the date and time style gives
    // "#NUM!", but as a plain number it is a valid double and is displayed. inf and nan are
    // refused under either.
    EXPECT_EQ(S(RowTexts(s, 0)), S((QStringList{"#NUM!", "#NUM!", "#NUM!", "-1E+300", "#NUM!",
                                                "1E+300", "2024-03-15", "12"})));
    // Column G is included although 45366 is whole: it has a date style, and a date is not taken
    // as an integer.
    for (int col = 0; col < 7; ++col) EXPECT_EQ(s.At(0, col).Integer(), std::nullopt) << col;
    EXPECT_EQ(s.At(0, 7).Integer(), 12);
}

// Dates written as ISO 8601 text ("d" cells) are the date and time they show, also a time that
// the local clock skips: 02:30 on the day summer time begins in Amsterdam, midnight on the day
// it began in Sao Paulo in 2018. Neither refuses the workbook nor moves the time.
TEST(Workbook, XlsxIsoDatesKeepTheTimeTheyShowInEveryTimeZone)
{
    // The expected numbers are days plus hours / 24: 02:30 is 2.5 / 24 and 00:15 is 0.25 / 24.
    // They are written without any zone conversion, as the cell's value must not depend on the
    // zone.
    const struct {
        const char* Zone;
        const char* Value;
        double Number;
        const char* Text;
    } cases[] = {
        {"Europe/Amsterdam", "2021-03-28T02:30:00", 44283 + 2.5 / 24, "2021-03-28 02:30:00"},
        {"Europe/Amsterdam", "2021-03-28T12:00:00", 44283.5, "2021-03-28 12:00:00"},
        {"Europe/Amsterdam", "2021-03-28", 44283, "2021-03-28"},
        {"America/Sao_Paulo", "2018-11-04", 43408, "2018-11-04"},
        {"America/Sao_Paulo", "2018-11-04T00:15:00", 43408 + 0.25 / 24, "2018-11-04 00:15:00"},
        {"UTC", "2021-03-28T02:30:00Z", 44283 + 2.5 / 24, "2021-03-28 02:30:00"},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        // Ends with each turn of the loop, so the zone before is back when the next case sets its
        // own.
        const TimeZoneScope zone(c.Zone);
        const QString file = tmp.File("iso.xlsx");
        auto parts = HandBuiltParts();
        for (auto& [name, content] : parts)
            if (name == "xl/worksheets/sheet1.xml")
                content = "<worksheet xmlns=\"" + MainNs +
                          "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"d\"><v>" + c.Value +
                          "</v></c></row></sheetData></worksheet>";
        WriteZip(file, parts);
        // ErrorOf turns a refusal into text, so the check below reports it with its zone and value
        // and the other cases still run.
        const QString error = ErrorOf([&] {
            const Cell cell = Workbook::Load(file).SheetAt(1).At(0, 0);
            EXPECT_EQ(cell.Type(), CellType::DateTime) << c.Zone << " " << c.Value;
            // 1e-9 of a day is less than a tenth of a millisecond: room for rounding, but far too
            // little for an hour's shift to slip through.
            EXPECT_NEAR(cell.Number(), c.Number, 1e-9) << c.Zone << " " << c.Value;
            EXPECT_EQ(S(cell.Display()), S(c.Text)) << c.Zone << " " << c.Value;
        });
        EXPECT_EQ(S(error), S("")) << c.Zone << " " << c.Value;
    }
}

// A number that no workbook cell holds (inf, nan) is written as the "#NUM!" it shows, not as a
// cell value "INF" that spreadsheet programs refuse the whole file for. Read back by openpyxl.
TEST(Workbook, XlsxNumbersThatAreNoNumberAreWrittenAsTheirText)
{
    const double inf = std::numeric_limits<double>::infinity();
    TempFolder tmp;
    Workbook book;
    Sheet& sheet = book.AddSheet(QStringLiteral("Getallen"));
    sheet.SetNumber(0, 0, inf);
    sheet.SetNumber(0, 1, -inf);
    sheet.SetNumber(0, 2, std::numeric_limits<double>::quiet_NaN());
    // A date that is not finite takes the same way as a number that is not.
    sheet.SetDateTime(0, 3, inf);
    sheet.SetNumber(0, 4, 1.5);
    sheet.SetDateTime(0, 5, 45366);
    const QString file = tmp.File("num.xlsx");
    book.Save(file);
    QProcess py;
    py.start(Python, {"-c",
                      "import sys, openpyxl\n"
                      "print('|'.join(str(c.value) for c in openpyxl.load_workbook(sys.argv[1])"
                      ".active[1]))\n",
                      file});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // openpyxl returns the last cell as a datetime, which Python prints with its time. So the date
    // was written as a date and not as text.
    EXPECT_EQ(S(QString::fromUtf8(py.readAllStandardOutput()).trimmed()),
              S("#NUM!|#NUM!|#NUM!|#NUM!|1.5|2024-03-15 00:00:00"));
    // Our own reader has to show the same cells, here with the date in its short form.
    EXPECT_EQ(S(RowTexts(Workbook::Load(file).SheetAt(0), 0)),
              S((QStringList{"#NUM!", "#NUM!", "#NUM!", "#NUM!", "1.5", "2024-03-15"})));
}

TEST(Workbook, SaveFiltersOfferOnlyWritableFormats)
{
    // A filter is a row of description and pattern pairs separated by bars. WritableFilter drops
    // the pairs whose format cannot be saved and keeps the closing bar.
    EXPECT_EQ(S(workbook::WritableFilter(ExcelCsvFilter)),
              S("Excel 2010-2019 (*.xlsx)|*.xlsx|CSV (comma separated text file) (*.csv)|*.csv|"));
    EXPECT_EQ(S(workbook::WritableFilter(ExcelFilter)), S("Excel 2010-2019 (*.xlsx)|*.xlsx|"));
}

TEST(Workbook, XlsxNumbersAreWrittenWithAPointUnderADecimalCommaLocale)
{
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale is changed.
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    if (!setlocale(LC_NUMERIC, "nl_NL.UTF-8")) GTEST_SKIP() << "no nl_NL.UTF-8 locale";
    TempFolder tmp;
    Workbook book;
    book.AddSheet(QStringLiteral("Getallen")).SetNumber(0, 0, 0.7);
    const QString file = tmp.File("komma.xlsx");
    book.Save(file);
    // The locale belongs to the whole process. It is put back as soon as the file is written, so
    // that only the saving runs under it.
    setlocale(LC_NUMERIC, previous.c_str());
    QProcess py;
    py.start(Python, {"-c",
                      "import sys, openpyxl\n"
                      "print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)\n",
                      file});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // openpyxl prints 0.7 only if the file holds a number with a point; a "0,7" in the XML would
    // not be read as one.
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), "0.7");
}
