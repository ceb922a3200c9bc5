// The main window's commands over real databases: the menus filled from the command table,
// the gates as the shell's state changes (start, private and shared databases), the commands
// whose windows are built opening them, and the management windows reopening the database
// after a save.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QLocale>
#include <QToolBar>
#include <QToolButton>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/AddNewPlotForm.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/EditObservationForm.h"
#include "dialogs/Forms/GetFromDropdownForm.h"
#include "export/Forms/ExportExcelForm.h"
#include "platform/ui/DataNavigator.h"
#include "platform/ui/SqlTableModel.h"
#include "reference/Forms/ManageDataUnitsForm.h"
#include "reference/Forms/ManageDatafieldGroupsForm.h"
#include "reference/Forms/ManageDatasetGroupsForm.h"
#include "reference/Forms/ManageMappedTaxaForm.h"
#include "reference/Forms/ManageUsersForm.h"
#include "support/Fixtures.h"
#include "shell/Forms/CreateDatabaseForm.h"
#include "shell/Forms/DbVersionForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/Forms/LoginForm.h"
#include "shell/Forms/ManageFoldersForm.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Fixture with two views of the same commands. EnabledCommands reads the state of the window's
// actions; OpenGates asks the table's gates directly, so a command without a handler can appear
// only in the second. Both walk CommandTable::Commands() in order, which lets the tests compare
// whole lists.
class MainCommandsTest : public shelltest::DatabaseWindowCase {
protected:
    // The captions of the commands that are enabled and shown, in the order of the menus.
    static QStringList EnabledCommands(TformMain& window)
    {
        // An action reports the state it was last given, so the actions are refreshed first.
        // Otherwise the list could describe the window as it was before the last change of focus
        // or database.
        window.UpdateActions();
        QStringList enabled;
        for (const TCommandEntry& entry : CommandTable::Commands()) {
            // The action is looked up by the entry's name, and its text is stripped of the
            // mnemonic so that the result compares with plain captions.
            QAction* action = window.Action(entry.Name);
            if (action->isEnabled() && action->isVisible())
                enabled << ui::WithoutMnemonic(action->text());
        }
        return enabled;
    }
    // The captions of the commands whose gate is open, built or not.
    static QStringList OpenGates(TformMain& window)
    {
        // The state is taken once, so every gate is judged against the same snapshot. The actions
        // are not read, so their last refresh plays no part here.
        const TCommandState state = window.CommandState();
        QStringList open;
        for (const TCommandEntry& entry : CommandTable::Commands()) {
            const TGate gate = entry.Gate(state);
            if (gate.Enabled && gate.Visible) open << entry.Caption;
        }
        return open;
    }
    // Needs "Alps.db" put in place before the window is shown, as the callers do, because the
    // database is found by its top node in the index. A failing ASSERT leaves only this helper,
    // not the test that called it.
    void OpenAlps(TformMain& window)
    {
        window.FocusIndexNode(Top("ALPS"));
        window.OpenDatabase();
        ASSERT_TRUE(window.Db().IsOpen());
    }
};

TEST_F(MainCommandsTest, MenusPopupAndToolbarAreFilledFromTheCommandTable)
{
    // Maintainer mode shows the reporting tool.
    Set("MaintainerAccounts", shelltest::Editor.Name);
    // Set before Show, so the window is built and used with a settings file in the test's own
    // folder.
    GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
    // The destructor takes the override back on every way out of the test, including the early
    // return of a failed ASSERT. Locals go in reverse order, so the override outlasts the window
    // variable declared below.
    struct ResetSettings {
        ~ResetSettings() { GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt); }
    } resetSettings;
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    QStringList titles;
    for (QAction* item : window->menuBar()->actions())
        titles << ui::WithoutMnemonic(item->text());
    EXPECT_EQ(titles, CommandTable::MenuTitles());

    // Turns actions into the form the table uses: object names, with "-" for a separator. An
    // action A, a separator and an action B give {"A", "-", "B"}, so the place of each separator
    // is compared too.
    auto names = [](const QList<QAction*>& actions) {
        QStringList list;
        for (QAction* a : actions) list << (a->isSeparator() ? QString("-") : a->objectName());
        return list;
    };
    // One index serves both the menu bar and MenuTitles(), which relies on the order of the titles
    // compared above.
    const QList<QAction*> menus = window->menuBar()->actions();
    for (qsizetype i = 0; i < menus.size(); ++i)
        EXPECT_EQ(names(menus[i]->menu()->actions()),
                  CommandTable::MenuEntries(CommandTable::MenuTitles()[i]));
    EXPECT_EQ(names(window->IndexPopup()->actions()), CommandTable::PopupEntries());
    EXPECT_EQ(names(window->findChild<QToolBar*>("ToolBar")->actions()),
              CommandTable::ToolbarEntries());

    // Toolbar buttons carry pictures, and every command shown in a menu a caption of words.
    for (QAction* action : window->findChild<QToolBar*>("ToolBar")->actions()) {
        // Separators have no picture and hidden buttons are not seen, so neither is held to the
        // rule.
        if (!action->isSeparator() && action->isVisible()) {
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
        }
    }
    // A command whose window is not part of the program stays disabled, and says so where it
    // is shown.
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    // A precondition for the next two checks: they say something about an unbuilt command only
    // while this one has no handler. Once it gets one, the test stops here and needs another
    // example.
    ASSERT_FALSE(window->HasHandler("actHelpStyle"));
    EXPECT_FALSE(window->Action("actHelpStyle")->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(window->Action("actHelpStyle")->text()), "Style");
    for (const TCommandEntry& entry : CommandTable::Commands()) {
        // The rule is checked for each command without a handler. A hidden one only has to be
        // disabled; the tooltip is compared where the command can be seen.
        if (window->HasHandler(entry.Name)) continue;
        QAction* unbuilt = window->Action(entry.Name);
        EXPECT_FALSE(unbuilt->isEnabled()) << entry.Name.toStdString();
        if (unbuilt->isVisible()) {
            EXPECT_EQ(unbuilt->toolTip(), "Not built yet");
        }
    }
    // The maintainer's reporting tool is shown and built.
    EXPECT_TRUE(window->Action("actToolsReporting")->isVisible());
    EXPECT_TRUE(window->Action("actToolsReporting")->isEnabled());
    EXPECT_TRUE(window->Action("actHelpCoordinateConverter")->isEnabled());
}

TEST_F(MainCommandsTest, RightAfterStartOnlyTheCommandsThatNeedNoDatabase)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"forcenointernet"});
    window->FocusIndexNode(Top("ALPS"));
    // Gates first, actions second: the same eleven captions are expected from both. Together they
    // show that each command whose gate is open in this state is also built, and that no other
    // command is enabled.
    EXPECT_EQ(OpenGates(*window),
              (QStringList{"Open database", "New database", "Backup database",
                           "Restore database", "Download database", "Close application",
                           "Users", "Folders and photo storage", "Coordinate converter",
                           "Online Help", "Data model"}));
    EXPECT_EQ(EnabledCommands(*window),
              (QStringList{"Open database", "New database", "Backup database", "Restore database",
                           "Download database", "Close application", "Users",
                           "Folders and photo storage", "Coordinate converter", "Online Help",
                           "Data model"}));
    // Started with "nocheckforupdate", the folders stay as they are.
    auto second = Show();
    second->FocusIndexNode(Top("ALPS"));
    // The same node is focused as in the first window, so the closed gate comes from the different
    // start arguments and not from the index.
    EXPECT_FALSE(OpenGates(*second).contains("Folders and photo storage"));
}

TEST_F(MainCommandsTest, PrivateDatabaseOpenedByItsCommandGivesTheManagersCommands)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    // Triggering a disabled QAction does nothing, so the actions must follow the new focus before
    // the command is used.
    window->UpdateActions();
    window->Action("actDatabaseOpen")->trigger();
    ASSERT_TRUE(window->Db().IsOpen());
    // A snapshot from before anything is selected. The loop tests only that these captions are in
    // it, so further enabled commands do not fail the test.
    const QStringList enabled = EnabledCommands(*window);
    for (const char* caption : {"Rename database", "Delete database/backup", "Reindex database",
                                "Protect database", "Optimise database", "Data units",
                                "Data field groups", "Dataset groups", "Manually mapped taxa",
                                "Database version", "Select all plot observations", "Search",
                                "Expand index", "Collapse index",
                                "Load plot observation ID's from file"})
        EXPECT_TRUE(enabled.contains(caption)) << caption;
    // Nothing selected yet: the exports wait for a selection.
    EXPECT_FALSE(window->Action("actExportExcel")->isEnabled());
    // The selection is made in the database and then announced to the window. The two commands are
    // expected to be enabled after that, with no explicit UpdateActions in between.
    window->Db().SelectAll(true);
    window->UpdateStatusSelectedObservations();
    EXPECT_TRUE(window->Action("actExportExcel")->isEnabled());
    EXPECT_TRUE(window->Action("actSelectClear")->isEnabled());
}

TEST_F(MainCommandsTest, AGuestOfASharedDatabaseGetsNoEditorOrManagerCommandsAlsoAfterReopening)
{
    Put(shelltest::Samples().Team, "Team.db");
    auto window = Show();
    window->FocusIndexNode(Top("TEAM"));
    // The login is arranged before OpenDatabase, because the roles checked next are the outcome of
    // that call.
    LogInWith(TformLogin::ProfileGuest, "");
    window->OpenDatabase();
    // Everything below depends on the guest role, so the test ends here if the login gave another
    // one.
    ASSERT_EQ(Roles(*window), "V");
    const QStringList managerOrEditor{
        "actDatabaseRename", "actDatabaseReindex", "actDatabaseVacuum", "actDatasetgroupNew",
        "actDatasetNew", "actManageDataUnits", "actManageDataFieldGroups",
        "actManageDatasetgroups", "actManageMappedTaxa", "actManageDbVersion",
        "actEditRenumberRelNrs", "actDatabaseHuntDuplicates"};
    // Round 0 tests the database as first opened, round 1 as reopened; the reopening at the end of
    // round 1 is followed by the role check alone. Selecting all plots each time rules out an
    // empty selection as the reason for a disabled command, and the enabled export confirms it.
    for (int round = 0; round < 2; ++round) {
        window->Db().SelectAll(true);
        window->UpdateStatusSelectedObservations();
        window->UpdateActions();
        for (const QString& name : managerOrEditor)
            EXPECT_FALSE(window->Action(name)->isEnabled()) << name.toStdString() << round;
        EXPECT_TRUE(window->Action("actExportExcel")->isEnabled()) << round;
        EXPECT_EQ(ui::WithoutMnemonic(window->Action("actDatabaseUnProtect")->text()),
                  "Unprotect database");
        window->ReopenDatabase();
        ASSERT_EQ(Roles(*window), "V");
    }
}

TEST_F(MainCommandsTest, CommandsOpenTheirWindows)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"forcenointernet"});
    OpenAlps(*window);
    window->Db().SelectAll(true);
    window->UpdateStatusSelectedObservations();
    // Windows are named by their class name as text, so a form can be listed here without
    // including its header.
    const struct {
        const char* Action;
        const char* Window;
    } cases[] = {
        {"actDatabaseNew", "TformCreateDatabase"},
        {"actSelectAccessregime", "TformGetFromDropdown"},
        {"actExportExcel", "TformExportExcel"},
        {"actManageDataUnits", "TformManageDataUnits"},
        {"actManageDataFieldGroups", "TformManageDatafieldGroups"},
        {"actManageDatasetgroups", "TformManageDatasetGroups"},
        {"actManageMappedTaxa", "TformManageMappedTaxa"},
        {"actManageTaxonlists", "TformManageTaxonLists"},
        {"actManageDbFolders", "TformManageFolders"},
        {"actManageDbVersion", "TformDbVersion"},
        {"actDatabaseHuntDuplicates", "TformHuntDuplicatesPPL"},
        {"actEditAddDiversityIndices", "TformEditAddDiversityIndices"},
        {"actEditAddIndicators", "TformEditAddIndicators"},
        {"actEditCoordinatesToLocations", "TformCoordinateConverterToWGS84"},
        {"actEditAddGeoAttrValues", "TformEditAddGeoAttrValues"},
        {"actManageLookupTables", "TformManageLookupTables"},
        {"actManageCoverScales", "TformManageCovervalues"},
        {"actManageDataFields", "TformManageDataFields"},
        {"actManageDatasets", "TformManageDatasets"},
        {"actManageProfiles", "TformManageProfiles"},
        {"actManageCustodians", "TformManageCustodians"},
        {"actManageProjects", "TformManageProjects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        // Each case starts from the same focused node, whatever the command before it did to the
        // index.
        window->FocusIndexNode(Top("ALPS"));
        window->UpdateActions();
        QAction* action = window->Action(c.Action);
        // Checked before the dialog handler is set up, since triggering a disabled action would
        // open no window.
        ASSERT_TRUE(action->isEnabled());
        QString shown;
        // Must be set up before the trigger, which does not return until the modal dialog is
        // closed. If no dialog appears, shown stays empty and the comparison with the expected
        // class fails.
        WhenModal<QDialog>([&](QDialog& dialog) { shown = dialog.metaObject()->className(); });
        action->trigger();
        EXPECT_EQ(shown, c.Window);
        // The later cases need the database, so a command that closed it ends the test at the case
        // that did so.
        ASSERT_TRUE(window->Db().IsOpen());
    }
    // The indicator values say what the sample lacks, and the coordinate converter's map that
    // the test folders hold no base maps; nothing else is reported.
    EXPECT_EQ(Dlg->Texts(),
              (QStringList{"There are no traits connected to the taxon list 'Sample flora'",
                           "Unable to load a base map\nPlease check if the map folder is "
                           "properly defined"}));
}

TEST_F(MainCommandsTest, TheCoordinateConverterIsOneModelessWindow)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"forcenointernet"});
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    QAction* action = window->Action("actHelpCoordinateConverter");
    ASSERT_TRUE(action->isEnabled());
    // The second trigger must come back to the window of the first: exactly one child with this
    // object name is expected afterwards. No modal handler is needed, because a modeless window
    // does not block the trigger.
    action->trigger();
    action->trigger();
    const auto forms = window->findChildren<QDialog*>("formCoordinateConverter");
    ASSERT_EQ(forms.size(), 1);
    EXPECT_TRUE(forms[0]->isVisible());
    EXPECT_FALSE(forms[0]->isModal());
    EXPECT_EQ(forms[0]->windowTitle(), "Coordinate converter");
    forms[0]->close();
    // The closed window is expected to be deleted through deleteLater, which normally waits for
    // the event loop. Sending the deferred deletions by hand makes the result visible to the next
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QDialog*>("formCoordinateConverter").isEmpty());
}

TEST_F(MainCommandsTest, TheVegetationTableExportGetsTheFocusedStoredSelectionAndTheTaxonList)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    PutSelection("ALPS", "Two plots", 2);
    auto window = Show();
    OpenAlps(*window);
    QModelIndex stored;
    // There is no early exit, so the last stored selection in the index would win; the test puts
    // in just one.
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itSavedSelection) stored = index;
    ASSERT_TRUE(stored.isValid());
    window->FocusIndexNode(stored);
    window->UpdateActions();
    // Both start at -1, a value that neither check accepts, so a window that did not open shows up
    // as a failure.
    int taxonList = -1;
    int selected = -1;
    // The count is read while the export window is open. The test itself selects nothing, so the 2
    // shows that the focused stored selection was made current before the window appeared.
    WhenModal<TformExportExcel>([&](TformExportExcel& form) {
        taxonList = form.TaxonlistID();
        selected = window->Db().TempPlotObsCount();
    });
    window->Action("actExportExcel")->trigger();
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(taxonList, 1);
}

TEST_F(MainCommandsTest, AManagementWindowThatSavedReopensTheDatabase)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    OpenAlps(*window);
    // The first node under the database: a new one after the index was built again.
    auto firstChild = [&] { return Tree->NodeData(Tree->Model().index(0, 0, Top("ALPS"))); };
    // Kept only as an identity to compare with. After the index is built again it may point to a
    // node that is gone, so it must not be dereferenced below.
    const PIndex before = firstChild();
    ASSERT_NE(before, nullptr);

    // Closing without a change leaves the index as it was.
    WhenModal<TformManageDatasetGroups>([](TformManageDatasetGroups&) {});
    window->Action("actManageDatasetgroups")->trigger();
    EXPECT_EQ(firstChild(), before);

    // Text instead of a bool gives three outcomes: "saved", "not saved", and empty when the window
    // did not open at all.
    QString added;
    WhenModal<TformManageDatasetGroups>([&](TformManageDatasetGroups& form) {
        ui::SqlTableModel& set = *form.ClientDataSet2;
        // The order matters: Insert makes the new record, the value goes into that record, and
        // Post writes it. IsSaved is read before the window closes, while the form still exists.
        form.DBNavigator2->Button(ui::NavButton::Insert)->click();
        set.SetFieldValue(1, "Mountain plots");
        form.DBNavigator2->Button(ui::NavButton::Post)->click();
        added = form.IsSaved() ? "saved" : "not saved";
        form.close();
    });
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    window->Action("actManageDatasetgroups")->trigger();
    EXPECT_EQ(added, "saved");
    EXPECT_TRUE(window->Db().IsOpen());
    // Reopening must bring back the same database. The two checks after this one want a first node
    // that exists and is not the old one.
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    EXPECT_NE(firstChild(), before);
    EXPECT_NE(firstChild(), nullptr);
}

TEST_F(MainCommandsTest, DoubleClickOpensTheDataWindowOfEachKindOfNode)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    PutSelection("ALPS", "Two plots", 2);
    auto window = Show();
    OpenAlps(*window);
    // Returns the first node of the given kind, and an empty name matches any. With no match it
    // returns an invalid index, which doubleClick then reports.
    auto node = [&](TIndexType level, const QString& name = {}) {
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == level &&
                (name.isEmpty() || Tree->NodeData(index)->Name == name))
                return index;
        return QModelIndex();
    };
    auto doubleClick = [&](const QModelIndex& index) {
        ASSERT_TRUE(index.isValid());
        // The mouse events use viewport coordinates, so the node has to be scrolled into view
        // before its rectangle is taken.
        Tree->scrollTo(index);
        // As the system delivers it: a click, then the double-click and its release.
        const QPoint at = Tree->visualRect(index).center();
        QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(Tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(Tree->viewport(), Qt::LeftButton, {}, at);
    };
    auto* notification = window->findChild<QLabel*>("panelNotification");

    doubleClick(node(itDataset, "Heathlands"));
    // The frame is used in the next lines, so a null one ends the test. The collected messages are
    // printed because a refusal would be explained there.
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr) << Dlg->Texts().join("; ").toStdString();
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), 2);
    EXPECT_EQ(window->CurrentDatasetID(), 2);
    EXPECT_EQ(notification->text(), "Dataset: 'Heathlands'");
    EXPECT_EQ(window->ActiveDatasetFrame()->RowCount(), 2);
    window->UpdateActions();
    EXPECT_TRUE(window->Action("actDatasetClose")->isEnabled());
    EXPECT_TRUE(window->Action("actEditSwitchMode")->isEnabled());

    // The current selection: refused while empty.
    doubleClick(node(itSelectedPlotObservations));
    EXPECT_EQ(Dlg->Texts(), QStringList{"No plot observations have been selected"});
    // The refusal must leave the window of the dataset opened before it in place.
    EXPECT_NE(window->ActiveDatasetFrame(), nullptr);

    // A stored selection becomes the current selection and is shown.
    Dlg->Messages.clear();
    doubleClick(node(itSavedSelection, "Two plots"));
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_TRUE(window->ActiveDatasetFrame()->IsSelectionView());
    // The current dataset ID tells the three situations of this test apart: 2 for the opened
    // dataset, -999 for a selection view, and -1 once the data window is closed.
    EXPECT_EQ(window->CurrentDatasetID(), -999);
    EXPECT_EQ(window->Db().TempPlotObsCount(), 2);
    EXPECT_EQ(window->ActiveDatasetFrame()->RowCount(), 2);
    window->UpdateActions();
    EXPECT_TRUE(window->Action("actSelectRemoveFromSelection")->isEnabled());

    window->Action("actDatasetClose")->trigger();
    EXPECT_EQ(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(window->CurrentDatasetID(), -1);
    EXPECT_EQ(notification->text(), "");
    // The messages were cleared after the refusal, so this covers the stored selection and the
    // closing.
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(MainCommandsTest, EditAndAddPlotObservationOpenTheEditorOnTheDatasetView)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show({"forcenointernet"});
    OpenAlps(*window);
    QModelIndex heathlands;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itDataset && Tree->NodeData(index)->Name == "Heathlands")
            heathlands = index;
    ASSERT_TRUE(heathlands.isValid());
    Tree->scrollTo(heathlands);
    const QPoint at = Tree->visualRect(heathlands).center();
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Tree->viewport(), Qt::LeftButton, {}, at);
    TframeDataset* view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr) << Dlg->Texts().join("; ").toStdString();
    // The edit commands depend on the open data window, so the actions are refreshed after the
    // double-click and before they are tested.
    window->UpdateActions();
    QAction* edit = window->Action("actEditEditObservation");
    ASSERT_TRUE(edit->isEnabled());
    qint64 edited = 0;
    QString title;
    // The values are copied out inside the callback, as the form can be relied on only while it is
    // open. The ID is then compared with the row that is current in the dataset view.
    WhenModal<TformEditObservation>([&](TformEditObservation& form) {
        edited = form.PlotObservationID;
        title = form.windowTitle();
    });
    edit->trigger();
    EXPECT_EQ(title, "Edit plot observation");
    EXPECT_EQ(edited, view->CurrentPlotObsID());

    QAction* add = window->Action("actEditAddObservation");
    ASSERT_TRUE(add->isEnabled());
    // The starting values are the opposite of what is expected, false against true and -1 against
    // 0, so an editor that did not open fails both checks.
    bool isNew = false;
    qint64 plot = -1;
    // Two modal windows follow each other. The handler for the editor is set up inside the first
    // callback, before OK is clicked, because that click leads on to the editor.
    WhenModal<TformAddNewPlot>([&](TformAddNewPlot& dialog) {
        WhenModal<TformEditObservation>([&](TformEditObservation& form) {
            isNew = form.New;
            plot = form.PlotID;
        });
        dialog.btnOK->click();
    });
    add->trigger();
    EXPECT_TRUE(isNew);
    EXPECT_EQ(plot, 0);  // a new plot by default
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    window->Action("actDatasetClose")->trigger();
}

TEST_F(MainCommandsTest, BrowsingMoreThanFiftyThousandPlotObservationsAsksFirst)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    OpenAlps(*window);
    PIndex current = nullptr;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itSelectedPlotObservations)
            current = Tree->NodeData(index);
    ASSERT_NE(current, nullptr);
    // The two sides of the limit: 50000 opens without a question, 50001 asks first.
    for (int n : {50000, 50001}) {
        SCOPED_TRACE(n);
        // The first round leaves its data window open. Without closing it, the second round would
        // find that old frame where it expects none.
        window->CloseDataWindow(false);
        TArrayOfInt64 ids;
        // The IDs simply run from 1 to n. The sample has only a handful of plots, so it is the
        // number of selected IDs that is measured, not the rows that exist.
        for (int i = 1; i <= n; ++i) ids << i;
        window->Db().TempAddPlotObservationIDs(ids, true);
        Dlg->Questions.clear();
        // An answer is queued only for the round that asks, so the other round leaves none unused.
        if (n > 50000) Dlg->Answers.enqueue(ui::Answer::No);
        window->OpenSelectionView(current);
        if (n > 50000) {
            // The number is formatted with the system locale, as its group separator differs
            // between machines and a fixed "50,001" would fail on some.
            EXPECT_EQ(Dlg->Questions,
                      QStringList{"Are you sure you want to browse " +
                                  QLocale::system().toString(50001) + " plot observations?"});
            EXPECT_EQ(window->ActiveDatasetFrame(), nullptr);
        } else {
            EXPECT_TRUE(Dlg->Questions.isEmpty());
            EXPECT_NE(window->ActiveDatasetFrame(), nullptr);
        }
    }
}

TEST_F(MainCommandsTest, UsersNeedTheAdministratorPassword)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    // A user who is not the administrator.
    window->Action("actManageUsers")->trigger();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"As user 'editor1' you have no access to User management"});
    // The administrator with a wrong and with the right password.
    GeneralFunctions::testing::SetUserNameOverride(shelltest::Administrator.Name);
    Dlg->Messages.clear();
    // Inputs are queued before the trigger, because the password is asked for while the command
    // runs.
    Dlg->Inputs.enqueue("wrong");
    window->Action("actManageUsers")->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Invalid password"});
    bool opened = false;
    WhenModal<TformManageUsers>([&](TformManageUsers&) { opened = true; });
    Dlg->Inputs.enqueue(shelltest::Administrator.Password);
    window->Action("actManageUsers")->trigger();
    EXPECT_TRUE(opened);
}

TEST_F(MainCommandsTest, TheFirstAdministratorPasswordIsAskedTwice)
{
    const QString admin = Tmp.MakeDir("firstadmin");
    testsupport::PutAdminDatabase(admin);
    // The test uses an admin database of its own, and the setting has to point to its folder
    // before the window is shown.
    Set("SharedDatabaseFolder", admin);
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    const QStringList setUp{"Set up an Administrator password first",
                            "Enter the Administrator password again"};
    // Two different entries: refused, nothing stored.
    Dlg->Inputs << "secret" << "secreT";
    // The entries differ only in the case of the last letter, so the comparison has to be
    // case-sensitive.
    window->Action("actManageUsers")->trigger();
    EXPECT_EQ(Dlg->Questions, setUp);
    EXPECT_EQ(Dlg->Texts(), QStringList{"The two passwords are not the same"});
    // One entry for each prompt so far: both must hide what is typed.
    EXPECT_EQ(Dlg->InputMasked, (QList<bool>{true, true}));
    // The same entry twice is stored; the users window opens the next time.
    Dlg->Questions.clear();
    Dlg->Inputs << "secret" << "secret";
    window->Action("actManageUsers")->trigger();
    // The same two prompts again show that the refused attempt stored no password.
    EXPECT_EQ(Dlg->Questions, setUp);
    Dlg->Questions.clear();
    bool opened = false;
    WhenModal<TformManageUsers>([&](TformManageUsers&) { opened = true; });
    Dlg->Inputs << "secret";
    window->Action("actManageUsers")->trigger();
    // A single, different prompt shows that a password is now stored and only has to be entered.
    EXPECT_EQ(Dlg->Questions, QStringList{"Enter Administrator password"});
    EXPECT_TRUE(opened);
    // The messages were not cleared in this test, so the one from the first attempt must still be
    // the only one.
    EXPECT_EQ(Dlg->Texts(), QStringList{"The two passwords are not the same"});
}

TEST_F(MainCommandsTest, CtrlAGoesToTheSelectAllCommandThatIsEnabled)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    OpenAlps(*window);
    window->UpdateActions();
    // The key belongs to one of the two commands at a time. Qt treats a shortcut shared by two
    // enabled actions as ambiguous and triggers neither.
    EXPECT_EQ(window->Action("actSelectAll")->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_TRUE(window->Action("actSelectAllInDataset")->shortcut().isEmpty());
    // The index's own keys act only where the index has the focus.
    EXPECT_EQ(window->Action("actDatabaseCollapse")->shortcutContext(),
              Qt::WidgetWithChildrenShortcut);
    // A tree view has a select-all key of its own, so the focus is put there to show that the
    // command gets the key first. The count in the database tells which of them acted: 4 is every
    // plot of the sample.
    Tree->setFocus();
    QTest::keyClick(Tree, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window->Db().TempPlotObsCount(), 4);
}

}  // namespace
