/*
 * Reads XLS files by running a separate helper program and parsing the cell stream it prints. The
 * constructor does all the fallible work: it checks the file's signature, runs the helper under
 * limits, keeps the whole output in FData and has Parse validate it, recording a byte span for
 * each sheet. OpenSheet then selects a span and NextRow decodes one row record at a time from it,
 * so cells are built only when asked for. ReadRow serves both passes, which keeps checking and
 * decoding in step.
 */
#include "XlsReader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <mutex>

#include "WorkbookError.h"
#include "XlsCellStream.h"

namespace workbook {

namespace {

namespace xs = xlsstream;

// Guards the two settings below, which SetXlsHelper changes and the constructor reads.
std::mutex HelperMutex;
QString HelperOverride;
ProcessLimits HelperLimits;

// Days counted from 1899-12-30, the spreadsheet serial number: 1900-01-01 gives 2.
double DaysOf(const QDate& date)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

// The fraction of a day, to be added to a date's whole days: 12:00 gives 0.5.
double DaysOf(const QTime& time)
{
    return time.msecsSinceStartOfDay() / 86400000.0;
}

// Dates and times come as freexl writes them; a text that does not parse stays a text.
Cell DateCell(xs::Kind kind, const QString& text)
{
    switch (kind) {
        case xs::Kind::Date: {
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (date.isValid()) return Cell::Formatted(CellType::DateTime, DaysOf(date), text);
            break;
        }
        case xs::Kind::DateTime: {
            // Date and time apart: as one local date-time, 02:30 on the day summer time
            // begins would be none.
            const QDate date = text.size() == 19 && text.at(10) == QLatin1Char(' ')
                                   ? QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"))
                                   : QDate();
            // The size test of 19 is ten characters of date, a space and eight of time. For a
            // shorter text mid(11) is empty, the time is invalid and the text is kept as it is.
            const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
            if (date.isValid() && time.isValid())
                return Cell::Formatted(CellType::DateTime, DaysOf(date) + DaysOf(time), text);
            break;
        }
        case xs::Kind::Time: {
            const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
            if (time.isValid()) return Cell::Formatted(CellType::DateTime, DaysOf(time), text);
            break;
        }
        default:
            break;
    }
    return Cell::FromText(text);
}

// Reads the helper's answer with every length checked against what is left.
class StreamReader {
public:
    // Keeps a bare pointer into data, so the array must outlive the reader and stay unchanged
    // meanwhile.
    StreamReader(const QByteArray& data, qsizetype pos, qsizetype end)
        : FData(reinterpret_cast<const unsigned char*>(data.constData())), FPos(pos), FEnd(end)
    {
    }
    qsizetype Pos() const { return FPos; }
    bool AtEnd() const { return FPos >= FEnd; }
    bool Peek(char& c) const
    {
        if (FPos >= FEnd) return false;
        c = static_cast<char>(FData[FPos]);
        return true;
    }
    bool U8(quint8& v)
    {
        return Take(1, [&](const unsigned char* p) { v = p[0]; });
    }
    bool U16(quint16& v)
    {
        return Take(2, [&](const unsigned char* p) { v = quint16(p[0] | (p[1] << 8)); });
    }
    bool U32(quint32& v)
    {
        return Take(4, [&](const unsigned char* p) {
            v = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) |
                (quint32(p[3]) << 24);
        });
    }
    bool F64(double& value)
    {
        return Take(8, [&](const unsigned char* p) {
            quint64 v = 0;
            // Goes from the last byte to the first because the stream is little-endian; the bits
            // are then copied into the double, not converted as a number.
            for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
            std::memcpy(&value, &v, sizeof value);
        });
    }
    // A text of at most max bytes; text is left alone when out is null.
    bool Text(quint32 max, QString* out)
    {
        quint32 size = 0;
        // Compares the size with what is left instead of adding it to the position, so a huge
        // length cannot run past the end. On failure the length may already be consumed; callers
        // give up on the stream then.
        if (!U32(size) || size > max || FEnd - FPos < qsizetype(size)) return false;
        if (out) *out = QString::fromUtf8(reinterpret_cast<const char*>(FData + FPos), size);
        FPos += size;
        return true;
    }
    bool Raw(const void* expected, qsizetype size)
    {
        if (FEnd - FPos < size || std::memcmp(FData + FPos, expected, size_t(size)) != 0)
            return false;
        FPos += size;
        return true;
    }

private:
    // The one place where fixed-size values are bounds-checked. When too few bytes are left,
    // neither the position nor the caller's value changes.
    template <typename F>
    bool Take(qsizetype size, F&& read)
    {
        if (FEnd - FPos < size) return false;
        read(FData + FPos);
        FPos += size;
        return true;
    }
    const unsigned char* FData;
    qsizetype FPos;
    qsizetype FEnd;
};

// One row record after its 'R': its cells, or only checked when cells is null. Rows must
// come in increasing order after previousRow, columns in increasing order.
bool ReadRow(StreamReader& in, qint64 previousRow, int& row, std::vector<Cell>* cells)
{
    quint32 index = 0;
    quint32 count = 0;
    // The comparison is made in 64 bits with sign, so that a previousRow of -1 lets row 0 through.
    if (!in.U32(index) || index >= xs::MaxRows || qint64(index) <= previousRow || !in.U32(count) ||
        count == 0 || count > xs::MaxCols)
        return false;
    row = static_cast<int>(index);
    if (cells) cells->clear();
    qint64 previousCol = -1;
    QString text;
    for (quint32 i = 0; i < count; ++i) {
        quint16 col = 0;
        quint8 kindByte = 0;
        if (!in.U16(col) || col >= xs::MaxCols || qint64(col) <= previousCol || !in.U8(kindByte))
            return false;
        previousCol = col;
        const auto kind = static_cast<xs::Kind>(kindByte);
        Cell cell;
        if (kind == xs::Kind::Number) {
            double value = 0;
            if (!in.F64(value)) return false;
            cell = Cell::FromNumber(value);
        } else if (kind == xs::Kind::Text || kind == xs::Kind::Date || kind == xs::Kind::DateTime ||
                   kind == xs::Kind::Time) {
            // While only checking, the null target skips the UTF-8 decoding but still steps over
            // the bytes.
            if (!in.Text(xs::MaxTextBytes, cells ? &text : nullptr)) return false;
            if (cells) cell = kind == xs::Kind::Text ? Cell::FromText(text) : DateCell(kind, text);
        } else {
            return false;
        }
        if (cells) {
            // Columns increase, so this never shrinks the row; skipped columns become default
            // cells. Cells in columns 0 and 3 give a vector of four, with 1 and 2 left default.
            cells->resize(static_cast<size_t>(col) + 1);
            (*cells)[col] = std::move(cell);
        }
    }
    return true;
}

}  // namespace

QString XlsHelperProgram()
{
    {
        std::lock_guard<std::mutex> guard(HelperMutex);
        if (!HelperOverride.isEmpty()) return HelperOverride;
    }
    // The link leads to the running executable, so the helper is looked for in the same directory,
    // whatever the working directory is.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(self).absolutePath() + QStringLiteral("/xls-reader");
}

XlsReader::XlsReader(const QString& fileName) : Reader(fileName)
{
    // The signature of the compound-file container that holds a BIFF workbook.
    {
        QFile file(fileName);
        if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
            throw WorkbookError(QStringLiteral("Cannot read workbook \"%1\": the file does not "
                                               "exist or cannot be read")
                                    .arg(fileName));
        // A file shorter than eight bytes fails this comparison too, so the helper is not started
        // for it.
        if (file.read(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            throw WorkbookError(
                QStringLiteral("Cannot read workbook \"%1\": not an XLS workbook").arg(fileName));
    }
    const QString program = XlsHelperProgram();
    ProcessLimits limits;
    {
        std::lock_guard<std::mutex> guard(HelperMutex);
        // Copied under the lock, so that the mutex is not held while the helper runs.
        limits = HelperLimits;
    }
    ProcessResult result = RunLimited(program, {QFileInfo(fileName).absoluteFilePath()}, limits);
    if (!result.Started)
        throw WorkbookError(
            QStringLiteral("Cannot read workbook \"%1\": the XLS reader \"%2\" cannot be run")
                .arg(fileName, program));
    FData = std::move(result.Output);
    // Output of a failed run is not parsed at all. Parse fills the names and spans as it goes, so
    // a failure midway leaves partial lists, which are cleared before throwing.
    if (!result.Succeeded() || !Parse()) {
        FData.clear();
        FSheetNames.clear();
        FSheets.clear();
        throw WorkbookError(QStringLiteral("'%1' is damaged").arg(fileName));
    }
}

XlsReader::~XlsReader() = default;

// Checks the whole answer and notes where each sheet's rows are.
bool XlsReader::Parse()
{
    StreamReader in(FData, 0, FData.size());
    quint32 count = 0;
    if (!in.Raw(xs::Magic, sizeof xs::Magic) || !in.U32(count) || count > xs::MaxSheets)
        return false;
    // All names come before the first sheet record, hence two loops over the same count.
    for (quint32 s = 0; s < count; ++s) {
        QString name;
        if (!in.Text(xs::MaxNameBytes, &name)) return false;
        FSheetNames << name;
    }
    for (quint32 s = 0; s < count; ++s) {
        quint8 record = 0;
        quint32 index = 0;
        // Sheet records must arrive in the order of the names, because names and spans are matched
        // by index alone.
        if (!in.U8(record) || record != quint8(xs::SheetRecord) || !in.U32(index) || index != s)
            return false;
        SheetSpan span{in.Pos(), in.Pos()};
        qint64 previousRow = -1;
        char next = 0;
        while (in.Peek(next) && next == xs::RowRecord) {
            quint8 skip = 0;
            // Consumes the 'R' that Peek left in place, since ReadRow starts after it.
            in.U8(skip);
            int row = 0;
            if (!ReadRow(in, previousRow, row, nullptr)) return false;
            previousRow = row;
        }
        // The first byte that starts no row record. A sheet without rows gets Begin equal to End,
        // and NextRow returns false at once.
        span.End = in.Pos();
        FSheets.push_back(span);
    }
    quint8 end = 0;
    // Bytes after the end record make the whole answer invalid.
    return in.U8(end) && end == quint8(xs::EndRecord) && in.AtEnd();
}

void XlsReader::OpenSheet(int index)
{
    if (index < 0 || index >= FSheetNames.size())
        throw WorkbookError(
            QStringLiteral("Workbook \"%1\" has no sheet %2").arg(FileName()).arg(index + 1));
    // Starts at the sheet's first row each time, so sheets can be opened in any order and more
    // than once.
    FPos = FSheets[static_cast<size_t>(index)].Begin;
    FEnd = FSheets[static_cast<size_t>(index)].End;
}

bool XlsReader::NextRow(int& row, std::vector<Cell>& cells)
{
    if (FPos >= FEnd) return false;
    // FPos always rests on an 'R' here: Parse ended the span after a whole record, and each call
    // below moves on by exactly one.
    StreamReader in(FData, FPos + 1, FEnd);  // past the row record's 'R'
    // The answer was checked whole in Parse.
    if (!ReadRow(in, -1, row, &cells))
        throw WorkbookError(QStringLiteral("'%1' is damaged").arg(FileName()));
    FPos = in.Pos();
    return true;
}

namespace testing {

void SetXlsHelper(const QString& program, const ProcessLimits& limits)
{
    std::lock_guard<std::mutex> guard(HelperMutex);
    HelperOverride = program;
    // An empty program restores the default limits along with the default helper, whatever limits
    // were passed.
    HelperLimits = program.isEmpty() ? ProcessLimits{} : limits;
}

}  // namespace testing

}  // namespace workbook
