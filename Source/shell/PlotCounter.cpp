#include "PlotCounter.h"

#include <mutex>
#include <vector>

#include "platform/sqlite/DISQLite3.h"

namespace {

const QString DatasetCountSql = QStringLiteral(
    "SELECT Plots.DatasetID, Count(PlotObservations.ID) FROM PlotObservations INNER JOIN Plots "
    "ON PlotObservations.PlotID = Plots.ID WHERE PlotObservations.Deleted ISNULL GROUP BY "
    "Plots.DatasetID");

const QString SelectionCountSql = QStringLiteral(
    "SELECT SelectionSets.SelectionName, COUNT(PlotObservations.PlotObservationID) FROM "
    "PlotObservations INNER JOIN SelectionSets ON PlotObservations.SelectionSetID = "
    "SelectionSets.ID WHERE SelectionSets.DatabaseName = ? GROUP BY 1");

}  // namespace

// What the worker thread and the owner share. The owner is cleared when the result is no
// longer wanted; connections are listed while open, so that they can be interrupted.
struct TPlotCounter::TJob {
    std::mutex Lock;
    TPlotCounter* Owner = nullptr;
    quint64 Number = 0;
    bool Cancelled = false;
    std::vector<TDISQLite3Database*> Connections;

    // Opens the connection for reading and lists it; false when the job was dropped.
    bool Open(TDISQLite3Database& db)
    {
        db.OpenReadOnly();
        db.Execute(QStringLiteral("PRAGMA busy_timeout = 3000"));
        std::lock_guard<std::mutex> guard(Lock);
        if (Cancelled) return false;
        Connections.push_back(&db);
        return true;
    }
    void Unlist(TDISQLite3Database& db)
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::erase(Connections, &db);
    }
};

TPlotCounter::TPlotCounter(QObject* parent) : QObject(parent) {}

TPlotCounter::~TPlotCounter()
{
    Stop();
    if (FThread.joinable()) FThread.join();
}

bool TPlotCounter::Start(const QString& projectDatabase, const QString& selectionsDatabase,
                         const QString& databaseName)
{
    if (FRunning) return false;
    // A job that was dropped may still be ending; never two at once.
    if (FThread.joinable()) FThread.join();
    FJob = std::make_shared<TJob>();
    FJob->Owner = this;
    FJob->Number = ++FJobNumber;
    FThread =
        std::thread(&TPlotCounter::Run, FJob, projectDatabase, selectionsDatabase, databaseName);
    FRunning = true;
    return true;
}

void TPlotCounter::Stop()
{
    FRunning = false;
    if (!FJob) return;
    std::lock_guard<std::mutex> guard(FJob->Lock);
    FJob->Owner = nullptr;
    FJob->Cancelled = true;
    for (TDISQLite3Database* db : FJob->Connections) db->Interrupt();
}

void TPlotCounter::Wait()
{
    if (FThread.joinable()) FThread.join();
}

void TPlotCounter::Run(std::shared_ptr<TJob> job, QString projectDatabase,
                       QString selectionsDatabase, QString databaseName)
{
    TCounts counts;
    bool ok = true;
    try {
        TDISQLite3Database project(projectDatabase);
        TDISQLite3Database selections(selectionsDatabase);
        struct Unlisting {
            TJob& Job;
            TDISQLite3Database& Db;
            ~Unlisting() { Job.Unlist(Db); }
        };
        if (!job->Open(project)) return;
        Unlisting unlistProject{*job, project};
        {
            auto st = project.Prepare(DatasetCountSql);
            while (st->Step() == TDISQLite3Statement::StepRow)
                counts.Datasets.insert(st->Column_Int(0), st->Column_Int(1));
        }
        if (!job->Open(selections)) return;
        Unlisting unlistSelections{*job, selections};
        auto st = selections.Prepare(SelectionCountSql);
        st->Bind_Str(1, databaseName);
        while (st->Step() == TDISQLite3Statement::StepRow)
            counts.Selections.insert(st->Column_Str(0), st->Column_Int(1));
    } catch (...) {
        ok = false;
        counts = {};
    }
    // Posted while the owner is known to live; a posted call dies with its receiver.
    std::lock_guard<std::mutex> guard(job->Lock);
    if (job->Owner == nullptr) return;
    TPlotCounter* owner = job->Owner;
    const quint64 number = job->Number;
    QMetaObject::invokeMethod(
        owner, [owner, number, ok, counts] { owner->Deliver(number, ok, counts); },
        Qt::QueuedConnection);
}

void TPlotCounter::Deliver(quint64 jobNumber, bool ok, const TCounts& counts)
{
    // Only the outcome of the job in hand counts; one dropped before it is ignored.
    if (!FRunning || jobNumber != FJobNumber) return;
    FRunning = false;
    if (ok)
        emit Counted(counts);
    else
        emit Failed();
}
