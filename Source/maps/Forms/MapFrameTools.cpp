// The map frame's tools that derive layers from the one selected in the legend: counts of
// plot locations per grid cell and per hexagon, buffers, the convex envelope, the union of
// neighbouring polygons, the split along a grid and the clean-up of plot locations outside
// areas; the export of a layer as a file or of the map as a picture; and the attribute table.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "MapDataForm.h"
#include "MapFrame.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "maps/GeometryTools.h"
#include "maps/MapGrids.h"
#include "maps/MyGisFunctions.h"
#include "maps/PlotDataLayer.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/FeatureIndex.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/ui/SaveFilterDialog.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Builds new layers out of existing ones and writes layers to files. A typical tool takes the
// legend's selected layer as source, fills a vector layer that is not yet on the map, removes an
// earlier result of the same name and only then adds the new one. Long loops report to a TLongWork
// and return when it says stopped, which is why changes to the map come after them. Shapes that
// must be compared are first brought into one coordinate system with ShapeIn. Union and envelope
// can also go to a shapefile, which AddLayer then reopens.
const QString CountField = QStringLiteral("COUNT");
const QColor FixedCountColour(143, 179, 12);
const QColor Silver(192, 192, 192);
const QColor Green(0, 128, 0);
// Hexagons beyond this number would hang the program; the radius is then refused.
constexpr int MaxHexagons = 2'000'000;

QColor WithTransparency(QColor colour, int percent)
{
    // The percentage is how much shows through: 0 is opaque, and 80 gives an alpha of 51.
    colour.setAlpha(int(std::lround(255 * (100 - percent) / 100.0)));
    return colour;
}

// Counts coloured either in one colour or in five graduated classes from 1 to the largest.
void StyleCounts(gis::VectorLayer& layer, unsigned largest, bool render, int graduatedTransparency)
{
    gis::FeatureStyle& base = layer.Style();
    if (!render) {
        base.AreaColor = WithTransparency(FixedCountColour, 70);
        base.OutlineColor = FixedCountColour;
        // This relies on a new layer already having one section.
        layer.Sections().front().Legend = CountField;
        return;
    }
    static const QColor ramp[] = {QColor(255, 255, 178), QColor(254, 204, 92),
                                  QColor(253, 141, 60), QColor(240, 59, 32), QColor(189, 0, 38)};
    base.OutlineColor = Silver;
    base.AreaColor = WithTransparency(ramp[0], graduatedTransparency);
    // The upper bound is at least 1, so a layer without counts gets classes of width 0 instead of
    // a negative step. With a largest count of 11 the step is 2 and the bounds are 1, 3, 5, 7, 9
    // and 11.
    const double low = 1, high = std::max(1u, largest);
    const double step = (high - low) / 5;
    // The count field must have been added to the layer before this call.
    const int field = layer.FieldIndex(CountField);
    for (int c = 0; c < 5; ++c) {
        const double from = low + c * step;
        // The last class ends at the largest count itself; a sum of steps could fall just short of
        // it through rounding and leave that cell without a class.
        const double to = c == 4 ? high : low + (c + 1) * step;
        gis::LayerSection section;
        section.Style = base;
        section.Style.AreaColor = WithTransparency(ramp[c], graduatedTransparency);
        section.Legend = QStringLiteral("%1 - %2").arg(std::lround(from)).arg(std::lround(to));
        // The test runs after this function has returned, so it captures copies. Only the first
        // class includes its lower bound: with bounds 1, 3 and 5, a count of 3 belongs to the
        // first class and not also to the second.
        section.Matches = [field, from, to, c](const gis::VectorLayer& l, int shape) {
            const double v = l.Value(shape, field).toDouble();
            return (c == 0 ? v >= from : v > from) && v <= to;
        };
        layer.Sections().push_back(std::move(section));
    }
}

// The layer's name without the extension of the file it was read from.
QString NameWithoutExtension(const gis::Layer& layer)
{
    const QFileInfo file(layer.Path());
    // Only a name equal to the file's is shortened, and only by its last extension: areas.shp
    // becomes areas, a.b.shp becomes a.b. A renamed layer or one made in memory keeps its name.
    if (!layer.Path().isEmpty() && file.fileName().compare(layer.Name(), Qt::CaseInsensitive) == 0)
        return file.completeBaseName();
    return layer.Name();
}

// Thrown out of the union of neighbours when Stop is clicked.
struct CombineShapesStopped {};

bool WrittenAsShapefile(const gis::Layer& layer)
{
    // The path decides, not the name, so a layer made in memory, whose path is empty, does not
    // count as a shapefile.
    const QString path = layer.Path().toLower();
    return path.endsWith(QLatin1String(".shp")) || path.endsWith(QLatin1String(".ttkls"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Distribution grids and hexagons

void TframeMap::ShowGridCounts(int km)
{
    ui::WaitCursor wait;
    const double s = km * 1000.0;
    // The cell size is part of the name: grids of 5 and 10 km can lie side by side, while a second
    // one of 5 km replaces the first.
    const QString name = PlotDataLayer::LayerName + QStringLiteral(" (%1x%1 km)").arg(km);
    // The earlier grid goes before the source is fetched; otherwise the source could be the very
    // layer that is about to be deleted.
    RemoveLayer(name);
    gis::VectorLayer* source = SelectedVectorLayer();
    if (!source) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select the map layer with distribution data"));
        return;
    }
    std::vector<gis::Point> points;
    // Each shape counts once, at its centroid, so a polygon that spans several cells adds to one
    // of them only. Empty shapes are left out.
    for (int i = 0; i < source->ShapeCount(); ++i)
        if (!source->ShapeGeometry(i).IsEmpty()) points.push_back(source->ShapeGeometry(i).Centroid());
    unsigned largest = 0;
    // The call also sets largest, which the colour classes need.
    const std::vector<TGrid> cells = MapGrids::CountPerCell(points, s, largest);

    auto layer = std::make_unique<gis::VectorLayer>(name);
    // The cells are laid out in the source's own coordinates, so the grid carries the source's
    // system and not the map's.
    layer->SetEpsg(source->Epsg());
    layer->AddField(CountField, gis::FieldType::Integer, 10, 0);
    for (const TGrid& cell : cells)
        layer->AddShape(gis::Geometry(gis::GeometryType::Polygon, {MapGrids::CellRing(cell, s)}),
                        {qlonglong(cell.Count)});
    StyleCounts(*layer, largest, chkRender->isChecked(), 0);
    source->SetActive(false);
    gis::Layer* added = GIS->Add(std::move(layer));
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
    GIS_ControlLegend->SetSelectedLayer(added);
}

void TframeMap::ShowHexagonCounts()
{
    QString text = QStringLiteral("20");
    if (!ui::Dialogs().InputQuery(QStringLiteral("Radius (km)"), QStringLiteral("Enter radius in km"),
                                  text, false))
        return;
    double km = 0;
    // A radius of 0 or less would never end the tiling.
    if (!GeneralFunctions::TryStrToFloatDot(text.trimmed(), km) || !(km > 0)) {
        GeneralFunctions::ShowWarning(QStringLiteral("'%1' is not a valid number").arg(text));
        return;
    }
    // The plot layer is found by its name here; the legend's selection plays no part.
    auto* plots = dynamic_cast<gis::VectorLayer*>(GIS->Get(PlotDataLayer::LayerName));
    if (!plots) return;
    ui::WaitCursor wait;
    double r = km * 1000;
    const QString name = PlotDataLayer::LayerName + QStringLiteral(" (r = %1km)").arg(text);
    // On a geographic map the coordinates are degrees, so the radius in metres is turned into a
    // side length for the map's centre. Both the estimate and the tiling below take r in map units
    // and need this done first.
    if (GIS->IsGeographic()) r = MapGrids::GeographicSide(GIS->Center(), r);

    const gis::Extent visible = GIS->VisibleExtent();
    const gis::Extent data = GIS->LayerExtent(*plots);
    // Only the part of the data that is in view is tiled: with x from 0 to 100 visible and data
    // from 40 to 160, the hexagons cover 40 to 100.
    const gis::Extent e{std::max(visible.XMin, data.XMin), std::max(visible.YMin, data.YMin),
                        std::min(visible.XMax, data.XMax), std::min(visible.YMax, data.YMax)};
    // When data and view do not overlap, a minimum exceeds its maximum; the total is then 0 and
    // the result is a layer without shapes.
    const int total = gis::IsEmptyExtent(data) || e.XMin > e.XMax || e.YMin > e.YMax
                          ? 0
                          : MapGrids::ExpectedHexagons(e, r);
    // The estimate is tested before HexagonTiling, which builds all the rings in memory at once.
    if (total > MaxHexagons) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("A radius of %1 km makes too many hexagons for the map's extent").arg(text));
        return;
    }
    // Stop ends the counts before the map is changed.
    TLongWork work(*this);
    try {
        auto layer = std::make_unique<gis::VectorLayer>(name);
        layer->SetEpsg(GIS->Epsg());
        layer->AddField(QStringLiteral("ZONEUID"), gis::FieldType::Integer, 5, 0);
        layer->AddField(CountField, gis::FieldType::Integer, 10, 0);
        unsigned largest = 0;
        if (total > 0) {
            // The plots in the viewer's system, indexed, so that each hexagon visits only the
            // plots near it.
            std::vector<gis::Geometry> located;
            located.reserve(std::size_t(plots->ShapeCount()));
            // ShapeIn gives null for a shape that cannot be placed in the map's system; such plots
            // are not counted.
            for (int i = 0; i < plots->ShapeCount(); ++i)
                if (const gis::Geometry* g = plots->ShapeIn(i, GIS->Epsg())) located.push_back(*g);
            // The addresses are taken only after located is complete, as a growing vector moves
            // its elements. It must stay unchanged for as long as the index is in use.
            std::vector<const gis::Geometry*> pointers;
            for (const auto& g : located) pointers.push_back(&g);
            const gis::FeatureIndex index(pointers);
            const auto hexagons = MapGrids::HexagonTiling(e, r);
            int zone = 1;
            for (const auto& ring : hexagons) {
                const gis::Geometry hexagon(gis::GeometryType::Polygon, {ring});
                const unsigned count = unsigned(index.InteriorsMeet(hexagon).size());
                // Hexagons without plots are not added but still use up a number: if only the
                // first and fourth hold plots, their ZONEUID values are 1 and 4.
                if (count > 0) {
                    layer->AddShape(hexagon, {zone, qlonglong(count)});
                    largest = std::max(largest, count);
                }
                // Returning here frees the unfinished layer, and an earlier result with this
                // radius stays on the map.
                if (work.Stopped(zone, qint64(hexagons.size()))) return;
                ++zone;
            }
        }
        StyleCounts(*layer, largest, chkRender->isChecked(), 80);
        // The earlier result is removed only now that the count can no longer be stopped.
        RemoveLayer(name);
        gis::Layer* added = GIS->Add(std::move(layer));
        GIS_ControlLegend->Refresh();
        GIS_ControlLegend->SetSelectedLayer(added);
    } catch (...) {
        plots->SetActive(false);
        GIS->InvalidateWholeMap();
        throw;
    }
    // Reports the work as complete, also when there were no hexagons and the loop never reported.
    UpdateProgress(1, 1);
    plots->SetActive(false);
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Geometry tools

void TframeMap::BufferShapes()
{
    gis::VectorLayer* source = SelectedVectorLayer();
    if (!source) return;
    QString text = GeneralFunctions::IsDeveloper() ? QStringLiteral("40000") : QString();
    if (!ui::Dialogs().InputQuery(QStringLiteral("Buffer shapes"), QStringLiteral("Define buffer (m)"),
                                  text, false))
        return;
    bool ok = false;
    // Only whole metres are taken: ok is false for an empty text and for "12.5". Zero is accepted.
    const qlonglong distance = text.trimmed().toLongLong(&ok);
    if (!ok || distance < 0 || distance > 2147483647) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("'%1' is not a valid number (max. value allowed is 4294967295)").arg(text));
        return;
    }
    ui::WaitCursor wait;
    const QString name = QStringLiteral("Buffer_") + source->Name();
    auto layer = std::make_unique<gis::VectorLayer>(name);
    layer->SetEpsg(source->Epsg());
    layer->Style().AreaColor = QColor(255, 0, 0);
    // Stop ends the buffers before the map is changed.
    TLongWork work(*this);
    const int n = source->ShapeCount();
    for (int i = 0; i < n; ++i) {
        const gis::Geometry& shape = source->ShapeGeometry(i);
        if (!shape.IsEmpty())
            layer->AddShape(gis::BufferInMetres(shape, source->Epsg(), double(distance)));
        if (work.Stopped(i + 1, n)) return;
    }
    UpdateProgress(1, 1);
    // The source has been read to its end by now and is not used again.
    RemoveLayer(name);
    gis::Layer* added = GIS->Add(std::move(layer));
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
    GIS_ControlLegend->SetSelectedLayer(added);
}

void TframeMap::CreateConvexHull(bool _saveToShapefile)
{
    gis::VectorLayer* source = SelectedVectorLayer();
    if (!source) return;
    ui::WaitCursor wait;
    const QString name = QStringLiteral("Range_") + source->Name();
    // Path and kind are noted before the map is changed, so the source pointer is not needed
    // afterwards.
    const QString sourcePath = source->Path();
    const bool shapefile = WrittenAsShapefile(*source);
    std::vector<const gis::Geometry*> shapes;
    // The shapes are taken in the map's system, which the new layer is therefore given below.
    for (int i = 0; i < source->ShapeCount(); ++i) shapes.push_back(source->ShapeIn(i, GIS->Epsg()));
    gis::Geometry hull = GeometryTools::ConvexHull(shapes);
    RemoveLayer(name);
    auto layer = std::make_unique<gis::VectorLayer>(name);
    layer->SetEpsg(GIS->Epsg());
    layer->Style().AreaColor = WithTransparency(Green, 40);
    layer->Style().OutlineColor = Green;
    layer->AddShape(std::move(hull));
    // Add returns the layer it was handed, here known to be a vector layer, so no dynamic cast is
    // needed.
    auto* added = static_cast<gis::VectorLayer*>(GIS->Add(std::move(layer)));
    GIS_ControlLegend->SetSelectedLayer(added);
    // The call deletes the layer that added points to and loads its file instead, so added must
    // not be used after this line.
    if (_saveToShapefile && shapefile) SaveResultAsShapefile(*added, sourcePath);
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
}

void TframeMap::CreateUnionShapes(bool _saveToShapefile)
{
    gis::VectorLayer* source = SelectedVectorLayer();
    if (!source) return;
    ui::WaitCursor wait;
    std::vector<const gis::Geometry*> polygons;
    for (int i = 0; i < source->ShapeCount(); ++i) {
        const gis::Geometry* g = source->ShapeIn(i, GIS->Epsg());
        // Points, lines, empty shapes and those that cannot be placed in the map's system are left
        // out. A layer with nothing else is refused below, before anything changes.
        if (g && !g->IsEmpty() && g->Type() == gis::GeometryType::Polygon) polygons.push_back(g);
    }
    if (polygons.empty()) {
        GeneralFunctions::ShowError(QStringLiteral("The selected layer does not contain polygons"));
        return;
    }
    // The file extension is dropped because the name can become a file name in turn: areas.shp
    // gives Union_areas.
    const QString name = QStringLiteral("Union_") + NameWithoutExtension(*source);
    const QString sourcePath = source->Path();
    const bool shapefile = WrittenAsShapefile(*source);
    // Stop ends the union before the map is changed or a file written: the progress report
    // that finds it clicked throws out of the union.
    TLongWork work(*this);
    std::vector<gis::Geometry> merged;
    try {
        merged = GeometryTools::UnionNeighbours(polygons, [&work](int done, int total) {
            if (work.Stopped(done, total)) throw CombineShapesStopped();
        });
    } catch (const CombineShapesStopped&) {
        return;
    }
    RemoveLayer(name);
    auto layer = std::make_unique<gis::VectorLayer>(name);
    layer->SetEpsg(GIS->Epsg());
    layer->Style().AreaColor = WithTransparency(Green, 40);
    layer->Style().OutlineColor = QColor(0, 0, 0);
    // The shapes are moved into the layer, which leaves merged unusable afterwards.
    for (gis::Geometry& g : merged) layer->AddShape(std::move(g));
    auto* added = static_cast<gis::VectorLayer*>(GIS->Add(std::move(layer)));
    GIS_ControlLegend->SetSelectedLayer(added);
    UpdateProgress(1, 1);
    if (_saveToShapefile && shapefile) SaveResultAsShapefile(*added, sourcePath);
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
}

// Replaces a result held in memory by the same result read from a shapefile. The reference passed
// in is dead when the call returns.
void TframeMap::SaveResultAsShapefile(gis::VectorLayer& result, const QString& sourcePath)
{
    const QString file =
        GeometryTools::ShapefilePath(GeometryTools::ResultFolder(sourcePath), result.Name());
    // Writing must come before Delete, which destroys result; an error thrown here leaves the
    // layer on the map.
    gis::WriteVectorFile(result, file, QStringLiteral("ESRI Shapefile"));
    GIS->Delete(result.Name());
    // In a mapping project this also offers the new file for registration.
    AddLayer(file, FMappingProject);
}

void TframeMap::SplitLayerAndShapes()
{
    gis::VectorLayer* source = SelectedVectorLayer();
    if (!source) return;
    ui::WaitCursor wait;
    const bool plotData = GIS->Get(PlotDataLayer::LayerName) != nullptr;
    const bool geographic =
        source->Epsg() > 0 && gis::CoordinateSystem::FromEpsg(source->Epsg()).IsGeographic();
    const double s = GeometryTools::SplitCellSize(geographic, GIS->Epsg());
    const gis::Extent extent = source->Extent();
    // An empty extent offers no cells to lay out, so the source stays as it is.
    if (gis::IsEmptyExtent(extent)) return;
    const GeometryTools::SplitGrid grid = GeometryTools::SplitCells(extent, s);

    const QString name = source->Name() + QStringLiteral("_split");
    auto layer = std::make_unique<gis::VectorLayer>(name);
    layer->SetEpsg(source->Epsg());
    // The fields are copied in the source's order, because the values of each part are later added
    // by position.
    for (int f = 0; f < source->FieldCount(); ++f)
        layer->AddField(source->Field(f).Name, source->Field(f).Type, source->Field(f).Width,
                        source->Field(f).Decimals);
    // The cells each shape's extent meets, counted before any is cut.
    std::vector<const gis::Geometry*> shapes;
    // These pointers lead into the source's own shapes, so the source must stay on the map until
    // the cutting is done.
    for (int i = 0; i < source->ShapeCount(); ++i) shapes.push_back(&source->ShapeGeometry(i));
    qint64 total = 0;
    const std::vector<GeometryTools::CellBlock> blocks =
        GeometryTools::SplitCellBlocks(shapes, grid, s, total);
    // Each shape is cut by the cells its extent meets, cell by cell from the south-west. The
    // progress bar follows the cells, once for each percent of them; Stop ends the split before
    // the map is changed.
    TLongWork work(*this);
    qint64 done = 0;
    for (int i = 0; i < source->ShapeCount(); ++i) {
        // The blocks run parallel to the shapes: block i belongs to shape i, and its column and
        // row bounds are both inclusive.
        const GeometryTools::CellBlock& b = blocks[i];
        // A last column before the first marks a block without cells.
        if (b.C1 < b.C0) continue;
        QVariantList values;
        // Each part gets the values of the whole shape. A number such as an area is repeated in
        // the parts, not divided among them.
        for (int f = 0; f < source->FieldCount(); ++f) values << source->Value(i, f);
        for (int c = b.C0; c <= b.C1; ++c)
            for (int r = b.R0; r <= b.R1; ++r) {
                // The south-west corner of the cell: with X0 = 1000, s = 500 and c = 2 it spans x
                // from 2000 to 2500.
                const double x = grid.X0 + c * s, y = grid.Y0 + r * s;
                // A cell can meet the shape's extent and yet miss the shape; it then yields no
                // part.
                if (auto part = GeometryTools::Intersection(*shapes[i], {x, y, x + s, y + s}))
                    layer->AddShape(std::move(*part), values);
                // Cells that yield nothing are counted too, otherwise done would never reach
                // total.
                if (work.Stopped(++done, total)) return;
            }
    }
    UpdateProgress(1, 1);
    RemoveLayer(name);
    // With plot data on the map, or a source that is no .shp file, the result stays in memory and
    // the source remains beside it.
    if (plotData || !source->Path().toLower().endsWith(QLatin1String(".shp"))) {
        GIS->Add(std::move(layer));
    } else {
        // The split shapefile takes the source's place.
        const QString file = GeometryTools::SplitPath(source->Path());
        // The file is written while the source is still on the map, so a failed write does not
        // lose it.
        gis::WriteVectorFile(*layer, file, QStringLiteral("ESRI Shapefile"));
        // From here on source and the pointers in shapes are invalid.
        GIS->Delete(source->Name());
        // A split made earlier from the same file may still be on the map under this file name.
        RemoveLayer(QFileInfo(file).fileName());
        std::unique_ptr<gis::VectorLayer> written = gis::VectorLayer::Open(file);
        GIS->Add(std::move(written));
    }
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
}

void TframeMap::CleanDistribution()
{
    gis::VectorLayer* areas = SelectedVectorLayer();
    if (!areas) return;
    ui::WaitCursor wait;
    gis::VectorLayer* plots = nullptr;
    // The search runs from the bottom layer up and takes the first match that is switched on. The
    // selected layer is left out, as it would otherwise be tested against itself.
    for (int i = 0; i < GIS->LayerCount() && !plots; ++i) {
        gis::Layer* layer = GIS->LayerAt(i);
        if (layer->Active() && layer->IsVector() && layer != areas &&
            layer->Name().startsWith(PlotDataLayer::LayerName))
            plots = static_cast<gis::VectorLayer*>(layer);
    }
    if (!plots) return;
    std::vector<const gis::Geometry*> shapes;
    // The areas are moved into the plots' system, so the plots can be tested with their own
    // coordinates.
    for (int i = 0; i < areas->ShapeCount(); ++i) shapes.push_back(areas->ShapeIn(i, plots->Epsg()));
    const gis::FeatureIndex index(shapes);
    std::vector<int> outside;
    // Stop ends the clean-up before a plot is removed.
    TLongWork work(*this);
    const int n = plots->ShapeCount();
    for (int i = 0; i < n; ++i) {
        const gis::Geometry& plot = plots->ShapeGeometry(i);
        // Only positions are collected here; deleting inside the loop would shift the later ones.
        // Plots without geometry count as outside and go too.
        if (plot.IsEmpty() || index.InteriorsMeet(plot).empty()) outside.push_back(i);
        if (work.Stopped(i + 1, n)) return;
    }
    UpdateProgress(1, 1);
    plots->DeleteShapes(outside);
    GIS->InvalidateWholeMap();
    GIS_ControlLegend->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Export

void TframeMap::ExportLayer(gis::Layer& layer)
{
    static const QString filter = QStringLiteral(
        "ESRI shapefile (*.shp)|*.shp|Google Earth Keyhole Markup Language (*.kml)|*.kml|"
        "Geographic Markup Language (*.gml)|*.gml|GPS Exchange Format (*.gpx)|*.gpx|"
        "JPEG Interchange Format (*.jpg)|*.jpg|Portable Network Graphics (*.png)|*.png|"
        "Tag Image FileFormat (*.tif)|*.tif|Window Bitmap (*.bmp)|*.bmp|");
    // The order matches the filter text above, so position + 1 is the filter's number: 1 to 4 are
    // vector files, 5 to 8 pictures.
    static const QStringList extensions{"shp", "kml", "gml", "gpx", "jpg", "png", "tif", "bmp"};
    int filterIndex = 0;
    const QString chosen = ui::SaveFileNameWithFilter(
        QStringLiteral("Export layer as is"), filter, QFileInfo(layer.Name()).completeBaseName(),
        filterIndex);
    if (chosen.isEmpty()) return;
    // Dialogs that do not tell the filter chosen leave it to the file's extension.
    if (filterIndex < 1 || filterIndex > extensions.size())
        filterIndex = int(extensions.indexOf(QFileInfo(chosen).suffix().toLower())) + 1;
    // An extension that is not in the list gives -1 + 1 = 0 above, and the export falls back to a
    // shapefile.
    if (filterIndex < 1) filterIndex = 1;
    const QFileInfo info(chosen);
    QString base = info.fileName();
    // Only a known extension is cut off. With KML chosen, "map.shp" becomes map.kml, while
    // "map.v2" keeps its ending and becomes map.v2.kml.
    if (extensions.contains(info.suffix().toLower())) base = info.completeBaseName();
    const QString extension = extensions[filterIndex - 1];
    const QString fileName = info.dir().filePath(base + QLatin1Char('.') + extension);

    if (filterIndex >= 5) {
        // The name may have got another extension since the dialog closed, so an existing picture
        // is looked for again under the final name.
        if (QFileInfo::exists(fileName)) {
            GeneralFunctions::ShowWarning(QStringLiteral("File already exists"));
            return;
        }
        ui::WaitCursor wait;
        // The picture follows the layers drawn; Stop ends it before it is written.
        TLongWork work(*this);
        MyGisFunctions::ExportMapImage(fileName, *GIS, &layer, 4096, false);
        return;
    }
    auto* vector = dynamic_cast<gis::VectorLayer*>(&layer);
    if (!vector) {
        GeneralFunctions::ShowError(QStringLiteral("The map layer to export must be a vector map"));
        return;
    }
    // Both lists follow the first four filters and are read at filterIndex - 1, so an added vector
    // format needs an entry in each.
    static const QStringList drivers{"ESRI Shapefile", "KML", "GML", "GPX"};
    static const QStringList failures{"Unable to create Shape file", "Unable to create KML file",
                                      "Unable to create GML file", "Unable to create GPX file"};
    const QString failure = failures[filterIndex - 1];
    // The file keeps the shapes in the map's system; KML and GPX hold WGS84, into which the
    // writer moves them.
    const int epsg = filterIndex == 1 && GIS->Epsg() > 0 ? GIS->Epsg() : vector->Epsg();
    std::vector<int> shapes;
    std::optional<gis::GeometryType> type;
    for (int i = 0; i < vector->ShapeCount(); ++i) {
        const gis::Geometry& g = vector->ShapeGeometry(i);
        if (g.IsEmpty()) continue;
        if (filterIndex == 4 && g.Type() != gis::GeometryType::Point) continue;
        // A shapefile holds shapes of one type: that of the first shape.
        if (filterIndex == 1 && type && g.Type() != *type) continue;
        // The first shape kept sets the type. For KML and GML it is only passed to the writer, and
        // shapes of other types are still exported.
        if (!type) type = g.Type();
        shapes.push_back(i);
    }
    if (filterIndex == 4 && shapes.empty()) {
        GeneralFunctions::ShowWarning(
            failure + QStringLiteral("\nA GPX file holds points only; the layer has none"));
        return;
    }
    ui::WaitCursor wait;
    try {
        std::vector<gis::FileField> fields;
        for (int f = 0; f < vector->FieldCount(); ++f) {
            const gis::LayerField& field = vector->Field(f);
            const gis::FileFieldType fileType = field.Type == gis::FieldType::Integer
                                                    ? gis::FileFieldType::Integer
                                                : field.Type == gis::FieldType::Real
                                                    ? gis::FileFieldType::Real
                                                    : gis::FileFieldType::Text;
            fields.push_back({field.Name, fileType, field.Width, field.Decimals});
        }
        // GPX takes only its own fields.
        if (filterIndex == 4) fields.clear();
        // A layer without shapes has no type; Point then stands in so that the writer can be
        // created. For GPX that case has already been refused.
        gis::VectorFileWriter writer(fileName, drivers[filterIndex - 1], epsg,
                                     type.value_or(gis::GeometryType::Point), fields);
        for (int i : shapes) {
            QVariantList values;
            // The values must match the field list in number and order, so they stay empty for
            // GPX, whose list was cleared.
            if (filterIndex != 4)
                for (int f = 0; f < vector->FieldCount(); ++f) values << vector->Value(i, f);
            const gis::Geometry* g = vector->ShapeIn(i, epsg);
            // One shape that cannot be converted ends the whole export before Commit, instead of
            // being left out unnoticed.
            if (!g) throw gis::Error(QStringLiteral("A shape cannot be placed in EPSG:%1").arg(epsg));
            writer.Add(g, values);
        }
        writer.Commit();
    } catch (const std::exception& e) {
        if (filterIndex == 1)
            GeneralFunctions::ShowWarning(failure);
        else
            GeneralFunctions::ShowWarning(failure + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return;
    }
    // Of the vector formats, only a finished KML file is opened at once in the program the system
    // has for it.
    if (filterIndex == 2) ui::Dialogs().OpenDocument(fileName);
}

// ---------------------------------------------------------------------------------------------
// Attribute table

void TframeMap::ShowAttributeTable()
{
    // The frame keeps one such window and finds it again by its object name. While it exists it is
    // only brought forward and keeps its layer, even if another is now selected.
    auto* form = findChild<TformMapData*>(QStringLiteral("formMapData"), Qt::FindDirectChildrenOnly);
    if (!form) {
        gis::VectorLayer* layer = SelectedVectorLayer();
        if (!layer) return;
        form = new TformMapData(FMainWindow, this);
        form->setWindowTitle(QStringLiteral("Attribute data '") + layer->Name() +
                             QLatin1Char('\''));
        form->ShowData(layer);
        // The layer may go while the window is open.
        connect(GIS, &gis::MapCanvas::LayersChanged, form, [this, form] {
            // The layer's address is only looked up on the canvas, never followed, since the layer
            // may be gone already. With form as the context object the connection ends when the
            // window is destroyed.
            if (form->Layer() && GIS->IndexOf(form->Layer()) < 0) form->ShowData(nullptr);
        });
    }
    form->show();
    form->raise();
}
