#pragma once
// 7-Zip and ZIP archives: listing, writing and safe extraction. Plain archives go through
// libarchive; a password-protected 7-Zip archive, which libarchive cannot decrypt, goes through
// the 7zz program, the password handed over its standard input (never on its command line).
//
// Extraction never writes outside the target folder: an archive with an entry that climbs out
// ("../"), an absolute path or a link is refused as a whole, naming the archive and the entry,
// before anything is written. Everything is unpacked into a private folder inside the target
// first and moved into place only when the whole archive has been read, so a damaged archive
// leaves the target as it was. The places of all entries are checked against each other and
// against the target before anything moves (a file and a folder of one name, also in another
// letter case where the file system folds it); a move that fails later puts back what was there.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace archives {

enum class Format { SevenZip, Zip };

struct Entry {
    QString Name;  // the path as the archive stores it
    qint64 Size = 0;
    bool IsFolder = false;
    bool IsLink = false;  // a symbolic or hard link
    bool Encrypted = false;
};

// A failure of the archive layer. Code is a small number for the messages that report one.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        Open = 1,       // missing or unreadable file
        Damaged = 2,    // not an archive of a known kind, or damaged
        Unsafe = 3,     // an entry would land outside the target folder, or is a link
        Password = 4,   // encrypted and the password is wrong or missing
        Limit = 5,      // too many entries, too large, or too slow
        Write = 6,      // the target could not be written
        Cancelled = 7,  // stopped by the progress callback
        Program = 8,    // the 7zz program is missing or failed
    };
    ArchiveError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), FKind(kind), FMessage(message)
    {
    }
    Kind ErrorKind() const { return FKind; }
    int Code() const { return int(FKind); }
    const QString& Message() const { return FMessage; }

private:
    Kind FKind;
    QString FMessage;
};

// Bounds for reading an outside archive.
struct Limits {
    int MaxEntries = 10000;
    qint64 MaxTotalBytes = qint64(64) << 30;  // unpacked bytes of all entries together
    int MaxNameBytes = 4096;
    int TimeoutMs = 60 * 60 * 1000;  // the whole listing or extraction
};

// Progress of packing or unpacking: bytes done of the total; false stops the work. The total
// is announced once before the work through Started, and each file as it begins.
struct Progress {
    std::function<void(qint64 total)> Started;
    std::function<bool(qint64 position, qint64 total)> Position;
    std::function<void(const QString& fileName)> FileStarted;
};

struct ExtractOptions {
    QString Password;  // used only when the archive is encrypted
    // Keep the entries' (safe, relative) folders below the target; otherwise every entry is
    // written by its file name alone.
    bool KeepFolders = false;
    // Only the entries with these archive paths; empty: every file entry.
    QStringList Only;
    Limits Bounds;
    Progress Feedback;
};

// The entries of the archive in their stored order. The password is used only for a 7-Zip
// archive whose listing is encrypted. Throws ArchiveError.
QList<Entry> List(const QString& archivePath, const QString& password = {},
                  const Limits& bounds = {});

// Writes a new archive holding the files, each under its file name alone: 7-Zip with LZMA at
// the highest level, or ZIP with deflate. Written to a temporary file that replaces the archive
// only when complete. Throws ArchiveError.
void Create(const QString& archivePath, const QStringList& files, Format format,
            const Progress& feedback = {});

// Extracts the archive into the folder (made when missing), replacing files of the same name.
// Returns the paths written. Throws ArchiveError; on failure the folder is left as it was.
QStringList Extract(const QString& archivePath, const QString& folder,
                    const ExtractOptions& options = {});

// The path below the target that an entry is written to: its file name alone, or with
// KeepFolders its relative path with "/" separators. Throws ArchiveError (Unsafe) for a name
// that climbs out of the target, is absolute, or is empty.
QString TargetName(const QString& archivePath, const Entry& entry, bool keepFolders);

// The 7zz program used for encrypted 7-Zip archives (found on the PATH); tests may point it
// elsewhere. Empty: the program is not installed.
QString SevenZipProgram();
void SetSevenZipProgram(const QString& path);

namespace testing {
// Replaces rename(2) for the moves into place (tests simulate a failure half-way). An empty
// function restores the real one.
void SetRename(std::function<int(const char* from, const char* to)> rename);
}  // namespace testing

}  // namespace archives
