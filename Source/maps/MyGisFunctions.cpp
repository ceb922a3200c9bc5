/*
 * Produces pictures of legends and maps. A legend is drawn from colour and text pairs, given a
 * print resolution and put on the clipboard or, when a file name is given, into a file. A map is
 * rendered into an image of chosen size and passed with its extent to GDAL, which writes the
 * picture together with its georeference. Failures to write a picture are thrown as runtime
 * errors, while a layer of the wrong kind only brings a warning.
 */
#include "MyGisFunctions.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "platform/fs/TemporaryFiles.h"
#include "core/GeneralFunctions.h"
#include "platform/gis/GdalSetup.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"

namespace MyGisFunctions {

namespace {

constexpr int LegendDpi = 300;
constexpr int MapImageDpi = 96;
constexpr int PixelLegendWidth = 80;
// The width in pixels above which a raster exported on its own is reduced to a tenth.
constexpr int RasterOnlyLimit = 5000;

// Returns the exception instead of throwing it, so that the throw stays visible at the call.
std::runtime_error FileError(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

void SavePicture(const QImage& picture, const QString& fileName, const char* format)
{
    // QSaveFile collects the data in a temporary file and replaces the target only in commit(), so
    // a failed save leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, format) || !file.commit())
        throw FileError(QStringLiteral("Unable to write %1").arg(fileName));
}

void PutOnClipboard(const QImage& picture)
{
    QApplication::clipboard()->setImage(picture);
}

// The GDAL driver and creation options for a picture file's extension; empty for others.
struct PictureFormat {
    // Null marks an extension that cannot be exported; ExportMapImage tests for it before it
    // draws.
    const char* Driver = nullptr;
    QStringList Options;
};

// Upper and lower case are alike, but only these four spellings count: "jpeg" and "tiff" give no
// format. A GeoTIFF carries its georeference inside, the others get a world file.
PictureFormat FormatOf(const QString& fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QLatin1String("bmp")) return {"BMP", {QStringLiteral("WORLDFILE=YES")}};
    if (extension == QLatin1String("jpg"))
        return {"JPEG", {QStringLiteral("QUALITY=90"), QStringLiteral("WORLDFILE=YES")}};
    if (extension == QLatin1String("png")) return {"PNG", {QStringLiteral("WORLDFILE=YES")}};
    if (extension == QLatin1String("tif")) return {"GTiff", {QStringLiteral("COMPRESS=DEFLATE")}};
    return {};
}

// Closing a dataset also flushes it, so the moment of release matters for written files.
struct DatasetCloser {
    void operator()(void* dataset) const
    {
        if (dataset) GDALClose(dataset);
    }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// Empty for a code of 0 or less or one that GDAL does not know; WritePicture then sets no
// projection. The exported text belongs to the caller and has to be released with CPLFree.
QByteArray WktOfEpsg(int epsg)
{
    if (epsg <= 0) return {};
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    QByteArray wkt;
    if (OSRImportFromEPSG(reference, epsg) == OGRERR_NONE) {
        char* text = nullptr;
        if (OSRExportToWkt(reference, &text) == OGRERR_NONE && text) wkt = text;
        CPLFree(text);
    }
    OSRDestroySpatialReference(reference);
    return wkt;
}

// Writes the picture with its georeference through GDAL into a folder of its own beside the
// file, then moves the written files (picture, world file, auxiliary file) into place.
void WritePicture(const QImage& picture, const gis::Extent& extent, int epsg,
                  const QString& fileName, const PictureFormat& format)
{
    // Drivers must be registered before one can be looked up by name.
    gis::EnsureGdalDrivers();
    const QFileInfo target(fileName);
    fs::TemporaryFolder work(fileName);
    if (!work.IsValid()) throw FileError(QStringLiteral("Unable to write %1").arg(fileName));

    // The pixels go into a dataset in memory first, since GDAL writes formats such as JPEG only as
    // a copy of a complete dataset.
    Dataset memory(GDALCreate(GDALGetDriverByName("MEM"), "", picture.width(), picture.height(), 3,
                              GDT_Byte, nullptr));
    if (!memory) throw FileError(gis::LastGdalError());
    // Origin at the upper left corner, with a negative pixel height because rows run southwards:
    // an extent of 1000 by 500 from (0, 0) in 500 by 250 pixels gives 0, 2, 0, 500, 0, -2.
    double geo[6] = {extent.XMin, (extent.XMax - extent.XMin) / picture.width(),  0, extent.YMax,
                     0,           -(extent.YMax - extent.YMin) / picture.height()};
    GDALSetGeoTransform(memory.get(), geo);
    const QByteArray wkt = WktOfEpsg(epsg);
    if (!wkt.isEmpty()) GDALSetProjection(memory.get(), wkt.constData());
    const QByteArray resolution = QByteArray::number(MapImageDpi);
    GDALSetMetadataItem(memory.get(), "TIFFTAG_XRESOLUTION", resolution.constData(), nullptr);
    GDALSetMetadataItem(memory.get(), "TIFFTAG_YRESOLUTION", resolution.constData(), nullptr);
    // In TIFF, unit 2 means that the resolution is per inch.
    GDALSetMetadataItem(memory.get(), "TIFFTAG_RESOLUTIONUNIT", "2", nullptr);

    // Format_RGB32 keeps each pixel as blue, green, red, unused bytes on little-endian hosts.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // Byte offsets of red, green and blue within a pixel, in the order of bands 1 to 3.
    const int channel[3] = {2, 1, 0};
    for (int band = 0; band < 3; ++band) {
        // GDAL takes a non-const buffer for both directions, but only reads it with GF_Write. The
        // steps are 4 bytes from pixel to pixel and bytesPerLine from row to row.
        auto* bytes = const_cast<uchar*>(rgb.constBits()) + channel[band];
        if (GDALRasterIO(GDALGetRasterBand(memory.get(), band + 1), GF_Write, 0, 0, rgb.width(),
                         rgb.height(), bytes, rgb.width(), rgb.height(), GDT_Byte, 4,
                         int(rgb.bytesPerLine())) != CE_None)
            throw FileError(gis::LastGdalError());
    }

    // Has the final file name already, because GDAL derives the names of the accompanying files
    // from it.
    const QString written = work.FilePath(target.fileName());
    CPLStringList options;
    for (const QString& option : format.Options) options.AddString(option.toUtf8().constData());
    Dataset copy(GDALCreateCopy(GDALGetDriverByName(format.Driver), written.toUtf8().constData(),
                                memory.get(), FALSE, options.List(), nullptr, nullptr));
    if (!copy)
        throw FileError(
            QStringLiteral("Unable to write %1: %2").arg(fileName, gis::LastGdalError()));
    // Closes the dataset, which completes the files on disk; moving them earlier could leave them
    // cut short.
    copy.reset();

    const QDir folder(work.Path());
    // Listing the folder finds whatever files the driver wrote, without knowing their names.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString destination = target.absoluteDir().filePath(name);
        // QFile::rename does not overwrite, so an existing file has to go first.
        QFile::remove(destination);
        if (!QFile::rename(folder.filePath(name), destination))
            throw FileError(QStringLiteral("Unable to write %1").arg(destination));
    }
}

}  // namespace

// Red is the lowest byte: "255:0:128" gives 255 + 128 * 65536 = 8388863. Parts after the third are
// ignored; fewer than three, or a value outside 0 to 255, throw std::invalid_argument.
TColor ColorFromText(const QString& text)
{
    if (text == QLatin1String("WHITE")) return 16777215;
    if (text == QLatin1String("RED")) return 255;
    if (text == QLatin1String("SILVER")) return 12632256;
    const QStringList parts = text.split(QLatin1Char(':'));
    auto invalid = [&text]() {
        return std::invalid_argument(
            QStringLiteral("'%1' is not a valid colour").arg(text).toStdString());
    };
    if (parts.size() < 3) throw invalid();
    TColor colour = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        if (!ok || value < 0 || value > 255) throw invalid();
        colour += TColor(value) << (8 * i);
    }
    return colour;
}

QColor ToQColor(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Draws as many rows as the shorter list has. Each takes 16 pixels, plus 17 for the margins, so 3
// rows make a picture 65 high. The colour boxes touch each other, since a QRect made from two
// points includes both: y runs from 10 to 25, then from 26 to 41.
QImage LegendPicture(const QList<QColor>& colours, const QStringList& texts, int width)
{
    const int rows = int(std::min(colours.size(), texts.size()));
    QImage picture(width, rows * 16 + 17, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(QFont(QStringLiteral("Arial"), 8));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    for (int i = 0; i < rows; ++i) {
        painter.fillRect(QRect(QPoint(10, 16 * i + 10), QPoint(42, 16 * i + 25)), colours[i]);
        painter.setPen(Qt::black);
        painter.drawText(QRect(46, 16 * i + 11, std::max(0, width - 46), 16),
                         Qt::AlignLeft | Qt::AlignTop, texts[i]);
    }
    return picture;
}

void CopyPixelLegend(const gis::RasterLayer& layer, const QString& fileName)
{
    QList<QColor> colours;
    QStringList labels;
    for (const QString& zone : layer.Zones()) {
        const QStringList parts = zone.split(QLatin1Char(','));
        // A zone needs exactly four parts, of which the third is the colour and the fourth the
        // label; others are left out of the legend. An unreadable colour throws from
        // ColorFromText.
        if (parts.size() != 4) continue;
        colours << ToQColor(ColorFromText(parts[2]));
        labels << parts[3];
    }
    if (colours.isEmpty()) return;
    QImage picture = LegendPicture(colours, labels, PixelLegendWidth);
    SetBitmapResolution(picture, LegendDpi);
    if (fileName.isEmpty())
        PutOnClipboard(picture);
    else
        SavePicture(picture, fileName, "PNG");
}

// Allows 15 pixels for each character of the longest legend text, so 10 characters give 150. The
// cap keeps the result within 16 bits and is reached at 4369 characters.
quint16 GetLegendWidth(const gis::VectorLayer& layer)
{
    qsizetype longest = 0;
    for (const gis::LayerSection& section : layer.Sections())
        longest = std::max(longest, section.Legend.size());
    return quint16(std::min<qsizetype>(65535, 15 * longest));
}

void CopyVectorLegend(const gis::VectorLayer& layer, const QString& fileName)
{
    // A layer with a single section gets a warning and no legend.
    if (layer.Sections().size() == 1) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Not yet implemented for automatic rendered vector layer"));
        return;
    }
    QList<QColor> colours;
    QStringList texts;
    for (const gis::LayerSection& section : layer.Sections()) {
        colours << section.Style.AreaColor;
        texts << section.Legend;
    }
    QImage picture = LegendPicture(colours, texts, GetLegendWidth(layer));
    SetBitmapResolution(picture, LegendDpi);
    if (fileName.isEmpty())
        PutOnClipboard(picture);
    else
        SavePicture(picture, fileName, "BMP");
}

// With rasterOnly the raster's own size decides and width is ignored. Otherwise width sets the
// picture's width and the height follows from the extent of the layer or, without a layer, of the
// visible map.
void ExportMapImage(const QString& fileName, gis::MapCanvas& map, gis::Layer* layer, quint16 width,
                    bool rasterOnly)
{
    auto* raster = dynamic_cast<gis::RasterLayer*>(layer);
    if (rasterOnly && !raster) {
        GeneralFunctions::ShowWarning(QStringLiteral("Select a pixel layer in the legend"));
        return;
    }
    gis::Extent extent;
    int pixelsWide = 0;
    int pixelsHigh = 0;
    if (rasterOnly) {
        extent = raster->Extent();
        pixelsWide = raster->Width();
        pixelsHigh = raster->Height();
        // Both sides shrink alike, so 12000 by 8000 becomes 1200 by 800.
        if (pixelsWide > RasterOnlyLimit) {
            pixelsWide /= 10;
            pixelsHigh /= 10;
        }
    } else {
        extent = layer ? layer->Extent() : map.VisibleExtent();
        const double mapWidth = extent.XMax - extent.XMin;
        // Written as a negation so that a NaN width is refused as well.
        if (!(mapWidth > 0) || width == 0)
            throw FileError(
                QStringLiteral("Unable to write %1: the map extent has no width").arg(fileName));
        pixelsWide = width;
        pixelsHigh = int(std::nearbyint((extent.YMax - extent.YMin) / mapWidth * width));
        // The height was rounded to whole pixels, so the upper edge is moved to keep pixels
        // square: 300 by 100 units at a width of 1000 give 333 rows and a height of 99.9 units.
        extent.YMax = extent.YMin + mapWidth / width * pixelsHigh;
    }
    const PictureFormat format = FormatOf(fileName);
    if (!format.Driver) return;
    // A very flat extent can round to no rows at all: 1000 by 4 units at a width of 100 gives 0.4.
    if (pixelsWide < 1 || pixelsHigh < 1)
        throw FileError(
            QStringLiteral("Unable to write %1: the picture would be empty").arg(fileName));

    gis::MapView view;
    // The layer's own coordinate system comes first because the extent was taken from the layer.
    view.Epsg = layer && layer->Epsg() > 0 ? layer->Epsg() : map.Epsg();
    view.Extent = extent;
    view.Size = QSize(pixelsWide, pixelsHigh);
    view.Dpi = MapImageDpi;
    QImage picture(view.Size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the layers need not cover all of it.
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        // A picture whose drawing was stopped is not written.
        if (!map.RenderLayers(painter, view, true)) return;
        // Comes after the layers, so whatever is drawn here lies on top of them.
        emit map.PaintExtra(&painter);
    }
    WritePicture(picture, extent, view.Epsg, fileName, format);
}

// Saves the image as a BMP in memory, overwrites the two resolution fields of its header and loads
// it again. If any of this fails, the bitmap stays as it was.
void SetBitmapResolution(QImage& bitmap, int dpi)
{
    QByteArray image;
    {
        QBuffer stream(&image);
        stream.open(QIODevice::WriteOnly);
        bitmap.save(&stream, "BMP");
    }
    // 300 dpi become 11811 pixels per metre. The 16 bits hold resolutions up to 1664 dpi.
    const auto pixelsPerMetre = quint16(std::lround(dpi * 39.370079));
    QBuffer stream(&image);
    stream.open(QIODevice::ReadWrite);
    // The offsets of the horizontal and vertical pixels per metre in a BMP header, which is
    // little-endian on every host.
    for (qint64 offset : {38, 42}) {
        const quint16 value = qToLittleEndian(pixelsPerMetre);
        if (image.size() < offset + 2 || !stream.seek(offset) ||
            stream.write(reinterpret_cast<const char*>(&value), sizeof value) != 2) {
            GeneralFunctions::ShowInfo(
                QStringLiteral("Error writing to Stream. Data not written."));
            return;
        }
    }
    stream.close();
    QImage reloaded;
    if (reloaded.loadFromData(image, "BMP")) bitmap = reloaded;
}

}  // namespace MyGisFunctions
