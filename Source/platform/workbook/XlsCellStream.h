#pragma once
// The cells of an XLS workbook as the XLS reader helper (tools/xls-reader) hands them to the
// program over a pipe. Plain C++ so that the helper needs nothing but freexl.
//
// Little-endian, every length bounded below:
//   Magic (8 bytes)
//   u32 sheet count, then per sheet: u32 name length, the name (UTF-8)
//   per sheet in order: 'S', u32 sheet index (0, 1, ...), then its rows:
//       'R', u32 row (increasing), u32 cell count (1 or more), then per cell:
//           u16 column (increasing), u8 kind, and a number (f64) or a text (u32 length,
//           UTF-8); dates and times come as freexl's text ("yyyy-MM-dd", "HH:mm:ss")
//   'E' (the end; nothing follows)

#include <cstdint>

namespace workbook::xlsstream {

inline constexpr char Magic[8] = {'R', 'R', 'X', 'L', 'S', '1', '\r', '\n'};

inline constexpr char SheetRecord = 'S';
inline constexpr char RowRecord = 'R';
inline constexpr char EndRecord = 'E';

enum class Kind : std::uint8_t { Number = 1, Text = 2, Date = 3, DateTime = 4, Time = 5 };

inline constexpr std::uint32_t MaxSheets = 4096;
inline constexpr std::uint32_t MaxNameBytes = 1024;
// A cell holds at most 32,767 characters; in UTF-8 at most three bytes each.
inline constexpr std::uint32_t MaxTextBytes = 32767 * 3;
inline constexpr std::uint32_t MaxRows = 1048576;
inline constexpr std::uint32_t MaxCols = 16384;

}  // namespace workbook::xlsstream
