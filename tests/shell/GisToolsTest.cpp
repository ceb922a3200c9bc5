// The main window's GIS tools: Natura 2000 site codes from a polygon layer and altitudes from
// an elevation model, both made in the test with GDAL, run through the TOOLS menu's actions.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QAction>
#include <QDir>
#include <cmath>

#include "DatabaseWindowCase.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/Fixtures.h"
#include "support/SqlRows.h"

namespace {

using Values = QList<QVariantList>;

// A polygon shapefile with the integer attribute "nr".
void MakePolygonLayer(const QString& path, int epsg,
                      const QList<std::pair<int, const char*>>& polygons)
{
    // Drivers can be looked up by name only after this call; repeating it in each test does no
    // harm.
    GDALAllRegister();
    // GDAL does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).path());
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    // Zero size, no bands and an unknown pixel type are how GDAL is asked for a dataset that holds
    // vector layers only.
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    // A failed assertion leaves this helper but not the calling test, which then runs on without a
    // layer.
    ASSERT_NE(ds, nullptr);
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    OGRLayer* layer = ds->CreateLayer("sites", &srs, wkbPolygon, nullptr);
    OGRFieldDefn nr("nr", OFTInteger);
    layer->CreateField(&nr);
    for (const auto& [number, wkt] : polygons) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("nr", number);
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
        // The feature takes over the geometry, so DestroyFeature below frees both and the geometry
        // must not be freed separately.
        feature->SetGeometryDirectly(geometry);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    // Closing flushes the layer to disk; the application opens the files by path and needs them
    // complete.
    GDALClose(ds);
}

// Shared base of the GIS tests. A derived SetUp has to assign FName before it calls Exec, Rows or
// ShowWithSelection, as these build on that name.
class GisToolsTest : public shelltest::DatabaseWindowCase {
protected:
    void Exec(const QString& sql) { ExecIn(FName, sql); }
    Values Rows(const QString& sql)
    {
        // A new connection for each query reads what is stored in the file, not what the window
        // holds in memory.
        TDISQLite3Database db(DbFolder + FName + ".db");
        db.Open();
        return testsupport::Rows(db, sql);
    }
    std::unique_ptr<TformMain> ShowWithSelection(const TArrayOfInt64& ids)
    {
        return ShowOpen(FName, ids);
    }
    QString Maps() const { return Tmp.File("maps") + "/"; }
    QString FName;
};

class Natura2000Test : public GisToolsTest {
protected:
    void SetUp() override
    {
        GisToolsTest::SetUp();
        // Both statics are made once for the whole run, as building the database is needed only
        // once; each test works on its own copy. The folder is declared first because the other's
        // initializer uses it.
        static QTemporaryDir folder;
        static const QString dutch = [] {
            // Made offline: the catalogue warning stays with this fixture.
            testsupport::ScopedDialogs quiet;
            testsupport::DatabaseFixture fixture;
            const QString made = folder.filePath("Dutch.db");
            // Copied out because the fixture that made the database ends with this lambda.
            QFile::copy(fixture.NewDatabase("Dutch.db", true), made);
            return made;
        }();
        FName = "Dutch";
        Put(dutch, "Dutch.db");
        // Inside, partly inside, outside and on the edge of site 42; site 7 lies apart.
        const char* plots[] = {"POINT(1000 1000)",
                               "POLYGON((1500 1500,2500 1500,2500 2500,1500 2500,1500 1500))",
                               "POINT(5000 5000)", "POINT(2000 1000)"};
        // Plots are counted from 0 and locations from 1, so plots[0] goes to location 1.
        for (int i = 0; i < 4; ++i)
            Exec(QString("UPDATE Locations SET EPSG = 28992, WKT = '%1' WHERE ID = %2")
                     .arg(plots[i])
                     .arg(i + 1));
        // Site 42 is the second polygon, so a tool that stored the position in the layer in place
        // of "nr" would be noticed.
        MakePolygonLayer(Maps() + "Netherlands/Natura2000.shp", 28992,
                         {{7, "POLYGON((3000 0,4000 0,4000 1000,3000 1000,3000 0))"},
                          {42, "POLYGON((0 0,2000 0,2000 2000,0 2000,0 0))"}});
    }
};

TEST_F(Natura2000Test, SiteCodesAreStoredAsTextWhileNoLookupValuesExist)
{
    // Nothing is selected, and the tool still handles the plots of the whole database.
    auto window = ShowWithSelection({});
    Run(*window, "actToolsAddN2kID");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Data field 'NAT2000GEB' not defined"});

    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width) "
         "VALUES (600, 1, 0, 'NAT2000GEB', 'C', 4)");
    // The field was added through another connection, so the old window is closed and a new one is
    // opened on the changed database.
    window.reset();
    window = ShowWithSelection({});
    Dlg->Messages.clear();
    Run(*window, "actToolsAddN2kID");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Ready, 2 records have been added"});
    // The number is padded to the field's width of 4, so 42 becomes "0042". For plot 2, which is
    // only partly inside, a question mark takes the first place: "?042". Plot 3 lies outside and
    // plot 4 on the edge, and neither gets a code.
    EXPECT_EQ(Rows("SELECT PlotObservationID, ValueString, LookupDataID FROM "
                   "PlotObservationHeaderData WHERE FieldID = 600 ORDER BY 1"),
              (Values{{1, "0042", QVariant()}, {2, "?042", QVariant()}}));
    // A second run leaves the plots that have a code alone.
    Dlg->Messages.clear();
    Run(*window, "actToolsAddN2kID");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Ready, 0 records have been added"});
}

TEST_F(Natura2000Test, WithLookupValuesOnlyKnownCodesAreStoredAsTheirIds)
{
    Exec("INSERT INTO LookupTables (ID, FileName, Description) VALUES (90, 'N2K', 'Natura 2000')");
    // Only "0042" is known. Plot 2 would need "?042", which has no lookup value, so nothing is
    // stored for it.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code) VALUES (9042, 90, '0042')");
    Exec("INSERT INTO Fields (ID, FieldDomainID, LookupTableID, DataTypeID, FieldName, "
         "FieldType, Width) VALUES (39, 1, 90, 0, 'NAT2000GEB', 'C', 4)");
    // Plot 3 lies outside the site but already has a value. It must be kept and not counted, so
    // the message speaks of 1 record while two rows are found.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (3, 39, 9042)");
    auto window = ShowWithSelection({});
    Run(*window, "actToolsAddN2kID");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Ready, 1 records have been added"});
    EXPECT_EQ(Rows("SELECT PlotObservationID, LookupDataID FROM PlotObservationHeaderData "
                   "WHERE FieldID = 39 ORDER BY 1"),
              (Values{{1, 9042}, {3, 9042}}));
}

TEST_F(Natura2000Test, ADamagedSiteLayerIsReportedAndNothingIsStored)
{
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width) "
         "VALUES (600, 1, 0, 'NAT2000GEB', 'C', 4)");
    // The text is shorter than the 100-byte header of a shapefile; the second content has the full
    // length but no valid header. Both must fail on opening.
    for (const QByteArray& bytes :
         {QByteArray("not a shapefile at all"), QByteArray(100, '\xff')}) {
        // Opening for writing empties the old file. Only the .shp is damaged; its companion files
        // stay as they were made.
        QFile shp(Maps() + "Netherlands/Natura2000.shp");
        ASSERT_TRUE(shp.open(QIODevice::WriteOnly));
        shp.write(bytes);
        shp.close();
        auto window = ShowWithSelection({});
        Dlg->Messages.clear();
        Run(*window, "actToolsAddN2kID");
        ASSERT_EQ(Dlg->Texts().size(), 1);
        EXPECT_TRUE(Dlg->Texts()[0].startsWith("Unable to open " + Maps() +
                                               "Netherlands/Natura2000.shp"))
            << Dlg->Texts()[0].toStdString();
        EXPECT_EQ(Rows("SELECT count(*) FROM PlotObservationHeaderData WHERE FieldID = 600"),
                  (Values{{0}}));
    }
}

class AltitudeTest : public GisToolsTest {
protected:
    void SetUp() override
    {
        GisToolsTest::SetUp();
        FName = "Archive";
        Put(shelltest::Samples().Alps, "Archive.db");
        // An archive database: its taxon list mapped to the companion taxonomy.
        Exec("CREATE TABLE _Qmr_TaxaCrosswalk (ID INTEGER)");
        Exec("CREATE TABLE _Qmr_Taxa (ID INTEGER)");
        Exec("UPDATE TaxonLists SET QmrTaxonlistID = 1");
        Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width) "
             "VALUES (700, 1, 1, '_ALT_GIS_', 'N', 5)");
        // Observation 2 has a recorded altitude, observation 4 no location and an old value.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
             "VALUES (2, 13, 345), (4, 700, 999)");
        // Without a location observation 4 has no point to look up, so its old value 999 cannot be
        // renewed.
        Exec("UPDATE Plots SET LocationID = NULL WHERE ID = 4");
        // The points of observations 1 and 3 in the model's system.
        for (int i = 0; i < 2; ++i) {
            const double lon[] = {5.8712, 5.9102}, lat[] = {52.0431, 52.0611};
            // Index 0 stands for observation 1 and index 1 for observation 3, here and in Col and
            // Row.
            CoordinateConversion::TransformEPSG(4326, 3035, lon[i], lat[i], FX[i], FY[i]);
        }
        // The upper left corner is rounded outwards to whole pixels of 100 m and moved 500 m
        // further. An x of 1234 gives 1200 - 500 = 700, so that point falls in column 5. A y of
        // 1234 gives 1300 + 500 = 1800 and row 5.
        FOriginX = std::floor(std::min(FX[0], FX[1]) / 100) * 100 - 500;
        FOriginY = std::ceil(std::max(FY[0], FY[1]) / 100) * 100 + 500;
    }
    // Pixel values 10 * column + row + 0.5; the pixel of observation 3 holds no data.
    void MakeModel()
    {
        GDALAllRegister();
        const QString path = Maps() + "Europe/DEM/EU_dem_100m.tif";
        QDir().mkpath(QFileInfo(path).path());
        // The column of the easternmost point plus 6 leaves five more columns beyond it; the
        // height does the same to the south.
        const int width = int((std::max(FX[0], FX[1]) - FOriginX) / 100) + 6;
        const int height = int((FOriginY - std::min(FY[0], FY[1])) / 100) + 6;
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            path.toUtf8().constData(), width, height, 1, GDT_Float32, nullptr);
        ASSERT_NE(ds, nullptr);
        // Corner x, pixel width, no rotation, corner y, no rotation, pixel height. The height is
        // negative because rows run southwards from the upper edge.
        double transform[6] = {FOriginX, 100, 0, FOriginY, 0, -100};
        ds->SetGeoTransform(transform);
        OGRSpatialReference srs;
        srs.importFromEPSG(3035);
        ds->SetSpatialRef(&srs);
        std::vector<float> values(std::size_t(width) * height);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) values[std::size_t(r) * width + c] = 10.f * c + r + 0.5f;
        // Set after the fill, which would otherwise overwrite it. The band is told below that this
        // value means no data.
        values[std::size_t(Row(1)) * width + Col(1)] = -9999;
        GDALRasterBand* band = ds->GetRasterBand(1);
        band->SetNoDataValue(-9999);
        EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, width, height, values.data(), width, height,
                                 GDT_Float32, 0, 0, nullptr),
                  CE_None);
        // The model reaches the disk complete only on closing, so this must precede the run of the
        // tool.
        GDALClose(ds);
    }
    // The corner lies west and north of both points, so the differences are positive and cutting
    // off the decimals gives the pixel that holds the point.
    int Col(int i) const { return int((FX[i] - FOriginX) / 100); }
    int Row(int i) const { return int((FOriginY - FY[i]) / 100); }
    double FX[2] = {0, 0}, FY[2] = {0, 0};
    double FOriginX = 0, FOriginY = 0;
};

TEST_F(AltitudeTest, AltitudesComeFromTheRecordedValueTheModelOrTheCoastline)
{
    MakeModel();
    // A closed square of 600 m around observation 3, in the system of the model; the first corner
    // is repeated at the end.
    const QString around3 =
        QString::asprintf("POLYGON((%f %f,%f %f,%f %f,%f %f,%f %f))", FX[1] - 300, FY[1] - 300,
                          FX[1] + 300, FY[1] - 300, FX[1] + 300, FY[1] + 300, FX[1] - 300,
                          FY[1] + 300, FX[1] - 300, FY[1] - 300);
    MakePolygonLayer(Maps() + "Europe/Coastline/Europe_coastline_buf1km_split.shp", 3035,
                     {{1, around3.toLatin1().constData()}});
    // The temporary text of the polygon lived until the layer was written; from here on only the
    // files are used.
    auto window = ShowWithSelection({1, 2, 3, 4});
    Run(*window, "actGISEVAAltitude");
    // Two look-ups in the model: observations 1 and 3.
    EXPECT_EQ(Dlg->Texts(), QStringList{"2 additional elevation values have been added"});
    // In column 5 and row 7 the pixel holds 57.5, which is stored as 58.
    const int expected1 = 10 * Col(0) + Row(0) + 1;  // x.5 rounds up
    // Observation 2 takes over its recorded 345, which the message does not count. Observation 3
    // has no data in the model but lies in the coastline polygon and gets 0. The old row of
    // observation 4 no longer appears among those not marked as deleted.
    EXPECT_EQ(Rows("SELECT PlotObservationID, ValueInteger FROM PlotObservationHeaderData "
                   "WHERE FieldID = 700 AND Deleted ISNULL ORDER BY 1"),
              (Values{{1, expected1}, {2, 345}, {3, 0}}));
}

TEST_F(AltitudeTest, AModelThatCannotBeReadChangesNothing)
{
    // The first content begins like a TIFF file and then breaks off into garbage; the second has
    // no such beginning. The length 11 is given because the text holds a zero byte, at which it
    // would otherwise end.
    for (const QByteArray& bytes : {QByteArray("II*\0garbage", 11), QByteArray("plain text")}) {
        const QString path = Maps() + "Europe/DEM/EU_dem_100m.tif";
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        auto window = ShowWithSelection({1, 2, 3, 4});
        Dlg->Messages.clear();
        Run(*window, "actGISEVAAltitude");
        ASSERT_EQ(Dlg->Texts().size(), 1);
        EXPECT_TRUE(Dlg->Texts()[0].startsWith("Update failed.\nUnable to open " + path))
            << Dlg->Texts()[0].toStdString();
        // Not even the recorded 345 of observation 2 was copied, and the old 999 is still there,
        // so a failed run leaves no part of its work. Deleted rows are not filtered out, so a mere
        // marking followed by new rows would show too.
        EXPECT_EQ(Rows("SELECT PlotObservationID, ValueInteger FROM PlotObservationHeaderData "
                       "WHERE FieldID = 700"),
                  (Values{{4, 999}}));
    }
}

}  // namespace
