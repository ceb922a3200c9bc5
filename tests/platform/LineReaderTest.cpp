// Lines of a real file read with a bound on their length: a line as long as the bound is read
// whole whatever its line end, one byte more is passed over.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/fs/LineReader.h"
#include "support/TempFolder.h"

namespace {

constexpr qint64 Limit = 1 << 20;

// A line of the letter, the length and end given.
QByteArray Line(char letter, qint64 length, const char* end)
{
    return QByteArray(length, letter) + end;
}

// Letter, length and tooLong of each line read.
using Read = std::tuple<char, qsizetype, bool>;

std::vector<Read> ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    fs::LineReader lines(file, Limit);
    std::vector<Read> read;
    while (!lines.AtEnd()) {
        bool tooLong = false;
        const QByteArray line = lines.Next(tooLong);
        read.emplace_back(line.isEmpty() ? '-' : line.front(), line.size(), tooLong);
    }
    return read;
}

TEST(LineReader, ALineAsLongAsTheBoundIsReadAndOneByteMoreIsPassedOver)
{
    testsupport::TempFolder tmp;
    tmp.WriteFile("lines.txt", Line('a', 5, "\n") + Line('b', Limit, "\n") +
                                   Line('c', Limit - 1, "\r\n") + Line('d', Limit, "\r\n") +
                                   Line('e', Limit + 1, "\n") + Line('f', 3, "\n") +
                                   Line('g', Limit + 1, "\r\n") + Line('h', Limit + 2, "\n") +
                                   Line('i', 2, "\r\n") + Line('j', Limit, ""));
    EXPECT_EQ(ReadAll(tmp.File("lines.txt")), (std::vector<Read>{{'a', 5, false},
                                                                 {'b', Limit, false},
                                                                 {'c', Limit - 1, false},
                                                                 {'d', Limit, false},
                                                                 {'-', 0, true},
                                                                 {'f', 3, false},
                                                                 {'-', 0, true},
                                                                 {'-', 0, true},
                                                                 {'i', 2, false},
                                                                 {'j', Limit, false}}));
    tmp.WriteFile("last.txt", Line('a', 1, "\n") + Line('b', Limit + 1, ""));
    EXPECT_EQ(ReadAll(tmp.File("last.txt")), (std::vector<Read>{{'a', 1, false}, {'-', 0, true}}));
}

// A device that serves its bytes and then fails every read, though it claims more to come, as
// a file on a lost disk or network share does.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(QByteArray bytes) : FBytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    int Failures = 0;

    qint64 size() const override { return GaveUp ? pos() : FBytes.size() + 100; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, FBytes.size() - FServed);
        if (n > 0) {
            std::memcpy(data, FBytes.constData() + FServed, size_t(n));
            FServed += n;
            return n;
        }
        // A reader that keeps on reading would never stop: give up after many failures, so that
        // such a reader shows up as a count here rather than a hang.
        if (++Failures >= 1000) GaveUp = true;
        setErrorString(QStringLiteral("The disk went away"));
        return -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    qint64 FServed = 0;
    bool GaveUp = false;
};

// A failed read ends the reading: the line it cut is not given back, the reader is at its end
// and says it failed.
TEST(LineReader, AFailedReadEndsTheReading)
{
    // readLine gives back the bytes it had before a failed read, and fails on the next call.
    const struct {
        QByteArray Bytes;
        std::vector<Read> Lines;
        int Failures;
    } cases[] = {
        {"a\n", {{'a', 1, false}, {'-', 0, false}}, 1},
        {"a\nbb", {{'a', 1, false}, {'-', 0, false}}, 2},
        {"a\n" + Line('b', 10, ""), {{'a', 1, false}, {'-', 0, false}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes.left(8).toStdString());
        FailingDevice device(c.Bytes);
        fs::LineReader lines(device, 4);
        std::vector<Read> read;
        while (!lines.AtEnd() && read.size() < 10) {
            bool tooLong = true;
            const QByteArray line = lines.Next(tooLong);
            read.emplace_back(line.isEmpty() ? '-' : line.front(), line.size(), tooLong);
        }
        EXPECT_EQ(read, c.Lines);
        EXPECT_EQ(device.Failures, c.Failures);
        EXPECT_TRUE(lines.AtEnd());
        EXPECT_TRUE(lines.Failed());
        EXPECT_EQ(lines.ErrorString(), "The disk went away");
    }
    // A file read to its end has not failed.
    FailingDevice whole("a\n");
    fs::LineReader lines(whole, 4);
    bool tooLong = true;
    EXPECT_EQ(lines.Next(tooLong), "a");
    EXPECT_FALSE(lines.Failed());
}

}  // namespace
