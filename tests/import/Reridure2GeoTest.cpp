// The altitude and country look-ups of the predecessor import over a small GeoTIFF and a
// polygon layer made with GDAL, and the country check of an import.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "ImportCase.h"
#include "Reridure2Source.h"
#include "core/CoordinateConversion.h"
#include "import/Reridure2Geo.h"

using importtest::ImportCase;
using testsupport::TempFolder;

namespace {

void Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A 2 x 2 grid of 1 km cells in the ETRS89 equal-area system around (5.5 E, 52.1 N), one cell
// without data; and two countries split at 6 E with a sea south of 50 N.
struct GeoFiles {
    QString Dem, Countries;
    explicit GeoFiles(const TempFolder& dir)
    {
        const QString asc = dir.File("dem.asc");
        QFile f(asc);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ncols 2\nnrows 2\nxllcorner 4012000\nyllcorner 3229000\ncellsize 1000\n"
                "NODATA_value -9999\n12.9 -9999\n-3.5 40\n");
        f.close();
        Dem = dir.File("dem.tif");
        Run("gdal_translate", {"-q", "-a_srs", "EPSG:3035", asc, Dem});
        const QString csv = dir.File("countries.csv");
        QFile c(csv);
        EXPECT_TRUE(c.open(QIODevice::WriteOnly));
        c.write("WKT,ISO2\n\"POLYGON((3 50,6 50,6 54,3 54,3 50))\",NL\n"
                "\"POLYGON((6 50,9 50,9 54,6 54,6 50))\",DE\n");
        c.close();
        Countries = dir.File("countries.shp");
        Run("ogr2ogr", {"-f", "ESRI Shapefile", "-a_srs", "EPSG:4326", "-oo",
                        "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", Countries, csv});
    }
};

}  // namespace

TEST(Reridure2Geo, AltitudeFromTheElevationModel)
{
    TempFolder dir;
    GeoFiles files(dir);
    TReridure2GisGeo geo(files.Dem, QString(), "ISO2", false, 5000);
    ASSERT_TRUE(geo.HasElevationModel());
    double lon = 0, lat = 0;
    // The lower left cell holds -3.5, the upper left 12.9, the upper right no data.
    CoordinateConversion::ToWGS84(3035, 4012500, 3229500, lon, lat);
    EXPECT_EQ(geo.GetAltitude(10, lon, lat), -3);
    EXPECT_EQ(geo.GetAltitude(1000, lon, lat), -3);
    EXPECT_EQ(geo.GetAltitude(1001, lon, lat), 2147483647);
    CoordinateConversion::ToWGS84(3035, 4012500, 3230500, lon, lat);
    EXPECT_EQ(geo.GetAltitude(10, lon, lat), 12);
    CoordinateConversion::ToWGS84(3035, 4013500, 3230500, lon, lat);
    EXPECT_EQ(geo.GetAltitude(10, lon, lat), 2147483647);
    EXPECT_EQ(geo.GetAltitude(10, 0, 0), 2147483647);
    TReridure2GisGeo none(dir.File("missing.tif"), QString(), "ISO2", false, 5000);
    EXPECT_EQ(none.GetAltitude(10, lon, lat), 2147483647);
}

TEST(Reridure2Geo, ElevationsBeyondTheIntegerRangeGiveNoAltitude)
{
    // Cells of 3e9 and -3e9 m and NaN (a damaged or foreign model) would have read as
    // -2147483648 m; the lowest value within the range is kept.
    TempFolder dir;
    const QString asc = dir.File("wild.asc");
    QFile f(asc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ncols 2\nnrows 2\nxllcorner 4012000\nyllcorner 3229000\ncellsize 1000\n"
            "NODATA_value -9999\n3e9 -3e9\nnan -2147483648.5\n");
    f.close();
    const QString dem = dir.File("wild.tif");
    ::Run("gdal_translate", {"-q", "-oo", "DATATYPE=Float64", "-a_srs", "EPSG:3035", asc, dem});
    TReridure2GisGeo geo(dem, QString(), "ISO2", false, 5000);
    ASSERT_TRUE(geo.HasElevationModel());
    const struct {
        double X, Y;
        int Altitude;
    } cases[] = {{4012500, 3230500, 2147483647},
                 {4013500, 3230500, 2147483647},
                 {4012500, 3229500, 2147483647},
                 {4013500, 3229500, -2147483647 - 1}};
    for (const auto& c : cases) {
        double lon = 0, lat = 0;
        CoordinateConversion::ToWGS84(3035, c.X, c.Y, lon, lat);
        EXPECT_EQ(geo.GetAltitude(10, lon, lat), c.Altitude) << c.X << " " << c.Y;
    }
}

TEST(Reridure2Geo, CountryOfAPoint)
{
    TempFolder dir;
    GeoFiles files(dir);
    TReridure2GisGeo world(QString(), files.Countries, "ISO2", false, 5000);
    ASSERT_TRUE(world.HasCountryMap());
    QString found;
    EXPECT_TRUE(world.GetCountryCode("NL", found, 5.5, 52.1));
    EXPECT_EQ(found, "NL");
    EXPECT_TRUE(world.GetCountryCode("NL", found, 5.5, 40));
    EXPECT_EQ(found, "");
    // Within the buffer of the border the named country is accepted.
    TReridure2GisGeo eva(QString(), files.Countries, "ISO2", true, 5000);
    EXPECT_TRUE(eva.GetCountryCode("NL", found, 6.03, 52.1));
    EXPECT_FALSE(eva.GetCountryCode("NL", found, 6.5, 52.1));
    EXPECT_EQ(found, "DE");
    EXPECT_FALSE(eva.GetCountryCode("NL", found, 5.5, 40));
    EXPECT_EQ(found, "");
}

class Reridure2GeoImport : public ImportCase {
protected:
    TempFolder Dir;
};

TEST_F(Reridure2GeoImport, CountryCodeOfTheRecordIsChecked)
{
    GeoFiles files(Dir);
    // An "EVA"-like check on the world map: the record names DE for a point in NL.
    TReridure2GisGeo geo(QString(), files.Countries, "ISO2", true, 5000);
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/src/");
    {
        dbf::Table t(s.Database + "kshabita.dbf");
        t.Open();
        t.First();
        t.Edit();
        t.SetValue("COUNTRY", "DE");
        t.Post();
    }
    TmodReridure2 m(Db(), Main());
    m.DatabasePath = s.Database;
    m.DictionaryPath = s.Dictionary;
    m.SpecieslistPath = s.Species;
    m.DatasetGroup = "Group A";
    m.Geo = &geo;
    ASSERT_TRUE(m.Import());
    EXPECT_TRUE(m.Errors.contains(
        "1: Country code 'DE' does not match with geographical coordinates (NL)"))
        << m.Errors.join("\n").toStdString();
}

namespace {

// An elevation model that answers one altitude everywhere.
class FlatGeo : public TReridure2Geo {
public:
    int GetAltitude(int, double, double) override { return 812; }
    bool GetCountryCode(const QString&, QString& found, double, double) override
    {
        found.clear();
        return true;
    }
    bool IsInWorldMap(const QString&) override { return true; }
};

}  // namespace

// Altitudes of 3950 m or more, and unreadable ones, come from the elevation model only when the
// dataset shown in the main window is the European Vegetation Archive's.
TEST_F(Reridure2GeoImport, ArchiveAltitudesAreTakenFromTheElevationModel)
{
    struct Case {
        const char* Database;
        const char* Dataset;
        QList<QVariantList> Altitudes;  // relevé number, stored altitude
    };
    const Case cases[] = {
        {"PLOTS", "European Vegetation Archive (EVA)", {{1, 3949}, {2, 812}, {3, 812}}},
        {"EUROPEAN VEGETATION ARCHIVE", "Alps", {{1, 3949}, {2, 3950}}},
        {"PLOTS", "european vegetation archive", {{1, 3949}, {2, 3950}}},
    };
    const r2test::TSourceFolders s = r2test::WriteSource(Dir.Path() + "/src/");
    {
        dbf::Table t(s.Database + "kshabita.dbf");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            const int nr = int(t.Integer("RELEVE_NR").value_or(0));
            if (nr < 1) continue;
            t.Edit();
            t.SetValue("ALTITUDE", nr == 1 ? "3949" : nr == 2 ? "3950" : "12x");
            t.Post();
        }
    }
    FlatGeo geo;
    struct Reset {
        ~Reset()
        {
            Main().CurrentDatabaseName.clear();
            Main().CurrentDatasetNameText.clear();
        }
    } reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dataset);
        Main().CurrentDatabaseName = c.Database;
        Main().CurrentDatasetNameText = c.Dataset;
        TmodReridure2 m(Db(), Main());
        m.DatabasePath = s.Database;
        m.DictionaryPath = s.Dictionary;
        m.SpecieslistPath = s.Species;
        m.DatasetGroup = "Group A";
        m.CreateNewGUIDs = true;  // each run replaces the dataset of the previous one
        m.Geo = &geo;
        ASSERT_TRUE(m.Import());
        EXPECT_EQ(Rows("SELECT r.ValueInteger, a.ValueInteger FROM PlotObservations po "
                       "JOIN Plots p ON p.ID = po.PlotID "
                       "JOIN PlotObservationHeaderData r ON r.PlotObservationID = po.ID "
                       "JOIN Fields rf ON rf.ID = r.FieldID AND rf.FieldName = 'RELEVE_NR' "
                       "JOIN PlotObservationHeaderData a ON a.PlotObservationID = po.ID "
                       "JOIN Fields af ON af.ID = a.FieldID AND af.FieldName = 'ALTITUDE' "
                       "WHERE p.DatasetID = ? ORDER BY 1",
                       {m.DatasetID()}),
                  c.Altitudes);
        EXPECT_TRUE(m.Errors.contains("3: invalid value for ALTITUDE (12x)"))
            << m.Errors.join("\n").toStdString();
    }
}
