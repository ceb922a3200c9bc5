/*
 * Builds the inputs that the vegetation package tests export, and reads ZIP files back. Layers,
 * mapping tables and project rows are tied together by shared numbers: a shape's ELMID leads to an
 * Element row, and that row's intern_id is the location in the vegetation, species and addition
 * rows. Values such as the cover code 'x' or the species number 99 cause log lines that tests
 * count, so changing a row here changes those counts. WriteLayer creates the GeoPackage when it is
 * missing, while WriteDaraLayer needs an existing one. FillProjectData comes before RegisterLayer,
 * because it makes sure the map table exists.
 */
#include "VudaFixture.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QVariant>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/gis/GdalSetup.h"
#include "platform/sqlite/SqlHelpers.h"
#include "support/SqlRows.h"

namespace vudatest {

// Opens the GeoPackage for update when it exists and creates it otherwise, so successive calls add
// layers to one file. The ASSERT macros need a void function and leave only this one; a caller
// that has to stop as well must check HasFatalFailure.
void WriteLayer(const QString& gpkg, const QString& layer, const std::vector<TFeature>& features)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    ASSERT_NE(driver, nullptr);
    GDALDataset* ds = nullptr;
    if (QFile::exists(gpkg))
        ds = static_cast<GDALDataset*>(
            GDALOpenEx(gpkg.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr,
                       nullptr, nullptr));
    else
        ds = driver->Create(gpkg.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRSpatialReference srs;
    srs.importFromEPSG(28992);
    // wkbUnknown admits mixed geometry types, which "vlakken" needs because it holds both polygons
    // and a multi-polygon.
    OGRLayer* l = ds->CreateLayer(layer.toUtf8().constData(), &srs, wkbUnknown, nullptr);
    ASSERT_NE(l, nullptr);
    OGRFieldDefn field("ELMID", OFTInteger);
    l->CreateField(&field);
    for (const TFeature& f : features) {
        OGRFeature* feature = OGRFeature::CreateFeature(l->GetLayerDefn());
        // A field that is not set is stored as NULL. That differs from the ELMID 0 of one standard
        // area, which is a stored number.
        if (!f.Elmid.isNull()) feature->SetField("ELMID", f.Elmid.toInt());
        OGRGeometry* geometry = nullptr;
        const QByteArray wkt = f.Wkt.toUtf8();
        OGRGeometryFactory::createFromWkt(wkt.constData(), &srs, &geometry);
        // The feature takes ownership of the geometry, so DestroyFeature below frees both;
        // deleting the geometry here would free it twice.
        feature->SetGeometryDirectly(geometry);
        EXPECT_EQ(l->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    // Closing writes pending data to disk, so the layer must not be opened elsewhere before this.
    GDALClose(ds);
}

// The area map holds five shapes: ELMID 7 twice, the second time as a multi-polygon, then 8, 9 and
// one with 0. The shapes lie within the "grens" square from -10 to 400, so a test point at 500 or
// 1000 falls outside it. Later tests rely on the order of the areas, as records are compared by
// position.
void WriteStandardLayers(const QString& gpkg)
{
    WriteLayer(gpkg, "vlakken",
               {{"POLYGON((0 0,0 100,100 100,100 0,0 0))", 7},
                {"POLYGON((100 0,100 100,200 100,200 0,100 0))", 8},
                {"POLYGON((300 0,300 10,310 10,310 0,300 0))", 0},
                {"MULTIPOLYGON(((0 200,0 210,10 210,0 200)),((20 200,20 210,30 210,20 200)))", 7},
                {"POLYGON((0 300,0 310,10 310,10 300,0 300))", 9}});
    WriteLayer(gpkg, "lijnen", {{"LINESTRING(0 0,100 100)", 5}});
    WriteLayer(gpkg, "grens", {{"POLYGON((-10 -10,-10 400,400 400,400 -10,-10 -10))", {}}});
    WriteLayer(gpkg, "schoon", {{"POLYGON((100 0,100 100,200 100,200 0,100 0))", 8}});
}

void WriteMappingDatabase(const QString& path, bool clean)
{
    // A file left by an earlier call would already hold the tables, and the CREATE TABLE
    // statements below would fail on it.
    QFile::remove(path);
    TDISQLite3Database db(path);
    db.CreateDatabase();
    // The Element row inserted at the end belongs to both variants. It ties ELMID 8 to intern_id
    // 2, has no vegetation rows in either variant, and carries the latest date, 15 July 2021,
    // which the full mapping shows as its end time.
    db.Execute(
        "CREATE TABLE bedekkingsoort (code TEXT, num_bedek TEXT);"
        "CREATE TABLE sbbtype (cata_id TEXT, code TEXT, LandTypeNed TEXT, LandTypeWet TEXT);"
        "CREATE TABLE vegetatietype (code TEXT, gemeenschap TEXT, vorm TEXT, sbbtype TEXT, "
        "sbbtype2 TEXT);"
        "CREATE TABLE Element (intern_id TEXT, elmid TEXT, Locatietype TEXT, datum TEXT, "
        "SamengesteldeLegenda TEXT, VereenvoudigdeLegenda TEXT);"
        "CREATE TABLE KarteringVegetatietype (Locatie TEXT, bedekking TEXT, bedekking_num TEXT, "
        "Vegetatietype TEXT);"
        "CREATE TABLE LegendaHulp (samengesteld TEXT, omschrijving TEXT);"
        "CREATE TABLE VereenvoudigdeLegenda (Code TEXT, Omschrijving TEXT);"
        "CREATE TABLE karteringsoort (locatie TEXT, soortcode TEXT, bedekking TEXT, "
        "aantalsklasse TEXT);"
        "CREATE TABLE Toevoeging (Code TEXT, Omschrijving TEXT, Klasse TEXT);"
        "CREATE TABLE KarteringToevoeging (locatie TEXT, toevoeging TEXT);"
        "CREATE TABLE Project (naam TEXT);"
        "CREATE TABLE CbsSoort (SOORTNR TEXT);"
        "CREATE TABLE PuntLocatieSoort (NUMMER TEXT, X_COORD TEXT, Y_COORD TEXT, TANSLEY TEXT, "
        "SBB_KL TEXT, DATUM TEXT);"
        "INSERT INTO bedekkingsoort VALUES ('r', '1'), ('a', '15');"
        "INSERT INTO Project VALUES ('Duinen');"
        "INSERT INTO sbbtype VALUES ('1', 'r14BB02', 'Duinriet', 'Calamagrostis'), "
        "('2', 'r09AA01', 'Zilt', 'Salicornia'), ('3', 'r99XX01', 'Onbekend', 'Ignotum');"
        "INSERT INTO Element VALUES ('2', '8', 'v', '2021-07-15 00:00:00', NULL, NULL);");
    // The clean variant stops after one vegetation type, which leads through sbbtype 1 to r14BB02,
    // a code that SyntaxaJson lists.
    if (clean) {
        db.Execute("INSERT INTO vegetatietype VALUES ('14Bb2', 'Duinrietgemeenschap', '', '1', "
                   "NULL)");
        return;
    }
    // Location '1' is ELMID 7: its covers 60 and 30 add up to 90 instead of 100, its code 'x' is
    // unknown, and so are species 99 and the Tansley code 'q'. Location '4' is ELMID 9, whose type
    // X1 leads through sbbtype 3 to r99XX01, a code absent from SyntaxaJson. The second species
    // point, at 500,500, lies outside the boundary and has empty codes.
    db.Execute(
        "INSERT INTO vegetatietype VALUES ('14Bb2', 'Duinriet & helm', '  droge vorm ', '1', "
        "'2'), ('9Aa1', 'Zilte pionier', '', '2', NULL), ('X1', 'Onbekend', NULL, '3', NULL);"
        "INSERT INTO Element VALUES ('1', '7', 'v', '2021-06-01 00:00:00', NULL, NULL), "
        "('3', '5', 'l', '2021-06-20 00:00:00', NULL, NULL), "
        "('4', '9', 'v', '2021-06-02 00:00:00', NULL, NULL);"
        "INSERT INTO KarteringVegetatietype VALUES ('1', 'd', '60', '14Bb2'), "
        "('1', 'x', '30', '9Aa1'), ('3', 'l', '100', '9Aa1'), ('4', 'c', '100', 'X1');"
        "INSERT INTO karteringsoort VALUES ('1', '1', 'R', '3'), ('1', '99', 'r', '2'), "
        "('1', '2', 'q', '1');"
        "INSERT INTO Toevoeging VALUES ('g', 'Vergrast', ''), ('s', 'Struweel & bos', 'B');"
        "INSERT INTO KarteringToevoeging VALUES ('1', 'g'), ('1', 's'), ('3', 'g');"
        "INSERT INTO CbsSoort VALUES ('1'), ('2');"
        "INSERT INTO PuntLocatieSoort VALUES ('1', '50', '50', 'R', 'a', '2021-06-03 00:00:00'), "
        "('2', '500', '500', '', '', '2021-06-04 00:00:00');");
}

// r99XX01 is left out, so that the mapping has one national code the catalogue does not know. The
// code r09AA01 carries a trailing space here but not in the mapping tables, and the tests still
// expect the two to match.
QByteArray SyntaxaJson()
{
    return R"([
 {"syntaxoncode": "r14BB02", "wetnaam": "Calamagrostis", "nednaam": "Duinriet",
  "uri": "https://syntaxa.example/rVVN/r14BB02"},
 {"syntaxoncode": "r09AA01 ", "wetnaam": "Salicornia", "nednaam": "Zilt",
  "uri": "https://syntaxa.example/rVVN/r09AA01"},
 {"syntaxoncode": "NG", "wetnaam": "Niet gekarteerd", "nednaam": "Niet gekarteerd",
  "uri": "https://syntaxa.example/rVVN/NG"},
 {"syntaxoncode": "14", "wetnaam": "SBB", "nednaam": "SBB", "uri": "https://syntaxa.example/SBB/14"}
])";
}

QByteArray SourceHoldersJson()
{
    return R"([{"omschrijving": "Provincie Zeeland", "code": "PZ"},
               {"omschrijving": "Staatsbosbeheer", "code": "SBB"}])";
}

namespace {

// Returns the ID of a header field and adds the field in domain 1 when the project lacks it. Only
// the stored name is put in upper case for the comparison, so the caller must pass an upper-case
// name; "lokveg" would miss an existing LOKVEG and insert another row.
int FieldID(TmodDb& db, const QString& name)
{
    const QVariantList row = testsupport::Row(
        db.DBMain, "SELECT ID FROM Fields WHERE upper(FieldName) = ?", {name});
    if (!row.isEmpty() && !row.first().isNull()) return row.first().toInt();
    testsupport::Exec(db.DBMain,
                      "INSERT INTO Fields (FieldDomainID, FieldName, Description) VALUES (1, ?, ?)",
                      {name, "Veld " + name});
    return int(db.DBMain.LastInsertRowID());
}

}  // namespace

// Fills the project with a mixture of complete and incomplete rows. Of the taxa used, 1, 2 and 4
// get a URI and 3 does not; of the cover codes used, '2' stays without one. The exporter therefore
// meets both a species without a URI and a cover code without a URI in plot observation 10.
void FillProjectData(TmodDb& db, const QString& ndffBase, const QString& makerBase)
{
    auto exec = [&](const QString& sql, const QVariantList& args = {}) {
        testsupport::Exec(db.DBMain, sql, args);
    };
    if (!sqlite::SchemaObjectExists(db.DBMain, "table", "VegetationMaps"))
        db.DBMain.Execute(GeneralFunctions::ResourceText("V_VEGETATIONMAPS"));
    exec("UPDATE Taxa SET Uri = 'https://soorten.example/taxon/' || ID WHERE ID IN (1, 2, 4)");
    // This has to run before the Tansley codes are inserted: it selects on the code alone, and
    // would otherwise overwrite the URI of the Tansley 'r' as well.
    exec("UPDATE CoverCodes SET Uri = 'https://dekking.example/bb/' || Code WHERE Code IN "
         "('4', '1', '+', 'r')");
    exec("UPDATE VegetationLayers SET Uri = ? || 'strata/laag' || ID", {makerBase});
    exec("INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES (1, 'T', "
         "'Tansley')");
    // Read directly after the INSERT into LookupData, since a further insert would change the last
    // row ID. The three Tansley codes are attached to this number.
    const qint64 tansley = db.DBMain.LastInsertRowID();
    for (const char* code : {"r", "a", "f"})
        exec("INSERT INTO CoverCodes (LookupDataID, Code, Uri) VALUES (?, ?, ?)",
             {tansley, code, ndffBase + "codes/abundance/cover/tansley/" + code});
    const qint64 group =
        testsupport::Row(db.DBMain, "SELECT MIN(ID) FROM DatasetGroups").first().toLongLong();
    for (int d : {3, 4})
        exec("INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, GUID) "
             "VALUES (?, ?, ?, 1, 1, ?)",
             {d, d == 3 ? "Duinen" : "Leeg", group,
              QString("d0000000-0000-4000-8000-00000000000%1").arg(d)});
    // Finds the scale that contains the code '4'. The Tansley codes r, a and f do not include it,
    // so the new scale is not picked up here.
    const qint64 scale =
        testsupport::Row(db.DBMain, "SELECT LookupDataID FROM CoverCodes WHERE Code = '4'")
            .first()
            .toLongLong();
    // Looks a code up within the one scale, because a code such as 'r' may occur in several. The
    // code must exist there: first() has no value to give for an empty row.
    auto cover = [&](const char* code) {
        return testsupport::Row(db.DBMain,
                                "SELECT ID FROM CoverCodes WHERE LookupDataID = ? AND Code = ?",
                                {scale, code})
            .first();
    };
    const QString header =
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
        "ValueInteger, ValueFloat) VALUES (?, ?, ?, ?, ?)";
    const QVariant none;
    for (int po : {10, 11}) {
        exec("INSERT INTO Plots (ID, DatasetID) VALUES (?, 3)", {po});
        exec("INSERT INTO PlotObservations (ID, PlotID, GUID) VALUES (?, ?, ?)",
             {po, po, QString("p0000000-0000-4000-8000-0000000000%1").arg(po)});
    }
    // Stores one header value in the text, integer or real column, with NULL in the others.
    // TREE_HIGH is the exception below, with 12 in both number columns.
    auto value = [&](int po, const char* field, QVariant text, QVariant integer, QVariant real) {
        exec(header, {po, FieldID(db, field), text, integer, real});
    };
    // Julian days start at noon, so the fraction .5 means midnight. Adding 0.5 for the DATE value
    // gives 2459371.0, which the document shows as 2021-06-05T12:00:00.
    const double june5 = 2459370.5;  // 2021-06-05 00:00
    value(10, "RELEVE_NR", none, 12, none);
    value(10, "DATE", none, none, june5 + 0.5);
    value(10, "X_COORD", none, none, 50.0);
    value(10, "Y_COORD", none, none, 50.0);
    value(10, "MOSS_IDENT", "n", none, none);
    value(10, "HERB_HIGH", none, 35, none);
    value(10, "TREE_HIGH", none, 12, 12.0);
    value(10, "SHRUB_HIGH", none, none, 2.3);
    value(10, "EXPOSITION", none, 90, none);
    value(10, "REMARKS", "Duin & zee <1>", none, none);
    value(10, "COV_TOTAL", none, 95, none);
    // 14Bb2 is a local type of the mapping database. Of the two national types, r14BB02 is in the
    // catalogue and 14bb2 is not, which gives one error for this observation.
    value(10, "LOKVEG", "14Bb2", none, none);
    value(10, "LANDVEG1", "r14BB02", none, none);
    value(10, "LANDVEG2", "14bb2", none, none);
    value(11, "RELEVE_NR", none, 13, none);
    value(11, "X_COORD", none, none, 1000.0);
    value(11, "Y_COORD", none, none, 1000.0);
    value(11, "MOSS_IDENT", "J", none, none);
    // A deleted value is not read.
    exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
         "Deleted) VALUES (11, ?, 'X1', 1)",
         {FieldID(db, "LOKVEG")});
    const char* species =
        "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
        "CovercodeID) VALUES (?, ?, 6, ?)";
    // Of the three species of observation 10, the first has both URIs, taxon 3 lacks a taxon URI
    // and taxon 2 has the cover code '2' without a URI. Only the first can be exported.
    exec(species, {10, 1, cover("4")});
    exec(species, {10, 3, cover("1")});
    exec(species, {10, 2, cover("2")});
    exec(species, {11, 4, cover("+")});
}

void RegisterLayer(TmodDb& db, int datasetID, const QString& gpkg, const QString& layer,
                   int mappingType)
{
    // Straight into the table: a dataset may hold several maps of a kind.
    testsupport::Exec(db.DBMain,
                      "INSERT INTO VegetationMaps (DatasetID, GeoDatabase, Layer, MappingType) "
                      "VALUES (?, ?, ?, ?)",
                      {datasetID, gpkg, layer, mappingType});
}

namespace {

// Runs a script with python3 -c; the extra arguments arrive as sys.argv[1] and onwards. A failed
// Python assert ends with a non-zero exit code and so fails the test, with the error output as its
// message. The checks do not stop the caller, which then gets whatever was printed.
QByteArray Python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start("python3", QStringList{"-c", script} + args);
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

}  // namespace

// Gives one string per entry, the name and the compression method joined by a bar, for example
// "a.xml|8" for a deflated entry and "a.xml|0" for a stored one. testzip reads the entries and
// compares their checksums, so a damaged archive fails here too.
QStringList ZipNames(const QString& zip)
{
    const QByteArray out = Python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print('\\n'.join(i.filename + '|' + str(i.compress_type) for i in z.infolist()))\n",
        {zip});
    return QString::fromUtf8(out).trimmed().split('\n', Qt::SkipEmptyParts);
}

// Writes to the binary buffer of stdout, so the bytes arrive without any conversion of encoding or
// line ends.
QByteArray ZipEntry(const QString& zip, const QString& name)
{
    return Python("import sys, zipfile\n"
                  "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n",
                  {zip, name});
}

}  // namespace vudatest

#include <xlsxwriter.h>

namespace vudatest {

// Adds "dara" to a GeoPackage that must already exist, since the file is opened for update and not
// created. The columns K_1 and W_2 correspond to the codes k-1 and w-2 of the workbook, while X_9
// has no row there.
void WriteDaraLayer(const QString& gpkg)
{
    GDALAllRegister();
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(
        gpkg.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    ASSERT_NE(ds, nullptr);
    OGRSpatialReference srs;
    srs.importFromEPSG(28992);
    OGRLayer* l = ds->CreateLayer("dara", &srs, wkbPolygon, nullptr);
    ASSERT_NE(l, nullptr);
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"GIS_UID", OFTInteger}, {"VLAKNR", OFTInteger}, {"JAAR", OFTInteger},
        {"GEBIED", OFTString},   {"WATER", OFTReal},     {"K_1", OFTReal},
        {"W_2", OFTReal},        {"X_9", OFTReal},       {"TOT", OFTReal}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefn field(name, type);
        l->CreateField(&field);
    }
    // The first area has covers of 60 and 30, together 90; the second has 0 for both types and so
    // counts as an area without a type. X_9 gets no value in either, as its mere presence as a
    // column is what the export reports.
    const struct {
        const char* Wkt;
        int Uid, Vlak, Jaar;
        double K1, W2;
    } shapes[] = {{"POLYGON((0 0,0 100,100 100,100 0,0 0))", 1, 10, 2019, 60, 30},
                  {"POLYGON((100 0,100 100,200 100,200 0,100 0))", 2, 11, 2020, 0, 0}};
    for (const auto& s : shapes) {
        OGRFeature* feature = OGRFeature::CreateFeature(l->GetLayerDefn());
        feature->SetField("GIS_UID", s.Uid);
        feature->SetField("VLAKNR", s.Vlak);
        feature->SetField("JAAR", s.Jaar);
        feature->SetField("GEBIED", "Wad");
        feature->SetField("WATER", 0.0);
        feature->SetField("K_1", s.K1);
        feature->SetField("W_2", s.W2);
        feature->SetField("TOT", 90.0);
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(s.Wkt, &srs, &geometry);
        feature->SetGeometryDirectly(geometry);
        EXPECT_EQ(l->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(ds);
}

// Writes a heading and three rows. The national code goes beside k-1, so a caller can choose a
// known or an unknown one; the row of r9aa1 has no DARA code, and the row of w-2 has no national
// code.
void WriteDaraTable(const QString& xlsx, const QString& sheet, const QString& national)
{
    lxw_workbook* wb = workbook_new(xlsx.toUtf8().constData());
    ASSERT_NE(wb, nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.toUtf8().constData());
    const char* rows[][3] = {{"DARA", "rVvN", "Naam"},
                             {"k-1", "", "Kwelder & slik"},
                             {"", "r9aa1", "Leeg"},
                             {"w-2", "", "Wad"}};
    // Empty strings are skipped, so these cells are absent from the sheet instead of holding empty
    // text.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (*rows[r][c]) worksheet_write_string(ws, r, c, rows[r][c], nullptr);
    worksheet_write_string(ws, 1, 1, national.toUtf8().constData(), nullptr);
    // The workbook is written to disk here and its memory released, so neither wb nor ws may be
    // used afterwards.
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

}  // namespace vudatest
