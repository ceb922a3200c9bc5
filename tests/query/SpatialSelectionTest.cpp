// Spatial selection: a drawn polygon around two of the four fixture plots, and GIS layers in
// another coordinate system (a GeoPackage and a shapefile written here with GDAL) select
// exactly those two; outside, buffers, and the layer checks with their messages.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <QCheckBox>

#include "QueryCase.h"
#include "platform/gis/VectorLayer.h"
#include "query/Forms/BuildQueryForm.h"
#include "query/SpatialSelection.h"
#include "support/TempFolder.h"

namespace {

using namespace querytest;
using query::TSpatialSelection;
using Ids = QList<qint64>;

// Around plots 1 (5.8712 52.0431) and 2 (5.8790 52.0465), not 3 and 4 (near 5.91 52.06).
const char* AroundOneAndTwo =
    "POLYGON ((5.86 52.03, 5.89 52.03, 5.89 52.05, 5.86 52.05, 5.86 52.03))";
// A small square just east of plot 1 that does not hold it.
const char* EastOfOne =
    "POLYGON ((5.8730 52.0425, 5.8740 52.0425, 5.8740 52.0435, 5.8730 52.0435, 5.8730 52.0425))";

// A polygon layer written through GDAL, its WGS84 polygons transformed into epsg by OGR.
void WriteLayer(const QString& path, const char* driverName, int epsg, const QStringList& wgs84)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    ASSERT_NE(driver, nullptr);
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRSpatialReference source, target;
    source.importFromEPSG(4326);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference* srs = nullptr;
    if (epsg > 0) {
        target.importFromEPSG(epsg);
        target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        srs = &target;
    }
    OGRLayer* layer = ds->CreateLayer("areas", srs, wkbPolygon, nullptr);
    ASSERT_NE(layer, nullptr);
    std::unique_ptr<OGRCoordinateTransformation> transform(
        epsg > 0 && epsg != 4326 ? OGRCreateCoordinateTransformation(&source, &target) : nullptr);
    for (const QString& wkt : wgs84) {
        OGRGeometry* geometry = nullptr;
        const QByteArray text = wkt.toUtf8();
        ASSERT_EQ(OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &geometry),
                  OGRERR_NONE);
        if (transform) ASSERT_EQ(geometry->transform(transform.get()), OGRERR_NONE);
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetGeometryDirectly(geometry);
        ASSERT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(ds);
}

class SpatialSelectionTest : public QueryCase {
protected:
    std::unique_ptr<gis::VectorLayer> Layer(const QString& name, const char* driver, int epsg,
                                            const QStringList& polygons)
    {
        const QString path = Tmp.File(name);
        WriteLayer(path, driver, epsg, polygons);
        return gis::VectorLayer::Open(path);
    }
    QList<qint64> ByLayers(const std::vector<gis::VectorLayer*>& layers, double buffer = 0,
                           bool outside = false)
    {
        Db().TempClear(true);
        TSpatialSelection(Db()).SelectByGisLayers(layers, buffer, outside, nullptr);
        return Selection();
    }
    testsupport::TempFolder Tmp;
};

TEST_F(SpatialSelectionTest, DrawnPolygonSelectsThePlotsInside)
{
    Main().SelectedDatasetsText = "1,2";
    TSpatialSelection spatial(Db());
    QList<int> progress;
    spatial.Progress = [&](int p) { progress << p; };
    EXPECT_EQ(spatial.SelectByGeometries({AroundOneAndTwo}, false), 2);
    EXPECT_EQ(Selection(), (Ids{1, 2}));
    EXPECT_EQ(progress, (QList<int>{25, 50, 75, 100}));
    // On a selection it narrows that selection.
    Db().TempAddPlotObservationIDs({2, 3}, true);
    spatial.SelectByGeometries({AroundOneAndTwo}, false);
    EXPECT_EQ(Selection(), (Ids{2}));
    // A line location is tested through its vertices.
    Exec("UPDATE Locations SET WKT = 'LINESTRING (5.95 52.1, 5.88 52.04)' WHERE ID = 3");
    Db().TempClear(true);
    spatial.SelectByGeometries({AroundOneAndTwo}, false);
    EXPECT_EQ(Selection(), (Ids{1, 2, 3}));
    // No locations: the warning, and the selection stays empty.
    Main().SelectedDatasetsText = "99";
    Db().TempClear(true);
    EXPECT_EQ(spatial.SelectByGeometries({AroundOneAndTwo}, false), 0);
    EXPECT_EQ(Dialogs->Texts(), QStringList{TSpatialSelection::NoLocations});
}

TEST_F(SpatialSelectionTest, LayersInAnotherSystemSelectTheSamePlots)
{
    Main().SelectedDatasetsText = "1,2";
    auto gpkg = Layer("areas.gpkg", "GPKG", 28992, {AroundOneAndTwo});
    auto shp = Layer("areas.shp", "ESRI Shapefile", 28992, {AroundOneAndTwo});
    ASSERT_EQ(gpkg->Epsg(), 28992);
    ASSERT_EQ(shp->Epsg(), 28992);
    EXPECT_EQ(ByLayers({gpkg.get()}), (Ids{1, 2}));
    EXPECT_EQ(ByLayers({shp.get()}), (Ids{1, 2}));
    EXPECT_EQ(ByLayers({gpkg.get()}, 0, true), (Ids{3, 4}));
    // A location inside one of two layers is not outside them.
    auto east = Layer("east.gpkg", "GPKG", 28992, {EastOfOne});
    EXPECT_EQ(ByLayers({east.get(), gpkg.get()}, 0, true), (Ids{3, 4}));
    // Plot 1 lies some 120 m west of the square: a buffer of 200 m reaches it in metres; in
    // degrees the buffer is measured in Web Mercator metres, smaller on the ground at 52° N.
    EXPECT_EQ(ByLayers({east.get()}), (Ids{}));
    EXPECT_EQ(ByLayers({east.get()}, 200), (Ids{1}));
    auto eastDegrees = Layer("east4326.gpkg", "GPKG", 4326, {EastOfOne});
    EXPECT_EQ(ByLayers({eastDegrees.get()}), (Ids{}));
    EXPECT_EQ(ByLayers({eastDegrees.get()}, 200), (Ids{}));
    EXPECT_EQ(ByLayers({eastDegrees.get()}, 400), (Ids{1}));
    // Restricted to a previous selection.
    Db().TempClear(true);
    const QList<qint64> previous{2, 3};
    TSpatialSelection(Db()).SelectByGisLayers({gpkg.get()}, 0, false, &previous);
    EXPECT_EQ(Selection(), (Ids{2}));
}

TEST_F(SpatialSelectionTest, LayerChecksStopBeforeTheSelectionIsTouched)
{
    Main().SelectedDatasetsText = "1,2";
    auto unknown = Layer("unknown.shp", "ESRI Shapefile", 0, {AroundOneAndTwo});
    auto dutch = Layer("dutch.gpkg", "GPKG", 28992, {AroundOneAndTwo});
    auto wgs = Layer("wgs.gpkg", "GPKG", 4326, {AroundOneAndTwo});
    ASSERT_EQ(unknown->Epsg(), 0);
    const struct {
        std::vector<gis::VectorLayer*> Layers;
        QString Message;
    } cases[] = {
        {{}, "Add a vector layer"},
        {{unknown.get()}, "Vector layer found with un unknown projection"},
        {{dutch.get(), wgs.get()}, "Only one projection system may be used"},
    };
    for (const auto& c : cases) {
        Db().TempAddPlotObservationIDs({4}, true);
        try {
            TSpatialSelection(Db()).SelectByGisLayers(c.Layers, 0, false, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const query::SpatialError& e) {
            EXPECT_EQ(e.Text(), c.Message);
        }
        EXPECT_EQ(Selection(), (Ids{4}));
    }
}

TEST_F(SpatialSelectionTest, TheRunAppliesPolygonsBoxesAndLayers)
{
    Main().SelectedDatasetsText = "1,2";
    query::TQueryCriteria criteria;
    criteria.Geometries = {AroundOneAndTwo};
    EXPECT_EQ(Select(criteria), (Ids{1, 2}));
    criteria.Geometries.clear();
    criteria.BoundingBoxes = {{"5.905", "52.05", "5.92", "52.07"}, {"x", "1", "2", "3"}};
    EXPECT_EQ(Select(criteria), (Ids{3, 4}));
    criteria.BoundingBoxes.clear();
    auto gpkg = Layer("run.gpkg", "GPKG", 28992, {AroundOneAndTwo});
    query::TQueryRun run(Main(), Db());
    run.SelectedDatasets = "1,2";
    run.Layers = {gpkg.get()};
    criteria.Options.PlotsOutsideBoundaries = true;
    ASSERT_TRUE(run.Execute(criteria));
    EXPECT_EQ(Selection(), (Ids{3, 4}));
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();
}

// Each step narrows what the steps before it selected; one that leaves nothing leaves nothing
// for the next, which would otherwise take an empty selection for the whole database.
TEST_F(SpatialSelectionTest, AStepThatSelectsNothingLeavesNothingForTheNext)
{
    Main().SelectedDatasetsText = "1,2";
    auto gpkg = Layer("steps.gpkg", "GPKG", 28992, {AroundOneAndTwo});
    const QStringList aroundOneAndTwo{AroundOneAndTwo};
    const std::vector<query::TBoxRow> aroundThreeAndFour{{"5.905", "52.05", "5.92", "52.07"}};
    const struct {
        const char* Name;
        bool NoneByCriteria;  // a header criterion that no plot observation meets
        QStringList Geometries;
        std::vector<query::TBoxRow> Boxes;
        bool Layers;
        query::TGeoReferencing GeoReferencing;
        Ids Expected;
    } cases[] = {
        {"criteria, polygon", true, aroundOneAndTwo, {}, false, query::grAll, {}},
        {"criteria, box", true, {}, aroundThreeAndFour, false, query::grAll, {}},
        {"criteria, layer", true, {}, {}, true, query::grAll, {}},
        {"criteria, geo-referenced", true, {}, {}, false, query::grOnlyGeoReferenced, {}},
        {"criteria, not geo-referenced", true, {}, {}, false, query::grExcludeGeoReferenced, {}},
        {"polygon, box", false, {EastOfOne}, aroundThreeAndFour, false, query::grAll, {}},
        {"polygon, layer", false, {EastOfOne}, {}, true, query::grAll, {}},
        // What does select goes on being narrowed.
        {"polygon only", false, aroundOneAndTwo, {}, false, query::grAll, {1, 2}},
        {"box only", false, {}, aroundThreeAndFour, false, query::grAll, {3, 4}},
        {"polygon, layer around the same", false, aroundOneAndTwo, {}, true, query::grAll, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        query::TQueryCriteria criteria;
        if (c.NoneByCriteria) criteria = Header({Crit(fCover, dtInteger, ">", "200")});
        criteria.Options.PlotType = query::ptBoth;
        criteria.Geometries = c.Geometries;
        criteria.BoundingBoxes = c.Boxes;
        criteria.Options.GeoReferencing = c.GeoReferencing;
        query::TQueryRun run(Main(), Db());
        run.SelectedDatasets = "1,2";
        if (c.Layers) run.Layers = {gpkg.get()};
        ASSERT_TRUE(run.Execute(criteria));
        EXPECT_EQ(Selection(), c.Expected);
    }
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();
}

TEST_F(SpatialSelectionTest, TheWindowTakesPolygonsAndLayersFromGisFiles)
{
    Main().SelectedDatasetsText = "1,2";
    WriteLayer(Tmp.File("window.gpkg"), "GPKG", 28992, {AroundOneAndTwo});
    TformBuildQuery window(Main());
    // The polygons of a file become the drawn polygons, in the database's system.
    window.UsePolygonsOfLayer(Tmp.File("window.gpkg"));
    ASSERT_EQ(window.Geometries().size(), 1);
    EXPECT_TRUE(window.Geometries()[0].startsWith("POLYGON ((5.8"));
    ASSERT_TRUE(window.ExecuteQuery());
    EXPECT_EQ(Selection(), (Ids{1, 2}));
    window.SetDrawnPolygon({}, 0);
    // The same file as a layer of the GIS map, with the plots outside it.
    window.AddGisLayer(Tmp.File("window.gpkg"));
    ASSERT_EQ(window.VectorLayers().size(), size_t(1));
    window.chkPlotsOutsiteBoundaries->setChecked(true);
    ASSERT_TRUE(window.ExecuteQuery());
    EXPECT_EQ(Selection(), (Ids{3, 4}));
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();
    // A damaged file is refused with the reader's message and adds nothing.
    Tmp.WriteFile("damaged.shp", QByteArray("not a shapefile at all", 22));
    EXPECT_THROW(window.AddGisLayer(Tmp.File("damaged.shp")), std::exception);
    EXPECT_EQ(window.VectorLayers().size(), size_t(1));
}

}  // namespace

namespace {

// A Dutch database draws and stores in the Dutch national grid: polygons are used as they are.
class DutchSpatialSelectionTest : public plotdata::PlotDataCaseOf<true> {};

TEST_F(DutchSpatialSelectionTest, PolygonsInTheNationalGridSelectThePlotsInside)
{
    Main().SelectedDatasetsText = "1,2";
    Db().TempClear(true);
    EXPECT_EQ(query::TSpatialSelection::DrawingEpsg(Db().IsDutchDb()), 28992);
    query::TSpatialSelection(Db()).SelectByGeometries(
        {"POLYGON ((189900 446200, 190800 446200, 190800 446900, 189900 446900, 189900 446200))"},
        true);
    QList<qint64> ids;
    for (const QVariantList& row : Rows("SELECT id FROM mem._plotobservations ORDER BY id"))
        ids << row[0].toLongLong();
    EXPECT_EQ(ids, (QList<qint64>{1, 2}));
}

}  // namespace
