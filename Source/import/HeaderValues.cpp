/*
 * Turns the text of table cells into typed header values and writes them to plot observations.
 * TConverter::Store chooses the conversion by the field's data type and name, and the small Store
 * functions then write through one of two database calls, depending on the user the converter was
 * made for. Values that do not fit add a line to the caller's error list instead of raising.
 * Coordinates met on the way are also gathered in a TLocation, which the caller passes to
 * StorePlotLocation once all cells of a plot observation are done.
 */
#include "HeaderValues.h"

#include <cmath>
#include <limits>

#include "NumberText.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "platform/sqlite/JulianDay.h"

namespace HeaderValues {

namespace {

// These two mark a number slot as unused when a record is written with a value of another kind.
// HeaderNoFloat is also what Store takes as a failed reading of degrees.
constexpr int HeaderNoInteger = std::numeric_limits<int>::max();
constexpr double HeaderNoFloat = std::numeric_limits<double>::infinity();

// Holds the replacement for the system date. It stays empty until SetToday fills it, and an empty
// function makes Today use the real date again.
std::function<QDate()>& Clock()
{
    static std::function<QDate()> clock;
    return clock;
}

// Both bounds are inclusive.
bool InRange(double v, const TKSField& field)
{
    // Bounds that are no numbers do not restrict.
    if (!std::isnan(field.ValMin) && v < field.ValMin) return false;
    if (!std::isnan(field.ValMax) && v > field.ValMax) return false;
    return true;
}

}  // namespace

const QStringList& DateFormats()
{
    static const QStringList formats{"yyyy/mm/dd", "yy/mm/dd", "dd/mm/yyyy",
                                     "dd/mm/yy",   "mm/dd/yyyy", "mm/dd/yy",
                                     "yyyy/mm",    "mm/yyyy",    "yyyy"};
    return formats;
}

QDate Today() { return Clock() ? Clock()() : QDate::currentDate(); }

void testing::SetToday(std::function<QDate()> today) { Clock() = std::move(today); }

// Splits text and format at the slashes and matches them part by part, looking only at the first
// letter of each format part. So "1-5-1998" with dd/mm/yyyy is 1 May 1998. Parts the format lacks
// stay at 1: "1998" with yyyy becomes 1 January 1998. Anything that gives no real date returns
// nullopt.
std::optional<double> ParseHeaderDate(const QString& text, const QString& format, TUser user)
{
    QString s = text;
    if (user == TUser::VegetationTable) s.remove(QLatin1Char(' '));
    for (const QChar c : {QLatin1Char('.'), QLatin1Char('\\'), QLatin1Char('-'), QLatin1Char('_')})
        s.replace(c, QLatin1Char('/'));
    // Eight characters without a separator are cut up along the format: "19980501" with yyyy/mm/dd
    // becomes "1998/05/01". Characters beyond the end of the format are dropped.
    if (s.size() == 8 && !s.contains(QLatin1Char('/'))) {
        QString rebuilt;
        int next = 0;
        for (const QChar f : format) {
            if (f == QLatin1Char('/'))
                rebuilt += f;
            else if (next < s.size())
                rebuilt += s.at(next++);
        }
        s = rebuilt;
    }
    const QStringList parts = s.split(QLatin1Char('/'));
    const QStringList formatParts = format.split(QLatin1Char('/'));
    if (parts.size() != formatParts.size()) return std::nullopt;
    int day = 1, month = 1, year = 1;
    // Every part must be a number: a part that is none ("May", "12x", "") makes no date, rather
    // than leaving its day, month or year at 1.
    bool readable = true;
    // One failed part keeps readable false, whatever the later parts hold.
    const auto read = [&readable](const QString& part, int& target) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (ok) target = v;
        readable = readable && ok;
    };
    if (parts.size() == 1) {
        read(parts[0], year);
    } else if (parts.size() == 2) {
        if (formatParts[0].startsWith(QLatin1Char('m'))) {
            read(parts[0], month);
            read(parts[1], year);
        } else {
            read(parts[0], year);
            read(parts[1], month);
        }
    } else if (parts.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            const QChar letter = formatParts[i].isEmpty() ? QChar() : formatParts[i].at(0);
            read(parts[i], letter == QLatin1Char('d')   ? day
                           : letter == QLatin1Char('m') ? month
                                                        : year);
        }
    } else {
        return std::nullopt;
    }
    if (!readable) return std::nullopt;
    // Years below 100 are taken as the latest matching year that is not after the current one. If
    // Today lies in 2030, 30 becomes 2030 and 31 becomes 1931.
    if (year >= 0 && year < 100) {
        const int current = Today().year() % 100;
        year += year > current ? 1900 : 2000;
    }
    // QDate rejects days such as 31 February.
    const QDate date(year, month, day);
    if (year < 1 || year > 9999 || !date.isValid()) return std::nullopt;
    return DateToJulianDay(DateTimeFromQDate(date));
}

// Both texts go in with a single arg call, so a "%3" inside the first is not mistaken for the
// place of the second.
QString InvalidValueLine(int row, const QString& what, const QString& value)
{
    return QStringLiteral("Plot # %1 has an invalid value for '%2' (%3)")
        .arg(row)
        .arg(what, value);
}

TConverter::TConverter(TmodDb& db, TUser user, bool autoAddLookupItems, QStringList& errors)
    : FDb(db), FUser(user), FAutoAdd(autoAddLookupItems), FErrors(errors)
{
}

// Text that does not read as a number leaves the value unscaled.
double TConverter::Multiplier(const QString& text)
{
    double m = 1;
    if (!NumberText::Read(text, m)) return 1;
    return m;
}

double TConverter::ScaledWhole(double number, double multiplier)
{
    return std::trunc(multiplier * GeneralFunctions::RoundedHalfUp(number));
}

void TConverter::Refuse(const TCell& cell, const QString& what, const QString& value)
{
    FErrors << InvalidValueLine(cell.Row, what, value);
}

// The vegetation table writes a whole record in which the unused slots carry their markers; the
// header data import updates the value and names its type. The other Store functions follow the
// same split.
void TConverter::StoreText(const TCell& cell, const QString& text)
{
    if (FUser == TUser::VegetationTable)
        FDb.StorePlotObservationHeaderDataRecord(cell.PlotObservationID, cell.Field->ID, 0, text,
                                                 HeaderNoInteger, HeaderNoFloat);
    else
        FDb.UpdatePlotObservationHeaderData(cell.PlotObservationID, cell.Field->ID, -1, dtText,
                                            text);
}

void TConverter::StoreInteger(const TCell& cell, int value)
{
    if (FUser == TUser::VegetationTable)
        FDb.StorePlotObservationHeaderDataRecord(cell.PlotObservationID, cell.Field->ID, 0, {},
                                                 value, HeaderNoFloat);
    else
        FDb.UpdatePlotObservationHeaderData(cell.PlotObservationID, cell.Field->ID, -1, dtInteger,
                                            value);
}

// Here the update gets the id of the lookup table where the other kinds pass -1, and the entry's
// id travels as an integer.
void TConverter::StoreLookup(const TCell& cell, int lookupDataID)
{
    if (FUser == TUser::VegetationTable)
        FDb.StorePlotObservationHeaderDataRecord(cell.PlotObservationID, cell.Field->ID,
                                                 lookupDataID, {}, HeaderNoInteger, HeaderNoFloat);
    else
        FDb.UpdatePlotObservationHeaderData(cell.PlotObservationID, cell.Field->ID,
                                            cell.Field->LookupTableID, dtInteger, lookupDataID);
}

void TConverter::StoreFloat(const TCell& cell, double value)
{
    if (FUser == TUser::VegetationTable)
        FDb.StorePlotObservationHeaderDataRecord(cell.PlotObservationID, cell.Field->ID, 0, {},
                                                 HeaderNoInteger, value);
    else
        FDb.UpdatePlotObservationHeaderData(cell.PlotObservationID, cell.Field->ID, -1, dtReal,
                                            value);
}

// Goes through the update call regardless of FUser; Store uses it only for the header data import.
void TConverter::ClearValue(const TCell& cell)
{
    FDb.UpdatePlotObservationHeaderData(cell.PlotObservationID, cell.Field->ID, -1, dtText,
                                        QString());
}

// Empty text and "NA" write no value, so what was stored before stays. The field is still added to
// the profile in that case, and also when the value is refused.
void TConverter::Store(const TCell& cell, TLocation& location, int profileID)
{
    const TKSField& field = *cell.Field;
    const QString& text = cell.Text;
    const QString name = field.FieldName.toUpper();
    const bool coordinate = name == QLatin1String("LONGITUDE") || name == QLatin1String("LATITUDE");
    if (!text.isEmpty() && text != QLatin1String("NA")) {
        const double multiplier = Multiplier(cell.Multiplier);
        double number = 0;
        // Whole numbers without a lookup table are handled here. Integer text that does not read
        // as a number falls through to the switch and is refused there.
        if (field.DataType == dtInteger && field.LookupTableID <= 0 &&
            NumberText::Read(text, number)) {
            const double v = ScaledWhole(number, multiplier);
            // The size test keeps the cast to int defined and also keeps out the largest int,
            // which would read as "no value".
            if (InRange(v, field) && std::abs(v) < HeaderNoInteger)
                StoreInteger(cell, int(v));
            else
                Refuse(cell, field.Description, NumberText::Plain(v));
        } else if (field.DataType != dtReal && !coordinate) {
            switch (field.DataType) {
                case dtText: StoreText(cell, text); break;
                case dtInteger:
                    if (field.LookupTableID > 0 && name != QLatin1String("COVERSCALE")) {
                        qint64 id = FDb.GetLookupDataID(field.LookupTableID, text);
                        if (id == -1) {
                            // With FAutoAdd set the question is skipped. A "no" refuses this cell
                            // and leaves the lookup table as it is.
                            const bool add =
                                FAutoAdd ||
                                GeneralFunctions::AskYesNo(
                                    QStringLiteral(
                                        "'%1' is missing in lookup table '%2'. Add name to list?")
                                        .arg(text, FDb.GetLookupTableName(field.LookupTableID)));
                            if (!add) {
                                Refuse(cell, field.Description, text);
                                break;
                            }
                            TDescriptions descriptions{text, QString(), QString(), QString()};
                            // The returned id may carry a minus sign, which is dropped before the
                            // value refers to it.
                            id = std::abs(FDb.StoreLookupDataRecord(field.LookupTableID, QString(),
                                                                    descriptions, QString()));
                        }
                        StoreLookup(cell, int(id));
                    } else if (field.LookupTableID <= 0) {
                        Refuse(cell, field.Description, text);  // no number
                    }
                    break;
                case dtDate:
                    // A date is stored as a number, its Julian day.
                    if (const auto day = ParseHeaderDate(text, cell.DateFormat, FUser))
                        StoreFloat(cell, *day);
                    else
                        Refuse(cell, QStringLiteral("Date"), text);
                    break;
                case dtBoolean: {
                    const QString upper = text.toUpper();
                    QString value;
                    // Ticked is written as "J" in a Dutch database and as "Y" in others; "N" is
                    // the same in both.
                    if (upper == QLatin1String("J") || upper == QLatin1String("Y") ||
                        upper == QLatin1String("Q") || upper == QLatin1String("1") ||
                        upper == QLatin1String("-1"))
                        value = FDb.IsDutchDb() ? QStringLiteral("J") : QStringLiteral("Y");
                    else if (upper == QLatin1String("N") || upper == QLatin1String("0"))
                        value = QStringLiteral("N");
                    if (!value.isEmpty())
                        StoreText(cell, value);
                    else if (FUser == TUser::HeaderData)
                        ClearValue(cell);
                    // No value reads as not ticked, so the other words for "no" lose nothing;
                    // any other text is refused.
                    else if (upper != QLatin1String("F") && upper != QLatin1String("FALSE") &&
                             upper != QLatin1String("NO") && upper != QLatin1String("NEE"))
                        Refuse(cell, field.Description, text);
                    break;
                }
                default: break;  // numeric fields and cover scales are not imported
            }
        } else {
            // Real fields and coordinates come here. The text is tried unchanged first; only if
            // that fails does its first comma become a decimal point, so "12,5" reads as 12.5.
            QString t = text;
            if (!NumberText::Read(t, number)) {
                const qsizetype comma = t.indexOf(QLatin1Char(','));
                if (comma >= 0) t[comma] = QLatin1Char('.');
            }
            if (NumberText::Read(t, number)) {
                // No rounding here, unlike whole numbers. The bounds apply to the scaled value:
                // 1.5 with multiplier 100 is tested as 150.
                const double v = multiplier * number;
                if (InRange(v, field)) {
                    StoreFloat(cell, v);
                    // Only a value that passed the range test reaches the location, so a refused
                    // coordinate never moves the plot.
                    if (name == QLatin1String("X_COORD")) location.X = v;
                    else if (name == QLatin1String("Y_COORD")) location.Y = v;
                    else if (name == QLatin1String("LONGITUDE") || name == QLatin1String("DEG_LON"))
                        location.Longitude = v;
                    else if (name == QLatin1String("LATITUDE") || name == QLatin1String("DEG_LAT"))
                        location.Latitude = v;
                } else {
                    Refuse(cell, field.Description, NumberText::Plain(v));
                }
            } else if (coordinate) {
                // A coordinate that is no plain number may still be written as degrees text. The
                // original text is parsed, not the copy with the replaced comma, and the result is
                // stored without the multiplier.
                const double degrees = CoordinateConversion::ParseDegreesText(text);
                if (degrees != HeaderNoFloat) {
                    StoreFloat(cell, degrees);
                    (name == QLatin1String("LONGITUDE") ? location.Longitude : location.Latitude) =
                        degrees;
                } else {
                    Refuse(cell, field.Description, text);
                }
            } else {
                Refuse(cell, field.Description, text);
            }
        }
    }
    // FProfiled limits this to one database call for each pair of profile and field during the
    // life of the converter. A profile id of 0 or less skips it.
    if (profileID > 0 && !FProfiled.contains({profileID, field.ID})) {
        FDb.StoreProfileDataRecord(profileID, field.ID, 2147483647, true, false, false);
        FProfiled.insert({profileID, field.ID});
    }
}

// Builds a point from the pair of coordinates that suits the database and links it to the plot.
// Zero counts as not given, and both values are needed; a lone X or latitude changes nothing.
void StorePlotLocation(TmodDb& db, qint64 plotID, const TLocation& location)
{
    QString wkt;
    int epsg = 0;
    if (db.IsDutchDb()) {
        if (location.X != 0 && location.Y != 0) {
            // Two decimals are centimetres in this metric system.
            wkt = QStringLiteral("POINT(%1 %2)")
                      .arg(NumberText::Fixed(location.X, 2), NumberText::Fixed(location.Y, 2));
            epsg = 28992;
        }
    } else if (location.Longitude != 0 && location.Latitude != 0) {
        // Well-known text puts x first, hence longitude before latitude. Eight decimals of a
        // degree are about a millimetre.
        wkt = QStringLiteral("POINT(%1 %2)")
                  .arg(NumberText::Fixed(location.Longitude, 8),
                       NumberText::Fixed(location.Latitude, 8));
        epsg = 4326;
    }
    // Without a point the plot is left untouched, even if an uncertainty was read.
    if (wkt.isEmpty()) return;
    const qint64 locationID = db.StoreLocationRecord(epsg, wkt);
    db.UpdatePlotRecord(plotID, locationID, location.Uncertainty.value_or(2147483647));
}

}  // namespace HeaderValues
