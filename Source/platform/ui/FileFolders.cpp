/*
 * Maps a dialog filter to a kind and the kind to a folder. Remember writes the folder after a
 * choice, Last reads it back, and StartPath builds the next dialog's start from it; all of them
 * share one static store.
 */
#include "FileFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace ui {

namespace {

struct FolderStore {
    FileFolders::Read Read;
    FileFolders::Write Write;
    QHash<QString, QString> Session;  // without a store
};

FolderStore& Folders()
{
    static FolderStore store;
    return store;
}

}  // namespace

// The two functions are tested separately, so pass both or neither: with one alone, the folders
// saved are not the ones looked up.
void FileFolders::SetStore(Read read, Write write)
{
    Folders().Read = std::move(read);
    Folders().Write = std::move(write);
}

QString FileFolders::KindOf(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9_]+))"));
    // "Images (*.PNG *.jpg)" gives "png"; "*.*" has no letter or digit after the dot and gives
    // "*".
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("*");
}

QString FileFolders::Last(const QString& filter)
{
    const QString kind = KindOf(filter);
    const QString folder =
        Folders().Read ? Folders().Read(kind) : Folders().Session.value(kind);
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void FileFolders::Remember(const QString& filter, const QString& chosenPath)
{
    if (chosenPath.isEmpty()) return;
    const QFileInfo info(chosenPath);
    // A path that is not an existing folder counts as a file, so its parent is kept.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    const QString kind = KindOf(filter);
    if (Folders().Write)
        Folders().Write(kind, folder);
    else
        Folders().Session.insert(kind, folder);
}

QString FileFolders::StartPath(const QString& given, const QString& filter,
                               const QString& fallbackFolder)
{
    if (!given.isEmpty() && (QDir::isAbsolutePath(given) || given.contains(QLatin1Char('/'))))
        return given;
    QString folder = Last(filter);
    if (folder.isEmpty()) folder = fallbackFolder;
    if (folder.isEmpty()) return given;
    // "a.csv" with the folder "/data" gives "/data/a.csv".
    return given.isEmpty() ? folder : QDir(folder).filePath(given);
}

}  // namespace ui
