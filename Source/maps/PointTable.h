#pragma once
// Points read from a table (delimited text or a workbook's first sheet) whose header names the
// coordinate columns: "X"/"Y" in the map's system, or longitude/latitude in WGS 84.

#include <QString>
#include <vector>

#include "platform/gis/GisTypes.h"

struct TPointTable {
    std::vector<gis::Point> Points;
    // The system of the coordinate columns; -1 when the header names no x or no y column.
    int Epsg = -1;
    // Rows that could not be read for want of coordinate columns.
    int Errors = 0;
};

// The header decides the columns (letter case ignored): "X" and "Y" are in viewerEpsg; a name
// that holds "LONGITUDE" or is "DEG_LON", "LATITUDE" or "DEG_LAT", in EPSG 4326; a later column
// overrides an earlier one. Delimited text is split at tabs when the header holds one, else at
// ";" when it holds one, else at ",". Numbers are written with a decimal point; a row whose
// values are no numbers, or whose x and y are both 0, is skipped. Throws for a file that
// cannot be read (workbook::WorkbookError naming it).
TPointTable ReadPointTable(const QString& path, int viewerEpsg);
