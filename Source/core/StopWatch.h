#pragma once
// Times work with the monotonic high-resolution clock.

#include <QElapsedTimer>
#include <QtGlobal>

class TStopWatch {
public:
    explicit TStopWatch(bool startOnCreate = false);

    void Start();
    void Stop();
    // Between the last Start and the last Stop (while running, the previous Stop counts).
    qint64 ElapsedTicks() const { return FStopCount - FStartCount; }
    qint64 ElapsedMiliseconds() const { return (FStopCount - FStartCount) * 1000 / FFrequency; }
    bool IsHighResolution() const { return FIsHighResolution; }
    bool IsRunning() const { return FIsRunning; }

private:
    qint64 Counter() const;

    QElapsedTimer FClock;
    qint64 FFrequency = 1000;
    bool FIsRunning = false;
    bool FIsHighResolution = false;
    qint64 FStartCount = 0;
    qint64 FStopCount = 0;
};
