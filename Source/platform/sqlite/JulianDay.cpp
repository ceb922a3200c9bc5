#include "JulianDay.h"

#include <cmath>

namespace {
const QDate Epoch(1899, 12, 30);

// The day of the epoch that many whole days away, invalid when no QDate holds it. The range
// is checked before converting: database columns can hold inf, nan or 1e300, and casting
// those to an integer is undefined.
QDate EpochPlusDays(double wholeDays)
{
    if (!(wholeDays >= -9223372036854775808.0 && wholeDays < 9223372036854775808.0)) return {};
    return Epoch.addDays(static_cast<qint64>(wholeDays));
}
}  // namespace

double DateToJulianDay(TDateTime value) { return std::floor(value) + JulianDayOffset; }

double DateTimeToJulianDay(TDateTime value) { return value + JulianDayOffset; }

TDateTime JulianDayToDate(double julianDay) { return std::floor(julianDay - 0.5) - 2415018.0; }

TDateTime JulianDayToDateTime(double julianDay) { return julianDay - JulianDayOffset; }

TDateTime JulianDayToTime(double julianDay)
{
    const double v = julianDay - 0.5;
    return v - std::floor(v);
}

TDateTime DateTimeFromQDate(const QDate& date) { return double(Epoch.daysTo(date)); }

TDateTime DateTimeFromQDateTime(const QDateTime& dateTime)
{
    const QDate d = dateTime.date();
    const double ms = dateTime.time().msecsSinceStartOfDay();
    return double(Epoch.daysTo(d)) + ms / 86400000.0;
}

QDate QDateFromDateTime(TDateTime value) { return EpochPlusDays(std::floor(value)); }

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    const double day = std::floor(value);
    const QDate date = EpochPlusDays(day);
    if (!date.isValid()) return {};
    // The time of day as noted, not an elapsed time from midnight: on the days the clocks
    // change, midnight plus twelve hours is not noon.
    const qint64 ms = qint64(std::llround((value - day) * 86400000.0));
    const QDate noted = ms >= 86400000 ? date.addDays(1) : date;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms >= 86400000 ? 0 : ms));
    const QDateTime local(noted, time);
    // An hour that the clocks skip has no local time: the same clock time in UTC.
    return local.isValid() ? local : QDateTime(noted, time, Qt::UTC);
}
