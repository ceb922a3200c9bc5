#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TempFolder {
public:
    TempFolder() { FDir.setAutoRemove(true); }
    QString Path() const { return FDir.path(); }
    // The path of a file or folder inside, with a trailing "/" for folders made by MakeDir.
    QString File(const QString& name) const { return FDir.filePath(name); }
    QString MakeDir(const QString& name) const
    {
        QDir(FDir.path()).mkpath(name);
        return FDir.filePath(name) + QLatin1Char('/');
    }
    void WriteFile(const QString& name, const QByteArray& bytes) const;
    QByteArray ReadFile(const QString& name) const;

private:
    QTemporaryDir FDir;
};

}  // namespace testsupport
