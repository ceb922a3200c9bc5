/*
 * Turns positions from one notation into another: WKT shapes into a centre and extent, degree
 * texts into numbers, points from one EPSG system to another, and Dutch grid points into atlas
 * block codes and back. Both block code functions rest on the same sheet table, one computing
 * sheet, block and square from the point and the other undoing it. Military references are
 * resolved to a UTM easting and northing here and then pass through ToWGS84 and TransformEPSG for
 * the projection. Bad input shows up differently per function: outputs left untouched, infinity,
 * -999 or an exception.
 */
#include "CoordinateConversion.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/gis/Shape.h"
#include "platform/gis/Transformation.h"

namespace CoordinateConversion {

namespace {

// Map sheets of the atlas block grid: one band of 25 km (northing) each, from 300 km north.
struct TSheetBand {
    int FirstSheet;
    int FirstEasting;  // km, west edge of the band's first sheet
};
// Runs from south to north with falling first sheet numbers. RDToAtlasBlockCode indexes it by band
// and AtlasBlockCodeToRD searches it by sheet number, so both orders must hold.
constexpr std::array<TSheetBand, 13> SheetBands{{{61, 140},
                                                 {59, 140},
                                                 {53, -20},
                                                 {47, -20},
                                                 {42, 20},
                                                 {36, 20},
                                                 {30, 60},
                                                 {24, 60},
                                                 {19, 100},
                                                 {14, 100},
                                                 {9, 100},
                                                 {4, 100},
                                                 {1, 140}}};
constexpr int SheetGridSouth = 300;  // km
constexpr int BandHeight = 25;       // km
constexpr int SheetWidth = 40;       // km
constexpr int BlockSize = 5;         // km

constexpr double NoValue = std::numeric_limits<double>::infinity();

const QString MgrsColumnLetters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
const QString MgrsRowLetters = QStringLiteral("ABCDEFGHJKLMNPQRSTUV");

QString TwoDigits(int number)
{
    return number >= 0 && number < 10 ? QStringLiteral("0%1").arg(number) : QString::number(number);
}

// ASCII digits only, because DigitAt subtracts '0'; QChar::isDigit would also accept the digits of
// other scripts.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The digit at a 0-based position, or -1 when there is none there.
int DigitAt(const QString& text, int index)
{
    if (index >= text.size() || !IsDigit(text.at(index))) return -1;
    return text.at(index).unicode() - '0';
}

// A number of digits with an optional "." (the digits of a grid reference).
bool ReadGridDigits(const QString& text, double& value)
{
    for (const QChar c : text)
        if (!IsDigit(c) && c != QLatin1Char('.')) return false;
    bool ok = false;
    value = QLocale::c().toDouble(text, &ok);
    return ok;
}

}  // namespace

void WktCentroidExtent(const QString& wkt, TExtentRecord& extent, double& x, double& y)
{
    // WKT keywords are case-insensitive; a multi-geometry counts as its single kind.
    if (!wkt.contains(QLatin1String("POINT"), Qt::CaseInsensitive) &&
        !wkt.contains(QLatin1String("POLYGON"), Qt::CaseInsensitive) &&
        !wkt.contains(QLatin1String("LINESTRING"), Qt::CaseInsensitive))
        return;
    // Parsing and both queries run before the first output is written, so an exception from them
    // leaves extent, x and y as they were.
    const gis::Shape shape = gis::Shape::FromWkt(wkt);
    const gis::Extent box = shape.Extent();
    const gis::Point centre = shape.Centroid();
    extent = {box.XMin, box.YMin, box.XMax, box.YMax};
    x = centre.X;
    y = centre.Y;
}

void WktCentroid(const QString& wkt, double& x, double& y)
{
    TExtentRecord extent;
    WktCentroidExtent(wkt, extent, x, y);
}

bool ExtentWithMargin(const gis::CoordinateSystem& coordinateSystem, const TExtentRecord& extent,
                      TExtentRecord& result)
{
    constexpr double Margin = 5000;
    result = extent;
    // The margin is in the system's own units, and 5000 would make no sense in degrees.
    if (coordinateSystem.IsGeographic()) return true;
    result.XMin -= Margin;
    result.YMin -= Margin;
    result.XMax += Margin;
    result.YMax += Margin;
    return false;
}

void TransformEPSG(int epsgFrom, int epsgTo, double x, double y, double& outX, double& outY)
{
    // Equal codes hand back the exact input, free of transformation rounding, and the code is not
    // looked up.
    if (epsgFrom == epsgTo) {
        outX = x;
        outY = y;
        return;
    }
    const gis::Transformation transformation(gis::CoordinateSystem::FromEpsg(epsgFrom),
                                             gis::CoordinateSystem::FromEpsg(epsgTo));
    const gis::Point p = transformation.Apply({x, y});
    outX = p.X;
    outY = p.Y;
}

void ToWGS84(int epsg, double x, double y, double& outX, double& outY)
{
    TransformEPSG(epsg, 4326, x, y, outX, outY);
}

double ParseDegreesText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() > 255) return NoValue;
    QStringList parts;
    QString current;
    // Whatever is neither digit nor point ends a number, and a run of separators counts once:
    // "52°30'36''" gives 52, 30 and 36. A single number is refused below, so "52.5" yields
    // NoValue.
    for (const QChar c : trimmed) {
        if (IsDigit(c) || c == QLatin1Char('.')) {
            current += c;
        } else if (!current.isEmpty()) {
            parts << current;
            current.clear();
        }
    }
    if (!current.isEmpty()) parts << current;
    if (parts.size() != 2 && parts.size() != 3) return NoValue;

    // The user's number format. Its thousands separator is no part of a number here: Qt would
    // read "30.500" under a decimal comma as 30500 minutes.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    // The sum is built without sign and negated as a whole at the end, so "-4 30" gives -4.5 and
    // "-0 30" gives -0.5.
    double value = 0;
    double divisor = 1;
    // The divisor runs 1, 60, 3600: 52 + 30/60 + 36/3600 = 52.51.
    for (const QString& part : parts) {
        bool ok = false;
        const double number = locale.toDouble(part, &ok);
        if (!ok) return NoValue;
        value += number / divisor;
        divisor *= 60;
    }
    // Western longitudes and southern latitudes are written with a leading minus.
    return trimmed.startsWith(QLatin1Char('-')) ? -value : value;
}

// Example: (155, 463) lies in band 6, from 450 km north, whose first sheet 30 starts at 60 km
// east. Column (155 - 60) / 40 = 2 gives sheet 32 with its corner at (140, 450). The point is 15
// km east and 13 km north of it: block row 5 - 2 = 3 and column 3 + 1 = 4, square row 5 - 3 = 2
// and column 0 + 1 = 1, so the code is 32-34-21.
QString RDToAtlasBlockCode(double x, double y, bool withDashes)
{
    // Negated comparisons, so that NaN is refused as well.
    if (!(x < 1000) || !(y < 1000))
        throw std::logic_error(
            QStringLiteral("Assertion failed: atlas block codes need coordinates below 1000 km "
                           "(%1, %2)")
                .arg(x)
                .arg(y)
                .toStdString());
    int sheet = 0;
    QString block = QStringLiteral("**");
    QString square = QStringLiteral("**");
    if (y >= SheetGridSouth) {
        // The clamp keeps the index inside the table from 625 km north upwards.
        const int band = std::min<int>(std::floor((y - SheetGridSouth) / BandHeight),
                                       int(SheetBands.size()) - 1);
        const TSheetBand& sheets = SheetBands[std::size_t(band)];
        const int column = int(std::floor((x - sheets.FirstEasting) / SheetWidth));
        sheet = column + sheets.FirstSheet;
        const int west = sheets.FirstEasting + SheetWidth * column;
        const int south = SheetGridSouth + BandHeight * band;
        // Rows are numbered from the north and columns from the west, both from 1, hence "5 -" for
        // rows and "+ 1" for columns.
        const int blockRow = 5 - int(std::floor((y - south) / BlockSize));
        const int blockColumn = int(std::floor((x - west) / BlockSize)) + 1;
        const int e = int(std::floor(x));
        const int n = int(std::floor(y));
        const int squareRow = 5 - (n - south) % BlockSize;
        const int squareColumn = (e - west) % BlockSize + 1;
        block = QString::number(blockRow) + QString::number(blockColumn);
        square = QString::number(squareRow) + QString::number(squareColumn);
    }
    const QString separator = withDashes ? QStringLiteral("-") : QString();
    return TwoDigits(sheet) + separator + block + separator + square;
}

void AtlasBlockCodeToRD(const QString& code, double& x, double& y)
{
    // Set first, so that each early return below reports an invalid code.
    x = -999;
    y = -999;
    if (code.size() < 4) return;
    const int s1 = DigitAt(code, 0);
    const int s2 = DigitAt(code, 1);
    const int r = DigitAt(code, 2);
    const int c = DigitAt(code, 3);
    if (s1 < 0 || s2 < 0 || r < 0 || c < 0) return;
    int q = 0;
    int p = 0;
    // Four digits name a block and six a square; a fifth digit without a sixth is refused. For a
    // block q and p stay 0, which gives the block's own corner.
    if (code.size() >= 5) {
        q = DigitAt(code, 4);
        p = DigitAt(code, 5);
        if (q < 0 || p < 0) return;
    }
    // A seventh and eighth character must both be digits, but their values do not enter the
    // result.
    if (code.size() >= 7 && (DigitAt(code, 6) < 0 || DigitAt(code, 7) < 0)) return;

    const int sheet = s1 * 10 + s2;
    int band = 0;
    // The first band starting at or below the sheet holds it: sheet 32 passes 36 and stops at 30.
    // Sheet 0 runs off the end and is invalid.
    while (band < int(SheetBands.size()) && SheetBands[std::size_t(band)].FirstSheet > sheet)
        ++band;
    if (band == int(SheetBands.size())) return;
    const TSheetBand& sheets = SheetBands[std::size_t(band)];
    // For "323421" x = 2 * 40 + 60 + 3 * 5 + 0 = 155 km and y = 300 + 150 + 25 - 15 + 3 = 463 km,
    // while "3234" gives (155, 460).
    x = ((sheet - sheets.FirstSheet) * SheetWidth + sheets.FirstEasting + (c - 1) * BlockSize +
         (p > 0 ? p - 1 : 0)) *
        1000.0;
    y = (SheetGridSouth + BandHeight * band + BandHeight - BlockSize * r + (q > 0 ? 5 - q : 0)) *
        1000.0;
}

// For "31UFT6329080964" column F stands for 600 km, so e = 663290. Band U spans 48° to 56°, which
// is rows 153 to 161, and T is the fifth of them: 15700000 + 80964, less 10000000, gives n =
// 5780964 in EPSG 32631.
void NatoUTMToWGS84(const QString& reference, double& x, double& y, int& precision)
{
    if (reference.size() <= 5) return;
    const QString ref = reference.toUpper();
    const int zone = DigitAt(ref, 0) * 10 + DigitAt(ref, 1);
    if (DigitAt(ref, 0) < 0 || DigitAt(ref, 1) < 0 || zone < 1 || zone > 60) return;
    QChar bandLetter = ref.at(2);
    const QChar columnLetter = ref.at(3);
    const QChar rowLetter = ref.at(4);
    // Near 40° north the band boundary cuts through these 100-km squares.
    if (bandLetter == QLatin1Char('S') &&
        (((zone == 29 || zone == 31) && rowLetter == QLatin1Char('E')) ||
         (zone == 30 && rowLetter == QLatin1Char('K'))))
        bandLetter = QLatin1Char('T');

    const QString digits = ref.mid(5);
    const int half = int(digits.size()) / 2;
    double easting = 0;
    double northing = 0;
    if (!ReadGridDigits(digits.left(half), easting) || !ReadGridDigits(digits.mid(half), northing))
        return;
    // One to four digits per axis count in units of 10000 down to 10 metres; from five digits on
    // the number is metres already.
    const double scale = half >= 1 && half <= 4 ? std::pow(10.0, 5 - half) : 1.0;

    const int column = int(MgrsColumnLetters.indexOf(columnLetter));
    const int band = int(MgrsColumnLetters.indexOf(bandLetter));
    if (column < 0 || band < 0 || MgrsRowLetters.indexOf(rowLetter) < 0) return;
    // Column letters repeat in groups of eight: A, J and S all stand for 100 km.
    const double e = ((column % 8) + 1) * 100000.0 + easting * scale;

    // Index 2 (C) starts at -80° and index 12 (N) at the equator.
    double south = 8.0 * band - 96;
    double north = south + 8;
    if (bandLetter == QLatin1Char('A') || bandLetter == QLatin1Char('B')) {
        south = -90;
        north = -80;
    } else if (bandLetter == QLatin1Char('X')) {
        south = 72;
        // The formula above would end this band at 80°.
        north = 84;
    } else if (bandLetter == QLatin1Char('Y') || bandLetter == QLatin1Char('Z')) {
        south = 84;
        north = 90;
    }
    // G and H count 100-km rows from 10,000 km south of the equator.
    const int g = int(std::floor(south * 1.11 + 100));
    const int h = int(std::floor(north * 1.11 + 100 + 0.5));
    // The row letters repeat every 20 rows; even zones start five letters later.
    const int offset = zone % 2 == 0 ? 5 : 0;
    int k = 0;
    // No band spans 20 rows, so a letter matches one candidate at most; k stays 0 when the band
    // has no such row.
    for (int candidate = 1; candidate <= h - g; ++candidate) {
        if (MgrsRowLetters.at((g + candidate - 1 + offset) % MgrsRowLetters.size()) == rowLetter) {
            k = candidate;
            break;
        }
    }
    if (k == 0) return;
    const double rowNorthing = (g + k - 1) * 100000.0;
    double n = rowNorthing + northing * scale;
    // North of the equator the 10,000 km offset is removed; southern rows keep it, as the southern
    // UTM systems use that same false northing.
    if (rowNorthing >= 10000000 || n > 10000000) n -= 10000000;

    int cellPrecision = -1;
    switch (reference.size()) {
        case 7:
            cellPrecision = 10000;
            break;
        case 9:
            cellPrecision = 1000;
            break;
        case 11:
            cellPrecision = 50;
            break;
        case 13:
            cellPrecision = 5;
            break;
        case 15:
            cellPrecision = 1;
            break;
        default:
            break;
    }
    // The centre lies half a cell (the digits' unit) from the south-west corner.
    const double halfCell = scale / 2;
    // Bands south of the equator carry southern-hemisphere northings.
    const int epsg = (north <= 0 ? 32700 : 32600) + zone;
    ToWGS84(epsg, e + halfCell, n + halfCell, x, y);
    // Written last, so an exception from ToWGS84 leaves it unchanged.
    precision = cellPrecision;
}

}  // namespace CoordinateConversion
