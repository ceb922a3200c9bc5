/*
 * Reads memos from a file opened once by the constructor, which also settles the block size. Read
 * turns a block number into a byte offset, looks at the first eight bytes there and chooses
 * between a block with a stated length and text that runs to an end mark. The choice is made per
 * block, independent of the layout given to the constructor.
 */
#include "MemoFile.h"

#include <QtEndian>

#include "DbfError.h"

namespace dbf {

namespace {

constexpr int HeaderSize = 512;
constexpr char Terminator = '\x1A';

}  // namespace

MemoFile::MemoFile(const QString& fileName, bool dBase4) : FFileName(fileName), FFile(fileName)
{
    if (!FFile.open(QIODevice::ReadOnly))
        throw DbfError(
            QStringLiteral("Cannot open memo file \"%1\": %2").arg(fileName, FFile.errorString()));
    FSize = FFile.size();
    const QByteArray header = FFile.read(HeaderSize);
    // 24 bytes cover the fields read below; a header shorter than the full 512 bytes is accepted.
    if (header.size() < 24)
        throw DbfError(
            QStringLiteral("Memo file \"%1\" is too short for its header").arg(fileName));
    if (dBase4) {
        // The block size stands at offset 20; some writers leave it there empty and put it
        // at offset 4.
        int size = qFromLittleEndian<quint16>(header.constData() + 20);
        // A value above 2147483647 turns negative in the cast and fails the range check below.
        if (size == 0) size = int(qFromLittleEndian<quint32>(header.constData() + 4));
        if (size == 0) size = 512;
        if (size < 8 || size > 65536)
            throw DbfError(QStringLiteral("Memo file \"%1\" declares an invalid block size (%2)")
                               .arg(fileName)
                               .arg(size));
        FBlockSize = size;
    }
}

QByteArray MemoFile::Read(quint32 block)
{
    // Widened to 64 bits before multiplying, since large block numbers overflow 32 bits. Block 3
    // of 512 bytes starts at 1536.
    const qint64 offset = qint64(block) * FBlockSize;
    // Block 0 is the file header, so no memo can start there.
    if (block == 0 || offset >= FSize)
        throw DbfError(QStringLiteral("Memo block %1 lies outside memo file \"%2\"")
                           .arg(block)
                           .arg(FFileName));
    if (!FFile.seek(offset))
        throw DbfError(
            QStringLiteral("Cannot read memo file \"%1\": %2").arg(FFileName, FFile.errorString()));
    const QByteArray head = FFile.read(8);
    if (head.size() == 8 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xFF && head[2] == 0x08 &&
        head[3] == 0x00) {
        // dBase IV block: the length counts the eight header bytes.
        const quint32 length = qFromLittleEndian<quint32>(head.constData() + 4);
        // A length below 8 would make the subtraction below wrap around, as the type is unsigned.
        // A length of 20 leaves 12 bytes of memo.
        if (length < 8 || offset + qint64(length) > FSize)
            throw DbfError(QStringLiteral("Memo block %1 of memo file \"%2\" declares a length "
                                          "(%3) that runs past the end of the file")
                               .arg(block)
                               .arg(FFileName)
                               .arg(length));
        QByteArray data = FFile.read(qint64(length) - 8);
        if (data.size() != qsizetype(length - 8))
            throw DbfError(QStringLiteral("Cannot read memo file \"%1\"").arg(FFileName));
        return data;
    }
    // dBase III text: up to the first end-of-text mark or the end of the file.
    if (!FFile.seek(offset))
        throw DbfError(
            QStringLiteral("Cannot read memo file \"%1\": %2").arg(FFileName, FFile.errorString()));
    QByteArray data;
    while (!FFile.atEnd()) {
        // The text may span several blocks, so whole chunks are collected until one contains the
        // mark; that chunk is kept up to the mark.
        const QByteArray chunk = FFile.read(FBlockSize);
        if (chunk.isEmpty()) break;
        const qsizetype end = chunk.indexOf(Terminator);
        if (end >= 0) {
            data.append(chunk.left(end));
            return data;
        }
        data.append(chunk);
    }
    return data;
}

}  // namespace dbf
