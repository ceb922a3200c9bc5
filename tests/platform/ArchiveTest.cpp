// 7-Zip and ZIP archives: written archives read back by the 7zz program, extraction by file
// name, password-protected archives made by 7zz, and damaged and hostile archives (made by
// libzip and by libarchive's raw writer) that are refused with nothing written.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>

#include "platform/archive/Archive.h"
#include "support/TempFolder.h"

using archives::ArchiveError;
using testsupport::TempFolder;

namespace {

// Turns a QString into a std::string, so that a failed check prints readable text instead of the
// raw object.
std::string S(const QString& text) { return text.toStdString(); }

// A file that cannot be opened gives an empty array, the same as an empty file. A check that some
// text is absent therefore also needs proof that the file was written.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Output and exit code of a program; the input goes to its standard input.
struct Ran {
    QString Output;
    int ExitCode = -1;
};
// Runs a program to its end: start, hand over the input, close the input, wait, collect the
// output. An empty folder leaves the working directory as it is.
Ran RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {},
               const QString& folder = {})
{
    QProcess p;
    // Error text joins the normal output, so a check that prints Output also shows why the program
    // failed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, arguments);
    p.waitForStarted();
    p.write(input);
    // Closing the channel tells the program that its input has ended. One that reads to the end of
    // its input would otherwise sit there until the wait of 60 seconds runs out.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {QString::fromUtf8(p.readAll()), p.exitCode()};
}

// Runs the call and hands back a copy of the ArchiveError it throws, so that a test can check kind
// and message together. Exceptions of other types pass through and fail the test.
template <typename F>
ArchiveError ErrorOf(F&& call)
{
    try {
        call();
    } catch (const ArchiveError& e) {
        return e;
    }
    // A call that throws nothing still has to yield a value. A test that expects the kind Open
    // must therefore compare the message too, because the kind alone would match this placeholder.
    return ArchiveError(ArchiveError::Kind::Open, "no error");
}

// Every file and folder below the folder, relative, sorted.
QStringList Tree(const QString& folder)
{
    QStringList names;
    // Hidden and System are included so that leftovers show up as well: temporary files whose
    // names start with a dot, and links that point nowhere.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    // The iterator gives no fixed order. After sorting, a folder comes before its contents, as in
    // "DEM", "DEM/dem.tif", and expected lists have to be written in that order.
    names.sort();
    return names;
}

// A ZIP archive written by libzip: (name, text) entries; a name starting with "@" is stored as
// a symbolic link to the text.
void LibZip(const QString& path, const QList<QPair<QString, QString>>& entries)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An ASSERT leaves just the function it stands in, which must return void. After a failure
    // here the calling test is marked as failed but goes on running.
    ASSERT_NE(z, nullptr);
    for (const auto& [name, text] : entries) {
        // The marker is cut off before storing: "@link.db" becomes the entry "link.db". A name
        // that ends with a slash becomes a folder entry and its text is ignored.
        const QByteArray entryName = (name.startsWith('@') ? name.mid(1) : name).toUtf8();
        if (entryName.endsWith('/')) {
            zip_dir_add(z, entryName.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        const QByteArray data = text.toUtf8();
        // libzip reads the buffer when the archive is closed, long after the local data is gone,
        // so it gets a copy on the heap. The extra byte keeps the request above zero for empty
        // text, and the last argument of zip_source_buffer makes libzip free the copy.
        char* copy = static_cast<char*>(malloc(size_t(data.size()) + 1));
        memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t* source = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        const zip_int64_t index =
            zip_file_add(z, entryName.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << entryName.constData();
        // The upper 16 bits of the external attributes hold the Unix mode. Octal 0120000 is the
        // type of a symbolic link and 0777 its permissions; without them the entry would be an
        // ordinary file that contains the path.
        if (name.startsWith('@'))
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(0120777) << 16);
    }
    // libzip writes the archive to disk at this point, so errors in the collected entries can also
    // surface here.
    ASSERT_EQ(zip_close(z), 0);
}

// A 7-Zip archive written entry by entry through libarchive, names as given; an entry with
// Link set is a symbolic link to its data.
struct RawEntry {
    QString Name;
    QByteArray Data;
    bool Link = false;
};
// Uses the raw writer because the hostile names must reach the archive unchanged. The results of
// the single writes are not checked here; the tests notice a bad archive by the error that Extract
// reports.
void RawSevenZip(const QString& path, const QList<RawEntry>& entries)
{
    struct archive* w = archive_write_new();
    archive_write_set_format_7zip(w);
    ASSERT_EQ(archive_write_open_filename(w, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const RawEntry& entry : entries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, entry.Name.toUtf8().constData());
        if (entry.Link) {
            archive_entry_set_filetype(e, AE_IFLNK);
            // The target of a link travels in the entry's header, so a link gets no size and no
            // data of its own.
            archive_entry_set_symlink(e, entry.Data.constData());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, entry.Data.size());
        }
        archive_entry_set_perm(e, 0644);
        // Data belongs to the entry whose header was written last, which fixes the order for each
        // entry: describe it, write the header, then write the data.
        archive_write_header(w, e);
        if (!entry.Link) archive_write_data(w, entry.Data.constData(), size_t(entry.Data.size()));
        archive_entry_free(e);
    }
    // The 7-Zip format keeps its list of entries at the end of the file, so the archive is
    // complete only after the close.
    archive_write_close(w);
    archive_write_free(w);
}

// Gives the same bytes on each run, so a failure can be repeated. The values stay in 0 to 250, and
// the slow term i / 13 shifts the pattern along the data: byte 13 is (91 + 1) % 251 = 92, byte 36
// is (252 + 2) % 251 = 3.
QByteArray SomeData(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 7 + i / 13) % 251);
    return data;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a temporary folder
// of its own.
class ArchiveTest : public ::testing::Test {
protected:
    TempFolder Tmp;
};

TEST_F(ArchiveTest, SevenZipHoldsTheFileByNameAloneAndUnpacksByteIdentical)
{
    // MakeDir returns the path with a slash at its end, so file names are appended directly. The
    // two folder levels are there to show that they do not get into the archive.
    const QString source = Tmp.MakeDir("deep/er") + "Alps.db";
    const QByteArray data = SomeData(300000);
    Tmp.WriteFile("deep/er/Alps.db", data);
    const QString target = Tmp.File("Alps 5-3-2024.7z");
    // Starting at -1 tells a callback that never ran from one that announced zero bytes.
    qint64 announced = -1, last = 0;
    archives::Progress progress;
    progress.Started = [&](qint64 total) { announced = total; };
    // The return value decides whether the work goes on: true continues, false cancels, as the
    // test of the limits uses it.
    progress.Position = [&](qint64 position, qint64) {
        last = position;
        return true;
    };
    archives::Create(target, {source}, archives::Format::SevenZip, progress);
    EXPECT_EQ(announced, data.size());
    EXPECT_EQ(last, data.size());

    // 7zz reads it: one entry, by file name, compressed with LZMA, and intact.
    const Ran listing = RunProgram("7zz", {"l", "-slt", "-ba", target});
    EXPECT_EQ(listing.ExitCode, 0);
    EXPECT_EQ(listing.Output.count("Path = "), 1) << S(listing.Output);
    EXPECT_TRUE(listing.Output.contains("Path = Alps.db\n")) << S(listing.Output);
    EXPECT_TRUE(listing.Output.contains("Method = LZMA")) << S(listing.Output);
    const QString by7zz = Tmp.MakeDir("by7zz");
    // 7zz takes the output folder joined to -o without a space, and -y answers its questions, so
    // it does not wait for input.
    EXPECT_EQ(RunProgram("7zz", {"x", "-y", "-o" + by7zz, target}).ExitCode, 0);
    EXPECT_EQ(Bytes(by7zz + "Alps.db"), data);

    // And so does the layer itself.
    const QList<archives::Entry> entries = archives::List(target);
    // Has to stop the test when it fails, because the next lines read the first entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, "Alps.db");
    EXPECT_EQ(entries[0].Size, data.size());
    const QString out = Tmp.MakeDir("out");
    EXPECT_EQ(archives::Extract(target, out), QStringList{out + "Alps.db"});
    EXPECT_EQ(Bytes(out + "Alps.db"), data);
    // Extract returned a single path; looking at the folder itself shows that no temporary file
    // was left beside it.
    EXPECT_EQ(Tree(out), QStringList{"Alps.db"});
}

TEST_F(ArchiveTest, ZipWrittenHereIsReadBy7zz)
{
    Tmp.WriteFile("a.txt", "alpha");
    Tmp.WriteFile("b.txt", "beta");
    const QString zip = Tmp.File("two.zip");
    archives::Create(zip, {Tmp.File("a.txt"), Tmp.File("b.txt")}, archives::Format::Zip);
    const QString out = Tmp.MakeDir("out");
    EXPECT_EQ(RunProgram("7zz", {"x", "-y", "-o" + out, zip}).ExitCode, 0);
    EXPECT_EQ(Tree(out), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(Bytes(out + "b.txt"), "beta");
}

TEST_F(ArchiveTest, FoldersAreDroppedOrKeptAndExistingFilesReplaced)
{
    const QString zip = Tmp.File("Europe.zip");
    // One entry for the folder itself, one file inside it, and one name with a "." part. That part
    // disappears: with folders kept the file ends up as Europe/roads.shp.
    LibZip(zip, {{"DEM/", ""}, {"DEM/dem.tif", "raster"}, {"Europe/./roads.shp", "lines"}});
    const QString flat = Tmp.MakeDir("flat");
    Tmp.WriteFile("flat/dem.tif", "old");
    // By default the folder part is dropped, so DEM/dem.tif lands on the existing dem.tif and
    // replaces it, and the entry "DEM/" creates nothing.
    archives::Extract(zip, flat);
    EXPECT_EQ(Tree(flat), (QStringList{"dem.tif", "roads.shp"}));
    EXPECT_EQ(Bytes(flat + "dem.tif"), "raster");

    archives::ExtractOptions keep;
    keep.KeepFolders = true;
    const QString kept = Tmp.MakeDir("kept");
    // The returned paths follow the order of the archive and name files only, although the folders
    // are created too.
    EXPECT_EQ(archives::Extract(zip, kept, keep),
              (QStringList{kept + "DEM/dem.tif", kept + "Europe/roads.shp"}));
    EXPECT_EQ(Tree(kept), (QStringList{"DEM", "DEM/dem.tif", "Europe", "Europe/roads.shp"}));

    // Only the entries asked for.
    archives::ExtractOptions only;
    // Entries are chosen by their full name inside the archive. Where they land is a separate
    // matter: folders are not kept here, so the file arrives as dem.tif.
    only.Only = {"DEM/dem.tif"};
    const QString one = Tmp.MakeDir("one");
    archives::Extract(zip, one, only);
    EXPECT_EQ(Tree(one), QStringList{"dem.tif"});
}

// Entry is in the notation of LibZip, so a leading "@" makes it a link. Message is the whole
// expected text.
struct HostileZip {
    const char* Entry;
    const char* Message;
};

class HostileZipTest : public ::testing::TestWithParam<HostileZip> {};

TEST_P(HostileZipTest, IsRefusedByNameAndNothingIsWritten)
{
    TempFolder tmp;
    const QString zip = tmp.File("maps.zip");
    const QString name = GetParam().Entry;
    // The harmless entry comes first. An extraction that checked entries one at a time would
    // already have written it when it met the bad one.
    LibZip(zip, {{"good.txt", "fine"}, {name, name.startsWith('@') ? "/etc/passwd" : "evil"}});
    // The target lies three levels deep so that an escape stays visible in the temporary folder:
    // "../x.db" would land in a/b, and "sub/../../../x.db" in a.
    const QString target = tmp.MakeDir("a/b/target");
    // Dropping the folders would turn "../x.db" into a plain "x.db", yet the entry is refused in
    // that mode as well.
    for (bool keep : {false, true}) {
        archives::ExtractOptions options;
        options.KeepFolders = keep;
        const ArchiveError e = ErrorOf([&] { archives::Extract(zip, target, options); });
        EXPECT_EQ(e.ErrorKind(), ArchiveError::Kind::Unsafe);
        EXPECT_EQ(S(e.Message()), GetParam().Message);
    }
    EXPECT_EQ(Tree(tmp.Path()), (QStringList{"a", "a/b", "a/b/target", "maps.zip"}));
}

// A drive letter counts as outside the target too, and a name with a backslash is reported with a
// forward slash, so the expected text differs from the stored name there.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileZipTest,
    ::testing::Values(
        HostileZip{"../x.db", "The archive 'maps.zip' holds an entry outside the target folder: "
                              "'../x.db'"},
        HostileZip{"sub/../../../x.db", "The archive 'maps.zip' holds an entry outside the target "
                                        "folder: 'sub/../../../x.db'"},
        HostileZip{"/tmp/x.db", "The archive 'maps.zip' holds an entry outside the target folder: "
                                "'/tmp/x.db'"},
        HostileZip{"C:/x.db", "The archive 'maps.zip' holds an entry outside the target folder: "
                              "'C:/x.db'"},
        HostileZip{"..\\x.db", "The archive 'maps.zip' holds an entry outside the target "
                               "folder: '../x.db'"},
        HostileZip{"@link.db", "The archive 'maps.zip' holds a link: 'link.db'"}));

TEST_F(ArchiveTest, HostileSevenZipIsRefusedAndNothingIsWritten)
{
    // The target has a parent folder of its own, so "../x.db" would appear in "in", which the
    // check below compares as a whole.
    const QString target = Tmp.MakeDir("in/target");
    struct Case {
        QString Name;
        QByteArray Data;
        bool Link;
        QString Message;
    };
    const QList<Case> cases{
        {"../x.db", "evil", false,
         "The archive 'bad.7z' holds an entry outside the target folder: '../x.db'"},
        {"/tmp/x.db", "evil", false,
         "The archive 'bad.7z' holds an entry outside the target folder: '/tmp/x.db'"},
        {"x.db", "../../outside.db", true, "The archive 'bad.7z' holds a link: 'x.db'"},
    };
    for (const Case& c : cases) {
        const QString bad = Tmp.File("bad.7z");
        // The cases share one file name because the messages quote it, so the archive of the case
        // before has to go first.
        QFile::remove(bad);
        // The hostile entry after a good one: the good one is not written either.
        RawSevenZip(bad, {{"first.db", "good"}, {c.Name, c.Data, c.Link}});
        const ArchiveError e = ErrorOf([&] { archives::Extract(bad, target); });
        EXPECT_EQ(e.ErrorKind(), ArchiveError::Kind::Unsafe) << S(c.Name);
        EXPECT_EQ(e.Message(), c.Message);
        EXPECT_EQ(Tree(Tmp.File("in")), QStringList{"target"}) << S(c.Name);
    }
    EXPECT_FALSE(QFileInfo::exists(Tmp.File("x.db")));
    // An absolute name would escape the temporary folder, where Tree cannot see it, so that place
    // is looked at directly. The check needs a machine that has no such file beforehand.
    EXPECT_FALSE(QFileInfo::exists("/tmp/x.db"));
}

TEST_F(ArchiveTest, DamagedArchivesAreRefusedAndLeaveTheTargetAsItWas)
{
    Tmp.WriteFile("Alps.db", SomeData(200000));
    const QString good = Tmp.File("good.7z");
    archives::Create(good, {Tmp.File("Alps.db")}, archives::Format::SevenZip);
    const QByteArray bytes = Bytes(good);
    QByteArray flipped = bytes;
    // Changes bytes 40, 137, 234 and so on, but neither the first nor the last 40. The signature
    // stays intact, so the file still looks like a 7-Zip archive. XOR with a value other than zero
    // changes each byte it touches.
    for (int i = 40; i < flipped.size() - 40; i += 97) flipped[i] = char(flipped[i] ^ 0x5a);

    const QString target = Tmp.MakeDir("target");
    // Has the name of the archived file, so even a partly unpacked result moved into place would
    // show as changed content.
    Tmp.WriteFile("target/Alps.db", "the database as it was");
    struct Case {
        const char* Name;
        QByteArray Data;
    };
    // Half of the file lacks the list of entries at its end. The others are altered data, plain
    // text, nothing at all, and bytes without ZIP structure under a .zip name. They must all come
    // out as Damaged, whatever the extension says.
    const QList<Case> cases{{"truncated.7z", bytes.left(bytes.size() / 2)},
                            {"flipped.7z", flipped},
                            {"text.7z", "this is no archive at all"},
                            {"empty.7z", ""},
                            {"noise.zip", SomeData(5000)}};
    for (const Case& c : cases) {
        Tmp.WriteFile(c.Name, c.Data);
        const ArchiveError e = ErrorOf([&] { archives::Extract(Tmp.File(c.Name), target); });
        EXPECT_EQ(e.ErrorKind(), ArchiveError::Kind::Damaged) << c.Name << ": " << e.what();
        EXPECT_TRUE(e.Message().contains(c.Name)) << S(e.Message());
        EXPECT_EQ(Tree(target), QStringList{"Alps.db"}) << c.Name;
        EXPECT_EQ(Bytes(target + "Alps.db"), "the database as it was") << c.Name;
    }
    // A file that is not there is a different kind from a damaged one, and its message gives the
    // full path instead of the file name.
    const ArchiveError missing = ErrorOf([&] { archives::List(Tmp.File("none.7z")); });
    EXPECT_EQ(missing.ErrorKind(), ArchiveError::Kind::Open);
    EXPECT_EQ(missing.Message(), "The archive '" + Tmp.File("none.7z") + "' does not exist");
}

TEST_F(ArchiveTest, LimitsStopLargeArchivesAndCancelLeavesNothing)
{
    const QString zip = Tmp.File("many.zip");
    // Three entries of four bytes, 12 bytes together. Both limits below are exceeded by the third
    // entry alone: 3 is more than 2, and 8 bytes still fit into 10 while 12 do not.
    LibZip(zip, {{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "cccc"}});
    const QString target = Tmp.MakeDir("target");
    archives::ExtractOptions few;
    few.Bounds.MaxEntries = 2;
    EXPECT_EQ(ErrorOf([&] { archives::Extract(zip, target, few); }).Message(),
              "The archive 'many.zip' holds more than 2 entries");
    archives::ExtractOptions small;
    small.Bounds.MaxTotalBytes = 10;
    EXPECT_EQ(ErrorOf([&] { archives::Extract(zip, target, small); }).Message(),
              "The archive 'many.zip' unpacks to more than 10 bytes");
    archives::ExtractOptions stop;
    int files = 0;
    stop.Feedback.FileStarted = [&](const QString&) { ++files; };
    // Lets the first file pass and cancels once the second has started. The empty target
    // afterwards shows that the finished first file was not left there.
    stop.Feedback.Position = [&](qint64, qint64) { return files < 2; };
    EXPECT_EQ(ErrorOf([&] { archives::Extract(zip, target, stop); }).ErrorKind(),
              ArchiveError::Kind::Cancelled);
    EXPECT_EQ(Tree(target), QStringList{});
}

class PasswordArchiveTest : public ArchiveTest {
protected:
    // A 7-Zip archive made by 7zz with the password given on its standard input.
    QString Encrypted(const QString& name, const QByteArray& data, bool encryptListing)
    {
        Tmp.MakeDir("plain");
        Tmp.WriteFile("plain/Alps.db", data);
        // With -p and no value 7zz asks for the password and takes it from its standard input,
        // which RunProgram fills.
        QStringList args{"a", "-p", Tmp.File(name), "Alps.db"};
        // Goes in before the archive name and encrypts the list of entries as well, so that even
        // the file names cannot be read without the password.
        if (encryptListing) args.insert(2, "-mhe=on");
        // Runs inside the folder of the file so that the entry is stored by its bare name.
        const Ran ran = RunProgram("7zz", args, "geheim\n", Tmp.File("plain"));
        EXPECT_EQ(ran.ExitCode, 0) << S(ran.Output);
        return Tmp.File(name);
    }
};

TEST_F(PasswordArchiveTest, OpensWithThePasswordAndIsRefusedWithAWrongOne)
{
    const QByteArray data = SomeData(100000);
    for (bool encryptListing : {false, true}) {
        const QString enc = Encrypted("enc.7z", data, encryptListing);
        const QString target = Tmp.MakeDir(encryptListing ? "t1" : "t2");
        archives::ExtractOptions options;
        options.Password = "geheim";
        EXPECT_EQ(archives::Extract(enc, target, options), QStringList{target + "Alps.db"});
        EXPECT_EQ(Bytes(target + "Alps.db"), data);
        EXPECT_EQ(Tree(target), QStringList{"Alps.db"});

        // Replaces the unpacked file by a marker, so that an attempt with a wrong password that
        // touched it would be noticed.
        Tmp.WriteFile((encryptListing ? "t1" : "t2") + QString("/Alps.db"), "kept");
        for (const QString& wrong : {QString("wrong"), QString()}) {
            options.Password = wrong;
            const ArchiveError e = ErrorOf([&] { archives::Extract(enc, target, options); });
            EXPECT_EQ(e.ErrorKind(), ArchiveError::Kind::Password) << encryptListing;
            EXPECT_EQ(e.Message(), "The password for the archive 'enc.7z' is wrong");
            EXPECT_EQ(Bytes(target + "Alps.db"), "kept");
            EXPECT_EQ(Tree(target), QStringList{"Alps.db"});
        }
        // The 7zz command "a" adds to an archive that exists, so the second round would otherwise
        // work on the archive of the first.
        QFile::remove(enc);
    }
}

TEST_F(PasswordArchiveTest, PasswordGoesOverStandardInputNeverTheCommandLine)
{
    const QString enc = Encrypted("enc.7z", "data", true);
    // A stand-in for 7zz that records its arguments and input and then runs the real one.
    const QString log = Tmp.File("args.log");
    const QString input = Tmp.File("stdin.log");
    // Logs the arguments, copies the input to a second log with tee and pipes it on. The inner 7zz
    // is looked up on the search path, so the script does not call itself as long as the temporary
    // folder is not on that path.
    Tmp.WriteFile("7zz", QString("#!/bin/sh\necho \"$@\" >> '%1'\ntee -a '%2' | 7zz \"$@\"\n")
                             .arg(log, input)
                             .toUtf8());
    QFile::setPermissions(Tmp.File("7zz"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    archives::SetSevenZipProgram(Tmp.File("7zz"));
    archives::ExtractOptions options;
    options.Password = "geheim";
    const QString target = Tmp.MakeDir("target");
    archives::Extract(enc, target, options);
    // The program is set for the whole process and not through the options, so it has to be put
    // back or later tests would run the script.
    archives::SetSevenZipProgram(QString());
    EXPECT_EQ(Bytes(target + "Alps.db"), "data");
    // Proves that the script ran at all. A missing log reads as empty, and the next check would
    // then pass without meaning anything.
    EXPECT_FALSE(Bytes(log).isEmpty());
    EXPECT_FALSE(Bytes(log).contains("geheim"));
    EXPECT_TRUE(Bytes(input).contains("geheim\n"));

    // Without the program the archive is refused with a clear message.
    archives::SetSevenZipProgram("");
    EXPECT_EQ(ErrorOf([&] { archives::Extract(enc, target, options); }).Message(),
              "The archive 'enc.7z' is password-protected and the program 7zz, which opens it, "
              "is not installed");
    archives::SetSevenZipProgram(QString());
}

}  // namespace

namespace {

// Every file and folder below the folder with the bytes of each file.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> result;
    for (const QString& name : Tree(folder)) {
        const QFileInfo info(QDir(folder).filePath(name));
        // Folders get a marker as their content, so a file that turned into an empty folder, or
        // the reverse, makes two snapshots differ.
        result.insert(name, info.isDir() ? QByteArray("<folder>") : Bytes(info.filePath()));
    }
    return result;
}

struct RefusedPlace {
    const char* Shape;
    QList<QPair<QString, QString>> Entries;
    bool KeepFolders;
    // The %1 is replaced by the target folder, which already ends with a slash.
    const char* Message;  // after the target folder
};

}  // namespace

// Refused places leave the target byte-identical: nothing moves before every place is checked.
TEST_F(ArchiveTest, AnArchiveRefusedForItsPlacesLeavesTheTargetAsItWas)
{
    // Each case holds an a.db that could be replaced without trouble. If files moved before all
    // places were checked, the snapshot would show the new a.db.
    const QList<RefusedPlace> cases{
        {"a file beside a folder of its name", {{"a.db", "new"}, {"dir/inner.db", "x"},
                                                {"dir", "file"}}, true,
         "Cannot replace the folder '%1dir'"},
        {"the folder first", {{"dir", "file"}, {"a.db", "new"}, {"dir/inner.db", "x"}}, true,
         "Cannot replace the folder '%1dir'"},
        {"a file where a folder must go", {{"a.db", "new"}, {"x/y.db", "y"}}, true,
         "Cannot write '%1x/y.db'"},
        {"a file over a folder of the target", {{"a.db", "new"}, {"sub/keep", "file"}}, false,
         "Cannot replace the folder '%1keep'"},
        {"a file over a folder of the target, kept folders", {{"a.db", "new"}, {"keep", "f"}},
         true, "Cannot replace the folder '%1keep'"},
    };
    for (const RefusedPlace& c : cases) {
        TempFolder tmp;
        const QString target = tmp.MakeDir("target");
        tmp.WriteFile("target/a.db", "the database as it was");
        // A file where the entry x/y.db needs a folder, so that folder cannot be made.
        tmp.WriteFile("target/x", "a file named x");
        tmp.MakeDir("target/keep");
        tmp.WriteFile("target/keep/inside.txt", "inside");
        const QMap<QString, QByteArray> before = Snapshot(target);
        const QString zip = tmp.File("maps.zip");
        LibZip(zip, c.Entries);
        archives::ExtractOptions options;
        options.KeepFolders = c.KeepFolders;
        const ArchiveError e = ErrorOf([&] { archives::Extract(zip, target, options); });
        EXPECT_EQ(e.ErrorKind(), ArchiveError::Kind::Write) << c.Shape;
        EXPECT_EQ(S(e.Message()), S(QString::fromLatin1(c.Message).arg(target))) << c.Shape;
        EXPECT_EQ(Snapshot(target), before) << c.Shape;
    }
}

// A move that fails half-way puts back the files it replaced and removes what it added.
TEST_F(ArchiveTest, AFailureAfterTheFirstMovePutsBackWhatWasThere)
{
    const QString target = Tmp.MakeDir("target");
    Tmp.WriteFile("target/a.db", "the database as it was");
    Tmp.WriteFile("target/b.db", "b as it was");
    const QMap<QString, QByteArray> before = Snapshot(target);
    const QString zip = Tmp.File("maps.zip");
    // Files are moved in the order of the archive: a.db replaces, new/c.db adds a file and a
    // folder, b.db fails, and d.db is not reached. Undoing has to cover both a replaced and an
    // added file.
    LibZip(zip, {{"a.db", "new a"}, {"new/c.db", "c"}, {"b.db", "new b"}, {"d.db", "d"}});
    int moves = 0;
    archives::testing::SetRename([&](const char* from, const char* to) {
        // Fails the third move alone. The error number has to be set as well, because a failing
        // rename reports its reason that way.
        if (++moves == 3) {
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    });
    archives::ExtractOptions options;
    options.KeepFolders = true;
    const ArchiveError e = ErrorOf([&] { archives::Extract(zip, target, options); });
    // The hook refers to the local counter, so it must be gone before the test ends, and the
    // second extraction needs the real rename.
    archives::testing::SetRename({});
    // Also shows that putting the files back does not go through the hook, which would have raised
    // the count.
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(e.ErrorKind(), ArchiveError::Kind::Write);
    EXPECT_EQ(S(e.Message()), S("Cannot write '" + target + "b.db'"));
    EXPECT_EQ(Snapshot(target), before);

    // Without the failure the same archive replaces and adds, and leaves nothing of its own.
    EXPECT_EQ(archives::Extract(zip, target, options),
              (QStringList{target + "a.db", target + "new/c.db", target + "b.db", target + "d.db"}));
    EXPECT_EQ(Tree(target), (QStringList{"a.db", "b.db", "d.db", "new", "new/c.db"}));
    EXPECT_EQ(Bytes(target + "a.db"), "new a");
    EXPECT_EQ(Bytes(target + "b.db"), "new b");
}
