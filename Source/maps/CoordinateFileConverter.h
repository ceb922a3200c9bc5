#pragma once
// Coordinates in two columns of a spreadsheet or comma-separated text (or grid references in
// one column) converted between coordinate systems and written to two output columns, and the
// converted workbook saved beside the input file.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace workbook {
class Sheet;
class Workbook;
}  // namespace workbook

namespace CoordinateFileConverter {

// A named column of the header row (row 0) and its position from 0.
struct TColumn {
    QString Name;
    int Index = 0;
};
// The non-empty cells of the header row, column by column.
std::vector<TColumn> ColumnNames(const workbook::Sheet& sheet);
// The position of the header cell with exactly that text; -1 when none has it.
int FindColumn(const workbook::Sheet& sheet, const QString& name);

struct TJob {
    bool Utm = false;  // military grid references in ColUtm instead of X and Y
    int ColX = -1;
    int ColY = -1;
    int ColUtm = -1;
    int EpsgFrom = 0;  // not used with grid references (their points are WGS 84)
    int EpsgTo = 4326;
    QString OutX;
    QString OutY;
};

struct TOutcome {
    int Converted = 0;
    // The converted points in the output system.
    std::vector<std::pair<double, double>> Points;
};

// Converts every data row (from row 1) of the sheet in memory. Output names found in the
// header row are overwritten in place; others become new columns after the last one. Rows
// whose X or Y cell is empty or holds text that is no number ("." as decimal separator) are
// skipped. A cell holding an error value, an invalid grid reference or a point the
// transformation cannot handle raises std::runtime_error naming the row (as spreadsheets
// count rows, from 1); the sheet may then be half converted and must not be saved.
TOutcome ConvertSheet(workbook::Sheet& sheet, const TJob& job);

// A ".csv" file (any letter case) as comma-separated text with its byte-order mark detected,
// any other file as a workbook of its format. Throws workbook::WorkbookError.
workbook::Workbook Load(const QString& fileName);
// The input name with "_converted" before its extension; an XLS input, which cannot be
// written, gets ".xlsx".
QString ConvertedFileName(const QString& inputFile);
// Saved by the output name's extension, "," between the values of a ".csv" file.
void Save(const workbook::Workbook& book, const QString& fileName);

// The extension is ".dbf" (any letter case).
bool IsDbf(const QString& fileName);
// The field names of a dBase table in field order. Throws dbf::DbfError.
QStringList DbfFieldNames(const QString& fileName);

struct TDbfJob {
    bool Utm = false;
    QString FieldX, FieldY, FieldUtm;
    int EpsgFrom = 0;
    int EpsgTo = 4326;
    QString OutX, OutY;  // existing fields
};
// The table is never changed: a copy named by ConvertedFileName (with its memo file) gets
// the converted values, and with grid references their precision in metres in a field
// "PRECISION" when it has one. Records without both numbers ("." as decimal separator) or
// with an invalid grid reference are left as they are. Any other failure, and a run that
// converts nothing, leaves no copy; failures raise std::runtime_error.
TOutcome ConvertDbf(const QString& inputFile, const TDbfJob& job, QString& outputFile);

}  // namespace CoordinateFileConverter
