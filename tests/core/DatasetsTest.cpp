// Datasets, dataset groups and projects on a fixture project database: natural keys, renames,
// look-ups, and deletes under foreign keys (cascade for a dataset, refusal for a group or a
// project still in use).
#include "PlotDataCase.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using plotdata::PlotDataCase;

class Datasets : public PlotDataCase {
protected:
    static qint64 Group() { return Count("SELECT MIN(ID) FROM DatasetGroups"); }
};

TEST_F(Datasets, StoreWithNaturalKeyRenameAndLookUps)
{
    const int group = int(Group());
    const int id = Db().StoreDatasetRecord(group, 1, 1, -1, -1, -1, "", "Dunes", "", "");
    ASSERT_GT(id, 2);
    EXPECT_EQ(Row("SELECT CustodianID, DeputyCustodianID, AssociatedCustodianID, GIVDID, GUID, "
                  "Metadata FROM Datasets WHERE ID = ?",
                  {id}),
              (QVariantList{QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}));
    // The same name in the same group and taxon list: the existing one, no second row.
    EXPECT_EQ(Db().StoreDatasetRecord(group, 1, 1, -1, -1, -1, "EU-00-001", "Dunes", "g", "m"),
              id);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Dunes'"), 1);
    // Another group: a second dataset of that name, which makes the name ambiguous.
    const int otherGroup = Db().StoreDatasetGroupRecord("Extra", "");
    const int second = Db().StoreDatasetRecord(otherGroup, 1, 1, -1, -1, -1, "", "Dunes", "", "");
    EXPECT_NE(second, id);
    EXPECT_EQ(Db().GetDatasetID("Dunes"), -1);
    EXPECT_TRUE(Db().DatasetExists("dUNES"));
    EXPECT_EQ(Db().GetDatasetID("Beech forests"), 1);
    EXPECT_EQ(Db().GetDatasetID("beech forests"), -1);
    EXPECT_EQ(Db().GetDatasetName(1), "Beech forests");
    EXPECT_EQ(Db().GetDatasetName(999), "");
    EXPECT_EQ(Db().GetDatasetGUID(1), "5a3e0000-0000-4000-8000-000000000001");
    EXPECT_EQ(Db().GetDatasetGUID(id), "");
    EXPECT_EQ(Db().GetDatasetGUID(999), "??");

    EXPECT_TRUE(Db().ChangeDatasetName("Dunes", "Dune grasslands"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE Name = 'Dune grasslands'"), 2);
    // A rename onto an existing key fails and changes nothing.
    Db().StoreDatasetRecord(group, 1, 1, -1, -1, -1, "", "Fens", "", "");
    EXPECT_FALSE(Db().ChangeDatasetName("Fens", "Beech forests"));
    EXPECT_EQ(Db().GetDatasetID("Fens"), Count("SELECT ID FROM Datasets WHERE Name = 'Fens'"));

    Db().UpdateDatasetRecord(id, group, 1, 1, 3, -1, 4, "EU-00-002", "Coastal dunes", "notes");
    EXPECT_EQ(Row("SELECT Name, CustodianID, DeputyCustodianID, AssociatedCustodianID, GIVDID, "
                  "Metadata FROM Datasets WHERE ID = ?",
                  {id}),
              (QVariantList{"Coastal dunes", 3, QVariant(), 4, "EU-00-002", "notes"}));
    Db().UpdateDatasetRecord(id, "");
    EXPECT_TRUE(Row("SELECT Metadata FROM Datasets WHERE ID = ?", {id})[0].isNull());
}

TEST_F(Datasets, GroupsAndProjectsStoreRenameAndRefusedDeletes)
{
    const int group = Db().StoreDatasetGroupRecord("Grasslands", "meta");
    EXPECT_EQ(Db().StoreDatasetGroupRecord("Grasslands", "other"), group);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DatasetGroups WHERE Name = 'Grasslands'"), 1);
    Db().UpdateDatasetGroupRecord(group, "Dry grasslands", "");
    EXPECT_EQ(Row("SELECT Name, Metadata FROM DatasetGroups WHERE ID = ?", {group}),
              (QVariantList{"Dry grasslands", QVariant()}));

    // A group that still holds a dataset stays, with one warning.
    const int core = int(Group());
    Db().DeleteDatasetgroup(core);
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{
                  "Unable to delete the dataset group, one or more datasets are related to it"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DatasetGroups WHERE ID = ?", {core}), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets"), 2);
    Db().DeleteDatasetgroup(group);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DatasetGroups WHERE ID = ?", {group}), 0);
    EXPECT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));

    const int project = Db().StoreProjectRecord("Forest survey", "");
    EXPECT_EQ(Db().StoreProjectRecord("Forest survey", "x"), project);
    Db().StoreProjectDataset(project, 1);
    Db().StoreProjectDataset(project, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProjectDatasets WHERE ProjectID = ?", {project}), 1);
    EXPECT_FALSE(Db().DeleteProject(project));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Projects WHERE ID = ?", {project}), 1);
    Db().UpdateProjectRecord(project, "Forest monitoring", "m");
    EXPECT_EQ(Row("SELECT Name, Metadata FROM Projects WHERE ID = ?", {project}),
              (QVariantList{"Forest monitoring", "m"}));
}

TEST_F(Datasets, DeleteCascadesDownAndLeavesNoOrphans)
{
    Db().StoreProjectDataset(Db().StoreProjectRecord("P", ""), 1);
    Db().DeleteDataset(1);
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots WHERE DatasetID = 1"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID "
                    "IN (1, 2)"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID IN (1, 2)"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProjectDatasets"), 0);
    EXPECT_TRUE(Rows("PRAGMA foreign_key_check").isEmpty());
}

}  // namespace
