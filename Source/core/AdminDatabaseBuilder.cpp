/*
 * Runs the SQL scripts of a folder into a new database under a temporary name and moves it to the
 * target when all of them succeeded. Errors while building pass through one handler that deletes
 * the temporary file and throws them on.
 */
#include "AdminDatabaseBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "platform/sqlite/DISQLite3.h"

namespace AdminDatabaseBuilder {

namespace {

[[noreturn]] void Fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

}  // namespace

void Build(const QString& sqlFolder, const QString& target)
{
    const QDir folder(sqlFolder);
    // The name order is the order of execution, so a script can build on those sorted before it.
    const QStringList files = folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) Fail(QStringLiteral("No SQL files in %1").arg(sqlFolder));

    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath()))
        Fail(QStringLiteral("Unable to create the folder %1").arg(targetInfo.absolutePath()));
    // In the folder of the target, so that the rename stays within one file system.
    const QString temporary = targetInfo.absoluteFilePath() + QStringLiteral(".building");
    // A file left by an interrupted run must not become the start of the new database.
    QFile::remove(temporary);

    try {
        TDISQLite3Database db(temporary);
        db.CreateDatabase();
        db.Execute(QStringLiteral("BEGIN"));
        for (const QString& name : files) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                Fail(QStringLiteral("Unable to read %1").arg(file.fileName()));
            try {
                db.Execute(QString::fromUtf8(file.readAll()));
            } catch (const ESQLite3Error& e) {
                // Puts the script's name before the SQLite message, which does not tell it; the
                // outer handler then cleans up.
                Fail(QStringLiteral("%1: %2").arg(name, e.Message()));
            }
        }
        db.Execute(QStringLiteral("COMMIT"));
        // SQLite refuses VACUUM inside a transaction, so it has to follow the COMMIT.
        db.Execute(QStringLiteral("VACUUM"));
        db.Close();
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        Fail(QStringLiteral("Unable to write %1").arg(target));
    }
}

}  // namespace AdminDatabaseBuilder
