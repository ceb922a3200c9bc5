// "Kaartjes Flora van Nederland" on a flora table in a local PostgreSQL server: one picture per
// species numbered below 10000 that has grid squares, named by number and name (a "/" in a name
// never makes a folder), read back with GDAL: the square drawn where its kilometre grid row puts
// it, no side files; the window stays open and the password is kept protected.
#include <gtest/gtest.h>

#include <QDir>
#include <QProgressBar>
#include <QTest>
#include <gdal.h>

#include "analysis/FloraMaps.h"
#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/ReportingSettings.h"
#include "platform/crypt/DataProtection.h"
#include "platform/gis/GdalSetup.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "support/FakeMainWindow.h"
#include "support/PostgresCheck.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

using testsupport::LocalPostgres;

class FloraMaps : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        LocalPostgres::Options options;
        options.Setup = {
            "CREATE TABLE soortenlijst (species_nr integer, nednaam text, wetnaam text)",
            "CREATE TABLE florbase_2011 (species_nr integer, x integer, y integer)",
            "INSERT INTO soortenlijst VALUES (7, 'Zomereik', 'Quercus robur'), "
            "(8, '', 'Carex nigra/acuta \"agg.\"'), (9, 'Zonder hokken', 'Nulla'), "
            "(10, NULL, 'Poa annua'), (12345, 'Te hoog', 'Altissima')",
            "INSERT INTO florbase_2011 VALUES (7, 155, 463), (8, 151, 461), (8, 152, 461), "
            "(10, 158, 468), (12345, 155, 463)",
            "GRANT SELECT ON soortenlijst, florbase_2011 TO PUBLIC"};
        Server = new LocalPostgres(options);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

protected:
    void SetUp() override
    {
        testsupport::RequireServer(*Server);
        if (IsSkipped() || HasFatalFailure()) return;
        // The outline: 10 km x 10 km of the Dutch grid from (150000, 460000).
        gis::VectorLayer outline("outline");
        outline.SetEpsg(28992);
        outline.AddShape(gis::Geometry(gis::GeometryType::Polygon,
                                       {{{150000, 460000}, {150000, 470000}, {160000, 470000},
                                         {160000, 460000}, {150000, 460000}}}));
        gis::WriteVectorFile(outline, Tmp.File("outline.shp"), "ESRI Shapefile");
        settings::IniStore& store = Main.Registry();
        using namespace reporting;
        store.WriteString(Section, keys::FloraHost, Server->Host());
        store.WriteInteger(Section, keys::FloraPort, Server->Port());
        store.WriteString(Section, keys::FloraDatabase, Server->Database());
        store.WriteString(Section, keys::FloraUser, Server->Role());
        store.WriteString(Section, keys::FloraSslMode, "disable");
        crypto::DataProtection::WriteSecret(store, Section, keys::FloraPassword, Server->Password());
        store.WriteString(Section, keys::NationalOutlineLayer, Tmp.File("outline.shp"));
        store.WriteString(Section, keys::FloraMapFolder, Tmp.File("maps"));
        store.Sync();
    }

    // The red, green and blue values of the picture's pixel, read with GDAL.
    static QList<int> PixelOf(const QString& file, int x, int y, int* width = nullptr)
    {
        gis::EnsureGdalDrivers();
        GDALDatasetH ds = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
        if (!ds) return {};
        if (width) *width = GDALGetRasterXSize(ds);
        QList<int> rgb;
        for (int band = 1; band <= 3; ++band) {
            quint8 value = 0;
            if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, x, y, 1, 1, &value, 1, 1,
                             GDT_Byte, 0, 0) == CE_None)
                rgb << value;
        }
        GDALClose(ds);
        return rgb;
    }

    static inline LocalPostgres* Server = nullptr;
    testsupport::TempFolder Tmp;
    testsupport::FakeMainWindow Main;
    testsupport::ScopedDialogs Dlg;
};

TEST_F(FloraMaps, OnePicturePerMappedSpeciesAndTheWindowStaysOpen)
{
    TformToolsReporting form(Main);
    form.show();
    QTest::mouseClick(form.btnMapsFvN, Qt::LeftButton);
    EXPECT_EQ(Dlg->Texts(), QStringList());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ProgressBar->value(), 100);

    const QDir maps(Tmp.File("maps"));
    EXPECT_EQ(maps.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{"SL0007 (Zomereik).png", "SL0008 (Carex nigra_acuta agg.).png",
                           "SL0010 (Poa annua).png"}));
    // 400 pixels over 10 km: 25 m a pixel; the square (155000, 463000)-(156000, 464000) is
    // filled at its centre, the rest of the country is white.
    int width = 0;
    const QString oak = maps.filePath("SL0007 (Zomereik).png");
    EXPECT_EQ(PixelOf(oak, 220, 260, &width), (QList<int>{0x8F, 0xB3, 0x0C}));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(PixelOf(oak, 100, 100), (QList<int>{255, 255, 255}));
    EXPECT_EQ(PixelOf(maps.filePath("SL0010 (Poa annua).png"), 220, 260),
              (QList<int>{255, 255, 255}));
    // Only the outline stays in the viewer.
    ASSERT_EQ(form.GIS->LayerCount(), 1);
    EXPECT_EQ(form.GIS->LayerAt(0)->Name(), "outline.shp");
    // The settings file holds no password in clear.
    EXPECT_FALSE(Tmp.ReadFile(Main.Registry().FileName()).contains(Server->Password().toUtf8()));
}

TEST_F(FloraMaps, AWrongPasswordIsShownAndNothingIsWritten)
{
    crypto::DataProtection::WriteSecret(Main.Registry(), reporting::Section,
                                        reporting::keys::FloraPassword, "not-the-password");
    TformToolsReporting form(Main);
    form.show();
    QTest::mouseClick(form.btnMapsFvN, Qt::LeftButton);
    ASSERT_EQ(Dlg->Texts().size(), 1);
    EXPECT_TRUE(Dlg->Texts()[0].contains("password authentication failed")) << Dlg->Texts()[0].toStdString();
    EXPECT_FALSE(Dlg->Texts()[0].contains("not-the-password"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(QDir(Tmp.File("maps")).exists());
}

TEST(FloraMapFileName, NumbersArePaddedAndNamesStayInTheFolder)
{
    EXPECT_EQ(reporting::FloraMapFileName(7, "Zomereik"), "SL0007 (Zomereik).png");
    EXPECT_EQ(reporting::FloraMapFileName(1234, "a\"b\""), "SL1234 (ab).png");
    EXPECT_EQ(reporting::FloraMapFileName(77, "../../etc/x"), "SL0077 (.._.._etc_x).png");
    EXPECT_EQ(reporting::FloraMapFileName(5, "a\\b\nc"), "SL0005 (a_b_c).png");
    EXPECT_EQ(reporting::FloraMapFileName(5, QString(300, 'e')).toUtf8().size(), 8 + 200 + 5);
}

}  // namespace
