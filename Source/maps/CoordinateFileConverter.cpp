/*
 * Converts coordinates in a worksheet or a dBASE table to another reference system and writes them
 * to two output columns. The source is either an x and y pair in the job's EPSG code or a grid
 * reference, which is first read into EPSG 4326; both then go through the same transformation.
 * Rows without usable input are skipped, but an unreadable grid reference or a failed
 * transformation ends the run with the row named. A sheet is changed in memory, with loading and
 * saving as separate calls, while a table is converted in a copy that is deleted on failure or
 * when nothing was converted.
 */
#include "CoordinateFileConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <optional>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "platform/dbf/FileNames.h"
#include "platform/dbf/Table.h"
#include "platform/gis/GisTypes.h"
#include "platform/workbook/Workbook.h"

namespace CoordinateFileConverter {

namespace {

bool IsCsv(const QString& fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

// Takes the sheet's row index, which counts from 0, and reports it as a spreadsheet shows it:
// index 4 becomes "Row 5".
[[noreturn]] void FailRow(int row, const QString& text)
{
    throw std::runtime_error(QStringLiteral("Row %1: %2").arg(row + 1).arg(text).toStdString());
}

[[noreturn]] void FailRecord(int recNo, const QString& text)
{
    throw std::runtime_error(QStringLiteral("Record %1: %2").arg(recNo).arg(text).toStdString());
}

// The cell's number; none for an empty cell or a text that is no number.
std::optional<double> NumberOf(const workbook::Sheet& sheet, int row, int col)
{
    const workbook::Cell& cell = sheet.At(row, col);
    switch (cell.Type()) {
        case workbook::CellType::Number:
            return cell.Number();
        case workbook::CellType::Text: {
            bool ok = false;
            // The C locale makes the decimal sign a point whatever the system's language, so
            // "52.5" reads the same everywhere.
            const double value = QLocale::c().toDouble(cell.RawText().trimmed(), &ok);
            if (ok) return value;
            return std::nullopt;
        }
        case workbook::CellType::Error:
            // Unlike an empty cell, an error cell ends the conversion; the message quotes the
            // column's heading from row 0.
            FailRow(row, QStringLiteral("the cell in column \"%1\" cannot be read (%2)")
                             .arg(sheet.Text(0, col), cell.RawText()));
        default:
            return std::nullopt;
    }
}

}  // namespace

// Empty headings are left out, so each name carries its own sheet index. Headings "A", "" and "C"
// give A with 0 and C with 2, and the position in the list is not the column.
std::vector<TColumn> ColumnNames(const workbook::Sheet& sheet)
{
    std::vector<TColumn> columns;
    for (int col = 0; col < sheet.ColCount(); ++col) {
        const QString name = sheet.Text(0, col);
        if (!name.isEmpty()) columns.push_back({name, col});
    }
    return columns;
}

// Letter case counts, the first of several equal headings wins, and an empty heading never
// matches. Gives -1 when nothing fits.
int FindColumn(const workbook::Sheet& sheet, const QString& name)
{
    for (int col = 0; col < sheet.ColCount(); ++col)
        if (!sheet.At(0, col).IsEmpty() && sheet.Text(0, col) == name) return col;
    return -1;
}

TOutcome ConvertSheet(workbook::Sheet& sheet, const TJob& job)
{
    // All settings are checked before the first write, so a refused job leaves the sheet
    // unchanged.
    if (job.OutX.trimmed().isEmpty() || job.OutY.trimmed().isEmpty())
        throw std::runtime_error("Name the output columns");
    if (job.Utm ? job.ColUtm < 0 : (job.ColX < 0 || job.ColY < 0))
        throw std::runtime_error("Choose the input columns");
    const int lastRow = sheet.RowCount();
    // An existing column with the output name is reused. Its converted rows are overwritten, and
    // skipped rows keep what they had.
    int outX = FindColumn(sheet, job.OutX);
    if (outX < 0) {
        outX = sheet.ColCount();
        sheet.SetText(0, outX, job.OutX);
    }
    int outY = FindColumn(sheet, job.OutY);
    if (outY < 0) {
        // Read only after the x heading is in place, so that two new columns get different
        // indexes: with 5 columns, x goes to 5 and y to 6.
        outY = sheet.ColCount();
        sheet.SetText(0, outY, job.OutY);
    }
    TOutcome outcome;
    for (int row = 1; row < lastRow; ++row) {
        double x = 0, y = 0;
        int from = job.EpsgFrom;
        if (job.Utm) {
            const QString reference = sheet.Text(row, job.ColUtm).trimmed();
            if (reference.isEmpty()) continue;
            int precision = -1;
            CoordinateConversion::NatoUTMToWGS84(reference, x, y, precision);
            // A precision still below 0 after the call marks a reference that could not be read.
            if (precision < 0)
                FailRow(row, QStringLiteral("\"%1\" is no valid grid reference").arg(reference));
            from = 4326;
        } else {
            const std::optional<double> vx = NumberOf(sheet, row, job.ColX);
            const std::optional<double> vy = NumberOf(sheet, row, job.ColY);
            // Half a pair is of no use, so both numbers must be present.
            if (!vx || !vy) continue;
            x = *vx;
            y = *vy;
        }
        double ox = 0, oy = 0;
        try {
            CoordinateConversion::TransformEPSG(from, job.EpsgTo, x, y, ox, oy);
        } catch (const gis::Error& e) {
            FailRow(row, QString::fromStdString(e.what()));
        }
        sheet.SetNumber(row, outX, ox);
        sheet.SetNumber(row, outY, oy);
        // Points holds the converted coordinates, one for each row counted in Converted.
        outcome.Points.emplace_back(ox, oy);
        ++outcome.Converted;
    }
    return outcome;
}

workbook::Workbook Load(const QString& fileName)
{
    workbook::ReadOptions options;
    options.Delimiter = QLatin1Char(',');
    return workbook::Workbook::Load(fileName, options);
}

// Only the last suffix is split off: "plots.v2.xls" becomes "plots.v2_converted.xlsx". The result
// lies in the input's folder, and a name without a suffix gets none.
QString ConvertedFileName(const QString& inputFile)
{
    const QFileInfo info(inputFile);
    QString suffix = info.suffix();
    if (workbook::FormatOfFile(inputFile) == workbook::FileFormat::Xls)
        suffix = QStringLiteral("xlsx");
    const QString base = info.completeBaseName() + QStringLiteral("_converted");
    return info.dir().filePath(suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix);
}

void Save(const workbook::Workbook& book, const QString& fileName)
{
    // A CSV file is written with the same comma that Load reads with.
    book.Save(fileName, IsCsv(fileName) ? QStringLiteral(",") : QString());
}

bool IsDbf(const QString& fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0;
}

QStringList DbfFieldNames(const QString& fileName)
{
    dbf::Table table(fileName);
    table.Open(dbf::OpenMode::ReadOnly);
    QStringList names;
    for (const auto& field : table.Fields()) names << field.Name;
    return names;
}

namespace {

const QStringList MemoExtensions{QStringLiteral(".dbt"), QStringLiteral(".fpt")};

// The memo files go with the table, so a later table of the same name does not pick up old memo
// texts.
void RemoveTable(const QString& fileName)
{
    dbf::RemoveFile(fileName);
    for (const QString& extension : MemoExtensions)
        dbf::RemoveFile(dbf::WithExtension(fileName, extension));
}

void CopyTable(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so an earlier result has to go first.
    RemoveTable(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\"").arg(QDir::toNativeSeparators(to)).toStdString());
    for (const QString& extension : MemoExtensions) {
        // A table may have no memo file at all, so a missing one is no error, but one that exists
        // must be copied.
        const QString memo = dbf::ExistingFile(dbf::WithExtension(from, extension));
        if (!memo.isEmpty() && !QFile::copy(memo, dbf::WithExtension(to, extension)))
            throw std::runtime_error(QStringLiteral("Cannot write \"%1\"")
                                         .arg(QDir::toNativeSeparators(to))
                                         .toStdString());
    }
}

// A blank field gives no number rather than 0, so its record is skipped.
std::optional<double> DbfNumber(const dbf::Table& table, int field)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(table.String(field).trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

// The output fields must already exist, as none are added here. outputFile is set even when the
// copy is deleted again, so a caller has to look at Converted before using the name.
TOutcome ConvertDbf(const QString& inputFile, const TDbfJob& job, QString& outputFile)
{
    outputFile = ConvertedFileName(inputFile);
    TOutcome outcome;
    try {
        // Inside the try block, so a copy that fails halfway is removed too.
        CopyTable(inputFile, outputFile);
        dbf::Table table(outputFile);
        table.Open(dbf::OpenMode::ReadWrite, true);
        const int outX = table.FieldIndex(job.OutX);
        const int outY = table.FieldIndex(job.OutY);
        const int fieldX = job.Utm ? -1 : table.FieldIndex(job.FieldX);
        const int fieldY = job.Utm ? -1 : table.FieldIndex(job.FieldY);
        const int fieldUtm = job.Utm ? table.FieldIndex(job.FieldUtm) : -1;
        // Only the fields of the chosen kind of input are required; those of the other kind are
        // set to -1 and not read.
        if (outX < 0 || outY < 0 || (job.Utm ? fieldUtm < 0 : (fieldX < 0 || fieldY < 0)))
            throw std::runtime_error("Choose fields of the table");
        // Optional: filled only for grid references, and only if the table has such a field.
        const int precisionField = table.FieldIndex(QStringLiteral("PRECISION"));
        for (table.First(); !table.Eof(); table.Next()) {
            double x = 0, y = 0;
            int from = job.EpsgFrom;
            int precision = -1;
            if (job.Utm) {
                const QString reference = table.String(fieldUtm).trimmed();
                if (reference.isEmpty()) continue;
                CoordinateConversion::NatoUTMToWGS84(reference, x, y, precision);
                // As in a sheet: a grid reference that cannot be read ends the conversion.
                if (precision < 0)
                    FailRecord(table.RecNo(),
                               QStringLiteral("\"%1\" is no valid grid reference").arg(reference));
                from = 4326;
            } else {
                const auto vx = DbfNumber(table, fieldX);
                const auto vy = DbfNumber(table, fieldY);
                if (!vx || !vy) continue;
                x = *vx;
                y = *vy;
            }
            double ox = 0, oy = 0;
            try {
                CoordinateConversion::TransformEPSG(from, job.EpsgTo, x, y, ox, oy);
            } catch (const gis::Error& e) {
                FailRecord(table.RecNo(), QString::fromStdString(e.what()));
            }
            // Edit opens the record for change and Post writes it, so both belong inside the loop
            // for each converted record.
            table.Edit();
            table.SetValue(outX, ox);
            table.SetValue(outY, oy);
            if (job.Utm && precisionField >= 0) table.SetValue(precisionField, precision);
            table.Post();
            outcome.Points.emplace_back(ox, oy);
            ++outcome.Converted;
        }
        // Closed before the file may be deleted below. On an exception the table object is already
        // destroyed when the handler deletes the files.
        table.Close();
    } catch (...) {
        RemoveTable(outputFile);
        throw;
    }
    if (outcome.Converted == 0) RemoveTable(outputFile);
    return outcome;
}

}  // namespace CoordinateFileConverter
