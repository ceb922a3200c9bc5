/*
 * Takes the date, the camera and the GPS position out of JPEG bytes through libexif. ReadFile
 * loads a file within the size limit and hands its bytes to Read; both steps run CheckJpeg, so
 * bytes given straight to Read meet the same test. An unusable image ends in an Error, while a
 * missing or malformed entry merely leaves its part of ExifInfo unset.
 */
#include "ExifReader.h"

#include <libexif/exif-data.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <memory>

namespace exif {

namespace {

struct ExifDataDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// The text need not end in a zero byte, so the entry's size bounds its length. An absent entry or
// one of another format gives an empty string, which Read takes as no value.
QString AsciiValue(ExifEntry* e)
{
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data || e->size == 0) return {};
    const char* text = reinterpret_cast<const char*>(e->data);
    return QString::fromLatin1(text, qstrnlen(text, e->size)).trimmed();
}

bool Degrees(ExifEntry* e, ExifByteOrder order, double& value)
{
    // Three rationals of two 4-byte numbers each fill 24 bytes; this keeps the reads at offsets 0,
    // 8 and 16 inside the entry.
    if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components < 3 || !e->data || e->size < 24)
        return false;
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const ExifRational r = exif_get_rational(e->data + 8 * i, order);
        // One zero denominator spoils the whole angle; value then keeps what the caller put there.
        if (r.denominator == 0) return false;
        parts[i] = double(r.numerator) / double(r.denominator);
    }
    // 48/1, 30/1 and 36/1 give 48 + 0.5 + 0.01 = 48.51. The hemisphere is a separate entry,
    // applied in Read.
    value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return true;
}

// "yyyy:MM:dd HH:mm:ss", the camera's clock without a zone, as that local date and time.
// Date and time apart: as one local date-time, 02:30 on the day summer time begins would be
// none. Such a time comes from a clock not yet moved on, so it keeps the offset from before.
QDateTime TakenAt(const QString& text)
{
    const QDate date = text.size() == 19 && text.at(10) == QLatin1Char(' ')
                           ? QDate::fromString(text.left(10), QStringLiteral("yyyy:MM:dd"))
                           : QDate();
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid()) return {};
    const QDateTime local(date, time);
    if (local.isValid()) return local;
    // If the day before ran at +01:00, 02:30 becomes 02:30+01:00, the same moment as 03:30 summer
    // time.
    return QDateTime(date, time, Qt::OffsetFromUTC,
                     QDateTime(date.addDays(-1), time).offsetFromUtc());
}

}  // namespace

void CheckJpeg(const QByteArray& data, const QString& name)
{
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    if (data.size() < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        throw Error(QStringLiteral("'%1' is not a JPEG image").arg(name));
    // A whole image ends with the end-of-image marker (zero padding after it is allowed).
    qsizetype end = data.size();
    while (end > 4 && b[end - 1] == 0x00) --end;
    // The loop stops at 4, so both indexes stay inside the data. Bytes ending in FF D9 00 00 pass,
    // with end moved back by two.
    if (b[end - 2] != 0xFF || b[end - 1] != 0xD9)
        throw Error(QStringLiteral("'%1' is not a complete JPEG image").arg(name));
}

QByteArray ReadJpegFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("File not found: '%1'").arg(path));
    // Tested before readAll, so that an oversized file is not loaded into memory.
    if (file.size() > MaxFileBytes)
        throw Error(QStringLiteral("'%1' is too large for a photograph (%2 MB at most)")
                        .arg(path)
                        .arg(MaxFileBytes / (1024 * 1024)));
    const QByteArray data = file.readAll();
    CheckJpeg(data, QFileInfo(path).fileName());
    return data;
}

ExifInfo Read(const QByteArray& data, const QString& name)
{
    CheckJpeg(data, name);
    ExifInfo info;
    std::unique_ptr<ExifData, ExifDataDeleter> ed(exif_data_new());
    if (!ed) throw Error(QStringLiteral("Out of memory reading '%1'").arg(name));
    // Must come before loading: with this option set, libexif adds entries the specification
    // demands, and they would look like the image's own.
    exif_data_unset_option(ed.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(ed.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                        static_cast<unsigned int>(data.size()));
    const ExifByteOrder order = exif_data_get_byte_order(ed.get());
    for (int i = 0; i < EXIF_IFD_COUNT; ++i)
        if (ed->ifd[i] && ed->ifd[i]->count > 0) info.HasData = true;
    if (!info.HasData) return info;
    ExifContent* ifd0 = ed->ifd[EXIF_IFD_0];
    ExifContent* exifIfd = ed->ifd[EXIF_IFD_EXIF];
    ExifContent* gps = ed->ifd[EXIF_IFD_GPS];
    info.Make = AsciiValue(exif_content_get_entry(ifd0, EXIF_TAG_MAKE));
    info.Model = AsciiValue(exif_content_get_entry(ifd0, EXIF_TAG_MODEL));
    QString taken = AsciiValue(exif_content_get_entry(exifIfd, EXIF_TAG_DATE_TIME_ORIGINAL));
    if (taken.isEmpty()) taken = AsciiValue(exif_content_get_entry(ifd0, EXIF_TAG_DATE_TIME));
    if (!taken.isEmpty()) info.Taken = TakenAt(taken);
    double lat = 0, lon = 0;
    if (Degrees(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE)), order,
                lat) &&
        Degrees(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE)), order,
                lon)) {
        // The angles are stored without a sign, so 33.5 with S becomes -33.5. A missing reference
        // leaves the angle positive, meaning north or east.
        if (AsciiValue(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)))
                .startsWith(QLatin1Char('S')))
            lat = -lat;
        if (AsciiValue(
                exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF)))
                .startsWith(QLatin1Char('W')))
            lon = -lon;
        // The two coordinates are kept or dropped together, so HasPosition is never set for half a
        // position.
        if (std::abs(lat) <= 90 && std::abs(lon) <= 180) {
            info.HasPosition = true;
            info.Latitude = lat;
            info.Longitude = lon;
        }
    }
    return info;
}

ExifInfo ReadFile(const QString& path)
{
    return Read(ReadJpegFile(path), QFileInfo(path).fileName());
}

}  // namespace exif
