#pragma once
// An XML file written line by line as the program's exchange formats lay it out: each element
// on a line of its own behind its indentation of tabs, lines ending in CR LF, in UTF-8 or in a
// single-byte character set through iconv. A character that the character set cannot hold is
// written as a numeric character reference, so no text is lost. Lines go to a temporary file
// beside the target through a bounded buffer; the target appears only on Commit, so a failure
// leaves no partial file (and an existing file as it was).

#include <QByteArray>
#include <QString>

#include "export/ExportFiles.h"

class TXmlTextFile {
public:
    // charset: empty for UTF-8, else an iconv name such as "ISO-8859-2" or "Windows-1250".
    // Throws std::runtime_error "Unknown character set <name>" or as TExportFiles::Open.
    explicit TXmlTextFile(const QString& fileName, const QString& charset = {});
    ~TXmlTextFile();
    TXmlTextFile(const TXmlTextFile&) = delete;
    TXmlTextFile& operator=(const TXmlTextFile&) = delete;

    // level tabs, the text, CR LF.
    void Line(int level, const QString& text);
    // A stored text written as it stands, its line ends made CR LF (a last line end added
    // when missing).
    void Stored(const QString& text);
    // Every character of the text can be written in the file's character set as itself.
    bool CanHold(const QString& text) const;
    // Puts the file in place. Throws as TExportFiles::Commit.
    void Commit();

    const QString& FileName() const { return FFileName; }

private:
    QByteArray Encode(const QString& text) const;

    QString FFileName;
    TExportFiles FFiles;
    int FOut = 0;
    void* FIconv = nullptr;  // iconv_t; null for UTF-8
};

namespace xmltext {

// The text is an XML name (a start letter or "_", then letters, digits, "_", "-" or ".";
// no ":"), so that it can stand as an element or attribute name.
bool IsXmlName(const QString& text);
// A real value as the shortest decimal text of up to 15 significant digits, "." as the
// decimal separator, whatever the locale.
QString Real(double value);

}  // namespace xmltext
