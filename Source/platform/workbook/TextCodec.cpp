/*
 * Turns byte chunks into text and text back into bytes, for UTF-8, UTF-16 and Windows-1252. The
 * decoder takes one of three paths fixed at construction: a stateful Qt converter, a plain table
 * lookup for Windows-1252, or a guess made from the data. The guessing path carries its verdict
 * and any cut-off sequence from call to call, so one decoder serves one stream, and the closing
 * call with empty bytes is needed to get the last held bytes out. Byte-order marks are found and
 * produced by separate functions; encoding does not add one.
 */
#include "TextCodec.h"

#include <QHash>
#include <QStringEncoder>

namespace workbook {

namespace {

// Windows-1252 at 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Built once, on first use. It holds just the 32 units of the table, for example 0x20AC to byte
// 0x80, because other encodable characters have the same value as their byte.
const QHash<char16_t, char>& Cp1252Reverse()
{
    static const QHash<char16_t, char> map = [] {
        QHash<char16_t, char> m;
        for (int i = 0; i < 32; ++i) m.insert(Cp1252High[i], static_cast<char>(0x80 + i));
        return m;
    }();
    return map;
}

QChar Cp1252Char(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
}

// The length of the UTF-8 sequence that starts at p (n bytes available): 1 to 4 when it is
// complete and valid, 0 when it is invalid, -1 when the bytes end before it does but are a valid
// start of it.
int Utf8SequenceLength(const unsigned char* p, qsizetype n)
{
    // Reads the first byte unchecked, so n must be at least 1.
    const unsigned char b = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; 0x80 to
    // 0xBF cannot start a sequence and end in the 0 below.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // Comes after the bytes at hand have been checked: E2 82 gives -1, while E2 41 gives 0
        // although it is short as well.
        if (i >= n) return -1;
        const unsigned char c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
    }
    return length;
}

// True when the bytes hold no invalid UTF-8 (a sequence cut off at the end counts as valid).
bool IsUtf8Prefix(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = Utf8SequenceLength(p + i, n - i);
        if (length == 0) return false;
        if (length < 0) return true;
        i += length;
    }
    return true;
}

}  // namespace

TextDecoder::TextDecoder(TextEncoding encoding) : FEncoding(encoding)
{
    // Auto and Windows-1252 leave FDecoder empty, which is how Decode tells them from the
    // encodings that Qt converts.
    switch (encoding) {
        case TextEncoding::Auto:
        case TextEncoding::Windows1252:
            break;
        case TextEncoding::Utf16LE:
            FDecoder.emplace(QStringConverter::Utf16LE, QStringConverter::Flag::Default);
            break;
        case TextEncoding::Utf16BE:
            FDecoder.emplace(QStringConverter::Utf16BE, QStringConverter::Flag::Default);
            break;
        default:
            FDecoder.emplace(QStringConverter::Utf8, QStringConverter::Flag::Default);
            break;
    }
}

QString TextDecoder::Decode(const QByteArray& bytes)
{
    if (FDecoder) return FDecoder->decode(bytes);
    if (FEncoding == TextEncoding::Auto) return DecodeAuto(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = Cp1252Char(static_cast<unsigned char>(bytes[i]));
    return text;
}

QString TextDecoder::DecodeAuto(const QByteArray& chunk)
{
    // At the end of the stream nothing can complete a held sequence, so its bytes come out as
    // Windows-1252: a pending E2 82 gives U+00E2 and U+201A.
    const bool final = chunk.isEmpty();
    QByteArray joined;
    if (!FPending.isEmpty()) {
        joined = FPending + chunk;
        FPending.clear();
    }
    // joined is empty only when nothing was pending, so the usual chunk is read in place without a
    // copy.
    const QByteArray& bytes = joined.isEmpty() ? chunk : joined;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    // Every byte gives at most one UTF-16 unit, a four-byte sequence two.
    QString text(n, Qt::Uninitialized);
    QChar* out = text.data();
    qsizetype o = 0;
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out[o++] = QChar(b);
            ++i;
            continue;
        }
        // Decided once and kept for the rest of the stream. A sequence cut off by the chunk's end
        // still counts as UTF-8 here.
        if (FAuto == AutoState::Undecided)
            FAuto = IsUtf8Prefix(p + i, n - i) ? AutoState::Utf8 : AutoState::Windows1252;
        if (FAuto == AutoState::Windows1252) {
            out[o++] = Cp1252Char(b);
            ++i;
            continue;
        }
        const int length = Utf8SequenceLength(p + i, n - i);
        if (length < 0 && !final) {
            // At most three bytes are held back; the next call puts them in front of its chunk.
            FPending = bytes.mid(i);
            break;
        }
        if (length <= 0) {
            // Consumes one byte only, so that a valid sequence starting right after the bad byte
            // is still recognised.
            out[o++] = Cp1252Char(b);
            ++i;
            continue;
        }
        // The lead byte's payload, then six bits from each following byte: E2 82 AC goes 0x02,
        // 0x82, 0x20AC.
        char32_t code = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < length; ++k) code = (code << 6) | (p[i + k] & 0x3F);
        if (code > 0xFFFF) {
            out[o++] = QChar(QChar::highSurrogate(code));
            out[o++] = QChar(QChar::lowSurrogate(code));
        } else {
            out[o++] = QChar(static_cast<char16_t>(code));
        }
        i += length;
    }
    text.truncate(o);
    return text;
}

std::optional<TextEncoding> EncodingFromBom(const QByteArray& head, int& bomLength)
{
    bomLength = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        bomLength = 3;
        return TextEncoding::Utf8;
    }
    if (head.startsWith("\xFF\xFE")) {
        bomLength = 2;
        return TextEncoding::Utf16LE;
    }
    if (head.startsWith("\xFE\xFF")) {
        bomLength = 2;
        return TextEncoding::Utf16BE;
    }
    return std::nullopt;
}

QByteArray EncodeText(QStringView text, TextEncoding encoding)
{
    switch (encoding) {
        case TextEncoding::Utf16LE:
            return QStringEncoder(QStringConverter::Utf16LE).encode(text);
        case TextEncoding::Utf16BE:
            return QStringEncoder(QStringConverter::Utf16BE).encode(text);
        case TextEncoding::Windows1252: {
            QByteArray out(text.size(), Qt::Uninitialized);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = text[i].unicode();
                // Units 0x80 to 0x9F must go through the map: U+0081 is in it and returns to byte
                // 0x81, U+0080 is not and becomes "?".
                if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
                    out[i] = static_cast<char>(c);
                else
                    out[i] = Cp1252Reverse().value(c, '?');
            }
            return out;
        }
        default:
            return text.toUtf8();
    }
}

QByteArray ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
        case TextEncoding::Utf16LE:
            return QByteArray("\xFF\xFE", 2);
        case TextEncoding::Utf16BE:
            return QByteArray("\xFE\xFF", 2);
        case TextEncoding::Windows1252:
            return {};
        default:
            return QByteArray("\xEF\xBB\xBF", 3);
    }
}

}  // namespace workbook
