// The field-app work file ("envelop") of one dataset of the fixture selection: its header
// records, species, cover-scale codes, lists and dictionary, and its failures; read back with
// an independent parser.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "ExportCase.h"
#include "XmlReadBack.h"
#include "core/GeneralFunctions.h"
#include "export/ReridureSdEnvelope.h"

namespace {

// Changes rows of a fixture database, writes the envelope file with WriteEnvelope and compares the
// result with exact expected text, mostly as whole lines. A test first edits the data, then passes
// Options() to Lines(), which writes the file, checks it with two XML checkers and returns its
// lines; Failure() instead captures the message of a run that should throw. The class is built for
// both an International and a Dutch database, which differ in their coordinates and required
// fields. Each call of Options() names the same file in the test's temporary folder, so a later
// write replaces an earlier one and a test can read the file again by that name.
template <bool Dutch>
class EnvelopeCase : public testsupport::ExportCaseOf<Dutch> {
protected:
    void SetUp() override
    {
        testsupport::ExportCaseOf<Dutch>::SetUp();
        // The name ends up in the username attribute in lower case: "Tester" here is expected as
        // username="tester".
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("Tester"));
    }
    void TearDown() override
    {
        // The override is held outside the fixture object, so it has to be taken back here or it
        // would stay in force for later tests of the same process.
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
        testsupport::ExportCaseOf<Dutch>::TearDown();
    }

    reriduresd::TOptions Options()
    {
        reriduresd::TOptions options;
        options.FileName = this->Temp.File(QStringLiteral("envelope.xml"));
        // Joined with "$" to the name of the dataset in the releves element: database="COPY$Beech
        // forests".
        options.Database = QStringLiteral("COPY");
        options.DatasetID = 1;
        options.TaxonListID = 1;
        options.ProfileID = 1;
        options.FileVersion = QStringLiteral("3.0.0.0");
        // A fixed day keeps the expected text stable; it is written day first, as
        // creationdate="16/12/2026".
        options.Today = QDate(2026, 12, 16);
        return options;
    }

    QStringList Lines(const reriduresd::TOptions& options)
    {
        reriduresd::WriteEnvelope(this->Db(), options);
        QFile file(options.FileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file has to end with a line break. Splitting then gives one empty string after the
        // last break, which removeLast() drops, so that lines.last() is the closing envelop tag.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        // Both checks return an empty text on success. These are EXPECT checks, so a malformed
        // file is reported while the caller still gets the lines to compare.
        EXPECT_EQ(reriduresd::CheckXml(options.FileName), "");
        EXPECT_EQ(xmlreadback::Read(options.FileName).Error, "");
        return lines;
    }

    // Returns the message of a std::runtime_error, or "no failure" when the work ends normally, so
    // that a missing error shows up as a readable mismatch. Exceptions of other types pass through
    // to the test framework.
    static QString Failure(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("no failure");
    }
};

using EnvelopeTest = EnvelopeCase<false>;
using EnvelopeDutchTest = EnvelopeCase<true>;

TEST_F(EnvelopeTest, ReleveLinesOfTheDataset)
{
    // The country attribute carries the ID of the lookup row, not its code, so the expected number
    // is taken from the database. Both plot observations are expected to have the same one.
    const qint64 nl = Row("SELECT LookupDataID FROM PlotObservationHeaderData WHERE "
                          "PlotObservationID = 1 AND FieldID = 2")
                          .at(0)
                          .toLongLong();
    Exec("UPDATE PlotObservationHeaderData SET ValueString = 'Beech & <oak>' WHERE "
         "PlotObservationID = 1 AND FieldID = 36 AND Deleted ISNULL");
    const QStringList lines = Lines(Options());
    // Whole lines are compared, so tabs, the order of attributes and the space before the end of a
    // header record all count. The 17 lines are 3 opening lines, 10 for the first relevé and the
    // first 4 of the second. The second has no remarks attribute because it has no remark.
    EXPECT_EQ(lines.mid(0, 17),
              QStringList({
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                  "<envelop>",
                  "\t<releves username=\"tester\" reridureversion=\"3.0.0.0 (International "
                  "version)\" dictionary=\"default\" specieslist=\"Sample flora\" description=\"\" "
                  "creationdate=\"16/12/2026\" database=\"COPY$Beech forests\">",
                  "\t\t<releve database=\"Beech forests\">",
                  "\t\t\t<header>",
                  QStringLiteral("\t\t\t\t<record plotobsid=\"1\" releve_nr=\"1\" country=\"%1\" "
                                 "coverscale=\"1\" date=\"2019/06/12\" surf_area=\"100\" "
                                 "cov_total=\"95\" remarks=\"Beech &amp; &lt;oak&gt;\" "
                                 "longitude=\"5.87120\" latitude=\"52.04310\" "
                                 "__guid__=\"0b5e0000-0000-4000-8000-000000000001\" />")
                      .arg(nl),
                  "\t\t\t</header>",
                  "\t\t\t<species>",
                  "\t\t\t\t<record species_nr=\"1\" cover=\"4\" layer=\"1\"/>",
                  "\t\t\t\t<record species_nr=\"2\" cover=\"1\" layer=\"6\"/>",
                  "\t\t\t\t<record species_nr=\"6\" cover=\"+\" layer=\"9\"/>",
                  "\t\t\t</species>",
                  "\t\t</releve>",
                  "\t\t<releve database=\"Beech forests\">",
                  "\t\t\t<header>",
                  QStringLiteral("\t\t\t\t<record plotobsid=\"2\" releve_nr=\"2\" country=\"%1\" "
                                 "coverscale=\"1\" date=\"2019/06/13\" surf_area=\"100\" "
                                 "cov_total=\"85\" longitude=\"5.87900\" latitude=\"52.04650\" "
                                 "__guid__=\"0b5e0000-0000-4000-8000-000000000002\" />")
                      .arg(nl),
                  "\t\t\t</header>",
              }));
    EXPECT_EQ(lines.count("\t\t<releve database=\"Beech forests\">"), 2);
    EXPECT_TRUE(lines.contains("\t</releves>"));
    EXPECT_EQ(lines.last(), "</envelop>");
}

TEST_F(EnvelopeTest, SpeciesRecordsOncePerRecordOrNoneWithHeaderDataOnly)
{
    // Two extra species fields give every species record of plot observation 1 two data rows. A
    // join on those rows that is not grouped would write each record more than once.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (60, 2, 0, 'SOCIAB', 'C', 3, 0, 'Sociability'), "
         "(61, 2, 2, 'HEIGHT', 'N', 5, 1, 'Height')");
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) "
         "SELECT ID, 60, '2' FROM SpeciesObservations WHERE PlotObservationID = 1");
    Exec("INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueFloat) "
         "SELECT ID, 61, 1.5 FROM SpeciesObservations WHERE PlotObservationID = 1");
    // The leading quote and space keep covercode and coverscale out of the match. Six lines are
    // the three records of each relevé, despite the extra data rows.
    EXPECT_EQ(Lines(Options()).filter("\" cover=\"").size(), 6);
    auto options = Options();
    options.OnlyHeaderData = true;
    const QStringList lines = Lines(options);
    EXPECT_EQ(lines.filter("\" cover=\"").size(), 0);
    // With header data only, the species element of each relevé is still written, but without
    // records.
    EXPECT_EQ(lines.count("\t\t\t<species>"), 2);
}

TEST_F(EnvelopeTest, BooleansDatesAndLookupIds)
{
    const struct {
        const char* Stored;
        const char* Written;
    } cases[] = {{"N", "false"}, {"n", "false"}, {"0", "false"}, {"", "false"}, {"J", "true"},
                 {"Y", "true"},  {"1", "true"}};
    for (const auto& c : cases)
        EXPECT_EQ(reriduresd::BooleanText(QString::fromLatin1(c.Stored)), c.Written) << c.Stored;
    // Field 34 stores its boolean as text and field 35 below as an integer; both have to come out
    // as the words false and true.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, 34, 'n'), (2, 34, 'J')");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
         "VALUES (1, 35, 0)");
    // Lines() is called for writing and checking the file; its result is not needed, because the
    // file is then read again under the same name.
    const xmlreadback::TDocument doc = [&] {
        Lines(Options());
        return xmlreadback::Read(Options().FileName);
    }();
    // Records come in document order: index 0 is the header of the first relevé, 1 to 3 are its
    // species, so index 4 is the header of the second.
    const QList<xmlreadback::TElement> records = doc.Named("record");
    EXPECT_EQ(records[0].Attr("moss_ident"), "false");
    EXPECT_EQ(records[0].Attr("lich_ident"), "false");
    EXPECT_EQ(records[4].Attr("moss_ident"), "true");
    EXPECT_EQ(records[0].Attr("coverscale"),
              Row("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '01'")
                  .at(0)
                  .toString());
}

TEST_F(EnvelopeTest, CoverCodesListsSpeciesListAndDictionary)
{
    Exec("UPDATE Taxa SET ScientificName = 'Rubus fruticosus', VernacularName = 'Gewone braam' "
         "WHERE ID = 1");
    Exec("UPDATE Taxa SET VernacularName = 'Wilde (G) bosanemoon' WHERE ID = 2");
    Exec("UPDATE Taxa SET ScientificName = 'Polytrichum', VernacularName = 'Haarmos' WHERE ID = 6");
    Exec("UPDATE Taxa SET IsSynonym = 1 WHERE ID = 5");
    auto options = Options();
    // Each taxon now gives two records with the same species_nr, one for each kind of name.
    options.Taxa = reriduresd::taScientificAndVernacular;
    const QStringList lines = Lines(options);
    const QStringList cover = lines.filter("<record methodid=");
    EXPECT_EQ(cover.filter("methodid=\"5\"").size(), 111);
    EXPECT_EQ(cover.filter("methodid=\"1\"").size(), 7);
    EXPECT_TRUE(cover.contains(
        "\t\t<record methodid=\"1\" covercode=\"+\" perc=\"0.50\" min=\"0.00\" max=\"1.00\"/>"));
    // In method 5 the code, mean, minimum and maximum are the same number. It has two decimals at
    // 0.1 but none at 100, the record that closes the cover codes.
    EXPECT_TRUE(cover.contains(
        "\t\t<record methodid=\"5\" covercode=\"0.1\" perc=\"0.10\" min=\"0.10\" max=\"0.10\"/>"));
    EXPECT_EQ(cover.last(),
              "\t\t<record methodid=\"5\" covercode=\"100\" perc=\"100\" min=\"100\" max=\"100\"/>");
    // Species records inside the relevés also begin with species_nr; only those of the species
    // list have a genus.
    const QStringList taxa = lines.filter("<record species_nr=").filter("genus=");
    EXPECT_TRUE(taxa.contains("\t\t<record species_nr=\"1\" genus=\"Rubus\" species=\"fruticosus\" "
                              "group_nr=\"1\"/>"));
    // A vernacular name is split the other way round from a scientific one: the last word,
    // "braam", goes into genus and the rest, "Gewone", into species.
    EXPECT_TRUE(taxa.contains(
        "\t\t<record species_nr=\"1\" genus=\"braam\" species=\"Gewone\" group_nr=\"1\"/>"));
    // This vernacular name with "(G)" in it is the exception: it is split after its first word, so
    // "Wilde" is the genus.
    EXPECT_TRUE(taxa.contains("\t\t<record species_nr=\"2\" genus=\"Wilde\" "
                              "species=\"(G) bosanemoon\" group_nr=\"1\"/>"));
    // A name of one word leaves one half empty: a scientific name goes into species, a vernacular
    // name into genus.
    EXPECT_TRUE(taxa.contains(
        "\t\t<record species_nr=\"6\" genus=\"\" species=\"Polytrichum\" group_nr=\"2\"/>"));
    EXPECT_TRUE(taxa.contains(
        "\t\t<record species_nr=\"6\" genus=\"Haarmos\" species=\"\" group_nr=\"2\"/>"));
    // Taxon 5 was marked as a synonym above, and synonyms are left out of the list.
    EXPECT_TRUE(taxa.filter("species_nr=\"5\"").isEmpty());
    // Lookup lists of the profile's fields (not the excluded reference), then the layers.
    EXPECT_TRUE(lines.contains("\t\t<country>"));
    EXPECT_TRUE(lines.contains("\t\t<coverscale>"));
    EXPECT_EQ(lines.count("\t\t<reference>"), 1);  // in the dictionary only
    EXPECT_TRUE(lines.contains("\t\t\t<record id=\"9\" desc=\"Moss layer\"/>"));
    EXPECT_TRUE(lines.contains("\t\t\t<record id=\"†\" desc=\"Dead\"/>"));
    // The dictionary: the relevé number first, 35 counted fields, then the fixed records.
    EXPECT_TRUE(lines.contains(
        "\t\t\t<record name=\"releve_nr\" type=\"int\" length=\"6\" editpicture=\"999999\" "
        "min=\"-1\" max=\"999999\" partof=\"\" desc=\"Relevé number\" lookup=\"false\" "
        "required=\"false\" readonly=\"true\" visible=\"true\" position=\"1\"/>"));
    EXPECT_TRUE(lines.contains(
        "\t\t\t<record name=\"coverscale\" type=\"nvarchar\" length=\"6\" editpicture=\"99\" "
        "min=\"-1\" max=\"999999\" partof=\"\" desc=\"Cover scale\" lookup=\"true\" "
        "required=\"true\" readonly=\"false\" visible=\"true\" position=\"6\"/>"));
    // A date has empty limits, where the number and lookup fields above have -1 and 999999.
    EXPECT_TRUE(lines.contains(
        "\t\t\t<record name=\"date\" type=\"datetime\" length=\"8\" editpicture=\"9999/99/99\" "
        "min=\"\" max=\"\" partof=\"\" desc=\"Date of recording\" lookup=\"false\" "
        "required=\"false\" readonly=\"false\" visible=\"true\" position=\"9\"/>"));
    // Position 36 follows directly on the 35 counted fields, so a change in their number shifts
    // the fixed records.
    EXPECT_TRUE(lines.filter("name=\"x_coord\"").first().endsWith("position=\"36\"/>"));
    // The remarks are also a field of the database, yet they may appear only once, at their fixed
    // position 41.
    EXPECT_EQ(lines.filter("name=\"remarks\"").size(), 1);
    EXPECT_TRUE(lines.filter("name=\"remarks\"").first().endsWith("position=\"41\"/>"));
    EXPECT_EQ(lines[lines.size() - 2], "\t</dictionary>");
}

// A "%1" in a text is data, not a place of the line it goes in.
TEST_F(EnvelopeTest, PlaceMarkersInTextsAreWrittenAsTheyAre)
{
    // QString::arg() looks for markers in the whole string, including text put in by an earlier
    // call. In a chain of such calls a stored "%1" would be replaced by the next value.
    Exec("UPDATE CoverCodes SET Code = '%1' WHERE ID = (SELECT CovercodeID FROM "
         "SpeciesObservations WHERE PlotObservationID = 1 AND TaxonID = 1)");
    Exec("UPDATE Taxa SET ScientificName = 'Fagus 50%2' WHERE ID = 1");
    Exec("UPDATE Fields SET Description = 'Total %1 of %2' WHERE FieldName = 'COV_TOTAL'");
    const QStringList lines = Lines(Options());
    EXPECT_TRUE(lines.contains("\t\t\t\t<record species_nr=\"1\" cover=\"%1\" layer=\"1\"/>"));
    EXPECT_TRUE(lines.contains("\t\t<record methodid=\"1\" covercode=\"%1\" perc=\"62.50\" "
                               "min=\"50.00\" max=\"75.00\"/>"));
    EXPECT_TRUE(lines.contains("\t\t<record species_nr=\"1\" genus=\"Fagus\" species=\"50%2\" "
                               "group_nr=\"1\"/>"));
    // value(0) gives an empty string when no line matches, so a missing record fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(lines.filter("<record name=\"cov_total\"").value(0),
              "\t\t\t<record name=\"cov_total\" type=\"int\" length=\"3\" editpicture=\"999\" "
              "min=\"-1\" max=\"999999\" partof=\"\" desc=\"Total %1 of %2\" lookup=\"false\" "
              "required=\"false\" readonly=\"false\" visible=\"true\" position=\"16\"/>");
}

// Characters XML 1.0 does not allow are left out of a text; letters beyond the BMP stay.
TEST_F(EnvelopeTest, CharactersXmlDoesNotAllowAreLeftOut)
{
    // The texts are UTF-16, where U+1F33F takes two code units, a surrogate pair. A filter that
    // judged each unit alone could drop it along with U+FFFE and U+FFFF.
    const struct {
        const char16_t* Stored;
        const char16_t* Read;
    } cases[] = {
        {u"Old\u000Bbeech\u001F stand", u"Oldbeech stand"},
        {u"\u0001pH\u0008 < 5\uFFFE\uFFFF", u"pH < 5"},
        {u"moss\u000C \U0001F33F", u"moss \U0001F33F"},
    };
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf16(c.Stored);
        SCOPED_TRACE(stored.toStdString());
        Exec("UPDATE PlotObservationHeaderData SET ValueString = ? WHERE PlotObservationID = 1 "
             "AND FieldID = 36 AND Deleted ISNULL",
             {stored});
        Lines(Options());
        const xmlreadback::TDocument doc = xmlreadback::Read(Options().FileName);
        // ASSERT ends the test here, because a document that could not be read may have no first
        // record for the next line.
        ASSERT_EQ(doc.Error, "");
        EXPECT_EQ(doc.Named("record").first().Attr("remarks"), QString::fromUtf16(c.Read));
    }
}

TEST_F(EnvelopeTest, Failures)
{
    // A profile that does not show the cover scale.
    Exec("UPDATE ProfileData SET \"Show\" = 0 WHERE ProfileID = 1 AND FieldID = 6");
    // The message names all required fields, not just the hidden one: only field 6 was switched
    // off, yet the relevé number is listed too.
    EXPECT_EQ(Failure([&] { reriduresd::WriteEnvelope(Db(), Options()); }),
              "For ReridureSD the fields\nRelevé number\nCover scale\nneed to be present in the "
              "profile");
    // Each failure has to be undone before the next is provoked, since the earlier error would
    // otherwise be thrown first.
    Exec("UPDATE ProfileData SET \"Show\" = 1");
    // A plot observation whose lowest header field is not the relevé number.
    Exec("DELETE FROM PlotObservationHeaderData WHERE PlotObservationID = 2 AND FieldID = 1");
    EXPECT_EQ(Failure([&] { reriduresd::WriteEnvelope(Db(), Options()); }),
              "RELEVE_NR is missing in plot observation 2");
    // A lookup field whose name cannot be an element name.
    Exec("UPDATE Fields SET FieldName = 'MY COUNTRY' WHERE ID = 2");
    // Without values of field 2 the header records do not use its name, so the error comes from
    // the lookup list that would have it as its element name. The insert below gives plot
    // observation 2 its relevé number back.
    Exec("DELETE FROM PlotObservationHeaderData WHERE FieldID = 2");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
         "VALUES (2, 1, 2)");
    // The message shows the name in lower case, the form in which it would go into the file; the
    // space makes it invalid.
    EXPECT_EQ(Failure([&] { reriduresd::WriteEnvelope(Db(), Options()); }),
              "The field name \"my country\" is not a valid XML name.");
    // All three failed runs had the same file name, so this one check shows that none of them left
    // a file behind.
    EXPECT_FALSE(QFileInfo::exists(Options().FileName));
}

TEST_F(EnvelopeTest, ADatasetWithoutSelectedPlotsHasEmptyReleves)
{
    // The selection now holds only plot observation 3, which does not belong to dataset 1. The
    // releves element stays empty, but the cover scales and what follows are still written.
    Db().TempAddPlotObservationIDs({3}, true);
    const QStringList lines = Lines(Options());
    EXPECT_TRUE(lines[2].startsWith("\t<releves "));
    EXPECT_EQ(lines[3], "\t</releves>");
    EXPECT_EQ(lines[4], "\t<coverscaledata>");
    EXPECT_EQ(lines.last(), "</envelop>");
}

TEST_F(EnvelopeDutchTest, DutchCoordinatesInMetresAndDegrees)
{
    // The coordinates written are the centre of this rectangle: (154990 + 155010) / 2 = 155000 and
    // (462990 + 463010) / 2 = 463000, followed by the same point in degrees.
    Exec("UPDATE Locations SET Xmin = 154990, Xmax = 155010, Ymin = 462990, Ymax = 463010 "
         "WHERE ID = 1");
    const QStringList lines = Lines(Options());
    const QString record = lines.filter("<record plotobsid=\"1\"").value(0);
    EXPECT_TRUE(record.contains(" x_coord=\"155000\" y_coord=\"463000\" longitude=\"5.38720\" "
                                "latitude=\"52.15517\" __guid__="))
        << record.toStdString();
    EXPECT_TRUE(lines.contains("\t\t\t<record id=\"ZZW\" desc=\"ZZW\"/>"));
}

TEST_F(EnvelopeDutchTest, DutchProfileNeedsTheCoordinateFields)
{
    // Hiding field 8 alone gives the full list again, which in a Dutch database also holds the two
    // coordinate fields.
    Exec("UPDATE ProfileData SET \"Show\" = 0 WHERE ProfileID = 1 AND FieldID = 8");
    EXPECT_EQ(Failure([&] { reriduresd::WriteEnvelope(Db(), Options()); }),
              "For ReridureSD the fields\nOpnamenummer\nOpnameschaal\nX-Coordinaat (m)\n"
              "Y-Coordinaat (m)\nneed to be present in the profile");
}

}  // namespace
