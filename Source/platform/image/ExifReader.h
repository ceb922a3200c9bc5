#pragma once
// The EXIF data of a JPEG photograph over libexif: the date taken, the camera and the GPS
// position. Files are size-bounded and checked to be whole JPEG images before they are read.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <stdexcept>

namespace exif {

// A file that cannot be read, is no JPEG image or is cut short; the message names the file.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message)
    {
    }
    QString Message;
};

struct ExifInfo {
    bool HasData = false;  // the image carries EXIF entries
    QDateTime Taken;       // invalid when the photograph has no date
    QString Make;
    QString Model;
    bool HasPosition = false;
    double Longitude = 0;  // decimal degrees, negative west
    double Latitude = 0;   // decimal degrees, negative south
};

// Larger files are refused.
constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

// Throws Error for a file that cannot be read, is too large, or is no complete JPEG image.
QByteArray ReadJpegFile(const QString& path);
// Throws Error when the bytes are no complete JPEG image (name: how the message names them).
void CheckJpeg(const QByteArray& data, const QString& name);
// The EXIF data of JPEG bytes (HasData false when there are none); Error as CheckJpeg.
ExifInfo Read(const QByteArray& data, const QString& name = QStringLiteral("photograph"));
ExifInfo ReadFile(const QString& path);

}  // namespace exif
