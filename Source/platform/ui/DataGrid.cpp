/*
 * Shows a SqlTableModel as a table and keeps the view's current cell and the model's current row
 * in step, in both directions. A move made in the view passes through GridSelectionModel, which
 * has a pending change posted before the model's row moves; a row change in the model comes back
 * through SyncCurrentRow. FSyncing marks the moves the grid makes itself, so that they do not go
 * through posting. Column settings are held by field name apart from the model and take effect in
 * ApplyColumns, which runs on each model reset and must be called after later changes to them.
 */
#include "DataGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include "GridDelegate.h"
#include "SqlTableModel.h"

namespace ui {

// Keeps the grid's current cell and the model's current row together: a move to another row
// first lets the grid's owner post the row that is left.
class GridSelectionModel : public QItemSelectionModel {
public:
    GridSelectionModel(DataGrid* grid, QAbstractItemModel* model)
        : QItemSelectionModel(model, grid), FGrid(grid)
    {
    }

    void setCurrentIndex(const QModelIndex& index,
                         QItemSelectionModel::SelectionFlags command) override
    {
        SqlTableModel* m = FGrid->FModel;
        // Moves that leave no row go straight through: the grid's own, those within the model's
        // current row, and the clearing of the current cell.
        if (FGrid->FSyncing || !m || !index.isValid() || index.row() == m->CurrentRow()) {
            QItemSelectionModel::setCurrentIndex(index, command);
            return;
        }
        // Posting may add, remove or reorder rows. A persistent index follows its row through
        // that, where a plain one would keep the old row number.
        const QPersistentModelIndex target(index);
        if (m->HasPendingChange()) {
            const int resets = m->ResetCount();
            FGrid->LeaveRow();
            // The move is dropped when the change is still pending (the post was refused), when
            // the model was reset meanwhile, so that the old position may show another record, or
            // when the target row is gone.
            if (m->HasPendingChange() || m->ResetCount() != resets || !target.isValid()) return;
        }
        m->SetCurrentRow(target.row());
        // The model has the last word: if it did not take the row, the view's cell stays where it
        // is.
        if (m->CurrentRow() != target.row()) return;
        QItemSelectionModel::setCurrentIndex(target, command);
    }

private:
    DataGrid* FGrid;
};

DataGrid::DataGrid(QWidget* parent) : QTableView(parent)
{
    FDelegate = new GridDelegate(this);
    setItemDelegate(FDelegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    // With sorting enabled the view would sort the model itself on a title click; here the click
    // only goes out as titleClicked.
    setSortingEnabled(false);
    setWordWrap(false);

    QHeaderView* rows = verticalHeader();
    // Lets RowHeight apply even where the style's own minimum is higher.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(RowHeight);
    rows->setFixedWidth(IndicatorWidth);
    rows->setDefaultAlignment(Qt::AlignCenter);

    QHeaderView* titles = horizontalHeader();
    titles->setFixedHeight(TitleHeight);
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(true);
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    titles->setHighlightSections(false);
    connect(titles, &QHeaderView::sectionClicked, this, &DataGrid::TitleClicked);
    connect(titles, &QHeaderView::sectionDoubleClicked, this, &DataGrid::titleDoubleClicked);
    connect(FDelegate, &GridDelegate::ellipsisClicked, this,
            [this](const QModelIndex& index) { emit ellipsisClicked(index.column()); });
}

void DataGrid::SetDataModel(SqlTableModel* model)
{
    if (FModel) disconnect(FModel, nullptr, this, nullptr);
    FModel = model;
    // Fetched before setModel, which puts a selection model of its own in place.
    QItemSelectionModel* old = selectionModel();
    setModel(model);
    if (model) {
        // Has to follow setModel, which would replace it. The connections below also come after
        // the view's own, so ModelReset runs when the view has finished its reset.
        setSelectionModel(new GridSelectionModel(this, model));
        connect(model, &QAbstractItemModel::modelReset, this, &DataGrid::ModelReset);
        connect(model, &SqlTableModel::currentRowChanged, this, &DataGrid::SyncCurrentRow);
    }
    // A view does not delete the selection model it gives up. Deleting it later keeps it alive for
    // calls still running on it.
    if (old && old != selectionModel()) old->deleteLater();
    ModelReset();
}

GridColumn& DataGrid::Column(const QString& fieldName)
{
    // Asking for a column creates its entry when there is none, while ColumnAt only looks. Names
    // are matched in lower case, so "ID" and "id" share one entry.
    return FColumns[fieldName.toLower()];
}

const GridColumn* DataGrid::ColumnAt(int column) const
{
    auto it = FColumns.constFind(FieldName(column).toLower());
    return it == FColumns.constEnd() ? nullptr : &it.value();
}

int DataGrid::ColumnCount() const
{
    return FModel ? FModel->FieldCount() : 0;
}

QString DataGrid::FieldName(int column) const
{
    if (!FModel || column < 0 || column >= FModel->FieldCount()) return {};
    return FModel->Field(column).Name;
}

QString DataGrid::ColumnTitle(int column) const
{
    if (!FModel) return {};
    return FModel->headerData(column, Qt::Horizontal).toString();
}

void DataGrid::ApplyColumns()
{
    if (!FModel) return;
    for (int c = 0; c < FModel->FieldCount(); ++c) {
        const GridColumn* col = ColumnAt(c);
        // Shown explicitly, because this position may still be hidden from a field that stood here
        // before.
        if (!col) {
            setColumnHidden(c, false);
            continue;
        }
        if (FModel->Field(c).Title != col->Title) FModel->SetFieldTitle(c, col->Title);
        // Width 0 hides the column, a positive width is applied, and a negative one shows the
        // column at the width it has.
        setColumnHidden(c, col->Width == 0);
        if (col->Width > 0) setColumnWidth(c, col->Width);
    }
    viewport()->update();
}

int DataGrid::CurrentColumn() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : -1;
}

void DataGrid::SetCurrentColumn(int column)
{
    if (!FModel || FModel->CurrentRow() < 0 || column < 0 || column >= ColumnCount()) return;
    FLastColumn = column;
    FSyncing = true;
    selectionModel()->setCurrentIndex(FModel->index(FModel->CurrentRow(), column),
                                      QItemSelectionModel::ClearAndSelect);
    FSyncing = false;
}

bool DataGrid::IsColumnReadOnly(int column) const
{
    // A column that does not exist counts as read-only. Otherwise either side can forbid editing:
    // the model's field, or the grid's settings for the column.
    if (!FModel || column < 0 || column >= ColumnCount()) return true;
    if (FModel->Field(column).ReadOnly) return true;
    const GridColumn* col = ColumnAt(column);
    return col && (col->ReadOnly || col->Editor == EditorKind::None);
}

std::optional<QString> DataGrid::CustomText(int row, int column) const
{
    if (!FModel) return std::nullopt;
    const QVariant value = FModel->Value(row, column);
    const GridColumn* col = ColumnAt(column);
    // The column's own function goes before the one for the whole grid. No value means that
    // neither is set, and CellText then falls back to the model's standard text.
    if (col && col->DisplayText) return col->DisplayText(value);
    if (FCellText) return FCellText(column, value);
    return std::nullopt;
}

QPixmap DataGrid::CellPicture(int row, int column) const
{
    // The column is looked up only with a model present, so a column found here also means that
    // the model can be asked for the value.
    const GridColumn* col = FModel ? ColumnAt(column) : nullptr;
    if (!col || !col->Picture) return {};
    return col->Picture(FModel->Value(row, column));
}

bool DataGrid::HasPictures(int column) const
{
    const GridColumn* col = FModel ? ColumnAt(column) : nullptr;
    return col && col->Picture;
}

QString DataGrid::CellText(int row, int column) const
{
    if (!FModel) return {};
    if (const std::optional<QString> text = CustomText(row, column)) return *text;
    return SqlTableModel::DisplayText(FModel->Value(row, column));
}

void DataGrid::LeaveRow()
{
    // The owner's handler replaces the plain post altogether. Neither way reports a result:
    // GridSelectionModel looks at whether the change is still pending.
    if (FRowLeave) {
        FRowLeave();
        return;
    }
    try {
        FModel->Post();
    } catch (...) {
        // The row keeps its change and stays current.
    }
}

void DataGrid::ModelReset()
{
    // Columns are hidden or shown first, since SyncCurrentRow needs to find a visible one.
    ApplyColumns();
    UpdateSortMark();
    if (FModel) SyncCurrentRow(FModel->CurrentRow());
}

void DataGrid::SyncCurrentRow(int row)
{
    if (!FModel || row < 0 || row >= FModel->RecordCount()) return;
    const QModelIndex cur = currentIndex();
    // After a reset there is no current cell, so the last column used is taken and the cursor does
    // not jump sideways.
    int column = cur.isValid() ? cur.column() : FLastColumn;
    // Falls back to the first visible column: with 0 and 1 hidden out of four it is 2. The search
    // stops at the last column even if that is hidden too.
    if (column < 0 || column >= ColumnCount() || isColumnHidden(column)) {
        column = 0;
        while (column < ColumnCount() - 1 && isColumnHidden(column)) ++column;
    }
    if (cur.isValid() && cur.row() == row && cur.column() == column) return;
    // The model is already on this row, so the move must not be treated as leaving one.
    FSyncing = true;
    selectionModel()->setCurrentIndex(FModel->index(row, column),
                                      QItemSelectionModel::ClearAndSelect);
    FSyncing = false;
    scrollTo(FModel->index(row, column));
}

void DataGrid::UpdateSortMark()
{
    // A negative sort field means no order to show, and section -1 takes the mark away.
    if (FModel && FModel->SortField() >= 0)
        horizontalHeader()->setSortIndicator(FModel->SortField(), FModel->SortDescending()
                                                                      ? Qt::DescendingOrder
                                                                      : Qt::AscendingOrder);
    else
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void DataGrid::TitleClicked(int section)
{
    emit titleClicked(section);
    // The header flips its own mark on a click; the model's order decides what it shows.
    UpdateSortMark();
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    // Insert with Ctrl or Shift goes on to the view, as does the one on the numeric keypad, which
    // carries a modifier of its own.
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit insertKeyPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // A cleared current cell leaves the remembered column alone, so SyncCurrentRow can return to
    // it.
    if (current.isValid()) FLastColumn = current.column();
}

QModelIndex DataGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveNext && FModel) {
        // Tab moves to the next column of the same row; at the last column it leaves the grid.
        const QModelIndex cur = currentIndex();
        if (!cur.isValid()) return QTableView::moveCursor(cursorAction, modifiers);
        // Hidden columns are passed over: of four columns with 2 hidden, Tab goes from 1 to 3, and
        // from 3 it finds none. The base class would go on to the next row instead.
        for (int c = cur.column() + 1; c < ColumnCount(); ++c)
            if (!isColumnHidden(c)) return FModel->index(cur.row(), c);
        return {};
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

}  // namespace ui
