#pragma once
// Decoding and encoding of delimited text in the encodings the workbook layer knows.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <optional>

#include "Reader.h"

namespace workbook {

// Decodes a byte stream chunk by chunk; a character split between chunks is kept for the
// next one.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    QString Decode(const QByteArray& bytes);

private:
    TextEncoding FEncoding;
    std::optional<QStringDecoder> FDecoder;
};

// The encoding a byte-order mark at the start of the bytes names, and its length in bytes.
std::optional<TextEncoding> EncodingFromBom(const QByteArray& head, int& bomLength);
// The text in the encoding; characters that Windows-1252 cannot hold become "?".
QByteArray EncodeText(QStringView text, TextEncoding encoding);
// The byte-order mark of the encoding (none for Windows-1252).
QByteArray ByteOrderMark(TextEncoding encoding);

}  // namespace workbook
