#pragma once
// What backups of project databases are called and opened with: the archive name with the
// database's version and the time of the backup, the clock that stamps it (fixed by tests),
// and the archive password kept protected in the settings store.

#include <QDateTime>
#include <QString>
#include <functional>

namespace settings {
class IniStore;
}

namespace backup {

// The archive password: section "General", key "ArchivePassword", sealed per user; empty
// when none is configured.
inline const QString PasswordSection = QStringLiteral("General");
inline const QString PasswordKey = QStringLiteral("ArchivePassword");
QString ArchivePassword(settings::IniStore& store);
void SetArchivePassword(settings::IniStore& store, const QString& password);

// The time a backup is stamped with; tests fix it (an empty function gives the clock back).
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

// The date and time as "d/m/yyyy h:nn:ss" with every ":" and "/" made "-":
// "5-3-2024 14-07-09".
QString Stamp(const QDateTime& when);

// The proposed archive: in the backup folder (when not empty) or the database's own folder,
// the database's file name with its first ".db" (any case) replaced by the version text
// ("-2023.4" or empty; each character a file name cannot hold, such as "/", made "-"), a blank,
// the stamp and ".7z". A version too long for the file name to fit the file system of the folder
// (fs::MaxFileNameBytes, 255 bytes mostly) is cut to fit, at a whole character.
QString ArchiveName(const QString& databasePath, const QString& versionText,
                    const QString& backupFolder, const QDateTime& when);

// "-" + the "_DBVERSION" metadata value of the database file, read on a read-only connection
// of its own; empty when it has none or cannot be read.
QString FileVersionText(const QString& databasePath);

// Writes what a write-ahead log ("-wal") or a hot rollback journal ("-journal") beside the
// database file holds into the file and removes it, so that the file alone is the whole
// database: a backup packs the file only, and a journal left beside a file that a restore
// replaces would be applied to the restored one. A journal that is not hot (empty, or with its
// header zeroed, as journal modes TRUNCATE and PERSIST leave one) stays where it is: SQLite
// ignores it, beside this file or another put in its place. Empty when the file stands alone
// (now) or has only such a journal; otherwise why not (the database is open in another program:
// it reads the log or writes with the journal, or the file cannot be opened).
QString SettleDatabaseFile(const QString& databasePath);

}  // namespace backup
