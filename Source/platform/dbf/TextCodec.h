#pragma once
// Converts the single-byte text of dBase tables between a Windows code page and Unicode
// through iconv.

#include <QByteArray>
#include <QString>

namespace dbf {

// The code page in which text is written and, unless a table is told otherwise, read: the
// ANSI code page of the Windows installations the tables come from (Western European).
constexpr int SystemAnsiCodePage = 1252;

class TextCodec {
public:
    // Throws DbfError "Unknown code page <n>" for a code page that iconv cannot convert.
    explicit TextCodec(int codePage = SystemAnsiCodePage);
    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    int CodePage() const { return FCodePage; }
    // A byte that the code page does not define becomes U+FFFD.
    QString Decode(const QByteArray& bytes) const;
    // A character that the code page cannot hold is written as its base letters when they are
    // plain ASCII ("Č" as "C", "ł" as "l"), a combining mark of its own is left out, anything
    // else becomes "?". changed, when given, tells whether any character was so replaced.
    QByteArray Encode(const QString& text, bool* changed = nullptr) const;

    // The iconv name of a Windows code page number; empty when there is none.
    static QByteArray IconvName(int codePage);
    static bool IsKnown(int codePage);

private:
    int FCodePage;
    void* FDecoder = nullptr;  // iconv_t
    void* FEncoder = nullptr;  // iconv_t
};

}  // namespace dbf
