// The dataset view opened through the main window: its popup menu and tool bar mix the main
// window's commands with the view's own; Ctrl+E classifies the focused plot observation in the
// expert window; "Compare last two columns" is offered for a DARA dataset only and opens the
// comparison window; "Manage profile" opens the profile window and then the dataset again.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include "DatabaseWindowCase.h"
#include "analysis/Forms/CompareSaltWithExpertForm.h"
#include "analysis/Forms/ExpertsystemForm.h"
#include "core/DbModule.h"
#include "dataset/Forms/DatasetGridModel.h"
#include "platform/ui/VirtualGrid.h"
#include "reference/Forms/ManageProfilesForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// The tests open one dataset of the Alps sample through the main window and then work on the view
// that the window reports as active. ShowDataset does the opening. Commands are triggered on the
// view or on the window, and the results are read from the view, from the windows it opens or from
// the current selection.
class DatasetViewCommandsTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
    }
    // The main window with the ALPS database open and the dataset's view shown.
    std::unique_ptr<TformMain> ShowDataset(const QString& name)
    {
        // The empty list leaves the current selection empty, which the checks of the selection
        // commands build on.
        auto window = ShowOpen("Alps", {});
        for (const QModelIndex& index : Tree->Model().NodesInOrder()) {
            const PIndex node = Tree->NodeData(index);
            if (node->Level == itDataset && node->Name == name) {
                // The node is focused before it is opened, so that the index and the view stand on
                // the same dataset.
                window->FocusIndexNode(index);
                window->OpenDataset(node);
                break;
            }
        }
        // A name that is not found ends here too, with no view open. EXPECT does not stop the
        // test, so the tests check the view again before they use it.
        EXPECT_NE(window->ActiveDatasetFrame(), nullptr) << name.toStdString();
        return window;
    }
    // Turns a menu or tool bar into a list of labels: "-" for a separator, and texts without the
    // mark of their shortcut letter, so that moving such a letter does not break the comparison.
    static QStringList Entries(const QList<QAction*>& actions)
    {
        QStringList entries;
        for (const QAction* a : actions)
            entries << (a->isSeparator() ? "-" : ui::WithoutMnemonic(a->text()));
        return entries;
    }
};

TEST_F(DatasetViewCommandsTest, PopupMenuAndToolBarHoldTheMainWindowsCommandsAmongTheViewsOwn)
{
    auto window = ShowDataset("Heathlands");
    TframeDataset* view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr);
    // The order and the separators count as well as the labels, so a command added to this menu
    // must also be added here.
    EXPECT_EQ(Entries(view->popupHeader->actions()),
              (QStringList{"Select all plot observations",
                           "Deselect all plot observations",
                           "Select a single plot observation",
                           "-",
                           "Save dataset as selection",
                           "Clear selection",
                           "-",
                           "Move selected plots observations to another dataset",
                           "Remove plot from selection",
                           "-",
                           "Add plot observation",
                           "Delete plot observation",
                           "Undelete plot observation",
                           "-",
                           "Search and replace header data",
                           "Search and replace species data",
                           "-",
                           "Set access regime",
                           "Set location uncertainty",
                           "Manage profile",
                           "Add data field",
                           "-",
                           "Plot data sheets",
                           "Copy cell data to clipboard",
                           "Copy long/lat to clipboard",
                           "-",
                           "Classify plot observation with EXPERT",
                           "Compare last two columns",
                           "NDFF species validation",
                           "-",
                           "Check cover layers"}));
    // "Select all" of the view's rows, not of the index node.
    EXPECT_EQ(view->popupHeader->actions().first(), window->Action("actSelectAllInDataset"));
    EXPECT_EQ(Entries(view->ToolBar->actions()),
              (QStringList{"Go to first plot observation", "Go to last plot observation",
                           "Add plot observation", "Edit observation", "Deactivate filter"}));
    // Compares the action objects, not their labels: the tool bar holds the main window's own
    // action and so shares its enabled state and its handler.
    EXPECT_EQ(view->ToolBar->actions()[2], window->Action("actEditAddObservation"));

    // Opening the menu brings the gates up to date: the view's rows are selected into the
    // current selection.
    QTest::mouseClick(view->VTHeader->viewport(), Qt::LeftButton, {},
                      view->VTHeader->visualRect(view->HeaderModel().index(0, 6)).center());
    // popup() returns at once, unlike exec(), so the actions can be examined while the menu is
    // open. Showing the menu is what updates them; the test does not call UpdateActions itself.
    view->popupHeader->popup(view->VTHeader->viewport()->mapToGlobal(QPoint(20, 20)));
    QAction* selectAll = view->popupHeader->actions().first();
    EXPECT_TRUE(selectAll->isEnabled());
    EXPECT_TRUE(window->Action("actEditDeleteObservation")->isEnabled());
    // Nothing is selected yet, so there is nothing to remove.
    EXPECT_FALSE(window->Action("actSelectRemoveFromSelection")->isEnabled());
    view->popupHeader->close();
    selectAll->trigger();
    // Only the two rows of Heathlands are selected, not the observations of the other dataset.
    EXPECT_EQ(window->Db().TempPlotObsCount(), 2);
}

TEST_F(DatasetViewCommandsTest, CtrlEClassifiesTheFocusedPlotObservationInTheExpertWindow)
{
    const QString folder = Tmp.MakeDir("expert");
    // Set before the window is shown. The rule file written next has the name that is later stored
    // as the chosen definition, without its .txt ending.
    Set("ExpertFolder", folder);
    QFile rules(folder + "View rules.txt");
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(
        "Rules of the view tests\r\nSECTION 2\r\nSECTION 3\r\n"
        "2          H21  Dry heath\r\n <Calluna vulgaris GR 30>\r\n");
    rules.close();
    auto window = ShowDataset("Heathlands");
    window->Registry().WriteString("ExpertSystem", "Definitions", "View rules");
    TframeDataset* view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr);
    window->activateWindow();
    // Key presses and the focus checks below depend on the window being active, which the platform
    // grants only after a delay.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The second row holds observation 4. The 4 in the call is a column; that it equals the ID is
    // a coincidence.
    view->VTHeader->FocusRow(1, 4);
    view->VTHeader->setFocus();
    ASSERT_EQ(view->CurrentPlotObsID(), 4);

    QTest::keyClick(view->VTHeader, Qt::Key_E, Qt::ControlModifier);
    // The window is looked up below the view that opened it. If it is missing, the dialog texts
    // are printed, as they may say why.
    auto* expert = view->findChild<TformExpertSystem*>("formExpertSystem");
    ASSERT_NE(expert, nullptr) << Dlg->Texts().join("; ").toStdString();
    EXPECT_TRUE(expert->isVisible());
    EXPECT_FALSE(expert->isModal());
    EXPECT_EQ(expert->PlotObsID(), 4);
    ASSERT_NE(expert->ExpertSystem(), nullptr);
    EXPECT_TRUE(expert->Browser->toHtml().contains("Dry heath"));
    // The expert window must not keep the keyboard: the main window becomes active again and the
    // grid has the focus, so the next row can be reached by key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), view->VTHeader);
    // The index tree waits until the window is gone.
    QWidget* tree = window->findChild<QWidget*>("VTIndex");
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(tree->isEnabled());

    // The same window takes the next plot observation.
    view->VTHeader->FocusRow(0, 4);
    // The first row is observation 3. The open window is used again, so the count stays at one and
    // the pointer from above remains valid.
    view->actExpertSystem->trigger();
    EXPECT_EQ(view->findChildren<TformExpertSystem*>().size(), 1);
    EXPECT_EQ(expert->PlotObsID(), 3);
    EXPECT_FALSE(tree->isEnabled());
    // Becomes null when the window is deleted, which need not have happened when close() returns;
    // hence the wait. The plain pointer must not be used after that.
    QPointer<TformExpertSystem> closing(expert);
    expert->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }));
    EXPECT_TRUE(tree->isEnabled());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(DatasetViewCommandsTest, TheLastTwoColumnsOfADaraDatasetAreComparedInTheirWindow)
{
    {
        // This window lives in a block of its own, so it is gone before the database is changed by
        // other connections.
        auto window = ShowDataset("Heathlands");
        window->ActiveDatasetFrame()->UpdateActions();
        EXPECT_FALSE(window->ActiveDatasetFrame()->actCompareLastTwoColumns->isVisible());
    }
    // The text fields 4 and 5 last in the profile, four plot observations of which one is
    // deleted.
    ExecIn("Alps", "UPDATE Datasets SET Name = 'Heathlands Dara' WHERE ID = 2");
    // Brings all four observations into the one dataset.
    ExecIn("Alps", "UPDATE Plots SET DatasetID = 2");
    // The order becomes 104 and 105 for the fields 4 and 5, which puts them at the end, in this
    // sequence.
    ExecIn("Alps",
           "UPDATE ProfileData SET \"Order\" = 100 + FieldID WHERE ProfileID = 1 AND FieldID IN "
           "(4, 5)");
    ExecIn("Alps", "UPDATE PlotObservations SET Deleted = 1 WHERE ID = 4");
    // Observations 1 and 3 have equal codes and observation 2 has H16 against H17. Observation 4
    // is deleted and gets codes found nowhere else, so it would show up as a row of its own if it
    // were counted.
    ExecIn("Alps",
           "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) VALUES "
           "(1, 4, 'H16'), (1, 5, 'H16'), (2, 4, 'H16'), (2, 5, 'H17'), (3, 4, 'H16'), "
           "(3, 5, 'H16'), (4, 4, 'X'), (4, 5, 'Y')");
    auto window = ShowDataset("Heathlands Dara");
    TframeDataset* view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr);
    // The deleted observation still has a row in the view; only the comparison leaves it out.
    ASSERT_EQ(view->RowCount(), 4);
    view->UpdateActions();
    ASSERT_TRUE(view->actCompareLastTwoColumns->isVisible());

    QStringList cells;
    QList<bool> bold;
    // The form is read while it is open and its contents are copied out. A failed ASSERT in here
    // leaves just this function, and the lists compared afterwards then stay incomplete.
    WhenModal<TformCompareSaltWithExpert>([&](TformCompareSaltWithExpert& form) {
        EXPECT_EQ(form.windowTitle(), "Compare DARA with EXPERT");
        EXPECT_EQ(form.parentWidget(), view);
        ASSERT_EQ(form.Table->columnCount(), 5);
        for (int c = 0; c < 5; ++c) cells << QString::number(form.Table->columnWidth(c));
        for (int r = 0; r < form.Table->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 5; ++c) row << form.Cell(r, c);
            cells << row.join('|');
            // One cell stands for its row, and the loop below makes sure that all five cells share
            // its weight.
            bold << form.Table->item(r, 1)->font().bold();
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(form.Table->item(r, c)->font().bold(), bold.last()) << r << "," << c;
        }
    });
    view->actCompareLastTwoColumns->trigger();
    // The column widths come first, then the rows. The pair H16 and H16 occurs twice and H16 with
    // H17 once, so the total is 3 and the match is 2 of 3, or 66.7%.
    EXPECT_EQ(cells, (QStringList{"20", "58", "61", "59", "160", "||||", "|H16|H16|2|",
                                  "|H16|H17|1|", "||||Total: 3", "||||Match: 66.7%"}));
    // Bold where the two codes agree, and the last row.
    EXPECT_EQ(bold, (QList<bool>{true, true, false, true, true}));
}

TEST_F(DatasetViewCommandsTest, ManagingTheProfileOpensTheProfileWindowAndThenTheDatasetAgain)
{
    auto window = ShowDataset("Heathlands");
    QPointer<TframeDataset> view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr);
    view->UpdateActions();
    ASSERT_TRUE(view->actManageProfile->isEnabled());
    int profile = 0;
    // Waits for any dialog and not just the expected type, so that a wrong one is reported with
    // its class name.
    WhenModal<QDialog>([&](QDialog& dialog) {
        auto* form = qobject_cast<TformManageProfiles*>(&dialog);
        ASSERT_NE(form, nullptr) << dialog.metaObject()->className();
        profile = form->ProfileID();
    });
    view->actManageProfile->trigger();
    // The old view still exists right after the command and can be asked for its profile. This
    // must stay ahead of the wait below, after which the pointer is null.
    EXPECT_EQ(profile, view->ProfileID());
    EXPECT_EQ(profile, 1);
    // The view that asked is replaced by a new one on the same dataset.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }));
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    // The new view must show the same dataset with both of its rows.
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), 2);
    EXPECT_EQ(window->ActiveDatasetFrame()->RowCount(), 2);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

}  // namespace
