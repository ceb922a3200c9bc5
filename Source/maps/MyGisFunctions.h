#pragma once
// Plain routines around the map layers: colours written as text, legend pictures of raster
// and vector layers, pictures of the map written to georeferenced image files, and the print
// resolution of a bitmap. They keep no state.

#include <QColor>
#include <QImage>
#include <QString>

namespace gis {
class Layer;
class MapCanvas;
class RasterLayer;
class VectorLayer;
}  // namespace gis

namespace MyGisFunctions {

// A colour as one number with red in the lowest byte: red + green * 256 + blue * 65536.
using TColor = quint32;

// "WHITE", "RED" and "SILVER" (exact, upper case), else "red:green:blue" with whole numbers
// from 0 to 255. Throws std::invalid_argument naming the text for anything else.
TColor ColorFromText(const QString& text);
QColor ToQColor(TColor color);

// The legend of the layer's altitude zones ("minimum,maximum,colour,label"; other lines are
// left out): 80 pixels wide, at 300 dpi, saved as PNG to the file or, with an empty name, put
// on the clipboard. Nothing happens when the layer has no such zone. Errors of the colour
// texts and of the file propagate.
void CopyPixelLegend(const gis::RasterLayer& layer, const QString& fileName);

// 15 pixels per character of the longest legend text of the layer's sections (at most 65535).
quint16 GetLegendWidth(const gis::VectorLayer& layer);
// The legend of the layer's style sections, one row per section (area colour and legend
// text), at 300 dpi, saved as BMP to the file or, with an empty name, put on the clipboard. A
// layer with a single section gets the warning "Not yet implemented for automatic rendered
// vector layer" and nothing more.
void CopyVectorLegend(const gis::VectorLayer& layer, const QString& fileName);

// The legend picture itself: one row of 16 pixels per entry (swatch and text), entries x 16
// + 17 pixels high.
QImage LegendPicture(const QList<QColor>& colours, const QStringList& texts, int width);

// Writes a picture of the map's layers, with the map's extra painting, into a georeferenced
// image file: ".bmp", ".jpg", ".png" or ".tif" (any other extension writes nothing). With a
// layer the picture covers its extent in its coordinate system, else the map's visible extent;
// width pixels wide and as high as square pixels make it. rasterOnly: the layer must be a
// raster ("Select a pixel layer in the legend" otherwise) and the picture has its size in
// pixels (a tenth of it above 5000 pixels wide). Throws std::runtime_error when the file
// cannot be written; a file of that name is then left as it was. Nothing is written when a
// handler of the map's Busy signal stops the drawing.
void ExportMapImage(const QString& fileName, gis::MapCanvas& map, gis::Layer* layer, quint16 width,
                    bool rasterOnly);

// Stamps the resolution into the bitmap (both axes) through its BMP file image.
void SetBitmapResolution(QImage& bitmap, int dpi);

}  // namespace MyGisFunctions
