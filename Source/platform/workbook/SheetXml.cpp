/*
 * A pull parser for the XML of workbook parts. Next returns one token at a time, taking bytes from
 * the feed through Fill, which drops what has been consumed and appends the next chunk. Start
 * settles the encoding once, so that everything after it works on UTF-8 in FBuffer, with FPos at
 * the token being read. Open element names are kept on a stack to check nesting, and DecodeInto
 * turns raw text and attribute values into their meaning. Any error throws SheetXmlError with a
 * line number.
 */
#include "SheetXml.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>

namespace workbook {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every byte of a non-ASCII UTF-8 sequence is accepted, so names in other scripts pass without
// being decoded.
bool IsNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// A byte that stands for itself in text or an attribute value (with `entities`, "&" and "<"
// do not: they start an entity or are refused).
bool IsPlain(unsigned char c, bool entities)
{
    return c >= 0x20 && c < 0x80 && !(entities && (c == '&' || c == '<'));
}

bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Cut to 40 bytes to keep error messages short.
QString Quoted(QByteArrayView bytes) { return QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 40))); }

// Expects a code already accepted by IsXmlChar, so four bytes are enough. U+20AC takes the third
// branch and becomes E2 82 AC.
void AppendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

// Leaves out surrogates, U+FFFE, U+FFFF and the control characters other than tab, line feed and
// carriage return.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the well-formed UTF-8 sequence of an XML character at `at`, or 0.
qsizetype Utf8Length(QByteArrayView bytes, qsizetype at)
{
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char c = b(at);
    qsizetype length = 0;
    char32_t code = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above would exceed U+10FFFF, so
    // neither is a valid first byte.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b(at + i) & 0x3F);
    }
    // Refuses codes written with more bytes than they need: E0 80 AF decodes to 0x2F, below the
    // 0x800 that three bytes must reach.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    return code >= least && IsXmlChar(code) ? length : 0;
}

}  // namespace

SheetXml::SheetXml(Feed feed) : FFeed(std::move(feed)) {}

SheetXml::~SheetXml() = default;

qint64 SheetXml::Line() const { return LineAt(FPos); }

// Lines count from 1: with 120 line feeds already dropped and 3 before the offset, the result is
// 124.
qint64 SheetXml::LineAt(qsizetype offset) const
{
    return FLinesBefore + std::count(FBuffer.cbegin(), FBuffer.cbegin() + offset, '\n') + 1;
}

void SheetXml::Fail(const QString& reason) const { throw SheetXmlError(Line(), reason); }

// The pointer must point into FBuffer to give its own line; for any other pointer the line of the
// current token is reported.
void SheetXml::FailAt(const char* at, const QString& reason) const
{
    const qsizetype offset = at - FBuffer.constData();
    throw SheetXmlError(offset >= 0 && offset <= FBuffer.size() ? LineAt(offset) : Line(), reason);
}

// Drops what was read before the token at FPos and appends the next bytes of the part; false
// at its end.
bool SheetXml::Fill()
{
    // The feed is not called again once it has returned an empty chunk.
    if (FEnded) return false;
    if (FPos > 0) {
        // The line feeds must be counted before the bytes go. The removal also invalidates views
        // into FBuffer, while offsets counted from FPos stay right; callers therefore keep offsets
        // across a Fill and take their views afterwards.
        FLinesBefore += std::count(FBuffer.cbegin(), FBuffer.cbegin() + FPos, '\n');
        FBuffer.remove(0, FPos);
        FPos = 0;
    }
    for (;;) {
        const QByteArray chunk = FFeed();
        if (chunk.isEmpty()) {
            FEnded = true;
            return false;
        }
        if (FDecoder) {
            const QString text = FDecoder->decode(chunk);
            if (FDecoder->hasError()) Fail(QStringLiteral("Encountered incorrectly encoded content."));
            // A chunk may hold only part of a character, which the decoder keeps for later.
            // Returning true promises new bytes, so the next chunk is fetched.
            if (text.isEmpty()) continue;
            FBuffer.append(text.toUtf8());
        } else {
            FBuffer.append(chunk);
        }
        // Consumed bytes are gone by now, so the buffer size bounds the token being collected and
        // memory stays limited even if its end never comes.
        if (FBuffer.size() > MaxTokenSize + 4)
            Fail(QStringLiteral("a tag or text is longer than %1 MiB").arg(MaxTokenSize >> 20));
        return true;
    }
}

// The offset from FPos of `what` at or after offset `from`, reading on as needed; -1 when the
// part ends first.
qsizetype SheetXml::FindFrom(qsizetype from, QByteArrayView what)
{
    for (;;) {
        const qsizetype at = QByteArrayView(FBuffer).indexOf(what, FPos + from);
        if (at >= 0) return at - FPos;
        // Skips what was searched already but keeps a possible partial match: for "-->" in 10
        // unread bytes the search resumes at 8, so the last two bytes are looked at again.
        from = std::max<qsizetype>(from, FBuffer.size() - FPos - what.size() + 1);
        if (!Fill()) return -1;
    }
}

// The offset from FPos of `what` at or after offset `from`; the part may not end first.
qsizetype SheetXml::EndOf(qsizetype from, QByteArrayView what)
{
    const qsizetype end = FindFrom(from, what);
    if (end < 0) Fail(QStringLiteral("Premature end of document."));
    return end;
}

// The encoding: UTF-8 unless a byte order mark, the bytes of "<?" or the declaration say
// otherwise; the rest is read through a decoder into UTF-8.
void SheetXml::Start()
{
    FStarted = true;
    // Enough for a byte order mark and "<?xml".
    while (FBuffer.size() < 5 && Fill()) {
    }
    // The length is passed because the UTF-16 patterns contain zero bytes.
    const auto startsWith = [&](const char* bytes, int n) {
        return FBuffer.size() >= n && std::memcmp(FBuffer.constData(), bytes, size_t(n)) == 0;
    };
    // The patterns with zero bytes are "<?" in UTF-16 without a byte order mark.
    std::optional<QStringConverter::Encoding> encoding;
    if (startsWith("\xEF\xBB\xBF", 3))
        FPos = 3;
    else if (startsWith("\xFF\xFE", 2) || startsWith("<\0?\0", 4))
        encoding = QStringConverter::Utf16LE;
    else if (startsWith("\xFE\xFF", 2) || startsWith("\0<\0?", 4))
        encoding = QStringConverter::Utf16BE;
    if (encoding) {
        FDecoder = std::make_unique<QStringDecoder>(*encoding);
    } else if (QByteArrayView(FBuffer).sliced(FPos).startsWith("<?xml")) {
        // May read on and move FPos, so the view of the declaration is taken only afterwards.
        const qsizetype end = EndOf(0, "?>");
        const QByteArrayView declaration = QByteArrayView(FBuffer).sliced(FPos, end);
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            // 8 is the length of "encoding"; the loop then passes the equals sign and any blanks
            // around it.
            qsizetype i = at + 8;
            while (i < declaration.size() && (IsSpace(declaration[i]) || declaration[i] == '='))
                ++i;
            const char quote = i < declaration.size() ? declaration[i] : 0;
            const qsizetype close = quote == '"' || quote == '\'' ? declaration.indexOf(quote, i + 1) : -1;
            const QByteArray name =
                close > i ? declaration.sliced(i + 1, close - i - 1).toByteArray().toLower() : QByteArray();
            if (name != "utf-8" && name != "utf8") {
                auto decoder = std::make_unique<QStringDecoder>(name.constData());
                // A declaration readable as single bytes cannot be in UTF-16, so that name
                // contradicts the data and is refused.
                if (!decoder->isValid() || name.startsWith("utf-16"))
                    Fail(QStringLiteral("Encoding %1 is unsupported").arg(QString::fromLatin1(name)));
                FDecoder = std::move(decoder);
            }
        }
    }
    // UTF-8 needs no decoder: the bytes stay as they are and are checked in DecodeInto.
    if (!FDecoder) return;
    // What was read so far goes through the decoder too.
    const QByteArray raw = FBuffer.sliced(FPos);
    // The decoded text replaces the buffer, so FPos, which counted raw bytes, starts again at 0.
    FBuffer.clear();
    FPos = 0;
    const QString text = FDecoder->decode(raw);
    if (FDecoder->hasError()) Fail(QStringLiteral("Encountered incorrectly encoded content."));
    FBuffer = text.toUtf8();
}

SheetXml::Token SheetXml::Next()
{
    // The values of the last start tag point into bytes the reading may now drop.
    FAttributes.clear();
    if (!FStarted) Start();
    // An element such as <c/> yields two tokens: the start came from the last call and the end is
    // delivered now, with FName unchanged.
    if (FPendingEnd) {
        FPendingEnd = false;
        return Token::EndElement;
    }
    for (;;) {
        if (FPos >= FBuffer.size() && !Fill()) {
            // The end is valid only after a root element was seen and everything opened has been
            // closed.
            if (!FRootSeen || !FOpenStarts.empty()) Fail(QStringLiteral("Premature end of document."));
            return Token::EndDocument;
        }
        if (FBuffer[FPos] != '<') {
            ReadText();
            if (FOpenStarts.empty()) continue;  // white space around the root element
            return Token::Characters;
        }
        // At least "<" and the two bytes that tell markup apart.
        while (FBuffer.size() - FPos < 3 && Fill()) {
        }
        // Stays 0 when the part ends right after "<"; ReadStartTag then reports the premature end.
        const char next = FPos + 1 < FBuffer.size() ? FBuffer[FPos + 1] : 0;
        if (next == '?' || next == '!') {
            // Must be determined before ReadMarkup, which moves FPos past the section. Text and
            // CDATA are separate tokens: a<![CDATA[b]]>c inside an element gives three, so a
            // caller has to join them.
            const bool cdata = QByteArrayView(FBuffer).sliced(FPos).startsWith("<![");
            ReadMarkup();
            if (cdata) return Token::Characters;
            continue;
        }
        if (next == '/') {
            ReadEndTag();
            return Token::EndElement;
        }
        ReadStartTag();
        return Token::StartElement;
    }
}

// Text up to the next tag: outside the root element only white space may stand.
void SheetXml::ReadText()
{
    // The "<" is not consumed, and the next round of Next starts at it.
    qsizetype end = FindFrom(0, "<");
    if (end < 0) {
        if (!FOpenStarts.empty()) Fail(QStringLiteral("Premature end of document."));
        // After the root element the rest of the part may be white space with no further tag.
        end = FBuffer.size() - FPos;
    }
    const QByteArrayView raw = QByteArrayView(FBuffer).sliced(FPos, end);
    if (FOpenStarts.empty()) {
        // Taken by reference because FailAt derives the line from the address of the character.
        for (const char& c : raw)
            if (!IsSpace(c))
                FailAt(&c, FRootSeen ? QStringLiteral("Extra content at end of document.")
                               : QStringLiteral("Start tag expected."));
    } else {
        DecodeInto(raw, FText, TValue::Text);
    }
    FPos += end;
}

// A processing instruction, a comment or a CDATA section (whose text becomes FText).
void SheetXml::ReadMarkup()
{
    const QByteArrayView head = QByteArrayView(FBuffer).sliced(FPos);
    if (head.startsWith("<?")) {
        // The search starts after "<?" so that "<?>" does not close itself. EndOf may reset FPos;
        // the right side is evaluated first, so the sum uses the new value.
        FPos += EndOf(2, "?>") + 2;
        return;
    }
    // Enough bytes to tell a comment, a CDATA section and a declaration apart.
    while (FBuffer.size() - FPos < 9 && Fill()) {
    }
    // Taken anew, since reading on may have moved the bytes under the earlier view.
    const QByteArrayView start = QByteArrayView(FBuffer).sliced(FPos);
    if (start.startsWith("<!--")) {
        // Starting at 4 keeps the dashes that open the comment from being taken for its end, as in
        // "<!-->".
        FPos += EndOf(4, "-->") + 3;
        return;
    }
    if (start.startsWith("<![CDATA[")) {
        if (FOpenStarts.empty()) Fail(QStringLiteral("Start tag expected."));
        const qsizetype end = EndOf(9, "]]>");
        // 9 is the length of "<![CDATA[". The end is counted from FPos, so the text is end - 9
        // bytes long.
        DecodeInto(QByteArrayView(FBuffer).sliced(FPos + 9, end - 9), FText, TValue::CData);
        FPos += end + 3;
        return;
    }
    if (start.startsWith("<!DOCTYPE"))
        Fail(QStringLiteral("document type declarations are not allowed in a workbook part"));
    Fail(QStringLiteral("Unexpected '%1'.").arg(Quoted(start.first(std::min<qsizetype>(start.size(), 9)))));
}

void SheetXml::ReadEndTag()
{
    const qsizetype end = EndOf(2, ">");
    QByteArrayView name = QByteArrayView(FBuffer).sliced(FPos + 2, end - 2);
    while (!name.isEmpty() && IsSpace(name.back())) name.chop(1);
    // Open names lie back to back in FOpenNames, with their starts in FOpenStarts: inside
    // worksheet and sheetData the starts are 0 and 9, and the closing name is compared with
    // everything from 9 on. Prefixes are part of the comparison.
    if (FOpenStarts.empty() ||
        name != QByteArrayView(FOpenNames).sliced(FOpenStarts.back()))
        Fail(QStringLiteral("Opening and ending tag mismatch."));
    FOpenNames.truncate(FOpenStarts.back());
    FOpenStarts.pop_back();
    SetName(name);
    FPos += end + 1;
}

void SheetXml::ReadStartTag()
{
    if (FRootSeen && FOpenStarts.empty()) Fail(QStringLiteral("Extra content at end of document."));
    // The whole tag: up to the first ">" outside a quoted value.
    qsizetype end = 1;
    // The position is an offset from FPos, so it survives a Fill. A ">" inside quotes belongs to
    // the value and does not end the tag.
    for (char quote = 0;; ++end) {
        if (FPos + end >= FBuffer.size() && !Fill()) Fail(QStringLiteral("Premature end of document."));
        const char c = FBuffer.constData()[FPos + end];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
        if (end > MaxTokenSize)
            Fail(QStringLiteral("a tag or text is longer than %1 MiB").arg(MaxTokenSize >> 20));
    }
    // Nothing is read from the feed after this point, so views into the tag stay valid until the
    // next call of Next. The closing ">" is neither a blank nor a name character, so the scans
    // below stop at it at the latest.
    const QByteArrayView tag = QByteArrayView(FBuffer).sliced(FPos, end + 1);  // "<...>"
    qsizetype i = 1;
    if (!IsNameStart(static_cast<unsigned char>(tag[i]))) Fail(QStringLiteral("Start tag expected."));
    while (i < tag.size() && IsNameChar(static_cast<unsigned char>(tag[i]))) ++i;
    const QByteArrayView qualified = tag.sliced(1, i - 1);
    // Cleared together, because attribute values may point into FDecoded.
    FAttributes.clear();
    FDecoded.clear();
    bool selfClosing = false;
    for (;;) {
        const qsizetype before = i;
        while (IsSpace(tag[i])) ++i;
        if (tag[i] == '>') break;
        // Looking one byte ahead is possible because the tag ends with ">", never with the slash.
        if (tag[i] == '/' && tag[i + 1] == '>') {
            selfClosing = true;
            break;
        }
        // Without progress over white space two attributes touch, as in a="1"b="2", which is
        // refused.
        if (i == before || !IsNameStart(static_cast<unsigned char>(tag[i])))
            Fail(QStringLiteral("Expected '>' or '/>', but got '%1'.").arg(Quoted(tag.sliced(i, 1))));
        const qsizetype nameStart = i;
        while (IsNameChar(static_cast<unsigned char>(tag[i]))) ++i;
        const QByteArrayView name = tag.sliced(nameStart, i - nameStart);
        while (IsSpace(tag[i])) ++i;
        if (tag[i] != '=') Fail(QStringLiteral("Expected '=' after attribute '%1'.").arg(Quoted(name)));
        ++i;
        while (IsSpace(tag[i])) ++i;
        const char quote = tag[i];
        if (quote != '"' && quote != '\'')
            Fail(QStringLiteral("The value of attribute '%1' is not quoted.").arg(Quoted(name)));
        const qsizetype close = tag.indexOf(quote, i + 1);
        if (close < 0) Fail(QStringLiteral("Premature end of document."));
        const QByteArrayView raw = tag.sliced(i + 1, close - i - 1);
        i = close + 1;
        for (const Attr& a : FAttributes)
            if (a.Name == name) Fail(QStringLiteral("Attribute '%1' redefined.").arg(Quoted(name)));
        // A value with nothing to decode is kept as a view into the buffer, without a copy.
        // Others, such as "A &amp; B", are decoded into an entry of FDecoded.
        if (std::all_of(raw.begin(), raw.end(),
                        [](char c) { return IsPlain(static_cast<unsigned char>(c), true); })) {
            FAttributes.push_back({name, raw});
        } else {
            DecodeInto(raw, FDecoded.emplace_back(), TValue::Attribute);
            FAttributes.push_back({name, FDecoded.back()});
        }
    }
    // An element that closes itself is not pushed on the stack, so it may stand one level below
    // the limit.
    if (!selfClosing && int(FOpenStarts.size()) >= MaxDepth)
        Fail(QStringLiteral("elements are nested deeper than %1 levels").arg(MaxDepth));
    FRootSeen = true;
    if (!selfClosing) {
        FOpenStarts.push_back(FOpenNames.size());
        FOpenNames.append(qualified);
    }
    FPendingEnd = selfClosing;
    // The name is copied before the buffer can move, and serves the pending end token too.
    SetName(qualified);
    FPos += end + 1;
}

// Keeps the local part of a qualified name as the name of the token; the copy stays valid
// while the buffer moves on.
void SheetXml::SetName(QByteArrayView qualified)
{
    // Without a colon the index is -1 and the whole name is taken; "x:row" gives "row".
    const qsizetype colon = qualified.lastIndexOf(':');
    const QByteArrayView local = qualified.sliced(colon + 1);
    FNameStore.resize(local.size());
    std::memcpy(FNameStore.data(), local.data(), size_t(local.size()));
    FName = FNameStore;
}

// Names are compared as written, prefix included, so "r:id" must be asked for in full. A missing
// attribute gives a null view, and a returned value is valid only until the next call of Next.
QByteArrayView SheetXml::Attribute(QByteArrayView name) const
{
    for (const Attr& a : FAttributes)
        if (a.Name == name) return a.Value;
    return {};
}

// Text, an attribute value or a CDATA section as the document means it: entities and character
// references decoded (not in CDATA), line ends made "\n" (and in attribute values white space
// made blanks), checked to be well-formed UTF-8 of XML characters.
void SheetXml::DecodeInto(QByteArrayView raw, QByteArray& out, TValue kind) const
{
    const bool entities = kind != TValue::CData;
    const bool attribute = kind == TValue::Attribute;
    // Unlike clear, this keeps the allocated memory for the next value.
    out.resize(0);
    // Most values are plain: taken in one piece up to the first byte that needs a look.
    qsizetype plain = 0;
    while (plain < raw.size() && IsPlain(static_cast<unsigned char>(raw[plain]), entities))
        ++plain;
    out.append(raw.first(plain));
    for (qsizetype i = plain; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (IsPlain(c, entities)) {
            out.append(char(c));
        } else if (c >= 0x80) {
            const qsizetype n = Utf8Length(raw, i);
            if (n == 0) FailAt(raw.data() + i, QStringLiteral("Encountered incorrectly encoded content."));
            out.append(raw.sliced(i, n));
            // The loop adds the last step itself.
            i += n - 1;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            // CR LF counts as one line end: in an attribute, a CR LF b becomes "a b". Line ends
            // written as character references skip this branch and are kept as they are.
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out.append(attribute ? ' ' : c == '\t' ? '\t' : '\n');
        } else if (c == '&') {
            const qsizetype semicolon = raw.indexOf(';', i + 1);
            // The limit of 32 bytes stops a stray "&" from pairing with a semicolon far away.
            if (semicolon < 0 || semicolon - i > 32)
                FailAt(raw.data() + i, QStringLiteral("Unterminated entity reference."));
            const QByteArrayView entity = raw.sliced(i + 1, semicolon - i - 1);
            if (entity == "lt")
                out.append('<');
            else if (entity == "gt")
                out.append('>');
            else if (entity == "amp")
                out.append('&');
            else if (entity == "quot")
                out.append('"');
            else if (entity == "apos")
                out.append('\'');
            else if (entity.startsWith('#')) {
                const bool hex = entity.size() > 1 && entity[1] == 'x';
                const QByteArrayView digits = entity.sliced(hex ? 2 : 1);
                bool ok = !digits.isEmpty();
                char32_t code = 0;
                // Digits are accumulated from the left: "#x41" gives 4 * 16 + 1 = 65, the letter
                // A.
                for (const char d : digits) {
                    const int v = d >= '0' && d <= '9'                ? d - '0'
                                  : hex && d >= 'a' && d <= 'f'       ? d - 'a' + 10
                                  : hex && d >= 'A' && d <= 'F'       ? d - 'A' + 10
                                                                      : -1;
                    // Testing the range before each multiplication keeps the value below 2^32
                    // however many digits follow.
                    if (v < 0 || code > 0x10FFFF) {
                        ok = false;
                        break;
                    }
                    code = code * (hex ? 16 : 10) + char32_t(v);
                }
                // Catches numbers that are no XML character, such as "#0" or a surrogate.
                if (!ok || !IsXmlChar(code))
                    FailAt(raw.data() + i, QStringLiteral("Invalid character reference '&%1;'.").arg(Quoted(entity)));
                AppendUtf8(out, code);
            } else {
                FailAt(raw.data() + i, QStringLiteral("Entity '%1' not declared.").arg(Quoted(entity)));
            }
            // Continues after the semicolon; the decoded character is not scanned again, so
            // "&amp;lt;" stays "&lt;".
            i = semicolon;
        } else if (c == '<') {
            // Reached for attribute values only: text ends before the first "<", and in CDATA it
            // is a plain byte.
            FailAt(raw.data() + i, QStringLiteral("'<' in an attribute value."));
        } else {
            // What remains are control characters below 0x20, refused in CDATA as well.
            FailAt(raw.data() + i, QStringLiteral("Invalid XML character."));
        }
    }
}

}  // namespace workbook
