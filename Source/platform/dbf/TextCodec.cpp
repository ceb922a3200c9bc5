/*
 * Turns table bytes into UTF-16 and back through two iconv descriptors that a codec opens in its
 * constructor and closes in its destructor. Pure ASCII input bypasses iconv in both directions;
 * the rest runs through Convert, whose callback decides what stands in for input that iconv
 * rejects: U+FFFD when decoding, the result of StandIn when encoding. The descriptors carry
 * conversion state even though Decode and Encode are const, so threads that share one codec have
 * to take turns. The free functions pick a code page from a locale and map it to a dBase driver
 * byte.
 */
#include "TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <QHash>
#include <QLocale>

#include "DbfError.h"

namespace dbf {

namespace {

iconv_t Handle(void* h)
{
    return static_cast<iconv_t>(h);
}

bool IsAscii(const QByteArray& bytes)
{
    // The cast matters where char is signed: 0xE8 would be -24 there and pass as ASCII.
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

// Runs the converter over the input. An input sequence it cannot convert (EILSEQ, or a cut
// one at the end) is handed to substitute(at, left, skip), which sets how many input bytes to
// skip and returns what is written in their place.
template <typename Substitute>
QByteArray Convert(iconv_t cd, const QByteArray& input, Substitute substitute)
{
    // Returns the descriptor to its initial state, so that nothing an earlier conversion left in
    // it affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QByteArray out;
    out.reserve(input.size() * 2);
    // iconv wants a non-const input pointer; data() detaches this copy, so the caller's bytes are
    // not shared with it.
    QByteArray in = input;
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    std::array<char, 4096> buffer{};
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        // iconv moves the pointers past whatever it converted, even when it then fails, so the
        // output of the round is appended before the error is examined.
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), qsizetype(buffer.size() - outLeft));
        // E2BIG only says that the buffer is full, and the next round starts with an empty one. On
        // the other conversion errors inPtr stands at the first byte of the rejected sequence.
        if (rc == size_t(-1) && errno != E2BIG) {
            size_t skip = 1;
            out.append(substitute(inPtr, inLeft, skip));
            // Skipping at least one byte makes the loop end; skipping no more than is left keeps
            // the unsigned inLeft from wrapping round.
            skip = std::min(std::max<size_t>(skip, 1), inLeft);
            inPtr += skip;
            inLeft -= skip;
        }
    }
    return out;
}

bool IsMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// What is written for a character that the code page lacks: its base letters when they are
// plain ASCII (Č becomes C, ł l, the ligature ﬁ fi), nothing for a combining mark of its own
// (the letter before it is kept), "?" for anything else.
QByteArray StandIn(char32_t c)
{
    if (IsMark(c)) return {};
    // Letters with a stroke or without a dot have no decomposition of their own.
    static const QHash<char32_t, char> stroked = {
        {0x00D8, 'O'}, {0x00F8, 'o'}, {0x0110, 'D'}, {0x0111, 'd'}, {0x0126, 'H'}, {0x0127, 'h'},
        {0x0131, 'i'}, {0x0141, 'L'}, {0x0142, 'l'}, {0x0166, 'T'}, {0x0167, 't'}, {0x0180, 'b'},
        {0x0197, 'I'}, {0x01B5, 'Z'}, {0x01B6, 'z'}, {0x0268, 'i'}};
    if (const auto it = stroked.constFind(c); it != stroked.constEnd()) return QByteArray(1, *it);
    QByteArray out;
    // Compatibility decomposition can yield several letters, so the result may be longer than one
    // byte: the ellipsis U+2026 becomes three dots.
    for (const QChar part : QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD)) {
        if (IsMark(part.unicode())) continue;
        // One such part spoils the whole character, and letters already gathered are dropped: ½
        // splits into 1, U+2044 and 2, which gives "?" and not "12".
        if (part.unicode() < 0x20 || part.unicode() >= 0x80) return QByteArrayLiteral("?");
        out += char(part.unicode());
    }
    // Nothing is gathered when a character that is no mark itself splits into marks alone, as the
    // halfwidth U+FF9E does.
    return out.isEmpty() ? QByteArrayLiteral("?") : out;
}

}  // namespace

int AnsiCodePageOf(const QLocale& locale)
{
    // The script is tested before the language: Serbian in Cyrillic gets 1251 here, while Serbian
    // in Latin letters goes on to the table and gets 1250.
    if (locale.script() == QLocale::CyrillicScript) return 1251;
    static constexpr std::pair<QLocale::Language, int> pages[] = {
        {QLocale::Albanian, 1250},   {QLocale::Bosnian, 1250},    {QLocale::Croatian, 1250},
        {QLocale::Czech, 1250},      {QLocale::Hungarian, 1250},  {QLocale::Polish, 1250},
        {QLocale::Romanian, 1250},   {QLocale::Serbian, 1250},    {QLocale::Slovak, 1250},
        {QLocale::Slovenian, 1250},  {QLocale::Belarusian, 1251}, {QLocale::Bulgarian, 1251},
        {QLocale::Kazakh, 1251},     {QLocale::Kyrgyz, 1251},     {QLocale::Macedonian, 1251},
        {QLocale::Mongolian, 1251},  {QLocale::Russian, 1251},    {QLocale::Tatar, 1251},
        {QLocale::Ukrainian, 1251},  {QLocale::Greek, 1253},      {QLocale::Azerbaijani, 1254},
        {QLocale::Turkish, 1254},    {QLocale::Uzbek, 1254},      {QLocale::Hebrew, 1255},
        {QLocale::Arabic, 1256},     {QLocale::Persian, 1256},    {QLocale::Urdu, 1256},
        {QLocale::Estonian, 1257},   {QLocale::Latvian, 1257},    {QLocale::Lithuanian, 1257},
        {QLocale::Vietnamese, 1258}, {QLocale::Thai, 874}};
    for (const auto& [language, page] : pages)
        if (language == locale.language()) return page;
    return 1252;
}

int SystemAnsiCodePage()
{
    // A default-constructed QLocale follows QLocale::setDefault, so the answer can change when the
    // program sets another default.
    return AnsiCodePageOf(QLocale());
}

quint8 LanguageDriverOf(int codePage)
{
    static constexpr std::pair<int, quint8> drivers[] = {
        {874, 0x7C},  {1250, 0xC8}, {1251, 0xC9}, {1252, 0x03}, {1253, 0xCB},
        {1254, 0xCA}, {1255, 0x7D}, {1256, 0x7E}, {1257, 0xCC}};
    for (const auto& [page, driver] : drivers)
        if (page == codePage) return driver;
    // 1258 ends here too, although AnsiCodePageOf can return it.
    return 0;
}

QByteArray TextCodec::IconvName(int codePage)
{
    if (codePage == 65001) return "UTF-8";
    if (codePage == 20127) return "ASCII";
    // The part number is the distance from 28590: 28592 gives ISO-8859-2. This range and 20127
    // have to be tested before the general rule below, which would turn them into CP names.
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    // Only a candidate name; whether iconv has such a converter shows when it is opened.
    if (codePage > 0 && codePage < 65000) return "CP" + QByteArray::number(codePage);
    return {};
}

bool TextCodec::IsKnown(int codePage)
{
    const QByteArray name = IconvName(codePage);
    if (name.isEmpty()) return false;
    iconv_t cd = iconv_open("UTF-8", name.constData());
    // iconv_open reports failure as -1 and not as a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

TextCodec::TextCodec(int codePage) : FCodePage(codePage)
{
    const QByteArray name = IconvName(codePage);
    // Naming the byte order keeps iconv from writing a byte order mark here or expecting one in
    // the encoder's input.
    iconv_t decoder =
        name.isEmpty() ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-16LE", name.constData());
    if (decoder == reinterpret_cast<iconv_t>(-1))
        throw DbfError(QStringLiteral("Unknown code page %1").arg(codePage));
    iconv_t encoder = iconv_open(name.constData(), "UTF-16LE");
    if (encoder == reinterpret_cast<iconv_t>(-1)) {
        // The destructor does not run for an object whose constructor throws, so the decoder has
        // to be closed here.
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
    // Relies on the code page agreeing with ASCII below 0x80. Empty input also leaves here.
    if (IsAscii(bytes)) return QString::fromLatin1(bytes);
    // A byte the code page does not define is skipped and read as U+FFFD (in UTF-16LE).
    const QByteArray utf16 = Convert(Handle(FDecoder), bytes, [](const char*, size_t, size_t&) {
        return QByteArray("\xFD\xFF", 2);
    });
    // Two bytes make one QChar, hence the halved size; the constructor copies them before utf16
    // goes away.
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray TextCodec::Encode(const QString& text, bool* changed) const
{
    if (changed) *changed = false;
    if (IsAscii(text)) return text.toLatin1();
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return Convert(Handle(FEncoder), utf16, [&](const char* at, size_t left, size_t& skip) {
        if (changed) *changed = true;
        // i counts bytes, not units: unit(0) is the current unit and unit(2) the one after it.
        const auto unit = [&](size_t i) {
            return char16_t(static_cast<unsigned char>(at[i]) |
                            static_cast<unsigned char>(at[i + 1]) << 8);
        };
        if (left < 2) return QByteArrayLiteral("?");
        char32_t c = unit(0);
        skip = 2;
        // A true pair is taken as one character: D83D DE00 joins to U+1F600, skips four bytes and
        // yields a single "?". A lone surrogate skips two bytes and yields its own "?".
        if (QChar::isHighSurrogate(c) && left >= 4 && QChar::isLowSurrogate(unit(2))) {
            c = QChar::surrogateToUcs4(char16_t(c), unit(2));
            skip = 4;
        }
        return StandIn(c);
    });
}

}  // namespace dbf
