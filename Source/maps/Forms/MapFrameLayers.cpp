// Layers that the map frame adds from files and folders: vector files through OGR, layers of
// GeoPackages and file geodatabases, points read from tables and rasters through GDAL with
// colour ramps made from their values.

#include <QColor>
#include <QFileInfo>
#include <QLocale>
#include <memory>
#include <stdexcept>

#include "MapFrame.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "dialogs/EpsgQuestion.h"
#include "dialogs/Forms/SelectFromChecklistForm.h"
#include "maps/PointTable.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Turns a path into one or more layers on the canvas in GIS, with the reader chosen by the file's
// extension. AddLayer is the entry: it hands tables to LoadPointsFromTable and rasters to
// LoadPixelMap, and opens containers and other files itself. A new layer is owned by a unique_ptr
// until GIS->Add takes it over and returns the plain pointer that the legend selects. Layers are
// found and replaced by name, and a map that is empty or has no coordinate system yet can take
// that of the layer added.
const QString PointsLayerName = QStringLiteral("Points from spreadsheet");
constexpr int TableMarkerSize = 75;

bool IsRasterExtension(const QString& extension)
{
    // The comparison is case-sensitive, so the extension must come in lower case and without its
    // dot, as AddLayer passes it.
    static const QStringList extensions{"tif", "tiff", "geotiff", "asc", "flt", "bil", "img", "png"};
    return extensions.contains(extension);
}

QColor Blend(const QColor& from, const QColor& to, double t)
{
    // A value outside the ramp takes the colour of the nearer end; without the clamp the colour
    // parts could leave the 0 to 1 that fromRgbF accepts.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// The colour map of a one-band grid from its smallest and largest value.
std::function<QColor(double)> RampFor(double minimum, double maximum)
{
    // The value itself serves as the blend factor here, which works only for a grid running
    // exactly from 0 to 1; one from 0 to 0.9 gets the next ramp.
    if (minimum == 0 && maximum == 1)
        return [](double v) { return Blend(QColor(240, 240, 240), QColor(255, 0, 0), v); };
    // Two blends meet in the middle of the range. For a grid from 0 to 80 the middle is 40: 20
    // lies halfway from grey to pale yellow, 60 halfway from pale yellow to red.
    if (maximum <= 100) {
        const double middle = (minimum + maximum) / 2;
        return [minimum, maximum, middle](double v) {
            // When all values are equal, minimum, middle and maximum coincide; the test avoids a
            // division by zero and gives the pale yellow.
            if (v <= middle)
                return Blend(QColor(211, 211, 211), QColor(255, 230, 166),
                             middle > minimum ? (v - minimum) / (middle - minimum) : 1);
            return Blend(QColor(255, 230, 166), QColor(255, 0, 0),
                         maximum > middle ? (v - middle) / (maximum - middle) : 1);
        };
    }
    // "YellowOrangeBrown" in nine classes.
    static const QColor classes[] = {QColor(255, 255, 229), QColor(255, 247, 188),
                                     QColor(254, 227, 145), QColor(254, 196, 79),
                                     QColor(254, 153, 41),  QColor(236, 112, 20),
                                     QColor(204, 76, 2),    QColor(153, 52, 4),
                                     QColor(102, 37, 6)};
    // The returned function outlives this call, so it holds copies of the bounds; the class table
    // is static and needs no capture.
    return [minimum, maximum](double v) {
        const double t = maximum > minimum ? (v - minimum) / (maximum - minimum) : 0;
        // For a grid from 0 to 900, 450 gives t = 0.5 and class 4. The maximum gives 9, one past
        // the table, and the clamp brings it back to 8.
        return classes[std::clamp(int(t * 9), 0, 8)];
    };
}

}  // namespace

void TframeMap::AddLayer(const QString& _layer, bool _saveMappingFile)
{
    const QFileInfo info(_layer);
    const QString extension = info.suffix().toLower();
    gis::Layer* added = nullptr;

    if (extension == QLatin1String("csv") || extension == QLatin1String("xls") ||
        extension == QLatin1String("xlsx")) {
        // Null means that the question for a coordinate system was cancelled; nothing was added,
        // so the legend is left alone.
        added = LoadPointsFromTable(_layer);
        if (!added) return;
        FPlots.clear();
    } else if (IsRasterExtension(extension)) {
        added = LoadPixelMap(_layer, GIS->Epsg());
        GIS->FullExtent();
    } else if (extension == QLatin1String("gdb") || extension == QLatin1String("gpkg")) {
        QStringList names = gis::VectorLayer::LayerNames(_layer);
        // The list is cut down in place to the user's choice, before the canvas is locked.
        if (!ChooseGeodatabaseLayers(names)) return;
        GIS->Lock();
        try {
            for (const QString& name : names) {
                // A layer already on the map under this name is kept. If that holds for all chosen
                // names, added stays null and the legend's selection does not change.
                if (GIS->Get(name)) continue;
                added = GIS->Add(gis::VectorLayer::Open(_layer, name));
                if (GIS->Epsg() <= 0 && added->Epsg() > 0) GIS->SetEpsg(added->Epsg());
            }
        } catch (...) {
            // The lock must be released on this path too. Layers added before the error stay on
            // the map.
            GIS->Unlock();
            throw;
        }
        GIS->Unlock();
        GIS->FullExtent();
    } else if (extension == QLatin1String("mdb")) {
        throw std::runtime_error(
            "Personal geodatabases (.mdb) cannot be read in this version; save the layers as a "
            "GeoPackage or shapefiles");
    } else if (extension == QLatin1String("ttkgp") || extension == QLatin1String("ttkproject")) {
        OpenProject(_layer);
        return;
    } else {
        // This comes before the test for an empty map: reloading the map's only layer makes the
        // map take that layer's system and extent anew.
        RemoveLayer(info.fileName());
        std::unique_ptr<gis::Layer> layer;
        try {
            layer = gis::VectorLayer::Open(_layer);
        } catch (const gis::Error&) {
            // Files OGR does not read may be rasters GDAL reads.
            try {
                layer = gis::RasterLayer::Open(_layer);
            } catch (const gis::Error&) {
                // The vector reader's reason is the one that helps.
                layer = gis::VectorLayer::Open(_layer);
            }
        }
        if (GIS->IsEmpty()) {
            if (layer->Epsg() > 0) GIS->SetEpsg(layer->Epsg());
            added = GIS->Add(std::move(layer));
            GIS->FullExtent();
        } else {
            // Code 0 means that the file names no system; its coordinates are then taken to be in
            // the map's.
            if (layer->Epsg() == 0) layer->SetEpsg(GIS->Epsg());
            // Areas laid over other layers are drawn without outlines.
            if (auto* vector = dynamic_cast<gis::VectorLayer*>(layer.get()))
                vector->Style().OutlineWidth = 0;
            added = GIS->Add(std::move(layer));
            GIS->InvalidateWholeMap();
        }
    }

    if (added) GIS_ControlLegend->SetSelectedLayer(added);
    GIS_ControlLegend->Refresh();
    // All vector layers are offered because a container can add several at once. With ask false,
    // RegisterLayer passes over those that already have a mapping type and shows its form for the
    // others.
    if (FMappingProject && _saveMappingFile)
        for (int i = 0; i < GIS->LayerCount(); ++i)
            if (GIS->LayerAt(i)->IsVector()) RegisterLayer(*GIS->LayerAt(i), false);
}

gis::Layer* TframeMap::LoadPointsFromTable(const QString& path)
{
    // The wait cursor must end on both ways out, and before the warning or the question below
    // appears.
    ui::Dialogs().BeginWaitCursor();
    TPointTable table;
    try {
        table = ReadPointTable(path, GIS->Epsg());
    } catch (...) {
        ui::Dialogs().EndWaitCursor();
        throw;
    }
    ui::Dialogs().EndWaitCursor();
    if (table.Errors > 0)
        GeneralFunctions::ShowWarning(
            QStringLiteral("%1 errors found in input file").arg(table.Errors));

    int epsg = table.Epsg;
    // A negative code leaves the system open and the user is asked, with the map's own code
    // proposed if it has one.
    if (epsg < 0) {
        const std::optional<int> chosen =
            dialogs::AskEpsgCode(QStringLiteral("Select coordinate system for data to import"),
                                 GIS->Epsg() > 0 ? QString::number(GIS->Epsg()) : QString());
        if (!chosen) return nullptr;
        epsg = *chosen;
    }

    // Only now, after the last point where the user can cancel, does the earlier points layer go.
    // The fixed name allows one such layer at a time.
    RemoveLayer(PointsLayerName);
    auto layer = std::make_unique<gis::VectorLayer>(PointsLayerName);
    layer->SetPath(path);
    layer->SetEpsg(epsg);
    layer->Style().Marker = gis::MarkerShape::Circle;
    layer->Style().MarkerSize = TableMarkerSize;
    for (const gis::Point& p : table.Points) layer->AddShape(gis::Geometry::MakePoint(p));
    // The map must be asked whether it is empty before Add puts the layer on it.
    if (GIS->IsEmpty() && epsg > 0) GIS->SetEpsg(epsg);
    gis::Layer* added = GIS->Add(std::move(layer));
    GIS->InvalidateWholeMap();
    return added;
}

gis::Layer* TframeMap::LoadPixelMap(const QString& aPixelLayer, int epsg)
{
    const QFileInfo info(aPixelLayer);
    RemoveLayer(info.fileName());
    std::unique_ptr<gis::RasterLayer> layer = gis::RasterLayer::Open(aPixelLayer);
    ColourRaster(*layer);
    // The order matters: the map takes only a system that the raster itself brings. The fallback
    // passed as epsg is given to the raster afterwards and never reaches the map from here.
    if (GIS->IsEmpty() && layer->Epsg() > 0) GIS->SetEpsg(layer->Epsg());
    if (epsg != 0 && layer->Epsg() == 0) layer->SetEpsg(epsg);
    gis::Layer* added = GIS->Add(std::move(layer));
    // Beneath all other layers.
    GIS->MoveLayer(added, 0);
    GIS->InvalidateWholeMap();
    return added;
}

void TframeMap::ColourRaster(gis::RasterLayer& layer)
{
    const QString extension = QFileInfo(layer.Path()).suffix().toLower();
    // Pictures keep their own colours: a png with any number of bands, a tif with any number but
    // one. A one-band tif counts as a grid, and the other formats get a ramp whatever their band
    // count.
    const bool image = extension == QLatin1String("png") ||
                       (layer.BandCount() != 1 &&
                        (extension == QLatin1String("tif") || extension == QLatin1String("tiff") ||
                         extension == QLatin1String("geotiff")));
    if (!image && layer.BandCount() >= 1) {
        const auto [minimum, maximum] = layer.ValueRange();
        layer.ColorMap = RampFor(minimum, maximum);
    }
}

// On true, names holds the layers to open. A single layer is taken without asking, and accepting
// the form with nothing ticked counts as cancelling.
bool TframeMap::ChooseGeodatabaseLayers(QStringList& names)
{
    if (names.isEmpty()) {
        GeneralFunctions::ShowWarning(QStringLiteral("No GIS layers found"));
        return false;
    }
    if (names.size() == 1) return true;
    TformSelectFromChecklist form(FMainWindow, this);
    form.SetItems(names);
    if (form.exec() != QDialog::Accepted) return false;
    QStringList chosen;
    form.GetItems(chosen);
    names = chosen;
    return !names.isEmpty();
}
