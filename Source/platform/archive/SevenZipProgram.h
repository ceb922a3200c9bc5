#pragma once
// The 7zz program for the password-protected 7-Zip archives that libarchive cannot decrypt.
// The password goes over the program's standard input, never on its command line; output,
// time and entry count are bounded.

#include <QList>
#include <QString>
#include <QStringList>

#include "Archive.h"

namespace archives::sevenzip {

QString Program();
void SetProgram(const QString& path);

// The entries of an encrypted archive (the password opens an encrypted listing).
QList<Entry> List(const QString& archivePath, const QString& password, const Limits& bounds);

// Unpacks every entry with its folders into the (empty, private) folder. Throws ArchiveError:
// Password for a wrong or missing password, Program when 7zz is missing or fails.
void ExtractWithPaths(const QString& archivePath, const QString& folder, const QStringList& wanted,
                      const QString& password, const Limits& bounds, const Progress& feedback,
                      qint64 total);

}  // namespace archives::sevenzip
