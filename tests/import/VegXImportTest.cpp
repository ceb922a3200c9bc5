// The VegX import on documents written here by hand, each one checked against the official
// 2.0.6 schemas first: text ids of every kind, organism identities apart from their names,
// strata named in three languages with limits, stratum totals with their taxa, plots west of
// Greenwich and south of the equator, documents without the optional sections, references that
// point nowhere, and damaged and hostile files. Each is read, mapped, stored and read back.
#include <QDate>

#include "ImportCase.h"
#include "VegXSchemaFolder.h"
#include "core/KSFields.h"
#include "import/VegXImport.h"
#include "platform/sqlite/JulianDay.h"

using namespace importtest;

namespace {

// The base document that most tests start from, either as it stands or with passages swapped by
// Replaced and Without. Those match the text literally, so a change of spacing, tag order or ids
// here breaks the tests that quote it. It holds three observations in a fixed order, po-west,
// po-south and po-rd, which the tests find again as relevé numbers 1, 2 and 3. The literal starts
// right at the XML declaration because XML allows nothing in front of it.
const char* const Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<vegX>
  <parties>
    <party id="party-ana"><individualName>Ana Ruiz</individualName></party>
  </parties>
  <literatureCitations>
    <literatureCitation id="cit-1"><citationString>Ruiz 2001</citationString><DOI>10.1/x</DOI></literatureCitation>
  </literatureCitations>
  <methods>
    <!-- the cover scale -->
    <method id="m-bb"><name>Braun-Blanquet</name><description>Cover-abundance</description><subject>plant cover</subject></method>
    <method id="m-pct"><name>Percent cover</name><description>Cover in percent</description><subject>stratum cover</subject></method>
    <method id="m-cm"><name>Height in cm</name><description>Stratum limits</description><subject>height</subject></method>
  </methods>
  <attributes>
    <attribute id="a-r"><ordinal><methodID>m-bb</methodID><code>r</code></ordinal></attribute>
    <attribute id="a-p"><ordinal><methodID>m-bb</methodID><code>+</code></ordinal></attribute>
    <attribute id="a-1"><ordinal><methodID>m-bb</methodID><code>1</code></ordinal></attribute>
    <attribute id="a-3"><ordinal><methodID>m-bb</methodID><code>3</code></ordinal></attribute>
    <attribute id="a-pct"><quantitative><methodID>m-pct</methodID><unit>%</unit><lowerLimit>0</lowerLimit><upperLimit>100</upperLimit></quantitative></attribute>
    <attribute id="a-cm"><quantitative><methodID>m-cm</methodID><unit>cm</unit></quantitative></attribute>
  </attributes>
  <strata>
    <stratum id="st-b"><stratumName>Baumschicht</stratumName><order>1</order><upperLimit>30</upperLimit><lowerLimit>5</lowerLimit></stratum>
    <stratum id="st-s"><stratumName>Strauchschicht</stratumName><methodID>m-cm</methodID><order>2</order><upperLimit>500</upperLimit><lowerLimit>50</lowerLimit></stratum>
    <stratum id="st-k"><stratumName>kruidlaag</stratumName><order>3</order><upperLimit>0.5</upperLimit><lowerLimit>0</lowerLimit></stratum>
    <stratum id="st-m"><stratumName>MOSS LAYER</stratumName><order>4</order></stratum>
  </strata>
  <surfaceTypes>
    <surfaceType id="sf-total"><surfaceName>Cover total</surfaceName></surfaceType>
  </surfaceTypes>
  <organismNames>
    <organismName id="n-fagus" taxonName="true">Fagus sylvatica</organismName>
    <organismName id="n-aira" taxonName="true">Aira flexuosa</organismName>
    <organismName id="n-desch" taxonName="true">Deschampsia flexuosa</organismName>
    <organismName id="n-call" taxonName="true">Calluna vulgaris</organismName>
    <organismName id="n-unk" taxonName="false">Unknownia fictiva</organismName>
  </organismNames>
  <organismIdentities>
    <organismIdentity id="oi-1"><originalOrganismNameID>n-fagus</originalOrganismNameID></organismIdentity>
    <organismIdentity id="oi-2"><originalOrganismNameID>n-aira</originalOrganismNameID><preferredTaxonNomenclature><preferredOrganismNameID>n-desch</preferredOrganismNameID></preferredTaxonNomenclature></organismIdentity>
    <organismIdentity id="oi-3"><originalOrganismNameID>n-call</originalOrganismNameID></organismIdentity>
    <organismIdentity id="oi-4"><originalOrganismNameID>n-unk</originalOrganismNameID></organismIdentity>
  </organismIdentities>
  <communityConcepts>
    <communityConcept id="cc-1"><name>Fagetum</name></communityConcept>
  </communityConcepts>
  <communityDeterminations>
    <communityDetermination id="cd-1"><plotObservationID>po-west</plotObservationID><communityRelationshipAssertion><communityConceptID>cc-1</communityConceptID></communityRelationshipAssertion></communityDetermination>
  </communityDeterminations>
  <projects>
    <project id="pr-1"><title>Atlantic woods</title></project>
  </projects>
  <plots>
    <plot id="plot-west">
      <plotName>Glen 4</plotName>
      <location>
        <horizontalCoordinates><coordinates><valueX>-8.52</valueX><valueY>53.27</valueY><attributeID>a-pct</attributeID><spatialReference>EPSG:4326</spatialReference><locationAccuracy><value>25</value><attributeID>a-pct</attributeID></locationAccuracy></coordinates></horizontalCoordinates>
        <verticalCoordinates><elevation><value>25.5</value><attributeID>a-pct</attributeID></elevation></verticalCoordinates>
        <places><placeName>Galway</placeName><placeType>Locality</placeType></places>
        <places><placeName>Ireland</placeName><placeType>Country</placeType></places>
      </location>
      <geometry><area><value>100.5</value><attributeID>a-pct</attributeID></area></geometry>
      <topography><aspect><value>NE</value><attributeID>a-pct</attributeID></aspect><slope><value>12.5</value><attributeID>a-pct</attributeID></slope></topography>
    </plot>
    <plot id="plot-south">
      <plotName>Kloof 2</plotName>
      <location>
        <horizontalCoordinates><coordinates><valueX>18.4241</valueX><valueY>-33.9249</valueY><attributeID>a-pct</attributeID><spatialReference>EPSG:4326</spatialReference></coordinates></horizontalCoordinates>
        <verticalCoordinates><elevation><value>1085</value><attributeID>a-pct</attributeID></elevation></verticalCoordinates>
        <places><placeName>South Africa</placeName><placeType>COUNTRY</placeType></places>
      </location>
      <geometry><area><value>16</value><attributeID>a-pct</attributeID></area></geometry>
    </plot>
    <plot id="plot-rd">
      <plotName>Amersfoort</plotName>
      <location>
        <horizontalCoordinates><coordinates><valueX>155000</valueX><valueY>463000</valueY><attributeID>a-pct</attributeID><spatialReference>epsg:28992</spatialReference></coordinates></horizontalCoordinates>
      </location>
    </plot>
  </plots>
  <plotObservations>
    <plotObservation id="po-west">
      <plotID>plot-west</plotID>
      <obsStartDate>2021-05-04</obsStartDate>
      <projectID>pr-1</projectID>
      <observationPartyID>party-ana</observationPartyID>
      <referencePublication><citationID>cit-1</citationID><referenceTable>T2</referenceTable><referencePlot>7</referencePlot></referencePublication>
      <observationNote><text>Grazed</text></observationNote>
      <simpleUserDefined><name>Soil</name><value>clay</value><methodID>m-pct</methodID></simpleUserDefined>
    </plotObservation>
    <plotObservation id="po-south">
      <plotID>plot-south</plotID>
      <obsStartDate>2019-11-30Z</obsStartDate>
    </plotObservation>
    <plotObservation id="po-rd">
      <plotID>plot-rd</plotID>
      <obsStartDate>2020-07-01+02:00</obsStartDate>
    </plotObservation>
  </plotObservations>
  <aggregateOrganismObservations>
    <aggregateOrganismObservation id="ag-1"><plotObservationID>po-west</plotObservationID><organismIdentityID>oi-1</organismIdentityID><aggregateOrganismMeasurement><value>3</value><attributeID>a-3</attributeID></aggregateOrganismMeasurement><stratumObservationID>so-wb</stratumObservationID></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag-2"><plotObservationID>po-west</plotObservationID><organismIdentityID>oi-1</organismIdentityID><aggregateOrganismMeasurement><value>+</value><attributeID>a-p</attributeID></aggregateOrganismMeasurement><stratumObservationID>so-wk</stratumObservationID></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag-3"><plotObservationID>po-west</plotObservationID><organismIdentityID>oi-2</organismIdentityID><aggregateOrganismMeasurement><value>1</value><attributeID>a-1</attributeID></aggregateOrganismMeasurement><stratumObservationID>so-wk</stratumObservationID></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag-4"><plotObservationID>po-west</plotObservationID><organismIdentityID>oi-4</organismIdentityID><aggregateOrganismMeasurement><value>2</value><attributeID>a-r</attributeID></aggregateOrganismMeasurement><stratumObservationID>so-wk</stratumObservationID></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag-5"><plotObservationID>po-south</plotObservationID><organismIdentityID>oi-3</organismIdentityID><aggregateOrganismMeasurement><value>r</value><attributeID>a-r</attributeID></aggregateOrganismMeasurement><stratumObservationID>so-ss</stratumObservationID></aggregateOrganismObservation>
    <aggregateOrganismObservation id="ag-6"><plotObservationID>po-rd</plotObservationID><organismIdentityID>oi-3</organismIdentityID><aggregateOrganismMeasurement><value>1</value><attributeID>a-1</attributeID></aggregateOrganismMeasurement></aggregateOrganismObservation>
  </aggregateOrganismObservations>
  <stratumObservations>
    <stratumObservation id="so-wb"><stratumID>st-b</stratumID><plotObservationID>po-west</plotObservationID><stratumMeasurement><value>60</value><attributeID>a-pct</attributeID></stratumMeasurement></stratumObservation>
    <stratumObservation id="so-wk"><stratumID>st-k</stratumID><plotObservationID>po-west</plotObservationID></stratumObservation>
    <stratumObservation id="so-ss"><stratumID>st-s</stratumID><plotObservationID>po-south</plotObservationID><stratumMeasurement><value>37.5</value><attributeID>a-pct</attributeID></stratumMeasurement></stratumObservation>
    <stratumObservation id="so-sm"><stratumID>st-m</stratumID><plotObservationID>po-south</plotObservationID><stratumMeasurement><value>15</value><attributeID>a-pct</attributeID></stratumMeasurement></stratumObservation>
  </stratumObservations>
  <surfaceCoverObservations>
    <surfaceCoverObservation id="sc-1"><plotObservationID>po-rd</plotObservationID><surfaceTypeID>sf-total</surfaceTypeID><surfaceCover><value>85</value><attributeID>a-pct</attributeID></surfaceCover></surfaceCoverObservation>
  </surfaceCoverObservations>
</vegX>
)";

// Derives a test document from another by literal text swaps, working on its own copy. The changes
// apply in list order, each one to the result of those before it, and each replaces every
// occurrence of its text.
QString Replaced(QString text, const QList<std::pair<QString, QString>>& changes)
{
    for (const auto& [from, to] : changes) {
        // A text that is not found fails the test here. Otherwise the document would stay as it
        // was, and the test would check something other than it says.
        EXPECT_TRUE(text.contains(from)) << from.toStdString();
        text.replace(from, to);
    }
    return text;
}

// Everything from the opening tag of the element to its closing tag taken out.
QString Without(QString text, const QString& element)
{
    // The search includes the closing bracket, so "strata" finds the section tag but not "<stratum
    // id=...>". A tag with attributes would not be found. The first opening and the first closing
    // tag are used, which suits sections that occur once.
    const int from = text.indexOf("<" + element + ">");
    const QString end = "</" + element + ">";
    const int to = text.indexOf(end);
    EXPECT_TRUE(from >= 0 && to > from) << element.toStdString();
    return text.remove(from, to + end.size() - from);
}

// Fixture for the whole path of an import. A test calls Prepare to read and map a text, may then
// edit the grids as a user would, calls NameNewFields so that no mapping is left empty, and calls
// Store. Header, LocationOf and SpeciesOf then read the stored rows back for an observation found
// by ObservationOf. Tests that look at reading alone use ReadText or ReadError and skip the rest.
class VegXImportTest : public ImportCase {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the steps below already work on Db().
        ImportCase::SetUp();
        TDescriptions names{"Test scale", "", "", ""};
        // The returned record ID is kept. It owns the cover codes stored next, and it is what the
        // COVERSCALE header of a stored observation must hold.
        Scale = int(Db().StoreLookupDataRecord(2, "TS", names, {}));
        // These are all the codes the test scale knows. Tests that need an unknown code use x7 or
        // x9, so neither may be added here.
        for (const char* code : {"r", "+", "1", "2", "3"})
            Db().StoreCoverCodeRecord(Scale, code, 1, 0, 2, {});
        Db().GetCountries(Countries);
        TCaptionList<TIdName> layers;
        Db().GetVegetationLayers(layers);
        // Turns the caption list into a map from layer ID to caption, the form FillStrataGrid
        // takes to write names such as "Herb layer" for ID 6.
        for (const auto& l : layers) Layers.insert(l.Object->ID, l.Caption);
        // One path serves the whole test, so each later write replaces the document before it. The
        // error messages name this path, and the tests build their expected texts from File.
        File = Dir.File("plots.xml");
    }

    // Writes the document; valid: xmllint must accept it against the VegX schemas.
    QString Write(const QString& text, bool valid = true)
    {
        // Written as UTF-8, which the declaration in the base document promises. The path is
        // returned so that the call can stand directly as the argument of Read.
        WriteText(File, text.toUtf8());
        // Callers pass false for texts that break the schema on purpose, such as a date in month
        // 13. For the others the check shows that the reader is tested on a document the standard
        // allows.
        if (valid) {
            EXPECT_EQ(VegXSchemaErrors(File), "");
        }
        return File;
    }
    // Reads without touching the grids or the database. Countries gives the reader the IDs for
    // country names, and a name missing there ends up in the document's error list.
    VegX::TDocument ReadText(const QString& text, bool valid = true)
    {
        return VegX::Read(Write(text, valid), Countries);
    }
    // For documents the reader must refuse by an exception. Problems that let it go on do not
    // arrive here, they are in TDocument::Errors. Schema checking is off by default since most of
    // these texts are malformed.
    QString ReadError(const QString& text, bool valid = false)
    {
        try {
            // Another exception type than runtime_error is not caught and fails the test, so the
            // type is checked along with the message.
            ReadText(text, valid);
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        // A text that matches no expected message, so a document read by mistake fails the
        // comparison in the caller and shows why.
        return "read without error";
    }

    // Reads, fills and maps the grids as the dialog does, the cover method onto the test scale.
    void Prepare(const QString& text, bool valid = true)
    {
        // The reading has to come first because the four grids below are filled from Doc.
        Doc = ReadText(text, valid);
        VegX::FillSpeciesGrid(Doc, Species);
        VegX::FillCoverScaleGrid(Doc, Covers);
        VegX::FillFieldGrid(Doc, Fields);
        VegX::FillStrataGrid(Doc, Layers, Strata);
        // The taxon list searched here must be the one set in Settings.TaxonListID below, since
        // the grid then holds IDs from it and Store takes them from there.
        Counts = VegX::MatchSpecies(Db(), 1, Species);
        TKSFields all(true);
        Db().GetFields(all, 0, true);
        // Fills in the database field for values it can place, such as "plotName". The others stay
        // empty: in the base document that is just "Soil", which NameNewFields or the test itself
        // has to name.
        VegX::PremapFields(all, Doc, Fields);
        // Row 0 is the heading, so data starts at row 1. Every cover method of the file gets the
        // same name, which Store resolves to an ID through Settings.CoverScales.
        for (int row = 1; row < Covers.RowCount(); ++row)
            Covers.SetCell(VegX::mcDbName, row, "Test scale");
        // ObservationOf looks in dataset 2 as well, so the two numbers have to change together.
        Settings.DatasetID = 2;
        Settings.TaxonListID = 1;
        Settings.CoverScales.insert("Test scale", Scale);
    }
    // Every row of the field grid not mapped yet becomes a new field named like the file's.
    void NameNewFields()
    {
        // Rows that PremapFields has filled keep their field. Without this step Store throws on an
        // empty name. In the base document it turns "Soil" into a new field, found afterwards
        // under the field name SOIL.
        for (int row = 1; row < Fields.RowCount(); ++row)
            if (Fields.Cell(VegX::mcDbName, row).isEmpty())
                Fields.SetCell(VegX::mcDbName, row, Fields.Cell(VegX::mcFileName, row));
    }
    // Stores what Prepare left in Doc and the grids, with the given answer standing in for the
    // user's. Since the grids remain, a test can refuse the first time and accept in a second
    // call.
    VegX::TStoreResult Store(bool continueWithErrors = false)
    {
        return VegX::Store(Db(), Doc, Settings, Species, Covers, Fields, Strata,
                           [&](const QStringList& errors) {
                               // Collects the lines put to the user. They add up over several
                               // calls, so a test that stores twice clears Asked in between.
                               Asked << errors;
                               return continueWithErrors;
                           });
    }
    // The stored value of one header field as four columns in fixed order: lookup ID, text,
    // integer, float. A value sits in one of them and the other three are null, so comparing all
    // four also checks that the right column was used.
    QVariantList Header(qint64 obs, const QString& field)
    {
        const auto rows = Rows("SELECT h.LookupDataID, h.ValueString, h.ValueInteger, h.ValueFloat "
                               "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID "
                               "WHERE h.PlotObservationID = ? AND f.FieldName = ?",
                               {obs, field});
        // A missing row gives the single word "none", which cannot be confused with a row whose
        // four columns are null.
        return rows.isEmpty() ? QVariantList{"none"} : rows[0];
    }
    // Finds the observation by its relevé number, since the database ID is not known before
    // storing. The number comes from the file when the plot observation's id is numeric, and
    // otherwise from its position.
    qint64 ObservationOf(int releveNr)
    {
        // The same number may exist in other datasets, hence the limit to dataset 2. Within it the
        // highest ID is taken, which is the observation stored last.
        return Row("SELECT h.PlotObservationID FROM PlotObservationHeaderData h JOIN Fields f ON "
                   "f.ID = h.FieldID WHERE f.FieldName = 'RELEVE_NR' AND h.ValueInteger = ? AND "
                   "h.PlotObservationID IN (SELECT po.ID FROM PlotObservations po JOIN Plots p "
                   "ON p.ID = po.PlotID WHERE p.DatasetID = 2) ORDER BY h.PlotObservationID DESC "
                   "LIMIT 1",
                   {releveNr})[0]
            .toLongLong();
    }
    // EPSG, point, uncertainty of the plot of the observation; {} without a location.
    QVariantList LocationOf(qint64 obs)
    {
        // The LEFT JOIN keeps the row of a plot that has no location. Its point is then null and
        // an empty list is returned, as it is when the observation itself is not found.
        const auto rows = Rows(
            "SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM PlotObservations "
            "po JOIN Plots p ON p.ID = po.PlotID LEFT JOIN Locations l ON l.ID "
            "= p.LocationID WHERE po.ID = ?",
            {obs});
        return rows.size() == 1 && !rows[0][1].isNull() ? rows[0] : QVariantList{};
    }
    QList<QVariantList> SpeciesOf(qint64 obs)
    {
        // Sorted by ID, the order of storing, because the expected lists in the tests are compared
        // element by element. The LEFT JOIN keeps a record without a cover code in the result,
        // with a null code, so it cannot slip past a comparison.
        return Rows(
            "SELECT so.TaxonID, so.VegetationLayerID, cc.Code, so.OriginalTaxonConcept "
            "FROM SpeciesObservations so LEFT JOIN CoverCodes cc ON cc.ID = "
            "so.CovercodeID WHERE so.PlotObservationID = ? ORDER BY so.ID",
            {obs});
    }

    // Holds the file written by the tests, so it has to stay alive as long as File is used.
    testsupport::TempFolder Dir;
    QString File;
    // Record ID of the cover scale "Test scale", set anew for each test.
    int Scale = 0;
    // Country name to lookup ID. QMap::value gives 0 for a name that is missing, which is why a
    // test checks the IDs before relying on them.
    QMap<QString, int> Countries;
    // Vegetation layer ID to caption, as the strata grid shows it.
    QMap<int, QString> Layers;
    // The document last read by Prepare. Store works on it, so Prepare has to run first.
    VegX::TDocument Doc;
    // In each grid row 0 is the heading, so RowCount is one more than the number of entries, and 1
    // stands for an empty grid.
    TStringGrid Species, Covers, Fields, Strata;
    // How many species rows found a taxon and how many did not, from the last Prepare.
    ImportMatcher::TMatchCounts Counts;
    VegX::TStoreSettings Settings;
    // Lines handed to the question before commit. It stays empty when nothing was asked.
    QStringList Asked;
};

TEST_F(VegXImportTest, AValidDocumentWithTextIdsIsStoredWhole)
{
    // The database may already hold plots, so the tests compare the growth of a count and not the
    // count itself.
    const qint64 plotsBefore = Count("SELECT count(*) FROM Plots");
    Prepare(Document);
    EXPECT_EQ(Doc.Errors, QStringList{});

    // One species row per organism identity; the preferred name is the one matched.
    ASSERT_EQ(Species.RowCount(), 5);
    // The columns are taxon ID, organism id, original name, matched name and preferred name. Aira
    // flexuosa shows the difference between them: taxon 3 belongs to its preferred name
    // Deschampsia flexuosa. A name that is not found gets ID -1 and an empty match.
    const QList<QStringList> species{
        {"1", "oi-1", "Fagus sylvatica", "Fagus sylvatica", ""},
        {"3", "oi-2", "Aira flexuosa", "Deschampsia flexuosa", "Deschampsia flexuosa"},
        {"4", "oi-3", "Calluna vulgaris", "Calluna vulgaris", ""},
        {"-1", "oi-4", "Unknownia fictiva", "", ""}};
    // Walks the grid columns from the first to the last constant, so these must stay consecutive
    // and in the order of the expected lists.
    for (int row = 1; row <= 4; ++row)
        for (int col = VegX::scTaxonID; col <= VegX::scPreferred; ++col)
            EXPECT_EQ(Species.Cell(col, row), species[row - 1][col - 1]) << row << "," << col;
    EXPECT_EQ(Counts.Certain, 3);
    EXPECT_EQ(Counts.Unmapped, 1);

    // The strata with their limits in metres (the shrub stratum's were given in cm) and the
    // layers proposed from them; the names tell nothing in German and Dutch.
    ASSERT_EQ(Strata.RowCount(), 5);
    // The columns are layer ID, stratum id, name, order, lower limit, upper limit and layer name,
    // with the lower limit before the upper although the file gives them the other way round. The
    // method m-cm turns 50 and 500 into 0.5 and 5. The moss stratum has no limits and gets its
    // layer from its name.
    const QList<QStringList> strata{
        {"1", "st-b", "Baumschicht", "1", "5", "30", "Tree layer (high)"},
        {"4", "st-s", "Strauchschicht", "2", "0.5", "5", "Shrub layer (high)"},
        {"6", "st-k", "kruidlaag", "3", "0", "0.5", "Herb layer"},
        {"9", "st-m", "MOSS LAYER", "4", "", "", "Moss layer"}};
    for (int row = 1; row <= 4; ++row)
        for (int col = VegX::stLayerID; col <= VegX::stLayer; ++col)
            EXPECT_EQ(Strata.Cell(col, row), strata[row - 1][col - 1]) << row << "," << col;
    // The user moves the shrub stratum to the low shrub layer.
    Strata.SetCell(VegX::stLayerID, 2, "5");

    // Stratum totals go to the cover field of their stratum's layer; the plot's name and the
    // project's title are offered like the user-defined values.
    const QList<QStringList> fields{{"Baumschicht", "Cover tree layer (%)"},
                                    {"Soil", ""},
                                    {"plotName", "Plot name"},
                                    {"projectTitle", "Project title"},
                                    {"Strauchschicht", "Cover shrub layer (%)"},
                                    {"MOSS LAYER", "Cover moss layer (%)"},
                                    {"Cover total", "Cover total (%)"}};
    // Seven rows and the heading. The stratum kruidlaag has no row because its observation carries
    // no total cover.
    ASSERT_EQ(Fields.RowCount(), int(fields.size()) + 1);
    // The order counts too: the values of po-west come first, then what po-south adds, and last
    // the surface cover of po-rd. A name already listed, such as plotName, is not listed again.
    for (int row = 1; row <= int(fields.size()); ++row) {
        EXPECT_EQ(Fields.Cell(VegX::mcFileName, row), fields[row - 1][0]) << row;
        EXPECT_EQ(Fields.Cell(VegX::mcDbName, row), fields[row - 1][1]) << row;
    }
    NameNewFields();

    // Stored with the answer "no", so a commit also proves that no line stood in the way.
    const VegX::TStoreResult result = Store();
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(result.Errors, QStringList{});
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plotsBefore + 3);

    // Text ids give relevé numbers in file order.
    const qint64 west = ObservationOf(1), south = ObservationOf(2), dutch = ObservationOf(3);
    // The point has longitude before latitude, with five decimals: valueX -8.52 and valueY 53.27
    // become "-8.52000 53.27000". The location accuracy of 25 becomes the uncertainty of the plot.
    EXPECT_EQ(LocationOf(west), (QVariantList{4326, "POINT(-8.52000 53.27000)", 25}));
    // This plot gives no accuracy, and the uncertainty is then null and not 0.
    EXPECT_EQ(LocationOf(south), (QVariantList{4326, "POINT(18.42410 -33.92490)", QVariant()}));
    // The Dutch grid coordinates 155000 and 463000 are converted, so what is stored is EPSG 4326
    // with longitude and latitude. The lower-case "epsg:28992" in the file is understood as well.
    EXPECT_EQ(LocationOf(dutch), (QVariantList{4326, "POINT(5.38720 52.15517)", QVariant()}));

    const QVariant null;
    // Dates are stored as Julian day numbers in the float column, so the expected value goes
    // through the same conversion.
    const auto day = [](int y, int m, int d) {
        return DateToJulianDay(DateTimeFromQDate(QDate(y, m, d)));
    };
    // Each entry gives the observation, the field and the four columns returned by Header. Halves
    // are rounded up for integer fields: 25.5 becomes 26, 12.5 becomes 13 and 37.5 becomes 38,
    // while the area keeps 100.5. The aspect NE becomes 45 degrees. The dates 2019-11-30Z and
    // 2020-07-01+02:00 keep their calendar day whatever the zone. Entries with "none" check that a
    // value missing in the file makes no row at all.
    const QList<std::tuple<qint64, QString, QVariantList>> expected{
        {west, "RELEVE_NR", {null, null, 1, null}},
        {west, "COVERSCALE", {Scale, null, null, null}},
        {west, "COUNTRY", {Countries.value("Ireland"), null, null, null}},
        {west, "DATE", {null, null, null, day(2021, 5, 4)}},
        {west, "SURF_AREA", {null, null, null, 100.5}},
        {west, "ALTITUDE", {null, null, 26, null}},
        {west, "EXPOSITION", {null, null, 45, null}},
        {west, "INCLINATIO", {null, null, 13, null}},
        {west, "LOCALITY", {null, "Galway", null, null}},
        {west, "BIBLIOREF", {null, "Ruiz 2001 DOI: 10.1/x", null, null}},
        {west, "TABLE_NR", {null, "T2", null, null}},
        {west, "NR_IN_TAB", {null, "7", null, null}},
        {west, "COMMUNITY", {null, "Fagetum", null, null}},
        {west, "PARTY", {null, "Ana Ruiz", null, null}},
        {west, "REMARKS", {null, "Grazed", null, null}},
        {west, "SOIL", {null, "clay", null, null}},
        {west, "PLOTNAME", {null, "Glen 4", null, null}},
        {west, "PROJECTTITLE", {null, "Atlantic woods", null, null}},
        {west, "COV_TREES", {null, null, 60, null}},
        {south, "RELEVE_NR", {null, null, 2, null}},
        {south, "COUNTRY", {Countries.value("South Africa"), null, null, null}},
        {south, "DATE", {null, null, null, day(2019, 11, 30)}},
        {south, "SURF_AREA", {null, null, null, 16.0}},
        {south, "ALTITUDE", {null, null, 1085, null}},
        {south, "PLOTNAME", {null, "Kloof 2", null, null}},
        {south, "PROJECTTITLE", {"none"}},
        {south, "COV_SHRUBS", {null, null, 38, null}},
        {south, "COV_MOSSES", {null, null, 15, null}},
        {dutch, "DATE", {null, null, null, day(2020, 7, 1)}},
        {dutch, "COV_TOTAL", {null, null, 85, null}},
        {dutch, "COUNTRY", {"none"}},
        {dutch, "SURF_AREA", {"none"}},
    };
    // With an unknown name both IDs would be 0, and the COUNTRY entries of the table would then no
    // longer check against a real country.
    ASSERT_GT(Countries.value("Ireland"), 0);
    ASSERT_GT(Countries.value("South Africa"), 0);
    for (const auto& [obs, field, values] : expected)
        EXPECT_EQ(Header(obs, field), values) << field.toStdString() << " of " << obs;

    // Species in the layers of their strata: Fagus in the tree and the herb layer, the taxa of
    // a stratum with a total cover kept in its layer, a record without a stratum in none.
    EXPECT_EQ(SpeciesOf(west), (QList<QVariantList>{{1, 1, "3", ""},
                                                    {1, 6, "+", ""},
                                                    {3, 6, "1", ""},
                                                    {-1, 6, "2", "Unknownia fictiva"}}));
    // Layer 5 is the one the test set by hand, not the proposed layer 4. Just the ID cell was
    // changed there, so this also shows that Store goes by the ID and not by the layer name beside
    // it.
    EXPECT_EQ(SpeciesOf(south), (QList<QVariantList>{{4, 5, "r", ""}}));
    // Observation ag-6 names no stratum, which is stored as layer 0.
    EXPECT_EQ(SpeciesOf(dutch), (QList<QVariantList>{{4, 0, "1", ""}}));
}

TEST_F(VegXImportTest, DocumentsWithoutTheOptionalSectionsAreRead)
{
    // Plots and plot observations only.
    const QString bare = R"(<?xml version="1.0" encoding="UTF-8"?>
<vegX>
  <plots><plot id="A-1"><plotName>A</plotName></plot></plots>
  <plotObservations><plotObservation id="17"><plotID>A-1</plotID><obsStartDate>2000-01-31</obsStartDate></plotObservation></plotObservations>
</vegX>
)";
    // The document still passes the schema check, which shows that the sections left out really
    // are optional.
    Prepare(bare);
    EXPECT_EQ(Doc.Errors, QStringList{});
    // One row is the heading alone: the grids have to cope with a document that has no species,
    // strata or cover methods.
    EXPECT_EQ(Species.RowCount(), 1);
    EXPECT_EQ(Strata.RowCount(), 1);
    EXPECT_EQ(Covers.RowCount(), 1);
    NameNewFields();
    EXPECT_TRUE(Store().Committed);
    const qint64 obs = ObservationOf(17);  // a numeric id is the relevé number
    EXPECT_EQ(LocationOf(obs), QVariantList{});
    EXPECT_EQ(Header(obs, "DATE"),
              (QVariantList{QVariant(), QVariant(), QVariant(),
                            DateToJulianDay(DateTimeFromQDate(QDate(2000, 1, 31)))}));
    // Without cover values there is no scale to record, even though the settings offer one.
    EXPECT_EQ(Header(obs, "COVERSCALE"), QVariantList{"none"});
    EXPECT_EQ(SpeciesOf(obs), QList<QVariantList>{});

    // Without attributes, strata and surface covers: the covers that need an attribute are
    // reported by what they lack.
    QString doc = Document;
    // The list also takes sections that lean on others. The community determinations go with the
    // concepts, and the stratum observations with the strata, so that the lines expected below
    // come from the remaining sections alone.
    for (const char* section :
         {"attributes", "strata", "surfaceTypes", "stratumObservations", "surfaceCoverObservations",
          "methods", "projects", "parties", "literatureCitations", "communityConcepts",
          "communityDeterminations"})
        doc = Without(doc, section);
    // References to the projects, parties and citations just cut are taken out too, since each
    // would add a line of its own. Soil is switched from a method to an attribute to get the same
    // kind of line for a user-defined value. This works because the attributes are already gone,
    // which leaves Soil with the last mention of m-pct.
    doc =
        Replaced(doc, {{"<projectID>pr-1</projectID>", ""},
                       {"<observationPartyID>party-ana</observationPartyID>", ""},
                       {"<referencePublication><citationID>cit-1</citationID><referenceTable>T2"
                        "</referenceTable><referencePlot>7</referencePlot></referencePublication>",
                        ""},
                       {"<methodID>m-pct</methodID>", "<attributeID>a-pct</attributeID>"}});
    const VegX::TDocument read = ReadText(doc);
    // The lines come in the order of checking: all attributes of the organism observations, then
    // all their strata. So ag-5 appears twice, far apart, and ag-6 once, as it names no stratum.
    // Coordinates, elevation and area name the missing a-pct as well, but they can be read without
    // it and give no line.
    EXPECT_EQ(read.Errors,
              (QStringList{"Unknown attribute id (a-pct) in user-defined value Soil of plot "
                           "observation po-west",
                           "Unknown attribute id (a-3) in aggregate organism observation ag-1",
                           "Unknown attribute id (a-p) in aggregate organism observation ag-2",
                           "Unknown attribute id (a-1) in aggregate organism observation ag-3",
                           "Unknown attribute id (a-r) in aggregate organism observation ag-4",
                           "Unknown attribute id (a-r) in aggregate organism observation ag-5",
                           "Unknown attribute id (a-1) in aggregate organism observation ag-6",
                           "Unknown stratum observation id (so-wb) in aggregate organism "
                           "observation ag-1",
                           "Unknown stratum observation id (so-wk) in aggregate organism "
                           "observation ag-2",
                           "Unknown stratum observation id (so-wk) in aggregate organism "
                           "observation ag-3",
                           "Unknown stratum observation id (so-wk) in aggregate organism "
                           "observation ag-4",
                           "Unknown stratum observation id (so-ss) in aggregate organism "
                           "observation ag-5"}));
    EXPECT_EQ(read.PlotObservationOrder.size(), 3u);
    // The four records of po-west are kept although their attributes and strata are unknown.
    EXPECT_EQ(read.PlotObservations.at("po-west").Taxa.size(), 4u);
}

TEST_F(VegXImportTest, ReferencesThatPointNowhereAreListedAndAskedAbout)
{
    // Each change breaks one reference and leaves the text valid against the schema. The identity
    // n-aira does exist, but as the id of an organism name, so this also checks that an id is
    // looked up in its own section.
    const QString doc = Replaced(
        Document,
        {{"<stratumName>kruidlaag</stratumName>",
          "<stratumName>kruidlaag</stratumName><methodID>m-gone</methodID>"},
         {"<methodID>m-pct</methodID></simpleUserDefined>",
          "<methodID>m-x</methodID></simpleUserDefined>"},
         {"<quantitative><methodID>m-pct</methodID>", "<quantitative><methodID>m-old</methodID>"},
         {"<plotID>plot-rd</plotID>", "<plotID>plot-9</plotID>"},
         {"<organismIdentityID>oi-2</organismIdentityID>",
          "<organismIdentityID>n-aira</organismIdentityID>"},
         {"<stratumID>st-m</stratumID>", "<stratumID>st-q</stratumID>"},
         {"<surfaceTypeID>sf-total</surfaceTypeID>", "<surfaceTypeID>sf-bare</surfaceTypeID>"},
         {"<observationPartyID>party-ana</observationPartyID>",
          "<observationPartyID>party-bo</observationPartyID>"}});
    // Both counts are taken before storing, because a refusal has to undo new fields as well as
    // plots.
    const qint64 plots = Count("SELECT count(*) FROM Plots");
    const qint64 fields = Count("SELECT count(*) FROM Fields");
    Prepare(doc);
    // Sorted by where the reader meets them, not by the list of changes: attributes, strata, plot
    // observations, organism observations, stratum observations, surface covers.
    const QStringList lines{
        "Unknown method id (m-old) in attribute a-pct",
        "Unknown method id (m-gone) in stratum st-k",
        "Unknown party id (party-bo) in plot observation po-west",
        "Unknown method id (m-x) in user-defined value Soil of plot observation po-west",
        "Unknown plot id (plot-9) in plot observation po-rd",
        "Unknown organism identity id (n-aira) in aggregate organism observation ag-3",
        "Unknown stratum id (st-q) in stratum observation so-sm",
        "Unknown surface type id (sf-bare) in surface cover observation sc-1"};
    EXPECT_EQ(Doc.Errors, lines);
    NameNewFields();

    // No: nothing stored.
    VegX::TStoreResult result = Store(false);
    // The lines from reading are enough to raise the question; storing adds none of its own here.
    EXPECT_FALSE(result.Committed);
    EXPECT_EQ(result.Errors, lines);
    EXPECT_EQ(Asked, lines);
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots);
    // NameNewFields has asked for a new field "Soil", so an unchanged count shows that its
    // creation was rolled back too.
    EXPECT_EQ(Count("SELECT count(*) FROM Fields"), fields);

    // Yes: the observation of the missing plot gets a plot without a location; the record of the
    // missing identity and the covers of the missing stratum and surface type are left out.
    Asked.clear();
    // Runs on the same document and grids as the refused call, which therefore must not have left
    // IDs or other traces of the rolled back records in them.
    result = Store(true);
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(Asked, lines);
    // The three plots of the document and the one made for the observation.
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots + 4);
    // The observation po-rd keeps its place and number 3 although its plot is unknown.
    const qint64 west = ObservationOf(1), south = ObservationOf(2), third = ObservationOf(3);
    EXPECT_EQ(LocationOf(third), QVariantList{});
    // The plot named "Amersfoort" is still stored, but it is not the plot of this observation, so
    // its name must not show up here.
    EXPECT_EQ(Header(third, "PLOTNAME"), QVariantList{"none"});
    EXPECT_EQ(Header(third, "COV_TOTAL"), QVariantList{"none"});
    EXPECT_EQ(Header(south, "COV_MOSSES"), QVariantList{"none"});
    EXPECT_EQ(Header(west, "PARTY"), QVariantList{"none"});
    // Three of the four records: ag-3 named the missing identity.
    EXPECT_EQ(SpeciesOf(west).size(), 3);
}

TEST_F(VegXImportTest, ObservationsThatNameNoPlotGetAPlotEach)
{
    // The schema asks for the plot id; a reader meets files without it all the same.
    Prepare(Replaced(Document,
                     {{"<plotID>plot-south</plotID>", ""}, {"<plotID>plot-rd</plotID>", ""}}),
            false);
    // Each observation gets its own line, in file order.
    EXPECT_EQ(Doc.Errors, (QStringList{"Plot observation po-south names no plot",
                                       "Plot observation po-rd names no plot"}));
    // If both were filed under one empty id, the two observations would end up sharing a plot.
    EXPECT_NE(Doc.PlotObservations.at("po-south").PlotID,
              Doc.PlotObservations.at("po-rd").PlotID);
    NameNewFields();
    const qint64 plots = Count("SELECT count(*) FROM Plots");
    ASSERT_TRUE(Store(true).Committed);
    // The three plots of the document and one for each observation.
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots + 5);
    // Counted over the whole table: with as many different plots as observations, no two
    // observations share one.
    EXPECT_EQ(Count("SELECT count(DISTINCT PlotID) FROM PlotObservations"),
              Count("SELECT count(*) FROM PlotObservations"));
}

TEST_F(VegXImportTest, NumbersBeyondAnIntegerFieldAreRefused)
{
    // 3e9 m would have been stored as -2147483648.
    const VegX::TDocument doc =
        ReadText(Replaced(Document, {{"<value>25.5</value>", "<value>3e9</value>"}}), false);
    // The text is a proper number, but it does not fit the integer field. It is reported like an
    // unreadable one, and the reading goes on.
    EXPECT_EQ(doc.Errors, QStringList{"Invalid altitude (3e9)"});
    // The refused value leaves the altitude at 0 and not at a clipped or wrapped number.
    EXPECT_EQ(doc.Plots.at("plot-west").Altitude, 0);
    // An accuracy out of range stops the reading with an exception, unlike the altitude above.
    EXPECT_EQ(ReadError(Replaced(Document, {{"<locationAccuracy><value>25</value>",
                                             "<locationAccuracy><value>1e12</value>"}})),
              "Invalid location accuracy (1e12)");
    // 4294967297 would have been stratum order 1; the ends of the range are orders.
    const QString order = "<stratumName>Baumschicht</stratumName><order>1</order>";
    // The first value is 2^32 + 1, which cut to 32 bits gives 1 and would pass for a real order.
    // The other two lie one step beyond the largest and the smallest int.
    for (const char* beyond : {"4294967297", "2147483648", "-2147483649"})
        EXPECT_EQ(ReadError(Replaced(Document,
                                     {{order, QString("<stratumName>Baumschicht</stratumName>"
                                                      "<order>%1</order>")
                                                  .arg(beyond)}})),
                  QString("Invalid stratum order (%1)").arg(beyond));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so a
    // plain minus sign before it would give a wider type.
    for (const int end : {2147483647, -2147483647 - 1}) {
        const VegX::TDocument read = ReadText(
            Replaced(Document, {{order, QString("<stratumName>Baumschicht</stratumName>"
                                                "<order>%1</order>")
                                            .arg(end)}}),
            false);
        // Has to stop the test, since front() on an empty vector is undefined.
        ASSERT_FALSE(read.Strata.empty());
        EXPECT_EQ(read.Strata.front().Order, end);
    }
}

TEST_F(VegXImportTest, DocumentsThatAreRefused)
{
    const QString doc = Document;
    const QList<std::pair<QString, QString>> cases{
        {"<?xml version=\"1.0\"?>\n<plots/>\n", "This is not a VegX XML data file"},
        {"<?xml version=\"1.0\"?>\n",
         "Error in " + File + " at line 2: Premature end of document."},
        {Without(doc, "plotObservations"), "Section 'plotObservations' is missing in the XML"},
        {Replaced(doc, {{"<valueX>155000</valueX>", "<valueX>155,000</valueX>"}}),
         "Invalid coordinate (155,000)"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(ReadError(text), message);
    // The namespaces a writer declares, on any line, do not matter.
    const VegX::TDocument read = ReadText(
        Replaced(doc, {{"<vegX>", "<vegX\n  xmlns:plot=\"http://iavs.org/vegX/plot-2.0.6\">"}}));
    // All three observations are read, so the root element was recognised with its declaration on
    // a second line.
    EXPECT_EQ(read.PlotObservationOrder.size(), 3u);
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
    WriteText(File, (head + "<parties><party id=\"p1\"><individualName>R").toUtf8() + "\xff\xfe" +
                        QByteArray("uiz</individualName></party></parties>\n</vegX>\n"));
    // Read is called directly because the file is already written as raw bytes. Going through
    // ReadError would take a QString, which cannot carry the bytes FF and FE through unchanged.
    try {
        VegX::Read(File, Countries);
        // Without this line a successful read would skip the handler, and the test would pass with
        // nothing checked.
        ADD_FAILURE() << "read without error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString(e.what()), where + "3: Encountered incorrectly encoded content.");
    }
    // A million nested elements: refused at the limit, nothing of it held.
    QString deep = head;
    // The space is set aside at once to spare the string from growing again and again over a
    // million appends.
    deep.reserve(deep.size() + 7000000);
    for (int i = 0; i < 1000000; ++i) deep += "<a>";
    // None of the elements is closed, yet the message is about the depth and not about the early
    // end. The reader therefore stops at the limit and does not first run through the rest.
    EXPECT_EQ(ReadError(deep), where + "3: elements are nested deeper than 64 levels");
    // Thousands of empty elements in one entry (a file of the size limit holds 67 million):
    // refused at one kept element for every 16 bytes of the file.
    QByteArray tiny = (head + "<parties><party id=\"p1\">").toUtf8();
    // Four bytes for each element is the densest case, and 4000 of them in a single party exceed
    // the limit for a file of this size.
    for (int i = 0; i < 4000; ++i) tiny += "<a/>";
    tiny += "</party></parties>\n</vegX>\n";
    // The expected message depends on this size: 46 bytes of head, 24 for the opening tags, 16000
    // for the elements and 27 for the end make 16097, and 16097 / 16 gives 1006 whole elements. A
    // change to the text is caught here before the message differs.
    ASSERT_EQ(tiny.size(), 16097);
    WriteText(File, tiny);
    try {
        VegX::Read(File, Countries);
        ADD_FAILURE() << "read without error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString(e.what()), where + "3: more than 1006 elements in a file of 16097 bytes");
    }
    // Entity expansion: the document type declaration itself is refused.
    const QString laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE vegX [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n<vegX><parties><party id=\"1\">"
        "<individualName>&d;&d;</individualName></party></parties></vegX>\n";
    EXPECT_EQ(ReadError(laughs), where + "2: document type declarations are not accepted");
    // A file over the size limit is refused before it is read.
    {
        // The block closes the file before it is read, so that Read does not meet it while it is
        // still open for writing.
        QFile big(File);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Sets the length to one byte over the limit without writing that many bytes. The content
        // does not matter, because the size alone decides.
        ASSERT_TRUE(big.resize(VegX::MaxFileSize + 1));
    }
    try {
        VegX::Read(File, Countries);
        ADD_FAILURE() << "read without error";
    } catch (const std::runtime_error& e) {
        // There is no line number in this message since nothing has been parsed.
        EXPECT_EQ(QString(e.what()), "The file " + File + " is larger than 256 MB");
    }
}

TEST_F(VegXImportTest, ProblemsThatLetTheReadingGoOnAreLogged)
{
    const VegX::TDocument doc = ReadText(
        Replaced(
            Document,
            {{"<value>25.5</value>", "<value>high</value>"},
             {"<spatialReference>EPSG:4326</spatialReference><locationAccuracy>",
              "<spatialReference>RD</spatialReference><locationAccuracy>"},
             {"<placeName>Ireland</placeName>", "<placeName>Atlantis</placeName>"},
             {"<value>100.5</value>", "<value>big</value>"},
             {"<obsStartDate>2021-05-04</obsStartDate>", "<obsStartDate>2021-13-40</obsStartDate>"},
             {"<organismIdentityID>oi-2</organismIdentityID>",
              "<organismIdentityID>oi-1</organismIdentityID>"},
             {"<value>3</value><attributeID>a-3</attributeID>",
              "<value>3</value><attributeID>a-pct</attributeID>"},
             {"<strata>",
              "<strata><stratum id=\"st-b\"><stratumName>Twice</stratumName></stratum>"}}),
        false);
    // The lines follow the reader: strata, then plot values in the order of the elements, then the
    // observation, then its organisms. With ag-1 now in percent, ag-2, ag-3 and ag-4 each disagree
    // with its method. ag-3 also repeats Fagus in the stratum of ag-2, so its two lines stand
    // together between those of the others.
    EXPECT_EQ(doc.Errors,
              (QStringList{"Duplicate id (st-b) in section 'strata'",
                           "Invalid spatial reference (RD)", "Invalid altitude (high)",
                           "Invalid country name (Atlantis)", "Invalid surface area (big)",
                           "Invalid date (2021-13-40) in plot observation po-west",
                           "Plot observation po-west may only have one cover scale assigned",
                           "Plot observation po-west may only have one cover scale assigned",
                           "Taxon Fagus sylvatica in plotobservation po-west may only be "
                           "recorded once within a stratum",
                           "Plot observation po-west may only have one cover scale assigned"}));
    // A reference into doc, which lives to the end of the test.
    const VegX::TPlotObservation& obs = doc.PlotObservations.at("po-west");
    // The first method of the observation stays; the doubled taxon is counted once; the first
    // of two strata with one id is kept.
    EXPECT_EQ(obs.Method, "Percent cover");
    // Four records less the repeated one. A conflict of cover methods is reported but does not
    // remove the record.
    EXPECT_EQ(obs.Taxa.size(), 3u);
    ASSERT_EQ(doc.Strata.size(), 4u);
    // The added stratum stands first in the section, so it is the original st-b that is dropped.
    // Four strata remain: this one, st-s, st-k and st-m.
    EXPECT_EQ(doc.Strata[0].Name, "Twice");
    EXPECT_EQ(doc.Plots.at("plot-rd").EPSG, 28992);
    // An unreadable reference system leaves the code at 0, the value Store later reports as an
    // unknown EPSG when the coordinates have to be placed.
    EXPECT_EQ(doc.Plots.at("plot-west").EPSG, 0);
    // The other bad values of the same plot do not keep its aspect NE from being read.
    EXPECT_EQ(doc.Plots.at("plot-west").Aspect, 45);
}

TEST_F(VegXImportTest, StoreLinesAskBeforeCommitAndNoRollsEverythingBack)
{
    // An unknown cover code of a mapped taxon, and projected coordinates without a system.
    const QString text = Replaced(
        Document, {{"<value>r</value><attributeID>a-r</attributeID></aggregateOrganismMeasurement>"
                    "<stratumObservationID>so-ss",
                    "<value>x9</value><attributeID>a-r</attributeID></aggregateOrganismMeasurement>"
                    "<stratumObservationID>so-ss"},
                   {"<spatialReference>epsg:28992</spatialReference>",
                    "<spatialReference>unknown</spatialReference>"}});
    Prepare(text);
    // Reading reports just the reference system. Whether x9 is a code of the chosen scale is not
    // known until storing, when the scale is mapped.
    EXPECT_EQ(Doc.Errors, QStringList{"Invalid spatial reference (unknown)"});
    NameNewFields();
    const qint64 plots = Count("SELECT count(*) FROM Plots");
    const qint64 fields = Count("SELECT count(*) FROM Fields");
    VegX::TStoreResult result = Store(false);
    EXPECT_FALSE(result.Committed);
    // Stops the test if the count differs, because the entries are then taken by index. The line
    // from reading comes first, followed by the two found while storing.
    ASSERT_EQ(result.Errors.size(), 3);
    EXPECT_EQ(result.Errors[1], "Unknown EPSG in plot plot-rd");
    // The text ends with the ID of the observation, which was rolled back and cannot be looked up,
    // so just the start is compared.
    EXPECT_TRUE(result.Errors[2].startsWith("Invalid cover code (x9) in plot observation "));
    EXPECT_EQ(Asked, result.Errors);
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots);
    EXPECT_EQ(Count("SELECT count(*) FROM Fields"), fields);
    // Row 2 is Soil, the field that had to be created. Its ID must be empty again after the
    // rollback, or the next call would take the field for an existing one and refer to a row that
    // is gone.
    EXPECT_EQ(Fields.Cell(VegX::mcID, 2), "");

    // Yes: stored, the plot without a location, the record of the mapped taxon left out.
    Asked.clear();
    result = Store(true);
    EXPECT_TRUE(result.Committed);
    const qint64 south = ObservationOf(2);
    // This time the observation is stored, and the full line with its ID can be checked.
    EXPECT_EQ(result.Errors[2],
              QString("Invalid cover code (x9) in plot observation %1").arg(south));
    EXPECT_EQ(LocationOf(ObservationOf(3)), QVariantList{});
    // Calluna was the one species of this observation. The observation itself stays, without
    // species.
    EXPECT_EQ(SpeciesOf(south), QList<QVariantList>{});
}

TEST_F(VegXImportTest, AnUnknownCoverCodeLeavesTheRecordOutWhetherTheTaxonMatchedOrNot)
{
    // The unmatched Unknownia fictiva and the matched Calluna vulgaris, each with a code the
    // scale lacks.
    Prepare(Replaced(
        Document,
        {{"<organismIdentityID>oi-4</organismIdentityID><aggregateOrganismMeasurement><value>2<",
          "<organismIdentityID>oi-4</organismIdentityID><aggregateOrganismMeasurement><value>x7<"},
         {"<organismIdentityID>oi-3</organismIdentityID><aggregateOrganismMeasurement><value>r<",
          "<organismIdentityID>oi-3</organismIdentityID><aggregateOrganismMeasurement><value>x9<"}}));
    // Both codes are plain text to the reader; they do not become problems until they are looked
    // up in the scale.
    EXPECT_EQ(Doc.Errors, QStringList{});
    NameNewFields();
    const VegX::TStoreResult result = Store(true);
    ASSERT_TRUE(result.Committed);
    const qint64 west = ObservationOf(1), south = ObservationOf(2);
    // Both lines have the same form and follow the observations, whether or not the taxon was
    // matched.
    EXPECT_EQ(result.Errors,
              (QStringList{QString("Invalid cover code (x7) in plot observation %1").arg(west),
                           QString("Invalid cover code (x9) in plot observation %1").arg(south)}));
    EXPECT_EQ(Asked, result.Errors);
    // The first test expects a fourth record here with taxon -1. It is gone because of its code,
    // not because its name was unknown.
    EXPECT_EQ(SpeciesOf(west),
              (QList<QVariantList>{{1, 1, "3", ""}, {1, 6, "+", ""}, {3, 6, "1", ""}}));
    EXPECT_EQ(SpeciesOf(south), QList<QVariantList>{});
}

TEST_F(VegXImportTest, EveryOrganismIdKeepsItsOwnTaxonWhateverItHolds)
{
    // Fagus as "oi$1" in the stratum observation "so-wb", Calluna as "oi" in "1$so-wb": both
    // pairs of ids read "oi$1$so-wb" when joined by a "$", and Calluna would stand for the
    // record of Fagus and be refused in its own as recorded twice.
    Prepare(Replaced(
        Document,
        {{"oi-1", "oi$1"},
         {"oi-3", "oi"},
         {"so-wk", "1$so-wb"},
         {"</aggregateOrganismObservations>",
          "<aggregateOrganismObservation id=\"ag-7\"><plotObservationID>po-west</plotObservationID>"
          "<organismIdentityID>oi</organismIdentityID><aggregateOrganismMeasurement><value>r"
          "</value><attributeID>a-r</attributeID></aggregateOrganismMeasurement>"
          "<stratumObservationID>1$so-wb</stratumObservationID></aggregateOrganismObservation>"
          "</aggregateOrganismObservations>"}}));
    EXPECT_EQ(Doc.Errors, QStringList{});
    // The ids reach the grid unchanged, with the dollar sign. They must, as Store uses them to
    // find the taxon for a record.
    EXPECT_EQ(Species.Cell(VegX::scOrganismID, 1), "oi$1");
    EXPECT_EQ(Species.Cell(VegX::scOrganismID, 3), "oi");
    NameNewFields();
    // Called with the answer "no", so a single line about a doubled taxon would prevent the
    // commit.
    const VegX::TStoreResult result = Store();
    ASSERT_TRUE(result.Committed);
    EXPECT_EQ(result.Errors, QStringList{});
    // Fagus has its two records and Calluna its own in the herb layer, last because ag-7 was added
    // at the end of the section.
    EXPECT_EQ(SpeciesOf(ObservationOf(1)), (QList<QVariantList>{{1, 1, "3", ""},
                                                                {1, 6, "+", ""},
                                                                {3, 6, "1", ""},
                                                                {-1, 6, "2", "Unknownia fictiva"},
                                                                {4, 6, "r", ""}}));
    // Layer 4 is the proposal for the shrub stratum, which this test leaves as it is.
    EXPECT_EQ(SpeciesOf(ObservationOf(2)), (QList<QVariantList>{{4, 4, "r", ""}}));
    EXPECT_EQ(SpeciesOf(ObservationOf(3)), (QList<QVariantList>{{4, 0, "1", ""}}));
}

TEST_F(VegXImportTest, EveryCoverMethodAndFieldNeedsAName)
{
    Prepare(Document);
    // Returns a word for either outcome so that it can be compared. Another exception type would
    // pass through and fail the test.
    const auto refused = [&] {
        try {
            VegX::CheckMappingComplete(Covers, Fields);
        } catch (const std::invalid_argument& e) {
            return QString(e.what());
        }
        return QString("complete");
    };
    EXPECT_EQ(refused(), "Input not completed");  // "Soil" has no field yet
    NameNewFields();
    EXPECT_EQ(refused(), "complete");
    // A blank counts as no name. This time it is a cover method that lacks one, while all the
    // fields are complete.
    Covers.SetCell(VegX::mcDbName, 1, " ");
    EXPECT_EQ(refused(), "Input not completed");
    const qint64 plots = Count("SELECT count(*) FROM Plots");
    // Store makes the same check itself, so a caller that skips CheckMappingComplete still cannot
    // store an incomplete mapping.
    EXPECT_THROW(Store(), std::invalid_argument);
    EXPECT_EQ(Count("SELECT count(*) FROM Plots"), plots);
}

// Plain functions on names and limits, so these tests run without the fixture and its database.
TEST(VegXStrata, LayersProposedFromNames)
{
    // Case does not matter. The names with underscores are told apart down to high, middle and
    // low, while free wording gives the first layer of its group: "SHRUB_LAYER_LOW" is 5 but "low
    // shrubs" is 4. "juveniles of trees" is 7, so juveniles win over the trees in the same name. 0
    // means that the name tells nothing.
    const QList<std::pair<QString, int>> cases{{"Tree_layer_high", 1},
                                               {"tree_layer_middle", 2},
                                               {"Tree_layer_low", 3},
                                               {"Shrub_layer_high", 4},
                                               {"SHRUB_LAYER_LOW", 5},
                                               {"Herb_layer", 6},
                                               {"Juvenile", 7},
                                               {"Seedling", 8},
                                               {"Moss_layer", 9},
                                               {"Tree layer", 1},
                                               {"TREES", 1},
                                               {"low shrubs", 4},
                                               {"Herbs", 6},
                                               {"juveniles of trees", 7},
                                               {"Mosses and lichens", 9},
                                               {"Baumschicht", 0},
                                               {"", 0}};
    for (const auto& [name, layer] : cases)
        EXPECT_EQ(VegX::LayerOfStratumName(name), layer) << name.toStdString();
    // LayerOfStratum does not accept the free wording that LayerOfStratumName resolves to 1 above.
    EXPECT_EQ(VegX::LayerOfStratum("Tree layer"), 0);
}

TEST(VegXStrata, LayersProposedFromLimits)
{
    using Limit = std::optional<double>;
    // One stratum and the layer expected for it. Limits are in metres, and an empty one means that
    // the file gives none, which is not the same as 0.
    struct Case {
        const char* Name;
        Limit Lower, Upper;
        int Layer;
    };
    // Three tree strata ranked by height, two shrub strata, herbs, mosses, and strata whose
    // names decide or that tell nothing at all.
    const std::vector<Case> cases{
        {"T2", 8.0, 15.0, 2},    {"T1", 15.0, 40.0, 1}, {"T3", 5.0, 8.0, 3}, {"E", 0.0, 0.05, 9},
        {"S1", 2.0, 5.0, 4},     {"S2", 0.5, 2.0, 5},   {"H", 0.0, 0.5, 6},  {"U", {}, 0.8, 6},
        {"Moss", 10.0, 20.0, 9}, {"X", {}, {}, 0}};
    std::vector<VegX::TStratum> strata;
    for (const Case& c : cases) {
        // A fresh stratum each time, so that a limit left empty cannot inherit a value from the
        // case before.
        VegX::TStratum s;
        s.Name = c.Name;
        s.Lower = c.Lower;
        s.Upper = c.Upper;
        strata.push_back(s);
    }
    // The whole list goes in at once because a rank depends on the other strata. T2 stands before
    // T1 but lies lower, 8 to 15 against 15 to 40, and so gets layer 2. With the upper limit
    // alone, U at 0.8 counts as herbs, whereas S2 from 0.5 to 2 is a shrub layer. Moss keeps layer
    // 9 in spite of limits that fit trees.
    VegX::ProposeLayers(strata);
    // Compared by index, so ProposeLayers has to leave the strata in the order they were given,
    // even though it ranks them by height.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(strata[i].Layer, cases[i].Layer) << cases[i].Name;
}

}  // namespace
