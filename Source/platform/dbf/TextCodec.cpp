#include "TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "DbfError.h"

namespace dbf {

namespace {

iconv_t Handle(void* h)
{
    return static_cast<iconv_t>(h);
}

bool IsAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Runs the converter over the input; an input sequence it cannot convert is skipped (one
// byte, or one UTF-16 character with utf16Input) and replaced by the replacement bytes.
QByteArray Convert(iconv_t cd, const QByteArray& input, bool utf16Input,
                   const QByteArray& replacement)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QByteArray out;
    out.reserve(input.size() * 2);
    QByteArray in = input;
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    std::array<char, 4096> buffer{};
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), qsizetype(buffer.size() - outLeft));
        if (rc == size_t(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: a sequence the other side cannot hold, or a cut one.
            size_t skip = 1;
            if (utf16Input) {
                const auto unit =
                    char16_t(static_cast<unsigned char>(inPtr[0]) |
                             (inLeft > 1 ? static_cast<unsigned char>(inPtr[1]) << 8 : 0));
                skip = QChar::isHighSurrogate(unit) ? 4 : 2;
            }
            skip = std::min(skip, inLeft);
            out.append(replacement);
            inPtr += skip;
            inLeft -= skip;
        }
    }
    return out;
}

}  // namespace

QByteArray TextCodec::IconvName(int codePage)
{
    if (codePage == 65001) return "UTF-8";
    if (codePage == 20127) return "ASCII";
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    if (codePage > 0 && codePage < 65000) return "CP" + QByteArray::number(codePage);
    return {};
}

bool TextCodec::IsKnown(int codePage)
{
    const QByteArray name = IconvName(codePage);
    if (name.isEmpty()) return false;
    iconv_t cd = iconv_open("UTF-8", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

TextCodec::TextCodec(int codePage) : FCodePage(codePage)
{
    const QByteArray name = IconvName(codePage);
    iconv_t decoder =
        name.isEmpty() ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-16LE", name.constData());
    if (decoder == reinterpret_cast<iconv_t>(-1))
        throw DbfError(QStringLiteral("Unknown code page %1").arg(codePage));
    iconv_t encoder = iconv_open(name.constData(), "UTF-16LE");
    if (encoder == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(decoder);
        throw DbfError(QStringLiteral("Unknown code page %1").arg(codePage));
    }
    FDecoder = decoder;
    FEncoder = encoder;
}

TextCodec::~TextCodec()
{
    iconv_close(Handle(FDecoder));
    iconv_close(Handle(FEncoder));
}

QString TextCodec::Decode(const QByteArray& bytes) const
{
    if (IsAscii(bytes)) return QString::fromLatin1(bytes);
    static const QByteArray replacement("\xFD\xFF", 2);  // U+FFFD in UTF-16LE
    const QByteArray utf16 = Convert(Handle(FDecoder), bytes, false, replacement);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray TextCodec::Encode(const QString& text) const
{
    if (IsAscii(text)) return text.toLatin1();
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return Convert(Handle(FEncoder), utf16, true, QByteArrayLiteral("?"));
}

}  // namespace dbf
