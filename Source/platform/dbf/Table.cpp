/*
 * Reads and writes dBase tables record by record. One record at a time lives in FRecord:
 * navigation loads it, the typed readers cut fields out of it by FOffsets, and SetValue changes it
 * in memory until Post writes it to the file. File reads go through one forward cache, which every
 * write empties. With an index selected, navigation follows FView, a list of record numbers in key
 * order that may be narrowed to the key of a master table; indexes live in memory and are rebuilt
 * when needed after a change. Moving to another record posts a pending edit first, while Close
 * discards it.
 */
#include "Table.h"

#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cmath>

#include "DbfError.h"
#include "FileNames.h"
#include "MemoFile.h"
#include "TextCodec.h"

namespace dbf {

namespace {

constexpr int FileHeaderSize = 32;
constexpr int DescriptorSize = 32;
constexpr char HeaderTerminator = '\x0D';
constexpr char EndOfFile = '\x1A';
constexpr char DeletedMark = '*';
constexpr qint64 CacheSize = 64 * 1024;
// The header stores the record length in 16 bits.
constexpr int MaxRecordLength = 65535;

bool IsMemoType(char type)
{
    return type == 'M' || type == 'B' || type == 'G';
}

bool IsNumericType(char type)
{
    return type == 'N' || type == 'F';
}

// A number in the form dBase writes it, also with a decimal comma; false when it is none.
bool ParseNumber(const QByteArray& text, double& value)
{
    QByteArray t = text;
    const qsizetype comma = t.indexOf(',');
    // "1,5" becomes "1.5". When a point is present too, as in "1,234.5", the comma stays and the
    // text is refused as a number.
    if (comma >= 0 && t.indexOf('.') < 0) t[comma] = '.';
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// The plain decimals dBase writes ("-12", "5.00010000"), read without a copy: true when
// `text` has that form with at most 15 digits, so that the digits are an exact double and
// one division by an exact power of ten rounds them as the full parse does.
bool ParsePlainDecimal(QByteArrayView text, double& value)
{
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == '-';
    if (negative) ++i;
    qint64 digits = 0;
    // A fraction of -1 means that no point was seen yet; from the point on it counts the digits
    // behind it. "-12.50" gives digits 1250 and fraction 2, hence 1250 / 100 = 12.5, negated at
    // the end.
    int count = 0, fraction = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15) return false;
            digits = digits * 10 + (c - '0');
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0 && count > 0)
            fraction = 0;
        else
            return false;
    }
    // Text without digits, or with a point and nothing behind it, is left to the full parser, so
    // false here does not yet mean an invalid number.
    if (count == 0 || fraction == 0) return false;
    const double magnitude = double(digits) / Powers[std::max(fraction, 0)];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Takes exactly eight digits, yyyymmdd. "20240230" passes the digit test but fails isValid, as
// February has no 30th day.
bool ParseDate(const QByteArray& text, QDate& date)
{
    if (text.size() != 8) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    date = QDate(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    return date.isValid();
}

bool ValidFieldName(const QString& name)
{
    // Ten characters leave at least one zero byte in the 11-byte name slot of a descriptor, which
    // ends the name for readers.
    if (name.isEmpty() || name.size() > 10) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '_'))
            return false;
    }
    return true;
}

QString Quoted(const QString& fileName)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(fileName) + QLatin1Char('"');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keys

bool Table::Key::operator<(const Key& other) const
{
    // Text keys sort before number keys. A blank number field has an empty text key (see KeyOf),
    // so blanks come first in a numeric index.
    if (IsNumber != other.IsNumber) return !IsNumber;
    if (IsNumber && Number != other.Number) return Number < other.Number;
    // Reached for two text keys, compared byte by byte, or for two equal numbers, whose texts
    // KeyOf leaves empty.
    return Text < other.Text;
}

bool Table::Key::operator==(const Key& other) const
{
    return IsNumber == other.IsNumber && (IsNumber ? Number == other.Number : Text == other.Text);
}

// ---------------------------------------------------------------------------------------------
// Creation

void Table::Create(const QString& fileName, const std::vector<FieldDef>& fields, TableLevel level)
{
    const QString file = Quoted(fileName);
    if (fields.empty())
        throw DbfError(QStringLiteral("dBase table %1 cannot be created without fields").arg(file));
    if (fields.size() > 255)
        throw DbfError(QStringLiteral("dBase table %1 cannot have more than 255 fields").arg(file));

    QByteArray descriptors;
    QSet<QString> names;
    // Starts at 1 for the deletion mark in front of the fields.
    int recordLength = 1;
    for (const FieldDef& f : fields) {
        if (!ValidFieldName(f.Name))
            throw DbfError(
                QStringLiteral("Invalid field name '%1' for dBase table %2").arg(f.Name, file));
        // Compared in upper case because FieldIndex ignores case: a second "name" beside "NAME"
        // could not be reached by its name.
        if (names.contains(f.Name.toUpper()))
            throw DbfError(
                QStringLiteral("Duplicate field name %1 in dBase table %2").arg(f.Name, file));
        names.insert(f.Name.toUpper());
        int size = f.Size;
        int decimals = 0;
        switch (f.Type) {
            case 'C':
                // Wider text exists only as an extension that other readers do not know.
                if (size < 1 || size > 255)
                    throw DbfError(QStringLiteral("Invalid width %1 of text field %2 for dBase "
                                                  "table %3")
                                       .arg(size)
                                       .arg(f.Name, file));
                break;
            case 'N':
                decimals = f.Decimals;
                // Decimals need room for the point and one digit before it. Width 5 with 2
                // decimals holds "12.34"; width 3 with 2 decimals would have no digit left in
                // front and is refused.
                if (size < 1 || size > 20 || decimals < 0 || decimals > 15 ||
                    (decimals > 0 && decimals > size - 2))
                    throw DbfError(QStringLiteral("Invalid width %1.%2 of number field %3 for "
                                                  "dBase table %4")
                                       .arg(size)
                                       .arg(f.Decimals)
                                       .arg(f.Name, file));
                break;
            case 'D':
                size = 8;
                break;
            case 'L':
                size = 1;
                break;
            default:
                throw DbfError(QStringLiteral("Field type '%1' of field %2 cannot be written to "
                                              "dBase table %3")
                                   .arg(QLatin1Char(f.Type))
                                   .arg(f.Name, file));
        }
        recordLength += size;
        if (recordLength > MaxRecordLength)
            throw DbfError(QStringLiteral("The fields of dBase table %1 are wider than %2 bytes")
                               .arg(file)
                               .arg(MaxRecordLength));
        // Starting from zeros pads the name and clears the bytes not set here. The width fits its
        // single byte because every type accepted above is at most 255 wide.
        QByteArray d(DescriptorSize, '\0');
        const QByteArray name = f.Name.toLatin1();
        std::copy(name.begin(), name.end(), d.begin());
        d[11] = f.Type;
        d[16] = char(size);
        d[17] = char(decimals);
        descriptors.append(d);
    }

    // The last byte is the terminator behind the descriptors. Two fields give 32 + 64 + 1 = 97,
    // which is where record 1 starts.
    const int headerLength = FileHeaderSize + int(descriptors.size()) + 1;
    QByteArray header(FileHeaderSize, '\0');
    const QDate today = QDate::currentDate();
    header[0] = 0x03;
    // The year is stored as an offset from 1900, so 2024 becomes 124.
    header[1] = char(today.year() - 1900);
    header[2] = char(today.month());
    header[3] = char(today.day());
    qToLittleEndian<quint32>(0, header.data() + 4);
    qToLittleEndian<quint16>(quint16(headerLength), header.data() + 8);
    qToLittleEndian<quint16>(quint16(recordLength), header.data() + 10);
    // dBase 5 tables name the Windows code page their text is written in.
    header[29] = char(level == TableLevel::dBase5 ? LanguageDriverOf(SystemAnsiCodePage()) : 0);

    const QFileInfo info(fileName);
    if (!info.dir().exists())
        throw DbfError(
            QStringLiteral("Cannot create dBase table %1: the folder does not exist").arg(file));
    // QSaveFile writes to a temporary file and puts it in place at commit, so an existing table
    // survives a failure. It also remembers write errors and lets commit fail, which is why the
    // writes below are not checked one by one.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw DbfError(
            QStringLiteral("Cannot create dBase table %1: %2").arg(file, out.errorString()));
    out.write(header);
    out.write(descriptors);
    out.write(QByteArray(1, HeaderTerminator));
    out.write(QByteArray(1, EndOfFile));
    if (!out.commit())
        throw DbfError(
            QStringLiteral("Cannot create dBase table %1: %2").arg(file, out.errorString()));
    // Another spelling of the name (written on Windows) must not stay beside the new table.
    for (const QString& other : Spellings(fileName))
        if (QFileInfo(other).fileName() != info.fileName()) QFile::remove(other);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

Table::Table() = default;

Table::Table(const QString& fileName) : FFileName(fileName) {}

Table::~Table()
{
    // Close does not post, so changes not yet posted are lost when the object goes.
    Close();
}

void Table::SetFileName(const QString& fileName)
{
    if (IsOpen())
        throw DbfError(QStringLiteral("dBase table %1 is open; close it before its file name "
                                      "changes")
                           .arg(Quoted(FOpenedName)));
    if (fileName != FFileName) {
        // Indexes belong to the file they were made on.
        FIndexes.clear();
        FIndexName.clear();
    }
    FFileName = fileName;
}

void Table::Open(OpenMode mode, bool exclusive)
{
    // Closing first also drops the master link of a table that was open; it has to be set again
    // afterwards. Index definitions and the selected index stay.
    Close();
    const QString found = ExistingFile(FFileName);
    if (found.isEmpty())
        throw DbfError(QStringLiteral("dBase table %1 not found").arg(Quoted(FFileName)));
    FOpenedName = found;
    FFile.setFileName(found);
    FWritable = mode == OpenMode::ReadWrite;
    if (!FFile.open(FWritable ? QIODevice::ReadWrite : QIODevice::ReadOnly))
        throw DbfError(QStringLiteral("Cannot open dBase table %1: %2")
                           .arg(Quoted(found), FFile.errorString()));
    try {
        if (exclusive) {
            // The duplicate shares the open file description with FFile, and the flock belongs to
            // that description. It is released once both descriptors are closed, which is why
            // Close and the error path below close FLockFd too.
            const int fd = ::dup(FFile.handle());
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (fd >= 0) ::close(fd);
                throw DbfError(QStringLiteral("dBase table %1 is in use").arg(Quoted(found)));
            }
            FLockFd = fd;
        }
        ReadHeader();
        // A code page chosen with SetCodePage before opening is kept.
        if (!FCodec) FCodec = std::make_unique<TextCodec>(SystemAnsiCodePage());
    } catch (...) {
        // Undoes what was acquired so far. FState moves to Browse only after this block, so a
        // table that failed to open is not marked as open.
        if (FLockFd >= 0) ::close(FLockFd);
        FLockFd = -1;
        FFile.close();
        FMemo.reset();
        throw;
    }
    FState = TableState::Browse;
    FHeaderTouched = false;
    FCache.clear();
    // The file may have changed since the last opening, so kept indexes have to be sorted anew.
    // First then builds the view when an index is still selected.
    InvalidateIndexes();
    First();
}

void Table::ReadHeader()
{
    const QString file = Quoted(FOpenedName);
    const qint64 size = FFile.size();
    const QByteArray header = FFile.read(FileHeaderSize);
    if (header.size() < FileHeaderSize)
        throw DbfError(
            QStringLiteral("%1 is not a dBase table: the header is too short").arg(file));
    FVersion = quint8(header[0]);
    static const quint8 versions[] = {0x03, 0x83, 0x8B, 0x8E};
    if (std::find(std::begin(versions), std::end(versions), FVersion) == std::end(versions))
        throw DbfError(QStringLiteral("%1 is not a dBase table of level 3 to 5 (version byte "
                                      "0x%2)")
                           .arg(file)
                           .arg(uint(FVersion), 2, 16, QLatin1Char('0')));
    if (header[15] != 0) throw DbfError(QStringLiteral("dBase table %1 is encrypted").arg(file));
    FLanguageDriver = quint8(header[29]);
    const quint32 count = qFromLittleEndian<quint32>(header.constData() + 4);
    FHeaderLength = qFromLittleEndian<quint16>(header.constData() + 8);
    FRecordLength = qFromLittleEndian<quint16>(header.constData() + 10);
    // The minimum is 32 + 32 + 1 = 65 bytes: the fixed part, one descriptor and the terminator.
    if (FHeaderLength < FileHeaderSize + DescriptorSize + 1 || FHeaderLength > size)
        throw DbfError(QStringLiteral("dBase table %1 has an invalid header length (%2)")
                           .arg(file)
                           .arg(FHeaderLength));

    const QByteArray descriptors = FFile.read(FHeaderLength - FileHeaderSize);
    if (descriptors.size() != FHeaderLength - FileHeaderSize)
        throw DbfError(QStringLiteral("Cannot read the header of dBase table %1").arg(file));
    FFields.clear();
    FOffsets.clear();
    // Field offsets count from the start of the record, whose byte 0 is the deletion mark.
    int offset = 1;
    bool terminated = false;
    for (qsizetype pos = 0; pos < descriptors.size(); pos += DescriptorSize) {
        if (descriptors[pos] == HeaderTerminator) {
            terminated = true;
            break;
        }
        // A tail shorter than one descriptor ends the loop with terminated still false, which
        // raises the error below.
        if (pos + DescriptorSize > descriptors.size()) break;
        const char* d = descriptors.constData() + pos;
        FieldDef f;
        // The name may fill all 11 bytes without a zero, so the search for its end is bounded.
        const QByteArray rawName(d, qstrnlen(d, 11));
        f.Name = QString::fromLatin1(rawName).trimmed();
        f.Type = d[11];
        f.Size = quint8(d[16]);
        f.Decimals = quint8(d[17]);
        if (f.Type == 'C') {
            // For text the decimals byte is the high byte of the width: a size byte of 44 and a
            // decimals byte of 1 give 44 + 256 = 300.
            f.Size += f.Decimals * 256;
            f.Decimals = 0;
        }
        const QString label =
            f.Name.isEmpty() ? QStringLiteral("%1").arg(FFields.size() + 1) : f.Name;
        const bool knownType = f.Type == 'C' || IsNumericType(f.Type) || f.Type == 'D' ||
                               f.Type == 'L' || IsMemoType(f.Type);
        if (!knownType)
            throw DbfError(QStringLiteral("Field %1 of dBase table %2 has the unsupported type "
                                          "'%3'")
                               .arg(label, file, QString::fromLatin1(&d[11], 1)));
        const bool sizeOk = f.Size > 0 && (f.Type != 'D' || f.Size == 8) &&
                            (f.Type != 'L' || f.Size == 1) && (!IsMemoType(f.Type) || f.Size == 10);
        if (!sizeOk)
            throw DbfError(QStringLiteral("Field %1 of dBase table %2 has an invalid width (%3)")
                               .arg(label, file)
                               .arg(f.Size));
        FOffsets.push_back(offset);
        offset += f.Size;
        FFields.push_back(f);
    }
    if (!terminated)
        throw DbfError(QStringLiteral("The field descriptors of dBase table %1 run past its header")
                           .arg(file));
    if (FFields.empty()) throw DbfError(QStringLiteral("dBase table %1 has no fields").arg(file));
    // A record longer than its fields is accepted; the surplus bytes are carried along unread. The
    // check also keeps FRecordLength above zero for the division below.
    if (FRecordLength < offset)
        throw DbfError(QStringLiteral("dBase table %1 declares a record length (%2) shorter "
                                      "than its fields (%3)")
                           .arg(file)
                           .arg(FRecordLength)
                           .arg(offset));
    // The division rounds down, so a trailing end-of-file byte does not count: (1098 - 97) / 100
    // gives 10 records. A file that holds more than its header declares is accepted and the
    // surplus is ignored.
    const qint64 held = (size - FHeaderLength) / FRecordLength;
    if (qint64(count) > held)
        throw DbfError(QStringLiteral("dBase table %1 is truncated: its header declares %2 "
                                      "records, the file holds %3")
                           .arg(file)
                           .arg(count)
                           .arg(held));
    FRecordCount = int(count);

    FMemo.reset();
    const bool hasMemo = std::any_of(FFields.begin(), FFields.end(),
                                     [](const FieldDef& f) { return IsMemoType(f.Type); });
    if (hasMemo) {
        // Looked up without regard to case, like the table itself.
        const QString memoName = ExistingFile(WithExtension(FOpenedName, QStringLiteral(".dbt")));
        if (memoName.isEmpty())
            throw DbfError(
                QStringLiteral("Memo file %1 of dBase table %2 not found")
                    .arg(Quoted(WithExtension(FOpenedName, QStringLiteral(".dbt"))), file));
        // For version 0x83 the block size stays at 512; the other versions take it from the memo
        // file's header.
        FMemo = std::make_unique<MemoFile>(memoName, FVersion != 0x83);
    }
}

void Table::Close()
{
    // A record in edit or insert mode is dropped, not written; callers that want to keep it call
    // Post first.
    if (!IsOpen()) return;
    FState = TableState::Browse;
    FFile.close();
    if (FLockFd >= 0) ::close(FLockFd);
    FLockFd = -1;
    FMemo.reset();
    FState = TableState::Inactive;
    FRecNo = 0;
    FRecord.clear();
    FCache.clear();
    FView.clear();
    FViewActive = false;
    FMaster = nullptr;
    FMasterField = -1;
    // Definitions and the selected index survive for the next Open; just the sorted entries go.
    InvalidateIndexes();
}

// ---------------------------------------------------------------------------------------------
// Fields and text

int Table::FieldIndex(const QString& name) const
{
    // When a file holds duplicate names, the first field wins.
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int Table::Require(const QString& name) const
{
    RequireOpen();
    const int index = FieldIndex(name);
    if (index < 0)
        throw DbfError(
            QStringLiteral("Field %1 not found in dBase table %2").arg(name, Quoted(FOpenedName)));
    return index;
}

void Table::SetCodePage(int codePage)
{
    FCodec = std::make_unique<TextCodec>(codePage);
}

int Table::CodePage() const
{
    return FCodec ? FCodec->CodePage() : SystemAnsiCodePage();
}

void Table::SetShowDeleted(bool show)
{
    // Takes effect with the next move; the current record stays where it is. FView needs no
    // rebuilding, since it also holds deleted records and MoveInView filters them.
    FShowDeleted = show;
}

void Table::RequireOpen() const
{
    if (!IsOpen())
        throw DbfError(QStringLiteral("dBase table %1 is not open").arg(Quoted(FFileName)));
}

void Table::RequireWritable() const
{
    RequireOpen();
    if (!FWritable)
        throw DbfError(
            QStringLiteral("dBase table %1 is open for reading only").arg(Quoted(FOpenedName)));
}

void Table::RequireEditing() const
{
    RequireOpen();
    if (FState != TableState::Edit && FState != TableState::Insert)
        throw DbfError(QStringLiteral("dBase table %1 is not in edit or insert mode")
                           .arg(Quoted(FOpenedName)));
}

QString Table::ErrorText(const QString& what) const
{
    return what + QStringLiteral(" of dBase table ") + Quoted(FOpenedName);
}

QString Table::FieldLabel(int field) const
{
    QString label = QStringLiteral("field %1").arg(FFields[size_t(field)].Name);
    // FRecNo still names the record that was current before Append, so it must not appear in
    // messages about the new one.
    if (FState == TableState::Insert)
        label += QStringLiteral(" of a new record");
    else
        label += QStringLiteral(" of record %1").arg(FRecNo);
    return label;
}

void Table::CheckField(int field) const
{
    RequireOpen();
    if (field < 0 || field >= FieldCount())
        throw DbfError(ErrorText(QStringLiteral("No field %1").arg(field)));
    // A new record has no number yet but its fields can be read, so insert mode is exempt.
    if (FState != TableState::Insert && FRecNo == 0)
        throw DbfError(
            QStringLiteral("dBase table %1 has no current record").arg(Quoted(FOpenedName)));
}

// ---------------------------------------------------------------------------------------------
// File access

QByteArray Table::ReadBytes(qint64 offset, qint64 length)
{
    // After FCache is cleared no request of one byte or more can match, so a stale FCacheStart
    // does no harm.
    if (offset >= FCacheStart && offset + length <= FCacheStart + FCache.size())
        return FCache.mid(offset - FCacheStart, length);
    if (!FFile.seek(offset))
        throw DbfError(QStringLiteral("Cannot read dBase table %1: %2")
                           .arg(Quoted(FOpenedName), FFile.errorString()));
    // Reads ahead from the requested offset, so a forward scan finds many records in memory. The
    // block grows when one request is longer than the cache.
    FCache = FFile.read(std::max(length, CacheSize));
    FCacheStart = offset;
    // Near the end of the file fewer bytes than asked for are normal; it is an error when the
    // requested part itself is incomplete.
    if (FCache.size() < length)
        throw DbfError(QStringLiteral("Cannot read dBase table %1: the file ends within record "
                                      "data")
                           .arg(Quoted(FOpenedName)));
    return FCache.left(length);
}

void Table::WriteBytes(qint64 offset, const QByteArray& bytes)
{
    // Cleared before the write, so that not even a failed or partial write leaves old bytes to be
    // read from the cache.
    FCache.clear();
    if (!FFile.seek(offset) || FFile.write(bytes) != bytes.size() || !FFile.flush())
        throw DbfError(QStringLiteral("Cannot write dBase table %1: %2")
                           .arg(Quoted(FOpenedName), FFile.errorString()));
}

void Table::WriteHeaderCounts()
{
    if (!FHeaderTouched) {
        // An index file that this layer does not keep up to date must not be trusted by
        // other programs: the table no longer declares a production index.
        const QByteArray flag = ReadBytes(28, 1);
        if (flag[0] != 0) {
            WriteBytes(28, QByteArray(1, '\0'));
            for (int i = 0; i < FieldCount(); ++i)
                WriteBytes(FileHeaderSize + qint64(i) * DescriptorSize + 31, QByteArray(1, '\0'));
        }
        // The flags need clearing once per opening; later calls write just the counts.
        FHeaderTouched = true;
    }
    // Seven bytes go to offset 1 in one write: year, month and day, then the record count at
    // offset 4.
    QByteArray counts(7, '\0');
    const QDate today = QDate::currentDate();
    counts[0] = char(today.year() - 1900);
    counts[1] = char(today.month());
    counts[2] = char(today.day());
    qToLittleEndian<quint32>(quint32(FRecordCount), counts.data() + 3);
    WriteBytes(1, counts);
}

void Table::ReadRecord(int recNo)
{
    // Record numbers start at 1. With a header of 97 bytes and records of 100, record 3 lies at 97
    // + 2 * 100 = 297. FRecNo is not touched, so the caller has to set it to match.
    FRecord = ReadBytes(FHeaderLength + qint64(recNo - 1) * FRecordLength, FRecordLength);
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool Table::Visible(int recNo)
{
    // Loads the record as a side effect, which First, Next and MoveInView rely on: the record
    // accepted here is already in FRecord.
    ReadRecord(recNo);
    return FShowDeleted || FRecord[0] != DeletedMark;
}

void Table::First()
{
    RequireOpen();
    // Posted before the view is chosen and built, so that the written values take part in it.
    PostPending();
    FViewActive = !FIndexName.isEmpty();
    if (FViewActive) {
        BuildView();
        MoveInView(0);
        return;
    }
    // Stays 0 when no record is visible; CheckField then refuses to read whatever the search left
    // in FRecord.
    FRecNo = 0;
    for (int r = 1; r <= FRecordCount; ++r)
        if (Visible(r)) {
            FRecNo = r;
            return;
        }
}

void Table::Next()
{
    RequireOpen();
    PostPending();
    // Past the end a further call changes nothing; First or Go leads back.
    if (FRecNo == 0) return;
    if (FViewActive) {
        MoveInView(FViewPos + 1);
        return;
    }
    for (int r = FRecNo + 1; r <= FRecordCount; ++r)
        if (Visible(r)) {
            FRecNo = r;
            return;
        }
    FRecNo = 0;
}

void Table::Go(int recNo)
{
    RequireOpen();
    PostPending();
    if (recNo < 1 || recNo > FRecordCount)
        throw DbfError(ErrorText(QStringLiteral("No record %1").arg(recNo)));
    // Visibility is not checked, so a deleted record can be reached by its number even while
    // deleted ones are hidden.
    ReadRecord(recNo);
    FRecNo = recNo;
    if (FViewActive) {
        const auto it = std::find(FView.begin(), FView.end(), recNo);
        // A record outside the view puts FViewPos at the end of the view, so the following Next
        // reports the end.
        FViewPos = it - FView.begin();
    }
}

bool Table::IsDeleted() const
{
    RequireOpen();
    return FRecNo > 0 && FState != TableState::Insert && FRecord[0] == DeletedMark;
}

void Table::MoveInView(qsizetype from)
{
    // The view lists deleted records as well; they are skipped here when hidden. A start at or
    // past the end goes straight to the end state below, position at the view's size and FRecNo 0.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < qsizetype(FView.size()); ++i)
        if (Visible(FView[size_t(i)])) {
            FViewPos = i;
            FRecNo = FView[size_t(i)];
            return;
        }
    FViewPos = qsizetype(FView.size());
    FRecNo = 0;
}

// ---------------------------------------------------------------------------------------------
// Reading values

QByteArrayView Table::FieldView(int field, bool leading) const
{
    // The result points into FRecord and is valid until that changes. Trailing blanks and zeros go
    // for every type. Leading ones go on request, because in text they are part of the value: "
    // 42" gives "42" as a number, while text "  ab  " keeps its indent.
    QByteArrayView bytes(FRecord.constData() + FOffsets[size_t(field)],
                         FFields[size_t(field)].Size);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.chop(1);
    if (leading)
        while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\0'))
            bytes = bytes.sliced(1);
    return bytes;
}

QByteArray Table::Bytes(int field) const
{
    CheckField(field);
    const FieldDef& f = FFields[size_t(field)];
    if (!IsMemoType(f.Type)) return FieldView(field, f.Type != 'C').toByteArray();
    // A memo field holds the number of its first block as decimal digits; blank or 0 means no
    // memo.
    const QByteArray pointer = FieldView(field, true).toByteArray();
    if (pointer.isEmpty()) return {};
    bool ok = false;
    const quint32 block = pointer.toUInt(&ok);
    if (!ok)
        throw DbfError(QStringLiteral("Invalid memo block number '%1' in %2")
                           .arg(QString::fromLatin1(pointer), ErrorText(FieldLabel(field))));
    if (block == 0) return {};
    QByteArray memo = FMemo->Read(block);
    // Padding is cut from text memos only. In B and G data the same bytes may be content.
    if (f.Type == 'M')
        while (!memo.isEmpty() && (memo.back() == EndOfFile || memo.back() == '\0')) memo.chop(1);
    return memo;
}

QString Table::String(int field) const
{
    return FCodec->Decode(Bytes(field));
}

bool Table::IsNull(int field) const
{
    const QByteArray bytes = Bytes(field);
    const char type = FFields[size_t(field)].Type;
    // Both are unset values that are not blank: a date of zeros and a logical "?". Date and
    // Boolean return nothing for the same two.
    if (type == 'D' && bytes == "00000000") return true;
    if (type == 'L' && bytes == "?") return true;
    return bytes.isEmpty();
}

std::optional<double> Table::Float(int field) const
{
    // FieldView does no checking of its own, so the field number and current record are checked
    // before the direct access below.
    CheckField(field);
    double value = 0;
    const char type = FFields[size_t(field)].Type;
    if (!IsMemoType(type)) {
        // Numbers are read by the million in imports: the common form without a copy.
        const QByteArrayView view = FieldView(field, type != 'C');
        if (view.isEmpty()) return std::nullopt;
        if (ParsePlainDecimal(view, value)) return value;
    }
    // Reached by memo fields and by forms the quick parser declines, such as "1,5" or "1e3".
    const QByteArray bytes = Bytes(field);
    if (bytes.isEmpty()) return std::nullopt;
    if (!ParseNumber(bytes, value))
        throw DbfError(QStringLiteral("Invalid number '%1' in %2")
                           .arg(FCodec->Decode(bytes), ErrorText(FieldLabel(field))));
    return value;
}

std::optional<qint64> Table::Integer(int field) const
{
    const std::optional<double> value = Float(field);
    if (!value) return std::nullopt;
    // The limit lies just below 2^63, about 9.223e18, so the rounded value fits into qint64.
    if (std::fabs(*value) >= 9.2e18)
        throw DbfError(QStringLiteral("Number '%1' in %2 is out of the integer range")
                           .arg(String(field), ErrorText(FieldLabel(field))));
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return qint64(std::llround(*value));
}

std::optional<QDate> Table::Date(int field) const
{
    const QByteArray bytes = Bytes(field);
    if (bytes.isEmpty() || bytes == "00000000") return std::nullopt;
    QDate date;
    if (!ParseDate(bytes, date))
        throw DbfError(QStringLiteral("Invalid date '%1' in %2")
                           .arg(FCodec->Decode(bytes), ErrorText(FieldLabel(field))));
    return date;
}

std::optional<bool> Table::Boolean(int field) const
{
    const QByteArray bytes = Bytes(field);
    if (bytes.isEmpty() || bytes == "?") return std::nullopt;
    // Longer text can arrive here when the field is not of type L; it falls through to the error.
    if (bytes.size() == 1) {
        switch (bytes[0]) {
            case 'T':
            case 't':
            case 'Y':
            case 'y':
                return true;
            case 'F':
            case 'f':
            case 'N':
            case 'n':
                return false;
            default:
                break;
        }
    }
    throw DbfError(QStringLiteral("Invalid logical value '%1' in %2")
                       .arg(FCodec->Decode(bytes), ErrorText(FieldLabel(field))));
}

QVariant Table::Value(int field) const
{
    CheckField(field);
    const FieldDef& f = FFields[size_t(field)];
    switch (f.Type) {
        case 'N':
        case 'F':
            // Whole numbers come back as qint64 for type N alone. Type F gives a double even with
            // 0 decimals.
            if (f.Type == 'N' && f.Decimals == 0) {
                const auto v = Integer(field);
                return v ? QVariant(*v) : QVariant();
            } else {
                const auto v = Float(field);
                return v ? QVariant(*v) : QVariant();
            }
        case 'D': {
            const auto v = Date(field);
            return v ? QVariant(*v) : QVariant();
        }
        case 'L': {
            const auto v = Boolean(field);
            return v ? QVariant(*v) : QVariant();
        }
        default: {
            const QByteArray bytes = Bytes(field);
            // Text and memos share this branch; blank ones become a null QVariant, not an empty
            // string.
            return bytes.isEmpty() ? QVariant() : QVariant(FCodec->Decode(bytes));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

void Table::Append()
{
    RequireWritable();
    // Has to run before FRecord is overwritten, or the pending record would be lost.
    PostPending();
    // A space in byte 0 marks the record as not deleted, and blank fields read as null until they
    // are set. FRecNo keeps the previous record, to which Cancel returns.
    FRecord = QByteArray(FRecordLength, ' ');
    FState = TableState::Insert;
}

void Table::Edit()
{
    RequireWritable();
    // A second call keeps the changes made so far.
    if (FState == TableState::Edit || FState == TableState::Insert) return;
    if (FRecNo == 0)
        throw DbfError(
            QStringLiteral("dBase table %1 has no current record").arg(Quoted(FOpenedName)));
    FState = TableState::Edit;
}

void Table::SetValue(int field, const QVariant& value)
{
    RequireEditing();
    CheckField(field);
    const FieldDef& f = FFields[size_t(field)];
    const QString where = ErrorText(QStringLiteral("field %1").arg(f.Name));
    QByteArray bytes;
    const bool null = !value.isValid() || value.isNull();
    const int type = value.typeId();
    // Null is tested before the type, so a memo field can be blanked, which drops its block
    // number, though its text cannot be written.
    if (null) {
        bytes = QByteArray(f.Size, ' ');
    } else if (IsMemoType(f.Type)) {
        throw DbfError(QStringLiteral("Memo %1 cannot be written").arg(where));
    } else if (f.Type == 'C') {
        if (type == QMetaType::QByteArray) {
            bytes = value.toByteArray();
        } else {
            bool replaced = false;
            bytes = FCodec->Encode(value.toString(), &replaced);
            // Counts values in which a character was replaced, not the characters.
            if (replaced) ++FReplacedTexts;
        }
        if (bytes.size() > f.Size) {
            // Text that is too long is shortened without an error. With a width of 10 and a
            // two-byte character at bytes 9 and 10, byte 10 is a continuation byte, so the cut
            // moves back to 9 and the field is padded with a space.
            qsizetype cut = f.Size;
            // In UTF-8 a character is not cut in two.
            if (CodePage() == 65001 && type != QMetaType::QByteArray)
                while (cut > 0 && (quint8(bytes[cut]) & 0xC0) == 0x80) --cut;
            bytes.truncate(cut);
        }
        bytes = bytes.leftJustified(f.Size, ' ');
    } else if (IsNumericType(f.Type)) {
        double number = 0;
        bool blank = false;
        if (type == QMetaType::QString || type == QMetaType::QByteArray) {
            const QByteArray text = value.toString().trimmed().toLatin1();
            // An empty string stores a blank field, which reads back as null, not as 0.
            if (text.isEmpty())
                blank = true;
            else if (!ParseNumber(text, number))
                throw DbfError(
                    QStringLiteral("Invalid number '%1' for %2").arg(value.toString(), where));
        } else {
            bool ok = false;
            number = value.toDouble(&ok);
            if (!ok || !std::isfinite(number))
                throw DbfError(
                    QStringLiteral("Invalid number '%1' for %2").arg(value.toString(), where));
        }
        if (blank) {
            bytes = QByteArray(f.Size, ' ');
        } else {
            QByteArray text = QByteArray::number(number, 'f', f.Decimals);
            // The text is all zeros and perhaps a point behind the sign when these make up
            // everything but one character: "-0.00" has 3 zeros and 1 point, 4 = 5 - 1, and
            // becomes "0.00".
            if (text.startsWith('-') && text.count('0') + text.count('.') == text.size() - 1)
                text.remove(0, 1);  // no "-0"
            // Unlike text, a number is not shortened, since losing digits would change its value.
            if (text.size() > f.Size)
                throw DbfError(
                    QStringLiteral("Value %1 does not fit field %2 (%3 %4.%5) of "
                                   "dBase table %6")
                        .arg(QString::fromLatin1(text), f.Name, QString(QLatin1Char(f.Type)))
                        .arg(f.Size)
                        .arg(f.Decimals)
                        .arg(Quoted(FOpenedName)));
            bytes = text.rightJustified(f.Size, ' ');
        }
    } else if (f.Type == 'D') {
        // Starts invalid, so an empty string skips the parsing and ends as eight blanks.
        QDate date;
        if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
            date = value.toDate();
        } else {
            const QByteArray text = value.toString().trimmed().toLatin1();
            if (!text.isEmpty() && !ParseDate(text, date))
                throw DbfError(
                    QStringLiteral("Invalid date '%1' for %2").arg(value.toString(), where));
        }
        // The field has room for a year of four digits.
        if (date.isValid() && (date.year() < 0 || date.year() > 9999))
            throw DbfError(
                QStringLiteral("Invalid date '%1' for %2").arg(date.toString(Qt::ISODate), where));
        bytes = date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")).toLatin1()
                               : QByteArray(8, ' ');
    } else if (f.Type == 'L') {
        if (type == QMetaType::QString || type == QMetaType::QByteArray) {
            const QString text = value.toString().trimmed().toUpper();
            if (text.isEmpty())
                bytes = " ";
            else if (text == "T" || text == "Y" || text == "J" || text == "1" || text == "TRUE")
                bytes = "T";
            else if (text == "F" || text == "N" || text == "0" || text == "FALSE")
                bytes = "F";
            else
                throw DbfError(QStringLiteral("Invalid logical value '%1' for %2")
                                   .arg(value.toString(), where));
        } else {
            bytes = value.toBool() ? "T" : "F";
        }
    } else {
        throw DbfError(QStringLiteral("Field type '%1' of %2 cannot be written")
                           .arg(QLatin1Char(f.Type))
                           .arg(where));
    }
    // Every branch has made bytes exactly as long as the field, so the record keeps its length and
    // the later fields their offsets. This is the last step, so a refused value leaves the record
    // as it was.
    FRecord.replace(FOffsets[size_t(field)], f.Size, bytes);
}

void Table::PostPending()
{
    if (FState == TableState::Edit || FState == TableState::Insert) Post();
}

void Table::Post()
{
    RequireOpen();
    if (FState == TableState::Browse) return;
    if (FState == TableState::Insert) {
        // The new record starts where the old end-of-file mark stood, and a new mark is written
        // behind it in the same write.
        const int recNo = FRecordCount + 1;
        WriteBytes(FHeaderLength + qint64(recNo - 1) * FRecordLength,
                   FRecord + QByteArray(1, EndOfFile));
        // Counted after the write has succeeded, so a failed one leaves the table in insert mode
        // with the old count.
        FRecordCount = recNo;
        FRecNo = recNo;
    } else {
        WriteBytes(FHeaderLength + qint64(FRecNo - 1) * FRecordLength, FRecord);
    }
    FState = TableState::Browse;
    // The header follows the data. If the program stops in between, the header declares one record
    // fewer than the file holds, which ReadHeader accepts.
    WriteHeaderCounts();
    InvalidateIndexes();
    if (FViewActive) {
        // A changed key may have moved the record, so its place is looked up in the new view. If
        // it no longer belongs to the master's range, it stays current but FViewPos is at the end,
        // and the following Next reports the end.
        const int current = FRecNo;
        BuildView();
        const auto it = std::find(FView.begin(), FView.end(), current);
        FViewPos = it - FView.begin();
        ReadRecord(current);
    }
}

void Table::Cancel()
{
    RequireOpen();
    if (FState == TableState::Browse) return;
    FState = TableState::Browse;
    // Reloading replaces the edited or new record with the stored one at FRecNo, the record that
    // was current before Append.
    if (FRecNo > 0)
        ReadRecord(FRecNo);
    else
        FRecord.clear();
}

void Table::Delete()
{
    RequireWritable();
    // A new record is not in the file yet, so discarding it is all there is to do.
    if (FState == TableState::Insert) {
        Cancel();
        return;
    }
    // Throws away unposted changes and reloads the stored record; deleting does not save them.
    Cancel();
    if (FRecNo == 0)
        throw DbfError(
            QStringLiteral("dBase table %1 has no current record").arg(Quoted(FOpenedName)));
    // One byte marks the record; it keeps its place and number, and the count stays. The indexes
    // stay valid too, because they list deleted records and no key has changed.
    WriteBytes(FHeaderLength + qint64(FRecNo - 1) * FRecordLength, QByteArray(1, DeletedMark));
    FRecord[0] = DeletedMark;
    WriteHeaderCounts();
    if (!FShowDeleted) {
        // The deleted record leaves the navigation: the next one becomes current.
        if (FViewActive)
            MoveInView(FViewPos + 1);
        else
            Next();
    }
}

void Table::Zap()
{
    RequireWritable();
    Cancel();
    FRecordCount = 0;
    WriteBytes(FHeaderLength, QByteArray(1, EndOfFile));
    // Leaves the header and the end-of-file mark: with a header of 97 bytes the file is 98 bytes
    // long.
    if (!FFile.resize(FHeaderLength + 1))
        throw DbfError(QStringLiteral("Cannot write dBase table %1: %2")
                           .arg(Quoted(FOpenedName), FFile.errorString()));
    WriteHeaderCounts();
    InvalidateIndexes();
    FRecNo = 0;
    FView.clear();
    FViewPos = 0;
    FRecord.clear();
}

// ---------------------------------------------------------------------------------------------
// Indexes and the master link

void Table::InvalidateIndexes()
{
    // Tags and field names stay; ActiveIndex sorts an invalid index again when it is next used.
    for (auto& [tag, index] : FIndexes) {
        index.Valid = false;
        index.Entries.clear();
    }
}

Table::Key Table::KeyOf(const QByteArray& bytes, bool numeric) const
{
    Key key;
    double number = 0;
    // A number field that is blank or holds no number gets a text key, so building an index does
    // not fail on it; such records sort before the numbers.
    if (numeric && !bytes.isEmpty() && ParseNumber(bytes, number)) {
        key.IsNumber = true;
        key.Number = number;
    } else {
        key.Text = bytes;
    }
    return key;
}

void Table::AddIndex(const QString& tag, const QString& fieldName)
{
    // The table must be open, as the field is looked up now. Sorting waits until the index is
    // used.
    const int field = Require(fieldName);
    if (tag.trimmed().isEmpty())
        throw DbfError(ErrorText(QStringLiteral("An index needs a tag name in the indexes")));
    Index index;
    index.FieldName = FFields[size_t(field)].Name;
    // Tags ignore case, and adding a tag that exists replaces its definition.
    FIndexes[tag.toUpper()] = std::move(index);
}

void Table::SetIndex(const QString& tag)
{
    RequireOpen();
    if (!tag.isEmpty() && !FIndexes.count(tag.toUpper()))
        throw DbfError(ErrorText(QStringLiteral("No index %1 in the indexes").arg(tag)));
    // An empty tag returns to record order. First then posts a pending edit and moves to the first
    // record of the new order.
    FIndexName = tag;
    First();
}

void Table::SetMasterLink(const Table* master, const QString& masterField)
{
    if (!master) {
        // Unlinking alone does not widen the current view; the next First does.
        FMaster = nullptr;
        FMasterField = -1;
        return;
    }
    RequireOpen();
    if (FIndexName.isEmpty())
        throw DbfError(ErrorText(QStringLiteral("A master link needs an index")));
    // Throws before FMaster is set when the master is closed or lacks the field.
    FMasterField = master->Require(masterField);
    // The master is not owned and must outlive the link. Its moves are not noticed here: the range
    // is worked out by BuildView, so call First on this table after the master has moved.
    FMaster = master;
    First();
}

void Table::BuildIndex(Index& index)
{
    // Resolved again by name, since the table may have been reopened with another field order.
    index.Field = Require(index.FieldName);
    const bool numeric = IsNumericType(FFields[size_t(index.Field)].Type);
    index.Entries.clear();
    index.Entries.reserve(size_t(FRecordCount));
    // ReadRecord overwrites FRecord, so the current record is put back after the scan.
    const QByteArray keep = FRecord;
    for (int r = 1; r <= FRecordCount; ++r) {
        ReadRecord(r);
        index.Entries.emplace_back(
            KeyOf(
                FieldView(index.Field, numeric || FFields[size_t(index.Field)].Type != 'C')
                    .toByteArray(),
                numeric),
            r);
    }
    FRecord = keep;
    // A stable sort keeps records with equal keys in the order of their record numbers.
    std::stable_sort(index.Entries.begin(), index.Entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index.Valid = true;
}

Table::Index& Table::ActiveIndex()
{
    // at() throws for an unknown tag. SetIndex checks the tag beforehand, and SetFileName clears
    // the definitions and the selected tag together.
    Index& index = FIndexes.at(FIndexName.toUpper());
    if (!index.Valid) BuildIndex(index);
    return index;
}

void Table::BuildView()
{
    Index& index = ActiveIndex();
    FView.clear();
    auto begin = index.Entries.begin();
    auto end = index.Entries.end();
    if (FMaster) {
        // A master without a current record has no details. In insert mode the unposted field
        // value serves as the key.
        if (FMaster->Eof() && FMaster->State() != TableState::Insert) {
            begin = end;
        } else {
            // The index field decides how the master's value is compared: with a numeric index,
            // the master text "12.00" finds the number 12.
            const bool numeric = IsNumericType(FFields[size_t(index.Field)].Type);
            const Key key = KeyOf(FMaster->Bytes(FMasterField), numeric);
            // The 0 beside the key just fills the pair, as the comparison looks at keys alone.
            // With sorted keys 5, 7, 7, 9 a master value of 7 selects the two middle entries; a
            // value that does not occur gives an empty range.
            const auto range =
                std::equal_range(begin, end, std::make_pair(key, 0),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            begin = range.first;
            end = range.second;
        }
    }
    for (auto it = begin; it != end; ++it) FView.push_back(it->second);
    // Resets the position without loading a record; First and Post set the actual one afterwards.
    FViewPos = 0;
}

}  // namespace dbf
