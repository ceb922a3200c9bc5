// The synoptic table: frequency and mip of the single relevés of the selection, whole and
// grouped by a header field, and its workbook read back by an independent reader.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>

#include "TablesCase.h"
#include "dataset/Forms/ExportSynopticTableForm.h"
#include "dataset/Forms/SynopsisFrame.h"
#include "platform/ui/VirtualGrid.h"
#include "support/XlsxReadBack.h"

namespace {

using tablestest::TablesCase;

TEST(SynopticTexts, FrequencyAndMip)
{
    EXPECT_EQ(TSynopticTable::FrequencyText(3, 12), " 25");
    EXPECT_EQ(TSynopticTable::FrequencyText(1, 200), "  0.5");
    EXPECT_EQ(TSynopticTable::FrequencyText(12, 12), "100");
    EXPECT_EQ(TSynopticTable::MipText(20), "20");
    EXPECT_EQ(TSynopticTable::MipText(0.5), "0.5");
    EXPECT_EQ(TSynopticTable::CellMarkup(3, 12, 20),
              "   25 <sup><font color=\"#555555\" size=\"7px\">20</font></sup>");
    QString f, m;
    ASSERT_TRUE(TSynopticTable::SplitMarkup(TSynopticTable::CellMarkup(1, 200, 0.5), f, m));
    EXPECT_EQ(f, "0.5");
    EXPECT_EQ(m, "0.5");
    EXPECT_FALSE(TSynopticTable::SplitMarkup("Fagus", f, m));
}

class SynopticTableTest : public TablesCase {
protected:
    // Twelve single relevés of dataset 1 (the four of the fixture and eight new ones), the
    // first three with Anemone in two layers; a synoptic relevé with Anemone too.
    void SetUp() override
    {
        TablesCase::SetUp();
        QList<qint64> ids = {1, 2, 3, 4};
        for (int i = 0; i < 8; ++i) ids << NewObservation();
        const int covers[] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            Record(ids[i], 2, 6, Code(covers[i]));
            Record(ids[i], 2, 4, Code(covers[i] / 2.0));  // the higher layer cover counts
        }
        Record(ids[5], 1, 1, Code(60));
        FSynoptic = NewObservation(1, true);
        Record(FSynoptic, 2, 6, Code(90));
        Record(FSynoptic, 4, 6, Code(90));
        Select(ids + QList<qint64>{FSynoptic});
    }
    static int RowOf(const TSynopticTable& table, const QString& name)
    {
        for (int r = table.HeaderRows(); r < table.RowCount(); ++r)
            if (table.Cell(r, 1) == name) return r;
        return -1;
    }
    // A remark (header field 36, a text field) of a plot observation.
    static void Remark(qint64 observation, const QString& value)
    {
        Exec(
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
            "VALUES (?, ?, ?)",
            {observation, 36, value});
    }
    // New single relevés of dataset 2, each with one remark and one species record (taxon
    // and cover), as the selection; the table grouped by the remarks.
    struct Releve {
        const char* Remark;
        int Taxon;
        double Cover;
    };
    void BuildByRemarks(TSynopticTable& table, std::initializer_list<Releve> releves)
    {
        Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE FieldID = 36");
        Exec("UPDATE Taxa SET VernacularName = 'Beech' WHERE ID = 1");
        Exec("UPDATE Taxa SET VernacularName = 'Wood anemone' WHERE ID = 2");
        QList<qint64> ids;
        for (const Releve& r : releves) {
            ids << NewObservation(2);
            Remark(ids.last(), QString::fromUtf8(r.Remark));
            Record(ids.last(), r.Taxon, 6, Code(r.Cover));
        }
        Select(ids);
        TKSFields fields;
        Db().GetFields(fields, doHeaderData, false);
        const TKSField* field = fields.GetItemByID(36);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(table.BuildGrouped(Db(), *field));
    }
    qint64 FSynoptic = 0;
};

TEST_F(SynopticTableTest, WholeSelectionCountsSingleRelevesOnly)
{
    TSynopticTable table;
    EXPECT_EQ(table.BuildWhole(Db(), false), 12);  // the synoptic relevé is no part of n
    EXPECT_EQ(table.Cell(0, 1), "Reridure name");
    EXPECT_EQ(table.Cell(0, 2), "Frequency (mip)");
    EXPECT_EQ(table.Cell(0, 3), "Vernacular name");
    const int anemone = RowOf(table, "Anemone nemorosa");
    ASSERT_EQ(anemone, 1);  // most frequent first
    EXPECT_EQ(table.Cell(anemone, 2), TSynopticTable::CellMarkup(3, 12, 20));
    EXPECT_TRUE(table.IsMarkup(anemone, 2));
    EXPECT_EQ(RowOf(table, "Calluna vulgaris"), -1);  // only in the synoptic relevé
    EXPECT_EQ(table.Cell(RowOf(table, "Fagus sylvatica"), 2),
              TSynopticTable::CellMarkup(1, 12, 60));
}

TEST_F(SynopticTableTest, OneOfTwoHundredShowsOneDecimal)
{
    QList<qint64> ids;
    for (int i = 0; i < 200; ++i) ids << NewObservation(2);
    Record(ids[0], 5, 6, Code(0.5));
    Select(ids);
    TSynopticTable table;
    ASSERT_EQ(table.BuildWhole(Db(), false), 200);
    const int row = RowOf(table, "Molinia caerulea");
    ASSERT_GT(row, 0);
    EXPECT_EQ(table.Cell(row, 2),
              "    0.5 <sup><font color=\"#555555\" size=\"7px\">0.5</font></sup>");
}

TEST_F(SynopticTableTest, GroupedByAHeaderFieldOneColumnPerValue)
{
    // The remarks (a text field) of the twelve: "b" for the first two, "a" for two others,
    // blank for one; the rest have none.
    Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE FieldID = 36");
    const int remarks = 36;
    const struct {
        qint64 Observation;
        const char* Value;
    } values[] = {{1, "b"}, {2, " b "}, {3, "a"}, {4, "a"}, {5, "  "}};
    for (const auto& v : values)
        Exec(
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
            "VALUES (?, ?, ?)",
            {v.Observation, remarks, v.Value});
    TKSFields fields;
    Db().GetFields(fields, doHeaderData, false);
    const TKSField* field = fields.GetItemByID(remarks);
    ASSERT_NE(field, nullptr);
    TSynopticTable table;
    ASSERT_TRUE(table.BuildGrouped(Db(), *field));
    ASSERT_EQ(table.ColCount(), 5);  // empty, names, "a", "b", vernacular
    EXPECT_EQ(table.Cell(0, 2), "a");
    EXPECT_EQ(table.Cell(1, 2), "2");
    EXPECT_EQ(table.Cell(0, 3), "b");
    EXPECT_EQ(table.Cell(1, 1), "# of plot observations \u203a");
    const int anemone = RowOf(table, "Anemone nemorosa");
    EXPECT_EQ(table.Cell(anemone, 2), TSynopticTable::CellMarkup(1, 2, 30));
    EXPECT_EQ(table.Cell(anemone, 3), TSynopticTable::CellMarkup(2, 2, 15));

    // Without a value in the selection: the warning, an empty grid.
    Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE FieldID = 36");
    TformExportSynopticTable form(Main());
    TframeSynopsis& frame = *form.Frame();
    frame.cmxGroup->setCurrentIndex(frame.cmxGroup->findData(remarks));
    ASSERT_GE(frame.cmxGroup->currentIndex(), 0);
    form.ShowTable();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"No groups detected"});
    EXPECT_EQ(frame.Table().RowCount(), 2);
}

TEST_F(SynopticTableTest, GroupedValueWithATrailingNoBreakSpaceSharesItsColumn)
{
    // "B\u00a0" sorts after "BA" before trimming: it must not open a column of its own.
    TSynopticTable table;
    BuildByRemarks(table, {{"B", 2, 10}, {"BA", 1, 50}, {"B\u00a0", 2, 30}, {"B", 1, 40}});
    ASSERT_EQ(table.ColCount(), 5);  // empty, names, "B", "BA", vernacular
    EXPECT_EQ(table.Cell(0, 2), "B");
    EXPECT_EQ(table.Cell(1, 2), "3");
    EXPECT_EQ(table.Cell(0, 3), "BA");
    EXPECT_EQ(table.Cell(1, 3), "1");
    EXPECT_EQ(table.Cell(0, 4), "");
    ASSERT_EQ(table.RowCount(), 4);
    EXPECT_EQ(table.Cell(2, 1), "Anemone nemorosa");
    EXPECT_EQ(table.Cell(2, 2), TSynopticTable::CellMarkup(2, 3, 20));
    EXPECT_EQ(table.Cell(2, 3), "");
    EXPECT_EQ(table.Cell(2, 4), "Wood anemone");
    EXPECT_EQ(table.Cell(3, 1), "Fagus sylvatica");
    EXPECT_EQ(table.Cell(3, 2), TSynopticTable::CellMarkup(1, 3, 40));
    EXPECT_EQ(table.Cell(3, 3), TSynopticTable::CellMarkup(1, 1, 50));
    EXPECT_EQ(table.Cell(3, 4), "Beech");
}

TEST_F(SynopticTableTest, GroupedValuesAfterLeadingTabsKeepValueOrder)
{
    // Tabs sort before letters untrimmed: the trimmed values still take their columns in
    // value order, one each, within the row width.
    TSynopticTable table;
    BuildByRemarks(table, {{"\tB", 2, 10}, {"\tC", 1, 20}, {"A", 2, 30}, {"B", 1, 50},
                           {"C", 1, 60}, {"C\n", 2, 70}});
    ASSERT_EQ(table.ColCount(), 6);  // empty, names, "A", "B", "C", vernacular
    EXPECT_EQ(QStringList({table.Cell(0, 2), table.Cell(0, 3), table.Cell(0, 4)}),
              (QStringList{"A", "B", "C"}));
    EXPECT_EQ(QStringList({table.Cell(1, 2), table.Cell(1, 3), table.Cell(1, 4)}),
              (QStringList{"1", "2", "3"}));
    ASSERT_EQ(table.RowCount(), 4);
    EXPECT_EQ(table.Cell(2, 1), "Anemone nemorosa");
    EXPECT_EQ(table.Cell(2, 2), TSynopticTable::CellMarkup(1, 1, 30));
    EXPECT_EQ(table.Cell(2, 3), TSynopticTable::CellMarkup(1, 2, 10));
    EXPECT_EQ(table.Cell(2, 4), TSynopticTable::CellMarkup(1, 3, 70));
    EXPECT_EQ(table.Cell(2, 5), "Wood anemone");
    EXPECT_EQ(table.Cell(3, 1), "Fagus sylvatica");
    EXPECT_EQ(table.Cell(3, 2), "");
    EXPECT_EQ(table.Cell(3, 3), TSynopticTable::CellMarkup(1, 2, 50));
    EXPECT_EQ(table.Cell(3, 4), TSynopticTable::CellMarkup(2, 3, 40));
    EXPECT_EQ(table.Cell(3, 5), "Beech");
}

TEST_F(SynopticTableTest, SavedSplitOrWholeAndEmptySelectionMessage)
{
    TformExportSynopticTable form(Main());
    form.ShowTable();
    ASSERT_GT(form.Frame()->Table().RowCount(), 1);
    // The table's first row holds its captions: the grid's own title row is hidden.
    EXPECT_TRUE(form.Frame()->Grid()->horizontalHeader()->isHidden());
    EXPECT_EQ(form.Frame()->Grid()->CaptionRows(), 1);
    QTemporaryDir dir;
    const QString split = dir.filePath("split.xlsx");
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    ASSERT_TRUE(form.Frame()->SaveToFile(split));
    EXPECT_EQ(Dialogs->Questions, QStringList{"Frequency and Mip in different columns?"});
    testsupport::XlsxContent book = testsupport::ReadXlsx(split);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    // Every column has its caption: the names, the frequency, its mip and the vernacular names.
    EXPECT_EQ(book.RowCells(1, 4),
              (QStringList{testsupport::S("Reridure name"), testsupport::S("Frequency (mip)"),
                           testsupport::S("mip"), testsupport::S("Vernacular name")}));
    EXPECT_EQ(book.At(2, 1), testsupport::S("Anemone nemorosa"));
    EXPECT_EQ(book.At(2, 2), testsupport::N(25));
    EXPECT_EQ(book.At(2, 3), testsupport::N(20));
    // Below the table, after an empty row, the number of relevés it counts.
    const int species = form.Frame()->Table().RowCount() - 1;
    EXPECT_EQ(book.At(species + 1, 1).isEmpty(), false);
    EXPECT_EQ(book.RowCells(species + 2), QStringList(book.MaxCol, QString()));
    EXPECT_EQ(book.At(species + 3, 1), testsupport::S("Number of plot observations"));
    EXPECT_EQ(book.At(species + 3, 2), testsupport::N(12));
    EXPECT_EQ(book.MaxRow, species + 3);

    const QString whole = dir.filePath("whole.xlsx");
    Dialogs->Answers.enqueue(ui::Answer::No);
    ASSERT_TRUE(form.Frame()->SaveToFile(whole));
    book = testsupport::ReadXlsx(whole);
    EXPECT_EQ(book.At(2, 2), testsupport::S("25 (20)"));  // no markup in the workbook
    EXPECT_EQ(book.At(1, 1), testsupport::S("Reridure name"));
    EXPECT_EQ(book.At(species + 3, 1), testsupport::S("Number of plot observations"));
    EXPECT_EQ(book.At(species + 3, 2), testsupport::N(12));

    // Saved through its button: the dialog proposes a name after the database and the
    // selection, and the end says where the table went.
    Main().CurrentDatabaseName = "ALPS";
    Main().CurrentDatasetNameText = "Heathlands";
    Dialogs->Messages.clear();
    const QString button = dir.filePath("button.xlsx");
    Dialogs->FileNames.enqueue(button);
    Dialogs->Answers.enqueue(ui::Answer::No);
    form.Frame()->btnSave->click();
    EXPECT_EQ(Dialogs->SaveDefaults.last(), "ALPS Heathlands synoptic table.xlsx");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Synoptic table saved to '" + button + "'"});
    EXPECT_TRUE(QFileInfo::exists(button));

    Db().TempClear(true);
    form.Frame()->Refresh();
    EXPECT_EQ(Main().MessageWindowTexts.last(), "No plot observations have been selected");
}

}  // namespace
