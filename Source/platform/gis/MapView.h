#pragma once
// What one drawing of a map covers: a coordinate system, a map extent and a picture size.

#include <QPointF>
#include <QSize>

#include "GisTypes.h"

namespace gis {

// Map coordinates to pixels of a view, worked out once for many points.
struct ScreenMapping {
    double XMin = 0, YMax = 0, PixelsPerUnitX = 1, PixelsPerUnitY = 1;
    QPointF operator()(Point p) const
    {
        return {(p.X - XMin) * PixelsPerUnitX, (YMax - p.Y) * PixelsPerUnitY};
    }
};

// The map extent fills the picture; pixels are square when the extent's sides have the
// picture's proportions. Epsg 0: layers are drawn in their own coordinates.
struct MapView {
    int Epsg = 0;
    gis::Extent Extent;
    QSize Size;
    double Dpi = 96;

    double PixelsPerUnitX() const { return Size.width() / (Extent.XMax - Extent.XMin); }
    double PixelsPerUnitY() const { return Size.height() / (Extent.YMax - Extent.YMin); }
    QPointF ToScreen(Point p) const { return Mapping()(p); }
    ScreenMapping Mapping() const
    {
        return {Extent.XMin, Extent.YMax, PixelsPerUnitX(), PixelsPerUnitY()};
    }
    Point ToMap(QPointF p) const
    {
        return {Extent.XMin + p.x() / PixelsPerUnitX(), Extent.YMax - p.y() / PixelsPerUnitY()};
    }
    // Twips (symbol sizes) in pixels of this drawing.
    double TwipsToPixels(double twips) const { return twips * Dpi / 1440.0; }
};

// Ground metres that one pixel at the centre of the view spans (measured on the ellipsoid
// along the horizontal); 0 when the view's system is unknown or the distance cannot be found.
double MetresPerPixel(const MapView& view);
// The map scale as a fraction (1 : 25 000 gives 0.00004): a pixel's size on the screen over
// its size on the ground; 0 when MetresPerPixel is 0.
double ViewScale(const MapView& view);

}  // namespace gis
