// Letter codes of imported taxa, the remembered manual taxon assignments, the taxon-mapping
// summary and the Euro+Med crosswalk with its workbook import.
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "TaxonomyCase.h"
#include "reference/EuroPlusMedMapper.h"
#include "reference/Forms/TaxonMappingForm.h"
#include "reference/Lettercodes.h"
#include "reference/OriginalTaxonConcepts.h"

namespace reftest {
namespace {

// Checks letter codes on objects that need no database, and the remembered concepts and the
// crosswalk on a project database. State decides most results: a letter code depends on the codes
// already given by the same object, so the rows of a table must stay in their order. Saved
// concepts can be looked up only after they are loaded, and the mapper is created after the
// workbook has been imported into the table it reads.
TEST(LettercodesTest, CodesOfOneRun)
{
    // Up to four letters of the genus and three of the epithet. When CARENIG is taken,
    // MakeLettercode adds a letter (CARENIGA), while MakeSpeciesLettercode replaces the last one
    // (CARENIA) and so stays at seven. Carexia finds CARE in use by Carex and gets CARA. Short
    // parts are not filled up: Poa annua gives POAANN. The epithet "species" becomes "-SP" in the
    // first method only.
    const struct {
        const char* Genus;
        const char* Epithet;
        const char* Lettercode;  // MakeLettercode
        const char* Species;     // MakeSpeciesLettercode, a run of its own
    } run[] = {
        {"Carex", "nigra", "CARENIG", "CARENIG"},
        {"Carex", "nigrescens", "CARENIGA", "CARENIA"},
        {"Carex", "nigricans", "CARENIGB", "CARENIB"},
        {"Carex", "species", "CARE-SP", "CARESPE"},
        {"Carexia", "alba", "CARAALB", "CARAALB"},
        {"Poa", "annua", "POAANN", "POAANN"},
        {"Carex", "ab", "CAREAB", "CAREAB"},
        {"Carex", "abies", "CAREABI", "CAREABI"},
        {"Carex", "abietina", "CAREABIA", "CAREABA"},
    };
    TLettercodes codes;
    // A separate object, so that the codes of one method do not count as taken for the other.
    TLettercodes species;
    for (const auto& r : run) {
        SCOPED_TRACE(r.Epithet);
        EXPECT_EQ(codes.MakeLettercode(r.Genus, r.Epithet), r.Lettercode);
        EXPECT_EQ(species.MakeSpeciesLettercode(QString(r.Genus) + ' ' + r.Epithet), r.Species);
    }
    // The same genus keeps its code although another genus took a colliding one.
    EXPECT_EQ(codes.MakeLettercode("Carexia", "brava"), "CARABRA");
    // A name without an epithet gives an empty code and no error.
    EXPECT_EQ(species.MakeSpeciesLettercode("Carex"), "");
    // The same name asked again gets a new code: CARENIG is taken by its first call and A and B by
    // the two names after it. A caller has to keep the code it was given.
    EXPECT_EQ(species.MakeSpeciesLettercode("Carex nigra"), "CARENIC");
    // A fresh run knows nothing of earlier codes.
    EXPECT_EQ(TLettercodes().MakeLettercode("Carex", "nigrescens"), "CARENIG");
}

TEST(LettercodesTest, CodesNeverRunPastZ)
{
    TLettercodes codes;
    // The plain code and the letters A to Z make 27 codes, so the next call has none left.
    for (int i = 0; i < 27; ++i) codes.MakeLettercode("Carex", "nigra");
    try {
        codes.MakeLettercode("Carex", "nigra");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No free letter code for Carex nigra");
    }
    TLettercodes species;
    QStringList made;
    // One fewer than above: the last letter is replaced, and G would give the plain CARENIG again.
    // That leaves the plain code and 25 others.
    for (int i = 0; i < 26; ++i) made << species.MakeSpeciesLettercode("Carex nigra");
    EXPECT_EQ(made.last(), "CARENIZ");
    // The character '[' follows Z, so it would appear if the letter were simply counted on.
    EXPECT_FALSE(made.join(',').contains('['));
    EXPECT_THROW(species.MakeSpeciesLettercode("Carex nigra"), std::runtime_error);
    TLettercodes genera;
    // Care?x for 25 letters: CARE and 24 further codes; Carex gets the last one left.
    for (char c = 'A'; c <= 'Y'; ++c)
        genera.MakeLettercode(QStringLiteral("Care%1x").arg(QChar(c)), "alba");
    // The fourth letter is replaced, and E is already used by CARE itself. The 24 further genera
    // took A to Y without E, which leaves Z.
    EXPECT_EQ(genera.MakeLettercode("Carex", "alba"), "CARZALB");
    try {
        genera.MakeLettercode("Carexa", "alba");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The genus runs out before the epithet is looked at, so the message names the genus
        // alone.
        EXPECT_STREQ(e.what(), "No free letter code for Carexa");
    }
}

// ------------------------------------------------------------------------------ concepts

class ConceptsTest : public TaxonomyCase {};

TEST_F(ConceptsTest, RemembersTheFirstAssignmentAndLoadsOnlyNewConcepts)
{
    TOriginalTaxonConcepts concepts;
    concepts.SetDb(&Db());
    concepts.SetTaxonListID(1);
    concepts.SaveConcept("Fagus silvatica", "Fagus sylvatica");
    concepts.SaveConcept("Fagus silvatica", "Anemone nemorosa");
    // Saving goes to the database only; the look-up answers from what was loaded.
    EXPECT_EQ(concepts.GetAcceptedTaxon("Fagus silvatica"), "");
    concepts.LoadData();
    EXPECT_EQ(concepts.GetAcceptedTaxon("Fagus silvatica"), "Fagus sylvatica");
    // Names must match exactly: neither another case nor a second space is forgiven.
    EXPECT_EQ(concepts.GetAcceptedTaxon("fagus silvatica"), "");
    EXPECT_EQ(concepts.GetAcceptedTaxon("Fagus  silvatica"), "");
    // The second assignment for the same name was dropped, not stored beside the first.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM _OriginalTaxonConcepts"), 1);
    // Another list's pair and a later pair come in only with LoadData; the cache keeps its own.
    Other.Execute("UPDATE _OriginalTaxonConcepts SET AcceptedConcept = 'Changed'");
    concepts.SaveConcept("Calluna vulg.", "Calluna vulgaris");
    concepts.LoadData();
    // Loading again adds the new pair but does not replace the known one, although its row now
    // says "Changed".
    EXPECT_EQ(concepts.GetAcceptedTaxon("Fagus silvatica"), "Fagus sylvatica");
    EXPECT_EQ(concepts.GetAcceptedTaxon("Calluna vulg."), "Calluna vulgaris");
    TOriginalTaxonConcepts second;
    second.SetDb(&Db());
    second.SetTaxonListID(2);
    second.LoadData();
    // The pair was saved under list 1, so list 2 does not get it even after loading.
    EXPECT_EQ(second.GetAcceptedTaxon("Calluna vulg."), "");
}

TEST(TaxonMappingTest, ShowsZeroesUntilSetAndEnterCloses)
{
    TformTaxonMapping form;
    EXPECT_EQ(form.windowTitle(), "Taxon mapping");
    // The designed size, or more where the captions need it: none is cut.
    EXPECT_GE(form.width(), 404);
    EXPECT_GE(form.height(), 253);
    // Equal limits mean that the user cannot resize the window, so its size has to fit the texts
    // from the start.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.lblUnmapped->text(), "0");
    form.lblMapped->setText("12");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (QLabel* label : form.findChildren<QLabel*>())
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
            << label->text().toStdString();
    // Return must close the window as accepted, not merely hide it.
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// ------------------------------------------------------------------------------ Euro+Med

class CrosswalkTest : public TaxonomyCase {};

TEST_F(CrosswalkTest, TheWorkbookFillsTheCrosswalkThatTheMapperReads)
{
    const QString file = Tmp.File("MapToEuroPlusMed.xlsx");
    // A null value, which stands for an empty cell in the rows below.
    const QJsonValue n;
    // The first sheet maps names and the second gives the full name for a mapped one. Fagus
    // sylvatica is listed twice there, and the first entry is the one expected. Row 3 has a remark
    // and row 4 has no target name; the mapper must find neither. Carex fusca comes twice, with
    // its target in different columns.
    WriteXlsx(file,
              {QJsonArray{
                   QJsonArray{"nr", "remark", "ksName", "x", "emName", "x", "x", "jdNameEM", "x",
                              "jdNameCorrect"},
                   QJsonArray{1, n, "Sample flora$Fagus sylvatica", n, "Fagus sylvatica", n, n, n,
                              n, n},
                   QJsonArray{2, n, "Carex fusca", n, n, n, n, "Carex nigra", n, n},
                   QJsonArray{3, "skip", "Calluna vulgaris", n, "Calluna vulgaris"},
                   QJsonArray{4, n, "Molinia caerulea", n, n, n, n, n, n, n},
                   QJsonArray{5, n, "Carex fusca", n, "Other name"},
               },
               QJsonArray{QJsonArray{"id", "name", "full"},
                          QJsonArray{1, "Fagus sylvatica", "Fagus sylvatica L."},
                          QJsonArray{2, "Fagus sylvatica", "second"},
                          QJsonArray{3, "Carex nigra", "Carex nigra (L.) Reichard"}}});
    Db().ImportEuroMedCrosswalk(Tmp.File("absent.xlsx"));
    // An absent workbook is no error, and it does not create the table either.
    EXPECT_FALSE(Db().TableExists("_EM_TaxaCrosswalk"));
    Db().ImportEuroMedCrosswalk(file);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM _EM_TaxaCrosswalk"), 3);

    TEuroPlusMedMapper mapper(Db());
    QString name = "kept";
    bool extra = false;
    EXPECT_TRUE(mapper.TryGetMappedTaxon("Sample flora$Fagus sylvatica", name, extra, true));
    EXPECT_EQ(name, "Fagus sylvatica L.");
    EXPECT_FALSE(extra);
    // The first row of a name wins; an alternative name marks an extra concept.
    EXPECT_TRUE(mapper.TryGetMappedTaxon("Carex fusca", name, extra, false));
    // The name comes back without its author, although the second sheet has a full name for it.
    EXPECT_EQ(name, "Carex nigra");
    EXPECT_TRUE(extra);
    // Set again so that a failed look-up which wrote to the name would be noticed.
    name = "kept";
    EXPECT_FALSE(mapper.TryGetMappedTaxon("carex fusca", name, extra, false));
    EXPECT_FALSE(mapper.TryGetMappedTaxon("Calluna vulgaris", name, extra, false));
    EXPECT_FALSE(mapper.TryGetMappedTaxon("Molinia caerulea", name, extra, false));
    EXPECT_EQ(name, "kept");

    // A name that is not in the list comes back unchanged.
    EXPECT_EQ(mapper.MapSingleNominateSubsp("Carex nigra subsp. nigra"),
              "Carex nigra subsp. nigra");
    // The insert goes into the mapper's own list and works from the next call on.
    mapper.SingleNominateSubsp().insert("Carex nigra subsp. nigra", "Carex nigra");
    EXPECT_EQ(mapper.MapSingleNominateSubsp("Carex nigra subsp. nigra"), "Carex nigra");

    // A missing workbook leaves the table as it is.
    Db().ImportEuroMedCrosswalk(Tmp.File("absent.xlsx"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM _EM_TaxaCrosswalk"), 3);
}

TEST_F(CrosswalkTest, ADamagedWorkbookRaisesAndKeepsTheTable)
{
    // The table is made by hand with one row, so that there is something to lose.
    Db().DBMain.Execute("CREATE TABLE _EM_TaxaCrosswalk (ksName TEXT, emName TEXT, jdNameEM "
                        "TEXT, jdNameCorrect TEXT, emFullName TEXT)");
    Db().DBMain.Execute("INSERT INTO _EM_TaxaCrosswalk (ksName, emName) VALUES ('a', 'b')");
    // Starts with the signature of a zip file, as a real workbook does, so the damage shows only
    // when the content is read.
    Tmp.WriteFile("MapToEuroPlusMed.xlsx", QByteArray("PK\x03\x04 not really a workbook"));
    EXPECT_ANY_THROW(Db().ImportEuroMedCrosswalk(Tmp.File("MapToEuroPlusMed.xlsx")));
    // The old row must survive, so the import may not give up the table for a workbook it cannot
    // read.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM _EM_TaxaCrosswalk"), 1);
}

}  // namespace
}  // namespace reftest
