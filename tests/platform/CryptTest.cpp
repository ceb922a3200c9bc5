// Encrypted database files through the SQLite layer, the lock file, and the per-user
// protection of stored secrets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/crypt/CryptError.h"
#include "platform/crypt/DataProtection.h"
#include "platform/crypt/EncryptedFile.h"
#include "platform/crypt/FileLock.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/TempFolder.h"

using testsupport::TempFolder;

namespace {

const QString Key = QStringLiteral("correct horse battery staple");

// Returns the first column of the first row. The text for no rows keeps an empty result set apart
// from an empty value.
QString Scalar(TDISQLite3Database& db, const QString& sql)
{
    auto st = db.Prepare(sql);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString("<none>");
}

// Returns an empty array when the file cannot be opened, so comparing two missing files would
// succeed.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content of the file. A failed open marks the test as failed and leaves this
// function, but the caller goes on.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Writes the number with its lowest byte first, whatever the machine's own order is. For 32 MiB,
// hexadecimal 2000000, at offset 32 that gives 2 in byte 35 and zero in the other seven.
void PutU64(QByteArray& bytes, int offset, quint64 v)
{
    for (int i = 0; i < 8; ++i) bytes[offset + i] = char((v >> (8 * i)) & 0xff);
}

// The Argon2id limits of the header (opslimit at 24, memlimit at 32).
void SetKdfLimits(const QString& path, quint64 ops, quint64 mem)
{
    // Changes the limits and nothing else. The stored key check and the authentication tag no
    // longer fit afterwards, so a refusal as an invalid header shows that the limits are looked at
    // first.
    QByteArray bytes = ReadBytes(path);
    PutU64(bytes, 24, ops);
    PutU64(bytes, 32, mem);
    WriteBytes(path, bytes);
}

// A plain database in WAL mode as a program that stopped abruptly leaves it: its rows
// are only in the -wal file beside it.
void MakePlainWalDatabase(const TempFolder& tmp, const QString& path)
{
    // The writer has to stay open until both files are copied. When the last connection closes,
    // SQLite moves the log into the database and deletes it, and the copy would no longer look
    // like the result of a sudden stop.
    const QString work = tmp.MakeDir("work") + "w.sqlite";
    TDISQLite3Database writer(work);
    writer.CreateDatabase();
    // Without the automatic checkpoint the rows stay in the log and do not reach the main file
    // early.
    writer.Execute(
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
        "CREATE TABLE taxa (id INTEGER PRIMARY KEY, name TEXT);"
        "INSERT INTO taxa (name) VALUES ('Carex nigra'), ('Molinia caerulea');");
    ASSERT_TRUE(QFile::copy(work, path));
    // SQLite finds the log by its name, the database path with "-wal" added, so the copy has to
    // follow the same pattern.
    ASSERT_TRUE(QFile::copy(work + "-wal", path + "-wal"));
}

// An encrypted database with one table of three rows.
QString MakeEncrypted(const TempFolder& tmp, const QString& name = "enc.sqlite")
{
    const QString path = tmp.File(name);
    TDISQLite3Database db(path);
    // The password is set before the database is created, so the file is encrypted from the start.
    // The connection closes when the function returns, which frees the lock for the caller.
    db.SetPassword(Key);
    db.CreateDatabase();
    db.Execute(
        "CREATE TABLE taxa (id INTEGER PRIMARY KEY, name TEXT);"
        "INSERT INTO taxa (name) VALUES ('Carex nigra'), ('Molinia caerulea'), "
        "('Erica tetralix');");
    return path;
}

// Sorted by id and therefore in the order of insertion, which the expected lists rely on.
QStringList Names(TDISQLite3Database& db)
{
    QStringList names;
    auto st = db.Prepare("SELECT name FROM taxa ORDER BY id");
    while (st->Step() == TDISQLite3Statement::StepRow) names << st->Column_Str(0);
    return names;
}

// Hidden files are included because the temporary files of a save start with a dot. Folders are
// left out, so a test may create some without changing the list.
QStringList FolderEntries(const TempFolder& tmp)
{
    return QDir(tmp.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// While an object of this type lives, the renames of the encryption layer fail with an
// input/output error. The destructor puts the real rename back even when a failed check leaves the
// block early.
struct RenameFailure {
    RenameFailure()
    {
        crypto::testing::SetRename([](const char*, const char*) {
            errno = EIO;
            return -1;
        });
    }
    ~RenameFailure() { crypto::testing::SetRename({}); }
};

}  // namespace

TEST(EncryptedDatabase, PlainFileIsEncryptedInPlaceAndOpensWithTheKeyAfterwards)
{
    TempFolder tmp;
    const QString path = tmp.File("Admin.sqlite");
    MakePlainWalDatabase(tmp, path);
    // Makes sure that the setup worked: with an empty log the test would not show that ReKey takes
    // over rows that are still in it.
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
    {
        // The block closes the connection before the file is read, so the checks see its final
        // state.
        TDISQLite3Database db(path);
        db.Open();
        db.ReKey(Key);
        EXPECT_TRUE(db.IsEncrypted());
        // The connection goes on on the encrypted file; its changes are saved there.
        db.Execute("INSERT INTO taxa (name) VALUES ('Erica tetralix')");
    }
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.startsWith("RR3-ENCRYPTED-DB"));
    EXPECT_FALSE(bytes.contains("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("Carex nigra"));
    // This row was added after the encryption, so a later save must not write plain text either.
    EXPECT_FALSE(bytes.contains("Erica tetralix"));
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_TRUE(crypto::EncryptedFile::HasEncryptedHeader(path));
    EXPECT_FALSE(crypto::EncryptedFile::IsPlainSQLite(path));

    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    EXPECT_EQ(Names(db), QStringList({"Carex nigra", "Molinia caerulea", "Erica tetralix"}));
    // A deserialised image runs without a write-ahead log.
    EXPECT_EQ(Scalar(db, "PRAGMA journal_mode"), "memory");
    db.Close();

    // Without the key SQLite sees no database.
    TDISQLite3Database plain(path);
    // Opening succeeds because SQLite reads the header of the file with the first statement that
    // needs it, so the error is expected there.
    plain.Open();
    EXPECT_THROW(plain.Execute("SELECT * FROM sqlite_master"), ESQLite3Error);
}

// The file format read back with libsodium alone: header fields at their offsets, the
// key from Argon2id with the stored salt and limits, the image a plain SQLite file.
TEST(EncryptedDatabase, FileDecryptsIndependentlyToTheSQLiteImage)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    const QByteArray bytes = ReadBytes(path);
    // The header takes 104 bytes and the authentication tag 16, so a file with content is longer
    // than both together.
    ASSERT_GT(bytes.size(), 104 + 16);
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.constData());
    auto u64 = [&](int off) {
        quint64 v = 0;
        // Starts at the highest byte and shifts the others in after it, the reverse of PutU64.
        for (int i = 7; i >= 0; --i) v = (v << 8) | h[off + i];
        return v;
    };
    EXPECT_EQ(h[16] | (h[17] << 8), 1);  // format version
    EXPECT_EQ(u64(24), 3u);              // Argon2id opslimit
    EXPECT_EQ(u64(32), 32u << 20);       // Argon2id memlimit
    const quint64 length = u64(80);
    // The cipher text is as long as the image, so the stored length fixes the size of the file
    // exactly.
    ASSERT_EQ(quint64(bytes.size()), 104 + length + 16);

    ASSERT_GE(sodium_init(), 0);
    unsigned char key[32];
    const QByteArray pw = Key.toUtf8();
    // The salt is the 16 bytes at offset 40. The limits are taken from the file and not from
    // constants, as a reader has to do for files with other limits.
    ASSERT_EQ(crypto_pwhash(key, 32, pw.constData(), quint64(pw.size()), h + 40, u64(24),
                            std::size_t(u64(32)), crypto_pwhash_ALG_ARGON2ID13),
              0);
    QByteArray plain(int(length), '\0');
    unsigned long long plainLength = 0;
    // The nonce is the 24 bytes at offset 56. All 104 bytes of the header are passed as additional
    // data, so changing one of them makes the decryption fail although the header itself is not
    // encrypted.
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr, h + 104,
                  length + 16, h, 104, h + 56, key),
              0);
    // The length is given explicitly because the zero byte at the end belongs to the 16 bytes of
    // SQLite's signature.
    EXPECT_TRUE(plain.startsWith(QByteArray("SQLite format 3\0", 16)));

    WriteBytes(tmp.File("plain.sqlite"), plain);
    TDISQLite3Database db(tmp.File("plain.sqlite"));
    db.Open();
    EXPECT_EQ(Names(db), QStringList({"Carex nigra", "Molinia caerulea", "Erica tetralix"}));
}

// A file written by hand with libsodium alone, with the limits of files saved before the
// program used its present ones (2 passes over 64 MiB): it opens, and a save keeps its limits.
TEST(EncryptedDatabase, FileWithTheEarlierKeyLimitsOpens)
{
    TempFolder tmp;
    {
        // The block closes the plain database, so its file is complete when it is read as the
        // image.
        TDISQLite3Database plain(tmp.File("plain.sqlite"));
        plain.CreateDatabase();
        plain.Execute(
            "CREATE TABLE taxa (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO taxa (name) VALUES ('Carex nigra'), ('Molinia caerulea'), "
            "('Erica tetralix');");
    }
    const QByteArray image = ReadBytes(tmp.File("plain.sqlite"));
    ASSERT_TRUE(image.startsWith(QByteArray("SQLite format 3\0", 16)));

    ASSERT_GE(sodium_init(), 0);
    const quint64 ops = 2;
    const quint64 mem = quint64(64) << 20;
    // The bytes that are not set below stay zero, among them the high byte of the version at
    // offset 17.
    QByteArray header(104, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    std::memcpy(h, "RR3-ENCRYPTED-DB", 16);
    h[16] = 1;  // format version
    h[18] = 1;  // Argon2id
    h[19] = 1;  // XChaCha20-Poly1305
    PutU64(header, 24, ops);
    PutU64(header, 32, mem);
    randombytes_buf(h + 40, 16);  // salt
    randombytes_buf(h + 56, 24);  // nonce
    PutU64(header, 80, quint64(image.size()));
    unsigned char key[32];
    const QByteArray pw = Key.toUtf8();
    ASSERT_EQ(crypto_pwhash(key, 32, pw.constData(), quint64(pw.size()), h + 40, ops,
                            std::size_t(mem), crypto_pwhash_ALG_ARGON2ID13),
              0);
    const char checkText[] = "Reridure3 database key check";
    // A keyed hash of a fixed text fills the last 16 bytes of the header. It depends on the key
    // alone, so a wrong key can be told from damaged content. It has to be in place before the
    // encryption, which authenticates the header, and the minus one leaves out the zero that ends
    // the text.
    crypto_generichash(h + 88, 16, reinterpret_cast<const unsigned char*>(checkText),
                       sizeof checkText - 1, key, 32);
    // Room for the image and the 16 bytes of the tag that the encryption appends.
    QByteArray cipher(image.size() + 16, '\0');
    unsigned long long cipherLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(cipher.data()), &cipherLength,
        reinterpret_cast<const unsigned char*>(image.constData()), quint64(image.size()), h, 104,
        nullptr, h + 56, key);
    const QString path = tmp.File("earlier.sqlite");
    WriteBytes(path, header + cipher);

    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    EXPECT_EQ(Names(db), QStringList({"Carex nigra", "Molinia caerulea", "Erica tetralix"}));
    // Outside a transaction the insert commits at once, and that makes the layer write the file.
    db.Execute("INSERT INTO taxa (name) VALUES ('Calluna vulgaris')");
    db.Close();
    // The 32 bytes from offset 24 are two limits of 8 bytes and the salt of 16. As they stay the
    // same, the same password still gives the same key.
    EXPECT_EQ(ReadBytes(path).mid(24, 32), header.mid(24, 32));  // limits and salt
    // The password is not set again: the object keeps it from one opening to the next.
    db.Open();
    EXPECT_EQ(Names(db).size(), 4);
}

// One way to spoil a good file, the key to try and the exact message. The name becomes part of the
// test's name.
struct RefusalCase {
    const char* name;
    std::function<void(const QString& path)> damage;  // applied to a good encrypted file
    QString key;
    QString message;  // %1 is the path
};

class EncryptedRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EncryptedRefusal, GivesAClearErrorAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    c.damage(path);
    // Read after the damage, since the failed opening has to leave the spoiled file just as it
    // found it and not repair it.
    const QByteArray before = ReadBytes(path);

    TDISQLite3Database db(path);
    db.SetPassword(c.key);
    try {
        db.Open();
        FAIL() << "opened";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.Message(), c.message.arg(path));
    }
    // A failed opening must not leave the object half open.
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(ReadBytes(path), before);
    // Nothing but the lock file appears beside it.
    EXPECT_EQ(FolderEntries(tmp), QStringList({"enc.sqlite", "enc.sqlite.lock"}));
}

namespace {

void FlipByte(const QString& path, int offset)
{
    QByteArray bytes = ReadBytes(path);
    // Negative offsets count from the end: -1 is the last byte of the file and lies in the
    // authentication tag.
    if (offset < 0) offset += bytes.size();
    // Flips the lowest bit, so the byte changes whatever its value was.
    bytes[offset] = char(bytes[offset] ^ 0x01);
    WriteBytes(path, bytes);
}

}  // namespace

// Offset 300 lies in the content behind the 104 bytes of the header, and offset 60 in the nonce.
// Byte 17 is the high byte of the version: flipping its lowest bit turns 1 into 1 + 256 = 257. The
// file cut to 600 bytes still has a whole header and fails on its length, while the one cut to 50
// fails before that.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptedRefusal,
    ::testing::Values(
        RefusalCase{"WrongKey", [](const QString&) {}, "wrong key",
                    "SQLite3 Error 26 - The database key does not fit the encrypted database '%1'"},
        RefusalCase{"FlippedContentByte", [](const QString& p) { FlipByte(p, 300); }, Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (authentication "
                    "failed)"},
        RefusalCase{"FlippedTagByte", [](const QString& p) { FlipByte(p, -1); }, Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (authentication "
                    "failed)"},
        RefusalCase{"FlippedNonceByte", [](const QString& p) { FlipByte(p, 60); }, Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (authentication "
                    "failed)"},
        RefusalCase{"HugeMemoryLimit",
                    [](const QString& p) {
                        QByteArray b = ReadBytes(p);
                        // Byte 5 of the number counts in units of 2 to the power of 40, or 1 TiB,
                        // and hexadecimal 40 is 64 of them.
                        b[32 + 5] = char(0x40);  // memlimit of 64 TiB
                        WriteBytes(p, b);
                    },
                    Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (invalid header)"},
        // Limits that the program never writes are refused before any key is derived: these
        // cost seconds and hundreds of megabytes, or make a weak key.
        RefusalCase{"SixteenPassesOver512MiB",
                    [](const QString& p) { SetKdfLimits(p, 16, quint64(512) << 20); }, Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (invalid header)"},
        RefusalCase{"MinimalLimits",
                    [](const QString& p) {
                        // The smallest values that libsodium accepts. The derivation itself would
                        // succeed, so the refusal has to come from the program's own check.
                        SetKdfLimits(p, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
                    },
                    Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (invalid header)"},
        RefusalCase{"OnePassMore", [](const QString& p) { SetKdfLimits(p, 4, quint64(32) << 20); },
                    Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (invalid header)"},
        RefusalCase{"Truncated", [](const QString& p) { WriteBytes(p, ReadBytes(p).left(600)); },
                    Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (wrong length)"},
        RefusalCase{"TruncatedHeader",
                    [](const QString& p) { WriteBytes(p, ReadBytes(p).left(50)); }, Key,
                    "SQLite3 Error 11 - The encrypted database '%1' is damaged (truncated)"},
        RefusalCase{"FutureVersion", [](const QString& p) { FlipByte(p, 17); }, Key,
                    "SQLite3 Error 26 - The encrypted database '%1' has the unsupported format "
                    "version 257"},
        RefusalCase{"ForeignFile", [](const QString& p) { WriteBytes(p, "name;cover\nCarex;3\n"); },
                    Key, "SQLite3 Error 26 - The file '%1' is not an encrypted database"},
        RefusalCase{"PlainSQLite",
                    [](const QString& p) {
                        // The encrypted file goes first so that the new database starts empty
                        // under the same path. It is closed when the function ends, before the
                        // test reads the file.
                        QFile::remove(p);
                        TDISQLite3Database plain(p);
                        plain.CreateDatabase();
                        plain.Execute("CREATE TABLE t (a)");
                    },
                    Key, "SQLite3 Error 26 - The database '%1' is not encrypted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncryptedDatabase, SavesEachCommitAndNeverAnUncommittedState)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    // The state to compare with: as long as nothing is committed the file has to keep exactly
    // these bytes.
    const QByteArray opened = ReadBytes(path);

    db.StartTransaction();
    db.Execute("INSERT INTO taxa (name) VALUES ('Calluna vulgaris')");
    EXPECT_EQ(ReadBytes(path), opened);  // inside the transaction nothing is written
    db.Rollback();
    EXPECT_EQ(ReadBytes(path), opened);

    db.StartTransaction();
    db.Execute("INSERT INTO taxa (name) VALUES ('Calluna vulgaris')");
    db.Commit();
    const QByteArray committed = ReadBytes(path);
    EXPECT_NE(committed, opened);

    // Writes while another statement of the connection is still reading rows.
    {
        // Each update commits by itself while the reader is still in the middle of its rows. Both
        // statements end with the block, before the connection is closed.
        auto reader = db.Prepare("SELECT id FROM taxa ORDER BY id");
        auto update = db.Prepare("UPDATE taxa SET name = upper(name) WHERE id = ?");
        while (reader->Step() == TDISQLite3Statement::StepRow) {
            update->Bind_Int(1, reader->Column_Int(0));
            update->StepAndReset();
        }
    }
    db.Close();

    // A second connection reads the rows from the file, so the check covers what was saved and not
    // what the first one held in memory.
    TDISQLite3Database again(path);
    again.SetPassword(Key);
    again.Open();
    EXPECT_EQ(Names(again), QStringList({"CAREX NIGRA", "MOLINIA CAERULEA", "ERICA TETRALIX",
                                         "CALLUNA VULGARIS"}));
    EXPECT_EQ(FolderEntries(tmp), QStringList({"enc.sqlite", "enc.sqlite.lock"}));
}

TEST(EncryptedDatabase, FailedRenameLeavesTheOldFileAndTheConnectionAsTheFileIs)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    const QByteArray before = ReadBytes(path);
    {
        // Keeps the failure to this one statement; the delete further down has to save normally.
        RenameFailure failure;
        try {
            db.Execute("DELETE FROM taxa WHERE name = 'Carex nigra'");
            FAIL() << "saved";
        } catch (const ESQLite3Error& e) {
            // The system's own text for the failure, in the user's language.
            EXPECT_EQ(e.Message(),
                      QString("SQLite3 Error 10 - Unable to save the encrypted database '%1': %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(EIO))));
        }
    }
    // The new content goes to a temporary file first and replaces the old one by a rename, so a
    // failed rename leaves the old bytes untouched.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FolderEntries(tmp), QStringList({"enc.sqlite", "enc.sqlite.lock"}));
    // The unsaved delete is undone in the connection too.
    EXPECT_EQ(Names(db), QStringList({"Carex nigra", "Molinia caerulea", "Erica tetralix"}));

    // The connection can still be used. Just this second delete shows up in the reopened file, so
    // the failed one was not saved along with it.
    db.Execute("DELETE FROM taxa WHERE name = 'Erica tetralix'");
    db.Close();
    TDISQLite3Database again(path);
    again.SetPassword(Key);
    again.Open();
    EXPECT_EQ(Names(again), QStringList({"Carex nigra", "Molinia caerulea"}));
}

// A save stopped before its rename (a kill) leaves its temporary file behind; the next open,
// holding the lock, removes such files of its own database and nothing else.
TEST(EncryptedDatabase, OpeningRemovesTheTemporaryFilesOfStoppedSaves)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    {
        TDISQLite3Database db(path);
        db.SetPassword(Key);
        db.Open();
        // The temporary file as the save wrote it, kept under a name of the same pattern.
        crypto::testing::SetRename([](const char* from, const char*) {
            QByteArray kept(from);
            // The six random characters at the end are exchanged for six fixed ones. The name
            // still has the form of a temporary file, and the test can predict it.
            kept.chop(6);
            kept += "KILLED";
            // A second link to the same file keeps its content even though the failed save removes
            // the name it created itself.
            const int linked = ::link(from, kept.constData());
            // A failed link keeps its own error number, so the reason is not covered up by the
            // planned one.
            errno = linked == 0 ? EIO : errno;
            return -1;
        });
        EXPECT_THROW(db.Execute("DELETE FROM taxa"), ESQLite3Error);
        // The hook is taken off before the real openings below.
        crypto::testing::SetRename({});
    }
    // Makes sure that the leftover exists and starts like an encrypted file. Without it the later
    // checks would say nothing about a stopped save.
    ASSERT_EQ(ReadBytes(tmp.File(".enc.sqlite.KILLED")).left(16),
              QByteArray(crypto::EncryptedFile::Magic, 16));
    const QByteArray magic(crypto::EncryptedFile::Magic, 16);
    tmp.WriteFile(".enc.sqlite.a1B2c3", {});               // stopped before writing
    // Both this file and the empty one hold no more than a beginning of the signature, and both
    // are expected to disappear, unlike the file with other content below.
    tmp.WriteFile(".enc.sqlite.Zz9Yy8", magic.left(10));   // stopped inside the header
    // Not temporary files of this database's saves.
    tmp.WriteFile(".enc.sqlite.notes1", "my own notes");   // the pattern, other content
    tmp.WriteFile(".enc.sqlite.ab12", magic);              // too short a suffix
    tmp.WriteFile(".enc.sqlite.ab-12c", magic);            // not made by mkstemp
    tmp.WriteFile(".enc.sqlite.Ab12Cd7", magic);           // too long a suffix
    tmp.WriteFile(".other.sqlite.Ab12Cd", magic);          // another database's
    const QString outside = tmp.MakeDir("outside") + "target";
    // The target has to exist, because QDir leaves out broken links unless it is asked for them,
    // and Link01 would then be missing from the list.
    tmp.WriteFile("outside/target", magic);
    // The name fits the pattern and the content starts with the signature, so being a link is all
    // that spares this one.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(tmp.File(".enc.sqlite.Link01")).constData()),
              0);
    QStringList kept = {".enc.sqlite.Ab12Cd7", ".enc.sqlite.Link01", ".enc.sqlite.ab-12c",
                              ".enc.sqlite.ab12",    ".enc.sqlite.notes1", ".other.sqlite.Ab12Cd",
                              "enc.sqlite",          "enc.sqlite.lock"};
    kept.sort();
    QStringList all = kept;
    all << ".enc.sqlite.KILLED" << ".enc.sqlite.Zz9Yy8" << ".enc.sqlite.a1B2c3";
    all.sort();
    const auto entries = [&] {
        QStringList names = FolderEntries(tmp);
        // Sorts again in the way the expected lists are sorted, since QDir may order upper and
        // lower case differently.
        names.sort();
        return names;
    };

    // While the lock is held elsewhere a save may be writing its file: nothing is removed.
    {
        // Held until the end of the block. The opening after it uses a new connection and finds
        // the lock free.
        crypto::FileLock holder(path, 0);
        TDISQLite3Database db(path);
        db.SetPassword(Key);
        EXPECT_THROW(db.Open(), ESQLite3Error);
        EXPECT_EQ(entries().join(" "), all.join(" "));
    }
    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    EXPECT_EQ(entries().join(" "), kept.join(" "));
    // The link stays in the folder and the file it points to must survive as well.
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(Names(db), QStringList({"Carex nigra", "Molinia caerulea", "Erica tetralix"}));
}

TEST(EncryptedDatabase, SavingKeepsTheFilePermissions)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    // Mode 0640 differs from the 0600 that mkstemp gives a new file. As a save replaces the file
    // with a new one, the mode is kept only if it is carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    db.Execute("DELETE FROM taxa");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(EncryptedDatabase, TheLockGuardsTheFileFromOpenToClose)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    {
        TDISQLite3Database first(path);
        first.SetPassword(Key);
        first.Open();
        // A second connection in the same process gets a message of its own, different from the
        // one for another program.
        TDISQLite3Database second(path);
        second.SetPassword(Key);
        try {
            second.Open();
            FAIL() << "opened twice";
        } catch (const ESQLite3Error& e) {
            EXPECT_EQ(e.Message(),
                      QString("SQLite3 Error 5 - The database '%1' is already open in this program")
                          .arg(path));
        }
    }
    // Another program holding the lock file.
    const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR);
    // The file is opened without being created, so this also shows that the lock file stays behind
    // after the connections are closed.
    ASSERT_GE(fd, 0);
    // Such a lock belongs to this one opening of the file and not to the process, so a descriptor
    // opened beside the layer acts like another program.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    try {
        crypto::FileLock lock(path, 0);
        FAIL() << "locked twice";
    } catch (const crypto::CryptError& e) {
        EXPECT_EQ(e.Message(), QString("The database '%1' is in use by another program").arg(path));
    }
    ::close(fd);
    // The constructor throws when the lock is taken, so getting past this line is the check. The
    // descriptor has to be closed first.
    crypto::FileLock lock(path, 0);  // free again
}

TEST(EncryptedDatabase, AttachedCopyIsReadOnlyAndLeavesTheFileAlone)
{
    TempFolder tmp;
    const QString adminPath = MakeEncrypted(tmp, "Admin.sqlite");
    const QByteArray before = ReadBytes(adminPath);
    TDISQLite3Database project(tmp.File("project.db"));
    project.CreateDatabase();
    project.Execute("CREATE TABLE taxa (id INTEGER PRIMARY KEY, name TEXT)");

    // The refused attempt leaves no database attached under this name, because the next line uses
    // the same one with success.
    EXPECT_THROW(project.AttachEncrypted(adminPath, "Admin", "wrong key"), ESQLite3Error);
    project.AttachEncrypted(adminPath, "Admin", Key);
    // Rows can be read from the attached copy into the project. Leaving out id 2 gives a result
    // that differs from the source.
    project.Execute("INSERT INTO main.taxa SELECT * FROM Admin.taxa WHERE id <> 2");
    try {
        project.Execute("DELETE FROM Admin.taxa");
        FAIL() << "wrote to the attached copy";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_READONLY);
    }
    project.Execute("DETACH DATABASE Admin");
    // With Admin detached the table name can only mean the project's own table.
    EXPECT_EQ(Names(project), QStringList({"Carex nigra", "Erica tetralix"}));
    EXPECT_EQ(ReadBytes(adminPath), before);
}

TEST(EncryptedDatabase, ReKeyOfAnEncryptedFileChangesItsKey)
{
    TempFolder tmp;
    const QString path = MakeEncrypted(tmp);
    {
        // Closes the connection and frees the lock before the file is opened with either key.
        TDISQLite3Database db(path);
        db.SetPassword(Key);
        db.Open();
        db.ReKey("new key");
    }
    TDISQLite3Database old(path);
    old.SetPassword(Key);
    // The failed opening also has to give up the lock, as the next connection opens the same file
    // while this object still exists.
    EXPECT_THROW(old.Open(), ESQLite3Error);
    TDISQLite3Database db(path);
    db.SetPassword("new key");
    db.Open();
    EXPECT_EQ(Names(db).size(), 3);
}

// ---------------------------------------------------------------- data protection

TEST(DataProtection, SecretIsNotInTheSettingsFileAndReadsBack)
{
    TempFolder tmp;
    // Holds a character that takes two bytes in UTF-8, so the way back also tests the encoding.
    const QString secret = QString::fromUtf8("s3cr\xc3\xa9t-Passw0rd");
    {
        // The block ends the store before the settings file is read as raw bytes.
        settings::IniStore store(tmp.File("settings.ini"));
        crypto::DataProtection::WriteSecret(store, "General", "Password", secret);
        EXPECT_TRUE(crypto::DataProtection::IsProtected(store.ReadString("General", "Password")));
    }
    const QByteArray ini = ReadBytes(tmp.File("settings.ini"));
    EXPECT_FALSE(ini.contains("s3cr"));
    EXPECT_FALSE(ini.contains(secret.toUtf8()));
    // The prefix marks a protected value, so it can be told from text stored in clear.
    EXPECT_TRUE(ini.contains("sbx1:"));

    struct stat st {};
    // The key lies beside the settings file in a file of its own. Only the owner may read or write
    // it, because whoever has the key can open the stored secrets.
    ASSERT_EQ(::stat(QFile::encodeName(tmp.File("DataProtection.key")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    settings::IniStore reread(tmp.File("settings.ini"));
    EXPECT_EQ(crypto::DataProtection::ReadSecret(reread, "General", "Password"), secret);
    EXPECT_EQ(crypto::DataProtection::ReadSecret(reread, "General", "Missing"), QString());

    // Another user's key cannot open it, nor can a damaged value be read.
    crypto::DataProtection other(tmp.MakeDir("other"));
    const QString value = reread.ReadString("General", "Password");
    EXPECT_THROW(other.Unprotect(value), crypto::CryptError);
    QString damaged = value;
    // Position 10 lies behind the prefix of five characters, in the encoded part. Choosing between
    // two letters makes sure that the character really changes.
    damaged[10] = damaged[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_THROW(crypto::DataProtection(tmp.Path()).Unprotect(damaged), crypto::CryptError);
    // Text without the prefix is refused and not handed back as if it were the secret.
    EXPECT_THROW(crypto::DataProtection(tmp.Path()).Unprotect("in clear"), crypto::CryptError);
    // Two protections of one secret differ (fresh nonce).
    crypto::DataProtection mine(tmp.Path());
    EXPECT_NE(mine.Protect(secret), mine.Protect(secret));
    // An empty secret stays empty and is not encrypted.
    EXPECT_EQ(mine.Protect(QString()), QString());
}
