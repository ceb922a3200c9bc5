#pragma once
// One cell of a workbook sheet: its kind, its value and the text a user sees in it.

#include <QString>
#include <optional>

#include "platform/sqlite/JulianDay.h"

namespace workbook {

enum class CellType { Empty, Text, Number, DateTime, Boolean, Error };

// A cell value. Numbers, dates (TDateTime days) and booleans (0/1) keep their value in
// Number; texts and error codes ("#N/A") in Text. A number or date read with a number
// format keeps the formatted text in Text as well.
class Cell {
public:
    Cell() = default;

    static Cell FromText(const QString& text);
    static Cell FromNumber(double value);
    static Cell FromDateTime(TDateTime value);
    static Cell FromBoolean(bool value);
    static Cell FromError(const QString& code);
    // A number or date together with the text its number format gives it.
    static Cell Formatted(CellType type, double value, const QString& display);

    CellType Type() const { return FType; }
    bool IsEmpty() const { return FType == CellType::Empty; }
    double Number() const { return FNumber; }
    bool Boolean() const { return FNumber != 0; }
    // The 32-bit whole number of a number cell or of a text that spells one; none otherwise.
    std::optional<qint64> Integer() const;
    // The text of a text or error cell; the formatted text of a formatted number.
    const QString& RawText() const { return FText; }

    // The text as a user sees it: "1" for the number 1, "0.25", "1E+20", "TRUE", dates as
    // "yyyy-MM-dd" (with " hh:mm:ss" when there is a time of day), texts as they are.
    QString Display() const;

    bool operator==(const Cell& other) const;

private:
    CellType FType = CellType::Empty;
    double FNumber = 0;
    QString FText;
};

// A number in the "General" format: at most 15 significant digits, no trailing zeros,
// an exponent ("1E+20", "1E-10") only for very large or small magnitudes.
QString GeneralNumberText(double value);
// "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss" or, with withDate false, "hh:mm:ss".
QString DateTimeText(TDateTime value, bool withDate, bool withTime);

}  // namespace workbook
