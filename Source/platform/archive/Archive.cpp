/*
 * Lists, creates and unpacks 7-Zip and ZIP archives through libarchive, and turns to the 7zz
 * program for encrypted 7-Zip ones. Extract lists the entries, checks them, plans where each file
 * goes, unpacks into a private folder inside the target and only then moves the files into place.
 * An entry's position in the list ties these steps together: it names the unpacked file and is
 * kept in its Placement. Failures are thrown as ArchiveError, and its kind Password is what makes
 * List and Extract try 7zz. Create writes through a QSaveFile, so an archive of the same name is
 * replaced only by a complete one.
 */
#include "Archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "SevenZipProgram.h"
#include "platform/fs/TemporaryFiles.h"
#include <sys/stat.h>
#include <unistd.h>

namespace archives {

namespace {

using Kind = ArchiveError::Kind;

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Frees the handle, and with it the opened file, on every way out of a function, exceptions
// included.
struct ReaderDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

// libarchive returns null when it has recorded no message.
QString LibError(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// The wording of libarchive's message is what separates encryption from damage here. The callers
// turn a match into Kind::Password, on which the change to 7zz depends; without it an encrypted
// archive would be reported as damaged.
bool MentionsEncryption(const QString& text)
{
    return text.contains(QStringLiteral("encrypt"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("passphrase"), Qt::CaseInsensitive);
}

// Opens the archive at its start, with only the 7-Zip and ZIP formats enabled; a file of another
// format ends as Damaged. libarchive reads forward only, so each pass over the entries needs a new
// reader.
Reader OpenReader(const QString& archivePath)
{
    // A folder of that name fails this test too.
    if (!QFileInfo(archivePath).isFile())
        throw ArchiveError(Kind::Open,
                           QStringLiteral("The archive '%1' does not exist").arg(archivePath));
    Reader reader(archive_read_new());
    archive_read_support_format_7zip(reader.get());
    archive_read_support_format_zip(reader.get());
    const QByteArray local = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), local.constData(), 64 * 1024) != ARCHIVE_OK) {
        const QString error = LibError(reader.get());
        if (MentionsEncryption(error))
            throw ArchiveError(Kind::Password,
                               QStringLiteral("The archive '%1' is encrypted").arg(FileNameOf(archivePath)));
        throw ArchiveError(Kind::Damaged, QStringLiteral("The file '%1' is not a readable 7-Zip or "
                                                         "ZIP archive: %2")
                                              .arg(FileNameOf(archivePath), error));
    }
    return reader;
}

// Copies what the later checks need out of libarchive's entry, which is reused for the next
// header.
Entry EntryOf(struct archive_entry* e)
{
    Entry entry;
    // The UTF-8 name can be null when the stored name does not convert; the raw bytes are then
    // decoded as a local file name, and a missing name becomes empty.
    const char* utf8 = archive_entry_pathname_utf8(e);
    const char* raw = utf8 ? utf8 : archive_entry_pathname(e);
    entry.Name = utf8 ? QString::fromUtf8(raw) : QFile::decodeName(raw ? raw : "");
    // An entry may not state its size before its data. It counts as 0 here, so totals made from
    // these sizes can be too low, and WriteEntryData counts the real bytes again.
    entry.Size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    const mode_t type = archive_entry_filetype(e);
    entry.IsFolder = type == AE_IFDIR;
    // Devices, pipes and sockets count as links too, so that everything other than a plain file or
    // a folder is refused in one test. A type of 0 means none was stored and passes as a plain
    // file.
    entry.IsLink = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr ||
                   archive_entry_symlink(e) != nullptr || (type != 0 && type != AE_IFREG &&
                                                           type != AE_IFDIR);
    entry.Encrypted = archive_entry_is_encrypted(e) != 0;
    return entry;
}

// Lists through libarchive; an encrypted listing throws Password.
QList<Entry> ListPlain(const QString& archivePath, const Limits& bounds)
{
    Reader reader = OpenReader(archivePath);
    QList<Entry> entries;
    QElapsedTimer clock;
    clock.start();
    struct archive_entry* e = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(reader.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        // libarchive's codes fall with severity, so this catches failed and fatal results, while
        // an entry read with a mere warning is still listed.
        if (rc < ARCHIVE_WARN) {
            const QString error = LibError(reader.get());
            if (MentionsEncryption(error))
                throw ArchiveError(Kind::Password, QStringLiteral("The archive '%1' is encrypted")
                                                       .arg(FileNameOf(archivePath)));
            throw ArchiveError(Kind::Damaged, QStringLiteral("The archive '%1' is damaged: %2")
                                                  .arg(FileNameOf(archivePath), error));
        }
        // Tested before the entry is added: with a limit of 1000 the thousandth is kept and one
        // more header throws.
        if (entries.size() >= bounds.MaxEntries)
            throw ArchiveError(Kind::Limit, QStringLiteral("The archive '%1' holds more than %2 "
                                                           "entries")
                                                .arg(FileNameOf(archivePath))
                                                .arg(bounds.MaxEntries));
        if (clock.elapsed() > bounds.TimeoutMs)
            throw ArchiveError(Kind::Limit, QStringLiteral("Reading the archive '%1' takes too "
                                                           "long")
                                                .arg(FileNameOf(archivePath)));
        entries << EntryOf(e);
    }
    // The archive as a whole can be known to hold encrypted data without each entry saying so.
    // Every entry that is not a folder is then marked, which sends Extract to the encrypted way. A
    // negative answer means that libarchive cannot tell, and changes nothing.
    if (archive_read_has_encrypted_entries(reader.get()) > 0)
        for (Entry& entry : entries) entry.Encrypted = entry.Encrypted || !entry.IsFolder;
    return entries;
}

bool AnyEncrypted(const QList<Entry>& entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.Encrypted; });
}

// Looks at the first bytes and not at the file's extension. A file that cannot be opened or is
// shorter than six bytes is none.
bool IsSevenZipFile(const QString& archivePath)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(6) == QByteArray("7z\xBC\xAF\x27\x1C", 6);
}

// Checks every entry before anything is written: names, links, count and total size.
void CheckEntries(const QString& archivePath, const QList<Entry>& entries, const Limits& bounds,
                  bool keepFolders)
{
    qint64 total = 0;
    for (const Entry& entry : entries) {
        // Called for its exceptions only. Unwanted entries are checked as well, so one bad name
        // refuses the whole archive.
        TargetName(archivePath, entry, keepFolders);
        if (entry.Name.toUtf8().size() > bounds.MaxNameBytes)
            throw ArchiveError(Kind::Limit, QStringLiteral("The archive '%1' holds an entry "
                                                           "name longer than %2 bytes")
                                                .arg(FileNameOf(archivePath))
                                                .arg(bounds.MaxNameBytes));
        if (entry.IsLink)
            throw ArchiveError(Kind::Unsafe, QStringLiteral("The archive '%1' holds a link: '%2'")
                                                 .arg(FileNameOf(archivePath), entry.Name));
        // A negative size counts as 0, so it cannot lower the sum and hide the size of other
        // entries.
        total += std::max<qint64>(entry.Size, 0);
        if (total > bounds.MaxTotalBytes)
            throw ArchiveError(Kind::Limit, QStringLiteral("The archive '%1' unpacks to more than "
                                                           "%2 bytes")
                                                .arg(FileNameOf(archivePath))
                                                .arg(bounds.MaxTotalBytes));
    }
}

// Names are compared exactly as the archive lists them, before TargetName changes them: an entry
// listed as "docs\a.txt" has to be asked for with the backslash. An empty list wants every plain
// file.
bool Wanted(const Entry& entry, const QStringList& only)
{
    if (entry.IsFolder || entry.IsLink) return false;
    return only.isEmpty() || only.contains(entry.Name);
}

// Copies the data of the current entry into the file, bounded by the bytes left.
void WriteEntryData(struct archive* reader, const QString& archivePath, const QString& fileName,
                    qint64& written, qint64 total, const ExtractOptions& options,
                    const QElapsedTimer& clock)
{
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ArchiveError(Kind::Write,
                           QStringLiteral("Cannot write '%1': %2").arg(fileName, out.errorString()));
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        // Data arrives in blocks with their position in the file; the buffer belongs to libarchive
        // and holds only until the next call.
        const int rc = archive_read_data_block(reader, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            const QString error = LibError(reader);
            if (MentionsEncryption(error))
                throw ArchiveError(Kind::Password, QStringLiteral("The archive '%1' is encrypted")
                                                       .arg(FileNameOf(archivePath)));
            throw ArchiveError(Kind::Damaged, QStringLiteral("The archive '%1' is damaged: %2")
                                                  .arg(FileNameOf(archivePath), error));
        }
        // A far offset would stretch the file by a gap that the count of written bytes does not
        // see, so the position is bounded as well.
        if (offset < 0 || offset > options.Bounds.MaxTotalBytes)
            throw ArchiveError(Kind::Damaged,
                               QStringLiteral("The archive '%1' is damaged: bad data offset")
                                   .arg(FileNameOf(archivePath)));
        // The count runs on over all files of the archive. It bounds what is really unpacked, also
        // where the entries stated no size or too small a one.
        written += qint64(size);
        if (written > options.Bounds.MaxTotalBytes)
            throw ArchiveError(Kind::Limit, QStringLiteral("The archive '%1' unpacks to more than "
                                                           "%2 bytes")
                                                .arg(FileNameOf(archivePath))
                                                .arg(options.Bounds.MaxTotalBytes));
        if (clock.elapsed() > options.Bounds.TimeoutMs)
            throw ArchiveError(Kind::Limit, QStringLiteral("Unpacking the archive '%1' takes too "
                                                           "long")
                                                .arg(FileNameOf(archivePath)));
        // A block may start beyond the end of the one before it. After 4096 bytes at offset 0, a
        // block at 8192 moves the position forward, and the gap reads as zeros.
        if (out.pos() != offset && !out.seek(offset))
            throw ArchiveError(Kind::Write, QStringLiteral("Cannot write '%1'").arg(fileName));
        if (out.write(static_cast<const char*>(buffer), qint64(size)) != qint64(size))
            throw ArchiveError(Kind::Write,
                               QStringLiteral("Cannot write '%1': %2").arg(fileName, out.errorString()));
        // The callback is optional; when it returns false the exception abandons the unpacking
        // before any file reaches the target.
        if (options.Feedback.Position && !options.Feedback.Position(written, total))
            throw ArchiveError(Kind::Cancelled, QStringLiteral("Unpacking the archive '%1' was "
                                                               "stopped")
                                                    .arg(FileNameOf(archivePath)));
    }
    // Writes out Qt's buffer while an error can still be reported. Left to the destructor, a full
    // disk would go unnoticed and a shortened file would be moved into place.
    if (!out.flush())
        throw ArchiveError(Kind::Write,
                           QStringLiteral("Cannot write '%1': %2").arg(fileName, out.errorString()));
}

// Unpacks the wanted entries into the staging folder, file i of the wanted ones as "<i>".
void UnpackPlain(const QString& archivePath, const QList<Entry>& entries, const QString& staging,
                 const ExtractOptions& options)
{
    // Made from the stated sizes, so the position reported later can exceed it when an entry gave
    // none.
    qint64 total = 0;
    for (const Entry& entry : entries)
        if (Wanted(entry, options.Only)) total += std::max<qint64>(entry.Size, 0);
    if (options.Feedback.Started) options.Feedback.Started(total);
    QElapsedTimer clock;
    clock.start();
    Reader reader = OpenReader(archivePath);
    struct archive_entry* e = nullptr;
    qint64 written = 0;
    // Reads one header for each listed entry, wanted or not, so that i means the same entry in the
    // archive and in the list.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int rc = archive_read_next_header(reader.get(), &e);
        if (rc == ARCHIVE_EOF || rc < ARCHIVE_WARN)
            throw ArchiveError(Kind::Damaged, QStringLiteral("The archive '%1' is damaged: %2")
                                                  .arg(FileNameOf(archivePath), LibError(reader.get())));
        // The second pass must see what the first one checked.
        const Entry seen = EntryOf(e);
        if (seen.Name != entries[i].Name || seen.IsLink != entries[i].IsLink)
            throw ArchiveError(Kind::Damaged, QStringLiteral("The archive '%1' is damaged: its "
                                                             "entries changed while read")
                                                  .arg(FileNameOf(archivePath)));
        // The data of an unwanted entry is left unread; libarchive skips it at the next header.
        if (!Wanted(entries[i], options.Only)) continue;
        if (options.Feedback.FileStarted) options.Feedback.FileStarted(FileNameOf(entries[i].Name));
        WriteEntryData(reader.get(), archivePath, staging + QString::number(i), written, total,
                       options, clock);
    }
}

// The password-protected way: 7zz unpacks into the staging folder, then every file it made is
// checked and renamed to "<i>" after the entry it belongs to.
void UnpackEncrypted(const QString& archivePath, const QList<Entry>& entries,
                     const QString& staging, const ExtractOptions& options)
{
    qint64 total = 0;
    QStringList wanted;
    for (const Entry& entry : entries)
        if (Wanted(entry, options.Only)) {
            // The same sum as in UnpackPlain, collected together with the names that 7zz is to
            // unpack.
            total += std::max<qint64>(entry.Size, 0);
            wanted << entry.Name;
        }
    if (options.Feedback.Started) options.Feedback.Started(total);
    // A folder of its own keeps 7zz's files apart from the numbered ones: an entry that is itself
    // called "0" could otherwise meet the staged file "0".
    const QString unpacked = staging + QStringLiteral("7zz/");
    QDir().mkpath(unpacked);
    sevenzip::ExtractWithPaths(archivePath, unpacked, wanted, options.Password, options.Bounds,
                               options.Feedback, total);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!Wanted(entries[i], options.Only)) continue;
        // Folders are kept here whatever the options say, because 7zz lays the files out with
        // their paths. The name without folders comes in later, through the plan.
        const QString made = unpacked + TargetName(archivePath, entries[i], true);
        const QFileInfo info(made);
        // isFile follows links, so a link to a plain file would pass without the first test. A
        // file that 7zz did not make is caught here too.
        if (info.isSymLink() || !info.isFile())
            throw ArchiveError(Kind::Unsafe, QStringLiteral("The archive '%1' holds an entry that "
                                                            "is not a plain file: '%2'")
                                                 .arg(FileNameOf(archivePath), entries[i].Name));
        if (!QFile::rename(made, staging + QString::number(i)))
            throw ArchiveError(Kind::Write, QStringLiteral("Cannot move '%1'").arg(made));
    }
}

// A static inside the function exists from its first use on, and the whole process shares it.
// While it is empty, Rename calls the system's rename.
std::function<int(const char*, const char*)>& RenameHook()
{
    static std::function<int(const char*, const char*)> hook;
    return hook;
}

int Rename(const char* from, const char* to)
{
    const auto& hook = RenameHook();
    return hook ? hook(from, to) : ::rename(from, to);
}

// Where the unpacked file of entry Index goes.
struct Placement {
    // The position in the archive's entry list, which is also the name of the unpacked file in the
    // private folder.
    qsizetype Index = 0;
    QString Name;  // below the target, "/" separators
    // The target folder followed by Name.
    QString Destination;
};

// lstat looks at a link itself, so a link that leads nowhere still counts as something that is
// there.
bool Lexists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// True when the file system of the folder finds a name in another letter case.
bool FoldsCase(const QString& folder)
{
    // The name is joined on directly, so the folder has to end in "/". Extract passes its new
    // private folder, where no file of the user can have this name.
    const QString probe = folder + QStringLiteral("Case-Probe");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.close();
    // Every letter has the other case, so this name is found only where the file system ignores
    // case.
    const bool folds = Lexists(folder + QStringLiteral("cASE-pROBE"));
    QFile::remove(probe);
    return folds;
}

// The folders on the way to a name below the target: "a", "a/b" for "a/b/c.db".
QStringList FoldersOnTheWay(const QString& name)
{
    QStringList folders;
    // Outer folders come first, the order in which MoveIntoPlace has to make them. The search ends
    // at -1, when no separator is left.
    for (qsizetype at = name.indexOf(QLatin1Char('/')); at > 0;
         at = name.indexOf(QLatin1Char('/'), at + 1))
        folders << name.left(at);
    return folders;
}

// The places of the wanted entries, checked against each other and against the target before
// anything moves: the last of several entries for one place wins; no file where an entry needs a
// folder, no folder of the target where a file goes, no file of the target where a folder must go.
QList<Placement> PlanPlacements(const QString& target, const QStringList& names, bool foldsCase)
{
    // Where case is ignored "Readme.txt" and "README.TXT" are one place and share a key; elsewhere
    // they are two files.
    auto key = [&](const QString& name) { return foldsCase ? name.toCaseFolded() : name; };
    QHash<QString, qsizetype> placed;
    QList<Placement> plan;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Entries that are not wanted have an empty name. They are passed over, but i still counts
        // them, so Index fits the entry list.
        if (names[i].isEmpty()) continue;
        const QString k = key(names[i]);
        const auto found = placed.constFind(k);
        if (found != placed.constEnd()) {
            // Only the source changes; the place in the plan and the first spelling stay. The
            // names "a", "b", "a" give two placements: "a" from entry 2 and "b" from entry 1.
            plan[*found].Index = i;
            continue;
        }
        placed.insert(k, plan.size());
        plan << Placement{i, names[i], target + names[i]};
    }
    // Compares the entries with each other, which needs the finished set of places: with "a/b"
    // first and "a" after it, the clash would not be seen while the names are still being
    // collected.
    for (const Placement& place : plan)
        for (const QString& folder : FoldersOnTheWay(place.Name))
            if (placed.contains(key(folder)))
                throw ArchiveError(Kind::Write, QStringLiteral("Cannot replace the folder '%1'")
                                                    .arg(target + folder));
    for (const Placement& place : plan) {
        const QFileInfo existing(place.Destination);
        // isDir follows links. A link to a folder is let through, because the rename replaces the
        // link itself and not the folder behind it.
        if (existing.isDir() && !existing.isSymLink())
            throw ArchiveError(Kind::Write, QStringLiteral("Cannot replace the folder '%1'")
                                                .arg(place.Destination));
        for (const QString& folder : FoldersOnTheWay(place.Name)) {
            const QFileInfo way(target + folder);
            // exists is false for a link that leads nowhere, yet no folder can be made under that
            // name, so links are asked for separately. A link to a folder is accepted as the way.
            if ((way.exists() || way.isSymLink()) && !way.isDir())
                throw ArchiveError(Kind::Write,
                                   QStringLiteral("Cannot write '%1'").arg(place.Destination));
        }
    }
    return plan;
}

// Moves the unpacked files into place, all or nothing: a file of the target that is replaced is
// kept in the private folder until every move has succeeded; on a failure every file replaced so
// far is put back, every new one removed, and the folders made for them too.
QStringList MoveIntoPlace(const QString& target, const QString& stage, const QList<Placement>& plan)
{
    // One step to be taken back, noted before its move is tried.
    struct Undo {
        QString Destination;
        QString Kept;  // where the file that was there waits; empty: nothing was there
    };
    QList<Undo> done;
    QStringList madeFolders;
    // Goes back in reverse order. The files come before the folders, and inner folders before
    // outer ones, because rmdir removes only empty folders. Results are not looked at, so one step
    // that fails does not keep the others from being undone.
    auto putBack = [&] {
        for (qsizetype i = done.size() - 1; i >= 0; --i) {
            const QByteArray destination = QFile::encodeName(done[i].Destination);
            // When the move itself failed there is nothing to remove, and unlink then merely
            // fails.
            if (done[i].Kept.isEmpty())
                ::unlink(destination.constData());
            else
                ::rename(QFile::encodeName(done[i].Kept).constData(), destination.constData());
        }
        for (qsizetype i = madeFolders.size() - 1; i >= 0; --i)
            ::rmdir(QFile::encodeName(madeFolders[i]).constData());
    };
    QStringList written;
    try {
        for (qsizetype n = 0; n < plan.size(); ++n) {
            const Placement& place = plan[n];
            auto cannotWrite = [&] {
                return ArchiveError(Kind::Write,
                                    QStringLiteral("Cannot write '%1'").arg(place.Destination));
            };
            for (const QString& folder : FoldersOnTheWay(place.Name)) {
                const QString path = target + folder;
                // A folder that was there before is not noted, so putBack leaves it alone.
                if (QFileInfo(path).isDir()) continue;
                // One level at a time, so that exactly the folders made here are known. The
                // process's umask narrows the mode.
                if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) throw cannotWrite();
                madeFolders << path;
            }
            // The file that is there stays under its name until the new one replaces it in one
            // step; a second link (or a copy) of it waits to be put back.
            Undo undo{place.Destination, QString()};
            if (Lexists(place.Destination)) {
                undo.Kept = stage + QStringLiteral("kept-") + QString::number(n);
                // A hard link keeps the old contents without copying them. Where the file system
                // has no such links, the copy takes its place; if both fail, nothing has been
                // replaced yet for this file.
                if (::link(QFile::encodeName(place.Destination).constData(),
                           QFile::encodeName(undo.Kept).constData()) != 0 &&
                    !QFile::copy(place.Destination, undo.Kept))
                    throw cannotWrite();
            }
            // Noted before the rename, so that a failure of this very file is undone as well.
            done << undo;
            // The system's rename replaces an existing file in one step, whereas QFile::rename
            // refuses when the destination exists. It works only within one file system, which is
            // why the private folder lies inside the target.
            if (Rename(QFile::encodeName(stage + QString::number(place.Index)).constData(),
                       QFile::encodeName(place.Destination).constData()) != 0)
                throw cannotWrite();
            written << place.Destination;
        }
    } catch (...) {
        putBack();
        throw;
    }
    return written;
}

}  // namespace

// Turns an entry's name into a relative path with "/" separators, or throws Unsafe when it would
// lead out of the target. "docs\.\a.txt" becomes "docs/a.txt", or "a.txt" when folders are not
// kept. CheckEntries, Extract and UnpackEncrypted all use it, so a name is checked and placed by
// the same rules.
QString TargetName(const QString& archivePath, const Entry& entry, bool keepFolders)
{
    QString name = entry.Name;
    // Done before the tests, so that "..\a.txt" is recognised just like "../a.txt".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    auto unsafe = [&] {
        return ArchiveError(Kind::Unsafe, QStringLiteral("The archive '%1' holds an entry outside "
                                                         "the target folder: '%2'")
                                              .arg(FileNameOf(archivePath), entry.Name));
    };
    // Covers "C:/a" and also "C:a", which has no separator after the colon.
    const bool drive = name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter();
    if (name.startsWith(QLatin1Char('/')) || drive) throw unsafe();
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& part : parts) {
        // Refused anywhere in the name, even where a later part would lead back inside, as in
        // "a/../b".
        if (part == QLatin1String("..")) throw unsafe();
        if (part == QLatin1String(".")) continue;
        // System calls take the path up to the first null character, so the file would get another
        // name than the one checked.
        if (part.contains(QChar(0))) throw unsafe();
        kept << part;
    }
    // Nothing is left of names such as "./". For a folder that is the target itself, given as an
    // empty name; a file needs a name of its own.
    if (kept.isEmpty()) {
        if (entry.IsFolder) return {};
        throw unsafe();
    }
    return keepFolders ? kept.join(QLatin1Char('/')) : kept.last();
}

// The password goes to 7zz alone. An archive whose listing libarchive can read is listed without
// it, even if the data of its entries is encrypted. An encrypted ZIP listing keeps its Password
// error.
QList<Entry> List(const QString& archivePath, const QString& password, const Limits& bounds)
{
    try {
        return ListPlain(archivePath, bounds);
    } catch (const ArchiveError& e) {
        // libarchive cannot read an encrypted 7-Zip listing; 7zz can, with the password.
        if (e.ErrorKind() != Kind::Password || !IsSevenZipFile(archivePath)) throw;
        return sevenzip::List(archivePath, password, bounds);
    }
}

// Entries get the bare file name, without folders, so files of the same name from different
// folders become entries of the same name. An exception at any point before the commit leaves an
// existing archive as it was.
void Create(const QString& archivePath, const QStringList& files, Format format,
            const Progress& feedback)
{
    // Every file is looked up before the archive is opened, so a missing one is reported before
    // anything is written. The sum of the sizes is the total for the progress.
    qint64 total = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.isFile())
            throw ArchiveError(Kind::Open, QStringLiteral("The file '%1' does not exist").arg(file));
        total += info.size();
    }
    if (feedback.Started) feedback.Started(total);

    QSaveFile target(archivePath);
    if (!target.open(QIODevice::WriteOnly))
        throw ArchiveError(Kind::Write, QStringLiteral("Cannot write the archive '%1': %2")
                                            .arg(archivePath, target.errorString()));
    // Declared after the target and so destroyed before it, while the file descriptor it writes to
    // is still open.
    Writer writer(archive_write_new());
    struct archive* w = writer.get();
    // Lets warnings pass and turns anything worse into a Write error with libarchive's message.
    auto check = [&](int rc) {
        if (rc < ARCHIVE_WARN)
            throw ArchiveError(Kind::Write, QStringLiteral("Cannot write the archive '%1': %2")
                                                .arg(archivePath, LibError(w)));
    };
    if (format == Format::SevenZip) {
        check(archive_write_set_format_7zip(w));
        check(archive_write_set_format_option(w, "7zip", "compression", "lzma2"));
        check(archive_write_set_format_option(w, "7zip", "compression-level", "9"));
    } else {
        check(archive_write_set_format_zip(w));
        check(archive_write_set_format_option(w, "zip", "compression", "deflate"));
    }
    // libarchive writes straight to the descriptor, past Qt's buffer, so nothing may be written
    // through target itself. QSaveFile remains its owner.
    check(archive_write_open_fd(w, target.handle()));

    qint64 position = 0;
    // One buffer of 1 MiB serves all files.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QString& file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw ArchiveError(Kind::Open, QStringLiteral("Cannot read '%1': %2").arg(file, in.errorString()));
        const QFileInfo info(file);
        if (feedback.FileStarted) feedback.FileStarted(info.fileName());
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
            archive_entry_new(), archive_entry_free);
        const QByteArray name = info.fileName().toUtf8();
        archive_entry_set_pathname_utf8(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size has to be set before the header is written, since the header announces how much
        // data follows.
        archive_entry_set_size(entry.get(), info.size());
        archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
        check(archive_write_header(w, entry.get()));
        for (;;) {
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0)
                throw ArchiveError(Kind::Open, QStringLiteral("Cannot read '%1': %2").arg(file, in.errorString()));
            if (got == 0) break;
            // The result is the number of bytes taken, or a negative code. Any negative one counts
            // as fatal here, a warning included, because the data would be incomplete.
            if (archive_write_data(w, buffer.constData(), size_t(got)) < 0) check(ARCHIVE_FATAL);
            position += got;
            if (feedback.Position && !feedback.Position(position, total))
                throw ArchiveError(Kind::Cancelled,
                                   QStringLiteral("Writing the archive '%1' was stopped").arg(archivePath));
        }
        check(archive_write_finish_entry(w));
    }
    // Closing writes the archive's directory of entries, so an error can still come up here and
    // must be seen before the commit.
    check(archive_write_close(w));
    // Frees the writer while the descriptor is still valid, since commit closes the file.
    writer.reset();
    if (!target.commit())
        throw ArchiveError(Kind::Write, QStringLiteral("Cannot write the archive '%1': %2")
                                            .arg(archivePath, target.errorString()));
}

// Returns the full paths of the files put in place, in the order of the plan. Up to the last line
// no file of the target is replaced; only the target folder itself and the private folder in it
// are made.
QStringList Extract(const QString& archivePath, const QString& folder, const ExtractOptions& options)
{
    QList<Entry> entries = List(archivePath, options.Password, options.Bounds);
    CheckEntries(archivePath, entries, options.Bounds, options.KeepFolders);
    QStringList names;  // the target name of each entry (empty when not wanted)
    // One name for each entry, also for unwanted ones, so that a position means the same in both
    // lists.
    for (const Entry& entry : entries)
        names << (Wanted(entry, options.Only) ? TargetName(archivePath, entry, options.KeepFolders)
                                              : QString());

    // The closing slash matters, since names are joined on without a separator later.
    const QString target = QDir(folder).absolutePath() + QLatin1Char('/');
    if (!QDir().mkpath(target))
        throw ArchiveError(Kind::Write, QStringLiteral("Cannot make the folder '%1'").arg(target));
    // A private folder inside the target, on the same file system, so the files move by rename.
    fs::TemporaryFolder staging(target + QStringLiteral("unpack"));
    if (!staging.IsValid())
        throw ArchiveError(Kind::Write, QStringLiteral("Cannot write into the folder '%1'").arg(target));
    const QString stage = staging.Path() + QLatin1Char('/');
    // Every place is checked before anything is unpacked or moved.
    const QList<Placement> plan = PlanPlacements(target, names, FoldsCase(stage));

    bool encrypted = AnyEncrypted(entries);
    if (!encrypted) {
        try {
            UnpackPlain(archivePath, entries, stage, options);
        } catch (const ArchiveError& e) {
            // Some encrypted 7-Zip archives show it only when their data is read.
            if (e.ErrorKind() != Kind::Password || !IsSevenZipFile(archivePath)) throw;
            // Does not end the work: the block below now unpacks the archive through 7zz.
            encrypted = true;
        }
    }
    // A separate test and not an else, because the plain way may just have set the flag.
    if (encrypted) {
        // 7zz is used for 7-Zip archives only, so an encrypted ZIP ends here even when a password
        // was given.
        if (!IsSevenZipFile(archivePath))
            throw ArchiveError(Kind::Password, QStringLiteral("The archive '%1' is encrypted")
                                                   .arg(FileNameOf(archivePath)));
        UnpackEncrypted(archivePath, entries, stage, options);
    }
    return MoveIntoPlace(target, stage, plan);
}

QString SevenZipProgram() { return sevenzip::Program(); }

void SetSevenZipProgram(const QString& path) { sevenzip::SetProgram(path); }

// Replaces the rename of MoveIntoPlace for the whole process, for example with one that fails at
// the third file, to run putBack. An empty function brings the system's rename back. The renames
// in putBack do not pass through it.
void testing::SetRename(std::function<int(const char* from, const char* to)> rename)
{
    RenameHook() = std::move(rename);
}

}  // namespace archives
