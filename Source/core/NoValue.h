#pragma once

#include <limits>

// The values that stand for "no value" in the integer and real columns of header data, plots,
// locations and profiles, as the database has always stored them.
inline constexpr int NoInteger = std::numeric_limits<int>::max();
inline constexpr double NoFloat = std::numeric_limits<double>::infinity();
