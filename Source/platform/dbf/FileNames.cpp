/*
 * Matches file names without regard to case by listing the folder and comparing each entry, as the
 * file system itself tells case apart. Lookup and removal both build on that listing.
 */
#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dbf {

QStringList Spellings(const QString& path)
{
    const QFileInfo info(path);
    QDir dir = info.dir();
    QStringList found;
    const QString name = info.fileName();
    // A path that ends in a slash has no file name to match.
    if (name.isEmpty()) return found;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) found << dir.filePath(entry);
    return found;
}

QString ExistingFile(const QString& path)
{
    const QFileInfo info(path);
    // An exact match saves the folder listing and wins over other spellings.
    if (info.isFile()) return path;
    const QStringList found = Spellings(path);
    return found.isEmpty() ? QString() : found.first();
}

bool RemoveFile(const QString& path)
{
    bool ok = true;
    for (const QString& file : Spellings(path))
        if (!QFile::remove(file)) ok = false;
    if (QFileInfo(path).isFile() && !QFile::remove(path)) ok = false;
    return ok;
}

QString WithExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name, not an extension: "a.b.dbf" gives "a.b", ".dbf"
    // stays whole.
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString folder = path.left(path.size() - name.size());
    return folder + base + extension;
}

}  // namespace dbf
