// The map layers and canvas of the GIS layer: geometries, vector layers read from files
// written by OGR, reprojection on the fly, searches, the view and the legend.
#include <gdal.h>
#include <gtest/gtest.h>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <tuple>
#include <ogrsf_frmts.h>

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/LabelPlacement.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/MarkerBatch.h"
#include "platform/gis/ScaleBar.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"

namespace {

TEST(MapGeometry, PolygonsKeepTheirHolesThroughWkt)
{
    const char* cases[] = {
        "POINT (1 2)",
        "MULTIPOINT (0 0,2 4)",
        "LINESTRING (0 0,10 0,10 10)",
        "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 4,2 2))",
        "MULTIPOLYGON (((0 0,2 0,2 2,0 2,0 0)),((10 0,14 0,14 4,10 4,10 0),(11 1,12 1,12 2,11 "
        "1)))",
    };
    for (const char* wkt : cases)
        EXPECT_EQ(gis::Geometry::FromWkt(QString::fromLatin1(wkt)).ToWkt().toStdString(), wkt);
    EXPECT_THROW(gis::Geometry::FromWkt("POLYGON((0 0,1 1"), gis::Error);
}

TEST(MapGeometry, DistancesAndExtentsMet)
{
    const auto square =
        gis::Geometry::FromWkt("POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))");
    EXPECT_EQ(square.DistanceTo({2, 2}), 0);
    EXPECT_DOUBLE_EQ(square.DistanceTo({5, 5}), 1);  // in the hole
    EXPECT_DOUBLE_EQ(square.DistanceTo({13, 14}), 5);
    const auto line = gis::Geometry::FromWkt("LINESTRING(0 0,10 0)");
    EXPECT_DOUBLE_EQ(line.DistanceTo({5, 3}), 3);
    EXPECT_DOUBLE_EQ(line.DistanceTo({-3, -4}), 5);

    EXPECT_TRUE(square.Intersects({2, 2, 3, 3}));                            // inside the area
    EXPECT_TRUE(square.Intersects({-5, -5, 20, 20}));                        // around it
    EXPECT_FALSE(square.Intersects({11, 0, 12, 1}));                         // beside it
    EXPECT_TRUE(line.Intersects({4, -1, 5, 1}));                             // crossed
    EXPECT_FALSE(line.Intersects({4, 1, 5, 2}));                             // above it
    EXPECT_TRUE(gis::Geometry::MakePoint({1, 1}).Intersects({1, 1, 2, 2}));  // on the edge
}

// A shapefile written by OGR itself: two points in the Dutch national grid.
QString WriteDutchPoints(const QTemporaryDir& dir)
{
    GDALAllRegister();
    const QString path = dir.filePath("plots.shp");
    GDALDataset* dataset = GetGDALDriverManager()
                               ->GetDriverByName("ESRI Shapefile")
                               ->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference rd;
    rd.importFromEPSG(28992);
    OGRLayer* layer = dataset->CreateLayer("plots", &rd, wkbPoint, nullptr);
    OGRFieldDefn id("plotobsid", OFTInteger);
    OGRFieldDefn name("name", OFTString);
    OGRFieldDefn cover("cover", OFTReal);
    layer->CreateField(&id);
    layer->CreateField(&name);
    layer->CreateField(&cover);
    const struct {
        int Id;
        const char* Name;
        double X, Y;
    } rows[] = {{7, "Veluwe", 190000, 446000}, {9, "Ede", 172000, 452000}};
    for (const auto& r : rows) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("plotobsid", r.Id);
        feature.SetField("name", r.Name);
        feature.SetGeometry(std::make_unique<OGRPoint>(r.X, r.Y).get());
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            throw std::runtime_error("cannot write feature");
    }
    GDALClose(dataset);
    return path;
}

TEST(VectorLayer, ReadsFieldsValuesSystemAndShapesOfAFile)
{
    QTemporaryDir dir;
    auto layer = gis::VectorLayer::Open(WriteDutchPoints(dir));
    EXPECT_EQ(layer->Name(), "plots.shp");
    EXPECT_EQ(layer->Epsg(), 28992);
    ASSERT_EQ(layer->FieldCount(), 3);
    EXPECT_EQ(layer->Field(0).Type, gis::FieldType::Integer);
    EXPECT_EQ(layer->Field(1).Type, gis::FieldType::Text);
    EXPECT_EQ(layer->Field(2).Type, gis::FieldType::Real);
    ASSERT_EQ(layer->ShapeCount(), 2);
    EXPECT_EQ(layer->Value(1, "PLOTOBSID").toLongLong(), 9);
    EXPECT_EQ(layer->Value(0, "name").toString(), "Veluwe");
    EXPECT_TRUE(layer->Value(0, "cover").isNull());
    EXPECT_TRUE(layer->Value(0, "missing").isNull());
    const gis::Extent e = layer->Extent();
    EXPECT_DOUBLE_EQ(e.XMin, 172000);
    EXPECT_DOUBLE_EQ(e.YMax, 452000);
    EXPECT_THROW(gis::VectorLayer::Open(dir.filePath("none.shp")), gis::Error);
}

TEST(VectorLayer, SearchesInAnotherSystemUseTheMovedShapes)
{
    QTemporaryDir dir;
    auto layer = gis::VectorLayer::Open(WriteDutchPoints(dir));
    const gis::Transformation toDegrees(gis::CoordinateSystem::FromEpsg(28992),
                                        gis::CoordinateSystem::FromEpsg(4326));
    const gis::Point ede = toDegrees.Apply({172000, 452000});
    const gis::Geometry* moved = layer->ShapeIn(1, 4326);
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->Centroid().X, ede.X);
    EXPECT_DOUBLE_EQ(moved->Centroid().Y, ede.Y);
    EXPECT_EQ(layer->FindNearest({ede.X + 0.001, ede.Y}, 0.002, 4326), 1);
    EXPECT_EQ(layer->FindNearest({ede.X + 0.003, ede.Y}, 0.002, 4326), -1);
    EXPECT_EQ(layer->ShapesInExtent({5, 51, 7, 53}, 4326), (std::vector<int>{0, 1}));
    EXPECT_EQ(layer->ShapesInExtent({180000, 440000, 200000, 450000}, 0), std::vector<int>{0});
}

// A transect whose points lie a nanodegree apart across it: a view that holds it across and
// part of it along finds every point of that part, also where the view's edges lie billions
// of index cells away.
TEST(VectorLayer, SearchesOfANarrowLayerFindEveryShapeInTheExtent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("transect.geojson");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringList features;
    for (int i = 0; i < 40; ++i)
        features << QStringLiteral(R"({"type":"Feature","properties":{},"geometry":)"
                                   R"({"type":"Point","coordinates":[%1,%2]}})")
                        .arg(i % 2 ? QStringLiteral("5.000000001") : QStringLiteral("5"))
                        .arg(52 + i * 0.001, 0, 'f', 3);
    file.write(R"({"type":"FeatureCollection","features":[)" + features.join(',').toUtf8() + "]}");
    file.close();
    auto layer = gis::VectorLayer::Open(path);
    ASSERT_EQ(layer->ShapeCount(), 40);
    std::vector<int> firstHalf(20);
    std::iota(firstHalf.begin(), firstHalf.end(), 0);
    EXPECT_EQ(layer->ShapesInExtent({4, 51, 6, 52.0195}, 0), firstHalf);
    EXPECT_EQ(layer->ShapesInExtent({-1e300, 51, 1e300, 52.0195}, 0), firstHalf);
    EXPECT_EQ(layer->FindNearest({5.000000001, 52.001}, 0.0001, 0), 1);
}

// A GeoJSON file of one point with those properties (a JSON object's members), opened as a layer.
std::unique_ptr<gis::VectorLayer> OpenGeoJsonPoint(const QTemporaryDir& dir, const char* properties)
{
    const QString path = dir.filePath("point.geojson");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write GeoJSON");
    file.write(QByteArray(R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                          R"("geometry":{"type":"Point","coordinates":[5,52]},"properties":{)") +
               properties + "}}]}");
    file.close();
    return gis::VectorLayer::Open(path);
}

TEST(VectorLayer, FieldsWhoseNamesDifferOnlyInCaseKeepTheirOwnValues)
{
    QTemporaryDir dir;
    auto layer = OpenGeoJsonPoint(dir, R"("Name":"Upper","name":"lower","Area":5.5)");
    ASSERT_EQ(layer->FieldCount(), 3);
    EXPECT_EQ(layer->Field(0).Name, "Name");
    EXPECT_EQ(layer->Field(1).Name, "name_2");
    EXPECT_EQ(layer->Field(2).Name, "Area");
    EXPECT_EQ(layer->Field(2).Type, gis::FieldType::Real);
    ASSERT_EQ(layer->ShapeCount(), 1);
    EXPECT_EQ(layer->Value(0, "Name").toString(), "Upper");
    EXPECT_EQ(layer->Value(0, "name").toString(), "Upper");  // the first of the two
    EXPECT_EQ(layer->Value(0, "name_2").toString(), "lower");
    EXPECT_EQ(layer->Value(0, "Area").toDouble(), 5.5);
}

TEST(VectorLayer, AFieldRenamedForCaseNeverTakesTheNameOfALaterField)
{
    QTemporaryDir dir;
    auto layer =
        OpenGeoJsonPoint(dir, R"("Name":"Upper","name":"lower","NAME_2":"two","Area":5.5)");
    ASSERT_EQ(layer->FieldCount(), 4);
    EXPECT_EQ(layer->Field(1).Name, "name_3");
    EXPECT_EQ(layer->Field(2).Name, "NAME_2");
    ASSERT_EQ(layer->ShapeCount(), 1);
    EXPECT_EQ(layer->Value(0, "Name").toString(), "Upper");
    EXPECT_EQ(layer->Value(0, "name_3").toString(), "lower");
    EXPECT_EQ(layer->Value(0, "name_2").toString(), "two");
    EXPECT_EQ(layer->Value(0, "Area").toDouble(), 5.5);
}

// Texts cut to fit: a field of five letters, and in a shapefile the 254 bytes of a dBase field,
// never inside a letter (two-byte Č, four-byte emoji). Read back by OGR.
TEST(VectorFileWriter, TextsAreCutBetweenLettersAndTheCutIsTold)
{
    const QString full254 = QString(127, QChar(0x010C));        // 254 bytes
    const QString over = QStringLiteral("a") + full254;           // 255 bytes, 128 letters
    const QString emoji = QStringLiteral("abcd") + QString::fromUtf8("\xF0\x9F\x98\x80") + "x";
    struct Case {
        const char* Driver;
        const char* File;
        QString Over;   // what "over" reads back as
        const char* Cut;
    } cases[] = {
        {"ESRI Shapefile", "t.shp", QStringLiteral("a") + QString(126, QChar(0x010C)),
         "1 value of NAMES and 2 values of CODE cut to fit the file"},
        {"GML", "t.gml", over, "2 values of CODE cut to fit the file"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(c.File);
        {
            gis::VectorFileWriter writer(
                path, c.Driver, 4326, gis::GeometryType::Point,
                {{"NAMES", gis::FileFieldType::Text, 255, 0}, {"CODE", gis::FileFieldType::Text, 5, 0}});
            writer.AddPoint({5, 52}, {QString::fromUtf8("Łąka"), QString::fromUtf8("Ωμέγαβ")});
            writer.AddPoint({5, 52}, {full254, emoji});
            writer.AddPoint({5, 52}, {over, "abc"});
            EXPECT_EQ(writer.CutValues(), c.Cut) << c.Driver;
            writer.Commit();
        }
        GDALDataset* dataset = GDALDataset::FromHandle(
            GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        ASSERT_NE(dataset, nullptr) << c.Driver;
        OGRLayer* read = dataset->GetLayer(0);
        std::vector<std::pair<QString, QString>> values;
        while (OGRFeature* feature = read->GetNextFeature()) {
            values.emplace_back(QString::fromUtf8(feature->GetFieldAsString("NAMES")),
                                QString::fromUtf8(feature->GetFieldAsString("CODE")));
            OGRFeature::DestroyFeature(feature);
        }
        GDALClose(dataset);
        const std::vector<std::pair<QString, QString>> expected = {
            {QString::fromUtf8("Łąka"), QString::fromUtf8("Ωμέγα")},
            {full254, QStringLiteral("abcd")},
            {c.Over, QStringLiteral("abc")}};
        EXPECT_EQ(values, expected) << c.Driver;
    }
}

TEST(VectorLayer, WrittenFileIsReadBackByOgr)
{
    QTemporaryDir dir;
    gis::VectorLayer layer("areas");
    layer.SetEpsg(3035);
    layer.AddField("code", gis::FieldType::Text, 8);
    layer.AddField("count", gis::FieldType::Integer, 10);
    layer.AddShape(gis::Geometry::FromWkt("POLYGON((0 0,4 0,4 2,0 2,0 0))"), {"NL", 12});
    layer.AddShape(gis::Geometry::FromWkt("POLYGON((10 10,12 10,12 14,10 14,10 10))"), {"BE"});
    const QString path = dir.filePath("areas.shp");
    gis::WriteVectorFile(layer, path, "ESRI Shapefile");

    GDALDataset* dataset = GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_NE(dataset, nullptr);
    OGRLayer* read = dataset->GetLayer(0);
    EXPECT_EQ(read->GetFeatureCount(), 2);
    OGRFeature* first = read->GetNextFeature();
    EXPECT_STREQ(first->GetFieldAsString("code"), "NL");
    EXPECT_EQ(first->GetFieldAsInteger("count"), 12);
    OGREnvelope box;
    first->GetGeometryRef()->getEnvelope(&box);
    EXPECT_EQ(box.MaxX, 4);
    OGRFeature::DestroyFeature(first);
    OGRFeature* second = read->GetNextFeature();
    EXPECT_FALSE(second->IsFieldSetAndNotNull(second->GetFieldIndex("count")));
    OGRFeature::DestroyFeature(second);
    OGRSpatialReference system(*read->GetSpatialRef());
    system.AutoIdentifyEPSG();
    EXPECT_STREQ(system.GetAuthorityCode(nullptr), "3035");
    GDALClose(dataset);
    // Nothing but the shapefile's own files is left in the folder.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)
                  .filter(".reridure3-tmp-"),
              QStringList());
}

// Points into a shapefile, whole (WriteVectorFile) or feature by feature (VectorFileWriter).
void WriteShapefilePoints(const QString& path, bool streamed, int epsg,
                          const std::vector<gis::Point>& points)
{
    if (streamed) {
        gis::VectorFileWriter writer(path, "ESRI Shapefile", epsg, gis::GeometryType::Point,
                                     {{"n", gis::FileFieldType::Integer, 5, 0}});
        for (std::size_t i = 0; i < points.size(); ++i) writer.AddPoint(points[i], {int(i)});
        writer.Commit();
        return;
    }
    gis::VectorLayer layer("plots");
    layer.SetEpsg(epsg);
    layer.AddField("n", gis::FieldType::Integer, 5);
    for (std::size_t i = 0; i < points.size(); ++i)
        layer.AddShape(gis::Geometry::MakePoint(points[i]), {int(i)});
    gis::WriteVectorFile(layer, path, "ESRI Shapefile");
}

// A shapefile written over one with a spatial index (made by OGR, and the .sbn/.sbx of other
// programs) and a coordinate system: the new file has neither, so the old side files go, else
// OGR finds the new points through the old index and reads the old system.
TEST(VectorFileWriter, WritingOverAShapefileRemovesItsOldSideFiles)
{
    for (const bool streamed : {false, true}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("plots.shp");
        WriteShapefilePoints(path, streamed, 28992, {{0, 0}, {1000, 1000}});
        GDALDataset* old = GDALDataset::FromHandle(GDALOpenEx(
            path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
        ASSERT_NE(old, nullptr);
        old->ExecuteSQL("CREATE SPATIAL INDEX ON plots", nullptr, nullptr);
        GDALClose(old);
        ASSERT_TRUE(QFile::exists(dir.filePath("plots.qix")));
        for (const char* name : {"plots.sbn", "plots.sbx"}) {
            QFile side(dir.filePath(name));
            ASSERT_TRUE(side.open(QIODevice::WriteOnly));
            side.write("index of another program");
        }

        WriteShapefilePoints(path, streamed, 0, {{5000, 5000}, {5100, 5100}});
        EXPECT_EQ(QDir(dir.path())
                      .entryList(QDir::Files | QDir::Hidden, QDir::Name)
                      .join(' ')
                      .toStdString(),
                  "plots.cpg plots.dbf plots.shp plots.shx")
            << streamed;
        GDALDataset* dataset = GDALDataset::FromHandle(
            GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        ASSERT_NE(dataset, nullptr);
        OGRLayer* read = dataset->GetLayer(0);
        EXPECT_EQ(read->GetSpatialRef(), nullptr) << streamed;
        read->SetSpatialFilterRect(4000, 4000, 6000, 6000);
        EXPECT_EQ(read->GetFeatureCount(), 2) << streamed;
        GDALClose(dataset);
    }
}

TEST(MapCanvas, ViewConversionsFitsAndDragPans)
{
    gis::MapCanvas canvas;
    canvas.resize(400, 200);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    canvas.SetVisibleExtent({0, 0, 100, 100});
    EXPECT_DOUBLE_EQ(canvas.Zoom(), 2);  // the height decides
    const gis::Extent shown = canvas.VisibleExtent();
    EXPECT_DOUBLE_EQ(shown.XMin, -50);
    EXPECT_DOUBLE_EQ(shown.XMax, 150);
    EXPECT_EQ(canvas.MapToScreen({0, 100}), QPointF(100, 0));
    const gis::Point p = canvas.ScreenToMap(QPointF(300, 150));
    EXPECT_DOUBLE_EQ(p.X, 100);
    EXPECT_DOUBLE_EQ(p.Y, 25);

    canvas.Add(std::make_unique<gis::VectorLayer>("a"));
    canvas.SetViewerMode(gis::MapCanvas::Mode::Drag);
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 80), canvas.mapToGlobal(QPointF(140, 80)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(140, 80));
    EXPECT_DOUBLE_EQ(canvas.Center().X, 50 - 20);
    EXPECT_DOUBLE_EQ(canvas.Center().Y, 50 - 10);
}

TEST(MapCanvas, ScaleBarsOfRoundLengths)
{
    gis::MapCanvas canvas;
    canvas.resize(400, 300);
    canvas.SetEpsg(28992);
    canvas.Add(std::make_unique<gis::VectorLayer>("a"));
    canvas.SetVisibleExtent({150000, 440000, 154000, 443000});  // 10 m a pixel
    gis::ScaleBar metric(&canvas, gis::ScaleBar::Units::Metric, gis::ScaleBar::Corner::BottomLeft);
    gis::ScaleBar metres(&canvas, gis::ScaleBar::Units::Metres, gis::ScaleBar::Corner::BottomRight);
    double length = 0;
    int pixels = 0;
    metric.Measure(length, pixels);
    EXPECT_EQ(length, 1000);
    EXPECT_NEAR(pixels, 100, 1);
    EXPECT_EQ(metric.LengthText(), "1 km");
    EXPECT_EQ(metres.LengthText(), "1000 m");
    canvas.SetZoom(canvas.Zoom() * 4);
    EXPECT_EQ(metric.LengthText(), "200 m");
}

TEST(MapLegend, TopLayerFirstAndTheTickHidesALayer)
{
    gis::MapCanvas canvas;
    canvas.resize(100, 100);
    gis::MapLegend legend;
    legend.SetCanvas(&canvas);
    auto square = std::make_unique<gis::VectorLayer>("square");
    square->Style().AreaColor = QColor(0, 0, 255);
    square->Style().OutlineWidth = 0;
    square->AddShape(gis::Geometry::FromWkt("POLYGON((0 0,10 0,10 10,0 10,0 0))"));
    gis::Layer* bottom = canvas.Add(std::move(square));
    gis::Layer* top = canvas.Add(std::make_unique<gis::VectorLayer>("top"));
    canvas.SetVisibleExtent({0, 0, 10, 10});
    ASSERT_EQ(legend.topLevelItemCount(), 2);
    EXPECT_EQ(legend.topLevelItem(0)->text(0), "top");
    EXPECT_EQ(legend.topLevelItem(1)->text(0), "square");

    legend.SetSelectedLayer(bottom);
    canvas.MoveLayer(bottom, 1);
    EXPECT_EQ(legend.topLevelItem(0)->text(0), "square");
    EXPECT_EQ(legend.SelectedLayer(), bottom);
    EXPECT_EQ(canvas.CachedBitmap().pixelColor(50, 50), QColor(0, 0, 255));
    legend.topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(bottom->Active());
    EXPECT_EQ(canvas.CachedBitmap().pixelColor(50, 50), QColor(Qt::white));
    canvas.Delete("square");
    EXPECT_EQ(legend.SelectedLayer(), nullptr);
    EXPECT_EQ(legend.topLevelItemCount(), 1);
    EXPECT_EQ(canvas.Get("TOP"), top);
}

}  // namespace

namespace {

// Points labelled from the field "name"; an empty value gives no label.
// The layer drawn on a white picture of the given size, the map's units being its pixels.
QImage DrawOnWhite(gis::VectorLayer& layer, QSize size)
{
    gis::MapView view;
    view.Size = size;
    view.Extent = {0, 0, double(size.width()), double(size.height())};
    QImage picture(view.Size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    layer.Draw(painter, view);
    return picture;
}

QImage LabelPicture(const QStringList& names, bool duplicates)
{
    const gis::Point points[] = {{100, 100}, {104, 100}, {300, 50}, {300, 150}};
    gis::VectorLayer layer(QStringLiteral("labels"));
    layer.AddField(QStringLiteral("name"), gis::FieldType::Text, 20);
    for (int i = 0; i < 4; ++i)
        layer.AddShape(gis::Geometry::MakePoint(points[i]), {names[i]});
    layer.Style().LabelField = QStringLiteral("name");
    layer.Style().LabelDuplicates = duplicates;
    return DrawOnWhite(layer, QSize(400, 200));
}

}  // namespace

TEST(MapLabels, ALabelThatWouldCoverAnEarlierOneOrRepeatItIsLeftOut)
{
    const QImage drawn = LabelPicture({"Heide", "Bos", "Heide", "Duin"}, false);
    // The second point's label would lie over the first's; the third repeats the first.
    EXPECT_EQ(drawn, LabelPicture({"Heide", "", "", "Duin"}, false));
    // Repeats allowed: the third label is written.
    EXPECT_NE(LabelPicture({"Heide", "Bos", "Heide", "Duin"}, true), drawn);
    EXPECT_EQ(LabelPicture({"Heide", "Bos", "Heide", "Duin"}, true),
              LabelPicture({"Heide", "", "Heide", "Duin"}, true));
    // Without the first label the second one is placed.
    EXPECT_NE(LabelPicture({"", "Bos", "", "Duin"}, false), LabelPicture({"", "", "", "Duin"}, false));
}

namespace {

// Point labels whose boxes follow each other along a line: the second point lies `shift` pixels
// further than the first label's width, so 0 makes the boxes touch and -1 makes them overlap.
QImage TouchingLabels(double shift, bool secondLabelled)
{
    gis::VectorLayer layer(QStringLiteral("labels"));
    layer.AddField(QStringLiteral("name"), gis::FieldType::Text, 20);
    gis::MapView view;
    view.Size = QSize(400, 100);
    view.Extent = {0, 0, 400, 100};
    QImage picture(view.Size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const double width = QFontMetricsF(painter.font())
                             .boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::TextWordWrap, "Heide")
                             .width();
    layer.AddShape(gis::Geometry::MakePoint({100.25, 50}), {QStringLiteral("Heide")});
    layer.AddShape(gis::Geometry::MakePoint({100.25 + width + shift, 50}),
                   {secondLabelled ? QStringLiteral("Duin") : QString()});
    layer.Style().LabelField = QStringLiteral("name");
    layer.Draw(painter, view);
    return picture;
}

// Overlapping markers at whole and half pixels, across every edge of a 150 x 100 picture, of the
// tiles that markers are put together in, and beyond the picture.
std::vector<QPointF> StampPoints()
{
    std::vector<QPointF> points;
    for (double x = -8; x <= 158; x += 3.5)
        for (double y = -8; y <= 108; y += 4.25) points.emplace_back(x, y);
    return points;
}

QImage Marker()
{
    QImage marker(9, 7, QImage::Format_ARGB32_Premultiplied);
    marker.fill(Qt::transparent);
    QPainter painter(&marker);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QColor(200, 30, 40, 180));
    painter.setPen(QPen(QColor(0, 0, 90), 1));
    painter.drawEllipse(QPointF(4.5, 3.5), 3.6, 2.8);
    return marker;
}

// The largest difference of one channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

}  // namespace

TEST(MapLabels, LabelsThatOnlyTouchAreBothWritten)
{
    // Touching: the second label is written.
    EXPECT_NE(TouchingLabels(0, true), TouchingLabels(0, false));
    // Overlapping by a pixel: it is left out.
    EXPECT_EQ(TouchingLabels(-1, true), TouchingLabels(-1, false));
}

TEST(MapLabels, APointIsPassedOverOnlyWhereEveryLabelFromItWouldCoverAPlacedOne)
{
    gis::PlacedLabels placed(QSize(300, 200));
    // Labels begin 5 pixels right of their point, 15 high around it, at least 1 or 10 wide.
    const int narrow = placed.AddPointProbe(5, 15), wide = placed.AddPointProbe(5, 15, 10);
    placed.Place(QRectF(QPointF(100.5, 100.25), QPointF(140.5, 115.25)));
    struct Case {
        int Probe;
        QPointF Point;
        bool Blocked;
    };
    const Case cases[] = {
        // From x = 94 a label ends before the box: the pixel is not passed over.
        {narrow, {94.99, 107}, false},
        {narrow, {95, 107}, true},
        {narrow, {134.99, 107}, true},
        {narrow, {135, 107}, false},
        {narrow, {110, 92.99}, false},
        {narrow, {110, 93}, true},
        {narrow, {110, 121.99}, true},
        {narrow, {110, 122}, false},
        {narrow, {-1, 107}, false},
        // A label 10 wide from x = 85 ends before the box; from pixel 86 on, every one meets it.
        {wide, {85.99, 107}, false},
        {wide, {86, 107}, true},
        {wide, {134.99, 107}, true},
        {wide, {135, 107}, false},
        {wide, {90, 92.99}, false},
        {wide, {90, 93}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placed.PointBlocked(c.Probe, c.Point), c.Blocked)
            << c.Probe << ": " << c.Point.x() << ", " << c.Point.y();
}

TEST(MapLabels, PlacedLabelsNeverOverlapAndAPassedOverPointsLabelNeverFits)
{
    // Point labels placed in turn where they fit, as a layer places them, over a picture and
    // beyond its edges; labels at least as wide as the probe's.
    for (const double least : {1.0, 8.0}) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> x(-10, 310), y(-10, 210), width(least, 60),
            extra(0, 12);
        const double gap = 4.5, height = 13.5;
        gis::PlacedLabels placed(QSize(300, 200));
        const int probe = placed.AddPointProbe(gap, height, least);
        std::vector<QRectF> boxes;
        int passed = 0;
        for (int i = 0; i < 5000; ++i) {
            const QPointF point(x(random), y(random));
            const double h = height + (i % 2 ? extra(random) : 0);
            const QRectF box(point + QPointF(gap, -h / 2), QSizeF(width(random), h));
            const bool covers = placed.Covers(box);
            if (placed.PointBlocked(probe, point)) {
                ++passed;
                ASSERT_TRUE(covers) << least << ": " << i;
            }
            if (!covers) {
                placed.Place(box);
                boxes.push_back(box);
            }
        }
        for (std::size_t a = 0; a < boxes.size(); ++a)
            for (std::size_t b = a + 1; b < boxes.size(); ++b)
                ASSERT_FALSE(boxes[a].intersects(boxes[b])) << least << ": " << a << ", " << b;
        EXPECT_GT(boxes.size(), 100u);
        // Once the picture is full, most points are passed over by one look-up.
        EXPECT_GT(passed, 3000) << least;
    }
}

TEST(MapLabels, ADenseLayerWritesEveryLabelThatFitsInTheOrderOfItsPoints)
{
    // 20,000 labelled points over 400 x 300 pixels: most are passed over by the probes, the
    // second drawing with the texts and sizes kept from the first.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(0, 400), y(0, 300);
    gis::VectorLayer layer(QStringLiteral("dense")), markers(QStringLiteral("markers"));
    layer.AddField(QStringLiteral("name"), gis::FieldType::Text, 20);
    std::vector<std::pair<gis::Point, QString>> points;
    for (int i = 0; i < 20000; ++i) {
        const gis::Point p{x(random), y(random)};
        const QString name = QString::number(i * 7919 % 100003);
        points.emplace_back(p, name);
        layer.AddShape(gis::Geometry::MakePoint(p), {name});
        markers.AddShape(gis::Geometry::MakePoint(p));
    }
    layer.Style().LabelField = QStringLiteral("name");
    // What it should show: its markers, then each label in turn that covers no label before it.
    QImage expected = DrawOnWhite(markers, QSize(400, 300));
    {
        QPainter painter(&expected);
        gis::MapView view;
        const double gap = view.TwipsToPixels(layer.Style().MarkerSize) / 2 + 2;
        std::vector<QRectF> boxes;
        painter.setPen(layer.Style().LabelColor);
        for (const auto& [p, name] : points) {
            QStaticText text(name);
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), painter.font());
            const QPointF at(p.X, 300 - p.Y);
            const QRectF box(at + QPointF(gap, -text.size().height() / 2), text.size());
            if (std::any_of(boxes.begin(), boxes.end(),
                            [&](const QRectF& other) { return other.intersects(box); }))
                continue;
            boxes.push_back(box);
            painter.drawStaticText(box.topLeft(), text);
        }
        ASSERT_GT(boxes.size(), 100u);
    }
    EXPECT_EQ(DrawOnWhite(layer, QSize(400, 300)), expected);
    EXPECT_EQ(DrawOnWhite(layer, QSize(400, 300)), expected);
}

namespace {

// Points at positions in a 60 x 40 picture (the map's units are its pixels), those listed as
// selected drawn in the selection's colour.
QImage PointPicture(const std::vector<QPointF>& points, const std::vector<int>& selected = {})
{
    gis::VectorLayer layer(QStringLiteral("points"));
    for (const QPointF& p : points) layer.AddShape(gis::Geometry::MakePoint({p.x(), 40 - p.y()}));
    for (int i : selected) layer.SetSelected(i, true);
    return DrawOnWhite(layer, QSize(60, 40));
}

}  // namespace

TEST(MapMarkers, PointsOnOnePixelAreDrawnOnceAndEveryOccupiedPixelShowsOne)
{
    // Three points in pixel (10, 10), one in each of the pixels (30, 20) and (31, 20).
    const QImage drawn =
        PointPicture({{10.2, 10.3}, {10.6, 10.8}, {10.9, 10.1}, {30.5, 20.5}, {31.5, 20.5}});
    // As the last point of the pixel alone: the soft edge is blended once, not three times.
    EXPECT_EQ(drawn, PointPicture({{10.9, 10.1}, {30.5, 20.5}, {31.5, 20.5}}));
    // Points in neighbouring pixels are each drawn.
    EXPECT_NE(drawn, PointPicture({{10.9, 10.1}, {31.5, 20.5}}));
    for (const QPoint p : {QPoint(10, 10), QPoint(30, 20), QPoint(31, 20)})
        EXPECT_EQ(QColor(drawn.pixel(p)), QColor(255, 0, 0)) << p.x() << ", " << p.y();
    EXPECT_EQ(QColor(drawn.pixel(50, 35)), QColor(Qt::white));
}

TEST(MapMarkers, ASelectedPointShowsSelectedOverThePointsOfItsPixelBeforeIt)
{
    // Pixel (10, 10): a plot, then a selected one; pixel (40, 20): a selected plot, then another.
    const QImage drawn =
        PointPicture({{10.2, 10.2}, {10.7, 10.7}, {40.3, 20.3}, {40.6, 20.6}}, {1, 2});
    EXPECT_EQ(QColor(drawn.pixel(10, 10)), gis::VectorLayer::SelectionColor());
    EXPECT_EQ(QColor(drawn.pixel(40, 20)), QColor(255, 0, 0));
    // Several selected plots on one pixel: drawn once.
    EXPECT_EQ(PointPicture({{10.2, 10.2}, {10.7, 10.7}}, {0, 1}),
              PointPicture({{10.7, 10.7}}, {0}));
}

TEST(MarkerBatch, CopiesMarkersAsQPainterDoesWhereverThePainterDraws)
{
    const QImage marker = Marker();
    struct Case {
        const char* Name;
        QImage::Format Format;
        std::function<void(QPainter&)> Prepare;
        bool Direct;
    };
    const Case cases[] = {
        {"RGB32", QImage::Format_RGB32, [](QPainter&) {}, true},
        {"premultiplied ARGB32", QImage::Format_ARGB32_Premultiplied, [](QPainter&) {}, true},
        {"moved by whole pixels", QImage::Format_RGB32, [](QPainter& p) { p.translate(3, -2); },
         true},
        {"clipped to a rectangle", QImage::Format_RGB32,
         [](QPainter& p) { p.setClipRect(QRect(5, 4, 120, 70)); }, true},
        {"moved by half a pixel", QImage::Format_RGB32, [](QPainter& p) { p.translate(0.5, 0); },
         false},
        {"scaled", QImage::Format_RGB32, [](QPainter& p) { p.scale(1.5, 1.5); }, false},
        {"half transparent", QImage::Format_RGB32, [](QPainter& p) { p.setOpacity(0.5); }, false},
        {"ARGB32", QImage::Format_ARGB32, [](QPainter&) {}, false},
    };
    for (const Case& c : cases) {
        QImage stamped(150, 100, c.Format), painted(150, 100, c.Format);
        stamped.fill(QColor(20, 160, 90, 255));
        painted.fill(QColor(20, 160, 90, 255));
        {
            QPainter painter(&stamped);
            c.Prepare(painter);
            gis::MarkerBatch batch(painter);
            EXPECT_EQ(batch.Direct(), c.Direct) << c.Name;
            const int first = batch.AddMarker(marker), second = batch.AddMarker(marker.mirrored());
            int k = 0;
            for (const QPointF& p : StampPoints()) batch.Draw(++k % 3 ? first : second, p);
        }
        {
            QPainter painter(&painted);
            c.Prepare(painter);
            const QImage second = marker.mirrored();
            int k = 0;
            for (const QPointF& p : StampPoints())
                painter.drawImage(p - QPointF(4.5, 3.5), ++k % 3 ? marker : second);
        }
        // QPainter's own blending may round a channel the other way.
        EXPECT_LE(LargestDifference(stamped, painted), 1) << c.Name;
        EXPECT_NE(stamped.pixel(20, 15), QColor(20, 160, 90).rgb()) << c.Name;
    }
}

namespace {

// Points over a picture of that size, at least `margin` pixels inside its edges (QPainter
// leaves out an image at part of a pixel whose only column in the picture is its last), with a
// marker of those given.
std::vector<std::pair<int, QPointF>> RandomMarkers(int count, QSize size,
                                                   const std::vector<int>& markers, int seed,
                                                   double margin)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(margin, size.width() - margin),
        y(margin, size.height() - margin);
    std::vector<std::pair<int, QPointF>> placed;
    for (int i = 0; i < count; ++i)
        placed.emplace_back(markers[std::size_t(i) % markers.size()],
                            QPointF(x(random), y(random)));
    return placed;
}

// What QPainter draws of the markers, each marker on the very place of a later one of its
// picture left out as a batch leaves it out.
QImage Painted(QSize size, const std::vector<QImage>& pictures,
               const std::vector<std::pair<int, QPointF>>& placed)
{
    auto cornerOf = [&](int marker, QPointF at) {
        const QImage& picture = pictures[std::size_t(marker)];
        return at - QPointF(picture.width() / 2.0, picture.height() / 2.0);
    };
    std::set<std::tuple<int, long, long>> later;
    std::vector<bool> kept(placed.size());
    for (std::size_t k = placed.size(); k-- > 0;) {
        const QPointF corner = cornerOf(placed[k].first, placed[k].second);
        kept[k] = later.insert({placed[k].first, std::lround(corner.x()), std::lround(corner.y())})
                      .second;
    }
    QImage painted(size, QImage::Format_RGB32);
    painted.fill(Qt::white);
    QPainter painter(&painted);
    for (std::size_t k = 0; k < placed.size(); ++k)
        if (kept[k])
            painter.drawImage(cornerOf(placed[k].first, placed[k].second),
                              pictures[std::size_t(placed[k].first)]);
    return painted;
}

QImage Ellipse(QSize size, QColor fill, bool antialiased)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(0, 0, 90), 1));
    painter.drawEllipse(QRectF(QPointF(1, 1), QSizeF(size) - QSizeF(2, 2)));
    return picture;
}

}  // namespace

TEST(MarkerBatch, WideMarkersAndWhollyCoveredTilesAreBlendedAsQPainterDoes)
{
    // Markers wider than a tile (90 pixels) and opaque ones dense enough to cover whole tiles,
    // between half transparent ones, in one order.
    const std::vector<QImage> pictures = {Ellipse(QSize(90, 30), QColor(40, 60, 200, 140), true),
                                          Ellipse(QSize(7, 7), QColor(200, 30, 40), false),
                                          Marker()};
    const QSize size(300, 200);
    std::vector<std::pair<int, QPointF>> placed = RandomMarkers(30000, size, {1, 1, 1, 2}, 3, 5);
    for (const auto& wide : RandomMarkers(40, size, {0}, 4, 46))
        placed.insert(placed.begin() + std::ptrdiff_t(placed.size() / 2), wide);
    QImage stamped(size, QImage::Format_RGB32);
    stamped.fill(Qt::white);
    {
        QPainter painter(&stamped);
        gis::MarkerBatch batch(painter);
        ASSERT_TRUE(batch.Direct());
        for (const QImage& picture : pictures) batch.AddMarker(picture);
        for (const auto& [marker, at] : placed) batch.Draw(marker, at);
    }
    EXPECT_LE(LargestDifference(stamped, Painted(size, pictures, placed)), 1);
}

TEST(MarkerBatch, MarkersQueuedSideBySideKeepTheirOrder)
{
    const std::vector<QImage> pictures = {Marker(), Marker().mirrored(),
                                          Ellipse(QSize(7, 7), QColor(200, 30, 40), true)};
    const QSize size(400, 300);
    const std::vector<std::pair<int, QPointF>> placed = RandomMarkers(30000, size, {0, 1, 2}, 5, 5);
    // Four threads in the pool, so that the markers are queued in four parts.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(4);
    auto stamp = [&](bool each) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        gis::MarkerBatch batch(painter);
        for (const QImage& marker : pictures) batch.AddMarker(marker);
        if (each)
            batch.DrawEach(placed.size(), [&](std::size_t k) { return placed[k]; });
        else
            for (const auto& [marker, at] : placed) batch.Draw(marker, at);
        return picture;
    };
    const QImage parts = stamp(true), oneByOne = stamp(false);
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(parts, oneByOne);
    EXPECT_LE(LargestDifference(parts, Painted(size, pictures, placed)), 1);
}

namespace {

// A layer of one coloured square, to see which layers a picture shows.
std::unique_ptr<gis::VectorLayer> SquareLayer(const QString& name, const gis::Extent& e,
                                              QColor colour)
{
    auto layer = std::make_unique<gis::VectorLayer>(name);
    layer->AddShape(gis::Geometry(gis::GeometryType::Polygon,
                                  {{{e.XMin, e.YMin}, {e.XMax, e.YMin}, {e.XMax, e.YMax},
                                    {e.XMin, e.YMax}, {e.XMin, e.YMin}}}));
    layer->Style().AreaColor = colour;
    layer->Style().OutlineWidth = 0;
    return layer;
}

}  // namespace

TEST(MapCanvas, OnlyTheLayersThatChangedAreDrawnAgain)
{
    gis::MapCanvas canvas;
    canvas.resize(100, 100);
    canvas.Add(SquareLayer("red", {0, 0, 60, 60}, Qt::red));
    canvas.Add(SquareLayer("blue", {40, 40, 100, 100}, Qt::blue));
    canvas.SetVisibleExtent({0, 0, 100, 100});
    auto colourAt = [&](int x, int y) { return QColor(canvas.CachedBitmap().pixel(x, y)); };
    EXPECT_EQ(colourAt(50, 50), QColor(Qt::blue));  // the last layer on top
    EXPECT_EQ(colourAt(10, 90), QColor(Qt::red));
    EXPECT_EQ(canvas.LayerDrawCount(), 2);

    // Nothing changed: nothing drawn.
    canvas.CachedBitmap();
    EXPECT_EQ(canvas.LayerDrawCount(), 2);
    // A layer on top: only it is drawn.
    canvas.Add(SquareLayer("green", {0, 80, 20, 100}, Qt::green));
    EXPECT_EQ(colourAt(10, 10), QColor(Qt::green));
    EXPECT_EQ(canvas.LayerDrawCount(), 3);
    // Moved below the others, hidden, shown again: put together anew, drawn again when shown.
    canvas.MoveLayer(canvas.Get("blue"), 0);
    EXPECT_EQ(colourAt(50, 50), QColor(Qt::red));
    EXPECT_EQ(canvas.LayerDrawCount(), 3);
    canvas.Get("red")->SetActive(false);
    canvas.UpdateComposition();
    EXPECT_EQ(colourAt(50, 50), QColor(Qt::blue));
    EXPECT_EQ(canvas.LayerDrawCount(), 3);
    canvas.Get("red")->SetActive(true);
    canvas.UpdateComposition();
    EXPECT_EQ(colourAt(50, 50), QColor(Qt::red));
    EXPECT_EQ(canvas.LayerDrawCount(), 4);
    // One layer changed: only it is drawn again.
    auto* red = static_cast<gis::VectorLayer*>(canvas.Get("red"));
    red->SetSelected(0, true);
    canvas.InvalidateLayer(red);
    EXPECT_EQ(colourAt(50, 50), gis::VectorLayer::SelectionColor());
    EXPECT_EQ(canvas.LayerDrawCount(), 5);
    // Removed: the others stay as drawn.
    canvas.Delete("green");
    EXPECT_EQ(colourAt(10, 10), QColor(Qt::white));
    EXPECT_EQ(canvas.LayerDrawCount(), 5);
    // The view changed: all are drawn.
    canvas.SetZoom(canvas.Zoom() * 2);
    canvas.CachedBitmap();
    EXPECT_EQ(canvas.LayerDrawCount(), 7);
}

TEST(MapCanvas, ADragMovesThePictureAndDrawsTheLayersOnceWhenItEnds)
{
    gis::MapCanvas canvas;
    canvas.resize(100, 100);
    canvas.Add(SquareLayer("red", {0, 0, 50, 100}, Qt::red));
    canvas.SetVisibleExtent({0, 0, 100, 100});
    canvas.SetViewerMode(gis::MapCanvas::Mode::Drag);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    canvas.repaint();
    const int drawn = canvas.LayerDrawCount();
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    for (int x = 55; x <= 70; x += 5) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 50), canvas.mapToGlobal(QPointF(x, 50)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
        canvas.repaint();
    }
    EXPECT_EQ(canvas.LayerDrawCount(), drawn);
    // The window shows the last picture moved by the drag, white where it does not reach.
    const QImage moved = canvas.grab().toImage();
    EXPECT_EQ(QColor(moved.pixel(65, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(moved.pixel(75, 50)), QColor(Qt::white));
    EXPECT_EQ(QColor(moved.pixel(10, 50)), QColor(Qt::white));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(70, 50));
    canvas.repaint();
    EXPECT_EQ(canvas.LayerDrawCount(), drawn + 1);
    const QImage after = canvas.CachedBitmap();
    EXPECT_EQ(QColor(after.pixel(25, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(after.pixel(10, 50)), QColor(Qt::white));
    EXPECT_EQ(QColor(after.pixel(75, 50)), QColor(Qt::white));
}
