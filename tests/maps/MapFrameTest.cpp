// The map frame on a real window (offscreen): the fixture database's plot layer, zoom, clicks
// and rectangles that tick plot observations, the cursor read-out, wheel zoom, progress,
// copies, the tool actions and the base-map scopes of a maps folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <memory>

#include "GisFiles.h"
#include "core/DbModule.h"
#include "maps/Forms/MapFrame.h"
#include "maps/PlotDataLayer.h"
#include "platform/gis/AttributePanel.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/workbook/Workbook.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using testsupport::DatabaseFixture;
using testsupport::ScopedDialogs;

namespace {

// The fixture's plot locations (WGS 84) by plot observation id.
const gis::Point Plots[] = {
    {5.8712, 52.0431}, {5.8790, 52.0465}, {5.9102, 52.0611}, {5.9150, 52.0640}};

// Returns the ids in the order the list holds them, so the comparisons below check the order of
// ticking as well as the ids.
QList<qint64> Ticked(TSelectedPlotObservations& ticked)
{
    QList<qint64> ids;
    for (int i = 0; i < ticked.Count(); ++i) ids << ticked.GetItem(i).ID;
    return ids;
}

// A frame shown offscreen over the fixture database, its plot layer drawn in EPSG 4326 (or
// another system) and selected in the legend.
class MapFrameTest : public testing::Test {
protected:
    // The frame is not made here, because each test picks its own coordinate system through
    // ShowFrame. A failed ASSERT in SetUp keeps the test body from running, so no test goes on
    // without an open database.
    void SetUp() override
    {
        Fx.Main.SelectedDatasetsText = "1,2";
        ASSERT_TRUE(Fx.Db().Open(Fx.NewDatabase("plots.db", false)));
    }

    // Needs the open database from SetUp. The map's system is set first and the plots are loaded
    // in that same system, so shape coordinates can be passed to MapToScreen without conversion.
    // The reference returned is valid until Frame is reset or replaced.
    TframeMap& ShowFrame(int epsg = 4326)
    {
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->resize(900, 600);
        Frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
        gis::MapCanvas& map = *Frame->GIS;
        map.SetEpsg(epsg);
        // The map takes ownership of the layer and PlotLayer keeps a plain pointer to it. The cast
        // relies on Load giving a vector layer.
        PlotLayer = static_cast<gis::VectorLayer*>(map.Add(PlotDataLayer::Load(Fx.Db(), epsg)));
        Frame->GIS_ControlLegend->SetSelectedLayer(PlotLayer);
        // The plots with room around them, clear of the scale bars and the north arrow.
        const gis::Extent e = map.LayerExtent(*PlotLayer);
        // The view is widened by the plots' own width and height on every side. In EPSG 4326 dx =
        // 5.9150 - 5.8712 = 0.0438, so at least 5.8274 to 5.9588 is asked for and the plots stay
        // within the middle third.
        const double dx = e.XMax - e.XMin, dy = e.YMax - e.YMin;
        map.SetVisibleExtent({e.XMin - dx, e.YMin - dy, e.XMax + dx, e.YMax + dy});
        return *Frame;
    }

    // Takes the plot observation id, which counts from 1, while shapes count from 0. The answer
    // holds for the current view only, so it must be asked again after a zoom or a change of
    // extent.
    QPoint PixelOf(int plot) const
    {
        return Frame->GIS->MapToScreen(PlotLayer->ShapeGeometry(plot - 1).Centroid()).toPoint();
    }

    // A move has no button that caused it, hence NoButton, and the buttons held down go in
    // separately: the left one for a drag, none for hovering. sendEvent delivers at once, so the
    // map has handled the move when this returns.
    void SendMove(QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), Frame->GIS->mapToGlobal(QPointF(at)),
                         Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(Frame->GIS, &move);
    }

    // Press, move and release must come in this order, and the move has to report the left button
    // as held for the map to see a drag. The corners are in map widget pixels.
    void DragRectangle(QPoint from, QPoint to)
    {
        QTest::mousePress(Frame->GIS, Qt::LeftButton, Qt::NoModifier, from);
        SendMove(to, Qt::LeftButton);
        QTest::mouseRelease(Frame->GIS, Qt::LeftButton, Qt::NoModifier, to);
    }

    // Members are destroyed in reverse order, so the frame goes before the dialogs and before the
    // database and main form it was built on. Keep Frame declared after both.
    DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    std::unique_ptr<TframeMap> Frame;
    // Owned by the map inside Frame. It is null until ShowFrame has run and must not be used once
    // the frame or the layer is gone.
    gis::VectorLayer* PlotLayer = nullptr;
};

// Checks that shape i carries id i + 1 and lies at Plots[i]. PixelOf depends on this order, so a
// failure here explains failures in the tests that click on plots.
TEST_F(MapFrameTest, PlotLayerFromTheDatabaseDrawsMarkersAtThePlots)
{
    TframeMap& frame = ShowFrame();
    ASSERT_EQ(PlotLayer->ShapeCount(), 4);
    EXPECT_EQ(PlotLayer->Name(), "Plot data");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PlotLayer->Value(i, "plotobsid").toLongLong(), i + 1);
        const gis::Point p = PlotLayer->ShapeGeometry(i).Centroid();
        EXPECT_NEAR(p.X, Plots[i].X, 1e-9);
        EXPECT_NEAR(p.Y, Plots[i].Y, 1e-9);
    }
    // The picture is read at widget coordinates, which works as long as one widget pixel is one
    // image pixel.
    const QImage shot = frame.GIS->grab().toImage();
    for (int plot = 1; plot <= 4; ++plot)
        EXPECT_EQ(shot.pixelColor(PixelOf(plot)), QColor(255, 0, 0)) << plot;
    // Well away from every plot the map is white.
    EXPECT_EQ(shot.pixelColor(PixelOf(1) + QPoint(0, -60)), QColor(Qt::white));
}

// The window and the plots seldom have the same proportions, so one direction fits exactly and the
// other gets spare room. The test accepts either one as the exact side.
TEST_F(MapFrameTest, FullExtentFitsThePlotsAndZoomOutHalvesTheZoom)
{
    TframeMap& frame = ShowFrame();
    frame.actFullExtent->trigger();
    const gis::Extent shown = frame.GIS->VisibleExtent();
    const gis::Extent plots = PlotLayer->Extent();
    EXPECT_LE(shown.XMin, plots.XMin + 1e-12);
    EXPECT_GE(shown.XMax, plots.XMax - 1e-12);
    EXPECT_LE(shown.YMin, plots.YMin + 1e-12);
    EXPECT_GE(shown.YMax, plots.YMax - 1e-12);
    // One side fits exactly.
    const bool exactX = std::abs((shown.XMax - shown.XMin) - (plots.XMax - plots.XMin)) < 1e-9;
    const bool exactY = std::abs((shown.YMax - shown.YMin) - (plots.YMax - plots.YMin)) < 1e-9;
    EXPECT_TRUE(exactX || exactY);
    // Read after the full extent has been set, because the zoom out is measured against that view:
    // the factor is exactly 0.5.
    const double zoom = frame.GIS->Zoom();
    frame.actZoomOut->trigger();
    EXPECT_DOUBLE_EQ(frame.GIS->Zoom(), zoom * 0.5);
}

// Zooming in is the tool a new frame starts with, so no action is triggered first. The two
// gestures differ in the movement between press and release: a click doubles the zoom, a drag fits
// the rectangle.
TEST_F(MapFrameTest, ZoomModeClickZoomsInAboutThePointAndDragZoomsToTheRectangle)
{
    TframeMap& frame = ShowFrame();
    ASSERT_TRUE(frame.actZoomIn->isChecked());
    const double zoom = frame.GIS->Zoom();
    // The pixel and its map position are taken before the click. Afterwards the same pixel must
    // still give the same map position, which shows that the zoom is about the pointer and not
    // about the centre.
    const QPoint at = PixelOf(3);
    const gis::Point before = frame.GIS->ScreenToMap(at);
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_DOUBLE_EQ(frame.GIS->Zoom(), 2 * zoom);
    const gis::Point after = frame.GIS->ScreenToMap(at);
    EXPECT_NEAR(after.X, before.X, 1e-9);
    EXPECT_NEAR(after.Y, before.Y, 1e-9);

    frame.actFullExtent->trigger();
    // Screen y grows downwards, so subtracting (10, -10) goes 10 pixels left and 10 down from plot
    // 1, and adding it goes 10 right and 10 up from plot 2. The drag runs from the south-west to
    // the north-east with both plots inside.
    DragRectangle(PixelOf(1) - QPoint(10, -10), PixelOf(2) + QPoint(10, -10));
    const gis::Extent shown = frame.GIS->VisibleExtent();
    for (int plot : {1, 2}) {
        const gis::Point p = PlotLayer->ShapeGeometry(plot - 1).Centroid();
        EXPECT_TRUE(p.X > shown.XMin && p.X < shown.XMax && p.Y > shown.YMin && p.Y < shown.YMax);
    }
    // Index 3 is plot 4, the easternmost at 5.9150, while plot 2 lies at 5.8790. Looking at X
    // alone is enough to show that it fell outside the view.
    const gis::Point far = PlotLayer->ShapeGeometry(3).Centroid();
    EXPECT_FALSE(far.X > shown.XMin && far.X < shown.XMax);
}

// One click has to do four things together: tick the plot in the main form, open a view, select
// the shape in the layer and fill the attribute pane. The ticks hold ids and the layer counts from
// 0, so plot 3 is shape 2.
TEST_F(MapFrameTest, PlotInfoClickTicksThePlotUnderTheCursorAndOpensATemporaryView)
{
    TframeMap& frame = ShowFrame();
    frame.actSpeciesInfo->trigger();
    ASSERT_EQ(frame.GIS->ViewerMode(), gis::MapCanvas::Mode::Select);
    // The click is about 2.2 pixels off the plot's centre (2 right, 1 down), inside the five
    // pixels within which a plot is found.
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(3) + QPoint(2, 1));
    EXPECT_EQ(Ticked(Fx.Main.SelectedObservations()), QList<qint64>{3});
    EXPECT_EQ(Fx.Main.OpenedViews, QStringList{"|temporary"});
    EXPECT_TRUE(PlotLayer->IsSelected(2));
    EXPECT_EQ(PlotLayer->SelectedCount(), 1);
    // The frame's own Field/Value pane shows the plot that was clicked.
    gis::AttributePanel* panel = frame.GIS_ControlAttributes;
    ASSERT_EQ(panel->rowCount(), 1);
    EXPECT_EQ(panel->item(0, 0)->text(), "plotobsid");
    EXPECT_EQ(panel->item(0, 1)->text(), "3");
    // The selected marker is drawn in the selection colour.
    EXPECT_EQ(frame.GIS->grab().toImage().pixelColor(PixelOf(3)), QColor(255, 255, 0));

    // A second click elsewhere ticks only that plot.
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(1));
    EXPECT_EQ(Ticked(Fx.Main.SelectedObservations()), QList<qint64>{1});
    EXPECT_EQ(PlotLayer->SelectedCount(), 1);
    EXPECT_EQ(panel->item(0, 1)->text(), "1");
    // Beyond five pixels of every plot nothing happens.
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(1) + QPoint(8, 0));
    // The miss is 8 pixels to the right. The tick of plot 1 stays and the number of opened views
    // stays at two, one for each of the two hits before it.
    EXPECT_EQ(Ticked(Fx.Main.SelectedObservations()), QList<qint64>{1});
    EXPECT_EQ(Fx.Main.OpenedViews.size(), 2);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

// Two refusals are checked in turn: a selected layer whose shape has no plot id, and no selected
// layer at all. Both are reported in the message window, and neither ticks a plot nor opens a
// view.
TEST_F(MapFrameTest, MouseDownNeedsAVectorLayerWithPlotIds)
{
    TframeMap& frame = ShowFrame();
    frame.actSpeciesInfo->trigger();
    auto other = std::make_unique<gis::VectorLayer>(QStringLiteral("no ids"));
    other->SetEpsg(4326);
    other->AddField(QStringLiteral("plotobsid"), gis::FieldType::Integer);
    // The point lies exactly on plot 1, so the click does find a shape. It is added without
    // attribute values, which leaves plotobsid empty although the field exists.
    other->AddShape(gis::Geometry::MakePoint(Plots[0]));
    gis::Layer* noIds = frame.GIS->Add(std::move(other));

    frame.GIS_ControlLegend->SetSelectedLayer(noIds);
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(1));
    frame.GIS_ControlLegend->SetSelectedLayer(nullptr);
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(1));
    EXPECT_EQ(Fx.Main.MessageWindowTexts,
              (QStringList{"The wrong GIS layer is selected", "Select a GIS layer in the legend"}));
    EXPECT_EQ(Fx.Main.SelectedObservations().Count(), 0);
    EXPECT_TRUE(Fx.Main.OpenedViews.isEmpty());
}

// This tool only reads: the clicked shape's attributes appear in the pane, but no plot is ticked
// and no view is opened.
TEST_F(MapFrameTest, ShapeInfoShowsTheAttributesOfTheClickedShape)
{
    TframeMap& frame = ShowFrame();
    frame.actShapeInfo->trigger();
    EXPECT_TRUE(frame.ShapeInfo());
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(2));
    gis::AttributePanel* panel = frame.GIS_ControlAttributes;
    ASSERT_EQ(panel->rowCount(), 1);
    EXPECT_EQ(panel->item(0, 0)->text(), "plotobsid");
    EXPECT_EQ(panel->item(0, 1)->text(), "2");
    EXPECT_EQ(Fx.Main.SelectedObservations().Count(), 0);
    EXPECT_TRUE(Fx.Main.OpenedViews.isEmpty());
    // 40 pixels below plot 2 there is nothing to hit. Unlike the plot information tool, which
    // leaves its last result on a miss, this one empties the pane and drops the selection.
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, PixelOf(2) + QPoint(0, 40));
    EXPECT_EQ(panel->rowCount(), 0);
    EXPECT_EQ(PlotLayer->SelectedCount(), 0);
}

// Press, move and release are sent one by one instead of through DragRectangle, because the
// picture has to be taken while the button is still down.
TEST_F(MapFrameTest, RectangleSelectionTicksThePlotsInsideIt)
{
    TframeMap& frame = ShowFrame();
    frame.actSelectArea->trigger();
    ASSERT_EQ(frame.GIS->ViewerMode(), gis::MapCanvas::Mode::Edit);
    // The start is 6 pixels left of and below plot 3, the end 6 pixels right of and above plot 4,
    // so both markers lie just inside the rectangle.
    const QPoint from = PixelOf(3) + QPoint(-6, 6);
    const QPoint to = PixelOf(4) + QPoint(6, -6);
    QTest::mousePress(frame.GIS, Qt::LeftButton, Qt::NoModifier, from);
    SendMove(to, Qt::LeftButton);
    // While dragging, the rectangle is drawn with a black pen.
    const QImage dragging = frame.GIS->grab().toImage();
    // This pixel is halfway up the left edge of the rectangle. The same pixel is read again after
    // the release to see that the line has gone.
    EXPECT_EQ(dragging.pixelColor(from.x(), (from.y() + to.y()) / 2), QColor(0, 0, 0));
    QTest::mouseRelease(frame.GIS, Qt::LeftButton, Qt::NoModifier, to);

    EXPECT_EQ(Ticked(Fx.Main.SelectedObservations()), (QList<qint64>{3, 4}));
    // Every id ends with a carriage return and line feed, the last one too.
    EXPECT_EQ(frame.Plots(), "3\r\n4\r\n");
    EXPECT_EQ(Fx.Main.OpenedViews, QStringList{"|temporary"});
    // The status is updated once for the whole rectangle and not once per plot.
    EXPECT_EQ(Fx.Main.UpdateStatusCalls, 1);
    EXPECT_TRUE(PlotLayer->IsSelected(2) && PlotLayer->IsSelected(3));
    EXPECT_FALSE(PlotLayer->IsSelected(0) || PlotLayer->IsSelected(1));
    EXPECT_TRUE(Fx.Main.MessageWindowTexts.isEmpty());
    // The rectangle is gone after the release.
    EXPECT_NE(frame.GIS->grab().toImage().pixelColor(from.x(), (from.y() + to.y()) / 2),
              QColor(0, 0, 0));

    // Removing the selection has to clear both sides, the shapes marked in the layer and the ticks
    // in the main form, or the two would disagree.
    frame.actRemoveSelection->trigger();
    EXPECT_EQ(PlotLayer->SelectedCount(), 0);
    EXPECT_EQ(Fx.Main.SelectedObservations().Count(), 0);
}

// An empty rectangle still counts as a new selection: it replaces the old ticks with none, updates
// the status once and opens no view.
TEST_F(MapFrameTest, RectangleWithoutPlotsTellsAboutTheLayer)
{
    TframeMap& frame = ShowFrame();
    frame.actSelectArea->trigger();
    // The tick of plot 9 is there to be lost. Without it the count of 0 further down would also
    // pass if the old ticks were left alone.
    Fx.Main.SelectedObservations().Add(9, false);
    // The rectangle is 40 by 40 pixels and ends 40 pixels above plot 1, so it cannot touch that
    // marker.
    DragRectangle(PixelOf(1) + QPoint(0, -80), PixelOf(1) + QPoint(40, -40));
    EXPECT_EQ(Fx.Main.SelectedObservations().Count(), 0);
    EXPECT_TRUE(frame.Plots().isEmpty());
    EXPECT_TRUE(Fx.Main.OpenedViews.isEmpty());
    EXPECT_EQ(Fx.Main.MessageWindowTexts,
              QStringList{"No plot observations have been selected; make sure that the correct "
                          "map layer is selected in the legend"});
    EXPECT_EQ(Fx.Main.UpdateStatusCalls, 1);
}

// The drag is of the same kind as in the rectangle test, but with the developer flag set the list
// from Plots() also goes to the clipboard and a message says so. Without the flag that test
// expects no message.
TEST_F(MapFrameTest, MaintainerModeCopiesTheSelectedIdsToTheClipboard)
{
    Fx.Main.Developer = true;
    TframeMap& frame = ShowFrame();
    frame.actSelectArea->trigger();
    DragRectangle(PixelOf(1) + QPoint(-6, 6), PixelOf(2) + QPoint(6, -6));
    EXPECT_EQ(frame.Plots(), "1\r\n2\r\n");
    EXPECT_EQ(QApplication::clipboard()->text(), "1\r\n2\r\n");
    EXPECT_EQ(Fx.Main.MessageWindowTexts,
              QStringList{"The selected plots observation id's are copied to clipboard"});
}

// In degrees the read-out is one line with four decimals. In a projected system it has two lines:
// whole map units first, then longitude and latitude.
TEST_F(MapFrameTest, CursorReadOutInDegreesAndInAProjectedSystem)
{
    {
        TframeMap& frame = ShowFrame();
        EXPECT_EQ(frame.labelXY->text(), "X | Y");
        SendMove(PixelOf(1), Qt::NoButton);
        // The expected text comes from the pixel and not from the plot's own coordinates, because
        // rounding to a whole pixel shifts the position a little. The check on the prefix then
        // ties it to the real place.
        const gis::Point p = frame.GIS->ScreenToMap(PixelOf(1));
        EXPECT_EQ(frame.labelXY->text(), QString::asprintf("Lng: %.4f | Lat: %.4f", p.X, p.Y));
        EXPECT_TRUE(frame.labelXY->text().startsWith("Lng: 5.87"))
            << frame.labelXY->text().toStdString();
    }
    // The old frame is removed first. Assigning a new one in ShowFrame would build it while the
    // old one still existed.
    Frame.reset();
    TframeMap& frame = ShowFrame(28992);
    SendMove(PixelOf(2), Qt::NoButton);
    const QStringList lines = frame.labelXY->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const gis::Point p = frame.GIS->ScreenToMap(PixelOf(2));
    EXPECT_EQ(lines[0], QString::asprintf("X: %.0f | Y: %.0f", p.X, p.Y));
    // Plot 2 lies at 5.8790, 52.0465 in WGS 84, so finding it again here shows that the projected
    // position is converted back to degrees.
    EXPECT_TRUE(lines[1].startsWith("Lng: 5.87")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("| Lat: 52.04")) << lines[1].toStdString();
}

// Hovering reads the raster selected in the legend: a value is shown between brackets with two
// decimals, and a no-data cell gives words instead of its number.
TEST_F(MapFrameTest, PixelValueOfTheSelectedRaster)
{
    TframeMap& frame = ShowFrame();
    testsupport::TempFolder tmp;
    const QString file = tmp.File("values.tif");
    // 2 x 1 pixels over the plots' area: 42 in the west, no data in the east.
    const gis::Extent e = PlotLayer->Extent();
    // Half the plots' width is the cell size: (5.9150 - 5.8712) / 2 = 0.0219. The raster starts
    // one cell west of the plots at 5.8493, so its two cells meet at 5.8712.
    const double size = (e.XMax - e.XMin) / 2;
    // The top edge is half a cell above YMax, which puts YMax on the middle line of the single
    // row. The value 255 is written in the east cell and also given as the no-data value.
    mapstest::WriteGeoTiff(file, 4326, 2, 1, e.XMin - size, e.YMax + size / 2, size, {42, 255},
                           255.0);
    gis::Layer* raster = frame.GIS->Add(gis::RasterLayer::Open(file));
    frame.GIS_ControlLegend->SetSelectedLayer(raster);
    // Both points are cell centres, half a cell to either side of XMin, so rounding to whole
    // pixels cannot move them into the other cell.
    const QPoint west = frame.GIS->MapToScreen({e.XMin - size / 2, e.YMax}).toPoint();
    const QPoint east = frame.GIS->MapToScreen({e.XMin + size / 2, e.YMax}).toPoint();
    SendMove(west, Qt::NoButton);
    EXPECT_EQ(frame.lblPixelValue->text(), "[42.00]");
    SendMove(east, Qt::NoButton);
    EXPECT_EQ(frame.lblPixelValue->text(), "No data");

    // A raster is no layer to click plots in.
    frame.actShapeInfo->trigger();
    QTest::mouseClick(frame.GIS, Qt::LeftButton, Qt::NoModifier, west);
    EXPECT_EQ(Fx.Main.MessageWindowTexts, QStringList{"Select a vector layer in the legend"});
}

// The zoom is driven in two ways, by a real wheel event and by calling the handler directly, and
// in both cases the map position under the pointer must not move.
TEST_F(MapFrameTest, WheelZoomKeepsThePointUnderThePointer)
{
    TframeMap& frame = ShowFrame();
    const QPoint at = PixelOf(2);
    const gis::Point before = frame.GIS->ScreenToMap(at);
    const double zoom = frame.GIS->Zoom();
    // An angle of 120 is one notch of a common mouse wheel, and a positive value turns it away
    // from the user. One notch multiplies the zoom by 1.2.
    QWheelEvent up(QPointF(at), frame.GIS->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame.GIS, &up);
    EXPECT_TRUE(up.isAccepted());
    EXPECT_DOUBLE_EQ(frame.GIS->Zoom(), zoom * 1.2);
    gis::Point after = frame.GIS->ScreenToMap(at);
    EXPECT_NEAR(after.X, before.X, 1e-9);
    EXPECT_NEAR(after.Y, before.Y, 1e-9);

    bool handled = false;
    // The last argument true zooms out by the same factor, so zoom * 1.2 / 1.2 is back at the
    // start. The comparison has a tolerance because the division may leave a rounding difference.
    frame.GISMouseWheelUpDown(frame.GIS, Qt::NoModifier, frame.GIS->mapToGlobal(at), handled, true);
    EXPECT_TRUE(handled);
    EXPECT_NEAR(frame.GIS->Zoom(), zoom, 1e-9 * zoom);
    after = frame.GIS->ScreenToMap(at);
    EXPECT_NEAR(after.X, before.X, 1e-9);
    EXPECT_NEAR(after.Y, before.Y, 1e-9);

    // Outside the map the event is left to others.
    handled = false;
    // The point is 5 pixels left of the map. The flag must stay false and the zoom must stay as it
    // was, even though the handler is called directly.
    frame.GISMouseWheelUpDown(frame.GIS, Qt::NoModifier, frame.GIS->mapToGlobal(QPoint(-5, 10)),
                              handled, false);
    EXPECT_FALSE(handled);
    EXPECT_NEAR(frame.GIS->Zoom(), zoom, 1e-9 * zoom);
}

// The value is position over end as a percentage: 3 of 12 gives 25. Reaching the end shows 100 for
// a moment, after which the bar goes back to 0 without text.
TEST_F(MapFrameTest, ProgressShowsThePercentAndResetsHalfASecondAfterTheEnd)
{
    TframeMap& frame = ShowFrame();
    frame.UpdateProgress(3, 12);
    EXPECT_EQ(frame.Progress->value(), 25);
    EXPECT_TRUE(frame.Progress->isTextVisible());

    int during = -1;
    // The timer looks at the bar 150 ms into the wait. It can fire only if UpdateProgress keeps
    // handling events while it waits; otherwise the value would stay at -1.
    QTimer::singleShot(150, [&] { during = frame.Progress->value(); });
    QElapsedTimer clock;
    clock.start();
    frame.UpdateProgress(10, 10);
    // The wait is half a second. The limit of 480 ms leaves some room for timers that fire a
    // little early.
    EXPECT_GE(clock.elapsed(), 480);
    EXPECT_EQ(during, 100);
    EXPECT_EQ(frame.Progress->value(), 0);
    EXPECT_FALSE(frame.Progress->isTextVisible());

    // An end of 0 with a position raises nothing and leaves the bar.
    frame.UpdateProgress(4, 8);
    // Dividing 5 by 0 has to be avoided, and the bar keeps the 50 that it got from 4 of 8.
    EXPECT_NO_THROW(frame.UpdateProgress(5, 0));
    EXPECT_EQ(frame.Progress->value(), 50);
}

// The copied picture must have the size of the map and carry both the markers and the note, drawn
// the same as on the window.
TEST_F(MapFrameTest, CopyPutsTheMapWithItsNoteOnTheClipboard)
{
    TframeMap& frame = ShowFrame();
    // The answer is queued before the action runs, because the action asks for the text at once.
    Dialogs->Inputs.enqueue("Beech plots");
    frame.actAddText->trigger();
    EXPECT_EQ(frame.Text(), "Beech plots");
    // Emptied first, so that the picture read below can only come from the copy action.
    QApplication::clipboard()->clear();
    frame.actCopy->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), frame.GIS->size());
    EXPECT_EQ(copied.pixelColor(PixelOf(1)), QColor(255, 0, 0));
    // Counts the dark pixels in a block of 80 by 16 at the top left, where the note is written.
    // More than 20 of the 1280 shows that there is text, without depending on the exact shape of
    // the font.
    int dark = 0;
    for (int x = 10; x < 90; ++x)
        for (int y = 10; y < 26; ++y) dark += qGray(copied.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);
    // The note is drawn on the window too.
    const QImage shot = frame.GIS->grab().toImage();
    int darkOnWindow = 0;
    for (int x = 10; x < 90; ++x)
        for (int y = 10; y < 26; ++y) darkOnWindow += qGray(shot.pixel(x, y)) < 128;
    // An equal count in the same block shows that the copy and the window draw the note alike.
    EXPECT_EQ(darkOnWindow, dark);
}

// The actions must follow three things without any further call: the map's coordinate system, the
// layer selected in the legend, and whether there are layers at all.
TEST_F(MapFrameTest, ActionsFollowTheLayersAndTheLegendSelection)
{
    TframeMap& frame = ShowFrame();
    EXPECT_TRUE(frame.actCopy->isEnabled());
    EXPECT_TRUE(frame.actSpeciesInfo->isEnabled());
    EXPECT_TRUE(frame.actHexagonals->isEnabled());
    EXPECT_TRUE(frame.chkRender->isEnabled());
    EXPECT_TRUE(frame.actLabels->isEnabled());
    // Grids need a projected system; the clean-up needs another layer selected.
    EXPECT_FALSE(frame.actShowAsGrid->isEnabled());
    EXPECT_FALSE(frame.actCleanDistribution->isEnabled());
    EXPECT_FALSE(frame.actLayerRegistration->isVisible());

    // Only the map's system changes here, not the selection, and the grid actions become available
    // at once.
    frame.GIS->SetEpsg(28992);
    EXPECT_TRUE(frame.actShowAsGrid->isEnabled());
    EXPECT_TRUE(frame.GridItems[0]->isEnabled());

    auto other = std::make_unique<gis::VectorLayer>(QStringLiteral("habitats.shp"));
    gis::Layer* habitats = frame.GIS->Add(std::move(other));
    // With a layer other than the plots selected the two actions swap: the clean-up becomes
    // available and the grid does not.
    frame.GIS_ControlLegend->SetSelectedLayer(habitats);
    EXPECT_TRUE(frame.actCleanDistribution->isEnabled());
    EXPECT_FALSE(frame.actShowAsGrid->isEnabled());

    frame.GIS_ControlLegend->SetSelectedLayer(nullptr);
    EXPECT_FALSE(frame.actRemoveLayer->isEnabled());
    EXPECT_FALSE(frame.actSpeciesInfo->isEnabled());
    // PlotLayer must not be used after this, since its layer has left the map. Copying and
    // hexagons depend on there being layers, so they go off too.
    frame.RemoveAllLayers();
    EXPECT_FALSE(frame.actCopy->isEnabled());
    EXPECT_FALSE(frame.actHexagonals->isEnabled());
}

// The action is a switch: the first trigger sets the label field, the second clears it. The view
// stays the same between the two pictures, so a difference beside the marker comes from the label.
TEST_F(MapFrameTest, LabelsOfThePlotLayerAreSwitchedOnAndOff)
{
    TframeMap& frame = ShowFrame();
    frame.actLabels->trigger();
    EXPECT_EQ(PlotLayer->Style().LabelField, "plotobsid");
    const QImage labelled = frame.GIS->grab().toImage();
    frame.actLabels->trigger();
    EXPECT_TRUE(PlotLayer->Style().LabelField.isEmpty());
    const QImage plain = frame.GIS->grab().toImage();
    // Right of the first marker the label "1" is written.
    int differences = 0;
    const QPoint p = PixelOf(1);
    // The block starts 4 pixels right of the marker's centre and is 16 by 16 pixels.
    for (int x = p.x() + 4; x < p.x() + 20; ++x)
        for (int y = p.y() - 8; y < p.y() + 8; ++y)
            differences += labelled.pixel(x, y) != plain.pixel(x, y);
    EXPECT_GT(differences, 3);
}

// When the selected layer is removed the selection moves to the one that is left, so the Delete
// key can remove that one next. With the last layer gone nothing is selected.
TEST_F(MapFrameTest, RemovingLayersThroughTheActionAndTheDeleteKey)
{
    TframeMap& frame = ShowFrame();
    gis::Layer* second = frame.GIS->Add(std::make_unique<gis::VectorLayer>(QStringLiteral("b")));
    frame.GIS_ControlLegend->SetSelectedLayer(second);
    frame.actRemoveLayer->trigger();
    EXPECT_EQ(frame.GIS->LayerCount(), 1);
    EXPECT_EQ(frame.GIS_ControlLegend->SelectedLayer(), PlotLayer);

    QTest::keyClick(frame.GIS_ControlLegend, Qt::Key_Delete);
    EXPECT_TRUE(frame.GIS->IsEmpty());
    EXPECT_EQ(frame.GIS_ControlLegend->SelectedLayer(), nullptr);
    // An unknown name is ignored without a message. The Delete key on an empty selection does give
    // one, the first of the two texts checked at the end.
    frame.RemoveLayer("not there");
    QTest::keyClick(frame.GIS_ControlLegend, Qt::Key_Delete);
    // A layer has to be present for the extent action to be enabled. The selection is then
    // cleared, so that the action runs into its own message.
    frame.GIS->Add(std::make_unique<gis::VectorLayer>(QStringLiteral("c")));
    frame.GIS_ControlLegend->SetSelectedLayer(nullptr);
    ASSERT_TRUE(frame.actLayerExtent->isEnabled());
    frame.actLayerExtent->trigger();
    EXPECT_EQ(Dialogs->Texts(), (QStringList{"Select a layer to be removed in the legend first",
                                             "Select a layer in the legend first"}));
}

// Each polygon becomes one point with its attributes kept. The rectangle from 0,0 to 4,2 gives 2,1
// and the one from 10,10 to 12,14 gives 11,12.
TEST_F(MapFrameTest, CentroidsAreWrittenToAPointShapefile)
{
    TframeMap& frame = ShowFrame();
    testsupport::TempFolder tmp;
    auto areas = std::make_unique<gis::VectorLayer>(QStringLiteral("areas.shp"));
    areas->SetEpsg(28992);
    areas->AddField(QStringLiteral("code"), gis::FieldType::Text, 10);
    areas->AddShape(gis::Geometry::FromWkt("POLYGON((0 0,4 0,4 2,0 2,0 0))"), {"A"});
    areas->AddShape(gis::Geometry::FromWkt("POLYGON((10 10,12 10,12 14,10 14,10 10))"), {"B"});
    frame.GIS_ControlLegend->SetSelectedLayer(frame.GIS->Add(std::move(areas)));
    // The name has no extension; the action adds .shp, as the file read back below shows.
    Dialogs->FileNames.enqueue(tmp.File("centres"));
    frame.actSaveCentroids->trigger();
    ASSERT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    const auto written = mapstest::ReadPointLayer(tmp.File("centres.shp"), "code");
    // The file gets the system of the layer and not that of the map, which shows EPSG 4326 here.
    EXPECT_EQ(written.Epsg, 28992);
    EXPECT_EQ(written.Values, (QStringList{"A", "B"}));
    ASSERT_EQ(written.Points.size(), 2u);
    EXPECT_DOUBLE_EQ(written.Points[0].first, 2);
    EXPECT_DOUBLE_EQ(written.Points[0].second, 1);
    EXPECT_DOUBLE_EQ(written.Points[1].first, 11);
    EXPECT_DOUBLE_EQ(written.Points[1].second, 12);
}

// Runs the whole chain: two sheets are joined on the key in column 0, the points are drawn by
// status, and the map is saved as a picture. Of the three keys a, b and c two remain, as c has a
// negative status.
TEST_F(MapFrameTest, DebugRunTestCommandMapsTheKeyedPointsIntoAPicture)
{
    TframeMap& frame = ShowFrame(28992);
    testsupport::TempFolder tmp;
    workbook::Workbook book;
    book.AddSheet("points");
    book.AddSheet("status");
    workbook::Sheet& points = book.SheetAt(0);
    workbook::Sheet& statuses = book.SheetAt(1);
    // Row 0 is the heading in both sheets, so the data starts at row 1.
    points.SetText(0, 0, "key");
    const struct {
        const char* Key;
        double X, Y;
    } rows[] = {{"a", 190000, 446000}, {"b", 191000, 447000}, {"c", 192000, 448000}};
    for (int i = 0; i < 3; ++i) {
        points.SetText(i + 1, 0, rows[i].Key);
        // Coordinates are stored as text. QString::number keeps six significant digits by default,
        // just enough for values such as 446000; longer ones would be rounded.
        points.SetText(i + 1, 1, QString::number(rows[i].X));
        points.SetText(i + 1, 2, QString::number(rows[i].Y));
    }
    statuses.SetText(1, 0, "a");
    statuses.SetNumber(1, 3, 0);
    statuses.SetText(2, 0, "b");
    statuses.SetNumber(2, 3, 1);
    statuses.SetText(3, 0, "c");
    statuses.SetNumber(3, 3, -1);  // skipped
    book.Save(tmp.File("test.xlsx"));
    // The paths of the workbook and the picture are taken from the settings, so both must be
    // written before Klussen is called.
    Fx.Main.Registry().WriteString("GIS", "TestWorkbook", tmp.File("test.xlsx"));
    Fx.Main.Registry().WriteString("GIS", "TestImage", tmp.File("test.png"));

    frame.Klussen();
    auto* layer = static_cast<gis::VectorLayer*>(frame.GIS->Get("status"));
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->ShapeCount(), 2);
    EXPECT_EQ(layer->Value(1, "status").toInt(), 1);
    // There is a section for each of the two statuses after the one at index 0. Status 0 therefore
    // falls in section 1 and status 1 in section 2.
    ASSERT_EQ(layer->Sections().size(), 3u);
    EXPECT_EQ(layer->Sections()[1].Legend, "status=0");
    EXPECT_EQ(layer->SectionOf(0), 1);
    EXPECT_EQ(layer->SectionOf(1), 2);
    EXPECT_EQ(layer->Sections()[2].Style.Marker, gis::MarkerShape::Box);
    EXPECT_EQ(frame.Text(), "This is a test");
    const auto facts = mapstest::ReadRaster(tmp.File("test.png"));
    EXPECT_EQ(facts.Width, 1024);
    // The width is fixed and the height follows the proportions of the map: a map of 800 by 500
    // would give 1024 * 500 / 800 = 640.
    EXPECT_EQ(facts.Height, std::lround(1024.0 * frame.GIS->height() / frame.GIS->width()));
}

// ---------------------------------------------------------------------------------------------
// Base-map scopes

class MapScopesTest : public testing::Test {
protected:
    // No database is opened here, so the choice of a scope starts from the settings alone unless a
    // test opens one.
    void SetUp() override { MapsFolder = Fx.Main.GetFolder(ftMaps); }

    // Makes a scope folder and returns its path with a slash at the end, ready for a file name.
    // Call it before MakeFrame, because the frame lists the scopes when it is created.
    QString Scope(const QString& name)
    {
        QDir(MapsFolder).mkpath(name);
        return MapsFolder + name + "/";
    }

    // Unlike ShowFrame this adds no layer and sets no system, so what is on the map later comes
    // from the base maps. The folders and settings must be ready before the call.
    TframeMap& MakeFrame()
    {
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->resize(800, 500);
        Frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
        return *Frame;
    }

    // Gives the names in the map's own order, so the comparisons also check the order in which the
    // files were added.
    QStringList LayerNames() const
    {
        QStringList names;
        for (int i = 0; i < Frame->GIS->LayerCount(); ++i) names << Frame->GIS->LayerAt(i)->Name();
        return names;
    }

    DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    QString MapsFolder;
    std::unique_ptr<TframeMap> Frame;
};

// The dialog text the tests below expect when a load ends without any layer.
const QString NoBaseMap =
    "Unable to load a base map\nPlease check if the map folder is properly defined";

// The fallback folder is chosen and written to the settings when the frame is created. The missing
// base map is reported later, when loading is asked for.
TEST_F(MapScopesTest, WithoutScopeFoldersTheProgramFolderMapsIsUsedAndStored)
{
    TframeMap& frame = MakeFrame();
    const QString fallback = Fx.Main.ApplicationFolder() + "Maps/";
    EXPECT_EQ(frame.MapsFolder(), fallback);
    EXPECT_EQ(Fx.Main.Registry().ReadString("General", "MapsFolder"), fallback);
    EXPECT_EQ(frame.cmxScopes->count(), 0);
    EXPECT_FALSE(frame.cmxScopes->isEnabled());
    frame.LoadBaseMaps(true);
    EXPECT_TRUE(frame.GIS->IsEmpty());
    EXPECT_EQ(Dialogs->Texts(), QStringList{NoBaseMap});
}

// A single scope is chosen by itself and the list is disabled, as there is nothing to choose. The
// files are written as b and then a, but loaded in order of name.
TEST_F(MapScopesTest, OneScopeIsChosenAndItsShapefilesLoadedEpsg3571ShownIn3995)
{
    const QString folder = Scope("Arctic");
    mapstest::WriteShapefile(folder + "b_coast.shp", 3571, "line", {},
                             {{"LINESTRING(0 0,100000 100000)", {}}});
    mapstest::WriteShapefile(folder + "a_land.shp", 3571, "polygon", {"name"},
                             {{"POLYGON((-200000 -100000,200000 -100000,200000 300000,-200000 "
                               "300000,-200000 -100000))",
                               {"land"}}});
    TframeMap& frame = MakeFrame();
    EXPECT_EQ(frame.MapsFolder(), MapsFolder);
    EXPECT_EQ(frame.cmxScopes->currentText(), "Arctic");
    EXPECT_FALSE(frame.cmxScopes->isEnabled());
    EXPECT_TRUE(frame.GIS->IsEmpty());  // nothing is loaded at creation

    frame.LoadBaseMaps(true);
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    EXPECT_EQ(LayerNames(), (QStringList{"a_land.shp", "b_coast.shp"}));
    EXPECT_EQ(frame.GIS->Epsg(), 3995);
    auto* land = static_cast<gis::VectorLayer*>(frame.GIS->LayerAt(0));
    EXPECT_EQ(land->Style().Pattern, gis::AreaPattern::Clear);
    EXPECT_EQ(land->Value(0, "name").toString(), "land");
    // The first file's extent, in the viewer's system, is what is shown.
    const gis::Extent wanted = frame.GIS->LayerExtent(*land);
    const gis::Extent shown = frame.GIS->VisibleExtent();
    // Only the centre has to match, because the window has other proportions than the land and
    // shows more in one direction. The last check makes sure the land's lower left corner is
    // inside.
    EXPECT_NEAR((shown.XMin + shown.XMax) / 2, (wanted.XMin + wanted.XMax) / 2, 1e-3);
    EXPECT_NEAR((shown.YMin + shown.YMax) / 2, (wanted.YMin + wanted.YMax) / 2, 1e-3);
    EXPECT_TRUE(shown.XMin <= wanted.XMin + 1e-3 && shown.YMin <= wanted.YMin + 1e-3);
}

// The style file is empty. Its presence alone makes the frame remember it and pass over the
// shapefile beside it, so the load ends with the message.
TEST_F(MapScopesTest, AStyleFileAloneLoadsNothingNotEvenTheShapefiles)
{
    const QString folder = Scope("Alps");
    mapstest::WriteShapefile(folder + "peaks.shp", 4326, "point", {}, {{"POINT(10 46)", {}}});
    QFile style(folder + "alps.ttkstyle");
    ASSERT_TRUE(style.open(QIODevice::WriteOnly));
    style.close();
    TframeMap& frame = MakeFrame();
    frame.LoadBaseMaps(true);
    EXPECT_TRUE(frame.GIS->IsEmpty());
    EXPECT_EQ(frame.TtkFile(), folder + "alps.ttkstyle");
    EXPECT_EQ(Dialogs->Texts(), QStringList{NoBaseMap});
}

TEST_F(MapScopesTest, EuropeLoadsCountriesCitiesRegionsAndWater)
{
    const QString folder = Scope("Europe");
    // This folder stays empty. It is there to make a second scope, so that the list is enabled and
    // the default has something to be chosen from.
    Scope("World");
    mapstest::WriteShapefile(folder + "Countries.shp", 3035, "polygon", {"code"},
                             {{"POLYGON((3000000 2000000,5000000 2000000,5000000 4000000,3000000 "
                               "4000000,3000000 2000000))",
                               {"NL"}}});
    mapstest::WriteShapefile(folder + "cities.shp", 3035, "point", {"NAME"},
                             {{"POINT(3900000 3200000)", {"Utrecht"}}});
    mapstest::WriteShapefile(folder + "NUTSV9_LEAC.shp", 3035, "polygon", {"N3NM"},
                             {{"POLYGON((3800000 3100000,4000000 3100000,4000000 3300000,3800000 "
                               "3300000,3800000 3100000))",
                               {"Utrecht"}}});
    mapstest::WriteShapefile(folder + "Inland_water.shp", 3035, "line", {},
                             {{"LINESTRING(3500000 3000000,4500000 3500000)", {}}});
    TframeMap& frame = MakeFrame();
    // Two scopes: the settings' scope is chosen when the database names none.
    EXPECT_TRUE(frame.cmxScopes->isEnabled());
    EXPECT_EQ(frame.cmxScopes->currentText(), "Europe");  // the default without a choice
    frame.LoadBaseMaps(true);
    ASSERT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    EXPECT_EQ(LayerNames(),
              (QStringList{"Countries", "Cities", "NUTSV9_LEAC.shp", "Inland_water.shp"}));
    EXPECT_EQ(frame.GIS->Epsg(), 3035);
    auto layer = [&](int i) { return static_cast<gis::VectorLayer*>(frame.GIS->LayerAt(i)); };
    EXPECT_EQ(layer(0)->Style().Pattern, gis::AreaPattern::Clear);
    EXPECT_TRUE(layer(0)->Active());
    // Cities and regions are loaded but switched off, while countries and water are visible from
    // the start.
    EXPECT_FALSE(layer(1)->Active());
    EXPECT_EQ(layer(1)->Style().Marker, gis::MarkerShape::TriangleUp);
    EXPECT_EQ(layer(1)->Style().MarkerColor, QColor(128, 0, 0));
    EXPECT_EQ(layer(1)->Style().LabelField, "NAME");
    EXPECT_EQ(layer(1)->Style().LabelColor, QColor(255, 255, 255));
    EXPECT_DOUBLE_EQ(layer(1)->MinScale(), 1.27404667546438e-7);
    // The upper limit is close to the largest double, so in practice the layer has no maximum
    // scale.
    EXPECT_DOUBLE_EQ(layer(1)->MaxScale(), 1.7e308);
    EXPECT_FALSE(layer(2)->Active());
    EXPECT_EQ(layer(2)->Style().LabelField, "N3NM");
    EXPECT_TRUE(layer(2)->Style().LabelDuplicates);
    EXPECT_EQ(layer(2)->Style().LabelWidth, 4000);
    EXPECT_TRUE(layer(3)->Active());
    EXPECT_EQ(layer(3)->Style().LineColor, QColor(185, 185, 255));
    // Written as a fraction this is 1 / 6,000,000.
    EXPECT_DOUBLE_EQ(layer(3)->MinScale(), 1.6666666666666668e-7);
    // The countries' extent is shown (its height fits the window).
    const gis::Extent shown = frame.GIS->VisibleExtent();
    // The countries form a square of 2,000,000 by 2,000,000 and the window is wider than high. The
    // height therefore fits exactly, and in X only the centre at 4,000,000 can be checked.
    EXPECT_NEAR(shown.YMin, 2000000, 1e-6);
    EXPECT_NEAR(shown.YMax, 4000000, 1e-6);
    EXPECT_NEAR((shown.XMin + shown.XMax) / 2, 4000000, 1e-6);

    // Reloading keeps the extent in view.
    frame.GIS->SetVisibleExtent({3800000, 3100000, 4000000, 3300000});
    // The extent is read back instead of using the numbers just set, because the map widens it to
    // the proportions of the window.
    const gis::Extent before = frame.GIS->VisibleExtent();
    frame.LoadBaseMaps(false);
    const gis::Extent after = frame.GIS->VisibleExtent();
    EXPECT_NEAR(after.XMin, before.XMin, 1e-6);
    EXPECT_NEAR(after.YMax, before.YMax, 1e-6);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

// The database's choice goes before the one in the settings, and each new frame reads them again.
// A later choice is stored in the place that fits the user's role.
TEST_F(MapScopesTest, ScopeChoiceFromDatabaseOrSettingsAndStoredBySelectScope)
{
    Scope("Europe");
    const QString world = Scope("World");
    mapstest::WriteShapefile(world + "World_Countries.shp", 4326, "polygon", {},
                             {{"POLYGON((-10 40,20 40,20 60,-10 60,-10 40))", {}}});
    ASSERT_TRUE(Fx.Db().Open(Fx.NewDatabase("scopes.db", false)));
    // The database has no choice yet, so World from the settings must win over the default,
    // Europe.
    Fx.Main.Registry().WriteString("GIS", "Scope", "World");
    {
        TframeMap& frame = MakeFrame();
        EXPECT_EQ(frame.cmxScopes->currentText(), "World");
    }
    ASSERT_TRUE(Fx.Db().SetMetadataValue("_SELECTED_MAP", "Europe"));
    // The choice is read when a frame is created, so the old frame has to go for the new value to
    // count.
    Frame.reset();
    TframeMap& frame = MakeFrame();
    EXPECT_EQ(frame.cmxScopes->currentText(), "Europe");

    // A manager's choice goes into the database; the World map is loaded.
    int selected = 0;
    // Connected after the frame is made, so only the choice that follows is counted.
    QObject::connect(&frame, &TframeMap::ScopeSelected, [&] { ++selected; });
    // Changing the index in code has the same effect as a choice by the user: it is stored, the
    // maps are loaded and the signal is sent.
    frame.cmxScopes->setCurrentIndex(frame.cmxScopes->findText("World"));
    EXPECT_EQ(Fx.Db().GetMetadataValue("_SELECTED_MAP"), "World");
    EXPECT_EQ(LayerNames(), QStringList{"World"});
    EXPECT_EQ(frame.GIS->Epsg(), 4326);
    // Nothing was shown before: the new base map is shown whole.
    const gis::Extent shown = frame.GIS->VisibleExtent();
    // The country runs from -10 to 20 and from 40 to 60, so its centre is at 5, 50.
    EXPECT_NEAR((shown.XMin + shown.XMax) / 2, 5, 1e-9);
    EXPECT_NEAR((shown.YMin + shown.YMax) / 2, 50, 1e-9);
    EXPECT_TRUE(shown.XMin <= -10 + 1e-9 && shown.XMax >= 20 - 1e-9);
    EXPECT_EQ(selected, 1);

    // Any other user's choice goes into the settings.
    Fx.Main.Roles = TSetOfAccessRoles{arViewer, arEditor};
    frame.cmxScopes->setCurrentIndex(frame.cmxScopes->findText("Europe"));
    EXPECT_EQ(Fx.Main.Registry().ReadString("GIS", "Scope"), "Europe");
    // The database keeps World from the earlier choice, so this user has changed nothing for the
    // others.
    EXPECT_EQ(Fx.Db().GetMetadataValue("_SELECTED_MAP"), "World");
    EXPECT_EQ(Dialogs->Texts(), QStringList{NoBaseMap});  // the Europe folder is empty
}

// Europe would be the default scope here. After the download the package's folder is selected in
// the list instead and its shapefile is loaded without another call.
TEST_F(MapScopesTest, ADownloadedPackageBecomesTheScope)
{
    Scope("Europe");
    const QString alps = Scope("Alps");
    mapstest::WriteShapefile(alps + "peaks.shp", 4326, "point", {}, {{"POINT(10 46)", {}}});
    TframeMap& frame = MakeFrame();
    // Set before the action runs, as it is the answer the main form gives to the download request.
    Fx.Main.DownloadedItem = "Alps";
    frame.actDownloadMap->trigger();
    EXPECT_EQ(Fx.Main.DownloadRequests, QStringList{"Maps|.zip"});
    EXPECT_EQ(frame.cmxScopes->currentText(), "Alps");
    EXPECT_EQ(LayerNames(), QStringList{"peaks.shp"});
    // Only the Dutch scope offers the web layers under "Add layer".
    EXPECT_EQ(frame.btnLayerAdd->menu(), nullptr);
}

// The switch works both ways: the selection and scope tools disappear, and layer registration and
// the legend's split command, hidden until then, appear.
TEST_F(MapScopesTest, MappingProjectHidesTheScopeAndSelectionTools)
{
    TframeMap& frame = MakeFrame();
    EXPECT_FALSE(frame.mnuLegendSplitLayerAndShapes->isVisible());
    // The frame is on screen by now, which matters for the widgets below: isVisible would be false
    // for them in a window that was never shown.
    frame.SetMappingProject(true);
    EXPECT_FALSE(frame.actSpeciesInfo->isVisible());
    EXPECT_FALSE(frame.actSelectArea->isVisible());
    EXPECT_FALSE(frame.btnDownloadMap->isVisible());
    EXPECT_FALSE(frame.cmxScopes->isVisible());
    EXPECT_FALSE(frame.chkRender->isVisible());
    EXPECT_FALSE(frame.btnRaster->isVisible());
    EXPECT_TRUE(frame.actLayerRegistration->isVisible());
    EXPECT_TRUE(frame.mnuLegendSplitLayerAndShapes->isVisible());
    // The zoom tool stays, so the map can still be navigated in a mapping project.
    EXPECT_TRUE(frame.actZoomIn->isVisible());
}

}  // namespace
