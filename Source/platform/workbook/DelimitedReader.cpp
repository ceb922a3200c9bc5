#include "DelimitedReader.h"

#include <QFile>
#include <QFileInfo>

#include "WorkbookError.h"

namespace workbook {

namespace {

constexpr qint64 ChunkSize = 1024 * 1024;

// True when the device holds valid UTF-8 from its current position on; the position is
// restored.
bool IsValidUtf8(QIODevice& device)
{
    const qint64 start = device.pos();
    QStringDecoder decoder(QStringConverter::Utf8);
    bool valid = true;
    while (valid) {
        const QByteArray chunk = device.read(ChunkSize);
        if (chunk.isEmpty()) break;
        const QString text = decoder.decode(chunk);  // decoding happens on conversion
        valid = !decoder.hasError();
    }
    device.seek(start);
    return valid;
}

}  // namespace

DelimitedReader::DelimitedReader(const QString& fileName, const ReadOptions& options)
    : Reader(fileName), FOptions(options), FDevice(std::make_unique<QFile>(fileName))
{
    if (!FDevice->open(QIODevice::ReadOnly))
        Fail(static_cast<QFile*>(FDevice.get())->errorString());
    Start();
}

DelimitedReader::DelimitedReader(std::unique_ptr<QIODevice> device, const QString& name,
                                 const ReadOptions& options)
    : Reader(name), FOptions(options), FDevice(std::move(device))
{
    if (!FDevice->isOpen() && !FDevice->open(QIODevice::ReadOnly)) Fail(FDevice->errorString());
    Start();
}

DelimitedReader::~DelimitedReader() = default;

void DelimitedReader::Fail(const QString& reason) const
{
    throw WorkbookError(QStringLiteral("Cannot read \"%1\": %2").arg(FileName(), reason));
}

void DelimitedReader::Start()
{
    if (!FDevice->isSequential()) FDevice->seek(0);
    TextEncoding encoding = FOptions.Encoding;
    const QByteArray head = FDevice->peek(4);
    int bomLength = 0;
    const std::optional<TextEncoding> bom = EncodingFromBom(head, bomLength);
    if (bom && (encoding == TextEncoding::Auto || encoding == *bom)) {
        FDevice->read(bomLength);
        encoding = *bom;
    }
    if (encoding == TextEncoding::Auto)
        encoding = FDevice->isSequential() || IsValidUtf8(*FDevice) ? TextEncoding::Utf8
                                                                    : TextEncoding::Windows1252;
    FDecoder.emplace(encoding);
    FBuffer.clear();
    FPos = 0;
    FAtEnd = false;
    FRecord = 0;
    FLine = 1;
}

QStringList DelimitedReader::SheetNames() const
{
    return {QFileInfo(FileName()).completeBaseName()};
}

void DelimitedReader::OpenSheet(int index)
{
    if (index != 0)
        throw WorkbookError(
            QStringLiteral("Workbook \"%1\" has no sheet %2").arg(FileName()).arg(index + 1));
    if (FDevice->isSequential()) return;
    Start();
}

bool DelimitedReader::ReadMore()
{
    if (FAtEnd) return false;
    const QByteArray bytes = FDevice->read(ChunkSize);
    if (bytes.isEmpty()) {
        FAtEnd = true;
        FBuffer += FDecoder->Decode(QByteArray());
        return false;
    }
    // Drop what has been parsed so the buffer holds at most a record and a chunk.
    if (FPos > 0) {
        FBuffer.remove(0, FPos);
        FPos = 0;
    }
    FBuffer += FDecoder->Decode(bytes);
    return true;
}

DelimitedReader::Parse DelimitedReader::ParseRecord(std::vector<Cell>& cells, qsizetype& pos,
                                                    int& lines)
{
    const QChar delimiter = FOptions.Delimiter.isNull() ? QLatin1Char(',') : FOptions.Delimiter;
    const QChar* data = FBuffer.constData();
    const qsizetype size = FBuffer.size();
    const QChar quote = QLatin1Char('"');
    const QChar cr = QLatin1Char('\r');
    const QChar lf = QLatin1Char('\n');
    qsizetype i = pos;
    lines = 0;
    int col = 0;
    auto addField = [&](QString&& text) {
        if (!text.isEmpty()) {
            cells.resize(static_cast<size_t>(col) + 1);
            cells[static_cast<size_t>(col)] = Cell::FromText(text);
        }
        ++col;
    };
    for (;;) {
        // One field from i.
        QString field;
        if (i < size && data[i] == quote) {
            const int fieldLine = FLine + lines;
            ++i;
            for (;;) {
                qsizetype start = i;
                while (i < size && data[i] != quote) {
                    if (data[i] == lf || (data[i] == cr && (i + 1 >= size || data[i + 1] != lf)))
                        ++lines;
                    ++i;
                }
                if (i >= size) {
                    if (!FAtEnd) return Parse::NeedMore;
                    Fail(QStringLiteral("the quote that opens a field in line %1 is never closed")
                             .arg(fieldLine));
                }
                field.append(data + start, i - start);
                // A doubled quote stands for one quote.
                if (i + 1 >= size && !FAtEnd) return Parse::NeedMore;
                if (i + 1 < size && data[i + 1] == quote) {
                    field += quote;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
        }
        // Unquoted text (or what follows a closing quote) up to the delimiter or line end.
        const qsizetype start = i;
        while (i < size && data[i] != delimiter && data[i] != cr && data[i] != lf) ++i;
        if (i >= size && !FAtEnd) return Parse::NeedMore;
        field.append(data + start, i - start);
        if (i < size && data[i] == delimiter) {
            addField(std::move(field));
            ++i;
            continue;
        }
        addField(std::move(field));
        if (i < size) {
            // Line end: CR LF, LF or CR.
            if (data[i] == cr) {
                if (i + 1 >= size && !FAtEnd) return Parse::NeedMore;
                if (i + 1 < size && data[i + 1] == lf) ++i;
            }
            ++i;
            ++lines;
        }
        pos = i;
        return Parse::Complete;
    }
}

bool DelimitedReader::NextRow(int& row, std::vector<Cell>& cells)
{
    for (;;) {
        if (FPos >= FBuffer.size() && !ReadMore() && FPos >= FBuffer.size()) return false;
        cells.clear();
        qsizetype pos = FPos;
        int lines = 0;
        if (ParseRecord(cells, pos, lines) == Parse::NeedMore) {
            ReadMore();
            continue;
        }
        FPos = pos;
        FLine += lines;
        const int record = FRecord++;
        if (!cells.empty()) {
            row = record;
            return true;
        }
    }
}

}  // namespace workbook
