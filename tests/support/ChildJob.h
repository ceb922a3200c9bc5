#pragma once
// Jobs that a test runs in a child process of its own and kills there with SIGKILL, to see what a
// crash half-way leaves behind. The child is this test program started again with the job's name
// in its environment; the test main runs the job in place of the tests.

#include <QString>
#include <functional>

namespace testsupport {

using ChildJobFunction = void (*)(const QString& argument);

// Registers a job under a name (at static initialisation, in the test file that uses it).
struct ChildJobRegistration {
    ChildJobRegistration(const char* name, ChildJobFunction job);
};

// In the test main: when this process was started as a child job, runs it and returns true
// with its exit code; otherwise returns false.
bool RunChildJobIfAsked(int& exitCode);

// Starts the job in a child process with argument, waits (up to 60 s) until ready() holds, then
// kills the child with SIGKILL and waits for its end. False when ready() never held or the child
// ended on its own first.
bool KillChildJobWhen(const char* name, const QString& argument,
                      const std::function<bool()>& ready);

// For a child job: waits until it is killed.
[[noreturn]] void WaitToBeKilled();

}  // namespace testsupport
