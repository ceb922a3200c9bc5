#pragma once
// The words a long job ends with, built in one place so that every export, import and restore
// tells the user alike what was done and where: "80 plot observations exported to
// '/data/vegtable.xlsx'", "3 plot observations imported into 'Imported table 2025'; 1 taxon
// not matched", "Database 'Sample' restored from '/backups/Sample 1-2-2025.7z'".

#include <QString>

namespace JobReport {

// "1 plot observation", "80 plot observations" (also "0 plot observations").
QString PlotObservations(qint64 count);

// "<n plot observations> exported to '<path>'".
QString Exported(qint64 count, const QString& path);

// "<what> saved to '<path>'" ("Synoptic table saved to '/data/syn.xlsx'").
QString Saved(const QString& what, const QString& path);

// "<n plot observations> imported into '<dataset>'", with "; 1 taxon not matched" or
// "; 4 taxa not matched" when taxa stayed unmatched.
QString Imported(qint64 count, const QString& dataset, qint64 unmatchedTaxa = 0);

// "Database '<name>' restored from '<archive>'".
QString Restored(const QString& databaseName, const QString& archivePath);

}  // namespace JobReport
