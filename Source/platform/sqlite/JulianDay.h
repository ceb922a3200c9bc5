#pragma once
// Dates as the databases store them: Julian day numbers. In memory a date-time is a
// TDateTime, the number of days since 30 December 1899 00:00 (linear, so the
// fraction is the time of day also before that date).

#include <QDate>
#include <QDateTime>

using TDateTime = double;

constexpr double JulianDayOffset = 2415018.5;

// Whole days of the date-time, as the Julian day number at midnight.
double DateToJulianDay(TDateTime value);
double DateTimeToJulianDay(TDateTime value);
// Whole days: the Julian day at midnight back to a date.
TDateTime JulianDayToDate(double julianDay);
TDateTime JulianDayToDateTime(double julianDay);
// Fraction of the day.
TDateTime JulianDayToTime(double julianDay);

TDateTime DateTimeFromQDate(const QDate& date);
TDateTime DateTimeFromQDateTime(const QDateTime& dateTime);
QDate QDateFromDateTime(TDateTime value);
// In local time with the date and time of day of the value; a time of day that the local clock
// skips (the hour summer time begins) in UTC. Invalid when no QDate holds the day.
QDateTime QDateTimeFromDateTime(TDateTime value);
