#pragma once
// Converts the single-byte text of dBase tables between a Windows code page and Unicode
// through iconv.

#include <QByteArray>
#include <QString>

class QLocale;

namespace dbf {

// The code page in which text for Windows programs is written and, unless a table is told
// otherwise, read: the ANSI code page that Windows gives the language of the user's locale, as
// the predecessor program and its peers use it. 1250 for the Central European languages, 1251
// for those written in Cyrillic, 1253 Greek, 1254 Turkish, 1255 Hebrew, 1256 Arabic, 1257
// Baltic, 1258 Vietnamese, 874 Thai; 1252 for every other language (also for the C locale and
// for the languages whose Windows code page takes more than one byte a letter).
int SystemAnsiCodePage();
// The code page for the language and script of a locale, as SystemAnsiCodePage chooses it.
int AnsiCodePageOf(const QLocale& locale);
// The language driver byte of a dBase table in that Windows code page; 0 when there is none.
quint8 LanguageDriverOf(int codePage);

class TextCodec {
public:
    // Throws DbfError "Unknown code page <n>" for a code page that iconv cannot convert.
    explicit TextCodec(int codePage = SystemAnsiCodePage());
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
