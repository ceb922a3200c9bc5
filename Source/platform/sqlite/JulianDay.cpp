#include "JulianDay.h"

#include <cmath>

namespace {
const QDate Epoch(1899, 12, 30);
}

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

QDate QDateFromDateTime(TDateTime value) { return Epoch.addDays(qint64(std::floor(value))); }

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    const double day = std::floor(value);
    const qint64 ms = qint64(std::llround((value - day) * 86400000.0));
    return QDateTime(Epoch.addDays(qint64(day)), QTime(0, 0)).addMSecs(ms);
}
