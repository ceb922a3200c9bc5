/*
 * Converts a map project to UTF-8 text and back. Writing emits head lines and then one section per
 * layer. Reading first splits the text into sections that remember the line of every value, then a
 * Reader per section turns the values into typed, range-checked settings, so that an error can
 * name its line. A missing key mostly takes a default, while a malformed value throws. Both
 * directions share the name tables and the pair of escape functions, which must stay in step.
 */
#include "MapProject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace maps {

namespace {

// The first line of a project; reading refuses a file whose first line differs from it after
// trimming.
const QString Header = QStringLiteral("[Reridure3 map project]");
// Written into each project; reading refuses a higher number.
constexpr int Version = 1;

// 17 significant digits bring back exactly the same double when the text is read, so repeated
// saving does not shift an extent or a scale.
QString Number(double value) { return QString::number(value, 'g', 17); }

// Gives "#rrggbb"; the alpha of a colour is not kept.
QString ColorText(const QColor& colour) { return colour.name(QColor::HexRgb); }

// The names are part of the file format: renaming one makes projects that already contain it
// unreadable. The first entry is also what NameOf falls back to.
const QList<QPair<gis::MarkerShape, QString>>& Markers()
{
    static const QList<QPair<gis::MarkerShape, QString>> markers{
        {gis::MarkerShape::Circle, "circle"},
        {gis::MarkerShape::Box, "box"},
        {gis::MarkerShape::TriangleUp, "triangle-up"},
        {gis::MarkerShape::TriangleDown, "triangle-down"},
        {gis::MarkerShape::Cross, "cross"}};
    return markers;
}

const QList<QPair<ProjectLayerKind, QString>>& Kinds()
{
    static const QList<QPair<ProjectLayerKind, QString>> kinds{
        {ProjectLayerKind::Vector, "vector"},
        {ProjectLayerKind::Raster, "raster"},
        {ProjectLayerKind::Service, "service"}};
    return kinds;
}

// A value without an entry gets the first name, so the list must not be empty.
template <typename T>
QString NameOf(const QList<QPair<T, QString>>& names, T value)
{
    for (const auto& [v, name] : names)
        if (v == value) return name;
    return names.first().second;
}

// A value written on one line: line breaks and backslashes are escaped.
QString Escaped(const QString& text)
{
    QString result = text;
    // Backslashes have to be doubled first; done last, the backslash of a fresh "\n" would be
    // doubled as well and the line break would come back as two characters.
    result.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("\n"), QLatin1String("\\n"))
        .replace(QLatin1String("\r"), QLatin1String("\\r"));
    return result;
}

// Goes through the text once, taking each backslash together with its follower. Separate
// replacements would misread an escaped backslash followed by the letter n, as in a folder name
// starting with n, as a line break. A backslash before another character yields that character,
// and a single one at the very end is kept.
QString Unescaped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            result += next == QLatin1Char('n') ? QChar('\n')
                      : next == QLatin1Char('r') ? QChar('\r')
                                                 : next;
        } else {
            result += text[i];
        }
    }
    return result;
}

// With the folder /a/map, /a/map/data/x.shp becomes data/x.shp, while /a/y.tif would become
// ../y.tif and therefore stays absolute. Empty and already relative paths pass unchanged.
QString Relative(const QString& path, const QDir& folder)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute()) return path;
    const QString relative = folder.relativeFilePath(info.absoluteFilePath());
    return relative.startsWith(QLatin1String("..")) ? path : relative;
}

// One section of the file: its values by key, and the line each came from.
struct Section {
    QString Name;
    // The line of the section's heading, reported when a missing key is the problem.
    int Line = 0;
    QHash<QString, QPair<QString, int>> Values;
};

// Typed access to one section. It keeps references only, so the file name and the section must
// outlive it, and the vector holding the section must not grow meanwhile.
class Reader {
public:
    Reader(const QString& fileName, const Section& section) : FFile(fileName), FSection(section) {}

    // Being noreturn, it can end a function such as Choice that has no value left to return.
    [[noreturn]] void Fail(int line, const QString& reason) const
    {
        throw std::runtime_error(
            QStringLiteral("%1 line %2: %3").arg(FFile).arg(line).arg(reason).toStdString());
    }
    // The default stands in only for a missing key; a key with nothing after "=" gives an empty
    // text.
    QString Text(const QString& key, const QString& def = {}) const
    {
        const auto it = FSection.Values.find(key);
        return it == FSection.Values.end() ? def : it->first;
    }
    int Line(const QString& key) const
    {
        const auto it = FSection.Values.find(key);
        return it == FSection.Values.end() ? FSection.Line : it->second;
    }
    double Real(const QString& key, double def) const
    {
        if (!FSection.Values.contains(key)) return def;
        bool ok = false;
        const double value = Text(key).toDouble(&ok);
        // "inf" and "nan" read as numbers but no scale can be either.
        if (!ok || !std::isfinite(value))
            Fail(Line(key), QStringLiteral("%1 is not a number (%2)").arg(key, Text(key)));
        return value;
    }
    // Both bounds are allowed values. The default is returned without a range check.
    int Integer(const QString& key, int def, int minimum, int maximum) const
    {
        if (!FSection.Values.contains(key)) return def;
        bool ok = false;
        const int value = Text(key).toInt(&ok);
        if (!ok || value < minimum || value > maximum)
            Fail(Line(key), QStringLiteral("%1 is not a whole number from %2 to %3 (%4)")
                                .arg(key)
                                .arg(minimum)
                                .arg(maximum)
                                .arg(Text(key)));
        return value;
    }
    QColor Colour(const QString& key, const QColor& def) const
    {
        if (!FSection.Values.contains(key)) return def;
        const QColor colour = QColor::fromString(Text(key));
        // QColor also understands names such as "red"; the "#" test limits the file to the numeric
        // notation that the writer uses.
        if (!colour.isValid() || !Text(key).startsWith(QLatin1Char('#')))
            Fail(Line(key), QStringLiteral("%1 is not a colour (%2)").arg(key, Text(key)));
        return colour;
    }
    // Names are compared exactly, including upper and lower case; an unlisted one throws instead
    // of falling back to the default.
    template <typename T>
    T Choice(const QString& key, const QList<QPair<T, QString>>& names, T def) const
    {
        if (!FSection.Values.contains(key)) return def;
        for (const auto& [v, name] : names)
            if (name == Text(key)) return v;
        Fail(Line(key), QStringLiteral("%1 is unknown (%2)").arg(key, Text(key)));
    }

private:
    const QString& FFile;
    const Section& FSection;
};

}  // namespace

// Only builds the bytes; saving them is up to the caller. The folder should be the one the project
// file goes into, since reading resolves relative paths against the file's own location.
QByteArray WriteMapProject(const MapProject& project, const QString& folder)
{
    const QDir dir(folder);
    QStringList lines{Header, QStringLiteral("Version=%1").arg(Version),
                      QStringLiteral("EPSG=%1").arg(project.Epsg)};
    // Without an extent the line is left out, and reading then leaves the extent unset.
    if (project.Extent)
        lines << QStringLiteral("Extent=%1;%2;%3;%4")
                     .arg(Number(project.Extent->XMin), Number(project.Extent->YMin),
                          Number(project.Extent->XMax), Number(project.Extent->YMax));
    // Reading compares this count with the sections it finds, which reveals a file cut off between
    // layers.
    lines << QStringLiteral("Layers=%1").arg(project.Layers.size());
    int number = 0;
    for (const ProjectLayer& layer : project.Layers) {
        // Numbers start at 1 and serve the human reader; ReadMapProject goes by the order of the
        // sections.
        lines << QString() << QStringLiteral("[Layer%1]").arg(++number)
              << QStringLiteral("Kind=") + NameOf(Kinds(), layer.Kind)
              << QStringLiteral("Name=") + Escaped(layer.Name)
              << QStringLiteral("Path=") +
                     Escaped(layer.Kind == ProjectLayerKind::Service ? layer.Path
                                                                     : Relative(layer.Path, dir));
        if (!layer.Source.isEmpty()) lines << QStringLiteral("Source=") + Escaped(layer.Source);
        lines << QStringLiteral("EPSG=%1").arg(layer.Epsg)
              << QStringLiteral("Active=%1").arg(layer.Active ? 1 : 0)
              << QStringLiteral("MinScale=") + Number(layer.MinScale)
              << QStringLiteral("MaxScale=") + Number(layer.MaxScale);
        // Style keys are written for vector layers only; the other kinds get the default style
        // when read back.
        if (layer.Kind != ProjectLayerKind::Vector) continue;
        const gis::FeatureStyle& s = layer.Style;
        lines << QStringLiteral("AreaColor=") + ColorText(s.AreaColor)
              << QStringLiteral("Pattern=") +
                     (s.Pattern == gis::AreaPattern::Clear ? QStringLiteral("clear")
                                                            : QStringLiteral("solid"))
              << QStringLiteral("OutlineColor=") + ColorText(s.OutlineColor)
              << QStringLiteral("OutlineWidth=%1").arg(s.OutlineWidth)
              << QStringLiteral("LineColor=") + ColorText(s.LineColor)
              << QStringLiteral("LineWidth=%1").arg(s.LineWidth)
              << QStringLiteral("Marker=") + NameOf(Markers(), s.Marker)
              << QStringLiteral("MarkerSize=%1").arg(s.MarkerSize)
              << QStringLiteral("MarkerColor=") + ColorText(s.MarkerColor)
              << QStringLiteral("MarkerOutlineColor=") + ColorText(s.MarkerOutlineColor)
              << QStringLiteral("LabelField=") + Escaped(s.LabelField)
              << QStringLiteral("LabelColor=") + ColorText(s.LabelColor)
              << QStringLiteral("LabelDuplicates=%1").arg(s.LabelDuplicates ? 1 : 0)
              << QStringLiteral("LabelWidth=%1").arg(s.LabelWidth);
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Checks run from cheap to costly: size, encoding, first line, section structure, head values,
// then the layers. The project is returned only when all of them pass, so a caller never receives
// half of one.
MapProject ReadMapProject(const QString& fileName, const ProjectLimits& limits)
{
    auto fail = [&fileName](const QString& reason) -> void {
        throw std::runtime_error(QStringLiteral("%1: %2").arg(fileName, reason).toStdString());
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("the file cannot be read"));
    if (!QFileInfo(fileName).isFile() || file.size() > limits.MaxBytes)
        fail(QStringLiteral("the file is larger than %1 bytes").arg(limits.MaxBytes));
    // Asks for one byte more than allowed, so that a file that has grown since the size check is
    // still noticed without reading all of it.
    const QByteArray bytes = file.read(limits.MaxBytes + 1);
    if (bytes.size() > limits.MaxBytes)
        fail(QStringLiteral("the file is larger than %1 bytes").arg(limits.MaxBytes));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // A zero byte is valid UTF-8 but does not occur in a text file, so it marks binary data.
    if (decoder.hasError() || bytes.contains('\0'))
        fail(QStringLiteral("the file is not a map project of this program"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first().trimmed() != Header)
        fail(QStringLiteral("the file is not a map project of this program"));

    // Section 0 collects the keys before the first heading. It exists from the start, so
    // sections.back() is valid for every line.
    std::vector<Section> sections(1);
    sections[0].Name = Header;
    sections[0].Line = 1;
    // Starts after the header line; i + 1 is the line number as an editor shows it.
    for (int i = 1; i < lines.size(); ++i) {
        // Trimming also drops the carriage return of files saved with Windows line ends.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The size includes the head section, so it equals the number of this layer: with a
            // limit of 500, the 501st heading fails before it is stored.
            if (int(sections.size()) > limits.MaxLayers)
                fail(QStringLiteral("more than %1 layers").arg(limits.MaxLayers));
            sections.push_back({line.mid(1, line.size() - 2), i + 1, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line that starts with "=" has no key and is refused like one without "=".
        if (equals <= 0)
            Reader(fileName, sections.back())
                .Fail(i + 1, QStringLiteral("no key=value line (%1)").arg(line.left(40)));
        // Only the first "=" separates, so a value may contain more of them, as the query of a web
        // address does. If a key occurs twice in a section, the later line wins.
        sections.back().Values.insert(line.left(equals).trimmed(),
                                      {Unescaped(line.mid(equals + 1)), i + 1});
    }

    MapProject project;
    // Created once all sections are stored, because a further push_back could leave its reference
    // dangling.
    const Reader head(fileName, sections[0]);
    // The wide range up to 1000 lets a newer file reach the message about a later version instead
    // of one about a wrong number. A missing version counts as the current one.
    if (head.Integer(QStringLiteral("Version"), Version, 1, 1000) > Version)
        head.Fail(head.Line("Version"), QStringLiteral("written by a later version"));
    project.Epsg = head.Integer(QStringLiteral("EPSG"), 0, 0, 999999);
    if (const QString extent = head.Text(QStringLiteral("Extent")); !extent.isEmpty()) {
        const QStringList parts = extent.split(QLatin1Char(';'));
        double v[4] = {0, 0, 0, 0};
        bool ok = parts.size() == 4;
        for (int k = 0; ok && k < 4; ++k) {
            v[k] = parts[k].toDouble(&ok);
            // "inf" and "nan" read as numbers, but the map cannot be centred on them.
            ok = ok && std::isfinite(v[k]);
        }
        // Both comparisons are strict, so an extent without width or height, such as 5;0;5;10, is
        // refused.
        if (!ok || !(v[0] < v[2]) || !(v[1] < v[3]))
            head.Fail(head.Line("Extent"), QStringLiteral("Extent is not xmin;ymin;xmax;ymax (%1)")
                                               .arg(extent.left(80)));
        project.Extent = gis::Extent{v[0], v[1], v[2], v[3]};
    }
    const int count = head.Integer(QStringLiteral("Layers"), 0, 0, limits.MaxLayers);
    // The head section is not a layer, hence the minus one. A missing count reads as 0, so it fits
    // only a project without layers.
    if (count != int(sections.size()) - 1)
        head.Fail(head.Line("Layers"), QStringLiteral("Layers=%1 but the file holds %2 layers")
                                           .arg(count)
                                           .arg(sections.size() - 1));

    const QDir folder = QFileInfo(fileName).absoluteDir();
    for (std::size_t n = 1; n < sections.size(); ++n) {
        const Reader r(fileName, sections[n]);
        ProjectLayer layer;
        layer.Kind = r.Choice(QStringLiteral("Kind"), Kinds(), ProjectLayerKind::Vector);
        layer.Name = r.Text(QStringLiteral("Name"));
        layer.Path = r.Text(QStringLiteral("Path"));
        // The only layer key that has to be present; the error points to the section heading
        // because there may be no line for the key.
        if (layer.Path.isEmpty()) r.Fail(sections[n].Line, QStringLiteral("the layer has no Path"));
        // After this a file path no longer depends on the working directory of the program. A
        // service address is left as it stands.
        if (layer.Kind != ProjectLayerKind::Service && QFileInfo(layer.Path).isRelative())
            layer.Path = QDir::cleanPath(folder.absoluteFilePath(layer.Path));
        layer.Source = r.Text(QStringLiteral("Source"));
        layer.Epsg = r.Integer(QStringLiteral("EPSG"), 0, 0, 999999);
        layer.Active = r.Integer(QStringLiteral("Active"), 1, 0, 1) == 1;
        layer.MinScale = r.Real(QStringLiteral("MinScale"), 0);
        // The default lies just below the largest double, so a missing key sets practically no
        // upper limit.
        layer.MaxScale = r.Real(QStringLiteral("MaxScale"), 1.7e308);
        gis::FeatureStyle& s = layer.Style;
        // A freshly constructed style supplies the defaults, so they follow changes made to
        // FeatureStyle.
        const gis::FeatureStyle d;
        s.AreaColor = r.Colour(QStringLiteral("AreaColor"), d.AreaColor);
        s.Pattern = r.Choice(QStringLiteral("Pattern"),
                             QList<QPair<gis::AreaPattern, QString>>{
                                 {gis::AreaPattern::Solid, "solid"}, {gis::AreaPattern::Clear, "clear"}},
                             d.Pattern);
        s.OutlineColor = r.Colour(QStringLiteral("OutlineColor"), d.OutlineColor);
        s.OutlineWidth = r.Integer(QStringLiteral("OutlineWidth"), d.OutlineWidth, 0, 100);
        s.LineColor = r.Colour(QStringLiteral("LineColor"), d.LineColor);
        s.LineWidth = r.Integer(QStringLiteral("LineWidth"), d.LineWidth, 0, 100);
        s.Marker = r.Choice(QStringLiteral("Marker"), Markers(), d.Marker);
        s.MarkerSize = r.Integer(QStringLiteral("MarkerSize"), d.MarkerSize, 0, 100000);
        s.MarkerColor = r.Colour(QStringLiteral("MarkerColor"), d.MarkerColor);
        s.MarkerOutlineColor = r.Colour(QStringLiteral("MarkerOutlineColor"), d.MarkerOutlineColor);
        s.LabelField = r.Text(QStringLiteral("LabelField"));
        s.LabelColor = r.Colour(QStringLiteral("LabelColor"), d.LabelColor);
        s.LabelDuplicates = r.Integer(QStringLiteral("LabelDuplicates"), 0, 0, 1) == 1;
        s.LabelWidth = r.Integer(QStringLiteral("LabelWidth"), d.LabelWidth, 0, 1000000);
        project.Layers.push_back(std::move(layer));
    }
    return project;
}

}  // namespace maps
