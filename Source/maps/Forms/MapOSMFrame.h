#pragma once
// The location map frame: one plot's location on a tiled web base map (Web Mercator, EPSG
// 3857), with drawing of a point, line or polygon, typed coordinates and the location
// uncertainty. Hosts embed it in one of three modes: view (the dataset view's "Plot
// location"), edit (the plot observation editor) and query (a polygon restricting a query).
// Base-map tiles come over HTTP from the configured tile address and are cached on disk; with
// no connection the frame shows the plot on an empty base with a status text. In Dutch
// databases "Aerial photographs" replaces the base map by the aerial-photograph web map layer
// in the national grid (EPSG 28992). A scale bar and a north arrow lie over the map.
// Drawn or typed geometries are handed to the host through geometryChanged, as WKT in the
// frame's SRID ("-" when the location is removed).

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QSet>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/ConstantsAndTypes.h"

class MainWindowServices;
class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QToolBar;
class QToolButton;
class TMapOSMCanvas;

namespace gis {
class NorthArrow;
class RasterLayer;
class ScaleBar;
struct MapView;
}  // namespace gis

class TframeMapOSM : public QWidget {
    Q_OBJECT
    friend class TMapOSMCanvas;

public:
    enum TGeometry { geomPoint, geomLine, geomPolygon };

    // Settings section "GIS": the tile address ({z}, {x} and {y} are replaced) and the
    // tile-request time-out in milliseconds.
    static inline const QString GisSection = QStringLiteral("GIS");
    static inline const QString TileServerKey = QStringLiteral("TileServer");
    static inline const QString TileTimeoutKey = QStringLiteral("TileTimeout");
    static inline const QString DefaultTileServer =
        QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    static constexpr int DefaultTileTimeoutMs = 5000;
    static constexpr int TileSize = 256;
    static constexpr int MaxZoom = 19;
    // Half the extent of the Web Mercator plane in metres.
    static constexpr double OriginShift = 20037508.342789244;
    // The national grid's tile levels: metres per pixel at level 0, halved at each level, over
    // the grid's tiled square.
    static constexpr double GridResolution0 = 3440.64;
    static constexpr double GridXMin = -285401.92, GridYMin = 22598.08;
    static constexpr double GridXMax = 595401.92, GridYMax = 903401.92;

    explicit TframeMapOSM(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TframeMapOSM() override;

    // Sets the frame up for the mode (tool buttons, coordinates panel, a new polygon in query
    // mode).
    void PrepareGIS(TMapMode mode);
    TMapMode MapMode() const { return FMapMode; }
    // EPSG code in which drawn geometries are handed to the host (0: Web Mercator itself).
    void SetSRID(int srid) { FSRID = srid; }
    int SRID() const { return FSRID; }

    // Shows the stored location of the plot; -1 takes the coordinates typed in edtX and edtY
    // and hands the point to the host.
    void ShowCurrentLocation(qint64 plotID);
    // Shows a polygon given as WKT in the database's system (28992 Dutch, else 4326).
    void DrawPolygon(const QString& wkt);
    // Removes what was drawn.
    void ClearMap();

    // ----- the view: Web Mercator metres over the base map, national grid metres over the
    // aerial photographs
    int Epsg() const { return FEpsg; }
    void SetView(double centreX, double centreY, int zoom);
    int Zoom() const { return FZoom; }
    QPointF Centre() const { return {FCentreX, FCentreY}; }
    // Map units per pixel at the current zoom level.
    double Resolution() const;
    // The present view, as the scale bar and the north arrow read it.
    gis::MapView View() const;
    // The aerial photographs are shown (not the base map).
    bool AerialPhotosShown() const { return FAerial != nullptr; }
    QPointF PixelToMap(QPointF pixel) const;
    QPointF MapToPixel(QPointF map) const;
    // The shown geometry in map units (empty when none).
    TGeometry GeometryKind() const { return FGeometry; }
    const std::vector<QPointF>& Vertices() const { return FVertices; }
    const std::vector<QPointF>& Markers() const { return FMarkers; }
    bool Closed() const { return FClosed; }
    // The WKT of the shown geometry in the frame's SRID; empty when none.
    QString GeometryWkt() const;
    const QString& LocationText() const { return FLocation; }
    // The last click in view mode, as WGS 84 longitude and latitude.
    double X() const { return FX; }
    double Y() const { return FY; }

    // ----- tiles
    // The tile from the cache, a request to the server when absent (answered later through
    // tileArrived); null while not there.
    QImage Tile(int z, int x, int y);
    // The cache file of a tile.
    QString TileFile(int z, int x, int y) const;
    // Tile requests still running.
    int PendingTiles() const { return FPending.size(); }
    // The status text shown below the map (empty when all is well).
    QString StatusText() const;

    // ----- mouse (in canvas pixels; also called by the canvas)
    void MouseDown(QPointF pixel);
    void MouseDoubleClick(QPointF pixel);
    void MouseMove(QPointF pixel);
    void Wheel(QPointF pixel, int steps);
    // Zoom mode ("Inzoomen" pressed and nothing being drawn): a click zooms in one level around
    // the point clicked, a box dragged open is brought to fill the view.
    bool InZoomMode() const;
    void ZoomToBox(QPointF from, QPointF to);

    // ----- widgets
    QWidget* Canvas = nullptr;  // the map area
    QToolBar* Toolbar = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    QAction* actPan = nullptr;
    QAction* actFullExtent = nullptr;
    QAction* actAddPoint = nullptr;
    QAction* actAddLine = nullptr;
    QAction* actAddPolygon = nullptr;
    QAction* actRemoveSelection = nullptr;
    QAction* actRemoveGeometry = nullptr;
    QAction* actManualAddLngLat = nullptr;
    QCheckBox* chkAerialPhotos = nullptr;
    gis::ScaleBar* ScaleBar = nullptr;
    gis::NorthArrow* NorthArrow = nullptr;
    QLabel* lblLocationUncertainty = nullptr;
    QLabel* lblLngLat = nullptr;
    QLabel* lblStatus = nullptr;
    QWidget* panelCoordinates = nullptr;
    QLabel* lblX = nullptr;
    QLabel* lblY = nullptr;
    QDoubleSpinBox* edtX = nullptr;
    QDoubleSpinBox* edtY = nullptr;
    QDoubleSpinBox* edtLocationUncertainty = nullptr;
    QToolButton* btnShowLocation = nullptr;

signals:
    // A location was drawn, typed or removed ("-"), as WKT in epsg.
    void geometryChanged(const QString& wkt, int epsg);
    // The user changed the typed coordinates or the uncertainty.
    void edited();
    void tileArrived(int z, int x, int y);

private:
    void StartGeometry(TGeometry kind);
    void EmitGeometry();
    void SetStatus(const QString& text);
    void UpdateUncertaintyLabel(int uncertainty);
    void CoordinatesFromCentroid(int uncertainty);
    QPointF ToMap(int epsg, double x, double y) const;
    QPointF FromMap(int epsg, QPointF p) const;
    void FetchTile(int z, int x, int y);
    void RemovePlotLocation();
    void AerialPhotosClick(bool checked);
    // The mouse's mode: zoom in or pan (the button pressed), or drawing (nullptr; neither).
    void SetMouseMode(QAction* mode);
    // The zoom level whose resolution lies nearest to unitsPerPixel in the view's system.
    int ZoomFor(double unitsPerPixel) const;

    MainWindowServices& FMainWindow;
    TMapMode FMapMode = mmView;
    int FEpsg = 3857;  // the view's system
    std::unique_ptr<gis::RasterLayer> FAerial;
    qint64 FPlotID = -1;  // the plot shown last
    TGeometry FGeometry = geomPoint;
    bool FDrawing = false;  // a draw action is active
    bool FClosed = false;
    std::vector<QPointF> FVertices;  // map units
    std::vector<QPointF> FMarkers;   // centre markers
    int FSRID = 0;
    QString FLocation;
    double FX = 0, FY = 0;
    double FCentreX = 0, FCentreY = 0;
    int FZoom = 2;
    bool FDutch = false;
    bool FSettingCoordinates = false;
    QSet<QString> FPending;
    QSet<QString> FFailed;
    QString FTileServer;
    QString FCacheFolder;
    int FTileTimeoutMs = DefaultTileTimeoutMs;
    QHash<QString, QImage> FMemory;
};
