// Plot locations from GIS files made here with GDAL's own ogr2ogr (a shapefile and a GeoPackage
// in the Dutch national grid, GeoJSON in WGS 84), stored with their system and extent and linked
// to the plots of one dataset by plot id or relevé number; refused files and a doubled relevé
// number leave the database as it was.
#include "ImportCase.h"

#include <QRegularExpression>

#include "import/GisLocationImport.h"

using namespace importtest;

namespace {

// Runs ogr2ogr with the arguments; fails the test on a non-zero exit.
void Ogr2Ogr(const QStringList& args)
{
    // The program has to be on the search path. An ASSERT here leaves only this function, so after
    // a failed conversion the calling test goes on with a file that may not exist, and its later
    // failures follow from that.
    QProcess p;
    p.start("ogr2ogr", args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The numbers of a WKT text, in order.
QList<double> Numbers(const QString& wkt)
{
    QList<double> numbers;
    // A minus directly before the digits is taken as the sign. Exponents are not understood: '1e5'
    // would give two numbers.
    static const QRegularExpression number("-?[0-9]+(\\.[0-9]+)?");
    for (const auto& m : number.globalMatch(wkt)) numbers << m.captured().toDouble();
    return numbers;
}

// The helpers are the same for both kinds of database, so the fixture is a template over its base.
// Inherited functions used here need Base:: in front, because the compiler does not search a base
// that depends on the template parameter for plain names.
template <class Base>
class GisCase : public Base {
protected:
    // A layer of the CSV rows (WKT;PLOT;RELNR) converted by ogr2ogr into the format.
    QString Make(const QString& name, const QString& format, const QStringList& rows,
                 const QString& epsg = "EPSG:28992")
    {
        const QString csv = Dir.File(name + ".csv");
        // The values are separated by semicolons because the WKT of a polygon contains commas.
        WriteText(csv, ("WKT;PLOT;RELNR\n" + rows.join('\n') + '\n').toUtf8());
        const QString ext = format == "GPKG" ? ".gpkg" : format == "GeoJSON" ? ".geojson" : ".shp";
        const QString target = Dir.File(name + ext);
        // KEEP_GEOM_COLUMNS=NO keeps the WKT text out of the attributes, so that only PLOT and
        // RELNR remain. AUTODETECT_TYPE makes numbers of these two instead of texts.
        QStringList args{"-f", format, target, csv, "-oo", "SEPARATOR=SEMICOLON",
                         "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO",
                         "-oo", "AUTODETECT_TYPE=YES", "-nln", name};
        // The option -a_srs only labels the coordinates with a system and does not convert them.
        // An empty text leaves the file without any system, which the test of refused files needs.
        if (!epsg.isEmpty()) args << "-a_srs" << epsg;
        Ogr2Ogr(args);
        return target;
    }
    // Returns the message of the error, or "no refusal" when the work succeeds, so that a
    // comparison with the expected message fails readably. Exceptions not derived from
    // runtime_error pass through.
    QString Refusal(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return "no refusal";
    }
    // Plot and relevé number of the first plot observations of the dataset.
    QList<QVariantList> PlotsOf(int dataset)
    {
        // The header field 1 holds the relevé number. Ordering by plot ID makes own[0] and own[1]
        // the same plots at each call within a test.
        return Base::Rows("SELECT p.ID, h.ValueInteger FROM Plots p JOIN PlotObservations po ON "
                          "po.PlotID = p.ID JOIN PlotObservationHeaderData h ON h.PlotObservationID "
                          "= po.ID WHERE h.FieldID = 1 AND p.DatasetID = ? ORDER BY p.ID",
                          {dataset});
    }
    QVariantList LocationOf(qint64 plot)
    {
        // The tests use the positions: 0 EPSG, 1 WKT, 2 uncertainty, then Xmin, Xmax, Ymin and
        // Ymax as 3 to 6. A plot without a location matches no row.
        return Base::Row("SELECT l.EPSG, l.WKT, p.LocationUncertainty, l.Xmin, l.Xmax, l.Ymin, "
                         "l.Ymax FROM Plots p JOIN Locations l ON l.ID = p.LocationID WHERE p.ID = ?",
                         {plot});
    }

    testsupport::TempFolder Dir;
};

using GisLocationImportTest = GisCase<ImportCase>;
using DutchGisLocationImportTest = GisCase<DutchImportCase>;

TEST_F(GisLocationImportTest, ShapefileLinkedByPlotIdWithinTheDatasetOnly)
{
    const auto own = PlotsOf(2), other = PlotsOf(1);
    ASSERT_FALSE(own.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const qint64 plot = own[0][0].toLongLong(), foreign = other[0][0].toLongLong();
    const QVariantList foreignBefore = LocationOf(foreign);
    // The first shape belongs to a plot of dataset 2, the second to one of dataset 1, and the
    // third to no plot of the dataset. Only the first may be linked, although all three are
    // stored.
    const QString file = Make(
        "plots", "ESRI Shapefile",
        {QString("POINT (155000 463000);%1;0").arg(plot), QString("POINT (156000 464000);%1;0").arg(foreign),
         "POINT (157000 465000);999999;0"});
    EXPECT_EQ(GisLocations::LoadAttributes(file), (QStringList{"PLOT", "RELNR"}));
    const qint64 locations = Count("SELECT count(*) FROM Locations");

    // The last two values are the dataset whose plots may be linked and the uncertainty written to
    // them.
    GisLocations::TSettings s{file, "PLOT", GisLocations::TLink::PlotID, 2, 25};
    const GisLocations::TResult result = GisLocations::Import(Db(), s);
    EXPECT_EQ(result.Locations, 3);
    EXPECT_EQ(result.Linked, 1);
    // Every shape is stored, in WGS 84; only the plot of the dataset takes its location.
    EXPECT_EQ(Count("SELECT count(*) FROM Locations"), locations + 3);
    // The three newest locations are found by the highest IDs, which works as long as these are
    // consecutive.
    EXPECT_EQ(Count("SELECT count(*) FROM Locations WHERE ID > (SELECT max(ID) - 3 FROM Locations) "
                    "AND EPSG = 4326"),
              3);
    const QVariantList stored = LocationOf(plot);
    EXPECT_EQ(stored[0], 4326);
    EXPECT_TRUE(stored[1].toString().startsWith("POINT")) << stored[1].toString().toStdString();
    const QList<double> xy = Numbers(stored[1].toString());
    ASSERT_EQ(xy.size(), 2);
    // The point (155000, 463000) is the origin of the Dutch grid at Amersfoort. The longitude
    // comes first, and a tolerance of 0.00001 degrees is about a metre.
    EXPECT_NEAR(xy[0], 5.387206, 1e-5);
    EXPECT_NEAR(xy[1], 52.155174, 1e-5);
    EXPECT_EQ(stored[2], 25);
    // The extent of a point has no size, so its lowest x and highest y are the coordinates
    // themselves.
    EXPECT_NEAR(stored[3].toDouble(), xy[0], 1e-9);
    EXPECT_NEAR(stored[6].toDouble(), xy[1], 1e-9);
    EXPECT_EQ(LocationOf(foreign), foreignBefore);
}

TEST_F(GisLocationImportTest, GeoPackagePolygonsLinkedByReleveNumber)
{
    const auto own = PlotsOf(2);
    ASSERT_GE(own.size(), 2);
    // One layer holds a polygon and points together, each stored in its own form. The relevé
    // number 4242 is expected in no plot of the dataset, so that shape is stored without a link.
    const QString file = Make(
        "areas", "GPKG",
        {QString("POLYGON ((155000 463000,155100 463000,155100 463100,155000 463000));0;%1")
             .arg(own[0][1].toInt()),
         QString("POINT (155000 463000);0;%1").arg(own[1][1].toInt()), "POINT (100000 400000);0;4242"});
    const GisLocations::TResult result =
        GisLocations::Import(Db(), {file, "RELNR", GisLocations::TLink::ReleveNr, 2, 0});
    EXPECT_EQ(result.Locations, 3);
    EXPECT_EQ(result.Linked, 2);
    const QVariantList area = LocationOf(own[0][0].toLongLong());
    EXPECT_EQ(area[0], 4326);
    EXPECT_TRUE(area[1].toString().startsWith("POLYGON")) << area[1].toString().toStdString();
    // An uncertainty of 0 in the settings is stored as null and not as an exact position.
    EXPECT_TRUE(area[2].isNull());  // no uncertainty given
    // The extent holds the ring's corners.
    EXPECT_NEAR(area[3].toDouble(), 5.387206, 1e-5);
    // The triangle measures 100 m each way, so unlike the extent of a point this one must have a
    // width and a height.
    EXPECT_GT(area[4].toDouble(), area[3].toDouble());
    EXPECT_GT(area[6].toDouble(), area[5].toDouble());
    EXPECT_TRUE(LocationOf(own[1][0].toLongLong())[1].toString().startsWith("POINT"));
}

TEST_F(GisLocationImportTest, DoubledReleveNumberStopsAndStoresNothing)
{
    const auto own = PlotsOf(2);
    ASSERT_GE(own.size(), 2);
    // Two plots of the dataset get the same relevé number, so a shape with 77 no longer points to
    // one plot.
    Exec("UPDATE PlotObservationHeaderData SET ValueInteger = 77 WHERE FieldID = 1 AND "
         "PlotObservationID IN (SELECT po.ID FROM PlotObservations po WHERE po.PlotID IN (?, ?))",
         {own[0][0], own[1][0]});
    // The doubled number is in the second shape. The import thus meets the error after a shape it
    // has no reason to refuse, and the unchanged number of locations shows that this one is not
    // kept either.
    const QString file = Make("twice", "ESRI Shapefile",
                              {"POINT (150000 460000);0;1", "POINT (155000 463000);0;77"});
    const qint64 locations = Count("SELECT count(*) FROM Locations");
    const QVariantList before = LocationOf(own[0][0].toLongLong());
    EXPECT_EQ(Refusal([&] {
                  GisLocations::Import(Db(), {file, "RELNR", GisLocations::TLink::ReleveNr, 2, 5});
              }),
              "Releve nr 77 exists more than once in the dataset");
    EXPECT_EQ(Count("SELECT count(*) FROM Locations"), locations);
    EXPECT_EQ(LocationOf(own[0][0].toLongLong()), before);
}

TEST_F(GisLocationImportTest, FilesThatAreRefused)
{
    // A raster (ESRI ASCII grid), a shapefile without its coordinate system, damaged bytes.
    const QString raster = Dir.File("dem.asc");
    // GDAL can open this grid, but it has no vector layer.
    WriteText(raster, "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4\n");
    const QString bare = Make("bare", "ESRI Shapefile", {"POINT (1 2);1;1"}, "");
    const QString damaged = Dir.File("damaged.shp");
    // The extension is that of a shapefile, so the refusal has to come from the content.
    WriteText(damaged, QByteArray(100, '\x27') + "not a shapefile");
    const QList<std::pair<QString, QString>> cases{
        {raster, "GIS file is not a vector map"},
        {bare, "Unknown coordinate system"},
        {damaged, "GIS file is not a vector map"},
        {Dir.File("missing.shp"), "GIS file is not a vector map"},
    };
    const qint64 locations = Count("SELECT count(*) FROM Locations");
    // Both entry points must give the same message: reading the attributes refuses a file just as
    // the import does, before a link or a dataset is chosen.
    for (const auto& [file, message] : cases) {
        EXPECT_EQ(Refusal([&] { GisLocations::LoadAttributes(file); }), message);
        EXPECT_EQ(Refusal([&] {
                      GisLocations::Import(Db(), {file, "PLOT", GisLocations::TLink::PlotID, 2, 0});
                  }),
                  message);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM Locations"), locations);
}

// Hostile files: one larger than the bound (sparse, so nothing is written), a GeoJSON nested far
// deeper than any geometry, a KML whose entities expand a short text a billion-fold. Each is
// refused quickly and stores nothing.
TEST_F(GisLocationImportTest, HostileFilesAreRefusedAndStoreNothing)
{
    const QString large = Dir.File("large.geojson");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte beyond the bound. The refusal speaks of the size and not of the content, which
        // would not be valid GeoJSON either.
        ASSERT_TRUE(file.resize(GisLocations::MaxFileSize + 1));
    }
    const QString deep = Dir.File("deep.geojson");
    // The 200,000 opening brackets are all closed again, so the depth is what sets this file apart
    // from an ordinary one with bad geometry.
    WriteText(deep, "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                    "\"properties\":{\"PLOT\":1},\"geometry\":{\"type\":\"GeometryCollection\","
                    "\"geometries\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}}]}");
    // The entity a0 has 10 characters and each further one repeats the one before it ten times, so
    // a1 stands for 100 characters and a9 for 10,000,000,000.
    QByteArray entities = "<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        entities += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j) entities += "&a" + QByteArray::number(i - 1) + ";";
        entities += "\">";
    }
    const QString laughs = Dir.File("laughs.kml");
    // The name of the placemark refers to a9, so reading this one attribute would call for the
    // whole expansion. The point itself is ordinary.
    WriteText(laughs, "<?xml version=\"1.0\"?><!DOCTYPE kml [" + entities +
                          "]><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                          "<name>&a9;</name><Point><coordinates>5,52</coordinates></Point>"
                          "</Placemark></Document></kml>");
    const QList<std::pair<QString, QString>> cases{
        {large, "The file " + large + " is larger than 2048 MB"},
        {deep, "GIS file is not a vector map"},
        {laughs, "GIS file is not a vector map"},
    };
    const qint64 locations = Count("SELECT count(*) FROM Locations");
    for (const auto& [file, message] : cases) {
        EXPECT_EQ(Refusal([&] { GisLocations::LoadAttributes(file); }), message);
        EXPECT_EQ(Refusal([&] {
                      GisLocations::Import(Db(), {file, "PLOT", GisLocations::TLink::PlotID, 2, 0});
                  }),
                  message);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM Locations"), locations);
}

// Attribute texts read as whole numbers only while they lie in the range of a 64-bit integer;
// beyond it, and for infinities and NaN, the import is refused and stores nothing.
TEST_F(GisLocationImportTest, AttributeNumbersBeyondTheIntegerRangeAreRefused)
{
    const auto own = PlotsOf(2);
    ASSERT_FALSE(own.isEmpty());
    const qint64 plot = own[0][0].toLongLong();
    // Written by hand and not through Make, because the number has to arrive as a quoted text,
    // exactly as spelled. Each call overwrites the same file, so it must be imported before the
    // next one is made.
    const auto file = [&](const QString& value) {
        const QString name = Dir.File("value.geojson");
        WriteText(name, QString("{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\","
                                "\"properties\":{\"name\":\"urn:ogc:def:crs:EPSG::4326\"}},"
                                "\"features\":[{\"type\":\"Feature\",\"properties\":"
                                "{\"PLOT\":\"%1\"},\"geometry\":{\"type\":\"Point\","
                                "\"coordinates\":[5.4,52.1]}}]}")
                            .arg(value)
                            .toUtf8());
        return name;
    };
    const qint64 locations = Count("SELECT count(*) FROM Locations");
    // 9.223372036854775808e18 is 2 to the power 63, one more than the largest 64-bit integer.
    // -9.223372036854777856e18 is the next double below the smallest one. Rounding must not bring
    // either of them back into the range.
    for (const char* value : {"1e30", "-1e30", "nan", "inf", "-inf", "9.223372036854775808e18",
                              "-9.223372036854777856e18"})
        EXPECT_EQ(Refusal([&] {
                      GisLocations::Import(
                          Db(), {file(value), "PLOT", GisLocations::TLink::PlotID, 2, 0});
                  }),
                  QString("Invalid value (%1) of the attribute PLOT in shape 1").arg(value));
    // The shape has a valid point, so a location left behind here would mean that it was stored
    // before its attribute was checked.
    EXPECT_EQ(Count("SELECT count(*) FROM Locations"), locations);
    // The largest doubles within the range are read; a whole number in float notation links.
    for (const char* value : {"9.223372036854774784e18", "-9.223372036854775808e18"}) {
        const GisLocations::TResult result =
            GisLocations::Import(Db(), {file(value), "PLOT", GisLocations::TLink::PlotID, 2, 0});
        EXPECT_EQ(result.Locations, 1) << value;
        EXPECT_EQ(result.Linked, 0) << value;
    }
    // A plot ID written as '12.0' has to find plot 12, since exported attributes may carry whole
    // numbers in this form.
    EXPECT_EQ(GisLocations::Import(Db(), {file(QString("%1.0").arg(plot)), "PLOT",
                                          GisLocations::TLink::PlotID, 2, 0})
                  .Linked,
              1);
}

TEST_F(DutchGisLocationImportTest, GeoJsonInWgs84IsStoredInTheDutchGrid)
{
    const auto own = PlotsOf(2);
    ASSERT_FALSE(own.isEmpty());
    // The reverse of the shapefile test: the same place is given in degrees, with the longitude
    // first, and this database keeps its locations in the Dutch grid.
    const QString file = Make("wgs", "GeoJSON",
                              {QString("POINT (5.387206 52.155174);%1;0").arg(own[0][0].toLongLong())},
                              "EPSG:4326");
    EXPECT_EQ(GisLocations::Import(Db(), {file, "PLOT", GisLocations::TLink::PlotID, 2, 10}).Linked, 1);
    const QVariantList stored = LocationOf(own[0][0].toLongLong());
    // The system stored is that of the database, not that of the file.
    EXPECT_EQ(stored[0], 28992);
    const QList<double> xy = Numbers(stored[1].toString());
    ASSERT_EQ(xy.size(), 2);
    // The degrees are given to six decimals, which is about a tenth of a metre, so the grid
    // coordinates are compared within one metre.
    EXPECT_NEAR(xy[0], 155000, 1.0);
    EXPECT_NEAR(xy[1], 463000, 1.0);
    EXPECT_EQ(stored[2], 10);
}

}  // namespace
