// Lines of a real file read with a bound on their length: a line as long as the bound is read
// whole whatever its line end, one byte more is passed over.
#include <gtest/gtest.h>

#include <QFile>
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

}  // namespace
