/*
 * Presents the plot-observation rows to the grid as a Qt table and answers for each cell its text,
 * value, colours, marks, tooltip and flags. A grid row is translated through the visible list into
 * a stored row and a column into a field position, where -1 means there is none. The rows are
 * changed outside the model, which is told afterwards through RowsReset, RowsAppended, RowChanged
 * or AllChanged so that the grid reads them again. The focused cell is kept here as well, because
 * colours and marks depend on it. Drags are stamped with a token by which the model recognises its
 * own on the drop.
 */
#include "DatasetGridModel.h"

#include <QApplication>
#include <QFont>
#include <QMimeData>
#include <QUuid>
#include <QPalette>

#include "core/KSFields.h"
#include "core/NoValue.h"
#include "platform/ui/GridRoles.h"

namespace {

// Indexed by the access regime, so the order must follow its values 0 to 4. The tooltip uses entry
// 0 for a value above 4.
const char* const RegimeNames[] = {"UnDefined", "Free", "SemiRestricted", "Restricted",
                                   "PrivateData"};

}  // namespace

// The token is a new UUID for each model, so a drag from the grid of another dataset view does not
// pass IsOwnDrag.
TDatasetGridModel::TDatasetGridModel(TDatasetRows& rows, QObject* parent)
    : QAbstractTableModel(parent),
      FRows(rows),
      FToken(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
}

// Changes the number of columns in front of the fields, which shifts every field column; hence the
// full reset. The sixth fixed column of a selection view holds the dataset name.
void TDatasetGridModel::SetSelectionView(bool selectionView)
{
    beginResetModel();
    FFixedColumns = selectionView ? 6 : 5;
    endResetModel();
}

// In a dataset view column 5 is field position 0. In a selection view column 5 gives -1 and column
// 6 is position 0.
int TDatasetGridModel::PositionOfColumn(int column) const
{
    const int position = column - FFixedColumns;
    return position >= 0 && position < FRows.FieldCount() ? position : -1;
}

// With the stored rows 4 and 9 visible, grid row 1 gives 9 and grid row 2 gives -1. Callers may
// pass any number, also -1 for "no row".
int TDatasetGridModel::StoredRow(int row) const
{
    const auto& visible = FRows.Visible();
    return row >= 0 && row < static_cast<int>(visible.size()) ? visible[static_cast<size_t>(row)]
                                                              : -1;
}

// Both the row left and the row entered are repainted, since the row pointer and the text colours
// follow the focus. RowChanged ignores an old row that no longer exists after filtering.
void TDatasetGridModel::SetFocusedCell(int row, int column)
{
    const int oldRow = FFocusRow;
    FFocusRow = row;
    FFocusColumn = column;
    if (oldRow >= 0 && oldRow != row) RowChanged(oldRow);
    if (row >= 0) RowChanged(row);
}

// The rows have already changed when this is called. The empty reset makes the grid drop its
// indexes and selection and read everything again.
void TDatasetGridModel::RowsReset()
{
    beginResetModel();
    endResetModel();
}

// Called after the rows were added, with the visible count from before. From 100 to 130 rows it
// reports 100 to 129 as inserted, which unlike a reset keeps selection and focus. When no new row
// is visible it must return, since Qt does not accept an empty range.
void TDatasetGridModel::RowsAppended(int before)
{
    if (rowCount() <= before) return;
    beginInsertRows(QModelIndex(), before, rowCount() - 1);
    endInsertRows();
}

void TDatasetGridModel::RowChanged(int row)
{
    if (row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TDatasetGridModel::AllChanged()
{
    if (rowCount() == 0) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TDatasetGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows.VisibleCount();
}

int TDatasetGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FFixedColumns + FRows.FieldCount();
}

// Empty for columns 0 to 2 and for boolean fields, which are drawn as marks through ui::MarkRole
// instead.
QString TDatasetGridModel::CellText(int row, int column) const
{
    const int stored = StoredRow(row);
    if (stored < 0) return QString();
    const TDatasetRows::TRowInfo& info = FRows.Info(stored);
    if (column == 3) return QString::number(info.PlotID);
    if (column == 4) return QString::number(info.PlotObsID);
    if (column == 5 && FFixedColumns == 6) return FRows.DatasetName(stored);
    const int position = PositionOfColumn(column);
    if (position < 0) return QString();
    const TKSField* f = FRows.Field(position);
    if (f && f->DataType == dtBoolean) return QString();
    // An exception must not escape into Qt's painting, so one unreadable value shows as "<Error>"
    // in its own cell.
    try {
        return FRows.Text(stored, position);
    } catch (...) {
        return QStringLiteral("<Error>");
    }
}

QVariant TDatasetGridModel::ToolTip(int stored, int column) const
{
    const TDatasetRows::TRowInfo& info = FRows.Info(stored);
    if (column == 1)
        return QString::fromLatin1(RegimeNames[info.AccessRegime <= 4 ? info.AccessRegime : 0]) +
               QStringLiteral(" access regime");
    if (column == 2) {
        if (info.Synoptic) return QStringLiteral("Synoptic table");
        if (info.HasLocation) {
            const QString second =
                info.LocationUncertainty != 0
                    ? QStringLiteral("Location uncertainty: %1m").arg(info.LocationUncertainty)
                    : QStringLiteral("Unknown location uncertainty");
            return QStringLiteral("Has geographic location\n") + second;
        }
        return {};
    }
    const int position = PositionOfColumn(column);
    if (position < 0) return {};
    const TKSField* f = FRows.Field(position);
    if (!f) return {};
    // The text of a reference is fetched through a callback, and only when the tooltip is asked
    // for; without a callback there is none.
    if (f->FieldName.compare(QLatin1String("REFERENCE"), Qt::CaseInsensitive) == 0)
        return FReference ? QVariant(FReference(info.PlotObsID, f->ID)) : QVariant();
    if (f->DataType == dtText || f->IsLookup) {
        const QString text = FRows.Text(stored, position);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    return {};
}

QVariant TDatasetGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const int row = index.row();
    const int column = index.column();
    const int stored = StoredRow(row);
    if (stored < 0) return {};
    const TDatasetRows::TRowInfo& info = FRows.Info(stored);
    const int position = PositionOfColumn(column);
    const TKSField* field = position >= 0 ? FRows.Field(position) : nullptr;
    const bool focusedRow = row == FFocusRow;
    const bool focusedCell = focusedRow && column == FFocusColumn;
    // Fixed columns count as having a current value, so the tests for former values below do not
    // apply to them.
    const int state = position >= 0 ? FRows.State(stored, position) : ValueState::Current;

    switch (role) {
        case Qt::DisplayRole:
            return CellText(row, column);
        case ui::ValueRole:
            if (position >= 0) return FRows.Value(stored, position);
            return CellText(row, column);
        case Qt::EditRole:
            return position >= 0 ? FRows.Value(stored, position) : QVariant();
        case Qt::TextAlignmentRole: {
            const bool right = column == 0 || column == 3 || column == 4 ||
                               (field && field->DataType != dtText && !field->IsLookup);
            return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        case Qt::BackgroundRole:
            if (column < FFixedColumns) return QApplication::palette().color(QPalette::Button);
            // The focused cell keeps its normal background also when its row is in the selection,
            // so that the focus stays visible.
            if (!focusedCell && info.InSelection) return SelectionColour;
            return {};
        case Qt::ForegroundRole:
            if (column < 4) return {};
            // Deletion outranks the value states. History is coloured everywhere except in the
            // focused cell, while a former value loses its colour in the whole focused row.
            if (info.Deleted) return focusedRow ? QVariant() : QVariant(DeletedColour);
            if (position >= 0) {
                if (ValueState::HasHistory(state) && !focusedCell) return HistoryColour;
                if (!ValueState::HasCurrent(state) && !focusedRow) return FormerColour;
            }
            return {};
        // Both roles share one rule: a deleted row is struck out even when focused, a former value
        // only outside the focused row. One role answers with a bool, the other with a font.
        case ui::StrikeOutRole:
        case Qt::FontRole: {
            bool strike = false;
            if (column >= 4) {
                if (info.Deleted)
                    strike = true;
                else if (position >= 0 && !ValueState::HasCurrent(state) && !focusedRow)
                    strike = true;
            }
            if (role == ui::StrikeOutRole) return strike;
            if (!strike) return {};
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        case ui::MarkRole:
            if (column == 0) return focusedRow ? ui::gmRowPointer : ui::gmRaisedEdge;
            // Computes the mark by offset, so the marks from gmFree on must stand in the same
            // order as the regimes from arFree on.
            if (column == 1)
                return info.AccessRegime == arUnDefined ? ui::gmNone
                                                        : ui::gmFree + info.AccessRegime - arFree;
            if (column == 2) {
                if (info.Synoptic) return ui::gmSynoptic;
                if (info.HasLocation)
                    return info.LocationUncertainty > 0 && info.LocationUncertainty != NoInteger
                               ? ui::gmLocationKnown
                               : ui::gmLocationUnknown;
                return ui::gmNone;
            }
            // Only "Y" and "N" of a current value give a yes or no mark; an empty, different or
            // former value is neutral.
            if (field && field->DataType == dtBoolean) {
                if (!ValueState::HasCurrent(state)) return ui::gmNeutral;
                const QString v = FRows.Text(stored, position);
                return v == QLatin1String("Y")   ? ui::gmYes
                       : v == QLatin1String("N") ? ui::gmNo
                                                 : ui::gmNeutral;
            }
            return {};
        case Qt::ToolTipRole:
            return ToolTip(stored, column);
        default:
            return {};
    }
}

QVariant TDatasetGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        if (section == 3) return QStringLiteral("PlotID");
        if (section == 4) return QStringLiteral("PlotObsID");
        if (section == 5 && FFixedColumns == 6) return QStringLiteral("Dataset");
        const int position = PositionOfColumn(section);
        if (position >= 0) return FRows.Field(position)->Description;
        return QString();
    }
    // Follows the alignment rule of the cells in data(), so that a title stands above its values.
    // The two must be changed together.
    if (role == Qt::TextAlignmentRole) {
        if (section == 0 || section == 3 || section == 4)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        const int position = PositionOfColumn(section);
        if (position >= 0) {
            const TKSField* f = FRows.Field(position);
            if (f->DataType != dtText && !f->IsLookup) return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// A cell can be edited only while editing is switched on, in a field column that is not dtNumeric
// and in a row that is not deleted.
Qt::ItemFlags TDatasetGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int position = PositionOfColumn(index.column());
    if (FEditable && position >= 0 && FRows.Field(position)->DataType != dtNumeric) {
        const int stored = StoredRow(index.row());
        if (stored >= 0 && !FRows.Info(stored).Deleted) f |= Qt::ItemIsEditable;
    }
    // The second test keeps an unset, negative drag column from matching an invalid index, whose
    // column is -1.
    if (index.column() == FDragColumn && FDragColumn >= 0) f |= Qt::ItemIsDragEnabled;
    return f;
}

// The data carries only the token and no ids, so it means nothing outside this grid. As usual in
// Qt the caller takes over the returned object.
QMimeData* TDatasetGridModel::mimeData(const QModelIndexList& indexes) const
{
    // The rows that move are the grid's selected rows, in their selection order.
    auto* data = new QMimeData;
    data->setData(PlotObservationsMime, FToken);
    return data;
}

bool TDatasetGridModel::IsOwnDrag(const QMimeData* data) const
{
    return data != nullptr && data->hasFormat(PlotObservationsMime) &&
           data->data(PlotObservationsMime) == FToken;
}
