/*
 * Turns values into the text pieces of the package document, and handles the small CSV texts
 * around it. A TTemplateValues object collects token and value pairs through chained calls; Fill
 * then puts them into a template in one pass, so the collecting must be complete by then. The GML
 * functions return fragments that have to go in through Markup, because Text would escape their
 * tags. The code and field helpers keep no state, and a lookup without a match gives an empty
 * string or nullopt.
 */
#include "VudaPackageText.h"

#include <ogr_geometry.h>
#include <cpl_conv.h>

#include <QUuid>
#include <algorithm>
#include <stdexcept>

#include "core/GeneralFunctions.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/GisTypes.h"
#include "platform/workbook/DelimitedWriter.h"

namespace vudapackage {

// The token includes its square brackets, since Fill compares it with the bracketed text of the
// template. Escaping happens here, so the value must be raw: text that is already escaped would be
// escaped twice.
TTemplateValues& TTemplateValues::Text(const QString& token, const QString& value)
{
    FValues.append({token, GeneralFunctions::XmlEscape(value)});
    return *this;
}

// The fragment goes in unchanged, so data inside it must have been escaped before.
TTemplateValues& TTemplateValues::Markup(const QString& token, const QString& fragment)
{
    FValues.append({token, fragment});
    return *this;
}

// Takes effect in Fill, and only for a token that has no value there; the order relative to Text
// and Markup does not matter. The token must not be empty, or the removal loop in Fill would not
// end.
TTemplateValues& TTemplateValues::RemoveLine(const QString& token)
{
    FRemovedLines.append(token);
    return *this;
}

QString TTemplateValues::Fill(const QString& templ) const
{
    QString source = templ;
    // Whole lines first: they are part of the template, not of a value.
    for (const QString& token : FRemovedLines) {
        // A token given an empty value still counts as given and keeps its line.
        const bool given = std::any_of(FValues.cbegin(), FValues.cend(),
                                       [&](const auto& value) { return value.first == token; });
        if (given) continue;
        qsizetype at;
        while ((at = source.indexOf(token)) >= 0) {
            // On the first line lastIndexOf gives -1, so the start becomes 0. The end takes the
            // newline along, so no blank line stays behind.
            const qsizetype start = source.lastIndexOf(QLatin1Char('\n'), at) + 1;
            qsizetype end = source.indexOf(QLatin1Char('\n'), at);
            end = end < 0 ? source.size() : end + 1;
            source.remove(start, end - start);
        }
    }
    QString out;
    out.reserve(source.size() * 2);
    // Values are appended to the output and never scanned again, so a bracketed text inside a
    // value stays literal. When a token was added twice, the first value wins.
    qsizetype pos = 0;
    while (pos < source.size()) {
        const qsizetype open = source.indexOf(QLatin1Char('['), pos);
        if (open < 0) break;
        out += QStringView(source).mid(pos, open - pos);
        const qsizetype close = source.indexOf(QLatin1Char(']'), open);
        bool replaced = false;
        if (close > open) {
            const QStringView token = QStringView(source).mid(open, close - open + 1);
            for (const auto& value : FValues) {
                if (value.first == token) {
                    out += value.second;
                    pos = close + 1;
                    replaced = true;
                    break;
                }
            }
        }
        // An unknown token is left in the text. Only its opening bracket is skipped, so a token
        // starting later is still found: in "[a[B]" the scan goes on to "[B]".
        if (!replaced) {
            out += QLatin1Char('[');
            pos = open + 1;
        }
    }
    out += QStringView(source).mid(pos);
    return out;
}

QString FillResource(const QString& name, const TTemplateValues& values)
{
    return values.Fill(GeneralFunctions::ResourceText(name));
}

// Replaces the first character by "r" whatever it was, so the code must come with its prefix
// letter. Zeros are then inserted by position: "R5AA1" becomes "r5AA1", then "r05AA1" and finally
// "r05AA01".
QString NormaliseSyntaxonCode(const QString& code)
{
    QString s = code.trimmed();
    if (s.isEmpty() || s == QLatin1String("NG")) return s;
    s = QLatin1Char('r') + s.mid(1).toUpper();
    if (s.size() >= 3 && s.at(2) >= QLatin1Char('A') && s.at(2) <= QLatin1Char('Z'))
        s.insert(1, QLatin1Char('0'));
    // This test relies on the group number already having two digits, so it must follow the
    // insertion above. With seven characters a G at index 4 blocks the zero: "r05RG01" stays as it
    // is.
    if (s.size() == 6 || (s.size() == 7 && s.at(4) != QLatin1Char('G')))
        s.insert(5, QLatin1Char('0'));
    return s;
}

QString NormaliseLocalCode(const QString& code, bool dara)
{
    if (!dara) return code;
    return code.toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

// A digit as second character rules a column out, so "V1" is not a type column; a name of one
// character or none is.
bool IsTypeColumn(const QString& name)
{
    const QString s = name.toUpper();
    if (s.size() < 2) return true;
    static const QStringList notTypes{"TOT",          "OMTREK",     "OPPERVLAK",
                                      "SHAPE_LENGTH", "SHAPE_AREA", "SHAPE_LENG"};
    if (notTypes.contains(s)) return false;
    return !s.at(1).isDigit();
}

// Same prefix and upper case as NormaliseSyntaxonCode, but without trimming or inserted zeros.
QString AlternativeNationalCode(const QString& code)
{
    return QLatin1Char('r') + code.mid(1).toUpper();
}

bool IsSbbCoverCode(const QString& code)
{
    static const QStringList codes{"c", "d", "l", "h", "z"};
    return codes.contains(code);
}

// Only the first character decides, in either case: "b2" gives the floron path and "3" the sbb
// path.
std::optional<QString> CountClassPath(const QString& countClass)
{
    if (countClass.isEmpty()) return std::nullopt;
    const QChar c = countClass.at(0).toUpper();
    if (c == QLatin1Char('0') || (c >= QLatin1Char('A') && c <= QLatin1Char('G')))
        return QStringLiteral("codes/abundance/count/floron/");
    if (c >= QLatin1Char('1') && c <= QLatin1Char('5'))
        return QStringLiteral("codes/abundance/count/sbb/");
    return std::nullopt;
}

// Only a lone "n" or "N" means false; any other non-empty text, even a space, means true.
std::optional<QString> MossIdentified(const QString& text)
{
    const QString s = text.toUpper();
    if (s.isEmpty()) return std::nullopt;
    return s == QLatin1String("N") ? QStringLiteral("false") : QStringLiteral("true");
}

// The caller must fill the argument that belongs to the field: the real value for SHRUB_HIGH, the
// integer for the rest. Other fields than the two named are divided by 100, so 35 gives "0.35".
QString LayerHeightText(const QString& fieldName, qint64 integerValue, double realValue)
{
    const QString f = fieldName.toUpper();
    if (f == QLatin1String("TREE_HIGH")) return QString::number(integerValue);
    if (f == QLatin1String("SHRUB_HIGH")) return QString::number(realValue, 'f', 1);
    return QString::number(double(integerValue) * 0.01, 'f', 2);
}

QString LayerCoverPath(const QString& fieldName)
{
    static const QList<QPair<QString, QString>> paths{
        {"COV_TOTAL", "vegetatielagen/totaal"},     {"COV_TREES", "vegetatielagen/boomlaag"},
        {"COV_SHRUBS", "vegetatielagen/struiklaag"}, {"COV_HERBS", "vegetatielagen/kruidlaag"},
        {"COV_MOSSES", "vegetatielagen/moslaag"},   {"COV_ALGAE", "vegetatielagen/algenlaag"},
        {"COV_LITTER", "vegetatielagen/strooisellaag"}};
    const QString f = fieldName.toUpper();
    for (const auto& p : paths)
        if (p.first == f) return p.second;
    return {};
}

QString LayerHeightPath(const QString& fieldName)
{
    const QString f = fieldName.toUpper();
    if (f == QLatin1String("TREE_HIGH")) return QStringLiteral("vegetatiehoogten/boomlaag");
    if (f == QLatin1String("SHRUB_HIGH")) return QStringLiteral("vegetatiehoogten/struiklaag");
    if (f == QLatin1String("HERB_HIGH"))
        return QStringLiteral("vegetatiehoogten/kruidlaag_gemiddeld");
    return {};
}

namespace {

// OGR allocates the text, so it is copied into a QString before CPLFree releases it.
QString OgrGml(const OGRGeometry& geometry)
{
    const char* options[] = {"FORMAT=GML3", "GML3_LONGSRS=NO", nullptr};
    char* text = geometry.exportToGML(options);
    if (!text) throw gis::Error("Unable to write the geometry as GML");
    const QString gml = QString::fromUtf8(text);
    CPLFree(text);
    return gml;
}

// The tag is matched without its closing bracket so that attributes survive the renaming.
QString PolygonPatch(const OGRGeometry& polygon)
{
    QString gml = OgrGml(polygon);
    gml.replace(QLatin1String("<gml:Polygon"), QLatin1String("<gml:PolygonPatch"));
    gml.replace(QLatin1String("</gml:Polygon"), QLatin1String("</gml:PolygonPatch"));
    return gml;
}

}  // namespace

// Flattening the type drops the Z and M variants, so those multipolygons are split into patches
// too. The patches come back to back without an enclosing element.
QString AreaPatchesGml(const gis::Geometry& geometry)
{
    if (geometry.IsEmpty()) throw gis::Error("Empty geometry");
    const auto ogr = geometry.ToOgr();
    const OGRwkbGeometryType type = wkbFlatten(ogr->getGeometryType());
    if (type == wkbMultiPolygon) {
        QString patches;
        const auto* multi = ogr->toMultiPolygon();
        for (const OGRPolygon* polygon : *multi) patches += PolygonPatch(*polygon);
        return patches;
    }
    return PolygonPatch(*ogr);
}

QString LineGml(const gis::Geometry& geometry)
{
    if (geometry.IsEmpty()) throw gis::Error("Empty geometry");
    const auto ogr = geometry.ToOgr();
    QString gml;
    if (wkbFlatten(ogr->getGeometryType()) == wkbMultiLineString) {
        // The template holds one line string: the parts follow each other in its position list.
        for (const OGRLineString* line : *ogr->toMultiLineString()) gml += OgrGml(*line);
    } else {
        gml = OgrGml(*ogr);
    }
    // Only an opening tag without attributes matches here; the position lists remain.
    gml.remove(QLatin1String("<gml:LineString>"));
    gml.remove(QLatin1String("</gml:LineString>"));
    return gml;
}

// A multipolygon with a single part counts as a plain polygon.
bool IsMultiPolygon(const gis::Geometry& geometry)
{
    if (geometry.IsEmpty() || geometry.Type() != gis::GeometryType::Polygon) return false;
    const auto ogr = geometry.ToOgr();
    return wkbFlatten(ogr->getGeometryType()) == wkbMultiPolygon &&
           ogr->toMultiPolygon()->getNumGeometries() > 1;
}

// Coordinates are rounded to two decimals before the geometry is made. The id is new on each call,
// so the same point written twice gets different ids; its "id-" prefix is needed because an XML id
// may not start with a digit.
QString PointGml(double x, double y)
{
    const QString wkt = QStringLiteral("POINT(%1 %2)")
                            .arg(QString::number(x, 'f', 2), QString::number(y, 'f', 2));
    const gis::Geometry point = gis::Geometry::FromWkt(wkt);
    QString gml = OgrGml(*point.ToOgr());
    gml.replace(QLatin1String("<gml:Point>"),
                QStringLiteral("<gml:Point gml:id=\"id-%1\" srsName=\"Netherlands-RDNew-2008\" "
                               "srsDimension=\"2\">")
                    .arg(NewLowerGuid()));
    return gml;
}

QString NewLowerGuid()
{
    return GeneralFunctions::NewGuidText().toLower();
}

// Separators go first, because removing them can bring dots together: "a./.b" becomes "a..b" and
// then "ab". The result can be empty.
QString SafeFileName(const QString& mappingName)
{
    QString s = mappingName;
    s.remove(QLatin1Char('/'));
    s.remove(QLatin1Char('\\'));
    while (s.contains(QLatin1String(".."))) s.remove(QLatin1String(".."));
    return s.trimmed();
}

QString LogCsvLine(const QString& category, const QString& message)
{
    return workbook::AlwaysQuotedLine({category, message}, QLatin1Char(','));
}

// Commas and line breaks inside quotes belong to the cell, and a doubled quote gives one quote.
// Carriage returns are dropped outside quotes only. An empty line gives a row with one empty cell
// and counts towards maxLines.
QList<QStringList> ParseCsv(const QString& text, int maxLines)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool any = false;
    auto endRow = [&] {
        row << cell;
        rows << row;
        row.clear();
        cell.clear();
        any = false;
        // Checked after the row is added, so exactly maxLines rows still pass.
        if (rows.size() > maxLines)
            throw std::runtime_error("The parameter file has more than " +
                                     std::to_string(maxLines) + " lines");
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == QLatin1Char('\n')) {
            endRow();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
            any = true;
        }
    }
    // Adds a last line that has no newline; after a final newline nothing is pending, so no extra
    // row appears.
    if (any || !row.isEmpty()) endRow();
    return rows;
}

}  // namespace vudapackage
