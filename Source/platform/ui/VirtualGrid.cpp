/*
 * A table view that selects whole rows and reports title clicks, focus changes and key releases as
 * signals, leaving the response to its owner. Columns can be moved by dragging the header or, when
 * the top rows of the model serve as captions and the header is hidden, by dragging from a caption
 * row. Both ways keep the leading fixed columns in place. The caption drag lives in
 * FCaptionDragColumn between mouse press and release.
 */
#include "VirtualGrid.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

#include "MarkupDelegate.h"

namespace ui {

VirtualGrid::VirtualGrid(QWidget* parent) : QTableView(parent), FDelegate(new MarkupDelegate(this))
{
    setItemDelegate(FDelegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    setShowGrid(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* rows = verticalHeader();
    rows->setVisible(false);
    // Row heights are fixed, so rows are not measured by their contents and the user cannot resize
    // them.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(RowHeight);
    rows->setMinimumSectionSize(RowHeight);
    QHeaderView* titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setHighlightSections(false);
    titles->setSortIndicatorShown(false);
    titles->setSectionsClickable(true);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(titles, &QHeaderView::sectionClicked, this, &VirtualGrid::titleClicked);
    connect(titles, &QHeaderView::sectionMoved, this, &VirtualGrid::SectionMoved);
}

void VirtualGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
}

// Changes only the arrow in the header, not the order of the rows; a negative column hides it.
void VirtualGrid::SetSortMark(int column, bool descending)
{
    QHeaderView* titles = horizontalHeader();
    titles->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        titles->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QList<int> VirtualGrid::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    const int focused = FocusedRow();
    // A selected focused row moves to the end: rows 2, 5, 7 with the focus on 5 give 2, 7, 5. A
    // focused row that is not selected is not added.
    if (focused >= 0 && rows.removeOne(focused)) rows << focused;
    return rows;
}

int VirtualGrid::FocusedRow() const
{
    const QModelIndex c = currentIndex();
    return c.isValid() ? c.row() : -1;
}

int VirtualGrid::FocusedColumn() const
{
    const QModelIndex c = currentIndex();
    return c.isValid() ? c.column() : -1;
}

// Replaces the selection with this row. A row out of range is ignored rather than clamped, while a
// negative column, as FocusedColumn returns without a focus, becomes column 0.
void VirtualGrid::FocusRow(int row, int column, bool centre)
{
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    const QModelIndex index = model()->index(row, std::max(0, column));
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index, centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

void VirtualGrid::SetCaptionRows(int count)
{
    FCaptionRows = std::max(0, count);
    // A hidden header cannot be dragged, so the mouse handlers below take over moving columns.
    horizontalHeader()->setVisible(FCaptionRows == 0);
}

void VirtualGrid::mousePressEvent(QMouseEvent* event)
{
    FCaptionDragColumn = -1;
    if (FCaptionRows > 0 && event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // Fixed columns are counted by position on screen, so the logical column is translated
        // before the comparison.
        if (index.isValid() && index.row() < FCaptionRows &&
            horizontalHeader()->visualIndex(index.column()) >= FFixedColumns)
            FCaptionDragColumn = index.column();
    }
    if (FCellDrag) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // Decided anew at each press, since only some cells may be draggable.
        setDragEnabled(index.isValid() && (index.flags() & Qt::ItemIsDragEnabled));
    }
    QTableView::mousePressEvent(event);
}

void VirtualGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken and cleared first, so none of the early returns below leaves a drag pending.
    const int from = FCaptionDragColumn;
    FCaptionDragColumn = -1;
    QTableView::mouseReleaseEvent(event);
    if (from < 0 || event->button() != Qt::LeftButton) return;
    const int to = columnAt(event->position().toPoint().x());
    if (to < 0 || to == from) return;
    QHeaderView* titles = horizontalHeader();
    if (titles->visualIndex(to) < FFixedColumns) return;
    // moveSection expects visual positions, while the columns found by the mouse are logical. The
    // move also reaches SectionMoved, which accepts it because both ends were checked.
    titles->moveSection(titles->visualIndex(from), titles->visualIndex(to));
}

void VirtualGrid::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList cells;
    // Selecting a row selects all its cells, so those that may not be dragged are left out.
    for (const QModelIndex& index : selectedIndexes())
        if (index.flags() & Qt::ItemIsDragEnabled) cells << index;
    if (cells.isEmpty()) return;
    QMimeData* data = model()->mimeData(cells);
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The result is not used, so the view itself removes nothing from the model after a move.
    drag->exec(supportedActions, defaultDropAction());
}

void VirtualGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    emit focusChanged(current.isValid() ? current.row() : -1,
                      current.isValid() ? current.column() : -1);
}

void VirtualGrid::keyReleaseEvent(QKeyEvent* event)
{
    QTableView::keyReleaseEvent(event);
    // A key held down sends repeated releases; only the final one is reported.
    if (!event->isAutoRepeat()) emit keyReleased(event->key(), event->modifiers());
}

void VirtualGrid::SectionMoved(int logical, int oldVisual, int newVisual)
{
    if (FRevertingMove) return;
    // Fixed columns stay where they are, and no column moves in among them.
    if (oldVisual < FFixedColumns || newVisual < FFixedColumns) {
        // Moving the column back emits sectionMoved again, and the flag stops that second call.
        // With two fixed columns, a move from position 4 to 1 is undone by moving 1 to 4.
        FRevertingMove = true;
        horizontalHeader()->moveSection(newVisual, oldVisual);
        FRevertingMove = false;
    }
}

}  // namespace ui
