/*
 * Turns the rows of one query into a table of species by plot observations and writes that table
 * to a workbook sheet. Build fills FColumns and FSpecies in one pass, then summarises each species
 * and sorts by frequency. Grid rows reach a species only through FOrder, so sorting and dropping
 * rows rearrange FOrder while the indexes into FSpecies stay valid. Cell texts, means and sheet
 * numbers all go through ShownValue, so they agree with each other.
 */
#include "FullTable.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "analysis/ExpertMapper.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/workbook/Workbook.h"

namespace {

// NaN keeps an absent species apart from one recorded with cover 0. It never equals itself, so
// test it with std::isnan.
constexpr float Absent = std::numeric_limits<float>::quiet_NaN();

// Half up at the given scale; the small addition keeps 0.15 from becoming 0.1 through the
// binary representation.
double RoundAt(double value, double scale)
{
    return GeneralFunctions::RoundHalfUp(value * scale + 1e-9) / scale;
}

}  // namespace

// The smaller the cover, the more decimals it keeps: 12.5 gives 13, 0.25 gives 0.3, 0.034 gives
// 0.03 and 0.0042 gives 0.004. NaN and values below 0.001 give 0.
double TFullTable::ShownValue(double cover)
{
    if (std::isnan(cover) || cover < 0.001) return 0;
    if (cover >= 1) return GeneralFunctions::RoundHalfUp(cover + 1e-9);
    if (cover >= 0.1) return RoundAt(cover, 10);
    if (cover >= 0.01) return RoundAt(cover, 100);
    return RoundAt(cover, 1000);
}

QString TFullTable::CoverText(double cover)
{
    if (std::isnan(cover) || cover < 0.001) return {};
    const double shown = ShownValue(cover);
    if (cover >= 1) return QString::number(static_cast<qint64>(shown));
    // The decimals follow the unrounded cover, with the same limits as ShownValue: 0.96 is shown
    // as "1.0", not "1". Change the limits in both places together.
    const int decimals = cover >= 0.1 ? 1 : cover >= 0.01 ? 2 : 3;
    return QString::number(shown, 'f', decimals);
}

QString TFullTable::FrequencyTextOf(int count, int n)
{
    // Three occurrences in 4 plots give 75, padded to " 75" so that texts up to 100 line up. An n
    // of 0 gives 0 and avoids the division.
    const double f = n > 0 ? std::min(100.0, count * 100.0 / n) : 0.0;
    return QStringLiteral("%1").arg(GeneralFunctions::RoundHalfUp(f + 1e-9), 3);
}

QString TFullTable::MeanTextOf(double mean)
{
    // The format is chosen before rounding: 19.5 gives "20", while 0.96 gives "1.0".
    if (mean >= 1) return QString::number(GeneralFunctions::RoundHalfUp(mean + 1e-9));
    return QString::number(RoundAt(mean, 10), 'f', 1);
}

QString TFullTable::MarkupOf(const QString& frequency, const QString& mean)
{
    return QStringLiteral("  ") + frequency +
           QStringLiteral("<sup><font color=\"#555555\" size=\"7px\">") + mean.trimmed() +
           QStringLiteral("</font></sup>");
}

QString TFullTable::NameMarkup(int row) const
{
    const Species& s = FSpecies[FOrder[row]];
    return s.Italic ? QStringLiteral("<i>") + s.Name.toHtmlEscaped() + QStringLiteral("</i>")
                    : s.Name;
}

QString TFullTable::FrequencyMarkup(int row) const
{
    const Species& s = FSpecies[FOrder[row]];
    return MarkupOf(s.FrequencyText, s.MeanText);
}

double TFullTable::Cover(int row, int column) const
{
    const Species& s = FSpecies[FOrder[row]];
    // A column beyond the stored covers reads as absent and not out of bounds; row is not checked.
    return column < static_cast<int>(s.Covers.size()) ? s.Covers[column] : Absent;
}

void TFullTable::Build(TmodDb& db, const QString& idList, const TFullTableOptions& options,
                       const TExpertMapper* mapper, const std::function<void(int)>& progress)
{
    FColumns.clear();
    FSpecies.clear();
    FOrder.clear();
    FDropped = 0;
    // The count comes from the commas alone: "7,12,30" gives 3. FN is the number of observations
    // asked for, so one that yields no rows gets no column but still counts in the frequencies.
    FN = idList.isEmpty() ? 0 : static_cast<int>(idList.count(QLatin1Char(',')) + 1);
    if (FN == 0) return;

    // Qmr takes precedence: with it set, IncludeLayers has no influence on the query chosen.
    const QString resource = options.Qmr             ? QStringLiteral("V_FULLTABLEQMR")
                             : options.IncludeLayers ? QStringLiteral("V_FULLTABLEWITHLAYERS")
                                                     : QStringLiteral("V_FULLTABLE");
    const int dateField = db.GetFieldID(QStringLiteral("DATE"), 0);
    const QString sql = GeneralFunctions::FillPlaceholders(GeneralFunctions::ResourceText(resource),
                                                           {QString::number(dateField), idList});

    QHash<QString, int> index;  // shown name (italic ones marked) to species
    QSet<QString> dropped;
    auto st = db.DBMain.Prepare(sql);
    qint64 current = std::numeric_limits<qint64>::min();
    int column = -1;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(0);
        // A change of id opens a new column, so the query must deliver the rows of one observation
        // together; an id that came back later would get a second column.
        if (id != current) {
            current = id;
            ++column;
            Column c;
            c.ID = id;
            c.TableNumber = column + 1;
            if (!st->Column_IsNull(5))
                c.Year = QString::number(
                    GeneralFunctions::YearOf(JulianDayToDate(st->Column_Double(5))));
            FColumns.push_back(c);
            // The expression equals (column + 1) * 100 / FN: with 4 observations the calls get 25,
            // 50, 75 and 100, each at the start of its column.
            if (progress) progress(std::max(0, (column + 3) * 100 - 200) / FN);
        }
        QString name = st->Column_Str(1);
        bool italic = false;
        // Without a name in result column 1 the text of column 6 stands in and marks the species
        // as italic.
        if (name.isEmpty()) {
            name = st->Column_Str(6);
            italic = !name.isEmpty();
        }
        if (options.IncludeVernacularNames && !st->Column_IsNull(4)) {
            const QString vernacular = st->Column_Str(4);
            if (!vernacular.isEmpty()) name += QStringLiteral(" (") + vernacular + QLatin1Char(')');
        }
        // The column was opened above, so an observation keeps it even if none of its rows has a
        // name.
        if (name.isEmpty()) continue;
        if (mapper && !italic) name = mapper->GetMappedTaxon(name);
        // The prefix keeps an italic name and the same plain name as two species. Names that the
        // mapper turns into one text share a key and so become one row.
        const QString key = italic ? QStringLiteral("\x01") + name : name;
        // A missing cover is stored as 0, not as absent: the species counts in the frequency
        // although its cell text is empty.
        const double cover = st->Column_IsNull(3) ? 0.0 : st->Column_Double(3);

        auto found = index.constFind(key);
        int s;
        if (found == index.constEnd()) {
            // Once the table is full, species already in it still receive covers. Only new names
            // are skipped, and the set makes each of them count once in FDropped.
            if (static_cast<int>(FSpecies.size()) >= MaxSpecies) {
                if (!dropped.contains(key)) {
                    dropped.insert(key);
                    ++FDropped;
                }
                continue;
            }
            s = static_cast<int>(FSpecies.size());
            index.insert(key, s);
            Species sp;
            sp.Name = name;
            sp.Italic = italic;
            sp.Covers.assign(static_cast<size_t>(FN), Absent);
            FSpecies.push_back(std::move(sp));
        } else {
            s = *found;
        }
        Species& sp = FSpecies[s];
        // Covers starts with FN entries; this extends it if the query yields more columns than the
        // list has ids.
        if (column >= static_cast<int>(sp.Covers.size()))
            sp.Covers.resize(static_cast<size_t>(column) + 1, Absent);
        if (sp.LastColumn == column) {
            // The same name once more in this plot observation (another layer, or another
            // member of the same aggregate): the covers combine and it counts once.
            sp.Covers[column] =
                static_cast<float>(GeneralFunctions::CombineCover(cover, sp.Covers[column]));
        } else {
            sp.LastColumn = column;
            sp.Covers[column] = static_cast<float>(cover);
            ++sp.Frequency;
            ++FColumns[column].SpeciesCount;
        }
    }

    const size_t columns = FColumns.size();
    for (Species& sp : FSpecies) {
        // Brings each row to the real number of columns, which can be below FN, before Summarise
        // reads it.
        sp.Covers.resize(columns, Absent);
        Summarise(sp);
    }
    FOrder.resize(FSpecies.size());
    std::iota(FOrder.begin(), FOrder.end(), 0);
    SortRows(2, true);
}

void TFullTable::SortRows(int gridColumn, bool descending)
{
    auto by = [&](auto key) {
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](int a, int b) {
            // Descending swaps the operands and does not reverse the result, so equal rows keep
            // their present order in both directions. Sorting by name and then by frequency
            // therefore leaves the names in order within each frequency.
            return descending ? key(FSpecies[b], FSpecies[a]) : key(FSpecies[a], FSpecies[b]);
        });
    };
    if (gridColumn == 1) {
        by([](const Species& a, const Species& b) {
            return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
        });
    } else if (gridColumn == 2) {
        by([](const Species& a, const Species& b) { return a.Frequency < b.Frequency; });
    } else {
        // Grid column 3 is the first plot column, index 0. Column 0 and columns past the end leave
        // the order as it is.
        const int column = gridColumn - 3;
        if (column < 0 || column >= Columns()) return;
        // Absent covers sort below every cover.
        by([column](const Species& a, const Species& b) {
            const float x = a.Covers[column], y = b.Covers[column];
            const double vx = std::isnan(x) ? -1.0 : x, vy = std::isnan(y) ? -1.0 : y;
            return vx < vy;
        });
    }
}

void TFullTable::Summarise(Species& sp) const
{
    double sum = 0;
    // Absent covers add 0, and the mean is taken over the occurrences, not over FN. Covers 20.4
    // and 0.25 in 4 plots give (20 + 0.3) / 2 = 10.15, shown as "10", with frequency " 50".
    for (float c : sp.Covers) sum += ShownValue(c);
    sp.FrequencyText = FrequencyTextOf(sp.Frequency, FN);
    sp.MeanText = MeanTextOf(sp.Frequency > 0 ? sum / sp.Frequency : 0.0);
}

void TFullTable::RemoveColumn(int column)
{
    if (column < 0 || column >= Columns()) return;
    // The remaining columns keep their TableNumber: taking out the second of three leaves 1 and 3.
    FColumns.erase(FColumns.begin() + column);
    // The plot observation leaves the table: frequencies and means are those of the others,
    // and a species that occurred only there has no row left.
    FN = std::max(0, FN - 1);
    for (Species& sp : FSpecies) {
        if (!std::isnan(sp.Covers[column])) --sp.Frequency;
        sp.Covers.erase(sp.Covers.begin() + column);
        // The column indexes have shifted, so the remembered one no longer fits.
        sp.LastColumn = -1;
        Summarise(sp);
    }
    // Only the entry in FOrder goes; the species stays in FSpecies, because erasing it would shift
    // the indexes held by the other rows.
    FOrder.erase(std::remove_if(FOrder.begin(), FOrder.end(),
                                [this](int s) { return FSpecies[s].Frequency <= 0; }),
                 FOrder.end());
}

void TFullTable::WriteSheet(workbook::Workbook& book) const
{
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Full table"));
    // Grid rows 0 to 4 to sheet rows 1 to 5 (counted from 1), the number of species as on
    // screen; row 4 holds only the delete icons and stays empty.
    // Grid column c is sheet column c (counted from 1: column A is grid column 1).
    sheet.SetText(0, 0, QStringLiteral("Table #"));
    sheet.SetText(1, 0, QStringLiteral("Plot observation ID"));
    sheet.SetText(2, 0, QStringLiteral("Year"));
    sheet.SetText(3, 0, QStringLiteral("Number of species"));
    sheet.SetText(0, 1, QStringLiteral("Freq (mip)"));
    // The indexes passed to the sheet count from 0: names are in column 0, frequencies in 1, and
    // plot column c in c + 2.
    for (int c = 0; c < Columns(); ++c) {
        sheet.SetNumber(0, c + 2, TableNumber(c));
        sheet.SetNumber(1, c + 2, static_cast<double>(PlotObsID(c)));
        if (!Year(c).isEmpty()) sheet.SetNumber(2, c + 2, Year(c).toInt());
        sheet.SetNumber(3, c + 2, SpeciesCount(c));
    }
    for (int r = 0; r < Rows(); ++r) {
        const int row = r + HeaderRows;
        sheet.SetText(row, 0, Name(r));
        sheet.SetText(
            row, 1,
            FrequencyText(r).trimmed() + QStringLiteral(" (") + MeanText(r) + QLatin1Char(')'));
        for (int c = 0; c < Columns(); ++c) {
            const double cover = Cover(r, c);
            // Absent species and covers below 0.001 leave the cell blank, so no zeros appear in
            // the sheet.
            if (!CoverText(cover).isEmpty()) sheet.SetNumber(row, c + 2, ShownValue(cover));
        }
    }
    sheet.FitColumns(1.2);
}
