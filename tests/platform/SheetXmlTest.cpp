// The pull reader of worksheet XML: the tokens it gives, compared with Qt's XML reader on the
// same documents fed in pieces of every size, the encodings of a part, and the errors of
// damaged and hostile sheets with their lines.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <random>

#include "platform/workbook/SheetXml.h"

using workbook::SheetXml;
using workbook::SheetXmlError;

namespace {

// The document in pieces of `piece` bytes (all of it at once for 0).
SheetXml::Feed Pieces(const QByteArray& document, qsizetype piece)
{
    // The position lives behind a shared pointer, so it outlasts this call and copies of the feed
    // move on together. A plain captured number would be constant inside the lambda.
    auto at = std::make_shared<qsizetype>(0);
    return [document, piece, at]() {
        const qsizetype n = piece > 0 ? piece : document.size();
        // Past the end mid() gives an empty array, which tells the reader that the document is
        // over: five bytes in pieces of two come as 2, 2, 1 and then 0 bytes.
        const QByteArray chunk = document.mid(*at, n);
        *at += chunk.size();
        return chunk;
    };
}

// The tokens as one text: "<name a=v>", "</name>", "'text'" (adjacent texts joined).
QString Tokens(const QByteArray& document, qsizetype piece, const QStringList& attributes)
{
    SheetXml xml(Pieces(document, piece));
    QString out, text;
    for (;;) {
        const SheetXml::Token token = xml.Next();
        // One run of text may come as several tokens, depending on references, CDATA and where the
        // pieces are cut. It is gathered until another kind of token comes, so that the result
        // does not depend on the cuts. Decoding each token by itself needs tokens that end on
        // whole UTF-8 characters.
        if (token == SheetXml::Token::Characters) {
            text += QString::fromUtf8(xml.Text());
            continue;
        }
        // Written before the check for the end, so that text still gathered at that point would
        // show in the result.
        if (!text.isEmpty()) out += "'" + text + "'";
        text.clear();
        if (token == SheetXml::Token::EndDocument) return out;
        const QString name = QString::fromUtf8(xml.Name());
        if (token == SheetXml::Token::EndElement) {
            out += "</" + name + ">";
            continue;
        }
        out += "<" + name;
        for (const QString& a : attributes) {
            // The value is a view that lasts until the next token, so it is copied into the output
            // here. A missing attribute and an empty one look the same in the result, as they do
            // in QtTokens.
            const QByteArrayView value = xml.Attribute(a.toUtf8());
            if (!value.isEmpty()) out += " " + a + "=" + QString::fromUtf8(value);
        }
        out += ">";
    }
}

// The same through Qt's reader, local names only.
QString QtTokens(const QByteArray& document, const QStringList& attributes)
{
    QXmlStreamReader xml(document);
    // Without namespace processing the names keep their prefixes, so "xml:space" can be asked for
    // by its full name; the prefix of an element is cut off below.
    xml.setNamespaceProcessing(false);
    QString out, text;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::Characters) {
            text += xml.text();
            continue;
        }
        // Comments, processing instructions and the start and end of the document are passed over
        // without closing the text gathered so far.
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        if (!text.isEmpty()) out += "'" + text + "'";
        text.clear();
        QString name = xml.qualifiedName().toString();
        // "x:row" has its colon at 1 and is cut to "row". Without a colon lastIndexOf gives -1,
        // and mid(0) keeps the whole name.
        name = name.mid(name.lastIndexOf(':') + 1);
        if (token == QXmlStreamReader::EndElement) {
            out += "</" + name + ">";
            continue;
        }
        out += "<" + name;
        for (const QString& a : attributes) {
            const QStringView value = xml.attributes().value(a);
            if (!value.isEmpty()) out += " " + a + "=" + value.toString();
        }
        out += ">";
    }
    // The loop also ends on an error, so without this check a document Qt cannot read would pass
    // for a short one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

// Gives the error as "line N: reason", or empty text for a document that reads to its end.
// Exceptions of other types pass through and fail the test.
std::string ErrorOf(const QByteArray& document, qsizetype piece = 0)
{
    try {
        SheetXml xml(Pieces(document, piece));
        while (xml.Next() != SheetXml::Token::EndDocument) {
        }
    } catch (const SheetXmlError& e) {
        return QStringLiteral("line %1: %2").arg(e.Line).arg(e.Reason).toStdString();
    }
    return {};
}

// The attributes asked for, in the order in which they are written out, whatever their order in
// the tag.
const QStringList Attributes = {"r", "t", "s", "xml:space", "a"};

TEST(SheetXml, EveryConstructInPiecesOfEverySize)
{
    // Read byte by byte, the byte order mark, the "\r\n" pairs, the references, the "]]>" and the
    // characters of two and three bytes are all cut in the middle, so the reader has to carry its
    // state across calls of the feed.
    const QByteArray document =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<!-- written by hand -->\n"
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<x:sheetData><?pi inside?><x:row r='1'>"
        "<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\"> a &amp; b &lt;c&gt; "
        "&quot;&apos; &#233;&#x4E2D;&#x1F33F;\r\nline\rend</x:t></x:is></x:c>"
        "<x:c r=\"B1\" a=\"1&#10;2\t3\r\n4 &amp; &#x26;\"><x:v>2.5</x:v></x:c>"
        "<x:c r=\"C1\"/><x:c r=\"D1\" t=\"str\"><x:v><![CDATA[<raw> & ]]>\r\n</x:v></x:c>"
        "<x:c r=\"E1\" t=\"inlineStr\"><x:is><x:t>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</x:t></x:is></x:c>"
        "</x:row></x:sheetData></x:worksheet>\n<!-- after -->\n";
    // In text both "\r\n" and a lone "\r" become "\n". The empty element C1 gives a start and an
    // end token like any other, and the comments, the processing instructions and the XML
    // declaration give none.
    const QString expected =
        "<worksheet><sheetData><row r=1><c r=A1 t=inlineStr><is><t xml:space=preserve>"
        "' a & b <c> \"' \u00E9\u4E2D\U0001F33F\nline\nend'</t></is></c>"
        "<c r=B1 a=1\n2 3 4 & &><v>'2.5'</v></c><c r=C1></c><c r=D1 t=str><v>'<raw> & \n'</v></c>"
        "<c r=E1 t=inlineStr><is><t>'\u00E9t\u00E9 \u20AC'</t></is></c></row></sheetData></worksheet>";
    // A character reference stays as it is written, so Qt and this reader agree on every
    // token but the value of "a", whose white space this reader makes blanks as the standard
    // says; Qt keeps the tab.
    for (const qsizetype piece : {0, 1, 2, 3, 7, 64})
        EXPECT_EQ(Tokens(document, piece, Attributes).toStdString(), expected.toStdString()) << piece;
    QString qt = QtTokens(document, Attributes);
    EXPECT_EQ(qt.replace("2\t3", "2 3").toStdString(), expected.toStdString());
}

// Generated sheets with texts of every kind, read in pieces of random sizes, give the tokens
// Qt's reader gives.
TEST(SheetXml, GeneratedSheetsReadAsQtReadsThem)
{
    // The seed is fixed and the C++ standard lays down the sequence of this generator, so a
    // failing round can be repeated. Plain remainders keep it so, as the results of the library's
    // distributions may differ between implementations.
    std::mt19937 random(17);
    const QStringList words = {"Carex", "&amp;", "&lt;", "\xC3\xA9", "\xF0\x9F\x8C\xBF", " ",
                               "&#x20AC;", "\n", "r\xC3\xBC", "&quot;x&quot;", "<![CDATA[a<b]]>"};
    for (int round = 0; round < 20; ++round) {
        QByteArray sheet = "<worksheet><sheetData>\n";
        for (int r = 1; r <= 30; ++r) {
            sheet += "<row r=\"" + QByteArray::number(r) + "\">";
            for (int c = 0; c < 6; ++c) {
                // About a third of the cells are left out, so rows have gaps and may even be
                // empty.
                if (random() % 3 == 0) continue;
                const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(r);
                if (random() % 2) {
                    sheet += "<c r=\"" + ref + "\"><v>" + QByteArray::number(int(random() % 1000)) +
                             "</v></c>";
                } else {
                    QByteArray text;
                    // Counts down to 0 inclusive, which gives one to five words. The text is never
                    // empty but can consist of blanks and line ends alone, which must be kept as
                    // they are.
                    for (int w = int(random() % 5); w >= 0; --w)
                        text += words[int(random() % words.size())].toUtf8();
                    sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
                }
            }
            sheet += "</row>\n";
        }
        sheet += "</sheetData></worksheet>";
        // Between 1 and 97 bytes, so the cuts fall at other places in each round.
        const qsizetype piece = qsizetype(1 + random() % 97);
        EXPECT_EQ(Tokens(sheet, piece, Attributes).toStdString(), QtTokens(sheet, Attributes).toStdString())
            << round << " " << piece;
    }
}

TEST(SheetXml, PartsInOtherEncodings)
{
    const QString text = QStringLiteral("<worksheet><v>Gr\u00FCnland \u00E9t\u00E9</v></worksheet>");
    // This part has no XML declaration: its encoding can be told only from the byte order mark.
    // The Latin-1 part below is the opposite case, with a declaration and no mark.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16Part = utf16.encode(text);
    QByteArray latin1Part = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text.toLatin1();
    const QString expected = "<worksheet><v>'Gr\u00FCnland \u00E9t\u00E9'</v></worksheet>";
    // Pieces of 1 and 5 bytes also cut through the two-byte units of UTF-16, so half a unit has to
    // wait for the next piece.
    for (const qsizetype piece : {0, 1, 5}) {
        EXPECT_EQ(Tokens(utf16Part, piece, {}).toStdString(), expected.toStdString()) << piece;
        EXPECT_EQ(Tokens(latin1Part, piece, {}).toStdString(), expected.toStdString()) << piece;
    }
    EXPECT_EQ(ErrorOf("<?xml version=\"1.0\" encoding=\"no-such-code\"?><a/>"),
              "line 1: Encoding no-such-code is unsupported");
}

TEST(SheetXml, DamagedAndHostileSheetsNameLineAndFault)
{
    QByteArray deep;
    // Opens one element more than the limit allows. The elements are never closed, so a reader
    // without the limit would report a premature end instead.
    for (int i = 0; i <= SheetXml::MaxDepth; ++i) deep += "<a>";
    const struct {
        QByteArray Document;
        const char* Error;
    } cases[] = {
        {"<worksheet><sheetData>\n<row r=\"1\"><c><v>1</v></row></sheetData></worksheet>",
         "line 2: Opening and ending tag mismatch."},
        {"<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row>",
         "line 1: Premature end of document."},
        {"<worksheet><c r=\"A1", "line 1: Premature end of document."},
        {"<worksheet>\n<!-- open", "line 2: Premature end of document."},
        {"", "line 1: Premature end of document."},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">]>\n<a>&lol;</a>",
         "line 2: document type declarations are not allowed in a workbook part"},
        {"<a>\n&lol;</a>", "line 2: Entity 'lol' not declared."},
        {"<a>&#0;</a>", "line 1: Invalid character reference '&#0;'."},
        {"<a>&#xD800;</a>", "line 1: Invalid character reference '&#xD800;'."},
        {"<a>&#99999999999;</a>", "line 1: Invalid character reference '&#99999999999;'."},
        {"<a>&amp</a>", "line 1: Unterminated entity reference."},
        {"<a>caf\xE9</a>", "line 1: Encountered incorrectly encoded content."},
        {"<a>\xED\xA0\x80</a>", "line 1: Encountered incorrectly encoded content."},
        {"<a>\xC0\xAF</a>", "line 1: Encountered incorrectly encoded content."},
        {"<a>bell\x07</a>", "line 1: Invalid XML character."},
        {"<c r=\"A1\" r=\"B1\"/>", "line 1: Attribute 'r' redefined."},
        {"<c r=A1/>", "line 1: The value of attribute 'r' is not quoted."},
        {"<c r=\"A1\"t=\"s\"/>", "line 1: Expected '>' or '/>', but got 't'."},
        {"<c r/>", "line 1: Expected '=' after attribute 'r'."},
        {"<c r=\"<\"/>", "line 1: '<' in an attribute value."},
        {"<a/><b/>", "line 1: Extra content at end of document."},
        {"<a/>\ntext", "line 2: Extra content at end of document."},
        {"text<a/>", "line 1: Start tag expected."},
        {"< a/>", "line 1: Start tag expected."},
        {"<a><!ELEMENT x></a>", "line 1: Unexpected '<!ELEMENT'."},
        {deep, "line 1: elements are nested deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        // The reason and the line must be the same however the document is cut, also when the
        // fault lies across two pieces.
        for (const qsizetype piece : {0, 1, 4})
            EXPECT_EQ(ErrorOf(c.Document, piece), c.Error)
                << c.Document.left(60).toStdString() << " in pieces of " << piece;
    }
}

// The values of a start tag point into the bytes read: after the next token they are gone,
// and asking for them gives nothing rather than bytes the reader has dropped.
TEST(SheetXml, AttributesLastUntilTheNextToken)
{
    // Single bytes make the reader call its feed many times between two tokens, so a view kept
    // from the start tag would by then point at bytes that have moved or gone.
    SheetXml xml(Pieces("<a r=\"1\">text of the element</a>", 1));
    ASSERT_EQ(xml.Next(), SheetXml::Token::StartElement);
    EXPECT_EQ(xml.Attribute("r"), "1");
    ASSERT_EQ(xml.Next(), SheetXml::Token::Characters);
    EXPECT_TRUE(xml.Attribute("r").isEmpty());
    // The text came as one token although it was fed byte by byte: with no reference in it, the
    // cuts of the feed alone do not split it.
    EXPECT_EQ(xml.Next(), SheetXml::Token::EndElement);
    EXPECT_EQ(xml.Name(), "a");
}

// The feed's own failure (a size budget spent, a damaged archive) reaches the caller as it is.
TEST(SheetXml, FailuresOfTheFeedPassThrough)
{
    int calls = 0;
    SheetXml xml([&calls]() -> QByteArray {
        // The first two calls give well-formed open tags, so the reader has no error of its own to
        // report when the third call throws.
        if (++calls > 2) throw std::length_error("budget spent");
        return "<worksheet><row>";
    });
    try {
        // The exception comes out of Next in the middle of reading. Only std::length_error is
        // caught, so a reader that turned it into a SheetXmlError would fail the test.
        while (xml.Next() != SheetXml::Token::EndDocument) {
        }
        FAIL() << "no failure";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "budget spent");
    }
}

}  // namespace
