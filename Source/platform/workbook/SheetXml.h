#pragma once
// A pull reader of the XML of a worksheet part, fed from the archive as it is unpacked. A sheet
// of a few thousand columns is millions of elements of one or two short values each: the reader
// takes the bytes as they come, without building strings for names or copying values that need
// no decoding, and checks what an XML reader must (tags that match, quoted attribute values,
// entities, well-formed UTF-8, one root element). Names are told apart by their local names,
// whatever prefix they carry. A document type declaration is refused: workbook parts have none,
// and entities declared in one are the classic way to blow a small file up.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QStringDecoder;

namespace workbook {

// A sheet that is no well-formed XML: the line where the reader stopped, and why.
class SheetXmlError : public std::runtime_error {
public:
    SheetXmlError(qint64 line, const QString& reason)
        : std::runtime_error(reason.toStdString()), Line(line), Reason(reason)
    {
    }
    qint64 Line;
    QString Reason;
};

class SheetXml {
public:
    enum class Token { StartElement, EndElement, Characters, EndDocument };
    // The next bytes of the part; empty at its end. It may throw to stop the reading.
    using Feed = std::function<QByteArray()>;

    // Elements nested deeper than this are refused.
    static constexpr int MaxDepth = 256;
    // One tag, or one run of text, longer than this is refused.
    static constexpr qsizetype MaxTokenSize = qsizetype(64) << 20;

    explicit SheetXml(Feed feed);
    ~SheetXml();

    // Throws SheetXmlError. A self-closing element gives a StartElement and an EndElement.
    Token Next();
    // The local name of the element of the last StartElement or EndElement.
    QByteArrayView Name() const { return FName; }
    // The value of the attribute of that name when the last token was a StartElement, entities
    // decoded; empty when it has none, or after any other token.
    QByteArrayView Attribute(QByteArrayView name) const;
    // The text of the last Characters token in UTF-8, entities decoded and line ends made "\n".
    QByteArrayView Text() const { return FText; }
    // The line of the reader's position, from 1.
    qint64 Line() const;

private:
    struct Attr {
        QByteArrayView Name;
        QByteArrayView Value;
    };

    bool Fill();
    [[noreturn]] void Fail(const QString& reason) const;
    // Fails at a byte of the buffer, naming its line.
    [[noreturn]] void FailAt(const char* at, const QString& reason) const;
    qint64 LineAt(qsizetype offset) const;
    qsizetype FindFrom(qsizetype from, QByteArrayView what);
    qsizetype EndOf(qsizetype from, QByteArrayView what);
    void Start();
    void ReadMarkup();
    void ReadEndTag();
    void ReadStartTag();
    void ReadText();
    void SetName(QByteArrayView qualified);
    enum class TValue { Text, Attribute, CData };
    void DecodeInto(QByteArrayView raw, QByteArray& out, TValue kind) const;

    Feed FFeed;
    QByteArray FBuffer;
    qsizetype FPos = 0;
    qint64 FLinesBefore = 0;  // line ends in the bytes dropped from the buffer
    bool FEnded = false;      // the feed has given its last bytes
    bool FStarted = false;
    bool FRootSeen = false;
    bool FPendingEnd = false;  // a self-closing element still owes its EndElement
    // The qualified names of the open elements, one after the other, and where each starts.
    QByteArray FOpenNames;
    std::vector<qsizetype> FOpenStarts;
    QByteArrayView FName;
    QByteArray FNameStore;
    QByteArray FText;
    std::vector<Attr> FAttributes;
    // Attribute values that needed decoding; a deque, so that the values stay where they are.
    std::deque<QByteArray> FDecoded;
    std::unique_ptr<QStringDecoder> FDecoder;  // for parts in another encoding than UTF-8
};

}  // namespace workbook
