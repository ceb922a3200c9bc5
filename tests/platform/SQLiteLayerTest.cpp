/*
 * Checks the SQLite wrapper, its guards and its date conversions against real database files in a
 * temporary folder. A statement is prepared, bound from parameter 1, stepped, and read from column
 * 0 while the step has given a row; 100 is SQLite's code for a row and 101 for done. Failures
 * arrive as ESQLite3Error with SQLite's code, so the tests provoke one and look at what it carries
 * and what state the connection is left in. The later tests need no database: they convert day
 * counts to Qt dates, to local time and to Julian days.
 */
#include "platform/TimeZoneScope.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QFile>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using testsupport::TempFolder;

namespace {

// The caller owns the open connection. Declare the TempFolder before it: locals are destroyed in
// reverse order, so the connection then goes before the folder that holds its file.
std::unique_ptr<TDISQLite3Database> NewDb(const QString& path)
{
    auto db = std::make_unique<TDISQLite3Database>(path);
    db->CreateDatabase();
    return db;
}

}  // namespace

TEST(SQLiteLayer, BindsAndReadsEveryTypeAndNull)
{
    TempFolder tmp;
    auto db = NewDb(tmp.File("t.db"));
    db->Execute("CREATE TABLE t(i INTEGER, b INTEGER, d REAL, s TEXT, x BLOB, n)");
    auto ins = db->Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
    ins->Bind_Int(1, -7);
    // 2^53 + 1, the first whole number a double cannot hold: passed through a double on the way in
    // or out it would come back as 9007199254740992.
    ins->Bind_Int64(2, 9007199254740993LL);
    ins->Bind_Double(3, 2.5);
    ins->Bind_Str(4, QString::fromUtf8("Carex \xc3\xa9l\xc3\xa9gans 'x'"));
    // The length is given because the bytes start with a zero, which would otherwise end the text
    // at once and leave an empty blob.
    ins->Bind_Blob(5, QByteArray("\0\1\2", 3));
    ins->Bind_Null(6);
    EXPECT_EQ(ins->StepAndReset(), 101);
    EXPECT_EQ(db->LastInsertRowID(), 1);

    // The columns have the order of the parameters above but count from 0, so parameter 4 is read
    // back as column 3.
    auto sel = db->Prepare("SELECT i, b, d, s, x, n FROM t");
    ASSERT_EQ(sel->Step(), 100);
    EXPECT_EQ(sel->Column_Count(), 6);
    EXPECT_EQ(sel->Column_Name(3), "s");
    EXPECT_EQ(sel->Column_Int(0), -7);
    EXPECT_EQ(sel->Column_Int64(1), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(sel->Column_Double(2), 2.5);
    EXPECT_EQ(sel->Column_Str(3), QString::fromUtf8("Carex \xc3\xa9l\xc3\xa9gans 'x'"));
    EXPECT_EQ(sel->Column_Blob(4), QByteArray("\0\1\2", 3));
    EXPECT_EQ(sel->Column_Bytes(4), 3);
    // SQLite's own type codes: 1 integer, 2 float, 3 text, 4 blob, 5 null. The last column has no
    // declared type and holds the NULL.
    const int expectedTypes[] = {1, 1, 2, 3, 4, 5};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(sel->Column_Type(c), expectedTypes[c]) << c;
    // A NULL reads as 0 or empty text.
    EXPECT_EQ(sel->Column_Int(5), 0);
    // QString's comparison takes a null and an empty string as equal, so this holds for either.
    EXPECT_EQ(sel->Column_Str(5), QString());
    EXPECT_EQ(sel->Step(), 101);
}

TEST(SQLiteLayer, ErrorsCarryCodeMessageAndStatement)
{
    TempFolder tmp;
    auto db = NewDb(tmp.File("t.db"));
    try {
        db->Execute("SELECT * FROM nosuchtable");
        FAIL() << "no exception";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.ErrorCode(), 1);
        EXPECT_STREQ(e.what(), "SQLite3 Error 1 - no such table: nosuchtable");
        EXPECT_EQ(e.Sql(), "SELECT * FROM nosuchtable");
    }
    db->Execute("CREATE TABLE u(id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    // Preparing succeeds, since SQLite checks constraints when the statement runs; the error has
    // to come from Step.
    auto st = db->Prepare("INSERT INTO u VALUES (1, NULL)");
    try {
        st->Step();
        FAIL() << "no exception";
    } catch (const ESQLite3Error& e) {
        // The primary code for a constraint, not the extended one for NOT NULL (19 + 5 * 256 =
        // 1299).
        EXPECT_EQ(e.ErrorCode(), 19);
        EXPECT_STREQ(e.what(), "SQLite3 Error 19 - NOT NULL constraint failed: u.v");
    }
    EXPECT_EQ(ESQLite3Error(5, "").Message(), "SQLite3 Error 5");
}

TEST(SQLiteLayer, ExecuteRunsSeveralStatements)
{
    TempFolder tmp;
    auto db = NewDb(tmp.File("t.db"));
    // SQLite compiles one statement at a time and hands back the rest of the text, so Execute has
    // to go on until nothing is left. The blanks at the end compile to no statement and must not
    // count as an error.
    db->Execute("CREATE TABLE a(x); INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);  ");
    auto st = db->Prepare("SELECT sum(x) FROM a");
    ASSERT_EQ(st->Step(), 100);
    EXPECT_EQ(st->Column_Int(0), 3);
}

TEST(SQLiteLayer, NotADatabaseAndMissingFileRaise)
{
    TempFolder tmp;
    tmp.WriteFile("junk.db", QByteArray(4096, 'x'));
    TDISQLite3Database junk(tmp.File("junk.db"));
    // Opening does not fail yet: SQLite reads the header of the file only when a statement first
    // needs it.
    junk.Open();
    try {
        junk.Execute("SELECT * FROM sqlite_master");
        FAIL() << "no exception";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.ErrorCode(), 26);
        EXPECT_STREQ(e.what(), "SQLite3 Error 26 - file is not a database");
    }
    // The failed read must leave a file that is not a database exactly as it was.
    EXPECT_EQ(tmp.ReadFile("junk.db"), QByteArray(4096, 'x'));

    TDISQLite3Database missing(tmp.File("missing.db"));
    // Open is for files that exist. If it let SQLite create the file, a mistyped path would give
    // an empty database instead of an error.
    EXPECT_THROW(missing.Open(), ESQLite3Error);
    EXPECT_FALSE(missing.Connected());
    EXPECT_FALSE(QFile::exists(tmp.File("missing.db")));
}

TEST(SQLiteLayer, BusyIsRetriedThenRaised)
{
    TempFolder tmp;
    auto writer = NewDb(tmp.File("busy.db"));
    writer->Execute("CREATE TABLE t(x); INSERT INTO t VALUES (1)");
    TDISQLite3Database reader(tmp.File("busy.db"));
    reader.Open();
    // Prepared before the lock is taken, because preparing reads the schema and would itself run
    // into the lock.
    auto st = reader.Prepare("SELECT x FROM t");

    writer->Execute("BEGIN EXCLUSIVE");
    const auto start = std::chrono::steady_clock::now();
    try {
        st->Step();
        FAIL() << "no exception";
    } catch (const ESQLite3Error& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_STREQ(e.what(), "SQLite3 Error 5 - database is locked");
    }
    // Eight retries, 10 ms apart.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));

    // A lock released during the retries lets the step succeed.
    std::thread release([&] {
        // 25 ms falls well inside the 80 ms or more that the retries last. The main thread leaves
        // the writer connection alone until the join.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        writer->Execute("COMMIT");
    });
    // The same statement that failed above is stepped again, without being prepared anew. The
    // checks before the join are EXPECT, not ASSERT: an early return would destroy a thread not
    // yet joined, which ends the program.
    EXPECT_EQ(st->Step(), 100);
    EXPECT_EQ(st->Column_Int(0), 1);
    release.join();
}

// A connection with a busy timeout waits it once on a lock held elsewhere, not once more on
// each of the eight retries (which made 3 s into 27 s), and keeps its timeout afterwards.
TEST(SQLiteLayer, BusyTimeoutIsWaitedOnceThenRaised)
{
    // One wait of 300 ms and eight retries 10 ms apart come to about 380 ms, under the limit of
    // 900 ms; nine waits would take 2700 ms.
    constexpr int TimeoutMs = 300;
    TempFolder tmp;
    auto writer = NewDb(tmp.File("locked.db"));
    writer->Execute("CREATE TABLE t(x); INSERT INTO t VALUES (1)");
    for (const bool stepping : {true, false}) {
        const char* name = stepping ? "step" : "prepare";
        TDISQLite3Database other(tmp.File("locked.db"));
        other.Open();
        other.Execute(QString("PRAGMA busy_timeout = %1").arg(TimeoutMs));
        // Stepping: prepared before the lock. Preparing: a fresh connection reads the schema.
        std::unique_ptr<TDISQLite3Statement> insert;
        if (stepping) insert = other.Prepare("INSERT INTO t VALUES (2)");
        writer->Execute("BEGIN EXCLUSIVE");
        const auto start = std::chrono::steady_clock::now();
        try {
            if (stepping)
                insert->Step();
            else
                other.Prepare("SELECT x FROM t");
            // Not FAIL, which would return with the lock still held and skip the second case.
            ADD_FAILURE() << name << ": no exception";
        } catch (const ESQLite3Error& e) {
            EXPECT_STREQ(e.what(), "SQLite3 Error 5 - database is locked") << name;
        }
        // Taken before the commit so that its time is not counted. The commit must follow in each
        // round, as the next BEGIN would fail inside an open transaction.
        const auto waited = std::chrono::steady_clock::now() - start;
        writer->Execute("COMMIT");
        EXPECT_GE(waited, std::chrono::milliseconds(TimeoutMs)) << name;
        // Once the timeout and the retries: far below the nine timeouts of a repeated wait.
        EXPECT_LT(waited, std::chrono::milliseconds(3 * TimeoutMs)) << name;
        auto timeout = other.Prepare("PRAGMA busy_timeout");
        ASSERT_EQ(timeout->Step(), TDISQLite3Statement::StepRow);
        EXPECT_EQ(timeout->Column_Int(0), TimeoutMs) << name;
    }
}

TEST(SQLiteLayer, StatementFreedOnFailureLeavesConnectionUsable)
{
    TempFolder tmp;
    auto db = NewDb(tmp.File("t.db"));
    db->Execute("CREATE TABLE t(x UNIQUE)");
    // In the first round the first step inserts the row and the second one breaks the UNIQUE rule;
    // in the other rounds the first step already fails. Each time the exception destroys the
    // statement as it leaves the block.
    for (int i = 0; i < 3; ++i) {
        try {
            auto st = db->Prepare("INSERT INTO t VALUES (1)");
            st->Step();
            st->Reset();
            st->Step();
        } catch (const ESQLite3Error&) {
        }
    }
    // No statement is left unfinalised: the database closes for real and a
    // schema change (which needs no pending statements) succeeds.
    db->Execute("DROP TABLE t");
    // Asked for the statement after null, SQLite gives the first one of the connection; null means
    // there is none.
    EXPECT_EQ(sqlite3_next_stmt(db->Handle(), nullptr), nullptr);
}

TEST(SQLiteLayer, TransactionGuardRollsBackUnlessCommitted)
{
    TempFolder tmp;
    auto db = NewDb(tmp.File("t.db"));
    db->Execute("CREATE TABLE t(x)");
    try {
        // The guard is destroyed before the catch block runs, so the rollback is done by the time
        // the next transaction begins; SQLite does not nest BEGIN.
        sqlite::Transaction tr(*db);
        db->Execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    {
        sqlite::Transaction tr(*db);
        db->Execute("INSERT INTO t VALUES (2)");
        tr.Commit();
    }
    // A first row that survived its rollback would show here as "1,2".
    auto st = db->Prepare("SELECT group_concat(x) FROM t");
    ASSERT_EQ(st->Step(), 100);
    EXPECT_EQ(st->Column_Str(0), "2");
    EXPECT_FALSE(db->InTransaction());
}

TEST(SQLiteLayer, ForeignKeysGuardNestsAndCascades)
{
    TempFolder tmp;
    auto db = NewDb(tmp.File("t.db"));
    // The cascade works only while foreign keys are switched on; with them off, the delete below
    // would leave row 10 of c without its parent.
    db->Execute(
        "CREATE TABLE p(id INTEGER PRIMARY KEY);"
        "CREATE TABLE c(id INTEGER PRIMARY KEY, pid INTEGER REFERENCES p(id) ON DELETE CASCADE);"
        "INSERT INTO p VALUES (1); INSERT INTO c VALUES (10, 1);");
    EXPECT_FALSE(sqlite::ForeignKeysOn(*db));
    {
        sqlite::ForeignKeysGuard outer(*db);
        {
            sqlite::ForeignKeysGuard inner(*db);
            // The guard comes before the transaction because the switch has no effect inside one.
            // Destruction runs the other way round, so the transaction is over when the guard puts
            // the setting back.
            sqlite::Transaction tr(*db);
            db->Execute("DELETE FROM p WHERE id = 1");
            tr.Commit();
        }
        EXPECT_TRUE(sqlite::ForeignKeysOn(*db));  // the outer guard still holds
    }
    // The outer guard restores the state it found, which was off.
    EXPECT_FALSE(sqlite::ForeignKeysOn(*db));
    auto st = db->Prepare("SELECT count(*) FROM c");
    ASSERT_EQ(st->Step(), 100);
    EXPECT_EQ(st->Column_Int(0), 0);

    // Switching inside a transaction would be ignored by SQLite: refused loudly.
    db->Execute("BEGIN");
    EXPECT_THROW(sqlite::ForeignKeysGuard g(*db), ESQLite3Error);
    db->Execute("ROLLBACK");
}

TEST(SQLiteLayer, QuotingHelpers)
{
    // A quote inside the name is doubled: a"b becomes "a""b". Literals do the same with the single
    // quote.
    EXPECT_EQ(sqlite::QuoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(sqlite::QuoteLiteral("O'Hara"), "'O''Hara'");
    EXPECT_EQ(sqlite::IdList(std::vector<qint64>{5, 9007199254740993LL, -1}),
              "5,9007199254740993,-1");
    EXPECT_EQ(sqlite::IdList(std::vector<int>{}), "");
}

TEST(SQLiteLayer, DateTimesOutsideTheRangeGiveNoDate)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // 9223372036854775808 is 2^63, the first double above the range of qint64. Converting it,
        // an infinity or NaN to an integer is undefined in C++, so the range has to be tested
        // before the conversion.
        double Value;
        QDateTime When;  // invalid: no date
    } cases[] = {
        {inf, {}},
        {-inf, {}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
        {1e300, {}},
        {-1e300, {}},
        {9223372036854775808.0, {}},
        {-9223372036854775808.0, {}},
        // Finite, but past any year a QDate can hold.
        {1e12, {}},
        {-1e12, {}},
        {0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {45366.25, QDateTime(QDate(2024, 3, 15), QTime(6, 0))},
        {-0.25, QDateTime(QDate(1899, 12, 29), QTime(18, 0))},
        {2958465.5, QDateTime(QDate(9999, 12, 31), QTime(12, 0))},
        {-693593, QDateTime(QDate(1, 1, 1), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QDateFromDateTime(c.Value), c.When.date()) << c.Value;
        EXPECT_EQ(QDateFromDateTime(c.Value).isValid(), c.When.isValid()) << c.Value;
        EXPECT_EQ(QDateTimeFromDateTime(c.Value), c.When) << c.Value;
        EXPECT_EQ(QDateTimeFromDateTime(c.Value).isValid(), c.When.isValid()) << c.Value;
    }
}

// A date-time is the time of day as it was noted, also on the days the clocks change: 12:00 on
// the day summer time begins (Amsterdam, 28 March 2021) is not 13:00, nor 23:30 on the day it
// ends 22:30. An hour that the clocks skip keeps its wall-clock time in UTC, as no local time
// has it.
TEST(SQLiteLayer, DateTimesKeepTheirTimeOfDayOnTheDaysTheClocksChange)
{
    // Held to the end of the test, as the expected texts are right only under the clock rules of
    // this zone.
    const TimeZoneScope amsterdam("Europe/Amsterdam");
    // On 28 March the clocks go from 02:00 to 03:00: 7199 seconds is 01:59:59, the last second
    // before the gap, 3 / 24 is the first moment after it and 2.5 / 24 lies inside it.
    const struct {
        QDate Day;
        double Fraction;   // of the day
        const char* Text;  // the date-time, and whether it is in local time
    } cases[] = {
        {QDate(2021, 3, 28), 0.5, "2021-03-28 12:00:00.000 local"},
        {QDate(2021, 3, 28), 7199 / 86400.0, "2021-03-28 01:59:59.000 local"},
        {QDate(2021, 3, 28), 3 / 24.0, "2021-03-28 03:00:00.000 local"},
        {QDate(2021, 3, 28), 2.5 / 24, "2021-03-28 02:30:00.000 UTC"},
        {QDate(2021, 10, 31), 0.5, "2021-10-31 12:00:00.000 local"},
        {QDate(2021, 10, 31), 23.5 / 24, "2021-10-31 23:30:00.000 local"},
        {QDate(2021, 6, 1), 0.5, "2021-06-01 12:00:00.000 local"},
        {QDate(2021, 6, 1), 86399.999 / 86400, "2021-06-01 23:59:59.999 local"},
        // A fraction that rounds to the next midnight is that midnight.
        {QDate(2021, 3, 27), 0.9999999999, "2021-03-28 00:00:00.000 local"},
    };
    for (const auto& c : cases) {
        // Near day 44283 a double has steps of about 0.6 microseconds, so rounding to milliseconds
        // gives back the time meant. The fraction 0.9999999999 is 8.64 microseconds short of
        // midnight and rounds up into the next day.
        const TDateTime value = DateTimeFromQDate(c.Day) + c.Fraction;
        const QDateTime when = QDateTimeFromDateTime(value);
        // Compared as text because equal QDateTimes are equal moments, whatever clock they show:
        // 02:30 UTC on that day equals 04:30 local time.
        const QString text =
            when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) +
            (when.timeSpec() == Qt::LocalTime ? QStringLiteral("local") : QStringLiteral("UTC"));
        EXPECT_EQ(text.toStdString(), c.Text) << value;
    }
}

// Julian days begin at noon, so a midnight ends in .5 and a noon is a whole number.
struct JulianCase {
    QDateTime When;
    double Julian;
};

class JulianDays : public ::testing::TestWithParam<JulianCase> {};

TEST_P(JulianDays, BothWays)
{
    const auto& c = GetParam();
    const TDateTime dt = DateTimeFromQDateTime(c.When);
    EXPECT_DOUBLE_EQ(DateTimeToJulianDay(dt), c.Julian);
    // Shifted by half a day so that floor cuts at midnight instead of noon: 2446797.25 gives
    // floor(2446796.75) + 0.5 = 2446796.5.
    const double midnight = std::floor(c.Julian - 0.5) + 0.5;
    EXPECT_DOUBLE_EQ(DateToJulianDay(dt), midnight);
    EXPECT_EQ(QDateFromDateTime(JulianDayToDate(c.Julian)), c.When.date());
    EXPECT_EQ(QDateTimeFromDateTime(JulianDayToDateTime(c.Julian)), c.When);
    // Doubles of this size are about 4.7e-10 days apart, so the time of day comes back only to
    // within such a step; 1e-9 days is less than 0.1 ms.
    EXPECT_NEAR(JulianDayToTime(c.Julian), c.When.time().msecsSinceStartOfDay() / 86400000.0,
                1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JulianDays,
    ::testing::Values(
        JulianCase{QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 2415018.5},
        JulianCase{QDateTime(QDate(1987, 1, 1), QTime(0, 0)), 2446796.5},
        JulianCase{QDateTime(QDate(1987, 1, 1), QTime(18, 0)), 2446797.25},
        JulianCase{QDateTime(QDate(2000, 2, 29), QTime(0, 0)), 2451603.5},
        JulianCase{QDateTime(QDate(2024, 2, 29), QTime(12, 0)), 2460370.0},
        JulianCase{QDateTime(QDate(1900, 3, 1), QTime(0, 0)), 2415079.5},
        // Before the epoch the TDateTime is negative; the day still starts at midnight.
        JulianCase{QDateTime(QDate(1899, 12, 29), QTime(6, 0)), 2415017.75},
        JulianCase{QDateTime(QDate(1800, 1, 1), QTime(0, 0)), 2378496.5}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and must differ. The time is
        // part of the name because 1 January 1987 occurs twice, as 19870101_0000 and
        // 19870101_1800.
        return info.param.When.toString("yyyyMMdd_HHmm").toStdString();
    });
