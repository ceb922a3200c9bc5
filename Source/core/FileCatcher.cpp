/*
 * Keeps the local file paths and the window position of a drop, so that they outlive the event
 * they came from.
 */
#include "FileCatcher.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <stdexcept>

TFileCatcher::TFileCatcher(const QDropEvent& event)
    : TFileCatcher(*event.mimeData(), event.position().toPoint())
{
}

TFileCatcher::TFileCatcher(const QMimeData& data, const QPoint& dropPoint) : FDropPoint(dropPoint)
{
    // Web links and other URLs that are not local are left out.
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) FFiles << url.toLocalFile();
}

QString TFileCatcher::GetFile(int index) const
{
    if (index < 0 || index >= FFiles.size())
        throw std::out_of_range(
            QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
    return FFiles.at(index);
}
