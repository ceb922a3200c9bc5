#include "SynopticTable.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "platform/workbook/Workbook.h"

namespace {

const QString SupOpen = QStringLiteral("<sup><font color=\"#555555\" size=\"7px\">");
const QString SupClose = QStringLiteral("</font></sup>");

double SynopticRoundAt(double value, double scale)
{
    return GeneralFunctions::RoundHalfUp(value * scale + 1e-9) / scale;
}

double Leading(const QString& cell)
{
    QString f, m;
    if (TSynopticTable::SplitMarkup(cell, f, m)) return f.toDouble();
    bool ok = false;
    const double v = cell.trimmed().toDouble(&ok);
    return ok ? v : -1.0;
}

}  // namespace

QString TSynopticTable::FrequencyText(int count, int n)
{
    const double f = n > 0 ? std::min(100.0, count * 100.0 / n) : 0.0;
    if (SynopticRoundAt(f, 10) >= 1)
        return QStringLiteral("%1").arg(GeneralFunctions::RoundHalfUp(f + 1e-9), 3);
    return QStringLiteral("%1").arg(SynopticRoundAt(f, 10), 5, 'f', 1);
}

QString TSynopticTable::MipText(double mip)
{
    if (SynopticRoundAt(mip, 10) >= 1) return QString::number(GeneralFunctions::RoundHalfUp(mip + 1e-9));
    return QString::number(SynopticRoundAt(mip, 10), 'f', 1);
}

QString TSynopticTable::CellMarkup(int count, int n, double mip)
{
    return QStringLiteral("  ") + FrequencyText(count, n) + QLatin1Char(' ') + SupOpen +
           MipText(mip) + SupClose;
}

bool TSynopticTable::SplitMarkup(const QString& cell, QString& frequency, QString& mip)
{
    const qsizetype sup = cell.indexOf(QStringLiteral("<sup>"));
    if (sup < 0) return false;
    frequency = cell.left(sup).trimmed();
    const qsizetype open = cell.indexOf(QLatin1Char('>'), sup + 5);
    const qsizetype close = open < 0 ? -1 : cell.indexOf(QLatin1Char('<'), open + 1);
    mip = open < 0 ? QString() : cell.mid(open + 1, close < 0 ? -1 : close - open - 1);
    return true;
}

const QString& TSynopticTable::Cell(int row, int column) const
{
    static const QString empty;
    if (row < 0 || row >= RowCount() || column < 0 || column >= FCells[row].size()) return empty;
    return FCells[row][column];
}

bool TSynopticTable::IsMarkup(int row, int column) const
{
    return row >= FHeaderRows && column >= 2 && Cell(row, column).contains(QStringLiteral("<sup>"));
}

void TSynopticTable::Clear(int columns, int headerRows)
{
    FCells.clear();
    FColCount = columns;
    FHeaderRows = headerRows;
    FPlotObservations = 0;
    for (int r = 0; r < headerRows; ++r) NewRow();
}

QStringList& TSynopticTable::NewRow()
{
    QStringList row;
    for (int c = 0; c < FColCount; ++c) row << QString();
    FCells.push_back(row);
    return FCells.back();
}

int TSynopticTable::BuildWhole(TmodDb& db, bool qmr)
{
    Clear(4, 1);
    // Only single relevés count: synoptic relevés of the selection add nothing to the
    // frequencies, so they are no part of n either.
    auto count = db.DBMain.Prepare(QStringLiteral(
        "SELECT Count(*) FROM mem._plotobservations INNER JOIN PlotObservations "
        "ON PlotObservations.ID = mem._plotobservations.id WHERE PlotObservations.Synoptic = 0"));
    const int n = count->Step() == TDISQLite3Statement::StepRow ? count->Column_Int(0) : 0;
    if (n == 0) return 0;
    auto st = db.DBMain.Prepare(GeneralFunctions::ResourceText(
        qmr ? QStringLiteral("V_SYNOPTIC_QMR") : QStringLiteral("V_SYNOPTIC")));
    // Taxon form: name, count, vernacular, mip; companion form: id, name, count, mip.
    for (int c = 0; c < 3; ++c) FCells[0][c + 1] = st->Column_Name(c);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        QStringList& row = NewRow();
        if (qmr) {
            row[1] = st->Column_Str(0);
            row[2] = st->Column_Str(1);
            row[3] = CellMarkup(st->Column_Int(2), n, st->Column_Double(3));
        } else {
            const QString name = st->Column_Str(0);
            bool number = false;
            name.toDouble(&number);
            row[1] = number ? name : GeneralFunctions::NormaliseTaxonName(name);
            row[2] = CellMarkup(st->Column_Int(1), n, st->Column_Double(3));
            row[3] = st->Column_Str(2);
        }
    }
    FPlotObservations = n;
    return n;
}

bool TSynopticTable::BuildGrouped(TmodDb& db, const TKSField& field)
{
    const bool lookup = field.LookupTableID > 0;
    const QString id = QString::number(field.ID);
    QMap<QString, int> groups;  // trimmed value to its number of relevés
    {
        auto st = db.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
            GeneralFunctions::ResourceText(
                lookup ? QStringLiteral("V_SYNOPTIC_SIMPLE_GROUP_LOOKUP_COUNT")
                       : QStringLiteral("V_SYNOPTIC_SIMPLE_GROUP_COUNT")),
            {id}));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const QString value = st->Column_Str(0).trimmed();
            if (!value.isEmpty()) groups[value] += st->Column_Int(1);
        }
    }
    Clear(static_cast<int>(groups.size()) + 3, 2);
    if (groups.isEmpty()) return false;
    FCells[0][1] = field.Description + QStringLiteral(" \u203a");
    FCells[1][1] = QStringLiteral("# of plot observations \u203a");
    const int last = FColCount - 1;

    // The statement groups and orders by SQLite's TRIM, which takes off blanks only: a value
    // with a tab, line break or no-break space at an end is a group of its own there, sorted
    // apart from its trimmed twin. So the statement's rows are gathered per trimmed value
    // first, their counts added up and their mips weighted by them.
    struct TGroupTaxon {
        QString Group, Name, Vernacular;
        int Count;
        double Cover;  // count × mip summed over the statement's rows of the cell
    };
    std::vector<TGroupTaxon> cells;
    QHash<QString, size_t> cellOf;  // trimmed value + scientific name + vernacular name
    QSet<QString> present;          // the trimmed values that hold a taxon
    auto st = db.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText(lookup ? QStringLiteral("V_SYNOPTIC_SIMPLE_GROUP_LOOKUP")
                                              : QStringLiteral("V_SYNOPTIC_SIMPLE_GROUP")),
        {id}));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString group = st->Column_Str(0).trimmed();
        // Rows of a value that is empty after trimming belong to no column.
        if (!groups.contains(group)) continue;
        present.insert(group);
        const QString name = st->Column_Str(1), vernacular = st->Column_Str(3);
        const int count = st->Column_Int(2);
        const double mip = st->Column_Double(4);
        const QString key = group + QChar(0x1f) + name + QChar(0x1f) + vernacular;
        auto found = cellOf.constFind(key);
        if (found == cellOf.constEnd()) {
            cellOf.insert(key, cells.size());
            cells.push_back({group, name, vernacular, count, count * mip});
        } else {
            TGroupTaxon& cell = cells[*found];
            cell.Count += count;
            cell.Cover += count * mip;
        }
    }
    // One column per value that holds a taxon, ordered as SQLite orders text (by its UTF-8
    // bytes), so that ordinary values keep the statement's order.
    QList<QByteArray> values;
    for (const QString& group : present) values << group.toUtf8();
    std::sort(values.begin(), values.end());
    QHash<QString, int> columnOf;
    for (int i = 0; i < values.size(); ++i) {
        const QString group = QString::fromUtf8(values[i]);
        columnOf.insert(group, i + 2);
        FCells[0][i + 2] = group;
        FCells[1][i + 2] = QString::number(groups.value(group));
    }
    // Species rows as the statement would give them: by group, then the most frequent first;
    // rows of one frequency stay in the statement's order.
    std::stable_sort(cells.begin(), cells.end(),
                     [&](const TGroupTaxon& a, const TGroupTaxon& b) {
                         const int x = columnOf.value(a.Group), y = columnOf.value(b.Group);
                         return x != y ? x < y : a.Count > b.Count;
                     });

    QHash<QString, int> taxa;  // scientific name + vernacular name to its row
    for (const TGroupTaxon& cell : cells) {
        const QString key = cell.Name + QChar(0x1f) + cell.Vernacular;
        auto found = taxa.constFind(key);
        int row;
        if (found == taxa.constEnd()) {
            NewRow();
            row = RowCount() - 1;
            taxa.insert(key, row);
            FCells[row][1] = cell.Name;
            FCells[row][last] = cell.Vernacular;
        } else {
            row = *found;
        }
        FCells[row][columnOf.value(cell.Group)] =
            CellMarkup(cell.Count, groups.value(cell.Group), cell.Cover / cell.Count);
    }
    // Group columns left without a value are removed.
    const int used = static_cast<int>(values.size()) + 2;
    if (used < last) {
        for (QStringList& row : FCells) row.remove(used, last - used);
        FColCount -= last - used;
    }
    return true;
}

void TSynopticTable::SortRows(int column, bool descending)
{
    if (column < 1 || column >= FColCount || RowCount() <= FHeaderRows) return;
    std::stable_sort(FCells.begin() + FHeaderRows, FCells.end(),
                     [&](const QStringList& a, const QStringList& b) {
                         if (column == 1) {
                             const int c = QString::compare(a[1], b[1], Qt::CaseInsensitive);
                             return descending ? c > 0 : c < 0;
                         }
                         const double x = Leading(a[column]), y = Leading(b[column]);
                         return descending ? x > y : x < y;
                     });
}

void TSynopticTable::WriteSheet(workbook::Workbook& book, bool split) const
{
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Synoptic table"));
    // The columns whose cells hold frequency and mip: in a split sheet their mip column is
    // captioned too.
    std::vector<bool> markupColumn(size_t(std::max(FColCount, 0)), false);
    int lastRow = 0;  // the last grid row that holds a text
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 1; c < FColCount; ++c) {
            if (Cell(r, c).isEmpty()) continue;
            lastRow = r;
            if (r >= FHeaderRows && IsMarkup(r, c)) markupColumn[size_t(c)] = true;
        }
    // Grid row r is sheet row r + 1 and grid column c sheet column c (both counted from 1).
    for (int r = 0; r < RowCount(); ++r) {
        for (int c = 1; c < FColCount; ++c) {
            const QString& cell = Cell(r, c);
            QString f, m;
            const bool markup = SplitMarkup(cell, f, m);
            if (!split) {
                if (markup) {
                    sheet.SetText(r, c - 1, f + QStringLiteral(" (") + m + QLatin1Char(')'));
                } else if (!cell.isEmpty()) {
                    bool number = false;
                    const double v = cell.toDouble(&number);
                    if (number)
                        sheet.SetNumber(r, c - 1, v);
                    else
                        sheet.SetText(r, c - 1, cell);
                }
                continue;
            }
            if (c == 1) {
                if (!cell.isEmpty()) sheet.SetText(r, 0, cell);
                continue;
            }
            const int target = 2 * c - 3;  // sheet column 2c - 2, counted from 1
            if (r == 0) {
                sheet.SetText(0, target, cell);
                if (markupColumn[size_t(c)]) sheet.SetText(0, target + 1, QStringLiteral("mip"));
            } else if (markup) {
                sheet.SetNumber(r, target, f.toDouble());
                sheet.SetNumber(r, target + 1, m.toDouble());
            } else if (!cell.isEmpty()) {
                bool number = false;
                const double v = cell.trimmed().toDouble(&number);
                if (number)
                    sheet.SetNumber(r, target, std::trunc(v));
                else
                    sheet.SetText(r, target, cell);
            }
        }
    }
    if (!Grouped() && FPlotObservations > 0) {
        sheet.SetText(lastRow + 2, 0, QStringLiteral("Number of plot observations"));
        sheet.SetNumber(lastRow + 2, 1, FPlotObservations);
    }
    sheet.FitColumns(1.2);
}
