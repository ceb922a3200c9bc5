#pragma once
// The counting worker of the index tree: counts the plot observations of every dataset and
// of every stored selection of the open database on a thread of its own, over two read-only
// connections of its own, and hands both counts to the main thread in one queued call.

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <thread>

class TPlotCounter : public QObject {
    Q_OBJECT

public:
    struct TCounts {
        QHash<int, int> Datasets;        // dataset id -> plot observations not marked deleted
        QHash<QString, int> Selections;  // stored selection name -> plot observations
    };

    explicit TPlotCounter(QObject* parent = nullptr);
    // Drops the result of a job still running and ends it before returning.
    ~TPlotCounter() override;

    // Starts a job on the project database file and the selections database file, counting
    // the stored selections kept under databaseName. False (nothing started) while a job runs.
    bool Start(const QString& projectDatabase, const QString& selectionsDatabase,
               const QString& databaseName);
    // A job has started and its outcome has not been handed over yet.
    bool IsRunning() const { return FRunning; }
    // Drops the result of the running job and makes it end soon.
    void Stop();
    // Returns once the worker thread has ended and closed its connections.
    void Wait();

signals:
    // On the main thread, once per job: the counts, or that a count query failed.
    void Counted(const TPlotCounter::TCounts& counts);
    void Failed();

private:
    struct TJob;
    static void Run(std::shared_ptr<TJob> job, QString projectDatabase, QString selectionsDatabase,
                    QString databaseName);
    void Deliver(quint64 jobNumber, bool ok, const TCounts& counts);

    std::shared_ptr<TJob> FJob;
    quint64 FJobNumber = 0;
    std::thread FThread;
    bool FRunning = false;
};
