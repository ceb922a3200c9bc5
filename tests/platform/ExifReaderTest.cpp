// The date a photograph was taken, from an EXIF block written by the test itself (a little TIFF
// with IFD0's date and time), in a time zone whose clocks change.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include "TimeZoneScope.h"
#include "platform/image/ExifReader.h"

namespace {

// A JPEG whose APP1 segment holds a little-endian TIFF with one entry: DateTime (0x0132).
QByteArray JpegTaken(const QByteArray& stamp)
{
    const QByteArray text = stamp + '\0';
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    char entry[2 + 12 + 4] = {};
    qToLittleEndian<quint16>(1, entry);                               // one entry
    qToLittleEndian<quint16>(0x0132, entry + 2);                      // DateTime
    qToLittleEndian<quint16>(2, entry + 4);                           // ASCII
    qToLittleEndian<quint32>(quint32(text.size()), entry + 6);        // with its NUL
    qToLittleEndian<quint32>(quint32(8 + sizeof entry), entry + 10);  // the text after the IFD
    tiff += QByteArray(entry, sizeof entry) + text;                   // no next IFD

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    char length[2];
    qToBigEndian<quint16>(quint16(app1.size() + 2), length);
    return plain.left(2) + QByteArray("\xFF\xE1", 2) + QByteArray(length, 2) + app1 + plain.mid(2);
}

// The date and time the camera shows, also in the hour the clocks skip in spring (a camera not
// yet moved on) and the one they repeat in autumn.
TEST(ExifReader, TakenIsTheDateAndTimeTheCameraShows)
{
    TimeZoneScope amsterdam("Europe/Amsterdam");
    const struct {
        const char* Stamp;
        QDate Date;  // invalid: no date
        QTime Time;
    } cases[] = {
        {"2021:06:15 10:30:00", {2021, 6, 15}, {10, 30}},
        {"2023:03:26 02:30:00", {2023, 3, 26}, {2, 30}},
        {"2023:03:26 03:00:00", {2023, 3, 26}, {3, 0}},
        {"2023:10:29 02:30:00", {2023, 10, 29}, {2, 30}},
        {"2023:02:29 10:00:00", {}, {}},
        {"2023:03:26 24:00:00", {}, {}},
        {"    :  :     :  :  ", {}, {}},
    };
    for (const auto& c : cases) {
        const exif::ExifInfo info = exif::Read(JpegTaken(c.Stamp));
        EXPECT_TRUE(info.HasData) << c.Stamp;
        EXPECT_EQ(info.Taken.isValid(), c.Date.isValid()) << c.Stamp;
        if (!c.Date.isValid()) continue;
        EXPECT_EQ(info.Taken.date(), c.Date) << c.Stamp;
        EXPECT_EQ(info.Taken.time(), c.Time) << c.Stamp;
    }
    // A time the clocks show is the local time it always was.
    EXPECT_EQ(exif::Read(JpegTaken("2021:06:15 10:30:00")).Taken,
              QDateTime(QDate(2021, 6, 15), QTime(10, 30)));
}

}  // namespace
