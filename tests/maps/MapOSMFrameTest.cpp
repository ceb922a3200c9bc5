// The location map frame offscreen on the fixture database: a point drawn at a pixel handed
// over in several coordinate systems (figures from PROJ's cs2cs), base-map tiles requested
// from a local server by z/x/y and read from the disk cache afterwards, tile servers that fail,
// stored locations shown as points or uncertainty squares, and a polygon drawn in query mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QToolButton>
#include <QtTest/QTest>
#include <cmath>

#include "AerialService.h"
#include "core/CoordinateConversion.h"
#include "maps/Forms/MapOSMFrame.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/NorthArrow.h"
#include "platform/gis/ScaleBar.h"
#include "platform/settings/IniStore.h"
#include "support/LocalHttpServer.h"
#include "support/PlotDataCase.h"

namespace {

const QString NoBaseMap =
    "No base map: none is installed in the maps folder for this area, and the tile server cannot "
    "be reached. Map packages come from the download manager (\"Download map\" in a map window) "
    "into the maps folder.";
const QString PartMissing =
    "Part of the base map is not available from the tile server. Map packages come from the "
    "download manager (\"Download map\" in a map window) into the maps folder.";

using mapstest::AerialCapabilities;
using mapstest::AerialTarget;

// Types a number into a spin box as a user of the present locale does.
void Type(QDoubleSpinBox* box, double value, int decimals)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value, 'f', decimals)
                              .replace(QLatin1Char('.'), box->locale().decimalPoint()));
}

// The frame on the international (or Dutch) fixture database.
template <bool Dutch>
class MapOSMFrameCase : public plotdata::PlotDataCaseOf<Dutch> {
protected:
    using Base = plotdata::PlotDataCaseOf<Dutch>;
    void SetUp() override
    {
        Base::SetUp();
        Base::Main().Internet = false;
        Base::Main().Registry().WriteString(TframeMapOSM::GisSection, TframeMapOSM::TileServerKey,
                                            Server.Url("/{z}/{x}/{y}.png"));
        Base::Main().Registry().WriteInteger(TframeMapOSM::GisSection, TframeMapOSM::TileTimeoutKey,
                                             500);
        QDir(Base::Main().MapsFolder() + "OpenStreetMap").removeRecursively();
    }
    void TearDown() override
    {
        Frame.reset();
        WaitForTiles();
        Base::TearDown();
    }
    TframeMapOSM& MakeFrame(TMapMode mode)
    {
        Frame = std::make_unique<TframeMapOSM>(Base::Main());
        Frame->resize(640, 480);
        Frame->PrepareGIS(mode);
        Frame->show();
        QApplication::processEvents();
        return *Frame;
    }
    // Waits until the frame's tile requests have been answered (at most five seconds).
    void WaitForTiles()
    {
        QElapsedTimer clock;
        clock.start();
        while (Frame && Frame->PendingTiles() > 0 && clock.elapsed() < 5000) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
        QApplication::processEvents();
    }
    static QByteArray Png(const QColor& colour = QColor(10, 200, 30))
    {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    testsupport::LocalHttpServer Server;
    std::unique_ptr<TframeMapOSM> Frame;
};

class MapOSMFrameTest : public MapOSMFrameCase<false> {};
class MapOSMFrameDutchTest : public MapOSMFrameCase<true> {};

// Web Mercator of 5 E, 52 N (the view's centre at zoom 15).
constexpr double CentreX = 556597.4539663679, CentreY = 6800125.454397307;

TEST_F(MapOSMFrameTest, APointDrawnAtAPixelIsHandedOverInTheHostsSystem)
{
    // cs2cs EPSG:3857 EPSG:<n> of 557075.1853931502 6800364.320110698 (100 px right, 50 up).
    const struct {
        int Epsg;
        double X, Y, Tolerance;
    } cases[] = {{0, 557075.19, 6800364.32, 0.006},
                 {4326, 5.00429153, 52.00132105, 1e-8},
                 {28992, 128705.57, 445951.92, 0.006},
                 {25832, 225754.27, 5768726.19, 0.006},
                 {3035, 3978225.19, 3221900.13, 0.006}};
    TframeMapOSM& frame = MakeFrame(mmEdit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Epsg);
        frame.SetSRID(c.Epsg);
        frame.SetView(CentreX, CentreY, 15);
        QSignalSpy spy(&frame, &TframeMapOSM::geometryChanged);
        frame.actAddPoint->trigger();
        EXPECT_FALSE(frame.panelCoordinates->isEnabled());
        frame.MouseDown(
            QPointF(frame.Canvas->width() / 2.0 + 100, frame.Canvas->height() / 2.0 - 50));
        ASSERT_EQ(spy.count(), 1);
        const QString wkt = spy[0][0].toString();
        EXPECT_EQ(spy[0][1].toInt(), c.Epsg == 0 ? 3857 : c.Epsg);
        ASSERT_TRUE(wkt.startsWith("POINT(")) << wkt.toStdString();
        const QStringList xy = wkt.mid(6, wkt.size() - 7).split(' ');
        ASSERT_EQ(xy.size(), 2);
        EXPECT_NEAR(xy[0].toDouble(), c.X, c.Tolerance) << wkt.toStdString();
        EXPECT_NEAR(xy[1].toDouble(), c.Y, c.Tolerance) << wkt.toStdString();
    }
    // The typed coordinates follow the point (WGS 84 in an international database).
    EXPECT_NEAR(frame.edtX->value(), 5.00429, 1e-5);
    EXPECT_NEAR(frame.edtY->value(), 52.00132, 1e-5);
}

TEST_F(MapOSMFrameTest, TilesComeFromTheServerByZxyAndFromTheCacheTheSecondTime)
{
    Main().Internet = true;
    Server.Serve("/15/16839/10823.png", Png(), "image/png");
    TframeMapOSM& frame = MakeFrame(mmView);
    frame.SetView(CentreX, CentreY, 15);
    frame.Canvas->grab();
    WaitForTiles();
    EXPECT_TRUE(Server.Requests().contains("/15/16839/10823.png"));
    EXPECT_TRUE(QFile::exists(frame.TileFile(15, 16839, 10823)));
    const QImage tile = frame.Tile(15, 16839, 10823);
    ASSERT_FALSE(tile.isNull());
    EXPECT_EQ(tile.pixelColor(100, 100), QColor(10, 200, 30));
    // The painted map shows it.
    const QImage shot = frame.Canvas->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2 + 3, shot.height() / 2 + 3), QColor(10, 200, 30));

    // A new frame reads the cached tile without asking the server again.
    const int requests = Server.Requests().count("/15/16839/10823.png");
    Frame.reset();
    TframeMapOSM& again = MakeFrame(mmView);
    EXPECT_FALSE(again.Tile(15, 16839, 10823).isNull());
    WaitForTiles();
    EXPECT_EQ(Server.Requests().count("/15/16839/10823.png"), requests);
    // Outside the tile range nothing is asked.
    EXPECT_TRUE(again.Tile(3, 8, 0).isNull());
    EXPECT_TRUE(again.Tile(-1, 0, 0).isNull());
}

TEST_F(MapOSMFrameTest, AFailingTileServerLeavesAnEmptyTileAndAStatusText)
{
    Main().Internet = true;
    Server.ServeStatus("/4/8/5.png", 500, "broken");
    Server.ServeSilent("/4/8/6.png");
    Server.Serve("/4/9/5.png", "<html>not an image</html>", "text/html");
    TframeMapOSM& frame = MakeFrame(mmView);
    QElapsedTimer clock;
    clock.start();
    for (const auto& [x, y] : {std::pair{8, 5}, std::pair{8, 6}, std::pair{9, 5}})
        EXPECT_TRUE(frame.Tile(4, x, y).isNull());
    WaitForTiles();
    EXPECT_EQ(frame.PendingTiles(), 0);
    EXPECT_LT(clock.elapsed(), 3000);  // the time-out is 500 ms
    for (const auto& [x, y] : {std::pair{8, 5}, std::pair{8, 6}, std::pair{9, 5}}) {
        EXPECT_TRUE(frame.Tile(4, x, y).isNull());
        EXPECT_FALSE(QFile::exists(frame.TileFile(4, x, y)));
    }
    EXPECT_EQ(frame.StatusText(), PartMissing);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    // A failed tile is not asked for again on every repaint.
    const int before = Server.Requests().size();
    frame.Canvas->grab();
    frame.Tile(4, 8, 5);
    EXPECT_EQ(Server.Requests().count("/4/8/5.png"), 1);
    EXPECT_GE(Server.Requests().size(), before);

    // Without a connection nothing is asked and the plot still shows.
    Main().Internet = false;
    Frame.reset();
    TframeMapOSM& offline = MakeFrame(mmView);
    const int asked = Server.Requests().size();
    offline.ShowCurrentLocation(1);
    offline.Canvas->grab();
    WaitForTiles();
    EXPECT_EQ(Server.Requests().size(), asked);
    EXPECT_EQ(offline.StatusText(), NoBaseMap);
    EXPECT_EQ(offline.Vertices().size(), 1u);
}

TEST_F(MapOSMFrameTest, AnUnreachableTileServerSaysInWordsThatNoBaseMapIsThere)
{
    // The system reports a connection, but nothing answers at the tile server's address.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Main().Internet = true;
    Main().Registry().WriteString(TframeMapOSM::GisSection, TframeMapOSM::TileServerKey,
                                  QString("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));
    TframeMapOSM& frame = MakeFrame(mmView);
    frame.ShowCurrentLocation(1);
    EXPECT_TRUE(frame.Tile(4, 8, 5).isNull());
    WaitForTiles();
    EXPECT_EQ(frame.StatusText(), NoBaseMap);
    EXPECT_FALSE(frame.StatusText().contains("127.0.0.1"));
    EXPECT_EQ(frame.lblStatus->toolTip(), NoBaseMap);
    // The long text does not widen the frame.
    EXPECT_LT(frame.minimumSizeHint().width(), 640);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(MapOSMFrameTest, StoredLocationsShowAsPointOrUncertaintySquare)
{
    TframeMapOSM& frame = MakeFrame(mmEdit);
    frame.ShowCurrentLocation(1);
    EXPECT_EQ(frame.lblLocationUncertainty->text(), "Location uncertainty: 10m");
    EXPECT_EQ(frame.GeometryKind(), TframeMapOSM::geomPoint);
    EXPECT_NEAR(frame.edtX->value(), 5.8712, 1e-5);
    EXPECT_NEAR(frame.edtY->value(), 52.0431, 1e-5);
    EXPECT_EQ(frame.LocationText(), "5.87120 / 52.04310 (10)");

    // 250 m: a square of 250 map units around the point.
    Exec("UPDATE Plots SET LocationUncertainty = 250 WHERE ID = 2");
    frame.ShowCurrentLocation(2);
    EXPECT_EQ(frame.lblLocationUncertainty->text(), "Location uncertainty: 250m");
    ASSERT_EQ(frame.GeometryKind(), TframeMapOSM::geomPolygon);
    ASSERT_EQ(frame.Vertices().size(), 4u);
    EXPECT_NEAR(frame.Vertices()[2].x() - frame.Vertices()[0].x(), 250, 1e-6);
    EXPECT_NEAR(frame.Vertices()[2].y() - frame.Vertices()[0].y(), 250, 1e-6);
    // The point itself stays marked in the middle of its square.
    ASSERT_EQ(frame.Markers().size(), 1u);
    EXPECT_NEAR(frame.Markers()[0].x(), frame.Vertices()[0].x() + 125, 1e-6);
    EXPECT_NEAR(frame.Markers()[0].y(), frame.Vertices()[0].y() + 125, 1e-6);

    // No location: nothing shown, the uncertainty unknown.
    Exec("UPDATE Plots SET LocationID = NULL, LocationUncertainty = NULL WHERE ID = 3");
    frame.ShowCurrentLocation(3);
    EXPECT_EQ(frame.lblLocationUncertainty->text(), "Location uncertainty: unknown");
    EXPECT_TRUE(frame.Vertices().empty());
    EXPECT_TRUE(frame.Markers().empty());
}

TEST_F(MapOSMFrameTest, QueryModeHandsOverOnePolygonAndRemoveStartsAnew)
{
    TframeMapOSM& frame = MakeFrame(mmQuery);
    frame.SetSRID(4326);
    frame.SetView(CentreX, CentreY, 15);
    EXPECT_FALSE(frame.panelCoordinates->isVisible());
    EXPECT_FALSE(frame.actAddPoint->isVisible());
    QSignalSpy spy(&frame, &TframeMapOSM::geometryChanged);
    const QPointF c(frame.Canvas->width() / 2.0, frame.Canvas->height() / 2.0);
    frame.MouseDown(c);
    frame.MouseDown(c + QPointF(50, 0));
    frame.MouseDoubleClick(c + QPointF(50, 0));  // two vertices: not finished
    EXPECT_EQ(spy.count(), 0);
    frame.MouseDown(c + QPointF(50, 50));
    frame.MouseDown(c + QPointF(50, 50));  // the press of the double click
    frame.MouseDoubleClick(c + QPointF(50, 50));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy[0][0].toString().startsWith("POLYGON((5.00000000 52.00000000,"))
        << spy[0][0].toString().toStdString();
    EXPECT_TRUE(frame.Closed());
    EXPECT_TRUE(frame.actRemoveSelection->isEnabled());
    frame.actRemoveSelection->trigger();
    EXPECT_FALSE(frame.Closed());
    EXPECT_TRUE(frame.Vertices().empty());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy[1][0].toString().isEmpty());
}

TEST_F(MapOSMFrameTest, TheScaleBarMeasuresGroundMetresAndTheArrowPointsNorth)
{
    TframeMapOSM& frame = MakeFrame(mmView);
    ASSERT_NE(frame.ScaleBar, nullptr);
    ASSERT_NE(frame.NorthArrow, nullptr);
    EXPECT_EQ(frame.ScaleBar->parentWidget(), frame.Canvas);
    EXPECT_EQ(frame.NorthArrow->parentWidget(), frame.Canvas);
    EXPECT_TRUE(frame.ScaleBar->isVisible());
    EXPECT_TRUE(frame.NorthArrow->isVisible());
    // Web Mercator pixels of 152.874 m at zoom 10 and 4.777 m at zoom 15 on the equator; at
    // 60 degrees north a pixel of zoom 10 spans 76.630 m on the ground.
    const struct {
        double Latitude;
        int Zoom;
        double Metres;
        int Pixels;
        QString Text;
    } cases[] = {
        {0, 10, 10000, 65, "10 km"}, {0, 15, 500, 105, "500 m"}, {60, 10, 5000, 65, "5 km"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        frame.SetView(0, 6378137 * std::log(std::tan(M_PI / 4 + c.Latitude * M_PI / 360)), c.Zoom);
        double metres = 0;
        int pixels = 0;
        frame.ScaleBar->Measure(metres, pixels);
        EXPECT_EQ(metres, c.Metres);
        EXPECT_EQ(pixels, c.Pixels);
        EXPECT_EQ(frame.ScaleBar->LengthText(), c.Text);
        EXPECT_NEAR(frame.NorthArrow->Angle(), 0, 1e-9);
    }
    // The bar is painted over the map's bottom left corner.
    const QImage shot = frame.Canvas->grab().toImage();
    const QPoint bar = frame.ScaleBar->geometry().topLeft() + QPoint(8 + 2, 6 + 3);
    EXPECT_LT(frame.ScaleBar->geometry().left(), 10);
    EXPECT_GT(frame.ScaleBar->geometry().bottom(), frame.Canvas->height() - 10);
    EXPECT_EQ(shot.pixelColor(bar), QColor(Qt::black));
}

TEST_F(MapOSMFrameTest, AddLngLatManuallyIsAnEditModeToolThatWarns)
{
    TframeMapOSM& frame = MakeFrame(mmView);
    EXPECT_FALSE(frame.actManualAddLngLat->isVisible());
    frame.PrepareGIS(mmQuery);
    EXPECT_FALSE(frame.actManualAddLngLat->isVisible());
    frame.PrepareGIS(mmEdit);
    EXPECT_TRUE(frame.actManualAddLngLat->isVisible());
    EXPECT_EQ(frame.actManualAddLngLat->toolTip(), "Add lng/lat manually");
    QSignalSpy spy(&frame, &TframeMapOSM::geometryChanged);
    frame.actManualAddLngLat->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_EQ(Dialogs->Messages[0].Text, "Not yet implemented");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(MapOSMFrameTest, TypedLongitudeAndLatitudeAreHandedOverWithDecimalPoints)
{
    TframeMapOSM& frame = MakeFrame(mmEdit);
    EXPECT_EQ(frame.lblX->text(), "Longitude");
    EXPECT_EQ(frame.lblY->text(), "Latitude");
    QSignalSpy spy(&frame, &TframeMapOSM::geometryChanged);
    Type(frame.edtX, 5.87125, 5);
    Type(frame.edtY, -52.5, 5);
    EXPECT_EQ(frame.edtX->value(), 5.87125);
    EXPECT_EQ(frame.edtY->value(), -52.5);
    QTest::mouseClick(frame.btnShowLocation, Qt::LeftButton);
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last()[0].toString(), "POINT(5.87125 -52.50000)");
    EXPECT_EQ(spy.last()[1].toInt(), 4326);
    // The typed point is shown.
    ASSERT_EQ(frame.Vertices().size(), 1u);
    EXPECT_NEAR(frame.Vertices()[0].x(), 653584.56, 0.01);  // cs2cs EPSG:4326 EPSG:3857
    EXPECT_NEAR(frame.Vertices()[0].y(), -6891041.72, 0.01);
}

TEST_F(MapOSMFrameDutchTest, TypedCoordinatesAreTakenInTheNationalGrid)
{
    TframeMapOSM& frame = MakeFrame(mmEdit);
    EXPECT_EQ(frame.lblX->text(), "X-coordinate");
    EXPECT_EQ(frame.lblY->text(), "Y-coordinate");
    // Longitude and latitude (x < 8, y < 55) are converted to the national grid (cs2cs
    // EPSG:4326 EPSG:28992); grid metres are taken as they are.
    const struct {
        double X, Y;
        QString Wkt;
    } cases[] = {{5.1, 52.1, "POINT(135321.21813 456900.42815)"},
                 {155000.5, 463000.25, "POINT(155000.50000 463000.25000)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Wkt.toStdString());
        QSignalSpy spy(&frame, &TframeMapOSM::geometryChanged);
        Type(frame.edtX, c.X, 2);
        Type(frame.edtY, c.Y, 2);
        QTest::mouseClick(frame.btnShowLocation, Qt::LeftButton);
        ASSERT_GE(spy.count(), 1);
        EXPECT_EQ(spy.last()[0].toString(), c.Wkt);
        EXPECT_EQ(spy.last()[1].toInt(), 28992);
    }
}

TEST_F(MapOSMFrameDutchTest, AerialPhotographsReplaceTheBaseMapInTheNationalGrid)
{
    Server.Serve("/tiles/0/0/0.png", Png(QColor(255, 0, 0)), "image/png");
    Server.Serve("/tiles/0/0/1.png", Png(QColor(0, 0, 255)), "image/png");
    Server.Serve(AerialTarget, AerialCapabilities(Server.Url("/tiles")), "application/xml");
    Main().Internet = true;
    Main().Registry().WriteString("GIS", "LuchtfotosService", Server.Url(AerialTarget));
    TframeMapOSM& frame = MakeFrame(mmEdit);
    EXPECT_TRUE(frame.chkAerialPhotos->isVisible());
    ASSERT_TRUE(frame.chkAerialPhotos->isEnabled());
    EXPECT_EQ(frame.chkAerialPhotos->text(), "Aerial photographs");
    const QString point = "POINT(155000 463000)";
    Exec(
        "UPDATE Locations SET EPSG = 28992, WKT = ? WHERE ID = (SELECT LocationID FROM Plots "
        "WHERE ID = 1)",
        {point});
    frame.ShowCurrentLocation(1);
    const QPointF mercator = frame.Centre();

    QTest::mouseClick(frame.chkAerialPhotos, Qt::LeftButton);
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_TRUE(frame.chkAerialPhotos->isChecked());
    EXPECT_TRUE(frame.AerialPhotosShown());
    EXPECT_EQ(frame.Epsg(), 28992);
    // The plot is shown again, now in grid metres, and what was in view stays in view.
    ASSERT_EQ(frame.Vertices().size(), 1u);
    EXPECT_NEAR(frame.Vertices()[0].x(), 155000, 1e-6);
    EXPECT_NEAR(frame.Vertices()[0].y(), 463000, 1e-6);
    double x = 0, y = 0;
    CoordinateConversion::TransformEPSG(3857, 28992, mercator.x(), mercator.y(), x, y);
    EXPECT_NEAR(frame.Centre().x(), x, 1);
    EXPECT_NEAR(frame.Centre().y(), y, 1);
    EXPECT_EQ(frame.Zoom(), 11);
    EXPECT_EQ(frame.ScaleBar->LengthText(), "200 m");
    // The eastern (blue) tile lies under the plot; no base-map tile is asked for.
    const auto baseTiles = [this] {
        int n = 0;
        for (const QByteArray& r : Server.Requests())
            n += QRegularExpression("^/\\d+/\\d+/\\d+\\.png$")
                     .match(QString::fromLatin1(r))
                     .hasMatch();
        return n;
    };
    WaitForTiles();
    const int before = baseTiles();
    const QImage shot = frame.Canvas->grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(0, 0, 255));
    EXPECT_TRUE(Server.Requests().contains("/tiles/0/0/1.png"));
    WaitForTiles();
    EXPECT_EQ(baseTiles(), before);

    // Unticked: the base map in Web Mercator with the plot and the view as they were.
    QTest::mouseClick(frame.chkAerialPhotos, Qt::LeftButton);
    EXPECT_FALSE(frame.AerialPhotosShown());
    EXPECT_EQ(frame.Epsg(), 3857);
    EXPECT_EQ(frame.Zoom(), 16);
    EXPECT_NEAR(frame.Centre().x(), mercator.x(), 2);
    EXPECT_NEAR(frame.Centre().y(), mercator.y(), 2);
    ASSERT_EQ(frame.Vertices().size(), 1u);
    CoordinateConversion::TransformEPSG(28992, 3857, 155000, 463000, x, y);
    EXPECT_NEAR(frame.Vertices()[0].x(), x, 1e-6);
    EXPECT_NEAR(frame.Vertices()[0].y(), y, 1e-6);
    EXPECT_EQ(Dialogs->Texts(), QStringList());
}

TEST_F(MapOSMFrameDutchTest, AServiceThatFailsKeepsTheBaseMapWithTheReason)
{
    Main().Internet = true;
    Main().Registry().WriteString("GIS", "LuchtfotosService", Server.Url(AerialTarget));
    const struct {
        QByteArray Document;
        QString Reason;
    } cases[] = {
        {"<Capabilities><Contents><Layer>", "The capabilities document is damaged (line 1: "},
        {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]><Capabilities/>",
         "The capabilities document holds a document type declaration"},
    };
    TframeMapOSM& frame = MakeFrame(mmView);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason.toStdString());
        Server.Serve(AerialTarget, c.Document, "application/xml");
        Dialogs->Messages.clear();
        QTest::mouseClick(frame.chkAerialPhotos, Qt::LeftButton);
        EXPECT_EQ(Dialogs->Texts(), QStringList{"Error loading WMTS layer"});
        EXPECT_FALSE(frame.chkAerialPhotos->isChecked());
        EXPECT_FALSE(frame.AerialPhotosShown());
        EXPECT_EQ(frame.Epsg(), 3857);
        EXPECT_TRUE(frame.StatusText().startsWith(c.Reason)) << frame.StatusText().toStdString();
    }
}

TEST_F(MapOSMFrameTest, AerialPhotographsAreForDutchDatabasesInViewAndEditModes)
{
    for (TMapMode mode : {mmView, mmEdit, mmQuery}) {
        TframeMapOSM& frame = MakeFrame(mode);
        EXPECT_FALSE(frame.chkAerialPhotos->isEnabled());
        EXPECT_EQ(frame.chkAerialPhotos->isVisible(), mode != mmQuery) << int(mode);
    }
}

TEST_F(MapOSMFrameTest, TheWheelZoomsAroundTheMouseOnlyInsideTheMap)
{
    TframeMapOSM& frame = MakeFrame(mmView);
    frame.SetView(CentreX, CentreY, 10);
    const QPointF at(40, 30);
    const QPointF before = frame.PixelToMap(at);
    frame.Wheel(at, 1);
    EXPECT_EQ(frame.Zoom(), 11);
    EXPECT_NEAR(frame.PixelToMap(at).x(), before.x(), 1e-6);
    EXPECT_NEAR(frame.PixelToMap(at).y(), before.y(), 1e-6);
    frame.Wheel(QPointF(-5, -5), 1);
    EXPECT_EQ(frame.Zoom(), 11);
}

// The mouse modes through the canvas as a user clicks and drags: zoom in, pressed at start,
// and pan; a draw action leaves both.
TEST_F(MapOSMFrameTest, AClickOrABoxZoomsInAndAPanDragMovesTheMap)
{
    TframeMapOSM& frame = MakeFrame(mmEdit);
    EXPECT_TRUE(frame.actZoomIn->isChecked());
    EXPECT_FALSE(frame.actPan->isChecked());
    frame.SetView(CentreX, CentreY, 10);
    const auto near = [&](QPointF a, QPointF b) {
        const double slack = 1e-6 * std::max(1.0, std::abs(b.x()) + std::abs(b.y()));
        EXPECT_NEAR(a.x(), b.x(), slack);
        EXPECT_NEAR(a.y(), b.y(), slack);
    };
    // A click zooms in one level; the point clicked stays under the mouse.
    const QPoint at(40, 30);
    const QPointF clicked = frame.PixelToMap(at);
    QTest::mouseClick(frame.Canvas, Qt::LeftButton, {}, at);
    EXPECT_EQ(frame.Zoom(), 11);
    near(frame.PixelToMap(at), clicked);

    // A box of a fifth of the view, dragged open, is brought to fill the view: two levels
    // deeper (three would cut it), centred on the box.
    const int w = frame.Canvas->width(), h = frame.Canvas->height();
    const QPoint from(w / 2, h / 3), to(w / 2 + w / 5, h / 3 + h / 5);
    const QPointF boxCentre = frame.PixelToMap(QPointF(from + to) / 2);
    QTest::mousePress(frame.Canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(frame.Canvas, to);
    QTest::mouseRelease(frame.Canvas, Qt::LeftButton, {}, to);
    EXPECT_EQ(frame.Zoom(), 13);
    near(frame.Centre(), boxCentre);

    // Pan: a drag takes the map along with the mouse and keeps the level.
    frame.actPan->trigger();
    EXPECT_FALSE(frame.actZoomIn->isChecked());
    EXPECT_TRUE(frame.actPan->isChecked());
    const QPointF grabbed = frame.PixelToMap(QPointF(50, 50));
    QTest::mousePress(frame.Canvas, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(frame.Canvas, QPoint(80, 70));
    QTest::mouseRelease(frame.Canvas, Qt::LeftButton, {}, QPoint(80, 70));
    EXPECT_EQ(frame.Zoom(), 13);
    near(frame.PixelToMap(QPointF(80, 70)), grabbed);

    // Drawing leaves both modes: a click adds the point and zooms nothing.
    frame.actAddPoint->trigger();
    EXPECT_FALSE(frame.actZoomIn->isChecked());
    EXPECT_FALSE(frame.actPan->isChecked());
    QTest::mouseClick(frame.Canvas, Qt::LeftButton, {}, at);
    EXPECT_EQ(frame.Zoom(), 13);
    EXPECT_EQ(frame.Vertices().size(), 1u);
    frame.actZoomIn->trigger();
    EXPECT_TRUE(frame.actZoomIn->isChecked());
    EXPECT_FALSE(frame.actPan->isChecked());

    // A query draws its polygon from the start: a click is its first corner.
    TframeMapOSM& query = MakeFrame(mmQuery);
    EXPECT_FALSE(query.actZoomIn->isChecked());
    const int zoom = query.Zoom();
    QTest::mouseClick(query.Canvas, Qt::LeftButton, {}, at);
    EXPECT_EQ(query.Zoom(), zoom);
    EXPECT_EQ(query.Vertices().size(), 1u);
}

}  // namespace
