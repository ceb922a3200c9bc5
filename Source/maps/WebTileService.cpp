/*
 * Opens a WMTS service as a raster layer after checking its capabilities document.
 * OpenWebTileLayer derives the document's address, downloads it within the limits, parses it and
 * picks a layer and tile matrix set from what it offers. The checked bytes are then written to a
 * temporary file for GDAL, so GDAL reads the same document that was checked. Failures found here
 * end in Fail, which throws std::runtime_error.
 */
#include "WebTileService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <stdexcept>

#include "platform/gis/RasterLayer.h"
#include "platform/net/HttpClient.h"

namespace maps {

namespace {

[[noreturn]] void Fail(const QString& reason) { throw std::runtime_error(reason.toStdString()); }

// The limits are enforced from the progress callback: returning false stops the transfer, which
// surfaces as an HttpError. The two flags remember why it was stopped, so that the catch block can
// give the reason; other network errors pass through unchanged.
QByteArray FetchCapabilities(const QString& url, const WebServiceLimits& limits)
{
    net::HttpOptions options;
    // With the default limit of 30000 ms connecting may take 15000 ms; with a limit of 5000 ms it
    // may take 5000.
    options.ConnectTimeoutMs = std::min(limits.TimeoutMs, 15000);
    options.IdleTimeoutMs = limits.TimeoutMs;
    net::HttpClient client(options);
    QElapsedTimer clock;
    clock.start();
    bool tooLarge = false;
    bool tooSlow = false;
    client.SetProgress([&](qint64 received, qint64 total) {
        // The announced total is tested as well as the bytes received, so a document known to be
        // too large is refused before it has all arrived.
        tooLarge = received > limits.MaxCapabilitiesBytes || total > limits.MaxCapabilitiesBytes;
        // The clock runs from before the request, so a document that keeps trickling in without a
        // pause is ended too.
        tooSlow = clock.elapsed() > limits.TimeoutMs;
        return !tooLarge && !tooSlow;
    });
    try {
        return client.Get(url);
    } catch (const net::HttpError& e) {
        if (tooLarge)
            Fail(QStringLiteral("The capabilities document of %1 is larger than %2 bytes")
                     .arg(url)
                     .arg(limits.MaxCapabilitiesBytes));
        if (tooSlow)
            Fail(QStringLiteral("The capabilities document of %1 did not arrive within %2 seconds")
                     .arg(url)
                     .arg(limits.TimeoutMs / 1000.0));
        throw;
    }
}

// Returns the first match, decoded: "crs=EPSG%3A28992" gives "EPSG:28992" for the key "CRS". An
// absent key gives an empty string.
QString QueryValue(const QUrlQuery& query, const QString& key)
{
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        if (name.compare(key, Qt::CaseInsensitive) == 0) return value;
    return {};
}

}  // namespace

QString CapabilitiesUrl(const QString& address)
{
    const QUrl url(address);
    if (!url.hasQuery() && url.path().endsWith(QLatin1String("/WMTS/"), Qt::CaseInsensitive))
        return address + QStringLiteral("1.0.0/WMTSCapabilities.xml");
    return address;
}

ServiceCapabilities ReadCapabilities(const QByteArray& document, const WebServiceLimits& limits)
{
    ServiceCapabilities result;
    QXmlStreamReader xml(document);
    QStringList path;  // names of the open elements
    bool rootSeen = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        // A document type declaration can define entities that grow when expanded, so the document
        // is refused as soon as one is met. Fail does not return, hence no break.
        case QXmlStreamReader::DTD:
            Fail(QStringLiteral("The capabilities document holds a document type declaration"));
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            if (!rootSeen) {
                rootSeen = true;
                if (name == QLatin1String("Capabilities"))
                    result.Wmts = true;
                else if (name != QLatin1String("WMS_Capabilities") &&
                         name != QLatin1String("WMT_MS_Capabilities"))
                    Fail(QStringLiteral("The service sent no WMTS or WMS capabilities document "
                                        "(root element %1)")
                             .arg(name));
            }
            // The name is added before the depth test, so with a limit of 40 the fortieth level is
            // accepted and the next one refused.
            path << name;
            if (path.size() > limits.MaxDepth)
                Fail(QStringLiteral("The capabilities document nests deeper than %1 elements")
                         .arg(limits.MaxDepth));
            const int n = int(path.size());
            // Depth 4 means Capabilities, Contents, Layer or TileMatrixSet, and then the
            // Identifier itself. The identifier of a style inside a layer lies one level deeper
            // and is not taken for a layer.
            const bool inContents = n == 4 && path[1] == QLatin1String("Contents");
            if (result.Wmts && inContents && name == QLatin1String("Identifier")) {
                // readElementText also consumes the closing tag, so no EndElement follows for this
                // element. Its name has to be removed here, or every later depth would be one too
                // high.
                const QString text = xml.readElementText().trimmed();
                path.removeLast();
                if (path[2] == QLatin1String("Layer")) result.Layers << text;
                if (path[2] == QLatin1String("TileMatrixSet")) result.TileMatrixSets << text;
            } else if (!result.Wmts && n >= 3 && name == QLatin1String("Name") &&
                       path[n - 2] == QLatin1String("Layer")) {
                result.Layers << xml.readElementText().trimmed();
                path.removeLast();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            path.removeLast();
            break;
        default:
            break;
        }
    }
    // The loop also ends at a parse error, so a document that was cut off arrives here with
    // partial lists, which the exception discards.
    if (xml.hasError())
        Fail(QStringLiteral("The capabilities document is damaged (line %1: %2)")
                 .arg(xml.lineNumber())
                 .arg(xml.errorString()));
    if (!rootSeen) Fail(QStringLiteral("The capabilities document is empty"));
    return result;
}

std::unique_ptr<gis::RasterLayer> OpenWebTileLayer(const QString& name, const QString& address,
                                                   const WebServiceLimits& limits)
{
    const QString url = CapabilitiesUrl(address.trimmed());
    const QUrl parsed(url);
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
        Fail(QStringLiteral("Not a web address: %1").arg(url));
    const QByteArray document = FetchCapabilities(url, limits);
    const ServiceCapabilities capabilities = ReadCapabilities(document, limits);
    if (!capabilities.Wmts)
        Fail(QStringLiteral("%1 is a WMS service; only WMTS tile services are shown").arg(url));
    if (capabilities.Layers.isEmpty()) Fail(QStringLiteral("The service offers no layer"));

    const QUrlQuery query(parsed);
    QString layer = QueryValue(query, QStringLiteral("LAYERS"));
    // A layer that is not asked for, or not offered, is replaced by the first one of the document.
    if (!capabilities.Layers.contains(layer)) layer = capabilities.Layers.first();
    QStringList options{QStringLiteral("LAYER=") + layer};
    const QString crs = QueryValue(query, QStringLiteral("CRS"));
    // A set the document does not list is not passed on; GDAL then chooses the set itself.
    if (!crs.isEmpty() && capabilities.TileMatrixSets.contains(crs))
        options << QStringLiteral("TILEMATRIXSET=") + crs;
    // The layer's extent is that of its finest tile matrix, so a service that gives its layers'
    // bounds only in degrees still lies where its tiles are.
    options << QStringLiteral("EXTENT_METHOD=MOST_PRECISE_TILE_MATRIX");

    // GDAL reads the checked document from a file of its own; the tiles come from the service.
    QTemporaryDir folder;
    // The folder and the file in it are removed when this function returns, so OpenService must
    // have finished reading the document by then.
    if (!folder.isValid()) Fail(QStringLiteral("No temporary folder for the capabilities"));
    const QString file = folder.filePath(QStringLiteral("capabilities.xml"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(document) != document.size())
        Fail(QStringLiteral("The capabilities cannot be written to %1").arg(file));
    // Closing writes out what is still buffered, so GDAL finds the complete document.
    out.close();
    std::unique_ptr<gis::RasterLayer> result =
        gis::RasterLayer::OpenService(name, QStringLiteral("WMTS:") + file, options);
    // The layer carries the address as the caller gave it, since the temporary file's path is of
    // no use after the return.
    result->SetPath(address);
    return result;
}

}  // namespace maps
