// The map frame's tools on layers made in the test: counts per grid cell and per hexagon,
// buffers, the convex envelope, the union of neighbouring polygons, the split along a grid,
// the clean-up of plots outside areas, the export of layers read back through OGR, and the
// attribute table window.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <QApplication>
#include <QPainter>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "GisFiles.h"
#include "maps/Forms/MapDataForm.h"
#include "maps/Forms/MapFrame.h"
#include "maps/CountryMap.h"
#include "maps/GeometryTools.h"
#include "maps/MapGrids.h"
#include "maps/PlotDataLayer.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/UserInput.h"

using testsupport::ScopedDialogs;

namespace {

// Hands a geometry of the program to OGR as WKT, so that OGR's own functions can judge it
// independently. The callers dereference the result at once, so the text has to be valid.
std::unique_ptr<OGRGeometry> Ogr(const gis::Geometry& g)
{
    OGRGeometry* result = nullptr;
    const QByteArray wkt = g.ToWkt().toUtf8();
    OGRGeometryFactory::createFromWkt(wkt.constData(), nullptr, &result);
    return std::unique_ptr<OGRGeometry>(result);
}

// The same for a text. OGR allocates the geometry and the returned pointer owns it.
std::unique_ptr<OGRGeometry> Ogr(const char* wkt)
{
    OGRGeometry* result = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &result);
    return std::unique_ptr<OGRGeometry>(result);
}

// The C function takes any kind of geometry, which matters for a symmetric difference that may
// come out as a multipolygon. Its handle is not const, hence the cast; the geometry is only
// measured.
double Area(const OGRGeometry& g)
{
    return OGR_G_Area(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(&g)));
}

// What OGR reads of a written vector file.
struct FileFacts {
    int Features = 0;
    OGRwkbGeometryType Type = wkbUnknown;
    int Epsg = 0;
    QStringList Fields;
};

// A file that cannot be opened gives the defaults, no features and EPSG 0, so the caller's
// comparisons fail instead of the program. Only the first layer is read.
FileFacts ReadFile(const QString& path)
{
    GDALAllRegister();
    FileFacts facts;
    GDALDataset* dataset = static_cast<GDALDataset*>(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!dataset) return facts;
    OGRLayer* layer = dataset->GetLayer(0);
    facts.Features = int(layer->GetFeatureCount());
    // Flattening drops the Z and M flags, so that a format that stores points with a height still
    // compares equal to wkbPoint.
    facts.Type = wkbFlatten(layer->GetGeomType());
    if (facts.Type == wkbUnknown) {
        // Formats without a layer geometry type: that of the first feature.
        layer->ResetReading();
        if (std::unique_ptr<OGRFeature> first(layer->GetNextFeature()); first && first->GetGeometryRef())
            facts.Type = wkbFlatten(first->GetGeometryRef()->getGeometryType());
    }
    if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
        // Identifying the system changes the object, and the one of the layer is const and belongs
        // to the layer.
        OGRSpatialReference copy(*srs);
        copy.AutoIdentifyEPSG();
        if (const char* code = copy.GetAuthorityCode(nullptr)) facts.Epsg = atoi(code);
        // The .prj file of a shapefile often describes its system without an EPSG code. The
        // definition is then looked up in the database of systems, and the best match counts from
        // a confidence of 70 out of 100.
        if (facts.Epsg == 0) {
            int count = 0;
            int* confidence = nullptr;
            OGRSpatialReferenceH* matches = copy.FindMatches(nullptr, &count, &confidence);
            if (count > 0 && confidence[0] >= 70)
                if (const char* code = OSRGetAuthorityCode(matches[0], nullptr)) facts.Epsg = atoi(code);
            // The matches and the confidences are separate allocations of GDAL, each with its own
            // function to release it.
            OSRFreeSRSArray(matches);
            CPLFree(confidence);
        }
    }
    for (int f = 0; f < layer->GetLayerDefn()->GetFieldCount(); ++f)
        facts.Fields << QString::fromUtf8(layer->GetLayerDefn()->GetFieldDefn(f)->GetNameRef());
    // The layer, its field definitions and its spatial reference belong to the dataset, so it is
    // closed only after the last of them is read.
    GDALClose(dataset);
    return facts;
}

// The frame is in no mapping project here unless a test switches that on. It is declared last, so
// that it is destroyed before the dialogs, the folder and the database fixture.
class MapToolsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->resize(800, 600);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }

    gis::MapCanvas& Map() { return *Frame->GIS; }

    // A layer "Plot data" of the points, with ids from 1, selected in the legend.
    gis::VectorLayer* AddPlots(int epsg, const std::vector<gis::Point>& points)
    {
        Map().SetEpsg(epsg);
        auto layer = std::make_unique<gis::VectorLayer>(PlotDataLayer::LayerName);
        layer->SetEpsg(epsg);
        layer->AddField(PlotDataLayer::IdField, gis::FieldType::Integer);
        int id = 1;
        // Ids follow the order of the points, so the plot at index 2 has id 3; tests use this to
        // tell which plots are left.
        for (const gis::Point& p : points) layer->AddShape(gis::Geometry::MakePoint(p), {id++});
        // The map takes ownership of the layer. The returned pointer is valid only as long as the
        // layer stays in the map.
        auto* added = static_cast<gis::VectorLayer*>(Map().Add(std::move(layer)));
        Map().FullExtent();
        // The tools work on the layer selected in the legend, so after several calls the layer
        // added last is the source.
        Frame->GIS_ControlLegend->SetSelectedLayer(added);
        return added;
    }

    // A layer of polygons from WKT, selected in the legend.
    gis::VectorLayer* AddPolygons(const QString& name, int epsg, const QStringList& wkts,
                                  const QString& path = {})
    {
        // Only an empty map takes over the system of the polygons; a map that already holds plots
        // keeps its own.
        if (Map().IsEmpty()) Map().SetEpsg(epsg);
        auto layer = std::make_unique<gis::VectorLayer>(name);
        layer->SetEpsg(epsg);
        // Without a path the layer counts as made in memory. With one, a tool can derive the
        // folder and the name of its result from it.
        layer->SetPath(path);
        layer->AddField("NAME", gis::FieldType::Text, 20);
        for (const QString& wkt : wkts)
            layer->AddShape(gis::Geometry::FromWkt(wkt), {QStringLiteral("shape")});
        auto* added = static_cast<gis::VectorLayer*>(Map().Add(std::move(layer)));
        Map().FullExtent();
        Frame->GIS_ControlLegend->SetSelectedLayer(added);
        return added;
    }

    // Gives null both for a name the map does not know and for a layer that is not a vector layer,
    // so it also serves to check that a result is absent.
    gis::VectorLayer* Vector(const QString& name)
    {
        return dynamic_cast<gis::VectorLayer*>(Map().Get(name));
    }

    // Runs the action with its progress watched: at the first report Stop shows and the tool bar
    // and legend are disabled, and Stop is clicked when asked; after the run Stop is hidden and
    // they are enabled again. The values of the progress bar.
    std::vector<int> RunWatched(QAction* action, bool stop)
    {
        std::vector<int> reports;
        // The signal comes only when the value changes, so setting the bar twice to the same
        // number gives one entry. The final 0 in the expected lists is the clearing of the bar.
        const auto connection =
            QObject::connect(Frame->Progress, &QProgressBar::valueChanged, [&](int value) {
                if (reports.empty()) {
                    EXPECT_TRUE(Frame->btnStop->isVisible());
                    EXPECT_FALSE(Frame->Toolbar->isEnabled());
                    EXPECT_FALSE(Frame->GIS_ControlLegend->isEnabled());
                    // Stop is clicked inside the first report, while the tool is at work, and that
                    // first value is still recorded afterwards.
                    if (stop) Frame->btnStop->click();
                }
                reports.push_back(value);
            });
        action->trigger();
        // The lambda refers to local variables, so it must not outlive this function.
        QObject::disconnect(connection);
        EXPECT_FALSE(Frame->btnStop->isVisible());
        EXPECT_TRUE(Frame->Toolbar->isEnabled());
        EXPECT_TRUE(Frame->GIS_ControlLegend->isEnabled());
        return reports;
    }

    testsupport::DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    testsupport::TempFolder Tmp;
    std::unique_ptr<TframeMap> Frame;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Grids and hexagons

TEST(MapGridsTest, CellsAreFoundByFloorOnBothSidesOfZero)
{
    struct Case {
        double X, Y, S;
        qint64 GX, GY;
        const char* Key;
    };
    // The origin is floor(c / size) * size. For -12345 with cells of 10000 that is floor(-1.2345)
    // = -2, so -20000; for -0.5 with cells of 1000 it is -1000. A point on a border belongs to the
    // cell that starts there, as 50000 does. The key joins both origins, each padded with zeros to
    // ten characters before any minus sign: "0000-20000" and "0000000000".
    const Case cases[] = {
        {12345, 67890, 10000, 10000, 60000, "00000100000000060000"},
        {-12345, 5000, 10000, -20000, 0, "0000-200000000000000"},
        // Truncation put this one into the cell east of 0.
        {-5000, 5000, 10000, -10000, 0, "0000-100000000000000"},
        {-0.5, -0.5, 1000, -1000, -1000, "00000-100000000-1000"},
        {50000, 49999.9, 50000, 50000, 0, "00000500000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(MapGrids::CellOrigin(c.X, c.S), c.GX);
        EXPECT_EQ(MapGrids::CellOrigin(c.Y, c.S), c.GY);
        EXPECT_EQ(MapGrids::CellKey(c.GX, c.GY), QString::fromLatin1(c.Key));
    }
}

// A point of a damaged layer far beyond any map system is refused by name: its cell origin
// overflowed, so that 1e300 was counted in the cell at 0.
TEST(MapGridsTest, APointBeyondTheGridIsRefused)
{
    // 1e300 and -2e19 lie outside the range of a 64-bit integer, which ends near 9.2e18, and NaN
    // has no cell at all. The message names the point with enough digits to recognise it exactly.
    const struct {
        gis::Point P;
        const char* Message;
    } cases[] = {
        {{1e300, 5}, "The point (1.0000000000000001e+300, 5) lies beyond the grid"},
        {{5, -2e19}, "The point (5, -2e+19) lies beyond the grid"},
        {{std::nan(""), 5}, "The point (nan, 5) lies beyond the grid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        unsigned largest = 0;
        try {
            // The ordinary point comes first, so the bad one is met when counting has already
            // started.
            MapGrids::CountPerCell({{5, 5}, c.P}, 10000, largest);
            ADD_FAILURE() << "counted";
        } catch (const gis::Error& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    // A far but representable point is still counted: 1e15 is a multiple of 10000 and so is its
    // own origin. The cells come in the order in which their first points appear.
    unsigned largest = 0;
    const std::vector<TGrid> cells =
        MapGrids::CountPerCell({{5, 5}, {1e15, -1e15}}, 10000, largest);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1].X, 1000000000000000);
    EXPECT_EQ(cells[1].Y, -1000000000000000);
}

TEST(MapGridsTest, AHexagonOfTwentyKilometresIsThirtyFourKilometresWide)
{
    // The hexagon stands on a corner, with its radius as side: the height is 2 * 20000 = 40000 and
    // the width sqrt(3) * 20000, about 34641. The ring has seven points, because the first is
    // repeated at the end.
    const auto ring = MapGrids::HexagonRing(0, 0, 20000);
    ASSERT_EQ(ring.size(), 7u);
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
    for (const gis::Point& p : ring) {
        xMin = std::min(xMin, p.X);
        xMax = std::max(xMax, p.X);
        yMin = std::min(yMin, p.Y);
        yMax = std::max(yMax, p.Y);
    }
    EXPECT_EQ(std::lround(xMax - xMin), 34641);
    EXPECT_EQ(std::lround(yMax - yMin), 40000);
    EXPECT_EQ(ring.front().X, ring.back().X);
    EXPECT_EQ(ring.front().Y, ring.back().Y);
    // The tiling leaves no gaps: every point of the extent lies in one hexagon.
    const gis::Extent e{0, 0, 100000, 80000};
    std::vector<std::unique_ptr<OGRGeometry>> hexagons;
    for (const auto& r : MapGrids::HexagonTiling(e, 20000))
        hexagons.push_back(Ogr(gis::Geometry(gis::GeometryType::Polygon, {r})));
    // Contains is false for a point on a border, so a sample on a shared edge would count for
    // neither neighbour. The uneven steps keep the samples away from the edges.
    for (double x = 1234; x < 100000; x += 9871)
        for (double y = 987; y < 80000; y += 7919) {
            OGRPoint p(x, y);
            int inside = 0;
            for (const auto& h : hexagons) inside += h->Contains(&p) ? 1 : 0;
            EXPECT_EQ(inside, 1) << x << " " << y;
        }
}

TEST_F(MapToolsTest, GridCountsPerCellOfTheChosenSize)
{
    // The first two plots share the cell at 10000, 60000. The two with a negative x lie on either
    // side of -10000 and must land in different cells.
    gis::VectorLayer* plots = AddPlots(
        28992, {{12345, 67890}, {17000, 61000}, {-12345, 5000}, {-5000, 5000}, {155000, 463000}});
    ASSERT_TRUE(Frame->GridItems[1]->isEnabled());
    Frame->GridItems[1]->trigger();  // 10x10 km
    gis::VectorLayer* cells = Vector("Plot data (10x10 km)");
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->Epsg(), 28992);
    struct Cell {
        double XMin, YMin;
        int Count;
    };
    const Cell expected[] = {{10000, 60000, 2}, {-20000, 0, 1}, {-10000, 0, 1}, {150000, 460000, 1}};
    // Five plots give four cells: only cells with a plot are made, in the order of their first
    // plot.
    ASSERT_EQ(cells->ShapeCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const gis::Extent e = cells->ShapeGeometry(i).Extent();
        EXPECT_EQ(e.XMin, expected[i].XMin);
        EXPECT_EQ(e.YMin, expected[i].YMin);
        EXPECT_EQ(e.XMax - e.XMin, 10000);
        EXPECT_EQ(e.YMax - e.YMin, 10000);
        EXPECT_EQ(cells->Value(i, "COUNT").toInt(), expected[i].Count);
    }
    // The plots are hidden so that they do not cover the counts, and the new layer is selected for
    // whatever command comes next.
    EXPECT_FALSE(plots->Active());
    EXPECT_EQ(Frame->GIS_ControlLegend->SelectedLayer(), cells);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

TEST_F(MapToolsTest, GridCellsAreDrawnWhereTheyLie)
{
    AddPlots(28992, {{15000, 15000}, {15500, 15500}, {45000, 35000}});
    Map().SetVisibleExtent({0, 0, 60000, 40000});
    Frame->GridItems[1]->trigger();
    // Set again after the tool, so that the picture covers the same ground whatever the tool did
    // to the view.
    Map().SetVisibleExtent({0, 0, 60000, 40000});
    const QImage picture = Map().CachedBitmap();
    // Reads the pixel at a map position. The positions lie inside a cell but well away from the
    // plots, so that a coloured pixel can only come from the filled cell: 45000, 38000 is in the
    // cell from 40000, 30000, while 35000, 25000 is in an empty one.
    const auto colourAt = [&](double x, double y) {
        return picture.pixelColor(Map().MapToScreen({x, y}).toPoint());
    };
    // A filled cell is green over white; an empty one stays white.
    EXPECT_NE(colourAt(15000, 18000), QColor(Qt::white));
    EXPECT_NE(colourAt(45000, 38000), QColor(Qt::white));
    EXPECT_EQ(colourAt(35000, 25000), QColor(Qt::white));
}

TEST_F(MapToolsTest, HexagonCountsMatchPointInPolygonTests)
{
    // The remainders scatter the points in the same way at each run, over 90 by 70 km, so that
    // several hexagons of 20 km radius are needed.
    std::vector<gis::Point> points;
    for (int i = 0; i < 60; ++i)
        points.push_back({100000 + (i * 7919) % 90000 + 0.5, 400000 + (i * 104729) % 70000 + 0.5});
    gis::VectorLayer* plots = AddPlots(28992, points);
    // The radius is asked in kilometres. The answer has to be queued first, as the question comes
    // up inside the trigger.
    Dialogs->Inputs.enqueue("20");
    ASSERT_TRUE(Frame->actHexagonals->isEnabled());
    Frame->actHexagonals->trigger();
    gis::VectorLayer* hexagons = Vector("Plot data (r = 20km)");
    ASSERT_NE(hexagons, nullptr);
    EXPECT_EQ(Dialogs->InputCaptions, QStringList{"Radius (km)"});
    int total = 0;
    for (int h = 0; h < hexagons->ShapeCount(); ++h) {
        // OGR counts the plots in each hexagon again, independently of the program's own
        // assignment.
        const auto polygon = Ogr(hexagons->ShapeGeometry(h));
        int inside = 0;
        for (const gis::Point& p : points) {
            OGRPoint point(p.X, p.Y);
            inside += polygon->Contains(&point) ? 1 : 0;
        }
        EXPECT_GT(inside, 0) << "a hexagon without plots is kept";
        EXPECT_EQ(hexagons->Value(h, "COUNT").toInt(), inside);
        EXPECT_GT(hexagons->Value(h, "ZONEUID").toInt(), 0);
        const gis::Extent e = hexagons->ShapeGeometry(h).Extent();
        EXPECT_EQ(std::lround(e.XMax - e.XMin), 34641);
        total += inside;
    }
    // The sum shows that no plot is lost and none is counted in two hexagons.
    EXPECT_EQ(total, 60);
    EXPECT_FALSE(plots->Active());
}

TEST_F(MapToolsTest, HexagonRadiusMustBeAPositiveNumber)
{
    AddPlots(28992, {{155000, 463000}});
    for (const char* text : {"abc", "0", "-3"}) {
        // Messages pile up, so they are cleared for each text; otherwise the comparison with a
        // single message would fail from the second round on.
        Dialogs->Messages.clear();
        Dialogs->Inputs.enqueue(text);
        Frame->actHexagonals->trigger();
        EXPECT_EQ(Dialogs->Texts(), QStringList{QStringLiteral("'%1' is not a valid number").arg(text)});
        // Only the plots are in the map: a refused radius adds no layer.
        EXPECT_EQ(Map().LayerCount(), 1);
    }
}

TEST_F(MapToolsTest, HexagonsInDegreesTakeTheirSideFromTheEqualAreaSystem)
{
    AddPlots(4326, {{10.0, 50.0}, {10.1, 50.05}, {11.5, 50.5}});
    // Worked out before the tool runs, because the side depends on the centre of the map and the
    // tool may move that. At 50 degrees north a degree of longitude is about 71.6 km, so 40 km are
    // about 0.56 degrees and the side is about 0.28.
    const double side = MapGrids::GeographicSide(Map().Center(), 20000);
    // Forty kilometres east at 50 degrees north are about 0.56 degrees of longitude.
    EXPECT_NEAR(side, 40000.0 / (111320 * std::cos(Map().Center().Y * M_PI / 180)) / 2, 0.03);
    Dialogs->Inputs.enqueue("20");
    Frame->actHexagonals->trigger();
    gis::VectorLayer* hexagons = Vector("Plot data (r = 20km)");
    ASSERT_NE(hexagons, nullptr);
    int total = 0;
    for (int h = 0; h < hexagons->ShapeCount(); ++h) total += hexagons->Value(h, "COUNT").toInt();
    EXPECT_EQ(total, 3);
    const gis::Extent e = hexagons->ShapeGeometry(0).Extent();
    // The hexagon is regular in degrees, so its width follows from the side by the factor sqrt(3),
    // as it does in metres.
    EXPECT_NEAR(e.XMax - e.XMin, std::sqrt(3.0) * side, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Geometry tools

TEST_F(MapToolsTest, BuffersEqualThoseOfGeos)
{
    const QString square = "POLYGON((0 0,0 1000,1000 1000,1000 0,0 0))";
    AddPolygons("fields.shp", 28992, {square});
    Dialogs->Inputs.enqueue("250");
    Frame->actBufferShapes->trigger();
    gis::VectorLayer* buffer = Vector("Buffer_fields.shp");
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->ShapeCount(), 1);
    EXPECT_EQ(buffer->Style().AreaColor, QColor(255, 0, 0));
    // GEOS, called through OGR, gives the reference. The buffer is the square, four strips of 1000
    // by 250 and four quarter circles, together about 2196350. The round corners are drawn with
    // straight pieces whose number may differ, hence the tolerance of 0.2 percent.
    const auto expected = std::unique_ptr<OGRGeometry>(Ogr(square.toUtf8().constData())->Buffer(250));
    const auto ours = Ogr(buffer->ShapeGeometry(0));
    EXPECT_NEAR(Area(*ours), Area(*expected), Area(*expected) * 0.002);
    // Equal areas alone would also pass for a buffer in the wrong place; the area covered by only
    // one of the two shapes would not.
    const auto difference = std::unique_ptr<OGRGeometry>(ours->SymDifference(expected.get()));
    EXPECT_LT(Area(*difference), Area(*expected) * 0.002);
}

TEST_F(MapToolsTest, BufferDistanceMustBeAWholeNumberInRange)
{
    AddPolygons("fields.shp", 28992, {"POLYGON((0 0,0 1,1 1,1 0,0 0))"});
    // A negative number, a fraction, a word and an empty answer are refused, and so is 2147483648,
    // one above the largest signed 32-bit integer.
    for (const char* text : {"-5", "12.5", "ten", "2147483648", ""}) {
        Dialogs->Messages.clear();
        Dialogs->Inputs.enqueue(text);
        Frame->actBufferShapes->trigger();
        EXPECT_EQ(Dialogs->Texts(),
                  QStringList{QStringLiteral("'%1' is not a valid number (max. value allowed is "
                                             "4294967295)")
                                  .arg(text)});
        EXPECT_EQ(Vector("Buffer_fields.shp"), nullptr);
    }
}

TEST_F(MapToolsTest, UnionMergesNeighboursOnlyAndMatchesGeos)
{
    // The first and third squares share the edge at x = 10, while the one between them in the list
    // lies apart. Joining only consecutive polygons would miss the pair.
    const QStringList squares{"POLYGON((0 0,0 10,10 10,10 0,0 0))",
                              "POLYGON((100 100,100 110,110 110,110 100,100 100))",
                              "POLYGON((10 0,10 10,20 10,20 0,10 0))"};
    AddPolygons("roads.shp", 28992, squares, Tmp.File("roads.shp"));
    Frame->actUnionShapes->trigger();
    gis::VectorLayer* result = Vector("Union_roads");
    ASSERT_NE(result, nullptr);
    // The groups come in the order of their first polygon: the pair first, then the single square.
    ASSERT_EQ(result->ShapeCount(), 2);
    const auto pair = std::unique_ptr<OGRGeometry>(
        Ogr(squares[0].toUtf8().constData())->Union(Ogr(squares[2].toUtf8().constData()).get()));
    // Equals compares the area covered, not the list of points, so extra vertices where the
    // squares met do not matter.
    EXPECT_TRUE(Ogr(result->ShapeGeometry(0))->Equals(pair.get()));
    EXPECT_TRUE(Ogr(result->ShapeGeometry(1))->Equals(Ogr(squares[1].toUtf8().constData()).get()));
    // Outside a mapping project nothing is written.
    EXPECT_FALSE(QFile::exists(Tmp.File("Union_roads.shp")));
}

TEST_F(MapToolsTest, UnionOfAChainJoinsPolygonsThatMeetOnlyThroughOthers)
{
    // A row of squares given out of order: 0-3-1-4-2 along the x axis, each touching the next.
    std::vector<const gis::Geometry*> pointers;
    std::vector<gis::Geometry> squares;
    for (int k : {0, 2, 4, 1, 3})
        squares.push_back(gis::Geometry::FromWkt(QStringLiteral("POLYGON((%1 0,%1 1,%2 1,%2 0,%1 0))")
                                                     .arg(k)
                                                     .arg(k + 1)));
    squares.push_back(gis::Geometry::FromWkt("POLYGON((10 10,10 11,11 11,11 10,10 10))"));
    // The pointers are taken only when the vector is complete, since a push_back can move its
    // elements and leave earlier pointers dangling.
    for (const auto& g : squares) pointers.push_back(&g);
    // Progress follows the six polygons through cleaning, the neighbour search and the merging
    // of the two groups.
    std::vector<std::pair<int, int>> reports;
    const auto merged = GeometryTools::UnionNeighbours(
        pointers, [&](int done, int total) { reports.emplace_back(done, total); });
    // The five squares in a row, each of area 1, become one polygon of area 5. The square at 10,
    // 10 touches none of them and stays alone.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_DOUBLE_EQ(Area(*Ogr(merged[0])), 5);
    EXPECT_DOUBLE_EQ(Area(*Ogr(merged[1])), 1);
    // The total is three stages of six polygons. Steps 1 to 6 are the cleaning and 7 to 12 the
    // neighbour search. The merging reports once per group by the number of its polygons, so the
    // group of five moves it from 12 to 17 and the single one to 18.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 18}, {2, 18}, {3, 18}, {4, 18},
                                                         {5, 18}, {6, 18}, {7, 18}, {8, 18},
                                                         {9, 18}, {10, 18}, {11, 18}, {12, 18},
                                                         {17, 18}, {18, 18}}));
}

TEST_F(MapToolsTest, UnionOfALayerWithoutPolygonsIsRefused)
{
    AddPlots(28992, {{1, 1}, {2, 2}});
    Frame->actUnionShapes->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Error);
    EXPECT_EQ(Dialogs->Messages[0].Text, "The selected layer does not contain polygons");
    // A refusal leaves no empty result layer behind in the map.
    EXPECT_EQ(Vector("Union_Plot data"), nullptr);
}

TEST_F(MapToolsTest, EnvelopeAndUnionAreWrittenBesideTheSourceWithOneShpExtension)
{
    // The folder itself is named like a shapefile, so code that looks for ".shp" anywhere in the
    // path, not just at the end of the file name, would go wrong here.
    const QString folder = Tmp.MakeDir("data.shp");
    const QString roads = QDir(folder).filePath("roads.shp");
    // The first two polygons share the edge at x = 10 and the third lies apart, so the union has
    // two features.
    mapstest::WriteShapefile(roads, 28992, "polygon", {"NAME"},
                             {{"POLYGON((0 0,0 10,10 10,10 0,0 0))", {"a"}},
                              {"POLYGON((10 0,10 10,20 10,20 5,10 0))", {"b"}},
                              {"POLYGON((50 50,50 60,60 60,50 50))", {"c"}}});
    Frame->AddLayer(roads, false);
    ASSERT_NE(Vector("roads.shp"), nullptr);
    // The argument true makes the tool write its result as a file.
    Frame->CreateConvexHull(true);
    // The source is selected again, because the first tool added a layer and the union must not
    // start from that.
    Frame->GIS_ControlLegend->SetSelectedLayer(Vector("roads.shp"));
    Frame->CreateUnionShapes(true);

    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("Range_roads.shp")));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Range_roads.shp.shp")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("Union_roads.shp")));
    // The written files take the place of the results made in memory.
    EXPECT_EQ(Vector("Union_roads"), nullptr);
    gis::VectorLayer* range = Vector("Range_roads.shp");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->Path(), QDir(folder).filePath("Range_roads.shp"));
    ASSERT_EQ(range->ShapeCount(), 1);
    OGRGeometryCollection all;
    // The collection takes over the geometries, which is why the smart pointers release them.
    all.addGeometryDirectly(Ogr("POLYGON((0 0,0 10,10 10,10 0,0 0))").release());
    all.addGeometryDirectly(Ogr("POLYGON((10 0,10 10,20 10,20 5,10 0))").release());
    all.addGeometryDirectly(Ogr("POLYGON((50 50,50 60,60 60,50 50))").release());
    const std::unique_ptr<OGRGeometry> hull(all.ConvexHull());
    // The envelope spans all shapes of the layer together, so the reference is the hull of the
    // whole collection and not of each polygon.
    EXPECT_TRUE(Ogr(range->ShapeGeometry(0))->Equals(hull.get()));
    const FileFacts union_ = ReadFile(QDir(folder).filePath("Union_roads.shp"));
    EXPECT_EQ(union_.Features, 2);
    EXPECT_EQ(union_.Type, wkbPolygon);
    EXPECT_EQ(union_.Epsg, 28992);
}

TEST(GeometryToolsTest, ResultFilesChangeOnlyTheFileName)
{
    // The extension is added only when the name lacks it. The split path drops an extension in
    // capitals too, and the dots in folder names stay untouched.
    EXPECT_EQ(GeometryTools::ShapefilePath("/maps/a.shp", "Range_roads.shp"), "/maps/a.shp/Range_roads.shp");
    EXPECT_EQ(GeometryTools::ShapefilePath("/maps", "Union_roads"), "/maps/Union_roads.shp");
    EXPECT_EQ(GeometryTools::SplitPath("/maps/x.shp/roads.SHP"), "/maps/x.shp/roads_split.shp");
    EXPECT_EQ(GeometryTools::SplitPath("/maps/roads"), "/maps/roads_split.shp");
    // For a layer description the folder comes from its PATH entry. A file geodatabase is itself a
    // folder, so the result goes beside "veg.gdb" and not into it.
    EXPECT_EQ(GeometryTools::ResultFolder("[TatukGIS Layer]\r\nStorage=FileGDB\r\nPATH=/data/veg.gdb\r\n"
                                          "Dialect=FILEGDB\r\nLayer=vlakken\r\nn.ttkls"),
              "/data");
    EXPECT_EQ(GeometryTools::ResultFolder("/data/maps/roads.shp"), "/data/maps");
}

TEST(GeometryToolsTest, SplitCellsFollowTheCoordinateSystem)
{
    // The first argument is true for a system in degrees. Cells are 1 km in the Dutch grid, 50 km
    // in this other projected system and half a degree in degrees.
    EXPECT_EQ(GeometryTools::SplitCellSize(false, 28992), 1000);
    EXPECT_EQ(GeometryTools::SplitCellSize(false, 3035), 50000);
    EXPECT_EQ(GeometryTools::SplitCellSize(true, 4326), 0.5);
    // The grid starts at a multiple of the cell size at or below the minimum: -0.7 gives -1.0 and
    // 50.2 gives 50.0. From -1.0, five columns of 0.5 reach 1.5, past the maximum of 1.2; one row
    // reaches 50.5.
    const auto grid = GeometryTools::SplitCells({-0.7, 50.2, 1.2, 50.4}, 0.5);
    EXPECT_EQ(grid.X0, -1.0);
    EXPECT_EQ(grid.Y0, 50.0);
    EXPECT_EQ(grid.Columns, 5);
    EXPECT_EQ(grid.Rows, 1);
    EXPECT_EQ(GeometryTools::CellWkt(1000, 2000, 1000),
              "POLYGON((1000.00000 2000.00000,1000.00000 3000.00000,2000.00000 3000.00000,"
              "2000.00000 2000.00000,1000.00000 2000.00000))");
}

TEST(GeometryToolsTest, SplitGridsOfTooManyCellsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e12 columns of 1 km would not fit an int, and a NaN edge gives no count at all.
    const gis::Extent extents[] = {{0, 0, 1e15, 1}, {0, 0, 1e9, 1e9}, {0, 0, nan, 1}};
    for (const gis::Extent& e : extents) {
        try {
            GeometryTools::SplitCells(e, 1000);
            ADD_FAILURE() << "split " << e.XMax << " by " << e.YMax;
        } catch (const gis::Error& error) {
            EXPECT_STREQ(error.what(), "Split layer and shapes: the layer would be cut into "
                                       "more than 1000000 cells");
        }
    }
    // Exactly 1000 by 1000 cells is the limit itself and still accepted.
    const auto grid = GeometryTools::SplitCells({0, 0, 999999, 999999}, 1000);
    EXPECT_EQ(grid.Columns, 1000);
    EXPECT_EQ(grid.Rows, 1000);
}

TEST_F(MapToolsTest, SplitsIntoTooManyCellsAreRefusedAndKeepTheShapefile)
{
    // The two layers exceed the limit in different ways. In the first the grid is too large: 1e13
    // m in cells of 1 km. In the second the grid just fits, but the two parcels together would be
    // cut into two million pieces, so the cells are counted per shape.
    const struct {
        QString Name;
        std::vector<mapstest::TestFeature> Features;
    } layers[] = {
        // Two small parcels 1e13 m apart: a grid of 1e10 columns.
        {"far", {{"POLYGON((0 0,0 10,10 10,10 0,0 0))", {"near"}},
                 {"POLYGON((1e13 0,1e13 10,1.00000000001e13 10,1.00000000001e13 0,1e13 0))",
                  {"far"}}}},
        // A grid of a million cells that each of two parcels covers whole.
        {"twice", {{"POLYGON((0 0,0 999999,999999 999999,999999 0,0 0))", {"one"}},
                   {"POLYGON((0 0,0 999999,999999 999999,999999 0,0 0))", {"two"}}}},
    };
    for (const auto& layer : layers) {
        SCOPED_TRACE(layer.Name.toStdString());
        mapstest::WriteShapefile(Tmp.File(layer.Name + ".shp"), 28992, "polygon", {"NAME"},
                                 layer.Features);
        Frame->AddLayer(Tmp.File(layer.Name + ".shp"), false);
        Dialogs->Messages.clear();
        Frame->actSplitLayerAndShapes->trigger();
        EXPECT_EQ(Dialogs->Texts(),
                  QStringList{"Split layer and shapes: the layer would be cut into more than "
                              "1000000 cells"});
        // The refusal comes before anything is replaced: the source with both its shapes is still
        // in the map, and there is neither a new layer nor a new file.
        ASSERT_NE(Vector(layer.Name + ".shp"), nullptr);
        EXPECT_EQ(Vector(layer.Name + ".shp")->ShapeCount(), 2);
        EXPECT_EQ(Vector(layer.Name + "_split.shp"), nullptr);
        EXPECT_FALSE(QFile::exists(Tmp.File(layer.Name + "_split.shp")));
        // Removed so that the next round starts with only its own layer.
        Frame->RemoveLayer(layer.Name + ".shp");
    }
}

TEST_F(MapToolsTest, SplitCutsShapesAlongTheGridAndReplacesTheShapefile)
{
    const QString roads = Tmp.File("parcels.shp");
    // The parcel runs from 100 to 2500 across the cells from 0, 1000 and 2000 and stays within one
    // row. The pieces are 900, 1000 and 500 wide and 800 high.
    mapstest::WriteShapefile(roads, 28992, "polygon", {"NAME"},
                             {{"POLYGON((100 100,100 900,2500 900,2500 100,100 100))", {"long"}}});
    Frame->AddLayer(roads, false);
    Frame->actSplitLayerAndShapes->trigger();
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    // For a layer that comes from a shapefile the split layer takes its place in the map.
    EXPECT_EQ(Vector("parcels.shp"), nullptr);
    gis::VectorLayer* split = Vector("parcels_split.shp");
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->ShapeCount(), 3);
    const double areas[] = {900 * 800, 1000 * 800, 500 * 800};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Area(*Ogr(split->ShapeGeometry(i))), areas[i], 1e-6);
        // Each piece carries the attributes of the shape it was cut from.
        EXPECT_EQ(split->Value(i, "NAME").toString(), "long");
    }
    const FileFacts facts = ReadFile(Tmp.File("parcels_split.shp"));
    EXPECT_EQ(facts.Features, 3);
    EXPECT_EQ(facts.Epsg, 28992);
}

TEST_F(MapToolsTest, SplitInDegreesUsesHalfDegreeCellsAndStaysInMemoryBesidePlots)
{
    AddPlots(4326, {{5, 52}});
    // The plots are already there, so the map keeps their system. Without a path the layer has no
    // file beside which a result could be written.
    AddPolygons("area", 4326, {"POLYGON((4.2 51.8,4.2 52.2,5.2 52.2,5.2 51.8,4.2 51.8))"});
    Frame->actSplitLayerAndShapes->trigger();
    gis::VectorLayer* split = Vector("area_split");
    ASSERT_NE(split, nullptr);
    // Columns from 4.0, 4.5 and 5.0 by rows from 51.5 and 52.0.
    EXPECT_EQ(split->ShapeCount(), 6);
    // A source made in memory is kept next to its split, unlike a shapefile layer.
    EXPECT_NE(Vector("area"), nullptr);
}

// A square of 50 by 50 cells of 1 km in the Dutch grid.
const char* const SplitSquare = "POLYGON((100 100,100 49900,49900 49900,49900 100,100 100))";

// Stop, pressed at the first progress report, ends the split with the map as it was: a
// shapefile is not replaced, no layer or file is added and nothing is said. A split after it
// runs whole.
TEST_F(MapToolsTest, SplitStoppedAtTheFirstReportLeavesTheMapAsItWas)
{
    mapstest::WriteShapefile(Tmp.File("parcel.shp"), 28992, "polygon", {"NAME"},
                             {{SplitSquare, {"big"}}});
    // The names in map order, so that a layer added, removed or moved shows as a difference.
    const auto layerNames = [this] {
        QStringList names;
        for (int i = 0; i < Map().LayerCount(); ++i) names << Map().LayerAt(i)->Name();
        return names.join(", ").toStdString();
    };
    // Both kinds of source are tried, because a finished split replaces a shapefile layer but
    // keeps one made in memory.
    for (const QString source : {"parcel.shp", "area"}) {
        SCOPED_TRACE(source.toStdString());
        Frame->RemoveAllLayers();
        if (source == "area")
            AddPolygons(source, 28992, {SplitSquare});
        else
            Frame->AddLayer(Tmp.File(source), false);
        ASSERT_NE(Vector(source), nullptr);
        const std::string before = layerNames();
        // The geometry is kept as text to show that the stopped split changed nothing in the
        // source itself.
        const QString wkt = Vector(source)->ShapeGeometry(0).ToWkt();
        // One percent, then the bar cleared.
        EXPECT_EQ(RunWatched(Frame->actSplitLayerAndShapes, true), (std::vector<int>{1, 0}));
        EXPECT_EQ(layerNames(), before);
        ASSERT_NE(Vector(source), nullptr);
        EXPECT_EQ(Frame->GIS_ControlLegend->SelectedLayer(), Vector(source));
        ASSERT_EQ(Vector(source)->ShapeCount(), 1);
        EXPECT_EQ(Vector(source)->ShapeGeometry(0).ToWkt(), wkt);
        EXPECT_FALSE(QFile::exists(Tmp.File("parcel_split.shp")));
        EXPECT_TRUE(Dialogs->Texts().isEmpty());
    }
    // The loop ended with "area" in the map and still selected, so the same command now runs on it
    // without Stop. The square touches 50 by 50 cells, which gives the 2500 pieces.
    Frame->actSplitLayerAndShapes->trigger();
    ASSERT_NE(Vector("area_split"), nullptr);
    EXPECT_EQ(Vector("area_split")->ShapeCount(), 2500);
}

// While a tool runs, the user's clicks, keys and drops reach its Stop button and the dialogs it
// shows only: a click in another window (which could open another database and close this one)
// is refused, a real click on Stop ends the tool, and once the tool is over the other window
// takes clicks again.
TEST_F(MapToolsTest, WhileAToolRunsTheUserReachesOnlyItsStopButton)
{
    AddPolygons("area", 28992, {SplitSquare});
    testsupport::OtherWindow other;
    std::vector<int> reports;
    const auto connection =
        QObject::connect(Frame->Progress, &QProgressBar::valueChanged, [&](int value) {
            // The attempts are made within the first report, the one moment at which the test's
            // own code runs while the tool is at work.
            if (reports.empty()) {
                other.Click();
                other.Key(Qt::Key_Space);
                EXPECT_EQ(other.Presses(), 0);
                // A question the tool asks can be answered (or is rejected after 2 s).
                QDialog question;
                auto* ok = new QPushButton("OK", &question);
                QObject::connect(ok, &QPushButton::clicked, &question, &QDialog::accept);
                // exec() blocks, so the click is scheduled beforehand and runs in the event loop
                // of the dialog. With the button as context, the timer does nothing once the
                // button is gone.
                QTimer::singleShot(100, ok, [&] { testsupport::UserClick(ok); });
                // If the click on OK were refused, exec() would never return. The reject ends it,
                // and the comparison with Accepted then fails.
                QTimer::singleShot(2000, &question, &QDialog::reject);
                EXPECT_EQ(question.exec(), QDialog::Accepted);
                // This goes the way of the user's mouse. A call of click() would press the button
                // directly and not show that input reaches it.
                testsupport::UserClick(Frame->btnStop);
            }
            reports.push_back(value);
        });
    Frame->actSplitLayerAndShapes->trigger();
    QObject::disconnect(connection);
    // The click on Stop took effect at the first report: one percent, then the cleared bar.
    EXPECT_EQ(reports, (std::vector<int>{1, 0}));
    EXPECT_EQ(Vector("area_split"), nullptr);
    // The same click as before now arrives, so the block was lifted with the end of the tool.
    other.Click();
    EXPECT_EQ(other.Presses(), 1);
}

// The progress bar follows the cells cut, one report for each percent of them up to the end,
// and is cleared after it.
TEST_F(MapToolsTest, SplitReportsEachPercentOfTheCellsUpToTheEnd)
{
    AddPolygons("area", 28992, {SplitSquare});
    std::vector<int> reports;
    QObject::connect(Frame->Progress, &QProgressBar::valueChanged,
                     [&](int value) { reports.push_back(value); });
    Frame->actSplitLayerAndShapes->trigger();
    std::vector<int> expected;
    // With 2500 cells a percent is 25 of them, so no percent is skipped and none comes twice.
    for (int percent = 1; percent <= 100; ++percent) expected.push_back(percent);
    expected.push_back(0);
    EXPECT_EQ(reports, expected);
    ASSERT_NE(Vector("area_split"), nullptr);
    EXPECT_EQ(Vector("area_split")->ShapeCount(), 2500);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

TEST_F(MapToolsTest, CleanDistributionRemovesPlotsOutsideTheAreas)
{
    // The plots with id 1 and 3 lie in the first and the second square; the other two lie in
    // neither. A check against just the first area would lose id 3.
    gis::VectorLayer* plots = AddPlots(28992, {{5, 5}, {50, 50}, {15, 5}, {200, 200}});
    AddPolygons("country", 28992,
                {"POLYGON((0 0,0 10,10 10,10 0,0 0))", "POLYGON((10 0,10 10,20 10,20 0,10 0))"});
    ASSERT_TRUE(Frame->actCleanDistribution->isEnabled());
    // The areas are the selected layer, because they were added last; the tool finds the plots by
    // itself.
    Frame->actCleanDistribution->trigger();
    // The plots are removed from the layer that is in the map, so the pointer from AddPlots still
    // serves.
    ASSERT_EQ(plots->ShapeCount(), 2);
    EXPECT_EQ(plots->Value(0, PlotDataLayer::IdField).toInt(), 1);
    EXPECT_EQ(plots->Value(1, PlotDataLayer::IdField).toInt(), 3);
}

// ---------------------------------------------------------------------------------------------
// Long tools stopped

namespace {

// The map's layers top to bottom with their shape counts (and "off" when hidden), the layer
// selected in the legend and the files of the folder, in one line.
std::string MapAndFolderOf(const TframeMap& frame, const QString& folder)
{
    QStringList parts;
    for (int i = 0; i < frame.GIS->LayerCount(); ++i) {
        const gis::Layer* layer = frame.GIS->LayerAt(i);
        // A layer without shapes of its own gets -1, so that it cannot be mistaken for an empty
        // vector layer.
        const auto* vector = dynamic_cast<const gis::VectorLayer*>(layer);
        parts << QStringLiteral("%1: %2%3")
                     .arg(layer->Name())
                     .arg(vector ? vector->ShapeCount() : -1)
                     .arg(layer->Active() ? "" : " off");
    }
    const gis::Layer* selected = frame.GIS_ControlLegend->SelectedLayer();
    parts << QStringLiteral("selected %1").arg(selected ? selected->Name() : QString());
    // Sorted by name, so the text does not depend on the order of the file system. Only names are
    // compared, not what is in the files.
    parts << QDir(folder).entryList(QDir::Files, QDir::Name).join(QLatin1Char(' '));
    return parts.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace

// Each tool that handles events while it works, stopped at its first progress report, leaves
// the map and the folder as they were: no layer is added, removed or replaced (an earlier
// result of the same name stays), no file is written and nothing is said. While it runs, Stop
// is shown and the tool bar and the legend are disabled; after it they are enabled again. A
// run to the end afterwards does change the map.
TEST_F(MapToolsTest, LongToolsStoppedAtTheFirstReportLeaveTheMapAndTheFolderAsTheyWere)
{
    const char* const square =
        "POLYGON((100000 400000,100000 410000,110000 410000,110000 400000,100000 400000))";
    // Most sources have a second shape or point far from the first, so that the work has more than
    // one step and the first report stays below 100 percent.
    const char* const farSquare =
        "POLYGON((180000 440000,180000 450000,190000 450000,190000 440000,180000 440000))";
    const struct {
        const char* Tool;
        // A pointer to a member, because the table is about the kind of action; the action itself
        // is taken from the frame in the loop.
        QAction* TframeMap::*Action;
        const char* Input;  // the answer to the tool's question, if it asks one
        bool MappingProject;
        std::function<void()> Setup;  // the map, with the tool's source selected
    } tools[] = {
        {"hexagons", &TframeMap::actHexagonals, "20", false,
         [&] {
             // A layer with the name of the coming result. It is added before the plots, so that
             // the plots are the selected source and the tool would have something to replace.
             AddPolygons("Plot data (r = 20km)", 28992, {square});
             AddPlots(28992, {{105000, 405000}, {185000, 445000}});
         }},
        {"buffer", &TframeMap::actBufferShapes, "250", false,
         [&] {
             AddPolygons("Buffer_fields.shp", 28992, {square});
             AddPolygons("fields.shp", 28992, {square, farSquare});
         }},
        {"union", &TframeMap::actUnionShapes, nullptr, true,
         [&] {
             mapstest::WriteShapefile(Tmp.File("roads.shp"), 28992, "polygon", {"NAME"},
                                      {{square, {"a"}}, {farSquare, {"b"}}});
             // A layer with a file, so that in a mapping project the union would be written beside
             // it. Stop has to prevent that file as well.
             Frame->AddLayer(Tmp.File("roads.shp"), false);
         }},
        {"split", &TframeMap::actSplitLayerAndShapes, nullptr, false,
         [&] {
             // Two cells of 1 km.
             mapstest::WriteShapefile(
                 Tmp.File("parcels.shp"), 28992, "polygon", {"NAME"},
                 {{"POLYGON((100 100,100 900,1900 900,1900 100,100 100))", {"long"}}});
             Frame->AddLayer(Tmp.File("parcels.shp"), false);
         }},
        {"clean distribution", &TframeMap::actCleanDistribution, nullptr, false,
         [&] {
             // The second plot lies outside the area and gives the full run something to remove;
             // the other two lie inside.
             AddPlots(28992, {{5, 5}, {500, 500}, {15, 5}});
             AddPolygons("country", 28992, {"POLYGON((0 0,0 10,20 10,20 0,0 0))"});
         }},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.Tool);
        Frame->RemoveAllLayers();
        tool.Setup();
        Frame->SetMappingProject(tool.MappingProject);
        Dialogs->Messages.clear();
        QAction* action = Frame.get()->*tool.Action;
        ASSERT_TRUE(action->isEnabled());
        // Taken after the setup and the change of mode, just before the run, so that only what the
        // tool does can make a difference.
        const std::string before = MapAndFolderOf(*Frame, Tmp.Path());
        if (tool.Input) Dialogs->Inputs.enqueue(tool.Input);
        const std::vector<int> reports = RunWatched(action, true);
        // One report, then the bar cleared.
        ASSERT_FALSE(reports.empty());
        EXPECT_GT(reports.front(), 0);
        EXPECT_LT(reports.front(), 100);
        // The bar shows the one report and is then cleared; a second number would mean that the
        // tool worked on after Stop.
        EXPECT_EQ(reports, (std::vector<int>{reports.front(), 0}));
        EXPECT_EQ(MapAndFolderOf(*Frame, Tmp.Path()), before);
        EXPECT_TRUE(Dialogs->Texts().isEmpty());

        // A result written in a mapping project would be registered through a window.
        Frame->SetMappingProject(false);
        // The stopped run used up the queued answer, so the full run needs its own.
        if (tool.Input) Dialogs->Inputs.enqueue(tool.Input);
        action->trigger();
        // This gives the comparison above its worth: on the same map the tool does change
        // something when it is not stopped.
        EXPECT_NE(MapAndFolderOf(*Frame, Tmp.Path()), before);
        EXPECT_TRUE(Dialogs->Texts().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// Export

TEST_F(MapToolsTest, ExportedLayersAreReadBackByOgr)
{
    AddPlots(28992, {{155000, 463000}, {156000, 464000}, {157000, 465000}});
    // File is the name typed in the dialog and Written the file that must appear; a name without
    // an extension is written as a shapefile.
    struct Case {
        const char* File;
        const char* Written;
        int Features;
        OGRwkbGeometryType Type;
        int Epsg;
        QStringList SideFiles;
    };
    // KML and GPX hold longitude and latitude by definition, so the Dutch coordinates have to be
    // converted and EPSG 4326 is read back. Shapefile and GML keep the system of the layer.
    const Case cases[] = {
        {"plots.shp", "plots.shp", 3, wkbPoint, 28992, {"plots.shx", "plots.dbf", "plots.prj"}},
        {"plots.kml", "plots.kml", 3, wkbPoint, 4326, {}},
        {"plots", "plots.shp", 3, wkbPoint, 28992, {}},
        {"plots.gml", "plots.gml", 3, wkbPoint, 28992, {}},
        {"plots.gpx", "plots.gpx", 3, wkbPoint, 4326, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        Dialogs->Messages.clear();
        Dialogs->FileNames.enqueue(Tmp.File(c.File));
        Frame->actSaveLayer->trigger();
        EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
        const FileFacts facts = ReadFile(Tmp.File(c.Written));
        EXPECT_EQ(facts.Features, c.Features);
        EXPECT_EQ(facts.Type, c.Type);
        EXPECT_EQ(facts.Epsg, c.Epsg);
        for (const QString& side : c.SideFiles) EXPECT_TRUE(QFile::exists(Tmp.File(side))) << side.toStdString();
    }
    // The list covers all five exports: only the KML file is opened after it is written.
    EXPECT_EQ(Dialogs->OpenedDocuments, QStringList{Tmp.File("plots.kml")});
    EXPECT_TRUE(ReadFile(Tmp.File("plots.shp")).Fields.contains("plotobsid"));
}

// A picture of the map follows its layers in the progress bar; Stop, clicked at the first
// layer, ends it before the file is written, with the tool bar and legend disabled meanwhile.
TEST_F(MapToolsTest, APictureExportStoppedAtTheFirstLayerWritesNothing)
{
    AddPolygons("parcels", 28992, {"POLYGON((0 0,0 1000,1000 1000,1000 0,0 0))"});
    AddPlots(28992, {{500, 500}});
    Frame->GIS_ControlLegend->SetSelectedLayer(Vector("parcels"));
    // The stopped run comes first, while there is no picture yet. After a whole run the file would
    // exist, and an existing picture is refused.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        Dialogs->FileNames.enqueue(Tmp.File("parcels.png"));
        // Two layers are drawn, so each counts for 50 percent. Stopped at the first, the run shows
        // 50 and then the cleared bar.
        EXPECT_EQ(RunWatched(Frame->actSaveLayer, stop),
                  stop ? std::vector<int>({50, 0}) : std::vector<int>({50, 100, 0}));
        EXPECT_EQ(QFile::exists(Tmp.File("parcels.png")), !stop);
        EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    }
    EXPECT_FALSE(QImage(Tmp.File("parcels.png")).isNull());
}

TEST_F(MapToolsTest, ExportReplacesAnOldFileOnlyWhenTheNewOneIsWritten)
{
    AddPolygons("parcels", 28992, {"POLYGON((0 0,0 1,1 1,1 0,0 0))"});
    // The old content serves as a mark: it must still be there after the failed export. An export
    // that empties the file before it looks at the layer would lose it.
    Tmp.WriteFile("parcels.gpx", "old");
    Dialogs->FileNames.enqueue(Tmp.File("parcels.gpx"));
    Frame->actSaveLayer->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Unable to create GPX file\nA GPX file holds points "
                                            "only; the layer has none"});
    EXPECT_EQ(Tmp.ReadFile("parcels.gpx"), QByteArray("old"));

    Dialogs->Messages.clear();
    Dialogs->FileNames.enqueue(Tmp.File("parcels.shp"));
    // The old file is no real shapefile, so reading a polygon afterwards shows that it was
    // replaced as a whole.
    Tmp.WriteFile("parcels.shp", "old");
    Frame->actSaveLayer->trigger();
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    const FileFacts facts = ReadFile(Tmp.File("parcels.shp"));
    EXPECT_EQ(facts.Features, 1);
    EXPECT_EQ(facts.Type, wkbPolygon);
}

TEST_F(MapToolsTest, RastersExportOnlyAsPicturesOfTheirExtent)
{
    const QString tif = Tmp.File("grid.tif");
    // The grid has 40 by 20 cells, so its extent is twice as wide as high, and the picture of 4096
    // by 2048 below keeps that ratio.
    mapstest::WriteGeoTiff(tif, 28992, 40, 20, 100000, 500000, 100, {});
    Frame->AddLayer(tif, false);
    Frame->GIS_ControlLegend->SetSelectedLayer(Map().Get("grid.tif"));
    Dialogs->FileNames.enqueue(Tmp.File("grid.shp"));
    Frame->actSaveLayer->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Error);
    EXPECT_EQ(Dialogs->Messages[0].Text, "The map layer to export must be a vector map");
    EXPECT_FALSE(QFile::exists(Tmp.File("grid.shp")));

    Dialogs->Messages.clear();
    // The same layer is accepted when the name asks for a picture.
    Dialogs->FileNames.enqueue(Tmp.File("picture.png"));
    Frame->actSaveLayer->trigger();
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    const mapstest::RasterFacts facts = mapstest::ReadRaster(Tmp.File("picture.png"));
    EXPECT_EQ(facts.Width, 4096);
    EXPECT_EQ(facts.Height, 2048);

    // A picture that exists is not replaced, unlike the shapefile in the test before.
    Dialogs->FileNames.enqueue(Tmp.File("picture.png"));
    Frame->actSaveLayer->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"File already exists"});
}

TEST_F(MapToolsTest, ExportWithoutASelectedLayerSaysSo)
{
    AddPlots(28992, {{1, 1}});
    // AddPlots has selected its layer, so the selection is cleared to reach the message. No file
    // name is queued, as the check comes before the file dialog.
    Frame->GIS_ControlLegend->SetSelectedLayer(nullptr);
    Frame->actSaveLayer->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Select a layer in the legend to be exported"});
}

// ---------------------------------------------------------------------------------------------
// Attribute table

TEST_F(MapToolsTest, AttributeTableShowsTheRecordsAndZoomsToTheChosenShape)
{
    AddPolygons("parcels", 28992,
                {"POLYGON((0 0,0 10,10 10,10 0,0 0))", "POLYGON((1000 1000,1000 1200,1200 1200,1200 1000,1000 1000))"});
    gis::VectorLayer* parcels = Vector("parcels");
    ASSERT_TRUE(Frame->actAttributes->isEnabled());
    Frame->actAttributes->trigger();
    auto* form = Frame->findChild<TformMapData*>("formMapData");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Attribute data 'parcels'");
    EXPECT_EQ(form->lblNrOfRecords->text(), "Nr. of records: 2");
    EXPECT_EQ(form->DBGrid->rowCount(), 2);
    EXPECT_EQ(form->DBGrid->horizontalHeaderItem(0)->text(), "NAME");
    EXPECT_EQ(form->DBGrid->item(1, 0)->text(), "shape");

    // The row of the table is the index of the shape, so row 1 stands for the large square. Search
    // is enabled once a row is current.
    form->DBGrid->setCurrentCell(1, 0);
    ASSERT_TRUE(form->btnSearch->isEnabled());
    QTest::mouseClick(form->btnSearch, Qt::LeftButton);
    EXPECT_FALSE(parcels->IsSelected(0));
    EXPECT_TRUE(parcels->IsSelected(1));
    // The square runs from 1000 to 1200, so the view is centred on 1100 in both directions. It is
    // at least 1.9 times as wide as the shape, which leaves room around it.
    const gis::Extent visible = Map().VisibleExtent();
    EXPECT_NEAR((visible.XMin + visible.XMax) / 2, 1100, 1e-6);
    EXPECT_NEAR((visible.YMin + visible.YMax) / 2, 1100, 1e-6);
    EXPECT_GT(visible.XMax - visible.XMin, 200 * 1.9);

    // A second call shows the open window with the layer it was opened for.
    AddPolygons("empty", 28992, {});
    // The new layer is selected now, but the command brings back the open window, which still
    // shows the parcels.
    Frame->actAttributes->trigger();
    EXPECT_EQ(Frame->findChildren<TformMapData*>().size(), 1);
    EXPECT_EQ(form->Layer(), parcels);
    form->close();
    // Objects marked for later deletion go only when an event loop handles that event. None runs
    // here, so the event is sent by hand before the window is looked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frame->findChild<TformMapData*>("formMapData"), nullptr);
}

TEST_F(MapToolsTest, AttributeTableOfAnEmptyLayer)
{
    AddPolygons("empty", 28992, {});
    Frame->actAttributes->trigger();
    auto* form = Frame->findChild<TformMapData*>("formMapData");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->lblNrOfRecords->text(), "Nr. of records: 0");
    // There is no row to choose and so no shape to zoom to.
    EXPECT_FALSE(form->btnSearch->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Plot-count map of countries

TEST(CountryMapTest, EveryCountFallsInAClassLimitsIncluded)
{
    struct Case {
        double Count;
        const char* Legend;
    };
    // The upper limit belongs to the class: 100 is still in the first and 101 in the second. A
    // count of 0 lies below every class and gives -1, which the null legend stands for.
    const Case cases[] = {{0, nullptr},
                          {1, "0 < count <= 100"},
                          {100, "0 < count <= 100"},
                          {101, "100 < count <= 1000"},
                          {1000, "100 < count <= 1000"},
                          {10000, "1000 < count <= 10000"},
                          {100000, "10000 < count <= 100000"},
                          {100001, "count > 100000"}};
    const auto& classes = CountryMap::CountClasses();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        const int k = CountryMap::ClassOf(classes, c.Count);
        if (!c.Legend) {
            EXPECT_EQ(k, -1);
            continue;
        }
        ASSERT_GE(k, 0);
        EXPECT_EQ(classes[std::size_t(k)].Legend, QString::fromLatin1(c.Legend));
    }
    // 1000 plots on 41543 square kilometres are 1000 / 41543 * 100 = 2.41 per 100 square
    // kilometres.
    TCountry country{"NL", "Netherlands", 1000, 41543};
    EXPECT_EQ(QString::number(CountryMap::Density(country), 'f', 2), "2.41");
    // The two sets of density classes differ in their limits and in which limit they include, so
    // the same 2.41 falls into "0.5 <= density < 5" in one and "1 < density <= 10" in the other.
    const auto& other = CountryMap::DensityClasses(false);
    const auto& splot = CountryMap::DensityClasses(true);
    EXPECT_EQ(other[std::size_t(CountryMap::ClassOf(other, CountryMap::Density(country)))].Legend,
              "0.5 <= density < 5");
    EXPECT_EQ(splot[std::size_t(CountryMap::ClassOf(splot, CountryMap::Density(country)))].Legend,
              "1 < density <= 10");
    EXPECT_EQ(CountryMap::ClassOf(other, 0.05), 1);
    EXPECT_EQ(CountryMap::ClassOf(splot, 0.01), 0);
}

TEST(CountryMapTest, AreasAreOnTheEllipsoidWhateverTheSystem)
{
    // The same square in degrees and in the European equal-area system; the reference area
    // comes from OGR in an equal-area system of the whole world.
    const char* wkt = "POLYGON((5 50,6 50,6 51,5 51,5 50),(5.2 50.2,5.4 50.2,5.4 50.4,5.2 50.4,5.2 50.2))";
    // The square has a hole, so the area of the hole has to be taken off in both calculations.
    const auto square = Ogr(wkt);
    OGRSpatialReference wgs84, world;
    wgs84.importFromEPSG(4326);
    // EPSG defines 4326 with latitude first, while the text gives longitude first. Without this
    // strategy the transformation would swap the two.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    world.importFromEPSG(6933);
    world.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // transformTo changes the geometry in place, so each system gets its own clone of the square.
    const std::unique_ptr<OGRGeometry> equalArea(square->clone());
    equalArea->assignSpatialReference(&wgs84);
    ASSERT_EQ(equalArea->transformTo(&world), OGRERR_NONE);
    const double expected = Area(*equalArea);
    EXPECT_NEAR(CountryMap::GeodesicArea(gis::Geometry::FromWkt(wkt), 4326), expected, expected * 1e-4);

    OGRSpatialReference laea;
    laea.importFromEPSG(3035);
    laea.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRGeometry> projected(square->clone());
    projected->assignSpatialReference(&wgs84);
    ASSERT_EQ(projected->transformTo(&laea), OGRERR_NONE);
    char* projectedWkt = nullptr;
    projected->exportToWkt(&projectedWkt);
    // The tolerance is ten times wider than in degrees. Only the corners are transformed, and a
    // straight edge between them in this projection does not follow the parallel that the edge
    // stands for in degrees.
    EXPECT_NEAR(CountryMap::GeodesicArea(gis::Geometry::FromWkt(projectedWkt), 3035), expected,
                expected * 1e-3);
    // exportToWkt allocates the text with GDAL's allocator, so GDAL has to release it.
    CPLFree(projectedWkt);
}

TEST_F(MapToolsTest, CountryMapColoursCountsAndDensitiesPerCountry)
{
    const QString maps = Fx.Main.GetFolder(ftMaps);
    // The file can be written only when the folder exists; ShowMetadataMap then finds the map of
    // countries there.
    QDir().mkpath(maps);
    // The Netherlands in two parts, Belgium, and a country the database does not know.
    mapstest::WriteShapefile(QDir(maps).filePath("countries.shp"), 4326, "polygon", {"CODE"},
                             {{"POLYGON((4 51,6 51,6 53,4 53,4 51))", {"NL"}},
                              {"POLYGON((6.5 53,7 53,7 53.5,6.5 53.5,6.5 53))", {"NL"}},
                              {"POLYGON((3 50,5 50,5 51,3 51,3 50))", {"BE"}},
                              {"POLYGON((10 50,11 50,11 51,10 51,10 50))", {"DE"}}});
    // The areas start at 0 and are filled in from the shapes. France has plots but no shape, and
    // the shape with code "DE" has no country in the list, so both kinds of mismatch occur.
    TOwnedList<TCountry> countries;
    countries.push_back(std::make_unique<TCountry>(TCountry{"NL", "Netherlands", 1000, 0}));
    countries.push_back(std::make_unique<TCountry>(TCountry{"BE", "Belgium", 50, 0}));
    countries.push_back(std::make_unique<TCountry>(TCountry{"FR", "France", 7, 0}));
    Frame->ShowMetadataMap(countries, false);
    gis::VectorLayer* map = Vector("Total # of plot obs/country");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->ShapeCount(), 4);
    // The area of a country is the sum of its parts, converted from square metres to square
    // kilometres. Both parts therefore show the same count and the same density, worked out from
    // the whole.
    const double nl = CountryMap::GeodesicArea(map->ShapeGeometry(0), 4326) +
                      CountryMap::GeodesicArea(map->ShapeGeometry(1), 4326);
    EXPECT_NEAR(countries[0]->Area, nl / 1e6, 1e-6);
    EXPECT_EQ(countries[2]->Area, 0);
    EXPECT_EQ(map->Value(0, "count").toInt(), 1000);
    EXPECT_EQ(map->Value(1, "count").toInt(), 1000);
    EXPECT_DOUBLE_EQ(map->Value(1, "density").toDouble(), map->Value(0, "density").toDouble());
    // A country that is not in the list has no count at all, which is not the same as a count of
    // 0.
    EXPECT_TRUE(map->Value(3, "count").isNull());
    QStringList legends;
    // Section 0 takes the shapes that fall in no class, such as the unknown country, so the
    // legends of the classes start at 1.
    for (std::size_t s = 1; s < map->Sections().size(); ++s) legends << map->Sections()[s].Legend;
    EXPECT_EQ(legends, (QStringList{"0 < count <= 100", "100 < count <= 1000", "1000 < count <= 10000",
                                    "10000 < count <= 100000", "count > 100000"}));
    EXPECT_EQ(map->Sections()[std::size_t(map->SectionOf(0))].Legend, "100 < count <= 1000");
    EXPECT_EQ(map->Sections()[std::size_t(map->SectionOf(2))].Legend, "0 < count <= 100");
    EXPECT_EQ(map->SectionOf(3), 0);

    Frame->ShowMetadataMap(countries, true);
    // The map of densities takes the place of the map of counts instead of lying on top of it.
    EXPECT_EQ(Vector("Total # of plot obs/country"), nullptr);
    gis::VectorLayer* density = Vector(QStringLiteral("# of plot obs/100 km\u00b2"));
    ASSERT_NE(density, nullptr);
    // The class is looked up again from the density stored with the shape, so the colour drawn is
    // checked against the value and not against a fixed number.
    EXPECT_EQ(density->Sections()[std::size_t(density->SectionOf(2))].Style.AreaColor,
              CountryMap::DensityClasses(false)[std::size_t(CountryMap::ClassOf(
                  CountryMap::DensityClasses(false), density->Value(2, "density").toDouble()))].Colour);
}

// ---------------------------------------------------------------------------------------------
// Canvas speed: the index of shapes and the moved picture of a pan

namespace {

// A layer that counts how often it is drawn.
class CountingLayer : public gis::Layer {
public:
    CountingLayer() : gis::Layer("counting") {}
    gis::LayerKind Kind() const override { return gis::LayerKind::Raster; }
    // The extent equals the rectangle that Draw fills, so the edge of the red area can be found
    // from map coordinates.
    gis::Extent Extent() override { return {0, 0, 1000, 1000}; }
    void Draw(QPainter& painter, const gis::MapView& view) override
    {
        ++Draws;
        // On the map y grows upwards and on the screen downwards, so the top left corner of the
        // rectangle is the map point 0, 1000.
        painter.fillRect(QRectF(view.ToScreen({0, 1000}), view.ToScreen({1000, 0})), Qt::red);
    }
    int Draws = 0;
};

}  // namespace

TEST(MapIndexTest, SearchesThroughTheIndexFindWhatAFullScanFinds)
{
    gis::VectorLayer layer("mixed");
    layer.SetEpsg(28992);
    // A fixed seed gives the same points at each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 100000);
    for (int i = 0; i < 3000; ++i)
        layer.AddShape(gis::Geometry::MakePoint({coordinate(random), coordinate(random)}));
    // A long line crosses many cells; a small square sits in one.
    layer.AddShape(gis::Geometry::FromWkt("LINESTRING(0 0,100000 100000)"));
    layer.AddShape(gis::Geometry::FromWkt("POLYGON((500 500,500 600,600 600,600 500,500 500))"));
    // The searches cover the whole area, a flat strip, a piece of the line far from its ends, the
    // inside of the small square and a place without shapes. The second last finds the polygon
    // though none of its corners lies in the extent.
    const gis::Extent extents[] = {{0, 0, 100000, 100000}, {10000, 20000, 15000, 21000},
                                   {49000, 49000, 51000, 51000}, {550, 550, 560, 560},
                                   {-10, -10, -1, -1}};
    for (const gis::Extent& e : extents) {
        // The full scan lists the shapes by rising index, so the search has to return them in that
        // order too.
        std::vector<int> expected;
        for (int i = 0; i < layer.ShapeCount(); ++i)
            if (layer.ShapeGeometry(i).Intersects(e)) expected.push_back(i);
        EXPECT_EQ(layer.ShapesInExtent(e, 28992), expected);
        // The same in another system, through the shapes moved there.
        std::vector<int> moved;
        for (int i = 0; i < layer.ShapeCount(); ++i) {
            // A shape that cannot be brought into the other system gives null and is left out.
            // This search runs between those in 28992, so changing the system back and forth must
            // not leave an index of the wrong one in use.
            const gis::Geometry* g = layer.ShapeIn(i, 4326);
            if (g && g->Intersects({3.3, 47.9, 3.4, 48.0})) moved.push_back(i);
        }
        EXPECT_EQ(layer.ShapesInExtent({3.3, 47.9, 3.4, 48.0}, 4326), moved);
    }
    // Inside the square, 14 units off the line.
    EXPECT_EQ(layer.FindNearest({560, 540}, 10, 28992), layer.ShapeCount() - 1);
    // Removes the square and the first point. Every later shape moves down by one, so the line
    // goes from index 3000 to 2999, and an index kept from before the deletion would give wrong
    // answers.
    layer.DeleteShapes({layer.ShapeCount() - 1, 0});
    EXPECT_EQ(layer.ShapeCount(), 3000);
    EXPECT_EQ(layer.FindNearest({560, 540}, 10, 28992), -1);
    EXPECT_EQ(layer.FindNearest({560, 540}, 15, 28992), 2999);
}

TEST_F(MapToolsTest, APanMovesThePictureAndDrawsTheLayersOnceWhenTheDragEnds)
{
    auto* layer = static_cast<CountingLayer*>(Map().Add(std::make_unique<CountingLayer>()));
    // The extent is larger than the layer, so there is white beside the red on which its edge can
    // be seen.
    Map().SetVisibleExtent({0, 0, 2000, 2000});
    Frame->actPan->trigger();
    // Draws the picture before the count is taken, so that this first drawing is not mistaken for
    // one caused by the drag.
    Map().CachedBitmap();
    const int before = layer->Draws;
    const QPoint from(300, 300);
    QTest::mousePress(&Map(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = from + QPoint(10 * step, 5 * step);
        // The event is built by hand because it has to carry the left button as held down; a move
        // itself has no button of its own.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), Map().mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Map(), &move);
        // Painting at once, instead of waiting for the event loop, makes each step show whether it
        // draws the layers again.
        Map().repaint();
    }
    EXPECT_EQ(layer->Draws, before);
    // Released where the last step ended, 50 right and 25 down, so the release adds no movement of
    // its own.
    QTest::mouseRelease(&Map(), Qt::LeftButton, Qt::NoModifier, from + QPoint(50, 25));
    Map().repaint();
    EXPECT_EQ(layer->Draws, before + 1);
    // The layer lies where the pan put it.
    const QImage picture = Map().CachedBitmap();
    // Asking for the picture again uses the one just drawn.
    EXPECT_EQ(layer->Draws, before + 1);
    // The upper right corner of the layer on the screen after the pan. Three pixels left and down
    // of it is inside and red, three pixels right and up is outside and white, so a picture drawn
    // at the old place would fail.
    const QPoint corner = Map().MapToScreen({1000, 1000}).toPoint();
    EXPECT_EQ(picture.pixelColor(corner - QPoint(3, -3)), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(corner + QPoint(3, -3)), QColor(Qt::white));
}
