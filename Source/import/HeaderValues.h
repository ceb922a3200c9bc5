#pragma once
// Header values of the spreadsheet imports: how a cell of a column mapped to a data field
// becomes a value of the field's type, how dates are read by a chosen date format, and how the
// coordinate fields of a plot observation become its plot's location. The vegetation-table
// import stores new values; the header-data import changes values with history.

#include <QDate>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TmodDb;
class TKSField;

namespace HeaderValues {

enum class TUser { VegetationTable, HeaderData };

// "yyyy/mm/dd", "yy/mm/dd", "dd/mm/yyyy", "dd/mm/yy", "mm/dd/yyyy", "mm/dd/yy", "yyyy/mm",
// "mm/yyyy", "yyyy".
const QStringList& DateFormats();

// The clock of the imports (two-digit years are completed against its year).
QDate Today();
namespace testing {
// Fixes the clock; an empty function restores the system clock.
void SetToday(std::function<QDate()> today);
}  // namespace testing

// The Julian day number of the text read along the format; none for an invalid date. The
// vegetation-table import removes blanks first.
std::optional<double> ParseHeaderDate(const QString& text, const QString& format, TUser user);

// "Plot # %u has an invalid value for '%s' (%s)".
QString InvalidValueLine(int row, const QString& what, const QString& value);

// What a plot observation's cells leave for its plot's location; 0 means not given.
struct TLocation {
    double X = 0, Y = 0, Longitude = 0, Latitude = 0;
    std::optional<int> Uncertainty;
    void Reset() { *this = TLocation(); }
};

// One cell of a mapped column.
struct TCell {
    QString Text;  // trimmed
    const TKSField* Field = nullptr;
    QString DateFormat;
    QString Multiplier;
    int Row = 0;  // for the error lines
    qint64 PlotObservationID = 0;
};

// Converts and stores the cells of one import run. Refused values become error lines; database
// failures raise.
class TConverter {
public:
    TConverter(TmodDb& db, TUser user, bool autoAddLookupItems, QStringList& errors);
    // Converts and stores the cell, remembers coordinates in location and, with a profile id
    // above 0 (the vegetation table: always), registers the field in the profile, once per
    // field and profile.
    void Store(const TCell& cell, TLocation& location, int profileID);
    // The multiplier text as a number; 1 when empty or no number.
    static double Multiplier(const QString& text);
    // The whole number an integer field stores for the number: rounded half up, then scaled
    // by the multiplier (as Multiplier reads its text) and cut towards zero; no range applied.
    static double ScaledWhole(double number, double multiplier);

private:
    void StoreText(const TCell& cell, const QString& text);
    void StoreInteger(const TCell& cell, int value);
    void StoreLookup(const TCell& cell, int lookupDataID);
    void StoreFloat(const TCell& cell, double value);
    void ClearValue(const TCell& cell);
    void Refuse(const TCell& cell, const QString& what, const QString& value);

    TmodDb& FDb;
    TUser FUser;
    bool FAutoAdd;
    QStringList& FErrors;
    // The (profile, field) pairs registered.
    QSet<QPair<int, int>> FProfiled;
};

// The plot's location from the remembered coordinates: X/Y in EPSG 28992 in a Dutch database,
// longitude/latitude in EPSG 4326 otherwise; nothing without both of them.
void StorePlotLocation(TmodDb& db, qint64 plotID, const TLocation& location);

}  // namespace HeaderValues
