/*
 * Renders one picture per point layer by swapping two temporary layers in and out of a canvas that
 * the caller owns. ExportPublicationMaps takes the group from the file name, colours that group's
 * grid by count, lays the points over it and writes the picture. The extent comes from the
 * Countries layer, which must already be on the canvas. The colour scale depends on the group's
 * fixed maximum, so pictures of one group can be compared.
 */
#include "PublicationMaps.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <stdexcept>

#include "FloraMaps.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"

namespace reporting {

namespace {

const QString Background = QStringLiteral("background");
const QString Eunis = QStringLiteral("eunis");
constexpr int Zones = 5;

// The colour of zone i of the count ramp: from pale yellow to dark red.
QColor ZoneColour(int zone)
{
    const QColor low(255, 255, 178);
    const QColor high(189, 0, 38);
    const double t = Zones > 1 ? double(zone) / (Zones - 1) : 0;
    // Linear mix of one channel; adding 0.5 before the cut to int rounds to nearest. Zone 2 has t
    // = 0.5 and gives (222, 128, 108).
    auto mix = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
    return QColor(mix(low.red(), high.red()), mix(low.green(), high.green()),
                  mix(low.blue(), high.blue()));
}

// Graduated sections of the field COUNT from 1 to maximum in equal zones (counts above the
// maximum in the last one).
void StyleByCount(gis::VectorLayer& layer, int maximum)
{
    layer.Style().OutlineColor = QColor(0xC0, 0xC0, 0xC0);
    const int count = layer.FieldIndex(QStringLiteral("COUNT"));
    if (count < 0 || maximum < 1) return;
    // The zones share the whole counts 1 to maximum, so the width is maximum / 5. For 805 it is
    // 161, and the legends run "1 - 161", "162 - 322" and so on to "645 - 805".
    const double width = double(maximum - 1 + 1) / Zones;
    for (int zone = 0; zone < Zones; ++zone) {
        const double from = 1 + zone * width;
        const double to = zone == Zones - 1 ? 1.7e308 : from + width;
        gis::LayerSection section;
        // Copies the layer style, so the outline colour must be set before this loop.
        section.Style = layer.Style();
        section.Style.AreaColor = ZoneColour(zone);
        section.Legend = QStringLiteral("%1 - %2").arg(qint64(from)).arg(
            zone == Zones - 1 ? qint64(maximum) : qint64(to) - 1);
        // The bounds are half-open, so a count on a boundary falls into the upper zone alone. A
        // value that is no number, or is below 1, matches no section.
        section.Matches = [count, from, to](const gis::VectorLayer& l, int shape) {
            bool ok = false;
            const double v = l.Value(shape, count).toDouble(&ok);
            return ok && v >= from && v < to;
        };
        layer.Sections().push_back(std::move(section));
    }
}

}  // namespace

QString PublicationGroup(const QString& layerName)
{
    return layerName.startsWith(QLatin1String("MA")) ? QStringLiteral("MA") : layerName.left(1);
}

int PublicationMaximum(const QString& group)
{
    static const std::map<QString, int> maxima = {
        {QStringLiteral("MA"), 1232}, {QStringLiteral("N"), 1335}, {QStringLiteral("Q"), 2818},
        {QStringLiteral("R"), 11730}, {QStringLiteral("S"), 805},  {QStringLiteral("T"), 2942},
        {QStringLiteral("U"), 1273},  {QStringLiteral("V"), 2292}};
    const auto found = maxima.find(group);
    return found == maxima.end() ? 0 : found->second;
}

QStringList ExportPublicationMaps(const QString& shapeFolder, const QString& pictureFolder,
                                  gis::MapCanvas& map,
                                  const std::function<void(int percent)>& progress)
{
    // Checked before the picture folder is created, so a canvas without the layer leaves nothing
    // behind.
    gis::Layer* countries = map.Get(QStringLiteral("Countries"));
    if (!countries) throw std::runtime_error("The map has no layer Countries");
    const QDir folder(shapeFolder);
    const QStringList files =
        folder.entryList({QStringLiteral("*.shp")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    QDir().mkpath(pictureFolder);
    QStringList written;
    int maximum = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(files[i]).completeBaseName();
        if (progress) progress(int(i * 100 / files.size()));
        // Passes over single-letter grids such as "R.shp", which lie in the same folder as the
        // point layers.
        if (name.size() < 2) continue;
        const QString group = PublicationGroup(name);
        // Until a group with a maximum has come by, maximum is 0 and StyleByCount sets just the
        // outline.
        if (const int own = PublicationMaximum(group)) maximum = own;
        // Clears what an earlier call left on the canvas when it threw before its own removal
        // below.
        map.Delete(Background);
        map.Delete(Eunis);

        auto background = gis::VectorLayer::Open(folder.filePath(group + QStringLiteral(".shp")));
        background->SetName(Background);
        StyleByCount(*background, maximum);
        gis::Layer* added = map.Add(std::move(background));
        map.MoveLayer(added, 0);

        auto points = gis::VectorLayer::Open(folder.filePath(files[i]));
        points->SetName(Eunis);
        points->SetEpsg(3035);
        points->Style().Marker = gis::MarkerShape::Circle;
        points->Style().MarkerColor = QColor(0xFF, 0x00, 0x00);
        map.Add(std::move(points));

        const QString picture = QDir(pictureFolder).filePath(name + QStringLiteral(".png"));
        WriteMapPicture(picture, map, map.Get(QStringLiteral("Countries")), 1024);
        written << picture;
        map.Delete(Background);
        map.Delete(Eunis);
    }
    if (progress) progress(100);
    return written;
}

}  // namespace reporting
