#pragma once
// Reads the memo blocks of a dBase table from its ".dbt" file: dBase III blocks of 512 bytes
// ended by 0x1A, and dBase IV/5 blocks with a length header and the block size of the file.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace dbf {

class MemoFile {
public:
    // Opens the file for reading; dBase4 tells the layout the table's version byte declares.
    // Throws DbfError naming the file when it cannot be opened or its header is unusable.
    MemoFile(const QString& fileName, bool dBase4);

    const QString& FileName() const { return FFileName; }
    int BlockSize() const { return FBlockSize; }
    // The memo that starts at the block; throws DbfError when the block lies outside the file
    // or its length runs past the end.
    QByteArray Read(quint32 block);

private:
    QString FFileName;
    QFile FFile;
    qint64 FSize = 0;
    int FBlockSize = 512;
};

}  // namespace dbf
