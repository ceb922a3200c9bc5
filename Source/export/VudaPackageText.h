#pragma once
// The text side of the national vegetation data package: templates filled in one pass, the
// normalisers of vegetation-type codes, the value conversions of the plot-observation records,
// the adaptation of OGR's GML to the templates and the log and parameter files.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace gis {
class Geometry;
}

namespace vudapackage {

// The values of one template. Text values are XML-escaped when the template is filled;
// markup values (fragments of the document) are inserted as they are; a removed line goes
// away whole, its line end included.
class TTemplateValues {
public:
    TTemplateValues& Text(const QString& token, const QString& value);
    TTemplateValues& Markup(const QString& token, const QString& fragment);
    // Removes every line of the template that holds the token, unless the token is given a
    // value. For a token given twice, the first value counts.
    TTemplateValues& RemoveLine(const QString& token);

    // The template with every known token replaced in one pass: a value is never searched for
    // tokens again, so a value holding a token's text stays as it is. A token that is not given
    // is left in place; "[" without a known token after it is kept.
    QString Fill(const QString& templ) const;

private:
    QList<QPair<QString, QString>> FValues;  // token with brackets -> inserted text
    QStringList FRemovedLines;
};

// The template resource (GeneralFunctions::ResourceText) filled with the values.
QString FillResource(const QString& name, const TTemplateValues& values);

// A national (syntaxon) code of the revised classification in its normal form: trimmed;
// empty and "NG" as they are; otherwise "r" + the code without its first letter in upper case,
// a "0" after the "r" when the third character is a capital letter, and a "0" after the fifth
// character of a six-character result or of a seven-character result whose fifth is not "G".
QString NormaliseSyntaxonCode(const QString& code);
// A local type code: for a DARA mapping in upper case with "-" as "_"; else unchanged.
QString NormaliseLocalCode(const QString& code, bool dara);
// Whether an attribute column of a DARA area map holds the cover of a type.
bool IsTypeColumn(const QString& name);
// The other try of a national code: "r" + the code without its first character, upper case.
QString AlternativeNationalCode(const QString& code);

// The cover codes of the mapping scale: c, d, l, h and z (case-sensitive).
bool IsSbbCoverCode(const QString& code);
// The count-class code-list base of a count class by its first letter: "floron" for 0 and A
// to G, "sbb" for 1 to 5 (the path below the code-list base); nullopt for another letter.
std::optional<QString> CountClassPath(const QString& countClass);

// The value of the cryptogams element from the stored text: "false" for "n"/"N", "true" for
// any other text; nullopt for an empty text.
std::optional<QString> MossIdentified(const QString& text);
// The layer-height value as written: TREE_HIGH the whole number, SHRUB_HIGH the real value
// with one decimal, HERB_HIGH centimetres as metres with two decimals; always "." decimals.
QString LayerHeightText(const QString& fieldName, qint64 integerValue, double realValue);
// The URI path (below the maker's code lists) of a layer-cover or layer-height field; empty
// for other fields.
QString LayerCoverPath(const QString& fieldName);
QString LayerHeightPath(const QString& fieldName);

// The GML of OGR (GML 3) of a geometry adapted to the templates: an area's polygons become
// patches of the template's surface (one patch per polygon, a multi-polygon's members
// included), a line loses its own LineString tags. Throws gis::Error for an empty geometry.
QString AreaPatchesGml(const gis::Geometry& geometry);
QString LineGml(const gis::Geometry& geometry);
// The point element of a plot or species observation: "<gml:Point gml:id="id-<guid>"
// srsName="Netherlands-RDNew-2008" srsDimension="2">" with the position of two decimals.
QString PointGml(double x, double y);
// True when the geometry is an area of more than one polygon.
bool IsMultiPolygon(const gis::Geometry& geometry);

// A new GUID in lower case.
QString NewLowerGuid();

// The name of a mapping as a file name: "/", "\" and ".." removed, trimmed.
QString SafeFileName(const QString& mappingName);

// One line of the log file: both texts in double quotes, quotes inside doubled.
QString LogCsvLine(const QString& category, const QString& message);

// The cells of each line of a comma-delimited text, as exporttext::CsvLine writes it; quotes
// and doubled quotes read back.
// Throws std::runtime_error for a text of more than maxLines lines.
QList<QStringList> ParseCsv(const QString& text, int maxLines = 1000);

}  // namespace vudapackage
