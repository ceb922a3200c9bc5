#pragma once
// The temporary files and folders of our own jobs (database copies, restores, exports): each is
// written beside its target, so that the final rename stays atomic, under one recognisable name
//     ".<target file name>.reridure3-tmp-<host>-<process id>-<6 letters or digits>"
// (<host> is 8 hex digits naming the machine). SQLite's "-journal", "-wal" and "-shm" files of
// such a name belong to it. A job killed half-way leaves its file; RemoveStaleTemporaries removes
// those whose process no longer runs on this machine, at the next start and at the next run of
// the same job. A file of another machine, of another user, of a running process, a symbolic
// link or any name not of this shape is never touched.

#include <QString>

namespace fs {

// The name a temporary file or folder for target gets (nothing is created). The target's file
// name is shortened, when needed, to keep the whole within the file system's name limit.
QString TemporaryNameFor(const QString& target);

struct TemporaryOwner {
    QString TargetName;  // the (possibly shortened) file name of the target
    QString Host;        // 8 hex digits
    qint64 ProcessId = 0;
};

// True when fileName (a name without folder) has the shape above; fills owner when given.
bool ParseTemporaryName(const QString& fileName, TemporaryOwner* owner = nullptr);

// True while the owner may still be writing: another machine, this process, or a process of
// that id that still runs (or that we may not signal).
bool OwnerMayBeAlive(const TemporaryOwner& owner);

// Removes, in folder, the stale temporaries of our own (of every target, or only of the target
// with file name targetName). Returns the number of entries removed. Never throws; a folder that
// cannot be read removes nothing.
int RemoveStaleTemporaries(const QString& folder, const QString& targetName = QString());

// A new empty temporary file (mode 0600) for target; stale ones of the same target go first.
// Removed on destruction unless Release() was called (after the final rename, or to keep it).
class TemporaryFile {
public:
    explicit TemporaryFile(const QString& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsValid() const { return !FPath.isEmpty(); }
    const QString& Path() const { return FPath; }
    const QString& ErrorString() const { return FError; }
    void Release() { FReleased = true; }

private:
    QString FPath;
    QString FError;
    bool FReleased = false;
};

// A new empty temporary folder (mode 0700) for target; stale ones of the same target go first.
// Removed with its content on destruction unless Release() was called.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const QString& target);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool IsValid() const { return !FPath.isEmpty(); }
    const QString& Path() const { return FPath; }
    QString FilePath(const QString& name) const { return FPath + QLatin1Char('/') + name; }
    const QString& ErrorString() const { return FError; }
    void Release() { FReleased = true; }
    // Removes the folder and its content now; true when it is gone.
    bool Remove();

private:
    QString FPath;
    QString FError;
    bool FReleased = false;
};

}  // namespace fs
