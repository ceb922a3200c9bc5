/*
 * Converts XML text to the bytes of the chosen character set and passes them to a TExportFiles
 * member, which keeps the output until Commit. The constructor prepares the iconv converter and
 * opens the output; Line and Stored both go through Encode before they write. Text is not escaped
 * on the way, so callers hand over finished markup.
 */
#include "XmlTextFile.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace {

iconv_t Handle(void* h)
{
    return static_cast<iconv_t>(h);
}

bool IsAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// The code point of the UTF-8 sequence at p (of at most left bytes) and its length.
char32_t DecodeUtf8(const unsigned char* p, size_t left, size_t& length)
{
    const unsigned char b = p[0];
    // The leading bits of the first byte give the length. For the euro sign, E2 82 AC, that is
    // three bytes: 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (n > left) n = left;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    length = n;
    return cp;
}

}  // namespace

TXmlTextFile::TXmlTextFile(const QString& fileName, const QString& charset) : FFileName(fileName)
{
    if (!charset.isEmpty() && charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0) {
        iconv_t cd = iconv_open(charset.toLatin1().constData(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(
                QStringLiteral("Unknown character set %1").arg(charset).toStdString());
        FIconv = cd;
    }
    try {
        FOut = FFiles.Open(fileName);
    } catch (...) {
        // When a constructor throws, the destructor does not run, so the converter is closed here.
        if (FIconv) iconv_close(Handle(FIconv));
        throw;
    }
}

TXmlTextFile::~TXmlTextFile()
{
    if (FIconv) iconv_close(Handle(FIconv));
}

QByteArray TXmlTextFile::Encode(const QString& text) const
{
    if (!FIconv) return text.toUtf8();
    if (IsAscii(text)) return text.toLatin1();
    iconv_t cd = Handle(FIconv);
    // Returns the converter to its initial state, since one handle serves all calls.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    std::array<char, 4096> buffer{};
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), qsizetype(buffer.size() - outLeft));
        // E2BIG only means that the buffer is full; the next pass goes on from inPtr. On another
        // error inPtr stays at the character that failed, so it must be moved past it by hand or
        // the loop would not end.
        if (rc == size_t(-1) && errno != E2BIG) {
            // A character the set cannot hold: its character reference instead.
            size_t length = 1;
            const char32_t cp =
                DecodeUtf8(reinterpret_cast<const unsigned char*>(inPtr), inLeft, length);
            out += "&#" + QByteArray::number(quint32(cp)) + ';';
            inPtr += length;
            inLeft -= length;
        }
    }
    return out;
}

bool TXmlTextFile::CanHold(const QString& text) const
{
    if (!FIconv || IsAscii(text)) return true;
    return !Encode(text).contains("&#");
}

void TXmlTextFile::Line(int level, const QString& text)
{
    QByteArray bytes(level, '\t');
    bytes += Encode(text);
    bytes += "\r\n";
    FFiles.Write(FOut, bytes);
}

void TXmlTextFile::Stored(const QString& text)
{
    QString lines = text;
    // Removing the CRs first keeps a CR LF from becoming CR CR LF. An empty text gains no line
    // end.
    lines.remove(QLatin1Char('\r'));
    if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n'))) lines += QLatin1Char('\n');
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    FFiles.Write(FOut, Encode(lines));
}

void TXmlTextFile::Commit()
{
    FFiles.Commit();
}

namespace xmltext {

bool IsXmlName(const QString& text)
{
    if (text.isEmpty()) return false;
    const QChar first = text.front();
    if (!(first.isLetter() || first == QLatin1Char('_'))) return false;
    for (QChar c : text)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ||
              c == QLatin1Char('.')))
            return false;
    return true;
}

QString Real(double value)
{
    // Large and very small values come out with an exponent: 1e15 gives "1e+15".
    return QString::number(value, 'g', 15);
}

}  // namespace xmltext
