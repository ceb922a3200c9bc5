// Opening the encrypted administration database: reading, verifying and decrypting
// the file and handing it to SQLite, with the Argon2id key derivation (the first open
// in a process) and without it (the derived key reused), and saving one committed
// change. The database is a generated one of about the size of Admin.sqlite.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/crypt/EncryptedFile.h"
#include "platform/sqlite/DISQLite3.h"

namespace {

const QString Key = QStringLiteral("bench database key");

// An encrypted database of about `megabytes` MB: schema texts and reference rows.
QString MakeAdmin(const QTemporaryDir& dir, int megabytes)
{
    const QString path = dir.filePath(QStringLiteral("Admin%1.sqlite").arg(megabytes));
    if (QFile::exists(path)) return path;
    TDISQLite3Database db(path);
    db.CreateDatabase();
    db.Execute(
        "CREATE TABLE master (type TEXT, name TEXT, tbl_name TEXT, sql TEXT, "
        "sqlpgcreate TEXT, sqlpginsert TEXT, sqlInsert TEXT, \"order\" INTEGER);"
        "CREATE TABLE lookupdata (id INTEGER PRIMARY KEY, LookupTableID INTEGER, "
        "Code TEXT, Description1 TEXT, Percentage_mean REAL)");
    db.StartTransaction();
    auto st = db.Prepare(
        "INSERT INTO lookupdata (LookupTableID, Code, Description1, "
        "Percentage_mean) VALUES (?, ?, ?, ?)");
    const int rows = megabytes * 15500;
    for (int i = 0; i < rows; ++i) {
        st->Bind_Int(1, i % 40);
        st->Bind_Str(2, QString::number(i));
        st->Bind_Str(3, QStringLiteral("Reference item %1 of a lookup table").arg(i));
        st->Bind_Double(4, (i % 100) + 0.5);
        st->StepAndReset();
    }
    st.reset();
    db.Commit();
    db.ReKey(Key);
    return path;
}

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

void OpenAndRead(const QString& path)
{
    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    auto st = db.Prepare("SELECT count(*) FROM lookupdata");
    st->Step();
    benchmark::DoNotOptimize(st->Column_Int(0));
}

void BM_OpenEncryptedAdmin_DeriveKey(benchmark::State& state)
{
    const QString path = MakeAdmin(Dir(), int(state.range(0)));
    for (auto _ : state) {
        crypto::EncryptedFile::ForgetDerivedKeys();
        OpenAndRead(path);
    }
    state.SetLabel(QStringLiteral("%1 bytes").arg(QFile(path).size()).toStdString());
}
BENCHMARK(BM_OpenEncryptedAdmin_DeriveKey)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenEncryptedAdmin_KeyKnown(benchmark::State& state)
{
    const QString path = MakeAdmin(Dir(), int(state.range(0)));
    OpenAndRead(path);
    for (auto _ : state) OpenAndRead(path);
}
BENCHMARK(BM_OpenEncryptedAdmin_KeyKnown)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SaveOneCommittedChange(benchmark::State& state)
{
    const QString path = MakeAdmin(Dir(), int(state.range(0)));
    TDISQLite3Database db(path);
    db.SetPassword(Key);
    db.Open();
    auto st =
        db.Prepare("UPDATE lookupdata SET Percentage_mean = Percentage_mean + 1 WHERE id = 1");
    for (auto _ : state) st->StepAndReset();
}
BENCHMARK(BM_SaveOneCommittedChange)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
