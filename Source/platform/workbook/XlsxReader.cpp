/*
 * Opens an XLSX archive with libzip and hands out its worksheets row by row. Opening reads the
 * workbook, relationships, shared strings and styles whole through pugixml into Impl, while a
 * sheet is tokenized chunk by chunk as it is unpacked. OpenSheet has to come before NextRow, which
 * pulls tokens until it finds a row holding a value; ReadRow and ReadCell turn them into cells
 * with the shared strings and date kinds read earlier. They all draw on one token stream, so each
 * must consume its element up to and including the end tag. Unpacked bytes are counted against a
 * PartBudget, and refusals go through Fail.
 */
#include "XlsxReader.h"

#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "SheetXml.h"
#include "WorkbookError.h"

namespace workbook {

namespace {

constexpr qint64 XlsxChunkSize = 256 * 1024;
// The sheet limits of the format, 2^20 rows and 2^14 columns. They also bound how far ReadRow can
// grow the cell vector when a reference is absurd.
constexpr int MaxRows = 1048576;
constexpr int MaxCols = 16384;
// Bounds of what one part may unpack to: parts held whole (workbook, relationships, styles,
// shared strings) and sheets, which are parsed as they are unpacked. Beyond the first
// RatioFreeSize bytes a part may not unpack to more than MaxInflateRatio times its packed size
// (a few bytes that unpack to gigabytes are no workbook).
constexpr quint64 MaxDocumentPartSize = quint64(256) << 20;
// Widened before the shift: 2 << 30 does not fit a 32-bit int.
constexpr quint64 MaxSheetPartSize = quint64(2) << 30;
constexpr quint64 RatioFreeSize = quint64(16) << 20;
constexpr quint64 MaxInflateRatio = 500;
// Days between the 1900 and the 1904 date systems.
constexpr double Date1904Offset = 1462;

// What a number format shows. It selects the cell type and the text; the stored number is the same
// kind of day count in each case.
enum class DateKind : quint8 { None, Date, Time, DateTime };

// Both arguments go into one arg() call, so a "%2" inside a file name is not taken for a
// placeholder.
[[noreturn]] void Fail(const QString& fileName, const QString& reason)
{
    throw WorkbookError(QStringLiteral("Cannot read workbook \"%1\": %2").arg(fileName, reason));
}

// The name without its namespace prefix.
const char* LocalName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Elements are matched without their prefix, because a producer may write <x:row> as well as
// <row>. The namespace itself is not compared.
bool IsNamed(const pugi::xml_node& node, const char* localName)
{
    return node.type() == pugi::node_element && std::strcmp(LocalName(node.name()), localName) == 0;
}

// First child element of that name, or a null node. Null nodes in pugixml have no children and
// empty attributes, so callers chain lookups through missing elements without checking each step.
pugi::xml_node Child(const pugi::xml_node& parent, const char* localName)
{
    for (pugi::xml_node n : parent.children())
        if (IsNamed(n, localName)) return n;
    return {};
}

// An attribute by its local name (relationship ids carry a namespace prefix).
pugi::xml_attribute Attribute(const pugi::xml_node& node, const char* localName)
{
    for (pugi::xml_attribute a : node.attributes())
        if (std::strcmp(LocalName(a.name()), localName) == 0) return a;
    return {};
}

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// Undoes the "_xHHHH_" escapes with which the format stores control characters.
QString DecodeEscapes(const QString& text)
{
    // Most text has no escape and is returned without building a copy.
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape takes seven characters, i to i + 6, so the last index tested must still lie in
        // the text. "a_x000D_b" becomes "a", a carriage return and "b".
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() &&
            text.at(i + 1) == QLatin1Char('x') && text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
                // Together with the loop's ++i this passes the whole escape, so decoded output is
                // not scanned again. "_x005F_x000D_" gives "_" for the first escape and then the
                // plain "x000D_", which is the literal text "_x000D_".
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// An entry name that could leave the folder it is unpacked into.
bool IsUnsafeEntryName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return true;
    // A colon in second place is a drive letter, as in "C:file".
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return true;
    // Only a whole segment counts: "a/../b" is refused, "a..b" is not.
    for (const QString& segment : name.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) return true;
    return false;
}

// Built-in formats are referred to by id alone, without a format code in the styles part, so their
// kind has to come from fixed ranges: 14 gives Date, 22 DateTime, 0 None.
DateKind BuiltInDateKind(int id)
{
    if (id >= 14 && id <= 17) return DateKind::Date;
    if (id >= 18 && id <= 21) return DateKind::Time;
    if (id == 22) return DateKind::DateTime;
    if (id >= 45 && id <= 47) return DateKind::Time;
    if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return DateKind::Date;
    return DateKind::None;
}

// Whether a format code shows a date, a time or both. Quoted literals, escaped characters
// and bracketed parts (colours, conditions, locales) are passed over; "[h]" style elapsed
// time counts as time.
DateKind CustomDateKind(const QString& code)
{
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) return DateKind::None;
    bool date = false;
    bool time = false;
    bool month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        // Only the first section, the one before ";", decides; the others cover cases such as
        // negative numbers or text.
        if (c == QLatin1Char(';')) break;
        // Jumps to the closing quote, so that the "d" in 0 "days" does not make a number a date.
        // An unclosed quote ends the scan with what was found so far.
        if (c == QLatin1Char('"')) {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0) break;
            i = end;
            continue;
        }
        // Each of these takes the next character as its operand (escape, width of a space, fill),
        // so that character is no format letter.
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0) break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (!inner.isEmpty() &&
                (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') ||
                 inner.at(0) == QLatin1Char('s')))
                time = true;
            i = end;
            continue;
        }
        switch (c.toLower().unicode()) {
            case 'y':
            case 'd':
                date = true;
                break;
            case 'h':
            case 's':
                time = true;
                break;
            // "m" means month or minute depending on its neighbours, so it is only noted here and
            // settled after the scan.
            case 'm':
                month = true;
                break;
            default:
                break;
        }
    }
    // With a time letter present "m" counts as minutes: "mm:ss" is Time. Without one it is a
    // month: "mmm" is Date. In "yyyy-mm-dd hh:mm" the year and day have already set date, so the
    // result is DateTime.
    if (month && !time) date = true;
    if (date && time) return DateKind::DateTime;
    if (date) return DateKind::Date;
    if (time) return DateKind::Time;
    return DateKind::None;
}

// The date and time that the ISO 8601 text of a date cell shows. Without an offset it is read
// in UTC rather than local time, which has no 02:30 on the day summer time begins (and in some
// zones no midnight): such a cell would be refused or moved by the hour the clocks skip.
QDateTime IsoDateTime(const QString& value)
{
    const QDateTime stated = QDateTime::fromString(value, Qt::ISODateWithMs);
    // Text with "Z" or an offset is kept as stated; ReadCell takes its date and time as written,
    // without converting to another zone.
    if (stated.isValid() && stated.timeSpec() != Qt::LocalTime) return stated;
    const qsizetype t = value.indexOf(QLatin1Char('T'));
    // A text without "T" is a plain date and gets midnight. "2024-03-31T02:30:00" is split into
    // its date and 02:30, which exist together in UTC whatever the local clock does that day.
    const QDate date = QDate::fromString(t < 0 ? value : value.left(t), Qt::ISODate);
    const QTime time = t < 0 ? QTime(0, 0) : QTime::fromString(value.mid(t + 1), Qt::ISODateWithMs);
    const QDateTime shown(date, time, Qt::UTC);
    return shown.isValid() ? shown : stated;
}

// Zero-based column of a reference such as "AB12": A gives 1, B gives 1 * 26 + 2 = 28, the digit
// stops the loop, and the result is 27. Returns -1 when there are no leading letters or the column
// is past the limit; the row digits are not looked at.
int ColumnFromReference(QByteArrayView ref)
{
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size(); ++i) {
        const char c = ref.at(i);
        if (c >= 'A' && c <= 'Z')
            col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            col = col * 26 + (c - 'a' + 1);
        else
            break;
        // Tested inside the loop, so a long run of letters stops here before col can overflow.
        // "XFD" reaches exactly 16384 and passes.
        if (col > MaxCols) return -1;
    }
    return i == 0 ? -1 : col - 1;
}

// What one part of the archive may unpack to, and what it has so far.
struct PartBudget {
    QString Part;
    // Zero when the archive does not state it; the part then fails the ratio check as soon as it
    // exceeds RatioFreeSize.
    quint64 Packed = 0;
    quint64 Max = 0;
    quint64 Unpacked = 0;
};

// The archive, closed with the reader.
struct ZipArchive {
    zip_t* Handle = nullptr;
    ~ZipArchive()
    {
        // Closes without writing anything back to the file.
        if (Handle) zip_discard(Handle);
    }
};

}  // namespace

// The inverse of ColumnFromReference, for messages. There is no zero digit in column letters,
// hence the c - 1 in both steps: column 27 starts as c = 28, gives "B", then c = 1 gives "A", so
// row 11 yields "AB12".
QString CellReference(int row, int col)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + static_cast<char16_t>((c - 1) % 26)));
    return letters + QString::number(row + 1);
}

struct XlsxReader::Impl {
    struct SheetEntry {
        QString Name;
        QString Part;
    };

    QString FileName;
    ZipArchive Zip;
    std::vector<SheetEntry> Sheets;
    std::vector<QString> SharedStrings;
    // Indexed by the style number of a cell, its position in cellXfs. Stays empty when the
    // workbook has no styles part, and numbers then remain plain numbers.
    std::vector<DateKind> XfDateKinds;
    bool Date1904 = false;

    // The open sheet.
    QString Part;
    zip_file_t* Stream = nullptr;
    PartBudget StreamBudget;
    // Its callback reads Stream and counts in StreamBudget, so both must be set for the sheet
    // before tokens are drawn.
    std::unique_ptr<SheetXml> Xml;
    QByteArray ValueBytes, InlineBytes;  // kept from cell to cell, so that they keep their room
    size_t RowWidth = 0;                 // the most cells a row of the sheet has had
    // True until a sheet is opened, so NextRow before OpenSheet simply reports no row.
    bool SheetDone = true;
    int LastRow = -1;

    // The body of a destructor runs before the members are destroyed, so the entry is closed while
    // the archive in Zip is still open.
    ~Impl() { CloseStream(); }

    [[noreturn]] void Fail(const QString& reason) const { workbook::Fail(FileName, reason); }

    void CloseStream()
    {
        if (Stream) zip_fclose(Stream);
        Stream = nullptr;
    }

    // Index of the part in the archive, or negative when it is absent. Case is ignored, since part
    // names of the format are equal regardless of case.
    zip_int64_t Locate(const QString& part) const
    {
        return zip_name_locate(Zip.Handle, part.toUtf8().constData(), ZIP_FL_NOCASE);
    }

    // Unpacks a whole part. An optional part that is missing gives an empty array, just like an
    // empty one; a required one throws. The size is checked before the entry is opened and again
    // after each chunk.
    QByteArray ReadPart(const QString& part, bool required) const
    {
        const zip_int64_t index = Locate(part);
        if (index < 0) {
            if (required) Fail(QStringLiteral("part \"%1\" is missing").arg(part));
            return {};
        }
        PartBudget budget = Budget(index, part, MaxDocumentPartSize);
        zip_file_t* file = zip_fopen_index(Zip.Handle, static_cast<zip_uint64_t>(index), 0);
        if (!file) Fail(QStringLiteral("%1: %2").arg(part, Utf8(zip_strerror(Zip.Handle))));
        QByteArray data;
        QByteArray chunk(XlsxChunkSize, Qt::Uninitialized);
        for (;;) {
            const zip_int64_t n = zip_fread(file, chunk.data(), XlsxChunkSize);
            if (n < 0) {
                // The message belongs to the open entry, so it is copied before the close; Fail
                // throws, so the close cannot come after it.
                const QString error = Utf8(zip_file_strerror(file));
                zip_fclose(file);
                Fail(QStringLiteral("%1: %2").arg(part, error));
            }
            if (n == 0) break;
            try {
                // Counted before the chunk is appended, so data does not grow past the budget. The
                // handle is a raw pointer, so it has to be closed here before the exception goes
                // on.
                Count(budget, quint64(n));
            } catch (...) {
                zip_fclose(file);
                throw;
            }
            data.append(chunk.constData(), n);
        }
        zip_fclose(file);
        return data;
    }

    // The budget of the part at the index; refuses it at once when the sizes that the archive
    // states already break the bounds.
    PartBudget Budget(zip_int64_t index, const QString& part, quint64 max) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(Zip.Handle, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            Fail(QStringLiteral("%1: %2").arg(part, Utf8(zip_strerror(Zip.Handle))));
        PartBudget budget{part, (st.valid & ZIP_STAT_COMP_SIZE) ? quint64(st.comp_size) : 0, max,
                          0};
        if (st.valid & ZIP_STAT_SIZE) CheckSize(budget, quint64(st.size));
        return budget;
    }

    void CheckSize(const PartBudget& budget, quint64 size) const
    {
        if (size > budget.Max)
            Fail(QStringLiteral("%1 unpacks to more than %2 MiB")
                     .arg(budget.Part)
                     .arg(budget.Max >> 20));
        // Divides instead of multiplying, so a huge packed size cannot overflow. With 100000
        // packed bytes, 50000499 still pass (the quotient is 100000) and 50000500 are refused.
        if (size > RatioFreeSize && size / MaxInflateRatio > budget.Packed)
            Fail(QStringLiteral("%1 unpacks to more than %2 times its packed size")
                     .arg(budget.Part)
                     .arg(MaxInflateRatio));
    }

    // Counts bytes unpacked from the part (the stated sizes may lie).
    void Count(PartBudget& budget, quint64 bytes) const
    {
        budget.Unpacked += bytes;
        CheckSize(budget, budget.Unpacked);
    }

    // parse_ws_pcdata keeps text made only of white space; without it a shared string of one blank
    // would come out empty. load_buffer copies the bytes, so a temporary may be passed as data.
    void ParseDocument(pugi::xml_document& doc, const QString& part, const QByteArray& data) const
    {
        const pugi::xml_parse_result result =
            doc.load_buffer(data.constData(), static_cast<size_t>(data.size()),
                            pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
        if (!result)
            Fail(QStringLiteral("%1: %2 at byte %3")
                     .arg(part, Utf8(result.description()))
                     .arg(result.offset));
    }

    // Folder of a part, with a trailing "/" (empty for the root).
    static QString FolderOf(const QString& part)
    {
        const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : part.left(slash + 1);
    }

    // Turns a relationship target into an archive name. From folder "xl/", "worksheets/sheet1.xml"
    // becomes "xl/worksheets/sheet1.xml", "../docProps/app.xml" becomes "docProps/app.xml", and
    // "/xl/styles.xml" only loses its slash. A ".." above the root is refused.
    QString ResolveTarget(const QString& folder, const QString& target) const
    {
        QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folder + target;
        QStringList out;
        for (const QString& segment : path.split(QLatin1Char('/'))) {
            if (segment.isEmpty() || segment == QLatin1String(".")) continue;
            if (segment == QLatin1String("..")) {
                if (out.isEmpty()) Fail(QStringLiteral("unsafe part name \"%1\"").arg(target));
                out.removeLast();
                continue;
            }
            out << segment;
        }
        return out.join(QLatin1Char('/'));
    }

    // Relationship id -> (type, target part) of a part's relationships.
    QHash<QString, QPair<QString, QString>> Relationships(const QString& part) const
    {
        // "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels"; the empty part
        // stands for the package itself and leads to "_rels/.rels".
        const QString folder = FolderOf(part);
        const QString relsPart =
            folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
        QHash<QString, QPair<QString, QString>> rels;
        const QByteArray data = ReadPart(relsPart, false);
        if (data.isEmpty()) return rels;
        pugi::xml_document doc;
        ParseDocument(doc, relsPart, data);
        for (pugi::xml_node r : Child(doc, "Relationships").children()) {
            if (!IsNamed(r, "Relationship")) continue;
            // External targets are addresses outside the archive, which ResolveTarget would mangle
            // or refuse.
            if (QString::fromUtf8(Attribute(r, "TargetMode").value())
                    .compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
                continue;
            rels.insert(Utf8(Attribute(r, "Id").value()),
                        {Utf8(Attribute(r, "Type").value()),
                         ResolveTarget(folder, Utf8(Attribute(r, "Target").value()))});
        }
        return rels;
    }

    // Reads all that the sheets depend on. The order matters: the root relationships locate the
    // workbook part, whose own relationships locate the sheets, strings and styles.
    void Open()
    {
        int error = 0;
        Zip.Handle =
            zip_open(QFile::encodeName(FileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!Zip.Handle) {
            // zip_open leaves only a code here, as there is no archive to ask for a message. The
            // text is copied before zip_error_fini frees it.
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            const QString text = Utf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            Fail(text);
        }
        const zip_int64_t count = zip_get_num_entries(Zip.Handle, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(Zip.Handle, static_cast<zip_uint64_t>(i), 0);
            if (!name) Fail(Utf8(zip_strerror(Zip.Handle)));
            if (IsUnsafeEntryName(Utf8(name)))
                Fail(QStringLiteral("unsafe entry name \"%1\"").arg(Utf8(name)));
        }

        // The usual place, used when the root relationships name no workbook.
        QString workbookPart = QStringLiteral("xl/workbook.xml");
        const auto rootRels = Relationships(QString());
        // Types are compared by their ending, because the address in front differs between the
        // transitional and strict forms of the format.
        for (const auto& rel : rootRels)
            if (rel.first.endsWith(QLatin1String("/officeDocument"))) workbookPart = rel.second;

        pugi::xml_document doc;
        ParseDocument(doc, workbookPart, ReadPart(workbookPart, true));
        const pugi::xml_node wb = Child(doc, "workbook");
        if (!wb) Fail(QStringLiteral("%1: no workbook element").arg(workbookPart));
        const QString date1904 = Utf8(Attribute(Child(wb, "workbookPr"), "date1904").value());
        Date1904 = date1904 == QLatin1String("1") ||
                   date1904.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;

        const auto rels = Relationships(workbookPart);
        for (pugi::xml_node s : Child(wb, "sheets").children()) {
            if (!IsNamed(s, "sheet")) continue;
            // The "id" is the relationship id. An unknown one yields an empty pair, whose type
            // fails the next test, so that sheet is left out.
            const auto rel = rels.value(Utf8(Attribute(s, "id").value()));
            if (!rel.first.endsWith(QLatin1String("/worksheet"))) continue;  // chart sheets
            // Kept in workbook order. Skipped entries take no place, so positions in SheetNames
            // and the index given to OpenSheet agree.
            Sheets.push_back({Utf8(Attribute(s, "name").value()), rel.second});
        }
        for (const auto& rel : rels) {
            if (rel.first.endsWith(QLatin1String("/sharedStrings")))
                ReadSharedStrings(rel.second);
            else if (rel.first.endsWith(QLatin1String("/styles")))
                ReadStyles(rel.second);
        }
    }

    // One element may hold several text and CDATA nodes, so all are joined.
    static void AppendText(const pugi::xml_node& t, QString& out)
    {
        for (pugi::xml_node n : t.children())
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                out += Utf8(n.value());
    }

    // The text of a string item: its plain text or its runs, without phonetic guides.
    static QString ItemText(const pugi::xml_node& si)
    {
        QString text;
        for (pugi::xml_node n : si.children()) {
            if (IsNamed(n, "t")) {
                AppendText(n, text);
            } else if (IsNamed(n, "r")) {
                for (pugi::xml_node t : n.children())
                    if (IsNamed(t, "t")) AppendText(t, text);
            }
        }
        return DecodeEscapes(text);
    }

    void ReadSharedStrings(const QString& part)
    {
        pugi::xml_document doc;
        ParseDocument(doc, part, ReadPart(part, true));
        // An item without text is stored too: cells refer to strings by position, and leaving one
        // out would shift all that follow.
        for (pugi::xml_node si : Child(doc, "sst").children())
            if (IsNamed(si, "si")) SharedStrings.push_back(ItemText(si));
    }

    void ReadStyles(const QString& part)
    {
        pugi::xml_document doc;
        ParseDocument(doc, part, ReadPart(part, true));
        const pugi::xml_node styles = Child(doc, "styleSheet");
        QHash<int, DateKind> custom;
        // Custom formats are gathered first, since the cellXfs loop looks them up by id.
        for (pugi::xml_node f : Child(styles, "numFmts").children())
            if (IsNamed(f, "numFmt"))
                custom.insert(Attribute(f, "numFmtId").as_int(),
                              CustomDateKind(Utf8(Attribute(f, "formatCode").value())));
        for (pugi::xml_node xf : Child(styles, "cellXfs").children()) {
            if (!IsNamed(xf, "xf")) continue;
            const int id = Attribute(xf, "numFmtId").as_int();
            // A format code stated in the file wins over the built-in meaning of its id.
            XfDateKinds.push_back(custom.contains(id) ? custom.value(id) : BuiltInDateKind(id));
        }
    }

    void OpenSheet(int index)
    {
        if (index < 0 || index >= static_cast<int>(Sheets.size()))
            throw WorkbookError(
                QStringLiteral("Workbook \"%1\" has no sheet %2").arg(FileName).arg(index + 1));
        // Ends the entry of a sheet that was not read to its end. Opening a sheet again starts it
        // from its first row.
        CloseStream();
        Part = Sheets[static_cast<size_t>(index)].Part;
        const zip_int64_t entry = Locate(Part);
        if (entry < 0) Fail(QStringLiteral("part \"%1\" is missing").arg(Part));
        StreamBudget = Budget(entry, Part, MaxSheetPartSize);
        Stream = zip_fopen_index(Zip.Handle, static_cast<zip_uint64_t>(entry), 0);
        if (!Stream) Fail(QStringLiteral("%1: %2").arg(Part, Utf8(zip_strerror(Zip.Handle))));
        // The sheet is parsed as it is unpacked, its size counted against the budget.
        Xml = std::make_unique<SheetXml>([this] {
            QByteArray chunk(XlsxChunkSize, Qt::Uninitialized);
            const zip_int64_t n = zip_fread(Stream, chunk.data(), XlsxChunkSize);
            if (n < 0) Fail(QStringLiteral("%1: %2").arg(Part, Utf8(zip_file_strerror(Stream))));
            // At the end of the part n is 0, which adds nothing to the budget and gives an empty
            // chunk.
            Count(StreamBudget, quint64(n));
            chunk.truncate(n);
            return chunk;
        });
        SheetDone = false;
        LastRow = -1;
        RowWidth = 0;
    }

    using Token = SheetXml::Token;

    // The next token of the sheet.
    Token Next()
    {
        try {
            return Xml->Next();
        } catch (const SheetXmlError& e) {
            Fail(QStringLiteral("%1, line %2: %3").arg(Part).arg(e.Line).arg(e.Reason));
        }
    }

    // Skips the rest of the element whose start tag was just read.
    void SkipElement()
    {
        int depth = 1;
        while (depth > 0) {
            const auto token = Next();
            if (token == Token::StartElement)
                ++depth;
            else if (token == Token::EndElement)
                --depth;
        }
    }

    // Text content (UTF-8) of the element whose start tag was just read, added to `text`.
    void ElementText(QByteArray& text)
    {
        int depth = 1;
        while (depth > 0) {
            const auto token = Next();
            if (token == Token::Characters)
                text += Xml->Text();
            else if (token == Token::StartElement)
                ++depth;
            else if (token == Token::EndElement)
                --depth;
        }
    }

    // Text of an inline string element (<is>), without phonetic guides.
    QString InlineText()
    {
        // A buffer apart from ValueBytes, which ReadCell is still filling when it calls this.
        // resize(0) keeps the allocated memory, where clear() would release it.
        QByteArray& text = InlineBytes;
        text.resize(0);
        for (;;) {
            const auto token = Next();
            if (token == Token::EndElement) break;
            if (token != Token::StartElement) continue;
            if (Xml->Name() == "t") {
                ElementText(text);
            } else if (Xml->Name() == "r") {
                for (;;) {
                    const auto inner = Next();
                    // The end tag seen here is that of the run, because ElementText and
                    // SkipElement consume those of its children.
                    if (inner == Token::EndElement) break;
                    if (inner != Token::StartElement) continue;
                    if (Xml->Name() == "t")
                        ElementText(text);
                    else
                        SkipElement();
                }
            } else {
                SkipElement();
            }
        }
        return DecodeEscapes(QString::fromUtf8(text));
    }

    // The value kinds of the cell attribute "t"; a number without it or with another kind.
    enum class ValueKind { Number, Shared, InlineString, String, Boolean, Error, Date };

    static ValueKind KindOf(QByteArrayView type)
    {
        if (type == "s") return ValueKind::Shared;
        if (type == "inlineStr") return ValueKind::InlineString;
        if (type == "str") return ValueKind::String;
        if (type == "b") return ValueKind::Boolean;
        if (type == "e") return ValueKind::Error;
        if (type == "d") return ValueKind::Date;
        return ValueKind::Number;
    }

    // Reads the children of a cell up to its end tag and only then interprets them, since the type
    // decides which of value and inline text counts. Row and column serve only the messages.
    Cell ReadCell(int row, int col, ValueKind type, int style)
    {
        QByteArray& bytes = ValueBytes;
        bytes.resize(0);
        QString inlineText;
        bool hasInline = false;
        for (;;) {
            const auto token = Next();
            if (token == Token::EndElement) break;
            if (token != Token::StartElement) continue;
            if (Xml->Name() == "v") {
                // A later value element replaces an earlier one instead of being joined to it.
                bytes.resize(0);
                ElementText(bytes);
            } else if (Xml->Name() == "is") {
                inlineText = InlineText();
                hasInline = true;
            } else {
                SkipElement();  // <f> and extensions
            }
        }
        // For an inline string any stored value is ignored. The other kinds use only the value
        // from here on.
        if (type == ValueKind::InlineString) return hasInline ? Cell::FromText(inlineText) : Cell();
        if (bytes.isEmpty()) return Cell();  // no value, or a formula never calculated
        const QString value = QString::fromUtf8(bytes);
        if (type == ValueKind::Shared) {
            bool ok = false;
            const qlonglong index = value.toLongLong(&ok);
            // Positions count from 0: with three strings, 0 to 2 are valid and "3" is refused.
            if (!ok || index < 0 || index >= static_cast<qlonglong>(SharedStrings.size()))
                Fail(QStringLiteral("%1: shared string %2 of cell %3 does not exist")
                         .arg(Part, value, CellReference(row, col)));
            return Cell::FromText(SharedStrings[static_cast<size_t>(index)]);
        }
        if (type == ValueKind::String) return Cell::FromText(DecodeEscapes(value));
        if (type == ValueKind::Boolean) return Cell::FromBoolean(value.trimmed() == QLatin1String("1"));
        if (type == ValueKind::Error) return Cell::FromError(value);
        if (type == ValueKind::Date) {
            const QDateTime dt = IsoDateTime(value);
            if (!dt.isValid())
                Fail(QStringLiteral("%1: invalid date \"%2\" in cell %3")
                         .arg(Part, value, CellReference(row, col)));
            // Day 0 of the serial numbers. With this base 1 March 1900 is 61, as in the 1900 date
            // system, which counts a 29 February 1900 that never was. "2024-01-01T12:00:00" gives
            // 45292.5.
            const QDate base(1899, 12, 30);
            const double days = static_cast<double>(base.daysTo(dt.date())) +
                                dt.time().msecsSinceStartOfDay() / 86400000.0;
            return Cell::FromDateTime(days);
        }
        bool ok = false;
        double number = value.toDouble(&ok);
        if (!ok)
            Fail(QStringLiteral("%1: invalid number \"%2\" in cell %3")
                     .arg(Part, value, CellReference(row, col)));
        // A cell without a style has -1; that and an index beyond the list both mean a plain
        // number.
        const DateKind kind = style >= 0 && style < static_cast<int>(XfDateKinds.size())
                                  ? XfDateKinds[static_cast<size_t>(style)]
                                  : DateKind::None;
        if (kind == DateKind::None) return Cell::FromNumber(number);
        // Brings the number to the base used for ISO date cells: day 0 of the 1904 system becomes
        // 1462, which is 1 January 1904. Those ISO cells state a calendar date and need no shift.
        if (Date1904) number += Date1904Offset;
        return Cell::Formatted(
            CellType::DateTime, number,
            DateTimeText(number, kind != DateKind::Time, kind != DateKind::Date));
    }

    // Fills cells by column up to the row's end tag and returns whether any cell had a value. Gaps
    // stay default cells, and the vector ends at the highest column with a value, so trailing
    // blanks add nothing.
    bool ReadRow(int rowIndex, std::vector<Cell>& cells)
    {
        bool any = false;
        int col = -1;
        for (;;) {
            const auto token = Next();
            if (token == Token::EndElement) break;
            if (token != Token::StartElement) continue;
            if (Xml->Name() != "c") {
                SkipElement();
                continue;
            }
            const QByteArrayView ref = Xml->Attribute("r");
            // A cell without a reference follows the one before it, and empty cells count for this
            // too: after "C5" the next is column D.
            col = ref.isEmpty() ? col + 1 : ColumnFromReference(ref);
            if (col < 0 || col >= MaxCols)
                Fail(QStringLiteral("%1: invalid cell reference \"%2\"")
                         .arg(Part, QString::fromUtf8(ref)));
            // Type and style are turned into values now, because ReadCell moves the tokenizer on
            // to the cell's children.
            const ValueKind type = KindOf(Xml->Attribute("t"));
            const QByteArrayView styleText = Xml->Attribute("s");
            const int style = styleText.isEmpty() ? -1 : styleText.toInt();
            Cell cell = ReadCell(rowIndex, col, type, style);
            // Skipped before the vector grows, so formatted but blank cells do not widen the row.
            if (cell.IsEmpty()) continue;
            if (static_cast<size_t>(col) >= cells.size()) {
                // Rows of a sheet are mostly as wide as the one before: room for that at once.
                if (cells.capacity() < RowWidth) cells.reserve(RowWidth);
                cells.resize(static_cast<size_t>(col) + 1);
                RowWidth = std::max(RowWidth, cells.size());
            }
            cells[static_cast<size_t>(col)] = std::move(cell);
            any = true;
        }
        return any;
    }

    // Moves on to the next row that has a value and sets row to its zero-based index. Rows without
    // values are passed over, so indexes may jump. At the end it closes the stream, and later
    // calls return false at once.
    bool NextRow(int& row, std::vector<Cell>& cells)
    {
        if (SheetDone) return false;
        for (;;) {
            const auto token = Next();
            if (token == Token::EndDocument) break;
            // Whatever follows the cell data in the sheet is not parsed.
            if (token == Token::EndElement && Xml->Name() == "sheetData") break;
            if (token != Token::StartElement || Xml->Name() != "row") continue;
            const QByteArrayView r = Xml->Attribute("r");
            // Row numbers count from 1; read wide, so that no number wraps around.
            qint64 number = qint64(LastRow) + 2;
            if (!r.isEmpty()) {
                bool ok = false;
                number = r.toLongLong(&ok);
                // Text that is no number becomes 0, which the range check below refuses.
                if (!ok) number = 0;
            }
            if (number < 1 || number > MaxRows)
                Fail(QStringLiteral("%1: invalid row number \"%2\"")
                         .arg(Part, r.isEmpty() ? QString::number(number) : QString::fromUtf8(r)));
            const int index = static_cast<int>(number - 1);
            // Set before the cells are read, so that a row without values still counts for the
            // numbering of the next.
            LastRow = index;
            cells.clear();
            if (ReadRow(index, cells)) {
                row = index;
                return true;
            }
        }
        SheetDone = true;
        CloseStream();
        return false;
    }
};

// The whole workbook structure is read here, so a damaged one throws from the constructor; FImpl
// is then destroyed and closes the archive.
XlsxReader::XlsxReader(const QString& fileName) : Reader(fileName), FImpl(std::make_unique<Impl>())
{
    FImpl->FileName = fileName;
    FImpl->Open();
}

// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::SheetNames() const
{
    QStringList names;
    for (const auto& s : FImpl->Sheets) names << s.Name;
    return names;
}

void XlsxReader::OpenSheet(int index)
{
    FImpl->OpenSheet(index);
}

bool XlsxReader::NextRow(int& row, std::vector<Cell>& cells)
{
    return FImpl->NextRow(row, cells);
}

}  // namespace workbook
