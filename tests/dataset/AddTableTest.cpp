// Whole-table entry: cover codes as a scale takes them, a table stored as new plot
// observations with the next relevé numbers, ".table" files written and read back (also
// damaged and hostile ones), and the closing rule.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "TablesCase.h"
#include "dataset/Forms/EditAddTableForm.h"
#include "dataset/Forms/TaxonCellDelegates.h"
#include "platform/ui/TypeAheadEdit.h"
#include "platform/workbook/Workbook.h"

namespace {

using tablestest::TablesCase;
using namespace TableEntry;

// Exercises whole-table entry from single cover codes up to the form. The fixture first stores a
// five-code scale, then opens a form on dataset 1 with that scale and four relevés, and most form
// tests type the same small table through EnterCell. Results are read back from the form's cells,
// by SQL or from a second form that loads the saved file. Dialogs are answered from queues, so
// answers and file names must be enqueued before the call that asks, in the order of the
// questions. The last tests check the taxon search rule alone and then through the grid's editor.
TEST(TableEntryCodes, TypedValuesAsTheScaleTakesThem)
{
    // The flag decides what a lone letter means: "a" becomes "2a" on a Braun scale but stays "a"
    // on another. The other rewrites shown are "=" to "+", a dropped leading zero and trimmed
    // blanks.
    const struct {
        const char* Typed;
        bool Braun;
        const char* Code;
    } cases[] = {{"=", false, "+"}, {"a", true, "2a"},    {"m", true, "2m"}, {"b", true, "2b"},
                 {"a", false, "a"}, {"0.5", false, ".5"}, {" 3 ", true, "3"}};
    for (const auto& c : cases) EXPECT_EQ(NormaliseCode(c.Typed, c.Braun), c.Code) << c.Typed;
    // The lookup ignores case, so "2a" finds the stored "2A" with ID 8; a code not in the list
    // gives -1.
    const TCoverCodes codes = {{7, "r"}, {8, "2A"}};
    EXPECT_EQ(CodeID(codes, "2a"), 8);
    EXPECT_EQ(CodeID(codes, "x"), -1);
}

class AddTableTest : public TablesCase {
protected:
    void SetUp() override
    {
        // The base set-up must run first, because the statements below already use its database
        // and main window.
        TablesCase::SetUp();
        Exec(
            "INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES (2, 'BBT', "
            "'Braun-Blanquet (test)')");
        // Must be read before the cover codes are inserted, since each further insert changes
        // last_insert_rowid().
        FScaleID = static_cast<int>(Count("SELECT last_insert_rowid()"));
        const struct {
            const char* Code;
            double Mean;
        } codes[] = {{"r", 0.1}, {"+", 0.5}, {"1", 2.5}, {"2a", 10}, {"3", 37.5}};
        for (const auto& c : codes)
            Exec("INSERT INTO CoverCodes (LookupDataID, Code, Percentage_mean) VALUES (?, ?, ?)",
                 {FScaleID, c.Code, c.Mean});
        // The highest relevé number of dataset 1 is 120.
        Exec(
            "UPDATE PlotObservationHeaderData SET ValueInteger = 120 WHERE FieldID = 1 AND "
            "PlotObservationID = 2");
        // Built after the inserts, so that the new scale exists when the form offers its scales.
        FForm = std::make_unique<TformEditAddTable>(Main());
        FForm->SetTaxonListID(1);
        FForm->SetDatasetID(1);
        const int index = FForm->cmxCoverscale->findText("Braun-Blanquet (test)");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a form
        // without its scale.
        ASSERT_GE(index, 0);
        FForm->ChooseCoverScale(index);
        FForm->SetReleveCount(4);
    }
    // Three species in three relevés, a fourth relevé with a cover only in a row that names
    // no taxon and no printed name.
    void FillThreeByThree()
    {
        // The rows cover the ways to name a species: a chosen taxon with a layer, one without a
        // layer (-1), a printed name without a taxon, and typed text alone, which is not enough to
        // be stored.
        FForm->SetSpecies(2, 1, "Fagus sylvatica", QString(), 1, "layer one");
        FForm->SetSpecies(3, 2, "Anemone nemorosa", QString(), -1, QString());
        FForm->SetSpecies(4, -1, "Carex typed", "Carex printed", -1, QString());
        FForm->SetSpecies(5, -1, "Nothing chosen", QString(), -1, QString());
        // Rows are species and columns are relevés; covers[r][c] goes to grid row 2 + r. Seven of
        // the nine cells are filled, which gives the seven species observations expected after
        // saving.
        const char* covers[3][3] = {{"3", "a", ""}, {"=", "1", "r"}, {"", "+", "2a"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                FForm->EnterCell(FirstReleveColumn + c, 2 + r, covers[r][c]);
        FForm->EnterCell(FirstReleveColumn + 3, 5, "1");
    }
    // Links the cover codes to their scale, and is later compared with the scale stored in the
    // header data.
    int FScaleID = 0;
    std::unique_ptr<TformEditAddTable> FForm;
};

TEST_F(AddTableTest, AThreeByThreeTableIsStoredWithTheNextReleveNumbers)
{
    FillThreeByThree();
    EXPECT_EQ(FForm->Cells().At(FirstReleveColumn + 1, 2), "2a");  // "a" of a Braun scale
    EXPECT_EQ(FForm->Cells().At(FirstReleveColumn, 3), "+");       // "=" read as "+"
    Dialogs->Answers.enqueue(ui::Answer::Yes);                     // the table is completed
    Dialogs->Answers.enqueue(ui::Answer::No);                      // no blue print
    ASSERT_TRUE(FForm->SaveTableToDatabase());
    // The inner joins drop an observation that lacks a relevé number, a TABLE__NR value or a
    // species row. Sorting by number and then taxon ID puts the unmatched taxon, -1, first in its
    // relevé.
    const QList<QVariantList> stored = Rows(
        "SELECT h.ValueInteger, t.ValueString, so.TaxonID, so.VegetationLayerID, cc.Code, "
        "so.OriginalTaxonConcept FROM PlotObservations o "
        "JOIN Plots p ON p.ID = o.PlotID AND p.DatasetID = 1 "
        "JOIN PlotObservationHeaderData h ON h.PlotObservationID = o.ID AND h.FieldID = 1 "
        "JOIN Fields f ON f.FieldName = 'TABLE__NR' "
        "JOIN PlotObservationHeaderData t ON t.PlotObservationID = o.ID AND t.FieldID = f.ID "
        "JOIN SpeciesObservations so ON so.PlotObservationID = o.ID "
        "JOIN CoverCodes cc ON cc.ID = so.CovercodeID ORDER BY 1, 3");
    QStringList text;
    for (const QVariantList& row : stored) {
        QStringList cells;
        for (const QVariant& v : row) cells << v.toString();
        text << cells.join('|');
    }
    // Each line reads number, table column, taxon, layer, code, printed name. The "a" typed in the
    // second relevé for taxon 1 arrives as "122|2|1|1|2a|"; a layer entered as -1 is stored as 0,
    // and the printed name is kept, not the typed one.
    EXPECT_EQ(text, (QStringList{"121|1|1|1|3|", "121|1|2|0|+|", "122|2|-1|0|+|Carex printed",
                                 "122|2|1|1|2a|", "122|2|2|0|1|", "123|3|-1|0|2a|Carex printed",
                                 "123|3|2|0|r|"}));
    // The fourth relevé names nobody: not stored, no number. The scale is kept as header data.
    EXPECT_EQ(Count("SELECT Count(*) FROM PlotObservationHeaderData WHERE FieldID = 6 AND "
                    "LookupDataID = ?",
                    {FScaleID}),
              3);
    // Three relevés are stored, yet the profile gets the TABLE__NR field once.
    EXPECT_EQ(Count("SELECT Count(*) FROM ProfileData pd JOIN Fields f ON f.ID = pd.FieldID "
                    "WHERE f.FieldName = 'TABLE__NR' AND pd.ProfileID = 1"),
              1);
    // One call for the whole save, not one for each relevé.
    EXPECT_EQ(Main().DatasetCountCalls, 1);
}

TEST_F(AddTableTest, AnUnknownCodeNamesItsPlaceAndStoresNothing)
{
    FillThreeByThree();
    // Overwrites the valid "3". The refused entry leaves the cell empty; the old value does not
    // come back.
    FForm->EnterCell(FirstReleveColumn, 2, "7");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Invalid cover value"});
    EXPECT_EQ(FForm->Cells().At(FirstReleveColumn, 2), "");
    // A file can bring a code the scale does not know.
    TCells cells = FForm->Cells();
    // Set changes the copied cells directly, so the check in EnterCell does not see the code and
    // StoreTable has to catch it. Grid row 3 is the second species row, hence "row 2" in the
    // message.
    cells.Set(FirstReleveColumn + 2, 3, "x");
    // The first two relevés hold only valid codes, so comparing dumps shows that they are not left
    // behind when the third one fails.
    const QString before = Dump();
    try {
        StoreTable(Db(), 1, cells, {{1, "r"}, {2, "+"}, {3, "1"}, {4, "2a"}, {5, "3"}}, FScaleID,
                   false);
        ADD_FAILURE() << "stored";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Invalid cover value 'x' in row 2, relevé '3'");
    }
    EXPECT_EQ(Dump(), before);
}

TEST_F(AddTableTest, ATableFileRestoresScaleSynopticFlagAndIds)
{
    FillThreeByThree();
    QTemporaryDir dir;
    const QString file = dir.filePath("blue print.table");
    Dialogs->FileNames.enqueue(file);
    ASSERT_TRUE(FForm->SaveTableToFile());
    EXPECT_FALSE(FForm->Changed());
    // No scale or relevé count is set on this form, so both values checked below must come from
    // the file.
    TformEditAddTable second(Main());
    second.SetTaxonListID(1);
    second.SetDatasetID(1);
    ASSERT_TRUE(second.LoadTable(file));
    EXPECT_EQ(second.cmxCoverscale->currentText(), "Braun-Blanquet (test)");
    EXPECT_EQ(second.edtNrOfPlotObs->value(), 4);
    EXPECT_FALSE(second.chkSynoptic->isChecked());
    const TCells a = FForm->Cells(), b = second.Cells();
    ASSERT_EQ(a.Columns(), b.Columns());
    // Eight rows take in the two header rows, the four species rows and two rows below them, which
    // must come back unchanged as well.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < a.Columns(); ++c) EXPECT_EQ(a.At(c, r), b.At(c, r)) << c << "," << r;
    EXPECT_EQ(b.At(1, 2), "1");  // the taxon id of Fagus
    // A synoptic table's mark comes back too.
    TCells synoptic = a;
    // A "1" in column 2 of row 1 is the synoptic mark. Reloading into the same form also shows
    // that an unchecked box is switched on by the file.
    synoptic.Set(2, 1, "1");
    synoptic.Set(FirstReleveColumn, 1, "12");
    SaveToFile(synoptic, file);
    ASSERT_TRUE(second.LoadTable(file));
    EXPECT_TRUE(second.chkSynoptic->isChecked());
    EXPECT_EQ(second.Cells().At(FirstReleveColumn, 1), "12");
    // Another taxonomy: the error, and the window closes.
    TformEditAddTable other(Main());
    other.SetTaxonListID(2);
    other.SetDatasetID(1);
    EXPECT_FALSE(other.LoadTable(file));
    EXPECT_EQ(Dialogs->Texts().last(), "The restored table is connected to a different taxonomy.");
}

TEST_F(AddTableTest, DamagedAndHostileTableFilesAreRefused)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("text.table");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a workbook");
    // Closing flushes the text to disk before the form opens the same file.
    f.close();
    EXPECT_FALSE(FForm->LoadTable(text));
    workbook::Workbook big;
    workbook::Sheet& sheet = big.AddSheet("Table");
    // A readable workbook with 1200 rows, above the limit of 1000, so it is refused for its size
    // and not for its format.
    for (int r = 0; r < 1200; ++r) sheet.SetText(r, 0, "x");
    const QString hostile = dir.filePath("big.xlsx");
    big.Save(hostile);
    EXPECT_FALSE(FForm->LoadTable(hostile));
    // Stops the test before the two messages are indexed.
    ASSERT_EQ(Dialogs->Messages.size(), 2);
    EXPECT_TRUE(Dialogs->Messages[0].Text.startsWith("An error occured while loading the file\n'" +
                                                     text + "' is not a vegetation table: "));
    EXPECT_EQ(Dialogs->Messages[1].Text,
              "An error occured while loading the file\n'" + hostile +
                  "' is not a vegetation table: it holds more than 1000 rows or 1000 relevés");
    EXPECT_EQ(FForm->Cells().At(FirstReleveColumn, 0), "1");  // the grid as it was
}

TEST_F(AddTableTest, ClosingAfterACancelledSaveAsksBeforeTheEntriesAreLost)
{
    FillThreeByThree();
    FForm->show();
    // Yes leads to the file dialog, the empty name counts as cancelled, and only then comes the
    // second question; No to that keeps the window open.
    Dialogs->Answers.enqueue(ui::Answer::Yes);  // save the changes
    Dialogs->FileNames.enqueue(QString());      // ... but the dialog is cancelled
    Dialogs->Answers.enqueue(ui::Answer::No);   // do not lose them
    FForm->reject();
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(Dialogs->Questions,
              (QStringList{"Changes have been made. Do you want to save the changes?",
                           "The table has not been saved. Close and lose the entries?"}));
    // This time saving is declined at once, and the second answer accepts the loss, so the window
    // closes.
    Dialogs->Answers.enqueue(ui::Answer::No);
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    FForm->reject();
    EXPECT_FALSE(FForm->isVisible());
}

}  // namespace

TEST(TaxonTypeAhead, SearchesAtSevenCharactersAfterAWordAndALetterOrWithATrailingSlash)
{
    // Length counts only at exactly seven: "Achille" is due, "Achillea" is not. After a word and a
    // blank, one letter is due and two are not. A trailing "/" or "*" forces the search and is cut
    // off, but a lone "/" stays as plain text.
    const struct {
        const char* Typed;
        bool Due;
        const char* Search;
    } cases[] = {{"", false, ""},
                 {"F", false, "F"},
                 {"Fa", false, "Fa"},
                 {"Fag", false, "Fag"},
                 {"Fag/", true, "Fag"},
                 {"Fa*", true, "Fa"},
                 {"F/", true, "F"},
                 {"/", false, "/"},
                 {"Fag s", true, "Fag s"},
                 {"Fag sy", false, "Fag sy"},
                 {"Fag syl", true, "Fag syl"},
                 {"Fagus s", true, "Fagus s"},
                 {"Fagus", false, "Fagus"},
                 {"Fagus sy", false, "Fagus sy"},
                 {"Achille", true, "Achille"},
                 {"Achillea", false, "Achillea"}};
    for (const auto& c : cases) {
        // A fresh copy, because TaxonSearchDue changes the text it is given.
        QString text = c.Typed;
        EXPECT_EQ(TaxonSearchDue(text), c.Due) << c.Typed;
        EXPECT_EQ(text, c.Search) << c.Typed;
    }
    // The 301 characters are cut to 255, which removes the slash, so no search is due.
    QString longText(300, QLatin1Char('a'));
    longText += QLatin1Char('/');
    EXPECT_FALSE(TaxonSearchDue(longText));
    EXPECT_EQ(longText.size(), 255);
}

// Records when the label is shown and hidden.
class VisibilityLog : public QObject {
public:
    QStringList Events;
    // Returning false lets the event go on to the label. The log is needed because the label is
    // hidden again before the key click returns, when isVisible() could not tell that it had been
    // shown.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) Events << "shown";
        if (event->type() == QEvent::Hide) Events << "hidden";
        return false;
    }
};

TEST_F(AddTableTest, TheSpeciesTypeAheadSearchesByItsRulesAndSaysWhileTheListLoads)
{
    FForm->show();
    ASSERT_FALSE(FForm->lblLoading->isVisible());
    EXPECT_EQ(FForm->lblLoading->text(), "Loading species list...");
    VisibilityLog log;
    // Installed after the form is shown, so the log starts empty and holds only what the searches
    // cause.
    FForm->lblLoading->installEventFilter(&log);
    const QModelIndex cell = FForm->Grid->model()->index(FirstSpeciesRow, 3);
    FForm->Grid->setCurrentIndex(cell);
    FForm->Grid->edit(cell);
    // The editor can be found only once edit() has opened it in the cell.
    auto* edit = FForm->Grid->findChild<ui::TypeAheadEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "Fag");
    EXPECT_EQ(edit->Offered(), QStringList());
    EXPECT_TRUE(log.Events.isEmpty());
    QTest::keyClicks(edit, "/");
    EXPECT_EQ(edit->text(), "Fag");
    ASSERT_EQ(edit->Offered().size(), 1);
    EXPECT_TRUE(edit->Offered()[0].startsWith("Fagus sylvatica"))
        << edit->Offered()[0].toStdString();
    EXPECT_EQ(log.Events, (QStringList{"shown", "hidden"}));
    EXPECT_FALSE(FForm->lblLoading->isVisible());
    // Between searches the list of the last one stays.
    QTest::keyClicks(edit, "u");
    EXPECT_EQ(edit->Offered().size(), 1);
    EXPECT_EQ(log.Events.size(), 2);
    // Passes through "Fagus" and "Fagus ", neither of them due, so the log grows by one shown and
    // hidden pair, from two to four.
    QTest::keyClicks(edit, "s s");  // "Fagus s": seven characters
    EXPECT_EQ(log.Events.size(), 4);
    EXPECT_EQ(edit->Offered().size(), 1);
    // Emptying the cell empties the list.
    edit->selectAll();
    // With all text selected, one key press empties the cell, without passing through shorter
    // texts.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->Offered(), QStringList());
}
