#pragma once
// Runs a helper program as a separate process under limits of memory, processor time, wall-clock
// time and output size, and collects what it writes to standard output. Used where a library
// cannot be trusted with damaged input: whatever goes wrong stays in the helper.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace workbook {

struct ProcessLimits {
    quint64 MemoryBytes = quint64(1) << 30;  // address space of the helper
    int CpuSeconds = 20;                     // processor time; then the kernel ends it
    int WallMilliseconds = 60000;            // real time; then it is killed
    qint64 MaxOutputBytes = qint64(512) << 20;
};

struct ProcessResult {
    bool Started = false;  // false: the program could not be run (missing, not executable)
    bool Exited = false;   // it ended by itself (not by a signal, not killed by us)
    int ExitCode = -1;
    bool TimedOut = false;
    bool OutputTooLarge = false;
    QByteArray Output;

    bool Succeeded() const { return Started && Exited && ExitCode == 0; }
};

// Runs the program (an absolute path) with the arguments; standard input and error are
// /dev/null, no other descriptor is inherited, no core file is written and the helper ends
// with the calling process. Blocks until the helper has ended or was killed.
ProcessResult RunLimited(const QString& program, const QStringList& arguments,
                         const ProcessLimits& limits);

}  // namespace workbook
