#pragma once
// Lines of a text device read with a bound on their length, through one buffer: reading with
// QIODevice::readLine(maxSize) allocates that size anew for every line, which for a bound of a
// megabyte makes reading a large file many times slower than its parse.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace fs {

class LineReader {
public:
    // The buffer holds a line of the bound with CR LF and the NUL that readLine adds.
    LineReader(QIODevice& device, qint64 maxLineBytes)
        : FDevice(device), FMaxLineBytes(maxLineBytes), FBuffer(maxLineBytes + 3, Qt::Uninitialized)
    {
    }

    // At the end of the device, or after a read that failed.
    bool AtEnd() const { return FFailed || FDevice.atEnd(); }
    // Whether a read failed before the end of the device; the line it cut is not given back.
    bool Failed() const { return FFailed; }
    // The device's reason for the failed read, taken when it failed (a later read would clear
    // it).
    const QString& ErrorString() const { return FError; }

    // The next line without its line end. A line longer than the bound (its line end not
    // counted) is passed over to its end and comes back empty with tooLong set. After a failed
    // read it is empty, as at the end.
    QByteArray Next(bool& tooLong)
    {
        tooLong = false;
        QByteArray line = Read();
        if (FFailed) return {};
        tooLong = !line.endsWith('\n') && !FDevice.atEnd();
        if (tooLong) {
            while (!FDevice.atEnd() && !Read().endsWith('\n')) {
                if (FFailed) {
                    tooLong = false;
                    return {};
                }
            }
            return {};
        }
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        tooLong = line.size() > FMaxLineBytes;
        if (tooLong) return {};
        return line;
    }

private:
    QByteArray Read()
    {
        const qint64 n = FDevice.readLine(FBuffer.data(), FBuffer.size());
        if (n < 0 && !FDevice.atEnd()) {
            FFailed = true;
            FError = FDevice.errorString();
        }
        return n > 0 ? QByteArray(FBuffer.constData(), n) : QByteArray();
    }

    QIODevice& FDevice;
    qint64 FMaxLineBytes;
    QByteArray FBuffer;
    bool FFailed = false;
    QString FError;
};

}  // namespace fs
