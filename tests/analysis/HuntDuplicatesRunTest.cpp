// Runs of the duplicate hunt on fixture databases with planted duplicates: the result lines of
// both modes, the same lines on one thread as on several, stopping during the loop and
// during loading, the progress, and the refusals.

#include <QSet>
#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>

#include "HuntDuplicatesCase.h"

namespace hunt {
namespace {

// The reference composition: taxa 101 to 110.
QList<std::pair<int, double>> Reference(int changedTaxon = 0, double changedCover = 0)
{
    // A non-zero changedTaxon replaces one cover and leaves the other nine alone: Reference(110,
    // 8) gives taxon 110 a cover of 8 instead of 2. The default 0 matches no taxon, so it yields
    // the plain composition.
    const double covers[] = {50, 30, 20, 15, 10, 10, 5, 5, 3, 2};
    QList<std::pair<int, double>> species;
    for (int i = 0; i < 10; ++i)
        species.append({101 + i, 101 + i == changedTaxon ? changedCover : covers[i]});
    return species;
}

// Worker threads deliver lines in varying order, so tests compare sorted copies. The sort is by
// text, not by number: the line of plot 11 comes before that of plot 5.
QStringList Sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// Each test plants its data first and then constructs a hunt on the same database. Expected ids
// and plot counts include the four observations that the base fixture brings along.
class DupRun : public HuntCase {
protected:
    // Ids 5 to 14 after the fixture's four plot observations (whose dates all differ).
    void PlantDuplicates()
    {
        const QDate day(2021, 5, 1);
        // Three extra taxa make 13 against the reference's 10, a difference that the default
        // parameters reject and MaxDelta = 3 lets through.
        auto withExtra = Reference();
        withExtra << std::make_pair(111, 5.0) << std::make_pair(112, 5.0)
                  << std::make_pair(113, 5.0);
        // Plant returns the new observation's id. Checking it here makes a shift in the numbering
        // fail at this spot, instead of as puzzling result lines in the tests that spell out ids.
        EXPECT_EQ(Plant({.Releve = 101, .Date = day, .Species = Reference()}), 5);
        EXPECT_EQ(Plant({.Releve = 102, .Date = day, .Species = Reference()}), 6);
        EXPECT_EQ(Plant({.Releve = 103, .Date = day, .Species = Reference(110, 8)}), 7);   // 0.98
        EXPECT_EQ(Plant({.Releve = 104, .Date = day, .Species = Reference(101, 20)}), 8);  // 0.99
        EXPECT_EQ(Plant({.Releve = 105, .Date = day.addDays(1), .Species = Reference()}), 9);
        EXPECT_EQ(Plant({.Releve = 106, .Date = day, .Species = withExtra}), 10);  // 13 taxa
        // The one planted duplicate outside the default dataset. The internal hunt pairs it like
        // the others, and it is the plot that the dataset run starts from.
        EXPECT_EQ(Plant({.Dataset = 2, .Releve = 107, .Date = day, .Species = Reference()}), 11);
        EXPECT_EQ(Plant({.Releve = 108, .Date = day, .Species = Reference()}), 12);
        // Observation 12 equals the reference in date and species, so it would show up with 1.00
        // in several lines if deleted observations were still compared.
        Db().DeletePlotObservation(12);
        // Two located plots some 700 m apart: no duplicates of each other, of the others yes.
        EXPECT_EQ(Plant({.Releve = 109,
                         .Date = day,
                         .Location = std::make_pair(5.0, 52.0),
                         .Species = Reference()}),
                  13);
        EXPECT_EQ(Plant({.Releve = 110,
                         .Date = day,
                         .Location = std::make_pair(5.01, 52.0),
                         .Species = Reference()}),
                  14);
    }

    // Plot observations in clusters of near-copies: varied covers, dates, locations and
    // numbers of taxa, drawn from a fixed seed.
    void PlantClusters(int clusters, int perCluster)
    {
        // The engine's sequence is fixed by the C++ standard, but the mapping done by
        // uniform_int_distribution is left to the library. The clusters may therefore differ
        // between platforms, so tests on them should compare runs with each other rather than
        // expect exact lines.
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> cover(1, 80), taxon(101, 140), coin(0, 3);
        // One transaction spans all the inserts, so they are not committed one by one.
        testsupport::Exec(Db().DBMain, QStringLiteral("BEGIN"));
        for (int c = 0; c < clusters; ++c) {
            QList<std::pair<int, double>> base;
            // Twelve independent draws from 40 taxa, so a base can hold the same taxon twice.
            for (int t = 0; t < 12; ++t) base.append({taxon(random), double(cover(random))});
            for (int k = 0; k < perCluster; ++k) {
                auto species = base;
                // About one copy in four loses its last entry and, independently, one in four gets
                // a new first cover. This spreads the similarities within a cluster below 1.00.
                if (coin(random) == 0) species.removeLast();
                if (coin(random) == 0) species[0].second = cover(random);
                // One copy in four has no date. The others fall on 1 or 2 June: coin / 3 is 1 only
                // for a draw of 3, so the second day is the rarer one. The year depends on the
                // cluster, c % 3.
                const std::optional<QDate> date =
                    coin(random) == 0 ? std::nullopt
                                      : std::optional(QDate(2000 + c % 3, 6, 1 + coin(random) / 3));
                // One copy in four has no location. Otherwise odd and even clusters lie 0.002
                // degrees apart, and odd and even copies within a cluster 0.0005 degrees, so
                // located and unlocated plots are mixed.
                const auto location = coin(random) == 0
                                          ? std::nullopt
                                          : std::optional(std::make_pair(5.0 + 0.002 * (c % 2),
                                                                         52.0 + 0.0005 * (k % 2)));
                // Copies alternate between datasets 1 and 2, which gives dataset mode near-copies
                // on both sides. The number c * 100 + k stays unique as long as a cluster has no
                // more than 100 copies.
                Plant({.Dataset = 1 + k % 2,
                       .Releve = c * 100 + k,
                       .Date = date,
                       .Location = location,
                       .Species = species});
            }
        }
        testsupport::Exec(Db().DBMain, QStringLiteral("COMMIT"));
    }
};

TEST_F(DupRun, DupRunInternalGivesTheLinesOfThePlantedDuplicates)
{
    PlantDuplicates();
    THuntDuplicates hunt(Db());
    const auto outcome = Run(hunt, hmInternal);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->Stopped);
    // A pair is listed once, under the lower id, with partners by falling similarity and then
    // rising id. A line holds at most four partners: plot 5 has 6, 11, 13 and 14 at 1.00, so plot
    // 8 at 0.99 is dropped there but still appears for plot 6, which has only three at 1.00.
    EXPECT_EQ(Sorted(outcome->Lines),
              (QStringList{
                  "11\t     13 (1.00)\t     14 (1.00)",
                  "5\t      6 (1.00)\t     11 (1.00)\t     13 (1.00)\t     14 (1.00)",
                  "6\t     11 (1.00)\t     13 (1.00)\t     14 (1.00)\t      8 (0.99)",
                  "7\t     11 (0.98)\t     13 (0.98)\t     14 (0.98)\t      8 (0.97)",
                  "8\t     11 (0.99)\t     13 (0.99)\t     14 (0.99)",
              }));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    EXPECT_FALSE(hunt.IsRunning());
    EXPECT_TRUE(hunt.ElapsedMessage().startsWith("Elapsed time: "));
}

TEST_F(DupRun, DupRunParametersChangeWhatIsReported)
{
    PlantDuplicates();
    THuntDuplicates hunt(Db());
    // Plot 10 (13 taxa, 0.87) once three more taxa are allowed, the next day's plot 9 once
    // dates are compared by year, plots 13 and 14 as a pair without locations.
    const auto outcome = Run(
        hunt, hmInternal, -1,
        {.MinSimilarity = 0.85, .MaxDelta = 3, .DateMode = hdmYearOnly, .IgnoreLocations = true});
    ASSERT_TRUE(outcome);
    // The limit of four partners applies here too. Plot 5 now matches 6, 9, 11, 13 and 14 at 1.00,
    // and 14 falls off. Plot 9 has three such partners, which leaves room for plot 10 at 0.87.
    EXPECT_EQ(Sorted(outcome->Lines),
              (QStringList{"10\t     11 (0.87)\t     13 (0.87)\t     14 (0.87)",
                           "11\t     13 (1.00)\t     14 (1.00)", "13\t     14 (1.00)",
                           "5\t      6 (1.00)\t      9 (1.00)\t     11 (1.00)\t     13 (1.00)",
                           "6\t      9 (1.00)\t     11 (1.00)\t     13 (1.00)\t     14 (1.00)",
                           "7\t      9 (0.98)\t     11 (0.98)\t     13 (0.98)\t     14 (0.98)",
                           "8\t      9 (0.99)\t     11 (0.99)\t     13 (0.99)\t     14 (0.99)",
                           "9\t     11 (1.00)\t     13 (1.00)\t     14 (1.00)\t     10 (0.87)"}));
}

TEST_F(DupRun, DupRunDatasetAgainstAllOtherDatasets)
{
    PlantDuplicates();
    THuntDuplicates hunt(Db());
    const auto outcome = Run(hunt, hmDataset, 2);
    ASSERT_TRUE(outcome);
    // Partners with lower ids appear here, unlike in internal mode, because the two sides are
    // separate sets and no pair can turn up twice. Of dataset 2 only plot 11 has partners, so the
    // single line needs no sorting.
    EXPECT_EQ(outcome->Lines,
              (QStringList{"11\t      5 (1.00)\t      6 (1.00)\t     13 (1.00)\t     14 (1.00)"}));
    // Dataset 2 holds two fixture observations and plot 11, which makes 3. Of the 14 ids, 12 is
    // deleted, so 13 - 3 = 10 remain for the other side.
    EXPECT_EQ(hunt.HeaderDataDS().size(), 3u);
    EXPECT_EQ(hunt.HeaderData().size(), 10u);
}

TEST_F(DupRun, DupRunParallelEqualsSerial)
{
    PlantClusters(40, 6);
    THuntDuplicates serial(Db());
    serial.SetThreadCount(1);
    const auto one = Run(serial, hmInternal, -1, {.MinSimilarity = 0.6});
    ASSERT_TRUE(one);
    // Guards the comparison below against passing on empty or nearly empty results. The threshold
    // of 0.6 lets more of the varied copies count as duplicates.
    ASSERT_GT(one->Lines.size(), 40);

    for (int threads : {2, 4, 7}) {
        THuntDuplicates parallel(Db());
        parallel.SetThreadCount(threads);
        const auto many = Run(parallel, hmInternal, -1, {.MinSimilarity = 0.6});
        ASSERT_TRUE(many);
        // Only the order may depend on the number of threads. A line lost, doubled or built from
        // another thread's data would make the sorted lists differ.
        EXPECT_EQ(Sorted(many->Lines), Sorted(one->Lines)) << threads << " threads";
    }
    // Dataset mode the same way.
    THuntDuplicates serialDS(Db());
    serialDS.SetThreadCount(1);
    THuntDuplicates parallelDS(Db());
    parallelDS.SetThreadCount(4);
    const auto a = Run(serialDS, hmDataset, 1, {.MinSimilarity = 0.6});
    const auto b = Run(parallelDS, hmDataset, 1, {.MinSimilarity = 0.6});
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->Lines.isEmpty());
    EXPECT_EQ(Sorted(b->Lines), Sorted(a->Lines));
}

TEST_F(DupRun, DupRunProgressRisesTo100)
{
    PlantClusters(10, 5);
    for (int threads : {1, 4}) {
        THuntDuplicates hunt(Db());
        hunt.SetThreadCount(threads);
        QList<int> percents;
        QStringList texts;
        // Connected without a context object, the lambda runs directly in the thread that emits.
        // The plain lists have no lock, so they rely on these signals not being emitted by two
        // threads at once.
        QObject::connect(&hunt, &THuntDuplicates::ProgressPercent, [&](int p) { percents << p; });
        QObject::connect(&hunt, &THuntDuplicates::ProgressText,
                         [&](const QString& t) { texts << t; });
        ASSERT_TRUE(Run(hunt, hmInternal));
        ASSERT_GE(percents.size(), 2);
        EXPECT_EQ(percents.first(), 0);
        EXPECT_EQ(percents.last(), 100);
        // Strictly rising means that a percentage is reported once at most, also when several
        // threads finish iterations out of order.
        for (int i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
        // The count is 10 * 5 planted plots plus the fixture's four, 54. The empty texts clear the
        // display between the steps.
        EXPECT_EQ(texts, (QStringList{"Executing SQL...", "", "", "Checking 54 plots..."}));
    }
}

TEST_F(DupRun, DupRunStopInTheLoopKeepsOnlyLinesOfFinishedIterations)
{
    PlantClusters(30, 5);
    THuntDuplicates serial(Db());
    serial.SetThreadCount(1);
    const auto full = Run(serial, hmInternal, -1, {.MinSimilarity = 0.6});
    ASSERT_TRUE(full);
    const QStringList all = full->Lines;

    // One thread: iterations run in id order; the tenth presses Stop as it starts.
    THuntDuplicates hunt(Db());
    hunt.SetThreadCount(1);
    // Atomic because the hook runs in the hunt's worker thread while the test reads the value from
    // its own.
    std::atomic<int> started{0};
    // The hook gets a counter starting at 1 and is called before the iteration does its work.
    // Iteration 10 therefore stops the run without adding a line of its own.
    hunt.SetIterationHook([&](int counter) {
        started = counter;
        if (counter == 10) hunt.Stop();
    });
    QList<int> percents;
    QObject::connect(&hunt, &THuntDuplicates::ProgressPercent, [&](int p) { percents << p; });
    const auto stopped = Run(hunt, hmInternal, -1, {.MinSimilarity = 0.6});
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->Stopped);
    EXPECT_EQ(started, 10);
    EXPECT_LT(percents.last(), 100);

    // HeaderData is walked in id order, the order in which a single thread iterates. The first
    // nine ids are thus those of the nine iterations that finished before the stop: four from the
    // fixture and five from the first cluster.
    QList<qint64> firstNine;
    for (const auto& [id, values] : hunt.HeaderData())
        if (firstNine.size() < 9) firstNine << id;
    // The full run also used one thread, so filtering its lines keeps their order and the stopped
    // run can be compared without sorting.
    QStringList expected;
    for (const QString& line : all)
        if (firstNine.contains(line.section('\t', 0, 0).toLongLong())) expected << line;
    EXPECT_EQ(stopped->Lines, expected);

    // Several threads: whatever arrived is a subset of the complete lines, each once.
    THuntDuplicates parallel(Db());
    parallel.SetThreadCount(4);
    parallel.SetIterationHook([&](int counter) {
        if (counter == 10) parallel.Stop();
    });
    const auto partial = Run(parallel, hmInternal, -1, {.MinSimilarity = 0.6});
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->Stopped);
    // Which iterations were finished at the stop depends on timing, so no exact list can be
    // expected. The set has as many entries as the list only if no line came twice.
    EXPECT_LT(partial->Lines.size(), all.size());
    EXPECT_EQ(QSet<QString>(partial->Lines.begin(), partial->Lines.end()).size(),
              partial->Lines.size());
    for (const QString& line : partial->Lines)
        EXPECT_TRUE(all.contains(line)) << line.toStdString();
    EXPECT_FALSE(parallel.IsRunning());
}

TEST_F(DupRun, DupRunFailureInAnIterationIsShownAndEndsTheRun)
{
    PlantClusters(10, 5);
    THuntDuplicates hunt(Db());
    hunt.SetThreadCount(3);
    // The exception is thrown in a worker thread. It has to be caught there and handed over, since
    // one that leaves a std::thread's function ends the whole program.
    hunt.SetIterationHook([](int counter) {
        if (counter == 5) throw std::runtime_error("Out of memory");
    });
    const auto outcome = Run(hunt, hmInternal);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->Stopped);
    EXPECT_EQ(outcome->Error, QStringLiteral("Out of memory"));
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Out of memory"});
    EXPECT_FALSE(hunt.IsRunning());
}

TEST_F(DupRun, DupRunDestroyedMidLoopWaitsForItsThreads)
{
    PlantClusters(10, 5);
    // Declared outside the inner block so that the Finished handler still has a valid target if it
    // runs after the hunt is gone.
    bool finished = false;
    {
        THuntDuplicates hunt(Db());
        hunt.SetThreadCount(2);
        // Destroyed before hunt, as locals go in reverse order. The hook may therefore use it only
        // ahead of its wait loop; afterwards it reads nothing but hunt.
        std::atomic<bool> inLoop{false};
        // The first iteration holds its thread until the hunt is told to stop.
        hunt.SetIterationHook([&](int counter) {
            if (counter != 1) return;
            inLoop = true;
            while (!hunt.IsStopped()) std::this_thread::yield();
        });
        QObject::connect(&hunt, &THuntDuplicates::Finished, [&] { finished = true; });
        // Started directly, because the test must go on while the loop is running. Waiting for
        // inLoop then ensures that the destructor meets a busy thread; without its stop request
        // the hook would spin forever.
        ASSERT_TRUE(hunt.HuntDuplicatesRun(hmInternal, -1, {}));
        while (!inLoop) std::this_thread::yield();
    }
    // Gives a Finished call left in the event queue the chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
}

TEST_F(DupRun, DupRunStopWhileLoadingStartsNoRun)
{
    // Adds plots 1001 to 2500. The loading text appears at 1000 records, so with 1500 more there
    // are still records left when Stop is pressed.
    Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO Plots (ID, DatasetID) SELECT 1000 + i, 1 FROM n"));
    Exec(
        QStringLiteral("INSERT INTO PlotObservations (ID, PlotID) SELECT ID, ID FROM Plots "
                       "WHERE ID > 1000"));
    Exec(
        QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                       "ValueInteger) SELECT ID, 1, ID FROM PlotObservations WHERE ID > 1000"));
    THuntDuplicates hunt(Db());
    QStringList texts;
    // The connection is kept so that it can be cut before the second run, which would otherwise be
    // stopped at the same point.
    const auto stopper =
        QObject::connect(&hunt, &THuntDuplicates::ProgressText, [&](const QString& text) {
            texts << text;
            if (text.startsWith("Loading metadata")) hunt.Stop();
        });
    bool finished = false;
    QObject::connect(&hunt, &THuntDuplicates::Finished, [&] { finished = true; });
    // Loading happens inside this call, so the stop takes effect before it returns. False means
    // that no loop was started, and therefore no Finished follows.
    EXPECT_FALSE(hunt.HuntDuplicatesRun(hmInternal, -1, {}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(hunt.IsRunning());
    // Loading ended at the very record that reported its progress, and the species were not begun.
    EXPECT_EQ(hunt.HeaderData().size(), 1000u);
    EXPECT_TRUE(hunt.SpeciesData().empty());
    EXPECT_EQ(texts, (QStringList{"Executing SQL...", "Loading metadata... (1000)", ""}));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());

    // The next run starts afresh.
    QObject::disconnect(stopper);
    const auto outcome = Run(hunt, hmInternal);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->Stopped);
}

TEST_F(DupRun, DupRunSinglePlotObservationGivesNoLines)
{
    Main().SelectedDatasetsText = QStringLiteral("2");
    // Dataset 2 has two fixture observations. With number 4 deleted one is left, which is enough
    // to run but gives no pair.
    Exec(QStringLiteral("UPDATE PlotObservations SET Deleted = 1 WHERE ID = 4"));
    THuntDuplicates hunt(Db());
    QList<int> percents;
    QObject::connect(&hunt, &THuntDuplicates::ProgressPercent, [&](int p) { percents << p; });
    const auto outcome = Run(hunt, hmInternal);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->Stopped);
    EXPECT_TRUE(outcome->Lines.isEmpty());
    EXPECT_EQ(percents, (QList<int>{0, 100}));
}

// One case per way to be refused. Name becomes part of the test's name, so it must be unique and
// consist of letters, digits and underscores.
struct Refusal {
    const char* Name;
    THuntMode Mode;
    int DatasetID;
    const char* Selected;
    // Statements run before: a second taxon list and a third dataset.
    const char* Setup;
    const char* Message;
};

class DupRefusal : public HuntCaseOf<false>, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DupRefusal, ShowsTheErrorAndStartsNoRun)
{
    const Refusal& r = GetParam();
    // Inserted before the case's own statements, because a third dataset may refer to taxon list
    // 2.
    Exec(QStringLiteral("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Second flora')"));
    // Setup is cut at each semicolon, so a statement must not contain one in a literal. An empty
    // Setup runs nothing.
    for (const QString& statement : QString::fromUtf8(r.Setup).split(';', Qt::SkipEmptyParts))
        Exec(statement);
    Main().SelectedDatasetsText = QString::fromUtf8(r.Selected);
    THuntDuplicates hunt(Db());
    EXPECT_FALSE(Run(hunt, r.Mode, r.DatasetID));
    EXPECT_EQ(Dialogs->Texts(), QStringList{QString::fromUtf8(r.Message)});
    EXPECT_EQ(Dialogs->Messages.value(0).Kind, ui::MessageKind::Error);
    EXPECT_FALSE(hunt.IsRunning());
}

// %1 is the taxon list. The dataset gets no plots, so the taxonomy refusals depend on the datasets
// involved and not on their observations.
const char* const ThirdDataset =
    "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, "
    "ProfileID) SELECT 3, 'Third', DatasetGroupID, %1, 1 FROM "
    "Datasets WHERE ID = 1";
// Refusal keeps bare pointers into these strings, so they must live as long as the tests and be
// defined above the instantiation.
const std::string OtherList = QString::fromUtf8(ThirdDataset).arg(2).toStdString();
const std::string SameList = QString::fromUtf8(ThirdDataset).arg(1).toStdString();

// The wording of the taxonomy message differs by mode. The empty dataset uses the same list as
// dataset 1, so that it passes the taxonomy check and reaches the one for data. In the last case
// the plots are moved before dataset 2 is deleted, so none refers to it any more.
INSTANTIATE_TEST_SUITE_P(
    Cases, DupRefusal,
    ::testing::Values(
        Refusal{"InternalTwoTaxonomies", hmInternal, -1, "1,3", OtherList.c_str(),
                "Unable to hunt duplicates because multiple taxonomies are involved"},
        Refusal{"DatasetModeOthersUseTwoTaxonomies", hmDataset, 1, "1", OtherList.c_str(),
                "Unable to hunt duplicates; multiple taxonomies are involved"},
        Refusal{"DatasetModeOwnTaxonomyDiffers", hmDataset, 3, "3", OtherList.c_str(),
                "Unable to hunt duplicates; multiple taxonomies are involved"},
        Refusal{"InternalNothingSelected", hmInternal, -1, "", "", "No data to compare"},
        Refusal{"DatasetModeEmptyDataset", hmDataset, 3, "3", SameList.c_str(),
                "No data to compare"},
        Refusal{"DatasetModeNoOtherDataset", hmDataset, 1, "1",
                "UPDATE Plots SET DatasetID = 1; DELETE FROM Datasets WHERE ID = 2",
                "No data to compare"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace hunt
