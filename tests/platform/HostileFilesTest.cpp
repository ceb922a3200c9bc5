// Damaged and hostile workbook files: each is refused with a message that names the file, in
// bounded memory and time, and nothing of it is read. scripts/check-hostile-files runs the
// suites named Hostile* under AddressSanitizer.
#include <gtest/gtest.h>
#include <zip.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "platform/TimeZoneScope.h"
#include "platform/workbook/DelimitedReader.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/XlsReader.h"
#include "support/TempFolder.h"

using testsupport::TempFolder;
using workbook::Cell;
using workbook::Workbook;
using workbook::WorkbookError;

namespace {

// The comparisons use std::string so that googletest prints both sides as readable text when they
// differ.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Gives the message of the WorkbookError that the call throws, or an empty string when it throws
// none. Comparing the result with an expected message therefore also fails when a bad file is
// accepted. Exceptions of other types pass through and fail the test.
template <typename F>
QString ErrorOf(F&& call)
{
    try {
        call();
    } catch (const WorkbookError& e) {
        return e.Message();
    }
    return {};
}

// A file that cannot be opened gives no bytes; the callers notice that by the size they expect or
// by the headers they look for.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every row of the first sheet as "row:text|text|...".
QStringList Rows(workbook::Reader& reader)
{
    QStringList rows;
    // A sheet has to be opened before its rows are asked for. NextRow fills in both the row number
    // and the cells, and the same vector serves for every row.
    reader.OpenSheet(0);
    int row = 0;
    std::vector<Cell> cells;
    while (reader.NextRow(row, cells)) {
        QStringList texts;
        for (const Cell& c : cells) texts << c.Display();
        // Row numbers count from zero here, so row 1 of a sheet appears as "0:".
        rows << QString::number(row) + QLatin1Char(':') + texts.join(QLatin1Char('|'));
    }
    return rows;
}

const QString GoodXls = QStringLiteral(RR_TEST_DATA_DIR "/workbook.xls");

// ------------------------------------------------------------------------------------ XLS

struct DamageCase {
    // Also serves as the name of the test, so it may hold only letters, digits and underscores.
    const char* Name;
    std::function<void(QByteArray&)> Damage;
};

class HostileXlsDamage : public ::testing::TestWithParam<DamageCase> {};

// freexl reads far out of bounds on these (a length field set to 0xFF...) or crashes; in the
// helper process that stays there, and the program gets nothing of the file.
TEST_P(HostileXlsDamage, FileIsDamagedAndNothingIsRead)
{
    TempFolder tmp;
    QByteArray bytes = ReadBytes(GoodXls);
    // The damage below is done at fixed byte positions. If the sample file were replaced, they
    // would hit other fields, so its size is pinned first; cut in half, it leaves 2816 bytes.
    ASSERT_EQ(bytes.size(), 5632);
    GetParam().Damage(bytes);
    tmp.WriteFile("bad.xls", bytes);
    const QString file = tmp.File("bad.xls");
    // Opening alone must raise the error, before a sheet or a row is asked for.
    EXPECT_EQ(S(ErrorOf([&] { workbook::OpenReader(file); })),
              S(QStringLiteral("'%1' is damaged").arg(file)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileXlsDamage,
    ::testing::Values(DamageCase{"LengthFieldsOfFF",
                                 [](QByteArray& b) {
                                     for (int i = 1005; i <= 1012; ++i) b[i] = char(0xFF);
                                 }},
                      DamageCase{"CutInHalf", [](QByteArray& b) { b.truncate(b.size() / 2); }},
                      DamageCase{
                          "CrashesFreexl",  // a segmentation fault in the library
                          [](QByteArray& b) { b.replace(1960, 4, QByteArray("\xFF\x7F\0\0", 4)); }},
                      DamageCase{"SectorTableOfFF",
                                 [](QByteArray& b) {
                                     // In the header of a compound file, bytes 76 to 79 are the
                                     // first entry of the list that says where the sector table
                                     // is. All FF marks the entry as unused, so the table cannot
                                     // be found.
                                     for (int i = 76; i < 80; ++i) b[i] = char(0xFF);
                                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Puts a stand-in helper in place for the span of a test.
struct HelperStandIn {
    // The helper is a setting of the whole process, which is why it is tied to the life of an
    // object: it is put back even when an ASSERT leaves the test early.
    HelperStandIn(const QString& program, const workbook::ProcessLimits& limits)
    {
        workbook::testing::SetXlsHelper(program, limits);
    }
    ~HelperStandIn() { workbook::testing::SetXlsHelper({}); }
};

// A stand-in helper that answers one sheet "S1" with "ok" in A1, after misbehaving as the mode
// says.
QString WriteStandIn(const TempFolder& tmp, const QString& mode)
{
    const QString path = tmp.File("helper-" + mode);
    QFile f(path);
    // An ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The answer is an 8-byte signature, the number of sheets, their names, "S" with a sheet
    // index, "R" with a row number and cell count, the cells, and "E". Numbers are little-endian
    // and a text follows its length. A cell has a column, a kind (2 text, 3 date, 4 date-time, 5
    // time) and its text. The sheet name's length starts at byte 12, where "garbage" puts a huge
    // one; the 30 bytes of "crash" stop inside the row's cell count.
    f.write(QString::fromLatin1(R"(#!/usr/bin/python3
import os, signal, struct, sys, time
mode = "%1"
def text(s):
    b = s.encode()
    return struct.pack("<I", len(b)) + b
out = (b"RRXLS1\r\n" + struct.pack("<I", 1) + text("S1") + b"S" + struct.pack("<I", 0)
       + b"R" + struct.pack("<II", 0, 1) + struct.pack("<HB", 0, 2) + text("ok") + b"E")
if mode == "memory":
    block = bytearray(1 << 30)
if mode == "cpu":
    start = time.process_time()
    while time.process_time() - start < 4:
        pass
if mode == "wall":
    time.sleep(4)
if mode == "crash":
    sys.stdout.buffer.write(out[:30])
    sys.stdout.flush()
    os.kill(os.getpid(), signal.SIGSEGV)
if mode == "exitcode":
    sys.stdout.buffer.write(out)
    sys.exit(1)
if mode == "cut":
    out = out[:-1]
if mode == "trailing":
    out = out + b"R"
if mode == "garbage":
    out = out[:12] + struct.pack("<I", 0xFFFFFFF0) + out[16:]
if mode == "unordered":
    out = out[:-1] + b"R" + struct.pack("<II", 0, 1) + struct.pack("<HB", 0, 2) + text("x") + b"E"
if mode == "dates":
    cells = [(0, 4, "2021-03-28 02:30:00"), (1, 4, "2021-06-01 12:00:00"), (2, 3, "2021-03-28"),
             (3, 5, "02:30:00"), (4, 4, "2021-02-30 12:00:00")]
    out = (b"RRXLS1\r\n" + struct.pack("<I", 1) + text("S1") + b"S" + struct.pack("<I", 0)
           + b"R" + struct.pack("<II", 0, len(cells)))
    for col, kind, value in cells:
        out += struct.pack("<HB", col, kind) + text(value)
    out += b"E"
if mode == "large":
    out = out[:-1] + b"R" + struct.pack("<II", 1, 1) + struct.pack("<HB", 0, 2) + text("y" * 90000) + b"E"
sys.stdout.buffer.write(out)
)")
                .arg(mode)
                .toUtf8());
    // Closed before it is run: the content has to be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    f.close();
    // A newly created file is not executable, so the helper could not be started without this.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct HelperCase {
    const char* Mode;
    workbook::ProcessLimits Limits;
};

// The units differ: memory and output are in bytes, processor time is in seconds and elapsed time
// in milliseconds.
workbook::ProcessLimits Limits(quint64 memory, int cpu, int wallMs, qint64 output)
{
    workbook::ProcessLimits limits;
    limits.MemoryBytes = memory;
    limits.CpuSeconds = cpu;
    limits.WallMilliseconds = wallMs;
    limits.MaxOutputBytes = output;
    return limits;
}

class HostileXlsHelper : public ::testing::TestWithParam<HelperCase> {};

// Whatever the helper does wrong (exceed a limit, crash, answer garbled or incomplete), the
// file is "damaged" and nothing of it is read; the same helper without the fault is read.
TEST_P(HostileXlsHelper, FailureGivesDamagedAndNothing)
{
    const HelperCase& c = GetParam();
    TempFolder tmp;
    const QString file = tmp.File("book.xls");
    ASSERT_TRUE(QFile::copy(GoodXls, file));
    {
        HelperStandIn standIn(WriteStandIn(tmp, c.Mode), c.Limits);
        EXPECT_EQ(S(ErrorOf([&] { workbook::OpenReader(file); })),
                  S(QStringLiteral("'%1' is damaged").arg(file)));
    }
    // No branch of the script matches "none", so it sends the plain answer. It runs under the same
    // limits as the faulty one, which shows that the fault was refused and not the limits being
    // too tight for any helper.
    HelperStandIn standIn(WriteStandIn(tmp, "none"), c.Limits);
    auto reader = workbook::OpenReader(file);
    EXPECT_EQ(S(reader->SheetNames().join(',')), "S1");
    EXPECT_EQ(S(Rows(*reader).join('/')), "0:ok");
}

// A 64-bit constant, so that products such as 256 * MiB are worked out in 64 bits.
const quint64 MiB = quint64(1) << 20;

// Each of the first four modes breaks one limit. "memory" takes 1 GiB where 256 MiB are allowed,
// "cpu" works for 4 seconds against 1, "wall" sleeps 4 seconds against 1.5, and "large" sends over
// 90000 bytes against 65536. The others stay within the limits and spoil the answer: "exitcode"
// sends it complete but exits with 1, "cut" leaves out the closing "E", "trailing" adds a byte
// after it, and "unordered" sends row 0 twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileXlsHelper,
    ::testing::Values(HelperCase{"memory", Limits(256 * MiB, 20, 30000, 1 << 20)},
                      HelperCase{"cpu", Limits(256 * MiB, 1, 60000, 1 << 20)},
                      HelperCase{"wall", Limits(256 * MiB, 20, 1500, 1 << 20)},
                      HelperCase{"large", Limits(256 * MiB, 20, 30000, 64 * 1024)},
                      HelperCase{"crash", Limits(256 * MiB, 20, 30000, 1 << 20)},
                      HelperCase{"exitcode", Limits(256 * MiB, 20, 30000, 1 << 20)},
                      HelperCase{"cut", Limits(256 * MiB, 20, 30000, 1 << 20)},
                      HelperCase{"trailing", Limits(256 * MiB, 20, 30000, 1 << 20)},
                      HelperCase{"garbage", Limits(256 * MiB, 20, 30000, 1 << 20)},
                      HelperCase{"unordered", Limits(256 * MiB, 20, 30000, 1 << 20)}),
    [](const auto& info) { return std::string(info.param.Mode); });

// Date-times are the date and time the helper gives, also 02:30 on the day summer time begins
// (no local time has it); a text that is no date stays a text.
TEST(HostileXls, DateTimesKeepTheTimeTheyShow)
{
    // Clocks in this zone went from 02:00 to 03:00 on 28 March 2021. A reader that passed through
    // local time would move 02:30 on that day.
    const TimeZoneScope amsterdam("Europe/Amsterdam");
    TempFolder tmp;
    const QString file = tmp.File("book.xls");
    ASSERT_TRUE(QFile::copy(GoodXls, file));
    HelperStandIn standIn(WriteStandIn(tmp, "dates"), Limits(256 * MiB, 20, 30000, 1 << 20));
    const Workbook book = Workbook::Load(file);
    const auto& row = book.SheetAt(0).Row(0);
    // Checked with ASSERT because the loop below uses the same index for the five expected values.
    ASSERT_EQ(row.size(), 5u);
    // Numbers are days with the time as a fraction: 44283 is 28 March 2021 and 44348 is 1 June, 65
    // days later. Half past two is 2.5 / 24 and noon is .5. A time without a date has day 0. 30
    // February does not exist, so that cell stays text and its number is not compared.
    const struct {
        workbook::CellType Type;
        double Number;
    } expected[] = {{workbook::CellType::DateTime, 44283 + 2.5 / 24},
                    {workbook::CellType::DateTime, 44348.5},
                    {workbook::CellType::DateTime, 44283},
                    {workbook::CellType::DateTime, 2.5 / 24},
                    {workbook::CellType::Text, 0}};
    for (size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(row[i].Type(), expected[i].Type) << i << " " << S(row[i].Display());
        if (expected[i].Type == workbook::CellType::DateTime)
            EXPECT_NEAR(row[i].Number(), expected[i].Number, 1e-9) << i;
    }
    // Read again for the texts: a date shows no time and a time shows no date, though both have
    // the type DateTime.
    EXPECT_EQ(S(Rows(*workbook::OpenReader(file)).join('/')),
              "0:2021-03-28 02:30:00|2021-06-01 12:00:00|2021-03-28|02:30:00|2021-02-30 12:00:00");
}

TEST(HostileXls, MissingHelperIsNamed)
{
    TempFolder tmp;
    const QString file = tmp.File("book.xls");
    ASSERT_TRUE(QFile::copy(GoodXls, file));
    const QString missing = tmp.File("no-such-helper");
    HelperStandIn standIn(missing, {});
    // A helper that cannot be started says nothing about the workbook, so the message names the
    // program and does not call the file damaged.
    EXPECT_EQ(S(ErrorOf([&] { workbook::OpenReader(file); })),
              S(QStringLiteral("Cannot read workbook \"%1\": the XLS reader \"%2\" cannot be run")
                    .arg(file, missing)));
}

TEST(HostileXls, HelperIsFoundBesideTheProgram)
{
    EXPECT_EQ(S(workbook::XlsHelperProgram()),
              S(QCoreApplication::applicationDirPath() + "/xls-reader"));
    // This needs the real helper, built into the same folder as the test program.
    EXPECT_TRUE(QFileInfo(workbook::XlsHelperProgram()).isExecutable());
}

// ------------------------------------------------------------------------------------ XLSX

const QByteArray MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray RelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used in two ways: as the namespace of the r:id attribute in the workbook, and as the beginning
// of the relationship types, which add "/worksheet" and the like.
const QByteArray DocRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A one-sheet workbook; the sheet data and shared strings as given.
QList<QPair<QString, QByteArray>> XlsxParts(const QByteArray& sheetData,
                                            const QByteArray& sharedStrings)
{
    // The parts are found by following relationships: the root one leads to the workbook, whose
    // sheet has r:id rId1, and that id in the workbook's own relationships leads to sheet1.xml.
    // Ids count within one relationships file, so rId1 may occur in both. The package has no
    // content types part; the test of the last row shows that such a file is read.
    return {
        {"_rels/.rels", "<Relationships xmlns=\"" + RelNs + "\"><Relationship Id=\"rId1\" Type=\"" +
                            DocRel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + MainNs + "\" xmlns:r=\"" + DocRel +
                                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + RelNs + "\"><Relationship Id=\"rId1\" Type=\"" + DocRel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             DocRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + MainNs + "\">" + sharedStrings + "</sst>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + MainNs + "\"><sheetData>" + sheetData +
                                         "</sheetData></worksheet>"},
    };
}

void WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        // With 0 as the last argument libzip neither copies nor frees the bytes. It reads them
        // when the archive is closed, so the entries have to stay alive until then.
        zip_source_t* src = zip_source_buffer(zip, content.constData(),
                                              static_cast<zip_uint64_t>(content.size()), 0);
        ASSERT_GE(zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    // Only closing packs and writes the archive, so errors in the content show up here.
    ASSERT_EQ(zip_close(zip), 0);
}

// Sets the unpacked size that the archive states for the entry, in its local and central
// headers alike (a crafted archive).
void StateSize(const QString& path, const QByteArray& entry, quint32 size)
{
    QByteArray bytes = ReadBytes(path);
    auto put = [&](qsizetype at) {
        // Zip headers store the lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((size >> (8 * i)) & 0xff);
    };
    int patched = 0;
    // The name of an entry stands right after its fixed header, so the header is found by going
    // back from the name: 30 bytes for a local one, 46 for a central one. The signature tells
    // which it is, and a hit with neither is passed over. The unpacked size is at byte 22 of the
    // local header and byte 24 of the central one.
    for (qsizetype at = bytes.indexOf(entry); at >= 0; at = bytes.indexOf(entry, at + 1)) {
        if (bytes.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4)) {
            put(at - 30 + 22);
            ++patched;
        } else if (bytes.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4)) {
            put(at - 46 + 24);
            ++patched;
        }
    }
    // One header of each kind. With any other count the archive would not state the size that the
    // test is about.
    ASSERT_EQ(patched, 2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct XlsxCase {
    const char* Name;
    QByteArray SheetData;
    QByteArray SharedStrings;
    // When empty, the archive keeps its true sizes and StatedSize is not used.
    QByteArray Entry;  // with StatedSize: the entry whose stated size is changed
    quint32 StatedSize;
    const char* Reason;  // after "Cannot read workbook "<file>": "
};

class HostileXlsx : public ::testing::TestWithParam<XlsxCase> {};

TEST_P(HostileXlsx, IsRefusedNamingFileAndPart)
{
    const XlsxCase& c = GetParam();
    TempFolder tmp;
    const QString file = tmp.File("hostile.xlsx");
    WriteZip(file, XlsxParts(c.SheetData, c.SharedStrings));
    // The size is changed in the finished archive, because libzip writes the true one.
    if (!c.Entry.isEmpty()) StateSize(file, c.Entry, c.StatedSize);
    EXPECT_EQ(S(ErrorOf([&] { Workbook::Load(file); })),
              S(QStringLiteral("Cannot read workbook \"%1\": %2").arg(file, c.Reason)));
}

// Blanks compress about a thousandfold: 20 MiB of them pack into some 20 KiB.
const QByteArray Blanks(20 << 20, ' ');
// The cell is of type "s", so its value 0 is an index: the first shared string.
const QByteArray OneRow = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";

// "StatedTooLarge" is small but claims 300 MiB, so the claim alone is enough to refuse it.
// "UnderstatedBomb" claims 1000 bytes and unpacks to 20 MiB, so the claim cannot be relied on
// either. Of the row numbers, 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, and the
// smallest int would overflow when 1 is taken off. A row without a number follows the one before
// it, so the row after 1048576 is 1048577, one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileXlsx,
    ::testing::Values(
        XlsxCase{"SharedStringsBomb",
                 OneRow,
                 "<si><t>a</t></si>" + Blanks,
                 {},
                 0,
                 "xl/sharedStrings.xml unpacks to more than 500 times its packed size"},
        XlsxCase{"SheetBomb",
                 OneRow + Blanks,
                 "<si><t>a</t></si>",
                 {},
                 0,
                 "xl/worksheets/sheet1.xml unpacks to more than 500 times its packed size"},
        XlsxCase{"StatedTooLarge", OneRow, "<si><t>a</t></si>", "xl/sharedStrings.xml", 300u << 20,
                 "xl/sharedStrings.xml unpacks to more than 256 MiB"},
        XlsxCase{"UnderstatedBomb", OneRow, "<si><t>a</t></si>" + Blanks, "xl/sharedStrings.xml",
                 1000, "xl/sharedStrings.xml unpacks to more than 500 times its packed size"},
        XlsxCase{"RowNumberOfIntMin",
                 "<row r=\"-2147483648\"><c><v>1</v></c></row>",
                 {},
                 {},
                 0,
                 "xl/worksheets/sheet1.xml: invalid row number \"-2147483648\""},
        XlsxCase{"RowNumberBeyondInt",
                 "<row r=\"4294967297\"><c><v>1</v></c></row>",
                 {},
                 {},
                 0,
                 "xl/worksheets/sheet1.xml: invalid row number \"4294967297\""},
        XlsxCase{"RowNumberZero",
                 "<row r=\"0\"><c><v>1</v></c></row>",
                 {},
                 {},
                 0,
                 "xl/worksheets/sheet1.xml: invalid row number \"0\""},
        XlsxCase{"RowNumberBeyondSheet",
                 "<row r=\"1048577\"><c><v>1</v></c></row>",
                 {},
                 {},
                 0,
                 "xl/worksheets/sheet1.xml: invalid row number \"1048577\""},
        XlsxCase{"RowAfterTheLastRow",
                 "<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>2</v></c></row>",
                 {},
                 {},
                 0,
                 "xl/worksheets/sheet1.xml: invalid row number \"1048577\""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HostileXlsxLimits, LastRowAndHighlyPackedSmallPartsStillRead)
{
    // The last row of a sheet is a row; a part of a few MiB may pack as tightly as it likes.
    TempFolder tmp;
    const QString file = tmp.File("edge.xlsx");
    // These 8 MiB of blanks also pack to far less than a five-hundredth, yet the part is read, so
    // the ratio does not count for a part of this size.
    WriteZip(file, XlsxParts("<row r=\"1048576\"><c r=\"B1048576\" t=\"s\"><v>0</v></c></row>",
                             "<si><t>a</t></si>" + QByteArray(8 << 20, ' ')));
    auto reader = workbook::OpenReader(file);
    // Row 1048576 is 1048575 counted from zero. The text is in column B, so an empty cell for
    // column A comes before it.
    EXPECT_EQ(S(Rows(*reader).join('/')), "1048575:|a");
}

// ------------------------------------------------------------------------------ delimited

// A device over bytes that counts what is read from it; sequential (a pipe) on request.
class CountingDevice : public QIODevice {
public:
    CountingDevice(const QByteArray& data, bool sequential) : FData(data), FSequential(sequential)
    {
    }
    bool isSequential() const override { return FSequential; }
    // A pipe does not know its length, so a reader cannot use the size to plan its reading.
    qint64 size() const override { return FSequential ? 0 : FData.size(); }
    bool seek(qint64 pos) override
    {
        if (FSequential || pos < 0 || pos > FData.size()) return false;
        // The base class has to be told as well, because it keeps its own position and read
        // buffer.
        QIODevice::seek(pos);
        FOffset = pos;
        return true;
    }
    qint64 bytesAvailable() const override
    {
        // Bytes that the base class has already buffered are no longer counted by FOffset, so they
        // are added.
        return FData.size() - FOffset + QIODevice::bytesAvailable();
    }
    qint64 BytesRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, FData.size() - FOffset);
        // At the end a sequential device reports -1, as nothing more will come, and a
        // random-access one reports 0.
        if (n <= 0) return FSequential ? -1 : 0;
        std::memcpy(data, FData.constData() + FOffset, size_t(n));
        FOffset += n;
        // Counts what leaves the source, however the reader asks for it. Going back and reading a
        // part again adds to it once more, so a second pass cannot go unnoticed.
        BytesRead += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    bool FSequential;
    qint64 FOffset = 0;
};

// A text of n MiB in Windows-1252 whose first non-ASCII byte lies beyond the first MiB.
QByteArray LateWindows1252(int mib)
{
    QByteArray text;
    for (int i = 0; text.size() < mib * (1 << 20); ++i)
        text += "plot " + QByteArray::number(i) + ",Carex nigra\r\n";
    // FC followed by "r" is not valid UTF-8. In Windows-1252 it is a u with umlaut and 80 is the
    // euro sign, which Latin-1 does not have, so the last row tells the three encodings apart.
    text += "Z\xfcrich,\x80\r\n";
    return text;
}

// The text is read once, also to tell its encoding; a sequential stream gets the same answer.
TEST(HostileCsvEncoding, IsFoundInTheOnePassThatReadsTheText)
{
    const QByteArray text = LateWindows1252(3);
    for (const bool sequential : {false, true}) {
        auto device = std::make_unique<CountingDevice>(text, sequential);
        // The reader takes over the device; this pointer stays usable as long as the reader lives,
        // which is to the end of the loop body.
        CountingDevice* counter = device.get();
        ASSERT_TRUE(device->open(QIODevice::ReadOnly));
        workbook::DelimitedReader reader(std::move(device), "late.csv", {});
        const QStringList rows = Rows(reader);
        // The part after the first colon leaves out the row number, which depends on the size of
        // the text.
        EXPECT_EQ(S(rows.last().section(':', 1)),
                  S(QString::fromUtf8("Z\xc3\xbcrich|\xe2\x82\xac")))
            << sequential;
        // Equal to the size means that each byte was fetched once: looking at the start first and
        // then reading from the beginning would give more.
        EXPECT_EQ(counter->BytesRead, text.size()) << sequential;
    }
}

struct CsvChunkCase {
    const char* Name;
    QByteArray Text;
    QString Expected;  // the rows as Rows() gives them, joined by "/"; or the error
};

class HostileCsv : public ::testing::TestWithParam<CsvChunkCase> {};

// Fields and line ends that span the 1 MiB read chunks; a quote that never closes is named
// with its line after the parser went through the rest of the file once.
TEST_P(HostileCsv, FieldsAcrossChunksKeepTheirParseState)
{
    const CsvChunkCase& c = GetParam();
    TempFolder tmp;
    tmp.WriteFile("in.csv", c.Text);
    const QString file = tmp.File("in.csv");
    QString got;
    const QString error = ErrorOf([&] {
        auto reader = workbook::OpenReader(file);
        // The rows are read inside the call as well, so an error that comes up only while reading
        // is caught too.
        got = Rows(*reader).join('/');
    });
    // An error takes precedence over rows. The file name is put in on a copy, since replace
    // changes the string itself; texts without %1 stay as they are.
    EXPECT_EQ(S(error.isEmpty() ? got : error), S(QString(c.Expected).replace("%1", file)));
}

// Has to match the reader's chunk size, or the cases below would miss the border.
const int Chunk = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileCsv,
    ::testing::Values(
        CsvChunkCase{"DoubledQuoteOnTheChunkBorder",
                     "a,\"" + QByteArray(Chunk - 4, 'x') + "\"\"y\"\nb\n",
                     "0:a|" + QString(Chunk - 4, 'x') + "\"y/1:b"},
        CsvChunkCase{"ClosingQuoteOnTheChunkBorder",
                     "a,\"" + QByteArray(Chunk - 4, 'x') + "\",z\r\nb\n",
                     "0:a|" + QString(Chunk - 4, 'x') + "|z/1:b"},
        CsvChunkCase{"CrLfOnTheChunkBorder", "a," + QByteArray(Chunk - 3, 'x') + "\r\nb\r\nc",
                     "0:a|" + QString(Chunk - 3, 'x') + "/1:b/2:c"},
        CsvChunkCase{"UnclosedQuoteOverManyChunks",
                     "a\nb\n\"open\n" + QByteArray(5 * Chunk, 'x') + "\n",
                     "Cannot read \"%1\": the quote that opens a field in line 3 is never "
                     "closed"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
