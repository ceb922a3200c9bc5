// The full table: cells, frequencies and means from real species records, the rebuild rule,
// the messages of the window and the workbook read back by an independent reader.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <clocale>

#include "TablesCase.h"
#include "analysis/ExpertMapper.h"
#include "dataset/Forms/ExportFullTableForm.h"
#include "dataset/Forms/FullTableFrame.h"
#include "platform/ui/VirtualGrid.h"
#include "support/LocaleScope.h"
#include "support/UserInput.h"
#include "support/XlsxReadBack.h"

namespace {

using tablestest::TablesCase;

// The helpers checked here are static, so a plain TEST without the database fixture is enough.
TEST(FullTableTexts, CoverFrequencyAndMeanTexts)
{
    // A decimal-comma locale changes nothing.
    const testsupport::LocaleScope dutch{QLocale(QLocale::Dutch, QLocale::Netherlands)};
    // Each row pins one range. From 1 upwards a cover becomes a whole number with halves going up,
    // so 2.5 gives 3 where rounding to even would give 2. Between 0.1 and 1 one decimal is kept,
    // and 0.15 must still give 0.2 although its binary value lies just below 0.15. The smaller
    // 0.05 and 0.004 keep their digits, while 0.0005 and zero give an empty text.
    const struct {
        double Cover;
        const char* Text;
    } covers[] = {{60, "60"},    {62.5, "63"},   {2.5, "3"},       {1, "1"},     {0.3, "0.3"},
                  {0.15, "0.2"}, {0.05, "0.05"}, {0.004, "0.004"}, {0.0005, ""}, {0.0, ""}};
    for (const auto& c : covers) EXPECT_EQ(TFullTable::CoverText(c.Cover), c.Text) << c.Cover;
    // The percentage is right-aligned in three characters, so 75 has one leading blank and 0 has
    // two.
    EXPECT_EQ(TFullTable::FrequencyTextOf(3, 4), " 75");
    EXPECT_EQ(TFullTable::FrequencyTextOf(1, 300), "  0");  // 0.33 % written as 0
    EXPECT_EQ(TFullTable::FrequencyTextOf(1, 150), "  1");  // 0.67 % written as 1
    // More occurrences than plot observations would be 125 %, and the text is held at 100.
    EXPECT_EQ(TFullTable::FrequencyTextOf(5, 4), "100");
    EXPECT_EQ(TFullTable::MeanTextOf(20), "20");
    // Below 1 a mean keeps one decimal and the half goes up, so 0.25 becomes 0.3, not 0.2.
    EXPECT_EQ(TFullTable::MeanTextOf(0.25), "0.3");
    // The padded frequency goes in with its own blank and comes out with two more in front of it;
    // the mean follows as a small superscript.
    EXPECT_EQ(TFullTable::MarkupOf(" 75", "20"),
              "   75<sup><font color=\"#555555\" size=\"7px\">20</font></sup>");
}

class FullTableTest : public TablesCase {
protected:
    // Four plot observations: Fagus in two layers of 1 (50 and 20), Anemone in 1, 2 and 3,
    // Deschampsia with 0.0005 in 2, Calluna with 0.05 in 4, an unmatched name in 3.
    void SetUp() override
    {
        // This override replaces the base set-up, so that has to be called explicitly, and before
        // anything is recorded.
        TablesCase::SetUp();
        // Code turns a cover percentage into the id of a cover code, the same id that the INSERT
        // below binds to CovercodeID.
        const int c50 = Code(50), c20 = Code(20), c10 = Code(10), tiny = Code(0.0005),
                  small = Code(0.05);
        // The arguments are plot observation, taxon, layer and cover code. These first two rows
        // differ only in layer and cover, which is what makes the combining of layers testable.
        Record(1, 1, 1, c50);
        Record(1, 1, 4, c20);
        Record(1, 2, 6, c10);
        Record(2, 2, 6, c20);
        Record(3, 2, 6, c10);
        Record(2, 3, 6, tiny);
        Record(4, 4, 6, small);
        // Taxon -1 marks a name without a match, so the row is known by the given text alone. Its
        // angle brackets and ampersand exercise the escaping.
        Record(3, -1, 6, c10, "Carex <nova> & co");
        // Deleted records count nowhere.
        Exec(
            "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
            "CovercodeID, Deleted) VALUES (4, 5, 6, ?, 1)",
            {c50});
    }
    // Finds a row by its exact name, because row positions depend on the frequencies. It returns
    // -1 when the name is absent: tests use that both to prove a species is missing and, with
    // ASSERT_GE, to stop before indexing with it.
    int RowOf(const TFullTable& table, const QString& name)
    {
        for (int r = 0; r < table.Rows(); ++r)
            if (table.Name(r) == name) return r;
        return -1;
    }
};

TEST_F(FullTableTest, CellsFrequenciesAndMeans)
{
    TFullTable table;
    // The default options merge the layers of a species into one row, and the null mapper leaves
    // every species under its own name.
    table.Build(Db(), "1,2,3,4", {}, nullptr);
    ASSERT_EQ(table.Columns(), 4);
    EXPECT_EQ(table.PlotObsID(0), 1);
    EXPECT_EQ(table.Year(0), "2019");
    // Table numbers count from 1 while columns count from 0, so column 3 carries number 4.
    EXPECT_EQ(table.TableNumber(3), 4);
    const int fagus = RowOf(table, "Fagus sylvatica");
    ASSERT_GE(fagus, 0);
    // 20 + 80 × 50 / 100: one row, one count in the frequency and the species count.
    EXPECT_EQ(table.CellText(fagus, 0), "60");
    EXPECT_EQ(table.Frequency(fagus), 1);
    // Plot observation 1 has three records but only two species, Fagus and Anemone.
    EXPECT_EQ(table.SpeciesCount(0), 2);
    const int anemone = RowOf(table, "Anemone nemorosa");
    EXPECT_EQ(table.FrequencyText(anemone), " 75");
    EXPECT_EQ(table.MeanText(anemone), "13");  // (10 + 20 + 10) / 3
    EXPECT_EQ(anemone, 0);                     // the most frequent first
    const int deschampsia = RowOf(table, "Deschampsia flexuosa");
    // A cover too small to be written still counts as an occurrence: the cell is empty, yet the
    // frequency is 1 of 4, or 25 %, and the mean reads 0.0 instead of being empty.
    EXPECT_EQ(table.CellText(deschampsia, 1), "");
    EXPECT_EQ(table.FrequencyText(deschampsia), " 25");
    EXPECT_EQ(table.MeanText(deschampsia), "0.0");
    EXPECT_EQ(table.CellText(RowOf(table, "Calluna vulgaris"), 3), "0.05");
    // Here -1 is the wanted answer: a deleted record must not bring a row into the table.
    EXPECT_EQ(RowOf(table, "Molinia caerulea"), -1);
    // The unmatched name in italics, escaped for the grid's markup.
    const int carex = RowOf(table, "Carex <nova> & co");
    ASSERT_GE(carex, 0);
    EXPECT_TRUE(table.NameItalic(carex));
    EXPECT_EQ(table.NameMarkup(carex), "<i>Carex &lt;nova&gt; &amp; co</i>");
    // Anemone, Fagus, Deschampsia, Calluna and the unmatched Carex.
    EXPECT_EQ(table.Rows(), 5);
}

TEST_F(FullTableTest, LayersGiveOneRowPerLayer)
{
    TFullTable table;
    TFullTableOptions options;
    options.IncludeLayers = true;
    table.Build(Db(), "1", options, nullptr);
    QStringList names;
    for (int r = 0; r < table.Rows(); ++r) names << table.Name(r);
    // With layers on, the layer follows the species name after a dash, so Fagus in plot
    // observation 1 gives two names with this beginning.
    EXPECT_EQ(names.filter("Fagus sylvatica - ").size(), 2) << names.join(", ").toStdString();
    // Each layer row keeps its own cover, 50 or 20; the combined 60 must not appear. Either order
    // of the two rows is accepted.
    for (int r = 0; r < table.Rows(); ++r)
        if (table.Name(r).startsWith("Fagus"))
            EXPECT_TRUE(table.CellText(r, 0) == "50" || table.CellText(r, 0) == "20");
}

TEST_F(FullTableTest, MembersOfOneAggregateCountOnceWithTheirCoversCombined)
{
    QTemporaryDir dir;
    const QString rules = dir.filePath("rules.txt");
    QFile file(rules);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A name with little or no indent opens an aggregate, and the lines indented by five blanks
    // below it are its members. Anemone stands in section 2, so it must stay a species of its own.
    file.write(
        "header line\nSECTION 1\n---------\nHeath plants\n     Calluna vulgaris\n"
        "     Deschampsia flexuosa\nSECTION 2\nAnemone nemorosa\n");
    // Closing writes out the buffered bytes, so this has to come before the mapper reads the file.
    file.close();
    TExpertMapper mapper(Main(), QString());  // empty outside the Dutch database
    EXPECT_EQ(mapper.Count(), 0);
    mapper.ReadAggregations(rules);
    EXPECT_EQ(mapper.Count(), 2);
    // A plot observation with both members (names sorted apart by another taxon between).
    Record(4, 3, 6, Code(20));
    // Anemone makes sure that the species count of 2 below comes from one aggregate plus one
    // ordinary species, not from the two members of the aggregate.
    Record(4, 2, 6, Code(1));
    TFullTable table;
    table.Build(Db(), "4", {}, &mapper);
    const int heath = RowOf(table, "Heath plants");
    ASSERT_GE(heath, 0);
    // Calluna and Deschampsia both occur in plot observation 4, but together they are one
    // occurrence of their aggregate.
    EXPECT_EQ(table.Frequency(heath), 1);
    EXPECT_EQ(table.SpeciesCount(0), 2);        // Heath plants and Anemone
    EXPECT_EQ(table.CellText(heath, 0), "20");  // 20 + 80 × 0.05 / 100 = 20.04
}

TEST_F(FullTableTest, TheWindowRebuildsForOtherPlotObservationsOfTheSameNumber)
{
    TformExportFullTable form(Main());
    TframeFullTable& frame = *form.Frame();
    Select({1, 2});
    form.ShowTable();
    ASSERT_EQ(frame.Table().Columns(), 2);
    // The three species are Fagus, Anemone and Deschampsia.
    EXPECT_EQ(form.windowTitle(), "Full table  [2 plot observations / 3 species]");
    // The same plot observations again: the table on screen stays.
    Record(2, 5, 6, Code(10));
    // The new record would add a fourth row if the table were rebuilt; three rows show that an
    // unchanged selection keeps the old table.
    form.ShowTable();
    EXPECT_EQ(frame.Table().Rows(), 3);
    // As many others: built anew.
    Select({3, 4});
    // The number of plot observations is 2 before and after, so comparing only the counts would
    // miss this change. The ids have to be compared.
    form.ShowTable();
    EXPECT_EQ(frame.Table().PlotObsID(0), 3);
    EXPECT_EQ(frame.Table().PlotObsID(1), 4);
    // "Refresh" builds what is there now.
    Select({1, 2});
    form.ShowTable();
    // Going from 3 and 4 back to 1 and 2 forces a new build, and the record of taxon 5 added above
    // now shows up as the fourth row.
    EXPECT_EQ(frame.Table().Rows(), 4);
    // Ticked plot observations go before the current selection.
    Main().SelectedObservations().Add(4, false);
    // The selection still holds two plot observations, but the single ticked one decides, which
    // leaves one column.
    form.ShowTable();
    EXPECT_EQ(frame.Table().Columns(), 1);
    Main().SelectedObservations().Clear();
}

TEST_F(FullTableTest, EmptyAndTooLargeSelectionsAreRefused)
{
    TformExportFullTable form(Main());
    Db().TempClear(true);
    // The list is compared as a whole below, so earlier messages must be gone first.
    Main().MessageWindowTexts.clear();
    form.ShowTable();
    EXPECT_EQ(Main().MessageWindowTexts, QStringList{"No plot observations have been selected"});
    Select({1, 2});
    form.ShowTable();
    // These 1000 ids, 100 to 1099, join the two already selected, and 1002 exceeds the limit of
    // 1000.
    for (int id = 100; id < 1100; ++id) Db().TempAddPlotObservationID(id, false);
    form.ShowTable();
    // The list holds this one text only, so the empty selection went to the message window and
    // opened no dialog.
    EXPECT_EQ(Dialogs->Texts(), QStringList{"The maximum # of plot observations is 1000"});
    // The refusal comes before the old table is touched, so the two columns built earlier remain.
    EXPECT_EQ(form.Frame()->Table().Columns(), 2);  // unchanged
}

// The table is built column by column with the windows painted in between: meanwhile the
// user's clicks reach no window (a click on the index could open another database, which
// closes this window under the build), and once it is built they do again.
TEST_F(FullTableTest, WhileTheTableIsBuiltTheUserReachesNoWindow)
{
    TformExportFullTable form(Main());
    auto* progress = form.Frame()->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    Select({1, 2});
    const auto clicks = testsupport::ClickAtEachReport(*progress, [&] { form.ShowTable(); });
    // Without at least one progress report no click would have been tried, and the zero below
    // would prove nothing.
    EXPECT_FALSE(clicks.Reports.isEmpty());
    EXPECT_EQ(clicks.During, 0);
    EXPECT_EQ(clicks.After, 1);
    EXPECT_EQ(form.Frame()->Table().Columns(), 2);
}

TEST_F(FullTableTest, DeletingAColumnTakesThePlotObservationOutOfTheSelection)
{
    TformExportFullTable form(Main());
    Select({1, 2, 3, 4});
    form.ShowTable();
    // The answer must be queued before the column is deleted, because the question is asked inside
    // that call.
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    // Plot observations start at grid column 3, after the name and the frequency, so grid column 4
    // is table column 1 with number 2.
    form.Frame()->DeleteColumn(4);  // grid column 4: table # 2
    EXPECT_EQ(Dialogs->Questions, QStringList{"Delete table # 2 ?"});
    EXPECT_FALSE(Db().TempIncludesPlotObservationID(2));
    const TFullTable& table = form.Frame()->Table();
    ASSERT_EQ(table.Columns(), 3);
    // What was column 2 has moved to column 1 and still carries number 3, so a column index plus
    // one is no longer its table number.
    EXPECT_EQ(table.TableNumber(1), 3);  // the numbers stay
}

TEST_F(FullTableTest, ADeletedColumnNoLongerCountsInFrequenciesAndMeans)
{
    TformExportFullTable form(Main());
    Select({1, 2, 3, 4});
    form.ShowTable();
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    form.Frame()->DeleteColumn(4);  // table # 2: Anemone with 20, Deschampsia only there
    const TFullTable& table = form.Frame()->Table();
    EXPECT_EQ(table.PlotObservations(), 3);
    const int anemone = RowOf(table, "Anemone nemorosa");
    ASSERT_GE(anemone, 0);
    // Anemone remains in plot observations 1 and 3. That is 2 of 3, or 66.7 %, written as 67, and
    // the mean is (10 + 10) / 2 = 10.
    EXPECT_EQ(table.Frequency(anemone), 2);
    EXPECT_EQ(table.FrequencyText(anemone), " 67");
    EXPECT_EQ(table.MeanText(anemone), "10");
    EXPECT_EQ(table.FrequencyText(RowOf(table, "Fagus sylvatica")), " 33");
    // Its only occurrence was in the deleted column, so the whole row goes and the number of rows
    // drops from five to four.
    EXPECT_EQ(RowOf(table, "Deschampsia flexuosa"), -1);
    EXPECT_EQ(table.Rows(), 4);
    // The title follows the deletion without another call of ShowTable.
    EXPECT_EQ(form.windowTitle(), "Full table  [3 plot observations / 4 species]");
    QTemporaryDir dir;
    const QString file = dir.filePath("full.xlsx");
    ASSERT_TRUE(form.Frame()->SaveToFile(file));
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.At(6, 1), testsupport::S("Anemone nemorosa"));
    // The sheet joins frequency and mean in one cell, without the padding blank and the markup of
    // the grid.
    EXPECT_EQ(book.At(6, 2), testsupport::S("67 (10)"));
    for (int r = 6; r <= book.MaxRow; ++r)
        EXPECT_NE(book.At(r, 1), testsupport::S("Deschampsia flexuosa"));
}

TEST_F(FullTableTest, TheWorkbookHoldsPlainTextsAndNumbers)
{
    TformExportFullTable form(Main());
    Select({1, 2, 3, 4});
    form.ShowTable();
    QTemporaryDir dir;
    const QString file = dir.filePath("full.xlsx");
    ASSERT_TRUE(form.Frame()->SaveToFile(file));
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    // Only the Carex name may contain an angle bracket; one in any other cell would be grid markup
    // leaking into the workbook.
    for (auto it = book.Cells.begin(); it != book.Cells.end(); ++it)
        EXPECT_FALSE(it.value().contains('<') && !it.value().contains("nova"))
            << it.value().toStdString();
    EXPECT_EQ(book.At(1, 1), testsupport::S("Table #"));
    // S stands for a text cell and N for a numeric one, so these checks also fail when a number is
    // stored as text.
    EXPECT_EQ(book.At(2, 3), testsupport::N(1));  // the first plot observation id
    EXPECT_EQ(book.At(3, 3), testsupport::N(2019));
    // The number of species of each plot observation, as the grid shows it.
    EXPECT_EQ(book.At(4, 1), testsupport::S("Number of species"));
    // The counts start in the third sheet column: Fagus and Anemone in 1, Anemone and Deschampsia
    // in 2, Anemone and Carex in 3, Calluna alone in 4.
    EXPECT_EQ(book.RowCells(4, 6),
              (QStringList{testsupport::S("Number of species"), "", testsupport::N(2),
                           testsupport::N(2), testsupport::N(2), testsupport::N(1)}));
    EXPECT_EQ(book.At(1, 2), testsupport::S("Freq (mip)"));
    // Species from sheet row 6: Anemone first, frequency and mean as plain text.
    EXPECT_EQ(book.At(6, 1), testsupport::S("Anemone nemorosa"));
    EXPECT_EQ(book.At(6, 2), testsupport::S("75 (13)"));
    EXPECT_EQ(book.At(6, 3), testsupport::N(10));
    bool italicName = false;
    for (int r = 6; r <= book.MaxRow; ++r)
        if (book.At(r, 1) == testsupport::S("Carex <nova> & co")) italicName = true;
    // The name must arrive with its plain characters, not with the entities that the grid's markup
    // needs.
    EXPECT_TRUE(italicName);
}

TEST_F(FullTableTest, TheCaptionRowsStandInForTheGridTitlesAndMoveItsColumns)
{
    TformExportFullTable form(Main());
    Select({1, 2, 3, 4});
    // The grid needs a real size on screen, since the mouse positions below come from the
    // rectangles of its cells.
    form.resize(900, 500);
    form.show();
    form.ShowTable();
    ui::VirtualGrid* grid = form.Frame()->Grid();
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
    // Five caption rows put the first species at model row 5, which is sheet row 6 in the
    // workbook.
    EXPECT_EQ(grid->CaptionRows(), 5);
    const QAbstractItemModel* model = grid->model();
    const auto caption = [&](int row, int column) {
        return model->index(row, column).data().toString();
    };
    EXPECT_EQ(caption(0, 1), "Table #");
    EXPECT_EQ(caption(0, 2), "Freq (mip)");
    EXPECT_GT(grid->columnWidth(2), grid->fontMetrics().horizontalAdvance("Freq (mip)"));
    EXPECT_EQ(caption(3, 1), "Number of species");
    EXPECT_EQ(caption(3, 3), "2");

    // A plot column dragged by its caption cell onto another plot column takes its place;
    // none moves onto the fixed columns.
    const auto centre = [&](int row, int column) {
        // The position is looked up anew on each call, because a column that has moved has its
        // cells elsewhere.
        return grid->visualRect(model->index(row, column)).center();
    };
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre(1, 3));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre(1, 5));
    QHeaderView* titles = grid->horizontalHeader();
    // The visual order of the plot columns was 3, 4, 5, 6 and is now 4, 5, 3, 6: column 3 takes
    // the place of 5, and the ones between shift left.
    EXPECT_EQ(titles->visualIndex(3), 5);
    EXPECT_EQ(titles->logicalIndex(3), 4);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre(0, 4));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre(0, 1));
    // Dropped on the name column, column 4 stays where the first drag left it.
    EXPECT_EQ(titles->visualIndex(4), 3);
    EXPECT_EQ(titles->visualIndex(1), 1);
    // A species cell is no handle.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre(5, 5));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre(5, 6));
    // Row 5 holds species, so a drag from there moves nothing and column 6 keeps its place.
    EXPECT_EQ(titles->visualIndex(6), 6);
}

TEST_F(FullTableTest, SavedThroughItsButtonTheTableSaysWhereItWent)
{
    TformExportFullTable form(Main());
    Select({1, 2, 3, 4});
    form.ShowTable();
    QTemporaryDir dir;
    // Both names go into the file name that the save dialog proposes.
    Main().CurrentDatabaseName = "ALPS";
    Main().CurrentDatasetNameText = "Heathlands";
    Dialogs->Messages.clear();
    const QString file = dir.filePath("button.xlsx");
    // The path has to wait in the queue before the click, because the file dialog is answered from
    // it while the click is handled.
    Dialogs->FileNames.enqueue(file);
    form.Frame()->btnSave->click();
    EXPECT_EQ(Dialogs->SaveDefaults.last(), "ALPS Heathlands full table.xlsx");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Full table saved to '" + file + "'"});
    EXPECT_EQ(testsupport::ReadXlsx(file).At(1, 1), testsupport::S("Table #"));
}

TEST_F(FullTableTest, TheWorkbookIsSoundUnderADecimalCommaLocale)
{
    // The text is copied because a later setlocale call may overwrite the string behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so skipping here needs no restoring.
    if (!std::setlocale(LC_ALL, "nl_NL.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    TformExportFullTable form(Main());
    Select({1, 2, 3, 4});
    form.ShowTable();
    QTemporaryDir dir;
    const QString file = dir.filePath("komma.xlsx");
    const bool saved = form.Frame()->SaveToFile(file);
    // The locale is put back before the first ASSERT, which would leave the test at once and pass
    // the comma locale on to later tests.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(saved);
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.At(6, 3), testsupport::N(10));
    // A column width can have decimals, so a comma written into it would spoil the value read back
    // here.
    EXPECT_GT(book.Widths.value("A"), 10.0);
}

TEST_F(FullTableTest, TheMapperReadsSectionOneAndRefusesHostileFiles)
{
    QTemporaryDir dir;
    // Writes a file and returns its path. The QFile closes when the lambda ends, so the bytes are
    // on disk before a mapper opens it.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    TExpertMapper mapper(Main(), QString());
    mapper.ReadAggregations(write("rules.txt",
                                  "Before the section\n     Not read\nSECTION 1\n"
                                  "Agg one\n"
                                  "     Member a\n"
                                  "     Agg one\n"
                                  "   Agg two\n"
                                  "     Member a\n"
                                  "     Member b\n"
                                  "SECTION 2\n     Member c\n"));
    EXPECT_EQ(mapper.Count(), 2);
    EXPECT_EQ(mapper.GetMappedTaxon("Member a"), "Agg one");  // the first aggregate is kept
    EXPECT_EQ(mapper.GetMappedTaxon("Member b"), "Agg two");  // fewer than five blanks
    EXPECT_EQ(mapper.GetMappedTaxon("Agg one"), "Agg one");
    // A name without a mapping comes back unchanged, which shows that section 2, like the lines
    // before section 1, was not read.
    EXPECT_EQ(mapper.GetMappedTaxon("Member c"), "Member c");
    EXPECT_EQ(mapper.GetMappedTaxon("Not read"), "Not read");
    // Damaged: bytes that are no text are read as lines without harm.
    TExpertMapper damaged(Main(), QString());
    // The explicit length of 22 is needed because the data contains a zero byte, at which a
    // QByteArray built from the bare literal would end. It also leaves the last line without a
    // line break.
    damaged.ReadAggregations(
        write("damaged.txt", QByteArray("SECTION 1\n\x00\xff\xfe\x01\n     \x80\x81\n", 22)));
    // Only one line is indented like a member, so there can be at most one mapping.
    EXPECT_LE(damaged.Count(), 1);
    // Hostile: one endless line.
    TExpertMapper hostile(Main(), QString());
    const QString endless = write("endless.txt", "SECTION 1\n" + QByteArray(100000, 'x'));
    // A try block is used instead of EXPECT_THROW because the message, which must name the file,
    // is checked too.
    try {
        hostile.ReadAggregations(endless);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QString("The rule file '%1' has a line that is too long").arg(endless));
    }
}

}  // namespace
