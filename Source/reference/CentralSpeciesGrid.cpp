/*
 * Works out how a grid presents the rows of a species list, without changing the list. Some roles
 * follow a column's name and others its position, so the position lists and default widths hold
 * only while the columns keep their order. Widths travel as text: StoredColumnWidths joins them
 * and ColumnWidths takes them back or falls back to defaults. CellLook derives a cell's look from
 * the values of its row.
 */
#include "CentralSpeciesGrid.h"

#include <QStringList>

#include "CentralSpeciesEditor.h"

namespace centralspecies {

bool IsCheckBoxColumn(const QString& name)
{
    return name == QLatin1String("type_record") || name == QLatin1String("ks_synonym") ||
           name == QLatin1String("exclude");
}

bool IsToggleColumn(const QString& name)
{
    return IsCheckBoxColumn(name) && name != QLatin1String("ks_synonym");
}

bool IsReadOnlyColumn(int column, const QString& name, bool maintainer)
{
    static const QList<int> maintainerColumns{0, 6, 7, 9, 10, 21, 22, 23, 27, 29};
    static const QList<int> userColumns{0, 2, 3, 6, 7, 9, 10, 15, 21, 22, 27, 28, 29};
    static const QStringList names{"qmr_species_nr", "flora_list", "ks_species_nr", "ks_synonym",
                                   "changed_by",     "changed_on", "count"};
    // Either list is enough to close a column. Position 2 is closed to users but open to the
    // maintainer, unless its name is among the names, which count in both modes.
    return (maintainer ? maintainerColumns : userColumns).contains(column) ||
           names.contains(name);
}

namespace {

int DefaultColumnWidth(int column)
{
    switch (column) {
        case 0: return 60;
        case 2: case 3: return 90;
        case 5: case 6: return 80;
        case 15: case 16: return 300;
        case 17: return 250;
        case 18: case 19: return 100;
        default: return 0;
    }
}

}  // namespace

QList<int> ColumnWidths(const QString& stored, const QStringList& columns)
{
    const int columnCount = int(columns.size());
    const QStringList parts = stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<int> widths;
    // The stored widths are taken all or none: one part that is not a number from 0 to 10000
    // discards them all, as does a count that differs from the columns.
    bool useStored = parts.size() == columnCount;
    for (int c = 0; useStored && c < columnCount; ++c) {
        bool ok = false;
        const int width = parts[c].trimmed().toInt(&ok);
        useStored = ok && width >= 0 && width <= 10000;
        widths << width;
    }
    if (!useStored) {
        widths.clear();
        for (int c = 0; c < columnCount; ++c) widths << DefaultColumnWidth(c);
    }
    for (int c = 0; c < columnCount; ++c)
        if (IsCheckBoxColumn(columns[c])) widths[c] = CheckBoxColumnWidth;
    return widths;
}

QString StoredColumnWidths(const QList<int>& widths)
{
    QStringList parts;
    for (int width : widths) parts << QString::number(width);
    return parts.join(QLatin1Char(','));
}

QString ColumnTitle(const QString& name)
{
    QString title = name;
    // For example, "qmr_species_nr" becomes "qmr_species".
    if (const qsizetype at = title.indexOf(QLatin1String("_nr")); at >= 0) title.remove(at, 3);
    return title;
}

TCellLook CellLook(const TCentralSpeciesList& list, int row, int column)
{
    TCellLook look;
    if (list.IntValue(row, QStringLiteral("ks_synonym")) != 0)
        look.Shade = TCellShade::Synonym;
    else if (list.IntValue(row, QStringLiteral("qmr_species_nr")) != 0)
        look.Shade = TCellShade::Assigned;
    static const QList<int> typeRecordColumns{0, 8, 16, 17, 18};
    // Comes last so that it overrides the row's shade in these five columns. A synonym row with
    // type_record set is shaded TypeRecord in column 8 but Synonym in column 5.
    if (typeRecordColumns.contains(column) && list.IntValue(row, QStringLiteral("type_record")) != 0)
        look.Shade = list.IntValue(row, QStringLiteral("exclude")) != 0
                         ? TCellShade::ExcludeTypeRecord
                         : TCellShade::TypeRecord;
    look.Grey = list.Columns().contains(QStringLiteral("count")) &&
                list.IntValue(row, QStringLiteral("count")) == 0;
    look.StruckOut = IsRetiredFlora(list.IntValue(row, QStringLiteral("flora_list")));
    return look;
}

}  // namespace centralspecies
