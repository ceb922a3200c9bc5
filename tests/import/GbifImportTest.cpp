// The import of GBIF occurrence files: the splitting of a line, the matching of names against
// accepted names, synonyms and authors, the plots, header values and species records stored,
// the lines not imported, and the refusal of a file without a required column or whose read
// fails part way, which leaves nothing stored.
#include "ImportCase.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <cstring>

#include "support/FailingReads.h"
#include "import/Forms/ImportGBIFForm.h"
#include "import/GbifOccurrenceImport.h"

using namespace importtest;
namespace gi = GbifOccurrenceImport;

namespace {

TEST(GbifSplitTest, QuotedValuesSeparatorsAndNA)
{
    // A quoted value may hold the separator, and a doubled quote in it stands for one. The quotes
    // stay when the value does not end with its closing quote, as in the line split at ';' or the
    // one never closed. 'NA' becomes empty, a separator at the end adds an empty value, and an
    // empty line gives one empty value, not none.
    struct Case {
        const char* Line;
        char Separator;
        QStringList Values;
    } cases[] = {
        {"a,b", ',', {"a", "b"}},
        {"\"Veluwe, Gelderland\",NL", ',', {"Veluwe, Gelderland", "NL"}},
        {"\"Veluwe, Gelderland\",NL", ';', {"\"Veluwe, Gelderland\",NL"}},
        {"\"the \"\"old\"\" oak\",2", ',', {"the \"old\" oak", "2"}},
        {"\"\",b", ',', {"", "b"}},
        {"NA\tx\t", '\t', {"", "x", ""}},
        {"\"a\tb\"\tc", '\t', {"a\tb", "c"}},
        {"\"open", ',', {"\"open"}},
        {"", '\t', {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gi::SplitCsvLine(QString::fromUtf8(c.Line), QLatin1Char(c.Separator)), c.Values)
            << c.Line;
}

class GbifImportTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        const char* insert =
            "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, KS2SpeciesID, "
            "KS2ValidID, IsSynonym) VALUES (?, 1, 1, ?, ?, ?, ?, ?)";
        // The marks around this name test the matching: a line with plain 'Salix caprea' must find
        // it in spite of the leading question mark and the part in brackets.
        Exec(insert, {30, "?Salix caprea [s.l.]", "", 30, 30, 0});
        // The author column holds the whole name with its author. Line o6 below misspells the name
        // but gives this text as authorship, and so can still be matched.
        Exec(insert, {31, "Pinus sylvestris", "Pinus sylvestris L.", 31, 31, 0});
        Settings.TaxonListID = 1;
        Settings.DatasetID = 1;
        // This is a number of observations, not the highest ID; Stored works out from it how many
        // are new.
        Before = Row("SELECT count(*) FROM PlotObservations")[0].toInt();
        // Kept as the ID of the lookup entry, because that is what the COUNTRY header value refers
        // to.
        Nl = Row("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")[0].toInt();
    }
    // The column order must stay in step with Line, which fills in its values by position. Leaving
    // out taxonRank, the last column, does not shift the others.
    static QByteArray Header(bool taxonRank = true)
    {
        QByteArray h = "datasetID\toccurrenceID\tbasisOfRecord\tverbatimElevation\t"
                       "minimumElevationInMeters\teventDate\tcoordinateUncertaintyInMeters\t"
                       "decimalLatitude\tdecimalLongitude\tlocality\tcountryCode\tscientificName\t"
                       "lifeForm\tscientificNameAuthorship";
        return h + (taxonRank ? "\ttaxonRank\n" : "\n");
    }
    // The defaults make a line that can be imported, so a test names only what it varies. The
    // elevation fills verbatimElevation and the minimum fills minimumElevationInMeters. The rank
    // at the end is written even when the header was made without taxonRank.
    static QByteArray Line(const QByteArray& occurrence, const QByteArray& name,
                           const QByteArray& lat = "52.5", const QByteArray& lon = "5.25",
                           const QByteArray& uncertainty = "30",
                           const QByteArray& elevation = "120", const QByteArray& minimum = "",
                           const QByteArray& author = "")
    {
        return "ds1\t" + occurrence + "\tHUMAN_OBSERVATION\t" + elevation + "\t" + minimum +
               "\t2020-05-01\t" + uncertainty + "\t" + lat + "\t" + lon + "\tVeluwe\tNL\t" + name +
               "\themicryptophyte\t" + author + "\tSPECIES\n";
    }
    gi::TResult Import() { return gi::ImportFiles(Db(), Folder.Path(), Settings); }
    // Per new plot observation: occurrence id, taxon, concept, uncertainty, altitude, country,
    // lifeform, locality, WKT.
    QList<QVariantList> Stored()
    {
        // With n new observations, the new ones are taken as those with an ID above the highest
        // one less n: with five new and a highest ID of 105, those from 101 on. This holds only
        // while new IDs are consecutive and at the end. A header value that is absent gives null
        // through its subselect, and a plot without a location still appears thanks to the left
        // join.
        return Rows(
            "SELECT (SELECT ValueString FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
            "h.FieldID WHERE h.PlotObservationID = po.ID AND f.FieldName = 'OCCURRE_ID'), "
            "so.TaxonID, so.OriginalTaxonConcept, p.LocationUncertainty, "
            "(SELECT ValueInteger FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
            "h.FieldID WHERE h.PlotObservationID = po.ID AND f.FieldName = 'ALTITUDE'), "
            "(SELECT LookupDataID FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
            "h.FieldID WHERE h.PlotObservationID = po.ID AND f.FieldName = 'COUNTRY'), "
            "(SELECT ValueString FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
            "h.FieldID WHERE h.PlotObservationID = po.ID AND f.FieldName = 'LIFEFORM'), "
            "(SELECT ValueString FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
            "h.FieldID WHERE h.PlotObservationID = po.ID AND f.FieldName = 'LOCALITY'), l.WKT, "
            "(SELECT Code FROM CoverCodes c WHERE c.ID = so.CovercodeID) "
            "FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID LEFT JOIN Locations l ON "
            "l.ID = p.LocationID JOIN SpeciesObservations so ON so.PlotObservationID = po.ID "
            "WHERE po.ID > (SELECT max(ID) FROM PlotObservations) - ? ORDER BY po.ID",
            {Row("SELECT count(*) FROM PlotObservations")[0].toInt() - Before});
    }

    testsupport::TempFolder Folder;
    gi::TSettings Settings;
    int Before = 0;
    int Nl = 0;
};

TEST_F(GbifImportTest, OccurrencesBecomePlotsWithHeaderValuesAndPresences)
{
    // o2 has no verbatim elevation, so the minimum of 45 is used, and its uncertainty '30.0' is
    // not taken as a whole number and stays empty. In o3 an empty uncertainty and the elevation
    // 'x' give nulls but do not keep the line out. o5 lacks coordinates, and the last line breaks
    // off after three values.
    WriteText(Folder.File("a.csv"),
              Header() + Line("o1", "Festuca rubra s.l.") +
                  Line("o2", "Avenella flexuosa", "52.5", "5.25", "30.0", "", "45") +
                  Line("o3", "Salix caprea", "-33.25", "-70.5", "", "x") +
                  Line("o4", "Nonexistentia rara") +
                  Line("o5", "Festuca rubra s.l.", "", "") +
                  Line("o6", "Pinus silvestris", "52.5", "5.25", "30", "120", "", "Pinus sylvestris L.") +
                  "ds1\to7\tHUMAN_OBSERVATION\n");
    // Coordinates with a decimal comma are not read, so o8 is counted but not imported.
    WriteText(Folder.File("b.csv"), Header() + Line("o8", "Festuca rubra s.l.", "51,5", "5,25"));
    // A file with another extension is not read: its line o9 appears neither in the counts nor in
    // the result.
    WriteText(Folder.File("notes.txt"), Header() + Line("o9", "Festuca rubra s.l."));
    const gi::TResult result = Import();
    // Seven lines in a.csv and one in b.csv. The three not imported are o5, o7 and o8.
    EXPECT_EQ(result.Lines, 8);
    EXPECT_EQ(result.Imported, 5);
    EXPECT_EQ(result.NotImported, 3);
    EXPECT_EQ(result.Log, QStringList({"3 records are not imported"}));
    const QString point = "POINT(5.25000000 52.50000000)";
    // The WKT has the longitude first, with eight decimals. The unmatched o4 is kept under taxon
    // -1 with its name as the original concept, while matched lines leave that concept empty.
    EXPECT_EQ(Stored(),
              QList<QVariantList>(
                  {{"o1", 21, "", 30, 120, Nl, "hemicryptophyte", "Veluwe", point, "x"},
                   {"o2", 20, "", QVariant(), 45, Nl, "hemicryptophyte", "Veluwe", point, "x"},
                   {"o3", 30, "", QVariant(), QVariant(), Nl, "hemicryptophyte", "Veluwe",
                    "POINT(-70.50000000 -33.25000000)", "x"},
                   {"o4", -1, "Nonexistentia rara", 30, 120, Nl, "hemicryptophyte", "Veluwe", point, "x"},
                   {"o6", 31, "", 30, 120, Nl, "hemicryptophyte", "Veluwe", point, "x"}}));
    EXPECT_FALSE(Db().DBMain.InTransaction());
}

TEST_F(GbifImportTest, UnmatchedNamesCanBeLeftOut)
{
    WriteText(Folder.File("a.csv"),
              Header() + Line("o1", "Festuca rubra s.l.") + Line("o2", "Nonexistentia rara"));
    // The same kind of line that is stored under taxon -1 by default is now left out and counted
    // among those not imported.
    Settings.IncludeNonMatchingTaxa = false;
    const gi::TResult result = Import();
    EXPECT_EQ(result.Imported, 1);
    EXPECT_EQ(result.NotImported, 1);
    ASSERT_EQ(Stored().size(), 1);
    EXPECT_EQ(Stored()[0][0], "o1");
}

TEST_F(GbifImportTest, AMissingRequiredColumnRollsBackEveryFile)
{
    WriteText(Folder.File("a.csv"), Header() + Line("o1", "Festuca rubra s.l."));
    QByteArray lower = Header();
    // Only the case of one letter differs. Column names are compared exactly, so this is enough
    // for the column to be missing.
    lower.replace("lifeForm", "lifeform");
    WriteText(Folder.File("b.csv"), lower + Line("o2", "Festuca rubra s.l."));
    try {
        Import();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Missing column names in input file\n\nlifeForm\n");
    }
    // The line of a.csv is complete, yet it must not be stored either, for all files of the folder
    // share one transaction.
    EXPECT_EQ(Row("SELECT count(*) FROM PlotObservations")[0].toInt(), Before);
    EXPECT_EQ(Rows("SELECT ID FROM Fields WHERE FieldName = 'OCCURRE_ID'"), QList<QVariantList>());
    EXPECT_FALSE(Db().DBMain.InTransaction());

    // A damaged file names every required column.
    QDir(Folder.Path()).remove("b.csv");
    // The length is given because the bytes start with a zero; without it the array would end
    // there and be empty.
    WriteText(Folder.File("c.csv"), QByteArray("\x00\xff\xfe garbage\x01\x02\n\x03", 15));
    try {
        Import();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Missing column names in input file\n\n" + gi::RequiredColumns().join('\n') + "\n");
    }
    EXPECT_FALSE(Db().DBMain.InTransaction());

    // A header line beyond the bound of a line is named as such.
    QDir(Folder.Path()).remove("c.csv");
    // The header line is 2,097,152 bytes long, twice the bound.
    WriteText(Folder.File("d.csv"), QByteArray(2 << 20, 'x') + "\n" + Line("o3", "Festuca rubra"));
    try {
        Import();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The header line of " + Folder.File("d.csv") + " is longer than 1048576 bytes");
    }
    EXPECT_EQ(Row("SELECT count(*) FROM PlotObservations")[0].toInt(), Before);
    EXPECT_FALSE(Db().DBMain.InTransaction());
}

// The lines are stored in bulk in the import's one transaction: a failure of the database in a
// later file, or a stop, takes back every file, the fields made included.
TEST_F(GbifImportTest, ADatabaseFailureOrAStopRollsBackEveryFile)
{
    WriteText(Folder.File("a.csv"), Header() + Line("o1", "Festuca rubra s.l.") +
                                        Line("o2", "Salix caprea", "52.6", "5.3"));
    WriteText(Folder.File("b.csv"), Header() + Line("o3", "Festuca rubra s.l.", "52.7", "5.4") +
                                        Line("o4", "Nonexistentia rara", "52.8", "5.5"));
    const qint64 headerRows = Row("SELECT count(*) FROM PlotObservationHeaderData")[0].toLongLong();
    const qint64 locations = Row("SELECT count(*) FROM Locations")[0].toLongLong();
    // Run after each failure below. Besides the observations it compares header values and
    // locations, which are stored in tables of their own, and looks for a field that only the
    // import makes.
    const auto nothingStored = [&] {
        EXPECT_EQ(Row("SELECT count(*) FROM PlotObservations")[0].toInt(), Before);
        EXPECT_EQ(Row("SELECT count(*) FROM PlotObservationHeaderData")[0].toLongLong(), headerRows);
        EXPECT_EQ(Row("SELECT count(*) FROM Locations")[0].toLongLong(), locations);
        EXPECT_EQ(Rows("SELECT ID FROM Fields WHERE FieldName = 'OCCURRE_ID'"), QList<QVariantList>());
        EXPECT_FALSE(Db().DBMain.InTransaction());
    };

    // Only the unmatched name of o4, the last line of b.csv, sets off the trigger, so the other
    // lines have been accepted by then. An abort raised in a trigger reaches the caller as
    // SQLite's constraint error, number 19.
    Exec("CREATE TRIGGER refuse_unmatched BEFORE INSERT ON SpeciesObservations "
         "WHEN NEW.TaxonID = -1 BEGIN SELECT RAISE(ABORT, 'unmatched taxa refused'); END");
    try {
        Import();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "SQLite3 Error 19 - unmatched taxa refused");
    }
    nothingStored();
    // The trigger is part of the database and would refuse o4 again in the imports that follow.
    Exec("DROP TRIGGER refuse_unmatched");

    int steps = 0;
    // The two functions share the counter: the first raises it at each report of progress, and the
    // second asks for the stop once it stands at 2.
    const TImportProgress stopAtTheSecondFile{[&](int) { ++steps; }, [&] { return steps == 2; }};
    EXPECT_THROW(gi::ImportFiles(Db(), Folder.Path(), Settings, stopAtTheSecondFile), TImportStopped);
    nothingStored();

    // The same folder now goes through whole, the unmatched name included, so neither failure left
    // anything behind that stands in the way.
    const gi::TResult result = Import();
    EXPECT_EQ(result.Imported, 4);
    EXPECT_EQ(Stored().size(), 4);
}

TEST_F(GbifImportTest, WithoutTaxonRankAndWithAHugeLineLinesAreCountedNotImported)
{
    // Other than a required column, a missing taxonRank does not end the import: the file is named
    // in the log and its line is counted as not imported.
    WriteText(Folder.File("a.csv"), Header(false) + Line("o1", "Festuca rubra s.l."));
    // The line of 3,145,728 bytes is beyond the bound of 1,048,576. In the header that is an
    // error, but here it costs only the line itself, and o2 after it is still read.
    WriteText(Folder.File("b.csv"), Header() + QByteArray(3 << 20, 'x') + "\n" +
                                        Line("o2", "Festuca rubra s.l."));
    const gi::TResult result = Import();
    // One line in a.csv and two in b.csv, the overlong one included.
    EXPECT_EQ(result.Lines, 3);
    EXPECT_EQ(result.Imported, 1);
    EXPECT_EQ(result.Log, QStringList({"a.csv: Column 'taxonRank' is missing",
                                       "2 records are not imported"}));
    ASSERT_EQ(Stored().size(), 1);
    EXPECT_EQ(Stored()[0][0], "o2");
}

TEST_F(GbifImportTest, TheDialogImportsTheChosenFolderAndKeepsItsLog)
{
    WriteText(Folder.File("a.csv"),
              Header() + Line("o1", "Festuca rubra s.l.") + Line("o2", "Festuca rubra", "", ""));
    testsupport::ScopedDialogs dialogs;
    // Queued in advance as the answer of the folder dialog that the button in the edit field
    // opens.
    dialogs->Folders.enqueue(Folder.Path());
    TformImportGBIF form(Main());
    form.SetTaxonListID(1);
    form.SetDatasetID(1);
    EXPECT_EQ(form.windowTitle(), "Import GBIF files");
    EXPECT_EQ(form.cmxSeparator->currentText(), "TAB");
    EXPECT_EQ(form.labelCount->text(), "Records processed: 0");
    form.edtFolder->findChild<QAction*>("edtFolderButton")->trigger();
    EXPECT_EQ(form.edtFolder->text(), Folder.Path());

    // This entry does not stand for a separator. The message is the only text recorded, so the
    // click ended before an import began.
    form.cmxSeparator->setCurrentIndex(3);
    form.btnSave->click();
    EXPECT_EQ(dialogs->Texts(), QStringList({"Choose a column separator"}));

    form.cmxSeparator->setCurrentIndex(0);
    form.btnSave->click();
    EXPECT_EQ(dialogs->Texts().last(), "Ready");
    // o2 has no coordinates. It is counted among the two records processed, and the list shows the
    // same log line that ImportFiles returns.
    EXPECT_EQ(form.lstErrors->count(), 1);
    EXPECT_EQ(form.lstErrors->item(0)->text(), "1 records are not imported");
    EXPECT_EQ(form.labelCount->text(), "Records processed: 2");
    EXPECT_EQ(Stored().size(), 1);
}

// A file whose read fails part way, in its header or in a line, is no shorter file: the dialog
// names it and the failure, says no "Ready", and the import's one transaction takes back every
// file.
TEST_F(GbifImportTest, AReadThatFailsPartWayIsReportedAndRollsBackEveryFile)
{
    WriteText(Folder.File("a.csv"), Header() + Line("o1", "Festuca rubra s.l."));
    const QByteArray kept = Header() + Line("o2", "Festuca rubra s.l.");
    WriteText(Folder.File("b.csv"),
              kept + Line("o3", "Salix caprea") + Line("o4", "Pinus sylvestris"));
    // Ten bytes end within the header line. The other length ends ten bytes into the line of o3,
    // when the header and o2 have already been read whole.
    for (const qint64 bytes : {qint64(10), qint64(kept.size() + 10)}) {
        SCOPED_TRACE(bytes);
        testsupport::ScopedDialogs dialogs;
        TformImportGBIF form(Main());
        form.SetTaxonListID(1);
        form.SetDatasetID(1);
        form.edtFolder->setText(Folder.Path());
        {
            // Kept in a block of its own, so that reads fail only during the import and the checks
            // after it run under normal conditions.
            const testsupport::FailingReads failing("b.csv", bytes);
            form.btnSave->click();
            // Shows that a read really was made to fail; otherwise the checks below would say
            // nothing about this case.
            EXPECT_GT(failing.Failures(), 0);
        }
        // The reason is taken from strerror because its wording differs between systems. The list
        // is compared whole, so a 'Ready' after the message would fail the test.
        EXPECT_EQ(dialogs->Texts(), QStringList({"The file " + Folder.File("b.csv") +
                                                 " could not be read to its end: " +
                                                 QString::fromLocal8Bit(std::strerror(EIO))}));
        EXPECT_EQ(form.lstErrors->count(), 0);
        // The second round relies on this as well: it starts from the same database and compares
        // with the same count.
        EXPECT_EQ(Row("SELECT count(*) FROM PlotObservations")[0].toInt(), Before);
        EXPECT_EQ(Rows("SELECT ID FROM Fields WHERE FieldName = 'OCCURRE_ID'"),
                  QList<QVariantList>());
        EXPECT_FALSE(Db().DBMain.InTransaction());
    }
}

}  // namespace
