/*
 * Lays a sheet out under a block of mapping rows and later writes the mapped columns into existing
 * plot observations. FillGrid leaves the mapping rows empty apart from their captions; Import
 * reads field ids, date formats and multipliers back from them. Import checks settings and keys
 * before it opens its transaction, then resolves the key of each row to plot observations and
 * passes each mapped cell to one HeaderValues::TConverter. Unknown keys and refused values become
 * error lines while the import goes on.
 */
#include "HeaderDataImport.h"

#include <QSet>
#include <cmath>
#include <stdexcept>

#include "HeaderValues.h"
#include "NumberText.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/PlannerStatistics.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Sheet.h"

namespace HeaderDataTable {

namespace {

int HeaderPercent(int part, int whole)
{
    return whole <= 0 ? 100 : GeneralFunctions::RoundHalfUp(part * 100.0 / whole);
}

// Refusals before the transaction raise std::invalid_argument, while a malformed key inside it
// raises std::runtime_error, so a caller can tell them apart.
[[noreturn]] void Refuse(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

// Gives 0, read as "not mapped" by the callers, when the cell holds no integer.
int FieldIDOf(const TStringGrid& grid, int col)
{
    bool ok = false;
    const int id = grid.Cell(col, hrFieldID).toInt(&ok);
    return ok ? id : 0;
}

}  // namespace

void FillGrid(const workbook::Sheet& sheet, TStringGrid& grid, const TImportProgress& progress)
{
    const int rows = sheet.RowCount();
    grid.Clear();
    // Two columns come before the data, for row numbers and captions. Ten sheet rows need 16 grid
    // rows: the last one lands at index 10 + 5.
    grid.SetSize(sheet.ColCount() + 2, rows + 1 + SheetRowOffset);
    grid.SetCell(1, hrFieldID, QStringLiteral("Field ID"));
    grid.SetCell(1, hrKeys, QStringLiteral("Col. with keys"));
    grid.SetCell(1, hrField, QStringLiteral("Map to field"));
    grid.SetCell(1, hrDateFormat, QStringLiteral("Date format"));
    grid.SetCell(1, hrMultiplier, QStringLiteral("Multiplier"));
    // The number shown is one less than the grid row, so the first sheet row, grid row 6, shows 5.
    // Import adds the one back to StartRowData.
    for (int row = 1; row < grid.RowCount(); ++row) grid.SetCell(0, row, QString::number(row - 1));
    for (int r = 1; r <= rows; ++r) {
        if (r % 64 == 0 || r == rows) progress.Step(HeaderPercent(r, rows));
        const auto& cells = sheet.Row(r - 1);
        for (int c = 0; c < int(cells.size()); ++c)
            if (!cells[size_t(c)].IsEmpty())
                grid.SetCell(c + 2, r + SheetRowOffset, cells[size_t(c)].Display().trimmed());
    }
}

QStringList Import(TmodDb& db, const TSettings& s, const TStringGrid& grid, const TKSFields& fields,
                   const TImportProgress& progress)
{
    if (!s.MayEdit) Refuse(QStringLiteral("Changing header data needs the editor role"));
    if (s.DatasetID <= 0)
        Refuse(QStringLiteral("Open the dataset whose plot observations the table changes"));
    if (s.StartRowData <= 0) Refuse(QStringLiteral("Set start row # from data"));
    const int first = s.StartRowData + 1;
    const int last = grid.RowCount() - 1;
    if (s.CheckData) {
        for (int col = 2; col < grid.ColCount(); ++col) {
            // The key column is exempt because its text is used for the lookup and never converted
            // to a date.
            const TKSField* field = FieldIDOf(grid, col) > 0 ? fields.GetItemByID(FieldIDOf(grid, col)) : nullptr;
            if (col != s.KeyColumn && field && field->DataType == dtDate &&
                grid.Cell(col, hrDateFormat).isEmpty())
                Refuse(QStringLiteral("Select format for date field"));
        }
    }
    if (s.KeyColumn < 2) Refuse(QStringLiteral("Mark the column that holds the key values"));
    if (s.CheckData && !s.AcceptDuplicates) {
        QSet<QString> keys;
        for (int row = first; row <= last; ++row) {
            progress.Step(HeaderPercent(row, last));
            const QString key = grid.Cell(s.KeyColumn, row).trimmed();
            if (key.isEmpty()) continue;
            // Keys are compared as trimmed text, with case. Blank keys were passed over above, as
            // the import loop does too.
            if (keys.contains(key))
                Refuse(QStringLiteral("The key values are not unique. '%1' exists more than once")
                           .arg(key));
            keys.insert(key);
        }
    }

    QStringList errors;
    const int profile = db.GetProfileID(s.DatasetID);
    const int keyField = FieldIDOf(grid, s.KeyColumn);
    sqlite::Transaction transaction(db.DBMain);
    // One converter serves all rows, because it remembers which fields it has already added to the
    // profile.
    HeaderValues::TConverter converter(db, HeaderValues::TUser::HeaderData, s.AutoAddLookupItems,
                                       errors);
    for (int row = first; row <= last; ++row) {
        progress.Step(HeaderPercent(row, last));
        const QString key = grid.Cell(s.KeyColumn, row).trimmed();
        if (key.isEmpty()) continue;
        TArrayOfInt64 observations;
        // A mapped key column is searched by field value and may find several plot observations,
        // which all receive the values of this row. Without a mapping the key itself is the plot
        // observation id.
        if (keyField > 0) {
            db.GetPlotObservations(s.DatasetID, keyField, key, observations);
            if (observations.isEmpty()) {
                errors << QStringLiteral("Key value %1 does not exist in the current dataset").arg(key);
                continue;
            }
        } else {
            bool ok = false;
            const qint64 id = key.toLongLong(&ok);
            if (!ok)
                throw std::runtime_error(
                    QStringLiteral("Row: %1; '%2' is not an integer value").arg(row).arg(key).toStdString());
            if (!db.IsPlotObsInDataset(s.DatasetID, id)) {
                errors << QStringLiteral("Plot observation %1 does not exist in the current dataset")
                              .arg(id);
                continue;
            }
            observations << id;
        }
        for (const qint64 observation : observations) {
            const qint64 plot = db.GetPlotID(observation);
            // Starts anew for each observation, so coordinates of one never reach the next.
            HeaderValues::TLocation location;
            for (int col = 2; col < grid.ColCount(); ++col) {
                const int fieldID = FieldIDOf(grid, col);
                if (col == s.KeyColumn || fieldID <= 0) continue;
                const TKSField* field = fields.GetItemByID(fieldID);
                if (!field) continue;
                HeaderValues::TCell cell;
                cell.Text = grid.Cell(col, row).trimmed();
                cell.Field = field;
                cell.DateFormat = grid.Cell(col, hrDateFormat);
                cell.Multiplier = grid.Cell(col, hrMultiplier);
                cell.Row = row;
                cell.PlotObservationID = observation;
                converter.Store(cell, location, profile);
                double number = 0;
                int uncertainty = 0;
                // PRECISION is stored as a header value and also becomes the uncertainty of the
                // location. It is scaled as in Store: 12.6 with multiplier 10 gives 13 * 10 = 130.
                // A result that does not fit an int leaves the uncertainty unset.
                if (field->FieldName.compare(QLatin1String("PRECISION"), Qt::CaseInsensitive) == 0 &&
                    field->DataType == dtInteger && NumberText::Read(cell.Text, number) &&
                    GeneralFunctions::TryRoundHalfUp(
                        HeaderValues::TConverter::ScaledWhole(
                            number, HeaderValues::TConverter::Multiplier(cell.Multiplier)),
                        uncertainty))
                    location.Uncertainty = uncertainty;
            }
            // Waits until all columns are read, since the two coordinates may stand in any order.
            HeaderValues::StorePlotLocation(db, plot, location);
        }
    }
    progress.Step(100);
    PlannerStatistics::UpdateBeforeCommit(db.DBMain);
    transaction.Commit();
    return errors;
}

}  // namespace HeaderDataTable
