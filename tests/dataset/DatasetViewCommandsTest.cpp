// The dataset view's own commands on the fixture database: the gates of the view's actions,
// the popup menu without the main window's commands, the profile manager, and plot
// observations dragged onto another plot's row.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <optional>

#include "DatasetFrameCase.h"
#include "reference/Forms/ManageProfilesForm.h"
#include "support/ModalWindows.h"

namespace {

using datasetview::DatasetFrameCase;

// Adds helpers to the frame fixture that read the grid as text and play drags on it. Grid column 3
// holds the plot ID and column 4 the plot observation ID.
class DatasetViewCommandsTest : public DatasetFrameCase {
protected:
    // All four fixture plot observations in dataset 1, in grid rows 0 to 3.
    void OneDataset() { Exec("UPDATE Plots SET DatasetID = 1"); }
    // Finds the row by the observation ID shown in column 4, which keeps working after rows were
    // moved. The result is -1 when no row shows it, and the callers here pass it on unchecked.
    int RowOf(qint64 plotObsID) const
    {
        for (int row = 0; row < Frame->RowCount(); ++row)
            if (Cell(row, 4) == QString::number(plotObsID)) return row;
        return -1;
    }
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < Frame->RowCount(); ++row) texts << Cell(row, column);
        return texts;
    }
    // The point is in viewport coordinates, which is what the mouse and drag events below expect.
    QPoint CellCentre(int row, int column) const
    {
        return Frame->VTHeader->visualRect(Frame->HeaderModel().index(row, column)).center();
    }
    // A drag over the row and, when it was taken, the drop there; true when the drag was taken.
    bool DragOnto(int row, const QMimeData& data, Qt::KeyboardModifiers modifiers,
                  Qt::MouseButtons buttons)
    {
        // Aims at a field cell of the row, not at the ID column where a drag starts.
        const QPoint at = CellCentre(row, 6);
        QWidget* viewport = Frame->VTHeader->viewport();
        // The events go straight to the viewport in the order Qt delivers them, enter, move and
        // drop, so no real drag with its own event loop is running.
        QDragEnterEvent enter(at, Qt::MoveAction, &data, buttons, modifiers);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, buttons, modifiers);
        QApplication::sendEvent(viewport, &move);
        // The decision is read from the move event. After a refusal no drop is sent, so a refused
        // drag cannot reach the question to the user.
        if (!move.isAccepted()) return false;
        // By the drop the button is up.
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
        // Lets work that the drop may have queued run before the caller looks at the grid.
        QApplication::processEvents();
        return true;
    }
    std::unique_ptr<QMimeData> DragData() const
    {
        // mimeData returns a new object that belongs to the caller, hence the unique_ptr. The
        // index list is empty because the drop works on the rows selected in the grid.
        return std::unique_ptr<QMimeData>(Frame->HeaderModel().mimeData({}));
    }
};

TEST_F(DatasetViewCommandsTest, TheGatesOfTheViewsActions)
{
    // One situation and the state expected of four actions. An empty Level means that no node has
    // the focus, and Ticked is the number of plot observations put into the current selection.
    struct Case {
        const char* Name;
        TSetOfAccessRoles Roles;
        std::optional<TIndexType> Level;
        const char* DatasetName;
        int Ticked;
        bool ManageProfile, SelectObservations, Compare, SaveAsSelection;
    };
    const TSetOfAccessRoles manager{arViewer, arEditor, arManager};
    const TSetOfAccessRoles editor{arViewer, arEditor};
    // In the table, managing the profile needs a manager with a dataset, taxon list or dataset
    // group node in focus. Selecting observations goes with a dataset node, and saving as
    // selection with at least one ticked observation. Comparing appears for the names that contain
    // "dara" in whatever case.
    const Case cases[] = {
        {"manager on a dataset node", manager, itDataset, "Beech forests", 0, true, true, false,
         false},
        {"manager on a taxon list node", manager, itFlora, "Beech forests", 1, true, false, false,
         true},
        {"manager on a group node", manager, itDatasetGroup, "DARA 2021", 0, true, false, true,
         false},
        {"manager on the current selection", manager, itSelectedPlotObservations, "dara", 0, false,
         false, true, false},
        {"editor on a dataset node", editor, itDataset, "Heide-Dara", 2, false, true, true, true},
        {"no node focused", manager, std::nullopt, "Beech forests", 0, false, false, false, false},
    };
    OpenDataset(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Main().Roles = c.Roles;
        // The focused node is dropped first, so a case without a level does not inherit the node
        // of the case before it.
        Main().FocusedNode.reset();
        if (c.Level) {
            TIndex node;
            node.Level = *c.Level;
            Main().FocusedNode = node;
        }
        Main().CurrentDatasetNameText = c.DatasetName;
        // Clears the ticks of the previous case, then ticks the IDs 1 up to Ticked; a count of 0
        // leaves the selection empty.
        Main().SelectedObservations().Clear();
        for (int id = 1; id <= c.Ticked; ++id) Main().SelectedObservations().Add(id, false);
        // The gates are evaluated at this call, so roles, node, name and selection must be in
        // place before it.
        Frame->UpdateActions();
        EXPECT_EQ(Frame->actManageProfile->isEnabled(), c.ManageProfile);
        EXPECT_EQ(Frame->actSelectObservations->isEnabled(), c.SelectObservations);
        // This action is hidden instead of disabled, so the check is on its visibility.
        EXPECT_EQ(Frame->actCompareLastTwoColumns->isVisible(), c.Compare);
        EXPECT_EQ(Frame->actSaveDatasetAsSelection->isEnabled(), c.SaveAsSelection);
        // These two do not depend on role, node or selection and stay enabled through the whole
        // table, as long as the dataset has rows.
        EXPECT_TRUE(Frame->actExpertSystem->isEnabled());
        EXPECT_TRUE(Frame->actFirstRecord->isEnabled());
    }
    Main().SelectedObservations().Clear();
    Main().FocusedNode.reset();

    // Without rows only the commands that need none stay.
    Exec(
        "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
        "SELECT 9, 'Empty', MIN(ID), 1, 1 FROM DatasetGroups");
    // Dataset 9 was just created and has no plots, so the grid opens without rows.
    OpenDataset(9);
    EXPECT_FALSE(Frame->actFirstRecord->isEnabled());
    EXPECT_FALSE(Frame->actLastRecord->isEnabled());
    EXPECT_FALSE(Frame->actDeFilter->isEnabled());
    EXPECT_TRUE(Frame->actCopyCellToClipboard->isEnabled());
    EXPECT_EQ(Frame->actExpertSystem->shortcut(), QKeySequence("Ctrl+E"));
}

TEST_F(DatasetViewCommandsTest, ThePopupMenuLeavesOutWhatTheMainWindowLacks)
{
    OpenDataset(1);
    // Separators are noted as "-", so the comparison covers the grouping and order of the menu as
    // well as its texts.
    QStringList entries;
    for (QAction* a : Frame->popupHeader->actions())
        entries << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(entries,
              (QStringList{"Select a single plot observation", "-", "Save dataset as selection",
                           "-", "Manage profile", "-", "Plot data sheets",
                           "Copy cell data to clipboard", "Copy long/lat to clipboard", "-",
                           "Classify plot observation with EXPERT", "Compare last two columns"}));
    // With this policy Qt emits a signal for the context menu request, which lets the frame show
    // its own popup.
    EXPECT_EQ(Frame->VTHeader->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(DatasetViewCommandsTest, ManagingTheProfileOpensTheDatasetAgainAfterwards)
{
    OpenDataset(1);
    TIndex node;
    node.Level = itDataset;
    node.DatasetID = 1;
    // The node is set twice: the frame gets its own copy, and the main window gets the focused
    // node from which UpdateActions decides whether the profile may be managed.
    Frame->SetIndex(node);
    Main().FocusedNode = node;
    Frame->UpdateActions();
    ASSERT_TRUE(Frame->actManageProfile->isEnabled());
    int shownProfile = 0;
    // The handler has to be in place before the action is triggered, because a modal dialog holds
    // up the trigger call until it closes.
    testsupport::WhenModal<QDialog>([&](QDialog& dialog) {
        auto* form = qobject_cast<TformManageProfiles*>(&dialog);
        // A fatal check inside a lambda leaves just the lambda. If the dialog is of another type,
        // shownProfile stays 0 and the check after the trigger fails too.
        ASSERT_NE(form, nullptr) << dialog.metaObject()->className();
        shownProfile = form->ProfileID();
        EXPECT_EQ(form->parentWidget(), Frame.get());
    });
    Frame->actManageProfile->trigger();
    Main().FocusedNode.reset();
    EXPECT_EQ(shownProfile, 1);
    // The list must hold exactly one entry, so the dataset is reopened once and not again for some
    // intermediate step.
    EXPECT_EQ(Main().ReopenedDatasets, QList<int>{1});
}

TEST_F(DatasetViewCommandsTest, DragsStartOnlyAtThePlotObservationIdsOfAnEditor)
{
    // A drag moves no selection; pulling the mouse over other rows otherwise selects them.
    const auto pull = [this](int fromColumn) {
        QWidget* viewport = Frame->VTHeader->viewport();
        // Drops the selection left by the previous pull, which would otherwise mix with the result
        // of this one.
        Frame->VTHeader->clearSelection();
        QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(0, fromColumn));
        // The mouse first goes one row down in the starting column and then to row 2 in column 6,
        // before the button is released there.
        QTest::mouseMove(viewport, CellCentre(1, fromColumn));
        QTest::mouseMove(viewport, CellCentre(2, 6));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(2, 6));
        return Frame->VTHeader->SelectedRows();
    };
    OneDataset();
    for (const bool editorRole : {true, false}) {
        SCOPED_TRACE(editorRole ? "editor" : "viewer");
        // The rest of the loop runs with the same data for both roles, so a difference between the
        // passes comes from the editor role alone.
        Main().Roles =
            editorRole ? TSetOfAccessRoles{arViewer, arEditor} : TSetOfAccessRoles{arViewer};
        OpenDataset(1);
        TDatasetGridModel& model = Frame->HeaderModel();
        // Only column 4 is offered for dragging, and only to an editor; its neighbour 3 and field
        // column 6 refuse it for both roles.
        EXPECT_EQ(bool(model.flags(model.index(0, 4)) & Qt::ItemIsDragEnabled), editorRole);
        EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsDragEnabled);
        EXPECT_FALSE(model.flags(model.index(0, 6)) & Qt::ItemIsDragEnabled);
        // From the ID column an editor starts a drag, so just the pressed row 0 stays selected. A
        // viewer cannot drag there, and the same movement selects rows 0 to 2.
        EXPECT_EQ(pull(4), editorRole ? QList<int>{0} : (QList<int>{0, 1, 2}));
        EXPECT_EQ(pull(6), (QList<int>{0, 1, 2}));
        // The rows stay as they are.
        EXPECT_EQ(Column(4), (QStringList{"1", "2", "3", "4"}));
    }
}

TEST_F(DatasetViewCommandsTest, DroppedRowsGoToThePlotOfTheRowAndBelowItInSelectionOrder)
{
    // The four observations must share a dataset, since the drop moves rows within one open grid.
    OneDataset();
    OpenDataset(1);
    ASSERT_EQ(Column(4), (QStringList{"1", "2", "3", "4"}));
    const std::unique_ptr<QMimeData> data = DragData();

    // Taken only from this grid, with Ctrl and the left button held.
    TframeDataset other(Main());
    const std::unique_ptr<QMimeData> foreign(other.HeaderModel().mimeData({}));
    // Each of these three attempts breaks a single condition: data from another grid, no Ctrl key,
    // the wrong button. The empty question list afterwards shows that the refusal came before the
    // user was asked.
    EXPECT_FALSE(DragOnto(1, *foreign, Qt::ControlModifier, Qt::LeftButton));
    EXPECT_FALSE(DragOnto(1, *data, Qt::NoModifier, Qt::LeftButton));
    EXPECT_FALSE(DragOnto(1, *data, Qt::ControlModifier, Qt::RightButton));
    EXPECT_TRUE(Dialogs->Questions.isEmpty());

    // Observations 3 and then 1 selected, dropped onto observation 2; No changes nothing.
    Frame->VTHeader->FocusRow(RowOf(3), 4);
    // Ctrl+click adds observation 1 to the focused observation 3. The rows are reported in the
    // order they were picked, 2 and then 0, and not sorted by position.
    QTest::mouseClick(Frame->VTHeader->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      CellCentre(RowOf(1), 4));
    ASSERT_EQ(Frame->VTHeader->SelectedRows(), (QList<int>{2, 0}));
    // The question is asked while the drop is being handled, so its answer has to be queued
    // beforehand.
    Dialogs->Answers.enqueue(ui::Answer::No);
    EXPECT_TRUE(DragOnto(RowOf(2), *data, Qt::ControlModifier, Qt::LeftButton));
    EXPECT_EQ(Dialogs->Questions,
              QStringList{"Do you want to assign the selected plot observation(s) to plot '2'?"});
    EXPECT_EQ(Column(4), (QStringList{"1", "2", "3", "4"}));
    // After No, neither the order in the grid nor the plot of an observation in the database has
    // changed.
    EXPECT_EQ(Rows("SELECT PlotID FROM PlotObservations ORDER BY ID"),
              (QList<QVariantList>{{1}, {2}, {3}, {4}}));

    Dialogs->Answers.enqueue(ui::Answer::Yes);
    EXPECT_TRUE(DragOnto(RowOf(2), *data, Qt::ControlModifier, Qt::LeftButton));
    // Observations 1 and 3 now belong to plot 2 like the target; observation 4 was not selected
    // and keeps its plot.
    EXPECT_EQ(Rows("SELECT PlotID FROM PlotObservations ORDER BY ID"),
              (QList<QVariantList>{{2}, {2}, {2}, {4}}));
    // The moved rows sit directly below the target, 3 before 1, as they were selected. Column 3
    // shows their new plot without the dataset being opened again by the test.
    EXPECT_EQ(Column(4), (QStringList{"2", "3", "1", "4"}));
    EXPECT_EQ(Column(3), (QStringList{"2", "2", "2", "4"}));
    EXPECT_GE(Main().LastUpdatedCalls, 1);

    // Onto a row of the same plot: the database stays as it is.
    const int updates = Main().LastUpdatedCalls;
    // Observation 1 already belongs to plot 2 from the step before, so this drop has nothing to
    // store.
    Frame->VTHeader->FocusRow(RowOf(1), 4);
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    EXPECT_TRUE(DragOnto(RowOf(2), *data, Qt::ControlModifier, Qt::LeftButton));
    EXPECT_EQ(Rows("SELECT PlotID FROM PlotObservations ORDER BY ID"),
              (QList<QVariantList>{{2}, {2}, {2}, {4}}));
    EXPECT_EQ(Main().LastUpdatedCalls, updates);
    // The row still moves in the grid, from the third place to the one right below the target,
    // although the database was not written.
    EXPECT_EQ(Column(4), (QStringList{"2", "1", "3", "4"}));
}

}  // namespace
