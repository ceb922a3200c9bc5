/*
 * Writes and reads whole files of the folder as raw bytes; a file that cannot be opened reads as
 * empty.
 */
#include "TempFolder.h"

#include <QFile>

namespace testsupport {

void TempFolder::WriteFile(const QString& name, const QByteArray& bytes) const
{
    QFile f(File(name));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray TempFolder::ReadFile(const QString& name) const
{
    QFile f(File(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace testsupport
