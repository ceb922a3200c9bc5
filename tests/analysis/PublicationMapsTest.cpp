// "EUNIS publications" through the reporting window: a picture per habitat point layer over the
// background counts of its group and the countries, read back with GDAL; layers of one-letter
// names are backgrounds only; no side files; the window closes.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <gdal.h>

#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/PublicationMaps.h"
#include "analysis/ReportingSettings.h"
#include "platform/gis/GdalSetup.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

gis::Geometry Rectangle(double x0, double y0, double x1, double y1)
{
    return gis::Geometry(gis::GeometryType::Polygon,
                         {{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}});
}

QList<int> PixelOf(const QString& file, int x, int y, int* width = nullptr)
{
    gis::EnsureGdalDrivers();
    GDALDatasetH ds = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    if (!ds) return {};
    if (width) *width = GDALGetRasterXSize(ds);
    QList<int> rgb;
    for (int band = 1; band <= 3; ++band) {
        quint8 value = 0;
        if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Byte,
                         0, 0) == CE_None)
            rgb << value;
    }
    GDALClose(ds);
    return rgb;
}

TEST(PublicationGroups, GroupsAndTheirMaxima)
{
    EXPECT_EQ(reporting::PublicationGroup("MA221"), "MA");
    EXPECT_EQ(reporting::PublicationGroup("N12"), "N");
    EXPECT_EQ(reporting::PublicationGroup("M12"), "M");
    EXPECT_EQ(reporting::PublicationMaximum("MA"), 1232);
    EXPECT_EQ(reporting::PublicationMaximum("R"), 11730);
    EXPECT_EQ(reporting::PublicationMaximum("M"), 0);
}

TEST(PublicationMaps, APicturePerHabitatLayerOverItsBackground)
{
    testsupport::TempFolder tmp;
    testsupport::FakeMainWindow main;
    testsupport::ScopedDialogs dlg;
    // The countries: 10 km x 10 km; the background's west half holds the group's maximum.
    gis::VectorLayer countries("c");
    countries.SetEpsg(3035);
    countries.AddShape(Rectangle(4000000, 3000000, 4010000, 3010000));
    gis::WriteVectorFile(countries, tmp.File("countries.shp"), "ESRI Shapefile");
    tmp.MakeDir("shapes");
    gis::VectorLayer background("b");
    background.SetEpsg(3035);
    background.AddField("COUNT", gis::FieldType::Integer, 10);
    background.AddShape(Rectangle(4000000, 3000000, 4005000, 3010000), {1335});
    gis::WriteVectorFile(background, tmp.File("shapes/N.shp"), "ESRI Shapefile");
    gis::VectorLayer points("p");
    points.SetEpsg(3035);
    points.AddField("EUNISTYPE", gis::FieldType::Text, 6);
    points.AddShape(gis::Geometry::MakePoint({4007500, 3007500}), {"N12"});
    gis::WriteVectorFile(points, tmp.File("shapes/N12.shp"), "ESRI Shapefile");

    settings::IniStore& store = main.Registry();
    using namespace reporting;
    store.WriteString(Section, keys::CountriesLayer, tmp.File("countries.shp"));
    store.WriteString(Section, keys::PublicationShapeFolder, tmp.File("shapes"));
    store.WriteString(Section, keys::PublicationPictureFolder, tmp.File("pictures"));

    TformToolsReporting form(main);
    form.show();
    ASSERT_EQ(form.GIS->LayerCount(), 1);
    EXPECT_EQ(form.GIS->LayerAt(0)->Name(), "Countries");
    QTest::mouseClick(form.btnEUNISPublication, Qt::LeftButton);
    EXPECT_EQ(dlg->Texts(), QStringList());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.GIS->LayerCount(), 1);

    const QDir pictures(tmp.File("pictures"));
    EXPECT_EQ(pictures.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"N12.png"});
    const QString file = pictures.filePath("N12.png");
    int width = 0;
    // 1024 pixels over 10 km: the point at 7.5 km east and 2.5 km below the top is red, the
    // background at its maximum in the ramp's darkest colour, the rest white.
    EXPECT_EQ(PixelOf(file, 768, 256, &width), (QList<int>{255, 0, 0}));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(PixelOf(file, 200, 500), (QList<int>{189, 0, 38}));
    EXPECT_EQ(PixelOf(file, 900, 800), (QList<int>{255, 255, 255}));
}

}  // namespace
