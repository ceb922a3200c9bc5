// The current selection and the stored selections, on a small project database and a
// real selections database.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <set>

#include "core/DbModule.h"
#include "core/PickLists.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"

using testsupport::FakeMainWindow;
using testsupport::ScopedDialogs;

namespace {

// 30 plots and plot observations (id i on plot i): dataset (i-1)/10+1; a location for odd i;
// access regime i%5 (NULL for multiples of 5); deleted when i is a multiple of 10; created
// 2020-01-01 (1-4), 2020-12-31 (5-6), 2021-01-01 (7-9), else 2019-12-31. Datasets 1 and 2 use
// taxon list 1, dataset 3 list 2; project 7 links datasets 1 and 3.
const char* ProjectSql = R"(
CREATE TABLE Datasets (ID INTEGER PRIMARY KEY, Name TEXT, TaxonListID INTEGER);
CREATE TABLE Plots (ID INTEGER PRIMARY KEY, DatasetID INTEGER, LocationID INTEGER);
CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY, PlotID INTEGER, CreatedWhen REAL,
  AccessRegime INTEGER, Deleted INTEGER);
CREATE TABLE ProjectDatasets (ProjectID INTEGER, DatasetID INTEGER);
CREATE TABLE SpeciesObservations (ID INTEGER PRIMARY KEY, PlotObservationID INTEGER,
  TaxonID INTEGER, VegetationLayerID INTEGER, Deleted INTEGER);
CREATE TABLE PlotObservationHeaderData (ID INTEGER PRIMARY KEY, PlotObservationID INTEGER);
CREATE TABLE SpeciesObservationData (ID INTEGER PRIMARY KEY, SpeciesObservationID INTEGER);
CREATE TABLE Locations (ID INTEGER PRIMARY KEY);
INSERT INTO Datasets VALUES (1, 'A', 1), (2, 'B', 1), (3, 'C', 2);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
INSERT INTO Plots SELECT i, (i - 1) / 10 + 1, CASE WHEN i % 2 = 1 THEN i END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
INSERT INTO PlotObservations SELECT i, i,
  julianday(CASE WHEN i <= 4 THEN '2020-01-01' WHEN i <= 6 THEN '2020-12-31'
                 WHEN i <= 9 THEN '2021-01-01' ELSE '2019-12-31' END),
  CASE WHEN i % 5 = 0 THEN NULL ELSE i % 5 END, CASE WHEN i % 10 = 0 THEN 1 END FROM n;
INSERT INTO ProjectDatasets VALUES (7, 1), (7, 3);
INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, Deleted)
  VALUES (1, 1, 1, NULL), (1, 2, 1, NULL), (1, 3, 1, NULL), (1, 3, 2, NULL), (1, 4, 1, 1),
         (2, 1, 1, NULL), (2, 2, 1, NULL);
)";

// Stored selections are filed under a database name. This one matches the project file Plots.db,
// and the tests also pass "plots" and "Plots" because the name is compared in any letter case.
const QString Database = "PLOTS";

// Gives the same format as Ids(): commas without spaces, and an empty string for no ids. The order
// is kept, so callers pass ascending ids.
QString Join(const std::vector<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids) parts << QString::number(id);
    return parts.join(',');
}

// The plot observations 1..30 that pass the test, ascending.
std::vector<qint64> Where(const std::function<bool(int)>& test)
{
    std::vector<qint64> ids;
    for (int i = 1; i <= 30; ++i)
        if (test(i)) ids.push_back(i);
    return ids;
}

std::vector<qint64> Split(const QString& text)
{
    std::vector<qint64> ids;
    // Skipping empty parts makes an empty selection give no ids; otherwise "" would become the
    // single id 0.
    for (const QString& s : text.split(',', Qt::SkipEmptyParts)) ids.push_back(s.toLongLong());
    return ids;
}

QString Scalar(TDISQLite3Database& db, const QString& sql)
{
    auto st = db.Prepare(sql);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString("<none>");
}

// One database module for all tests of a suite (creating it derives the administration key,
// which takes a while); every test gets a fresh project and selections database.
class Selection : public ::testing::Test {
protected:
    // The administration database and the setting that names its folder are put in place before
    // CreateDb runs. The dialogs are scripted here too, because the dlg member belongs to a single
    // test and does not exist yet.
    static void SetUpTestSuite()
    {
        win = new FakeMainWindow;
        const QString dbFolder = win->Folder("databases");
        TDISQLite3Database(dbFolder + "Admin.sqlite").CreateDatabase();
        win->Registry().WriteString("General", "PrivateDatabaseFolder", dbFolder);
        projectPath = dbFolder + "Plots.db";
        selectionsFolder = win->SelectionsFolder;
        ScopedDialogs quiet;
        win->CreateDb();
    }
    static void TearDownTestSuite()
    {
        delete win;
        win = nullptr;
    }

    // Closes the module left open by the previous test before deleting its files, resets the
    // window state that scopes depend on, then builds the project and opens it.
    void SetUp() override
    {
        db = &win->Db();
        db->Close();
        win->SelectionsFolder = selectionsFolder;
        // SQLite may leave a write-ahead log and its shared-memory file beside a database. They go
        // too, so that a new file of the same name does not meet an old log.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(projectPath + suffix);
            QFile::remove(SelectionsPath() + suffix);
        }
        win->SelectedDatasetsText.clear();
        win->ProjectID = 0;
        win->EVAProjectKind = epNone;
        win->FocusedNode.reset();
        win->UpdateStatusCalls = 0;
        // The project is written through a connection of its own, which is closed again before the
        // module opens the file.
        TDISQLite3Database project(projectPath);
        project.CreateDatabase();
        project.Execute(ProjectSql);
        project.Close();
        // On failure the texts of the dialogs are printed, since the reason for a refused open is
        // shown to the user there.
        ASSERT_TRUE(db->Open(projectPath)) << dlg->Texts().join("|").toStdString();
        ASSERT_TRUE(dlg->Messages.isEmpty());
        // Opening may report progress. Clearing it here lets a test compare the whole list of
        // messages with its own.
        win->StatusMessages.clear();
    }

    // The flag true replaces the current selection instead of adding to it, so Fill({}) empties
    // it.
    void Fill(const std::vector<qint64>& ids)
    {
        db->TempAddPlotObservationIDs(TArrayOfInt64(ids.begin(), ids.end()), true);
    }
    QString Ids() { return db->TempPlotObservatoinIDsToCommaString(); }
    QString SelectionsPath() const { return win->SelectionsFolder + "SelectedPlotObservations.db"; }
    // The rows of the selections database as an independent connection reads them.
    QString Stored(const QString& sql)
    {
        // A second connection sees committed rows and nothing of a transaction still open in the
        // module, so a passing check also shows that the data was committed.
        TDISQLite3Database reader(SelectionsPath());
        reader.Open();
        return Scalar(reader, sql);
    }
    // The inner query sorts the ids before they are joined. The set is found by its name alone, so
    // sets of equal name under two databases would be listed together, and the name is pasted in
    // as it is, so it must not hold an apostrophe.
    QString Members(const QString& set)
    {
        return Stored(
            "SELECT group_concat(PlotObservationID) FROM (SELECT PlotObservationID FROM "
            "PlotObservations m JOIN SelectionSets s ON s.ID = m.SelectionSetID WHERE "
            "s.SelectionName = '" +
            set + "' ORDER BY 1)");
    }
    // Lists the sets of the open database as "name=taxon list", where the number is 0 when the
    // members belong to different taxon lists.
    QStringList SetNames()
    {
        TOwnedList<TNameValuePair> list;
        db->GetSelections(list);
        QStringList names;
        for (const auto& p : list) names << p->Name + "=" + p->Value;
        return names;
    }

    // Shared by the tests of one suite. The parameterised fixtures below derive from this class
    // and use the same variables, but each is a suite of its own, so the window is created and
    // deleted again for each.
    static inline FakeMainWindow* win = nullptr;
    static inline QString projectPath;
    static inline QString selectionsFolder;
    // Built with the fixture object, so it already catches dialogs while SetUp opens the project.
    // Tests queue answers in it before the call that asks, and read the questions afterwards.
    ScopedDialogs dlg;
    TmodDb* db = nullptr;
};

// ------------------------------------------------------------------ single ids and counts

TEST_F(Selection, AddToggleDeleteAndRead)
{
    db->TempAddPlotObservationID(5, false);
    db->TempAddPlotObservationID(5, false);
    EXPECT_EQ(db->TempPlotObsCount(), 1);
    db->TempAddPlotObservationID(5, true);  // toggles it out again
    EXPECT_EQ(db->TempPlotObsCount(), 0);
    db->TempAddPlotObservationID(-7, false);  // below -1: ignored
    db->TempAddPlotObservationID(-1, false);
    db->TempAddPlotObservationID(12, false);
    db->TempAddPlotObservationID(3, false);
    // The ids come back in ascending order, whatever the order in which they were added.
    EXPECT_EQ(Ids(), "-1,3,12");
    EXPECT_EQ(db->TempPlotObsCount(), 3);
    EXPECT_TRUE(db->TempIncludesPlotObservationID(12));
    EXPECT_FALSE(db->TempIncludesPlotObservationID(13));
    // The argument is a zero-based position in that ascending order: of -1, 3, 12 position 1 is 3
    // and position 2 is 12.
    EXPECT_EQ(db->TempPlotObservatoinIDsToCommaString(1), "3");
    EXPECT_EQ(db->TempPlotObservatoinIDsToCommaString(2), "12");
    db->TempDeletePlotObservationID(-1);
    db->TempDeletePlotObservationID(99);  // not there: the count stays
    EXPECT_EQ(db->TempPlotObsCount(), 2);

    TArrayOfInt64 buffer(1);  // too small: grown, not overrun
    quint32 n = 0;
    db->TempPlotsObservations(buffer, n);
    // The count comes back in n, and the array now has exactly two elements, as the comparison
    // with {3, 12} includes its size.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buffer, (TArrayOfInt64{3, 12}));

    db->TempClear(true);
    EXPECT_EQ(Ids(), "");
    EXPECT_EQ(db->TempCount(), 0);
}

TEST_F(Selection, BulkAddKeepsEachIdOnceAndClearsOnRequest)
{
    // The repeated 4 lies within one batch, while the 9 of the next call repeats an id from an
    // earlier one. Both must be dropped without raising the count.
    db->TempAddPlotObservationIDs({4, 2, 4, 9}, false);
    EXPECT_EQ(Ids(), "2,4,9");
    EXPECT_EQ(db->TempPlotObsCount(), 3);
    db->TempAddPlotObservationIDs({9, 1}, false);
    EXPECT_EQ(Ids(), "1,2,4,9");
    db->TempAddPlotObservationIDs({7}, true);
    EXPECT_EQ(Ids(), "7");
    EXPECT_EQ(db->TempPlotObsCount(), 1);
    // Inside a transaction the caller holds, the bulk add joins it.
    db->BeginTransaction();
    db->TempAddPlotObservationIDs({8}, false);
    db->RollbackTransaction();
    // The rollback takes the 8 away, which shows that the bulk add did not commit on its own.
    EXPECT_EQ(Ids(), "7");
}

TEST_F(Selection, ClearCurrentSelectionAsksUnlessTold)
{
    db->TempClearCurrentSelection(false);  // empty: no question
    EXPECT_TRUE(dlg->Questions.isEmpty());
    Fill({1, 2});
    dlg->Answers.enqueue(ui::Answer::No);
    db->TempClearCurrentSelection(false);
    EXPECT_EQ(Ids(), "1,2");
    dlg->Answers.enqueue(ui::Answer::Yes);
    db->TempClearCurrentSelection(false);
    EXPECT_EQ(Ids(), "");
    EXPECT_EQ(dlg->Questions,
              QStringList({"Clear current selection?", "Clear current selection?"}));
    Fill({3});
    db->TempClearCurrentSelection(true);
    EXPECT_EQ(Ids(), "");
    // Still the two questions from before: the flag true clears without asking.
    EXPECT_EQ(dlg->Questions.size(), 2);
}

// ------------------------------------------------------------------ scopes

struct ScopeCase {
    const char* name;
    // With epNone the scope comes from the project number and the dataset text; the two EVA kinds
    // choose by access regime instead.
    TEVAProject kind;
    qint8 project;
    // With epNone an empty text means every dataset when no project is set, but selects nothing
    // when one is.
    const char* datasets;
    // Tells for a plot observation id from 1 to 30 whether it belongs to the scope.
    std::function<bool(int)> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in its output; without
// it the parameter would be printed as raw bytes.
void PrintTo(const ScopeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SelectAllScope : public Selection, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(SelectAllScope, SelectsThePlotObservationsOfTheScope)
{
    const ScopeCase& c = GetParam();
    win->EVAProjectKind = c.kind;
    win->ProjectID = c.project;
    win->SelectedDatasetsText = c.datasets;
    win->StatusMessages.clear();
    db->SelectAll(true);
    EXPECT_EQ(Ids(), Join(Where(c.expected)));
    EXPECT_EQ(db->TempPlotObsCount(), int(Where(c.expected).size()));
    // The message is shown while the selection runs and an empty one removes it at the end.
    EXPECT_EQ(win->StatusMessages, QStringList({"Selecting all plot observations...", ""}));
}

// Multiples of 10 are deleted and missing from each result. Project 7 links datasets 1 and 3, so
// with "1,2" chosen just dataset 1 is in both and ids 1 to 9 remain. Both EVA cases take regimes 1
// to 3, whatever datasets are chosen. They differ for a NULL regime: id 5 is left out by epEVA and
// taken by epEVAplus.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectAllScope,
    ::testing::Values(
        ScopeCase{"everything", epNone, 0, "", [](int i) { return i % 10 != 0; }},
        ScopeCase{"datasets", epNone, 0, "2, 3", [](int i) { return i > 10 && i % 10 != 0; }},
        ScopeCase{"project", epNone, 7, "1,2", [](int i) { return i <= 10 && i % 10 != 0; }},
        ScopeCase{"project without datasets", epNone, 7, "", [](int) { return false; }},
        ScopeCase{"EVA", epEVA, 1, "2",
                  [](int i) { return i % 10 != 0 && i % 5 != 0 && i % 5 <= 3; }},
        ScopeCase{"EVA plus", epEVAplus, 1, "", [](int i) { return i % 10 != 0 && i % 5 <= 3; }}),
    [](const auto& info) {
        // Test names may not contain spaces, so "EVA plus" becomes "EVA_plus".
        QString name = info.param.name;
        return name.replace(' ', '_').toStdString();
    });

TEST_F(Selection, SelectAllAnsweredNoExtendsTheSelection)
{
    Fill({10});  // a deleted one, kept from before
    win->SelectedDatasetsText = "1";
    dlg->Answers.enqueue(ui::Answer::No);
    // The flag false makes the call ask whether to clear first. After No, ids 1 to 9 of dataset 1
    // join the 10, which the scope itself would not select because it is deleted.
    db->SelectAll(false);
    EXPECT_EQ(Ids(), "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(db->TempPlotObsCount(), 10);
}

// The text must consist of ids. Anything else raises an error that quotes it in full, and the
// selection stays empty.
TEST_F(Selection, DatasetListsOtherThanIdsAreRefused)
{
    win->SelectedDatasetsText = "1) OR (1=1";
    try {
        db->SelectAll(true);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid dataset id list: '1) OR (1=1'");
    }
    EXPECT_EQ(Ids(), "");
}

// ------------------------------------------------------------------ random draw

TEST_F(Selection, RandomDrawGivesDistinctIdsOfTheCandidates)
{
    win->SelectedDatasetsText = "1,2,3";
    // These are the 27 plot observations that are not deleted; each draw of 5 must come from them.
    const std::vector<qint64> pool = Where([](int i) { return i % 10 != 0; });
    std::vector<QString> draws;
    // Seed 1 comes first and last, so the fourth draw can be compared with the first while two
    // other draws lie between them.
    for (quint64 seed : {1u, 2u, 3u, 1u}) {
        // The selection is emptied before each draw, so no question is asked and nothing of the
        // last sample is left in it.
        db->TempClear(true);
        db->RandomSelect(5, itDataset, seed);
        const std::vector<qint64> drawn = Split(Ids());
        // The selection holds an id once, so five entries mean five different ids; a repeated draw
        // would show as a smaller number.
        EXPECT_EQ(drawn.size(), 5u);
        EXPECT_EQ(db->TempPlotObsCount(), 5);
        for (qint64 id : drawn)
            EXPECT_TRUE(std::find(pool.begin(), pool.end(), id) != pool.end()) << id;
        draws.push_back(Ids());
    }
    EXPECT_NE(draws[0], draws[1]);
    EXPECT_NE(draws[1], draws[2]);
    EXPECT_EQ(draws[0], draws[3]);  // the same seed draws the same sample
    // The status is updated once for each of the four draws.
    EXPECT_EQ(win->UpdateStatusCalls, 4);
}

struct RandomCase {
    const char* name;
    int r;
    const char* datasets;
    std::vector<qint64> expected;  // all of these when the draw takes every candidate
};

void PrintTo(const RandomCase& c, std::ostream* os)
{
    *os << c.name;
}

class RandomDrawSize : public Selection, public ::testing::WithParamInterface<RandomCase> {};

// Where the candidates run short the sample is all of them. Dataset 2 has ids 11 to 20 and 20 is
// deleted, so asking for 100 gives nine. Zero, a negative size and an empty dataset text all give
// an empty selection without an error.
TEST_P(RandomDrawSize, TakesAtMostTheCandidates)
{
    const RandomCase& c = GetParam();
    win->SelectedDatasetsText = c.datasets;
    db->RandomSelect(c.r, itDataset, 42);
    EXPECT_EQ(Ids(), Join(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomDrawSize,
                         ::testing::Values(RandomCase{"MoreThanCandidates",
                                                      100,
                                                      "2",
                                                      {11, 12, 13, 14, 15, 16, 17, 18, 19}},
                                           RandomCase{"Zero", 0, "2", {}},
                                           RandomCase{"Negative", -3, "2", {}},
                                           RandomCase{"NoDatasetSelected", 3, "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// For a saved selection the candidates are the members of the set named by the focused node. The
// second set is there to show that its ids 20 to 22 are not drawn.
TEST_F(Selection, RandomDrawOnAStoredSelectionSamplesItsMembers)
{
    db->StoreSelectedPlotObservations(Database, "S", {3, 4, 5, 6});
    db->StoreSelectedPlotObservations(Database, "Other", {20, 21, 22});
    // The node is optional and was reset in SetUp, so it needs a value before its fields can be
    // set.
    win->FocusedNode = TIndex{};
    win->FocusedNode->Level = itSavedSelection;
    win->FocusedNode->Name = "S";
    // A selection that is not empty makes the draw ask before clearing. After Yes the 29 is gone,
    // and the two ids lie between 3 and 6.
    Fill({29});
    dlg->Answers.enqueue(ui::Answer::Yes);
    db->RandomSelect(2, itSavedSelection, 7);
    EXPECT_EQ(dlg->Questions, QStringList{"Clear current selection?"});
    const std::vector<qint64> drawn = Split(Ids());
    ASSERT_EQ(drawn.size(), 2u);
    for (qint64 id : drawn) EXPECT_TRUE(id >= 3 && id <= 6) << id;
}

// ------------------------------------------------------------------ filters

TEST_F(Selection, GeoreferencedFilter)
{
    // With an empty selection the filter picks from the datasets in its second argument. True
    // takes the odd ids, which have a location, and false the even ones, without the deleted 10.
    db->TempIncludeOrExcludeGeoRefPlots(true, "1");
    EXPECT_EQ(Ids(), "1,3,5,7,9");
    db->TempClear(true);
    db->TempIncludeOrExcludeGeoRefPlots(false, "1");
    EXPECT_EQ(Ids(), "2,4,6,8");
    // The dataset argument "2" plays no part here: 1, 3 and 21 lie in datasets 1 and 3 and stay
    // because they have a location.
    Fill({1, 2, 3, 4, 10, 21});  // a non-empty selection is filtered itself
    db->TempIncludeOrExcludeGeoRefPlots(true, "2");
    EXPECT_EQ(Ids(), "1,3,21");
    EXPECT_EQ(db->TempPlotObsCount(), 3);
}

// Plot observation 1 has five records, but taxon 3 occurs in two layers, so it counts 4 taxa. The
// limit 4 therefore keeps it, where counting records would have removed it, and the limit 3
// removes it. Observation 3 has no records and stays in both calls.
TEST_F(Selection, TooManySpeciesCountsDistinctTaxaOfAllRecords)
{
    Fill({1, 2, 3});
    db->TempDeletePlotsWithTooManySpecies(
        4);  // plot observation 1 has 4 taxa, deleted one included
    EXPECT_EQ(Ids(), "1,2,3");
    db->TempDeletePlotsWithTooManySpecies(3);
    EXPECT_EQ(Ids(), "2,3");
    EXPECT_EQ(db->TempPlotObsCount(), 2);
}

// Ids 1 to 4 were created on the first day of 2020 and 5 and 6 on the last. Ids 7 to 9 date from
// the day after and must stay out.
TEST_F(Selection, NewPlotsOfAYearIncludeBothEnds)
{
    win->SelectedDatasetsText = "1";
    db->SelectNewPlots("2020");
    EXPECT_EQ(Ids(), "1,2,3,4,5,6");
    EXPECT_EQ(db->TempPlotObsCount(), 6);
    db->TempClear(true);
    try {
        db->SelectNewPlots("20x0");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        // The year is made into a date before anything is selected, so the message shows the first
        // day of the range and the selection stays empty.
        EXPECT_STREQ(e.what(), "'20x0/01/01' is not a valid date");
    }
    EXPECT_EQ(Ids(), "");
}

TEST_F(Selection, RestrictToProjectKeepsItsDatasets)
{
    // These ids lie in datasets 1, 2, 3 and 3. Project 7 links datasets 1 and 3, so 11 is the one
    // to go.
    Fill({1, 11, 21, 25});
    db->RestrictToProject();  // no project: nothing
    EXPECT_EQ(Ids(), "1,11,21,25");
    win->ProjectID = 7;
    db->RestrictToProject();
    EXPECT_EQ(Ids(), "1,21,25");
    EXPECT_EQ(db->TempPlotObsCount(), 3);
    db->TempAddPlotObservationID(21, false);  // the unique index is back
    // Adding 21 a second time would make the count 4 if the index did not reject the duplicate.
    EXPECT_EQ(db->TempCount(), 3);
}

// ------------------------------------------------------------------ previous selection

enum class Combine { Extend, Restrict };

// The two selections to combine, and the resulting ids as comma text in ascending order.
struct PreviousCase {
    const char* name;
    std::vector<qint64> previous;
    std::vector<qint64> current;
    Combine combine;
    QString expected;
};

void PrintTo(const PreviousCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreviousSelection : public Selection, public ::testing::WithParamInterface<PreviousCase> {};

// StorePreviousSelection has to come before the second Fill, which replaces the current ids.
// Combining writes its result to the current selection.
TEST_P(PreviousSelection, CombinesWithTheCurrentOne)
{
    const PreviousCase& c = GetParam();
    Fill(c.previous);
    db->StorePreviousSelection();
    // This comparison depends on order, so the tables list the previous ids in ascending order.
    EXPECT_EQ(db->PreviousSelection(), TArrayOfInt64(c.previous.begin(), c.previous.end()));
    Fill(c.current);
    if (c.combine == Combine::Extend)
        db->ExtendPreviousSelection();
    else
        db->RestrictPreviousSelection();
    EXPECT_EQ(Ids(), c.expected);
    EXPECT_EQ(db->TempPlotObsCount(), int(Split(c.expected).size()));
    // Combining uses up the remembered ids, so a second call would find none.
    EXPECT_TRUE(db->PreviousSelection().isEmpty());
}

// Restrict keeps the ids found in both selections: {1,2,3} with {2,3,4} leaves 2 and 3. An empty
// previous selection therefore leaves nothing rather than leaving the current one as it was.
// Extend gives the union, with the shared 2 once.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviousSelection,
    ::testing::Values(
        PreviousCase{"RestrictOverlap", {1, 2, 3}, {2, 3, 4}, Combine::Restrict, "2,3"},
        PreviousCase{"RestrictDisjoint", {1, 2}, {3, 4}, Combine::Restrict, ""},
        PreviousCase{"RestrictEmptyPrevious", {}, {1, 2}, Combine::Restrict, ""},
        PreviousCase{"RestrictEmptyCurrent", {1, 2}, {}, Combine::Restrict, ""},
        PreviousCase{"ExtendOverlap", {1, 2}, {2, 3}, Combine::Extend, "1,2,3"},
        PreviousCase{"ExtendEmptyPrevious", {}, {5}, Combine::Extend, "5"},
        PreviousCase{"ExtendEmptyCurrent", {4, 5}, {}, Combine::Extend, "4,5"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ stored selections

TEST_F(Selection, StoredSelectionSurvivesClosingAndReopening)
{
    Fill({2, 5, 11});
    // An empty id list means that the current selection is stored.
    db->StoreSelectedPlotObservations(Database, "Spring 2020", {});
    EXPECT_EQ(SetNames(), QStringList{"Spring 2020=1"});

    db->Close();
    ASSERT_TRUE(db->Open(projectPath)) << dlg->Texts().join("|").toStdString();
    EXPECT_EQ(SetNames(), QStringList{"Spring 2020=1"});
    // The current selection does not outlive the session, unlike the stored one.
    EXPECT_EQ(Ids(), "");
    // Put in before loading to show that loading adds to the current selection instead of
    // replacing it.
    db->TempAddPlotObservationID(7, false);
    db->LoadSelectedPlotObservations("plots", "SPRING 2020");  // names in any letter case
    EXPECT_EQ(Ids(), "2,5,7,11");
    EXPECT_EQ(db->TempPlotObsCount(), 4);
    int id = 0;
    // The id of the set found is returned through the last argument, and must be the one that the
    // exact name gives below.
    EXPECT_TRUE(db->SelectionSetExists("Plots", "spring 2020", id));
    EXPECT_EQ(db->SelectionGetSetID(Database, "Spring 2020"), id);
    EXPECT_EQ(db->SelectionGetSetID(Database, "spring 2020"), 0);  // exact names only
    EXPECT_EQ(Members("Spring 2020"), "2,5,11");
}

// Inside a transaction of the caller the ids move through a bound list instead.
TEST_F(Selection, StoreAndLoadInsideACallersTransaction)
{
    // The -1 is included because it is a valid id here and must survive both ways.
    Fill({4, 8, -1});
    db->BeginTransaction();
    db->StoreSelectedPlotObservations(Database, "T", {});
    // Emptied between storing and loading, so the ids read at the end can only come from the
    // stored set.
    db->TempClear(true);
    db->LoadSelectedPlotObservations(Database, "t");
    db->CommitTransaction();
    EXPECT_EQ(Ids(), "-1,4,8");
    EXPECT_EQ(db->TempPlotObsCount(), 3);
    EXPECT_EQ(Members("T"), "-1,4,8");
}

// The set stored under "other" is left out although its name is also "a". The remaining two come
// sorted by name, not in the order stored, and each item carries the id of its set.
TEST_F(Selection, SetsOfTheOpenDatabaseAsPickItems)
{
    db->StoreSelectedPlotObservations(Database, "b", {1});
    db->StoreSelectedPlotObservations("other", "a", {1});
    db->StoreSelectedPlotObservations("plots", "A", {2});
    TPickList list;
    db->Selections(list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].Caption, "A");
    EXPECT_EQ(list[0].ID, db->SelectionGetSetID("plots", "A"));
    EXPECT_EQ(list[1].Caption, "b");
    EXPECT_EQ(list[1].ID, db->SelectionGetSetID(Database, "b"));
}

TEST_F(Selection, StoredTaxonListIsThatOfTheStoredPlotObservations)
{
    Fill({1, 11});
    db->StoreSelectedPlotObservations(Database, "One list", {});
    // The ids given decide the taxon list, not the current selection: 21 and 22 are in dataset 3,
    // which uses list 2, while 1 and 11 would give list 1.
    db->StoreSelectedPlotObservations(Database, "Given ids", {21, 22});
    // Dataset 1 uses taxon list 1 and dataset 3 uses list 2. With no single list to name, the set
    // gets 0.
    Fill({1, 21});
    db->StoreSelectedPlotObservations(Database, "Two lists", {});
    EXPECT_EQ(SetNames(), QStringList({"Given ids=2", "One list=1", "Two lists=0"}));
}

TEST_F(Selection, StoringUnderAnExistingNameAsksFirst)
{
    db->StoreSelectedPlotObservations(Database, "Set", {1, 2});
    Fill({2, 3});
    dlg->Answers.enqueue(ui::Answer::No);  // add to the existing set, skipping what it holds
    db->StoreSelectedPlotObservations(Database, "SET", {});
    EXPECT_EQ(Members("Set"), "1,2,3");
    dlg->Answers.enqueue(ui::Answer::Yes);  // replace it
    db->StoreSelectedPlotObservations(Database, "set", {});
    EXPECT_EQ(dlg->Questions, QStringList({"Delete existing selection 'SET'?",
                                           "Delete existing selection 'set'?"}));
    // Replacing creates the set anew, so it takes the spelling "set" from this call, while adding
    // left the name "Set" alone.
    EXPECT_EQ(SetNames(), QStringList{"set=1"});
    EXPECT_EQ(Members("set"), "2,3");
    // Two rows in the whole table show that the members of the replaced set went with it.
    EXPECT_EQ(Stored("SELECT count(*) FROM PlotObservations"), "2");

    // Given ids that the set already holds fail the store; the members before stay.
    dlg->Answers.enqueue(ui::Answer::No);
    // The ids are written in the order given: 4 goes in, 3 is already there and raises, and 5 is
    // not reached. The set then holds 2, 3 and 4, and no transaction is left open.
    EXPECT_THROW(db->StoreSelectedPlotObservations(Database, "set", {4, 3, 5}), ESQLite3Error);
    EXPECT_EQ(Members("set"), "2,3,4");
    EXPECT_FALSE(db->DBSelections.InTransaction());
}

// Members of A move to B, and the 3 that both hold is kept once. The set "A" under OTHER has the
// same name and must not be taken for the source.
TEST_F(Selection, MergeKeepsEachIdOnceAndRemovesTheSource)
{
    db->StoreSelectedPlotObservations(Database, "A", {1, 2, 3});
    db->StoreSelectedPlotObservations(Database, "B", {3, 4});
    db->StoreSelectedPlotObservations("OTHER", "A", {9});
    db->MergeSelections("A", "B");
    EXPECT_EQ(SetNames(), QStringList{"B=1"});
    EXPECT_EQ(Members("B"), "1,2,3,4");
    // No member is left behind without its set; the other database's set is untouched.
    EXPECT_EQ(Stored("SELECT count(*) FROM PlotObservations"), "5");
    EXPECT_EQ(Stored("SELECT count(*) FROM PlotObservations WHERE SelectionSetID NOT IN "
                     "(SELECT ID FROM SelectionSets)"),
              "0");

    // A missing target would drop the source's members: refused, nothing changes.
    try {
        db->MergeSelections("B", "Nope");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Selection 'Nope' not found");
    }
    // Merging a set with itself must leave it alone, as removing the source would remove the
    // target too.
    db->MergeSelections("B", "B");
    EXPECT_EQ(Members("B"), "1,2,3,4");
}

TEST_F(Selection, DeletingASetCascadesToItsMembers)
{
    db->StoreSelectedPlotObservations(Database, "A", {1, 2});
    db->StoreSelectedPlotObservations(Database, "B", {3});
    db->StoreSelectedPlotObservations("OTHER", "C", {4});
    // Both names are given in another letter case than the stored ones and still match.
    db->SelectionsDeleteSet("plots", "a");
    EXPECT_EQ(SetNames(), QStringList{"B=1"});
    EXPECT_EQ(Stored("SELECT group_concat(PlotObservationID) FROM PlotObservations"), "3,4");
    EXPECT_EQ(Scalar(db->DBSelections, "PRAGMA foreign_keys"), "0");  // off again afterwards

    db->SelectionsDeleteSet(Database);  // every set of the database
    EXPECT_TRUE(SetNames().isEmpty());
    EXPECT_EQ(Stored("SELECT group_concat(PlotObservationID) FROM PlotObservations"), "4");
    EXPECT_EQ(Stored("SELECT group_concat(SelectionName) FROM SelectionSets"), "C");

    const int other = db->SelectionGetSetID("OTHER", "C");
    // Removes a single member by set id and plot observation id, without touching the set itself.
    db->SelectionsDeletePlotObsID(other, 4);
    EXPECT_EQ(Stored("SELECT count(*) FROM PlotObservations"), "0");
}

// Names must pass through storing, loading and renaming unchanged, whatever quotes or SQL they
// contain. The long one has 5001 characters and ends in "x", so a cut at the end would show.
TEST_F(Selection, NamesWithQuotesAndVeryLongNames)
{
    const QString quoted = "O'Brien \"2020\"; DROP TABLE SelectionSets; --";
    const QString longName = QString(5000, QChar(0x00E9)) + "x";
    db->StoreSelectedPlotObservations(Database, quoted, {1});
    db->StoreSelectedPlotObservations(Database, longName, {2});
    EXPECT_EQ(SetNames(), QStringList({quoted + "=1", longName + "=1"}));
    db->TempClear(true);
    db->LoadSelectedPlotObservations(Database, longName);
    EXPECT_EQ(Ids(), "2");

    EXPECT_TRUE(db->ChangeSelectionSetName("plots", quoted, "It's renamed"));
    EXPECT_FALSE(db->ChangeSelectionSetName(Database, "It's renamed", longName));  // name in use
    // The last argument chooses what is renamed: true the database name of the sets, false the
    // name of a set. Database names are stored in capitals, hence the expected "NEW 'NAME'".
    db->RenameSelection("plots", "new 'name'", true);
    EXPECT_EQ(Stored("SELECT DISTINCT DatabaseName FROM SelectionSets"), "NEW 'NAME'");
    EXPECT_EQ(SetNames(), QStringList{});  // no longer under the open database's name
    // Puts the sets back under the open database, so that SetNames lists them again.
    db->RenameSelection("NEW 'NAME'", Database, true);
    db->RenameSelection("It's renamed", "Plain", false);
    EXPECT_EQ(SetNames(), QStringList({"Plain=1", longName + "=1"}));
}

TEST_F(Selection, ReadOnlySelectionsDatabaseLosesNothing)
{
    db->StoreSelectedPlotObservations(Database, "Kept", {1, 2});
    Fill({3, 4});
    db->DBSelections.Execute("PRAGMA query_only = ON");
    try {
        db->StoreSelectedPlotObservations(Database, "New", {});
        FAIL() << "stored";
    } catch (const ESQLite3Error& e) {
        EXPECT_STREQ(e.what(), "SQLite3 Error 8 - attempt to write a readonly database");
    }
    dlg->Answers.enqueue(ui::Answer::Yes);  // replacing fails before anything is deleted
    EXPECT_THROW(db->StoreSelectedPlotObservations(Database, "Kept", {}), ESQLite3Error);
    db->DBSelections.Execute("PRAGMA query_only = OFF");
    EXPECT_EQ(SetNames(), QStringList{"Kept=1"});
    EXPECT_EQ(Members("Kept"), "1,2");
    // The ids that could not be stored are still selected, so the user can store them again later.
    EXPECT_EQ(Ids(), "3,4");
    // Replacing a set may switch foreign keys on for the cascade; they must be off again after a
    // failure as well.
    EXPECT_EQ(Scalar(db->DBSelections, "PRAGMA foreign_keys"), "0");
}

TEST_F(Selection, MissingSelectionsDatabase)
{
    // Missing between sessions: created again on the next open.
    db->Close();
    // The module is closed first, since an open file cannot be removed on Windows.
    ASSERT_TRUE(QFile::remove(SelectionsPath()));
    ASSERT_TRUE(db->Open(projectPath)) << dlg->Texts().join("|").toStdString();
    db->StoreSelectedPlotObservations(Database, "Fresh", {1});
    EXPECT_EQ(SetNames(), QStringList{"Fresh=1"});

    // Not creatable: a clear message and the project database is left alone.
    db->Close();
    // Read before the failing open as the reference for the comparison below. The file closes when
    // the lambda returns, so it is not held open while the module tries to open it.
    const QByteArray projectBytes = [&] {
        QFile f(projectPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    win->SelectionsFolder = projectPath + "/sub/";  // below a file: cannot be made
    EXPECT_FALSE(db->Open(projectPath));
    EXPECT_FALSE(db->IsOpen());
    // Exactly one dialog is expected, and the check is fatal because its text is read next.
    ASSERT_EQ(dlg->Texts().size(), 1);
    const QString path = win->SelectionsFolder + "SelectedPlotObservations.db";
    EXPECT_TRUE(dlg->Texts()[0].startsWith("Error while creating " + path + "\nSQLite3 Error 14"))
        << dlg->Texts()[0].toStdString();
    QFile f(projectPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), projectBytes);

    // After the failed open a store raises an error instead of dropping the ids silently.
    try {
        db->StoreSelectedPlotObservations(Database, "Lost", {1});
        FAIL() << "stored";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The selections database is not open");
    }
}

}  // namespace
