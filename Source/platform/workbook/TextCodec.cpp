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

const QHash<char16_t, char>& Cp1252Reverse()
{
    static const QHash<char16_t, char> map = [] {
        QHash<char16_t, char> m;
        for (int i = 0; i < 32; ++i) m.insert(Cp1252High[i], static_cast<char>(0x80 + i));
        return m;
    }();
    return map;
}

}  // namespace

TextDecoder::TextDecoder(TextEncoding encoding) : FEncoding(encoding)
{
    switch (encoding) {
        case TextEncoding::Utf16LE:
            FDecoder.emplace(QStringConverter::Utf16LE, QStringConverter::Flag::Default);
            break;
        case TextEncoding::Utf16BE:
            FDecoder.emplace(QStringConverter::Utf16BE, QStringConverter::Flag::Default);
            break;
        case TextEncoding::Windows1252:
            break;
        default:
            FDecoder.emplace(QStringConverter::Utf8, QStringConverter::Flag::Default);
            break;
    }
}

QString TextDecoder::Decode(const QByteArray& bytes)
{
    if (FDecoder) return FDecoder->decode(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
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
