// Layers added to the map frame from files: points from tables, vector files through OGR,
// layers of a GeoPackage chosen from a list, a file geodatabase folder, rasters coloured from their values, and damaged
// files that are refused with a message.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogrsf_frmts.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QtTest/QTest>
#include <memory>

#include "GisFiles.h"
#include "dialogs/Forms/SelectFromChecklistForm.h"
#include "maps/Forms/MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "support/Fixtures.h"
#include "support/ModalWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using testsupport::ScopedDialogs;

namespace {

// Opening with WriteOnly empties a file that is already there, so a test can write the same path
// again and again. The file is flushed and closed when it goes out of scope, before the caller
// loads it. A failed ASSERT here leaves only this helper and not the calling test.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A GeoPackage of point layers, each named and holding one point, as OGR writes it.
void WriteGeoPackage(const QString& path, const QStringList& layers)
{
    // The lookup by name below finds no driver until the drivers are registered; registering again
    // does no harm.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    // No width, height or bands and an unknown data type: the dataset holds vector layers only.
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    // EPSG 4326 officially puts latitude first. The traditional order makes x the longitude, so
    // the point (5.5, 52.1) below lies at 5.5 E, 52.1 N.
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    for (const QString& name : layers) {
        OGRLayer* layer =
            dataset->CreateLayer(name.toUtf8().constData(), &reference, wkbPoint, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        // The feature takes ownership of the new point and deletes it at the end of each turn,
        // while the layer definition it refers to still exists.
        feature.SetGeometryDirectly(new OGRPoint(5.5, 52.1));
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    // Closing writes what is pending and frees the dataset with its layers, so the package is
    // complete before a test opens it.
    GDALClose(dataset);
}

// Members are destroyed in reverse order: the frame goes first, then the folder its layers were
// read from, then the scripted dialogs, and last the fixture whose Main the frame was built on.
// Keep Frame as the last member.
class MapLayersTest : public testing::Test {
protected:
    void SetUp() override
    {
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->resize(600, 400);
        Frame->show();
        // A fatal failure in SetUp skips the test body, so no test runs on a frame that was never
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }

    gis::MapCanvas& Map() { return *Frame->GIS; }

    testsupport::DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    testsupport::TempFolder Tmp;
    std::unique_ptr<TframeMap> Frame;
};

TEST_F(MapLayersTest, PointTablesTakeTheirSystemFromTheHeader)
{
    struct Case {
        const char* Text;
        // The map's system before loading. It is 28992 in each case, so a layer in 4326 can only
        // have got that from its header, while the plain x,y header keeps the map's own system.
        int ViewerEpsg;
        int Epsg;
        std::vector<gis::Point> Points;
        QStringList Messages;
    };
    const Case cases[] = {
        // Rows of two zeros are no points.
        {"Longitude;Latitude\n5.5;52.1\n0;0\n", 28992, 4326, {{5.5, 52.1}}, {}},
        {"x,y\n155000,463000\n156000.5,464000\n", 28992, 28992,
         {{155000, 463000}, {156000.5, 464000}}, {}},
        {"id\tDEG_LON\tDEG_LAT\n1\t4.25\t51.5\n", 28992, 4326, {{4.25, 51.5}}, {}},
        // A decimal comma is no number: the row is skipped, not counted as an error.
        {"Longitude;Latitude\n5,5;52,1\n6.5;53.5\n", 28992, 4326, {{6.5, 53.5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // The layer has the same name in each case; without emptying the map, the lookup below
        // could find the one from the case before.
        Map().DeleteAll();
        Map().SetEpsg(c.ViewerEpsg);
        Dialogs->Messages.clear();
        const QString path = Tmp.File("points.csv");
        WriteText(path, c.Text);
        Frame->AddLayer(path, false);
        auto* layer = dynamic_cast<gis::VectorLayer*>(Map().Get("Points from spreadsheet"));
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->Epsg(), c.Epsg);
        EXPECT_EQ(layer->Style().MarkerSize, 75);
        // This must be fatal, because the loop uses the shape number as an index into the expected
        // points.
        ASSERT_EQ(layer->ShapeCount(), int(c.Points.size()));
        for (int i = 0; i < layer->ShapeCount(); ++i) {
            // The centroid of a point is the point itself. Exact equality shows that the
            // coordinates stay as they stood in the file: 5.5 remains degrees although the map is
            // in 28992.
            EXPECT_EQ(layer->ShapeGeometry(i).Centroid().X, c.Points[std::size_t(i)].X);
            EXPECT_EQ(layer->ShapeGeometry(i).Centroid().Y, c.Points[std::size_t(i)].Y);
        }
        EXPECT_EQ(Dialogs->Texts(), c.Messages);
        EXPECT_EQ(Frame->GIS_ControlLegend->SelectedLayer(), layer);
    }
}

TEST_F(MapLayersTest, ATableWithoutCoordinateColumnsAsksForTheSystem)
{
    const QString path = Tmp.File("plain.csv");
    WriteText(path, "a,b\n1,2\n3,4\n");
    Map().SetEpsg(28992);
    Dialogs->Inputs.enqueue("\x1b");
    Frame->AddLayer(path, false);
    // The two data rows, 1,2 and 3,4, give the two errors; the header row is not counted. With the
    // escape character as the answer, no layer is left on the map.
    EXPECT_EQ(Dialogs->Texts(), QStringList{"2 errors found in input file"});
    EXPECT_EQ(Map().Get("Points from spreadsheet"), nullptr);

    // A system named by the user is taken; the rows still hold no points.
    Dialogs->Inputs.enqueue("3035");
    Frame->AddLayer(path, false);
    auto* layer = Map().Get("Points from spreadsheet");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Epsg(), 3035);
}

TEST_F(MapLayersTest, AShapefileAddedTwiceIsOneLayerAndTheFirstSetsTheSystem)
{
    const QString path = Tmp.File("areas.shp");
    mapstest::WriteShapefile(path, 28992, "polygon", {"CODE"},
                             {{"POLYGON((0 0,10 0,10 10,0 10,0 0))", {"A"}}});
    Frame->AddLayer(path, false);
    Frame->AddLayer(path, false);
    ASSERT_EQ(Map().LayerCount(), 1);
    // The test sets no system on the map, so 28992 can only have come from the shapefile.
    EXPECT_EQ(Map().Epsg(), 28992);
    auto* layer = dynamic_cast<gis::VectorLayer*>(Map().LayerAt(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Name(), "areas.shp");
    EXPECT_EQ(layer->Style().OutlineWidth, 1);
    EXPECT_EQ(layer->Value(0, "CODE").toString(), "A");

    // Areas laid over another layer get no outline.
    const QString more = Tmp.File("more.shp");
    mapstest::WriteShapefile(more, 28992, "polygon", {"CODE"},
                             {{"POLYGON((2 2,8 2,8 8,2 8,2 2))", {"B"}}});
    Frame->AddLayer(more, false);
    ASSERT_EQ(Map().LayerCount(), 2);
    EXPECT_EQ(static_cast<gis::VectorLayer*>(Map().Get("more.shp"))->Style().OutlineWidth, 0);
}

TEST_F(MapLayersTest, GeoPackageLayersAreChosenFromAListAndAddedOnce)
{
    const QString one = Tmp.File("one.gpkg");
    WriteGeoPackage(one, {"sites"});
    Frame->AddLayer(one, false);  // one layer: no list
    ASSERT_EQ(Map().LayerCount(), 1);
    EXPECT_EQ(Map().LayerAt(0)->Name(), "sites");

    const QString two = Tmp.File("two.gpkg");
    WriteGeoPackage(two, {"rivers", "lakes"});
    QStringList offered;
    // Ticks or unticks each item explicitly, so the result does not depend on how the form first
    // sets them. Accepting the form lets the waiting AddLayer go on.
    const auto tickLakes = [&offered](TformSelectFromChecklist& form) {
        QListWidget* list = form.findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i) {
            offered << list->item(i)->text();
            list->item(i)->setCheckState(list->item(i)->text() == "lakes" ? Qt::Checked
                                                                           : Qt::Unchecked);
        }
        form.accept();
    };
    // The handler has to be in place before AddLayer, which does not return while the modal form
    // is open.
    testsupport::WhenModal<TformSelectFromChecklist>(tickLakes);
    Frame->AddLayer(two, false);
    // Sorted because the order in which the package lists its layers is not what is tested.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"lakes", "rivers"}));
    ASSERT_EQ(Map().LayerCount(), 2);
    EXPECT_NE(Map().Get("lakes"), nullptr);
    EXPECT_EQ(Map().Get("rivers"), nullptr);

    // The handler is set again for the second form. Ticking lakes once more must leave the count
    // at two: sites and lakes.
    testsupport::WhenModal<TformSelectFromChecklist>(tickLakes);
    Frame->AddLayer(two, false);
    EXPECT_EQ(Map().LayerCount(), 2);
}

TEST_F(MapLayersTest, RastersAreColouredFromTheirValuesAndDrawnBeneath)
{
    const QString shp = Tmp.File("areas.shp");
    mapstest::WriteShapefile(shp, 28992, "polygon", {"CODE"},
                             {{"POLYGON((0 0,10 0,10 10,0 10,0 0))", {"A"}}});
    Frame->AddLayer(shp, false);

    const QString binary = Tmp.File("presence.tif");
    mapstest::WriteGeoTiff(binary, 28992, 2, 1, 0, 10, 5, {0, 1});
    Frame->AddLayer(binary, false);
    auto* presence = dynamic_cast<gis::RasterLayer*>(Map().Get("presence.tif"));
    ASSERT_NE(presence, nullptr);
    // Index 0 is the bottom of the map: the raster goes beneath the shapefile although it was
    // added later.
    EXPECT_EQ(Map().IndexOf(presence), 0);
    ASSERT_TRUE(presence->ColorMap);
    // A grid of only 0 and 1 gets two flat colours, grey for 0 and red for 1.
    EXPECT_EQ(presence->ColorMap(0), QColor(240, 240, 240));
    EXPECT_EQ(presence->ColorMap(1), QColor(255, 0, 0));

    const QString grid = Tmp.File("altitude.tif");
    mapstest::WriteGeoTiff(grid, 28992, 3, 1, 0, 10, 5, {0, 100, 200});
    Frame->AddLayer(grid, false);
    auto* altitude = dynamic_cast<gis::RasterLayer*>(Map().Get("altitude.tif"));
    ASSERT_NE(altitude, nullptr);
    // With values 0, 100 and 200 the lowest gets pale yellow and the highest dark brown.
    EXPECT_EQ(altitude->ColorMap(0), QColor(255, 255, 229));
    EXPECT_EQ(altitude->ColorMap(200), QColor(102, 37, 6));

    const QString percent = Tmp.File("percent.tif");
    mapstest::WriteGeoTiff(percent, 28992, 3, 1, 0, 10, 5, {0, 40, 80});
    Frame->AddLayer(percent, false);
    auto* cover = dynamic_cast<gis::RasterLayer*>(Map().Get("percent.tif"));
    ASSERT_NE(cover, nullptr);
    // With values 0, 40 and 80, zero is grey and 80, the highest value present, is already full
    // red; 40 gets a pale orange.
    EXPECT_EQ(cover->ColorMap(0), QColor(211, 211, 211));
    EXPECT_EQ(cover->ColorMap(40), QColor(255, 230, 166));
    EXPECT_EQ(cover->ColorMap(80), QColor(255, 0, 0));
}

TEST_F(MapLayersTest, AddLayerOpensAFileGeodatabaseFolder)
{
    const QString gdb = Tmp.File("kartering.gdb");
    mapstest::WriteVectorFile(gdb, "OpenFileGDB", "vlakken", 28992, "polygon", {"CODE"},
                              {{"POLYGON((0 0,0 10,10 10,10 0,0 0))", {"a"}}});
    // Makes sure the driver wrote a folder; with a single file the test would not cover what it is
    // meant to.
    ASSERT_TRUE(QFileInfo(gdb).isDir());
    // The action asks for a file name, and the queued path is the answer, so it must be queued
    // before the trigger.
    Dialogs->FileNames.enqueue(gdb);
    Frame->actAddLayer->trigger();
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    ASSERT_EQ(Map().LayerCount(), 1);
    // The layer is named after the one inside the geodatabase, not after the folder.
    ASSERT_NE(Map().Get("vlakken"), nullptr);
    EXPECT_EQ(Map().Epsg(), 28992);
    // The same geodatabase again adds nothing new.
    Dialogs->FileNames.enqueue(gdb);
    Frame->actAddLayer->trigger();
    EXPECT_EQ(Map().LayerCount(), 1);
    // Both queued names were used, so the second trigger did ask for a file. Otherwise the count
    // of one would prove nothing.
    EXPECT_TRUE(Dialogs->FileNames.isEmpty());
}

TEST_F(MapLayersTest, DamagedFilesAreRefusedWithTheReason)
{
    const QString shp = Tmp.File("broken.shp");
    WriteText(shp, QByteArray(300, '\x7f'));
    const QString gpkg = Tmp.File("broken.gpkg");
    WriteText(gpkg, "SQLite format 3\0 but not really");
    for (const QString& path : {shp, gpkg}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared for each path, so that the single message expected below belongs to this file.
        Dialogs->Messages.clear();
        Dialogs->FileNames.enqueue(path);
        Frame->actAddLayer->trigger();
        ASSERT_EQ(Dialogs->Texts().size(), 1);
        // Only the start is compared; whatever follows the path is left open.
        EXPECT_TRUE(Dialogs->Texts()[0].startsWith(
            "An error ocurred while loading the file\nUnable to open " + path))
            << Dialogs->Texts()[0].toStdString();
        EXPECT_TRUE(Map().IsEmpty());
    }
    // Binary rubbish in a table yields no points and no crash.
    const QString csv = Tmp.File("rubbish.csv");
    QByteArray rubbish;
    // 37 is odd, so each run of 256 steps gives every byte value once (0, 37, 74, and at i = 7,
    // 259 % 256 = 3). The 4096 bytes hold sixteen such runs, with zero bytes, line ends and
    // separators among them.
    for (int i = 0; i < 4096; ++i) rubbish.append(char((i * 37) % 256));
    WriteText(csv, rubbish);
    Dialogs->Inputs.enqueue("\x1b");
    Frame->AddLayer(csv, false);
    EXPECT_EQ(Map().Get("Points from spreadsheet"), nullptr);
}

}  // namespace
