/*
 * Measures a span as the difference between two readings of one clock that is started at
 * construction and not restarted.
 */
#include "StopWatch.h"

TStopWatch::TStopWatch(bool startOnCreate)
{
    FClock.start();
    // A monotonic clock counts in nanoseconds; without one, milliseconds.
    FIsHighResolution = QElapsedTimer::isMonotonic();
    // Ticks per second; it must match the unit that Counter returns, or the milliseconds come out
    // wrong.
    FFrequency = FIsHighResolution ? 1000000000 : 1000;
    if (startOnCreate) Start();
}

qint64 TStopWatch::Counter() const
{
    return FIsHighResolution ? FClock.nsecsElapsed() : FClock.elapsed();
}

void TStopWatch::Start()
{
    FStartCount = Counter();
    FIsRunning = true;
}

void TStopWatch::Stop()
{
    FStopCount = Counter();
    FIsRunning = false;
}
