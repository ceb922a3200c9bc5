// "EUNIS distribution maps": observations thinned to one point per habitat code and 1-km cell
// of EPSG 3035, the latest one kept, written as a point shapefile (read back with OGR) and a
// list of the kept lines; damaged lines are passed over, a file whose read fails part way is
// refused.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>

#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/HabitatDistribution.h"
#include "analysis/ReportingSettings.h"
#include "core/CoordinateConversion.h"
#include "support/FailingReads.h"
#include "platform/gis/VectorLayer.h"
#include "support/FakeMainWindow.h"
#include "support/OgrTable.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

// A line of the observations file: 29 tab-separated fields with the year in field 8, the code
// in 26, longitude, latitude and precision in 27 to 29.
QByteArray Line(const QString& code, const QString& lon, const QString& lat, const QString& year,
                const QString& precision, int fields = 29)
{
    QStringList f;
    for (int i = 0; i < fields; ++i) f << QString("f%1").arg(i + 1);
    f[7] = year;
    if (fields >= 29) {
        f[25] = code;
        f[26] = lon;
        f[27] = lat;
        f[28] = precision;
    }
    return f.join('\t').toUtf8() + "\r\n";
}

TEST(HabitatCodes, MappedCodes)
{
    const struct {
        const char* Code;
        bool Mapped;
    } cases[] = {{"A12", true}, {"M", true},  {"MA2", true}, {"P1", true}, {"P12", true},
                 {"Q3", true},  {"A1", false}, {"P", false},  {"Q", false}, {"", false},
                 {"R1A2", false}};
    for (const auto& c : cases)
        EXPECT_EQ(reporting::IsMappedHabitatCode(c.Code), c.Mapped) << c.Code;
}

TEST(HabitatDistribution, KeepsTheLatestObservationPerCodeAndCell)
{
    testsupport::TempFolder tmp;
    QByteArray text = "heading line\r\n";
    text += Line("A12", "10", "52", "1998", "10");
    text += Line("A12", "10", "52", "2005", "0");   // later: replaces, precision 0 is -1
    text += Line("A12", "10", "52", "2005", "25");  // same year: does not replace
    text += Line("M", "5", "45", "", "");
    text += Line("A1", "10", "52", "2005", "5");    // not mapped
    text += Line("P", "10", "52", "2005", "5");     // not mapped
    text += Line("P12", "5", "45", "2010", "100");
    text += Line("T1", "5", "45", "2010", "100", 20);   // too few fields
    text += Line("T11", "five", "45", "2010", "100");   // no number
    text += Line("T12", "5,5", "45", "2010", "100");    // a decimal comma is no number
    text += Line("T13", "5", "45", "2010", "100").replace("f1\t", QByteArray(2 << 20, 'x') + '\t');
    static constexpr char binary[] = "\x00\xff\xfe binary\t\t\x01";
    text += QByteArray(binary, sizeof binary - 1) + "\r\n";
    tmp.WriteFile("observations.txt", text);

    reporting::StratifyHabitatObservations(tmp.File("observations.txt"), tmp.File("eunis.shp"),
                                           tmp.File("kept.txt"));
    const auto table = testsupport::ReadWithOgr(tmp.File("eunis.shp"));
    EXPECT_EQ(table.Fields, (std::vector<std::string>{"EUNISTYPE String 6.0", "YEAR Integer 4.0",
                                                      "PRECISION Integer 6.0"}));
    EXPECT_EQ(table.Rows, (std::vector<std::vector<std::string>>{
                              {"A12", "2005", "-1"}, {"M", "-1", "-1"}, {"P12", "2010", "100"}}));
    EXPECT_EQ(tmp.ReadFile("kept.txt"),
              "A12\t1998\t10\r\nA12\t2005\t-1\r\nA12\t2005\t25\r\nM\t\t\r\nP12\t2010\t100\r\n");

    // The point lies where EPSG 3035 puts the observation.
    double x = 0, y = 0;
    CoordinateConversion::TransformEPSG(4326, 3035, 10, 52, x, y);
    const auto layer = gis::VectorLayer::Open(tmp.File("eunis.shp"));
    ASSERT_EQ(layer->ShapeCount(), 3);
    EXPECT_NEAR(layer->ShapeGeometry(0).Centroid().X, x, 0.01);
    EXPECT_NEAR(layer->ShapeGeometry(0).Centroid().Y, y, 0.01);
    EXPECT_EQ(layer->Epsg(), 3035);
}

TEST(HabitatDistribution, AMissingFileIsNamed)
{
    testsupport::TempFolder tmp;
    try {
        reporting::StratifyHabitatObservations(tmp.File("none.txt"), tmp.File("eunis.shp"),
                                               tmp.File("kept.txt"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Unable to read " + tmp.File("none.txt")))
            << e.what();
    }
    EXPECT_FALSE(QFile::exists(tmp.File("kept.txt")));
}

// An observations file whose read fails part way is no shorter file: the window names it and the
// failure, writes neither the layer nor the list, and stays open.
TEST(HabitatDistribution, AReadThatFailsPartWayIsReportedAndWritesNothing)
{
    testsupport::TempFolder tmp;
    const QByteArray kept = "heading line\r\n" + Line("A12", "10", "52", "1998", "10");
    tmp.WriteFile("observations.txt",
                  kept + Line("M", "5", "45", "", "") + Line("P12", "5", "45", "2010", "100"));
    testsupport::FakeMainWindow main;
    testsupport::ScopedDialogs dialogs;
    using namespace reporting;
    main.Registry().WriteString(Section, keys::HabitatObservationsFile,
                                tmp.File("observations.txt"));
    main.Registry().WriteString(Section, keys::StratifiedObservationsLayer, tmp.File("eunis.shp"));
    main.Registry().WriteString(Section, keys::ObservationListFile, tmp.File("kept.txt"));
    TformToolsReporting form(main);
    form.show();
    {
        const testsupport::FailingReads failing("observations.txt", kept.size() + 10);
        QTest::mouseClick(form.btnEUNISDistributionMaps, Qt::LeftButton);
        EXPECT_GT(failing.Failures(), 0);
    }
    EXPECT_EQ(dialogs->Texts(),
              QStringList{"Unable to read " + tmp.File("observations.txt") +
                          " to its end: " + QString::fromLocal8Bit(std::strerror(EIO))});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(QDir(tmp.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"observations.txt"});
}

}  // namespace
