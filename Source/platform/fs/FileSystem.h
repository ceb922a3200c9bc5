#pragma once
// File-system facts the program decides on: whether a path lies on a network file
// system (where SQLite's write-ahead log must not be used).

#include <QString>

namespace fs {

// True when the path, or its nearest existing ancestor, lies on a network file
// system (NFS, SMB/CIFS, AFS, 9P, sshfs and other FUSE network mounts).
bool IsNetworkFileSystem(const QString& path);

// The path made absolute and free of "." and ".." and of a trailing "/".
QString NormalisedPath(const QString& path);

// Same folder, ignoring letter case and trailing delimiters.
bool SameFolder(const QString& a, const QString& b);

// The folder with exactly one trailing "/".
QString WithTrailingDelimiter(const QString& folder);
QString WithoutTrailingDelimiter(const QString& folder);

// The longest file name, in bytes of its encoded form, that the file system of the folder
// (or of its nearest existing ancestor) accepts; 255 when the system does not say.
int MaxFileNameBytes(const QString& folder);
// The longest start of the text whose encoded file name takes at most the bytes given; no
// character is cut in two.
QString CutToFileNameBytes(const QString& text, qsizetype bytes);

}  // namespace fs
