// The table windows reached from the main window's commands: the full and synoptic tables
// (single modeless windows), the database overview in the content panel, whole-table entry
// and the two search-and-replace windows.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "dataset/Forms/EditAddTableForm.h"
#include "dataset/Forms/EditSearchAndReplaceHeaderdataForm.h"
#include "dataset/Forms/EditSearchAndReplaceSpeciesForm.h"
#include "dataset/Forms/ExportFullTableForm.h"
#include "dataset/Forms/ExportSynopticTableForm.h"
#include "dataset/Forms/FullTableFrame.h"
#include "dataset/Forms/MetadataFrame.h"
#include "dataset/Forms/SynopsisFrame.h"
#include "shell/Forms/IndexTreeModel.h"

namespace {

using shelltest::WhenModal;

// The sample database is opened in a main window, commands are triggered through its actions, and
// the checks look at which windows or frames appear and which data they were given. OpenAlps
// starts each test, and Node picks the tree row that a command is to act on. The tests change
// focus and selection directly, so they call UpdateActions before they ask whether a command is
// enabled. Modal windows are met by a script registered with WhenModal before the trigger;
// modeless ones are counted among the main window's direct children.
class TableWindowsTest : public shelltest::DatabaseWindowCase {
protected:
    std::unique_ptr<TformMain> OpenAlps()
    {
        // The file goes into the folder before the window is shown, so that the tree can list it.
        // OpenDatabase then works on the focused node, so the focus comes first.
        Put(shelltest::Samples().Alps, "Alps.db");
        auto window = Show({"forcenointernet"});
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        // EXPECT, not ASSERT: a function that returns a value cannot use ASSERT, which returns
        // without one.
        EXPECT_TRUE(window->Db().IsOpen());
        return window;
    }
    // Gives the first node of the level in tree order; an empty name accepts any. Without a match
    // the index is invalid.
    QModelIndex Node(TIndexType level, const QString& name = {})
    {
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == level &&
                (name.isEmpty() || Tree->NodeData(index)->Name == name))
                return index;
        return {};
    }
    template <class T>
    static int Windows(TformMain& window)
    {
        // Counts by type whatever the object name, so a second window cannot hide behind another
        // name.
        return static_cast<int>(
            window.findChildren<T*>(QString(), Qt::FindDirectChildrenOnly).size());
    }
};

TEST_F(TableWindowsTest, FullAndSynopticTablesAreSingleModelessWindows)
{
    auto window = OpenAlps();
    // The selection is made before the windows open because the full table is checked below for
    // one column per selected observation.
    window->Db().SelectAll(true);
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    for (const char* action : {"actExportFullTable", "actExportSynopticTable"}) {
        ASSERT_TRUE(window->Action(action)->isEnabled()) << action;
        window->Action(action)->trigger();
        window->Action(action)->trigger();  // the open one is raised
    }
    ASSERT_EQ(Windows<TformExportFullTable>(*window), 1);
    ASSERT_EQ(Windows<TformExportSynopticTable>(*window), 1);
    auto* full = window->findChild<TformExportFullTable*>("formExportFullTable");
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->isVisible());
    EXPECT_EQ(full->Frame()->Table().Columns(), window->Db().TempCount());
    EXPECT_TRUE(full->windowTitle().startsWith("Full table  ["));
    EXPECT_FALSE(full->grab().isNull());
    auto* synoptic = window->findChild<TformExportSynopticTable*>("formExportSynopticTable");
    ASSERT_NE(synoptic, nullptr);
    EXPECT_GT(synoptic->Frame()->Table().RowCount(), 1);
    full->close();
    synoptic->close();
    // Closing only schedules the deletion; the posted events must be delivered before the count
    // can drop to 0.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Windows<TformExportFullTable>(*window), 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(TableWindowsTest, MetadataShowsTheOverviewInTheContentPanel)
{
    auto window = OpenAlps();
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    ASSERT_TRUE(window->Action("actDataShowAllMetadata")->isEnabled());
    window->Action("actDataShowAllMetadata")->trigger();
    auto* overview = window->findChild<TframeMetadata*>("frameMetadata");
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->isVisible());
    const int datasets = static_cast<int>(window->Db().TableRowCount("Datasets"));
    // A lower bound only, since the overview may hold more rows than there are datasets; the exact
    // check is the step by one further down.
    EXPECT_GE(static_cast<int>(overview->Datasets().Rows.size()), datasets);
    EXPECT_EQ(window->findChild<QLabel*>("panelNotification")->text(), "Metadata 'ALPS'");
    // Another project chosen: the overview counts again.
    const size_t rows = overview->Datasets().Rows.size();
    // The IDs are copied from an existing dataset, so the new row refers to groups, lists and
    // profiles that are already in use. It is written straight to the database, so
    // ApplyProjectChoice is what makes the overview count it.
    window->Db().DBMain.Execute(
        "INSERT INTO Datasets (Name, DatasetGroupID, TaxonListID, ProfileID) "
        "SELECT 'Dunes', DatasetGroupID, TaxonListID, ProfileID FROM Datasets LIMIT 1");
    window->ApplyProjectChoice();
    EXPECT_EQ(overview->Datasets().Rows.size(), rows + 1);
    // A dataset window replaces it.
    window->FocusIndexNode(Node(itDataset));
    window->UpdateActions();
    window->Action("actDatasetOpen")->trigger();
    QCoreApplication::processEvents();
    // findChild also finds hidden widgets, so the overview has to be gone from the window, not
    // just covered by the dataset.
    EXPECT_EQ(window->findChild<TframeMetadata*>("frameMetadata"), nullptr);
    EXPECT_NE(window->ActiveDatasetFrame(), nullptr);
    window->Action("actDatasetClose")->trigger();
}

TEST_F(TableWindowsTest, EntryAndReplaceWindowsOpenFromTheirCommands)
{
    auto window = OpenAlps();
    window->FocusIndexNode(Node(itDataset));
    window->UpdateActions();
    window->Action("actDatasetOpen")->trigger();
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    // Kept as the yardstick: the entry and header data windows must receive this same dataset.
    const int dataset = window->ActiveDatasetFrame()->DatasetID();
    window->Db().SelectAll(true);
    // The selection was changed in the database object, past the window, so its status and
    // commands are brought up to date by hand.
    window->UpdateStatusSelectedObservations();
    window->UpdateActions();

    // The start value of -1 is no dataset's ID, so the comparison fails if the dialog never opens
    // and the script never runs.
    int entryDataset = -1;
    // The script must be in place before the trigger, because a modal dialog holds up the call
    // that opens it until it is closed.
    WhenModal<TformEditAddTable>([&](TformEditAddTable& form) { entryDataset = form.DatasetID(); });
    ASSERT_TRUE(window->Action("actEditAddTable")->isEnabled());
    window->Action("actEditAddTable")->trigger();
    EXPECT_EQ(entryDataset, dataset);

    window->UpdateActions();
    int headerDataset = -1;
    WhenModal<TformEditSearchAndReplaceHeaderdata>(
        [&](TformEditSearchAndReplaceHeaderdata& form) { headerDataset = form.DatasetID(); });
    ASSERT_TRUE(window->Action("actEditSearchandReplaceHeaderData")->isEnabled());
    window->Action("actEditSearchandReplaceHeaderData")->trigger();
    EXPECT_EQ(headerDataset, dataset);

    window->UpdateActions();
    int taxonList = -1;
    WhenModal<TformEditSearchAndReplaceSpecies>(
        [&](TformEditSearchAndReplaceSpecies& form) { taxonList = form.TaxonListID(); });
    ASSERT_TRUE(window->Action("actEditSearchAndReplaceSpecies")->isEnabled());
    window->Action("actEditSearchAndReplaceSpecies")->trigger();
    // This window works on a taxon list, not a dataset. Any positive ID will do, while the initial
    // -1 would fail.
    EXPECT_GT(taxonList, 0);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Action("actDatasetClose")->trigger();
}

}  // namespace
