// The mathematical SQL functions registered on the project connection. SQLite's own
// functions of the same names (its "log" is base 10) are overridden there.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "DbModule.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr long double PiExtended = 3.1415926535897932385L;

const char* const WrongArgumentType = "Wrong argument type";

bool IsNumber(sqlite3_value* v)
{
    const int type = sqlite3_value_type(v);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// Every function except "truncate" takes numbers only; NULL is refused as well.
bool CheckNumbers(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (!IsNumber(argv[i])) {
            sqlite3_result_error(ctx, WrongArgumentType, -1);
            return false;
        }
    return true;
}

// A result that is not a finite number (overflow, invalid operation) is NULL.
void ResultReal(sqlite3_context* ctx, double value)
{
    if (std::isfinite(value))
        sqlite3_result_double(ctx, value);
    else
        sqlite3_result_null(ctx);
}

// A whole number as a 64-bit integer; NULL when it does not fit.
void ResultWhole(sqlite3_context* ctx, double value)
{
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double Limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= Limit || value < -Limit)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(value));
}

double Real(sqlite3_value* v)
{
    return sqlite3_value_double(v);
}

using RealFunction = double (*)(double);

// Functions of one real argument whose domain errors show as a non-finite result.
template <RealFunction F>
void Unary(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    ResultReal(ctx, F(Real(argv[0])));
}

double Acos(double x)
{
    return x < -1 || x > 1 ? NAN : std::acos(x);
}
double Asin(double x)
{
    return x < -1 || x > 1 ? NAN : std::asin(x);
}
double Atan(double x)
{
    return std::atan(x);
}
double Cos(double x)
{
    return std::cos(x);
}
double Sin(double x)
{
    return std::sin(x);
}
double Tan(double x)
{
    return std::tan(x);
}
double Exp(double x)
{
    return std::exp(x);
}
double Cot(double x)
{
    const double t = std::tan(x);
    return t == 0 ? NAN : 1 / t;
}
double Degrees(double x)
{
    return static_cast<double>(x * 180.0L / PiExtended);
}
double Radians(double x)
{
    return static_cast<double>(x * PiExtended / 180.0L);
}
double Ln(double x)
{
    return x <= 0 ? NAN : std::log(x);
}
double Log2(double x)
{
    return x <= 0 ? NAN : std::log2(x);
}
double Log10(double x)
{
    return x <= 0 ? NAN : std::log10(x);
}
double Sqrt(double x)
{
    return x < 0 ? NAN : std::sqrt(x);
}

void Atan2(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    ResultReal(ctx, std::atan2(Real(argv[0]), Real(argv[1])));
}

// log(base, x).
void LogBase(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    const double base = Real(argv[0]);
    const double x = Real(argv[1]);
    if (base <= 0 || base == 1 || x <= 0) {
        sqlite3_result_null(ctx);
        return;
    }
    ResultReal(ctx, std::log(x) / std::log(base));
}

void Pow(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    ResultReal(ctx, std::pow(Real(argv[0]), Real(argv[1])));
}

// The argument cut towards zero, then moved one step up or down by the sign of the fraction.
void CeilOrFloor(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool up)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        return;
    }
    const double x = Real(argv[0]);
    const double whole = std::trunc(x);
    const double fraction = x - whole;
    if (up && fraction > 0)
        ResultWhole(ctx, whole + 1);
    else if (!up && fraction < 0)
        ResultWhole(ctx, whole - 1);
    else
        ResultWhole(ctx, whole);
}

void Ceil(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    CeilOrFloor(ctx, argc, argv, true);
}

void Floor(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    CeilOrFloor(ctx, argc, argv, false);
}

void Mod(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
        sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
        const sqlite3_int64 x = sqlite3_value_int64(argv[0]);
        const sqlite3_int64 y = sqlite3_value_int64(argv[1]);
        if (y == 0) sqlite3_result_null(ctx);
        // The smallest integer divided by -1 overflows; its remainder is 0.
        else if (y == -1)
            sqlite3_result_int64(ctx, 0);
        else
            sqlite3_result_int64(ctx, x % y);
        return;
    }
    const double x = Real(argv[0]);
    const double y = Real(argv[1]);
    if (y == 0) {
        sqlite3_result_null(ctx);
        return;
    }
    const double q = x / y;
    double k = std::trunc(q);
    if (q - k < 0) k -= 1;
    ResultReal(ctx, x - y * k);
}

void PiFunction(sqlite3_context* ctx, int, sqlite3_value**)
{
    sqlite3_result_double(ctx, Pi);
}

void Sign(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!CheckNumbers(ctx, argc, argv)) return;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_value_int64(argv[0]);
        sqlite3_result_int(ctx, v > 0 ? 1 : (v < 0 ? -1 : 0));
        return;
    }
    const double v = Real(argv[0]);
    if (v == 0)
        sqlite3_result_int(ctx, 0);
    else if (v < 0)
        sqlite3_result_int(ctx, -1);
    else
        sqlite3_result_int(ctx, 1);  // above zero, and NaN
}

void Truncate(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const sqlite3_int64 digits = argc > 1 ? sqlite3_value_int64(argv[1]) : 0;
    if (type == SQLITE_INTEGER) {
        const sqlite3_int64 value = sqlite3_value_int64(argv[0]);
        if (digits >= 0) {
            sqlite3_result_int64(ctx, value);
            return;
        }
        const int n = digits < -18 ? 18 : static_cast<int>(-digits);
        sqlite3_int64 scale = 1;
        for (int i = 0; i < n; ++i) scale *= 10;
        sqlite3_result_int64(ctx, value / scale * scale);
        return;
    }
    const double x = Real(argv[0]);
    if (digits == 0) {
        ResultReal(ctx, std::trunc(x));
        return;
    }
    const int d = digits < -20 ? -20 : (digits > 20 ? 20 : static_cast<int>(digits));
    // Powers of ten up to 10^22 are exact; dividing by one keeps whole results exact.
    const double scale = std::pow(10.0, d < 0 ? -d : d);
    if (d > 0) {
        // A value with no more decimals than asked comes back as it is: a whole number (whose
        // product with the scale may overflow) or one that the scaled product only misses by
        // its rounding (0.29 * 100 gives 28.999...).
        if (std::trunc(x) == x || std::round(x * scale) / scale == x)
            ResultReal(ctx, x);
        else
            ResultReal(ctx, std::trunc(x * scale) / scale);
    } else
        ResultReal(ctx, std::trunc(x / scale) * scale);
}

using Callback = void (*)(sqlite3_context*, int, sqlite3_value**);

// Nothing may be thrown into the engine: an unexpected failure gives NULL.
template <Callback F>
void Guarded(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    try {
        F(ctx, argc, argv);
    } catch (...) {
        sqlite3_result_null(ctx);
    }
}

struct FunctionEntry {
    const char* Name;
    int Arguments;
    Callback Function;
};

const FunctionEntry Functions[] = {
    {"acos", 1, Guarded<Unary<Acos>>},
    {"asin", 1, Guarded<Unary<Asin>>},
    {"atan", 1, Guarded<Unary<Atan>>},
    {"atan", 2, Guarded<Atan2>},
    {"atan2", 2, Guarded<Atan2>},
    {"ceil", 1, Guarded<Ceil>},
    {"ceiling", 1, Guarded<Ceil>},
    {"cos", 1, Guarded<Unary<Cos>>},
    {"cot", 1, Guarded<Unary<Cot>>},
    {"degrees", 1, Guarded<Unary<Degrees>>},
    {"exp", 1, Guarded<Unary<Exp>>},
    {"floor", 1, Guarded<Floor>},
    {"ln", 1, Guarded<Unary<Ln>>},
    {"log", 1, Guarded<Unary<Ln>>},
    {"log", 2, Guarded<LogBase>},
    {"log2", 1, Guarded<Unary<Log2>>},
    {"log10", 1, Guarded<Unary<Log10>>},
    {"mod", 2, Guarded<Mod>},
    {"pi", 0, Guarded<PiFunction>},
    {"pow", 2, Guarded<Pow>},
    {"radians", 1, Guarded<Unary<Radians>>},
    {"sign", 1, Guarded<Sign>},
    {"sin", 1, Guarded<Unary<Sin>>},
    {"sqrt", 1, Guarded<Unary<Sqrt>>},
    {"tan", 1, Guarded<Unary<Tan>>},
    {"truncate", 1, Guarded<Truncate>},
    {"truncate", 2, Guarded<Truncate>},
};

}  // namespace

void TmodDb::RegisterSqlFunctions(TDISQLite3Database& db)
{
    sqlite3* handle = db.Handle();
    if (!handle) return;
    for (const FunctionEntry& f : Functions) {
        const int rc = sqlite3_create_function_v2(handle, f.Name, f.Arguments,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                  f.Function, nullptr, nullptr, nullptr);
        db.Check(rc, QStringLiteral("register SQL function %1").arg(QLatin1String(f.Name)));
    }
}
