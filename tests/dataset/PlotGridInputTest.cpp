// Keys and mouse on the plot grid of the dataset view: Insert adds a plot observation, Enter
// opens the editor in form edit mode (only when pressed in the grid), and rows selected with
// the mouse, several at once, go into the current selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "DatasetFrameCase.h"
#include "dataset/Forms/AddNewPlotForm.h"
#include "dataset/Forms/EditObservationForm.h"
#include "support/ModalWindows.h"

namespace {

using datasetview::DatasetFrameCase;

class PlotGridInputTest : public DatasetFrameCase {
protected:
    QPoint CellCentre(int row, int column) const
    {
        return Frame->VTHeader->visualRect(Frame->HeaderModel().index(row, column)).center();
    }
    QString CurrentSelection() const { return Db().TempPlotObservatoinIDsToCommaString(); }
};

TEST_F(PlotGridInputTest, InsertAsksHowToAddAPlotObservationAndCancelAddsNone)
{
    OpenDataset(1);
    Frame->VTHeader->FocusRow(0, 6);
    Frame->VTHeader->setFocus();
    bool asked = false;
    testsupport::WhenModal<TformAddNewPlot>([&](TformAddNewPlot& dialog) {
        asked = true;
        dialog.reject();
    });
    QTest::keyClick(Frame->VTHeader, Qt::Key_Insert);
    QApplication::processEvents();
    EXPECT_TRUE(asked);
    EXPECT_EQ(Frame->RowCount(), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 4);
}

TEST_F(PlotGridInputTest, EnterOpensTheEditorOnTheFocusedRowInFormEditModeOnly)
{
    OpenDataset(1, emForm);
    Frame->VTHeader->FocusRow(1, 6);
    Frame->VTHeader->setFocus();
    const qint64 focused = Frame->CurrentPlotObsID();
    qint64 edited = -1;
    testsupport::WhenModal<TformEditObservation>(
        [&](TformEditObservation& form) { edited = form.PlotObservationID; });
    QTest::keyClick(Frame->VTHeader, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(edited, focused);
    EXPECT_GT(focused, 0);

    // A release whose press went to another window (the one just closed with Enter) opens
    // nothing.
    testsupport::RejectModal<TformEditObservation> editors;
    QTest::keyRelease(Frame->VTHeader, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(editors.Count, 0);

    // In table edit mode Enter edits the focused cell instead.
    OpenDataset(1, emTable);
    Frame->VTHeader->FocusRow(0, ColumnOfField(16));
    Frame->VTHeader->setFocus();
    QTest::keyClick(Frame->VTHeader, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(Frame->VTHeader->IsEditing());
    EXPECT_EQ(editors.Count, 0);
}

TEST_F(PlotGridInputTest, RowsSelectedWithTheMouseGoIntoTheCurrentSelection)
{
    Exec("UPDATE Plots SET DatasetID = 1");
    OpenDataset(1);
    QWidget* viewport = Frame->VTHeader->viewport();
    // One row clicked: the current selection stays as it is.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(0, 6));
    QApplication::processEvents();
    EXPECT_EQ(CurrentSelection(), "");
    // A second and a third row added with Shift: the three rows go in.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, CellCentre(2, 6));
    QApplication::processEvents();
    EXPECT_EQ(Frame->VTHeader->SelectedRows().size(), 3);
    EXPECT_EQ(CurrentSelection(), "1,2,3");
    EXPECT_EQ(Main().Db().TempPlotObsCount(), 3);
}

}  // namespace
