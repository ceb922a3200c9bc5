/*
 * Turns a tab-separated observations file into a point shapefile with at most one point per
 * habitat code and 1-km cell, and into a text list of the accepted lines. Lines are filtered,
 * projected from EPSG 4326 to 3035 and gathered in a map by code and cell, where a later year
 * replaces an earlier one. The output files are written only after the input has been read to its
 * end. The list holds accepted lines that lost their cell to another, so it can be longer than the
 * layer.
 */
#include "HabitatDistribution.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "platform/fs/LineReader.h"
#include "platform/gis/GisTypes.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"

namespace reporting {

namespace {

// LineReader flags a line beyond this limit through tooLong, and the loop skips it; this bounds
// the memory one malformed line can take.
constexpr qint64 DistributionMaxLineBytes = 1 << 20;

// The observation that currently represents a cell. X and Y are its own projected position in
// metres, not the corner of the cell; -1 stands for an unknown year or precision.
struct KeptObservation {
    double X = 0;
    double Y = 0;
    int Year = -1;
    int Precision = -1;
};

// A 1-km grid cell by its lower-left corner in metres.
using CellKey = std::pair<qint64, qint64>;

// The whole text must be a number: "1998" gives 1998, while "1998a" and blank text give -1, which
// ranks below real years when observations are compared.
int IntegerOrMinusOne(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : -1;
}

[[noreturn]] void DistributionFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

}  // namespace

// The test is case-sensitive and expects trimmed text. By length "R22" passes and "R221" does not;
// "M" codes pass at any length, "P1" passes, and "Q1" does not.
bool IsMappedHabitatCode(const QString& code)
{
    return code.size() == 3 || code == QLatin1String("Q3") || code.startsWith(QLatin1Char('M')) ||
           (code.size() == 2 && code.startsWith(QLatin1Char('P')));
}

void StratifyHabitatObservations(const QString& observationsFile, const QString& layerFile,
                                 const QString& listFile,
                                 const std::function<void(int percent)>& progress)
{
    QFile file(observationsFile);
    if (!file.open(QIODevice::ReadOnly))
        DistributionFail(QStringLiteral("Unable to read %1: %2").arg(observationsFile, file.errorString()));
    // At least 1, so that the percentage below never divides by zero.
    const qint64 size = std::max<qint64>(file.size(), 1);
    fs::LineReader lines(file, DistributionMaxLineBytes);
    // The C locale reads a decimal point whatever the system's language settings are.
    const QLocale c = QLocale::c();
    // Ordered maps make the order of the shapes depend on code and cell and not on the order of
    // the input lines.
    std::map<QString, std::map<CellKey, KeptObservation>> byCode;
    QByteArray list;
    bool first = true;
    int lastPercent = -1;
    while (!lines.AtEnd()) {
        bool tooLong = false;
        const QString line = QString::fromUtf8(lines.Next(tooLong));
        if (first) {
            first = false;
            continue;
        }
        if (progress) {
            const int percent = int(file.pos() * 100 / size);
            // Calls back only when the whole percentage changes; starting from -1 lets 0 be
            // reported as well.
            if (percent != lastPercent) progress(lastPercent = percent);
        }
        if (tooLong) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Index 28 is the highest one read below, so 29 fields are needed.
        if (fields.size() < 29) continue;
        bool lonOk = false, latOk = false;
        const double lon = c.toDouble(fields[26].trimmed(), &lonOk);
        const double lat = c.toDouble(fields[27].trimmed(), &latOk);
        if (!lonOk || !latOk) continue;
        const QString code = fields[25].trimmed();
        if (!IsMappedHabitatCode(code)) continue;
        const QString yearText = fields[7].trimmed();
        QString precisionText = fields[28].trimmed();
        if (precisionText == QLatin1String("0")) precisionText = QStringLiteral("-1");
        KeptObservation observation;
        try {
            CoordinateConversion::TransformEPSG(4326, 3035, lon, lat, observation.X,
                                                observation.Y);
        } catch (const gis::Error&) {
            continue;  // a point that has no place in the grid
        }
        // Infinite or NaN coordinates cannot be converted to the integers of the cell key.
        if (!std::isfinite(observation.X) || !std::isfinite(observation.Y)) continue;
        // Placed after the last filter, so the list gets accepted lines only. It keeps the year as
        // text: a blank year stays blank here but becomes -1 in the layer.
        list += (code + QLatin1Char('\t') + yearText + QLatin1Char('\t') + precisionText)
                    .toUtf8() +
                "\r\n";
        observation.Year = IntegerOrMinusOne(yearText);
        observation.Precision = IntegerOrMinusOne(precisionText);
        // Catches zeros spelled differently from the "0" handled above, such as "00".
        if (observation.Precision == 0) observation.Precision = -1;
        // An X of 4321987.6 is divided to 4321.9876, cut to 4321 and gives the key 4321000.
        const CellKey key{qint64(std::trunc(observation.X / 1000)) * 1000,
                          qint64(std::trunc(observation.Y / 1000)) * 1000};
        auto& cells = byCode[code];
        const auto found = cells.find(key);
        if (found == cells.end())
            cells.emplace(key, observation);
        else if (observation.Year > found->second.Year)
            found->second = observation;
    }
    // Checked before anything is written, so a broken read does not replace earlier results with
    // partial ones.
    if (lines.Failed())
        DistributionFail(QStringLiteral("Unable to read %1 to its end: %2")
                             .arg(observationsFile, lines.ErrorString()));

    gis::VectorLayer layer(QStringLiteral("distribution"));
    layer.SetEpsg(3035);
    layer.Style().Marker = gis::MarkerShape::Circle;
    layer.Style().MarkerSize = 90;
    layer.Style().MarkerColor = QColor(0x00, 0x47, 0xAB);
    // Attribute names in a shapefile may have at most ten characters, which these respect.
    layer.AddField(QStringLiteral("EUNISTYPE"), gis::FieldType::Text, 6);
    layer.AddField(QStringLiteral("YEAR"), gis::FieldType::Integer, 4);
    layer.AddField(QStringLiteral("PRECISION"), gis::FieldType::Integer, 6);
    for (const auto& [code, cells] : byCode)
        for (const auto& [key, o] : cells)
            layer.AddShape(gis::Geometry::MakePoint({o.X, o.Y}), {code, o.Year, o.Precision});
    gis::WriteVectorFile(layer, layerFile, QStringLiteral("ESRI Shapefile"));

    QSaveFile out(listFile);
    // QSaveFile replaces the target only at commit. A short write stops the chain before that, and
    // an existing list stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(list) != list.size() || !out.commit())
        DistributionFail(QStringLiteral("Unable to write %1: %2").arg(listFile, out.errorString()));
    if (progress) progress(100);
}

}  // namespace reporting
