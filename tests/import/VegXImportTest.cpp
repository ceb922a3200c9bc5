// The VegX import on documents written here by hand: two plots (one west of Greenwich and south
// of the equator, one in the Dutch national grid), two plot observations, three organisms in
// two strata, read, mapped, stored and read back from the database; the reader's refusals and
// log lines, damaged and hostile XML, and the store's log lines and roll-back.
#include "ImportCase.h"

#include <QDate>

#include "core/KSFields.h"
#include "import/VegXImport.h"
#include "platform/sqlite/JulianDay.h"

using namespace importtest;

namespace {

const char* const Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<vegX xmlns:plot="http://iavs.org/vegX/plot-2.0.6" xmlns:obs="http://iavs.org/vegX/plotobservation-2.0.6" xmlns:org="http://iavs.org/vegX/organism-2.0.6" xmlns:comm="http://iavs.org/vegX/community-2.0.6" xmlns:misc="http://iavs.org/vegX/misc-2.0.6">
  <parties>
    <party id="p1"><individualName><givenName>Ana</givenName><surName>Ruiz</surName></individualName></party>
  </parties>
  <literatureCitations>
    <literatureCitation id="c1"><citationString>Ruiz 2001</citationString><DOI>10.1/x</DOI></literatureCitation>
  </literatureCitations>
  <methods>
    <!-- the cover scale -->
    <method id="m1"><name>Braun-Blanquet</name></method>
  </methods>
  <attributes>
    <attribute id="a1"><ordinal><methodID>m1</methodID><code>3</code></ordinal></attribute>
  </attributes>
  <strata>
    <stratum id="s1"><stratumName>Tree_layer_high</stratumName></stratum>
    <stratum id="s2"><stratumName>Herb_layer</stratumName></stratum>
    <stratum id="s3"><stratumName>Tree_layer</stratumName></stratum>
  </strata>
  <surfaceTypes>
    <surfaceType id="t1"><surfaceName>Cover total</surfaceName></surfaceType>
  </surfaceTypes>
  <organismNames>
    <organismName id="o1">Fagus sylvatica</organismName>
    <organismName id="o2">Calluna vulgaris</organismName>
    <organismName id="o3">Unknownia fictiva</organismName>
  </organismNames>
  <projects>
    <project id="pr1"><title>Pampas survey</title></project>
  </projects>
  <plots>
    <plot id="1">
      <plotName>A</plotName>
      <location>
        <horizontalCoordinates><coordinates><valueX>-58.3815</valueX><valueY>-34.6037</valueY><spatialReference>EPSG:4326</spatialReference><locationAccuracy><value>25</value></locationAccuracy></coordinates></horizontalCoordinates>
        <verticalCoordinates><elevation><value>25.5</value></elevation></verticalCoordinates>
        <places><placeName>Netherlands</placeName><placeType>Country name</placeType></places>
      </location>
      <geometry><area><value>100.5</value></area></geometry>
      <topography><aspect><value>NE</value></aspect><slope><value>12.5</value></slope></topography>
    </plot>
    <plot id="2">
      <location>
        <horizontalCoordinates><coordinates><valueX>155000</valueX><valueY>463000</valueY><spatialReference>epsg:28992</spatialReference></coordinates></horizontalCoordinates>
        <places><placeName>Amersfoort</placeName><placeType>Locality</placeType></places>
      </location>
      <topography><aspect><value>180</value></aspect></topography>
    </plot>
  </plots>
  <plotObservations>
    <plotObservation id="101">
      <plotID>1</plotID>
      <obsStartDate>2021-05-04</obsStartDate>
      <projectID>pr1</projectID>
      <referencePublication><citationID>c1</citationID><referenceTable>T2</referenceTable><referencePlot>7</referencePlot></referencePublication>
      <simpleUserDefined><name>Soil</name><value>clay</value></simpleUserDefined>
      <observationPartyID>p1</observationPartyID>
      <observationNote><text>Grazed</text></observationNote>
    </plotObservation>
    <plotObservation id="102">
      <plotID>2</plotID>
    </plotObservation>
  </plotObservations>
  <communityConcepts>
    <communityConcept id="cc1"><name>Stipetum</name></communityConcept>
  </communityConcepts>
  <communityDeterminations>
    <communityDetermination id="cd1"><plotObservationID>101</plotObservationID><communityRelationshipAssertion><communityConceptID>cc1</communityConceptID></communityRelationshipAssertion></communityDetermination>
  </communityDeterminations>
  <aggregateOrganismObservations>
    <aggregateOrganismObservation id="ag1"><plotObservationID>101</plotObservationID><organismIdentityID>o1</organismIdentityID><stratumObservationID>so1</stratumObservationID><aggregateOrganismMeasurement><value>3</value><attributeID>a1</attributeID></aggregateOrganismMeasurement></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag2"><plotObservationID>101</plotObservationID><organismIdentityID>o2</organismIdentityID><stratumObservationID>so2</stratumObservationID><aggregateOrganismMeasurement><value>1</value><attributeID>a1</attributeID></aggregateOrganismMeasurement></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag3"><plotObservationID>101</plotObservationID><organismIdentityID>o3</organismIdentityID><stratumObservationID>so2</stratumObservationID><aggregateOrganismMeasurement><value>zz</value><attributeID>a1</attributeID></aggregateOrganismMeasurement></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag4"><plotObservationID>102</plotObservationID><organismIdentityID>o1</organismIdentityID><stratumObservationID>so4</stratumObservationID><aggregateOrganismMeasurement><value>+</value><attributeID>a1</attributeID></aggregateOrganismMeasurement></aggregateOrganismObservation>
  </aggregateOrganismObservations>
  <stratumObservations>
    <stratumObservation id="so1"><stratumID>s1</stratumID><plotObservationID>101</plotObservationID></stratumObservation>
    <stratumObservation id="so2"><stratumID>s2</stratumID><plotObservationID>101</plotObservationID></stratumObservation>
    <stratumObservation id="so3"><stratumID>s3</stratumID><plotObservationID>101</plotObservationID><stratumMeasurement><value>40</value></stratumMeasurement></stratumObservation>
    <stratumObservation id="so4"><stratumID>s2</stratumID><plotObservationID>102</plotObservationID></stratumObservation>
  </stratumObservations>
  <surfaceCoverObservations>
    <surfaceCoverObservation id="sc1"><plotObservationID>102</plotObservationID><surfaceTypeID>t1</surfaceTypeID><surfaceCover><value>85</value></surfaceCover></surfaceCoverObservation>
  </surfaceCoverObservations>
</vegX>
)";

QString Replaced(QString text, const QList<std::pair<QString, QString>>& changes)
{
    for (const auto& [from, to] : changes) {
        EXPECT_TRUE(text.contains(from)) << from.toStdString();
        text.replace(from, to);
    }
    return text;
}

// Everything from the opening tag of the element to its closing tag taken out.
QString Without(QString text, const QString& element)
{
    const int from = text.indexOf("<" + element + ">");
    const QString end = "</" + element + ">";
    const int to = text.indexOf(end);
    EXPECT_TRUE(from >= 0 && to > from) << element.toStdString();
    return text.remove(from, to + end.size() - from);
}

class VegXImportTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        TDescriptions names{"Test scale", "", "", ""};
        Scale = int(Db().StoreLookupDataRecord(2, "TS", names, {}));
        for (const char* code : {"r", "+", "1", "2", "3"})
            Db().StoreCoverCodeRecord(Scale, code, 1, 0, 2, {});
        Db().GetCountries(Countries);
        File = Dir.File("plots.xml");
    }

    QString Write(const QString& text)
    {
        WriteText(File, text.toUtf8());
        return File;
    }
    VegX::TDocument ReadText(const QString& text) { return VegX::Read(Write(text), Countries); }
    QString ReadError(const QString& text)
    {
        try {
            ReadText(text);
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return "read without error";
    }

    // Reads, fills and maps the grids as the dialog does, the cover method onto the test scale.
    void Prepare(const QString& text)
    {
        Doc = ReadText(text);
        VegX::FillSpeciesGrid(Doc, Species);
        VegX::FillCoverScaleGrid(Doc, Covers);
        VegX::FillFieldGrid(Doc, Fields);
        Counts = VegX::MatchSpecies(Db(), 1, Species);
        TKSFields all(true);
        Db().GetFields(all, 0, true);
        VegX::PremapFields(all, Fields);
        for (int row = 1; row < Covers.RowCount(); ++row)
            Covers.SetCell(VegX::mcDbName, row, "Test scale");
        Settings.DatasetID = 2;
        Settings.TaxonListID = 1;
        Settings.CoverScales.insert("Test scale", Scale);
    }
    VegX::TStoreResult Store(bool continueWithErrors = false)
    {
        return VegX::Store(Db(), Doc, Settings, Species, Covers, Fields,
                           [&](const QStringList& errors) {
                               Asked << errors;
                               return continueWithErrors;
                           });
    }
    QVariantList Header(qint64 obs, const QString& field)
    {
        const auto rows = Rows("SELECT h.LookupDataID, h.ValueString, h.ValueInteger, h.ValueFloat "
                               "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID "
                               "WHERE h.PlotObservationID = ? AND f.FieldName = ?",
                               {obs, field});
        return rows.isEmpty() ? QVariantList{"none"} : rows[0];
    }
    qint64 ObservationOf(int releveNr)
    {
        return Row("SELECT h.PlotObservationID FROM PlotObservationHeaderData h JOIN Fields f ON "
                   "f.ID = h.FieldID WHERE f.FieldName = 'RELEVE_NR' AND h.ValueInteger = ? AND "
                   "h.PlotObservationID IN (SELECT po.ID FROM PlotObservations po JOIN Plots p "
                   "ON p.ID = po.PlotID WHERE p.DatasetID = 2)",
                   {releveNr})[0]
            .toLongLong();
    }

    testsupport::TempFolder Dir;
    QString File;
    int Scale = 0;
    QMap<QString, int> Countries;
    VegX::TDocument Doc;
    TStringGrid Species, Covers, Fields;
    ImportMatcher::TMatchCounts Counts;
    VegX::TStoreSettings Settings;
    QStringList Asked;
};

TEST_F(VegXImportTest, TwoPlotsAreStoredWithTheirLocationsHeaderAndSpecies)
{
    const qint64 plotsBefore = Count("SELECT count(*) FROM Plots");
    Prepare(Document);
    EXPECT_TRUE(Doc.Errors.isEmpty()) << Doc.Errors.join("|").toStdString();
    EXPECT_EQ(Counts.Certain, 2);
    EXPECT_EQ(Counts.UncertainAuto, 0);
    EXPECT_EQ(Counts.Unmapped, 1);
    EXPECT_EQ(Species.Cell(VegX::scTaxonID, 1), "1");
    EXPECT_EQ(Species.Cell(VegX::scAssigned, 2), "Calluna vulgaris");
    EXPECT_EQ(Species.Cell(VegX::scTaxonID, 3), "-1");
    EXPECT_EQ(Covers.RowCount(), 2);
    EXPECT_EQ(Covers.Cell(VegX::mcFileName, 1), "Braun-Blanquet");
    // Layer and surface covers and user-defined names; the fixed layer names are pre-mapped.
    ASSERT_EQ(Fields.RowCount(), 4);
    EXPECT_EQ(Fields.Cell(VegX::mcFileName, 1), "Tree_layer");
    EXPECT_EQ(Fields.Cell(VegX::mcDbName, 1), "Cover tree layer (%)");
    EXPECT_EQ(Fields.Cell(VegX::mcFileName, 2), "Soil");
    EXPECT_EQ(Fields.Cell(VegX::mcID, 2), "");
    EXPECT_EQ(Fields.Cell(VegX::mcFileName, 3), "Cover total");
    EXPECT_EQ(Fields.Cell(VegX::mcDbName, 3), "Cover total (%)");
    Fields.SetCell(VegX::mcDbName, 2, "Soil type");

    const VegX::TStoreResult result = Store();
    EXPECT_TRUE(result.Committed);
    EXPECT_TRUE(result.Errors.isEmpty()) << result.Errors.join("|").toStdString();
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plotsBefore + 2);

    const qint64 first = ObservationOf(101), second = ObservationOf(102);
    // West of Greenwich and south of the equator; the Dutch grid point moved into WGS 84.
    EXPECT_EQ(Row("SELECT l.EPSG, l.WKT, p.LocationUncertainty, l.Xmin, l.Ymax FROM Plots p JOIN "
                  "Locations l ON l.ID = p.LocationID JOIN PlotObservations po ON po.PlotID = "
                  "p.ID WHERE po.ID = ?",
                  {first}),
              (QVariantList{4326, "POINT(-58.38150 -34.60370)", 25, -58.3815, -34.6037}));
    const QVariantList dutch = Row("SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM Plots p JOIN "
                                   "Locations l ON l.ID = p.LocationID JOIN PlotObservations po "
                                   "ON po.PlotID = p.ID WHERE po.ID = ?",
                                   {second});
    EXPECT_EQ(dutch[0], 4326);
    EXPECT_EQ(dutch[1].toString(), "POINT(5.38720 52.15517)");
    EXPECT_TRUE(dutch[2].isNull());

    const QVariant null;
    const double date = DateToJulianDay(DateTimeFromQDate(QDate(2021, 5, 4)));
    const int country = Countries.value("Netherlands");
    ASSERT_GT(country, 0);
    const QList<std::pair<QString, QVariantList>> expected{
        {"RELEVE_NR", {null, null, 101, null}},
        {"COVERSCALE", {Scale, null, null, null}},
        {"COUNTRY", {country, null, null, null}},
        {"BIBLIOREF", {null, "Ruiz 2001 DOI: 10.1/x", null, null}},
        {"TABLE_NR", {null, "T2", null, null}},
        {"NR_IN_TAB", {null, "7", null, null}},
        {"COMMUNITY", {null, "Stipetum", null, null}},
        {"PARTY", {null, "Ana Ruiz", null, null}},
        {"SURF_AREA", {null, null, null, 100.5}},
        {"ALTITUDE", {null, null, 26, null}},
        {"REMARKS", {null, "Grazed", null, null}},
        {"EXPOSITION", {null, null, 45, null}},
        {"INCLINATIO", {null, null, 13, null}},
        {"DATE", {null, null, null, date}},
        {"SOIL", {null, "clay", null, null}},
        {"COV_TREES", {null, null, 40, null}},
        {"LOCALITY", {"none"}},
    };
    for (const auto& [field, values] : expected)
        EXPECT_EQ(Header(first, field), values) << field.toStdString();
    EXPECT_EQ(Header(second, "LOCALITY"), (QVariantList{null, "Amersfoort", null, null}));
    EXPECT_EQ(Header(second, "EXPOSITION"), (QVariantList{null, null, 180, null}));
    EXPECT_EQ(Header(second, "COV_TOTAL"), (QVariantList{null, null, 85, null}));
    for (const char* field : {"BIBLIOREF", "COMMUNITY", "PARTY", "COUNTRY", "DATE"})
        EXPECT_EQ(Header(second, field), QVariantList{"none"}) << field;
    EXPECT_EQ(Row("SELECT FieldType, Width, Description, FieldDomainID FROM Fields WHERE "
                  "FieldName = 'SOIL'"),
              (QVariantList{"C", 256, "Soil type", 1}));
    EXPECT_EQ(Fields.Cell(VegX::mcID, 2),
              Row("SELECT ID FROM Fields WHERE FieldName = 'SOIL'")[0].toString());

    // Taxa with the layers of their strata; the unmapped one with its name and no cover code.
    EXPECT_EQ(Rows("SELECT so.PlotObservationID = ?, so.TaxonID, so.VegetationLayerID, cc.Code, "
                   "so.OriginalTaxonConcept FROM SpeciesObservations so LEFT JOIN CoverCodes cc "
                   "ON cc.ID = so.CovercodeID WHERE so.PlotObservationID IN (?, ?) ORDER BY so.ID",
                   {first, first, second}),
              (QList<QVariantList>{{1, 1, 1, "3", ""},
                                   {1, 4, 6, "1", ""},
                                   {1, -1, 6, null, "Unknownia fictiva"},
                                   {0, 1, 6, "+", ""}}));
}

TEST_F(VegXImportTest, DocumentsThatAreRefused)
{
    const QString doc = Document;
    const QList<std::pair<QString, QString>> cases{
        {doc.section('\n', 0, 0) + doc.section('\n', 1), "This is not a VegX XML data file"},
        {Without(doc, "methods"), "Section 'methods' is missing in the XML"},
        {Without(doc, "plots"), "Section 'plots' is missing in the XML"},
        {Without(doc, "surfaceCoverObservations"),
         "Section 'surfaceCoverObservations' is missing in the XML"},
        {Replaced(doc, {{"<method id=\"m1\"><name>Braun-Blanquet</name></method>",
                         "<method id=\"m1\"><name>A</name></method><method id=\"m1\"><name>B</name></method>"}}),
         "Duplicate id (m1) in section 'methods'"},
        {Replaced(doc, {{"<plot id=\"2\">", "<plot id=\"1\">"}}),
         "Duplicate id (1) in section 'plots'"},
        {Replaced(doc, {{"<plotID>2</plotID>", "<plotID>9</plotID>"}}),
         "Unknown plot id (9) in plot observation 102"},
        {Replaced(doc, {{"<plot id=\"2\">", "<plot id=\"P2\">"}}), "Invalid plot id (P2)"},
        {Replaced(doc, {{"<attributeID>a1</attributeID></aggregateOrganismMeasurement></"
                         "aggregateOrganismObservation>\n    <aggregateOrganismObservation id=\"ag2\">",
                         "<attributeID>a7</attributeID></aggregateOrganismMeasurement></"
                         "aggregateOrganismObservation>\n    <aggregateOrganismObservation id=\"ag2\">"}}),
         "Unknown attribute id (a7)"},
        {Replaced(doc, {{"<organismIdentityID>o3</organismIdentityID>",
                         "<organismIdentityID>o9</organismIdentityID>"}}),
         "Unknown organism id (o9)"},
        {Replaced(doc, {{"<stratumObservationID>so4</stratumObservationID>",
                         "<stratumObservationID>so8</stratumObservationID>"}}),
         "Unknown stratum observation id (so8)"},
        {Replaced(doc, {{"<surfaceTypeID>t1</surfaceTypeID>", "<surfaceTypeID>t2</surfaceTypeID>"}}),
         "Unknown surface type id (t2)"},
        {Replaced(doc, {{"<observationPartyID>p1</observationPartyID>",
                         "<observationPartyID>p2</observationPartyID>"}}),
         "Unknown party id (p2)"},
        {Replaced(doc, {{"<valueX>155000</valueX>", "<valueX>155,000</valueX>"}}),
         "Invalid coordinate (155,000)"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(ReadError(text), message);
    // Without the optional sections the document is read.
    EXPECT_EQ(ReadText(Without(Without(Without(doc, "projects"), "communityConcepts"),
                               "communityDeterminations")
                           .replace("<projectID>pr1</projectID>", ""))
                  .PlotObservationOrder.size(),
              2u);
}

TEST_F(VegXImportTest, DamagedAndHostileXmlNamesTheFileAndLine)
{
    const QString doc = Document;
    const QString head = doc.section('\n', 0, 1) + '\n';
    const QString where = "Error in " + File + " at line ";
    // Unclosed element: the document ends inside it.
    EXPECT_EQ(ReadError(doc.left(doc.indexOf("</plots>"))),
              where + QString::number(doc.left(doc.indexOf("</plots>")).count('\n') + 1) +
                  ": Premature end of document.");
    // Bytes that are not UTF-8 on line 3.
    WriteText(File, (head + "<parties><party id=\"p1\">R").toUtf8() + "\xff\xfe" +
                        QByteArray("uiz</party></parties>\n</vegX>\n"));
    try {
        VegX::Read(File, Countries);
        ADD_FAILURE() << "read without error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString(e.what()), where + "3: Encountered incorrectly encoded content.");
    }
    // A million nested elements: refused at the limit, nothing of it held.
    QString deep = head;
    deep.reserve(deep.size() + 7000000);
    for (int i = 0; i < 1000000; ++i) deep += "<a>";
    EXPECT_EQ(ReadError(deep), where + "3: elements are nested deeper than 64 levels");
    // Entity expansion: the document type declaration itself is refused.
    const QString laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE vegX [<!ENTITY a \"http://iavs.org/vegX/plot-2.0.6\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n<vegX><parties><party id=\"1\">&d;&d;"
        "</party></parties></vegX>\n";
    EXPECT_EQ(ReadError(laughs), where + "2: document type declarations are not accepted");
}

TEST_F(VegXImportTest, ProblemsThatLetTheReadingGoOnAreLogged)
{
    const VegX::TDocument doc = ReadText(Replaced(
        Document,
        {{"<value>25.5</value>", "<value>high</value>"},
         {"<spatialReference>EPSG:4326</spatialReference>", "<spatialReference>RD</spatialReference>"},
         {"<placeName>Netherlands</placeName>", "<placeName>Atlantis</placeName>"},
         {"<value>100.5</value>", "<value>big</value>"},
         {"<obsStartDate>2021-05-04</obsStartDate>", "<obsStartDate>2021-13-40</obsStartDate>"},
         {"<stratumName>Tree_layer_high</stratumName>", "<stratumName>Canopy</stratumName>"},
         {"<organismIdentityID>o3</organismIdentityID><stratumObservationID>so2",
          "<organismIdentityID>o2</organismIdentityID><stratumObservationID>so2"},
         {"<methods>", "<methods><method id=\"m2\"><name>Londo</name></method>"},
         {"<attributes>", "<attributes><attribute id=\"a2\"><ordinal><methodID>m2</methodID></ordinal></attribute>"},
         {"<value>3</value><attributeID>a1</attributeID>", "<value>3</value><attributeID>a2</attributeID>"}}));
    EXPECT_EQ(doc.Errors,
              (QStringList{"Invalid spatial reference (RD)", "Invalid altitude (high)",
                           "Invalid country name (Atlantis)", "Invalid surface area (big)",
                           "Invalid date (2021-13-40) in plot observation 101",
                           "Plot observation 101 may only have one cover scale assigned",
                           "Plot observation 101 may only have one cover scale assigned",
                           "Taxon Calluna vulgaris in plotobservation 101 may only be recorded "
                           "once within a stratum",
                           "Unknown stratum 'Canopy'"}));
    const VegX::TPlotObservation& obs = doc.PlotObservations.at(101);
    // The first method of the observation stays; the doubled taxon is counted once.
    EXPECT_EQ(obs.Method, "Londo");
    ASSERT_EQ(obs.Taxa.size(), 2u);
    EXPECT_EQ(obs.Taxa[0].second.Layer, 0);
    EXPECT_EQ(obs.Taxa[1].second.Layer, 6);
    EXPECT_EQ(doc.Plots.at(2).EPSG, 28992);
    EXPECT_EQ(doc.Plots.at(1).EPSG, 0);
    EXPECT_EQ(doc.Plots.at(1).Aspect, 45);
}

TEST_F(VegXImportTest, StoreLinesAskBeforeCommitAndNoRollsEverythingBack)
{
    // An unknown cover code of a mapped taxon, and projected coordinates without a system.
    const QString text = Replaced(
        Document, {{"<value>+</value>", "<value>x9</value>"},
                   {"<spatialReference>epsg:28992</spatialReference>", ""}});
    const qint64 plots = Count("SELECT count(*) FROM Plots");
    const qint64 fields = Count("SELECT count(*) FROM Fields");
    Prepare(text);
    Fields.SetCell(VegX::mcDbName, 2, "Soil type");
    VegX::TStoreResult result = Store(false);
    EXPECT_FALSE(result.Committed);
    ASSERT_EQ(result.Errors.size(), 2);
    EXPECT_EQ(result.Errors[0], "Unknown EPSG in plot 2");
    EXPECT_TRUE(result.Errors[1].startsWith("Invalid cover code (x9) in plot observation "));
    EXPECT_EQ(Asked, result.Errors);
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots);
    EXPECT_EQ(Count("SELECT count(*) FROM Fields"), fields);
    EXPECT_EQ(Fields.Cell(VegX::mcID, 2), "");

    // Yes: stored, the plot without a location, the record of the mapped taxon left out.
    Asked.clear();
    result = Store(true);
    EXPECT_TRUE(result.Committed);
    const qint64 second = ObservationOf(102);
    EXPECT_EQ(result.Errors[1], QString("Invalid cover code (x9) in plot observation %1").arg(second));
    EXPECT_EQ(Count("SELECT count(*) FROM Plots p JOIN PlotObservations po ON po.PlotID = p.ID "
                    "WHERE po.ID = ? AND p.LocationID IS NULL",
                    {second}),
              1);
    EXPECT_EQ(Count("SELECT count(*) FROM SpeciesObservations WHERE PlotObservationID = ?", {second}),
              0);
}

TEST_F(VegXImportTest, EveryCoverMethodAndFieldNeedsAName)
{
    Prepare(Document);
    const auto refused = [&] {
        try {
            VegX::CheckMappingComplete(Covers, Fields);
        } catch (const std::invalid_argument& e) {
            return QString(e.what());
        }
        return QString("complete");
    };
    EXPECT_EQ(refused(), "Input not completed");  // "Soil" has no field yet
    Fields.SetCell(VegX::mcDbName, 2, "Soil");
    EXPECT_EQ(refused(), "complete");
    Covers.SetCell(VegX::mcDbName, 1, " ");
    EXPECT_EQ(refused(), "Input not completed");
    const qint64 plots = Count("SELECT count(*) FROM Plots");
    EXPECT_THROW(Store(), std::invalid_argument);
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots);
}

TEST(VegXStrata, LayerNumbers)
{
    const QList<std::pair<QString, int>> cases{
        {"Tree_layer_high", 1}, {"tree_layer_middle", 2}, {"Tree_layer_low", 3},
        {"Shrub_layer_high", 4}, {"SHRUB_LAYER_LOW", 5},  {"Herb_layer", 6},
        {"Juvenile", 7},        {"Seedling", 8},          {"Moss_layer", 9},
        {"Tree_layer", 0},      {"", 0}};
    for (const auto& [name, layer] : cases) EXPECT_EQ(VegX::LayerOfStratum(name), layer) << name.toStdString();
}

}  // namespace
