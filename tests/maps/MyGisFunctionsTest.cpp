// Colour texts, legend pictures, the resolution stamp and map pictures written to
// georeferenced files (read back with GDAL).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>

#include "GisFiles.h"
#include "maps/MyGisFunctions.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using namespace MyGisFunctions;
using testsupport::ScopedDialogs;
using testsupport::TempFolder;

namespace {

// TColor keeps red in the lowest byte, then green, then blue. "0:128:255" is therefore 0 + 128 x
// 256 + 255 x 65536 = 16744448, and "1:2:3" is 1 + 512 + 196608 = 197121. With red and blue
// swapped the plain RED case would give 16711680 instead of 255.
struct ColourCase {
    const char* Text;
    TColor Expected;
};

const ColourCase ColourCases[] = {
    {"WHITE", 16777215},     {"RED", 255}, {"SILVER", 12632256}, {"255:0:0", 255},
    {"0:128:255", 16744448}, {"0:0:0", 0}, {"1:2:3", 197121},    {"255:255:255", 16777215},
};

TEST(ColorFromText, NamesAndRedGreenBlueParts)
{
    for (const ColourCase& c : ColourCases)
        EXPECT_EQ(ColorFromText(QString::fromLatin1(c.Text)), c.Expected) << c.Text;
}

// The names are case-sensitive, so "white" and "Red" are refused although WHITE and RED are known.
// The other texts have a part outside 0 to 255, too few parts or a part that is no number, and the
// empty text is refused as well.
TEST(ColorFromText, OtherTextsRaise)
{
    for (const char* text :
         {"256:0:0", "0:0:300", "-1:0:0", "1:2", "a:b:c", "", "white", "Red", "1:x:3"}) {
        // Caught by hand instead of with EXPECT_THROW because the message must quote the text
        // exactly as it was given. ADD_FAILURE does not leave the loop, so the remaining texts are
        // still tried when one of them is accepted.
        try {
            ColorFromText(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid colour");
        }
    }
}

// A polygon layer with three style sections.
std::unique_ptr<gis::VectorLayer> SectionedLayer(const QStringList& legends,
                                                 const QList<QColor>& colours)
{
    auto layer = std::make_unique<gis::VectorLayer>(QStringLiteral("classes.shp"));
    layer->AddShape(gis::Geometry::FromWkt("POLYGON((0 0,10 0,10 10,0 10,0 0))"));
    // The layer already has a first section, which is filled in here; only the further ones are
    // appended, so the section count equals the legend count. The loop indexes both lists by i, so
    // there must be a colour for each legend text.
    layer->Sections().front().Legend = legends.value(0);
    layer->Sections().front().Style.AreaColor = colours.value(0);
    for (int i = 1; i < legends.size(); ++i) {
        gis::LayerSection section;
        section.Legend = legends[i];
        section.Style.AreaColor = colours[i];
        layer->Sections().push_back(section);
    }
    return layer;
}

// Reads a little-endian number byte by byte. The quint8 casts matter because char may be signed:
// the width 180 starts with byte 0xB4, which would otherwise be extended to a negative number. The
// highest byte is widened to quint32 before its shift, so it cannot run into the sign bit of an
// int.
quint32 Le32(const QByteArray& bytes, int offset)
{
    return quint8(bytes[offset]) | quint8(bytes[offset + 1]) << 8 |
           quint8(bytes[offset + 2]) << 16 | quint32(quint8(bytes[offset + 3])) << 24;
}

TEST(VectorLegend, OneRowPerSectionFifteenPixelsPerCharacterAt300Dpi)
{
    TempFolder tmp;
    const QList<QColor> colours{QColor(218, 255, 218), QColor(153, 204, 153), QColor(0, 128, 0)};
    auto layer = SectionedLayer({"low", "twelve chars", "high"}, colours);
    // The longest legend text decides the width: "twelve chars" has 12 characters, and 12 x 15 =
    // 180.
    EXPECT_EQ(GetLegendWidth(*layer), 180);
    const QString file = tmp.File("legend.bmp");
    CopyVectorLegend(*layer, file);

    // The header is checked in the raw bytes, not through QImage. A BMP file starts with 14 + 40 =
    // 54 header bytes, with the two resolutions at offsets 38 and 42 in pixels per metre: 300 /
    // 0.0254 = 11811.02, stored as 11811.
    const QByteArray bytes = tmp.ReadFile("legend.bmp");
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(Le32(bytes, 18), 180u);  // width
    EXPECT_EQ(Le32(bytes, 22), 65u);   // height: 3 x 16 + 17
    EXPECT_EQ(Le32(bytes, 38), 11811u);
    EXPECT_EQ(Le32(bytes, 42), 11811u);
    const QImage picture(file);
    // The points pin the edges of each colour box: columns 10 to 42 are filled, 9 and 43 are
    // white. Boxes are 16 pixels high without a gap between them, so the first covers y 10 to 25
    // and the second starts at 26.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(picture.pixelColor(10, 16 * i + 10), colours[i]) << i;
        EXPECT_EQ(picture.pixelColor(42, 16 * i + 25), colours[i]) << i;
        EXPECT_EQ(picture.pixelColor(43, 16 * i + 18), QColor(Qt::white)) << i;
        EXPECT_EQ(picture.pixelColor(9, 16 * i + 18), QColor(Qt::white)) << i;
    }
    // Each text is written from x = 46 on: some dark pixel in the first row's text.
    bool text = false;
    for (int x = 46; x < 180 && !text; ++x)
        for (int y = 11; y < 26 && !text; ++y) text = qGray(picture.pixel(x, y)) < 128;
    EXPECT_TRUE(text);
}

TEST(VectorLegend, SingleSectionLayerIsRefused)
{
    ScopedDialogs dialogs;
    TempFolder tmp;
    auto layer = SectionedLayer({"only"}, {QColor(1, 2, 3)});
    CopyVectorLegend(*layer, tmp.File("legend.bmp"));
    // An ASSERT, because the next lines index the first message and must not run on an empty list.
    ASSERT_EQ(dialogs->Messages.size(), 1);
    EXPECT_EQ(dialogs->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_EQ(dialogs->Messages[0].Text, "Not yet implemented for automatic rendered vector layer");
    EXPECT_FALSE(QFile::exists(tmp.File("legend.bmp")));
}

TEST(VectorLegend, EmptyFileNameGoesToTheClipboard)
{
    // Emptied first, so that a picture left by an earlier copy cannot satisfy the checks.
    QApplication::clipboard()->clear();
    auto layer = SectionedLayer({"a", "bb"}, {QColor(10, 20, 30), QColor(200, 100, 50)});
    CopyVectorLegend(*layer, QString());
    const QImage copied = QApplication::clipboard()->image();
    // Two characters x 15 = 30 wide and 2 x 16 + 17 = 49 high, the same layout as in the file.
    EXPECT_EQ(copied.size(), QSize(30, 49));
    EXPECT_EQ(copied.pixelColor(20, 16 + 15), QColor(200, 100, 50));
}

// Writes a grid of 4 by 2 cells and opens it. Callers declare the folder before the layer, so the
// layer is destroyed first.
std::unique_ptr<gis::RasterLayer> SmallRaster(const TempFolder& tmp)
{
    const QString file = tmp.File("grid.tif");
    mapstest::WriteGeoTiff(file, 28992, 4, 2, 1000, 2000, 10, {0, 1, 2, 3, 4, 5, 6, 7}, 7.0);
    return gis::RasterLayer::Open(file);
}

TEST(PixelLegend, ZonesOfFourPartsEightyPixelsWideAsPng)
{
    TempFolder tmp;
    auto raster = SmallRaster(tmp);
    // Only zones of exactly four comma-separated parts count: "not a zone" has one part and
    // "20,30,RED" has three, so two rows remain and the height is 2 x 16 + 17 = 49. The width
    // stays 80 whatever the text lengths.
    raster->Zones() =
        QStringList{"0,10,255:0:0,low", "not a zone", "10,20,0:128:255,high", "20,30,RED"};
    const QString file = tmp.File("zones.png");
    CopyPixelLegend(*raster, file);
    const QImage picture(file);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(80, 2 * 16 + 17));
    EXPECT_EQ(picture.dotsPerMeterX(), 11811);
    EXPECT_EQ(picture.dotsPerMeterY(), 11811);
    EXPECT_EQ(picture.pixelColor(20, 15), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(20, 31), QColor(0, 128, 255));
    // A third row would start its box at y = 2 x 16 + 10 = 42, so white at 47 shows that the zone
    // with three parts got no row.
    EXPECT_EQ(picture.pixelColor(20, 47), QColor(Qt::white));
}

TEST(PixelLegend, NothingWithoutZonesAndColourErrorsPropagate)
{
    TempFolder tmp;
    auto raster = SmallRaster(tmp);
    // Three parts only, so the zone is passed over before its colour is looked at; "red" in lower
    // case would otherwise raise. With no zone left, no file is made.
    raster->Zones() = QStringList{"0,10,red"};
    CopyPixelLegend(*raster, tmp.File("none.png"));
    EXPECT_FALSE(QFile::exists(tmp.File("none.png")));
    raster->Zones() = QStringList{"0,10,300:0:0,bad"};
    EXPECT_THROW(CopyPixelLegend(*raster, tmp.File("bad.png")), std::invalid_argument);
    EXPECT_FALSE(QFile::exists(tmp.File("bad.png")));
}

TEST(SetBitmapResolution, StampsBothAxes)
{
    // Dots per inch become whole pixels per metre by rounding, not by cutting off: 96 / 0.0254 =
    // 3779.53 gives 3780 and 72 / 0.0254 = 2834.65 gives 2835.
    for (const auto& [dpi, perMetre] : {std::pair{300, 11811}, {96, 3780}, {72, 2835}}) {
        QImage bitmap(5, 3, QImage::Format_RGB32);
        bitmap.fill(QColor(9, 8, 7));
        SetBitmapResolution(bitmap, dpi);
        EXPECT_EQ(bitmap.dotsPerMeterX(), perMetre) << dpi;
        EXPECT_EQ(bitmap.dotsPerMeterY(), perMetre) << dpi;
        EXPECT_EQ(bitmap.size(), QSize(5, 3));
        EXPECT_EQ(bitmap.pixelColor(4, 2), QColor(9, 8, 7));
    }
}

// A canvas with one red point marker and a polygon frame in the Dutch national grid.
struct MapFixture {
    MapFixture()
    {
        canvas.resize(400, 300);
        canvas.SetEpsg(28992);
        auto area = std::make_unique<gis::VectorLayer>(QStringLiteral("area"));
        area->SetEpsg(28992);
        // The clear pattern leaves the inside of the polygon white, which the pixel checks away
        // from the marker rely on.
        area->Style().Pattern = gis::AreaPattern::Clear;
        area->AddShape(gis::Geometry::FromWkt(
            "POLYGON((100000 400000,120000 400000,120000 410000,100000 410000,100000 400000))"));
        canvas.Add(std::move(area));
        auto points = std::make_unique<gis::VectorLayer>(QStringLiteral("points"));
        points->SetEpsg(28992);
        points->Style().MarkerSize = 300;
        points->Style().MarkerColor = QColor(255, 0, 0);
        points->AddShape(gis::Geometry::MakePoint({105000, 407500}));
        // Ownership moves to the canvas and the local pointer is empty afterwards, so tests fetch
        // the layers again by name with Get.
        canvas.Add(std::move(points));
        canvas.FullExtent();
    }
    gis::MapCanvas canvas;
};

TEST(ExportMapImage, LayerExtentTwiceAsWideAsHighGivesHalfTheHeight)
{
    TempFolder tmp;
    MapFixture map;
    const QString file = tmp.File("map.tif");
    // The height follows from the extent: 20000 by 10000 units at 4096 pixels wide gives 2048
    // rows. Each pixel is 20000 / 4096 = 4.8828125 units, and the vertical step is negative
    // because rows run from north to south.
    ExportMapImage(file, map.canvas, map.canvas.Get("area"), 4096, false);
    const auto facts = mapstest::ReadRaster(file);
    EXPECT_EQ(facts.Width, 4096);
    EXPECT_EQ(facts.Height, 2048);
    EXPECT_EQ(facts.Bands, 3);
    EXPECT_EQ(facts.Epsg, 28992);
    EXPECT_DOUBLE_EQ(facts.Geo[0], 100000);
    EXPECT_DOUBLE_EQ(facts.Geo[1], 20000.0 / 4096);
    EXPECT_DOUBLE_EQ(facts.Geo[3], 410000);
    EXPECT_DOUBLE_EQ(facts.Geo[5], -20000.0 / 4096);
    // No helper files stay behind beside the picture.
    EXPECT_EQ(
        QDir(tmp.Path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList{"map.tif"});
}

TEST(ExportMapImage, MarkerAndNoteDrawnWhereTheMapPutsThem)
{
    TempFolder tmp;
    MapFixture map;
    // The extra painting of the map appears on the picture too.
    QObject::connect(&map.canvas, &gis::MapCanvas::PaintExtra, [](QPainter* painter) {
        painter->fillRect(QRect(0, 0, 5, 5), QColor(0, 0, 255));
    });
    const QString file = tmp.File("map.png");
    ExportMapImage(file, map.canvas, map.canvas.Get("area"), 200, false);
    const auto facts = mapstest::ReadRaster(file);
    ASSERT_EQ(facts.Width, 200);
    ASSERT_EQ(facts.Height, 100);
    EXPECT_DOUBLE_EQ(facts.Geo[0], 100000);  // from the world file
    EXPECT_DOUBLE_EQ(facts.Geo[1], 100);
    EXPECT_TRUE(QFile::exists(tmp.File("map.wld")));
    // (105000, 407500) lies 50 pixels right of the west edge and 25 below the north edge.
    EXPECT_EQ(mapstest::ReadPixel(file, 50, 25), QColor(255, 0, 0));
    // At 100 units per pixel this is the map point (115000, 404000), inside the polygon but away
    // from the marker.
    EXPECT_EQ(mapstest::ReadPixel(file, 150, 60), QColor(255, 255, 255));
    EXPECT_EQ(mapstest::ReadPixel(file, 2, 2), QColor(0, 0, 255));
}

TEST(ExportMapImage, WithoutLayerTheVisibleExtentIsWritten)
{
    TempFolder tmp;
    MapFixture map;
    map.canvas.SetVisibleExtent({100000, 400000, 120000, 415000});
    // The extent is read back from the canvas, and the file is compared with what the canvas
    // really shows. 20000 by 15000 has the same 4:3 shape as the 400 by 300 canvas, so 400 pixels
    // wide gives 300 high.
    const gis::Extent visible = map.canvas.VisibleExtent();
    const QString file = tmp.File("view.bmp");
    ExportMapImage(file, map.canvas, nullptr, 400, false);
    const auto facts = mapstest::ReadRaster(file);
    EXPECT_EQ(facts.Width, 400);
    EXPECT_EQ(facts.Height, 300);
    EXPECT_DOUBLE_EQ(facts.Geo[0], visible.XMin);
    EXPECT_NEAR(facts.Geo[3], visible.YMax, 1e-6);
}

TEST(ExportMapImage, LargeRasterOnlyIsWrittenAtATenth)
{
    TempFolder tmp;
    const QString source = tmp.File("large.tif");
    mapstest::WriteGeoTiff(source, 3035, 12000, 8000, 4000000, 3000000, 25, {});
    gis::MapCanvas canvas;
    canvas.resize(300, 200);
    canvas.SetEpsg(3035);
    gis::Layer* raster = canvas.Add(gis::RasterLayer::Open(source));
    const QString file = tmp.File("large.jpg");
    // The asked width of 0 plays no part here: 12000 by 8000 cells become 1200 by 800, and each
    // pixel covers 10 x 25 = 250 units from the same top left corner.
    ExportMapImage(file, canvas, raster, 0, true);
    const auto facts = mapstest::ReadRaster(file);
    EXPECT_EQ(facts.Width, 1200);
    EXPECT_EQ(facts.Height, 800);
    EXPECT_DOUBLE_EQ(facts.Geo[0], 4000000);
    EXPECT_DOUBLE_EQ(facts.Geo[1], 250);
    EXPECT_DOUBLE_EQ(facts.Geo[3], 3000000);
}

TEST(ExportMapImage, RasterOnlyNeedsARasterAndOtherExtensionsWriteNothing)
{
    ScopedDialogs dialogs;
    TempFolder tmp;
    MapFixture map;
    // A vector layer and no layer at all lead to the same message, and neither call may leave a
    // file.
    ExportMapImage(tmp.File("a.png"), map.canvas, map.canvas.Get("area"), 100, true);
    ExportMapImage(tmp.File("b.png"), map.canvas, nullptr, 100, true);
    EXPECT_EQ(dialogs->Texts(), (QStringList{"Select a pixel layer in the legend",
                                             "Select a pixel layer in the legend"}));
    ExportMapImage(tmp.File("c.gif"), map.canvas, map.canvas.Get("area"), 100, false);
    EXPECT_TRUE(QDir(tmp.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ExportMapImage, AnUnwritableFileRaisesAndLeavesNothing)
{
    TempFolder tmp;
    MapFixture map;
    // The folder does not exist, so the picture cannot be written, and the caller learns of it
    // through the exception.
    EXPECT_THROW(
        ExportMapImage(tmp.File("missing/folder/map.png"), map.canvas, nullptr, 100, false),
        std::runtime_error);
    // A point layer has an extent without width: no picture can be made of it.
    EXPECT_THROW(
        ExportMapImage(tmp.File("point.png"), map.canvas, map.canvas.Get("points"), 100, false),
        std::runtime_error);
    EXPECT_TRUE(QDir(tmp.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
