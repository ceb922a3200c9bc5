#pragma once
// The aerial-photograph web map service of the map tests: a WMTS capabilities document in the
// Dutch national grid and the address the settings give for it.

#include <QByteArray>
#include <QString>

namespace mapstest {

// One layer in the Dutch national grid: a matrix of two tiles of 256 pixels of 500 m each,
// the western tile red, the eastern one blue, covering x 0..256 km and y 384..512 km.
inline QByteArray AerialCapabilities(const QString& tileUrl)
{
    return QStringLiteral(
               R"(<?xml version="1.0" encoding="UTF-8"?>
<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1" version="1.0.0">
 <Contents>
  <Layer>
   <ows:Identifier>Actueel_orthoHR</ows:Identifier>
   <ows:WGS84BoundingBox><ows:LowerCorner>-180 -85</ows:LowerCorner><ows:UpperCorner>180 85</ows:UpperCorner></ows:WGS84BoundingBox>
   <Style isDefault="true"><ows:Identifier>default</ows:Identifier></Style>
   <Format>image/png</Format>
   <TileMatrixSetLink><TileMatrixSet>EPSG:28992</TileMatrixSet></TileMatrixSetLink>
   <ResourceURL format="image/png" resourceType="tile" template="%1/{TileMatrix}/{TileRow}/{TileCol}.png"/>
  </Layer>
  <TileMatrixSet>
   <ows:Identifier>EPSG:28992</ows:Identifier>
   <ows:SupportedCRS>urn:ogc:def:crs:EPSG::28992</ows:SupportedCRS>
   <TileMatrix><ows:Identifier>0</ows:Identifier><ScaleDenominator>1785714.2857142857</ScaleDenominator><TopLeftCorner>0 512000</TopLeftCorner><TileWidth>256</TileWidth><TileHeight>256</TileHeight><MatrixWidth>2</MatrixWidth><MatrixHeight>1</MatrixHeight></TileMatrix>
  </TileMatrixSet>
 </Contents>
</Capabilities>)")
        .arg(tileUrl)
        .toUtf8();
}

inline const QByteArray AerialTarget =
    "/wmts?request=GetCapabilities&service=wmts&LAYERS=Actueel_orthoHR&CRS=EPSG:28992";

}  // namespace mapstest
