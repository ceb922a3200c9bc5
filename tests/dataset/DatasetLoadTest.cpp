// The dataset view reads its first screen of rows at once and the rest in slices while it is
// shown: the first rows are right, the rows read later come in order and whole, and sorting,
// going to the last row, filtering and closing during the load see or leave every row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <ostream>
#include <sqlite3.h>

#include "DatasetFrameCase.h"
#include "core/DbModule.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/DatasetGridModel.h"
#include "platform/ui/VirtualGrid.h"

namespace {

constexpr int AltitudeField = 13;
constexpr int RemarksField = 36;

class DatasetLoadTest : public datasetview::DatasetFrameCase {
protected:
    void SetUp() override
    {
        datasetview::DatasetFrameCase::SetUp();
        // Nine more plot observations of dataset 1 (ids 101 to 109), with a remark and an
        // altitude each; 105 also has a former remark.
        Exec("WITH RECURSIVE c(i) AS (SELECT 101 UNION ALL SELECT i + 1 FROM c WHERE i < 109) "
             "INSERT INTO Plots (ID, DatasetID, LocationUncertainty) SELECT i, 1, 5 FROM c");
        Exec("INSERT INTO PlotObservations (ID, PlotID, GUID, Synoptic, AccessRegime) "
             "SELECT ID, ID, 'load-' || ID, 0, 1 FROM Plots WHERE ID BETWEEN 101 AND 109");
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
             "ValueInteger) SELECT ID, ?, 'remark ' || ID, NULL FROM Plots WHERE ID >= 101 "
             "UNION ALL SELECT ID, ?, NULL, 1000 - ID FROM Plots WHERE ID >= 101",
             {RemarksField, AltitudeField});
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
             "Deleted) VALUES (105, ?, 'old remark', 1)",
             {RemarksField});
    }

    // The view as the main window opens it, with the given slices, before the event loop
    // has run.
    TframeDataset& Open(int datasetID, int firstScreen, int slice)
    {
        Frame = std::make_unique<TframeDataset>(Main());
        Frame->resize(1000, 600);
        Frame->SetDatasetID(datasetID);
        Frame->SetTaxonListID(1);
        Frame->SetProfileID(1);
        Frame->SetLoadSlices(firstScreen, slice);
        Frame->GetHeaderData();
        Frame->show();
        return *Frame;
    }
    void WaitForRows()
    {
        for (int turn = 0; turn < 100 && Frame->IsLoading(); ++turn) QApplication::processEvents();
        ASSERT_FALSE(Frame->IsLoading());
    }
    // Every cell text of the grid, row by row.
    QList<QStringList> Grid() const
    {
        QList<QStringList> rows;
        TDatasetGridModel& m = Frame->HeaderModel();
        for (int r = 0; r < m.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m.columnCount(); ++c) cells << m.CellText(r, c);
            rows << cells;
        }
        return rows;
    }
    std::vector<qint64> PlotObsIDs() const
    {
        std::vector<qint64> ids;
        for (int r = 0; r < Frame->HeaderModel().rowCount(); ++r)
            ids.push_back(Cell(r, 4).toLongLong());
        return ids;
    }
    // Statements of the connection that are stepping (none between two slices).
    int BusyStatements() const
    {
        int busy = 0;
        for (sqlite3_stmt* st = sqlite3_next_stmt(Db().DBMain.Handle(), nullptr); st;
             st = sqlite3_next_stmt(Db().DBMain.Handle(), st))
            busy += sqlite3_stmt_busy(st) ? 1 : 0;
        return busy;
    }
    int Statements() const
    {
        int n = 0;
        for (sqlite3_stmt* st = sqlite3_next_stmt(Db().DBMain.Handle(), nullptr); st;
             st = sqlite3_next_stmt(Db().DBMain.Handle(), st))
            ++n;
        return n;
    }
};

TEST_F(DatasetLoadTest, FirstScreenThenEveryRowInOrderAsReadAtOnce)
{
    struct Case {
        int DatasetID;
        std::vector<qint64> Ids;  // the order read
    } cases[] = {{1, {1, 2, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
                 {SelectionDatasetID, {1, 3, 101, 102, 103, 104, 105, 106, 107, 108, 109}}};
    TArrayOfInt64 selection{1, 3};
    for (qint64 id = 101; id <= 109; ++id) selection << id;
    Db().TempAddPlotObservationIDs(selection, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DatasetID);
        Open(c.DatasetID, 100, 100);
        ASSERT_FALSE(Frame->IsLoading());
        const QList<QStringList> whole = Grid();
        ASSERT_EQ(PlotObsIDs(), c.Ids);

        Open(c.DatasetID, 3, 2);
        ASSERT_TRUE(Frame->IsLoading());
        EXPECT_EQ(BusyStatements(), 0);
        EXPECT_EQ(Grid(), whole.mid(0, 3));
        const int remarks = Frame->HeaderModel().ColumnOfPosition(
            Frame->HeaderFields().IndexByID(RemarksField));
        const int altitude = Frame->HeaderModel().ColumnOfPosition(
            Frame->HeaderFields().IndexByID(AltitudeField));
        EXPECT_EQ(Cell(2, remarks), "remark 101");
        EXPECT_EQ(Cell(2, altitude), "899");
        EXPECT_EQ(Frame->VTHeader->FocusedRow(), 0);

        QApplication::processEvents();
        EXPECT_EQ(Frame->HeaderModel().rowCount(), 5);  // one slice more
        EXPECT_EQ(BusyStatements(), 0);
        WaitForRows();
        EXPECT_EQ(Grid(), whole);
        // 105's former remark stays behind its current one.
        EXPECT_EQ(Cell(6, remarks), "remark 105");
        EXPECT_EQ(Frame->Rows().State(Frame->HeaderModel().StoredRow(6),
                                      Frame->HeaderModel().PositionOfColumn(remarks)),
                  1000);
        EXPECT_EQ(Frame->VTHeader->FocusedRow(), 0);
        EXPECT_EQ(Main().ObservationCounters.last(), "Plot observation 1/11");
    }
}

TEST_F(DatasetLoadTest, SortAndGoToLastDuringTheLoadSeeEveryRow)
{
    Open(1, 2, 2);
    ASSERT_TRUE(Frame->IsLoading());
    emit Frame->VTHeader->titleClicked(4);
    emit Frame->VTHeader->titleClicked(4);  // descending
    EXPECT_FALSE(Frame->IsLoading());
    EXPECT_EQ(PlotObsIDs(),
              (std::vector<qint64>{109, 108, 107, 106, 105, 104, 103, 102, 101, 2, 1}));

    Open(1, 2, 2);
    Frame->GoToLast();
    EXPECT_FALSE(Frame->IsLoading());
    EXPECT_EQ(Frame->VTHeader->FocusedRow(), 10);
    EXPECT_EQ(Frame->CurrentHeaderData().PlotObsID, 109);

    Open(1, 2, 2);
    EXPECT_EQ(Frame->RowCount(), 11);
    EXPECT_FALSE(Frame->IsLoading());
}

TEST_F(DatasetLoadTest, RowsReadAfterAFilterPassItFirst)
{
    Open(1, 100, 100);
    Frame->edtFilter->setText("remark 10");
    Frame->ApplyFilter();
    ASSERT_EQ(Frame->HeaderModel().rowCount(), 9);
    // Reopened with the filter in place: the rows read later are filtered as they come.
    Frame->SetLoadSlices(1, 3);
    Frame->GetHeaderData();
    ASSERT_TRUE(Frame->IsLoading());
    WaitForRows();
    EXPECT_EQ(PlotObsIDs(), (std::vector<qint64>{101, 102, 103, 104, 105, 106, 107, 108, 109}));
    EXPECT_EQ(Main().ObservationCounters.last(), "Plot observation 1/9");
}

TEST_F(DatasetLoadTest, ClosingDuringTheLoadLeavesNoStatementAndTheDatabaseWritable)
{
    TArrayOfInt64 selection{1, 2, 3, 101, 102};
    Db().TempAddPlotObservationIDs(selection, true);
    // The statements the connection keeps from views read at once.
    Open(SelectionDatasetID, 100, 100);
    Open(1, 100, 100);
    Frame.reset();
    const int before = Statements();
    Open(SelectionDatasetID, 1, 1);
    Open(1, 1, 1);  // the first load ends with the second
    ASSERT_TRUE(Frame->IsLoading());
    Frame.reset();
    EXPECT_EQ(Statements(), before);
    QApplication::processEvents();
    Exec("UPDATE PlotObservations SET Quality = 3 WHERE ID = 109");
    EXPECT_EQ(Count("SELECT Quality FROM PlotObservations WHERE ID = 109"), 3);
}

}  // namespace
