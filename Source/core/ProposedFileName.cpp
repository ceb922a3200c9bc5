/*
 * Joins the trimmed, non-blank parts with spaces, makes the result fit for a file name and then
 * appends the extension as given.
 */
#include "ProposedFileName.h"

#include <QRegularExpression>
#include <QStringList>

#include "MainWindowServices.h"

QString ProposedFileName(const MainWindowServices& window, const QString& what,
                         const QString& extension)
{
    QStringList parts;
    for (const QString& part : {window.CurrentDatabase(), window.CurrentDatasetName(), what})
        if (!part.trimmed().isEmpty()) parts << part.trimmed();
    QString name = parts.isEmpty() ? QStringLiteral("Selection") : parts.join(QLatin1Char(' '));
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f])"));
    // Each unsafe character becomes its own "_": "A: B/C" turns into "A_ B_C".
    name.replace(unsafe, QStringLiteral("_"));
    if (!extension.isEmpty())
        name += (extension.startsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
                extension;
    return name;
}
