#pragma once
// A run of the duplicate hunt: loads the comparison data of the datasets on the main thread,
// then tests the pairs on a pool of worker threads and hands progress and the result lines
// back to the main thread by queued calls. The hunt window owns one and wires its signals
// to the progress bar, the progress label and the result grid; it never touches widgets.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

#include "HuntDuplicatesTypes.h"
#include "core/StopWatch.h"

class TmodDb;

class THuntDuplicates : public QObject {
    Q_OBJECT

public:
    explicit THuntDuplicates(TmodDb& db, QObject* parent = nullptr);
    // Stops a run and waits for its threads.
    ~THuntDuplicates() override;
    THuntDuplicates(const THuntDuplicates&) = delete;
    THuntDuplicates& operator=(const THuntDuplicates&) = delete;

    // The action "Execute" (main thread): clears the stop flag and the collections, checks the
    // taxonomies, loads the data of the mode (hmDataset: the dataset against all others) and
    // starts the background work. False when no run was started: refused or no data (the
    // message shown with GeneralFunctions::ShowError), stopped while loading, or a run still
    // going; the window is then idle again. A database failure while loading raises.
    bool HuntDuplicatesRun(THuntMode mode, int datasetID, const THuntParameters& parameters);
    // Starts the background task over the loaded collections and returns at once; Finished
    // follows on the main thread. Does nothing while a task is going.
    void RunThreads();
    // The Stop button: loading ends after the row in hand, the loop starts no new iterations,
    // and lines not yet handed over are dropped. Callable from any thread.
    void Stop() { FStop = true; }
    bool IsStopped() const { return FStop; }
    bool IsRunning() const { return FRunning; }

    // Loading (main thread), with the date mode and location option of Parameters(). Both
    // look at the stop flag before each row and let pending events be processed every 1000
    // rows (metadata) or plots (species); the progress label is emptied when they end.
    // datasets: dataset ids joined by commas; anything else raises std::invalid_argument.
    // The number of metadata rows read.
    int LoadHuntMetadata(THuntMetadata& metadata, const QString& datasets);
    void LoadHuntSpecies(THuntSpecies& species, const QString& datasets);

    const THuntParameters& Parameters() const { return FParameters; }
    void SetParameters(const THuntParameters& parameters) { FParameters = parameters; }
    THuntMode Mode() const { return FMode; }
    void SetMode(THuntMode mode) { FMode = mode; }

    // The collections of the last run; the worker threads read them while it runs.
    const THuntMetadata& HeaderData() const { return FHeaderData; }
    const THuntSpecies& SpeciesData() const { return FSpeciesData; }
    const THuntMetadata& HeaderDataDS() const { return FHeaderDataDS; }
    const THuntSpecies& SpeciesDataDS() const { return FSpeciesDataDS; }

    // Puts collections in place of loaded ones (benchmarks and tests), for RunThreads with
    // the mode and parameters set. Ignored while a run is going.
    void SetData(THuntMetadata headerData, THuntSpecies speciesData,
                 THuntMetadata headerDataDS = {}, THuntSpecies speciesDataDS = {});

    // Worker threads of the loop; 0 (the default) for the number of logical processors.
    void SetThreadCount(int count) { FThreadCount = count; }
    static int LogicalProcessors();
    // After Finished: stops the run's stopwatch (measuring the parallel part and what the
    // window did with the lines since) and gives "Elapsed time: %.1f secs [%u CPU's]".
    QString ElapsedMessage();

    // For tests: called by each iteration, on its worker thread (so it must be thread-safe),
    // with its counter value (1 for the first iteration started) before it tests its pairs.
    void SetIterationHook(std::function<void(int)> hook) { FIterationHook = std::move(hook); }

signals:
    // Texts of the progress label: "Executing SQL...", "Loading metadata... (%u)",
    // "Loading species data... (%u)", "Checking %u plots..." and "" when one ends.
    void ProgressText(const QString& text);
    // Percent of iterations started, rising only; 0 when a run begins.
    void ProgressPercent(int percent);
    // The run has ended (main thread), after every result line has arrived.
    void Finished(const THuntOutcome& outcome);

private:
    struct TRun;
    struct TWorker;
    void Task(const std::shared_ptr<TRun>& run);
    void Iteration(TRun& run, int index, TWorker& worker);
    void OnProgress(int percent);
    void Complete(const std::shared_ptr<TRun>& run);
    // The metadata and species of the listed datasets; false when there is nothing to
    // compare (message shown) or the load was stopped.
    bool LoadDatasets(const QString& datasets, THuntMetadata& metadata, THuntSpecies& species);

    TmodDb& FDb;
    THuntParameters FParameters;
    THuntMode FMode = hmInternal;
    int FThreadCount = 0;
    std::atomic<bool> FStop{false};
    bool FRunning = false;     // from the start of loading to the end of the run
    bool FTaskActive = false;  // from RunThreads to the end of the run
    int FPercent = 0;

    THuntMetadata FHeaderData;
    THuntSpecies FSpeciesData;
    THuntMetadata FHeaderDataDS;
    THuntSpecies FSpeciesDataDS;
    // Changed on the main thread only.
    QStringList FAllResults;

    TStopWatch FStopWatch;
    std::function<void(int)> FIterationHook;
    // The task, and the loop's workers, each on a pool of its own so that waiting for the
    // workers never holds a thread they need.
    QThreadPool FTaskPool;
    QThreadPool FLoopPool;
};
