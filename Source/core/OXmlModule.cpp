/*
 * Fetches a document through the HTTP module into a byte buffer and parses it there. Each fetch
 * discards the previous document, so a pointer taken from XmlReader is valid until the next Get or
 * the destruction of the object.
 */
#include "OXmlModule.h"

#include <stdexcept>

#include "GeneralFunctions.h"
#include "platform/ui/UserDialogs.h"

TmodOXml::TmodOXml(const TProxy& proxy)
    : FModHttpResponse(std::make_unique<TModHttpResponse>(proxy))
{
}

TmodOXml::~TmodOXml()
{
    FXmlReader.reset();
    FStream.clear();
    FModHttpResponse.reset();
}

void TmodOXml::Get(const QString& url, bool showError)
{
    FXmlReader.reset();
    // GetResponse appends to the stream, so leftovers of the last fetch would be parsed along with
    // the new body.
    FStream.clear();
    try {
        QString address = url;
        address.replace(QLatin1Char(' '), QStringLiteral("%20"));
        FModHttpResponse->GetResponse(address, &FStream);
        auto doc = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result result =
            doc->load_buffer(FStream.constData(), static_cast<size_t>(FStream.size()),
                             pugi::parse_default, pugi::encoding_utf8);
        if (!result)
            throw std::runtime_error(QStringLiteral("%1: %2 at byte %3")
                                         .arg(address, QString::fromUtf8(result.description()))
                                         .arg(result.offset)
                                         .toStdString());
        // Handed over after a successful parse, so readers never see a partly parsed document.
        FXmlReader = std::move(doc);
    } catch (const std::exception& e) {
        FXmlReader.reset();
        if (showError && GeneralFunctions::IsDeveloper())
            ui::Dialogs().Message(ui::MessageKind::Information, QString::fromUtf8(e.what()));
    }
}
