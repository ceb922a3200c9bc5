// The main window's data window beyond opening it from the tree: the last opened dataset
// remembered and reopened from the start page, and the short message window.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dialogs/Forms/MessageForm.h"
#include "shell/Forms/BrowserFrame.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/UserInput.h"

namespace {

class DataWindowTest : public shelltest::DatabaseWindowCase {
protected:
    QModelIndex DatasetNode(const QString& name)
    {
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset && Tree->NodeData(index)->Name == name)
                return index;
        return {};
    }
    static QString Mru(TformMain& window)
    {
        return window.Registry().ReadString("General", "MRU", QString());
    }
};

TEST_F(DataWindowTest, TheLastOpenedDatasetIsRememberedAndReopenedFromTheStartPage)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    {
        auto window = Show();
        auto* start = window->findChild<TframeBrowser*>();
        ASSERT_NE(start, nullptr);
        EXPECT_FALSE(start->panelMRU->isVisible());
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        const QModelIndex heath = DatasetNode("Heathlands");
        ASSERT_TRUE(heath.isValid());
        window->FocusIndexNode(heath);
        window->OpenDataset(Tree->NodeData(heath));
        EXPECT_EQ(Mru(*window), "ALPS, Heathlands");
    }
    // The next start offers it; a click opens the database and the dataset.
    auto window = Show();
    auto* start = window->findChild<TframeBrowser*>();
    ASSERT_TRUE(start->panelMRU->isVisible());
    EXPECT_EQ(start->lblLastUsed->text(), "Last opened dataset: ALPS, Heathlands");
    EXPECT_EQ(start->lblLastUsed->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(start->lblLastUsed, Qt::LeftButton);
    ASSERT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr) << Dlg->Texts().join("; ").toStdString();
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), 2);
    EXPECT_EQ(window->CurrentIndexData()->Name, "Heathlands");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// While a dataset view is being filled, the windows are painted in between. A double-click on
// another dataset that arrives meanwhile (the user clicking on while a large dataset loads)
// would open that one and delete the view being filled under it: it is refused, the dataset
// opened is shown, and the next double-click opens the other.
TEST_F(DataWindowTest, AClickOnAnotherDatasetWhileAViewIsFilledIsRefused)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {});
    const QModelIndex heath = DatasetNode("Heathlands");
    const QModelIndex beech = DatasetNode("Beech forests");
    ASSERT_TRUE(heath.isValid());
    ASSERT_TRUE(beech.isValid());
    const int heathID = Tree->NodeData(heath)->DatasetID;
    const int beechID = Tree->NodeData(beech)->DatasetID;
    const auto doubleClick = [&](const QModelIndex& node) {
        Tree->scrollTo(node);
        testsupport::UserDoubleClick(Tree->viewport(), Tree->visualRect(node).center());
    };
    // Once the new view is there, the user double-clicks the beech forests.
    window->FocusIndexNode(heath);
    EXPECT_TRUE(testsupport::ClickOnceDuring(
        [&] { window->OpenDataset(Tree->NodeData(heath)); },
        [&] { return window->ActiveDatasetFrame() != nullptr; }, [&] { doubleClick(beech); }));
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), heathID);
    doubleClick(beech);
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), beechID);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// A plot observation taken out of the selection view leaves the view painted before it moves
// on to the next row: a double-click on a dataset that arrived meanwhile (the user clicking on
// while a large selection is rewritten) would delete the view under it. It is refused.
TEST_F(DataWindowTest, AClickOnADatasetWhileAPlotLeavesTheSelectionViewIsRefused)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {});
    window->Db().SelectAll(true);
    QModelIndex selection;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itSelectedPlotObservations) selection = index;
    ASSERT_TRUE(selection.isValid());
    window->FocusIndexNode(selection);
    window->OpenIndexNode(Tree->NodeData(selection));
    QPointer<TframeDataset> view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->IsSelectionView());
    const int before = view->RowCount();
    ASSERT_GT(before, 1);
    const QModelIndex heath = DatasetNode("Heathlands");
    ASSERT_TRUE(heath.isValid());
    window->UpdateActions();
    EXPECT_TRUE(testsupport::ClickOnceDuring(
        [&] { window->Action("actSelectRemoveFromSelection")->trigger(); },
        [&] { return view && view->RowCount() < before; },
        [&] {
            Tree->scrollTo(heath);
            testsupport::UserDoubleClick(Tree->viewport(), Tree->visualRect(heath).center());
        }));
    ASSERT_EQ(window->ActiveDatasetFrame(), view.data());
    EXPECT_EQ(view->RowCount(), before - 1);
    EXPECT_EQ(window->Db().TempPlotObsCount(), before - 1);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// A stored selection opened from the index is first read into the current selection, with
// the windows painted on the way: a double-click on another database that arrived meanwhile
// would rebuild the index under the node being opened. It is refused, and the selection's
// view opens.
TEST_F(DataWindowTest, AClickOnAnotherDatabaseWhileAStoredSelectionOpensIsRefused)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    Put(shelltest::Samples().Alps, "Other.db");
    PutSelection("ALPS", "Two plots", 2);
    auto window = ShowOpen("Alps", {});
    QModelIndex stored;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itSavedSelection) stored = index;
    ASSERT_TRUE(stored.isValid());
    Tree->scrollTo(stored);
    const QRect storedRect = Tree->visualRect(stored);
    // The first time events are handled, the user double-clicks the other database.
    EXPECT_TRUE(testsupport::ClickOnceDuring(
        [&] { testsupport::UserDoubleClick(Tree->viewport(), storedRect.center()); },
        [] { return true; },
        [&] {
            testsupport::UserDoubleClick(Tree->viewport(), Tree->visualRect(Top("OTHER")).center());
        }));
    EXPECT_EQ(window->CurrentDatabase(), "ALPS");
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_TRUE(window->ActiveDatasetFrame()->IsSelectionView());
    EXPECT_EQ(window->Db().TempPlotObsCount(), 2);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// The entry is "DATABASE, dataset": a database file name may hold ", " itself.
TEST_F(DataWindowTest, AnEntryWhoseDatabaseNameHoldsACommaReopensThatDatabase)
{
    Put(shelltest::Samples().Alps, "Alps, 2024.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS, 2024"));
    window->OpenDatabase();
    const QModelIndex heath = DatasetNode("Heathlands");
    ASSERT_TRUE(heath.isValid());
    window->OpenDataset(Tree->NodeData(heath));
    EXPECT_EQ(Mru(*window), "ALPS, 2024, Heathlands");
    window->CloseDataWindow(false);
    window->Db().Close();

    window->MRU("Last opened dataset: " + Mru(*window));
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    ASSERT_TRUE(window->Db().IsOpen());
    EXPECT_EQ(window->CurrentDatabase(), "ALPS, 2024");
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(window->ActiveDatasetFrame()->DatasetID(), 2);
}

TEST_F(DataWindowTest, AnEntryWithoutItsDatabaseOrDatasetIsReportedAndOpensNothing)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    const struct {
        const char* Entry;
        const char* Message;
        bool DatabaseOpen;
    } cases[] = {
        {"Last opened dataset: MOORS, Heathlands", "Database 'MOORS' does not exist", false},
        // A dataset of a shared database needs a shared database node of that name.
        {"Last opened dataset: ALPS, Heathlands (r)", "Database 'ALPS' does not exist", false},
        {"Last opened dataset: ALPS, Dunes", "Dataset 'Dunes' in database 'ALPS' does not exist",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry);
        Dlg->Messages.clear();
        window->MRU(c.Entry);
        EXPECT_EQ(Dlg->Texts(), QStringList{c.Message});
        EXPECT_EQ(window->ActiveDatasetFrame(), nullptr);
        EXPECT_EQ(window->Db().IsOpen(), c.DatabaseOpen);
    }
}

TEST_F(DataWindowTest, TheMessageWindowGoesByItselfOrOnAClick)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->ShowMessageWindow("Plot observation saved", 60000);
    QPointer<TformMessage> message = window->findChild<TformMessage*>();
    // Owned by the application, not by the main window.
    EXPECT_EQ(message, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TformMessage*>(w)) message = m;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->Label->text(), "Plot observation saved");
    EXPECT_TRUE(message->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(message->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_GT(message->width(), message->Label->sizeHint().width());
    QTest::mouseClick(message->Label, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(message, nullptr);

    // Without a click it goes after its interval.
    window->ShowMessageWindow("Done", 20);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TformMessage*>(w)) message = m;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Timer->interval(), 20);
    QTRY_VERIFY_WITH_TIMEOUT(message.isNull(), 5000);
}

TEST_F(DataWindowTest, AClickOnTheEditModePaneSwitchesTheMode)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    auto* pane = window->findChild<QLabel*>("StatusEditMode");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->cursor().shape(), Qt::PointingHandCursor);
    // No dataset view: the click does nothing.
    QTest::mouseClick(pane, Qt::LeftButton);
    EXPECT_TRUE(pane->text().isEmpty());

    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    const QModelIndex heath = DatasetNode("Heathlands");
    window->FocusIndexNode(heath);
    window->OpenDataset(Tree->NodeData(heath));
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    EXPECT_EQ(pane->text(), "Form edit");
    QAction* action = window->Action("actEditSwitchMode");

    QTest::mouseClick(pane, Qt::LeftButton);
    EXPECT_EQ(pane->text(), "Table edit");
    EXPECT_EQ(window->ActiveDatasetFrame()->EditMode(), emTable);
    EXPECT_EQ(action->text(), "Switch to form edit mode");
    EXPECT_EQ(window->Registry().ReadInteger("General", "EditMode", 0), 2);

    QTest::mouseClick(pane, Qt::LeftButton);
    EXPECT_EQ(pane->text(), "Form edit");
    EXPECT_EQ(window->ActiveDatasetFrame()->EditMode(), emForm);
    EXPECT_EQ(action->text(), "Switch to table edit mode");
    EXPECT_EQ(window->Registry().ReadInteger("General", "EditMode", 0), 1);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

}  // namespace
