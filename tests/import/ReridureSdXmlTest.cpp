// The field-recording app's XML import on the fixture database: new plots with their
// locations, header values and species read back; the settings, dictionary and overwrite
// refusals with their exact messages and nothing left stored; a GUID of another dataset never
// overwrites that dataset's plot observation; species numbers and lookup ids are checked.
#include "ImportCase.h"

#include "import/ReridureSdXmlImport.h"
#include "platform/sqlite/JulianDay.h"

using namespace importtest;
namespace sd = ReridureSdXml;

namespace {

class ReridureSdXmlTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        Scale = Row("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '01'")[0].toInt();
    }
    QString Dictionary() const
    {
        return "<dictionary><name>releve_nr</name><dbtype>int</dbtype></dictionary>"
               "<dictionary><name>date</name><dbtype>string</dbtype></dictionary>"
               "<dictionary><name>coverscale</name><dbtype>string</dbtype></dictionary>"
               "<dictionary><name>country</name><dbtype>string</dbtype></dictionary>"
               "<dictionary><name>longitude</name><dbtype>float</dbtype></dictionary>"
               "<dictionary><name>remarks</name><dbtype>string</dbtype></dictionary>"
               "<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>";
    }
    QString Plot(int nr, const QString& guid, const QString& extra = {}) const
    {
        return QString("<plots><releve_nr>%1</releve_nr><__guid__>%2</__guid__><coverscale>%3</coverscale>"
                       "<date>2019-06-12</date><longitude>5.25</longitude><latitude>52.5</latitude>"
                       "<remarks>app %1</remarks>%4</plots>")
            .arg(nr)
            .arg(guid)
            .arg(Scale)
            .arg(extra);
    }
    static QString Species(int nr, int taxon, const QString& cover)
    {
        return QString("<opnamen><releve_nr>%1</releve_nr><species_nr>%2</species_nr><layer>6</layer>"
                       "<cover>%3</cover><sociability>2</sociability><phenology/><vitality/></opnamen>")
            .arg(nr)
            .arg(taxon)
            .arg(cover);
    }
    QString Write(const QString& body, const QString& settings = "<settings><name>version</name><value>3.1</value></settings>"
                                                                 "<settings><name>database</name><value>FIELD $ beech FORESTS</value></settings>")
    {
        const QString file = Folder.File("app.xml");
        WriteText(file, ("<?xml version=\"1.0\" standalone=\"yes\"?>\n<NewDataSet>" + settings + body + "</NewDataSet>").toUtf8());
        return file;
    }
    sd::TSettings Settings(const QString& file, int dataset = 1) { return {file, dataset, "field"}; }
    qint64 Observations() { return Count("SELECT COUNT(*) FROM PlotObservations"); }
    QVariantList Observation(int dataset)
    {
        return Row("SELECT po.ID, po.GUID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                   "WHERE p.DatasetID = ? ORDER BY po.ID LIMIT 1",
                   {dataset});
    }

    int Scale = 0;
    testsupport::TempFolder Folder;
};

TEST_F(ReridureSdXmlTest, NewPlotsAreStoredWithLocationHeaderAndSpecies)
{
    // The unknown field after REMARKS is not read.
    const QString dictionary = Dictionary();
    const QString file = Write(dictionary + Plot(501, "") + Plot(502, "") + Species(501, 1, "4") +
                               Species(501, 3, "9") + Species(502, 2, "r") + Species(777, 2, "r"));
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    const qint64 before = Observations();
    const std::vector<qint64> ids = sd::Run(Db(), Settings(file)).PlotObservationIDs;
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(Observations(), before + 2);
    EXPECT_EQ(Dialogs->Questions, QStringList("Overwrite existing plot observations without warning?"));
    EXPECT_EQ(Row("SELECT p.DatasetID, p.LocationUncertainty, l.EPSG, l.WKT, length(po.GUID) FROM PlotObservations po "
                  "JOIN Plots p ON p.ID = po.PlotID JOIN Locations l ON l.ID = p.LocationID WHERE po.ID = ?",
                  {ids[0]}),
              QVariantList({1, 5, 4326, "POINT(5.25000000 52.50000000)", 36}));
    EXPECT_EQ(Rows("SELECT f.FieldName, h.ValueString, h.ValueInteger, h.ValueFloat, h.LookupDataID "
                   "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID "
                   "WHERE h.PlotObservationID = ? ORDER BY f.FieldName",
                   {ids[0]}),
              (QList<QVariantList>{
                  {"COVERSCALE", QVariant(), QVariant(), QVariant(), Scale},
                  {"DATE", QVariant(), QVariant(), DateToJulianDay(DateTimeFromQDate(QDate(2019, 6, 12))), QVariant()},
                  {"RELEVE_NR", QVariant(), 501, QVariant(), QVariant()},
                  {"REMARKS", "app 501", QVariant(), QVariant(), QVariant()}}));
    EXPECT_EQ(Rows("SELECT s.PlotObservationID, s.TaxonID, s.VegetationLayerID, cc.Code FROM SpeciesObservations s "
                   "LEFT JOIN CoverCodes cc ON cc.ID = s.CoverCodeID WHERE s.PlotObservationID IN (?, ?) ORDER BY s.ID",
                   {ids[0], ids[1]}),
              (QList<QVariantList>{{ids[0], 1, 6, "4"}, {ids[0], 3, 6, QVariant()}, {ids[1], 2, 6, "r"}}));
}

// A cover code the relevé's scale lacks is warned about once per code; its records are stored
// without a cover.
TEST_F(ReridureSdXmlTest, CoverCodesTheScaleLacksAreWarnedAbout)
{
    const QString file = Write(Dictionary() + Plot(601, "") + Plot(602, "") + Species(601, 1, "9") +
                               Species(601, 2, "4") + Species(602, 3, "9") + Species(602, 1, "X"));
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    const sd::TResult result = sd::Run(Db(), Settings(file));
    const QStringList warnings{
        "Cover code '9' of relevé 601 is not in its cover scale; species records with it are "
        "stored without a cover",
        "Cover code 'X' of relevé 602 is not in its cover scale; species records with it are "
        "stored without a cover"};
    EXPECT_EQ(result.Warnings, warnings);
    EXPECT_EQ(Dialogs->Texts(), warnings);
    ASSERT_EQ(result.PlotObservationIDs.size(), 2u);
    EXPECT_EQ(Rows("SELECT s.TaxonID, cc.Code FROM SpeciesObservations s LEFT JOIN CoverCodes cc "
                   "ON cc.ID = s.CoverCodeID WHERE s.PlotObservationID IN (?, ?) ORDER BY s.ID",
                   {result.PlotObservationIDs[0], result.PlotObservationIDs[1]}),
              (QList<QVariantList>{{1, QVariant()}, {2, "4"}, {3, QVariant()}, {1, QVariant()}}));
}

TEST_F(ReridureSdXmlTest, RefusalsLeaveNothingStored)
{
    const QString ok = "<settings><name>version</name><value>3.1</value></settings>";
    const struct {
        QString Settings, Body, Message;
    } cases[] = {
        {ok, "<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>",
         "Field 'NOTAFIELD' unknown (not present in the dataset)"},
        {"<settings><name>version</name><value>2.9</value></settings>", "", "This XML file should be imported in a Reridure2 database"},
        {"<settings><name>version</name><value>4.0</value></settings>", "", "This XML file cannot be imported in a Reridure3 database"},
        {ok + "<settings><name>database</name><value>Other$Beech forests</value></settings>", "",
         "The XML file should be imported in the database 'Other'"},
        {ok + "<settings><name>database</name><value>field $ Heathlands</value></settings>", "",
         "The XML file should be imported in the dataset 'Heathlands'"},
    };
    const qint64 before = Observations();
    for (const auto& c : cases) {
        Dialogs->Messages.clear();
        Dialogs->Answers.enqueue(ui::Answer::Yes);
        EXPECT_FALSE(sd::Import(Db(), Settings(Write(c.Body + Dictionary(), c.Settings))));
        EXPECT_EQ(Dialogs->Texts(), QStringList(c.Message + "\nImport is aborted"));
        Dialogs->Answers.clear();
    }
    // Another root, and a database setting without "$" passes the check.
    Dialogs->Messages.clear();
    const QString file = Folder.File("other.xml");
    WriteText(file, "<?xml version=\"1.0\"?>\n<envelop><plots/></envelop>");
    EXPECT_FALSE(sd::Import(Db(), Settings(file)));
    EXPECT_EQ(Dialogs->Texts(), QStringList("Not a proper ReridureSD export file\nImport is aborted"));
    EXPECT_EQ(Observations(), before);
}

TEST_F(ReridureSdXmlTest, GuidOfAnotherDatasetIsNotOverwritten)
{
    const QVariantList other = Observation(2);
    const qint64 species = Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = ?", {other[0]});
    QString dictionary = Dictionary();
    dictionary.replace("<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>", "");
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    const std::vector<qint64> ids =
        sd::Run(Db(), Settings(Write(dictionary + Plot(601, other[1].toString()) + Species(601, 4, "1")))).PlotObservationIDs;
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], other[0].toLongLong());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = ?", {other[0]}), species);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations WHERE GUID = ?", {other[1]}), 1);
    EXPECT_EQ(Row("SELECT p.DatasetID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID WHERE po.ID = ?", {ids[0]})[0], 1);
}

TEST_F(ReridureSdXmlTest, OverwriteInTheDatasetNeedsTheSameDate)
{
    const QVariantList own = Observation(1);
    QString dictionary = Dictionary();
    dictionary.replace("<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>", "");
    const QString date = QDate::fromJulianDay(qint64(Row("SELECT ValueFloat FROM PlotObservationHeaderData h JOIN Fields f "
                                                             "ON f.ID = h.FieldID WHERE f.FieldName = 'DATE' AND h.PlotObservationID = ? "
                                                             "AND h.Deleted IS NULL",
                                                             {own[0]})[0].toDouble() + 0.5))
                             .toString("yyyy.MM.dd");
    QString plot = Plot(701, own[1].toString());
    const qint64 before = Observations();

    plot.replace("<date>2019-06-12</date>", "<date>1999-01-01</date>");
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    EXPECT_FALSE(sd::Import(Db(), Settings(Write(dictionary + plot + Species(701, 5, "1")))));
    EXPECT_EQ(Dialogs->Texts(), QStringList("Releve 701 in the XML file is not the same as the one in the database\nImport is aborted"));

    plot.replace("<date>1999-01-01</date>", "<date>" + date + "</date>");
    Dialogs->Answers.enqueue(ui::Answer::No);   // not without warning
    Dialogs->Answers.enqueue(ui::Answer::Yes);  // this one: yes
    const std::vector<qint64> ids =
        sd::Run(Db(), Settings(Write(dictionary + plot + Species(701, 5, "1")))).PlotObservationIDs;
    EXPECT_EQ(ids, std::vector<qint64>{own[0].toLongLong()});
    EXPECT_EQ(Dialogs->Questions.last(), "Overwrite plot observation " + own[0].toString());
    EXPECT_EQ(Observations(), before);
    EXPECT_EQ(Rows("SELECT TaxonID FROM SpeciesObservations WHERE PlotObservationID = ?", {own[0]}),
              (QList<QVariantList>{{5}}));
}

// A header date that does not read is a warning: the relevé is stored without a date (never a
// wrong one), the import goes on and its result counts the warning. The date of a plot to
// overwrite must read, or nothing of the file is stored.
TEST_F(ReridureSdXmlTest, AWrongHeaderDateIsWarnedAboutAndNeverStored)
{
    QString dictionary = Dictionary();
    dictionary.replace("<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>", "");
    const QStringList wrong = {"99999999", "2019-02-30", "99999/01/01", "0/01/01", "2019/06",
                               "2019//12", "x"};
    int number = 510;
    for (const QString& date : wrong) {
        ++number;
        Dialogs->Messages.clear();
        Dialogs->Answers.enqueue(ui::Answer::Yes);
        QString plot = Plot(number, "");
        plot.replace("<date>2019-06-12</date>", "<date>" + date + "</date>");
        const sd::TResult result =
            sd::Run(Db(), Settings(Write(dictionary + plot + Species(number, 1, "4"))));
        const QString message = QString("Wrong date format (%1) in relevé %2").arg(date).arg(number);
        EXPECT_EQ(result.Warnings, QStringList(message));
        EXPECT_EQ(Dialogs->Texts(), QStringList(message));
        ASSERT_EQ(result.PlotObservationIDs.size(), 1u) << date.toStdString();
        const qint64 obs = result.PlotObservationIDs[0];
        EXPECT_EQ(Rows("SELECT f.FieldName FROM PlotObservationHeaderData h JOIN Fields f ON "
                       "f.ID = h.FieldID WHERE h.PlotObservationID = ? ORDER BY f.FieldName",
                       {obs}),
                  (QList<QVariantList>{{"COVERSCALE"}, {"RELEVE_NR"}, {"REMARKS"}}))
            << date.toStdString();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = ?", {obs}), 1);
    }

    // A plot to overwrite whose date does not read: an error, and the new plot beside it is not
    // stored either.
    const QVariantList own = Observation(1);
    QString plot = Plot(701, own[1].toString());
    plot.replace("<date>2019-06-12</date>", "<date>99999999</date>");
    const qint64 before = Observations();
    Dialogs->Messages.clear();
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    EXPECT_FALSE(sd::Import(Db(), Settings(Write(dictionary + Plot(702, "") + plot))));
    EXPECT_EQ(Dialogs->Texts(), QStringList("Releve 701 in the XML file is not the same as the one "
                                            "in the database\nImport is aborted"));
    EXPECT_EQ(Observations(), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
                    "h.FieldID WHERE f.FieldName = 'REMARKS' AND h.ValueString = 'app 702'"),
              0);
}

TEST_F(ReridureSdXmlTest, SpeciesNumbersAndLookupIdsAreChecked)
{
    QString dictionary = Dictionary();
    dictionary.replace("<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>", "");
    dictionary.replace("<dictionary><name>country</name><dbtype>string</dbtype></dictionary>",
                       "<dictionary><name>country</name><dbtype>char</dbtype></dictionary>");
    const int otherList = Row("SELECT MAX(ID) FROM LookupData WHERE LookupTableID <> 3")[0].toInt();
    const struct {
        QString Body, Message;
    } cases[] = {
        {Plot(801, "") + Species(801, 999, "1"), "Species number 999 in relevé 801 is not in the taxon list of the dataset"},
        {Plot(802, "", QString("<country>%1</country>").arg(otherList)),
         QString("Lookup value %1 of field COUNTRY in relevé 802 is not in its lookup table").arg(otherList)},
        {Plot(803, "") + "<opnamen><releve_nr>803</releve_nr><species_nr>1</species_nr><layer>300</layer><cover>1</cover></opnamen>",
         "Layer 300 is out of range (0 to 255)"},
    };
    const qint64 before = Observations();
    for (const auto& c : cases) {
        Dialogs->Messages.clear();
        Dialogs->Answers.enqueue(ui::Answer::Yes);
        EXPECT_FALSE(sd::Import(Db(), Settings(Write(dictionary + c.Body))));
        EXPECT_EQ(Dialogs->Texts(), QStringList(c.Message + "\nImport is aborted"));
    }
    EXPECT_EQ(Observations(), before);
}

// A damaged file is refused whole, naming the file, the line and the fault, though plots before
// the damage read well: nothing of it is stored.
TEST_F(ReridureSdXmlTest, DamagedFilesAreRefusedAndStoreNothing)
{
    QString dictionary = Dictionary();
    dictionary.replace("<dictionary><name>notafield</name><dbtype>int</dbtype></dictionary>", "");
    QFile source(Write(dictionary + "\n" + Plot(901, "") + "\n" + Species(901, 1, "4") + "\n" +
                       Plot(902, "")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    source.close();
    const int end = whole.lastIndexOf("</plots>");
    ASSERT_GT(end, 0);
    QByteArray mismatched = whole;
    mismatched.replace(end, 8, "</plotz>");
    QByteArray encoding = whole;
    encoding.insert(end, "\xff\xfe");
    const struct {
        QByteArray Bytes;
        QString Message;
    } cases[] = {
        {whole.left(end), "The file bad.xml is not a readable XML file (line 5): Premature end of document."},
        {mismatched, "The file bad.xml is not a readable XML file (line 5): Opening and ending tag mismatch."},
        // The line of the bad bytes, although Qt's reader decodes the block they are in ahead.
        {encoding, "The file bad.xml is not a readable XML file (line 5): Encountered incorrectly encoded content."},
        {QByteArray("\x00\x01PK\x03\x04", 6) + QByteArray(64, '\0'),
         "The file bad.xml is not a readable XML file (line 1): Start tag expected."},
    };
    const qint64 before = Observations();
    const QString file = Folder.File("bad.xml");
    for (const auto& c : cases) {
        WriteText(file, c.Bytes);
        Dialogs->Messages.clear();
        Dialogs->Answers.enqueue(ui::Answer::Yes);
        EXPECT_FALSE(sd::Import(Db(), Settings(file)));
        EXPECT_EQ(Dialogs->Texts(), QStringList(c.Message + "\nImport is aborted"))
            << Dialogs->Texts().join('|').toStdString();
        Dialogs->Answers.clear();
    }
    EXPECT_EQ(Observations(), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE ValueString = 'app 901'"), 0);
}

TEST_F(ReridureSdXmlTest, HostileFilesAreRefusedWithFileAndLine)
{
    const QString file = Folder.File("bad.xml");
    WriteText(file, "<?xml version=\"1.0\"?>\n<!DOCTYPE NewDataSet [<!ENTITY a \"aaaa\">]>\n<NewDataSet>&a;</NewDataSet>");
    EXPECT_FALSE(sd::Import(Db(), Settings(file)));
    EXPECT_EQ(Dialogs->Texts(), QStringList("The file bad.xml is not a readable XML file (line 2): document type "
                                            "declarations and entities are not accepted\nImport is aborted"));
    QByteArray deep = "<NewDataSet>";
    for (int i = 0; i < 1000000; ++i) deep += "<a>";
    WriteText(file, deep);
    try {
        sd::Load(file);
        ADD_FAILURE();
    } catch (const sd::TReadError& e) {
        EXPECT_STREQ(e.what(), "The file bad.xml is not a readable XML file (line 1): elements are nested deeper than 16 levels");
    }
    // Bounds of size and time; every message names the file the same way.
    const auto refusal = [&](const QString& name, const sd::TLimits& limits) {
        try {
            sd::Load(name, limits);
        } catch (const sd::TReadError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    sd::TLimits small;
    small.MaxFileSize = 10;
    EXPECT_EQ(refusal(file, small), "The file bad.xml is larger than 10 bytes");
    sd::TLimits slow;
    slow.MaxMilliseconds = 0;
    EXPECT_EQ(refusal(file, slow),
              "The file bad.xml is not a readable XML file (line 1): reading took longer than 0 seconds");
    EXPECT_EQ(refusal(Folder.File("missing.xml"), {}).rfind("The file missing.xml cannot be opened: ", 0), 0u);
}

}  // namespace
