#pragma once
// How the central taxon editor's grids show the rows: the roles of the columns by their
// position (the order in which the central list's columns arrive), their widths and titles,
// and the shading of a cell.

#include <QList>
#include <QString>
#include <QStringList>

namespace centralspecies {

class TCentralSpeciesList;

// Flag columns, shown as check boxes and known by their names (the columns arrive in the order
// of the central table); ks_synonym is shown but never toggled.
bool IsCheckBoxColumn(const QString& name);
bool IsToggleColumn(const QString& name);
// Columns that are not typed into: by their position, which differs in the maintainer mode,
// and the numbers, marks and change stamps by their names.
bool IsReadOnlyColumn(int column, const QString& name, bool maintainer);

// The settings key of the main grid's column widths (section "ManageSpecies"), joined by ",".
inline const QString ColumnWidthKey = QStringLiteral("ColumnWidth");
inline constexpr int CheckBoxColumnWidth = 35;
// The widths of a grid of these columns: the stored ones when there are as many, else the
// default widths by position (0: the grid's own); check-box columns always CheckBoxColumnWidth.
QList<int> ColumnWidths(const QString& stored, const QStringList& columns);
QString StoredColumnWidths(const QList<int>& widths);
// A column's title: its name without the first "_nr".
QString ColumnTitle(const QString& name);

// What a cell is shaded as, from its row.
enum class TCellShade { Plain, Synonym, Assigned, TypeRecord, ExcludeTypeRecord };
struct TCellLook {
    TCellShade Shade = TCellShade::Plain;
    bool Grey = false;       // a count of 0
    bool StruckOut = false;  // a retired flora
    bool operator==(const TCellLook&) const = default;
};
TCellLook CellLook(const TCentralSpeciesList& list, int row, int column);

}  // namespace centralspecies
