// Merging and moving datasets and plots, and renumbering relevés, on a fixture project
// database: every plot observation kept once, no orphan rows, refusals without change.
#include "PlotDataCase.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using plotdata::PlotDataCase;

class Merge : public PlotDataCase {
protected:
    // Plot observation ids with their dataset, ascending.
    static QList<QVariantList> Placement()
    {
        return Rows("SELECT o.ID, p.DatasetID FROM PlotObservations o JOIN Plots p ON "
                    "p.ID = o.PlotID ORDER BY o.ID");
    }
    static qint64 Total(const char* table)
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    }
};

TEST_F(Merge, MergeKeepsEveryObservationOnceAndLeavesNoOrphans)
{
    const int project = Db().StoreProjectRecord("P", "");
    Db().StoreProjectDataset(project, 2);
    const qint64 header = Total("PlotObservationHeaderData");
    const qint64 species = Total("SpeciesObservations");

    Db().MergeDatasets(2, 1);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    EXPECT_EQ(Placement(), (QList<QVariantList>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Datasets WHERE ID = 2"), 0);
    EXPECT_EQ(Total("ProjectDatasets"), 0);
    EXPECT_EQ(Total("PlotObservationHeaderData"), header);
    EXPECT_EQ(Total("SpeciesObservations"), species);
    EXPECT_TRUE(Rows("PRAGMA foreign_key_check").isEmpty());
    // The shared profile is still used by the target.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Profiles WHERE ID = 1"), 1);
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
}

TEST_F(Merge, ProfileThatNobodyElseUsesGoesWithTheSource)
{
    Exec("INSERT INTO Profiles (Name) VALUES ('Own')");
    const qint64 own = Count("SELECT ID FROM Profiles WHERE Name = 'Own'");
    Exec("UPDATE Datasets SET ProfileID = ? WHERE ID = 2", {own});
    Db().MergeDatasets(2, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Profiles WHERE ID = ?", {own}), 0);
    EXPECT_EQ(Placement().size(), 4);
}

TEST_F(Merge, RefusedMergesWarnAndChangeNothing)
{
    const struct {
        int Source, Target;
        const char* Message;
    } cases[] = {
        {1, 1, "An error occured while merging datasets\nA dataset cannot be merged into itself"},
        {1, 99, "An error occured while merging datasets\nDataset 99 does not exist"},
    };
    const auto before = Placement();
    for (const auto& c : cases) {
        Dialogs->Messages.clear();
        Db().MergeDatasets(c.Source, c.Target);
        EXPECT_EQ(Dialogs->Texts(), QStringList{c.Message});
        EXPECT_EQ(Placement(), before);
        EXPECT_EQ(Total("Datasets"), 2);
        EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
    }
}

TEST_F(Merge, MovingPlotsKeepsTheirObservations)
{
    // Observations 1 and 2 of dataset 1 and 3 of dataset 2 selected; a second observation on
    // plot 1 is selected too, so plot 1 counts once.
    Exec("INSERT INTO PlotObservations (ID, PlotID, Synoptic) VALUES (5, 1, 0)");
    for (qint64 id : {1, 2, 3, 5}) Db().TempAddPlotObservationID(id, false);
    const qint64 header = Total("PlotObservationHeaderData");
    int count = 1;
    Db().MoveSelectedPlots(1, 2, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Placement(), (QList<QVariantList>{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}));
    EXPECT_EQ(Total("PlotObservationHeaderData"), header);

    Db().MovePlot(3, 1);
    Db().AssignPlotObservationToPlot(5, 3);
    EXPECT_EQ(Placement(), (QList<QVariantList>{{1, 2}, {2, 2}, {3, 1}, {4, 2}, {5, 1}}));
    const int group = Db().StoreDatasetGroupRecord("Other", "");
    Db().MoveDataset(group, 2);
    EXPECT_EQ(Count("SELECT DatasetGroupID FROM Datasets WHERE ID = 2"), group);
    EXPECT_TRUE(Rows("PRAGMA foreign_key_check").isEmpty());
}

TEST_F(Merge, RenumberingGivesOneTwoThreeWithoutHistory)
{
    // Dataset 1's observations carry 10 and 20 with a former number; dataset 2's 30 and 4.
    Exec("UPDATE PlotObservationHeaderData SET ValueInteger = ID * 10 WHERE FieldID = 1");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger, Deleted) "
         "VALUES (1, 1, 7, 1)");
    Db().RenumberRelInDataset("1,2");
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    EXPECT_EQ(Rows("SELECT PlotObservationID, ValueInteger, Deleted FROM PlotObservationHeaderData "
                   "WHERE FieldID = 1 ORDER BY PlotObservationID"),
              (QList<QVariantList>{
                  {1, 1, QVariant()}, {2, 2, QVariant()}, {3, 3, QVariant()}, {4, 4, QVariant()}}));

    // Only the listed dataset, and numbers start again at 1.
    Db().RenumberRelInDataset("2");
    const QString numbers = "SELECT PlotObservationID, ValueInteger FROM PlotObservationHeaderData "
                            "WHERE FieldID = 1 AND Deleted IS NULL ORDER BY PlotObservationID";
    EXPECT_EQ(Rows(numbers), (QList<QVariantList>{{1, 1}, {2, 2}, {3, 1}, {4, 2}}));

    // Anything but integer ids is refused with an error dialog and changes nothing.
    Db().RenumberRelInDataset("1) OR (1=1");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Not a list of dataset ids: 1) OR (1=1"});
    EXPECT_EQ(Rows(numbers), (QList<QVariantList>{{1, 1}, {2, 2}, {3, 1}, {4, 2}}));
}

}  // namespace
