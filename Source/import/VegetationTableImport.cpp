/*
 * Turns a vegetation table on a worksheet into plots, species records and header values in the
 * database. The steps hand on string grids: the sheet fills the species grid, matching writes
 * taxon and layer ids into its leading columns, the cover scan gives the list behind the cover
 * grid, and the rows above the first species become a transposed header grid. Import reads ids,
 * names and formats back from these grids as text, so whatever the cells hold at that moment is
 * what gets stored. Sheet rows and columns in the layout count from 1, and 0 means not set.
 */
#include "VegetationTableImport.h"

#include <QHash>
#include <QSet>
#include <limits>
#include <stdexcept>

#include "HeaderValues.h"
#include "ImportMatcher.h"
#include "NumberText.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/PlannerStatistics.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Sheet.h"
#include "reference/OriginalTaxonConcepts.h"

namespace VegetationTable {

namespace {

// Passed with TableNoFloat in the integer and float arguments of a data record that carries only a
// lookup id or a text.
constexpr int TableNoInteger = std::numeric_limits<int>::max();
constexpr double TableNoFloat = std::numeric_limits<double>::infinity();

// An empty range counts as finished, which also avoids a division by zero. The product is formed
// as a double, so a large part cannot overflow an int; 1 of 4 gives 25.
int Percent(int part, int whole)
{
    return whole <= 0 ? 100 : GeneralFunctions::RoundHalfUp(part * 100.0 / whole);
}

// An empty cell, a word or "12.5" gives false and sets value to 0, while " 12 " gives 12. Negative
// numbers pass, so callers test the range themselves.
bool WholeNumber(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Missing settings raise std::invalid_argument, whereas failures while storing raise
// std::runtime_error, so a caller can tell the two apart.
[[noreturn]] void RefuseTable(const char* message) { throw std::invalid_argument(message); }

}  // namespace

void FillSpeciesGrid(const workbook::Sheet& sheet, TStringGrid& grid,
                     const TImportProgress& progress)
{
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    grid.Clear();
    // Column 0 holds the row number and columns 1 to 4 the match results, so sheet column 1 lands
    // in grid column 5. A sheet of 10 columns needs 15 grid columns, 0 to 14.
    grid.SetSize(cols + SheetColumnOffset + 1, rows + 1);
    grid.SetCell(scTaxonID, 0, QStringLiteral("TaxonID"));
    grid.SetCell(scLayerID, 0, QStringLiteral("LayerID"));
    grid.SetCell(scTaxon, 0, QStringLiteral("Matching taxon"));
    grid.SetCell(scStratum, 0, QStringLiteral("Matching stratum"));
    for (int c = 1; c <= cols; ++c) grid.SetCell(c + SheetColumnOffset, 0, QString::number(c));
    for (int r = 1; r <= rows; ++r) {
        if (r % 64 == 0 || r == rows) progress.Step(Percent(r, rows));
        grid.SetCell(scRow, r, QString::number(r));
        // Layer 0 is the default, so a row still passes Import's test for a whole layer number
        // when the layout has no layer column.
        grid.SetCell(scLayerID, r, QStringLiteral("0"));
        // Sheet rows and cells count from 0 here, grid rows and sheet column numbers from 1. The
        // loop runs over the cells this row really has, which need not reach the sheet's full
        // width.
        const auto& cells = sheet.Row(r - 1);
        for (int c = 0; c < int(cells.size()); ++c)
            if (!cells[size_t(c)].IsEmpty())
                grid.SetCell(c + 1 + SheetColumnOffset, r, cells[size_t(c)].Display().trimmed());
    }
}

void MatchSpecies(TmodDb& db, const TOriginalTaxonConcepts& concepts, int taxonListID,
                  const TLayout& layout, TStringGrid& grid, const TImportProgress& progress)
{
    if (layout.ColSpecies <= 0) RefuseTable("Set column # for species names");
    if (layout.RowSpecies <= 0) RefuseTable("Set row # for first species name");
    const int last = grid.RowCount() - 1;
    for (int row = layout.RowSpecies; row <= last; ++row) {
        progress.Step(Percent(row, last));
        const auto match = ImportMatcher::MatchTableName(
            db, concepts, taxonListID, grid.Cell(layout.ColSpecies + SheetColumnOffset, row));
        // A row without a match keeps the cells it already has. If its id cell is still empty,
        // Import stores no records for it.
        if (!match) continue;
        grid.SetCell(scTaxonID, row, QString::number(match->TaxonID));
        // Such a row gets its id but no name or stratum, and its layer cell stays as it was.
        if (match->TaxonID == ImportMatcher::CfTaxonID) continue;
        grid.SetCell(scTaxon, row, match->Name);
        if (layout.ColLayer > 0) {
            QString stratum = grid.Cell(layout.ColLayer + SheetColumnOffset, row).trimmed();
            const int layer = db.GetLayerID(stratum);
            grid.SetCell(scLayerID, row, QString::number(layer));
            grid.SetCell(scStratum, row, stratum);
        }
    }
}

QStringList ScanCoverValues(const TLayout& layout, const TStringGrid& grid, bool withSociability,
                            const TImportProgress& progress)
{
    if (layout.RowSpecies <= 0) RefuseTable("Set row # for first species name");
    if (layout.ColPlotsFirst <= 0) RefuseTable("Set column # for first plot");
    if (layout.ColPlotsLast <= 0) RefuseTable("Set column # for last plot");
    CoverValues::TDistinctValues values;
    // A table holds few distinct cell texts; each is scanned once.
    QSet<QString> scanned;
    const int last = grid.RowCount() - 1;
    for (int row = layout.RowSpecies; row <= last; ++row) {
        progress.Step(Percent(row, last));
        // Rows without a species name add nothing to the list, so stray texts in their plot cells
        // need no cover code.
        if (grid.Cell(layout.ColSpecies + SheetColumnOffset, row).isEmpty()) continue;
        for (int col = layout.ColPlotsFirst; col <= layout.ColPlotsLast; ++col) {
            const QString value = grid.Cell(col + SheetColumnOffset, row).trimmed();
            if (CoverValues::IsSkipped(value) || scanned.contains(value)) continue;
            // The set remembers the cell text as written, while the list keeps the scanned result.
            // Two spellings can therefore both be scanned and still end up as one listed value.
            scanned.insert(value);
            values.Add(CoverValues::ScanValue(value, withSociability));
        }
    }
    return values.Values();
}

// The id column stays empty until MapCoverValues or an edit fills it, and Import refuses the table
// as long as one listed value has an empty id.
void FillCoverGrid(const QStringList& values, TStringGrid& covers)
{
    covers.Clear();
    covers.SetSize(4, int(values.size()) + 1);
    covers.SetCell(ccID, 0, QStringLiteral("CovervalueID"));
    covers.SetCell(ccFound, 0, QStringLiteral("Cover code found"));
    covers.SetCell(ccCode, 0, QStringLiteral("Matching cover code"));
    for (int i = 0; i < values.size(); ++i) {
        covers.SetCell(ccRow, i + 1, QString::number(i + 1));
        covers.SetCell(ccFound, i + 1, values[i]);
    }
}

void MapCoverValues(const std::vector<CoverValues::TCoverCode>& codes, TStringGrid& covers)
{
    for (int row = 1; row < covers.RowCount(); ++row) {
        // Both cells are cleared first, so mapping again with another cover scale leaves no code
        // of the earlier scale behind.
        covers.SetCell(ccID, row, {});
        covers.SetCell(ccCode, row, {});
        const QString value = covers.Cell(ccFound, row);
        if (value.isEmpty()) continue;
        const CoverValues::TCoverMatch match = CoverValues::MapCoverValue(value, codes);
        // The -1 of a failed match is written as well. It tells a value that was tried without
        // success from one not yet mapped, and CheckSettings refuses both.
        covers.SetCell(ccID, row, QString::number(match.ID));
        if (match.ID != -1) covers.SetCell(ccCode, row, match.Code);
    }
}

void GrabHeader(const TLayout& layout, int colCount, const TStringGrid& species,
                TStringGrid& header)
{
    if (layout.ColHeaderCaptions <= 0) RefuseTable("Set column # for header captions");
    if (layout.ColPlotsFirst <= 0) RefuseTable("Set column # for first plot");
    header.Clear();
    // Sheet rows become columns and sheet columns become rows. With the first species in row 6,
    // header rows 1 to 5 fill grid columns 2 to 6, which makes 7 columns with the row number and
    // the label column.
    header.SetSize(layout.RowSpecies + 1, colCount + HeaderRowOffset + 1);
    header.SetCell(1, hrFieldID, QStringLiteral("Field ID"));
    header.SetCell(1, hrField, QStringLiteral("Map to field"));
    header.SetCell(1, hrDateFormat, QStringLiteral("Date format"));
    header.SetCell(1, hrMultiplier, QStringLiteral("Multiplier"));
    // The number shown is one less than the grid row, which is why Import adds 1 to StartRowData
    // and FieldNamesRow. Sheet column 5 sits in grid row 9 and is shown as 8.
    for (int row = 1; row < header.RowCount(); ++row)
        header.SetCell(0, row, QString::number(row - 1));
    // Sheet columns before the caption column are not copied; their grid rows exist but hold only
    // the row number, so the offset between sheet column and grid row stays constant.
    for (int c = layout.ColHeaderCaptions; c <= colCount; ++c)
        for (int h = 1; h <= layout.RowSpecies - 1; ++h)
            header.SetCell(h + 1, c + HeaderRowOffset, species.Cell(c + SheetColumnOffset, h));
}

void MatchFields(const TKSFields& fields, int fieldNamesGridRow, int fieldIDRow, int fieldRow,
                 TStringGrid& header)
{
    // Columns 0 and 1 hold row numbers and labels, so the sheet's data starts at 2.
    for (int col = 2; col < header.ColCount(); ++col) {
        const QString name = header.Cell(col, fieldNamesGridRow).trimmed();
        if (name.isEmpty()) continue;
        int id = fields.GetIDByFieldDescription(name);
        if (id <= 0) id = fields.GetIDByFieldName(name);
        // A name that fits no field leaves the column's present mapping untouched, including one
        // chosen by hand.
        if (id <= 0) continue;
        const TKSField* field = fields.GetItemByID(id);
        if (!field) continue;
        header.SetCell(col, fieldIDRow, QString::number(id));
        header.SetCell(col, fieldRow, field->Description);
    }
}

std::vector<std::pair<QString, int>> FieldChoices(const TKSFields& fields)
{
    // Id 0 means "not mapped": CheckSettings and Import both pass over header columns whose field
    // id is not above 0.
    std::vector<std::pair<QString, int>> choices{{QString(), 0}};
    for (int i = 0; i < fields.Count(); ++i) {
        const TKSField* f = fields[i];
        choices.emplace_back(f->LookupTableID > 0 ? f->Description + QStringLiteral(" (LOOKUP)")
                                                  : f->Description,
                             f->ID);
    }
    return choices;
}

namespace {

// The settings the import needs; each missing one refuses the import before anything is stored.
void CheckSettings(const TImportSettings& s, const TStringGrid& covers, const TStringGrid& header,
                   const TKSFields& fields)
{
    if (s.ColCount <= 0) RefuseTable("Match the cover values before importing");
    if (s.CoverScaleID <= 0) RefuseTable("Select a cover scale that matches the values found");
    // An empty id means never mapped and "-1" means no code was found. A cover grid with only its
    // caption row passes, as there is nothing to map.
    for (int row = 1; row < covers.RowCount(); ++row) {
        const QString id = covers.Cell(ccID, row);
        if (id.isEmpty() || id == QLatin1String("-1")) RefuseTable("Not all cover values have been mapped");
    }
    if (s.StartRowData <= 0) RefuseTable("Set start row # from data");
    for (int col = 2; col < header.ColCount(); ++col) {
        int id = 0;
        // Unmapped columns need no date format, so only columns with a positive field id are
        // examined.
        if (!WholeNumber(header.Cell(col, hrFieldID), id) || id <= 0) continue;
        const TKSField* field = fields.GetItemByID(id);
        if (field && field->DataType == dtDate && header.Cell(col, hrDateFormat).isEmpty())
            RefuseTable("Select format for date field");
    }
}

// Compares exactly, so the caption must arrive trimmed and in upper case, as Import prepares it.
bool IsUncertaintyCaption(const QString& caption)
{
    return caption == QLatin1String("ACCURACY") || caption == QLatin1String("PRECISION") ||
           caption == QLatin1String("UNCERTAINTY") ||
           caption == QLatin1String("LOCATION UNCERTAINTY (M)");
}

}  // namespace

// Problems with a single cell are collected in Errors and the import goes on, while a plot,
// observation or species record that cannot be stored throws and so never reaches the Commit at
// the end. Species records are written plot by plot first; the header values follow in a second
// pass over the stored observations.
TImportResult Import(TmodDb& db, TOriginalTaxonConcepts& concepts, const TImportSettings& s,
                     const TStringGrid& species, const TStringGrid& covers,
                     const TStringGrid& header, const TKSFields& fields,
                     const TImportProgress& progress)
{
    CheckSettings(s, covers, header, fields);
    TImportResult result;
    const TLayout& layout = s.Layout;
    const int profile = db.GetProfileID(s.DatasetID);
    const int lastRow = species.RowCount() - 1;
    // Both end columns count: plot columns 5 to 20 make 16 plots.
    const int plots = s.ColCount >= layout.ColPlotsFirst ? s.ColCount - layout.ColPlotsFirst + 1 : 0;

    // Opened after the settings check and before the first write, so the SOCIABIL field and the
    // remembered names are also undone if a later step fails.
    sqlite::Transaction transaction(db.DBMain);

    // Stays 0 without sociability. That is harmless below, because the sociability text then stays
    // empty and no data record is written for it.
    int sociabilityField = 0;
    if (s.WithSociability) {
        double valMin = -TableNoFloat, valMax = TableNoFloat;
        QString valIn;
        sociabilityField = int(db.StoreFieldRecord(
            doSpeciesData, 0, 0, 1, 0, QStringLiteral("SOCIABIL"), QStringLiteral("C"),
            QStringLiteral("Sociability"), dtText, valMin, valMax, valIn, {}, 0, {}));
        if (sociabilityField <= 0) throw std::runtime_error("The field SOCIABIL could not be made");
        if (profile > 0)
            db.StoreProfileDataRecord(profile, sociabilityField, 2147483647, true, false, false);
    }

    // Cover value -> cover code id; values that differ only in letter case were listed once
    // by the scan and share the listed value's code.
    QHash<QString, int> coverCodes, coverCodesFolded;
    for (int row = 1; row < covers.RowCount(); ++row) {
        const int id = covers.Cell(ccID, row).toInt();
        coverCodes.insert(covers.Cell(ccFound, row), id);
        coverCodesFolded.insert(covers.Cell(ccFound, row).toCaseFolded(), id);
    }
    // The exact spelling wins, then the case-folded one, and 0 means not mapped. If the list holds
    // "2a" with id 7, a cell "2A" misses the first table, is folded to "2a" and gets 7.
    const auto codeOf = [&](const QString& cover) {
        return coverCodes.value(cover, coverCodesFolded.value(cover.toCaseFolded(), 0));
    };
    // Without sociability a cell's code follows from its text alone: each text is looked up once.
    QHash<QString, int> codeOfText;

    // Names assigned by hand are remembered, inside the transaction.
    for (int row = layout.RowSpecies; row <= lastRow; ++row) {
        const QString id = species.Cell(scTaxonID, row);
        const QString matched = species.Cell(scTaxon, row);
        const QString sheetName = species.Cell(layout.ColSpecies + SheetColumnOffset, row).trimmed();
        // A pair is saved only if the row has a taxon id and a matched name that differs from the
        // name in the sheet. Names starting with "~" are left out.
        if (id.isEmpty() || id == QLatin1String("-1") || matched.isEmpty() ||
            matched.startsWith(QLatin1Char('~')) || matched == sheetName || sheetName.isEmpty())
            continue;
        concepts.SaveConcept(sheetName, matched);
    }

    // The species rows that store records: both ids whole numbers.
    struct TRow {
        int Row, TaxonID, LayerID;
        QString Concept;
    };
    // Collected once, so the id texts are not parsed again for every plot column.
    std::vector<TRow> rows;
    for (int row = layout.RowSpecies; row <= lastRow; ++row) {
        int taxon = 0, layer = 0;
        if (!WholeNumber(species.Cell(scTaxonID, row), taxon) ||
            !WholeNumber(species.Cell(scLayerID, row), layer))
            continue;
        const QString sheetName = species.Cell(layout.ColSpecies + SheetColumnOffset, row).trimmed();
        // The sheet name is kept only where it adds something. It is left empty when it equals the
        // matched taxon's name, but a row with a negative taxon id always keeps it, as nothing
        // else says which species was meant.
        const QString originalConcept =
            taxon >= 0 && sheetName == species.Cell(scTaxon, row) ? QString() : sheetName;
        rows.push_back({row, taxon < 0 ? -1 : taxon, layer < 0 ? 0 : layer, originalConcept});
        // Counts rows, not records, so a row counts once even if it has cover in many plots or in
        // none.
        if (taxon < 0) ++result.UnmatchedTaxa;
    }

    const int coverScaleField = db.GetFieldID(QStringLiteral("COVERSCALE"), 0);
    const QString user = GeneralFunctions::GetWindowsUserName();
    // Taken once before the loop, so all observations of one import carry the same time of change.
    const double changed =
        DateTimeToJulianDay(DateTimeFromQDateTime(QDateTime(HeaderValues::Today(), QTime::currentTime())));
    // Ends at ColCount, the last column of the scan behind the cover grid, and not at
    // ColPlotsLast, which may have been edited since.
    for (int col = layout.ColPlotsFirst; col <= s.ColCount; ++col) {
        progress.Step(Percent(col - layout.ColPlotsFirst + 1, plots));
        const qint64 plot = db.StorePlotRecord(s.DatasetID, 2147483647, 2147483647);
        if (plot == -1) throw std::runtime_error("A plot could not be stored");
        const qint64 observation = db.StorePlotObservationRecord(
            plot, GeneralFunctions::NewGuidText(), user, changed, -1, false, -1, arUnDefined);
        if (observation == -1) throw std::runtime_error("A plot observation could not be stored");
        if (coverScaleField > 0)
            db.StorePlotObservationHeaderDataRecord(observation, coverScaleField, s.CoverScaleID,
                                                    {}, TableNoInteger, TableNoFloat);
        // The order matters: entry i belongs to sheet column ColPlotsFirst + i, and the header
        // pass below finds its grid row from i alone.
        result.PlotObservationIDs << observation;
        for (const TRow& r : rows) {
            const QString value = species.Cell(col + SheetColumnOffset, r.Row).trimmed();
            // The same test as in ScanCoverValues, so cells the scan passed over are not reported
            // as unmapped here.
            if (CoverValues::IsSkipped(value)) continue;
            QString sociability;
            int code = 0;
            if (s.WithSociability) {
                const CoverValues::TSplitValue split = CoverValues::SplitSociability(value);
                code = codeOf(split.Cover);
                sociability = split.Sociability;
                // A bad sociability is only reported; the cover of the same cell is still stored.
                if (!split.BadSociability.isEmpty())
                    result.Errors << QStringLiteral("Incorrect sociability value: '%1'")
                                         .arg(split.BadSociability);
            } else {
                // A result of 0 is remembered too, so an unmapped text is looked up once but still
                // reported for each cell that holds it.
                const auto known = codeOfText.constFind(value);
                code = known != codeOfText.constEnd()
                           ? *known
                           : *codeOfText.insert(value, codeOf(CoverValues::NormaliseCoverValue(value)));
            }
            if (code <= 0) {
                result.Errors << QStringLiteral("Plot column %1, row %2: cover value '%3' is not mapped")
                                     .arg(col)
                                     .arg(r.Row)
                                     .arg(value);
                continue;
            }
            const qint64 record =
                db.StoreSpeciesObservation(observation, r.TaxonID, r.LayerID, code, r.Concept);
            if (record == -1)
                throw std::runtime_error(
                    QStringLiteral("The species record of row %1 in plot column %2 could not be stored")
                        .arg(r.Row)
                        .arg(col)
                        .toStdString());
            // Comes after the species record because it hangs on that record's id.
            if (!sociability.isEmpty())
                db.StoreSpeciesObservationDataRecord(record, sociabilityField, 0, sociability,
                                                     TableNoInteger, TableNoFloat);
        }
    }

    // Header values.
    HeaderValues::TConverter converter(db, HeaderValues::TUser::VegetationTable,
                                       s.AutoAddLookupItems, result.Errors);
    // From the number shown to the grid row; -1 stands for no row of field names.
    const int namesRow = s.FieldNamesRow > 0 ? s.FieldNamesRow + 1 : -1;
    progress.Stage(QStringLiteral("Import header..."));
    for (int i = 0; i < result.PlotObservationIDs.size(); ++i) {
        progress.Step(Percent(i + 1, int(result.PlotObservationIDs.size())));
        const qint64 observation = result.PlotObservationIDs[i];
        // Plots follow each other without gaps: with StartRowData 8 the first plot reads grid row
        // 9 and the second row 10.
        const int row = s.StartRowData + 1 + i;
        const qint64 plot = db.GetPlotID(observation);
        // Gathered over all columns of the plot and stored once after the loop, since its parts
        // can stand in separate columns.
        HeaderValues::TLocation location;
        for (int col = 2; col < header.ColCount(); ++col) {
            const QString value = header.Cell(col, row).trimmed();
            const QString caption = header.Cell(col, namesRow).trimmed().toUpper();
            double number = 0;
            int regime = 0, uncertainty = 0;
            // These captions work without a mapped field, and a column that has one is also stored
            // through the converter below. A text that is no number, or does not round to an int,
            // leaves the uncertainty as it was. An EVA_ACCESS value is cast to the enum only from
            // 0 to 4.
            if (IsUncertaintyCaption(caption) && NumberText::Read(value, number) &&
                GeneralFunctions::TryRoundHalfUp(number, uncertainty))
                location.Uncertainty = uncertainty;
            else if (caption == QLatin1String("EVA_ACCESS") && WholeNumber(value, regime) &&
                     regime >= 0 && regime <= 4)
                db.SetAccessRegime(observation, TAccessRegime(regime));
            int fieldID = 0;
            if (!WholeNumber(header.Cell(col, hrFieldID), fieldID) || fieldID <= 0) continue;
            const TKSField* field = fields.GetItemByID(fieldID);
            if (!field) continue;
            HeaderValues::TCell cell;
            cell.Text = value;
            cell.Field = field;
            cell.DateFormat = header.Cell(col, hrDateFormat);
            cell.Multiplier = header.Cell(col, hrMultiplier);
            cell.Row = row;
            cell.PlotObservationID = observation;
            converter.Store(cell, location, profile);
        }
        HeaderValues::StorePlotLocation(db, plot, location);
    }
    progress.Step(100);
    // Must run before Commit, so that the statistics are part of the same transaction as the data.
    PlannerStatistics::UpdateBeforeCommit(db.DBMain);
    transaction.Commit();
    return result;
}

}  // namespace VegetationTable
