// Temporary files of our own jobs: their one name shape, and what a kill leaves and the next
// start or the next run of the same job removes, never touching what is not ours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/FileSystem.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/workbook/Workbook.h"
#include "support/ChildJob.h"
#include "support/TempFolder.h"

using testsupport::TempFolder;

namespace {

// Hidden is needed because our temporary names begin with a dot. Sorting by name lets the tests
// compare whole lists.
QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QStringList OurTemporaries(const QString& folder)
{
    QStringList result;
    for (const QString& name : Entries(folder))
        if (fs::ParseTemporaryName(name)) result << name;
    return result;
}

// The name a temporary of the target would have with another host or process id.
QString NameWith(const QString& target, const QString& host, qint64 pid)
{
    // Starts from a real generated name, so everything but host and process id keeps the true
    // shape. The dashes on both sides in the replacement keep an id such as 12 from matching
    // within 123.
    const QString name = QFileInfo(fs::TemporaryNameFor(target)).fileName();
    fs::TemporaryOwner owner;
    fs::ParseTemporaryName(name, &owner);
    QString result = name;
    result.replace(QStringLiteral("-%1-%2-").arg(owner.Host).arg(owner.ProcessId),
                   QStringLiteral("-%1-%2-").arg(host).arg(pid));
    return result;
}

// Runs a short command and returns its id after it has ended. The id has to be read before
// waitForFinished, since QProcess reports 0 once the process is gone. If the command did not
// start, a number above the largest process id Linux gives out stands in.
qint64 DeadProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 id = process.processId();
    process.waitForFinished();
    return id > 0 ? id : 999999999;
}

// Runs in the child process. The kill comes while the file object is still in scope, so its
// destructor never runs and the file stays behind. A failed creation throws, as the parent would
// otherwise wait for a file that never comes.
void HoldTemporaryFile(const QString& target)
{
    fs::TemporaryFile file(target);
    if (!file.IsValid()) throw std::runtime_error(file.ErrorString().toStdString());
    testsupport::WaitToBeKilled();
}
// The name given here is the one the test passes to KillChildJobWhen, so both must change
// together.
const testsupport::ChildJobRegistration HoldJob("TemporaryFileHeld", HoldTemporaryFile);

// Saves 200,000 cells again and again without end, so that a temporary file exists for much of the
// time; only the kill ends it.
void WriteWorkbooks(const QString& target)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("S"));
    for (int r = 0; r < 20000; ++r)
        for (int c = 0; c < 10; ++c) sheet.SetNumber(r, c, r * 10 + c);
    for (;;) book.Save(target);
}
const testsupport::ChildJobRegistration WorkbookJob("WorkbooksWritten", WriteWorkbooks);

}  // namespace

TEST(TemporaryFiles, NameShowsTargetHostAndProcessAndStaysWithinTheNameLimit)
{
    TempFolder tmp;
    const QString name = QFileInfo(fs::TemporaryNameFor(tmp.File("report.xlsx"))).fileName();
    fs::TemporaryOwner owner;
    ASSERT_TRUE(fs::ParseTemporaryName(name, &owner)) << name.toStdString();
    EXPECT_TRUE(name.startsWith(".report.xlsx.reridure3-tmp-")) << name.toStdString();
    EXPECT_EQ(owner.TargetName.toStdString(), "report.xlsx");
    EXPECT_EQ(owner.ProcessId, qint64(::getpid()));
    EXPECT_TRUE(fs::OwnerMayBeAlive(owner));
    EXPECT_EQ(QFileInfo(fs::TemporaryNameFor(tmp.File("report.xlsx"))).path(), tmp.Path());

    // Each of the 240 letters takes two bytes in UTF-8, so the target name alone needs 483 bytes,
    // well over the 255 that a file name may have. The temporary name has to be cut, with room
    // left for the eight bytes of "-journal" that SQLite appends.
    const QString longTarget = QString(240, QChar(0x00e9)) + QStringLiteral(".db");
    const QString longName = QFileInfo(fs::TemporaryNameFor(tmp.File(longTarget))).fileName();
    EXPECT_TRUE(fs::ParseTemporaryName(longName));
    EXPECT_LE(QFile::encodeName(longName + QStringLiteral("-journal")).size(), 255);
    QFile made(tmp.File(longName + QStringLiteral("-journal")));
    EXPECT_TRUE(made.open(QIODevice::WriteOnly));

    // Each name misses the shape in one way: no leading dot or no marker, process id 0, a suffix
    // of five characters instead of six, or something after the suffix.
    for (const char* foreign : {"report.xlsx.tmp", ".report.xlsx.AbC123", ".report.xlsx.part",
                                "report.xlsx.reridure3-tmp-0123abcd-12-AbC123",
                                ".report.xlsx.reridure3-tmp-0123abcd-0-AbC123",
                                ".report.xlsx.reridure3-tmp-0123abcd-12-AbC12",
                                ".report.xlsx.reridure3-tmp-0123abcd-12-AbC123.bak"})
        EXPECT_FALSE(fs::ParseTemporaryName(QString::fromLatin1(foreign))) << foreign;
}

// A name cut to a number of bytes keeps whole characters: "ä" takes two bytes, the emoji
// (two UTF-16 units) four.
TEST(TemporaryFiles, ACutNameKeepsWholeCharacters)
{
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80" "b");
    // The emoji text is 1 + 4 + 1 = 6 bytes long. A limit of 4 leaves only "a", as the emoji would
    // end at byte 5; a limit of 5 keeps both, which are three UTF-16 units. Zero and negative
    // limits give an empty text.
    const struct {
        QString Text;
        qsizetype Bytes;
        QString Cut;
    } cases[] = {
        {"abc", 2, "ab"},           {"abc", 3, "abc"},        {"abc", 9, "abc"},
        {QString::fromUtf8("\xC3\xA4b"), 1, ""},           {emoji, 1, "a"},
        {emoji, 4, "a"},            {emoji, 5, emoji.left(3)}, {emoji, 6, emoji},
        {"abc", 0, ""},             {"abc", -3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::CutToFileNameBytes(c.Text, c.Bytes), c.Cut) << c.Text.toStdString() << c.Bytes;
}

TEST(TemporaryFiles, AKilledJobLeavesItsFileAndCleaningRemovesOnlyStaleOnesOfOurOwn)
{
    TempFolder tmp;
    const QString target = tmp.File("plots.db");
    ASSERT_TRUE(testsupport::KillChildJobWhen("TemporaryFileHeld", target, [&] {
        return !OurTemporaries(tmp.Path()).isEmpty();
    }));
    const QStringList left = OurTemporaries(tmp.Path());
    ASSERT_EQ(left.size(), 1);

    // What must stay: foreign names of a similar shape, a file of a running process (this one),
    // a file of another machine, a link of our shape.
    tmp.WriteFile(left[0] + QStringLiteral("-journal"), "journal");
    const QStringList foreign = {"plots.db.tmp", ".plots.db.AbC123", "plots.db-journal",
                                 "plots.db.reridure3-tmp-0123abcd-12-AbC123"};
    for (const QString& name : foreign) tmp.WriteFile(name, "foreign");
    fs::TemporaryOwner owner;
    fs::ParseTemporaryName(left[0], &owner);
    const QString live = NameWith(target, owner.Host, qint64(::getpid()));
    const QString otherHost = NameWith(target, QStringLiteral("0badf00d"), DeadProcessId());
    tmp.WriteFile(live, "live");
    tmp.WriteFile(otherHost, "other machine");
    const QString link = NameWith(target, owner.Host, DeadProcessId());
    ASSERT_TRUE(QFile::link(tmp.File("plots.db.tmp"), tmp.File(link)));
    const QString staleFolder = NameWith(tmp.File("export.zip"), owner.Host, DeadProcessId());
    tmp.MakeDir(staleFolder + QStringLiteral("/inner"));
    tmp.WriteFile(staleFolder + QStringLiteral("/inner/occurrence.txt"), "rows");

    // The three are the killed job's file, its journal and the stale folder, which counts once
    // whatever it holds.
    EXPECT_EQ(fs::RemoveStaleTemporaries(tmp.Path()), 3);
    QStringList expected = foreign;
    expected << live << otherHost << link;
    expected.sort();
    EXPECT_EQ(Entries(tmp.Path()), expected);
    EXPECT_EQ(tmp.ReadFile(live).toStdString(), "live");
    EXPECT_EQ(fs::RemoveStaleTemporaries(tmp.Path()), 0);
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(fs::RemoveStaleTemporaries(tmp.File("missing")), 0);
}

TEST(TemporaryFiles, TheNextRunOfAKilledWorkbookExportRemovesItsFileAndNoOther)
{
    TempFolder tmp;
    const QString target = tmp.File("table.xlsx");
    // The kill may come just after a rename, before the next workbook's file: then again.
    for (int attempt = 0; attempt < 5 && OurTemporaries(tmp.Path()).isEmpty(); ++attempt)
        ASSERT_TRUE(testsupport::KillChildJobWhen("WorkbooksWritten", target, [&] {
            return !OurTemporaries(tmp.Path()).isEmpty();
        }));
    ASSERT_EQ(OurTemporaries(tmp.Path()).size(), 1);
    fs::TemporaryOwner owner;
    fs::ParseTemporaryName(OurTemporaries(tmp.Path())[0], &owner);
    // Same host and a dead process, but another target: stale, yet not for this export to remove.
    const QString otherTarget = NameWith(tmp.File("other.xlsx"), owner.Host, DeadProcessId());
    tmp.WriteFile(otherTarget, "another job's");

    workbook::Workbook book;
    book.AddSheet(QStringLiteral("S")).SetText(0, 0, QStringLiteral("a"));
    book.Save(target);
    const QStringList entries = Entries(tmp.Path());
    EXPECT_TRUE(entries.contains("table.xlsx"));
    EXPECT_TRUE(entries.contains(otherTarget));
    // Saving to the same target removed the killed run's file and left none of its own.
    EXPECT_EQ(OurTemporaries(tmp.Path()), QStringList{otherTarget});
}

TEST(TemporaryFiles, FileAndFolderGoAwayUnlessReleased)
{
    TempFolder tmp;
    QString kept;
    {
        fs::TemporaryFile file(tmp.File("a.db"));
        ASSERT_TRUE(file.IsValid());
        fs::TemporaryFolder folder(tmp.File("b.zip"));
        ASSERT_TRUE(folder.IsValid());
        QDir().mkpath(folder.FilePath(QStringLiteral("x/y")));
        fs::TemporaryFile second(tmp.File("c.db"));
        // Release gives up the removal but not the path, which is still read on the next line.
        second.Release();
        kept = QFileInfo(second.Path()).fileName();
        // In Qt's permission flags the lowest two hex digits are group and others, so the file
        // must be open to its owner only.
        EXPECT_EQ(QFileInfo(file.Path()).permissions().toInt() & 0x0077, 0);
    }
    EXPECT_EQ(Entries(tmp.Path()), QStringList{kept});

    // The parent folder is missing, so creation fails; the object then reports the system's reason
    // instead of throwing.
    fs::TemporaryFile denied(tmp.File("missing/a.db"));
    EXPECT_FALSE(denied.IsValid());
    EXPECT_EQ(denied.ErrorString(), QString::fromLocal8Bit(std::strerror(ENOENT)));
}
