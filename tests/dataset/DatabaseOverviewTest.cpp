// The database overview: counts per dataset with deleted plot observations left out, the
// archive filters, the decades of the chart and the density of a country.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>

#include "TablesCase.h"
#include "dataset/Forms/MetadataFrame.h"
#include "support/TempFolder.h"
#include "support/XlsxReadBack.h"

namespace {

using tablestest::TablesCase;
using namespace DatabaseOverview;

// Checks the overview from its queries up to the exported workbook. Each test changes a few rows
// of the fixture database and reads again, so expected figures are the fixture's counts plus or
// minus those changes. ReadDatasets yields rows and totals, from which Gauges derives percentages;
// ReadDecades counts dates separately. The last two tests go through the frame, whose Show must be
// called again before a later database change appears in its grid and export.
class DatabaseOverviewTest : public TablesCase {
protected:
    // Finds the first row whose first text is the dataset name. The pointer leads into the table
    // passed in, so it is valid only while that table lives unchanged; an unknown name gives null.
    const TDatasetRow* RowOf(const TDatasetTable& table, const QString& dataset)
    {
        for (const TDatasetRow& row : table.Rows)
            if (row.Texts.value(0) == dataset) return &row;
        return nullptr;
    }
};

TEST_F(DatabaseOverviewTest, CountsPerDatasetLeaveDeletedPlotObservationsOut)
{
    // Dataset 1: plot observations 1 and 2 (free, georeferenced) and a new synoptic one;
    // a deleted one does not count. An empty group still gives a row.
    NewObservation(1, true);
    // Made like the others and then marked as deleted, so a count that ignored the mark would give
    // four plots instead of three.
    const qint64 deleted = NewObservation(1);
    Exec("UPDATE PlotObservations SET Deleted = 1 WHERE ID = ?", {deleted});
    Exec("UPDATE PlotObservations SET AccessRegime = 3 WHERE ID = 3");
    Exec("INSERT INTO DatasetGroups (Name) VALUES ('Empty group')");
    const TDatasetTable table = ReadDatasets(Db(), epNone, 0);
    // The counts below are read by position, and these two captions pin the order of the text
    // columns.
    ASSERT_EQ(table.Captions.value(0), "Dataset");
    ASSERT_EQ(table.Captions.value(16), "GIVD-ID");
    const TDatasetRow* beech = RowOf(table, "Beech forests");
    ASSERT_NE(beech, nullptr);
    EXPECT_EQ(beech->Counts[0], 3);  // plots
    EXPECT_EQ(beech->Counts[1], 2);  // single relevés
    EXPECT_EQ(beech->Counts[2], 1);  // synoptic relevés
    EXPECT_EQ(beech->Counts[3], 2);  // free, single
    EXPECT_EQ(beech->Counts[9], 2);  // georeferenced
    const TDatasetRow* heath = RowOf(table, "Heathlands");
    EXPECT_EQ(heath->Counts[7], 1);  // restricted, single
    // Totals run over all datasets: two single relevés of the beech forests and two from
    // elsewhere. The synoptic one is not among them.
    EXPECT_EQ(table.Totals[1], 4u);
    bool emptyGroup = false;
    for (const TDatasetRow& row : table.Rows)
        if (row.Texts.value(1) == "Empty group") {
            emptyGroup = true;
            // The group has no dataset, but its row must still be there with a count of zero.
            EXPECT_EQ(row.Counts[1], 0);
        }
    EXPECT_TRUE(emptyGroup);
    const auto gauges = Gauges(table);
    EXPECT_DOUBLE_EQ(gauges[0], 75.0);  // three of four free
    // The one restricted relevé out of four single ones.
    EXPECT_DOUBLE_EQ(gauges[2], 25.0);
}

TEST_F(DatabaseOverviewTest, ArchiveKindsFilterPrivateData)
{
    // One observation gets regime 4 and another none at all. Of the four single relevés, epEVA
    // leaves out two and epEVAplus one, while epNone keeps them all.
    Exec("UPDATE PlotObservations SET AccessRegime = 4 WHERE ID = 1");
    Exec("UPDATE PlotObservations SET AccessRegime = NULL WHERE ID = 2");
    EXPECT_EQ(ReadDatasets(Db(), epEVA, 0).Totals[1], 2u);
    EXPECT_EQ(ReadDatasets(Db(), epEVAplus, 0).Totals[1], 3u);
    EXPECT_EQ(ReadDatasets(Db(), epNone, 0).Totals[1], 4u);
}

TEST_F(DatabaseOverviewTest, DecadesCountCurrentDatesOfLivePlotObservations)
{
    const int date = 9;
    // Mimics an edit: the current date is marked as deleted and a new row is added, so earlier
    // values stay in the table. julianday turns the day into the number kept in ValueFloat.
    auto setDate = [&](qint64 observation, const char* day) {
        Exec(
            "UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = ? AND "
            "FieldID = ?",
            {observation, date});
        Exec(
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
            "VALUES (?, ?, julianday(?))",
            {observation, date, day});
    };
    setDate(1, "1987-05-12");
    setDate(1, "1988-01-01");  // edited: counts once
    // A live observation with a current date, yet 1850 yields no period: only two decades come
    // back.
    setDate(2, "1850-07-01");
    Exec("UPDATE PlotObservations SET Deleted = 1 WHERE ID = 4");
    const auto decades = ReadDecades(Db(), 0);
    ASSERT_EQ(decades.size(), 2u);
    // The newest decade comes first.
    EXPECT_EQ(decades[0].Period, "2020 - 2030");
    EXPECT_EQ(decades[0].Count, 1);  // 3; 4 is deleted
    EXPECT_EQ(decades[1].Period, "1980 - 1990");
    EXPECT_EQ(decades[1].Count, 1);
    // 830 plots on an area of 41500 give 830 / 41500 * 100 = 2.00, the density per 100 units of
    // area.
    EXPECT_EQ(DensityText(830, 41500), "2.00");
}

TEST_F(DatabaseOverviewTest, TheFrameFillsItsPagesAndExportsTheDatasetTable)
{
    TframeMetadata frame(Main());
    frame.Show();
    // The grid has three rows more than there are datasets.
    EXPECT_EQ(frame.GridDatasets->rowCount(), static_cast<int>(frame.Datasets().Rows.size()) + 3);
    EXPECT_EQ(frame.Gauges[0]->format(), "100.0");
    Exec("UPDATE Datasets SET GIVDID = 'EU-00-001+EU-00-002' WHERE ID = 1");
    // Reads the database again; without it the grid would still hold the old GIVD-ID.
    frame.Show();
    const QStringList lines = frame.ActivePageTable().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].split('\t').contains("GIVD-Name"));
    // The joined IDs are exported with blanks around the plus sign, and exactly one line may hold
    // them, since only dataset 1 was changed.
    int withNames = 0;
    for (const QString& line : lines)
        if (line.contains("EU-00-001 + EU-00-002")) ++withNames;
    EXPECT_EQ(withNames, 1);
    frame.PageControl->setCurrentIndex(2);
    EXPECT_EQ(frame.ChartValues().size(), 2u);  // 2019 and 2020
    // Grabbing makes the frame paint itself, so the chart's drawing code runs even without a
    // screen.
    EXPECT_FALSE(frame.grab().isNull());
    EXPECT_EQ(Main().StatusMessages.last(), "");
}

TEST_F(DatabaseOverviewTest, TheExportedDatasetTableKeepsQuotesTabsAndLineBreaksOfItsCells)
{
    // Quotes, tabs and line breaks are the characters that could split or merge cells in
    // tab-separated text. "a\tb" taken apart would push the group one column to the right; "plain"
    // is the control.
    const QStringList names = {"\"quoted\"", "a\tb", "line1\nline2", "plain"};
    for (const QString& name : names)
        Exec(
            "INSERT INTO Datasets (Name, DatasetGroupID, TaxonListID, ProfileID, GIVDID) "
            "SELECT ?, DatasetGroupID, TaxonListID, ProfileID, 'EU-00-009' FROM Datasets "
            "WHERE ID = 1",
            {name});
    const QString group = Row("SELECT g.Name FROM Datasets d JOIN DatasetGroups g "
                              "ON g.ID = d.DatasetGroupID WHERE d.ID = 1")
                              .value(0)
                              .toString();
    ASSERT_FALSE(group.isEmpty());
    TframeMetadata frame(Main());
    frame.Show();
    testsupport::TempFolder folder;
    const QString file = folder.File("overview.xlsx");
    Dialogs->FileNames.enqueue(file);
    frame.ExportActivePage();
    ASSERT_EQ(Dialogs->Texts(), QStringList{"Table exported as '" + file + "'"});

    using testsupport::S;
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_EQ(book.Error, "");
    // The grid's 18 columns (the row number, the dataset, its group, ...) with "GIVD-Name"
    // before the last, the GIVD-ID: no cell moved to another column or row.
    EXPECT_EQ(book.MaxCol, 19);
    EXPECT_EQ(book.At(1, 18), S("GIVD-Name"));
    // A line break taken as the end of a row would make the sheet longer than the grid.
    EXPECT_EQ(book.MaxRow, frame.GridDatasets->rowCount());
    for (const QString& name : names) {
        // Counting the hits makes a damaged or lost name fail; without it the loop would pass when
        // no row matched.
        int found = 0;
        for (int row = 2; row <= book.MaxRow; ++row) {
            if (book.At(row, 2) != S(name)) continue;
            ++found;
            EXPECT_EQ(book.At(row, 3), S(group)) << name.toStdString();
            // mid(17) counts from zero and so takes columns 18 and 19, GIVD-Name and GIVD-ID. Both
            // hold the ID here.
            EXPECT_EQ(book.RowCells(row).mid(17), QStringList({S("EU-00-009"), S("EU-00-009")}))
                << name.toStdString();
        }
        EXPECT_EQ(found, 1) << name.toStdString();
    }
}

}  // namespace
