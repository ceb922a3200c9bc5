/*
 * Keeps a species-by-relevé grid in memory, moves it to and from a workbook file, and turns its
 * relevé columns into database records. Saving and loading both go through TCells, whose Set grows
 * the grid on demand and whose At gives an empty text outside it, so readers need no bounds
 * checks. StoreTable walks the grid twice: first to check the codes against the scale, then to
 * write the records in one transaction that is committed last. Neither loading nor storing calls
 * NormaliseCode, so the codes in the grid must already be in the form the scale uses.
 */
#include "VegetationTableEntry.h"

#include <QFileInfo>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookError.h"
#include "platform/workbook/XlsxReader.h"
#include "platform/workbook/XlsxWriter.h"

namespace TableEntry {

namespace {

constexpr qint64 MaxFileSize = 32ll * 1024 * 1024;

// On failure value becomes 0, because toInt returns 0 for a text that is no number. A caller that
// wants another default has to set it again after a false result.
bool IsInteger(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

}  // namespace

TCells::TCells(int columns, int rows) : FColumns(columns)
{
    FRows.resize(static_cast<size_t>(rows));
    // Every row has to be exactly FColumns long: At and Set check the column against FColumns and
    // then index the row directly.
    for (QStringList& row : FRows) row.resize(columns);
}

QString TCells::At(int column, int row) const
{
    if (row < 0 || row >= Rows() || column < 0 || column >= FColumns) return {};
    return FRows[row][column];
}

void TCells::Set(int column, int row, const QString& text)
{
    if (row < 0 || column < 0) return;
    // Columns are widened before rows are added, so new rows get the final width at once. Set(7,
    // 3) on a grid of 6 columns and 2 rows first makes 8 columns, then 4 rows of 8 texts.
    if (column >= FColumns) SetColumns(column + 1);
    if (row >= Rows()) {
        FRows.resize(static_cast<size_t>(row) + 1);
        for (QStringList& r : FRows) r.resize(FColumns);
    }
    FRows[row][column] = text;
}

void TCells::SetColumns(int columns)
{
    FColumns = columns;
    // Narrowing drops the texts to the right of the new width for good; widening adds empty ones.
    for (QStringList& row : FRows) row.resize(columns);
}

QString NormaliseCode(const QString& value, bool braunBlanquet)
{
    QString v = value.trimmed();
    if (v == QLatin1String("=")) v = QStringLiteral("+");
    // This comparison respects case: "a" becomes "2a", while "A" stays as typed.
    if (braunBlanquet &&
        (v == QLatin1String("m") || v == QLatin1String("a") || v == QLatin1String("b")))
        v = QLatin1Char('2') + v;
    // One character is removed, so "0.5" becomes ".5"; "10.5" and "0,5" do not start with "0." and
    // stay whole.
    if (v.startsWith(QStringLiteral("0."))) v.remove(0, 1);
    return v;
}

int CodeID(const TCoverCodes& codes, const QString& code)
{
    for (const auto& c : codes)
        if (c.second.compare(code, Qt::CaseInsensitive) == 0) return c.first;
    return -1;
}

void SaveToFile(const TCells& cells, const QString& fileName)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Table"));
    for (int r = 0; r < cells.Rows(); ++r)
        for (int c = 0; c < cells.Columns(); ++c) {
            const QString text = cells.At(c, r);
            // Empty cells are left out of the sheet. LoadFromFile need not see them, since its
            // grid starts with empty texts.
            if (!text.isEmpty()) sheet.SetText(r, c, text);
        }
    // The column count of the sheet is the grid's: the last column is marked even when empty.
    if (cells.Columns() > 0 && cells.At(cells.Columns() - 1, 0).isEmpty())
        sheet.SetText(0, cells.Columns() - 1, QString());
    // A ".table" file is an XLSX workbook, written beside it and renamed over it in one step.
    workbook::WriteXlsx(book, fileName);
}

TCells LoadFromFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        throw std::runtime_error(QStringLiteral("'%1' does not exist").arg(fileName).toStdString());
    // Tested before the reader opens the file, so that an oversized one is refused without being
    // parsed.
    if (info.size() > MaxFileSize)
        throw std::runtime_error(
            QStringLiteral("'%1' is too large for a vegetation table").arg(fileName).toStdString());
    // The grid starts at full height, 1000 rows, and with the six leading columns. A short file
    // therefore still gives 1000 rows, and only the width follows the file.
    TCells cells(FirstReleveColumn, GridRows);
    auto refuse = [&](const QString& why) {
        return std::runtime_error(
            QStringLiteral("'%1' is not a vegetation table: %2").arg(fileName, why).toStdString());
    };
    try {
        // A ".table" file is an XLSX workbook whatever its extension.
        workbook::XlsxReader reader(fileName);
        if (reader.SheetNames().isEmpty()) throw refuse(QStringLiteral("it has no sheet"));
        reader.OpenSheet(0);
        int row = 0;
        std::vector<workbook::Cell> values;
        while (reader.NextRow(row, values)) {
            // The row index counts from 0, so 999 is the last one accepted. A row may hold 6 +
            // 1000 = 1006 cells, the leading columns included.
            if (row >= GridRows || static_cast<int>(values.size()) > FirstReleveColumn + MaxReleves)
                throw refuse(QStringLiteral("it holds more than %1 rows or %2 relevés")
                                 .arg(GridRows)
                                 .arg(MaxReleves));
            // The width follows the number of cells, not their texts, so a last column that is
            // present but empty still counts.
            if (static_cast<int>(values.size()) > cells.Columns())
                cells.SetColumns(static_cast<int>(values.size()));
            for (int c = 0; c < static_cast<int>(values.size()); ++c) {
                const QString text = values[c].Display();
                if (!text.isEmpty()) cells.Set(c, row, text);
            }
        }
    } catch (const workbook::WorkbookError& e) {
        // The refusals thrown inside the try block are plain runtime errors and pass this handler
        // by, so their text is not wrapped a second time.
        throw refuse(QString::fromUtf8(e.what()));
    }
    return cells;
}

TStoreResult StoreTable(TmodDb& db, int datasetID, const TCells& cells, const TCoverCodes& codes,
                        int scaleLookupID, bool synoptic)
{
    // A relevé column counts as used when at least one species row has both a code in it and a
    // species: a whole number as taxon id in column 1, or a printed name in column 4. A code
    // beside a row with neither does not make the column used.
    auto usedColumn = [&](int c) {
        for (int r = FirstSpeciesRow; r < cells.Rows(); ++r) {
            if (cells.At(c, r).trimmed().isEmpty()) continue;
            int id;
            if (IsInteger(cells.At(1, r), id) || !cells.At(4, r).trimmed().isEmpty()) return true;
        }
        return false;
    };
    auto usedRow = [&](int r) {
        int id;
        return IsInteger(cells.At(1, r), id) || !cells.At(4, r).trimmed().isEmpty();
    };
    // Every code is checked before anything is stored.
    for (int c = FirstReleveColumn; c < cells.Columns(); ++c) {
        if (!usedColumn(c)) continue;
        for (int r = FirstSpeciesRow; r < cells.Rows(); ++r) {
            const QString v = cells.At(c, r).trimmed();
            if (v.isEmpty() || !usedRow(r)) continue;
            // The lookup ignores case but does no other conversion. The row in the message counts
            // species rows from 1, so grid row 2 is reported as row 1.
            if (CodeID(codes, v) == -1)
                throw std::runtime_error(
                    QStringLiteral("Invalid cover value '%1' in row %2, relevé '%3'")
                        .arg(v)
                        .arg(r - FirstSpeciesRow + 1)
                        .arg(cells.At(c, 0))
                        .toStdString());
        }
    }

    TStoreResult result;
    // Opened only after the check above has passed. Each throw from here on skips the Commit at
    // the end, so the records of one call are kept together or not at all.
    sqlite::Transaction transaction(db.DBMain);
    double valMin = 0, valMax = 0;
    QString valIn;
    const qint64 tableField = db.StoreFieldRecord(
        doHeaderData, -1, -1, 25, 0, QStringLiteral("TABLE__NR"), QStringLiteral("C"),
        db.IsDutchDb() ? QStringLiteral("Tabelnummmer") : QStringLiteral("Tabel number"), dtText,
        valMin, valMax, valIn, QString(), -1, QString());
    if (tableField <= 0) throw std::runtime_error("The field TABLE__NR could not be stored");
    const int profile = db.GetProfileID(datasetID);
    if (profile > 0)
        db.StoreProfileDataRecord(profile, static_cast<int>(tableField), NoInteger, true, false,
                                  false);
    const int coverScaleField = db.GetFieldID(QStringLiteral("COVERSCALE"), 0);
    // Numbering goes on from the highest relevé number of the dataset and advances for used
    // columns only. With 40 as the highest and columns 6 and 8 used but 7 blank, the new relevés
    // get 41 and 42.
    int n = db.GetMaxReleveNr(datasetID);
    const QString user = GeneralFunctions::GetWindowsUserName();
    const double today = DateToJulianDay(DateTimeFromQDate(QDate::currentDate()));
    for (int c = FirstReleveColumn; c < cells.Columns(); ++c) {
        if (!usedColumn(c)) continue;
        ++n;
        int number = -1;
        // Row 1 of the column holds the number for a synoptic relevé. It is read only when
        // synoptic is set; otherwise, or when it is no whole number, -1 is stored.
        if (synoptic && !IsInteger(cells.At(c, 1), number)) number = -1;
        const qint64 plot = db.StorePlotRecord(datasetID, NoInteger, NoInteger);
        if (plot == -1) throw std::runtime_error("A plot could not be stored");
        const qint64 observation = db.StorePlotObservationRecord(
            plot, GeneralFunctions::NewGuidText(), user, today, -1, synoptic, number, arUnDefined);
        if (observation == -1) throw std::runtime_error("A plot observation could not be stored");
        db.StorePlotObservationHeaderDataRecord(observation, 1, 0, QString(), n, NoFloat);
        db.StorePlotObservationHeaderDataRecord(observation, static_cast<int>(tableField), 0,
                                                cells.At(c, 0).trimmed(), NoInteger, NoFloat);
        // The scale is recorded only when both the field and the lookup list have a positive id;
        // without them the species are stored all the same.
        if (coverScaleField > 0 && scaleLookupID > 0)
            db.StorePlotObservationHeaderDataRecord(observation, coverScaleField, scaleLookupID,
                                                    QString(), NoInteger, NoFloat);
        for (int r = FirstSpeciesRow; r < cells.Rows(); ++r) {
            const QString v = cells.At(c, r).trimmed();
            if (v.isEmpty() || !usedRow(r)) continue;
            // A row without a taxon id gets -1 and is then identified by its printed name, which
            // usedRow guarantees in that case. A missing layer becomes 0.
            int taxon = -1, layer = 0;
            if (!IsInteger(cells.At(1, r), taxon)) taxon = -1;
            if (!IsInteger(cells.At(2, r), layer)) layer = 0;
            // CodeID cannot give -1 here, because the first pass tested the same cells under the
            // same conditions. The two loops must keep skipping alike for this to hold.
            if (db.StoreSpeciesObservation(observation, taxon, layer, CodeID(codes, v),
                                           cells.At(4, r).trimmed()) == -1)
                throw std::runtime_error(QStringLiteral("The species of row %1 could not be stored")
                                             .arg(r - FirstSpeciesRow + 1)
                                             .toStdString());
        }
        // The count is still 0 for the first stored column only, so this has to come before the
        // increment.
        if (result.PlotObservations == 0) result.FirstReleveNr = n;
        ++result.PlotObservations;
    }
    transaction.Commit();
    return result;
}

}  // namespace TableEntry
