/*
 * Forks a helper with its standard output on a pipe, sets resource limits in the child before
 * exec, and gathers the output in the parent. RunLimited reads until the helper closes its output
 * or a limit is hit, noting the reason in the result; Reap then uses those flags to decide whether
 * to wait or to kill. One clock covers both phases, so the time spent reading counts against the
 * wait.
 */
#include "LimitedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <string>
#include <vector>

namespace workbook {

namespace {

// Exit code of a child whose exec failed.
constexpr int ExecFailed = 127;

// Resetting to -1 makes a second close of the same variable harmless, even if the number has been
// reused meanwhile.
void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits for the child; kills it first when it has not ended by the deadline.
void Reap(pid_t pid, const QElapsedTimer& clock, int wallMs, ProcessResult& result)
{
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) {
                // A helper that ended while a limit was already exceeded does not count as having
                // ended by itself, since its output is incomplete.
                result.Exited = !result.TimedOut && !result.OutputTooLarge;
                result.ExitCode = WEXITSTATUS(status);
                // The child reports a failed setup or exec through this code, so a helper must not
                // use 127 for results of its own.
                if (result.ExitCode == ExecFailed) result.Started = false;
            }
            return;
        }
        if (done < 0 && errno != EINTR) return;
        if (result.TimedOut || result.OutputTooLarge || clock.elapsed() >= wallMs) {
            // When the output limit caused the kill, that stays the only reason reported.
            if (!result.OutputTooLarge) result.TimedOut = true;
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends; it also collects the child so
            // that no zombie is left.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        ::usleep(2000);
    }
}

}  // namespace

ProcessResult RunLimited(const QString& program, const QStringList& arguments,
                         const ProcessLimits& limits)
{
    ProcessResult result;
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) return result;

    // Everything the child needs is prepared before the fork: after it, only calls that are
    // safe in the child of a threaded process.
    std::vector<std::string> args;
    args.push_back(QFile::encodeName(program).toStdString());
    for (const QString& a : arguments) args.push_back(QFile::encodeName(a).toStdString());
    // The pointers refer to the strings in args, which must not be changed or moved from here
    // until exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const rlimit memory{rlim_t(limits.MemoryBytes), rlim_t(limits.MemoryBytes)};
    // The hard limit is one second above the soft one: with 20 seconds the kernel sends SIGXCPU at
    // 20 and SIGKILL at 21 if the helper is still running.
    const rlimit cpu{rlim_t(limits.CpuSeconds), rlim_t(limits.CpuSeconds + 1)};
    const rlimit none{0, 0};

    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        CloseFd(pipeFds[0]);
        CloseFd(pipeFds[1]);
        return result;
    }
    // Taken before the fork so that the child can tell whether its parent is still the same.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        CloseFd(pipeFds[0]);
        CloseFd(pipeFds[1]);
        CloseFd(devNull);
        return result;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the death signal was requested, in which case the signal
        // would never come.
        if (::getppid() != parent) _exit(ExecFailed);
        // The copies made by dup2 do not inherit close-on-exec, so these three survive exec.
        if (::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(pipeFds[1], STDOUT_FILENO) < 0 ||
            ::dup2(devNull, STDERR_FILENO) < 0)
            _exit(ExecFailed);
        ::close_range(3, ~0U, 0);
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &none);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_AS, &memory);
        ::execv(argv[0], argv.data());
        _exit(ExecFailed);
    }
    // While the parent holds a write end, read would never report the end of the output.
    CloseFd(pipeFds[1]);
    CloseFd(devNull);
    result.Started = true;

    QElapsedTimer clock;
    clock.start();
    char chunk[65536];
    for (;;) {
        const qint64 left = limits.WallMilliseconds - clock.elapsed();
        if (left <= 0) {
            result.TimedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.TimedOut = true;  // cannot wait any more: give up on the helper
            break;
        }
        if (ready == 0) continue;  // the deadline is checked above
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;  // the helper closed its output
        // Checked before appending, so Output never grows past the limit.
        if (result.Output.size() + n > limits.MaxOutputBytes) {
            result.OutputTooLarge = true;
            break;
        }
        result.Output.append(chunk, n);
    }
    // Closed before waiting: a helper still writing gets SIGPIPE instead of blocking on a full
    // pipe.
    CloseFd(pipeFds[0]);
    Reap(pid, clock, limits.WallMilliseconds, result);
    return result;
}

}  // namespace workbook
