// Web tile layers of the map frame: a WMTS capabilities document and its tiles served by the
// local HTTP server are drawn beneath the other layers, and documents that are damaged, hostile,
// too large or too slow are refused with the frame's warning and the reason.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QtTest/QTest>
#include <memory>
#include <stdexcept>

#include "AerialService.h"
#include "maps/Forms/MapFrame.h"
#include "maps/WebTileService.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "support/Fixtures.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogs.h"

using testsupport::ScopedDialogs;

namespace {

// Makes a single-coloured tile of 256 by 256 pixels in memory, so a pixel of the drawn map tells
// by its colour which tile it came from.
QByteArray Png(const QColor& colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using mapstest::AerialTarget;

// Each test gets its own server, settings and visible map frame. The last number of a tile path is
// the column: red is the western tile and blue the eastern one. The aerial service setting points
// at the local server, so the menu item never reaches the public address; what that server answers
// for the capabilities is left to each test.
class WebTileLayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Server.Serve("/tiles/0/0/0.png", Png(QColor(255, 0, 0)), "image/png");
        Server.Serve("/tiles/0/0/1.png", Png(QColor(0, 0, 255)), "image/png");
        Fx.Main.Internet = true;
        Fx.Main.Registry().WriteString("GIS", "LuchtfotosService", Server.Url(AerialTarget));
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->resize(900, 600);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }

    // Compares the whole caption and gives null when no item has it, for instance after a caption
    // was changed.
    QAction* MenuItem(const QString& caption) const
    {
        for (QAction* item : Frame->PopupLayersNL->actions())
            if (item->text() == caption) return item;
        return nullptr;
    }

    testsupport::LocalHttpServer Server;
    testsupport::DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    // Declared last and so destroyed first, while the main object it was built on still exists.
    std::unique_ptr<TframeMap> Frame;
};

TEST_F(WebTileLayerTest, TheServiceAddressesAreTheSettingsElseThePublicOnes)
{
    const struct {
        bool Topography;
        QString Setting;
        QString Address;
    } cases[] = {
        {false, "",
         "https://service.pdok.nl/hwh/luchtfotorgb/wmts/v1_0?request=GetCapabilities&"
         "service=wmts&LAYERS=Actueel_orthoHR&CRS=EPSG:28992"},
        {true, "",
         "https://tiles.arcgis.com/tiles/nSZVuSZjHpEZZbRo/arcgis/rest/services/"
         "Historische_tijdreis_1900/MapServer/WMTS/"},
        {false, " http://127.0.0.1:1/wmts ", "http://127.0.0.1:1/wmts"},
        {true, "http://127.0.0.1:1/top", "http://127.0.0.1:1/top"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address.toStdString());
        // Written for each case, also when empty, since SetUp has already stored the local
        // server's address. An empty setting falls back to the public address, and blanks around a
        // setting are trimmed.
        Fx.Main.Registry().WriteString(
            "GIS", c.Topography ? "TopografieService" : "LuchtfotosService", c.Setting);
        EXPECT_EQ(TframeMap::WebServiceAddress(Fx.Main.Registry(), c.Topography), c.Address);
    }
}

TEST_F(WebTileLayerTest, AerialPhotosAreDrawnFromTheServiceBeneathTheOtherLayers)
{
    Server.Serve(AerialTarget, mapstest::AerialCapabilities(Server.Url("/tiles")),
                 "application/xml");
    gis::MapCanvas& map = *Frame->GIS;
    // The map gets its system before the layers are added, and one layer is already present, so
    // the test can see that the photos go in below it at index 0.
    map.SetEpsg(28992);
    auto areas = std::make_unique<gis::VectorLayer>(QStringLiteral("areas"));
    areas->SetEpsg(28992);
    areas->AddShape(gis::Geometry::FromWkt("POINT(1 1)"));
    map.Add(std::move(areas));

    QAction* aerial = MenuItem(QStringLiteral("Luchtfoto's"));
    ASSERT_NE(aerial, nullptr);
    aerial->trigger();
    // The second click must neither add a second layer nor ask the service again, hence two layers
    // in total and one request for the capabilities.
    aerial->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{});
    ASSERT_EQ(map.LayerCount(), 2);
    auto* layer = dynamic_cast<gis::RasterLayer*>(map.LayerAt(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Name(), "Luchtfoto's");
    EXPECT_EQ(layer->Epsg(), 28992);
    // Two tiles side by side, each 128000 units square: 2 x 128000 = 256000 wide and 512000 -
    // 384000 = 128000 high.
    const gis::Extent e = layer->Extent();
    EXPECT_NEAR(e.XMin, 0, 1e-6);
    EXPECT_NEAR(e.XMax, 256000, 1e-6);
    EXPECT_NEAR(e.YMin, 384000, 1e-6);
    EXPECT_NEAR(e.YMax, 512000, 1e-6);
    // The capabilities were read once: the second click found the layer.
    EXPECT_EQ(Server.Requests().count(AerialTarget), 1);

    // Shows the tiles with a margin of 64000 units left and right and 32000 above and below. The
    // points checked next are the centres of the two tiles, x = 64000 and 192000, and the middle
    // of the western margin.
    map.SetVisibleExtent({-64000, 352000, 320000, 544000});
    // Grabbing paints the map, and painting fetches the tiles, so the tile requests can be checked
    // only after this line.
    const QImage shot = map.grab().toImage();
    EXPECT_EQ(shot.pixelColor(map.MapToScreen({64000, 448000}).toPoint()), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(map.MapToScreen({192000, 448000}).toPoint()), QColor(0, 0, 255));
    // Outside the tiles the map stays white.
    EXPECT_EQ(shot.pixelColor(map.MapToScreen({-32000, 448000}).toPoint()), QColor(255, 255, 255));
    EXPECT_TRUE(Server.Requests().contains("/tiles/0/0/0.png"));
    EXPECT_TRUE(Server.Requests().contains("/tiles/0/0/1.png"));
}

TEST_F(WebTileLayerTest, TheTopographicMapIsReadFromTheRootOfItsService)
{
    const QByteArray root = "/arcgis/rest/services/Tijdreis/MapServer/WMTS/";
    // The setting holds only the root of the service, while the document is served below it. The
    // layer can load only if the standard path is appended to the root.
    Server.Serve(root + "1.0.0/WMTSCapabilities.xml",
                 mapstest::AerialCapabilities(Server.Url("/tiles")), "application/xml");
    Fx.Main.Registry().WriteString("GIS", "TopografieService", Server.Url(root));
    QAction* topography = MenuItem(QStringLiteral("Topografie"));
    ASSERT_NE(topography, nullptr);
    topography->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{});
    ASSERT_EQ(Frame->GIS->LayerCount(), 1);
    EXPECT_EQ(Frame->GIS->LayerAt(0)->Name(), "Topografie");
    // The first layer gives the map its system.
    EXPECT_EQ(Frame->GIS->Epsg(), 28992);
}

TEST_F(WebTileLayerTest, WithoutInternetNothingIsRequested)
{
    // The flag is enough to stop the click: the local server is running and would record a request
    // if one were made.
    Fx.Main.Internet = false;
    MenuItem(QStringLiteral("Luchtfoto's"))->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Error);
    EXPECT_EQ(Dialogs->Messages[0].Text, "No internet connection");
    EXPECT_TRUE(Server.Requests().isEmpty());
    EXPECT_TRUE(Frame->GIS->IsEmpty());
}

TEST_F(WebTileLayerTest, BadDocumentsAreRefusedWithTheirReason)
{
    // 100000 elements are opened and none is closed. The expected reason is the depth and not the
    // missing end, so reading must stop at the limit before the end of the text is reached.
    QByteArray deep = "<Capabilities>";
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    // The entities would expand to only 8 x 10 x 10 = 800 characters, so it is the declaration
    // itself that is refused, not the size of the result.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE Capabilities [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<Capabilities>&c;</Capabilities>";
    const QString url = Server.Url(AerialTarget);
    struct Case {
        QByteArray Body;
        QString Reason;
    } cases[] = {
        {"<Capabilities><Contents><Layer>",
         "The capabilities document is damaged (line 1: "
         "Premature end of document.)"},
        {deep, "The capabilities document nests deeper than 40 elements"},
        {laughs, "The capabilities document holds a document type declaration"},
        {QByteArray(5 * 1024 * 1024, ' '),
         "The capabilities document of " + url + " is larger than 4194304 bytes"},
        {"<html><body>Maintenance</body></html>",
         "The service sent no WMTS or WMS capabilities document (root element html)"},
        {"<Capabilities><Contents/></Capabilities>", "The service offers no layer"},
    };
    for (const Case& c : cases) {
        Server.Serve(AerialTarget, c.Body, "application/xml");
        // The lists would otherwise grow from case to case. The dialog shows the same general text
        // each time, while the exact reason goes to the status messages.
        Dialogs->Messages.clear();
        Fx.Main.StatusMessages.clear();
        MenuItem(QStringLiteral("Luchtfoto's"))->trigger();
        EXPECT_EQ(Dialogs->Texts(), QStringList{"Error loading WMTS layer"})
            << c.Reason.toStdString();
        EXPECT_EQ(Fx.Main.StatusMessages, QStringList{c.Reason});
        EXPECT_TRUE(Frame->GIS->IsEmpty()) << c.Reason.toStdString();
        // The wait cursor must be taken back on failure too, or the window would keep showing it.
        EXPECT_EQ(Dialogs->WaitCursorDepth, 0);
    }
}

TEST_F(WebTileLayerTest, ADocumentThatTricklesInIsGivenUpAfterTheTimeLimit)
{
    Server.ServeSlow(AerialTarget, mapstest::AerialCapabilities(Server.Url("/tiles")), 64, 100);
    maps::WebServiceLimits limits;
    limits.TimeoutMs = 400;
    const QString url = Server.Url(AerialTarget);
    try {
        // Called directly, not through the menu, so that a short limit can be passed and the
        // exception itself examined. The limit holds for the document as a whole: data that keeps
        // coming does not extend it. 400 milliseconds are reported as 0.4 seconds.
        maps::OpenWebTileLayer("slow", url, limits);
        FAIL() << "a slow document was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The capabilities document of " + url + " did not arrive within 0.4 seconds");
    }
}

}  // namespace

TEST_F(WebTileLayerTest, ATileThatNeverArrivesIsGivenUp)
{
    Server.Serve(AerialTarget, mapstest::AerialCapabilities(Server.Url("/tiles")),
                 "application/xml");
    Server.ServeSilent("/tiles/0/0/1.png");
    // A static setting, shared by the raster layers of the whole test program, which is why it is
    // set to 15 again after the drawing.
    gis::RasterLayer::SetServiceStallLimit(1);
    MenuItem(QStringLiteral("Luchtfoto's"))->trigger();
    gis::MapCanvas& map = *Frame->GIS;
    ASSERT_EQ(map.LayerCount(), 1);
    map.SetVisibleExtent({-64000, 352000, 320000, 544000});
    QElapsedTimer clock;
    clock.start();
    const QImage shot = map.grab().toImage();
    // Drawing waits for the tiles, so without a limit the grab would hang on the silent one. The
    // bound is kept wide to allow for slow machines.
    EXPECT_LT(clock.elapsed(), 8000);
    gis::RasterLayer::SetServiceStallLimit(15);
    EXPECT_TRUE(Server.Requests().contains("/tiles/0/0/1.png"));
    // The place of the missing eastern tile keeps the white background; the map is still drawn and
    // no exception leaves the painting.
    EXPECT_EQ(shot.pixelColor(map.MapToScreen({192000, 448000}).toPoint()), QColor(255, 255, 255));
}
