// The mathematical SQL functions of the project connection.
#include <gtest/gtest.h>

#include <cmath>

#include "core/DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/FakeMainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using testsupport::FakeMainWindow;
using testsupport::ScopedDialogs;
using testsupport::TempFolder;

namespace {

// Evaluates SQL expressions with the registered mathematical functions and compares the storage
// class and value that SQLite gives back with a table of expected results. The suite creates one
// database file and registers the functions on it once; the parameterised test then only selects
// from it, so the cases do not depend on each other or on their order. Undefined or overflowing
// results are expected as NULL, unsuitable argument types as an SQLite error. Two separate tests
// look at the registration itself: on a connection that was not opened, and on the connections of
// a project opened through TmodDb.
const double Pi = 3.141592653589793;

// Null, Integer and Real are the storage classes that typeof() reports; Error means that preparing
// or stepping the statement throws.
enum class Result { Null, Integer, Real, Error };

struct FunctionCase {
    const char* expression;
    Result kind;
    // May be left out for Null and Error. Integer results are held as double as well, which is
    // exact up to 2^53, far above the integers expected in the table.
    double value = 0;  // the integer or real result
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FunctionCase. A failing case then shows its expression instead of the bytes of the struct.
void PrintTo(const FunctionCase& c, std::ostream* os)
{
    *os << c.expression;
}

class SqlFunctions : public ::testing::TestWithParam<FunctionCase> {
protected:
    // Runs once before the first case. SQLite keeps functions per connection, so the database has
    // to be created first and the registration must use this same object.
    static void SetUpTestSuite()
    {
        Folder = new TempFolder;
        Db = new TDISQLite3Database(Folder->File("functions.db"));
        Db->CreateDatabase();
        TmodDb::RegisterSqlFunctions(*Db);
    }
    static void TearDownTestSuite()
    {
        // The connection goes before the folder, because it holds functions.db inside that folder
        // open.
        delete Db;
        delete Folder;
    }
    // Both pointers are static because GoogleTest makes a new fixture object for each case, while
    // the database has to outlive them all.
    static inline TempFolder* Folder = nullptr;
    static inline TDISQLite3Database* Db = nullptr;
};

TEST_P(SqlFunctions, GiveTheirValue)
{
    const FunctionCase& c = GetParam();
    // arg() replaces both occurrences of %1, so "pi()" becomes "SELECT typeof(pi()), pi()": column
    // 0 is the type and column 1 the value.
    const QString sql = QStringLiteral("SELECT typeof(%1), %1").arg(QLatin1String(c.expression));
    if (c.kind == Result::Error) {
        // Prepare and Step are both inside the try, so it does not matter at which of the two
        // SQLite reports the wrong argument.
        try {
            auto st = Db->Prepare(sql);
            st->Step();
            FAIL() << "no error";
        } catch (const ESQLite3Error& e) {
            EXPECT_STREQ(e.what(), "SQLite3 Error 1 - Wrong argument type");
        }
        // Error cases end here; the Error branch of the switch below is there to cover the whole
        // enum.
        return;
    }
    auto st = Db->Prepare(sql);
    ASSERT_EQ(st->Step(), TDISQLite3Statement::StepRow);
    const QString type = st->Column_Str(0);
    switch (c.kind) {
        case Result::Null:
            EXPECT_EQ(type, "null");
            break;
        case Result::Integer:
            EXPECT_EQ(type, "integer");
            EXPECT_EQ(st->Column_Int64(1), qint64(c.value));
            break;
        case Result::Real:
            EXPECT_EQ(type, "real");
            // Allows four units in the last place, so the rounding in ln(exp(2)) passes, while
            // truncate(0.29, 2) giving 0.28 would fail.
            EXPECT_DOUBLE_EQ(st->Column_Double(1), c.value);
            break;
        case Result::Error:
            break;
    }
}

// Some rows pin down rules that are easy to break. With two integers mod takes the sign of the
// dividend, mod(-7, 3) = -1; with a real argument it takes that of the divisor, mod(-7.0, 3) = 2.
// The smallest 64-bit integer modulo -1 is undefined in C++ when computed directly, yet 0 is
// expected. 0.29 * 100 is 28.999999999999996 in floating point, so multiplying and cutting would
// turn truncate(0.29, 2) into 0.28.
INSTANTIATE_TEST_SUITE_P(
    Table, SqlFunctions,
    ::testing::Values(
        // domain errors and undefined results are NULL
        FunctionCase{"acos(1.5)", Result::Null}, FunctionCase{"asin(-1.01)", Result::Null},
        FunctionCase{"sqrt(-1)", Result::Null}, FunctionCase{"ln(0)", Result::Null},
        FunctionCase{"ln(-3)", Result::Null}, FunctionCase{"log(0)", Result::Null},
        FunctionCase{"log(1, 8)", Result::Null}, FunctionCase{"log(0, 8)", Result::Null},
        FunctionCase{"log(2, 0)", Result::Null}, FunctionCase{"log2(0)", Result::Null},
        FunctionCase{"log10(-1)", Result::Null}, FunctionCase{"cot(0)", Result::Null},
        FunctionCase{"pow(-8, 0.5)", Result::Null}, FunctionCase{"pow(0, -1)", Result::Null},
        FunctionCase{"mod(5, 0)", Result::Null}, FunctionCase{"mod(5.5, 0)", Result::Null},
        // math errors the list does not name: overflow
        FunctionCase{"exp(1000)", Result::Null}, FunctionCase{"pow(10, 400)", Result::Null},
        FunctionCase{"degrees(1e308)", Result::Null}, FunctionCase{"ceil(1e300)", Result::Null},
        // values
        FunctionCase{"acos(1)", Result::Real, 0}, FunctionCase{"asin(1)", Result::Real, Pi / 2},
        FunctionCase{"atan(1)", Result::Real, Pi / 4},
        FunctionCase{"atan(1, 0)", Result::Real, Pi / 2},
        FunctionCase{"atan2(1, 0)", Result::Real, Pi / 2},
        FunctionCase{"atan2(0, -1)", Result::Real, Pi},
        FunctionCase{"atan2(-1, -1)", Result::Real, -3 * Pi / 4},
        FunctionCase{"cos(0)", Result::Real, 1}, FunctionCase{"sin(0)", Result::Real, 0},
        FunctionCase{"tan(0)", Result::Real, 0},
        FunctionCase{"cot(1)", Result::Real, 1 / std::tan(1.0)},
        FunctionCase{"degrees(pi())", Result::Real, 180},
        FunctionCase{"radians(180)", Result::Real, Pi}, FunctionCase{"exp(0)", Result::Real, 1},
        FunctionCase{"ln(exp(2))", Result::Real, 2},
        // "log" with one argument is the natural logarithm, not base 10
        FunctionCase{"log(100)", Result::Real, std::log(100.0)},
        FunctionCase{"log(2, 8)", Result::Real, 3},
        FunctionCase{"log(10, 0.001)", Result::Real, -3}, FunctionCase{"log2(8)", Result::Real, 3},
        FunctionCase{"log10(1000)", Result::Real, 3}, FunctionCase{"pi()", Result::Real, Pi},
        FunctionCase{"pow(2, 10)", Result::Real, 1024},
        FunctionCase{"pow(-2, 3)", Result::Real, -8}, FunctionCase{"sqrt(16)", Result::Real, 4},
        FunctionCase{"floor(-2.5)", Result::Integer, -3},
        FunctionCase{"floor(2.5)", Result::Integer, 2},
        FunctionCase{"ceil(-2.5)", Result::Integer, -2},
        FunctionCase{"ceil(2)", Result::Integer, 2},
        FunctionCase{"ceiling(2.1)", Result::Integer, 3},
        FunctionCase{"floor(-3)", Result::Integer, -3},
        FunctionCase{"mod(-7, 3)", Result::Integer, -1},
        FunctionCase{"mod(7, -3)", Result::Integer, 1},
        FunctionCase{"mod(-7.0, 3)", Result::Real, 2},
        FunctionCase{"mod(7, -3.0)", Result::Real, -2},
        FunctionCase{"mod(7.5, 2)", Result::Real, 1.5},
        FunctionCase{"mod(-9223372036854775808, -1)", Result::Integer, 0},
        FunctionCase{"sign(-0.0)", Result::Integer, 0},
        FunctionCase{"sign(-5)", Result::Integer, -1}, FunctionCase{"sign(0)", Result::Integer, 0},
        FunctionCase{"sign(0.25)", Result::Integer, 1},
        FunctionCase{"sign(-1e-300)", Result::Integer, -1},
        FunctionCase{"truncate(-2.567, 1)", Result::Real, -2.5},
        FunctionCase{"truncate(2.567, 2)", Result::Real, 2.56},
        FunctionCase{"truncate(2.567, 0)", Result::Real, 2},
        FunctionCase{"truncate(-2.9)", Result::Real, -2},
        FunctionCase{"truncate(1250.5, -2)", Result::Real, 1200},
        FunctionCase{"truncate(1299, -2)", Result::Integer, 1200},
        FunctionCase{"truncate(-1299, -2)", Result::Integer, -1200},
        FunctionCase{"truncate(1234, -40)", Result::Integer, 0},
        FunctionCase{"truncate(5, 3)", Result::Integer, 5},
        // no more decimals than asked: the value as it is; more: cut
        FunctionCase{"truncate(1e300, 10)", Result::Real, 1e300},
        FunctionCase{"truncate(-1e300, 20)", Result::Real, -1e300},
        FunctionCase{"truncate(0.29, 2)", Result::Real, 0.29},
        FunctionCase{"truncate(-4.35, 2)", Result::Real, -4.35},
        FunctionCase{"truncate(4.359, 2)", Result::Real, 4.35},
        FunctionCase{"truncate(5)", Result::Integer, 5},
        FunctionCase{"truncate('3.7')", Result::Real, 3},
        FunctionCase{"truncate(NULL)", Result::Null},
        FunctionCase{"truncate(NULL, 2)", Result::Null},
        // wrong argument types, NULL included (only "truncate" takes them)
        FunctionCase{"sqrt(NULL)", Result::Error}, FunctionCase{"sin('a')", Result::Error},
        FunctionCase{"sin('1')", Result::Error}, FunctionCase{"mod(1, NULL)", Result::Error},
        FunctionCase{"atan2(NULL, 1)", Result::Error}, FunctionCase{"floor(x'00')", Result::Error},
        FunctionCase{"log(2, 'x')", Result::Error}, FunctionCase{"sign(NULL)", Result::Error}));

TEST(SqlFunctionsRegistration, ClosedConnectionIsLeftAlone)
{
    // Constructed but not opened, so there is no connection to register on; the call has to return
    // without throwing.
    TDISQLite3Database closed;
    EXPECT_NO_THROW(TmodDb::RegisterSqlFunctions(closed));
}

// Open registers the functions on the project connection and nowhere else.
TEST(SqlFunctionsRegistration, OnlyTheProjectConnectionHasThem)
{
    FakeMainWindow win;
    const QString dbFolder = win.Folder("databases");
    // The temporary object is destroyed at the end of this statement, so the file is closed again
    // before the project is opened.
    TDISQLite3Database(dbFolder + "Admin.sqlite").CreateDatabase();
    win.Registry().WriteString("General", "PrivateDatabaseFolder", dbFolder);
    {
        // The inner block closes this connection before db.Open opens the same file.
        TDISQLite3Database project(dbFolder + "Project.db");
        project.CreateDatabase();
        project.Execute("CREATE TABLE PlotObservations (ID INTEGER PRIMARY KEY)");
    }
    // Collects the messages shown during Open, so that a failure to open can print them.
    ScopedDialogs dlg;
    TmodDb& db = win.CreateDb();
    ASSERT_TRUE(db.Open(dbFolder + "Project.db")) << dlg->Texts().join("|").toStdString();

    // SQLite's own log(X), where it is built in, has base 10 and would give 2; the expected
    // 4.605... shows that the registered function answers.
    auto st = db.DBMain.Prepare("SELECT log(100), truncate(2.567, 2)");
    ASSERT_EQ(st->Step(), TDISQLite3Statement::StepRow);
    EXPECT_DOUBLE_EQ(st->Column_Double(0), std::log(100.0));
    EXPECT_DOUBLE_EQ(st->Column_Double(1), 2.56);

    try {
        // SQLite resolves function names while preparing, so no Step is needed. The name suits
        // this check because SQLite's own function is called trunc, not truncate.
        db.DBSelections.Prepare("SELECT truncate(2.5)");
        FAIL() << "the selections connection has the function";
    } catch (const ESQLite3Error& e) {
        EXPECT_STREQ(e.what(), "SQLite3 Error 1 - no such function: truncate");
    }
}

}  // namespace
