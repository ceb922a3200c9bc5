#pragma once
// Decoding and encoding of delimited text in the encodings the workbook layer knows.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <optional>

#include "Reader.h"

namespace workbook {

// Decodes a byte stream chunk by chunk in one pass; a character split between chunks is kept
// for the next one, and empty bytes end the stream.
// Auto (no byte-order mark): the first chunk with a byte above ASCII decides: UTF-8 when its
// bytes from there on are valid UTF-8, otherwise Windows-1252. In UTF-8 a later byte that is not
// part of a valid sequence is read as its Windows-1252 character.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    QString Decode(const QByteArray& bytes);

private:
    enum class AutoState { Undecided, Utf8, Windows1252 };
    QString DecodeAuto(const QByteArray& bytes);

    TextEncoding FEncoding;
    std::optional<QStringDecoder> FDecoder;
    AutoState FAuto = AutoState::Undecided;
    QByteArray FPending;  // the start of a UTF-8 sequence that the next chunk completes
};

// The encoding a byte-order mark at the start of the bytes names, and its length in bytes.
std::optional<TextEncoding> EncodingFromBom(const QByteArray& head, int& bomLength);
// The text in the encoding; characters that Windows-1252 cannot hold become "?".
QByteArray EncodeText(QStringView text, TextEncoding encoding);
// The byte-order mark of the encoding (none for Windows-1252).
QByteArray ByteOrderMark(TextEncoding encoding);

}  // namespace workbook
