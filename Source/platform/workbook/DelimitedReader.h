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
    enum class Parse { Complete, NeedMore };

    void Start();
    bool ReadMore();
    Parse ParseRecord(std::vector<Cell>& cells, qsizetype& pos, int& lines);
    [[noreturn]] void Fail(const QString& reason) const;

    ReadOptions FOptions;
    std::unique_ptr<QIODevice> FDevice;
    std::optional<TextDecoder> FDecoder;
    QString FBuffer;
    qsizetype FPos = 0;
    bool FAtEnd = false;
    int FRecord = 0;
    int FLine = 1;
};

}  // namespace workbook
