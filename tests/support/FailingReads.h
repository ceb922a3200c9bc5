#pragma once
// Reads of a real file that fail part way, as on a lost disk or network share: while a
// FailingReads lives, the program's read() of a file of the given name gives its first bytes
// and then fails with EIO. The readers under test open their files by path, so the failure is
// put under Qt's file engine, which calls read() of the C library: the test program's own read()
// below stands in for it and passes every other read on. Used by the import, maps and analysis
// tests; weak, so that several sources of one test program may include it.

#include <dlfcn.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

namespace testsupport {

namespace failingreads {

struct TState {
    std::atomic<bool> Armed{false};
    std::mutex Mutex;
    QByteArray Name;   // "/" and the file name
    qint64 Left = 0;   // bytes still given before reads fail
    int Failures = 0;  // reads refused
};

inline TState& State()
{
    static TState state;
    return state;
}

// Whether the descriptor is open on a file of the armed name; under the state's mutex.
inline bool IsArmedFile(int fd)
{
    char link[32];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 && QByteArray::fromRawData(target, n).endsWith(State().Name);
}

}  // namespace failingreads

class FailingReads {
public:
    FailingReads(const QString& fileName, qint64 bytes)
    {
        auto& s = failingreads::State();
        std::lock_guard lock(s.Mutex);
        s.Name = "/" + fileName.toUtf8();
        s.Left = bytes;
        s.Failures = 0;
        s.Armed = true;
    }
    ~FailingReads()
    {
        auto& s = failingreads::State();
        std::lock_guard lock(s.Mutex);
        s.Armed = false;
    }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    // Reads refused so far: 0 when the reader never came past the bytes given.
    int Failures() const
    {
        auto& s = failingreads::State();
        std::lock_guard lock(s.Mutex);
        return s.Failures;
    }
};

}  // namespace testsupport

extern "C" [[gnu::weak]] ssize_t read(int fd, void* buffer, size_t size)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    auto& s = testsupport::failingreads::State();
    if (!s.Armed.load()) return real(fd, buffer, size);
    {
        std::lock_guard lock(s.Mutex);
        if (s.Armed && testsupport::failingreads::IsArmedFile(fd)) {
            if (s.Left <= 0) {
                ++s.Failures;
                errno = EIO;
                return -1;
            }
            const ssize_t n = real(fd, buffer, std::min<size_t>(size, size_t(s.Left)));
            if (n > 0) s.Left -= n;
            return n;
        }
    }
    return real(fd, buffer, size);
}
