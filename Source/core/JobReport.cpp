/*
 * Builds the closing sentences of long jobs from shared pieces: the count phrase, the single
 * quotes and the path in the platform's own separators. The functions put text together and return
 * it; they keep no state.
 */
#include "JobReport.h"

#include <QDir>

namespace JobReport {

namespace {

QString Quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// The separators change for display alone; nothing checks that the path exists.
QString Path(const QString& path) { return Quoted(QDir::toNativeSeparators(path)); }

}  // namespace

QString PlotObservations(qint64 count)
{
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" plot observation") : QStringLiteral(" plot observations"));
}

QString Exported(qint64 count, const QString& path)
{
    return PlotObservations(count) + QStringLiteral(" exported to ") + Path(path);
}

QString Saved(const QString& what, const QString& path)
{
    return what + QStringLiteral(" saved to ") + Path(path);
}

QString Imported(qint64 count, const QString& dataset, qint64 unmatchedTaxa)
{
    QString text = PlotObservations(count) + QStringLiteral(" imported into ") + Quoted(dataset);
    // Zero, the default, adds nothing. A count of 3, the dataset "A" and 1 unmatched taxon give "3
    // plot observations imported into 'A'; 1 taxon not matched".
    if (unmatchedTaxa > 0)
        text += QStringLiteral("; ") + QString::number(unmatchedTaxa) +
                (unmatchedTaxa == 1 ? QStringLiteral(" taxon") : QStringLiteral(" taxa")) +
                QStringLiteral(" not matched");
    return text;
}

QString Restored(const QString& databaseName, const QString& archivePath)
{
    return QStringLiteral("Database ") + Quoted(databaseName) + QStringLiteral(" restored from ") +
           Path(archivePath);
}

}  // namespace JobReport
