#pragma once
// The folders from which the program reads local photographs that a project database names
// (`Pictures.URL`), and the check that a path lies inside them. A database received from
// someone else must not make the program copy other files into it (a key file, another
// database), so only files inside these folders are read.

#include <QString>
#include <QStringList>

namespace settings {
class IniStore;
}

namespace PhotoFolders {

// Setting "PhotoFolders" in section "General": folders separated by commas.
inline const QString Section = QStringLiteral("General");
inline const QString Key = QStringLiteral("PhotoFolders");
// Largest photograph read from a file.
inline constexpr qint64 MaxPhotoSize = qint64(256) << 20;

// The configured folders, trimmed, without trailing "/"; by default the user's pictures
// folder.
QStringList Folders(const settings::IniStore& registry);

// True for an address that is downloaded rather than read from disk: "http://" or "https://".
bool IsWebAddress(const QString& address);

// Why the local path may not be read as a photograph; empty when it may: an absolute path
// without ".." that, with every link resolved, is a file inside one of the folders (also
// resolved) and no larger than MaxPhotoSize. The reason names the path.
QString Refusal(const QString& path, const QStringList& folders);

}  // namespace PhotoFolders
