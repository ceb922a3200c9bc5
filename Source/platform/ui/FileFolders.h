#pragma once
// The folder each kind of file was last opened from or saved to, so that a file dialog opens
// there again. The kind is the first pattern's extension of the dialog's filter ("xlsx" for
// "Excel (*.xlsx)|*.xlsx"; "*" without one). The program hands it a store; without one it
// keeps the folders for the run only.

#include <QString>
#include <functional>

namespace ui {

class FileFolders {
public:
    using Read = std::function<QString(const QString& kind)>;
    using Write = std::function<void(const QString& kind, const QString& folder)>;
    static void SetStore(Read read, Write write);

    static QString KindOf(const QString& filter);
    // The folder last used for the kind; empty when there is none or it no longer exists.
    static QString Last(const QString& filter);
    // Remembers the folder of a confirmed file (or a confirmed folder itself).
    static void Remember(const QString& filter, const QString& chosenPath);
    // Where a file dialog starts: a given path with a folder of its own stays as it is; a bare
    // file name (or nothing) goes into the folder last used for the kind, else into
    // fallbackFolder.
    static QString StartPath(const QString& given, const QString& filter,
                             const QString& fallbackFolder);
};

}  // namespace ui
