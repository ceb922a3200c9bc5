// The standard XML plot package: a small package written by hand, read and stored into the
// fixture database and read back; the reader's refusals and log lines from crafted files;
// damaged and hostile files refused with the file and line; the store's all-or-nothing runs.
#include "ImportCase.h"

#include <QSet>
#include <cmath>

#include "core/KSFields.h"
#include "import/StandardXmlImport.h"
#include "platform/sqlite/JulianDay.h"
#include "reference/OriginalTaxonConcepts.h"

using namespace importtest;
namespace sx = StandardXml;

namespace {

const char* const Header = R"(<?xml version="1.0" encoding="UTF-8"?>
)";

// Wraps plots and lists in a root element whose attribute order matters: Description comes after
// CreationDate, and the first test expects it to stay unread. The default taxon list name equals
// that of the target dataset, so reading raises no question unless a test passes another name.
QByteArray Package(const QString& version, const QString& plots, const QString& rest,
                   const QString& taxonList = "Sample flora")
{
    // The four values go into one arg call, which replaces the place markers in a single pass; a
    // percent sign and digit inside the plots would survive. The call binds to the literal before
    // the XML declaration is put in front.
    return (Header + QStringLiteral(
                         "<Plot_package UserName=\"tester\" ReridureVersion=\"%1\" "
                         "SpeciesList=\"%2\" CreationDate=\"20240101\" Description=\"late\">\n"
                         "%3\n%4\n</Plot_package>\n")
                         .arg(version, taxonList, plots, rest))
        .toUtf8();
}

// Two plots (one with a user-defined field, a species value and an original name), the
// Braun-Blanquet scale of the database and a new one, a country list and three taxa.
const QString SmallPlots = R"(
<Plot database="Field db" guid="{0A000000-0000-4000-8000-000000000001}" modify_user="ann" modify_date="20230615">
 <header_data>
  <standard_record RELEVE_NR="101" DATE="20230614" COVERSCALE="01" COUNTRY="NL" SYNOPTIC="1" REMARKS="first">
   <udf_record name="longitude" desc="Longitude" type="N" len="13" dec="8" value="5.1"/>
   <udf_record name="latitude" desc="Latitude" type="N" len="13" dec="8" value="52.2"/>
   <udf_record name="precision" desc="Precision" type="N" len="6" dec="0" value="25"/>
   <udf_record name="soil_ph" desc="Soil pH" type="N" len="4" dec="1" value="5.5"/>
  </standard_record>
 </header_data>
 <species_data>
  <species_record nr="1" cover="3" layer="1">
   <udf_record name="_orig_name" type="C" len="40" dec="0" value="Fagus silvatica"/>
   <udf_record name="height" type="N" len="4" dec="0" value="25"/>
  </species_record>
  <species_record nr="2" cover="+" layer="6"/>
  <species_record nr="3" cover="x" layer="6"/>
 </species_data>
</Plot>
<Plot database="Field db" guid="0A000000-0000-4000-8000-000000000002" modify_user="bob" modify_date="2023">
 <header_data>
  <standard_record RELEVE_NR="102" COVERSCALE="99" DATE="202305"/>
 </header_data>
 <species_data>
  <species_record nr="1" cover="a" layer="6"/>
 </species_data>
</Plot>)";

// The lists hold irregular entries on purpose: the second NL and the second species 2 must be
// dropped with a log line, XX has no description and is left out, and the name "?" gets its number
// added. Scale 01 has no code x, although a species record of the first plot uses it.
const QString SmallRest = R"(
<Coverscale_list>
 <scale><code>01</code><description>Braun-Blanquet</description>
  <data_record code="3" percentage="37.5"/>
  <data_record code="+" percentage="1"/>
 </scale>
 <scale><code>99</code><description>Own scale</description>
  <data_record code="a" percentage=".5"/>
 </scale>
</Coverscale_list>
<COUNTRY_list>
 <record code="NL" description="Netherlands"/>
 <record code="NL" description="Nederland"/>
 <record code="XX" description=""/>
</COUNTRY_list>
<Species_list>
 <species nr="1" code="FAGUSYL" name="Fagus sylvatica" author="L." valid_nr="1" valid_name="Fagus sylvatica" valid_author="L." synonym="no" nativename="Beech"/>
 <species nr="2" code="ANEMNEM" name="Anemone nemorosa" author="L." valid_nr="" valid_name="" valid_author="" synonym="no" nativename=""/>
 <species nr="3" code="UNKN" name="Unknownia dubia" author="" synonym="no" nativename=""/>
 <species nr="2" code="DUP" name="Duplicate" author="" synonym="no" nativename=""/>
 <species nr="12" code="" name="?" author="" synonym="yes" nativename=""/>
</Species_list>)";

// A test goes through the steps of an import: write a file, read it to a package, fill and match
// the grids, store. The grids and options are members because Prepare fills them and Store takes
// them later, sometimes in several runs. GoogleTest builds a new fixture object for each test, so
// the grids start empty there.
class StandardXmlTest : public ImportCase {
protected:
    // The file name matters where an error message is compared, since the messages quote it; such
    // tests pass a name of their own.
    QString Write(const QByteArray& content, const QString& name = "package.xml")
    {
        const QString file = Temp.File(name);
        WriteText(file, content);
        return file;
    }

    // The check is an EXPECT because ASSERT macros return without a value and cannot be used in a
    // function with a result. When reading fails the caller gets an empty package, and its own
    // size checks then end the test.
    sx::TPackage ReadSmall()
    {
        const auto package = sx::Read(Write(Package("Reridure 2.5", SmallPlots, SmallRest)), Db(), 1);
        EXPECT_TRUE(package.has_value());
        return package ? *package : sx::TPackage{};
    }

    // Fills and matches the grids as the dialog does; the new scale gets a typed name.
    void Prepare(const sx::TPackage& package)
    {
        // The species grid must be filled before it can be matched, and the concepts need their
        // database and taxon list set before they load. Keep this order when steps are added.
        sx::FillSpeciesGrid(package, Species);
        Concepts.SetDb(&Db());
        Concepts.SetTaxonListID(1);
        Concepts.LoadData();
        sx::MatchSpecies(Db(), &Concepts, 1, Species, Options.ManualMapped);
        sx::FillCoverScaleGrid(Db(), package, Scales);
        sx::FillLookupTableGrid(Db(), package, Lookups);
        // Row 0 is the heading, so data starts at row 1. A scale that found no counterpart in the
        // database has an empty name here; in the small package that is scale 99. Typing a name is
        // what makes it a new scale to be stored.
        for (int row = 1; row < Scales.RowCount(); ++row)
            if (Scales.Cell(sx::csDbName, row).isEmpty()) Scales.SetCell(sx::csDbName, row, "Own scale");
        for (int row = 1; row < Lookups.RowCount(); ++row)
            if (Lookups.Cell(sx::ltXmlName, row) == "Country") {
                // Both cells are set as a pair, because the table number and the table name
                // together describe the choice. Table 3 is the one called Countries in the fixture
                // database.
                Lookups.SetCell(sx::ltTableID, row, "3");
                Lookups.SetCell(sx::ltDbName, row, "Countries");
            }
        Options.DatasetID = 1;
    }

    // Counts the whole table, including rows that were there before the test and rows marked as
    // deleted. Tests therefore compare it with a count taken earlier, not with a fixed number.
    qint64 Observations() { return Count("SELECT COUNT(*) FROM PlotObservations"); }

    testsupport::TempFolder Temp;
    TStringGrid Species, Scales, Lookups;
    TOriginalTaxonConcepts Concepts;
    sx::TStoreOptions Options;
};

// Covers reading alone; nothing is stored. The order of the vectors is checked as well as their
// content, because species values are tied to their record by position and number.
TEST_F(StandardXmlTest, ReadsPlotsScalesListsAndTaxaInFileOrder)
{
    const sx::TPackage p = ReadSmall();
    EXPECT_EQ(p.Metadata.UserName, "tester");
    EXPECT_EQ(p.Metadata.CreationDate, "20240101");
    EXPECT_EQ(p.Metadata.Description, "");  // after CreationDate: not read
    ASSERT_EQ(p.Plots.size(), 2u);
    const sx::TPlot& first = p.Plots[0];
    // The file gives this GUID in braces and the second plot's without; the reader takes the
    // braces off, so both end up in the same form.
    EXPECT_EQ(first.GUID, "0A000000-0000-4000-8000-000000000001");
    EXPECT_EQ(first.ModifyUser, "ann");
    EXPECT_DOUBLE_EQ(first.X, 5.1);
    EXPECT_DOUBLE_EQ(first.Y, 52.2);
    EXPECT_DOUBLE_EQ(first.Precision, 25);
    QStringList names;
    // Folds name, origin and value into one string, with a star for user-defined fields. One list
    // comparison then covers order, upper-casing and the Standard flag: the udf_record longitude
    // becomes "LONGITUDE*=5.1".
    for (const sx::TField& f : first.Header) names << f.Name + (f.Standard ? "" : "*") + "=" + f.Value;
    // SYNOPTIC="1" stands in the file between COUNTRY and REMARKS but is missing here, because the
    // reader skips that name. The coordinates and the precision stay in the header list even
    // though they also fill X, Y and Precision.
    EXPECT_EQ(names, QStringList({"RELEVE_NR=101", "DATE=20230614", "COVERSCALE=01", "COUNTRY=NL",
                                  "REMARKS=first", "LONGITUDE*=5.1", "LATITUDE*=52.2",
                                  "PRECISION*=25", "SOIL_PH*=5.5"}));
    EXPECT_EQ(first.Header.back().Description, "Soil pH");
    EXPECT_EQ(first.Header.back().Dec, 1);
    // Three species records give four entries. The original name goes into the entry of its own
    // record, while height becomes a separate entry directly behind it with the same Nr, so the
    // order is species 1, height of 1, species 2, species 3.
    ASSERT_EQ(first.Species.size(), 4u);
    EXPECT_EQ(first.Species[0].Nr, 1);
    EXPECT_EQ(first.Species[0].Layer, 1);
    EXPECT_EQ(first.Species[0].OrigName, "Fagus silvatica");
    EXPECT_FALSE(first.Species[1].Standard);
    // Unlike header field names, the name of a species value keeps its spelling here; the
    // upper-case form appears only once it is stored as a field.
    EXPECT_EQ(first.Species[1].Name, "height");
    EXPECT_EQ(first.Species[1].Nr, 1);
    EXPECT_EQ(first.Species[3].Cover, "x");
    // A plot without coordinates has an infinite X, so a real coordinate of 0 cannot be confused
    // with a missing one in the package.
    EXPECT_TRUE(std::isinf(p.Plots[1].X));

    // The values of all scales share one list: two of scale 01, then one of scale 99 at index 2.
    // Its percentage is written as ".5", without a leading zero, and must still be read as 0.5.
    ASSERT_EQ(p.CoverValues.size(), 3u);
    EXPECT_EQ(p.CoverValues[2].ScaleCode, "99");
    EXPECT_EQ(p.CoverValues[2].ScaleName, "Own scale");
    EXPECT_DOUBLE_EQ(p.CoverValues[2].Percentage, 0.5);
    ASSERT_EQ(p.LookupTables.count("COUNTRY"), 1u);
    // Three records leave one value: the second NL is a duplicate, and XX has an empty
    // description.
    ASSERT_EQ(p.LookupTables.at("COUNTRY").Values.size(), 1u);
    EXPECT_EQ(p.LookupTables.at("COUNTRY").Values[0].Description1, "Netherlands");
    // Five species elements leave four taxa, keyed by number. For number 2 the first element wins,
    // so the name stays Anemone nemorosa and "Duplicate" is dropped.
    ASSERT_EQ(p.Taxa.size(), 4u);
    EXPECT_EQ(p.Taxa.at(12).Name, "? (12)");
    EXPECT_TRUE(p.Taxa.at(12).Synonym);
    EXPECT_EQ(p.Taxa.at(2).Name, "Anemone nemorosa");
    EXPECT_EQ(p.Log, QStringList({"Duplicated lookup code (NL)", "Species no 2 exists more than once"}));
}

// The exported form of the package: species records are standard records inside "species"
// elements, and lookup lists are named after the header fields that hold their values.
TEST_F(StandardXmlTest, ExportedSpeciesRecordsAndFieldNamedListsAreRead)
{
    // Here the udf_record elements are siblings of the standard_record instead of its children,
    // and the attribute names are in lower case. The reader has to attach the height to the
    // species whose element encloses it.
    const QString plots = R"(
<Plots><Plot database="db" releve_nr="7" guid="{0A000000-0000-4000-8000-000000000007}" modify_user="ann" modify_date="">
 <header_data>
  <standard_record releve_nr="7" country="NL" author="JdV" project="P1" coverscale="01" />
  <udf_record ispredefined="false" name="soil" type="C" len="10" dec="0" value="sand"/>
 </header_data>
 <species_data>
  <species>
   <standard_record nr="1" cover="3" layer="1"/>
   <udf_record ispredefined="false" name="height" type="N" len="4" dec="0" value="25"/>
  </species>
  <species>
   <standard_record nr="2" cover="+" layer="6"/>
  </species>
 </species_data>
</Plot></Plots>)";
    // Each list is placed for one mapping outcome: Projects carries the name of a database table,
    // Country and Author are names of header fields, and Unknown is neither. The record elements
    // are named after their list instead of plain "record".
    const QString rest = R"(<Lookup_tables>
<Coverscale_list><coverscale_record><code>01</code><description>Braun-Blanquet (old)</description>
 <data_record code="3" percentage="37.5"/><data_record code="+" percentage="0.5"/></coverscale_record></Coverscale_list>
<Country_list><country_record code="NL" description="Netherlands"/></Country_list>
<Author_list><author_record code="JdV" description="Jan de Vries"/></Author_list>
<Projects_list><projects_record code="P1" description="Heath survey"/></Projects_list>
<Unknown_list><unknown_record code="u" description="Nothing of the kind"/></Unknown_list>
<Species_list><species_record nr="1" name="Fagus sylvatica" nativename=""/>
 <species_record nr="2" name="Anemone nemorosa" nativename=""/></Species_list>
</Lookup_tables>)";
    const auto package = sx::Read(Write(Package("Reridure 3 (International version)", plots, rest)), Db(), 1);
    ASSERT_TRUE(package.has_value());
    ASSERT_EQ(package->Plots.size(), 1u);
    const sx::TPlot& plot = package->Plots[0];
    QStringList header, species;
    for (const sx::TField& f : plot.Header) header << f.Name + (f.Standard ? "" : "*") + "=" + f.Value;
    // A standard entry is written as number/layer/cover and a species value as number name=value,
    // so the two kinds cannot be mistaken for each other in the comparison.
    for (const sx::TSpecies& s : plot.Species)
        species << (s.Standard ? QString("%1/%2/%3").arg(s.Nr).arg(s.Layer).arg(s.Cover)
                               : QString("%1 %2=%3").arg(s.Nr).arg(s.Name, s.Value));
    EXPECT_EQ(header, QStringList({"RELEVE_NR=7", "COUNTRY=NL", "AUTHOR=JdV", "PROJECT=P1",
                                   "COVERSCALE=01", "SOIL*=sand"}));
    // The height must stand between the two species: it belongs to number 1, the record before it.
    EXPECT_EQ(species, QStringList({"1/1/3", "1 height=25", "2/6/+"}));

    // A list maps onto the table of its own name, else onto the table of the field it is
    // named after; a list that is neither stays for the user to assign.
    TStringGrid lookups;
    sx::FillLookupTableGrid(Db(), *package, lookups);
    QStringList rows;
    for (int row = 1; row < lookups.RowCount(); ++row)
        rows << lookups.Cell(sx::ltXmlName, row) + "=" + lookups.Cell(sx::ltTableID, row) + " " +
                    lookups.Cell(sx::ltDbName, row);
    // The rows come out in alphabetical order, not in file order, where Country precedes Author.
    // The species list and the cover scale list get no row, as they have grids or handling of
    // their own.
    EXPECT_EQ(rows, QStringList({"Author=4 Authors", "Country=3 Countries", "Projects=5 Projects",
                                 "Unknown=-1 "}));
    TStringGrid scales;
    sx::FillCoverScaleGrid(Db(), *package, scales);
    // The row Unknown has table -1 and no name, which is enough to make the whole mapping
    // incomplete. Compare the soil list in a later test, where -1 with a name stands for a new
    // table.
    EXPECT_EQ(sx::CheckMapping(scales, lookups), "Not all lookup tables have been assigned or defined");
}

// The full path from file to database: first the mapping check, then one run that creates a scale
// and a field, then queries on the tables the run must have filled.
TEST_F(StandardXmlTest, StoresThePackageAndReadsItBack)
{
    const sx::TPackage package = ReadSmall();
    Prepare(package);
    EXPECT_EQ(Species.Cell(sx::scAssigned, 1), "Fagus sylvatica");
    // Unknownia dubia has no match in the taxon list and gets -1. That does not block the import:
    // the observation is stored with this taxon id and the name from the package.
    EXPECT_EQ(Species.Cell(sx::scTaxonID, 3), "-1");
    EXPECT_EQ(Lookups.Cell(sx::ltXmlName, 1), "Country");
    // No table is described as "Country": before the user chooses "Countries" the mapping is
    // incomplete.
    Lookups.SetCell(sx::ltTableID, 1, "-1");
    // Prepare has already chosen the table, so the choice is undone here to see the check fail,
    // and restored afterwards for the store.
    Lookups.SetCell(sx::ltDbName, 1, "");
    EXPECT_EQ(sx::CheckMapping(Scales, Lookups), "Not all lookup tables have been assigned or defined");
    Lookups.SetCell(sx::ltTableID, 1, "3");
    Lookups.SetCell(sx::ltDbName, 1, "Countries");
    EXPECT_EQ(sx::CheckMapping(Scales, Lookups), "");
    const qint64 before = Observations();
    QStringList asked;
    // The last argument is called with the log before the run is committed, and its answer
    // decides: true commits, false rolls back. The test keeps the log it was shown, to compare it
    // below.
    const sx::TStoreResult r = sx::Store(Db(), package, Species, Scales, Lookups, Options, {},
                                         [&](const QStringList& log) {
                                             asked = log;
                                             return true;
                                         });
    ASSERT_TRUE(r.Committed);
    ASSERT_EQ(r.PlotObservationIDs.size(), 2u);
    EXPECT_EQ(Observations(), before + 2);
    const QString first = QString::number(r.PlotObservationIDs[0]);
    // Log lines start with the id of the plot observation. Code x does not exist in scale 01, so
    // it is reported, but the species record itself is still stored.
    EXPECT_EQ(asked, QStringList({first + ": Unknown cover code: x"}));

    // Locations is joined with LEFT JOIN so that a plot without a location would still give a row,
    // and the comparison would show nulls instead of an empty result.
    const QVariantList obs = Row(
        "SELECT po.GUID, po.ChangedBy, p.DatasetID, p.LocationUncertainty, l.EPSG, l.WKT "
        "FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
        "LEFT JOIN Locations l ON l.ID = p.LocationID WHERE po.ID = ?",
        {r.PlotObservationIDs[0]});
    // The precision of 25 from the header has become the location uncertainty of the plot. Degrees
    // are written as text with eight decimals, longitude first, under EPSG 4326.
    EXPECT_EQ(obs, QVariantList({"0A000000-0000-4000-8000-000000000001", "ann", 1, 25, 4326,
                                 "POINT(5.10000000 52.20000000)"}));
    const QVariantList second = Row(
        "SELECT p.LocationID, p.LocationUncertainty FROM PlotObservations po "
        "JOIN Plots p ON p.ID = po.PlotID WHERE po.ID = ?",
        {r.PlotObservationIDs[1]});
    // No coordinates and no precision: both columns stay null, and the infinite values of the
    // package must not reach the database.
    EXPECT_EQ(second, QVariantList({QVariant(), QVariant()}));

    // Returns the four value columns in a fixed order: 0 lookup id, 1 text, 2 integer, 3 real. The
    // checks below pick one by index, and an empty list means that no value was stored for the
    // field.
    const auto value = [&](qint64 o, const QString& field) {
        return Row("SELECT h.LookupDataID, h.ValueString, h.ValueInteger, h.ValueFloat "
                   "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID "
                   "WHERE h.PlotObservationID = ? AND f.FieldName = ?",
                   {o, field});
    };
    EXPECT_EQ(value(r.PlotObservationIDs[0], "RELEVE_NR")[2], 101);
    // Dates are kept as Julian day numbers in the real column. The incomplete date 202305 of the
    // second plot counts from the first of the month, 1 May 2023.
    EXPECT_EQ(value(r.PlotObservationIDs[0], "DATE")[3].toDouble(),
              DateToJulianDay(DateTimeFromQDate(QDate(2023, 6, 14))));
    EXPECT_EQ(value(r.PlotObservationIDs[1], "DATE")[3].toDouble(),
              DateToJulianDay(DateTimeFromQDate(QDate(2023, 5, 1))));
    // The header keeps the id of the lookup row, not the text NL, so the expected id is looked up
    // by code in the table that Prepare assigned.
    EXPECT_EQ(value(r.PlotObservationIDs[0], "COUNTRY")[0],
              Row("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")[0]);
    EXPECT_EQ(value(r.PlotObservationIDs[0], "REMARKS")[1], "first");
    EXPECT_EQ(value(r.PlotObservationIDs[0], "SOIL_PH")[3], 5.5);
    EXPECT_TRUE(value(r.PlotObservationIDs[0], "SYNOPTIC").isEmpty());  // skipped name
    EXPECT_TRUE(value(r.PlotObservationIDs[0], "PRECISION").isEmpty());  // the plot's uncertainty
    // A cover scale is a row of lookup table 2, and its codes are rows of CoverCodes that point to
    // it. The id found here is used again below to check the code and percentage of the new scale.
    const int scaleID = Row("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '99' "
                            "AND Description1 = 'Own scale'")[0].toInt();
    EXPECT_EQ(value(r.PlotObservationIDs[1], "COVERSCALE")[0], scaleID);
    // The new field is in the dataset's profile.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData pd JOIN Fields f ON f.ID = pd.FieldID "
                    "WHERE pd.ProfileID = 1 AND f.FieldName = 'SOIL_PH' AND f.DataTypeID = 2"),
              1);

    // The joins on the cover code are LEFT JOINs, since the record with code x has none and would
    // otherwise vanish from the result. Ordering by id gives the order of storing: three records
    // of the first plot, then one of the second.
    const QList<QVariantList> species = Rows(
        "SELECT s.TaxonID, s.VegetationLayerID, cc.Code, s.OriginalTaxonConcept, ld.Code "
        "FROM SpeciesObservations s LEFT JOIN CoverCodes cc ON cc.ID = s.CoverCodeID "
        "LEFT JOIN LookupData ld ON ld.ID = cc.LookupDataID "
        "WHERE s.PlotObservationID IN (?, ?) ORDER BY s.ID",
        {r.PlotObservationIDs[0], r.PlotObservationIDs[1]});
    ASSERT_EQ(species.size(), 4);
    EXPECT_EQ(species[0], QVariantList({1, 1, "3", "Fagus silvatica", "01"}));
    EXPECT_EQ(species[1], QVariantList({2, 6, "+", "", "01"}));
    // For a taxon without a match the package's name is kept as the original concept, so that the
    // identification is not lost. Matched taxa get an empty text there, unless the file gives an
    // original name, as in the first row.
    EXPECT_EQ(species[2], QVariantList({-1, 6, QVariant(), "Unknownia dubia", QVariant()}));
    EXPECT_EQ(species[3], QVariantList({1, 6, "a", "", "99"}));
    EXPECT_EQ(Row("SELECT Percentage_mean FROM CoverCodes WHERE LookupDataID = ? AND Code = 'a'",
                  {scaleID})[0],
              0.5);
    // The value named height in the file is found under HEIGHT, and with type N and no decimals it
    // lies in the integer column.
    EXPECT_EQ(Row("SELECT d.ValueInteger FROM SpeciesObservationData d JOIN Fields f "
                  "ON f.ID = d.FieldID WHERE f.FieldName = 'HEIGHT'")[0],
              25);
}

// The plot element's synoptic count, access regime, creation date and plot identity; field
// definitions that follow the value; line breaks given as character references; values that
// their field cannot hold named in the log.
TEST_F(StandardXmlTest, PlotFactsFieldDefinitionsAndRefusedValues)
{
    // The first plot has only usable plot facts and its plot_guid equals its own guid; the second
    // names the same plot_guid and so belongs to the same plot; the third has a fault in nearly
    // every attribute. In many records the attributes datatype and lookuptable follow the value,
    // so a value cannot be judged before its whole element is read.
    const QString plots = R"(
<Plot guid="{0A000000-0000-4000-8000-000000000011}" modify_user="ann" modify_date="15/06/2023" synoptic="1" nrofplotobservations="7" accessregime="3" plot_guid="{0A000000-0000-4000-8000-000000000011}" create_date="05/04/2020" quality="2">
 <header_data>
  <standard_record RELEVE_NR="201" COVERSCALE="01" REMARKS="first line&#13;&#10;second&#9;line" />
  <udf_record ispredefined="false" name="f_grazed" desc="Grazed" type="L" len="1" dec="0" value="Y" datatype="boolean"/>
  <udf_record ispredefined="false" name="f_survey" desc="Survey date" type="D" len="8" dec="0" value="20210612" datatype="date"/>
  <udf_record ispredefined="false" name="f_canopy" desc="Canopy height" type="N" len="5" dec="0" value="2.5" datatype="real"/>
  <udf_record ispredefined="false" name="f_count" desc="Count" type="N" len="4" dec="0" value="2.5"/>
  <udf_record ispredefined="false" name="f_soil" desc="Soil type" type="N" len="4" dec="0" value="C" datatype="integer" lookuptable="Soil types"/>
 </header_data>
 <species_data>
  <species>
   <standard_record nr="1" cover="3" layer="1"/>
   <udf_record ispredefined="false" name="vitality" type="N" len="1" dec="0" value="3" desc="Vitality class" datatype="real"/>
  </species>
 </species_data>
</Plot>
<Plot guid="{0A000000-0000-4000-8000-000000000012}" synoptic="0" nrofplotobservations="0" accessregime="4" plot_guid="{0A000000-0000-4000-8000-000000000011}" create_date="">
 <header_data>
  <standard_record RELEVE_NR="202" COVERSCALE="01" />
  <udf_record ispredefined="false" name="f_soil" desc="Soil type" type="N" len="4" dec="0" value="Z" datatype="integer" lookuptable="Soil types"/>
 </header_data>
 <species_data><species><standard_record nr="2" cover="+" layer="6"/></species></species_data>
</Plot>
<Plot guid="{0A000000-0000-4000-8000-000000000013}" synoptic="x" nrofplotobservations="-2" accessregime="9" create_date="soon" quality="good">
 <header_data><standard_record RELEVE_NR="203" COVERSCALE="01" /></header_data>
 <species_data><species><standard_record nr="2" cover="+" layer="6"/></species></species_data>
</Plot>)";
    // The soil list knows S and C only. The first plot uses C and can be linked; the second uses Z
    // and must be refused.
    const QString rest = R"(
<Coverscale_list><coverscale_record><code>01</code><description>Braun-Blanquet</description>
 <data_record code="3" percentage="37.5"/><data_record code="+" percentage="1"/>
</coverscale_record></Coverscale_list>
<F_soil_list><f_soil_record code="S" description="Sand"/><f_soil_record code="C" description="Clay"/></F_soil_list>
<Species_list>
 <species_record nr="1" code="" name="Fagus sylvatica" author="L." valid_nr="1" synonym="no" nativename=""/>
 <species_record nr="2" code="" name="Anemone nemorosa" author="L." valid_nr="2" synonym="no" nativename=""/>
</Species_list>)";
    const auto package = sx::Read(Write(Package("Reridure 3", plots, rest)), Db(), 1);
    ASSERT_TRUE(package.has_value());
    ASSERT_EQ(package->Plots.size(), 3u);
    const sx::TPlot& p1 = package->Plots[0];
    // An XML parser turns a plain line break or tab inside an attribute into a space, but leaves
    // character references as they are. That is why the file writes them as references.
    EXPECT_EQ(p1.Header[2].Value, "first line\r\nsecond\tline");
    EXPECT_EQ(p1.Header[3].DataType, int(dtBoolean));
    EXPECT_EQ(p1.Header[7].LookupTable, "Soil types");
    // The list is called F_soil in the file; its table name comes from the lookuptable attribute
    // of the header field F_SOIL.
    EXPECT_EQ(package->LookupTables.at("F_SOIL").TableName, "Soil types");
    // Unusable plot facts do not end the reading. They are collected with the plot, and Store
    // later puts them in the log behind the observation id. The creation date "soon" is not among
    // them, as it is only noticed on storing.
    EXPECT_EQ(package->Plots[2].Problems,
              QStringList({"Invalid synoptic value (x)", "Invalid number of plot observations (-2)",
                           "Unknown access regime (9)", "Invalid quality (good)"}));
    Prepare(*package);
    // The package names the table of the list's field: a new table of that name.
    EXPECT_EQ(Lookups.Cell(sx::ltDbName, 1), "Soil types");
    // Table -1 together with a name means that a table of that name is to be made; without a name
    // the same -1 would count as not assigned.
    EXPECT_EQ(Lookups.Cell(sx::ltTableID, 1), "-1");
    QStringList asked;
    const sx::TStoreResult r = sx::Store(Db(), *package, Species, Scales, Lookups, Options, {},
                                         [&](const QStringList& log) {
                                             asked = log;
                                             return true;
                                         });
    ASSERT_EQ(r.PlotObservationIDs.size(), 3u);
    const QString o1 = QString::number(r.PlotObservationIDs[0]);
    const QString o2 = QString::number(r.PlotObservationIDs[1]);
    const QString o3 = QString::number(r.PlotObservationIDs[2]);
    // The lines follow the order of the plots, and within the third plot the reader's problems
    // come before the date found by the store. F_COUNT and F_CANOPY both have the value 2.5 and no
    // decimals, but only F_CANOPY is declared real, so only F_COUNT is refused.
    EXPECT_EQ(asked, QStringList({o1 + ": The value (2.5) cannot be stored in the integer field F_COUNT",
                                  o2 + ": The value (Z) cannot be stored in the lookup field F_SOIL",
                                  o3 + ": Invalid synoptic value (x)",
                                  o3 + ": Invalid number of plot observations (-2)",
                                  o3 + ": Unknown access regime (9)",
                                  o3 + ": Invalid quality (good)",
                                  o3 + ": Wrong date format (soon)"}));
    // Column order for the checks below: 0 synoptic, 1 number of observations, 2 access regime, 3
    // created, 4 changed, 5 plot id, 6 quality. The SQL date function cuts off the time of day,
    // which would make an exact comparison depend on it.
    const auto record = [&](qint64 id) {
        return Row("SELECT Synoptic, NrOfPlotObservations, AccessRegime, date(CreatedWhen), "
                   "date(ChangedWhen), PlotID, Quality FROM PlotObservations WHERE ID = ?",
                   {id});
    };
    const QVariantList r1 = record(r.PlotObservationIDs[0]), r2 = record(r.PlotObservationIDs[1]),
                       r3 = record(r.PlotObservationIDs[2]);
    // Dates with slashes are read day first: 05/04/2020 is 5 April, not 4 May.
    EXPECT_EQ(r1.mid(0, 5), QVariantList({1, 7, 3, "2020-04-05", "2023-06-15"}));
    EXPECT_EQ(r1[6], 2);
    EXPECT_TRUE(r3[6].isNull());
    // A count of 0 observations is stored as null, while synoptic 0 remains a real 0.
    EXPECT_EQ(r2.mid(0, 3), QVariantList({0, QVariant(), 4}));
    EXPECT_EQ(r2[5], r1[5]);  // one plot
    EXPECT_NE(r3[5], r1[5]);
    // Refused facts fall back to what a plot without them would have: not synoptic, and null for
    // the count and the access regime.
    EXPECT_EQ(r3.mid(0, 3), QVariantList({0, QVariant(), QVariant()}));
    // An unreadable creation date is replaced by the current day.
    EXPECT_EQ(r3[3], QDate::currentDate().toString(Qt::ISODate));

    // Returns the definition of the field along with the value: 0 data type, 1 decimals, 2
    // description, 3 lookup id, 4 text, 5 integer, 6 real. A comparison of the whole row also
    // proves that the value is in no second column.
    const auto value = [&](qint64 o, const QString& field) {
        return Row("SELECT f.DataTypeID, f.Decimals, f.Description, h.LookupDataID, "
                   "h.ValueString, h.ValueInteger, h.ValueFloat FROM PlotObservationHeaderData h "
                   "JOIN Fields f ON f.ID = h.FieldID WHERE h.PlotObservationID = ? AND "
                   "f.FieldName = ?",
                   {o, field});
    };
    const qint64 first = r.PlotObservationIDs[0];
    EXPECT_EQ(value(first, "REMARKS")[4], "first line\r\nsecond\tline");
    // A boolean is kept as its letter in the text column, not as a number.
    EXPECT_EQ(value(first, "F_GRAZED"),
              QVariantList({int(dtBoolean), 0, "Grazed", QVariant(), "Y", QVariant(), QVariant()}));
    EXPECT_EQ(value(first, "F_SURVEY"),
              QVariantList({int(dtDate), 0, "Survey date", QVariant(), QVariant(), QVariant(),
                            DateToJulianDay(DateTimeFromQDate(QDate(2021, 6, 12)))}));
    EXPECT_EQ(value(first, "F_CANOPY"),
              QVariantList({int(dtReal), 0, "Canopy height", QVariant(), QVariant(), QVariant(), 2.5}));
    // The refused value leaves no row at all, rather than a rounded 2 or 3.
    EXPECT_TRUE(value(first, "F_COUNT").isEmpty());
    EXPECT_EQ(Row("SELECT ld.Code, lt.Description FROM PlotObservationHeaderData h JOIN LookupData "
                  "ld ON ld.ID = h.LookupDataID JOIN LookupTables lt ON lt.ID = ld.LookupTableID "
                  "WHERE h.PlotObservationID = ?1 AND h.FieldID = (SELECT ID FROM Fields WHERE "
                  "FieldName = 'F_SOIL')",
                  {first}),
              QVariantList({"C", "Soil types"}));
    // Without the datatype attribute, type N with no decimals would make an integer field. The
    // declared type real wins, so the 3 lies in the real column.
    EXPECT_EQ(Row("SELECT f.DataTypeID, f.Description, d.ValueFloat FROM SpeciesObservationData d "
                  "JOIN Fields f ON f.ID = d.FieldID WHERE f.FieldName = 'VITALITY'"),
              QVariantList({int(dtReal), "Vitality class", 3.0}));
}

// The check goes from coarse to fine: first whether the version names the program, then whether
// the edition fits the target. The small package is used so that only the version can be the
// reason for the refusal.
TEST_F(StandardXmlTest, VersionChecksRefuseOtherPackages)
{
    const struct {
        const char* Version;
        const char* Message;
    } cases[] = {
        {"", "The input file is not a Reridure2 standard XML file"},
        {"2", "The input file is not a Reridure2 standard XML file"},
        {"Reridure 2 Dutch", "The input file is not an international Reridure2 standard XML file"},
    };
    for (const auto& c : cases) {
        try {
            sx::Read(Write(Package(c.Version, SmallPlots, SmallRest)), Db(), 1);
            // Reached only if Read does not throw; without it a case that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << c.Version;
        } catch (const sx::TReadError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message) << c.Version;
        }
    }
    sx::TReadOptions dutch;
    dutch.Dutch = true;
    try {
        // The edition is compared by case: "dutch" is refused and "Dutch", a few lines below, is
        // accepted.
        sx::Read(Write(Package("Reridure 2 dutch", "", "")), dutch);
        ADD_FAILURE();
    } catch (const sx::TReadError& e) {
        EXPECT_STREQ(e.what(), "The input file is not a Dutch Reridure2 standard XML file");
    }
    EXPECT_TRUE(sx::Read(Write(Package("Reridure 2 Dutch", "", "")), dutch).has_value());
    // Without a package tag there is nothing to check.
    EXPECT_TRUE(sx::Read(Write(QByteArray(Header) + "<root/>"), dutch).has_value());
}

// Read asks while it runs, so the answers have to be queued before the call. The two questions end
// differently on No: the one on the taxon list gives an empty result, the one on GUIDs throws.
TEST_F(StandardXmlTest, TaxonListQuestionAndEmptyGuids)
{
    Dialogs->Answers.enqueue(ui::Answer::No);
    EXPECT_FALSE(sx::Read(Write(Package("Reridure 2", SmallPlots, SmallRest, "Other list")), Db(), 1));
    EXPECT_EQ(Dialogs->Questions,
              QStringList("The taxon list related to the XML file (Other list) differs from the "
                          "one related to the target dataset (Sample flora)\nDo you wish to continue?"));

    // An empty attribute and a pair of braces with nothing in it both count as a missing GUID.
    const QString twoEmpty = R"(<Plot guid=""><header_data><standard_record RELEVE_NR="1"/></header_data></Plot>
<Plot guid="{}"><header_data><standard_record RELEVE_NR="2"/></header_data></Plot>)";
    Dialogs->Questions.clear();
    // One answer is enough for two plots, because the question is asked once per file. The
    // question list below must therefore hold a single entry.
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    const auto p = sx::Read(Write(Package("Reridure 2", twoEmpty, "")), Db(), 1);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(Dialogs->Questions, QStringList("Plot observation without GUID found!\nDo you want "
                                              "to continue and let Reridure create one?"));
    ASSERT_EQ(p->Plots.size(), 2u);
    // A GUID has 36 characters without braces, the same form as GUIDs read from a file. The two
    // new ones must differ, or the second plot would later be refused as not unique.
    EXPECT_EQ(p->Plots[0].GUID.size(), 36);
    EXPECT_EQ(p->Plots[1].GUID.size(), 36);
    EXPECT_NE(p->Plots[0].GUID, p->Plots[1].GUID);

    Dialogs->Answers.enqueue(ui::Answer::No);
    try {
        sx::Read(Write(Package("Reridure 2", twoEmpty, "")), Db(), 1);
        ADD_FAILURE();
    } catch (const sx::TReadError& e) {
        EXPECT_STREQ(e.what(), "Empty GUID found. Import aborted");
    }
}

// Shows how the two editions choose their coordinates. The options overload of Read is used, so no
// database takes part.
TEST_F(StandardXmlTest, DutchKilometresAndInternationalFirstCoordinate)
{
    sx::TReadOptions dutch;
    dutch.Dutch = true;
    // The Dutch edition gives kilometres, which are multiplied by 1000: 463.5 becomes 463500.
    // LONGITUDE="5" is an ordinary field here and must not replace X, and NEW_SYNTAX is dropped
    // from the header.
    const QString plot = R"(<Plot guid="g"><header_data><standard_record KM_HOK_X="155" KM_HOK_Y="463.5" NEW_SYNTAX="16AA" SYNTAXON="x" LONGITUDE="5"/></header_data></Plot>)";
    const auto d = sx::Read(Write(Package("Reridure 2 Dutch", plot, "")), dutch);
    ASSERT_TRUE(d.has_value());
    EXPECT_DOUBLE_EQ(d->Plots[0].X, 155000);
    EXPECT_DOUBLE_EQ(d->Plots[0].Y, 463500);
    QStringList names;
    for (const sx::TField& f : d->Plots[0].Header) names << f.Name;
    EXPECT_EQ(names, QStringList({"X_COORD", "Y_COORD", "SYNTAXON", "LONGITUDE"}));

    // The first usable value wins. LONGITUDE="0" does not count, so DEG_LON gives 6.25, and the
    // later 7 comes too late; LATITUDE="abc" is passed over in the same way and DEG_LAT gives
    // 51.5. A precision of 0 is read as the largest 32-bit integer.
    const QString both = R"(<Plot guid="g"><header_data><standard_record LONGITUDE="0" DEG_LON="6.25" LATITUDE="abc">
<udf_record name="DEG_LON" value="7"/><udf_record name="DEG_LAT" value="51.5"/><udf_record name="PRECISION" value="0"/></standard_record></header_data></Plot>)";
    const auto i = sx::Read(Write(Package("Reridure 2", both, "")), sx::TReadOptions{});
    ASSERT_TRUE(i.has_value());
    EXPECT_DOUBLE_EQ(i->Plots[0].X, 6.25);
    EXPECT_DOUBLE_EQ(i->Plots[0].Y, 51.5);
    EXPECT_DOUBLE_EQ(i->Plots[0].Precision, 2147483647.0);
}

// Numbers that do not fit end the reading with an exception instead of being cut to size, since a
// cut number could point to another layer or species without anyone noticing.
TEST_F(StandardXmlTest, ReadingErrorsEndTheReading)
{
    const struct {
        QString Plots, Rest, Message;
    } cases[] = {
        {R"(<Plot guid="g"><species_data><species_record nr="1" cover="1" layer="300"/></species_data></Plot>)",
         "", "Layer 300 is out of range (0 to 255)"},
        {R"(<Plot guid="g"><header_data><standard_record><udf_record name="A" len="70000" value="1"/></standard_record></header_data></Plot>)",
         "", "Length 70000 is out of range (0 to 65535)"},
        {R"(<Plot guid="g"><species_data><species_record nr="one" cover="1" layer="6"/></species_data></Plot>)",
         "", "'one' is not a valid integer value"},
        {"", R"(<Coverscale_list><code>01</code><data_record code="1" percentage="much"/></Coverscale_list>)",
         "'much' is not a valid floating point value"},
        // 4294967297 would have wrapped to species 1, 2147483647.5 to -2147483648.
        {"", R"(<Coverscale_list/><Species_list><species nr="4294967297" name="Wrapped" nativename=""/></Species_list>)",
         "Species no 4294967297 is out of range"},
        {"", R"(<Coverscale_list/><Species_list><species nr="2147483647.5" name="Wrapped" nativename=""/></Species_list>)",
         "Species no 2147483647.5 is out of range"},
        {"", R"(<Coverscale_list/><Species_list><species nr="5" name="Synonym" valid_nr="-2147483648.6" nativename=""/></Species_list>)",
         "Species no -2147483648.6 is out of range"},
    };
    // The message is compared in full, so a case cannot pass because of an error in some other
    // part of its file.
    for (const auto& c : cases) {
        try {
            sx::Read(Write(Package("Reridure 2", c.Plots, c.Rest)), sx::TReadOptions{});
            ADD_FAILURE() << c.Message.toStdString();
        } catch (const sx::TReadError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
        }
    }
    // The ends of the range are species numbers.
    const auto ends = sx::Read(
        Write(Package("Reridure 2", "",
                      R"(<Coverscale_list/><Species_list><species nr="2147483647" name="Last" valid_nr="-2147483648" nativename=""/>
<species nr="-2147483648" name="First" nativename=""/></Species_list>)")),
        sx::TReadOptions{});
    ASSERT_TRUE(ends.has_value());
    ASSERT_EQ(ends->Taxa.size(), 2u);
    EXPECT_EQ(ends->Taxa.at(2147483647).Name, "Last");
    // The valid number passes the same range check as the species number itself, so the lowest
    // value must be accepted in both attributes.
    EXPECT_EQ(ends->Taxa.at(2147483647).ValidNr, -2147483648);
    EXPECT_EQ(ends->Taxa.at(-2147483648).Name, "First");
}

// The reader must turn any damage into its own error type with a short message. Nothing is stored
// in this test, which the observation count confirms at the end.
TEST_F(StandardXmlTest, DamagedAndHostileFilesAreRefusedWithFileAndLine)
{
    QByteArray nested = QByteArray(Header) + "<Plot_package ReridureVersion=\"Reridure 2\">\n";
    for (int i = 0; i < 1000000; ++i) nested += "<a>";
    QByteArray latin = Package("Reridure 2", SmallPlots, SmallRest);
    // The byte E9 starts a longer sequence in UTF-8, and the letter t behind it cannot continue
    // one, so decoding fails. In the literal, t also ends the hex escape, as it is not a hex
    // digit.
    latin.replace("first", "f\xe9te");  // a Latin-1 byte in a file that says UTF-8
    const struct {
        QByteArray Content;
        QString Start;
    } cases[] = {
        {Package("Reridure 2", SmallPlots, SmallRest).replace("</Species_list>", ""),
         "The file hostile.xml is not a readable XML file (line 52): Opening and ending tag mismatch."},
        {latin, "The file hostile.xml is not a readable XML file (line 1): Encountered incorrectly encoded content."},
        {nested, "The file hostile.xml is not a readable XML file (line 3): elements are nested "
                 "deeper than 64 levels"},
        {QByteArray(Header) +
             "<!DOCTYPE Plot_package [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>\n"
             "<Plot_package ReridureVersion=\"&b;&b;&b;\"/>",
         "The file hostile.xml is not a readable XML file (line 2): document type declarations "
         "and entities are not accepted"},
        {QByteArray(Header) + "<Plot_package ReridureVersion=\"&lol;\"/>",
         "The file hostile.xml is not a readable XML file (line 2): "},
    };
    const qint64 before = Observations();
    for (const auto& c : cases) {
        try {
            sx::Read(Write(c.Content, "hostile.xml"), sx::TReadOptions{});
            ADD_FAILURE() << c.Start.toStdString();
        } catch (const sx::TReadError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.Start)) << e.what();
            // The message must stay short, so a file cannot fill the error text with its own
            // content.
            EXPECT_LT(qstrlen(e.what()), 200u);
        }
    }
    EXPECT_EQ(Observations(), before);
    sx::TReadOptions slow;
    // With a limit of 0 milliseconds the time check strikes at once, which makes the test
    // independent of the speed of the machine. The message gives the limit in seconds.
    slow.MaxMilliseconds = 0;
    try {
        sx::Read(Write(Package("Reridure 2", SmallPlots, SmallRest), "slow.xml"), slow);
        ADD_FAILURE();
    } catch (const sx::TReadError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The file slow.xml is not a readable XML file (line 1): reading took longer "
                  "than 0 seconds");
    }
    sx::TReadOptions small;
    // The small package is far larger than 100 bytes. This message names the full path, while the
    // messages on unreadable XML give only the file name.
    small.MaxFileSize = 100;
    try {
        sx::Read(Write(Package("Reridure 2", SmallPlots, SmallRest), "big.xml"), small);
        ADD_FAILURE();
    } catch (const sx::TReadError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "The file " + Temp.File("big.xml") + " is larger than 100 bytes");
    }
}

// An aborted run must also take back what it made besides observations, and must leave no ids
// behind in memory that a second run would trust.
TEST_F(StandardXmlTest, AbortedRunLeavesNothingAndTheNextRunStartsClean)
{
    const sx::TPackage package = ReadSmall();
    Prepare(package);
    const qint64 before = Observations();
    // The run would add scale 99 to this table and new fields such as SOIL_PH, so their counts are
    // taken along with the observations.
    const qint64 scales = Count("SELECT COUNT(*) FROM LookupData WHERE LookupTableID = 2");
    const qint64 fields = Count("SELECT COUNT(*) FROM Fields");
    // Refusing the log is a normal outcome: Store returns with Committed false and throws nothing.
    const sx::TStoreResult aborted =
        sx::Store(Db(), package, Species, Scales, Lookups, Options, {}, [](const QStringList&) { return false; });
    EXPECT_FALSE(aborted.Committed);
    EXPECT_EQ(Observations(), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupData WHERE LookupTableID = 2"), scales);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Fields"), fields);

    // The lookup data and fields made in the first run were rolled back; make the ids the
    // second run would reuse belong to other rows.
    TDescriptions other{"Other scale", "", "", ""};
    // This row may take the id that scale 99 had before the rollback. If the second run still used
    // the remembered id, its cover code and header value would hang on "Other scale", and the two
    // joins below would find nothing.
    Db().StoreLookupDataRecord(2, "77", other, {});
    // The grids are passed again without a new Prepare, so the aborted run must not have changed
    // them in a way that spoils the next one.
    const sx::TStoreResult kept =
        sx::Store(Db(), package, Species, Scales, Lookups, Options, {}, [](const QStringList&) { return true; });
    ASSERT_TRUE(kept.Committed);
    EXPECT_EQ(Observations(), before + 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations s JOIN CoverCodes cc "
                    "ON cc.ID = s.CoverCodeID JOIN LookupData ld ON ld.ID = cc.LookupDataID "
                    "WHERE ld.Code = '99' AND ld.Description1 = 'Own scale' AND cc.Code = 'a'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData h JOIN LookupData ld "
                    "ON ld.ID = h.LookupDataID WHERE ld.Code = '99' AND ld.Description1 = 'Own scale'"),
              1);
}

// Reading accepts the text "tall" in a numeric species value; the conversion fails only in the
// middle of storing, when rows have already been written. Unlike the refused header values in an
// earlier test, this is an exception and not a log line.
TEST_F(StandardXmlTest, ConversionErrorRollsBackAndClosesTheTransaction)
{
    QString plots = SmallPlots;
    // The search text includes the name of the field, so only the height changes and the rest of
    // the package stays as it was.
    plots.replace(R"(name="height" type="N" len="4" dec="0" value="25")",
                  R"(name="height" type="N" len="4" dec="0" value="tall")");
    const auto package = sx::Read(Write(Package("Reridure 2", plots, SmallRest)), Db(), 1);
    ASSERT_TRUE(package.has_value());
    Prepare(*package);
    const qint64 before = Observations();
    try {
        sx::Store(Db(), *package, Species, Scales, Lookups, Options);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'tall' is not a valid integer value");
    }
    EXPECT_EQ(Observations(), before);
    // The transaction is closed: the next run stores.
    const sx::TPackage good = ReadSmall();
    // If the failed run had left its transaction open, this run could not begin one of its own.
    // The grids still fit because both packages have the same taxa, scales and lists.
    EXPECT_TRUE(sx::Store(Db(), good, Species, Scales, Lookups, Options).Committed);
    EXPECT_EQ(Observations(), before + 2);
}

// Stores the same package three times: into a database without these GUIDs, again with the GUIDs
// present, and once more with new GUIDs requested.
TEST_F(StandardXmlTest, ExistingGuidsNewGuidsAndEmptyPlots)
{
    // The added plot has a header but no species records, which is what makes it an empty plot
    // observation.
    const QString plots = SmallPlots + R"(
<Plot guid="0A000000-0000-4000-8000-000000000003"><header_data><standard_record RELEVE_NR="103"/></header_data></Plot>)";
    const auto package = sx::Read(Write(Package("Reridure 2", plots, SmallRest)), Db(), 1);
    ASSERT_TRUE(package.has_value());
    Prepare(*package);
    Options.MarkEmptyDeleted = true;
    const sx::TStoreResult first = sx::Store(Db(), *package, Species, Scales, Lookups, Options);
    ASSERT_EQ(first.PlotObservationIDs.size(), 3u);
    const qint64 empty = first.PlotObservationIDs[2];
    EXPECT_TRUE(first.Log.contains(QString::number(empty) + ": Empty plot observation"));
    // Deleted is a mark, not a removal: the row stays in the table, and its GUID still counts as
    // taken in the next run.
    EXPECT_FALSE(Row("SELECT Deleted FROM PlotObservations WHERE ID = ?", {empty})[0].isNull());

    const qint64 before = Observations();
    QStringList asked;
    const sx::TStoreResult again = sx::Store(Db(), *package, Species, Scales, Lookups, Options, {},
                                             [&](const QStringList& log) {
                                                 asked = log;
                                                 return true;
                                             });
    EXPECT_TRUE(again.PlotObservationIDs.empty());
    // The ids in these lines are those of the observations already stored, as the refused plots
    // get none themselves. The user can thus find the existing row.
    EXPECT_EQ(asked, QStringList({QString::number(first.PlotObservationIDs[0]) + ": GUID not unique",
                                  QString::number(first.PlotObservationIDs[1]) + ": GUID not unique",
                                  QString::number(empty) + ": GUID not unique"}));
    EXPECT_EQ(Observations(), before);

    // The other options stay as they were; from here on a GUID in use leads to a new one instead
    // of a refusal.
    Options.CreateNewGuids = true;
    const sx::TStoreResult renewed = sx::Store(Db(), *package, Species, Scales, Lookups, Options, {},
                                               [](const QStringList&) { return true; });
    ASSERT_EQ(renewed.PlotObservationIDs.size(), 3u);
    EXPECT_EQ(Observations(), before + 3);
    // COUNT DISTINCT passes over nulls, so equal numbers show both that no GUID occurs twice and
    // that no row lacks one.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT GUID) FROM PlotObservations"), Observations());
}

// A missing month or day counts as the first: 2001 is 1 January and 20010500 is 1 May. A day that
// the calendar does not have, such as 31/02/2001, gives no date instead of moving on into March.
TEST_F(StandardXmlTest, Dates)
{
    const auto day = [](int y, int m, int d) { return DateToJulianDay(DateTimeFromQDate(QDate(y, m, d))); };
    const struct {
        const char* Text;
        std::optional<double> Day;
    } cases[] = {{"2001", day(2001, 1, 1)},        {"200105", day(2001, 5, 1)},
                 {"20010500", day(2001, 5, 1)},    {"20010615", day(2001, 6, 15)},
                 {"15/06/2001", day(2001, 6, 15)}, {"", std::nullopt},
                 {"31/02/2001", std::nullopt},     {"spring", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(sx::ParseDate(c.Text), c.Day) << c.Text;
}

using DutchStandardXmlTest = DutchImportCase;

// Uses the Dutch fixture, whose database lets the overload with a database accept a Dutch package,
// the same overload that refuses one in the version test.
TEST_F(DutchStandardXmlTest, CountryValueIsStoredAsItsLookupID)
{
    // A Dutch database with a country field of its own; the file's country list is kept out of
    // the mapping, so the value is found in the database's list.
    const int table = int(Db().StoreLookupTableRecord("country", "Country"));
    TDescriptions nl{"Nederland", "", "", ""};
    // The id of this row is what the header value must hold in the end. The description in the
    // database is Nederland and in the file Netherlands, so the match can only come from the code.
    const int item = int(Db().StoreLookupDataRecord(table, "NL", nl, {}));
    double mn = -INFINITY, mx = INFINITY;
    QString in;
    // The field is tied to the new lookup table although its data type is integer; that link is
    // what turns the text NL into an id.
    Db().StoreFieldRecord(doHeaderData, table, 0, 2, 0, "COUNTRY", "C", "Land", dtInteger, mn, mx, in, {}, 0, {});
    testsupport::TempFolder temp;
    const QString file = temp.File("dutch.xml");
    WriteText(file, Package("Reridure 2 Dutch",
                            R"(<Plot guid="0B000000-0000-4000-8000-000000000001"><header_data><standard_record RELEVE_NR="5" COUNTRY="NL" KM_HOK_X="155" KM_HOK_Y="463" COVERSCALE="01"/></header_data>
<species_data><species_record nr="1" cover="r" layer="6"/></species_data></Plot>)",
                            R"(<Coverscale_list><code>01</code><description>Braun-Blanquet</description><data_record code="r" percentage="1"/></Coverscale_list>
<COUNTRY_list><record code="NL" description="Netherlands"/></COUNTRY_list>
<Species_list><species nr="1" name="Fagus sylvatica" nativename="Beuk"/></Species_list>)",
                            "Voorbeeldflora"));
    const auto package = sx::Read(file, Db(), 1);
    ASSERT_TRUE(package.has_value());
    TStringGrid species, scales, lookups;
    QSet<int> manual;
    sx::FillSpeciesGrid(*package, species);
    // No original concepts are given here, so the match has to work from the taxon list alone.
    sx::MatchSpecies(Db(), nullptr, 1, species, manual);
    sx::FillCoverScaleGrid(Db(), *package, scales);
    sx::FillLookupTableGrid(Db(), *package, lookups);
    // Only the heading row is left, and an empty lookup grid counts as a complete mapping.
    EXPECT_EQ(lookups.RowCount(), 1);  // no row for COUNTRY
    EXPECT_EQ(sx::CheckMapping(scales, lookups), "");
    sx::TStoreOptions options;
    options.DatasetID = 1;
    const sx::TStoreResult r = sx::Store(Db(), *package, species, scales, lookups, options);
    ASSERT_TRUE(r.Committed);
    ASSERT_EQ(r.PlotObservationIDs.size(), 1u);
    EXPECT_EQ(Row("SELECT h.LookupDataID FROM PlotObservationHeaderData h JOIN Fields f "
                  "ON f.ID = h.FieldID WHERE f.FieldName = 'COUNTRY' AND h.PlotObservationID = ?",
                  {r.PlotObservationIDs[0]})[0],
              item);
    // The X coordinate is stored as a header value as well as in the location, already in metres:
    // 155 kilometres give 155000.
    EXPECT_EQ(Row("SELECT h.ValueFloat FROM PlotObservationHeaderData h WHERE h.FieldID = 7 "
                  "AND h.PlotObservationID = ?",
                  {r.PlotObservationIDs[0]})[0],
              155000.0);
    EXPECT_EQ(Row("SELECT l.EPSG, l.WKT FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                  "JOIN Locations l ON l.ID = p.LocationID WHERE po.ID = ?",
                  {r.PlotObservationIDs[0]}),
              QVariantList({28992, "POINT(155000.00 463000.00)"}));
}

}  // namespace

namespace {

// The package is large enough for progress to be reported in steps, so a stop can be requested
// while the store is half way. The full run afterwards shows that the stop left the database
// usable.
TEST_F(StandardXmlTest, StopRollsBackAndTenThousandRelevesAreStored)
{
    QString plots;
    // The running number is padded with zeros to twelve digits, the length of the last GUID group,
    // so each plot has a GUID of its own. RELEVE_NR is one higher, so the last plot, 9999, has
    // number 10000.
    for (int p = 0; p < 10000; ++p)
        plots += QString("<Plot guid=\"0D000000-0000-4000-8000-%1\"><header_data><standard_record "
                         "RELEVE_NR=\"%2\" COVERSCALE=\"01\"/></header_data><species_data>"
                         "<species_record nr=\"1\" cover=\"3\" layer=\"1\"/><species_record nr=\"2\" "
                         "cover=\"+\" layer=\"6\"/></species_data></Plot>\n")
                     .arg(p, 12, 10, QChar('0'))
                     .arg(p + 1);
    const auto package = sx::Read(Write(Package("Reridure 2", plots, SmallRest)), Db(), 1);
    ASSERT_TRUE(package.has_value());
    ASSERT_EQ(package->Plots.size(), 10000u);
    Prepare(*package);
    const qint64 before = Observations();

    TImportProgress stop;
    int seen = 0;
    // The two callbacks work together through one variable: progress records the percentage, and
    // the stop request turns true from 50 on. By then rows have been written, so the unchanged
    // count below proves a rollback.
    stop.OnProgress = [&](int percent) { seen = percent; };
    stop.StopRequested = [&] { return seen >= 50; };
    EXPECT_THROW(sx::Store(Db(), *package, Species, Scales, Lookups, Options, stop), TImportStopped);
    EXPECT_EQ(Observations(), before);

    const sx::TStoreResult r = sx::Store(Db(), *package, Species, Scales, Lookups, Options);
    ASSERT_TRUE(r.Committed);
    EXPECT_EQ(Observations(), before + 10000);
    // Two species records for each of 10000 plots. The GUID prefix keeps out the observations that
    // the fixture database already had.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations s JOIN PlotObservations po ON "
                    "po.ID = s.PlotObservationID WHERE po.GUID LIKE '0D000000%'"),
              20000);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID "
                    "WHERE f.FieldName = 'RELEVE_NR' AND h.ValueInteger = 10000"),
              1);
}

}  // namespace
