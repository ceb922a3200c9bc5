#pragma once
// The paths of the files dropped on a window and the point of the drop.

#include <QPoint>
#include <QString>
#include <QStringList>

class QDropEvent;
class QMimeData;

class TFileCatcher {
public:
    // From the drop event of a window (local files only, in the order of the drop).
    explicit TFileCatcher(const QDropEvent& event);
    TFileCatcher(const QMimeData& data, const QPoint& dropPoint);

    int FileCount() const { return static_cast<int>(FFiles.size()); }
    // The full path of a dropped file (index from 0); throws std::out_of_range for an index
    // outside 0 .. FileCount - 1.
    QString GetFile(int index) const;
    QString Files(int index) const { return GetFile(index); }
    // In the window's client coordinates.
    QPoint DropPoint() const { return FDropPoint; }

private:
    QStringList FFiles;
    QPoint FDropPoint;
};
