// "Validated AnnexI maps" through the reporting window: per habitat the distinct grid cells that
// the thresholded model meets against the grid's area in hectares, and the model shapes that
// meet a cell against those whose DN is 1; "1310" is passed over; a missing layer is named and
// the window stays open.
#include <gtest/gtest.h>

#include <QTest>

#include "analysis/AnnexIValidation.h"
#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/ReportingSettings.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/workbook/Workbook.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

gis::Geometry Square(double x, double y, double side)
{
    return gis::Geometry(gis::GeometryType::Polygon,
                         {{{x, y}, {x, y + side}, {x + side, y + side}, {x + side, y}, {x, y}}});
}

class AnnexIValidation : public ::testing::Test {
protected:
    void SetUp() override
    {
        workbook::Workbook selection;
        workbook::Sheet& sheet = selection.AddSheet("Selection");
        sheet.SetText(0, 0, "Code");
        sheet.SetText(1, 0, "1310");  // never validated: it has no layers here
        sheet.SetText(1, 1, "Salicornia");
        sheet.SetText(2, 0, "9120");
        sheet.SetText(2, 1, "Beech forests");
        sheet.SetText(3, 0, "9120");
        sheet.SetText(3, 1, "a second row of the code");
        selection.Save(Tmp.File("selection.xlsx"));

        // Three grid cells of 1 km x 1 km: 300 ha.
        gis::VectorLayer grid("grid");
        grid.SetEpsg(3035);
        for (int i = 0; i < 3; ++i) grid.AddShape(Square(4000000 + i * 1000, 3000000, 1000));
        Tmp.MakeDir("grid");
        gis::WriteVectorFile(grid, Tmp.File("grid/Art17_2020_EU_9120.shp"), "ESRI Shapefile");

        gis::VectorLayer model("model");
        model.SetEpsg(3035);
        model.AddField("DN", gis::FieldType::Integer, 10);
        model.AddShape(Square(4000100, 3000100, 100), {1});  // in cell 0
        model.AddShape(Square(4000500, 3000500, 100), {1});  // in cell 0 again
        model.AddShape(Square(4010000, 3010000, 100), {1});  // outside the grid
        model.AddShape(Square(4001100, 3000100, 100), {0});  // in cell 1, but not modelled
        Tmp.MakeDir("models/H9120");
        gis::WriteVectorFile(model, Tmp.File("models/H9120/H9120_thresholded_100m.shp"),
                             "ESRI Shapefile");

        settings::IniStore& store = Main.Registry();
        using namespace reporting;
        store.WriteString(Section, keys::ValidationHabitatSelectionWorkbook,
                          Tmp.File("selection.xlsx"));
        store.WriteString(Section, keys::ReportedHabitatGridFolder, Tmp.File("grid"));
        store.WriteString(Section, keys::ThresholdedModelFolder100m, Tmp.File("models"));
    }
    testsupport::TempFolder Tmp;
    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
};

TEST_F(AnnexIValidation, CountsTheCellsTheModelMeetsAndCloses)
{
    TformToolsReporting form(Main);
    form.show();
    QTest::mouseClick(form.btnValidateAnnexIMaps, Qt::LeftButton);
    EXPECT_EQ(Dlg->Texts(), (QStringList{"Art17 grid cells 1/300", "Thresholded cells 100m 2/3"}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AnnexIValidation, AMissingLayerIsNamedAndTheWindowStaysOpen)
{
    QFile::remove(Tmp.File("grid/Art17_2020_EU_9120.shp"));
    TformToolsReporting form(Main);
    form.show();
    QTest::mouseClick(form.btnValidateAnnexIMaps, Qt::LeftButton);
    ASSERT_EQ(Dlg->Texts().size(), 1);
    EXPECT_TRUE(Dlg->Texts()[0].startsWith("Unable to open " + Tmp.File("grid/Art17_2020_EU_9120.shp")))
        << Dlg->Texts()[0].toStdString();
    EXPECT_TRUE(form.isVisible());
}

TEST_F(AnnexIValidation, TheSelectionKeepsTheFirstRowOfACode)
{
    EXPECT_EQ(reporting::LoadHabitatSelection(Tmp.File("selection.xlsx")),
              (std::vector<std::pair<QString, QString>>{{"1310", "Salicornia"},
                                                       {"9120", "Beech forests"}}));
}

}  // namespace
