// The CACTUS observation import: a workbook of two observation sheets read back as plots with
// point locations, header values and presences; duplicates within 10 m, island aliases, dates
// of a year alone, the error lines and the error report beside the workbook.
#include "ImportCase.h"

#include <QListWidget>
#include <QPushButton>

#include "import/CactusImport.h"
#include "import/Forms/ImportCactusObservationsForm.h"
#include "platform/sqlite/JulianDay.h"

using namespace importtest;

namespace {

// A workbook of named sheets, each a list of rows (cells that read as numbers become numbers).
void WriteWorkbook(const QString& file, const QList<std::pair<QString, QList<QStringList>>>& sheets)
{
    // The sheets are written as the text of a Python list of (name, rows) tuples. Each loop leaves
    // a trailing comma, which Python allows, so a sheet without rows simply becomes ('Empty', [])
    // and needs no case of its own.
    QString data;
    for (const auto& [name, rows] : sheets) {
        QString rowsText;
        for (const QStringList& row : rows) {
            QStringList cells;
            // Each cell goes into the script as a single-quoted string, so a quote within the text
            // is escaped; otherwise it would end the string early and break the script.
            for (const QString& c : row) cells << "'" + QString(c).replace("'", "\\'") + "'";
            rowsText += "[" + cells.join(',') + "],";
        }
        data += QStringLiteral("('%1', [%2]),").arg(name, rowsText);
    }
    // An empty text becomes None. Digits with an optional minus become an int, other readable
    // numbers a float, and the rest stays text: '20190501' is stored as a whole number, '-68.25'
    // as a float, while '2019-05-01' fails float() and remains a string. The sheet that openpyxl
    // makes by itself is removed first, so that sheet index 0 is the first sheet given here.
    RunPython(QStringLiteral(R"(
import openpyxl
def val(c):
    if c == '': return None
    try:
        f = float(c)
        return int(c) if c.lstrip('-').isdigit() else f
    except ValueError:
        return c
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name, rows in [%1]:
    ws = wb.create_sheet(name)
    for row in rows:
        ws.append([val(c) for c in row])
wb.save(r'%2')
)")
                  .arg(data, file));
}

// The heading 'Species' has a capital here and none in the sheet 'More'. Both sheets yield
// observations, so the tests also depend on headings being matched without regard to case.
const QStringList ObsHeader{"Species", "country", "island", "date", "recordtype", "recordedby",
                            "remarks", "source", "precision", "longitude", "latitude"};

// Row numbers in messages and remarks count the header as row 1. In 'Obs', row 3 lies about 2 m
// from row 2 (0.00002 degrees) and is its duplicate, while row 4 lies about 33 m away and is not.
// Row 5 shares the place of row 4 but has no readable date, so it is stored on its own. Rows 6 and
// 7 are rejected, row 9 has no species, and row 2 of 'More' repeats row 2 of 'Obs'. A changed row
// shifts the counts in several tests.
QList<std::pair<QString, QList<QStringList>>> Workbook()
{
    const QString f = "Festuca rubra s.l.";
    return {{"Obs",
             {ObsHeader,
              {f, "NL", "Bonaire", "20190501", "Human", "J. Smit", "first", "CACTUS", "10", "-68.25", "12.15"},
              {f, "NL", "curacao", "20190501", "Human", "J. Smit", "", "", "", "-68.25002", "12.15"},
              {f, "NL", "Statia", "2019", "", "", "", "", "", "-68.2503", "12.15"},
              {f, "NL", "curacao", "2019-05-01", "", "", "", "", "", "-68.2503", "12.15"},
              {"Xus yus", "NL", "Aruba", "20190501", "", "", "", "", "", "-68.25", "12.15"},
              {f, "NL", "Aruba", "20190501", "", "", "", "", "", "", "12.15"},
              {"Opuntia stricta", "", "Aruba", "20200101", "", "", "", "", "", "-1", "12.5"},
              {"", "NL", "Aruba", "20190501", "", "", "", "", "", "-68.25", "12.15"}}},
            {"More",
             {{"species", "country", "island", "date", "longitude", "latitude"},
              {f, "NL", "Bonaire", "20190501", "-68.25", "12.15"},
              {f, "NL", "Saint Martin", "20190601", "-63.05", "18.05"}}},
            {"Empty", {}}};
}

// The lines follow the order of the rows, and one row can give two, as row 5 does. A bad island or
// date is reported but does not keep a row out; an unknown species or a missing coordinate does.
// Row 3 is reported for its island although it ends as a duplicate, and row 9, without a species
// name, gives no line at all.
const QStringList ObsErrors{"Invalid island name 'curacao' in row 3, sheet Obs",
                            "Invalid island name 'curacao' in row 5, sheet Obs",
                            "Unvalid date '2019-05-01' in row 5, sheet Obs",
                            "Nonmatching species name 'Xus yus' in row 6, sheet 'Obs'",
                            "Incorrect or missing coordinates in row 7, sheet 'Obs'"};

class CactusImportTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        // The workbook says just 'Opuntia stricta', and the import is expected to arrive at this
        // taxon, 40, through its subspecies name. Row 8 of 'Obs' depends on it.
        Exec("INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, "
             "KS2SpeciesID, KS2ValidID, IsSynonym) VALUES (40, 1, 1, 'Opuntia stricta subsp. "
             "dillenii', '', 40, 40, 0)");
        File = Folder.File("cactus.xlsx");
        WriteWorkbook(File, Workbook());
        // Taken before any import, so that Stored can pick out the new observations by their
        // higher ID.
        Before = Row("SELECT max(ID) FROM PlotObservations")[0].toLongLong();
    }
    // Gives one header value of an observation as text, whichever of the four value columns holds
    // it. A lookup field therefore yields the ID of its entry, not its code. "-" means that there
    // is no row for the field at all.
    QString Value(qint64 observation, const char* field)
    {
        const QVariantList r = Row(
            "SELECT coalesce(h.ValueString, h.ValueInteger, h.ValueFloat, h.LookupDataID) FROM "
            "PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID WHERE "
            "h.PlotObservationID = ? AND f.FieldName = ?",
            {observation, field});
        return r.isEmpty() ? QStringLiteral("-") : r[0].toString();
    }
    // Per new plot observation: relevé number, island, date, remarks, uncertainty, WKT, taxon.
    QList<QStringList> Stored()
    {
        QList<QStringList> result;
        // The joins to plot, location and species record are inner joins. An observation lacking
        // one of them would drop out of the list and one with two species records would appear
        // twice, so comparing the whole list also checks that each has exactly one of each.
        for (const QVariantList& r :
             Rows("SELECT po.ID, coalesce(p.LocationUncertainty, '-'), l.WKT, so.TaxonID, "
                  "po.AccessRegime FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                  "JOIN Locations l ON l.ID = p.LocationID JOIN SpeciesObservations so ON "
                  "so.PlotObservationID = po.ID WHERE po.ID > ? ORDER BY po.ID",
                  {Before})) {
            const qint64 id = r[0].toLongLong();
            result << QStringList{Value(id, "RELEVE_NR"), Value(id, "ISLAND"), Value(id, "DATE"),
                                  Value(id, "REMARKS"), r[1].toString(), r[2].toString(),
                                  r[3].toString(), r[4].toString()};
        }
        return result;
    }
    // Dates are stored as Julian day numbers. The expected number takes the same way through
    // QVariant to text as the stored one does in Value, so the two can be compared as strings.
    static QString Day(int y, int m, int d)
    {
        return QVariant(DateToJulianDay(DateTimeFromQDate(QDate(y, m, d)))).toString();
    }

    testsupport::TempFolder Folder;
    QString File;
    qint64 Before = 0;
};

TEST_F(CactusImportTest, TwoSheetsBecomeObservationsOncePerSpeciesDateAndCell)
{
    // The sheet without rows is listed too, although only the first two are loaded below.
    EXPECT_EQ(CactusImport::SheetNames(File), QStringList({"Obs", "More", "Empty"}));
    const auto sheets = CactusImport::LoadSheets(File, {0, 1});
    const CactusImport::TResult result = CactusImport::ImportSheets(Db(), 1, 1, sheets);
    // The ten rows are the eight of 'Obs' and the two of 'More'. Five are stored, two are
    // duplicates, two are rejected for their species or coordinates, and the one without a species
    // name is passed over.
    EXPECT_EQ(result.Rows, 10);
    EXPECT_EQ(result.Stored, 5);
    EXPECT_EQ(result.Duplicates, 2);
    EXPECT_EQ(result.Errors, ObsErrors);
    // A missing optional column gives a note and not an error, and the rows of that sheet are
    // still imported.
    EXPECT_EQ(result.Notes, QStringList({"In sheet 'More' column 'recordtype' is missing",
                                         "In sheet 'More' column 'recordedby' is missing",
                                         "In sheet 'More' column 'remarks' is missing",
                                         "In sheet 'More' column 'source' is missing",
                                         "In sheet 'More' column 'precision' is missing"}));
    // Stored returns texts only, so the access regime is compared as the text of its number.
    const QString restricted = QString::number(arRestricted);
    // The relevé number is the running number of the data row over all sheets, so rows not stored
    // leave gaps: row 3 of 'More' is the second after the eight of 'Obs' and gets 10. The remarks
    // start with the sheet and row of origin. 'Statia' and 'Saint Martin' are stored under their
    // full island names, whereas the unrecognised 'curacao' stays as written. The year 2019 alone
    // becomes 1 January, and an unreadable date stores no value.
    EXPECT_EQ(Stored(),
              QList<QStringList>(
                  {{"1", "Bonaire", Day(2019, 5, 1), "Obs (2); first", "10",
                    "POINT(-68.25000000 12.15000000)", "21", restricted},
                   {"3", "Sint Eustatius", Day(2019, 1, 1), "Obs (4); ", "-",
                    "POINT(-68.25030000 12.15000000)", "21", restricted},
                   {"4", "curacao", "-", "Obs (5); ", "-", "POINT(-68.25030000 12.15000000)", "21",
                    restricted},
                   {"7", "Aruba", Day(2020, 1, 1), "Obs (8); ", "-",
                    "POINT(-1.00000000 12.50000000)", "40", restricted},
                   {"10", "Sint Maarten", Day(2019, 6, 1), "More (3); ", "-",
                    "POINT(-63.05000000 18.05000000)", "21", restricted}}));
    // This counts on the new IDs following directly on the highest one before the import.
    const qint64 first = Before + 1;
    EXPECT_EQ(Value(first, "RECORDEDBY"), "J. Smit");
    EXPECT_EQ(Value(first, "RECORDTYPE"), "Human");
    EXPECT_EQ(Value(first, "SOURCE"), "CACTUS");
    // The country is stored as the ID of its lookup entry, so the expected value is looked up by
    // the code 'NL' and not written out.
    EXPECT_EQ(Value(first, "COUNTRY"),
              Row("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")[0].toString());
    EXPECT_EQ(Value(first, "COVERSCALE"), "4");
    // The sheets have no cover values. All five records point to the code 'x', which must
    // therefore exist in the cover scale 4 set on each plot; the rollback test below takes it
    // away.
    EXPECT_EQ(Rows("SELECT count(*) FROM SpeciesObservations so JOIN CoverCodes c ON c.ID = "
                   "so.CovercodeID WHERE c.Code = 'x' AND so.PlotObservationID > ?",
                   {Before}),
              QList<QVariantList>({{5}}));
    EXPECT_FALSE(Db().DBMain.InTransaction());
}

TEST_F(CactusImportTest, AFileThatIsNoWorkbookIsRefused)
{
    // The text begins with the signature of a zip file, so a look at the first four bytes alone
    // would not refuse it.
    WriteText(Folder.File("bad.xlsx"), "PK\x03\x04 not really a zip");
    EXPECT_THROW(CactusImport::SheetNames(Folder.File("bad.xlsx")), std::runtime_error);
    CactusImport::TLimits small;
    // A row of 'Obs' has 11 cells, so the header and the first data row already make 22 and pass
    // the bound of 20.
    small.MaxCells = 20;
    try {
        CactusImport::LoadSheets(File, {0}, small);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The workbook " + File + " has more than 20 cells: too many to import");
    }
}

// The cells of all sheets read count together: each sheet alone fits, the two do not.
TEST_F(CactusImportTest, TheCellBoundHoldsForAllSheetsTogether)
{
    // Rows may differ in length, so the cells are summed row by row instead of multiplying rows by
    // columns.
    const auto cells = [](const workbook::Sheet& sheet) {
        qint64 n = 0;
        for (int r = 0; r < sheet.RowCount(); ++r) n += qint64(sheet.Row(r).size());
        return n;
    };
    const auto both = CactusImport::LoadSheets(File, {0, 1});
    CactusImport::TLimits bound;
    // The bound equals the size of the larger sheet, which shows that a workbook of exactly
    // MaxCells cells is still accepted. Since the smaller sheet is not empty, the two together
    // must exceed it.
    bound.MaxCells = std::max(cells(both[0]), cells(both[1]));
    EXPECT_EQ(CactusImport::LoadSheets(File, {0}, bound).size(), 1u);
    EXPECT_EQ(CactusImport::LoadSheets(File, {1}, bound).size(), 1u);
    try {
        CactusImport::LoadSheets(File, {0, 1}, bound);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("The workbook %1 has more than %2 cells: too many to import")
                      .arg(File)
                      .arg(bound.MaxCells));
    }
}

TEST_F(CactusImportTest, TheDialogSavesTheErrorReportOnlyWhenAllowed)
{
    // A report already lying beside the workbook forces the dialog to ask before it writes. Its
    // content shows afterwards whether it was touched.
    WriteText(Folder.File("Errors.txt"), "kept\n");
    testsupport::ScopedDialogs dialogs;
    {
        TformImportCactusObservations form(Main());
        form.SetTaxonListID(1);
        form.SetDatasetID(1);
        form.SetFileName(File);
        form.show();
        EXPECT_EQ(form.windowTitle(), "Import observations for CACTUS");
        ASSERT_EQ(form.lstSheets->count(), 3);
        // Without a checked sheet the dialog only gives its message and stays open, so the same
        // form can be used for the next click.
        form.btnSave->click();
        EXPECT_EQ(dialogs->Texts(), QStringList({"Select at least one sheet"}));
        form.lstSheets->item(0)->setCheckState(Qt::Checked);
        // The answer has to be queued before the click, because the question is asked while the
        // click is being handled.
        dialogs->Answers.enqueue(ui::Answer::No);
        form.btnSave->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_EQ(dialogs->Questions,
              QStringList({"The file '" + Folder.File("Errors.txt") + "' exists already. Replace it?"}));
    // Only 'Obs' was checked: eight rows, of which four are stored and one is a duplicate.
    // Declining the report does not undo the import, and the dialog still closes as accepted.
    EXPECT_EQ(dialogs->Texts().last(), "4 observations imported from 8 rows\n"
                                       "1 rows were found twice and stored once\n"
                                       "5 error lines; no error report was saved");
    EXPECT_EQ(FileBytes(Folder.File("Errors.txt")), "kept\n");

    dialogs->Answers.enqueue(ui::Answer::Yes);
    // The same sheet is imported a second time into the same database and again gives four
    // observations. Duplicates are thus sought among the rows of one import, not among the
    // observations already stored. The file name is set before the list and the dataset this time,
    // so the order of these calls does not matter.
    TformImportCactusObservations again(Main());
    again.SetFileName(File);
    again.SetTaxonListID(1);
    again.SetDatasetID(1);
    again.show();
    again.lstSheets->item(0)->setCheckState(Qt::Checked);
    again.btnSave->click();
    EXPECT_EQ(dialogs->Texts().last(),
              "4 observations imported from 8 rows\n1 rows were found twice and stored once\n"
              "An error report is saved as '" + Folder.File("Errors.txt") + "'");
    // The old content is replaced and not added to, and each error line, the last included, ends
    // in a line break.
    EXPECT_EQ(QString::fromUtf8(FileBytes(Folder.File("Errors.txt"))), ObsErrors.join('\n') + "\n");
}

TEST_F(CactusImportTest, AFailureRollsEverythingBack)
{
    // Without its codes the scale has no 'x' to give to a presence, so the import has to fail.
    Exec("DELETE FROM CoverCodes WHERE LookupDataID = 4");
    const auto sheets = CactusImport::LoadSheets(File, {0});
    try {
        CactusImport::ImportSheets(Db(), 1, 1, sheets);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The cover scale 4 has no code 'x'");
    }
    EXPECT_EQ(Row("SELECT max(ID) FROM PlotObservations")[0].toLongLong(), Before);
    // The field ISLAND is made by the import itself. It must vanish with the observations, which
    // shows that making the fields belongs to the same transaction.
    EXPECT_EQ(Rows("SELECT ID FROM Fields WHERE FieldName = 'ISLAND'"), QList<QVariantList>());
    EXPECT_FALSE(Db().DBMain.InTransaction());
}

}  // namespace
