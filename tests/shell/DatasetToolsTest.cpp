// The main window's dataset and plot tools on the sample database: deleting, merging and
// moving datasets and groups, drops on the index, renumbering, synonyms replaced by accepted
// names in one transaction, and the access regime and location uncertainty of the selection.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "dialogs/Forms/GetFromDropdownForm.h"
#include "platform/sqlite/DISQLite3.h"
#include "reference/Forms/ManageDatasetForm.h"
#include "reference/Forms/ManageDatasetGroupForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/ModalWindows.h"
#include "support/LocalHttpServer.h"
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

// The tests drive the main window on a copy of the Alps sample and check the outcome in the file
// itself. Exec and Rows open a connection of their own, so they see only what the window has
// committed. The usual path is ShowOpen, then Focus on an index node, then Run on a command, with
// the replies for the dialogs queued beforehand, because the dialogs come up while the command is
// still running.
class DatasetToolsTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
    }
    void Exec(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        db.Execute(sql);
    }
    QList<QVariantList> Rows(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        return testsupport::Rows(db, sql);
    }
    // Hides the two-argument ShowOpen of the base class: the database is opened through its index
    // node, as a user does it. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<TformMain> ShowOpen()
    {
        auto window = Show();
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        EXPECT_TRUE(window->Db().IsOpen());
        return window;
    }
    // Returns the first node in tree order that matches both level and name, since nodes of
    // different levels may share a name. The result is an invalid index when there is none, which
    // the tests also use to prove that a node has gone.
    QModelIndex Node(TIndexType level, const QString& name)
    {
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == level && Tree->NodeData(index)->Name == name)
                return index;
        return {};
    }
    // A failed ASSERT leaves only this helper. The test goes on with whatever node was focused
    // before, so later failures can follow from this one.
    void Focus(TformMain& window, TIndexType level, const QString& name)
    {
        const QModelIndex index = Node(level, name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        window.FocusIndexNode(index);
    }
    static void Run(TformMain& window, const char* action)
    {
        // The enabled state depends on the focused node and must be brought up to date first.
        // Triggering a disabled action does nothing, so without the check below a blocked command
        // would pass unnoticed.
        window.UpdateActions();
        QAction* a = window.Action(action);
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
};

TEST_F(DatasetToolsTest, DatasetsAndGroupsAreDeletedAfterAskingAndAGroupInUseStays)
{
    auto window = ShowOpen();
    Focus(*window, itDataset, "Heathlands");
    // Queued before the command runs, because trigger() returns only after the question has been
    // answered.
    Dlg->Answers.enqueue(ui::Answer::No);
    Run(*window, "actDatasetDelete");
    // Compares the whole list, so a second question would fail the test too.
    EXPECT_EQ(Dlg->Questions, QStringList{"Do you want to delete the dataset 'Heathlands'?"});
    EXPECT_EQ(Rows("SELECT count(*) FROM Datasets"), (QList<QVariantList>{{2}}));

    Dlg->Answers.enqueue(ui::Answer::Yes);
    Focus(*window, itDataset, "Heathlands");
    Run(*window, "actDatasetDelete");
    EXPECT_EQ(Rows("SELECT Name FROM Datasets"), (QList<QVariantList>{{"Beech forests"}}));
    EXPECT_FALSE(Node(itDataset, "Heathlands").isValid());
    // Heathlands has the ID 2. Its plots must go with it and not stay behind without a dataset.
    EXPECT_EQ(Rows("SELECT count(*) FROM Plots WHERE DatasetID = 2"), (QList<QVariantList>{{0}}));

    // The group still holds a dataset: the module refuses and says why.
    const QModelIndex group = Node(itDataset, "Beech forests").parent().parent();
    // The dataset node lies two levels below its group. The level is asserted before the name is
    // used, so a changed tree layout fails here and not in the question text.
    ASSERT_TRUE(group.isValid());
    ASSERT_EQ(Tree->NodeData(group)->Level, itDatasetGroup);
    const QString groupName = Tree->NodeData(group)->Name;
    window->FocusIndexNode(group);
    // Only the messages are emptied, so that Texts() holds just the refusal. The questions keep
    // adding up, which is why the next check looks at the last one.
    Dlg->Messages.clear();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actDatasetgroupDelete");
    EXPECT_EQ(Dlg->Questions.last(), "Do you want to delete the dataset group '" + groupName + "'?");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Unable to delete the dataset group, one or more "
                                        "datasets are related to it"});
    EXPECT_EQ(Rows("SELECT count(*) FROM DatasetGroups"), (QList<QVariantList>{{1}}));
}

TEST_F(DatasetToolsTest, ANewGroupComesFromItsDialogAndTheIndexShowsIt)
{
    auto window = ShowOpen();
    // Must be set up before the command: the dialog blocks inside Run, and this function is what
    // fills it in and saves.
    WhenModal<TformManageDatasetGroup>([](TformManageDatasetGroup& dialog) {
        dialog.edtName->setText("Wetlands");
        dialog.actSave->trigger();
    });
    Run(*window, "actDatasetgroupNew");
    EXPECT_EQ(Rows("SELECT count(*) FROM DatasetGroups WHERE Name = 'Wetlands'"),
              (QList<QVariantList>{{1}}));
}

TEST_F(DatasetToolsTest, ANewDatasetKeepsTheCurrentSelection)
{
    auto window = ShowOpen();
    window->Db().SelectAll(true);
    const int selected = window->Db().TempCount();
    // With an empty selection the later comparison of the counts would hold even if the selection
    // were lost, so the sample must give at least one entry.
    ASSERT_GT(selected, 0);
    Focus(*window, itDataset, "Heathlands");
    bool saved = false;
    WhenModal<TformManageDataset>([&](TformManageDataset& dialog) {
        dialog.edtDatasetName->setText("Dunes");
        dialog.btnSave->click();
        // Read inside the callback, while the dialog is certain to exist. The flag carries the
        // result out to the test.
        saved = dialog.Saved();
    });
    Run(*window, "actDatasetNew");
    ASSERT_TRUE(saved);
    EXPECT_EQ(Rows("SELECT count(*) FROM Datasets WHERE Name = 'Dunes'"),
              (QList<QVariantList>{{1}}));
    EXPECT_EQ(window->Db().TempCount(), selected);
    // Saving also moves the focus in the index from Heathlands to the new dataset. The pointer is
    // asserted first because the next line reads through it.
    ASSERT_NE(window->CurrentIndexData(), nullptr);
    EXPECT_EQ(window->CurrentIndexData()->Name, "Dunes");
}

TEST_F(DatasetToolsTest, MergingOffersTheDatasetsOfTheTaxonListAndMovesThePlots)
{
    auto window = ShowOpen();
    Focus(*window, itDataset, "Heathlands");
    // A name that no dataset has: the merge ends with a message and both datasets stay.
    Dlg->Inputs.enqueue("Dunes");
    Run(*window, "actDatasetsMerge");
    EXPECT_EQ(Dlg->InputCaptions, QStringList{"Merge dataset 'Heathlands' with..."});
    EXPECT_EQ(Dlg->Texts(), QStringList{"A dataset with this name does not exist"});
    EXPECT_EQ(Rows("SELECT count(*) FROM Datasets"), (QList<QVariantList>{{2}}));

    Dlg->Messages.clear();
    Focus(*window, itDataset, "Heathlands");
    Dlg->Inputs.enqueue("Beech forests");
    Run(*window, "actDatasetsMerge");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    // The focused dataset is merged into the one that was entered, so ID 2 disappears and ID 1
    // remains, now with four plots.
    EXPECT_EQ(Rows("SELECT ID FROM Datasets"), (QList<QVariantList>{{1}}));
    EXPECT_EQ(Rows("SELECT count(*) FROM Plots WHERE DatasetID = 1"), (QList<QVariantList>{{4}}));
}

TEST_F(DatasetToolsTest, DropsMergeOrMoveOnlyWhatFits)
{
    // The list and the group are stored before the window opens, so that the index is filled with
    // the Archive group already in place.
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Other list')");
    Exec("INSERT INTO DatasetGroups (ID, Name) VALUES (7, 'Archive')");
    auto window = ShowOpen();
    PIndex heath = Tree->NodeData(Node(itDataset, "Heathlands"));
    PIndex beech = Tree->NodeData(Node(itDataset, "Beech forests"));
    ASSERT_TRUE(heath && beech);

    // Another taxon list: no merge.
    window->Db().DBMain.Execute("UPDATE Datasets SET TaxonListID = 2 WHERE ID = 2");
    // The taxon list was changed by SQL behind the index's back. The database is reopened so that
    // the nodes reflect it, and both nodes are then looked up again instead of using those from
    // before.
    window->ReopenDatabase();
    heath = Tree->NodeData(Node(itDataset, "Heathlands"));
    beech = Tree->NodeData(Node(itDataset, "Beech forests"));
    // The signal is emitted directly in place of a mouse drag: the dragged node comes first, the
    // node it is dropped on second.
    emit Tree->DroppedOnNode(heath, beech);
    EXPECT_EQ(Dlg->Texts(), QStringList{"The two datasets cannot be merged because they are "
                                        "connected to different taxonomies"});
    EXPECT_EQ(Rows("SELECT count(*) FROM Datasets"), (QList<QVariantList>{{2}}));

    // Onto a group: moved after asking.
    const QModelIndex archive = Node(itDatasetGroup, "Archive");
    ASSERT_TRUE(archive.isValid());
    Dlg->Answers.enqueue(ui::Answer::Yes);
    emit Tree->DroppedOnNode(heath, Tree->NodeData(archive));
    EXPECT_EQ(Dlg->Questions.last(),
              "Do you want to move the dataset 'Heathlands' to dataset group 'Archive'?");
    // Heathlands still belongs to taxon list 2 here. A different list prevents a merge with
    // another dataset, but not a move to another group.
    EXPECT_EQ(Rows("SELECT DatasetGroupID FROM Datasets WHERE ID = 2"), (QList<QVariantList>{{7}}));
}

TEST_F(DatasetToolsTest, RenumberingAsksWithTheNodeAndNumbersFromOne)
{
    // Ten times a whole number is never 1 or 2, so the numbers expected at the end can only come
    // from the renumbering and not from the sample.
    Exec("UPDATE PlotObservationHeaderData SET ValueInteger = ValueInteger * 10 WHERE FieldID = 1");
    auto window = ShowOpen();
    Focus(*window, itDataset, "Heathlands");
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actEditRenumberRelNrs");
    EXPECT_EQ(Dlg->Questions, QStringList{"Renumber all relev\u00e9s in dataset 'Heathlands'?"});
    // Ordered by observation ID, the values must be 1 and 2, so the numbers follow that order. The
    // join limits the check to dataset 2, and values marked as deleted are left out.
    EXPECT_EQ(Rows("SELECT h.ValueInteger FROM PlotObservationHeaderData h "
                   "JOIN PlotObservations po ON po.ID = h.PlotObservationID "
                   "JOIN Plots p ON p.ID = po.PlotID "
                   "WHERE h.FieldID = 1 AND h.Deleted ISNULL AND p.DatasetID = 2 ORDER BY po.ID"),
              (QList<QVariantList>{{1}, {2}}));
}

TEST_F(DatasetToolsTest, SynonymsBecomeAcceptedNamesInTheShownDatasetOrNowhere)
{
    // Calluna (4) and Deschampsia (3) as synonyms of Anemone (2) and Molinia (5).
    Exec("UPDATE Taxa SET IsSynonym = 1, KS2ValidID = 2 WHERE ID = 4");
    Exec("UPDATE Taxa SET IsSynonym = 1, KS2ValidID = 5 WHERE ID = 3");
    // Taken after the taxa were changed and before any conversion. The fixed order by ID makes the
    // two lists comparable row by row.
    const QList<QVariantList> before = Rows(
        "SELECT ID, TaxonID, OriginalTaxonConcept FROM SpeciesObservations ORDER BY ID");
    auto window = ShowOpen();
    const QModelIndex heath = Node(itDataset, "Heathlands");
    window->FocusIndexNode(heath);
    window->OpenDataset(Tree->NodeData(heath));

    // A store refused half-way: nothing changes.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE OF TaxonID ON SpeciesObservations "
         "WHEN OLD.ID = (SELECT max(so.ID) FROM SpeciesObservations so JOIN PlotObservations po "
         "ON po.ID = so.PlotObservationID JOIN Plots p ON p.ID = po.PlotID "
         "WHERE p.DatasetID = 2 AND so.TaxonID IN (3, 4)) "
         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // The trigger refuses the matching record with the highest ID in dataset 2. ABORT undoes only
    // the statement that hit it, so updates made by earlier statements survive unless the whole
    // transaction is rolled back. The comparison with the earlier rows proves that this happens.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actEditSynToAccepted");
    // The trigger's own text must reach the user, in exactly one message.
    ASSERT_EQ(Dlg->Texts().size(), 1);
    EXPECT_TRUE(Dlg->Texts().at(0).contains("refused by the test")) << Dlg->Texts().at(0).toStdString();
    EXPECT_EQ(Rows("SELECT ID, TaxonID, OriginalTaxonConcept FROM SpeciesObservations ORDER BY ID"),
              before);

    // Then whole: the three records of the dataset, each keeping its former name.
    Exec("DROP TRIGGER refuse");
    Dlg->Messages.clear();
    Dlg->Questions.clear();
    // Two replies for two questions: first the warning that the step is irreversible, then the
    // number of records found.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actEditSynToAccepted");
    EXPECT_EQ(Dlg->Questions,
              (QStringList{"This procedure is irreversible. Consider creating a backup of the "
                           "database first.\nContinue the conversion?",
                           "There are 3 species records to convert from synonym to accepted "
                           "name.\nAre you sure you want to execute the operation?"}));
    // The records are found by their former names, which stay in OriginalTaxonConcept after the
    // conversion. In dataset 2 taxon 3 became 5 once and 4 became 2 twice, which makes the three
    // announced records. The first row belongs to dataset 1, which is not shown, and keeps taxon
    // 3.
    EXPECT_EQ(Rows("SELECT so.TaxonID, so.OriginalTaxonConcept, p.DatasetID FROM "
                   "SpeciesObservations so JOIN PlotObservations po ON po.ID = so.PlotObservationID "
                   "JOIN Plots p ON p.ID = po.PlotID WHERE so.OriginalTaxonConcept IN "
                   "('Calluna vulgaris', 'Deschampsia flexuosa') ORDER BY so.ID"),
              (QList<QVariantList>{{3, "Deschampsia flexuosa", 1},
                                   {2, "Calluna vulgaris", 2},
                                   {5, "Deschampsia flexuosa", 2},
                                   {2, "Calluna vulgaris", 2}}));

    // Nothing left to convert in the dataset.
    Dlg->Messages.clear();
    // One reply is enough this time: after the warning no record is found, so a message takes the
    // place of the second question. The synonym left in dataset 1 does not count.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actEditSynToAccepted");
    EXPECT_EQ(Dlg->Texts(), QStringList{"There are no synonyms in the dataset 'Heathlands'"});
}

TEST_F(DatasetToolsTest, AccessRegimeAndUncertaintyOfTheSelection)
{
    auto window = ShowOpen();
    const QModelIndex heath = Node(itDataset, "Heathlands");
    window->FocusIndexNode(heath);
    window->OpenDataset(Tree->NodeData(heath));
    // Observation 3 belongs to the shown dataset and observation 1 does not, which separates the
    // reach of the two commands below.
    window->Db().TempAddPlotObservationIDs({1, 3}, true);
    window->UpdateStatusSelectedObservations();

    WhenModal<TformGetFromDropdown>([](TformGetFromDropdown& dialog) {
        // The position in the list is what gets stored: entry 3 becomes access regime 3.
        dialog.cmxItems->setCurrentIndex(3);
        dialog.btnSave->click();
    });
    Run(*window, "actEditSetAvailability");
    EXPECT_EQ(Rows("SELECT ID, AccessRegime FROM PlotObservations ORDER BY ID").value(0),
              (QVariantList{1, 3}));
    // Both selected observations are changed, also observation 1 from outside the shown dataset.
    // The location uncertainty further down is narrower.
    EXPECT_EQ(Rows("SELECT ID FROM PlotObservations WHERE AccessRegime = 3 ORDER BY ID"),
              (QList<QVariantList>{{1}, {3}}));

    // Digits followed by a letter are refused as a whole; the leading 12 is not taken.
    Dlg->Inputs.enqueue("12a");
    Run(*window, "actEditSetLocationUncertainty");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Input is not correct"});
    Dlg->Inputs.enqueue("25");
    Run(*window, "actEditSetLocationUncertainty");
    EXPECT_EQ(Dlg->InputCaptions.last(), "Define location uncertainty");
    // Only the plot of the shown dataset's selected observation.
    EXPECT_EQ(Rows("SELECT po.ID FROM Plots p JOIN PlotObservations po ON po.PlotID = p.ID "
                   "WHERE p.LocationUncertainty = 25 ORDER BY po.ID"),
              (QList<QVariantList>{{3}}));
}

}  // namespace

namespace {

TEST_F(DatasetToolsTest, GIVDNamesComeFromTheRegistryOncePerCode)
{
    testsupport::LocalHttpServer registry;
    registry.Serve("/api/givd/EU-DE-014",
                   "<?xml version=\"1.0\"?><givd><id>EU-DE-014</id><name>German Vegetation "
                   "Reference Database</name></givd>",
                   "application/xml");
    // The code is "EU 00/1". Its space and slash must be sent as %20 and %2F, or the slash would
    // split the path. The &amp; in the reply must come back as a plain ampersand.
    registry.Serve("/api/givd/EU%2000%2F1", "<givd><name>Spaced &amp; slashed</name></givd>",
                   "application/xml");
    registry.ServeStatus("/api/givd/XX-00-000", 404);
    // Set before the window is shown, so that its lookups go to the local server.
    Set("GIVDRegistry", registry.Url() + "/");
    auto window = ShowOpen();
    EXPECT_EQ(window->GetGIVDName(""), "");
    // The codes are separated by a plus sign with or without spaces, and the names are joined with
    // " + ". A code that the registry does not know, here the one answered with 404, stands for
    // itself.
    EXPECT_EQ(window->GetGIVDName("EU-DE-014 + XX-00-000+EU-DE-014+EU 00/1"),
              "German Vegetation Reference Database + XX-00-000 + German Vegetation Reference "
              "Database + Spaced & slashed");
    // Four codes lead to three requests, in the order of their first appearance: the repeated code
    // is answered from the earlier reply. The empty code above caused no request.
    EXPECT_EQ(registry.Requests(), (QList<QByteArray>{"/api/givd/EU-DE-014",
                                                      "/api/givd/XX-00-000",
                                                      "/api/givd/EU%2000%2F1"}));
}

}  // namespace
