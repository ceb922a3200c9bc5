// The standard XML plot package written from the fixture selection: its exact lines, the two
// encodings, escaping, the header rules, lists and failures; read back with an independent
// parser.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <vector>

#include "ExportCase.h"
#include "XmlReadBack.h"
#include "core/GeneralFunctions.h"
#include "export/StandardXml.h"

namespace {

using xmlreadback::ReadPackage;

// One fixture body serves both program variants: the flag picks the base case and, in Options(),
// the taxonomy name. Names inherited from the dependent base need this-> or a qualified call here,
// while the tests below use them directly through the two aliases.
template <bool Dutch>
class StandardXmlCase : public testsupport::ExportCaseOf<Dutch> {
protected:
    // The base is set up first. The user name is then pinned, because the package writes it into
    // its root element and the name of the machine's user would make the compared lines differ
    // from one computer to the next.
    void SetUp() override
    {
        testsupport::ExportCaseOf<Dutch>::SetUp();
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("Tester"));
    }
    // Undoes SetUp in reverse order. The override belongs to no object, so without this reset it
    // would outlast the fixture and reach tests that run later in the same process.
    void TearDown() override
    {
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
        testsupport::ExportCaseOf<Dutch>::TearDown();
    }

    // Every call gives the same path in the temporary directory, whatever the encoding. Tests rely
    // on this: they write with one set of options and find the file again through
    // Options().FileName, and a second export replaces the first.
    standardxml::TOptions Options(bool utf8 = true, const QString& charset = {})
    {
        standardxml::TOptions options;
        options.FileName = this->Temp.File(QStringLiteral("package.xml"));
        options.Utf8 = utf8;
        options.CharacterSet = charset;
        options.FileVersion = QStringLiteral("3.0.0.0");
        options.TaxonListID = 1;
        options.Taxonomy = Dutch ? QStringLiteral("voorbeeldflora") : QStringLiteral("sample flora");
        // A fixed day keeps CreationDate reproducible; it comes out as "16/12/2026".
        options.Today = QDate(2026, 12, 16);
        return options;
    }

    // A package in UTF-8 and one in ISO-8859-1, the two encodings that readers meet.
    std::vector<standardxml::TOptions> BothEncodings()
    {
        // Both entries name the same file, so a loop over them has to read back each package
        // before it writes the next.
        return {Options(), Options(false, QStringLiteral("ISO-8859-1"))};
    }

    // Exports and returns the raw bytes, so that callers can check the encoding itself. An
    // exception from WritePackage passes straight through, which is why the tests of refusals call
    // WritePackage directly inside a try block.
    QByteArray Write(const standardxml::TOptions& options)
    {
        standardxml::WritePackage(this->Db(), options);
        QFile file(options.FileName);
        // Not an ASSERT: those return without a value and so do not compile in a function that
        // returns one.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The lines of the file, line ends removed (every line must end in CR LF).
    static QStringList Lines(const QByteArray& bytes)
    {
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // Decoding as UTF-8 is exact for the UTF-8 variant. In an ISO-8859-1 file letters outside
        // ASCII are lost here, so tests that pass one in compare lines of plain ASCII.
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        // The final CR LF leaves an empty string after it; dropping it makes last() the closing
        // tag of the package.
        lines.removeLast();
        // Splitting on CR LF leaves a lone LF inside its line, where this check finds it.
        for (const QString& line : lines) EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        return lines;
    }

    // Gives the first match, so the search text must be specific enough to skip similar lines
    // earlier in the file. Without a match the result is an empty string, which makes the caller's
    // comparison fail with a readable message.
    static QString LineWith(const QStringList& lines, const QString& part)
    {
        for (const QString& line : lines)
            if (line.contains(part)) return line;
        return {};
    }
};

using StandardXmlTest = StandardXmlCase<false>;
using StandardXmlDutchTest = StandardXmlCase<true>;

TEST_F(StandardXmlTest, Utf8PackageOfTheSelectionLineByLine)
{
    const QStringList lines = Lines(Write(Options()));
    // The lines below are taken by index, which is undefined past the end of the list; a short
    // file must stop the test here.
    ASSERT_GT(lines.size(), 40);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // "Tester" from SetUp is written in lower case, and the file version is followed by the
    // program variant; the Dutch case has "(Dutch version)" in this place.
    EXPECT_EQ(lines[1],
              "<Plot_package UserName=\"tester\" EmailAddress=\"\" ReridureVersion=\"3.0.0.0 "
              "(International version)\" Dictionary=\"default\" SpeciesList=\"sample flora\" "
              "Description=\"\" ShareWithMembersOnly=\"no\" CreationDate=\"16/12/2026\">");
    EXPECT_EQ(lines[2], "\t<Plots>");
    // One whole Plot element: 3 lines up to the standard record, 2 user-defined records, 2 lines
    // that change from header to species, 3 species of 4 lines each and 2 closing tags, 21 in all.
    const QStringList firstPlot = lines.mid(3, 21);
    // The same day has two forms: create_date is "12/06/2019", the date in the standard record
    // "20190612". The len of _orig_name is the length of that very name, 15 for "Fagus sylvatica"
    // and 20 for "Polytrichum formosum", while other fields carry their defined width.
    EXPECT_EQ(firstPlot,
              QStringList({
                  "\t\t<Plot database=\"beech forests\" releve_nr=\"1\" "
                  "guid=\"{0b5e0000-0000-4000-8000-000000000001}\" modify_user=\"sample\" "
                  "modify_date=\"\" synoptic=\"0\" nrofplotobservations=\"0\" accessregime=\"1\" "
                  "plot_guid=\"{0b5e0000-0000-4000-8000-000000000001}\" create_date=\"12/06/2019\" quality=\"\">",
                  "\t\t\t<header_data>",
                  "\t\t\t\t<standard_record releve_nr=\"1\" longitude=\"5.8712\" "
                  "latitude=\"52.0431\" country=\"NL\" coverscale=\"01\" date=\"20190612\" "
                  "surf_area=\"100\" cov_total=\"95\" remarks=\"Old beech stand\" />",
                  "\t\t\t\t<udf_record ispredefined=\"false\" name=\"wkt\" type=\"C\" len=\"255\" "
                  "dec=\"0\" value=\"POINT(5.87120000 52.04310000)\"/>",
                  "\t\t\t\t<udf_record ispredefined=\"false\" name=\"precision\" type=\"N\" "
                  "len=\"6\" dec=\"0\" value=\"10\"/>",
                  "\t\t\t</header_data>",
                  "\t\t\t<species_data>",
                  "\t\t\t\t<species>",
                  "\t\t\t\t\t<standard_record nr=\"1\" cover=\"4\" layer=\"1\"/>",
                  "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"_orig_name\" type=\"C\" "
                  "len=\"15\" dec=\"0\" value=\"Fagus sylvatica\"/>",
                  "\t\t\t\t</species>",
                  "\t\t\t\t<species>",
                  "\t\t\t\t\t<standard_record nr=\"2\" cover=\"1\" layer=\"6\"/>",
                  "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"_orig_name\" type=\"C\" "
                  "len=\"16\" dec=\"0\" value=\"Anemone nemorosa\"/>",
                  "\t\t\t\t</species>",
                  "\t\t\t\t<species>",
                  "\t\t\t\t\t<standard_record nr=\"6\" cover=\"+\" layer=\"9\"/>",
                  "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"_orig_name\" type=\"C\" "
                  "len=\"20\" dec=\"0\" value=\"Polytrichum formosum\"/>",
                  "\t\t\t\t</species>",
                  "\t\t\t</species_data>",
                  "\t\t</Plot>",
              }));
    // Searched for rather than counted, as its position depends on how many lines the plots take.
    // A missing line gives -1 and stops the test.
    const int lookup = static_cast<int>(lines.indexOf("\t<Lookup_tables>"));
    ASSERT_GT(lookup, 0);
    // Cover scales come before the lists of the lookup fields. Percentages are written without
    // padding: "15" beside "37.5".
    EXPECT_EQ(lines.mid(lookup, 16),
              QStringList({"\t<Lookup_tables>", "\t\t<Coverscale_list>",
                           "\t\t\t<coverscale_record>", "\t\t\t\t<code>01</code>",
                           "\t\t\t\t<description>Braun-Blanquet (old)</description>",
                           "\t\t\t\t<data_record code=\"r\" percentage=\"0.1\"/>",
                           "\t\t\t\t<data_record code=\"+\" percentage=\"0.5\"/>",
                           "\t\t\t\t<data_record code=\"1\" percentage=\"2.5\"/>",
                           "\t\t\t\t<data_record code=\"2\" percentage=\"15\"/>",
                           "\t\t\t\t<data_record code=\"3\" percentage=\"37.5\"/>",
                           "\t\t\t\t<data_record code=\"4\" percentage=\"62.5\"/>",
                           "\t\t\t\t<data_record code=\"5\" percentage=\"87.5\"/>",
                           "\t\t\t</coverscale_record>", "\t\t</Coverscale_list>",
                           "\t\t<Country_list>",
                           "\t\t\t<country_record code=\"NL\" description=\"Netherlands\"/>"}));
    // Taxon 3 does not occur in the first plot, so this also shows that the species list is
    // gathered over the whole selection. A name that is no synonym refers to itself: valid_nr
    // equals nr.
    EXPECT_EQ(LineWith(lines, "<species_record nr=\"3\""),
              "\t\t\t<species_record nr=\"3\" code=\"\" name=\"Deschampsia flexuosa\" "
              "author=\"(L.) Trin.\" valid_nr=\"3\" valid_name=\"\" valid_author=\"\" "
              "synonym=\"no\" nativename=\"\"/>");
    // One line stands between the end of the species list and the template. Were the list missing,
    // indexOf would give -1 and the index 1, a line that exists and differs, so the test fails
    // without leaving the list.
    EXPECT_EQ(lines[lines.indexOf("\t\t</Species_list>") + 2], "\t<Template>");
    EXPECT_EQ(lines.last(), "</Plot_package>");

    // The comparisons above fix the text; the parser now shows that the file as a whole is well
    // formed and gives the element counts over all plots.
    const xmlreadback::TDocument doc = xmlreadback::Read(Options().FileName);
    ASSERT_EQ(doc.Error, "");
    EXPECT_EQ(doc.Named("Plot").size(), 4);
    EXPECT_EQ(doc.Named("species_record").size(), 6);
    EXPECT_EQ(doc.Named("record").first().AttributeText(),
              "file_nr=\"1\" file_name=\"ksflora\" file_desc=\"FLORA\" fieldindex=\"0\" "
              "file_edit=\"false\" array_pos=\"0\" progpath=\"false\" print_it=\"false\"");
}

// Texts with markup characters and letters outside ASCII come back unchanged in both
// encodings; a character the chosen set lacks travels as a character reference.
TEST_F(StandardXmlTest, EveryTextSurvivesBothEncodings)
{
    // Holds the five characters XML treats as markup, in an attribute value where both kinds of
    // quote matter. Č and ž exist in ISO-8859-2 and Windows-1250 but not in ISO-8859-1, so the
    // cases below take both the direct path and the one through references.
    const QString remark = QStringLiteral("Tom & Jerry <\"quoted\"> 'x' Čížek");
    // The text is bound as a parameter because it contains quotes. Field 36 is the one exported as
    // remarks, and "Deleted ISNULL" keeps the change to rows not marked as deleted.
    Exec("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE PlotObservationID = 1 AND "
         "FieldID = 36 AND Deleted ISNULL",
         {remark});
    Exec("UPDATE PlotObservations SET ChangedBy = 'A&B <c>' WHERE ID = 1");
    Exec("UPDATE Datasets SET Name = 'Beech & <oak> \"forests\"' WHERE ID = 1");
    Exec("UPDATE Taxa SET ScientificName = 'Fagus & <sylvatica>', VernacularName = 'Buk lesní' "
         "WHERE ID = 1");
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (40, 1, 0, 'SOIL_NOTE', 'C', 50, 0, 'Soil & \"rock\"')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, 40, 'pH < 5 & wet')");
    const struct {
        bool Utf8;
        const char* Charset;
    } cases[] = {{true, ""}, {false, "ISO-8859-2"}, {false, "ISO-8859-1"}, {false, "Windows-1250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Charset);
        const auto options = Options(c.Utf8, QString::fromLatin1(c.Charset));
        Write(options);
        const xmlreadback::TPackage package = ReadPackage(options.FileName);
        ASSERT_EQ(package.Error, "");
        ASSERT_EQ(package.Plots.size(), 4);
        const xmlreadback::TPlot& plot = package.Plots.first();
        // The dataset name is lower-cased on export, hence "beech" for the stored "Beech"; the
        // markup characters are untouched by that.
        EXPECT_EQ(plot.Database, "beech & <oak> \"forests\"");
        // The reader hands out field names in upper case, although the file has them in lower
        // case.
        EXPECT_EQ(plot.Standard.value("REMARKS"), remark);
        EXPECT_EQ(package.Taxa.value("1"), "Fagus & <sylvatica>");
        if (c.Utf8) {
            EXPECT_EQ(plot.Udf.value("SOIL_NOTE"), "pH < 5 & wet");
        }
        const xmlreadback::TDocument doc = xmlreadback::Read(options.FileName);
        // The encoding is taken from the file's own XML declaration, so the declared name must be
        // the character set that was asked for.
        EXPECT_EQ(doc.Encoding, c.Utf8 ? QString("UTF-8") : QString::fromLatin1(c.Charset));
        EXPECT_EQ(doc.Named("Plot").first().Attr("modify_user"), "A&B <c>");
        EXPECT_EQ(doc.Named("species_record").first().Attr("nativename"), "Buk lesní");
    }
    // The description of a user-defined field is written (escaped) in the UTF-8 variant only.
    Write(Options());
    // Index 2 is the new field of the first plot: the geometry and the precision are written
    // before it.
    EXPECT_EQ(xmlreadback::Read(Options().FileName).Named("udf_record").at(2).Attr("desc"),
              "Soil & \"rock\"");
}

// Line breaks and tabs travel as character references, which a reader returns as they are;
// the UTF-8 variant defines each user-defined field with its data type and lookup table, and a
// record of an unmatched taxon goes under its original name with a number of its own.
TEST_F(StandardXmlTest, LineBreaksFieldDefinitionsAndUnmatchedRecords)
{
    // An XML reader turns a raw tab or line break in an attribute value into a space, and CR LF
    // into a single break before that. Only references bring this text back exactly.
    const QString remark = QStringLiteral("Old beech stand\r\nsecond line\tend");
    Exec("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE PlotObservationID = 1 AND "
         "FieldID = 36 AND Deleted ISNULL",
         {remark});
    Exec("INSERT INTO LookupTables (ID, FileName, Description) VALUES (40, 'soiltypes', "
         "'Soil types')");
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) VALUES (4001, 40, 'S', "
         "'Sand')");
    // The second value is the field domain: 1 for fields of the plot header, filled through
    // PlotObservationHeaderData, and 2 for fields of a species record, filled through
    // SpeciesObservationData. HEIGHT therefore appears below a species.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, LookupTableID, FieldName, FieldType, "
         "Width, Decimals, Description) VALUES (70, 1, 3, NULL, 'F_SURVEY', 'D', 8, 0, 'Survey "
         "date'), (71, 1, 1, 40, 'F_SOIL', 'N', 4, 0, 'Soil type'), "
         "(72, 2, 2, NULL, 'HEIGHT', 'N', 5, 1, 'Height')");
    // A date is stored as a Julian day number in ValueFloat, here 2459377.5, and must come out as
    // "20210612". The soil field has no value of its own, just a reference to lookup row 4001.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
         "ValueFloat) VALUES (1, 70, NULL, julianday('2021-06-12')), (1, 71, 4001, NULL)");
    // Taxon -1 marks the record as unmatched. It borrows the cover code of the plot's first
    // species record, which is why cover "4" is found below, but has layer 6 of its own.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID, OriginalTaxonConcept) SELECT 1, -1, 6, CovercodeID, 'Planta & ignota' "
         "FROM SpeciesObservations WHERE PlotObservationID = 1 ORDER BY ID LIMIT 1");
    // MAX(ID) means the record inserted just before, so no other species observation may be added
    // between the two statements.
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueFloat) "
         "SELECT MAX(ID), 72, 0.5 FROM SpeciesObservations");
    // Place markers in a text stay as they are.
    Exec("UPDATE PlotObservations SET ChangedBy = 'Ann %1 50%2' WHERE ID = 1");
    // CR, LF and tab by their decimal codes 13, 10 and 9.
    const QString refs = QStringLiteral("remarks=\"Old beech stand&#13;&#10;second line&#9;end\"");
    for (const standardxml::TOptions& options : BothEncodings()) {
        SCOPED_TRACE(options.Utf8);
        const QStringList lines = Lines(Write(options));
        EXPECT_TRUE(LineWith(lines, "<standard_record releve_nr=\"1\"").contains(refs));
        const xmlreadback::TPackage package = ReadPackage(options.FileName);
        ASSERT_EQ(package.Error, "");
        EXPECT_EQ(package.Plots.first().Standard.value("REMARKS"), remark);
        EXPECT_EQ(package.Taxa.value("-1"), "Planta & ignota");
        const xmlreadback::TElement plot = xmlreadback::Read(options.FileName).Named("Plot").first();
        // If the element were filled with chained QString::arg calls, "%1" inside the user name
        // would catch a later value. The number next to it is checked as well, since a shifted
        // value would show there.
        EXPECT_EQ(plot.Attr("modify_user"), "Ann %1 50%2");
        EXPECT_EQ(plot.Attr("releve_nr"), "1");
        // The search text includes "cover" so as to hit the record within the plot; the species
        // list has a line with the same number but with "code" after it.
        EXPECT_EQ(LineWith(lines, "nr=\"-1\" cover"),
                  "\t\t\t\t\t<standard_record nr=\"-1\" cover=\"4\" layer=\"6\"/>");
        // The original name takes the place of a taxon name, escaped, and valid_nr points to the
        // record's own number -1.
        EXPECT_EQ(LineWith(lines, "<species_record nr=\"-1\""),
                  "\t\t\t<species_record nr=\"-1\" code=\"\" name=\"Planta &amp; ignota\" "
                  "author=\"\" valid_nr=\"-1\" valid_name=\"\" valid_author=\"\" synonym=\"no\" "
                  "nativename=\"\"/>");
        if (options.Utf8) {
            EXPECT_EQ(LineWith(lines, "name=\"f_survey\""),
                      "\t\t\t\t<udf_record ispredefined=\"false\" name=\"f_survey\" desc=\"Survey "
                      "date\" type=\"D\" len=\"8\" dec=\"0\" value=\"20210612\" datatype=\"date\"/>");
            // A lookup value is written as its code "S", while type and datatype still describe
            // the numeric field. The lookuptable attribute holds the table's description, "Soil
            // types", not its file name "soiltypes".
            EXPECT_EQ(LineWith(lines, "name=\"f_soil\""),
                      "\t\t\t\t<udf_record ispredefined=\"false\" name=\"f_soil\" desc=\"Soil "
                      "type\" type=\"N\" len=\"4\" dec=\"0\" value=\"S\" datatype=\"integer\" "
                      "lookuptable=\"Soil types\"/>");
            // Attribute order differs by place: desc follows name in a header record, but follows
            // value in a species record. Comparing whole lines keeps both orders as they are.
            EXPECT_EQ(LineWith(lines, "name=\"height\""),
                      "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"height\" type=\"N\" "
                      "len=\"5\" dec=\"1\" value=\"0.5\" desc=\"Height\" datatype=\"real\"/>");
        } else {
            // The ANSI variant has the short form without desc, datatype and lookuptable; the
            // values are the same as in UTF-8.
            EXPECT_EQ(LineWith(lines, "name=\"f_survey\""),
                      "\t\t\t\t<udf_record ispredefined=\"false\" name=\"f_survey\" type=\"D\" "
                      "len=\"8\" dec=\"0\" value=\"20210612\"/>");
            EXPECT_EQ(LineWith(lines, "name=\"height\""),
                      "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"height\" type=\"N\" "
                      "len=\"5\" dec=\"1\" value=\"0.5\"/>");
        }
    }
}

// Characters XML 1.0 does not allow, raw or as references (control characters pasted from a
// spreadsheet, U+FFFE/U+FFFF), are left out, so that the package stays readable; tabs, line
// breaks and letters beyond the BMP stay.
TEST_F(StandardXmlTest, CharactersXmlDoesNotAllowAreLeftOut)
{
    // Each pair is the stored text and what a reader must get back. A forbidden character leaves
    // no space or mark behind: "Old", U+000B, "beech" becomes "Oldbeech". The last case has a
    // character beyond the BMP next to U+FFFE and U+FFFF; its two surrogates must stay together
    // while its neighbours go.
    const struct {
        const char16_t* Stored;
        const char16_t* Read;
    } cases[] = {
        {u"Old\u000Bbeech\u001F stand", u"Oldbeech stand"},
        {u"\u0001pH\u0008 < 5\u000C\u000E", u"pH < 5"},
        {u"a\tb\u000B\r\nc", u"a\tb\r\nc"},
        {u"moss \U0001F33F\uFFFE\uFFFF end", u"moss \U0001F33F end"},
    };
    for (const auto& c : cases) {
        // Reads up to the terminating null, so a case in this table cannot itself contain U+0000.
        const QString stored = QString::fromUtf16(c.Stored);
        SCOPED_TRACE(stored.toStdString());
        Exec("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE PlotObservationID = 1 "
             "AND FieldID = 36 AND Deleted ISNULL",
             {stored});
        // The two encodings test different paths: UTF-8 can hold U+1F33F directly, while
        // ISO-8859-1 needs a reference to the whole character, as XML does not allow references to
        // single surrogates.
        for (const standardxml::TOptions& options : BothEncodings()) {
            SCOPED_TRACE(options.Utf8);
            Write(options);
            const xmlreadback::TPackage package = ReadPackage(options.FileName);
            // A single forbidden character would make the parser give up on the entire package,
            // not just on this remark.
            ASSERT_EQ(package.Error, "");
            EXPECT_EQ(package.Plots.first().Standard.value("REMARKS"), QString::fromUtf16(c.Read));
        }
    }
}

TEST_F(StandardXmlTest, AnsiVariantIsEncodedInItsDeclaredCharacterSet)
{
    Exec("UPDATE PlotObservationHeaderData SET ValueString = 'Łąka é' WHERE "
         "PlotObservationID = 1 AND FieldID = 36 AND Deleted ISNULL");
    const QByteArray latin2 = Write(Options(false, "ISO-8859-2"));
    EXPECT_TRUE(latin2.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n"));
    // In ISO-8859-2 Ł is byte A3, ą is B1 and é is E9. The raw bytes are compared because a
    // decoded string would not show how the letters were stored.
    EXPECT_TRUE(latin2.contains("remarks=\"\xA3\xB1ka \xE9\""));
    // The built-in descriptions of the template pass through the same encoding as the texts from
    // the database.
    EXPECT_TRUE(latin2.contains("field_desc=\"Relev\xE9 number\""));
    const QByteArray latin1 = Write(Options(false, "ISO-8859-1"));
    // ISO-8859-1 has é but neither Ł (U+0141, decimal 321) nor ą (U+0105, decimal 261), so one
    // value mixes references and a direct byte.
    EXPECT_TRUE(latin1.contains("remarks=\"&#321;&#261;ka \xE9\""));
    // The ANSI Plot element and short user-defined records; no geometry.
    const QStringList lines = QString::fromLatin1(latin1).split("\r\n");
    // The attributes differ from the UTF-8 element: plot_guid, synoptic and quality are absent,
    // ndff_qual is added, and create_date is "01/01/1900" where UTF-8 has the plot's "12/06/2019".
    EXPECT_EQ(lines[3],
              "\t\t<Plot database=\"beech forests\" releve_nr=\"1\" "
              "guid=\"{0b5e0000-0000-4000-8000-000000000001}\" create_user=\"\" "
              "create_date=\"01/01/1900\" modify_user=\"sample\" modify_date=\"\" ndff_qual=\"0\">");
    // Directly after the standard record at index 5, in the place where the UTF-8 variant has the
    // wkt record.
    EXPECT_EQ(lines[6],
              "\t\t\t\t<udf_record ispredefined=\"false\" name=\"precision\" type=\"N\" len=\"6\" "
              "dec=\"0\" value=\"10\"/>");
    EXPECT_EQ(lines[7], "\t\t\t</header_data>");
}

TEST_F(StandardXmlTest, AnsiOptionsLeaveOutRemarksAndUserDefinedFields)
{
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (40, 1, 0, 'SOIL', 'C', 50, 0, 'Soil')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, 40, 'sand')");
    auto options = Options(false, "Windows-1252");
    options.ExcludeRemarks = true;
    options.OnlyStandardFields = true;
    Write(options);
    const xmlreadback::TPackage package = ReadPackage(options.FileName);
    ASSERT_EQ(package.Error, "");
    const xmlreadback::TPlot& plot = package.Plots.first();
    EXPECT_FALSE(plot.Standard.contains("REMARKS"));
    // Empty means that precision is gone too, not just the field added here: it is written as a
    // user-defined record although the fixture supplies it.
    EXPECT_TRUE(plot.Udf.isEmpty());
    // The two options leave the other standard values alone.
    EXPECT_EQ(plot.Standard.value("COV_TOTAL"), "95");

    // The same data exported with both options off proves that the values were there and that the
    // options removed them.
    options.ExcludeRemarks = options.OnlyStandardFields = false;
    Write(options);
    const xmlreadback::TPackage all = ReadPackage(options.FileName);
    EXPECT_EQ(all.Plots.first().Standard.value("REMARKS"), "Old beech stand");
    EXPECT_EQ(all.Plots.first().Udf.value("SOIL"), "sand");
    EXPECT_EQ(all.Plots.first().Udf.value("PRECISION"), "10");
}

TEST_F(StandardXmlTest, RepeatedReleveNumbersStopTheAnsiVariantOnly)
{
    const QString target = Options().FileName;
    {
        // An earlier package stands at the target path. The inner block closes the file before the
        // exports start, so that its content is on disk and no open handle is in their way.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier file");
    }
    // The statements build on each other in one database. First plots 2 and 3 share number 5; then
    // both lose their number, and two missing numbers count as repeated too. The UTF-8 part after
    // the loop runs on this last state.
    const struct {
        const char* Sql;
    } cases[] = {
        {"UPDATE PlotObservationHeaderData SET ValueInteger = 5 WHERE FieldID = 1 AND "
         "PlotObservationID IN (2, 3)"},
        {"DELETE FROM PlotObservationHeaderData WHERE FieldID = 1 AND PlotObservationID IN (2, 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        Exec(c.Sql);
        try {
            standardxml::WritePackage(Db(), Options(false, "ISO-8859-1"));
            // Reached when no exception came; ADD_FAILURE records that and lets the remaining
            // checks run.
            ADD_FAILURE() << "the ANSI export went on";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "Relevé numbers are not unique.");
        }
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // A refused export must not have touched the earlier package, so the target may not be
        // opened for writing before the numbers are checked or the new content is complete.
        EXPECT_EQ(old.readAll(), "earlier file");
        // Nor may it leave a partly written or temporary file beside the target.
        EXPECT_EQ(QFileInfo(target).dir().entryList(QDir::Files), QStringList({"package.xml"}));
    }
    // UTF-8 writes both plot observations without a number; their records carry none.
    Write(Options());
    const xmlreadback::TPackage package = ReadPackage(target);
    ASSERT_EQ(package.Plots.size(), 4);
    // The Plot element needs some number and gets -1, while the standard record leaves the
    // attribute out; value() gives an empty string for a missing key. The other header values of
    // such a plot are still written.
    EXPECT_EQ(package.Plots[1].ReleveNr, "-1");
    EXPECT_EQ(package.Plots[1].Standard.value("RELEVE_NR"), "");
    EXPECT_EQ(package.Plots[1].Standard.value("COV_TOTAL"), "85");
    EXPECT_EQ(package.Plots[3].ReleveNr, "4");
}

// The rules concern different fields and plots, so their rows are prepared together and checked in
// one export.
TEST_F(StandardXmlTest, HeaderValueRules)
{
    // A lookup value without a code: the checksum of its descriptions, also in its list.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1, Description2) "
         "VALUES (900, 4, '', 'ab', 'c')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (1, 8, 900)");
    // Longitude of a plot without a location box: the centre of an empty box.
    Exec("UPDATE Plots SET LocationID = NULL WHERE ID = 2");
    // A stored longitude of 5.879 is present on purpose: the 0 found below shows that the export
    // does not fall back on it.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
         "VALUES (2, 37, 5.879)");
    // A user-defined field whose name stands in a value of the standard record is written.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (41, 1, 0, 'BEECH', 'C', 10, 0, 'Beech')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, 41, 'yes')");
    // The same name twice in the standard record would break it: the first one stays.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
         "VALUES (1, 16, 50)");
    Write(Options());
    const xmlreadback::TPackage package = ReadPackage(Options().FileName);
    ASSERT_EQ(package.Error, "");
    // The record and its lookup list must give the same substitute code, or a reader could not
    // find the entry that belongs to the value.
    EXPECT_EQ(package.Plots[0].Standard.value("AUTHOR"), "300");
    EXPECT_EQ(package.LookupLists.value("AUTHOR"), QStringList({"300"}));
    EXPECT_EQ(package.LookupLists.value("COUNTRY"), QStringList({"NL"}));
    // Cover scales have a list of their own and must not appear a second time among the lists of
    // the lookup fields.
    EXPECT_FALSE(package.LookupLists.contains("COVERSCALE"));
    // The remarks read "Old beech stand". Whether a field is already in the standard record has to
    // be decided by attribute names; a search through its text would find "beech" and drop this
    // field.
    EXPECT_EQ(package.Plots[0].Udf.value("BEECH"), "yes");
    // The second cover value, 50, is dropped: an attribute that occurs twice makes the document
    // unreadable for any XML parser.
    EXPECT_EQ(package.Plots[0].Standard.value("COV_TOTAL"), "95");
    EXPECT_EQ(package.Plots[1].Udf.value("LONGITUDE"), "0");
    EXPECT_FALSE(package.Plots[1].Standard.contains("LONGITUDE"));
    EXPECT_FALSE(package.Plots[1].Udf.contains("WKT"));
}

TEST_F(StandardXmlTest, CoverScalesSpeciesValuesAndTheirOrder)
{
    // A species record in the percentage scale "00" (lookup id 5) and one with data values.
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) VALUES (1, 5, 6, 33)");
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (60, 2, 0, 'SOCIAB', 'C', 3, 0, 'Sociability'), "
         "(61, 2, 2, 'HEIGHT', 'N', 5, 1, 'Height')");
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) "
         "SELECT ID, 60, '2&3' FROM SpeciesObservations WHERE PlotObservationID = 1 AND TaxonID = 2");
    // The field is defined with one decimal, yet 0.25 is written in full: dec describes the field
    // and does not round the value.
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueFloat) "
         "SELECT ID, 61, 0.25 FROM SpeciesObservations WHERE PlotObservationID = 1 AND TaxonID = 2");
    const QStringList lines = Lines(Write(Options()));
    // The complete line of taxon 2 serves as the anchor, since both data values were attached to
    // that record.
    const int species = static_cast<int>(lines.indexOf("\t\t\t\t\t<standard_record nr=\"2\" cover=\"1\" layer=\"6\"/>"));
    ASSERT_GT(species, 0);
    // The record's original name, then its values with their fields' descriptions and types.
    EXPECT_EQ(lines.mid(species + 1, 3),
              QStringList({"\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"_orig_name\" "
                           "type=\"C\" len=\"16\" dec=\"0\" value=\"Anemone nemorosa\"/>",
                           "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"sociab\" "
                           "type=\"C\" len=\"3\" dec=\"0\" value=\"2&amp;3\" "
                           "desc=\"Sociability\" datatype=\"text\"/>",
                           "\t\t\t\t\t<udf_record ispredefined=\"false\" name=\"height\" "
                           "type=\"N\" len=\"5\" dec=\"1\" value=\"0.25\" desc=\"Height\" "
                           "datatype=\"real\"/>"}));
    const xmlreadback::TPackage package = ReadPackage(Options().FileName);
    ASSERT_EQ(package.Error, "");
    // The reader's keys come sorted, "00" before "01", so they say nothing about the order in the
    // file; that is checked on the lines further down.
    EXPECT_EQ(package.CoverScales.keys(), QStringList({"00", "01"}));
    // The percentage scale has no data records. An empty list is also what a missing key would
    // give, so this line needs the check of the keys before it.
    EXPECT_EQ(package.CoverScales.value("00"), QStringList());
    EXPECT_EQ(package.CoverScales.value("01").size(), 7);
    QStringList nrs;
    for (const auto& s : package.Plots[0].Species) nrs << s.Nr + "/" + s.Layer + "/" + s.Cover;
    // Each item is number/layer/cover. The record for taxon 5 was inserted last but stands between
    // 2 and 6: species are written by number, not in the order of entry.
    EXPECT_EQ(nrs, QStringList({"1/1/4", "2/6/1", "5/6/1", "6/9/+"}));
    EXPECT_EQ(package.Taxa.keys(), QStringList({"1", "2", "3", "4", "5", "6"}));
    // The "00" scale is written after scale 1: scales go by the text of their id ("1" < "5").
    const int first = static_cast<int>(lines.indexOf("\t\t\t\t<code>01</code>"));
    // From the code line of scale "01" it is one description, seven data records and one closing
    // tag to the next scale, which therefore starts at offset 10.
    EXPECT_EQ(lines.mid(first + 10, 3),
              QStringList({"\t\t\t<coverscale_record>", "\t\t\t\t<code>00</code>",
                           "\t\t\t\t<description>Percentage</description>"}));
}

TEST_F(StandardXmlTest, AFieldNameThatIsNoXmlNameIsRefused)
{
    // A lookup field gets a list whose element names are built from the field name, as in
    // Country_list and country_record. A name with a space would yield tags that no parser
    // accepts, so the export has to stop.
    Exec("INSERT INTO Fields (ID, FieldDomainID, LookupTableID, DataTypeID, FieldName, FieldType, "
         "Width, Decimals, Description) VALUES (42, 1, 4, 1, 'MY AUTHOR', 'C', 4, 0, 'Author 2')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "SELECT 1, 42, MIN(ID) FROM LookupData WHERE LookupTableID = 3");
    try {
        standardxml::WritePackage(Db(), Options());
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        // The message shows the name in lower case, the form in which it would have been written.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The field name \"my author\" is not a valid XML name.");
    }
    // The refusal must leave no file at all, as nothing stood at the target before.
    EXPECT_FALSE(QFileInfo::exists(Options().FileName));
}

TEST_F(StandardXmlDutchTest, DutchCoordinatesSyntaxaAndTemplate)
{
    // Plot 1: a box of 10 m; plot 2: no location and an x_coord of 155000 m.
    Exec("UPDATE Locations SET Xmin = 155000, Xmax = 155010, Ymin = 463000, Ymax = 463010 "
         "WHERE ID = 1");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
         "VALUES (1, 7, 155005), (2, 7, 155000), (2, 8, 463000)");
    // Without a box the coordinates come from the plot's header values, converted from metres to
    // kilometres: 155000 becomes "155" and 463000 becomes "463", without decimals.
    Exec("UPDATE Plots SET LocationID = NULL WHERE ID = 2");
    // Stored in lower case and with its code repeated in the description. The export writes
    // "R14AA01" and keeps the part after " - " as the description.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) "
         "VALUES (901, 4, 'r14aa01', '14AA01 - Ericion tetralicis')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (1, 10, 901)");
    // 200 degrees is exported as the Dutch compass point ZZW, south-south-west, which lies at
    // 202.5 degrees.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
         "VALUES (1, 14, 200)");
    const QStringList lines = Lines(Write(Options(false, "ISO-8859-1")));
    // 41 is the exact length of the attribute with its quotes, so the rest of the root element
    // stays out of the comparison.
    EXPECT_EQ(lines[1].mid(lines[1].indexOf("ReridureVersion"), 41),
              "ReridureVersion=\"3.0.0.0 (Dutch version)\"");
    // Plot 1 takes the centre of its box: (155000 + 155010) / 2 is 155005 m, written as 155.005
    // km, and likewise 463.005.
    EXPECT_EQ(lines[5],
              "\t\t\t\t<standard_record releve_nr=\"1\" km_hok_x=\"155.005\" km_hok_y=\"463.005\" "
              "coverscale=\"01\" date=\"20190612\" new_syntax=\"R14AA01\" surf_area=\"100\" "
              "exposition=\"ZZW\" cov_total=\"95\" sbbcode=\"r1\" remarks=\"Old beech stand\" />");
    // The path does not depend on the encoding, so this reads the ISO-8859-1 package written
    // above.
    const xmlreadback::TPackage package = ReadPackage(Options().FileName);
    ASSERT_EQ(package.Error, "");
    EXPECT_EQ(package.Plots[1].Standard.value("KM_HOK_X"), "155");
    EXPECT_EQ(package.Plots[1].Standard.value("KM_HOK_Y"), "463");
    // The coordinate in metres is replaced by km_hok_x and must not stand beside it under its own
    // name.
    EXPECT_FALSE(package.Plots[0].Standard.contains("X_COORD"));
    EXPECT_EQ(LineWith(lines, "new_syntax_record"),
              "\t\t\t<new_syntax_record code=\"R14AA01\" description=\"Ericion tetralicis\"/>");
    EXPECT_TRUE(lines.contains("\t\t<New_syntax_list>"));
    EXPECT_EQ(LineWith(lines, "<Country_list>"), "\t\t<Country_list>");
    // Just the start of the line is compared: the rest may hold letters outside ASCII, which
    // Lines() does not preserve for this encoding.
    EXPECT_TRUE(LineWith(lines, "field_name=\"NEW_SYNTAX\"")
                    .startsWith("\t\t\t<record file_nr=\"2\" field_name=\"NEW_SYNTAX\" "
                                "field_type=\"C\""));
    // The words "file_name" after the number select the record that describes file 14 itself;
    // records of fields have "field_name" in that place.
    EXPECT_EQ(LineWith(lines, "file_nr=\"14\" file_name"),
              "\t\t\t<record file_nr=\"14\" file_name=\"nat2000\" file_desc=\"NATURA 2000 GEBIEDEN\" "
              "fieldindex=\"0\" file_edit=\"false\" array_pos=\"0\" progpath=\"false\" "
              "print_it=\"false\"/>");
}

// A syntaxon code is upper-cased before it is escaped: escaped first, its references would
// turn into entities no reader knows ("&AMP;"). The code in the list goes the same way.
TEST_F(StandardXmlDutchTest, SyntaxonWithMarkupCharactersIsUpperCasedThenEscaped)
{
    // The doubled quote is SQL's way to write one, so the stored code is r14a&b<"c'd>, with all
    // five markup characters between letters that must change case.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) "
         "VALUES (901, 4, 'r14a&b<\"c''d>', '14A&B - Ericion & Oxycocco')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (1, 10, 901)");
    // The same field filled with free text instead of a lookup value. It is upper-cased too, but
    // adds no entry to the list, which is why one record is found below although two plots have a
    // syntaxon.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (2, 10, '14a&b')");
    for (const standardxml::TOptions& options : BothEncodings()) {
        SCOPED_TRACE(options.Utf8);
        Write(options);
        const xmlreadback::TPackage package = ReadPackage(options.FileName);
        ASSERT_EQ(package.Error, "");
        EXPECT_EQ(package.Plots[0].Standard.value("NEW_SYNTAX"), "R14A&B<\"C'D>");
        EXPECT_EQ(package.Plots[1].Standard.value("NEW_SYNTAX"), "14A&B");
        EXPECT_EQ(package.LookupLists.value("NEW_SYNTAX"), QStringList({"R14A&B<\"C'D>"}));
        const QList<xmlreadback::TElement> records =
            xmlreadback::Read(options.FileName).Named("new_syntax_record");
        // Stops before the index below when the list is empty.
        ASSERT_EQ(records.size(), 1);
        // The description is cut after " - " and its own ampersand survives.
        EXPECT_EQ(records[0].Attr("description"), "Ericion & Oxycocco");
    }
}

}  // namespace
