#pragma once
// Reads delimited text (CSV and the like) as a one-sheet workbook: quoted fields with
// doubled quotes, delimiters and line breaks inside quotes, CR LF / LF / CR line ends,
// byte-order marks and the encodings of TextEncoding. Every field is a text cell.

#include <QIODevice>
#include <memory>
#include <optional>

#include "Reader.h"
#include "TextCodec.h"

namespace workbook {

class DelimitedReader final : public Reader {
public:
    // Opens the file; throws WorkbookError when it cannot be read.
    DelimitedReader(const QString& fileName, const ReadOptions& options);
    // Reads from an open device; name stands for it in messages.
    DelimitedReader(std::unique_ptr<QIODevice> device, const QString& name,
                    const ReadOptions& options);
    ~DelimitedReader() override;

    // One sheet, named after the file without folder and extension.
    QStringList SheetNames() const override;
    void OpenSheet(int index) override;
    // Throws WorkbookError naming the file and line when a quoted field is never closed.
    bool NextRow(int& row, std::vector<Cell>& cells) override;

private:
    // Where the parser stands within a record; kept between read chunks, so that a long field
    // is parsed once however many chunks it spans.
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void Start();
    void ReadMore();
    // Parses from FPos to the end of the buffer; true when a record was completed (its cells
    // in FCells).
    bool ParseRecord();
    void EndField();
    [[noreturn]] void Fail(const QString& reason) const;

    ReadOptions FOptions;
    QChar FDelimiter;
    std::unique_ptr<QIODevice> FDevice;
    std::optional<TextDecoder> FDecoder;
    QString FBuffer;
    qsizetype FPos = 0;
    bool FAtEnd = false;
    int FRecord = 0;
    int FLine = 1;
    // The record being parsed.
    State FState = State::FieldStart;
    bool FInRecord = false;      // a character of the record was read
    bool FSkipLineFeed = false;  // a carriage return ended the last record
    bool FCrInQuotes = false;    // the last character inside quotes was a carriage return
    int FFieldLine = 1;          // the line of the quote that opened the field
    int FCol = 0;
    QString FField;
    std::vector<Cell> FCells;
};

}  // namespace workbook
