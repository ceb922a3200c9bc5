// Occurrence validation on the Dutch fixture database against a local validation service: the
// requests (kilometre squares, URL-encoded taxon, year, a pause before each), the answers
// sorted onto the two sheets of the workbook (read back with openpyxl), malformed answers, and
// the dataset view's command when no rare species occur and while it asks the service.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>

#include "core/DbModule.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/OccurrenceValidation.h"
#include "core/GeneralFunctions.h"
#include "support/LocalHttpServer.h"
#include "support/PlotDataCase.h"
#include "support/TempFolder.h"
#include "support/UserInput.h"

namespace {

using Case = plotdata::PlotDataCaseOf<true>;

// Each test gets its own fixture object, so the database rows and the server's request log start
// afresh. A test registers answers by exact path and then compares the list of requests received,
// in order.
class OccurrenceValidationTest : public Case {
protected:
    void SetUp() override
    {
        // The base set-up runs first, because the statements after it change tables that must
        // already exist.
        Case::SetUp();
        Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Standaardlijst')");
        Exec("UPDATE Taxa SET TaxonListID = 2");
        Exec(
            "CREATE TABLE _verspreidingsatlas (\"Wetenschappelijke naam\" TEXT, uri TEXT, "
            "Zeldzaamheid TEXT)");
        // Fagus and Polytrichum have a uri and rarity zz or z, and they are the two species the
        // tests below expect requests for. Deschampsia has no uri and Anemone has rarity a, and no
        // request is expected for either. The space in the first uri makes the encoding visible as
        // %20 in the request.
        Exec(
            "INSERT INTO _verspreidingsatlas VALUES ('Fagus sylvatica', 'urn:ndff:taxon/1 a', "
            "'zz'), "
            "('Polytrichum formosum', 'urn:ndff:taxon/6', 'z'), ('Deschampsia flexuosa', '', 'z'), "
            "('Anemone nemorosa', 'urn:ndff:taxon/2', 'a')");
        // Plot observation 2 in another year, so that its requests differ.
        Exec(
            "UPDATE PlotObservationHeaderData SET ValueFloat = julianday('2020-06-13') WHERE "
            "PlotObservationID = 2 AND FieldID = 6");
    }
    // Both arguments go into the JSON as they are, so the caller supplies the quotes: "\"false\""
    // becomes the text "false", while a bare true would become a boolean.
    static QByteArray Answer(const char* validation, const char* remark)
    {
        return QByteArray("[{\"taxon\":\"x\",\"taxon_code\":\"1\",\"validation\":") + validation +
               ",\"error_message\":" + remark + "}]";
    }
    testsupport::LocalHttpServer Server;
};

TEST(OccurrenceValidationAnswers, ParsedAsOutcomeAndRemark)
{
    const struct {
        QByteArray Body;
        // 1 for a true validation, 0 for a false one, -1 when the answer holds no verdict.
        int Outcome;
        QString Remark;
    } cases[] = {
        {R"([{"taxon":"a","taxon_code":"1","validation":"true","error_message":""}])", 1, ""},
        {R"([{"taxon":"a","taxon_code":"1","validation":true,"error_message":"ok"}])", 1, "ok"},
        {R"([{"taxon":"a","taxon_code":"1","validation":"false","error_message":"Buiten areaal"}])",
         0, "Buiten areaal"},
        {R"([{"taxon":"a","taxon_code":"1","validation":"true","error_message":"null"}])", 1, ""},
        {R"([{"taxon":"a","taxon_code":"1","validation":"true","error_message":null}])", 1, ""},
        {"[]", -1, ""},
        {R"([{"taxon":"a","validation":"true","error_message":""}])", -1,
         "Probleem met NDFF-validatieservice"},
        {R"({"validation":"true"})", -1, "Probleem met NDFF-validatieservice"},
        {"<html>Server Error</html>", -1, "Probleem met NDFF-validatieservice"},
        {"[1, 2]", -1, "Probleem met NDFF-validatieservice"},
    };
    // An empty array and a malformed body both give -1, and the remark tells them apart: it is
    // empty for [] and names the service problem otherwise. A missing taxon_code already counts as
    // malformed, even when validation is "true". A remark of null, as JSON null or as the text
    // "null", becomes empty.
    for (const auto& c : cases) {
        const TValidationAnswer a = TOccurrenceValidator::ParseValidationResponse(c.Body);
        EXPECT_EQ(a.Outcome, c.Outcome) << c.Body.toStdString();
        EXPECT_EQ(a.Remark, c.Remark) << c.Body.toStdString();
    }
    // Without the encoding, the "&b=c" inside the taxon would be read as a parameter of its own.
    EXPECT_EQ(
        TOccurrenceValidator::RequestUrl("http://h/", 190, 446, "urn:x/1 a&b=c", "2019"),
        "http://h/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Ax%2F1%20a%26b%3Dc&year=2019");
}

// Four requests get four kinds of answer: a refusal, an empty array, broken JSON and an HTTP
// error. Just the explicit refusal belongs on the first sheet; the other three go to the second,
// and a failed answer does not stop the run.
TEST_F(OccurrenceValidationTest, AnswersLandOnTheirSheetsAndAreReadBackFromTheWorkbook)
{
    // The paths are written out in full instead of being built with RequestUrl, so that an
    // encoding error cannot appear on both sides of the comparison.
    const QByteArray fagus1 =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F1%20a&year=2019";
    const QByteArray poly1 =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F6&year=2019";
    const QByteArray fagus2 =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F1%20a&year=2020";
    const QByteArray poly2 =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F6&year=2020";
    Server.Serve(fagus1, Answer("\"false\"", "\"Buiten bekend areaal\""), "application/json");
    Server.Serve(poly1, "[]", "application/json");
    Server.Serve(fagus2, "{not json", "application/json");
    Server.ServeStatus(poly2, 500);

    // No pause is passed, so the default one applies, which the elapsed time is measured against.
    // The history test below passes 0 to skip the wait.
    TOccurrenceValidator validator(Db(), Server.Url("/"));
    QElapsedTimer clock;
    clock.start();
    QList<int> progress;
    validator.Run({1, 2}, [&](int done, int total) {
        progress << done * 100 / total;
        return true;
    });
    EXPECT_GE(clock.elapsed(), 4 * 500);  // a pause before each of the four requests
    // Progress is reported per plot observation, not per request: 1 * 100 / 2 = 50, then 2 * 100 /
    // 2 = 100.
    EXPECT_EQ(progress, (QList<int>{50, 100}));
    EXPECT_EQ(Server.Requests(), (QList<QByteArray>{fagus1, poly1, fagus2, poly2}));
    // The rows of both sheets count: one refused and three others.
    EXPECT_EQ(validator.RowsWritten(), 4);

    testsupport::TempFolder tmp;
    const QString file = tmp.File("NDFF-Validatie.xlsx");
    validator.Book().Save(file);
    QProcess python;
    // openpyxl reads the file independently of the code that wrote it. The script prints each
    // sheet title after a '#' and drops empty cells at the end of a row, so a row without remark
    // and coordinates ends after its fourth column.
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, openpyxl\n"
                  "wb = openpyxl.load_workbook(sys.argv[1])\n"
                  "for ws in wb.worksheets:\n"
                  "    print('#' + ws.title)\n"
                  "    for row in ws.iter_rows(values_only=True):\n"
                  "        vals = list(row)\n"
                  "        while vals and vals[-1] is None: vals.pop()\n"
                  "        print('|'.join('' if v is None else str(v) for v in vals))\n",
                  file});
    // These two are assertions because the output means nothing if Python did not finish or the
    // script failed.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Trimming removes the last newline, which would otherwise give an empty extra line after the
    // split.
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
    EXPECT_EQ(
        lines,
        (QStringList{
            "#Voorkomen controleren",
            "PlotObsID|Jaar|KS3 taxonnaam|NDFF taxonnaam|Opmerking|Longitude|Latitude",
            "1|2019|Fagus sylvatica|Fagus sylvatica|Buiten bekend areaal",
            "#Voorkomen aannemelijk",
            "PlotObsID|Jaar|KS3 taxonnaam|NDFF taxonnaam|Opmerking|Longitude|Latitude",
            "1|2019|Polytrichum formosum|Polytrichum formosum",
            "2|2020|Fagus sylvatica|Fagus sylvatica|Probleem met NDFF-validatieservice",
            "2|2020|Polytrichum formosum|Polytrichum formosum|Probleem met NDFF-validatieservice",
        }))
        << lines.join('\n').toStdString();
}

TEST_F(OccurrenceValidationTest, OnlyCurrentSpeciesAreAskedWithTheCurrentYear)
{
    // The date of plot observation 1 was corrected from 2015: the former value stays as
    // history. Polytrichum was deleted from it.
    Exec(
        "UPDATE PlotObservationHeaderData SET Deleted = 1, ValueFloat = julianday('2015-05-01') "
        "WHERE PlotObservationID = 1 AND FieldID = 6");
    // With the 2015 row marked deleted, this one is the current date. The expected request
    // therefore carries year=2019.
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) VALUES "
        "(1, 6, julianday('2019-06-13'))");
    Exec(
        "UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 1 AND TaxonID IN "
        "(SELECT ID FROM Taxa WHERE ScientificName = 'Polytrichum formosum')");
    const QByteArray fagus =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F1%20a&year=2019";
    Server.Serve(fagus, Answer("\"true\"", "\"\""), "application/json");

    TOccurrenceValidator validator(Db(), Server.Url("/"), 0);
    // No progress callback is given, and the run has to manage without one.
    validator.Run({1}, {});
    EXPECT_EQ(Server.Requests(), QList<QByteArray>{fagus});
    EXPECT_EQ(validator.RowsWritten(), 1);
}

TEST_F(OccurrenceValidationTest, TheViewSaysSoWhenNoRareSpeciesOccur)
{
    // With the atlas table empty, no species of the two plots can match a rarity or a uri, so
    // there is nothing to ask.
    Exec("DELETE FROM _verspreidingsatlas");
    Db().TempAddPlotObservationIDs({1, 2}, true);
    TframeDataset view(Main());
    view.SetDatasetID(1);
    view.SetTaxonListID(1);
    view.SetProfileID(1);
    view.GetHeaderData();
    view.ValidatePlots();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Geen enkele soort is gecontroleerd"});
    EXPECT_TRUE(Server.Requests().isEmpty());
}

// The view's command asks the service plot by plot and keeps the windows painted in between:
// meanwhile the user's clicks reach no window (a click on the index could close the view under
// the check), and once the check is over they do again.
TEST_F(OccurrenceValidationTest, WhileTheViewAsksTheServiceTheUserReachesNoWindow)
{
    const QByteArray fagus =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F1%20a&year=2019";
    const QByteArray poly =
        "/tarnel2/validator.aspx?x=190&y=446&taxon=urn%3Andff%3Ataxon%2F6&year=2019";
    Server.Serve(fagus, Answer("\"true\"", "\"\""), "application/json");
    Server.Serve(poly, Answer("\"true\"", "\"\""), "application/json");
    testsupport::TempFolder tmp;
    {
        // The inner scope destroys the QSettings object, which writes the value to disk before the
        // override below points to the file.
        QSettings ini(tmp.File("settings.ini"), QSettings::IniFormat);
        ini.setValue("General/ServerBaseUrl", Server.Url("/"));
    }
    GeneralFunctions::testing::SetSettingsFileOverride(tmp.File("settings.ini"));
    // The destructor lifts the override however the test ends, so later tests do not read this
    // settings file.
    struct Back {
        ~Back() { GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt); }
    } back;
    Db().TempAddPlotObservationIDs({1}, true);
    TframeDataset view(Main());
    view.SetDatasetID(1);
    view.SetTaxonListID(1);
    view.SetProfileID(1);
    view.GetHeaderData();
    testsupport::OtherWindow other;
    QStringList reports;
    // The handler plays the user: it clicks on another window while the check is running and
    // expects that no press arrives. Other status messages are skipped.
    Main().OnStatusMessage = [&](const QString& text) {
        if (!text.startsWith("Checking occurrences")) return;
        reports << text;
        other.Click();
        EXPECT_EQ(other.Presses(), 0);
    };
    // The empty name answers the file dialog as a cancelled one would. It is queued beforehand
    // because ValidatePlots does not return until it is done.
    Dialogs->FileNames.enqueue("");
    view.ValidatePlots();
    // The handler refers to local variables of this test, so it is removed before they go out of
    // scope.
    Main().OnStatusMessage = {};
    // One plot gives one report of 100%. This also proves that the handler ran and its click was
    // really tried.
    EXPECT_EQ(reports, QStringList{"Checking occurrences: 100%"});
    EXPECT_EQ(Server.Requests(), (QList<QByteArray>{fagus, poly}));
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    // The same click now arrives, so the zero presses before came from the blocking and not from a
    // click that misses.
    other.Click();
    EXPECT_EQ(other.Presses(), 1);
}

}  // namespace
