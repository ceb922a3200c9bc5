// The national vegetation package of a generated mapping (map layers written with GDAL, the
// mapping tables in SQLite, the catalogue on a local server): the document read back with
// python's xml.etree, its records, identifiers, codes and translations, the log lines, a
// second run, and the failures that leave no document.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <memory>

#include "ExportCase.h"
#include "VudaFixture.h"
#include "XmlReadBack.h"
#include "core/GeneralFunctions.h"
#include "export/VudaPackage.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "support/LocalHttpServer.h"

namespace {

// ElementTree writes a qualified name as the namespace in braces followed by the local name, so
// these prefixes can be joined directly to a name.
const QString Imna = "{http://www.vuda.nl/schemas/imna/vuda/vegetatie/v1.00}";
const QString GmlId = "{http://www.opengis.net/gml/3.2}id";
const QString Ndff = "https://ndff.example/";
const QString Maker = "https://maker.example/";

using xmlreadback::TDocument;
using xmlreadback::TElement;

// The elements of each record of that name: the record and everything below it.
QList<QList<TElement>> Records(const TDocument& doc, const QString& name)
{
    QList<QList<TElement>> records;
    for (int i = 0; i < doc.Elements.size(); ++i) {
        // Depth 1 is a direct child of the root. An element of the same name deeper in the
        // document, such as an identificatie inside a record, does not start a record.
        if (doc.Elements[i].Name != Imna + name || doc.Elements[i].Depth != 1) continue;
        QList<TElement> record{doc.Elements[i]};
        // The elements are in document order, so the descendants of a record are the deeper
        // elements that follow it, up to the next one at depth 1.
        for (int j = i + 1; j < doc.Elements.size() && doc.Elements[j].Depth > 1; ++j)
            record << doc.Elements[j];
        records << record;
    }
    return records;
}

// The texts of the elements of that local name within a record, in order.
QStringList Texts(const QList<TElement>& record, const QString& name)
{
    QStringList texts;
    // Matches at any depth, the record itself included, and keeps empty texts. Tests that want the
    // filled elements alone filter the result with ".+".
    for (const TElement& e : record)
        if (e.Name == Imna + name) texts << e.Text;
    return texts;
}

// Sets up a complete export of dataset 3: project rows, GeoPackage, mapping database, map canvas
// and a local catalogue server, with the run settings filled in. A test alters what it needs and
// then calls Writer(), which builds the exporter at its first use.
class VudaPackageTest : public testsupport::ExportCaseOf<true> {
protected:
    void SetUp() override
    {
        ExportCaseOf<true>::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would work on a half-built case.
        if (HasFatalFailure()) return;
        Settings = Temp.File("settings.ini");
        {
            // The inner scope destroys the QSettings object, which writes the file before it is
            // put in use as the settings override.
            QSettings ini(Settings, QSettings::IniFormat);
            ini.setValue("General/ServerBaseUrl", Server.Url("/"));
        }
        GeneralFunctions::testing::SetSettingsFileOverride(Settings);
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
        Server.Serve(vudatest::SyntaxaTarget, vudatest::SyntaxaJson(), "application/json");
        Gpkg = Temp.File("kaart.gpkg");
        // The layers must be on disk before they are registered and opened on the canvas below.
        vudatest::WriteStandardLayers(Gpkg);
        Mapping = Temp.File("kartering.sqlite");
        vudatest::WriteMappingDatabase(Mapping, false);
        // Goes before the RegisterLayer calls, which insert into the VegetationMaps table that
        // this call creates if needed.
        vudatest::FillProjectData(Db(), Ndff, Maker);
        vudatest::RegisterLayer(Db(), 3, Gpkg, "vlakken", mtPolygons);
        vudatest::RegisterLayer(Db(), 3, Gpkg, "lijnen", mtLines);
        vudatest::RegisterLayer(Db(), 3, Gpkg, "grens", mtBoundary);
        Canvas = std::make_unique<gis::MapCanvas>();
        for (const char* layer : {"vlakken", "lijnen", "grens"})
            Canvas->Add(gis::VectorLayer::Open(Gpkg, layer));
        Run.MappingDatabase = Mapping;
        Run.MappingName = "Duinen";
        Run.Description = "Kust & duin";
        Run.DataCollector = "Bureau <Zee>";
        Run.SourceHolder = "PZ";
        Run.Protocol = "VEG_SOORT";
        Run.Version = 3;
        Run.LocalTypeField = "LOKVEG";
        Run.NationalTypeField1 = "LANDVEG1";
        Run.NationalTypeField2 = "LANDVEG2";
        Xml = Temp.File("uit/Duinen.xml");
    }
    void TearDown() override
    {
        // The package holds a plain pointer to the canvas, so it is released first. The two
        // overrides are static state and would otherwise carry over into the next test.
        Package.reset();
        Canvas.reset();
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
        ExportCaseOf<true>::TearDown();
    }
    // Creates the exporter once and returns the same one afterwards, so a second run within a test
    // goes on with its state, such as the identifier counter. Tests that need a new exporter reset
    // Package first.
    TVudaPackage& Writer()
    {
        if (!Package) {
            Package = std::make_unique<TVudaPackage>(Db(), 3, Canvas.get());
            Package->NdffBase = Ndff;
            Package->MakerBase = Maker;
            // The callback stores into Log through this object. Log is declared last and therefore
            // destroyed before Package, which does no harm because TearDown has already released
            // the exporter.
            Package->AddLog = [this](const QString& line) { Log << line; };
            // The taxa are read when the exporter is made, so a test that changes the Taxa table
            // does so before its first call of Writer().
            Package->LoadTaxa();
        }
        return *Package;
    }
    // Counts lines equal to the whole text, with the level, the tab and the message. A message
    // that differs in one character counts as 0.
    int LinesOf(const QString& line) const { return int(Log.count(line)); }

    testsupport::LocalHttpServer Server;
    QString Settings, Gpkg, Mapping, Xml;
    std::unique_ptr<gis::MapCanvas> Canvas;
    std::unique_ptr<TVudaPackage> Package;
    TVudaRunSettings Run;
    QStringList Log;
};

TEST_F(VudaPackageTest, TheDocumentIsWellFormedWithItsHeaderAndSchemes)
{
    ASSERT_TRUE(Writer().WriteXml(Run, Xml)) << Dialogs->Texts().join("; ").toStdString();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    EXPECT_EQ(doc.Encoding, "UTF-8");
    ASSERT_FALSE(doc.Elements.isEmpty());
    EXPECT_EQ(doc.Elements[0].Name, Imna + "VegetatieKarteringPackage");
    EXPECT_EQ(doc.Elements[0].Attr(GmlId), "id-1");
    // Returns the text of the first direct child of that name. The word "missing" tells an absent
    // element from one that is present but empty.
    auto child = [&](const QString& name) {
        for (const TElement& e : doc.Elements)
            if (e.Depth == 1 && e.Name == Imna + name) return e.Text;
        return QString("missing");
    };
    // The period runs from the earliest to the latest Element date in the mapping database, 1 June
    // and 15 July 2021, with the time set to one second after midnight and one second before the
    // next.
    EXPECT_EQ(child("beginTijd"), "2021-06-01T00:00:01");
    EXPECT_EQ(child("eindTijd"), "2021-07-15T23:59:59");
    EXPECT_EQ(child("packageNaam"), "Duinen");
    EXPECT_EQ(child("packageOmschrijving"), "Kust & duin");
    EXPECT_EQ(child("identificatie"), "Duinen-3");
    EXPECT_EQ(child("packageBronhouder"), "PZ");
    EXPECT_EQ(child("packageInwinner"), "Bureau <Zee>");
    EXPECT_EQ(child("vegetatieKarteringsProtocol"), "VEG_SOORT");
    EXPECT_EQ(child("abundantieSchaalSchemaVegetatieSoort"), Ndff + "codes/scales/tansley");
    EXPECT_EQ(child("aantalsKlasseSchemaVegetatieSoort"), Ndff + "codes/scales/sbb_count");
    EXPECT_EQ(child("abundantieSchaalSchemaVegetatieVegetatie"), Ndff + "codes/scales/sbb_karteer");
    EXPECT_EQ(child("vegetatieTypeLandelijkSchema"), "rVVN");
    // The boundary is one patch of the package's surface.
    const QList<TElement> surfaces = doc.Named("{http://www.opengis.net/gml/3.2}Surface");
    ASSERT_FALSE(surfaces.isEmpty());
    EXPECT_TRUE(surfaces[0].Attr(GmlId).startsWith("id-"));
    // 39 characters are the 3 of "id-" and the 36 of a GUID with its hyphens and without braces.
    // Surfaces thus do not take numbers from the counter used for the records.
    EXPECT_EQ(surfaces[0].Attr(GmlId).size(), 39);
    EXPECT_EQ(doc.Named("{http://www.opengis.net/gml/3.2}posList")[0].Text,
              "-10 -10 -10 400 400 400 400 -10 -10 -10");
}

TEST_F(VudaPackageTest, PlotObservationsCarryTheirHeaderValuesAndSpecies)
{
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    const auto records = Records(doc, "vegetatieOpname");
    // Both plot observations of dataset 3 are written, also the one outside the boundary.
    ASSERT_EQ(records.size(), 2);
    const auto& first = records[0];
    // The root has id-1, and the records count on from there in the order in which they are
    // written.
    EXPECT_EQ(first[0].Attr(GmlId), "id-2");
    // The name comes from RELEVE_NR, which is 12, and not from the row ID 10.
    EXPECT_EQ(Texts(first, "identificatie"), QStringList{"Opname-12"});
    EXPECT_EQ(Texts(first, "veldSituatieDatum"), QStringList{"2021-06-05T12:00:00"});
    EXPECT_EQ(Texts(first, "cryptogamenGeidentificeerd"), QStringList{"false"});
    // An exposure of 90 degrees is east, written with the Dutch letter O.
    EXPECT_EQ(Texts(first, "expositie"), QStringList{"O"});
    EXPECT_EQ(Texts(first, "opmerking"), QStringList{"Duin & zee <1>"});
    EXPECT_EQ(Texts(first, "vegetatieTypeLokaal"), QStringList{"14Bb2"});
    // Empty texts are dropped and the rest sorted, so the order of the layers is not part of the
    // check. The herb height is stored as 35 and comes out as 0.35, while the tree and shrub
    // heights 12 and 2.3 stay as they are.
    QStringList heights = Texts(first, "vegetatieLaagHoogte").filter(QRegularExpression(".+"));
    heights.sort();
    EXPECT_EQ(heights, (QStringList{"0.35", "12", "2.3"}));
    QStringList heightTypes = Texts(first, "vegetatieLaagHoogteType");
    heightTypes.sort();
    EXPECT_EQ(heightTypes, (QStringList{Maker + "vegetatiehoogten/boomlaag",
                                        Maker + "vegetatiehoogten/kruidlaag_gemiddeld",
                                        Maker + "vegetatiehoogten/struiklaag"}));
    EXPECT_EQ(Texts(first, "vegetatieLaagType"), QStringList{Maker + "vegetatielagen/totaal"});
    // National type 1 found in the catalogue, type 2 unknown and written as it stands.
    EXPECT_EQ(Texts(first, "vegetatieTypeLandelijk"),
              (QStringList{"", "https://syntaxa.example/rVVN/r14BB02", "", "14bb2"}));
    // Of three species only the one with a taxon URI and a cover URI is written.
    EXPECT_EQ(Texts(first, "soortCode"), QStringList{"https://soorten.example/taxon/1"});
    EXPECT_EQ(Texts(first, "abundantieSchaalCode"), QStringList{"https://dekking.example/bb/4"});
    EXPECT_EQ(Texts(first, "vegetatieStratum"), QStringList{"laag6"});
    EXPECT_EQ(doc.Named("{http://www.opengis.net/gml/3.2}pos")[0].Text, "50 50");

    const auto& second = records[1];
    EXPECT_EQ(second[0].Attr(GmlId), "id-3");
    EXPECT_EQ(Texts(second, "identificatie"), QStringList{"Opname-13"});
    EXPECT_EQ(Texts(second, "cryptogamenGeidentificeerd"), QStringList{"true"});
    // What the observation does not have leaves no element and no token behind.
    EXPECT_EQ(Texts(second, "veldSituatieDatum"), QStringList());
    EXPECT_EQ(Texts(second, "vegetatieTypeLokaal"), QStringList());
    EXPECT_EQ(Texts(second, "opmerking"), QStringList());
    QFile file(Xml);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw file for a closing bracket directly before a tag, which is how a template
    // token without a value would show in the output.
    EXPECT_FALSE(file.readAll().contains("]<"));

    EXPECT_EQ(LinesOf("Fout\tOnbekend landelijk vegetatietype '14bb2' in opname 12"), 1);
    EXPECT_EQ(LinesOf("Waarschuwing\tGeen uri voor 'Deschampsia flexuosa' (3). Soort niet "
                      "geëxporteerd"),
              1);
    EXPECT_EQ(LinesOf("Fout\tGeen uri voor bedekkingscode 2. Soort (Anemone nemorosa) niet "
                      "geëxporteerd"),
              1);
    // Observation 13 lies at 1000,1000, beyond the boundary that ends at 400. Observation 12, at
    // 50,50, must not give this warning.
    EXPECT_EQ(LinesOf("Waarschuwing\tLocatie opname 13 ligt niet binnen het karteringsgebied"), 1);
    EXPECT_EQ(LinesOf("Waarschuwing\tLocatie opname 12 ligt niet binnen het karteringsgebied"), 0);
    EXPECT_EQ(LinesOf("Fout\tLokaal vegetatietype ontbreekt in de opname 13"), 1);
}

TEST_F(VudaPackageTest, MappedElementsGetTheirIdsTypesAndChecks)
{
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    const auto records = Records(doc, "vegetatie");
    // There are six shapes, five areas and a line. The area with ELMID 0 is skipped, which leaves
    // four areas and the line.
    ASSERT_EQ(records.size(), 5);
    QStringList ids, names;
    for (const auto& r : records) {
        ids << r[0].Attr(GmlId);
        names << Texts(r, "identificatie").value(0);
    }
    // The shape without an ELMID takes no identifier; the two shapes of ELMID 7 are both there.
    EXPECT_EQ(ids, (QStringList{"id-4", "id-5", "id-6", "id-7", "id-8"}));
    EXPECT_EQ(names, (QStringList{"ElmID-v7", "ElmID-v8", "ElmID-v7", "ElmID-v9", "ElmID-l5"}));
    const auto& seven = records[0];
    EXPECT_EQ(Texts(seven, "veldSituatieDatum"), QStringList{"2021-06-01T00:00:00"});
    EXPECT_EQ(Texts(seven, "bedekkingsPercentage"), (QStringList{"60", "30"}));
    // The first code belongs to the mapped species, stored as 'R' and written in lower case; the
    // other two are the covers of the vegetation types. The unknown 'x' is reported and still
    // written, whereas the species with 'q' and the species 99 add nothing.
    EXPECT_EQ(Texts(seven, "abundantieSchaalCode"),
              (QStringList{Ndff + "codes/abundance/cover/tansley/r",
                           Ndff + "codes/abundance/cover/sbb_karteer/d",
                           Ndff + "codes/abundance/cover/sbb_karteer/x"}));
    EXPECT_EQ(Texts(seven, "aantalsKlasseCode"),
              QStringList{Ndff + "codes/abundance/count/sbb/3"});
    EXPECT_EQ(Texts(seven, "toevoegingIdentificatie"), (QStringList{"g", "s"}));
    const QStringList localTypes = Texts(seven, "vegetatieTypeLokaal");
    EXPECT_TRUE(localTypes.contains("14Bb2") && localTypes.contains("9Aa1"));
    // An element without rows in the mapping database: not mapped, cover d, 100 percent.
    const auto& eight = records[1];
    EXPECT_EQ(Texts(eight, "bedekkingsPercentage"), QStringList{"100"});
    EXPECT_EQ(Texts(eight, "abundantieSchaalCode"),
              QStringList{Ndff + "codes/abundance/cover/sbb_karteer/d"});
    EXPECT_TRUE(Texts(eight, "vegetatieTypeLokaal").contains("NG"));
    // The multi-polygon gives two patches of its surface.
    int patches = 0;
    // Counts over the whole record, since the patches lie several levels below it.
    for (const TElement& e : records[2])
        if (e.Name == "{http://www.opengis.net/gml/3.2}PolygonPatch") ++patches;
    EXPECT_EQ(patches, 2);
    // The line has its position list in the template's line string.
    bool line = false;
    // Should the record hold more than one position list, the last one decides the result.
    for (const TElement& e : records[4])
        if (e.Name == "{http://www.opengis.net/gml/3.2}posList") line = e.Text == "0 0 100 100";
    EXPECT_TRUE(line);
    EXPECT_EQ(Texts(records[4], "toevoegingIdentificatie"), QStringList{"g"});

    EXPECT_EQ(LinesOf("Fout\tELMID 7 in vlakkenkaart is niet uniek"), 1);
    EXPECT_EQ(LinesOf("Fout\tGeometrie met ELMID 7 is een multipolygon"), 1);
    // The covers 60 and 30 belong to one location, but two shapes carry ELMID 7, so the warning
    // comes twice.
    EXPECT_EQ(LinesOf("Waarschuwing\tSom van de bedekkingen bij elmID 7 is niet 100%, maar 90"), 2);
    // A single row of the mapping holds 'x'. Four lines come from it because the location is
    // handled for both shapes of ELMID 7.
    EXPECT_EQ(LinesOf("Fout\tOnbekende sbb_karteer-code 'x'"), 4);
    EXPECT_EQ(LinesOf("Fout\tOnbekende Tansleycode 'q' aangetroffen"), 2);
    EXPECT_EQ(LinesOf("Waarschuwing\tOnbekende soortcode 99. Karteringsoort niet geëxporteerd"), 2);
    EXPECT_EQ(LinesOf("Fout\tOnbekend landelijk vegetatietype 'r99XX01' gekoppeld aan lokaal type "
                      "'X1' (geometrie)"),
              1);
    // The twelve errors are the 1, 1, 4, 2 and 1 counted above, plus three from the plot
    // observations: the unknown national type, the cover code without a URI and the missing local
    // type. A new error in any part of the export shows up here, with the whole log printed.
    EXPECT_EQ(Log.filter(QRegularExpression("^Fout")).size(), 12) << Log.join("\n").toStdString();
}

TEST_F(VudaPackageTest, AdditionsSpeciesPointsAndTranslationsFollow)
{
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    const auto additions = Records(doc, "lokaleToevoeging");
    ASSERT_EQ(additions.size(), 2);
    // The class of addition 'g' is an empty text in the mapping database and is written as NA.
    EXPECT_EQ(Texts(additions[0], "toevoegingKlasse"), QStringList{"NA"});
    EXPECT_EQ(Texts(additions[1], "toevoegingOmschrijving"), QStringList{"Struweel & bos"});
    EXPECT_EQ(Texts(additions[1], "identificatie"), QStringList{"s"});

    const auto points = Records(doc, "soortWaarneming");
    ASSERT_EQ(points.size(), 2);
    // The points follow id-8 of the last mapped element in the same numbering.
    EXPECT_EQ(Texts(points[0], "identificatie"), QStringList{"id-9"});
    EXPECT_EQ(Texts(points[0], "veldSituatieDatum"), QStringList{"2021-06-03T00:00:00"});
    // R is known to the project as tansley/r and written as stored.
    EXPECT_EQ(Texts(points[0], "abundantieSchaalCode"),
              QStringList{Ndff + "codes/abundance/cover/tansley/R"});
    // The count class 'a' is a letter and falls under the floron scale, while the class 3 of the
    // mapped species is a digit and falls under sbb.
    EXPECT_EQ(Texts(points[0], "aantalsKlasseCode"),
              QStringList{Ndff + "codes/abundance/count/floron/a"});
    EXPECT_EQ(Texts(points[0], "soortCode"), QStringList{"https://soorten.example/taxon/1"});
    EXPECT_EQ(Texts(points[1], "identificatie"), QStringList{"id-10"});
    // The second point has empty cover and count classes. The elements are left out, and the empty
    // Tansley code alone gives a warning.
    EXPECT_EQ(Texts(points[1], "abundantieSchaalCode"), QStringList());
    EXPECT_EQ(Texts(points[1], "aantalsKlasseCode"), QStringList());
    EXPECT_EQ(LinesOf("Waarschuwing\tOntbrekende Tansleycode ''"), 1);
    EXPECT_EQ(LinesOf("Waarschuwing\tLocatie 'Anemone nemorosa' ligt niet binnen het "
                      "karteringsgebied"),
              1);

    const auto translations = Records(doc, "vegetatieTypeLokaalNaarLandelijk");
    // Three vegetation types stand in the mapping database, and the entry NG is added for elements
    // without a type.
    ASSERT_EQ(translations.size(), 4);
    QStringList locals;
    for (const auto& t : translations) locals << Texts(t, "vegetatieTypeLokaal").value(0);
    EXPECT_EQ(locals, (QStringList{"14Bb2", "9Aa1", "X1", "NG"}));
    const QString scheme = Maker + "syntaxa/rVVN/";
    // The name joins the community and its form with a comma. The form is stored as "  droge vorm
    // " and loses its outer spaces; a type with an empty form gets no comma part.
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLokaalNaam"),
              QStringList{"Duinriet & helm, droge vorm"});
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLandelijk"), QStringList{scheme + "r14BB02"});
    // The alternative comes from the second column sbbtype2, here '2', which leads to r09AA01. For
    // 9Aa1 that column is NULL, and the element is absent.
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLandelijkAlternatief"),
              QStringList{scheme + "r09AA01"});
    EXPECT_EQ(Texts(translations[1], "vegetatieTypeLandelijkAlternatief"), QStringList());
    EXPECT_EQ(Texts(translations[3], "vegetatieTypeLokaalNaam"), QStringList{"Niet gekarteerd"});
    EXPECT_EQ(Texts(translations[3], "vegetatieTypeLandelijk"), QStringList{scheme + "NG"});
    EXPECT_EQ(doc.Elements.last().Name, Imna + "vegetatieTypeLokaal");
}

// The mapping name itself looks like two template tokens. If the template were filled by repeated
// replacement over the whole text, the second pass would change the name; it must come out
// literally, also inside the identification that is built from it.
TEST_F(VudaPackageTest, ATokenInAValueIsNotReplacedAgain)
{
    Run.MappingName = "[PACKAGE_INWINNER] & [GML_UID]";
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    // value() gives a default element when the record is missing, so the comparison fails with an
    // empty text instead of reading past the end of a list.
    EXPECT_EQ(Records(doc, "packageNaam").value(0).value(0).Text,
              "[PACKAGE_INWINNER] & [GML_UID]");
    EXPECT_EQ(Records(doc, "identificatie").value(0).value(0).Text,
              "[PACKAGE_INWINNER] & [GML_UID]-3");
}

// A code or name that holds "%1" is logged as it stands, with the right number after it.
TEST_F(VudaPackageTest, APercentSignInACodeOrNameKeepsTheNumberInItsLogLine)
{
    // With chained QString::arg calls, a "%1" inside an inserted value is taken as the next
    // placeholder: the number 12 would land inside 'L%1' and not after "opname". The cases cover a
    // local type, a national type and a species name.
    const struct {
        const char* Sql;
        QString Line;
    } cases[] = {
        {"UPDATE PlotObservationHeaderData SET ValueString = 'L%1' WHERE ValueString = '14Bb2'",
         "Fout\tOnbekend lokaal vegetatietype 'L%1' in opname 12"},
        {"UPDATE PlotObservationHeaderData SET ValueString = '14bb%1' WHERE ValueString = '14bb2'",
         "Fout\tOnbekend landelijk vegetatietype '14bb%1' in opname 12"},
        {"UPDATE Taxa SET ScientificName = 'Deschampsia %1' "
         "WHERE ScientificName = 'Deschampsia flexuosa'",
         "Waarschuwing\tGeen uri voor 'Deschampsia %1' (3). Soort niet geëxporteerd"},
    };
    // The changes are made before Writer() is first called, because the species names are loaded
    // when the exporter is made.
    for (const auto& c : cases) Exec(c.Sql);
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    for (const auto& c : cases)
        EXPECT_EQ(LinesOf(c.Line), 1) << c.Line.toStdString() << "\n"
                                      << Log.join("\n").toStdString();
}

TEST_F(VudaPackageTest, ASecondRunNumbersOnAndAMappingWithNgGetsNoExtraEntry)
{
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    // The count is 1 for the root, 2 plot observations, 5 mapped elements and 2 species points,
    // together 10.
    EXPECT_EQ(Writer().FGMLID, 10);
    {
        // The scope closes this connection before the exporter opens the same file again.
        TDISQLite3Database mapping(Mapping);
        mapping.Open();
        // The lower-case 'ng' must be recognised as the entry NG. Otherwise the export would add
        // its own and the list would have five translations.
        mapping.Execute("INSERT INTO vegetatietype VALUES ('ng', 'Niet gekarteerd', '', NULL, "
                        "NULL)");
    }
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    // The counter stands at 10 after the first run, so the first observation takes 11 and the root
    // uses no new number. Observations take 11 and 12 and the mapped elements 13 to 17, which is
    // the last one checked below.
    EXPECT_EQ(Records(doc, "vegetatieOpname").value(0).value(0).Attr(GmlId), "id-11");
    EXPECT_EQ(Records(doc, "vegetatie").last().value(0).Attr(GmlId), "id-17");
    const auto translations = Records(doc, "vegetatieTypeLokaalNaarLandelijk");
    ASSERT_EQ(translations.size(), 4);
    EXPECT_EQ(Texts(translations.last(), "vegetatieTypeLokaal"), QStringList{"ng"});
}

// Goes through the failures one after the other in a single case. Each part puts right what the
// previous one had broken, so that the message belongs to the new cause, and checks that no file
// is left at the target path.
TEST_F(VudaPackageTest, FailuresShowTheirBoxAndLeaveNoDocument)
{
    // Without a boundary map.
    Db().DeleteMappingFile(3, "grens");
    // A new exporter starts without anything an earlier one has loaded or merged.
    Package.reset();
    EXPECT_FALSE(Writer().WriteXml(Run, Xml));
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Kaart met begrenzing niet aangetroffen"});
    EXPECT_FALSE(QFile::exists(Xml));

    // A catalogue that cannot be read.
    vudatest::RegisterLayer(Db(), 3, Gpkg, "grens", mtBoundary);
    Package.reset();
    // The answer is valid JSON but an object, where the catalogue is expected to be an array.
    Server.Serve(vudatest::SyntaxaTarget, "{\"not\": \"an array\"}");
    // The messages pile up over the parts of this test, so they are cleared before each exact
    // comparison.
    Dialogs->Messages.clear();
    EXPECT_FALSE(Writer().WriteXml(Run, Xml));
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"Ophalen classificaties van de Quillmere-server is mislukt"});
    EXPECT_FALSE(QFile::exists(Xml));

    // A damaged mapping database, and one that is not there.
    Server.Serve(vudatest::SyntaxaTarget, vudatest::SyntaxaJson());
    // The length 16 is given because the signature ends with a zero byte, at which a plain string
    // conversion would stop. With it the file starts like an SQLite database, and the damage lies
    // in what follows.
    Temp.WriteFile("kapot.mdb", QByteArray("SQLite format 3\0", 16) + QByteArray(4000, 'x'));
    for (const QString& file : {Temp.File("kapot.mdb"), Temp.File("weg.mdb")}) {
        Dialogs->Messages.clear();
        Run.MappingDatabase = file;
        EXPECT_FALSE(Writer().WriteXml(Run, Xml));
        // A fatal check, since the next line reads the first text.
        ASSERT_EQ(Dialogs->Texts().size(), 1);
        // Only the first line is fixed; what follows it can differ between a damaged and an absent
        // file.
        EXPECT_TRUE(Dialogs->Texts()[0].startsWith("Unable to connect to the Access database\n"))
            << Dialogs->Texts()[0].toStdString();
        EXPECT_FALSE(QFile::exists(Xml));
    }
}

TEST_F(VudaPackageTest, TwoAreaMapsAreMergedOnceAndStayOnTheMap)
{
    // The new area lies at 500 to 510, away from the standard areas, so that the distance checks
    // below concern this shape alone.
    vudatest::WriteLayer(Gpkg, "vlakken2", {{"POLYGON((0 500,0 510,10 510,10 500,0 500))", 21}});
    vudatest::RegisterLayer(Db(), 3, Gpkg, "vlakken2", mtPolygons);
    Canvas->Add(gis::VectorLayer::Open(Gpkg, "vlakken2"));
    gis::VectorLayer* merged = Writer().MergeMapLayers(mtPolygons);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->Name(), TVudaPackage::MergedLayerName);
    // Five shapes of "vlakken" and one of "vlakken2"; the multi-polygon counts as one. The layers
    // are joined in the order of registration, so index 5 is the added area with ELMID 21.
    EXPECT_EQ(merged->ShapeCount(), 6);
    EXPECT_EQ(merged->Value(5, "ELMID").toInt(), 21);
    // A second request must return the same object. Merging again would put another layer on the
    // canvas.
    EXPECT_EQ(Writer().MergeMapLayers(mtPolygons), merged);
    // The line map is not taken for the merged areas.
    EXPECT_EQ(Writer().MergeMapLayers(mtLines)->Name(), "lijnen");
    // The added area ends at x = 10. A point 9 units outside it still counts as inside and one at
    // 15 units does not, so the tolerance lies between these two.
    EXPECT_TRUE(Writer().InsideMappingArea(merged, 5, 505));
    EXPECT_TRUE(Writer().InsideMappingArea(merged, 19, 505));
    EXPECT_FALSE(Writer().InsideMappingArea(merged, 25, 505));
}

TEST_F(VudaPackageTest, TansleyAndCountClassLookups)
{
    // A complete run comes first, so that the lookup tables are loaded; its log lines are then
    // cleared to see those of the lookups alone.
    ASSERT_TRUE(Writer().WriteXml(Run, Xml));
    Log.clear();
    // The percentage comes from the table bedekkingsoort, where 'a' has 15, and the comparison
    // ignores case. An empty code gives -1 without a log line, an unknown one gives -1 with a
    // line.
    EXPECT_EQ(Writer().TansleyPercentage("A", "waarneming"), "15");
    EXPECT_EQ(Writer().TansleyPercentage("", "waarneming"), "-1");
    EXPECT_EQ(Writer().TansleyPercentage("o", "waarneming"), "-1");
    EXPECT_EQ(Log, QStringList{"Fout\tOnbekende Tansleycode (waarneming): 'o'"});
    // The argument is changed by the call: a known code gets the spelling stored in the project,
    // here 'a' for "A".
    QString code = "A";
    EXPECT_TRUE(Writer().TansleyCodeKnown(code));
    EXPECT_EQ(code, "a");
    code = "o";
    EXPECT_FALSE(Writer().TansleyCodeKnown(code));
    Log.clear();
    // The first character decides on the scale: a letter such as b leads to floron, a digit to
    // sbb. For "x9" the result is empty, and the log names just the 'x'.
    EXPECT_EQ(Writer().CountClassBase("b3"), Ndff + "codes/abundance/count/floron/");
    EXPECT_EQ(Writer().CountClassBase("4"), Ndff + "codes/abundance/count/sbb/");
    EXPECT_EQ(Writer().CountClassBase("x9"), "");
    EXPECT_EQ(Log, QStringList{"Fout\tOnbekende AantalsKlasseCode 'x' aangetroffen"});
}

}  // namespace

namespace {

// Turns the inherited case into a DARA mapping on dataset 4, which has no plot observations. The
// types then come from the columns of the area map and their translations from a workbook, which
// each test writes itself because its sheet name and code vary.
class VudaDaraTest : public VudaPackageTest {
protected:
    void SetUp() override
    {
        VudaPackageTest::SetUp();
        if (HasFatalFailure()) return;
        // The base SetUp has created the GeoPackage, which this call needs to exist.
        vudatest::WriteDaraLayer(Gpkg);
        vudatest::RegisterLayer(Db(), 4, Gpkg, "dara", mtPolygons);
        vudatest::RegisterLayer(Db(), 4, Gpkg, "grens", mtBoundary);
        Canvas->Add(gis::VectorLayer::Open(Gpkg, "dara"));
        Table = Temp.File("dara.xlsx");
        Run.Kartering = tkRijkswaterstaat;
        Run.MappingDatabase = Table;
        Run.Protocol = "VEGWAD";
        // The local and national type fields name header fields of plot observations, and dataset
        // 4 has none.
        Run.LocalTypeField.clear();
        Run.NationalTypeField1.clear();
        Run.NationalTypeField2.clear();
    }
    // Works like Writer(), but for dataset 4. Both use the same Package, and the one called first
    // decides the dataset, so a test should not mix them.
    TVudaPackage& DaraWriter()
    {
        if (!Package) {
            Package = std::make_unique<TVudaPackage>(Db(), 4, Canvas.get());
            Package->NdffBase = Ndff;
            Package->MakerBase = Maker;
            Package->AddLog = [this](const QString& line) { Log << line; };
            Package->LoadTaxa();
        }
        return *Package;
    }
    QString Table;
};

TEST_F(VudaDaraTest, TheTypeColumnsOfTheAreaMapAreTheMappedTypes)
{
    // The code is given in a short lower-case form. The document must contain the catalogue
    // spelling r14BB02, with capitals and two digits.
    vudatest::WriteDaraTable(Table, "rVvN_tbv_KS_VUDA", "r14bb2");
    ASSERT_TRUE(DaraWriter().WriteXml(Run, Xml)) << Dialogs->Texts().join("; ").toStdString();
    const TDocument doc = xmlreadback::Read(Xml);
    ASSERT_EQ(doc.Error, "");
    // The period comes from the JAAR column here: the first day of the lowest year, 2019, and the
    // last day of the highest, 2020.
    EXPECT_EQ(Records(doc, "beginTijd").value(0).value(0).Text, "2019-01-01T00:00:01");
    EXPECT_EQ(Records(doc, "eindTijd").value(0).value(0).Text, "2020-12-31T23:59:59");
    EXPECT_EQ(Records(doc, "aantalsKlasseSchemaWaarneming").value(0).value(0).Text,
              Ndff + "codes/scales/floron_count");
    const auto areas = Records(doc, "vegetatie");
    ASSERT_EQ(areas.size(), 2);
    EXPECT_EQ(Texts(areas[0], "identificatie"), QStringList{"ElmID-v1"});
    EXPECT_EQ(Texts(areas[0], "veldSituatieDatum"), QStringList{"2019-01-01T00:00:00"});
    // The covers come from K_1 and W_2, whose column names are matched with the codes k-1 and w-2
    // of the workbook.
    EXPECT_EQ(Texts(areas[0], "bedekkingsPercentage"), (QStringList{"60", "30"}));
    EXPECT_EQ(Texts(areas[0], "vegetatieTypeLokaal").filter(QRegularExpression(".+")),
              (QStringList{"k-1", "w-2"}));
    EXPECT_EQ(Texts(areas[0], "abundantieSchaalCode"), QStringList());
    // Both type columns of the second area are 0, so no cover is written, although the area itself
    // is exported.
    EXPECT_EQ(Texts(areas[1], "bedekkingsPercentage"), QStringList());
    const auto translations = Records(doc, "vegetatieTypeLokaalNaarLandelijk");
    // The workbook has three rows below its heading. The one without a DARA code is left out.
    ASSERT_EQ(translations.size(), 2);
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLokaal"), QStringList{"k-1"});
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLokaalNaam"), QStringList{"Kwelder & slik"});
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLandelijk"), QStringList{"r14BB02"});
    // The list holds one empty text, so the element is present without content. In the other kind
    // of mapping it is absent when there is no alternative.
    EXPECT_EQ(Texts(translations[0], "vegetatieTypeLandelijkAlternatief"), QStringList{""});
    EXPECT_EQ(Texts(translations[1], "vegetatieTypeLandelijk"), QStringList{""});

    // Compares the complete log in order, so any extra line fails. The columns WATER and TOT must
    // pass without being reported as types, unlike X_9.
    EXPECT_EQ(Log, (QStringList{
                       "Fout\tOnbekende DARA-code 'X_9' in de GIS-attribuuttabel",
                       "Waarschuwing\tSom van de bedekkingen bij elmID 1 is niet 100%, maar 90",
                       "Fout\tVlak zonder type-aanduiding (VLAKNR, JAAR, GEBIED: 11, 2020, Wad)"}));
}

TEST_F(VudaDaraTest, ATableWithoutItsSheetOrWithAnUnknownCodeStopsTheRun)
{
    // The second case also writes the sheet name in capitals. Its message is about the code, which
    // shows that the sheet was found regardless of case, and it quotes the code in its normalised
    // form: r77zz1 becomes r77ZZ01.
    const struct {
        const char* Sheet;
        const char* National;
        const char* Message;
    } cases[] = {
        {"Blad1", "r14bb2", "Tabblad 'rVvN_tbv_KS_VUDA' niet aangetroffen in de DARA-vertaaltabel"},
        {"RVVN_TBV_KS_VUDA", "r77zz1", "Onbekende landelijke code 'r77ZZ01' in de DARA-vertaaltabel"}};
    for (const auto& c : cases) {
        QFile::remove(Table);
        vudatest::WriteDaraTable(Table, c.Sheet, c.National);
        Dialogs->Messages.clear();
        // The exporter is kept from one case to the next, so a failed run must not prevent the
        // table from being read again.
        EXPECT_FALSE(DaraWriter().WriteXml(Run, Xml));
        EXPECT_EQ(Dialogs->Texts(), QStringList{c.Message});
        EXPECT_FALSE(QFile::exists(Xml));
    }
    // A file that is no workbook at all.
    Temp.WriteFile("dara.xlsx", QByteArray("PK\x03\x04 not a workbook"));
    Dialogs->Messages.clear();
    EXPECT_FALSE(DaraWriter().WriteXml(Run, Xml));
    // The text is left open here, as just one box and no document are required.
    EXPECT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_FALSE(QFile::exists(Xml));
}

}  // namespace
