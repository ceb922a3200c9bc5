/*
 * Converts the query criteria to a workbook of named sheets and back. Save fills the sheets in
 * memory and writes them at the end, while Load checks the file's size, then streams one sheet
 * after another through a single reader and converts the displayed text of the cells. The position
 * of a row in its sheet decides where its values go, so both directions must keep to the same row
 * and column numbers. Load starts the header, species and box grids afresh at fixed sizes, but
 * appends GIS layers and polygons to the lists it is given. The options come last and can replace
 * a value taken from the settings.
 */
#include "CriteriaWorkbook.h"

#include <QFileInfo>
#include <cmath>
#include <memory>

#include "core/GeneralFunctions.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookError.h"

namespace query {

namespace {

// A number of a file as an int: out-of-range values (and NaN) are held to the int range
// before they are converted.
int BoundedInt(double number)
{
    // NaN has no place in the range and compares false with both bounds, so it is given 0 here and
    // not left to qBound.
    if (std::isnan(number)) return 0;
    // The bound comes before the conversion because converting a double outside the int range is
    // undefined: 3e9 becomes 2147483647. A fraction is cut off, so 2.9 gives 2.
    return int(qBound(-2147483647.0, number, 2147483647.0));
}

const QString Yes = QStringLiteral("Y");
const QString No = QStringLiteral("N");

QString YN(bool value)
{
    return value ? Yes : No;
}

// Zero is written as an empty text, which IntCell reads back as 0.
QString Number(int value)
{
    return value == 0 ? QString() : QString::number(value);
}

// The cells of a sheet row read back as texts.
struct TRow {
    std::vector<workbook::Cell> Cells;
    // A column beyond the row's last cell reads as empty, so callers need not check how long a row
    // is.
    QString Text(int col) const
    {
        return col >= 0 && size_t(col) < Cells.size() ? Cells[size_t(col)].Display() : QString();
    }
};

// Reads a whole number, with blanks around it allowed and an empty cell taken as 0; "12.5" or
// "abc" throws. The column counts from 0 and is raised by one for the message, while sheetRow must
// already count from 1.
int IntCell(const TRow& row, int col, const QString& sheet, int sheetRow)
{
    const QString text = row.Text(col).trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw CriteriaError(QStringLiteral("'%1' in column %2 of row %3 of sheet \"%4\" is not an "
                                           "integer")
                                .arg(text)
                                .arg(col + 1)
                                .arg(sheetRow)
                                .arg(sheet));
    return value;
}

// "Y", "y" and " y " are ticked; other text, "yes" and an empty cell included, is not.
bool Ticked(const QString& text)
{
    return text.trimmed().compare(Yes, Qt::CaseInsensitive) == 0;
}

// Grid row i goes to sheet row i + 1, below the captions. All cells are texts, the row number and
// the percentages included.
void WriteSpecies(workbook::Sheet& sheet, const TSpeciesCriteria& species)
{
    const QStringList& captions = TCriteriaWorkbook::SpeciesCaptions();
    for (int c = 0; c < captions.size(); ++c) sheet.SetText(0, c, captions[c]);
    for (size_t i = 0; i < species.Rows.size(); ++i) {
        const TSpeciesRow& row = species.Rows[i];
        const int r = int(i) + 1;
        sheet.SetText(r, 0, QString::number(r));
        sheet.SetText(r, 1, row.ID);
        sheet.SetText(r, 2, row.Name);
        sheet.SetText(r, 3, YN(row.Mandatory));
        // Empty limits are written out as the full range 0 to 100, so they come back from Load as
        // these texts and not as empty ones.
        sheet.SetText(r, 4, row.MinPercentage.isEmpty() ? QStringLiteral("0") : row.MinPercentage);
        sheet.SetText(r, 5,
                      row.MaxPercentage.isEmpty() ? QStringLiteral("100") : row.MaxPercentage);
        sheet.SetText(r, 6, YN(row.Select));
    }
}

// Reads a sheet row by row, bounded in rows, columns and cells.
class TSheetRows {
public:
    // Opens the sheet at once. The reader is shared and held by reference, so it must outlive this
    // object, and one sheet is read to its end before the next is opened.
    TSheetRows(workbook::Reader& reader, int sheet, int maxRows)
        : FReader(reader), FMaxRows(maxRows)
    {
        FReader.OpenSheet(sheet);
    }
    // The next row below maxRows; false at the end.
    bool Next(int& row, TRow& cells)
    {
        // NextRow sets row before it is compared with the limit. The first row at or past the
        // limit ends the reading, which keeps the row number usable as an index into grids of
        // fixed size.
        if (!FReader.NextRow(row, cells.Cells) || row >= FMaxRows) return false;
        return true;
    }

private:
    workbook::Reader& FReader;
    int FMaxRows;
};

// Replaces the grid with SpeciesRows default rows and fills those the sheet has. Column 0, the row
// number, is not read: the place in the sheet decides the grid row.
void ReadSpecies(workbook::Reader& reader, int sheet, TSpeciesCriteria& species)
{
    species.Rows.assign(TCriteriaWorkbook::SpeciesRows, TSpeciesRow());
    // One row more than the grid, for the captions: sheet rows 1 to 1000 fill grid rows 0 to 999.
    TSheetRows rows(reader, sheet, TCriteriaWorkbook::SpeciesRows + 1);
    int r = 0;
    TRow row;
    while (rows.Next(r, row)) {
        if (r == 0) continue;  // the captions
        // Uses the row number that Next reports and not a count of calls, so a gap in the sheet's
        // rows does not shift the ones after it.
        TSpeciesRow& s = species.Rows[size_t(r - 1)];
        s.ID = row.Text(1).trimmed();
        s.Name = row.Text(2);
        s.Mandatory = Ticked(row.Text(3));
        s.MinPercentage = row.Text(4).isEmpty() ? QStringLiteral("0") : row.Text(4);
        s.MaxPercentage = row.Text(5).isEmpty() ? QStringLiteral("100") : row.Text(5);
        s.Select = Ticked(row.Text(6));
    }
}

}  // namespace

// The order matches the column numbers used in WriteSpecies and ReadSpecies; a caption moved here
// needs both changed. The list is built once and the reference stays valid.
const QStringList& TCriteriaWorkbook::SpeciesCaptions()
{
    static const QStringList captions = {"",      "ID",    "Species name", "Mandatory",
                                         "Min %", "Max %", "Select"};
    return captions;
}

// Each sheet is filled completely before the next one is added, so no sheet reference is used
// across a later AddSheet. Nothing reaches the disk until the final book.Save.
void TCriteriaWorkbook::Save(const TQueryCriteria& criteria, const QString& fileName)
{
    workbook::Workbook book;
    workbook::Sheet& header = book.AddSheet(QStringLiteral("header"));
    for (size_t i = 0; i < criteria.Header.size(); ++i) {
        const THeaderRow& row = criteria.Header[i];
        // Sheet row 0 stays without content here, and Load skips it.
        const int r = int(i) + 1;
        header.SetText(r, 0, QString::number(r));
        header.SetText(r, 1, Number(row.FieldID));
        // For a row without a field the four number columns stay empty; with a field, a zero in
        // the three after the first is written as "0".
        header.SetText(r, 2, row.FieldID == 0 ? QString() : QString::number(row.DataType));
        header.SetText(r, 3, row.FieldID == 0 ? QString() : QString::number(row.FieldListID));
        header.SetText(r, 4, row.FieldID == 0 ? QString() : QString::number(row.LookupDataID));
        header.SetText(r, 5, row.FieldName);
        header.SetText(r, 6, row.Operator);
        // The parts after the first go behind the fixed columns: "a;b;c" puts "a" in column 7, "b"
        // in column 11 and "c" in column 12. Splitting an empty value still gives one part, so
        // first() has an element.
        const QStringList parts = row.Value.split(QLatin1Char(';'));
        header.SetText(r, 7, parts.first());
        for (int p = 1; p < parts.size(); ++p) header.SetText(r, 10 + p, parts[p]);
        header.SetText(r, 8, YN(row.Select));
        header.SetText(r, 9, row.LogicalOperant);
        header.SetText(r, 10, YN(row.IncludeNull));
    }
    WriteSpecies(book.AddSheet(QStringLiteral("species1")), criteria.Include);
    WriteSpecies(book.AddSheet(QStringLiteral("species2")), criteria.Exclude);

    workbook::Sheet& settings = book.AddSheet(QStringLiteral("settings"));
    // Written as the numbers 1 and 0; Load compares the displayed text with "1".
    settings.SetNumber(0, 0, criteria.Include.AddChildren ? 1 : 0);
    settings.SetNumber(0, 1, criteria.Exclude.AddChildren ? 1 : 0);
    settings.SetNumber(0, 2, criteria.TaxonListID);
    for (int i = 0; i < criteria.GisLayers.size(); ++i)
        settings.SetText(1, i, criteria.GisLayers[i]);
    for (int i = 0; i < criteria.Geometries.size(); ++i)
        settings.SetText(2, i, criteria.Geometries[i]);
    settings.SetNumber(3, 0, criteria.Include.MinNrOfSpecies);
    settings.SetNumber(3, 1, criteria.Exclude.MinNrOfSpecies);
    // The same option is also written to the "options" sheet, and that copy wins on loading
    // because it is read later.
    settings.SetNumber(4, 0, int(criteria.Options.GeoReferencing));
    // Box k goes to sheet row 5 + k, so the last possible one, k = 99, is in row 104. Empty
    // coordinates get no cell and read back as empty.
    for (size_t k = 0; k < criteria.BoundingBoxes.size() && k < size_t(BoxRows); ++k)
        for (int c = 0; c < 4; ++c)
            if (!criteria.BoundingBoxes[k][size_t(c)].isEmpty())
                settings.SetText(5 + int(k), c, criteria.BoundingBoxes[k][size_t(c)]);

    workbook::Sheet& options = book.AddSheet(QStringLiteral("options"));
    options.SetNumber(0, 0, criteria.Options.MaxSpeciesPerPlotObs);
    options.SetNumber(1, 0, criteria.Options.MaxLocationUncertainty);
    options.SetText(2, 0,
                    criteria.Options.ExcludeRestrictedAccess ? QStringLiteral("true")
                                                             : QStringLiteral("false"));
    options.SetNumber(3, 0, int(criteria.Options.GeoReferencing));
    book.Save(fileName);
}

// Reads the sheets in a fixed order and writes into the criteria as it goes, so an exception
// leaves the parts already read in place. Options that the file lacks keep the values the caller
// passed in.
void TCriteriaWorkbook::Load(const QString& fileName, TQueryCriteria& criteria)
{
    const QFileInfo info(fileName);
    // isFile is also false for a directory, which is thus reported like a missing file.
    if (!info.isFile())
        throw workbook::WorkbookError(QStringLiteral("Cannot open \"%1\"").arg(fileName));
    // Tested before the reader is opened. The shift turns bytes into megabytes for the message:
    // 67108864 >> 20 = 64.
    if (info.size() > MaxFileSize)
        throw workbook::WorkbookError(QStringLiteral("\"%1\" is too large for a criteria file "
                                                     "(%2 MB at most)")
                                          .arg(fileName)
                                          .arg(MaxFileSize >> 20));
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
    const QStringList sheets = reader->SheetNames();
    // Looks a sheet up by name, so the order of these sheets in the file does not matter; a
    // missing one is an error.
    auto sheetIndex = [&](const QString& name) {
        const int index = int(sheets.indexOf(name));
        if (index < 0)
            throw CriteriaError(QStringLiteral("The workbook has no sheet \"%1\"").arg(name));
        return index;
    };

    // 1. header
    {
        const QString name = QStringLiteral("header");
        criteria.Header.assign(HeaderRows, THeaderRow());
        // Sheet rows 1 to 200 are taken for grid rows 0 to 199; later rows are ignored.
        TSheetRows rows(*reader, sheetIndex(name), HeaderRows + 1);
        int r = 0;
        TRow row;
        while (rows.Next(r, row)) {
            if (r == 0) continue;
            const int sheetRow = r + 1;
            // Built aside and stored only after all its checks, so a row that throws leaves its
            // grid row at the default.
            THeaderRow h;
            h.FieldID = IntCell(row, 1, name, sheetRow);
            h.DataType = IntCell(row, 2, name, sheetRow);
            h.FieldListID = IntCell(row, 3, name, sheetRow);
            h.LookupDataID = IntCell(row, 4, name, sheetRow);
            h.FieldName = row.Text(5);
            h.Operator = row.Text(6).trimmed();
            // An empty operator is accepted, as in a row that is not in use.
            if (!h.Operator.isEmpty() && !IsComparisonOperant(h.Operator))
                throw CriteriaError(
                    QStringLiteral("Unknown comparison operant '%1' in row %2 of sheet \"%3\"")
                        .arg(h.Operator)
                        .arg(sheetRow)
                        .arg(name));
            h.Value = row.Text(7);
            if (!h.Value.isEmpty()) {
                // Joins the further parts again: "3" in column 7 with "5" and "9" in columns 11
                // and 12 gives "3;5;9". The scan ends at the row's last cell or after
                // MaxValueParts columns, whichever comes first, and empty cells add no separator.
                const int last = int(std::min(row.Cells.size(), size_t(11 + MaxValueParts)));
                for (int c = 11; c < last; ++c) {
                    const QString part = row.Text(c);
                    if (!part.isEmpty()) h.Value += QLatin1Char(';') + part;
                }
            }
            h.Select = Ticked(row.Text(8));
            h.LogicalOperant = row.Text(9).trimmed();
            // Unlike the comparison operator, an empty text gets no exemption here and goes
            // through the check too.
            if (!IsLogicalOperant(h.LogicalOperant))
                throw CriteriaError(
                    QStringLiteral("Unknown logical operant '%1' in row %2 of sheet \"%3\"")
                        .arg(h.LogicalOperant)
                        .arg(sheetRow)
                        .arg(name));
            h.IncludeNull = Ticked(row.Text(10));
            criteria.Header[size_t(r - 1)] = h;
        }
    }
    // 2. species
    ReadSpecies(*reader, sheetIndex(QStringLiteral("species1")), criteria.Include);
    ReadSpecies(*reader, sheetIndex(QStringLiteral("species2")), criteria.Exclude);

    // 3. settings
    {
        const QString name = QStringLiteral("settings");
        // Five fixed rows and the boxes: sheet rows 0 to 104 are read.
        TSheetRows rows(*reader, sheetIndex(name), 5 + BoxRows);
        criteria.BoundingBoxes.assign(BoxRows, TBoxRow());
        int r = 0;
        TRow row;
        while (rows.Next(r, row)) {
            if (r == 0) {
                criteria.Include.AddChildren = row.Text(0).trimmed() == QLatin1String("1");
                criteria.Exclude.AddChildren = row.Text(1).trimmed() == QLatin1String("1");
                criteria.TaxonListID = IntCell(row, 2, name, 1);
            } else if (r == 1) {
                // The layers stand side by side in one row, and columns from MaxGeometries on are
                // ignored. Kept paths stay in the order of their columns.
                for (size_t c = 0; c < row.Cells.size() && c < size_t(MaxGeometries); ++c) {
                    const QString path = row.Text(int(c)).trimmed();
                    if (!path.isEmpty() && QFileInfo::exists(path)) criteria.GisLayers << path;
                }
            } else if (r == 2) {
                for (size_t c = 0; c < row.Cells.size() && c < size_t(MaxGeometries); ++c) {
                    const QString wkt = row.Text(int(c));
                    if (!wkt.isEmpty()) criteria.Geometries << wkt;
                }
            } else if (r == 3) {
                // An empty cell means a minimum of 1 here, whereas IntCell alone would give 0.
                criteria.Include.MinNrOfSpecies =
                    row.Text(0).isEmpty() ? 1 : IntCell(row, 0, name, 4);
                criteria.Exclude.MinNrOfSpecies =
                    row.Text(1).isEmpty() ? 1 : IntCell(row, 1, name, 4);
            } else if (r == 4) {
                // Held to 0 to 2 before the cast, so that a number such as 7 becomes 2 and not an
                // enum value outside that range.
                criteria.Options.GeoReferencing =
                    TGeoReferencing(qBound(0, IntCell(row, 0, name, 5), 2));
            } else {
                // Sheet rows 5 to 104 map to boxes 0 to 99; the limit given to rows keeps the
                // index within the grid.
                TBoxRow& box = criteria.BoundingBoxes[size_t(r - 5)];
                for (int c = 0; c < 4; ++c) box[size_t(c)] = row.Text(c);
                // Files of older versions kept the first layer's path in A10.
                if (r == 9) {
                    double number = 0;
                    const QString path = box[0].trimmed();
                    if (!path.isEmpty() && !GeneralFunctions::TryStrToFloatDot(path, number) && QFileInfo::exists(path) &&
                        !criteria.GisLayers.contains(path))
                        criteria.GisLayers << path;
                }
            }
        }
    }
    // 4. options
    if (sheets.size() > 4) {
        const QString name = QStringLiteral("options");
        const int index = int(sheets.indexOf(name));
        // A workbook with more than four sheets but none called "options" has its fifth sheet read
        // instead; the size check above ensures that index 4 exists.
        TSheetRows rows(*reader, index >= 0 ? index : 4, 4);
        int r = 0;
        TRow row;
        while (rows.Next(r, row)) {
            double number = 0;
            const QString text = row.Text(0).trimmed();
            switch (r) {
                case 0:
                    // Text that is not a number leaves the option as it was. The number is parsed
                    // as a double and then bounded, so "1e3" or an oversized value does not fail
                    // the load.
                    if (GeneralFunctions::TryStrToFloatDot(text, number))
                        criteria.Options.MaxSpeciesPerPlotObs = BoundedInt(number);
                    break;
                case 1:
                    if (GeneralFunctions::TryStrToFloatDot(text, number))
                        criteria.Options.MaxLocationUncertainty = BoundedInt(number);
                    break;
                case 2:
                    // Unlike the numeric options, this one is set whenever the row is present:
                    // anything but "true", in upper or lower case, turns it off.
                    criteria.Options.ExcludeRestrictedAccess =
                        text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                    break;
                case 3:
                    // Replaces the value read from row 4 of "settings" when the cell holds a
                    // number, with the same limits.
                    if (GeneralFunctions::TryStrToFloatDot(text, number))
                        criteria.Options.GeoReferencing =
                            TGeoReferencing(qBound(0, BoundedInt(number), 2));
                    break;
            }
        }
    }
}

// Only lists the files and removes nothing. A name that does not end in ".xlsx" gives an empty
// list.
QStringList TCriteriaWorkbook::OlderFiles(const QString& fileName)
{
    QStringList files;
    if (!fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) return files;
    // Cuts the five characters of ".xlsx": "dir/a.xlsx" gives "dir/a", and so the candidates
    // "dir/a.zip", "dir/a_h.csv" and "dir/a_s.csv".
    const QString stem = fileName.left(fileName.size() - 5);
    for (const QString& suffix :
         {QStringLiteral(".zip"), QStringLiteral("_h.csv"), QStringLiteral("_s.csv")})
        if (QFileInfo::exists(stem + suffix)) files << stem + suffix;
    return files;
}

}  // namespace query
