/*
 * Runs a duplicate hunt in three stages. HuntDuplicatesRun checks the taxonomies and loads plots
 * and species into the collections on the main thread. RunThreads then queues Task, which turns
 * the collections into vectors, builds the index and starts the workers; these draw plot indexes
 * from a shared counter until none are left. Progress, result lines and the final Complete go back
 * as queued calls, so FPercent, FAllResults and the running flags need no lock. FStop is watched
 * by loading and loop alike, and the collections must not change before Complete has run.
 */
#include "HuntDuplicates.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "DuplicateMeasure.h"
#include "HuntDuplicatesIndex.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

constexpr int ProgressStep = 1000;
// Locations outside Dutch databases are WGS 84 degrees; cells are taken in spherical
// Mercator metres.
constexpr int EpsgWgs84 = 4326;
constexpr int EpsgMercator = 3785;

// Column indexes of V_HUNTDUPLICATESMETADATA and of the species queries.
enum MetadataColumn { mcPlotObsID, mcReleveNr, mcDate, mcX, mcY, mcDatasetID };
enum SpeciesColumn { scPlotObsID, scTaxonKey, scCover };

// The dataset list rebuilt from its integers, so that nothing else reaches the statement text.
QString CheckedDatasetList(const QString& datasets)
{
    if (datasets.trimmed().isEmpty()) return {};
    const auto ids = sqlite::ParseIdList(datasets);
    if (!ids)
        throw std::invalid_argument(
            QStringLiteral("Invalid dataset id list: '%1'").arg(datasets).toStdString());
    return sqlite::IdList(*ids);
}

// Runs its action when the scope ends, also by an exception.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : FAction(std::move(action)) {}
    ~ScopeExit() { FAction(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> FAction;
};

}  // namespace

// What one worker thread keeps from one iteration to the next.
struct THuntDuplicates::TWorker {
    // One set of buffers for each worker, so that no two threads write to the same scratch space.
    THuntIndex::TScratch Scratch;
    std::vector<int> Candidates;
};

// What the iterations of one run share; read only during the loop but for the atomics and
// the error, which has its lock.
struct THuntDuplicates::TRun {
    THuntMode Mode = hmInternal;
    double MinSimilarity = 0;
    int MaxDelta = 0;
    // In dataset mode these are the plots of the other datasets. Candidates are indexes into this
    // vector in both modes.
    std::vector<THuntPlot> Pairs;
    std::vector<THuntPlot> PairsDS;
    THuntIndex Index;
    int L = 0;

    std::atomic<int> Counter{0};
    std::atomic<int> NextIndex{0};
    std::atomic<bool> LoopStopped{false};

    std::mutex ErrorLock;
    QString Error;
};

THuntDuplicates::THuntDuplicates(TmodDb& db, QObject* parent) : QObject(parent), FDb(db)
{
    FTaskPool.setMaxThreadCount(1);
}

THuntDuplicates::~THuntDuplicates()
{
    // The stop comes first to keep the waits short. The task pool is waited for before the loop
    // pool because the task is what starts the workers there; the other way round, the loop pool
    // could still be empty when asked and be filled just afterwards.
    FStop = true;
    FTaskPool.waitForDone();
    FLoopPool.waitForDone();
}

int THuntDuplicates::LogicalProcessors()
{
    return std::max(1, QThread::idealThreadCount());
}

QString THuntDuplicates::ElapsedMessage()
{
    if (FStopWatch.IsRunning()) FStopWatch.Stop();
    return QString::asprintf("Elapsed time: %.1f secs [%u CPU's]",
                             double(FStopWatch.ElapsedMiliseconds()) / 1000.0,
                             unsigned(LogicalProcessors()));
}

// ------------------------------------------------------------------------------ loading

int THuntDuplicates::LoadHuntMetadata(THuntMetadata& metadata, const QString& datasets)
{
    // The progress label is emptied when loading ends, also when it fails.
    const ScopeExit reset([this] { emit ProgressText(QString()); });
    const int dateFieldID = FDb.GetFieldID(QStringLiteral("DATE"), 0);
    const QString dateField = QString::number(dateFieldID);
    auto st = FDb.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText(QStringLiteral("V_HUNTDUPLICATESMETADATA")),
        {dateField, CheckedDatasetList(datasets), dateField}));
    const bool dutch = FDb.IsDutchDb();
    const THuntDateMode dateMode = FParameters.DateMode;
    const bool ignoreLocations = FParameters.IgnoreLocations;

    int count = 0;
    while (!FStop && st->Step() == TDISQLite3Statement::StepRow) {
        ++count;
        // Processing events is what lets a click on Stop reach FStop during loading. It can also
        // let a second Execute in, which FRunning turns away.
        if (count % ProgressStep == 0) {
            emit ProgressText(QStringLiteral("Loading metadata... (%1)").arg(count));
            QCoreApplication::processEvents();
        }
        const qint64 plotObsID = st->Column_Int64(mcPlotObsID);
        // All slots start at 0, so a plot without a complete location, or with locations ignored,
        // keeps 0 in both cell slots.
        TArrayOf5Floats v{};
        v[0] = st->Column_Int(mcReleveNr);
        v[1] = DuplicateMeasure::ApplyDateMode(
            st->Column_IsNull(mcDate) ? 0.0 : st->Column_Double(mcDate), dateMode);
        if (!ignoreLocations && !st->Column_IsNull(mcX) && !st->Column_IsNull(mcY)) {
            double x = st->Column_Double(mcX);
            double y = st->Column_Double(mcY);
            if (!dutch) {
                try {
                    CoordinateConversion::TransformEPSG(EpsgWgs84, EpsgMercator, x, y, x, y);
                } catch (const std::exception& e) {
                    throw std::runtime_error(QStringLiteral("%1 (plot observation %2)")
                                                 .arg(QString::fromUtf8(e.what()))
                                                 .arg(plotObsID)
                                                 .toStdString());
                }
            }
            v[2] = DuplicateMeasure::Cell(x);
            v[3] = DuplicateMeasure::Cell(y);
        }
        v[4] = st->Column_Int(mcDatasetID);
        // A plot that occurs in two rows keeps the values of the last one, while count rises for
        // both; LoadDatasets only tests the count for 0.
        metadata[plotObsID] = v;
    }
    return count;
}

// Collects covers until the plot id changes and then stores them, so the rows of one plot must
// follow one another: with plot ids 7, 7, 9, 7 the last row would replace what the first two gave
// plot 7.
void THuntDuplicates::LoadHuntSpecies(THuntSpecies& species, const QString& datasets)
{
    // The progress label is emptied when loading ends, also when it fails.
    const ScopeExit reset([this] { emit ProgressText(QString()); });
    const QString resource = FDb.IsEVADb() ? QStringLiteral("V_HUNTDUPLICATESSPECIESQMR")
                                           : QStringLiteral("V_HUNTDUPLICATESSPECIES");
    auto st = FDb.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText(resource), {CheckedDatasetList(datasets)}));
    // -1 means no plot yet; it keeps the first change of id from storing an empty entry.
    qint64 current = -1;
    TTaxonCovers covers;
    int plots = 0;
    while (!FStop && st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 plotObsID = st->Column_Int64(scPlotObsID);
        if (plotObsID != current) {
            if (current != -1) species[current] = std::move(covers);
            // The move above leaves covers in an unspecified state, so it is made new before the
            // next plot's rows are added.
            covers = TTaxonCovers();
            current = plotObsID;
            ++plots;
            if (plots % ProgressStep == 0) {
                emit ProgressText(QStringLiteral("Loading species data... (%1)").arg(plots));
                QCoreApplication::processEvents();
            }
            if (FStop) break;
        }
        // The integer reading of the stored percentage: the fraction is dropped.
        DuplicateMeasure::AddCover(covers, st->Column_Int(scTaxonKey), st->Column_Int(scCover));
    }
    // No change of id follows the last plot, so it is stored here. After a stop it may be
    // incomplete and is dropped.
    if (!FStop && current != -1) species[current] = std::move(covers);
}

bool THuntDuplicates::LoadDatasets(const QString& datasets, THuntMetadata& metadata,
                                   THuntSpecies& species)
{
    const int rows = LoadHuntMetadata(metadata, datasets);
    // Tested before the row count, because a stop before the first row also gives 0 rows and must
    // not bring up the message.
    if (FStop) return false;
    if (rows == 0) {
        GeneralFunctions::ShowError(QStringLiteral("No data to compare"));
        return false;
    }
    LoadHuntSpecies(species, datasets);
    return !FStop;
}

// ------------------------------------------------------------------------------ the run

bool THuntDuplicates::HuntDuplicatesRun(THuntMode mode, int datasetID,
                                        const THuntParameters& parameters)
{
    if (FRunning) return false;
    FRunning = true;
    bool started = false;
    // Back to idle whenever the run ends before the background work begins.
    const ScopeExit idle([this, &started] {
        if (!started) FRunning = false;
    });

    FStop = false;
    FMode = mode;
    FParameters = parameters;
    FPercent = 0;
    emit ProgressPercent(0);
    emit ProgressText(QStringLiteral("Executing SQL..."));
    FAllResults.clear();
    FHeaderData.clear();
    FSpeciesData.clear();
    FHeaderDataDS.clear();
    FSpeciesDataDS.clear();

    if (mode == hmInternal) {
        const QString datasets = FDb.MainWindow().SelectedDatasets();
        if (!FDb.IsEVADb() && FDb.NrOfTaxonomies(datasets) > 1) {
            GeneralFunctions::ShowError(QStringLiteral(
                "Unable to hunt duplicates because multiple taxonomies are involved"));
            return false;
        }
        if (!LoadDatasets(datasets, FHeaderData, FSpeciesData)) return false;
    } else {
        TOwnedList<TDataset_> all;
        FDb.GetAllDatasets(all);
        QStringList others;
        for (const auto& dataset : all)
            if (dataset->ID != datasetID) others << QString::number(dataset->ID);
        const QString otherDatasets = others.join(QLatin1Char(','));
        // The window's dataset counts as well: its taxon ids mean nothing against those of
        // another taxon list.
        const QString compared =
            others.isEmpty() ? QString::number(datasetID)
                             : otherDatasets + QLatin1Char(',') + QString::number(datasetID);
        if (!FDb.IsEVADb() && FDb.NrOfTaxonomies(compared) > 1) {
            GeneralFunctions::ShowError(
                QStringLiteral("Unable to hunt duplicates; multiple taxonomies are involved"));
            return false;
        }
        if (!LoadDatasets(otherDatasets, FHeaderData, FSpeciesData)) return false;
        // The chosen dataset goes into the DS collections, whose plots drive the loop. Both loads
        // must find rows, or no run starts.
        if (!LoadDatasets(QString::number(datasetID), FHeaderDataDS, FSpeciesDataDS)) return false;
    }
    if (FStop) return false;

    const size_t plots = mode == hmInternal ? FHeaderData.size() : FHeaderDataDS.size();
    emit ProgressText(QStringLiteral("Checking %1 plots...").arg(plots));
    // A stop clicked during this call no longer makes the method return false: the task still
    // starts, its iterations end at once and Finished reports the run as stopped.
    QCoreApplication::processEvents();
    started = true;
    RunThreads();
    return true;
}

void THuntDuplicates::SetData(THuntMetadata headerData, THuntSpecies speciesData,
                              THuntMetadata headerDataDS, THuntSpecies speciesDataDS)
{
    if (FRunning) return;
    FHeaderData = std::move(headerData);
    FSpeciesData = std::move(speciesData);
    FHeaderDataDS = std::move(headerDataDS);
    FSpeciesDataDS = std::move(speciesDataDS);
}

void THuntDuplicates::RunThreads()
{
    // Tests FTaskActive and not FRunning, because HuntDuplicatesRun has already set FRunning when
    // it calls this.
    if (FTaskActive) return;
    FTaskActive = true;
    FRunning = true;
    FPercent = 0;
    FAllResults.clear();

    // Shared by the task, the workers and the queued Complete, so it lives until the last of them
    // has let go of it.
    auto run = std::make_shared<TRun>();
    run->Mode = FMode;
    run->MinSimilarity = FParameters.MinSimilarity;
    // Held within 0 to 255: 300 becomes 255 and -5 becomes 0.
    run->MaxDelta = std::clamp(FParameters.MaxDelta, 0, 255);
    // The covers are transformed and indexed on the task's thread, before the loop.
    run->L = static_cast<int>(FMode == hmInternal ? FHeaderData.size() : FHeaderDataDS.size());

    FTaskPool.start([this, run] { Task(run); });
}

void THuntDuplicates::Task(const std::shared_ptr<TRun>& run)
{
    FStopWatch.Start();
    // Read only: the collections stay as they are until the run has ended.
    const auto take = [](const THuntMetadata& metadata, const THuntSpecies& species,
                         std::vector<THuntPlot>& plots) {
        plots.reserve(metadata.size());
        for (const auto& [id, values] : metadata) {
            THuntPlot plot{id, values};
            // Plots without species rows stay in the vector without covers, so its positions
            // follow the metadata alone. Species of a plot without metadata are left out.
            if (const auto found = species.find(id); found != species.end()) {
                plot.HasSpecies = true;
                plot.Covers = DuplicateMeasure::Prepare(found->second);
            }
            plots.push_back(std::move(plot));
        }
    };
    take(FHeaderData, FSpeciesData, run->Pairs);
    if (run->Mode == hmDataset) take(FHeaderDataDS, FSpeciesDataDS, run->PairsDS);
    // Built before the first worker starts and only queried afterwards, so the workers share it
    // without a lock. In internal mode the same plots are passed for both sides.
    run->Index.Build(run->Pairs, run->Mode == hmInternal ? run->Pairs : run->PairsDS,
                     run->MinSimilarity, run->MaxDelta);

    const int workers = FThreadCount > 0 ? FThreadCount : LogicalProcessors();
    FLoopPool.setMaxThreadCount(workers);
    for (int w = 0; w < workers; ++w)
        FLoopPool.start([this, run] {
            TWorker worker;
            while (!run->LoopStopped) {
                // The atomic increment gives each index to one worker only, and a worker held up
                // by a plot with many candidates does not delay the others. A worker leaves once
                // it draws an index of L or more.
                const int i = run->NextIndex++;
                if (i >= run->L) return;
                try {
                    Iteration(*run, i, worker);
                } catch (const std::exception& e) {
                    // An exception that left the worker would end the program. The first message
                    // is kept, and LoopStopped then ends the other workers after the plot they
                    // have in hand.
                    const std::lock_guard lock(run->ErrorLock);
                    if (run->Error.isEmpty()) run->Error = QString::fromUtf8(e.what());
                    run->LoopStopped = true;
                }
            }
        });
    FLoopPool.waitForDone();
    // Behind every call the iterations queued, so that all lines have arrived.
    QMetaObject::invokeMethod(
        this, [this, run] { Complete(run); }, Qt::QueuedConnection);
}

void THuntDuplicates::Iteration(TRun& run, int index, TWorker& worker)
{
    if (FStop) run.LoopStopped = true;
    if (run.LoopStopped) return;

    // Counts iterations started, which need not follow index order, so the percentage tells how
    // many plots have begun and not which.
    const int new1 = ++run.Counter;
    // With L = 1000, counts 6 to 14 all round to 1, so counts 7 to 14 send no call.
    const int percent = GeneralFunctions::RoundHalfUp(new1 * 100.0 / run.L);
    // Only a change of the rounded value needs a call on the main thread.
    if (new1 == 1 || percent != GeneralFunctions::RoundHalfUp((new1 - 1) * 100.0 / run.L))
        QMetaObject::invokeMethod(
            this, [this, percent] { OnProgress(percent); }, Qt::QueuedConnection);
    if (FIterationHook) FIterationHook(new1);

    std::vector<TResult> partners;
    const bool internal = run.Mode == hmInternal;
    // In internal mode the pair of plots at 2 and 5 is tested at index 2 only, so it can appear
    // only in the line of plot 2.
    const THuntPlot& a = internal ? run.Pairs[size_t(index)] : run.PairsDS[size_t(index)];
    // Internal: the pairs with the plots after a; dataset mode: a against every other plot.
    run.Index.Candidates(a, internal ? index : -1, worker.Scratch, worker.Candidates);
    for (const int j : worker.Candidates) {
        const THuntPlot& b = run.Pairs[size_t(j)];
        // The index only narrows the choice; TestPair decides, and a pair that gives no value is
        // passed over.
        if (const auto s = DuplicateMeasure::TestPair(a.Metadata, a.Covers, b.Metadata, b.Covers,
                                                      run.MinSimilarity, run.MaxDelta))
            DuplicateMeasure::KeepBestFourInIDOrder(partners, {b.ID, *s});
    }
    if (!FStop && !partners.empty()) {
        // Lines are queued as plots are finished, so their order in FAllResults can differ from
        // the plot order and from one run to the next.
        QString line = DuplicateMeasure::ResultLine(a.ID, partners);
        QMetaObject::invokeMethod(
            this, [this, line = std::move(line)] { FAllResults << line; }, Qt::QueuedConnection);
    }
}

void THuntDuplicates::OnProgress(int percent)
{
    // Calls queued by different workers can arrive out of order: after 12, a late 11 is dropped so
    // that the bar does not fall back.
    if (percent <= FPercent) return;
    FPercent = percent;
    emit ProgressPercent(percent);
}

void THuntDuplicates::Complete(const std::shared_ptr<TRun>& run)
{
    THuntOutcome outcome;
    {
        const std::lock_guard lock(run->ErrorLock);
        outcome.Error = run->Error;
    }
    // An error counts as a stop as well; Lines then holds what had been handed over by that time.
    outcome.Stopped = FStop || !outcome.Error.isEmpty();
    outcome.Lines = std::move(FAllResults);
    FAllResults.clear();
    // The flags are cleared before the message and the signal, so that a slot of Finished can
    // start the next run at once.
    FTaskActive = false;
    FRunning = false;
    if (!outcome.Error.isEmpty()) GeneralFunctions::ShowError(outcome.Error);
    emit Finished(outcome);
}
