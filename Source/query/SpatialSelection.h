#pragma once
// The spatial steps of a query run: the current selection narrowed to the plot observations
// whose location meets one of the drawn polygons, or (optionally widened by a buffer) meets,
// or does not meet, a shape of the GIS map's vector layers.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

class TmodDb;

namespace gis {
class VectorLayer;
}

namespace query {

// A step that cannot start (the layers' systems); shown as an error, the selection untouched.
class SpatialError : public std::runtime_error {
public:
    explicit SpatialError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};

class TSpatialSelection {
public:
    static inline const QString NoLocations =
        QStringLiteral("The selected extent does not include plot observations");
    static inline const QString UnknownProjection =
        QStringLiteral("Vector layer found with un unknown projection");
    static inline const QString TwoProjections =
        QStringLiteral("Only one projection system may be used");
    static inline const QString NoVectorLayer = QStringLiteral("Add a vector layer");

    explicit TSpatialSelection(TmodDb& db) : FDb(db) {}

    // Progress in percent while locations are tested.
    std::function<void(int)> Progress;
    // A location that the GIS kit could not test, with the reason (shown in the maintainer mode).
    std::function<void(const QString&)> LocationFailed;

    // The system the polygons are drawn in: EPSG 28992 in a Dutch database, else EPSG 4326.
    static int DrawingEpsg(bool dutch) { return dutch ? 28992 : 4326; }

    // Replaces the current selection (or, when it is empty, takes the located plot observations
    // of the main window's datasets) by those whose location intersects one of the polygons
    // (WKT in DrawingEpsg). Returns the number selected; warns NoLocations when there are no
    // locations. Throws gis::Error for a polygon that is not valid WKT.
    int SelectByGeometries(const QStringList& geometries, bool dutch);

    // The same against the shapes of the layers. buffer: metres; outside: keep the locations
    // that no layer meets; restrictTo: when not null, only locations of these ascending ids
    // are tested. Throws SpatialError before the selection is touched.
    int SelectByGisLayers(const std::vector<gis::VectorLayer*>& layers, double buffer, bool outside,
                          const QList<qint64>* restrictTo);

    // The buffer in degrees at the point (longitude, latitude) for a distance in metres.
    static double BufferToDegrees(double longitude, double latitude, double metres);

private:
    TmodDb& FDb;
};

}  // namespace query
