// The text side of the national vegetation package: one-pass template filling with escaping
// and line removal, the code normalisers, the value conversions of the records, OGR's GML
// adapted to the templates, the file name of a mapping, and the log and parameter lines.
#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <stdexcept>

#include "core/GeneralFunctions.h"
#include "export/CsvText.h"
#include "export/VudaPackageText.h"
#include "platform/gis/Geometry.h"
#include "support/LocaleScope.h"

using namespace vudapackage;

namespace {

// Pins down, with literal inputs and expected strings, what the vudapackage functions return to
// the code that writes a package. Templates go through a TTemplateValues object, which gathers
// values over several calls before Fill applies them to a text, so the order of those calls
// matters. The other functions are called directly on a code, a value, a geometry or a name. Tests
// with a table of cases mostly print the failing input, as one assertion serves all rows. No test
// leaves anything behind for another, so they can run in any order.
TEST(VudaTemplate, ValuesAreReplacedInOnePassAndEscaped)
{
    TTemplateValues v;
    // The first value holds the token of the second on purpose. If the values were filled in one
    // after another, the "[IDENTIFICATIE]" inside the name would turn into "Duinen-3" as well.
    v.Text("[PACKAGE_NAAM]", "Duinen [IDENTIFICATIE] <&> \"'")
        .Text("[IDENTIFICATIE]", "Duinen-3");
    EXPECT_EQ(v.Fill("<a>[PACKAGE_NAAM]</a><b>[IDENTIFICATIE]</b>"),
              "<a>Duinen [IDENTIFICATIE] &lt;&amp;&gt; &quot;&apos;</a><b>Duinen-3</b>");
}

TEST(VudaTemplate, MarkupIsInsertedAsItStandsAndUnknownTokensStay)
{
    TTemplateValues v;
    v.Markup("[GEOMETRIE]", "<gml:pos>1 2</gml:pos>").Text("[X]", "x");
    // Brackets that form no known token are plain text: the lone "[" at the start, the second "]"
    // after [X] and the unclosed "[X" at the end all stay.
    EXPECT_EQ(v.Fill("[ [GEOMETRIE][NIET] [X]] [X"), "[ <gml:pos>1 2</gml:pos>[NIET] x] [X");
    // Every occurrence is replaced; the first value given for a token counts.
    v.Text("[X]", "y");
    EXPECT_EQ(v.Fill("[X][X]"), "xx");
}

TEST(VudaTemplate, ARemovedLineGoesWholeUnlessItsTokenHasAValue)
{
    const QString templ = "  <a>[A]</a>\r\n  <b>[B]</b>\r\n  <c>[C]</c>\r\n";
    TTemplateValues v;
    // The removed line takes its indent and its "\r\n" along, so no blank line is left between the
    // first and the third.
    v.RemoveLine("[B]").Text("[A]", "1").Text("[C]", "3");
    EXPECT_EQ(v.Fill(templ), "  <a>1</a>\r\n  <c>3</c>\r\n");
    // A value beats the removal even when it is given after RemoveLine, so the same object can
    // give a different result on the next Fill.
    v.Text("[B]", "2");
    EXPECT_EQ(v.Fill(templ), "  <a>1</a>\r\n  <b>2</b>\r\n  <c>3</c>\r\n");
    // The last line, without a line end.
    TTemplateValues last;
    // Only the text after the last "\n" goes. That line end belongs to the line above and stays.
    last.RemoveLine("[C]");
    EXPECT_EQ(last.Fill("<a/>\n<c>[C]</c>"), "<a/>\n");
}

TEST(VudaTemplate, TheResourcesHoldTheirTokens)
{
    const QString header = GeneralFunctions::ResourceText("CVD_HEADER");
    // Fill leaves a token it does not know in the text without an error, so a token renamed in the
    // resource alone would end up in the written package. This list catches that.
    for (const char* token :
         {"[BEGIN_TIJD]", "[EIND_TIJD]", "[PACKAGE_NAAM]", "[VEGETATIE_PACKAGE_OMSCHRIJVING]",
          "[IDENTIFICATIE]", "[BRONHOUDER]", "[PACKAGE_INWINNER]", "[VEGETATIE_PROTOCOL]",
          "[GML_UID]", "[GEOMETRIE_VLAK]"})
        EXPECT_TRUE(header.contains(token)) << token;
    EXPECT_TRUE(header.contains("gml:id=\"id-1\""));
    EXPECT_TRUE(header.contains("\r\n"));
    // Trimming keeps blanks and line ends around the closing tag out of the comparison.
    EXPECT_EQ(GeneralFunctions::ResourceText("CVD_FOOTER").trimmed(),
              "</imna:VegetatieKarteringPackage>");
}

struct TextCase {
    const char* In;
    const char* Out;
};

class SyntaxonCodeTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(SyntaxonCodeTest, TheCodeGetsItsNormalForm)
{
    EXPECT_EQ(NormaliseSyntaxonCode(GetParam().In), GetParam().Out);
}
// Numbers are padded to two digits and letters go to upper case behind a small "r": "r9aa1"
// becomes "r09AA01". "NG" is exempt, but only in capitals. The first character is replaced by the
// "r", whatever it was: "ng" gives "rG", and "14bb2" loses its 1 and gives "r04BB02".
INSTANTIATE_TEST_SUITE_P(Codes, SyntaxonCodeTest,
                         ::testing::Values(TextCase{"r9aa1", "r09AA01"},
                                           TextCase{"r14bb2a", "r14BB02A"},
                                           TextCase{"r14rg12", "r14RG12"},
                                           TextCase{"r14bb2", "r14BB02"},
                                           TextCase{"NG", "NG"}, TextCase{" NG ", "NG"},
                                           TextCase{"", ""}, TextCase{"ng", "rG"},
                                           TextCase{"14bb2", "r04BB02"},
                                           TextCase{" r9aa1 ", "r09AA01"}));

TEST(VudaCodes, LocalCodesAndTheOtherTryOfANationalCode)
{
    // The flag switches the whole conversion, upper case as well as "-" to "_"; without it the
    // code comes back untouched.
    EXPECT_EQ(NormaliseLocalCode("w-12a", true), "W_12A");
    EXPECT_EQ(NormaliseLocalCode("w-12a", false), "w-12a");
    // Here too the first character gives way to "r", but the numbers are not padded: "r4BB2"
    // against the "r04BB02" of the normal form.
    EXPECT_EQ(AlternativeNationalCode("14bb2"), "r4BB2");
}

TEST(VudaCodes, TypeColumns)
{
    // Names of measures are refused in any case of letters. A digit directly after a letter also
    // rules a column out (W1, H2O), while one after an underscore does not (K_12). An empty name
    // passes.
    const struct {
        const char* Name;
        bool Type;
    } cases[] = {{"TOT", false},        {"omtrek", false},     {"OPPERVLAK", false},
                 {"SHAPE_LENGTH", false}, {"Shape_Area", false}, {"SHAPE_LENG", false},
                 {"A", true},           {"", true},            {"W1", false},
                 {"WATER", true},       {"K_12", true},        {"H2O", false}};
    for (const auto& c : cases) EXPECT_EQ(IsTypeColumn(c.Name), c.Type) << c.Name;
}

TEST(VudaCodes, CoverAndCountClassCodes)
{
    // These codes are case-sensitive and exactly one character long: "d" counts, "D" and "dd" do
    // not.
    for (const char* code : {"c", "d", "l", "h", "z"}) EXPECT_TRUE(IsSbbCoverCode(code));
    for (const char* code : {"D", "x", "", "dd"}) EXPECT_FALSE(IsSbbCoverCode(code)) << code;
    // A null Path marks a code that must give no path at all. "h" is one of these, although it is
    // a valid cover code.
    const struct {
        const char* Code;
        const char* Path;
    } cases[] = {{"0", "codes/abundance/count/floron/"}, {"a", "codes/abundance/count/floron/"},
                 {"G2", "codes/abundance/count/floron/"}, {"1", "codes/abundance/count/sbb/"},
                 {"5", "codes/abundance/count/sbb/"},     {"h", nullptr},
                 {"6", nullptr},                          {"", nullptr}};
    for (const auto& c : cases) {
        // With value_or a missing path shows up as "none" in a failed comparison, where reading
        // the empty optional directly would be undefined or throw.
        const auto path = CountClassPath(c.Code);
        if (c.Path)
            EXPECT_EQ(path.value_or("none"), c.Path) << c.Code;
        else
            EXPECT_FALSE(path.has_value()) << c.Code;
    }
}

TEST(VudaValues, CryptogamsAndLayerHeights)
{
    // Only the single letter n, small or capital, gives "false" here. The longer "nee" gives
    // "true" like "J", and an empty field gives no value.
    EXPECT_EQ(MossIdentified("n").value_or("none"), "false");
    EXPECT_EQ(MossIdentified("N").value_or("none"), "false");
    EXPECT_EQ(MossIdentified("J").value_or("none"), "true");
    EXPECT_EQ(MossIdentified("nee").value_or("none"), "true");
    EXPECT_FALSE(MossIdentified("").has_value());

    {
        // Dutch number formatting uses a decimal comma, whereas these texts must have a point
        // whatever the locale is.
        const testsupport::LocaleScope dutch{QLocale(QLocale::Dutch, QLocale::Netherlands)};
        // The herb height comes from the first number, divided by 100 and written with two
        // decimals: 35 gives "0.35". The tree height takes the first number as it is, so 12.7 is
        // ignored, and the shrub height takes the second, 2.3.
        EXPECT_EQ(LayerHeightText("HERB_HIGH", 35, 0), "0.35");
        EXPECT_EQ(LayerHeightText("herb_high", 120, 0), "1.20");
        EXPECT_EQ(LayerHeightText("TREE_HIGH", 12, 12.7), "12");
        EXPECT_EQ(LayerHeightText("SHRUB_HIGH", 2, 2.3), "2.3");
    }

    EXPECT_EQ(LayerCoverPath("COV_TOTAL"), "vegetatielagen/totaal");
    EXPECT_EQ(LayerCoverPath("cov_litter"), "vegetatielagen/strooisellaag");
    EXPECT_EQ(LayerCoverPath("COV_X"), "");
    EXPECT_EQ(LayerHeightPath("HERB_HIGH"), "vegetatiehoogten/kruidlaag_gemiddeld");
    EXPECT_EQ(LayerHeightPath("SHRUB_HIGH"), "vegetatiehoogten/struiklaag");
    // East is "O", as the Dutch compass letters have it.
    EXPECT_EQ(GeneralFunctions::DegreesToCompass("90"), "O");
}

TEST(VudaGml, AreasBecomePatchesOnePerPolygon)
{
    const auto square = gis::Geometry::FromWkt("POLYGON((0 0,0 10,10 10,10 0,0 0))");
    // The patch replaces the gml:Polygon tag instead of wrapping it, and the positions keep the
    // order of the ring, closing point included.
    const QString one = AreaPatchesGml(square);
    EXPECT_TRUE(one.startsWith("<gml:PolygonPatch>")) << one.toStdString();
    EXPECT_TRUE(one.endsWith("</gml:PolygonPatch>"));
    EXPECT_FALSE(one.contains("<gml:Polygon>"));
    EXPECT_TRUE(one.contains("<gml:posList>0 0 0 10 10 10 10 0 0 0</gml:posList>"))
        << one.toStdString();
    EXPECT_FALSE(IsMultiPolygon(square));

    const auto two = gis::Geometry::FromWkt(
        "MULTIPOLYGON(((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))");
    EXPECT_TRUE(IsMultiPolygon(two));
    // Each part gets its own patch and the collection element around them disappears. An empty
    // geometry has no patch to give and throws.
    const QString patches = AreaPatchesGml(two);
    EXPECT_EQ(patches.count("<gml:PolygonPatch>"), 2);
    EXPECT_FALSE(patches.contains("MultiSurface"));
    EXPECT_THROW(AreaPatchesGml(gis::Geometry()), gis::Error);
}

TEST(VudaGml, LinesLoseTheirOwnTagsAndPointsGetTheirs)
{
    const QString line = LineGml(gis::Geometry::FromWkt("LINESTRING(1 2,3 4)"));
    EXPECT_EQ(line, "<gml:posList>1 2 3 4</gml:posList>");

    // The lambda limits the Dutch locale to this one call. Coordinates get at most two decimals
    // and no padding: 155000.123 becomes 155000.12, while 463000.5 stays.
    const QString point = [] {
        const testsupport::LocaleScope dutch{QLocale(QLocale::Dutch, QLocale::Netherlands)};
        return PointGml(155000.123, 463000.5);
    }();
    const QRegularExpression start(
        "^<gml:Point gml:id=\"id-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\" "
        "srsName=\"Netherlands-RDNew-2008\" srsDimension=\"2\"><gml:pos>155000.12 "
        "463000.5</gml:pos></gml:Point>$");
    EXPECT_TRUE(start.match(point).hasMatch()) << point.toStdString();
    // The slice lies wholly inside the gml:id, so equal coordinates must still give different ids.
    EXPECT_NE(PointGml(1, 2).mid(20, 36), PointGml(1, 2).mid(20, 36));
}

TEST(VudaFiles, TheMappingNameCannotLeaveTheFolder)
{
    // Slashes, backslashes and pairs of dots are dropped, as are outer blanks. Dots that are not
    // adjacent stay (". ."), an odd one is left over ("...x" gives ".x"), and a name of dots alone
    // can come out empty.
    const struct {
        const char* Name;
        const char* File;
    } cases[] = {{"Duinen", "Duinen"},          {"../../etc/passwd", "etcpasswd"},
                 {"a\\b/c", "abc"},             {"....", ""},
                 {". ./x", ". .x"},              {" Kust 2024 ", "Kust 2024"},
                 {"...x", ".x"}};
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.Name), c.File) << c.Name;
}

TEST(VudaFiles, LogLinesDoubleTheirQuotes)
{
    // Only double quotes are doubled; single ones stay. Empty fields keep their quotes.
    EXPECT_EQ(LogCsvLine("Fout", "Onbekende Tansleycode 'x' \"y\""),
              "\"Fout\",\"Onbekende Tansleycode 'x' \"\"y\"\"\"");
    EXPECT_EQ(LogCsvLine("", ""), "\"\",\"\"");
}

TEST(VudaFiles, ParameterLinesReadBack)
{
    // The values hold what could break a line apart: a comma, quotes, a line end inside a field
    // and an empty last field.
    const QList<QStringList> rows{{"Parameter", "Waarde"},
                                  {"Uitvoerfolder", "/tmp/a,b"},
                                  {"Omschrijvingkartering", "Zei \"ja\"\nen ging"},
                                  {"Bijlagen", ""}};
    QString text;
    // Every row ends in "\r\n", the last one too, and that must not add an empty row when read
    // back.
    for (const QStringList& row : rows) text += exporttext::CsvLine(row) + "\r\n";
    EXPECT_EQ(ParseCsv(text), rows);
    // A damaged file: an open quote runs to the end.
    EXPECT_EQ(ParseCsv("a,\"b\r\nc"), (QList<QStringList>{{"a", "b\r\nc"}}));
    // A hostile one: more lines than a parameter file has.
    EXPECT_THROW(ParseCsv(QString("x\n").repeated(2000)), std::runtime_error);
}

}  // namespace
