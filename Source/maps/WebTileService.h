#pragma once
// Web map layers from WMTS and WMS services: the capabilities document is fetched with bounded
// size and time, checked, and opened through GDAL's service drivers.

#include <QString>
#include <QStringList>
#include <memory>

namespace gis {
class RasterLayer;
}

namespace maps {

struct WebServiceLimits {
    qint64 MaxCapabilitiesBytes = 4 * 1024 * 1024;
    int TimeoutMs = 30000;
    // Deepest element nesting accepted in a capabilities document.
    int MaxDepth = 40;
};

// What the capabilities document offers.
struct ServiceCapabilities {
    bool Wmts = false;  // else WMS
    QStringList Layers;
    QStringList TileMatrixSets;
};

// The address of the capabilities document: a WMTS root (ending in "/WMTS/") gets
// "1.0.0/WMTSCapabilities.xml"; any other address is the document's own.
QString CapabilitiesUrl(const QString& address);

// Checks a capabilities document; throws std::runtime_error when it is not well-formed XML,
// holds a document type declaration, nests deeper than the limit or is no WMTS or WMS
// capabilities document.
ServiceCapabilities ReadCapabilities(const QByteArray& document, const WebServiceLimits& limits);

// The web map layer of the service at the address, named name. The address's query may choose
// the layer ("LAYERS=") and the tile matrix set by its system ("CRS=EPSG:28992"); without them
// the service's first layer and set are used. Throws std::runtime_error with the reason.
std::unique_ptr<gis::RasterLayer> OpenWebTileLayer(const QString& name, const QString& address,
                                                   const WebServiceLimits& limits = {});

}  // namespace maps
