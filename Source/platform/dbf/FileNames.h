#pragma once
// File names of dBase tables and their side files on a file system that tells case: tables
// written on Windows are found as "KSHABITA.DBF", "Remarks.dbf" or "remarks.dbf" alike.

#include <QString>
#include <QStringList>

namespace dbf {

// The existing file whose name equals the path's file name ignoring case (the exact name
// first) in the path's folder; empty when there is none.
QString ExistingFile(const QString& path);
// Every file of the path's folder whose name equals the path's file name ignoring case.
QStringList Spellings(const QString& path);
// Removes every file of the path's folder whose name equals the path's file name ignoring
// case. True when none is left (also when there was none).
bool RemoveFile(const QString& path);
// The path with the extension (".dbt", ".mdx", ...) in place of the one it has.
QString WithExtension(const QString& path, const QString& extension);

}  // namespace dbf
