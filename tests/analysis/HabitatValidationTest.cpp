// "Validation EUNIS maps": the confusion matrix of a small GeoTIFF of dominant habitat types
// against stratified observations, read back with openpyxl: per cent of each column's total,
// observations before 2001 and outside the legend left out, values above 251 in the last row,
// and a negative raster value never used as a row.
#include <gtest/gtest.h>

#include <QFile>
#include <gdal.h>

#include "analysis/HabitatValidation.h"
#include "platform/gis/GdalSetup.h"
#include "platform/gis/GisTypes.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/workbook/Workbook.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using testsupport::N;
using testsupport::S;

// 4 x 4 pixels of 100 m from (0, 0) to (400, 400); row 0 (the top) holds 0, 1, 2, 300, row 1
// holds -5, 0, 0, 0, the rest 7.
void WriteRaster(const QString& file)
{
    gis::EnsureGdalDrivers();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.toUtf8().constData(), 4, 4, 1,
                                 GDT_Int16, nullptr);
    ASSERT_NE(ds, nullptr);
    double geo[6] = {0, 100, 0, 400, 0, -100};
    GDALSetGeoTransform(ds, geo);
    qint16 values[16] = {0, 1, 2, 300, -5, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 4, values, 4, 4, GDT_Int16,
                           0, 0),
              CE_None);
    GDALClose(ds);
}

// The centre of pixel (column, row).
gis::Point Pixel(int column, int row) { return {column * 100.0 + 50, 400 - (row * 100.0 + 50)}; }

class HabitatValidation : public ::testing::Test {
protected:
    void SetUp() override
    {
        workbook::Workbook legend;
        workbook::Sheet& sheet = legend.AddSheet("Legend");
        sheet.SetText(0, 1, "Type");
        sheet.SetText(1, 1, "T1");
        sheet.SetText(2, 1, "R22");
        sheet.SetText(3, 0, "a row without a type");
        sheet.SetText(4, 1, "S3");
        legend.Save(Tmp.File("legend.xlsx"));
        WriteRaster(Tmp.File("dominant.tif"));

        gis::VectorLayer points("stratified");
        points.SetEpsg(3035);
        points.AddField("EUNISTYPE", gis::FieldType::Text, 6);
        points.AddField("YEAR", gis::FieldType::Integer, 4);
        points.AddField("PRECISION", gis::FieldType::Integer, 6);
        auto add = [&](const char* type, int year, gis::Point at) {
            points.AddShape(gis::Geometry::MakePoint(at), {type, year, -1});
        };
        add("T1", 2005, Pixel(0, 0));
        add("T1", 2010, Pixel(1, 1));
        add("T1", 2003, Pixel(2, 1));
        add("T1", 2002, Pixel(2, 0));
        add("T1", 2000, Pixel(1, 0));   // too early
        add("r22", 2001, Pixel(3, 0));  // value 300, type in another letter case
        add("S3", 2004, Pixel(0, 1));   // value -5
        add("X9", 2004, Pixel(0, 0));   // not in the legend
        gis::WriteVectorFile(points, Tmp.File("stratified.shp"), "ESRI Shapefile");
    }
    testsupport::TempFolder Tmp;
};

TEST_F(HabitatValidation, CountsPerCentOfEachColumnAndLeavesNegativeValuesOut)
{
    const auto counts = reporting::WriteConfusionMatrix(
        Tmp.File("legend.xlsx"), Tmp.File("dominant.tif"), Tmp.File("stratified.shp"),
        Tmp.File("validation.xlsx"));
    EXPECT_EQ(counts.Counted, 5);
    EXPECT_EQ(counts.NegativeValues, 1);

    const auto book = testsupport::ReadXlsx(Tmp.File("validation.xlsx"));
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.RowCells(1, 4),
              (QStringList{S("Map (rows) / EVA (columns)"), S("T1"), S("R22"), S("S3")}));
    EXPECT_EQ(book.ColCells(1, 5), (QStringList{book.At(1, 1), S("T1"), S("R22"), S("S3"), ""}));
    // T1: three under value 0, one under value 2.
    EXPECT_EQ(book.ColCells(2, 5), (QStringList{S("T1"), N(75), "", N(25), ""}));
    // R22: value 300 counted under 251 (row 253).
    EXPECT_EQ(book.At(253, 3), N(100));
    EXPECT_EQ(book.RowCells(254, 5), (QStringList{S("TOTAL"), N(4), N(1), N(0), N(0)}));
    EXPECT_EQ(book.At(254, 250), N(0));
    EXPECT_EQ(book.MaxCol, 250);
    EXPECT_EQ(book.MaxRow, 254);
    // Nothing else was counted: S3's only point had a negative value.
    int filled = 0;
    for (auto it = book.Cells.begin(); it != book.Cells.end(); ++it)
        if (it.key().first > 1 && it.key().first < 254 && it.key().second > 1) ++filled;
    EXPECT_EQ(filled, 3);
}

TEST_F(HabitatValidation, ADamagedRasterWritesNoWorkbook)
{
    Tmp.WriteFile("damaged.tif", "II*\0 this is no raster");
    try {
        reporting::WriteConfusionMatrix(Tmp.File("legend.xlsx"), Tmp.File("damaged.tif"),
                                        Tmp.File("stratified.shp"), Tmp.File("validation.xlsx"));
        ADD_FAILURE() << "no error for a damaged raster";
    } catch (const gis::Error& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Unable to open " + Tmp.File("damaged.tif")))
            << e.what();
    }
    EXPECT_FALSE(QFile::exists(Tmp.File("validation.xlsx")));
}

TEST_F(HabitatValidation, TheLegendHasTheTypesOfColumn2InRowOrder)
{
    EXPECT_EQ(reporting::LoadTypeLegend(Tmp.File("legend.xlsx")),
              (QStringList{"T1", "R22", "S3"}));
}

}  // namespace
