/*
 * Reads delimited text as a workbook of one sheet, record by record, without holding the whole
 * text. NextRow loops: ParseRecord consumes the decoded buffer with a state machine, and when the
 * buffer runs out before a record is complete, ReadMore replaces it with the next chunk. What a
 * record needs across that break (state, field so far, finished cells, column, line) lives in
 * members, which Start resets. The buffer must therefore be fully parsed before ReadMore is
 * called.
 */
#include "DelimitedReader.h"

#include <QFile>
#include <QFileInfo>

#include "WorkbookError.h"

namespace workbook {

namespace {

constexpr qint64 ChunkSize = 1024 * 1024;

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
    // The head was only peeked at, so a mark that contradicts the encoding asked for stays in the
    // device and is decoded with the text.
    if (bom && (encoding == TextEncoding::Auto || encoding == *bom)) {
        FDevice->read(bomLength);
        encoding = *bom;
    }
    FDecoder.emplace(encoding);
    FDelimiter = FOptions.Delimiter.isNull() ? QLatin1Char(',') : FOptions.Delimiter;
    FBuffer.clear();
    FPos = 0;
    FAtEnd = false;
    FRecord = 0;
    FLine = 1;
    FState = State::FieldStart;
    FInRecord = false;
    FSkipLineFeed = false;
    FCrInQuotes = false;
    FCol = 0;
    FField.clear();
    FCells.clear();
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
    // A sequential device cannot go back, so reading goes on from where it stands.
    if (FDevice->isSequential()) return;
    Start();
}

void DelimitedReader::ReadMore()
{
    // Everything in the buffer has been parsed: the parser keeps its state, not the text.
    FPos = 0;
    const QByteArray bytes = FDevice->read(ChunkSize);
    if (bytes.isEmpty()) {
        FAtEnd = true;
        // Text that the decoder still returns for the empty input is parsed as well, before
        // NextRow closes the last record.
        FBuffer = FDecoder->Decode(QByteArray());
        return;
    }
    FBuffer = FDecoder->Decode(bytes);
}

void DelimitedReader::EndField()
{
    if (!FField.isEmpty()) {
        // Only a field with text stores a cell, and the resize fills the gap before it with empty
        // ones: "a,,b" gives three cells, the middle one empty, while "a,," gives just one.
        FCells.resize(static_cast<size_t>(FCol) + 1);
        FCells[static_cast<size_t>(FCol)] = Cell::FromText(FField);
        FField.clear();
    }
    ++FCol;
    FState = State::FieldStart;
}

bool DelimitedReader::ParseRecord()
{
    const QChar* data = FBuffer.constData();
    const qsizetype size = FBuffer.size();
    const QChar quote = QLatin1Char('"');
    const QChar cr = QLatin1Char('\r');
    const QChar lf = QLatin1Char('\n');
    qsizetype i = FPos;
    // The flag waits while the buffer is empty, since the line feed may come with a later chunk.
    if (FSkipLineFeed && i < size) {
        // The line feed of a CR LF that ended the previous record.
        FSkipLineFeed = false;
        if (data[i] == lf) ++i;
    }
    while (i < size) {
        switch (FState) {
            case State::FieldStart:
                // Set only once a character is there, so a text that ends with a line end yields
                // no extra record.
                FInRecord = true;
                if (data[i] == quote) {
                    // Kept for the error message: FLine moves on with the line ends inside the
                    // quotes.
                    FFieldLine = FLine;
                    FState = State::Quoted;
                    ++i;
                } else {
                    FState = State::Unquoted;
                }
                break;
            case State::Quoted: {
                const qsizetype start = i;
                while (i < size && data[i] != quote) {
                    if (data[i] == lf) {
                        // CR LF inside quotes is one line: the CR has counted it already, even
                        // when the LF arrives in the next chunk.
                        if (!FCrInQuotes) ++FLine;
                        FCrInQuotes = false;
                    } else if (data[i] == cr) {
                        ++FLine;
                        FCrInQuotes = true;
                    } else {
                        FCrInQuotes = false;
                    }
                    ++i;
                }
                FField.append(data + start, i - start);
                if (i < size) {
                    FCrInQuotes = false;
                    FState = State::QuoteInQuoted;
                    ++i;
                }
                break;
            }
            case State::QuoteInQuoted:
                // A doubled quote stands for one quote; anything else follows a closing quote.
                if (data[i] == quote) {
                    FField += quote;
                    FState = State::Quoted;
                    ++i;
                } else {
                    // The character is not consumed here; the Unquoted state looks at it again, so
                    // "ab"cd gives abcd, and a delimiter ends the field.
                    FState = State::Unquoted;
                }
                break;
            case State::Unquoted: {
                // Unquoted text (or what follows a closing quote) up to the delimiter or line end.
                const qsizetype start = i;
                while (i < size && data[i] != FDelimiter && data[i] != cr && data[i] != lf) ++i;
                FField.append(data + start, i - start);
                // This leaves the switch with the state still Unquoted, and the field goes on in
                // the next chunk.
                if (i >= size) break;
                const QChar c = data[i++];
                EndField();
                if (c == FDelimiter) break;
                // Line end: CR LF, LF or CR.
                ++FLine;
                if (c == cr) {
                    if (i < size) {
                        if (data[i] == lf) ++i;
                    } else {
                        FSkipLineFeed = true;
                    }
                }
                FPos = i;
                return true;
            }
        }
    }
    FPos = i;
    return false;
}

bool DelimitedReader::NextRow(int& row, std::vector<Cell>& cells)
{
    for (;;) {
        bool complete = ParseRecord();
        if (!complete) {
            if (!FAtEnd) {
                ReadMore();
                continue;
            }
            // A closing quote as the very last character leaves the state at QuoteInQuoted, so a
            // closed final field does not fail here.
            if (FState == State::Quoted)
                Fail(QStringLiteral("the quote that opens a field in line %1 is never closed")
                         .arg(FFieldLine));
            if (!FInRecord) return false;
            EndField();  // the last record has no line end
        }
        cells = std::move(FCells);
        // A moved-from vector has unspecified content; the next record must start with no cells.
        FCells.clear();
        FState = State::FieldStart;
        FInRecord = false;
        FCol = 0;
        // Empty records are counted but not returned: for the three lines "a", "" and "b" the rows
        // are 0 and 2.
        const int record = FRecord++;
        if (!cells.empty()) {
            row = record;
            return true;
        }
    }
}

}  // namespace workbook
