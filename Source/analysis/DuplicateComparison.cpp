/*
 * Builds two HTML pages for a pair of plot observations, each showing its own values and marking
 * in red what differs from the other. Compare reads the header and species lines of both sides
 * once and calls Page twice with the sides swapped. Header lines are compared by position, which
 * works because HeaderLines returns the same rows in the same order for both sides, while species
 * lines are looked up by key.
 */
#include "DuplicateComparison.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include "core/DbModule.h"
#include "platform/sqlite/JulianDay.h"

namespace DuplicateComparison {

namespace {

// One row of a page. Header rows leave Key empty because they are matched by position.
struct TLine {
    QString Name;   // caption, or taxon and layer
    QString Value;  // value, or cover code and percentage
    QString Key;    // what lines are matched by (the species' name part, any letter case)
};

// The first two fields go before the coordinates and the other nine after them, in the order of
// the captions in HeaderLines.
const char* const Fields[] = {"DATE",      "AUTHOR",    "SURF_AREA",  "COV_TOTAL",
                              "COV_TREES", "COV_SHRUBS", "COV_HERBS", "COV_MOSSES",
                              "COV_ALGAE", "COV_LITTER", "REMARKS"};

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString Number(double value)
{
    QString s = QString::number(value, 'f', 6);
    // The test for a point keeps the zeros of whole numbers: "12.500000" becomes "12.5", and
    // "100.000000" is cut to "100." and then "100", where the loop stops.
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s;
}

// The current value of a header field as text.
QString HeaderValue(TmodDb& db, qint64 plotObs, int fieldID, bool isDate)
{
    // A field id of 0 or less gives an empty text without a query.
    if (fieldID <= 0) return {};
    // If a field has several rows that are not deleted, the one with the highest ID counts.
    auto st = db.DBMain.Prepare(QStringLiteral(
        "SELECT h.ValueInteger, h.ValueFloat, h.ValueString, l.Description1 FROM "
        "PlotObservationHeaderData h LEFT JOIN LookupData l ON l.ID = h.LookupDataID WHERE "
        "h.PlotObservationID = ? AND h.FieldID = ? AND COALESCE(h.Deleted, 0) = 0 ORDER BY h.ID "
        "DESC LIMIT 1"));
    st->Bind_Int64(1, plotObs);
    st->Bind_Int(2, fieldID);
    if (st->Step() != TDISQLite3Statement::StepRow) return {};
    // The order matters when several columns are filled: the lookup description comes before the
    // text, the integer and the float, so a coded value shows its meaning.
    if (!st->Column_IsNull(3)) return st->Column_Str(3);
    if (!st->Column_IsNull(2)) return st->Column_Str(2);
    if (!st->Column_IsNull(0)) return QString::number(st->Column_Int64(0));
    if (!st->Column_IsNull(1)) {
        const double v = st->Column_Double(1);
        // Dates are held as Julian day numbers in the float column.
        return isDate ? QDateFromDateTime(JulianDayToDate(v)).toString(QStringLiteral("yyyy-MM-dd"))
                      : Number(v);
    }
    return {};
}

QList<TLine> HeaderLines(TmodDb& db, qint64 plotObs)
{
    const bool dutch = db.IsDutchDb();
    const QStringList captions =
        dutch ? QStringList{"Relevé-nr",      "Dataset",         "Date",
                            "Author",         "X-coordinaat",    "Y-coordinaat",
                            "Opp. proefvlak", "Bedek. totaal",   "Bedek. boomlaag",
                            "Bedek. struiklaag", "Bedek. kruidlaag", "Bedek. moslaag",
                            "Bedek. algen",   "Bedek. strooisel", "Opmerkingen"}
              : QStringList{"Relevé-nr",    "Dataset",      "Date",         "Author",
                            "X-coordinate", "Y-coordinate", "Surface area", "Total cover",
                            "Cover trees",  "Cover shrubs", "Cover herbs",  "Cover mosses",
                            "Cover algae",  "Cover litter", "Remark"};
    QString dataset, x, y;
    {
        // The left joins keep the row when the dataset or location is missing. The coordinates are
        // the middle of the location's box: Xmin 100 and Xmax 200 give 150, and a missing bound
        // makes the result null and leaves the text empty.
        auto st = db.DBMain.Prepare(QStringLiteral(
            "SELECT d.Name, (l.Xmin + l.Xmax) / 2, (l.Ymin + l.Ymax) / 2 FROM PlotObservations po "
            "JOIN Plots p ON p.ID = po.PlotID LEFT JOIN Datasets d ON d.ID = p.DatasetID LEFT "
            "JOIN Locations l ON l.ID = p.LocationID WHERE po.ID = ?"));
        st->Bind_Int64(1, plotObs);
        if (st->Step() == TDISQLite3Statement::StepRow) {
            dataset = st->Column_Str(0);
            if (!st->Column_IsNull(1)) x = Number(st->Column_Double(1));
            if (!st->Column_IsNull(2)) y = Number(st->Column_Double(2));
        }
    }
    QStringList values{HeaderValue(db, plotObs, 1, false), dataset};
    int ids[11];
    for (int i = 0; i < 11; ++i) ids[i] = db.GetFieldID(QString::fromLatin1(Fields[i]), 0);
    // The values are paired with the captions by index, so both lists must keep the same order and
    // length: 2 + 2 + 2 + 9 = 15.
    values << HeaderValue(db, plotObs, ids[0], true) << HeaderValue(db, plotObs, ids[1], false)
           << x << y;
    for (int i = 2; i < 11; ++i) values << HeaderValue(db, plotObs, ids[i], false);
    // This extra row shifts the others by one, which puts the date at index 3, where Page starts
    // comparing.
    QList<TLine> lines{{QStringLiteral("PlotObservationID"), QString::number(plotObs), {}}};
    for (int i = 0; i < captions.size(); ++i) lines.append({captions[i], values[i], {}});
    return lines;
}

QList<TLine> SpeciesLines(TmodDb& db, qint64 plotObs)
{
    auto st = db.DBMain.Prepare(QStringLiteral(
        "SELECT Taxa.ScientificName, VegetationLayers.Abbreviation, CoverCodes.Code, "
        "CoverCodes.Percentage_mean FROM SpeciesObservations INNER JOIN Taxa ON Taxa.ID = "
        "SpeciesObservations.TaxonID INNER JOIN PlotObservations ON PlotObservations.ID = "
        "SpeciesObservations.PlotObservationID INNER JOIN CoverCodes ON CoverCodes.ID = "
        "SpeciesObservations.CovercodeID LEFT JOIN VegetationLayers ON VegetationLayers.ID = "
        "SpeciesObservations.VegetationLayerID WHERE SpeciesObservations.PlotObservationID = ? "
        "AND PlotObservations.Deleted IS NULL AND SpeciesObservations.Deleted IS NULL ORDER BY "
        "Taxa.ScientificName"));
    st->Bind_Int64(1, plotObs);
    QList<TLine> lines;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        TLine line;
        // The tab lets Page split the name and layer into two cells again. As the key includes the
        // layer, the same taxon in another layer counts as a different line.
        line.Name = st->Column_Str(0) + QLatin1Char('\t') + st->Column_Str(1);
        line.Key = line.Name.toLower();
        // Covers are compared as this text, so percentages that round to the same whole number,
        // such as 12.3 and 12.4, do not count as a difference.
        line.Value = st->Column_Str(2) + QString::asprintf(" (%.0f)", st->Column_Double(3));
        lines.append(line);
    }
    return lines;
}

// Removes differences in spaces and quote style: "5 m" equals "5m". It serves the comparison only;
// the page shows the value as stored.
QString Comparable(QString value)
{
    value.remove(QLatin1Char(' '));
    value.replace(QLatin1Char('"'), QLatin1Char('\''));
    return value;
}

QString Page(const QList<TLine>& header, const QList<TLine>& headerOther,
             const QList<TLine>& species, const QList<TLine>& speciesOther)
{
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"/><style>body {border-style:none} td "
        "{font-family:verdana; font-size:11px}</style></head><body><table width=\"100%\">");
    for (qsizetype i = 0; i < header.size(); ++i) {
        // The first three rows, the two numbers and the dataset, are never marked.
        const bool differs = i >= 3 && i < headerOther.size() &&
                             Comparable(header[i].Value) != Comparable(headerOther[i].Value);
        QString caption = Escaped(header[i].Name);
        // This must follow the escaping, which would otherwise turn the ampersand of "&nbsp;" into
        // text.
        caption.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
        // Passing all texts in one arg call fills the places in a single pass, so a value that
        // itself contains "%1" is left as it is.
        page += QStringLiteral("<tr valign=\"top\"><td width=\"100px\" align=\"right\">%1:</td><td>"
                               "</td><td><font color=\"%2\">%3</font></td></tr>")
                    .arg(caption, differs ? QStringLiteral("red") : QStringLiteral("black"),
                         Escaped(header[i].Value));
    }
    page += QStringLiteral("</table><hr width=\"100%\" size=\"1\" /><table width=\"100%\">");
    // A species without a counterpart is red in name and cover; one whose cover alone differs is
    // red only in the cover. If the other side repeats a key, its first line is used.
    for (const TLine& line : species) {
        const TLine* other = nullptr;
        for (const TLine& o : speciesOther)
            if (o.Key == line.Key) {
                other = &o;
                break;
            }
        const QString nameColour = other ? QStringLiteral("black") : QStringLiteral("red");
        const QString coverColour =
            other && other->Value == line.Value ? QStringLiteral("black") : QStringLiteral("red");
        const QStringList parts = line.Name.split(QLatin1Char('\t'));
        page += QStringLiteral("<tr><td><font color=\"%1\">%2</font></td><td><font color=\"%1\">%3"
                               "</font></td><td width=\"50px\" align=\"right\"><font color=\"%4\">"
                               "%5</font></td></tr>")
                    .arg(nameColour, Escaped(parts.value(0)), Escaped(parts.value(1)), coverColour,
                         Escaped(line.Value));
    }
    page += QStringLiteral("</table></body></html>");
    return page;
}

}  // namespace

TPages Compare(TmodDb& db, qint64 a, qint64 b)
{
    const QList<TLine> headerA = HeaderLines(db, a);
    const QList<TLine> headerB = HeaderLines(db, b);
    const QList<TLine> speciesA = SpeciesLines(db, a);
    const QList<TLine> speciesB = SpeciesLines(db, b);
    return {Page(headerA, headerB, speciesA, speciesB), Page(headerB, headerA, speciesB, speciesA)};
}

}  // namespace DuplicateComparison
