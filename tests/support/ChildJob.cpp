/*
 * Starts the test program again as a child that runs one registered job, and kills it once the
 * caller's condition holds. The job's name and argument travel in two environment variables, which
 * the child reads in RunChildJobIfAsked. Its exit code is 0 for success, 2 for an exception and 3
 * for an unknown job.
 */
#include "ChildJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>

namespace testsupport {

namespace {

constexpr const char* JobVariable = "RR_CHILD_JOB";
constexpr const char* ArgumentVariable = "RR_CHILD_JOB_ARGUMENT";

QMap<QString, ChildJobFunction>& Jobs()
{
    // Registrations run during static initialisation of other sources, in no fixed order; a local
    // static exists from its first use.
    static QMap<QString, ChildJobFunction> jobs;
    return jobs;
}

}  // namespace

ChildJobRegistration::ChildJobRegistration(const char* name, ChildJobFunction job)
{
    Jobs().insert(QString::fromLatin1(name), job);
}

bool RunChildJobIfAsked(int& exitCode)
{
    const QString name = qEnvironmentVariable(JobVariable);
    if (name.isEmpty()) return false;
    const ChildJobFunction job = Jobs().value(name);
    if (!job) {
        std::fprintf(stderr, "No child job %s\n", qPrintable(name));
        exitCode = 3;
        return true;
    }
    try {
        job(qEnvironmentVariable(ArgumentVariable));
        exitCode = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Child job %s failed: %s\n", qPrintable(name), e.what());
        exitCode = 2;
    }
    return true;
}

bool KillChildJobWhen(const char* name, const QString& argument,
                      const std::function<bool()>& ready)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(JobVariable), QString::fromLatin1(name));
    environment.insert(QString::fromLatin1(ArgumentVariable), argument);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(10000)) return false;
    QElapsedTimer timer;
    timer.start();
    bool seen = false;
    while (timer.elapsed() < 60000) {
        if (ready()) {
            seen = true;
            break;
        }
        // waitForFinished(5) is also the pause of up to 5 ms between two calls of ready().
        if (child.state() == QProcess::NotRunning || child.waitForFinished(5)) break;
    }
    // Noted before the kill, since afterwards a killed child looks like one that ended on its own.
    const bool running = child.state() != QProcess::NotRunning;
    if (running) {
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(10000);
    }
    return seen && running;
}

void WaitToBeKilled()
{
    for (;;) QThread::sleep(1);
}

}  // namespace testsupport
