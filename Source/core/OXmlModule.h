#pragma once
// Fetches an XML document over HTTP and keeps it for the caller to read.

#include <QByteArray>
#include <QString>
#include <memory>
#include <pugixml.hpp>

#include "ConstantsAndTypes.h"
#include "HttpResponseModule.h"

class TmodOXml {
public:
    explicit TmodOXml(const TProxy& proxy = {});
    // Frees the document, the stream and the HTTP module, in that order.
    ~TmodOXml();

    // Fetches the URL (blanks sent as "%20") and parses it as UTF-8. Never throws: on any
    // failure the document is null, and the error is shown when showError is set and the
    // program runs in maintainer mode.
    void Get(const QString& url, bool showError);
    // The document of the last fetch, or null.
    pugi::xml_document* XmlReader() const { return FXmlReader.get(); }
    TModHttpResponse& HttpResponse() { return *FModHttpResponse; }

private:
    // Declared so that destruction frees the reader first and the HTTP module last.
    std::unique_ptr<TModHttpResponse> FModHttpResponse;
    QByteArray FStream;
    std::unique_ptr<pugi::xml_document> FXmlReader;
};
