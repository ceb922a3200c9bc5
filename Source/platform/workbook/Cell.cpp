/*
 * Holds a cell value as a kind, a double and a string, and turns it into the text a user reads.
 * The factories fill only the parts their kind uses. For a number or date, Display takes the
 * string when there is one and otherwise formats the double through GeneralNumberText or
 * DateTimeText. Integer goes through Display for anything but a number cell, so a text that spells
 * a number counts as well.
 */
#include "Cell.h"

#include <QDate>
#include <cmath>

namespace workbook {

Cell Cell::FromText(const QString& text)
{
    Cell c;
    c.FType = CellType::Text;
    c.FText = text;
    return c;
}

Cell Cell::FromNumber(double value)
{
    Cell c;
    c.FType = CellType::Number;
    c.FNumber = value;
    return c;
}

Cell Cell::FromDateTime(TDateTime value)
{
    Cell c;
    c.FType = CellType::DateTime;
    c.FNumber = value;
    return c;
}

Cell Cell::FromBoolean(bool value)
{
    Cell c;
    c.FType = CellType::Boolean;
    c.FNumber = value ? 1 : 0;
    return c;
}

Cell Cell::FromError(const QString& code)
{
    Cell c;
    c.FType = CellType::Error;
    c.FText = code;
    return c;
}

Cell Cell::Formatted(CellType type, double value, const QString& display)
{
    // An empty display is allowed: Display then falls back to the default format of the number or
    // date.
    Cell c;
    c.FType = type;
    c.FNumber = value;
    c.FText = display;
    return c;
}

std::optional<qint64> Cell::Integer() const
{
    if (FType == CellType::Number) {
        // Range first: converting inf, nan or 1e300 to an integer is undefined, and a
        // workbook can hold any of them.
        if (FNumber >= -2147483648.0 && FNumber <= 2147483647.0 && FNumber == std::trunc(FNumber))
            return static_cast<qint64>(FNumber);
        return std::nullopt;
    }
    bool ok = false;
    const qint64 v = Display().trimmed().toLongLong(&ok);
    // " 42 " gives 42; "4.0" and "TRUE" do not parse; 3000000000 parses but lies past 32 bits.
    if (!ok || v < -2147483648LL || v > 2147483647LL) return std::nullopt;
    return v;
}

QString Cell::Display() const
{
    switch (FType) {
        case CellType::Empty:
            return {};
        case CellType::Text:
        case CellType::Error:
            return FText;
        case CellType::Boolean:
            return FNumber != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case CellType::Number:
            return FText.isEmpty() ? GeneralNumberText(FNumber) : FText;
        case CellType::DateTime:
            if (!FText.isEmpty()) return FText;
            return DateTimeText(FNumber, true, FNumber != std::floor(FNumber));
    }
    return {};
}

bool Cell::operator==(const Cell& other) const
{
    // NaN is not equal to itself, so without the last test a cell holding it would differ from its
    // own copy. The texts count too: a number with a formatted text differs from the same number
    // without one.
    return FType == other.FType && FText == other.FText &&
           (FNumber == other.FNumber || (std::isnan(FNumber) && std::isnan(other.FNumber)));
}

QString GeneralNumberText(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("#NUM!");
    if (value == 0) return QStringLiteral("0");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    // Fifteen digits hide the binary remainder: 0.1 + 0.2 comes out as "0.3". 1e20 comes out as
    // "1e+20" and is rewritten below to "1E+20".
    QString text = QString::number(value, 'g', 15);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0) return text;
    // Exponent as "E+20" / "E-05".
    QString mantissa = text.left(e);
    const QChar sign = text.at(e + 1);
    QString digits = text.mid(e + 2);
    while (digits.size() > 2 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    if (digits.size() < 2) digits.prepend(QLatin1Char('0'));
    return mantissa + QLatin1Char('E') + sign + digits;
}

QString DateTimeText(TDateTime value, bool withDate, bool withTime)
{
    // A date-styled cell may hold inf or nan; it shows as an unusable number does.
    if (!std::isfinite(value)) return QStringLiteral("#NUM!");
    double days = std::floor(value);
    // 2.75 splits into day 2 and 64800 seconds, which is 18:00:00.
    qint64 seconds = std::llround((value - days) * 86400.0);
    // Rounding can fill the day: a fraction of 0.999999 is 86399.9 seconds, rounds to 86400 and
    // becomes 00:00:00 of the next day instead of 24:00:00.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    QString text;
    if (withDate) {
        const QDate date = QDateFromDateTime(days);
        if (!date.isValid()) return QStringLiteral("#NUM!");
        text = date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (withTime) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QStringLiteral("%1:%2:%3")
                    .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                    .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                    .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

}  // namespace workbook
