// The index tree on real project databases: what each node shows, ticks, renaming, expanding,
// opening by double-click and Enter, incremental search, drops, and the plot counts of its
// counting worker; and in the main window the folder scan and the selection panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexImages.h"
#include "shell/Forms/IndexTree.h"
#include "shell/Forms/ManageFoldersForm.h"
#include "support/ModalWindows.h"
#include "shell/Forms/IndexTreeHost.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/Forms/MainForm.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

using testsupport::DatabaseFixture;
using testsupport::TempFolder;

// Compared literally with the recorded status messages: a finished count leaves this text followed
// by an empty message, which is what the tests wait for.
const QString Counting = "Wait, calculating number of plots...";
const QString SampleQuestion = "No database found. Would you like to download a sample database?";

void Exec(TDISQLite3Database& db, const QString& sql)
{
    db.Execute(sql);
}

// The main window's state as the tree reads it, over a real database module.
class TreeHost : public TIndexTreeHost {
public:
    // The module is held by reference and belongs to the fixture, so a host must not outlive it.
    explicit TreeHost(TmodDb& db) : FDb(db) {}
    TmodDb& Db() override { return FDb; }
    TSetOfAccessRoles AccessRoles() const override { return Roles; }
    void StatusMessage(const QString& message) override { Status << message; }
    QString CurrentDatabase() const override { return Database; }
    bool IsShared() const override { return Shared; }
    int CurrentDatasetID() const override { return DatasetID; }
    QString CurrentDatasetName() const override { return DatasetName; }

    // The fields are public so that a test can change the state between two reads of the tree. By
    // default all three roles are held; tests of missing rights narrow the set.
    TSetOfAccessRoles Roles{arViewer, arEditor, arManager};
    // Keeps each message in the order it came, the empty ones too, so a test can tell a count that
    // has started from one that has ended.
    QStringList Status;
    QString Database;
    bool Shared = false;
    int DatasetID = -1;
    QString DatasetName;

private:
    TmodDb& FDb;
};

// One database module for the suite (its administration database is encrypted once); each
// test works on its own copy of a sample project database, opened into a tree of its own.
class IndexTreeTest : public ::testing::Test {
protected:
    // Pristine is the path of a database that the tests copy and leave unchanged; what a test does
    // to its copy cannot reach the next one.
    static void SetUpTestSuite()
    {
        Fixture = new DatabaseFixture;
        Pristine = Fixture->NewDatabase("Pristine.db", false);
    }
    static void TearDownTestSuite()
    {
        // The module goes after the last test. The trees and hosts that refer to it are members of
        // the test objects and are gone by then.
        delete Fixture;
        Fixture = nullptr;
    }

    void SetUp() override
    {
        Path = Tmp.File("Alps.db");
        ASSERT_TRUE(QFile::copy(Pristine, Path));
        // Mouse and drop tests take their positions from visualRect and the viewport, so the tree
        // needs a fixed size and must be shown.
        Tree.resize(400, 700);
        Tree.show();
    }
    void TearDown() override
    {
        // The worker is stopped before the database is closed, because a running count holds a
        // read lock on the files. The stored selections lie in the database of the shared module,
        // not in the copied file, so they are deleted here or the next test would find them.
        Tree.StopCounting();
        if (Db().IsOpen()) Db().SelectionsDeleteSet("ALPS");
        Db().Close();
    }

    TmodDb& Db() { return Fixture->Db(); }

    // Opens the database as the main window does: a database node, focused, with the index
    // below it, all expanded.
    void OpenIntoTree(const QString& path, const QString& name, bool build = true)
    {
        // The module must be closed when this is called; tests that prepare data open the file
        // themselves and close it first. A failed ASSERT ends only this helper, not the test.
        ASSERT_TRUE(Db().Open(path));
        // The selections are kept by database name in the module that the suite shares, so
        // leftovers under the same name are removed before the index is built.
        Db().SelectionsDeleteSet(name);
        TIndex node;
        node.Level = itDatabase;
        node.Name = name;
        node.DatabasePath = path;
        node.ImageIndex = TIndexImages::Database;
        DbNode = Tree.AddNode({}, node);
        Host.Database = name;
        // With build false a test can still store selections or add nodes, and then calls
        // BuildIndex itself.
        if (build) BuildIndex();
    }
    void BuildIndex()
    {
        // GetIndex is handed the tree and puts the index below the focused node, so the focus has
        // to be on the database node first. ExpandCollapseIndex works from the same focus.
        Tree.FocusIndexNode(DbNode);
        ASSERT_TRUE(Db().GetIndex(&Tree, Host.Shared));
        Tree.ExpandCollapseIndex(true);
    }
    void StoreSelection(const QString& name, int count)
    {
        // The IDs are simply 1 to count and need not belong to plot observations: a selection of
        // 1234 is stored for a sample whose datasets show two each. Call it before BuildIndex, so
        // that the selection gets its node.
        TArrayOfInt64 ids;
        for (int i = 1; i <= count; ++i) ids << i;
        Db().StoreSelectedPlotObservations(Host.Database, name, ids);
    }

    // Gives the first node with this stored name, in tree order. The name is not the shown text:
    // the current selection is found as "Current selection (%s)", whose placeholder is filled when
    // the node is drawn. A missing name marks the test as failed and returns an invalid index, but
    // does not stop the test.
    QModelIndex Node(const QString& name) const
    {
        for (const QModelIndex& index : Tree.Model().NodesInOrder())
            if (Tree.NodeData(index)->Name == name) return index;
        ADD_FAILURE() << "no node " << name.toStdString();
        return {};
    }
    QString Text(const QString& name) const { return Node(name).data().toString(); }
    // Reads the name from the database and not from the tree, so a rename that changed just the
    // node would be noticed. An unknown ID gives an empty string.
    QString DatasetName(int id)
    {
        auto st = Db().DBMain.Prepare(QString("SELECT Name FROM Datasets WHERE ID = %1").arg(id));
        return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString();
    }
    // The names are sorted, so the expected lists do not depend on the order in which selections
    // were stored.
    QStringList SelectionNames()
    {
        QStringList names;
        auto st = Db().DBSelections.Prepare(
            "SELECT SelectionName FROM SelectionSets WHERE DatabaseName = 'ALPS' ORDER BY 1");
        while (st->Step() == TDISQLite3Statement::StepRow) names << st->Column_Str(0);
        return names;
    }

    static inline DatabaseFixture* Fixture = nullptr;
    static inline QString Pristine;

    testsupport::ScopedDialogs Dlg;
    TempFolder Tmp;
    QString Path;
    // Initialised for each test object, which gtest creates after SetUpTestSuite; Fixture is
    // therefore set by now.
    TreeHost Host{Fixture->Db()};
    TIndexImages Images;
    // Declared after Host and Images because it is built from both. Members are destroyed in
    // reverse order, so the tree goes before the things it refers to.
    TIndexTree Tree{Host, Images};
    QModelIndex DbNode;
};

// ---------------------------------------------------------------------------------------------
// What the nodes show

struct Shown {
    // The stored name by which Node finds the row; Text is what the user sees and may add a count
    // or fill a placeholder.
    const char* Name;
    const char* Text;
    const char* Hint;
    // The number is written out and not taken from TIndexImages, so a shifted image list is
    // noticed.
    int Image;
    bool Bold;
    QColor Colour;  // invalid: the view's own
    bool CheckBox;
};

// Checks one row per kind of node against a table, then changes ticks, shown dataset and open
// database one after the other. The parts build on each other, so their order matters.
TEST_F(IndexTreeTest, NodesShowTextHintImageStyleAndCheckBox)
{
    ASSERT_TRUE(Db().Open(Path));
    // The group and profile names are set to known values here, because the hints below contain
    // them. The database is closed again since OpenIntoTree opens it itself.
    Exec(Db().DBMain, "UPDATE DatasetGroups SET Name = 'Forests', Metadata = 'Survey 2020'");
    Exec(Db().DBMain, "UPDATE Profiles SET Name = 'Standard' WHERE ID = 1");
    Db().Close();
    TIndex other;
    other.Level = itDatabase;
    other.Name = "TEAM";
    // A protected database is expected in red and with image 212, while the open one is bold
    // without a colour.
    other.IsProtected = true;
    other.ImageIndex = TIndexImages::SharedDatabase;
    OpenIntoTree(Path, "ALPS", false);
    Tree.AddNode({}, other);
    StoreSelection("Survey", 3);
    BuildIndex();
    // Dataset 2 is Heathlands. The host sends no signal when its fields change, so the tree is
    // refreshed by hand.
    Host.DatasetID = 2;
    Host.DatasetName = "Heathlands";
    Tree.Refresh();

    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0), none;
    const Shown rows[] = {
        {"ALPS", "ALPS", "Database: ALPS", 10, true, none, false},
        {"TEAM", "TEAM", "Database: TEAM", 212, false, red, false},
        {"Forests", "Forests", "Dataset group: Forests\nMetadata: Survey 2020", 134, true, none,
         true},
        {"Sample flora", "Sample flora  (2)", "Taxonomy: Sample flora", 124, false, none, true},
        {"Beech forests", "Beech forests",
         "Dataset: Beech forests\nTaxonomy: Sample flora\nProfile: Standard", 135, false, none,
         true},
        // The dataset shown in the data window.
        {"Heathlands", "Heathlands",
         "Dataset: Heathlands\nTaxonomy: Sample flora\nProfile: Standard", 135, false, blue, true},
        {"Selections", "Selections", "", 122, true, none, false},
        {"Current selection (%s)", "Current selection (0)", "", 194, false, blue, false},
        {"Survey", "Survey", "", 194, false, green, false},
    };
    for (const Shown& row : rows) {
        SCOPED_TRACE(row.Name);
        const QModelIndex index = Node(row.Name);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), row.Text);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), row.Hint);
        // QIcon has no comparison operator; equal cache keys show that both are copies of the same
        // icon.
        EXPECT_EQ(index.data(Qt::DecorationRole).value<QIcon>().cacheKey(),
                  Images.Icon(row.Image).cacheKey());
        EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().bold(), row.Bold);
        const QVariant brush = index.data(Qt::ForegroundRole);
        // A missing brush becomes an invalid QColor, which equals the default colour none in the
        // table. So none asserts that the model gives no colour of its own.
        EXPECT_EQ(brush.isValid() ? brush.value<QBrush>().color() : QColor(), row.Colour);
        // The view draws a box when the role has a value and lets the user click it when the flag
        // is set. The two must agree, or a box would be dead or missing.
        EXPECT_EQ(index.data(Qt::CheckStateRole).isValid(), row.CheckBox);
        EXPECT_EQ(bool(Tree.Model().flags(index) & Qt::ItemIsUserCheckable), row.CheckBox);
    }

    // A ticked node is blue, also a group, which is then no longer bold.
    Tree.Model().setData(Node("Sample flora"), Qt::Checked, Qt::CheckStateRole);
    // Only the node between group and dataset was ticked. Forests holds no other taxon list, so it
    // becomes fully ticked as well, and the tick passes down to the datasets.
    for (const char* name : {"Forests", "Sample flora", "Beech forests"}) {
        EXPECT_EQ(Node(name).data(Qt::ForegroundRole).value<QBrush>().color(), blue) << name;
        EXPECT_FALSE(Node(name).data(Qt::FontRole).value<QFont>().bold()) << name;
    }
    // The stored selection shown in the view is bold and green; the current selection stays
    // blue. The current selection shows its size.
    Host.DatasetName = "Survey";
    // Two observations are added to the temporary selection, which turns the text from (0) into
    // (2), while the node keeps its stored name.
    Db().TempAddPlotObservationID(1, false);
    Db().TempAddPlotObservationID(2, false);
    Tree.Refresh();
    // Bold follows the name held by the host, whether it is that of a dataset or of a stored
    // selection.
    EXPECT_TRUE(Node("Survey").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(Node("Survey").data(Qt::ForegroundRole).value<QBrush>().color(), green);
    EXPECT_FALSE(Node("Current selection (%s)").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(Text("Current selection (%s)"), "Current selection (2)");
    // No database open: no database node is bold.
    Host.Database.clear();
    // No refresh is needed for this check: the font is worked out from the host at the moment
    // data() is called.
    EXPECT_FALSE(Node("ALPS").data(Qt::FontRole).value<QFont>().bold());
}

// Follows one set of ticks down and up the levels and reads after each step which datasets would
// be used. Ticks come first; without any, the focused node decides. The sentence returned tells
// which of the two rules applied.
TEST_F(IndexTreeTest, TicksFollowThroughTheLevelsAndGiveTheSelectedDatasets)
{
    ASSERT_TRUE(Db().Open(Path));
    // A group without datasets, sorted before the sample's group.
    Exec(Db().DBMain, "INSERT INTO DatasetGroups (Name) VALUES ('AAA empty group')");
    Db().Close();
    OpenIntoTree(Path, "ALPS");
    // Created after the index is built, so that just the changes made by the ticks are counted.
    QSignalSpy choice(&Tree, &TIndexTree::TaxonListChoiceChanged);
    TIndexTreeModel& model = Tree.Model();
    const QModelIndex flora = Node("Sample flora");
    const QModelIndex group = flora.parent();
    auto state = [](const QModelIndex& index) { return index.data(Qt::CheckStateRole).toInt(); };

    model.setData(flora, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(state(Node("Beech forests")), Qt::Checked);
    EXPECT_EQ(state(Node("Heathlands")), Qt::Checked);
    EXPECT_EQ(state(group), Qt::Checked);
    // One action by the user gives one signal, although the group, the taxon list and both
    // datasets changed their state.
    EXPECT_EQ(choice.count(), 1);
    QString sentence;
    // The result is the IDs of the datasets joined by commas, here 1 for Beech forests and 2 for
    // Heathlands.
    EXPECT_EQ(Tree.SelectedDatasets(sentence), "1,2");
    EXPECT_EQ(sentence, "Selecting will be restricted to checked datasets");

    // One of two datasets remains ticked, so the levels above show the partial state, and the list
    // shrinks from "1,2" to "2".
    model.setData(Node("Beech forests"), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(state(flora), Qt::PartiallyChecked);
    EXPECT_EQ(state(group), Qt::PartiallyChecked);
    EXPECT_EQ(Tree.SelectedDatasets(sentence), "2");

    // Nothing ticked: the datasets at and below the focused node.
    model.setData(group, Qt::Unchecked, Qt::CheckStateRole);
    // Unticking a partly ticked group clears what is still ticked below it, two levels down.
    EXPECT_EQ(state(Node("Heathlands")), Qt::Unchecked);
    Tree.FocusIndexNode(group);
    // Without ticks the group stands for both its datasets, and the sentence names the node; a
    // focused dataset has a wording of its own below.
    EXPECT_EQ(Tree.SelectedDatasets(sentence), "1,2");
    EXPECT_EQ(sentence, "Selection will be restricted to datasets under node '" +
                            Tree.NodeData(group)->Name + "'");
    Tree.FocusIndexNode(Node("Heathlands"));
    EXPECT_EQ(Tree.SelectedDatasets(sentence), "2");
    EXPECT_EQ(sentence, "Selection will be restricted to dataset 'Heathlands'");
    // A group without datasets gives none, not those of the group after it.
    Tree.FocusIndexNode(Node("AAA empty group"));
    EXPECT_EQ(Tree.SelectedDatasets(sentence), "");
    EXPECT_EQ(sentence, "Selection will be restricted to datasets under node 'AAA empty group'");
    Tree.FocusIndexNode(DbNode);
    // The database node covers its groups, the empty one included, so the answer is again both
    // datasets.
    EXPECT_EQ(Tree.SelectedDatasets(sentence), "1,2");
}

// ---------------------------------------------------------------------------------------------
// Plot counts

TEST_F(IndexTreeTest, CountsReachDatasetsAndStoredSelections)
{
    ASSERT_TRUE(Db().Open(Path));
    // The new dataset borrows group, taxon list and profile from dataset 1, so it appears in the
    // same branch, but it has no plots.
    Exec(Db().DBMain,
         "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) SELECT 3, "
         "'Empty dataset', DatasetGroupID, TaxonListID, ProfileID FROM Datasets WHERE ID = 1");
    // A plot observation marked deleted is not counted.
    Exec(Db().DBMain,
         "UPDATE PlotObservations SET Deleted = 1 WHERE ID = (SELECT MIN(po.ID) FROM "
         "PlotObservations po JOIN Plots p ON p.ID = po.PlotID WHERE p.DatasetID = 2)");
    Db().Close();
    // Built later, since the two selections have to exist when the index is read.
    OpenIntoTree(Path, "ALPS", false);
    StoreSelection("Survey", 1234);
    StoreSelection("Autumn", 2);
    BuildIndex();

    Tree.GetDatasetCounts();
    // The count runs in a worker: GetDatasetCounts returns at once with the message already set,
    // and the results arrive through the event loop.
    EXPECT_TRUE(Tree.IsCounting());
    EXPECT_EQ(Host.Status, QStringList{Counting});
    // Waits with events running until the empty message appears. That message ends the count, so
    // the texts can be read afterwards without a further wait.
    QTRY_COMPARE(Host.Status, (QStringList{Counting, ""}));
    EXPECT_FALSE(Tree.IsCounting());
    // Each sample dataset has two plot observations. Beech forests keeps both, Heathlands loses
    // the one marked deleted.
    EXPECT_EQ(Text("Beech forests"), "Beech forests  [2]");
    EXPECT_EQ(Text("Heathlands"), "Heathlands  [1]");
    EXPECT_EQ(Text("Empty dataset"), "Empty dataset");
    // A dataset without plots keeps -1, the value for no count, and so shows neither brackets nor
    // a zero.
    EXPECT_EQ(Tree.NodeData(Node("Empty dataset"))->Count, -1);
    // With thousands separators.
    EXPECT_EQ(Text("Survey"), "Survey  [" + GeneralFunctions::FormatThousands(1234) + "]");
    // The comparison above would also pass if FormatThousands returned plain digits; this one
    // makes sure that a separator was put in.
    EXPECT_NE(Text("Survey"), "Survey  [1234]");
    EXPECT_EQ(Text("Autumn"), "Autumn  [2]");
    // The role hands out the node's data as a value, and the count must be in it as well as in the
    // text.
    EXPECT_EQ(Node("Survey").data(TmodDb::IndexDataRole).value<TIndex>().Count, 1234);
}

// The counts of datasets and selections are taken over together or not at all. The first count
// gives known texts, the second is made to fail halfway.
TEST_F(IndexTreeTest, FailedCountLeavesTheCountsAsTheyWere)
{
    OpenIntoTree(Path, "ALPS", false);
    StoreSelection("Survey", 3);
    BuildIndex();
    Tree.GetDatasetCounts();
    // Two messages mean one finished count: the waiting text and the empty one.
    QTRY_COMPARE(Host.Status.size(), 2);
    ASSERT_EQ(Text("Beech forests"), "Beech forests  [2]");

    // The dataset count would now differ, but the count of the selections fails.
    Exec(Db().DBMain, "UPDATE PlotObservations SET Deleted = 1");
    // Renaming the table breaks the count of the selections alone. Had the dataset part been taken
    // over on its own, the [2] behind both datasets would be gone.
    Exec(Db().DBSelections, "ALTER TABLE PlotObservations RENAME TO Gone");
    Tree.GetDatasetCounts();
    // A failed count must clear the waiting message too, or the status bar would go on showing it.
    QTRY_COMPARE(Host.Status, (QStringList{Counting, "", Counting, ""}));
    EXPECT_EQ(Text("Beech forests"), "Beech forests  [2]");
    EXPECT_EQ(Text("Heathlands"), "Heathlands  [2]");
    EXPECT_EQ(Text("Survey"), "Survey  [3]");
    // The selections database belongs to the module of the whole suite, so the table gets its name
    // back for TearDown and the tests that follow.
    Exec(Db().DBSelections, "ALTER TABLE Gone RENAME TO PlotObservations");
}

// Both databases hold datasets of the same names but with different counts, so a result that
// reached the wrong tree would show in the texts.
TEST_F(IndexTreeTest, CountOfAnEarlierTreeIsDroppedAndTakenAgain)
{
    // A second database in which the first dataset has no plot observation left.
    const QString berne = Tmp.File("Berne.db");
    ASSERT_TRUE(QFile::copy(Pristine, berne));
    ASSERT_TRUE(Db().Open(berne));
    // Marks the observations of dataset 1 as deleted but leaves its plots, so Beech forests has
    // nothing to count in this copy.
    Exec(Db().DBMain,
         "UPDATE PlotObservations SET Deleted = 1 WHERE PlotID IN (SELECT ID FROM Plots WHERE "
         "DatasetID = 1)");
    Db().Close();

    OpenIntoTree(Path, "ALPS");
    // No events are processed between this call and the stop, so a result of the first count can
    // at most be waiting to be delivered.
    Tree.GetDatasetCounts();
    // Another database is opened while the first one is counted. As the main window does, the
    // running count is stopped first, so that it holds no read lock on the files to be opened.
    Tree.StopCounting();
    Db().Close();
    // Without Clear the nodes of the first database would stay, and Node would find their datasets
    // before those of BERNE.
    Tree.Clear();
    OpenIntoTree(berne, "BERNE");
    Tree.GetDatasetCounts();
    // The first count's results are never shown; this database is counted on its own.
    QTRY_COMPARE(Host.Status, (QStringList{Counting, "", Counting, ""}));
    EXPECT_FALSE(Tree.IsCounting());
    // A count from the first database would give [2] here; the second has none left, so no
    // brackets appear.
    EXPECT_EQ(Text("Beech forests"), "Beech forests");
    EXPECT_EQ(Text("Heathlands"), "Heathlands  [2]");
}

TEST_F(IndexTreeTest, SharedDatabaseIsNotCounted)
{
    // Set before the tree is filled, because BuildIndex passes the same flag on to GetIndex.
    Host.Shared = true;
    OpenIntoTree(Path, "ALPS");
    Tree.GetDatasetCounts();
    EXPECT_FALSE(Tree.IsCounting());
    // Not even the waiting message is sent, so the request is turned down before a worker starts.
    EXPECT_TRUE(Host.Status.isEmpty());
    EXPECT_EQ(Text("Beech forests"), "Beech forests");
}

// Uses a tree and host of its own, as the fixture's tree has to live on until TearDown. The host
// is declared before the tree and so outlives it.
TEST_F(IndexTreeTest, TreeDestroyedWhileCountingDropsTheResult)
{
    OpenIntoTree(Path, "ALPS");
    TreeHost host(Db());
    auto tree = std::make_unique<TIndexTree>(host, Images);
    TIndex node;
    node.Name = "ALPS";
    // The node needs the focus before GetIndex, as in BuildIndex, or the index would have no place
    // to go.
    tree->FocusIndexNode(tree->AddNode({}, node));
    ASSERT_TRUE(Db().GetIndex(tree.get(), false));
    tree->GetDatasetCounts();
    // Makes sure that the tree is destroyed in the middle of a count; without this the test could
    // pass without testing anything.
    ASSERT_TRUE(tree->IsCounting());
    tree.reset();
    // Gives a late result every chance to be delivered. It was meant for an object that no longer
    // exists and must reach neither the tree nor the host.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The empty message that ends a normal count is missing, which shows that the result was
    // dropped.
    EXPECT_EQ(host.Status, QStringList{Counting});
}

// ---------------------------------------------------------------------------------------------
// Renaming

struct RenameCase {
    // The name the node has when its row is reached, which an earlier row may have changed.
    const char* Node;
    // The whole text as the editor would hand it over, so it may still end with the count in
    // brackets.
    const char* Edited;
    // The value setData must return. False covers both a refused name and an edit that changes
    // nothing; Message tells the two apart where a reason is shown.
    bool Renamed;
    const char* NameAfter;
    const char* Message;  // empty: none
};

TEST_F(IndexTreeTest, ManagersRenameDatasetsAndStoredSelections)
{
    OpenIntoTree(Path, "ALPS", false);
    StoreSelection("Survey", 3);
    StoreSelection("Autumn", 2);
    BuildIndex();
    // The counts are fetched first, so that the nodes show "[2]" and "[3]" and the edited texts
    // below are like those a user would get.
    Tree.GetDatasetCounts();
    QTRY_COMPARE(Host.Status.size(), 2);

    // Kept in a variable of its own because the table stores just the pointer from c_str(), which
    // must stay valid through the loop.
    const std::string tooLong(2159, 'h');
    const RenameCase cases[] = {
        // Only the letter case differs: nothing happens.
        {"Heathlands", "HEATHLANDS", false, "Heathlands", ""},
        // The count shown after the name is not part of it.
        {"Heathlands", "Heathlands  [2]", false, "Heathlands", ""},
        {"Heathlands", "  [2]", false, "Heathlands", ""},
        {"Heathlands", "Beech forests", false, "Heathlands", "Name dataset already in use"},
        // Longer than the schema's 100 characters.
        {"Heathlands", tooLong.c_str(), false, "Heathlands",
         "The dataset name may have at most 100 characters (this one has 2159)"},
        {"Heathlands", " Dry heaths  [2]", true, "Dry heaths", ""},
        {"Survey", "Autumn", false, "Survey", "Name selection already in use"},
        {"Survey", "Spring survey [3]", true, "Spring survey", ""},
    };
    // The order of the rows matters: Heathlands is renamed by the last of its rows, and the rows
    // before it still look for the old name. " Dry heaths  [2]" loses the count and the outer
    // blanks and becomes "Dry heaths"; "  [2]" leaves nothing and is refused without a message.
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(std::string(c.Node) + " -> " + c.Edited);
        // Emptied for each row, so that a message is matched with the edit that caused it.
        Dlg->Messages.clear();
        const QModelIndex index = Node(c.Node);
        EXPECT_EQ(Tree.Model().setData(index, QString(c.Edited), Qt::EditRole), c.Renamed);
        EXPECT_EQ(Tree.NodeData(index)->Name, c.NameAfter);
        // An empty Message ends at its first character, so *c.Message is zero and no message at
        // all is expected.
        EXPECT_EQ(Dlg->Texts(), *c.Message ? QStringList{c.Message} : QStringList{});
    }
    // The database must agree with the tree: the one rename of a dataset has arrived and the
    // refused ones have left nothing behind.
    EXPECT_EQ(DatasetName(2), "Dry heaths");
    EXPECT_EQ(DatasetName(1), "Beech forests");
    EXPECT_EQ(SelectionNames(), (QStringList{"Autumn", "Spring survey"}));
    // The count is kept apart from the name, so it is still shown after the rename without
    // counting again.
    EXPECT_EQ(Text("Dry heaths"), "Dry heaths  [2]");
    EXPECT_EQ(Text("Spring survey"), "Spring survey  [3]");
}

// Goes through the view's editor, where the test before calls the model directly. Rights are
// checked twice, in the flags that let an editor open and in setData itself.
TEST_F(IndexTreeTest, NamesAreEditedInTheTreeByManagersOnly)
{
    OpenIntoTree(Path, "ALPS");
    const QModelIndex heath = Node("Heathlands");
    // The editor opens on the shown text and takes the new name with Enter.
    Tree.setCurrentIndex(heath);
    Tree.edit(heath);
    // The view makes the editor a child of its viewport, which is how it can be found here.
    auto* editor = Tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Heathlands");
    editor->setText("Wet heaths");
    // Enter commits the text and closes the editor; the events processed next let both take effect
    // before the name is read.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree.NodeData(heath)->Name, "Wet heaths");
    EXPECT_EQ(DatasetName(2), "Wet heaths");
    // Groups never, datasets not without the manager role.
    EXPECT_FALSE(Tree.Model().flags(Node("Sample flora").parent()) & Qt::ItemIsEditable);
    for (auto roles : {TSetOfAccessRoles{arViewer}, TSetOfAccessRoles{arViewer, arEditor}}) {
        // The model asks the host for the roles at each call, so changing the field is enough and
        // the tree need not be rebuilt.
        Host.Roles = roles;
        EXPECT_FALSE(Tree.Model().flags(heath) & Qt::ItemIsEditable);
        EXPECT_FALSE(Tree.Model().setData(heath, QString("Moors"), Qt::EditRole));
        // Qt deletes a closed editor later, through a deferred event. That event is sent here, or
        // findChild could still find the old line edit and the check below would fail wrongly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Tree.edit(heath);
        EXPECT_EQ(Tree.viewport()->findChild<QLineEdit*>(), nullptr);
    }
    // Neither the refused setData calls nor the attempts to edit have changed the stored name, and
    // none of them showed a message.
    EXPECT_EQ(DatasetName(2), "Wet heaths");
    EXPECT_TRUE(Dlg->Texts().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Expanding, opening and searching

TEST_F(IndexTreeTest, ExpandAndCollapseTheFocusedNodeAndWhatLiesBelowIt)
{
    // The index is fully expanded at this point, so the first loop checks the starting state that
    // the collapse below needs.
    OpenIntoTree(Path, "ALPS");
    TIndex folder;
    folder.Level = itBackups;
    folder.Name = "Database backups";
    // A second branch at the top level, used to show that a call on one branch leaves the others
    // alone.
    const QModelIndex backups = Tree.AddNode({}, folder);
    TIndex backup;
    backup.Level = itBackup;
    backup.Name = "ALPS 2024";
    Tree.AddNode(backups, backup);
    const QModelIndex flora = Node("Sample flora");
    const QModelIndex group = flora.parent();
    const QModelIndex selections = Node("Selections");
    for (const QModelIndex& index : {DbNode, group, flora, selections})
        EXPECT_TRUE(Tree.isExpanded(index));

    Tree.FocusIndexNode(DbNode);
    // Acts on the database node and also on the levels below it. Otherwise the inner nodes would
    // still be open when the database is expanded again.
    Tree.ExpandCollapseIndex(false);
    for (const QModelIndex& index : {DbNode, group, flora, selections})
        EXPECT_FALSE(Tree.isExpanded(index));

    // The group lies inside the collapsed database node. isExpanded reports a node's own state, so
    // the result can be read even if a node above were closed.
    Tree.FocusIndexNode(group);
    Tree.ExpandCollapseIndex(true);
    EXPECT_TRUE(Tree.isExpanded(group));
    EXPECT_TRUE(Tree.isExpanded(flora));
    // Selections is a sibling of the group and not below it, so it has to stay closed.
    EXPECT_FALSE(Tree.isExpanded(selections));

    Tree.FocusIndexNode(backups);
    Tree.ExpandCollapseIndex(true);
    EXPECT_TRUE(Tree.isExpanded(backups));
    EXPECT_FALSE(Tree.isExpanded(selections));

    // No focused node: nothing changes.
    Tree.setCurrentIndex({});
    Tree.ExpandCollapseIndex(false);
    EXPECT_TRUE(Tree.isExpanded(group));
}

// What a double-click or Enter on a node did.
struct Activation {
    // One spy for each request the tree can send. Took reads them, so the tree must outlive this
    // object.
    QSignalSpy Database, Dataset, SelectionView, StoredSelection, Backup;
    explicit Activation(TIndexTree& tree)
        : Database(&tree, &TIndexTree::OpenDatabaseRequested),
          Dataset(&tree, &TIndexTree::OpenDatasetRequested),
          SelectionView(&tree, &TIndexTree::OpenSelectionViewRequested),
          StoredSelection(&tree, &TIndexTree::LoadStoredSelectionRequested),
          Backup(&tree, &TIndexTree::RestoreBackupRequested)
    {
    }
    // Returns the requests since the last call as text, such as "dataset:Heathlands", and empties
    // the spies. An empty string means that nothing was requested. Several requests would come in
    // the order of the list below, not in the order in which they were sent.
    QString Took()
    {
        QStringList took;
        const std::pair<const char*, QSignalSpy*> spies[] = {{"database", &Database},
                                                             {"dataset", &Dataset},
                                                             {"view", &SelectionView},
                                                             {"stored", &StoredSelection},
                                                             {"restore", &Backup}};
        for (const auto& [name, spy] : spies) {
            // The first argument of these signals points to the node's data, so it has to be read
            // while the node still exists.
            for (const QList<QVariant>& call : *spy)
                took << QString(name) + ":" + call.at(0).value<PIndex>()->Name;
            spy->clear();
        }
        return took.join(' ');
    }
};

// Runs the same table with mouse and keyboard. Each node is either opened through a request,
// expanded or collapsed, or left as it is.
TEST_F(IndexTreeTest, DoubleClickAndEnterActByTheNodesLevel)
{
    OpenIntoTree(Path, "ALPS", false);
    StoreSelection("Survey", 2);
    BuildIndex();
    TIndex closed;
    closed.Level = itDatabase;
    closed.Name = "TEAM";
    // Without children this database counts as closed, so activating it asks for it to be opened;
    // ALPS has its index below it and asks for nothing.
    Tree.AddNode({}, closed);
    TIndex folder;
    folder.Level = itBackups;
    folder.Name = "Database backups";
    const QModelIndex backups = Tree.AddNode({}, folder);
    TIndex backup;
    backup.Level = itBackup;
    backup.Name = "ALPS 2024";
    Tree.AddNode(backups, backup);
    // The backup must be visible to be clicked, and a node added below another starts out hidden.
    Tree.expand(backups);

    // The sample's own group name is read from the tree, so that the table does not depend on it.
    const QString group = Tree.NodeData(Node("Sample flora").parent())->Name;
    const struct {
        QString Node;
        QString Took;
        bool Toggles;
    } cases[] = {
        {"ALPS", "", false},  // open already: it has child nodes
        {"TEAM", "database:TEAM", false},
        {group, "", true},
        {"Sample flora", "", true},
        {"Heathlands", "dataset:Heathlands", false},
        {"Selections", "", false},
        {"Current selection (%s)", "view:Current selection (%s)", false},
        {"Survey", "stored:Survey", false},
        {"Database backups", "", true},
        {"ALPS 2024", "restore:ALPS 2024", false},
    };
    Activation activation(Tree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Node.toStdString());
        const QModelIndex index = Node(c.Node);
        const bool expanded = Tree.isExpanded(index);
        // visualRect is relative to the visible part of the tree, so the node is scrolled into
        // view before its position is taken.
        Tree.scrollTo(index);
        // As the system delivers it: a click, then the double-click and its release.
        const QPoint at = Tree.visualRect(index).center();
        QTest::mouseClick(Tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(Tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(Tree.viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(Tree.currentIndex(), index);
        EXPECT_EQ(activation.Took(), c.Took);
        // A double-click toggles the node once and Enter, further down, toggles it back. Each row
        // therefore leaves the tree as it found it, and the nodes of later rows stay visible.
        EXPECT_EQ(Tree.isExpanded(index), c.Toggles ? !expanded : expanded);
        // Press and release are sent one by one, since the tree acts on a release that has its own
        // press.
        QTest::keyPress(&Tree, Qt::Key_Return);
        QTest::keyRelease(&Tree, Qt::Key_Return);
        EXPECT_EQ(activation.Took(), c.Took);
        EXPECT_EQ(Tree.isExpanded(index), expanded);
    }
    // A release without a press of its own (the Enter that ended an edit) opens nothing.
    Tree.FocusIndexNode(Node("Heathlands"));
    // Heathlands is focused and would answer Enter with a request, so the empty result comes from
    // the missing press alone.
    QTest::keyRelease(&Tree, Qt::Key_Return);
    EXPECT_EQ(activation.Took(), "");
}

// Types letters into a tree whose nodes are closed. The search has to look at the nodes themselves
// and not at the rows on the screen.
TEST_F(IndexTreeTest, IncrementalSearchRunsOverCollapsedNodes)
{
    ASSERT_TRUE(Db().Open(Path));
    Exec(Db().DBMain, "INSERT INTO DatasetGroups (Name) VALUES ('AAA empty group')");
    Db().Close();
    OpenIntoTree(Path, "ALPS");
    Tree.FocusIndexNode(DbNode);
    // After this call Heathlands is hidden two levels below the closed database node's group.
    Tree.ExpandCollapseIndex(false);

    // Mixed case on purpose: the name is found whatever the case of the typed letters.
    QTest::keyClicks(&Tree, "heATH");
    EXPECT_EQ(Tree.CurrentIndexData()->Name, "Heathlands");
    // The found node has to be visible, so the taxon list above it was opened by the search.
    EXPECT_TRUE(Tree.isExpanded(Node("Sample flora")));

    // Compared over the shorter length: a longer typed text still finds the node.
    Tree.FocusIndexNode(DbNode);
    // The typed text lacks the blank of the name and goes on after it, yet the focus must end on
    // the dataset.
    QTest::keyClicks(&Tree, "beechforestsxyz");
    EXPECT_EQ(Tree.CurrentIndexData()->Name, "Beech forests");

    // An empty group has no taxon-list node below it; the search goes on past it.
    Tree.FocusIndexNode(Node("AAA empty group"));
    QTest::keyClicks(&Tree, "s");
    // Just the first letter is checked, because the group of the sample keeps its own name here
    // and several nodes may begin with s.
    EXPECT_TRUE(Tree.CurrentIndexData()->Name.startsWith("s", Qt::CaseInsensitive))
        << Tree.CurrentIndexData()->Name.toStdString();
}

TEST_F(IndexTreeTest, FocusOnTheCurrentSelectionAndTheStoredSelectionsName)
{
    OpenIntoTree(Path, "ALPS", false);
    StoreSelection("Survey", 2);
    BuildIndex();
    // The spy starts after the index is built, so the focus changes made while building are not in
    // its count.
    QSignalSpy focus(&Tree, &TIndexTree::FocusedNodeChanged);
    Tree.FocusIndexNode(Node("Heathlands"));
    EXPECT_EQ(Tree.IndexLevel(), itDataset);
    // A focused dataset gives an empty name here; the name comes back only for a stored selection.
    EXPECT_EQ(Tree.FocusedSelectionName(), "");
    Tree.SetIndexCurrentSelection();
    EXPECT_EQ(Tree.CurrentIndexData()->Level, itSelectedPlotObservations);
    // One change for Heathlands and one for the current selection.
    EXPECT_EQ(focus.count(), 2);
    Tree.SetIndexCurrentSelection();
    // The node has the focus already, so asking for it again sends no third signal.
    EXPECT_EQ(focus.count(), 2);
    Tree.FocusIndexNode(Node("Survey"));
    EXPECT_EQ(Tree.FocusedSelectionName(), "Survey");
    EXPECT_EQ(Tree.IndexLevel(), itSavedSelection);
    // A click beside the nodes keeps the node selected.
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, {},
                      QPoint(5, Tree.viewport()->height() - 5));
    // The click five pixels above the lower edge lies below the few rows of this index. It must
    // clear neither the focus nor the marked row, since menu commands depend on them.
    EXPECT_EQ(Tree.FocusedSelectionName(), "Survey");
    EXPECT_EQ(Tree.selectionModel()->selectedRows().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

struct DropCase {
    // Describes the case and is used as the trace text when a check fails.
    const char* Name;
    const char* Source;
    const char* Target;
    Qt::KeyboardModifiers Modifiers;
    // The buttons held while the data is dragged; the left one is taken away for the drop itself.
    Qt::MouseButtons Buttons;
    bool Manager;
    // The position is then the upper edge of the target's row, which the view takes as the gap
    // above it.
    bool BetweenNodes;
    // Whether the cursor shows that a drop is possible. It can be true while HandedOver is false,
    // as the role for moving a dataset is not asked for during the move.
    bool MoveAccepted;
    bool HandedOver;
};

// Sends the three events of a drag straight to the viewport, as a real drag would block the test
// in a loop of its own. Drops change nothing in the tree; it just reports source and target
// through DroppedOnNode.
TEST_F(IndexTreeTest, DropsNeedCtrlAndTheLeftButtonAndNothingElse)
{
    ASSERT_TRUE(Db().Open(Path));
    Exec(Db().DBMain, "UPDATE DatasetGroups SET Name = 'Forests'");
    Db().Close();
    OpenIntoTree(Path, "ALPS", false);
    StoreSelection("Survey", 2);
    StoreSelection("Autumn", 2);
    BuildIndex();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::MouseButtons left = Qt::LeftButton;
    // clang-format off
    const DropCase cases[] = {
        {"dataset onto dataset", "Heathlands", "Beech forests", ctrl, left, true, false, true, true},
        {"dataset onto group", "Heathlands", "Forests", ctrl, left, true, false, true, true},
        {"Shift held too", "Heathlands", "Beech forests", ctrl | Qt::ShiftModifier, left, true, false,
         false, false},
        {"no Ctrl", "Heathlands", "Beech forests", Qt::NoModifier, left, true, false, false, false},
        {"right button too", "Heathlands", "Beech forests", ctrl, left | Qt::RightButton, true, false,
         false, false},
        {"onto itself", "Heathlands", "Heathlands", ctrl, left, true, false, false, false},
        {"between nodes", "Heathlands", "Beech forests", ctrl, left, true, true, false, false},
        {"dataset without the manager role", "Heathlands", "Beech forests", ctrl, left, false, false,
         true, false},
        {"selections without the manager role", "Survey", "Autumn", ctrl, left, false, false, true,
         true},
    };
    // clang-format on
    QSignalSpy dropped(&Tree, &TIndexTree::DroppedOnNode);
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set anew for each row, so that a row without the manager role does not affect the next
        // one.
        Host.Roles = c.Manager ? TSetOfAccessRoles{arViewer, arEditor, arManager}
                               : TSetOfAccessRoles{arViewer, arEditor};
        const QModelIndex source = Node(c.Source);
        const QModelIndex target = Node(c.Target);
        ASSERT_TRUE(Tree.Model().flags(source) & Qt::ItemIsDragEnabled);
        // mimeData hands over ownership, and the events keep a plain pointer, so data has to live
        // until the drop has been handled.
        std::unique_ptr<QMimeData> data(Tree.Model().mimeData({source}));
        const QRect rect = Tree.visualRect(target);
        const QPoint at = c.BetweenNodes ? QPoint(rect.center().x(), rect.top()) : rect.center();
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), c.Buttons, c.Modifiers);
        QApplication::sendEvent(Tree.viewport(), &enter);
        // Entering is accepted in each row, because the data comes from this tree; keys, buttons
        // and target are judged at the move.
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), c.Buttons, c.Modifiers);
        QApplication::sendEvent(Tree.viewport(), &move);
        // The move is judged for its exact state: Ctrl together with Shift, or left together with
        // right, is refused just like no Ctrl at all.
        EXPECT_EQ(move.isAccepted(), c.MoveAccepted);
        // At the drop the button may be up already.
        QDropEvent drop(at, Qt::MoveAction, data.get(), c.Buttons & ~left, c.Modifiers);
        // The drop is sent even when the move was refused, which a real drag would not do. The
        // tree must then turn it down by its own check.
        QApplication::sendEvent(Tree.viewport(), &drop);
        if (c.HandedOver) {
            // ASSERT and not EXPECT, because the next lines read the first call and need it to
            // exist.
            ASSERT_EQ(dropped.count(), 1);
            EXPECT_EQ(dropped.at(0).at(0).value<PIndex>()->Name, c.Source);
            EXPECT_EQ(dropped.at(0).at(1).value<PIndex>()->Name, c.Target);
        } else {
            EXPECT_EQ(dropped.count(), 0);
        }
        dropped.clear();
        // The rows stay where they are.
        EXPECT_EQ(Node(c.Source), source);
    }
    // Data of the same kind from anywhere else is refused.
    QMimeData foreign;
    // Has the tree's own format and a payload of similar shape, but its first line does not name
    // this tree.
    foreign.setData(TIndexTreeModel::NodeMimeType, "other\n0/0/0/0");
    const QPoint at = Tree.visualRect(Node("Beech forests")).center();
    // Ctrl and the left button are as required, so the refusal can come from the origin of the
    // data alone.
    QDragEnterEvent enter(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(Tree.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(Tree.viewport(), &drop);
    EXPECT_EQ(dropped.count(), 0);
    // Group nodes cannot be dragged.
    EXPECT_FALSE(Tree.Model().flags(Node("Forests")) & Qt::ItemIsDragEnabled);
}

// ---------------------------------------------------------------------------------------------
// The main window: folder scan and selection panel

struct SampleFiles {
    QString Alps;  // a sample project database
    QString Team;  // the same with the shared mark
};

// Built once: the suite of database tests owns a database module already.
const SampleFiles& Samples()
{
    // Static, so that the folder lasts until the program ends. The lambda below needs it and it is
    // therefore declared first.
    static QTemporaryDir folder;
    static const SampleFiles files = [] {
        // The fixture ends with the lambda, so both files are copied to the lasting folder before
        // that.
        DatabaseFixture fixture;
        SampleFiles made{folder.filePath("Alps.db"), folder.filePath("Team.db")};
        QFile::copy(fixture.NewDatabase("Alps.db", false), made.Alps);
        const QString team = fixture.NewDatabase("Team.db", false);
        fixture.Db().Open(team);
        // The mark is written into the project database itself, which is why a scan has to open a
        // file to learn that it is shared.
        fixture.Db().SetMetadataValue("_SHARED", "TRUE");
        // Closed before the copy, so that the file holds the mark and is not in use.
        fixture.Db().Close();
        QFile::copy(team, made.Team);
        return made;
    }();
    return files;
}

// Starts a real main window on folders made for one test. A test puts its files and settings in
// place first and then calls Show, as the folders are scanned while the window starts.
class IndexTreeMainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Builds the slow parts before the first test, so their cost does not fall on a single
        // test.
        Samples();
        AdminFolder();
    }
    void SetUp() override
    {
        // The path ends with a slash, so file names are simply appended to it.
        DbFolder = Tmp.MakeDir("dbs");
        Set("PrivateDatabaseFolder", DbFolder);
        // The shared folder holds no project database, so what the scan finds comes from the
        // private folder alone.
        Set("SharedDatabaseFolder", AdminFolder());
        Set("DbSelectionsFolder", Tmp.MakeDir("selections"));
        Set("ProxyFolder", Tmp.MakeDir("proxy"));
        Set("MapsFolder", Tmp.MakeDir("maps"));
    }

    // The administration database lies in a folder of its own, for all tests: it is
    // encrypted once. No project database is put there.
    static QString AdminFolder()
    {
        static QTemporaryDir folder;
        // A static initialiser runs once, so later calls just return the path.
        static const bool made = [] {
            testsupport::PutAdminDatabase(folder.path());
            return true;
        }();
        Q_UNUSED(made);
        return folder.path() + "/";
    }
    void Set(const QString& key, const QString& value)
    {
        // The store is opened and synced for each value, so it is in the file before a window
        // reads it. Values set after Show do not reach that window.
        settings::IniStore store(Tmp.File("settings.ini"));
        store.WriteString("General", key, value);
        store.Sync();
    }
    void Put(const QString& source, const QString& target)
    {
        ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
    }
    void PutEmpty(const QString& target)
    {
        // Creates a database file without any tables of a project; enough for tests that look at
        // names and numbers of files.
        TDISQLite3Database db;
        db.SetDatabaseName(target);
        db.CreateDatabase();
    }

    std::unique_ptr<TformMain> Show(const QStringList& arguments = {})
    {
        TformMain::TStartup startup;
        startup.Arguments = QStringList{"nocheckforupdate"} + arguments;
        startup.SettingsFile = Tmp.File("settings.ini");
        startup.ApplicationFolder = Tmp.MakeDir("app");
        // Reports no connection, so the tests do not depend on a network and the offer of a sample
        // always takes the offline path.
        startup.ConnectionProbe = [] { return false; };
        auto window = std::make_unique<TformMain>(startup);
        window->show();
        // Tree points into the window returned here. It is valid while the caller keeps that
        // window, and is replaced when a test shows another one.
        Tree = window->findChild<TIndexTree*>("VTIndex");
        return window;
    }
    // Lists one level in row order and does not descend; without a parent these are the databases
    // and the backup folder.
    QStringList Names(const QModelIndex& parent = {}) const
    {
        QStringList names;
        for (int row = 0; row < Tree->Model().rowCount(parent); ++row)
            names << Tree->NodeData(Tree->Model().index(row, 0, parent))->Name;
        return names;
    }
    // Looks at the top level alone, so an entry of the same name further down is not found. A
    // missing name gives an invalid index and no failure.
    QModelIndex Top(const QString& name) const
    {
        for (int row = 0; row < Tree->Model().rowCount(); ++row)
            if (Tree->NodeData(Tree->Model().index(row, 0))->Name == name)
                return Tree->Model().index(row, 0);
        return {};
    }
    static QString Panel(TformMain& window)
    {
        return window.findChild<QLabel*>("panelSelection")->text();
    }

    testsupport::ScopedDialogs Dlg;
    TempFolder Tmp;
    QString DbFolder;
    TIndexTree* Tree = nullptr;
};

TEST_F(IndexTreeMainWindowTest, ScanListsOneNodePerDatabaseWithoutTheSelectionsFile)
{
    // The file names differ in case and in the spelling of the extension, to show that neither
    // matters for the scan. The text file and the file of the selections must not appear.
    Put(Samples().Alps, DbFolder + "Alps.db");
    PutEmpty(DbFolder + "alpine.db");
    PutEmpty(DbFolder + "Beta.DB");
    PutEmpty(DbFolder + "SELECTEDPLOTOBSERVATIONS.DB");
    Tmp.WriteFile("dbs/notes.txt", "x");
    auto window = Show();

    EXPECT_EQ(Names(), (QStringList{"ALPINE", "ALPS", "BETA", "Database backups"}));
    const QModelIndex alps = Top("ALPS");
    const TIndex data = *Tree->NodeData(alps);
    EXPECT_EQ(data.Level, itDatabase);
    // The path keeps the spelling of the file, unlike the name of the node.
    EXPECT_EQ(data.DatabasePath, DbFolder + "Alps.db");
    EXPECT_FALSE(data.IsProtected);
    EXPECT_EQ(data.ImageIndex, 10);
    EXPECT_EQ(alps.data(Qt::ToolTipRole).toString(), "Database: ALPS");
    EXPECT_EQ(Tree->NodeData(Top("Database backups"))->Level, itBackups);
    // The first node is focused; no project database is left open.
    MainWindowServices& services = *window;
    ASSERT_NE(services.CurrentIndexData(), nullptr);
    EXPECT_EQ(services.CurrentIndexData()->Name, "ALPINE");
    EXPECT_EQ(window->IndexLevel(), itDatabase);
    // The scan must leave neither the module nor its connection open, or the files would stay in
    // use.
    EXPECT_FALSE(window->Db().IsOpen());
    EXPECT_FALSE(window->Db().DBMain.Connected());
    // The four files ending in .db give three: the selections file is left out, and the backup
    // node is no database.
    EXPECT_EQ(Panel(*window), "3 databases");
    EXPECT_TRUE(window->findChild<QLabel*>("StatusLastUpdated")->text().isEmpty());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    EXPECT_TRUE(Dlg->Questions.isEmpty());
}

TEST_F(IndexTreeMainWindowTest, BackupsComeFromTheBackupFolderWhenOneIsSet)
{
    Put(Samples().Alps, DbFolder + "Alps.db");
    // Lies beside the database and is found as long as no backup folder is set.
    Tmp.WriteFile("dbs/old.7z", "7z");
    const QString backups = Tmp.MakeDir("backups");
    Tmp.WriteFile("backups/Alps-2 5-3-2024 14-07-09.7z", "7z");
    Tmp.WriteFile("backups/beech.7Z", "7z");
    for (bool backupFolder : {false, true}) {
        SCOPED_TRACE(backupFolder);
        Set("BackupDatabaseFolder", backupFolder ? backups : QString());
        // The setting is read at the start, so each pass needs a window of its own.
        auto window = Show();
        const QModelIndex folder = Top("Database backups");
        ASSERT_TRUE(folder.isValid());
        // With a folder set, OLD is gone: the backup folder takes the place of the database folder
        // and is not searched in addition. The extension may again be in any case.
        const QStringList expected =
            backupFolder ? QStringList{"ALPS-2 5-3-2024 14-07-09", "BEECH"} : QStringList{"OLD"};
        EXPECT_EQ(Names(folder), expected);
        const QModelIndex first = Tree->Model().index(0, 0, folder);
        EXPECT_EQ(Tree->NodeData(first)->Level, itBackup);
        EXPECT_EQ(Tree->NodeData(first)->ImageIndex, 125);
        // The slash is added because dir().path() has none, while the folders from MakeDir end
        // with one.
        EXPECT_EQ(QFileInfo(Tree->NodeData(first)->DatabasePath).dir().path() + "/",
                  backupFolder ? backups : DbFolder);
    }
}

TEST_F(IndexTreeMainWindowTest, MissingFolderIsSkippedAndWithoutDatabasesASampleIsOffered)
{
    Set("PrivateDatabaseFolder", Tmp.File("missing"));
    // Queued before Show, since the question is asked while the window starts.
    Dlg->Answers.enqueue(ui::Answer::No);
    auto window = Show();
    EXPECT_EQ(Dlg->Questions, QStringList{SampleQuestion});
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // The node for backups is there even without a database folder, and a missing folder gives no
    // error message.
    EXPECT_EQ(Names(), QStringList{"Database backups"});
    EXPECT_EQ(Panel(*window), "0 databases");
}

TEST_F(IndexTreeMainWindowTest, ASampleThatCannotBeDownloadedOffersTheFoldersDialog)
{
    Set("PrivateDatabaseFolder", Tmp.File("missing"));
    // One Yes for the download and one for the choice of folders; the probe in Show makes sure
    // that the second question comes.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    bool folders = false;
    // Has to be armed before Show, because the folders dialog opens during the start and would
    // wait there for an answer.
    testsupport::WhenModal<TformManageFolders>([&](TformManageFolders&) { folders = true; });
    auto window = Show();
    EXPECT_EQ(Dlg->Questions,
              (QStringList{SampleQuestion, "A sample database cannot be downloaded: there is no "
                                           "internet connection.\nWould you like to choose the "
                                           "database folders?"}));
    EXPECT_TRUE(folders);
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

// The same two files are scanned twice. The second pass shows that the red mark comes from reading
// the file and not from its name or place.
TEST_F(IndexTreeMainWindowTest, SharedDatabaseIsRedAndMarkedUnlessTheScanIsSkipped)
{
    Put(Samples().Alps, DbFolder + "Alps.db");
    Put(Samples().Team, DbFolder + "Team.db");
    const QColor red(255, 0, 0);
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        auto window = Show(skip ? QStringList{"NoScanForProtection"} : QStringList{});
        const QModelIndex team = Top("TEAM");
        ASSERT_TRUE(team.isValid());
        // With the scan skipped the mark is unknown, so TEAM looks like an ordinary database:
        // image 10 and no colour.
        EXPECT_EQ(Tree->NodeData(team)->IsProtected, !skip);
        EXPECT_EQ(Tree->NodeData(team)->ImageIndex, skip ? 10 : 212);
        const QVariant brush = team.data(Qt::ForegroundRole);
        EXPECT_EQ(brush.isValid() ? brush.value<QBrush>().color() : QColor(),
                  skip ? QColor() : red);
        EXPECT_FALSE(Tree->NodeData(Top("ALPS"))->IsProtected);
        // Reading the mark needs a look into the database, which must be closed again afterwards.
        EXPECT_FALSE(window->Db().IsOpen());
        EXPECT_EQ(Panel(*window), "2 databases");
    }
}

TEST_F(IndexTreeMainWindowTest, SelectionPanelCountsTheDatasetsUnderTheFocusedNode)
{
    Put(Samples().Alps, DbFolder + "Alps.db");
    auto window = Show();
    EXPECT_EQ(Panel(*window), "1 database");
    // The database is opened through the module and not by a command, so the test itself must fill
    // the index and update the panel. The node needs the focus before GetIndex.
    ASSERT_TRUE(window->Db().Open(DbFolder + "Alps.db"));
    window->FocusIndexNode(Top("ALPS"));
    ASSERT_TRUE(window->Db().GetIndex(Tree, false));
    window->UpdateStatusSelectedDatasets();
    EXPECT_EQ(Panel(*window), "2 datasets under active index node");

    // Returns an invalid index for an unknown name. Both returns have the type QModelIndex, as the
    // lambda deduces its result type from them.
    auto node = [&](const QString& name) {
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Name == name) return index;
        return QModelIndex();
    };
    // The panel follows the focus.
    window->FocusIndexNode(node("Heathlands"));
    // The noun follows the number: one dataset, but "0 datasets" and "2 datasets".
    EXPECT_EQ(Panel(*window), "1 dataset under active index node");
    window->FocusIndexNode(node("Selections"));
    EXPECT_EQ(Panel(*window), "0 datasets under active index node");

    // The focus stays on Selections, which has no datasets. The panel still shows one afterwards,
    // because ticks take precedence over the focused node.
    Tree->Model().setData(node("Beech forests"), Qt::Checked, Qt::CheckStateRole);
    window->UpdateStatusSelectedDatasets();
    EXPECT_EQ(Panel(*window), "1 dataset under active index node");
    MainWindowServices& services = *window;
    EXPECT_EQ(services.SelectedDatasets(), "1");
    EXPECT_EQ(window->SelectedNodesVerbatim(), "Selecting will be restricted to checked datasets");
    // The test opened this database itself, so it also closes it before the window is destroyed.
    window->Db().Close();
}

}  // namespace
