// The Darwin Core archive of the fixture selections, opened by Python's zipfile, csv and XML
// modules and checked with xmllint: the descriptor's field indexes, the events, occurrences and
// references, the coarsened locations of red-listed species (the red list served by a local
// HTTP server), the refusals when the red list cannot be read, the EML metadata and the
// parameter workbook (written and read by openpyxl).
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QToolButton>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimeZone>
#include <ostream>

#include "ExportCase.h"
#include "core/GeneralFunctions.h"
#include "export/DarwinCore.h"
#include "export/Forms/ExportDarwinCoreForm.h"
#include "platform/settings/IniStore.h"
#include "support/LocalHttpServer.h"
#include "support/XlsxReadBack.h"

namespace {

namespace dwc = darwincore;

// The search looks in /usr/bin alone; when nothing is found there, the bare name is returned and
// QProcess resolves it through PATH.
QString Python()
{
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return python.isEmpty() ? QStringLiteral("python3") : python;
}

// The script travels as the argument of -c, so Python sees the first entry of args as sys.argv[1].
// A time-out, a failed start or a non-zero exit is recorded as a non-fatal failure and yields
// empty bytes, so the calling test runs on and has to cope with empty output.
QByteArray RunPython(const QString& script, const QStringList& args)
{
    QProcess python;
    python.start(Python(), QStringList{QStringLiteral("-c"), script} + args);
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

using Table = QList<QStringList>;

// What an independent reader finds in the archive.
struct TArchive {
    // Sorted by the Python script, so a test can compare the list without depending on the order
    // in which the archive was written.
    QStringList Names;
    // Row 0 of a table is its header; Rows and the descriptor checks rely on that.
    QMap<QString, Table> Tables;  // the .txt files as csv reads them (tab, no quoting)
    // Per file of the descriptor: column index -> the term's local name.
    QMap<QString, QMap<int, QString>> Terms;
    // An entry joins the kind and the file with a colon, as in "core:events.txt".
    QStringList Kinds;  // "core"/"extension" per file, in descriptor order
    QString EmlPath;    // the extracted EML file

    // The rows after the header, as maps of header name to value.
    QList<QMap<QString, QString>> Rows(const QString& file) const
    {
        // A file that is not in the archive gives an empty table and so an empty list. A row
        // shorter than the header gets empty strings for the missing cells, because value(c)
        // tolerates an index past the end.
        QList<QMap<QString, QString>> rows;
        // On a const QMap the operator returns a copy; binding it to a const reference keeps that
        // copy alive until the method returns.
        const Table& table = Tables[file];
        for (int r = 1; r < table.size(); ++r) {
            QMap<QString, QString> row;
            for (int c = 0; c < table[0].size(); ++c) row[table[0][c]] = table[r].value(c);
            rows << row;
        }
        return rows;
    }
};

TArchive ReadArchive(const QString& zip, const QString& folder)
{
    // QUOTE_NONE keeps a quote character as plain text, and newline="" leaves the line endings to
    // the csv reader. The namespace is cut off the tag ("{...}core" becomes "core") and the term
    // is cut at its last slash, so a term ending in "/eventID" is compared as "eventID". The EML
    // file is extracted to the folder because xmllint reads it from disk.
    const QByteArray out = RunPython(QStringLiteral(R"(
import csv, io, json, sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
out = {"names": sorted(z.namelist()), "tables": {}, "meta": []}
for n in z.namelist():
    if n.endswith(".txt"):
        text = z.read(n).decode("utf-8")
        out["tables"][n] = list(csv.reader(io.StringIO(text, newline=""), delimiter="\t",
                                           quoting=csv.QUOTE_NONE))
ns = {"d": "http://rs.tdwg.org/dwc/text/"}
for part in ET.fromstring(z.read("meta.xml")):
    location = part.find("d:files/d:location", ns).text
    fields = {f.get("index"): f.get("term").rsplit("/", 1)[1] for f in part.findall("d:field", ns)}
    out["meta"].append({"kind": part.tag.split("}")[1], "file": location, "fields": fields})
z.extract("ksexport.eml", sys.argv[2])
print(json.dumps(out))
)"),
                                     {zip, folder});
    // After a failed script the JSON is empty and the lists and maps below stay empty; RunPython
    // has already recorded the failure.
    TArchive archive;
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    for (const QJsonValue& name : root["names"].toArray()) archive.Names << name.toString();
    const QJsonObject tables = root["tables"].toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        Table table;
        for (const QJsonValue& row : it.value().toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
            table << cells;
        }
        archive.Tables[it.key()] = table;
    }
    for (const QJsonValue& part : root["meta"].toArray()) {
        const QJsonObject p = part.toObject();
        archive.Kinds << p["kind"].toString() + QLatin1Char(':') + p["file"].toString();
        // JSON object keys are text, so the column index comes back as a string such as "3" and is
        // turned into a number below.
        const QJsonObject fields = p["fields"].toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            archive.Terms[p["file"].toString()][it.key().toInt()] = it.value().toString();
    }
    archive.EmlPath = folder + QStringLiteral("/ksexport.eml");
    return archive;
}

// xmllint's verdict: empty when well-formed, else its message.
QString XmlLint(const QString& path, const QString& xpath = {})
{
    // Without an XPath, --noout suppresses the document, so a well-formed file prints nothing and
    // the result is empty. With an XPath the result is the printed value. Errors come back as text
    // too, so a caller that compares with the expected value sees xmllint's message in the failed
    // assertion.
    QProcess lint;
    QStringList args;
    if (xpath.isEmpty())
        args << QStringLiteral("--noout");
    else
        args << QStringLiteral("--xpath") << xpath;
    lint.start(QStringLiteral("xmllint"), args << path);
    if (!lint.waitForFinished(20000)) return QStringLiteral("xmllint did not finish");
    if (lint.exitCode() != 0) return QString::fromUtf8(lint.readAllStandardError());
    return QString::fromUtf8(lint.readAllStandardOutput()).trimmed();
}

// PROJ's own command-line tool: the WGS 84 longitude and latitude of a Dutch grid point.
std::pair<QString, QString> Cs2cs(double x, double y)
{
    // An independent conversion to hold the exporter's coordinates against. The result is
    // formatted with five decimals, the same form as the archive's decimalLongitude and
    // decimalLatitude, so that the tests can compare strings.
    QProcess cs2cs;
    cs2cs.start(QStringLiteral("cs2cs"), {QStringLiteral("-f"), QStringLiteral("%.8f"),
                                          QStringLiteral("EPSG:28992"), QStringLiteral("EPSG:4326")});
    cs2cs.waitForStarted();
    cs2cs.write(QStringLiteral("%1 %2\n").arg(x, 0, 'f', 3).arg(y, 0, 'f', 3).toLatin1());
    // cs2cs reads points until its input ends; without closing the channel it would wait for more
    // and waitForFinished would run into its time-out.
    cs2cs.closeWriteChannel();
    cs2cs.waitForFinished(20000);
    const QStringList parts =
        QString::fromLatin1(cs2cs.readAllStandardOutput()).split(QRegularExpression("\\s+"));
    // Empty output splits into one empty part, so this returns a pair of empty strings instead of
    // reading past the list.
    if (parts.size() < 2) return {};
    // EPSG:4326 answers latitude first.
    return {QString::asprintf("%.5f", parts[1].toDouble()),
            QString::asprintf("%.5f", parts[0].toDouble())};
}

QString EventID(int n)
{
    // Fits a single digit: the fixed part has 35 characters, and one digit completes the 36 of a
    // UUID.
    return QStringLiteral("0b5e0000-0000-4000-8000-00000000000%1").arg(n);
}

// Every mapped column of the descriptor holds the term of its header.
void ExpectDescriptorMatchesHeaders(const TArchive& archive)
{
    // The comparison includes the order: the core comes first, then the two extensions.
    EXPECT_EQ(archive.Kinds, QStringList({"core:events.txt", "extension:occurrences.txt",
                                          "extension:references.txt"}));
    for (auto it = archive.Terms.begin(); it != archive.Terms.end(); ++it) {
        const QStringList header = archive.Tables[it.key()].value(0);
        // A fatal assertion leaves just this helper; the calling test goes on with its next
        // statement.
        ASSERT_FALSE(header.isEmpty()) << it.key().toStdString();
        for (auto field = it.value().begin(); field != it.value().end(); ++field)
            EXPECT_EQ(header.value(field.key()), field.value())
                << it.key().toStdString() << " column " << field.key();
    }
    // Every written column is described.
    EXPECT_EQ(archive.Terms["events.txt"].size(), archive.Tables["events.txt"][0].size());
    EXPECT_EQ(archive.Terms["occurrences.txt"].size(),
              archive.Tables["occurrences.txt"][0].size());
}

// The archive's own consistency: unique ids, every occurrence's event present, coordinates in
// decimal degrees with five decimals.
void ExpectConsistent(const TArchive& archive, int events)
{
    // Collected first, because the occurrences below are checked against the complete set of event
    // IDs.
    QSet<QString> eventIDs;
    for (const auto& row : archive.Rows("events.txt")) {
        EXPECT_FALSE(eventIDs.contains(row["eventID"])) << row["eventID"].toStdString();
        eventIDs.insert(row["eventID"]);
        // Five decimals are required even when the last ones are zero: "5.87120" matches, "5.8712"
        // does not.
        const QRegularExpression degrees(QStringLiteral("^-?\\d{1,3}\\.\\d{5}$"));
        EXPECT_TRUE(degrees.match(row["decimalLongitude"]).hasMatch())
            << row["decimalLongitude"].toStdString();
        EXPECT_TRUE(degrees.match(row["decimalLatitude"]).hasMatch());
    }
    EXPECT_EQ(eventIDs.size(), events);
    QSet<QString> occurrenceIDs;
    for (const auto& row : archive.Rows("occurrences.txt")) {
        EXPECT_TRUE(eventIDs.contains(row["eventID"])) << row["eventID"].toStdString();
        EXPECT_FALSE(occurrenceIDs.contains(row["occurrenceID"]))
            << row["occurrenceID"].toStdString();
        occurrenceIDs.insert(row["occurrenceID"]);
        // dynamicProperties is JSON.
        QJsonParseError error;
        QJsonDocument::fromJson(row["dynamicProperties"].toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << row["dynamicProperties"].toStdString();
    }
}

// The shared fixture of the dialog tests; the template argument selects the Dutch or the
// international variant of the base fixture. It points the program's settings at a local HTTP
// server, so that server requests are answered by the test itself, and offers helpers to fill in
// the dialog and run an export.
template <bool Dutch>
class DarwinCoreCase : public testsupport::ExportCaseOf<Dutch> {
protected:
    void SetUp() override
    {
        testsupport::ExportCaseOf<Dutch>::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // tested here before its members are used.
        if (this->HasFatalFailure()) return;
        Settings = this->Temp.File(QStringLiteral("settings.ini"));
        {
            // The inner block matters: QSettings writes the file at the latest when it is
            // destroyed, so the server address is on disk before the override below makes the
            // program read it.
            QSettings ini(Settings, QSettings::IniFormat);
            ini.setValue(QStringLiteral("General/ServerBaseUrl"), Server.Url(QStringLiteral("/")));
        }
        GeneralFunctions::testing::SetSettingsFileOverride(Settings);
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{QStringLiteral("reridure3")});
        this->Main().Internet = true;
    }
    void TearDown() override
    {
        // The overrides are not tied to the life of this object; without the reset the next test
        // in the process would still see this test's settings file and arguments.
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
        testsupport::ExportCaseOf<Dutch>::TearDown();
    }

    // Column 1 of the grid holds the key and column 3 the value. A key that does not occur changes
    // nothing and raises no error.
    void SetValue(TformExportDarwinCore& form, const QString& key, const QString& value)
    {
        for (int row = 0; row < form.GridParams->rowCount(); ++row)
            if (form.GridParams->item(row, 1)->text() == key)
                form.GridParams->item(row, 3)->setText(value);
    }

    // Runs the dialog's export into the archive file; the dialog answers "Save template?" No.
    void Export(const QString& zip, bool answerSave = true)
    {
        // The values are chosen for later checks: the ampersand has to be escaped in the EML, the
        // comma separates two keywords, and the accent tests the encoding.
        TformExportDarwinCore form(this->Main());
        form.show();
        SetValue(form, QStringLiteral("TITLE"), QStringLiteral("Beech & heath plots"));
        SetValue(form, QStringLiteral("CREATOR_SURNAME"), QStringLiteral("Jansen"));
        SetValue(form, QStringLiteral("KEYWORDSET"), QStringLiteral("vegetation, relevés"));
        form.edtFileName->setText(zip);
        // Queued before the trigger, because the question is asked while the export runs. An
        // export expected to fail earlier passes false, so that no unused answer stays in the
        // queue.
        if (answerSave) this->Dialogs->Answers.enqueue(ui::Answer::No);
        // On failure this returns from the helper, not from the test, so the caller's own checks
        // still run.
        ASSERT_TRUE(form.actExport->isEnabled());
        form.actExport->trigger();
    }

    // Its root is the ServerBaseUrl written in SetUp, so a test serves the red list under "/"
    // followed by RedListPath.
    testsupport::LocalHttpServer Server;
    QString Settings;
};

// ------------------------------------------------------------------------ international

class DarwinCoreInternationalTest : public DarwinCoreCase<false> {
protected:
    void SetUp() override
    {
        // The base fixture's data must exist before the statements below change it; they add the
        // awkward cases that the tests of this class look for in the archive.
        DarwinCoreCase<false>::SetUp();
        if (HasFatalFailure()) return;
        // Plot observation 1: aspect 90, slope -5, a negative tree cover, a reference.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
             "VALUES (1, 14, '90'), (1, 15, '-5')");
        // A negative cover is not a usable number; the test expects an empty
        // coverTreesInPercentage for it.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
             "VALUES (1, 17, -3)");
        Exec("INSERT INTO LookupData (LookupTableID, Code, Description1, Description2, "
             "Description3, Description4) VALUES (1, 'R1', 'Author', '2001', 'Title (?).', "
             "'Journal')");
        // last_insert_rowid() refers to the lookup row inserted by the statement just before, so
        // no other insert may come between the two.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
             "VALUES (1, 3, last_insert_rowid())");
        // The same taxon twice in one layer of plot observation 2.
        Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
             "CovercodeID) SELECT 2, 1, 1, CovercodeID FROM SpeciesObservations WHERE ID = 1");
        // Plot observation 4 recorded as presence-absence.
        Exec("UPDATE PlotObservationHeaderData SET LookupDataID = (SELECT ID FROM LookupData "
             "WHERE LookupTableID = 2 AND Code = '04') WHERE PlotObservationID = 4 AND "
             "FieldID = 6");
        // Plot 3 located in the Dutch national grid; a vernacular name with a tab.
        Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(190000 446000)' WHERE ID = 3");
        // The tab is the column separator of the archive's text files; left in the name it would
        // shift the cells after it.
        Exec("UPDATE Taxa SET VernacularName = 'Beuk\tgewone' WHERE ID = 1");
    }
};

// One export is checked from all sides: the messages, the file list, the descriptor, the rows of
// the three tables and the EML.
TEST_F(DarwinCoreInternationalTest, TheArchiveReadsBackWithItsDescriptorAndMetadata)
{
    const QString zip = Temp.File("archive.zip");
    Export(zip);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"4 plot observations exported to '" + zip + "'"});
    EXPECT_EQ(Dialogs->Questions, QStringList({"Save template?"}));
    ASSERT_TRUE(QFileInfo::exists(zip));
    const TArchive archive = ReadArchive(zip, Temp.MakeDir("out"));
    EXPECT_EQ(archive.Names, QStringList({"events.txt", "ksexport.eml", "meta.xml",
                                          "occurrences.txt", "references.txt"}));
    ExpectDescriptorMatchesHeaders(archive);
    ExpectConsistent(archive, 4);

    const auto events = archive.Rows("events.txt");
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0]["eventID"], EventID(1));
    EXPECT_EQ(events[0]["countryCode"], "NL");
    EXPECT_EQ(events[0]["decimalLongitude"], "5.87120");
    EXPECT_EQ(events[0]["decimalLatitude"], "52.04310");
    EXPECT_EQ(events[0]["geodeticDatum"], "EPSG:4326");
    EXPECT_EQ(events[0]["eventDate"], "2019-06-12");
    EXPECT_EQ(events[0]["samplingProtocol"], "Braun-Blanquet (old)");
    // The aspect of 90 degrees is written as a compass direction.
    EXPECT_EQ(events[0]["aspect"], "E");
    // The slope of -5 and, on the next line, the tree cover of -3 are left empty instead of being
    // written as negative numbers.
    EXPECT_EQ(events[0]["inclinationInDegrees"], "");
    EXPECT_EQ(events[0]["coverTreesInPercentage"], "");
    EXPECT_EQ(events[0]["coverTotalInPercentage"], "95");
    // The literature reference goes to references.txt, with one row per reference, and must not
    // appear as a column of the events as well.
    EXPECT_FALSE(archive.Tables["events.txt"][0].contains("reference"));
    // A location in another reference system is written in WGS 84.
    const auto [lon, lat] = Cs2cs(190000, 446000);
    EXPECT_EQ(events[2]["decimalLongitude"], lon);
    EXPECT_EQ(events[2]["decimalLatitude"], lat);
    // Compares the first four characters of the longitude, since the footprint need not have the
    // same number of decimals as the coordinate columns.
    EXPECT_TRUE(events[2]["footprintWKT"].startsWith("POINT (" + lon.left(4)))
        << events[2]["footprintWKT"].toStdString();

    // The stored title is "Title (?)."; the trailing marker is dropped on export.
    EXPECT_EQ(archive.Tables["references.txt"],
              Table({{"eventID", "creator", "date", "title", "source"},
                     {EventID(1), "Author", "2001", "Title", "Journal"}}));

    const auto occurrences = archive.Rows("occurrences.txt");
    ASSERT_EQ(occurrences.size(), 12);  // the second record of one taxon and layer left out
    EXPECT_EQ(occurrences[0]["occurrenceID"], EventID(1) + "/1/1");
    EXPECT_EQ(occurrences[0]["scientificName"], "Fagus sylvatica");
    // The tab stored in the name has become a space.
    EXPECT_EQ(occurrences[0]["vernacularName"], "Beuk gewone");
    EXPECT_EQ(occurrences[0]["organismQuantity"], "62.5");
    EXPECT_EQ(occurrences[0]["dynamicProperties"], R"({"coverScaleCode":"4"})");
    EXPECT_EQ(occurrences[0]["basisOfRecord"], "HumanObservation");
    for (const auto& row : occurrences)
        if (row["eventID"] == EventID(4)) {
            // Presence-absence carries no amount, so the quantity stays empty and the fact is kept
            // as the scale code "present".
            EXPECT_EQ(row["organismQuantity"], "");
            EXPECT_EQ(row["dynamicProperties"], R"({"coverScaleCode":"present"})");
        }

    // The EML: well-formed, with the dataset's title, creator, coverage and keywords.
    EXPECT_EQ(XmlLint(archive.EmlPath), "");
    // The XPath string() function returns the unescaped text, so the ampersand reads as typed
    // although the file holds an entity.
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//dataset/title)"), "Beech & heath plots");
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//creator/individualName/surName)"), "Jansen");
    EXPECT_EQ(XmlLint(archive.EmlPath, "count(//keywordSet/keyword)"), "2");
    // The second keyword was typed after a comma and a space; the space must be gone.
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//keywordSet/keyword[2])"), "relevés");
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//westBoundingCoordinate)"), "5.87120");
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//northBoundingCoordinate)"), "52.06400");
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//beginDate/calendarDate)"), "2019-06-12");
    EXPECT_EQ(XmlLint(archive.EmlPath, "string(//endDate/calendarDate)"), "2020-08-03");
    EXPECT_EQ(XmlLint(archive.EmlPath, "count(//dataset/alternateIdentifier)"), "2");
}

TEST_F(DarwinCoreInternationalTest, AFailedArchiveLeavesTheTargetAsItWas)
{
    // The target folder does not exist: the archive cannot be written.
    const QString zip = Temp.File("missing/archive.zip");
    // The export fails before the template question, so no answer is queued.
    Export(zip, false);
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_FALSE(QFileInfo::exists(zip));
    // No folder at all, or an empty one, passes; a partly written file left behind does not.
    EXPECT_TRUE(QDir(Temp.File("missing")).isEmpty() || !QDir(Temp.File("missing")).exists());
}

TEST_F(DarwinCoreInternationalTest, TheNewVersionIsKeptForTheNextExport)
{
    // Puts the settings in the state before a first export: without a stored old version the field
    // is disabled and the new version starts at 1.0.
    Main().Registry().DeleteKey(TformExportDarwinCore::SettingsSection, "oldVersion");
    {
        TformExportDarwinCore form(Main());
        form.show();
        EXPECT_FALSE(form.edtOldVersion->isEnabled());
        EXPECT_DOUBLE_EQ(form.edtNewVersion->value(), 1.0);
        form.close();
    }
    // A second window stands for the next session. It offers the version of the first window, 1.0,
    // as the old one and proposes 1.1, one tenth more.
    TformExportDarwinCore form(Main());
    EXPECT_TRUE(form.edtOldVersion->isEnabled());
    EXPECT_DOUBLE_EQ(form.edtOldVersion->value(), 1.0);
    EXPECT_DOUBLE_EQ(form.edtNewVersion->value(), 1.1);
}

// ------------------------------------------------------------------------ Dutch

class DarwinCoreDutchTest : public DarwinCoreCase<true> {
protected:
    void SetUp() override
    {
        // Two plots with the same red-listed species but different sizes follow: location 1 is a
        // square of 10 m, location 2 is 6 km by 1 km. They show that coarsening depends on the
        // size of the plot.
        DarwinCoreCase<true>::SetUp();
        if (HasFatalFailure()) return;
        // Fagus sylvatica (legacy number 1) grows in plot observations 1 and 2.
        Exec("UPDATE Locations SET WKT = 'POLYGON((155003 463007, 155013 463007, 155013 463017, "
             "155003 463017, 155003 463007))' WHERE ID = 1");
        Exec("UPDATE Locations SET WKT = 'POLYGON((150000 450000, 156000 450000, 156000 451000, "
             "150000 451000, 150000 450000))' WHERE ID = 2");
        Exec("INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES (4, '00A01', "
             "'Some syntaxon')");
        // Takes the ID of the lookup row inserted just before, so the two statements must stay
        // together.
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
             "VALUES (1, 10, last_insert_rowid())");
    }
};

TEST_F(DarwinCoreDutchTest, RedListedSpeciesCoarsenSmallPlotsToTheirGridSquare)
{
    // Taxon "1" is the legacy number of the species in plot observations 1 and 2, so those two
    // events are the ones that the list affects.
    Server.Serve("/" + dwc::RedListPath.toUtf8(), R"([{"taxonid":"1"},{"taxonid":"77"}])",
                 "application/json");
    const QString zip = Temp.File("dutch.zip");
    Export(zip);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"4 plot observations exported to '" + zip + "'"});
    EXPECT_EQ(Dialogs->Questions, QStringList({"Save template?"}));
    const TArchive archive = ReadArchive(zip, Temp.MakeDir("out"));
    ExpectDescriptorMatchesHeaders(archive);
    ExpectConsistent(archive, 4);

    const auto events = archive.Rows("events.txt");
    ASSERT_EQ(events.size(), 4);
    // The 10 m plot at 155003, 463007 is replaced by the 5 km square around it: both coordinates
    // are rounded down to a multiple of 5000, giving 155000 and 460000, and the square runs on to
    // 160000 and 465000.
    EXPECT_EQ(events[0]["footprintWKT"],
              "POLYGON ((155000 460000, 155000 465000, 160000 465000, 160000 460000, "
              "155000 460000))");
    EXPECT_EQ(events[0]["footprintSRS"], "EPSG:28992");
    // Half the diagonal of the square: 2500 m times the square root of 2 is 3535.5 m, rounded to
    // 3536.
    EXPECT_EQ(events[0]["coordinateUncertaintyInMeters"], "3536");
    // The published point is the centre of the square, 155000 + 2500 and 460000 + 2500, so it does
    // not give the plot's real position away.
    const auto [lon, lat] = Cs2cs(157500, 462500);
    EXPECT_EQ(events[0]["decimalLongitude"], lon);
    EXPECT_EQ(events[0]["decimalLatitude"], lat);
    EXPECT_EQ(events[0]["syntaxonName"], "Some syntaxon");
    EXPECT_EQ(events[0]["habitat"], "Forest");
    // 6 km wide: kept although it holds the species.
    EXPECT_EQ(events[1]["footprintWKT"],
              "POLYGON((150000 450000, 156000 450000, 156000 451000, 150000 451000, 150000 "
              "450000))");
    EXPECT_EQ(events[1]["coordinateUncertaintyInMeters"], "10");
    // No red-listed species: the point as stored.
    EXPECT_TRUE(events[2]["footprintWKT"].startsWith("POINT(")) << events[2]["footprintWKT"].toStdString();

    // The species lines are unchanged.
    int first = 0;
    // The comparison counts as 0 or 1, so the sum is the number of occurrence lines of the first
    // event.
    for (const auto& row : archive.Rows("occurrences.txt")) first += row["eventID"] == EventID(1);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(XmlLint(archive.EmlPath), "");
}

TEST_F(DarwinCoreDutchTest, WithoutTheDutchCompanionTaxonomyTheWindowFetchesItFirst)
{
    // Nothing is served for the update, so the attempt to fetch the missing table fails, and the
    // resulting message is the evidence that a fetch was tried.
    Exec("DROP TABLE IF EXISTS _Qmr_Taxa");
    Main().Developer = true;  // the failed update is then told
    {
        TformExportDarwinCore form(Main());
        form.show();
    }
    // Fatal, because the next line reads the first message.
    ASSERT_FALSE(Dialogs->Texts().isEmpty());
    EXPECT_TRUE(Dialogs->Texts()[0].startsWith("Update from server failed.\n"))
        << Dialogs->Texts().join('|').toStdString();

    // With the table in place nothing is fetched.
    Exec("CREATE TABLE _Qmr_Taxa (ks_species_nr INTEGER NOT NULL, family TEXT, \"group\" TEXT, "
         "kingdom TEXT, PRIMARY KEY (ks_species_nr))");
    // Remembers how many messages the first window caused, so that the loop below looks at those
    // of the second window alone. The table was created without rows: its existence is enough to
    // stop the fetch.
    const qsizetype before = Dialogs->Texts().size();
    {
        TformExportDarwinCore form(Main());
        form.show();
    }
    for (const QString& text : Dialogs->Texts().mid(before))
        EXPECT_FALSE(text.startsWith("Update from server failed.")) << text.toStdString();
}

// One way in which the red list can fail to arrive, with the messages expected in their exact
// order. Any status besides 0 and 200 is answered by the server as that HTTP status.
struct TRedListCase {
    const char* Name;
    int Status;  // 0: no internet; 200: the body
    QByteArray Body;
    QStringList Messages;
};

// GoogleTest finds this function through the namespace of its argument; without it, a failed case
// would be printed as raw bytes.
void PrintTo(const TRedListCase& c, std::ostream* os) { *os << c.Name; }

// The fixture already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DarwinCoreRedListRefusalTest : public DarwinCoreDutchTest,
                                     public ::testing::WithParamInterface<TRedListCase> {};

TEST_P(DarwinCoreRedListRefusalTest, WithoutTheRedListNothingIsWritten)
{
    const TRedListCase& c = GetParam();
    const QByteArray target = "/" + dwc::RedListPath.toUtf8();
    // Overrides the Internet flag that SetUp switched on. The server's answer is arranged before
    // the form exists, because the expected messages cover everything from opening the form to the
    // end of the export.
    if (c.Status == 0)
        Main().Internet = false;
    else if (c.Status == 200)
        Server.Serve(target, c.Body, "application/json");
    else
        Server.ServeStatus(target, c.Status);
    const QString zip = Temp.File("refused.zip");
    TformExportDarwinCore form(Main());
    form.show();
    form.edtFileName->setText(zip);
    form.actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), c.Messages);
    EXPECT_FALSE(QFileInfo::exists(zip));
    // The refusal leaves the window open, so the user can try again without entering the
    // parameters anew.
    EXPECT_TRUE(form.isVisible());
}

const QString NoRedList = TformExportDarwinCore::NoRedListMessage;
const QString Failed = dwc::RedListWarning;
const QString Offline = TformExportDarwinCore::NoInternetMessage;

// What the server delivers badly is reported as Failed, a missing connection as Offline, and both
// end with NoRedList. In "Damaged" the text breaks off inside a key; in "MissingPair" one entry
// without a taxonid is enough to refuse the whole list. "Huge" holds 9 << 20, or 9437184, spaces
// between its brackets, and "Nested" is 100000 arrays deep. The names become part of the test
// names, so they must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DarwinCoreRedListRefusalTest,
    ::testing::Values(
        TRedListCase{"ServerError", 500, {}, {Failed, Failed, NoRedList}},
        TRedListCase{"Offline", 0, {}, {Offline, Offline, NoRedList}},
        TRedListCase{"Damaged", 200, R"([{"taxonid":"1"},{"taxon)", {Failed, Failed, NoRedList}},
        TRedListCase{"MissingPair", 200, R"([{"taxonid":"1"},{"name":"x"}])",
                     {Failed, Failed, NoRedList}},
        // Hostile: far larger than any red list, and nested without end.
        TRedListCase{"Huge", 200, "[" + QByteArray(9 << 20, ' ') + "]", {Failed, Failed, NoRedList}},
        TRedListCase{"Nested", 200, QByteArray(100000, '[') + QByteArray(100000, ']'),
                     {Failed, Failed, NoRedList}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ------------------------------------------------------------------------ pieces

TEST(DarwinCorePieces, GridSquaresHabitatsReferencesAndNumbers)
{
    EXPECT_EQ(dwc::GeneraliseToGridSquare("POINT (155003 463007)"),
              "POLYGON ((155000 460000, 155000 465000, 160000 465000, 160000 460000, "
              "155000 460000))");
    // This line is 6000 m long and does not fit in a 5000 m square, so it comes back unchanged.
    EXPECT_EQ(dwc::GeneraliseToGridSquare("LINESTRING (100 100, 6100 100)"),
              "LINESTRING (100 100, 6100 100)");
    // The letter after the number can matter: 12A is disturbed ground and 12B grassland. An
    // unknown code and an empty one both give an empty habitat.
    const std::pair<const char*, const char*> habitats[] = {
        {"00AA01", "Forest"},          {"12A01", "Dry disturbed environment"},
        {"12B02", "Grassland (not salty)"}, {"42AA", "Forest"},
        {"07", "Marsh"},               {"99X", ""},
        {"", ""}};
    for (const auto& [code, habitat] : habitats) EXPECT_EQ(dwc::HabitatOfSyntaxon(code), habitat) << code;
    // The parts are separated by dollar signs and come out separated by tabs after the event ID.
    EXPECT_EQ(dwc::ReferenceLine("E", "Author$2001$Title (?).$Journal"),
              "E\tAuthor\t2001\tTitle\tJournal");
    // The empty marker " ()." is removed as well, here from the author, and a tab inside a part
    // becomes a space so that it does not start a new column.
    EXPECT_EQ(dwc::ReferenceLine("E", "A b ().$1999$T\tx$J"), "E\tA b\t1999\tT x\tJ");
    // Zero, negative numbers, fractions and words all give an empty text; "12" is the one input
    // here that passes.
    for (const auto& [text, expected] : std::vector<std::pair<QString, QString>>{
             {"-5", ""}, {"steep", ""}, {"0", ""}, {"12", "12"}, {"4.5", ""}})
        EXPECT_EQ(dwc::PositiveIntText(text), expected) << text.toStdString();
    EXPECT_EQ(dwc::CoverScaleJson("a\"b"), R"({"coverScaleCode":"a\"b"})");
}

TEST(DarwinCoreEml, PlaceholdersVersionsKeywordsAndEscapes)
{
    dwc::TEmlValues values;
    // An offset of five hours west, to check that the date stamp carries the time zone as
    // "-05:00".
    values.Now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(-5 * 3600));
    values.Dates[0] = QDate(2001, 2, 3).toJulianDay();
    values.Dates[1] = QDate(2002, 3, 4).toJulianDay();
    values.HasExtent = true;
    // The order is west, south, east, north, as the filled text below shows: 5.12346 and 6.25000
    // for the longitudes, 53.00000 and 51.50000 for the north and south limits.
    values.Extent = {5.123456, 51.5, 6.25, 53.0};
    // KEYWORDSET and TITLE both occur twice on purpose: the first is filled at its first place
    // alone, the second at both places.
    const QString text =
        "[KEYWORDSET]|[KEYWORDSET]|[TITLE]|[PUBDATE]|[DATESTAMP]|[BEGINDATE]|[ENDDATE]|"
        "[WESTBOUNDINGCOORDINATE]|[EASTBOUNDINGCOORDINATE]|[NORTHBOUNDINGCOORDINATE]|"
        "[SOUTHBOUNDINGCOORDINATE]|[VERSION]|[REPLACESVERSION]|[TITLE]";
    const dwc::TParameters parameters{{"KEYWORDSET", "k", "a,b"},
                                      {"TITLE", "t", "R & D <x>"},
                                      {"REPLACESVERSION", "r", "https://doi.example/x"}};
    values.OldVersion = 2.0;
    values.NewVersion = 2.1;
    // The replaced version is the parameter's link followed by "/v" and the old version with one
    // decimal, here "/v2.0".
    EXPECT_EQ(dwc::FillEmlTemplate(text, parameters, values),
              "<keyword>a</keyword><keyword>b</keyword>|[KEYWORDSET]|R &amp; D &lt;x&gt;|"
              "2026-03-04|2026-03-04T05:06:07-05:00|2001-02-03|2002-03-04|5.12346|6.25000|"
              "53.00000|51.50000|2.1|https://doi.example/x/v2.0|R &amp; D &lt;x&gt;");
    // An old version of 0 means that there is no earlier one: the field between the last two bars
    // stays empty although the link parameter is set. The new version is written "1.0", not "1".
    values.OldVersion = 0;
    values.NewVersion = 1.0;
    EXPECT_TRUE(dwc::FillEmlTemplate(text, parameters, values).endsWith("|1.0||R &amp; D &lt;x&gt;"));
    // Every [GUID] gets the same new identifier.
    const QStringList guids = dwc::FillEmlTemplate("[GUID] [GUID]", {}, values).split(' ');
    EXPECT_EQ(guids[0], guids[1]);
    // A UUID without braces; with braces it would be 38 characters long.
    EXPECT_EQ(guids[0].size(), 36);
}

// A value that holds a placeholder is written as it stands, and the template's own placeholder
// after it is still filled.
TEST(DarwinCoreEml, APlaceholderInAValueIsNotFilledAgain)
{
    dwc::TEmlValues values;
    values.Now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(3600));
    values.Dates[0] = QDate(2001, 2, 3).toJulianDay();
    values.NewVersion = 2.1;
    // Names placeholders that come both before and after the title in the template's order, so
    // filling them one after another over the whole text would be noticed whichever comes first.
    const QString value = "[GUID] [VERSION] [BEGINDATE] [PUBDATE] [KEYWORDSET] [ABSTRACT] <&>";
    const dwc::TParameters parameters{
        {"TITLE", "t", value}, {"ABSTRACT", "a", "[TITLE]"}, {"KEYWORDSET", "k", "[PUBDATE], b"}};
    const QString filled = dwc::FillEmlTemplate(
        "[TITLE]|[ABSTRACT]|[KEYWORDSET]|[BEGINDATE]|[PUBDATE]|[VERSION]", parameters, values);
    // The template is filled in one pass: the inserted brackets stay as typed, while markup
    // characters in the value are still escaped.
    EXPECT_EQ(filled,
              "[GUID] [VERSION] [BEGINDATE] [PUBDATE] [KEYWORDSET] [ABSTRACT] &lt;&amp;&gt;|"
              "[TITLE]|<keyword>[PUBDATE]</keyword><keyword>b</keyword>|2001-02-03|"
              "2026-03-04|2.1");
}

// ------------------------------------------------------------------------ parameter workbook

class DarwinCoreParametersTest : public DarwinCoreCase<false> {
protected:
    // A workbook written by openpyxl: one row per (key, name, value).
    QString MakeWorkbook(const QString& name, const QList<QStringList>& rows)
    {
        // The rows are handed over as JSON in a single command-line argument, which spares quoting
        // in the script but makes the system's limit on argument length a limit on the size of the
        // test workbooks.
        const QString path = Temp.File(name);
        QJsonArray array;
        for (const QStringList& row : rows) array.append(QJsonArray::fromStringList(row));
        RunPython(QStringLiteral("import json, sys, openpyxl\n"
                                 "wb = openpyxl.Workbook()\n"
                                 "for row in json.loads(sys.argv[2]): wb.active.append(row)\n"
                                 "wb.save(sys.argv[1])\n"),
                  {path, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))});
        return path;
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(DarwinCoreParametersTest, AMissingDoiIsFilledInTheGridButNotInTheUsersWorkbook)
{
    // There is no heading row: the first row is already a parameter. The spaces around the title
    // must be trimmed on loading, and the empty DOI is the value that has to be supplied.
    const QString book = MakeWorkbook("params.xlsx", {{"TITLE", "Title", " Dune plots "},
                                                      {"DOI", "DOI", ""}});
    const QByteArray before = Bytes(book);
    TformExportDarwinCore form(Main());
    // The file name is queued before the click, since the open dialog takes its answer from this
    // queue.
    Dialogs->FileNames.enqueue(book);
    form.RzToolButton1->click();
    const dwc::TParameters loaded = form.Parameters();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Value, "Dune plots");
    // The generated DOI is a UUID of 36 characters; the next line checks that it was put in the
    // grid without touching the file.
    EXPECT_EQ(loaded[1].Value.size(), 36);
    EXPECT_EQ(Bytes(book), before);
    EXPECT_TRUE(form.actSaveTemplate->isEnabled());

    const QString saved = Temp.File("saved.xlsx");
    Dialogs->FileNames.enqueue(saved);
    form.actSaveTemplate->trigger();
    EXPECT_FALSE(form.actSaveTemplate->isEnabled());
    const testsupport::XlsxContent content = testsupport::ReadXlsx(saved);
    ASSERT_EQ(content.Error, "");
    // The reader puts "s:" before a text cell, so this checks the cell type along with the
    // content, including the trimmed title.
    EXPECT_EQ(content.RowCells(1), QStringList({"s:TITLE", "s:Title", "s:Dune plots"}));
    // The file must hold the identifier shown in the grid, not another newly generated one.
    EXPECT_EQ(content.At(2, 3), "s:" + loaded[1].Value);
    EXPECT_EQ(Dialogs->Texts(), QStringList());
}

TEST_F(DarwinCoreParametersTest, DamagedAndHostileWorkbooksAreRefused)
{
    const QString damaged = Temp.File("damaged.xlsx");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first four bytes are the signature of a zip file, so the file looks like a workbook
        // at its start and has to be refused on its content.
        file.write("PK\x03\x04 this is no workbook");
    }
    QList<QStringList> many;
    // One row over the limit: with a limit of 1000 this makes 1001 rows.
    for (int i = 0; i < dwc::MaxParameterRows + 1; ++i)
        many << QStringList{QString("K%1").arg(i), "n", "v"};
    const QString hostile = MakeWorkbook("many.xlsx", many);
    // Likewise one character over the limit, 20001 instead of 20000.
    const QString longText =
        MakeWorkbook("long.xlsx", {{"TITLE", "Title", QString(dwc::MaxParameterTextLength + 1, 'x')}});

    TformExportDarwinCore form(Main());
    const dwc::TParameters defaults = form.Parameters();
    // The same form takes all three books in turn, so a refusal must leave it able to load the
    // next one. The messages are checked in this order.
    for (const QString& book : {damaged, hostile, longText}) {
        Dialogs->FileNames.enqueue(book);
        form.RzToolButton1->click();
    }
    ASSERT_EQ(Dialogs->Messages.size(), 3);
    EXPECT_TRUE(Dialogs->Messages[0].Text.contains("damaged.xlsx"))
        << Dialogs->Messages[0].Text.toStdString();
    EXPECT_EQ(Dialogs->Messages[1].Text,
              "The parameter workbook " + hostile + " holds more than 1000 rows");
    EXPECT_EQ(Dialogs->Messages[2].Text, "Row 1 of the parameter workbook " + longText +
                                             " holds a text longer than 20000 characters");
    // A refused workbook must not replace the parameters; the check compares their number with
    // that before the three attempts.
    EXPECT_EQ(form.Parameters().size(), defaults.size());
}

}  // namespace
