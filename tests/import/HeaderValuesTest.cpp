// Header values of the spreadsheet imports: dates by format with a fixed clock, the conversion
// of cells into values of each field type, and the plot location.
#include "ImportCase.h"

#include <cmath>
#include <limits>

#include "core/KSFields.h"
#include "import/HeaderValues.h"
#include "platform/sqlite/JulianDay.h"

using namespace importtest;
using HeaderValues::TUser;

namespace {

// Expected dates go through the same Julian day scale that ParseHeaderDate returns, so the two can
// be compared directly.
double Julian(int y, int m, int d) { return DateToJulianDay(DateTimeFromQDate(QDate(y, m, d))); }

// Pins "today" for the header values code while the object lives. The setting is global and the
// destructor clears it instead of restoring an earlier one, so after a nested clock ends the outer
// date is no longer in force.
class FixedClock {
public:
    explicit FixedClock(QDate today)
    {
        HeaderValues::testing::SetToday([today] { return today; });
    }
    ~FixedClock() { HeaderValues::testing::SetToday({}); }
};

// Covers splitting a text by its format and choosing the century of a two-digit year. The
// separator in the text need not match the one in the format, and digits without separators are
// cut by the widths in the format. A month or day that the format lacks becomes 1, but a part too
// many, as in "2023/04" for "yyyy", makes the text invalid.
TEST(HeaderDates, FormatsAndPivot)
{
    FixedClock clock(QDate(2023, 6, 1));
    // With today in 2023, year 23 gives 2023 while 24 would lie ahead and gives 1924.
    struct Case {
        const char* Text;
        const char* Format;
        int Y, M, D;  // Y 0: invalid
    } cases[] = {
        {"2023/04/15", "yyyy/mm/dd", 2023, 4, 15}, {"23-04-15", "yy/mm/dd", 2023, 4, 15},
        {"15.4.2023", "dd/mm/yyyy", 2023, 4, 15},  {"15.4.23", "dd/mm/yy", 2023, 4, 15},
        {"1.1.24", "dd/mm/yy", 1924, 1, 1},        {"1.1.23", "dd/mm/yy", 2023, 1, 1},
        {"04/15/2023", "mm/dd/yyyy", 2023, 4, 15}, {"4_15_99", "mm/dd/yy", 1999, 4, 15},
        {"2023\\04", "yyyy/mm", 2023, 4, 1},       {"04/2023", "mm/yyyy", 2023, 4, 1},
        {"2023", "yyyy", 2023, 1, 1},              {"2023/04", "yyyy", 0, 0, 0},
        {"20230415", "yyyy/mm/dd", 2023, 4, 15},   {"15042023", "dd/mm/yyyy", 2023, 4, 15},
        {"31/02/2023", "dd/mm/yyyy", 0, 0, 0},     {"15/13/2023", "dd/mm/yyyy", 0, 0, 0},
        {"15 /4/ 2023", "dd/mm/yyyy", 2023, 4, 15},
        // A part that is no number makes no date; it never stands for 1 (a year of 1 would
        // even become 2001).
        {"15/May/2023", "dd/mm/yyyy", 0, 0, 0},    {"15/04/2023x", "dd/mm/yyyy", 0, 0, 0},
        {"2023/04/", "yyyy/mm/dd", 0, 0, 0},       {"2023041x", "yyyy/mm/dd", 0, 0, 0},
        {"spring/2023", "mm/yyyy", 0, 0, 0},       {"199O", "yyyy", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto day = HeaderValues::ParseHeaderDate(c.Text, c.Format, TUser::VegetationTable);
        if (c.Y == 0) {
            EXPECT_FALSE(day.has_value()) << c.Text;
        } else {
            // ASSERT ends the test here, before an empty optional would be dereferenced below.
            ASSERT_TRUE(day.has_value()) << c.Text;
            EXPECT_EQ(*day, Julian(c.Y, c.M, c.D)) << c.Text;
        }
    }
    // The same text moves to 2024 once the clock stands at 2030, so the century follows the
    // current date and not a fixed pivot.
    FixedClock later(QDate(2030, 1, 1));
    EXPECT_EQ(*HeaderValues::ParseHeaderDate("1.1.24", "dd/mm/yy", TUser::HeaderData),
              Julian(2024, 1, 1));
}

// Fixture for converting single cells, for a database in Dutch or other mode. Field creates a
// field, Store converts one text into it for a fixed observation, and Value reads back what is
// current. Inherited names need the B:: prefix because the base depends on the template parameter.
template <bool Dutch>
class ConvertCase : public ImportCaseOf<Dutch> {
protected:
    using B = ImportCaseOf<Dutch>;
    void SetUp() override
    {
        B::SetUp();
        Observation = B::Row("SELECT ID FROM PlotObservations ORDER BY ID LIMIT 1")[0].toLongLong();
    }
    // Creates the field twice with the same type, limits and lookup table: as a database record
    // and as the object handed to the converter. The record's ID is copied to the object so that
    // Value can query by it.
    TKSField& Field(const QString& name, TKSDataType type, double min = -INFINITY,
                    double max = INFINITY, int lookupTable = 0)
    {
        QString valIn;
        auto f = std::make_unique<TKSField>();
        f->FieldName = name;
        f->Description = name + " field";
        f->DataType = type;
        f->ValMin = min;
        f->ValMax = max;
        f->LookupTableID = lookupTable;
        f->ID = int(B::Db().StoreFieldRecord(doHeaderData, lookupTable, 0, 20, 2, name, "C",
                                             f->Description, type, min, max, valIn, {}, 0, {}));
        // Tests keep several of these references at once. Each field is a separate heap object, so
        // they stay valid when the vector grows.
        Fields.push_back(std::move(f));
        return *Fields.back();
    }
    void Store(TUser user, TKSField& field, const QString& text, const QString& multiplier = {},
               const QString& format = {})
    {
        // A new converter for each call keeps no state of its own between cells. Errors and
        // Location belong to the fixture and carry over, so a test that expects an exact list must
        // account for earlier messages or clear them.
        HeaderValues::TConverter converter(B::Db(), user, AutoAdd, Errors);
        HeaderValues::TCell cell;
        cell.Text = text;
        cell.Field = &field;
        cell.Multiplier = multiplier;
        cell.DateFormat = format;
        // This is the number that appears as "Plot # 7" in the expected messages.
        cell.Row = 7;
        cell.PlotObservationID = Observation;
        converter.Store(cell, Location, 0);
    }
    // The current value's four columns.
    QVariantList Value(const TKSField& field)
    {
        const auto rows = B::Rows(
            "SELECT LookupDataID, ValueString, ValueInteger, ValueFloat FROM "
            "PlotObservationHeaderData WHERE PlotObservationID = ? AND FieldID = ? AND "
            "(Deleted ISNULL OR Deleted = 0)",
            {Observation, field.ID});
        // An empty list means no current value, either because none was stored or because it is
        // marked deleted. Otherwise the indexes are 0 lookup item, 1 text, 2 integer and 3 float.
        return rows.isEmpty() ? QVariantList() : rows.back();
    }
    qint64 Observation = 0;
    bool AutoAdd = false;
    QStringList Errors;
    HeaderValues::TLocation Location;
    std::vector<std::unique_ptr<TKSField>> Fields;
};

using ConvertTest = ConvertCase<false>;
using DutchConvertTest = ConvertCase<true>;

TEST_F(ConvertTest, ValuesOfEachType)
{
    TKSField& count = Field("COUNTX", dtInteger, 0, 100);
    // The text is reduced to a whole number before it is multiplied: 2.4 becomes 2, and 2 times 10
    // gives 20, not 24.
    Store(TUser::VegetationTable, count, "2.4", "10");
    EXPECT_EQ(Value(count)[2].toInt(), 20);
    Store(TUser::VegetationTable, count, "150");
    EXPECT_EQ(Errors, QStringList{"Plot # 7 has an invalid value for 'COUNTX field' (150)"});

    // A value beyond an integer is scaled by its multiplier before it must fit; what does not
    // fit is refused.
    TKSField& dose = Field("DOSEX", dtInteger);
    // 5000000000 is too large for a 32-bit integer, but times 0.001 it is 5000000 and fits. The
    // negative value below has no multiplier and is refused.
    Store(TUser::VegetationTable, dose, "5000000000", "0.001");
    EXPECT_EQ(Value(dose)[2].toInt(), 5000000);
    Store(TUser::VegetationTable, dose, "-5000000000");
    EXPECT_EQ(Errors.last(), "Plot # 7 has an invalid value for 'DOSEX field' (-5000000000)");
    // Takes the message out again so that the count at the end of the test covers only the COUNTX
    // and date errors.
    Errors.removeLast();

    TKSField& depth = Field("DEPTHX", dtReal);
    // A decimal comma is accepted in a real field.
    Store(TUser::VegetationTable, depth, "3,5");
    EXPECT_DOUBLE_EQ(Value(depth)[3].toDouble(), 3.5);

    TKSField& flag = Field("FLAGX", dtBoolean);
    Store(TUser::VegetationTable, flag, "false");
    EXPECT_TRUE(Value(flag).isEmpty());
    Store(TUser::VegetationTable, flag, "y");
    EXPECT_EQ(Value(flag)[1].toString(), "Y");

    TKSField& note = Field("NOTEX", dtText);
    // Only the capitals "NA" mean a missing value; lower-case "na" is kept as ordinary text.
    Store(TUser::VegetationTable, note, "NA");
    EXPECT_TRUE(Value(note).isEmpty());
    Store(TUser::VegetationTable, note, "na");
    EXPECT_EQ(Value(note)[1].toString(), "na");

    TKSField& date = Field("DATEX", dtDate);
    Store(TUser::VegetationTable, date, "2023/04", {}, "yyyy");
    EXPECT_TRUE(Value(date).isEmpty());
    // A refused date is reported under the name 'Date', not under the field's description as for
    // the other types.
    EXPECT_EQ(Errors.last(), "Plot # 7 has an invalid value for 'Date' (2023/04)");

    TKSField& latitude = Field("LATITUDE", dtReal, 50, 51);
    // Degrees, minutes and seconds become 52 + 5/60 + 30/3600 = 52.0917. Neither the multiplier 2
    // nor the upper limit 51 affects this cell: the value is stored undoubled and no error is
    // added. The latitude is also noted in Location for the plot.
    Store(TUser::VegetationTable, latitude, "52°05'30", "2");
    EXPECT_NEAR(Value(latitude)[3].toDouble(), 52 + 5 / 60.0 + 30 / 3600.0, 1e-9);
    EXPECT_NEAR(Location.Latitude, 52.091666, 1e-5);
    EXPECT_EQ(Errors.size(), 2);
}

// Logical texts of the vegetation table: the words for "no" other than N and 0 store nothing,
// which reads as not ticked; any other text that is none of the listed ones is refused.
TEST_F(ConvertTest, LogicalTextsOfTheVegetationTable)
{
    const struct {
        const char* Text;
        const char* Stored;  // "": nothing
        bool Refused;
    } cases[] = {
        {"y", "Y", false},  {"J", "Y", false}, {"q", "Y", false},  {"1", "Y", false},
        {"-1", "Y", false}, {"n", "N", false}, {"0", "N", false},  {"false", "", false},
        {"F", "", false},   {"No", "", false}, {"nee", "", false}, {"X", "", true},
        {"true", "", true}, {"2", "", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new field for each text, so a value stored by an earlier case can't be mistaken for
        // the result of this one.
        TKSField& flag = Field(QString("LOGIC%1").arg(++n), dtBoolean);
        Errors.clear();
        Store(TUser::VegetationTable, flag, c.Text);
        const QVariantList value = Value(flag);
        EXPECT_EQ(value.isEmpty() ? QString() : value[1].toString(), c.Stored) << c.Text;
        const QString line =
            QString("Plot # 7 has an invalid value for 'LOGIC%1 field' (%2)").arg(n).arg(c.Text);
        EXPECT_EQ(Errors, c.Refused ? QStringList{line} : QStringList{}) << c.Text;
    }
}

// A text that is no number is refused in an integer field as in a real one: an error line, and
// nothing stored or changed.
TEST_F(ConvertTest, IntegerTextThatIsNoNumberIsRefused)
{
    TKSField& altitude = Field("ALTX", dtInteger);
    // The stored 120 is what a refused text must leave in place, also for HeaderData, where a
    // change would mark the old value deleted.
    Store(TUser::HeaderData, altitude, "120");
    for (const TUser user : {TUser::VegetationTable, TUser::HeaderData})
        for (const char* text : {"about 100", "12,5", "-"}) {
            Errors.clear();
            Store(user, altitude, text);
            EXPECT_EQ(Errors, QStringList{QString("Plot # 7 has an invalid value for 'ALTX field' "
                                                  "(%1)").arg(text)})
                << text;
            EXPECT_EQ(Value(altitude), (QVariantList{QVariant(), QVariant(), 120, QVariant()}))
                << text;
        }
}

TEST_F(ConvertTest, MissingLookupItemAsked)
{
    const int table = int(Db().StoreLookupTableRecord("soils", "Soils"));
    TKSField& soil = Field("SOILX", dtInteger, -INFINITY, INFINITY, table);
    // One answer is queued for the one question expected. Declining counts as an invalid value: an
    // error line and nothing stored.
    Dialogs->Answers.enqueue(ui::Answer::No);
    Store(TUser::VegetationTable, soil, "Peat");
    EXPECT_EQ(Dialogs->Questions,
              QStringList{"'Peat' is missing in lookup table 'Soils'. Add name to list?"});
    EXPECT_EQ(Errors, QStringList{"Plot # 7 has an invalid value for 'SOILX field' (Peat)"});
    EXPECT_TRUE(Value(soil).isEmpty());
    // With AutoAdd set the missing item is added to the lookup table, and the field then holds the
    // item's ID rather than the text.
    AutoAdd = true;
    Store(TUser::VegetationTable, soil, "Peat");
    const qint64 item = Db().GetLookupDataID(table, QStringLiteral("Peat"));
    ASSERT_GT(item, 0);
    EXPECT_EQ(Value(soil)[0].toLongLong(), item);
}

TEST_F(ConvertTest, HeaderDataChangesWithHistory)
{
    TKSField& flag = Field("FLAGX", dtBoolean);
    Store(TUser::HeaderData, flag, "1");
    EXPECT_EQ(Value(flag)[1].toString(), "Y");
    Store(TUser::HeaderData, flag, "maybe");  // none of the listed: the value goes
    EXPECT_TRUE(Value(flag).isEmpty());
    // The query doesn't filter on Deleted, so it still finds the row that Value no longer returns:
    // the old value is marked, not removed.
    EXPECT_EQ(Count("SELECT count(*) FROM PlotObservationHeaderData WHERE FieldID = ?", {flag.ID}),
              1);
}

TEST_F(ConvertTest, LocationFromLongitudeAndLatitude)
{
    const qint64 plot = Db().StorePlotRecord(1, 2147483647, 2147483647);
    HeaderValues::TLocation location;
    location.X = 155000;
    location.Y = 463000;
    // The plot has just been created and has no location. With only X and Y filled in, it must
    // stay that way.
    HeaderValues::StorePlotLocation(Db(), plot, location);
    EXPECT_FALSE(Db().HasLocation(plot));  // X and Y do not count outside the Netherlands
    location.Longitude = 5.5;
    location.Latitude = 52.25;
    location.Uncertainty = 25;
    // X and Y are still set in the same struct, yet the stored point comes from longitude and
    // latitude in EPSG 4326, longitude first.
    HeaderValues::StorePlotLocation(Db(), plot, location);
    EXPECT_EQ(Row("SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM Plots p JOIN Locations l ON "
                  "l.ID = p.LocationID WHERE p.ID = ?",
                  {plot}),
              (QVariantList{4326, "POINT(5.50000000 52.25000000)", 25}));
}

TEST_F(DutchConvertTest, DutchBooleansAndNationalGrid)
{
    TKSField& flag = Field("FLAGX", dtBoolean);
    Store(TUser::VegetationTable, flag, "y");
    // In a Dutch database a ticked field is stored as "J" where the other mode stores "Y",
    // whatever accepted word was typed.
    EXPECT_EQ(Value(flag)[1].toString(), "J");
    const qint64 plot = Db().StorePlotRecord(1, 2147483647, 2147483647);
    HeaderValues::TLocation location;
    location.X = 155000.123;
    location.Y = 463000;
    // A longitude without a latitude doesn't displace X and Y. The point is stored in EPSG 28992,
    // the Dutch national grid, with two decimals, so 155000.123 becomes 155000.12.
    location.Longitude = 5.5;
    HeaderValues::StorePlotLocation(Db(), plot, location);
    EXPECT_EQ(Row("SELECT l.EPSG, l.WKT FROM Plots p JOIN Locations l ON l.ID = p.LocationID "
                  "WHERE p.ID = ?",
                  {plot}),
              (QVariantList{28992, "POINT(155000.12 463000.00)"}));
}

}  // namespace
