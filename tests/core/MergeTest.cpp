// Merging and moving datasets and plots, renumbering relevés and merging a duplicate's header
// data, on a fixture project database: every plot observation kept once, no orphan rows,
// refusals without change.
#include "support/PlotDataCase.h"
#include "core/KSFields.h"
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
    EXPECT_EQ(Db().GetHistory(1, 1, dtInteger), "");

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

TEST_F(Merge, RenumberingFollowsTheDatasetsAndTheIdOrder)
{
    // Observation 5 of dataset 1 is on plot 1, before the plot of observation 2; observation 6,
    // on a plot of dataset 2, is a deleted one and gets its number too.
    Exec("INSERT INTO PlotObservations (ID, PlotID, Synoptic) VALUES (5, 1, 0)");
    Exec("INSERT INTO PlotObservations (ID, PlotID, Synoptic, Deleted) VALUES (6, 3, 0, 1)");
    Db().RenumberRelInDataset("2,1");
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    EXPECT_EQ(Rows("SELECT PlotObservationID, ValueInteger FROM PlotObservationHeaderData "
                   "WHERE FieldID = 1 AND Deleted IS NULL ORDER BY ValueInteger"),
              (QList<QVariantList>{{1, 1}, {2, 2}, {5, 3}, {3, 4}, {4, 5}, {6, 6}}));
}

// Header field ids of the international fixture.
constexpr int TableNr = 4, Utm = 12, SurfArea = 11, CovTotal = 16, CovTrees = 17, CovShrubs = 18,
              CovHerbs = 19, CovLitter = 23, CovWater = 24, Remarks = 36;

TEST_F(Merge, HarmoniseCopiesMissingValuesUpToTheLitterCover)
{
    // Duplicate 3 ("Dry heath") into kept 1 ("Old beech stand"), which has a former UTM only.
    const QString header = "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                           "ValueString, ValueInteger, ValueFloat, Deleted) VALUES ";
    Exec(header + "(1, ?, 'old', NULL, NULL, 1)", {Utm});
    const struct {
        int Field;
        QVariant Text, Integer, Float, Deleted;
    } duplicate[] = {
        {TableNr, "T2", {}, {}, {}},
        {Utm, "31U FT", {}, {}, {}},
        {SurfArea, {}, {}, 16.0, {}},  // the kept one has 100
        {CovTotal, {}, 40, {}, {}},    // the kept one has 95
        {CovTrees, {}, 40, {}, {}},
        {CovShrubs, {}, 0, {}, {}},  // 0 is no value here
        {CovHerbs, {}, 30, {}, 1},   // a former value
        {CovLitter, {}, 5, {}, {}},
        {CovWater, {}, 10, {}, {}},  // beyond the litter cover
    };
    for (const auto& d : duplicate)
        Exec(header + "(3, ?, ?, ?, ?, ?)", {d.Field, d.Text, d.Integer, d.Float, d.Deleted});
    const QString rowsOf = "SELECT FieldID, LookupDataID, ValueString, ValueInteger, ValueFloat, "
                           "Deleted FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                           "ORDER BY ID";
    const auto duplicateBefore = Rows(rowsOf, {3});

    Db().HarmonisePlot(3, 1);
    const QVariant null;
    EXPECT_EQ(Rows("SELECT FieldID, ValueString, ValueInteger, ValueFloat FROM "
                   "PlotObservationHeaderData WHERE PlotObservationID = 1 AND Deleted IS NULL AND "
                   "FieldID NOT IN (6, 9) ORDER BY FieldID"),
              (QList<QVariantList>{
                  {1, null, 1, null},
                  {2, null, null, null},  // the country, kept once
                  {TableNr, "T2", null, null},
                  {SurfArea, null, null, 100.0},
                  {Utm, "31U FT", null, null},
                  {CovTotal, null, 95, null},
                  {CovTrees, null, 40, null},
                  {CovLitter, null, 5, null},
                  {Remarks, "Old beech stand; remarks from duplicated relevé nr 3: Dry heath", null,
                   null},
              }));
    EXPECT_EQ(Db().GetHistory(1, Remarks, dtText),
              "Old beech stand; remarks from duplicated relevé nr 3: Dry heath\nOld beech stand");
    EXPECT_EQ(Rows(rowsOf, {3}), duplicateBefore);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations WHERE ID = 3 AND Deleted IS NULL"), 1);
}

TEST_F(Merge, HarmoniseCombinesTheRemarks)
{
    const struct {
        const char* Kept;
        bool KeptFormer;  // the kept remarks are a replaced value only
        const char* Duplicate;
        const char* Result;
        const char* History;
    } cases[] = {
        {"wet meadow", false, "wet", "wet meadow", ""},
        {"wet", false, "wet meadow", "remarks from duplicated relevé nr 7: wet meadow",
         "remarks from duplicated relevé nr 7: wet meadow\nwet"},
        {"kept", false, "dup", "kept; remarks from duplicated relevé nr 7: dup",
         "kept; remarks from duplicated relevé nr 7: dup\nkept"},
        {"", false, "dup", "remarks from duplicated relevé nr 7: dup", ""},
        {"old", true, "dup", "remarks from duplicated relevé nr 7: dup",
         "remarks from duplicated relevé nr 7: dup\nold"},
        {"kept", false, "", "kept", ""},
    };
    // A new plot observation on plot 1 with its relevé number and remarks.
    const auto observation = [](int releveNr, const QString& remarks, bool former) {
        Exec("INSERT INTO PlotObservations (PlotID, Synoptic) VALUES (1, 0)");
        const qint64 id = Count("SELECT MAX(ID) FROM PlotObservations");
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
             "VALUES (?, 1, ?)",
             {id, releveNr});
        if (!remarks.isEmpty())
            Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
                 "Deleted) VALUES (?, ?, ?, ?)",
                 {id, Remarks, remarks, former ? QVariant(1) : QVariant()});
        return id;
    };
    for (const auto& c : cases) {
        const qint64 kept = observation(1, c.Kept, c.KeptFormer);
        const qint64 duplicate = observation(7, c.Duplicate, false);
        Db().HarmonisePlot(duplicate, kept);
        const auto current = Rows("SELECT ValueString FROM PlotObservationHeaderData WHERE "
                                  "PlotObservationID = ? AND FieldID = ? AND Deleted IS NULL",
                                  {kept, Remarks});
        EXPECT_EQ(current, *c.Result ? QList<QVariantList>{{c.Result}} : QList<QVariantList>{})
            << c.Kept << " / " << c.Duplicate;
        EXPECT_EQ(Db().GetHistory(kept, Remarks, dtText), c.History) << c.Kept;
    }
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

// The Dutch sample: its own field ids (COV_LITTER 22, REMARKS 34) and the Dutch remark.
class HarmoniseDutch : public plotdata::PlotDataCaseOf<true> {};

TEST_F(HarmoniseDutch, FieldsByNameAndTheDutchRemark)
{
    TDISQLite3Database& db = Db().DBMain;
    testsupport::Exec(db, "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                          "ValueInteger) VALUES (3, 22, 5), (3, 23, 7)");
    Db().HarmonisePlot(3, 1);
    EXPECT_EQ(testsupport::Rows(db, "SELECT FieldID, ValueInteger FROM PlotObservationHeaderData "
                                    "WHERE PlotObservationID = 1 AND FieldID IN (22, 23)"),
              (QList<QVariantList>{{22, 5}}));
    EXPECT_EQ(testsupport::Rows(db, "SELECT ValueString FROM PlotObservationHeaderData WHERE "
                                    "PlotObservationID = 1 AND FieldID = 34 AND Deleted IS NULL"),
              (QList<QVariantList>{{"Old beech stand; opmerkingen van gedupliceerde opname "
                                    "relevé nr 3: Dry heath"}}));
}

}  // namespace
