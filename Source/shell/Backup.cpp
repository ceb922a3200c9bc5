#include "Backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/crypt/DataProtection.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/DISQLite3.h"

namespace backup {

namespace {

std::function<QDateTime()>& Clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QString ArchivePassword(settings::IniStore& store)
{
    return crypto::DataProtection::ReadSecret(store, PasswordSection, PasswordKey);
}

void SetArchivePassword(settings::IniStore& store, const QString& password)
{
    crypto::DataProtection::WriteSecret(store, PasswordSection, PasswordKey, password);
}

QDateTime Now() { return Clock() ? Clock()() : QDateTime::currentDateTime(); }

void SetClock(std::function<QDateTime()> clock) { Clock() = std::move(clock); }

QString Stamp(const QDateTime& when)
{
    QString text = when.toString(QStringLiteral("d/M/yyyy H:mm:ss"));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    return text;
}

QString ArchiveName(const QString& databasePath, const QString& versionText,
                    const QString& backupFolder, const QDateTime& when)
{
    const QFileInfo database(databasePath);
    QString base = database.fileName();
    // The version comes from the database: a "/" in it ("2024/1") would name a folder, as it
    // would in the stamp.
    QString version = versionText;
    for (QChar& c : version)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('-');
    const QString folder = backupFolder.trimmed().isEmpty()
                               ? fs::WithTrailingDelimiter(database.absolutePath())
                               : fs::WithTrailingDelimiter(backupFolder.trimmed());
    const qsizetype db = base.indexOf(QStringLiteral(".db"), 0, Qt::CaseInsensitive);
    const QString tail = QLatin1Char(' ') + Stamp(when) + QStringLiteral(".7z");
    if (db >= 0) {
        base.remove(db, 3);
        // A long version is cut so that the archive's file name fits the file system.
        base.insert(db, fs::CutToFileNameBytes(version, fs::MaxFileNameBytes(folder) -
                                                            QFile::encodeName(base + tail).size()));
    }
    return folder + base + tail;
}

QString SettleDatabaseFile(const QString& databasePath)
{
    const auto beside = [&](const char* suffix) {
        return QFileInfo::exists(databasePath + QLatin1String(suffix));
    };
    if (!beside("-wal") && !beside("-journal")) return {};
    bool busy = false;
    try {
        TDISQLite3Database db(databasePath);
        db.Open();
        // Reading the schema rolls a hot journal back; the checkpoint writes the log into the
        // file, and closing the last connection removes it.
        db.Prepare(QStringLiteral("PRAGMA schema_version"))->Step();
        auto st = db.Prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        busy = st->Step() == TDISQLite3Statement::StepRow && st->Column_Int(0) != 0;
        st.reset();
        // A rollback journal that stays is not hot (empty or with its header zeroed, as
        // journal modes TRUNCATE and PERSIST leave one, or never synced), and SQLite ignores
        // it, or it is the journal of a write of another program, which holds the write lock.
        if (!busy && beside("-journal")) {
            try {
                db.Execute(QStringLiteral("BEGIN IMMEDIATE"));
                db.Execute(QStringLiteral("ROLLBACK"));
            } catch (const ESQLite3Error& e) {
                if (e.ErrorCode() != SQLITE_BUSY && e.ErrorCode() != SQLITE_LOCKED) throw;
                busy = true;
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    const bool logLeft =
        beside("-wal") && QFileInfo(databasePath + QStringLiteral("-wal")).size() > 0;
    if (busy || logLeft)
        return QStringLiteral("the database '%1' is in use by another program")
            .arg(QDir::toNativeSeparators(databasePath));
    return {};
}

QString FileVersionText(const QString& databasePath)
{
    try {
        TDISQLite3Database db(databasePath);
        db.OpenReadOnly();
        auto st = db.Prepare(QStringLiteral("SELECT Value FROM Metadata WHERE Key = ?"));
        st->Bind_Str(1, QStringLiteral("_DBVERSION"));
        if (st->Step() != TDISQLite3Statement::StepRow) return {};
        const QString version = st->Column_Str(0).trimmed();
        return version.isEmpty() ? QString() : QLatin1Char('-') + version;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace backup
