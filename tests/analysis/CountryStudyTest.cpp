// "EEA.NCE reporting" through the reporting window on a small country study: the observation
// map keeps only points inside the countries, the thresholded GeoTIFF is drawn white to red,
// pictures read back with GDAL; the report read back with openpyxl holds the statistics with
// the TSS, the contributions without "mask", and both pictures under their titles.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <cstring>
#include <gdal.h>

#include "analysis/CountryStudy.h"
#include "analysis/Forms/ToolsReportingForm.h"
#include "analysis/ReportingSettings.h"
#include "support/FailingReads.h"
#include "platform/gis/GdalSetup.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/workbook/Workbook.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::N;
using testsupport::S;

// Returns the red, green and blue values of one pixel, counted from the top left corner. An
// unopened file gives an empty list and a failed band read gives a shorter one, so either makes
// the comparison with three expected values fail instead of passing as black.
QList<int> PixelOf(const QString& file, int x, int y)
{
    // GDALOpen finds no format until the drivers are registered, so this comes first.
    gis::EnsureGdalDrivers();
    GDALDatasetH ds = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    if (!ds) return {};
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

// Merged ranges and picture anchors of the first sheet ("A1:G2", "A61").
QStringList Layout(const QString& file)
{
    // Merged ranges are sorted as text, and the pictures are appended after them in drawing order.
    // The drawing XML counts columns and rows from 0, so the script adds 1 to each: column 0, row
    // 60 becomes "A61".
    const char* script = R"PY(
import json, re, sys, zipfile
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
out = sorted(str(r) for r in ws.merged_cells.ranges)
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in sorted(n for n in z.namelist() if n.startswith("xl/drawings/drawing")):
        for col, row in re.findall(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>", z.read(name).decode(), re.S):
            out.append("picture " + openpyxl.utils.get_column_letter(int(col) + 1) + str(int(row) + 1))
print(json.dumps(out))
)PY";
    QProcess python;
    // With "-c" the script text takes the place of a file name, so the workbook path arrives as
    // sys.argv[1].
    python.start("/usr/bin/python3", {"-c", script, file});
    python.waitForFinished(20000);
    QStringList out;
    // If Python fails or prints nothing, the parsed document has no array and the list stays
    // empty, which shows up in the caller's comparison.
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        out << v.toString();
    return out;
}

// The countries (one square of 10 km), the predictors, the habitat statistics (B1 and A12) and
// an empty observations folder of a study, and the settings that name them and its other folders.
void WriteStudy(const testsupport::TempFolder& tmp, settings::IniStore& store)
{
    gis::VectorLayer countries("c");
    // EPSG 3035 counts in metres, so the corners at 0 and 10000 span 10 km. The points and the
    // raster of the tests use the same coordinates.
    countries.SetEpsg(3035);
    // The ring repeats its first corner to close itself and runs clockwise, the direction a
    // shapefile expects of an outer ring.
    countries.AddShape(gis::Geometry(gis::GeometryType::Polygon,
                                     {{{0, 0}, {0, 10000}, {10000, 10000}, {10000, 0}, {0, 0}}}));
    gis::WriteVectorFile(countries, tmp.File("countries.shp"), "ESRI Shapefile");
    {
        workbook::Workbook predictors;
        workbook::Sheet& s = predictors.AddSheet("Predictors");
        // Sheet rows and columns count from 0 here. The blanks around the name and after the
        // caption are deliberate input: the report must still match "bio1" and show "Annual mean
        // temperature" without the trailing blank.
        s.SetText(1, 1, " bio1 ");
        s.SetText(1, 3, "Annual mean temperature ");
        predictors.Save(tmp.File("predictors.xlsx"));
        workbook::Workbook statistics;
        workbook::Sheet& t = statistics.AddSheet("Habitats");
        t.SetText(0, 0, "Code");
        t.SetText(1, 0, "B1");
        t.SetText(1, 1, "Heath");
        // A text where the TSS belongs; the report is expected to show 0 for B1. A12 below has a
        // real number, 0.7, which comes back in the report's TSS row.
        t.SetText(1, 3, "n/a");
        t.SetText(2, 0, "A12");
        t.SetText(2, 1, "Dunes");
        t.SetNumber(2, 3, 0.7);
        statistics.Save(tmp.File("statistics.xlsx"));
    }
    using namespace reporting;
    store.WriteString(Section, keys::CountriesLayer, tmp.File("countries.shp"));
    store.WriteString(Section, keys::CountryPredictorsWorkbook, tmp.File("predictors.xlsx"));
    store.WriteString(Section, keys::CountryHabitatStatisticsWorkbook, tmp.File("statistics.xlsx"));
    // Of the folders named here, this function makes just this one. A test that needs model output
    // creates the output folders itself.
    store.WriteString(Section, keys::CountryObservationsFolder, tmp.File("observations"));
    store.WriteString(Section, keys::CountryModelOutputFolder, tmp.File("output"));
    store.WriteString(Section, keys::CountryPictureFolder, tmp.File("pictures"));
    store.WriteString(Section, keys::CountryReportWorkbook, tmp.File("report.xlsx"));
    tmp.MakeDir("observations");
}

TEST(CountryStudy, MapsAndReportOfTheStudy)
{
    testsupport::TempFolder tmp;
    testsupport::FakeMainWindow main;
    testsupport::ScopedDialogs dlg;
    WriteStudy(tmp, main.Registry());
    // One usable point inside the square, one outside it, then a row with letters for coordinates,
    // a row that is too short and a row of control bytes. The run must get past all of them
    // without a message.
    tmp.WriteFile("observations/A12.csv",
                  "id,x,y\n1,7500,2500\n2,20000,20000\n3,a,b\n4,2\n\x01\x02\n");
    // Z9 has observations but no row in the statistics and no output folder. The exact picture
    // list and the last report row below leave no room for it.
    tmp.WriteFile("observations/Z9.csv", "id,x,y\n1,5000,5000\n");
    tmp.MakeDir("output/A12");
    // This folder stays empty, so B1 stands for a habitat whose model left no results.
    tmp.MakeDir("output/B1");
    // "Mask contribution" has a capital letter and the largest value, 50, so leaving it out must
    // not depend on case. "p2" has no row in the predictors workbook and is therefore reported
    // under its own name.
    tmp.WriteFile("output/A12/maxentresults.csv",
                  "a,b,c,d,e,Training AUC,g,h,Test AUC,bio1 contribution,Mask contribution,"
                  "p2 contribution,10 percentile training presence Cloglog threshold\n"
                  "0,0,0,0,0,0.8,0,0,0.75,30,50,20,0.3\n");
    {
        gis::EnsureGdalDrivers();
        const QString tif = tmp.File("output/A12/A12_thresholded_10m.tif");
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.toUtf8().constData(), 2, 2,
                                     1, GDT_Byte, nullptr);
        // The origin is the top left corner (0, 10000) with cells of 5000 m and a negative step
        // downwards, so the 2 by 2 cells cover the country exactly.
        double geo[6] = {0, 5000, 0, 10000, 0, -5000};
        GDALSetGeoTransform(ds, geo);
        // Row by row from the top: 1 and 0 in the upper row, 0 and 1 in the lower.
        quint8 values[4] = {1, 0, 0, 1};
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 2, 2, values, 2, 2,
                               GDT_Byte, 0, 0),
                  CE_None);
        // Closing writes the raster out to disk, which must happen before the form opens the file.
        GDALClose(ds);
    }

    TformToolsReporting form(main);
    form.show();
    QTest::mouseClick(form.btnEEA_NCE_AnnexI_reporting, Qt::LeftButton);
    EXPECT_EQ(dlg->Texts(), QStringList());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.GIS->LayerCount(), 1);

    const QDir pictures(tmp.File("pictures"));
    // Hidden entries are listed too, so a leftover work file in the folder would fail the test as
    // well as a picture too many.
    EXPECT_EQ(pictures.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{"A12_distribution.png", "A12_threshold.png"}));
    // 1024 pixels over 10 km: the point inside at (7500, 2500); the raster's top-left cell is 1
    // (red), its top-right cell 0 (white).
    EXPECT_EQ(PixelOf(pictures.filePath("A12_distribution.png"), 768, 768),
              (QList<int>{0x80, 0, 0}));
    // Each raster cell covers 512 pixels, so 256 and 768 are cell centres, well away from the
    // edges where colours might blend.
    EXPECT_EQ(PixelOf(pictures.filePath("A12_threshold.png"), 256, 256), (QList<int>{255, 0, 0}));
    EXPECT_EQ(PixelOf(pictures.filePath("A12_threshold.png"), 768, 256),
              (QList<int>{255, 255, 255}));

    const auto book = testsupport::ReadXlsx(tmp.File("report.xlsx"));
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.SheetNames, (QStringList{"Report", "Sheet2"}));
    // Reads column 1 from row 1 to row 8, so the position in the list gives the row: title in 1,
    // statistics heading in 3, contributions heading in 8.
    EXPECT_EQ(book.ColCells(1, 8),
              (QStringList{S("A12 - Dunes"), "", S("Statistics from Maxent modelling"), "", "", "",
                           "", S("Contribution variables to the Maxent model (%)")}));
    // mid(3) drops rows 1 to 3 and leaves the captions of rows 4 to 7. The values next to them are
    // read from column 7 in the same way.
    EXPECT_EQ(book.ColCells(2, 7).mid(3),
              (QStringList{S("AUC training (0-1)"), S("AUC test (0-1)"), S("TSS (0-1)"),
                           S("10 percentile training presence threshold (0-1)")}));
    EXPECT_EQ(book.ColCells(7, 10).mid(3),
              (QStringList{N(0.8), N(0.75), N(0.7), N(0.3), "", N(30), N(20)}));
    EXPECT_EQ(book.At(9, 3), S("Annual mean temperature"));
    EXPECT_EQ(book.At(10, 3), S("p2"));
    // A third contribution would stand in this row, so the blank cell confirms that the mask was
    // left out.
    EXPECT_EQ(book.At(11, 3), "");
    EXPECT_EQ(book.At(60, 1), S("A12 - EVA distribution"));
    EXPECT_EQ(book.At(89, 1), S("A12 - suitability thresholded map"));
    // B1 has no results: its title and statistics of 0, no pictures.
    EXPECT_EQ(book.At(119, 1), S("B1 - Heath"));
    // The B1 block starts at row 119, 118 rows below that of A12, so its statistics are in rows
    // 122 to 125.
    EXPECT_EQ(book.ColCells(7, 125).mid(121), (QStringList{N(0), N(0), N(0), N(0)}));
    // Row 126 is 118 rows below the contributions heading in row 8: the sheet ends there, with no
    // variables listed for B1.
    EXPECT_EQ(book.MaxRow, 126);
    // The ranges compare as text, and "1" sorts before ":", which puts A119:G120 ahead of A1:G2.
    EXPECT_EQ(Layout(tmp.File("report.xlsx")),
              (QStringList{"A119:G120", "A1:G2", "A60:G60", "A89:G89", "picture A61",
                           "picture A90"}));
}

// An observations file whose read fails part way is no shorter file: the study stops with the
// file and the failure named, draws no map of it, writes no report and the window stays open.
TEST(CountryStudy, AnObservationsFileWhoseReadFailsPartWayStopsTheStudy)
{
    testsupport::TempFolder tmp;
    testsupport::FakeMainWindow main;
    testsupport::ScopedDialogs dlg;
    WriteStudy(tmp, main.Registry());
    // The intact start of the file: a header of 7 bytes and a valid row of 12. Reading breaks off
    // 4 bytes later, inside the second row after "2,25", so a usable point has already been read
    // when the failure comes.
    const QByteArray kept = "id,x,y\n1,7500,2500\n";
    tmp.WriteFile("observations/A12.csv", kept + "2,2500,2500\n3,5000,5000\n");
    TformToolsReporting form(main);
    form.show();
    {
        const testsupport::FailingReads failing("A12.csv", kept.size() + 4);
        QTest::mouseClick(form.btnEEA_NCE_AnnexI_reporting, Qt::LeftButton);
        // Proves that the planted failure was really met; otherwise the checks below could pass
        // for another reason.
        EXPECT_GT(failing.Failures(), 0);
    }
    // The reason is taken from the system's own text for EIO, so the expectation follows the
    // platform's wording.
    EXPECT_EQ(dlg->Texts(),
              QStringList{"Unable to read " + tmp.File("observations/A12.csv") +
                          " to its end: " + QString::fromLocal8Bit(std::strerror(EIO))});
    EXPECT_TRUE(form.isVisible());
    // entryList gives an empty list for a missing folder too, so this holds whether or not the
    // study created it.
    EXPECT_EQ(QDir(tmp.File("pictures"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_FALSE(QFile::exists(tmp.File("report.xlsx")));
}

// Calls the reader of the results file directly, without the window. The file has no threshold
// column, which must give 0 and no error.
TEST(CountryStudy, TheThresholdColumnAndContributions)
{
    testsupport::TempFolder tmp;
    tmp.WriteFile("r.csv", "x,y,z,w,v,AUC,b,c,AUCt,mask contribution,q contribution\n"
                           "0,0,0,0,0,0.9,0,0,0.8,5,12.5\n");
    const auto stats = reporting::GetMaxentStats(tmp.File("r.csv"), {{"q", "Slope"}});
    EXPECT_EQ(stats.Threshold, 0);
    // The reader keeps "mask" among the contributions, so leaving it out of the report is the job
    // of a later step. The order is not that of the columns: q with 12.5 comes before mask with 5.
    ASSERT_EQ(stats.Contributions.size(), 2u);
    EXPECT_EQ(stats.Contributions[0].Caption, "Slope");
    EXPECT_EQ(stats.Contributions[0].Value, 12.5);
    EXPECT_EQ(stats.Contributions[1].Caption, "mask");
    // The message counts from 1 and includes the header: the data line is row 2 and "lots" stands
    // in column 10.
    tmp.WriteFile("bad.csv", "x,y,z,w,v,AUC,b,c,AUCt,q contribution\n0,0,0,0,0,0.9,0,0,0.8,lots\n");
    try {
        reporting::GetMaxentStats(tmp.File("bad.csv"), {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString(e.what()), tmp.File("bad.csv") + ": row 2, column 10 holds no number (lots)");
    }
}

}  // namespace
