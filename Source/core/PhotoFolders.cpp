/*
 * Reads the list of photo folders from the settings and decides whether a path names an acceptable
 * photo in one of them. Refusal returns the message to show, or an empty string when the path
 * passes.
 */
#include "PhotoFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/settings/IniStore.h"

namespace PhotoFolders {

QStringList Folders(const settings::IniStore& registry)
{
    const QString text = registry.ReadString(
        Section, Key, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QStringList folders;
    for (const QString& part : text.split(QLatin1Char(','))) {
        // " /a/photos/ , ,/b" gives "/a/photos" and "/b": blank parts drop out, and a lone "/"
        // keeps its slash.
        QString folder = part.trimmed();
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
        if (!folder.isEmpty()) folders << folder;
    }
    return folders;
}

bool IsWebAddress(const QString& address)
{
    const QString a = address.trimmed();
    return a.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           a.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString Refusal(const QString& path, const QStringList& folders)
{
    const QString outside = QStringLiteral("'%1' is not inside a photo folder (%2)")
                                .arg(path, folders.isEmpty() ? QStringLiteral("none is set")
                                                             : folders.join(QStringLiteral(", ")));
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("'%1' contains \"..\"").arg(path);
    const QFileInfo info(path);
    if (!info.isAbsolute()) return outside;
    // Symbolic links are resolved here, so a link inside a photo folder that leads elsewhere is
    // judged by its target.
    const QString file = info.canonicalFilePath();  // empty when it does not exist
    bool lexicallyInside = false;
    bool inside = false;
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        // The added slash keeps "/photos2/a.jpg" from counting as inside "/photos".
        if (QDir::cleanPath(path).startsWith(clean + QLatin1Char('/'))) lexicallyInside = true;
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (!file.isEmpty() && !real.isEmpty() &&
            file.startsWith(real == QLatin1String("/") ? real : real + QLatin1Char('/')))
            inside = true;
    }
    // A missing file has no canonical path to compare, so the path as written decides: "does not
    // exist" is said of paths under a photo folder, and others get the same answer as an existing
    // file outside.
    if (file.isEmpty())
        return lexicallyInside ? QStringLiteral("'%1' does not exist").arg(path) : outside;
    if (!inside) return outside;
    const QFileInfo target(file);
    if (!target.isFile()) return QStringLiteral("'%1' is not a file").arg(path);
    // The size is compared in bytes; the shift by 20 bits turns the limit into MiB for the
    // message.
    if (target.size() > MaxPhotoSize)
        return QStringLiteral("'%1' is larger than %2 MiB").arg(path).arg(MaxPhotoSize >> 20);
    return {};
}

}  // namespace PhotoFolders
