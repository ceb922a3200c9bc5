// The distribution map window on the fixture selection: the "Plot data" layer drawn as red
// circles at the points' pixels, points out of range counted but not drawn, an empty result, an
// empty selection that keeps the layer, the margin on a projected map, and no user input while
// the plots are drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QTest>

#include "ExportCase.h"
#include "export/Forms/ExportDistributionForm.h"
#include "maps/Forms/MapFrame.h"
#include "maps/PlotDataLayer.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "support/UserInput.h"

namespace {

template <bool Dutch>
class DistributionCaseOf : public testsupport::ExportCaseOf<Dutch> {
protected:
    TformExportDistribution& Show()
    {
        Form = new TformExportDistribution(this->Main());
        Form->resize(900, 650);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
        return *Form;
    }
    void TearDown() override
    {
        delete Form;
        testsupport::ExportCaseOf<Dutch>::TearDown();
    }
    gis::VectorLayer* PlotLayer() const
    {
        return static_cast<gis::VectorLayer*>(Form->FframeMap->GIS->Get(PlotDataLayer::LayerName));
    }

    TformExportDistribution* Form = nullptr;
};

using DistributionTest = DistributionCaseOf<false>;
using DutchDistributionTest = DistributionCaseOf<true>;

TEST_F(DistributionTest, TheSelectionBecomesThePlotDataLayer)
{
    TformExportDistribution& form = Show();
    EXPECT_EQ(form.windowTitle(), "Export to GIS");
    EXPECT_EQ(form.objectName(), "formExportDistribution");
    form.DistributionPlotObservations();
    EXPECT_EQ(form.lblCount->text(), "4 locations");
    gis::VectorLayer* layer = PlotLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->ShapeCount(), 4);
    EXPECT_EQ(layer->Epsg(), 4326);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layer->Value(i, "plotobsid").toLongLong(), i + 1);
        EXPECT_EQ(layer->Value(i, "uncertainty").toInt(), 10);
    }
    const auto firstPoint = layer->ShapeGeometry(0).Parts()[0][0];
    EXPECT_NEAR(firstPoint.X, 5.8712, 1e-9);
    EXPECT_NEAR(firstPoint.Y, 52.0431, 1e-9);
    EXPECT_FALSE(form.ProgressBar->isVisible());
}

// The locations are drawn one by one with the windows painted in between: meanwhile the
// user's clicks reach no window (a click on the map's legend could take the layer away that is
// being drawn, one on the index could close this window), and once drawn they do again.
TEST_F(DistributionTest, WhileThePlotsAreDrawnTheUserReachesNoWindow)
{
    TformExportDistribution& form = Show();
    const auto clicks = testsupport::ClickAtEachReport(
        *form.ProgressBar, [&] { form.DistributionPlotObservations(); });
    EXPECT_EQ(clicks.Reports, (QList<int>{25, 50, 75, 100}));
    EXPECT_EQ(clicks.During, 0);
    EXPECT_EQ(clicks.After, 1);
    ASSERT_NE(PlotLayer(), nullptr);
    EXPECT_EQ(PlotLayer()->ShapeCount(), 4);
}

TEST_F(DistributionTest, AWgs84PointOutOfRangeCountsButIsNotDrawn)
{
    Exec("UPDATE Locations SET WKT = 'POINT(200 52)' WHERE ID = 3");
    TformExportDistribution& form = Show();
    form.DistributionPlotObservations();
    EXPECT_EQ(form.lblCount->text(), "4 locations");
    ASSERT_NE(PlotLayer(), nullptr);
    EXPECT_EQ(PlotLayer()->ShapeCount(), 3);
}

TEST_F(DistributionTest, NoLocationsRemoveTheLayerAndSaySo)
{
    TformExportDistribution& form = Show();
    form.DistributionPlotObservations();
    ASSERT_NE(PlotLayer(), nullptr);
    Exec("UPDATE Plots SET LocationID = NULL");
    form.btnRefresh->click();
    EXPECT_EQ(form.lblCount->text(), "0 locations");
    EXPECT_EQ(PlotLayer(), nullptr);
    EXPECT_EQ(Main().MessageWindowTexts.last(), "No distribution data available...");
}

TEST_F(DistributionTest, AnEmptySelectionKeepsTheOldLayer)
{
    TformExportDistribution& form = Show();
    form.DistributionPlotObservations();
    Db().TempClear(true);
    ASSERT_EQ(Db().TempPlotObsCount(), 0);
    form.DistributionPlotObservations();
    ASSERT_NE(PlotLayer(), nullptr);
    EXPECT_EQ(PlotLayer()->ShapeCount(), 4);
    EXPECT_EQ(form.lblCount->text(), "4 locations");
}

TEST_F(DutchDistributionTest, AProjectedMapShowsRedCirclesWithFiveKilometresAround)
{
    TformExportDistribution& form = Show();
    form.DistributionPlotObservations();
    gis::VectorLayer* layer = PlotLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->ShapeCount(), 4);
    EXPECT_EQ(layer->Epsg(), 28992);
    const gis::Extent points = form.FframeMap->GIS->LayerExtent(*layer);
    const gis::Extent shown = form.FframeMap->GIS->VisibleExtent();
    EXPECT_LE(shown.XMin, points.XMin - 5000 + 1e-6);
    EXPECT_GE(shown.XMax, points.XMax + 5000 - 1e-6);
    EXPECT_LE(shown.YMin, points.YMin - 5000 + 1e-6);
    EXPECT_GE(shown.YMax, points.YMax + 5000 - 1e-6);
    // One direction fits exactly; the other is widened to the window's shape.
    const bool xFits = std::abs(shown.XMin - (points.XMin - 5000)) < 1 &&
                       std::abs(shown.XMax - (points.XMax + 5000)) < 1;
    const bool yFits = std::abs(shown.YMin - (points.YMin - 5000)) < 1 &&
                       std::abs(shown.YMax - (points.YMax + 5000)) < 1;
    EXPECT_TRUE(xFits || yFits);

    // Each plot is a red circle at its pixel.
    const QImage image = form.FframeMap->GIS->grab().toImage();
    for (int i = 0; i < 4; ++i) {
        const QPointF at = form.FframeMap->GIS->MapToScreen(layer->ShapeGeometry(i).Parts()[0][0]);
        const QPoint pixel = (at * image.devicePixelRatio()).toPoint();
        EXPECT_EQ(image.pixelColor(pixel), QColor(255, 0, 0)) << i << " at " << pixel.x() << ","
                                                              << pixel.y();
    }
    // Between the plots the map stays clear.
    const QPointF a = form.FframeMap->GIS->MapToScreen(layer->ShapeGeometry(0).Parts()[0][0]);
    EXPECT_NE(image.pixelColor((a + QPointF(12, 12)).toPoint()), QColor(255, 0, 0));
}

}  // namespace
