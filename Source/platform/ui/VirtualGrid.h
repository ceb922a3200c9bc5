#pragma once
// A grid over any table model that holds many rows: rows of a fixed 20-pixel height (the view
// asks the model only for the cells on screen), multi-row selection with a focused cell,
// leading fixed columns that cannot be dragged away or overrun, title clicks with sort marks,
// and the cells drawn by MarkupDelegate.

#include <QTableView>

namespace ui {

class MarkupDelegate;

class VirtualGrid : public QTableView {
    Q_OBJECT

public:
    static constexpr int RowHeight = 20;

    explicit VirtualGrid(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Columns below this count stay in place; the others may be dragged among themselves.
    void SetFixedColumns(int count) { FFixedColumns = count; }
    int FixedColumns() const { return FFixedColumns; }
    // The sort mark in the title of a column (-1: none).
    void SetSortMark(int column, bool descending);
    MarkupDelegate* Delegate() const { return FDelegate; }
    // An editor is open on a cell.
    bool IsEditing() const { return state() == EditingState; }

    // Rows of the selection (model rows) in the order they were selected, the focused row last
    // when it is selected.
    QList<int> SelectedRows() const;
    int FocusedRow() const;
    int FocusedColumn() const;
    // Focuses a cell, selects only its row and scrolls it into view (centred when asked).
    void FocusRow(int row, int column, bool centre = false);
    // Rows may be dragged by the cells that the model lets be dragged (Qt::ItemIsDragEnabled);
    // a press on any other cell selects rows as before. A drag carries the model's mime data
    // of the selected draggable cells and leaves the model as it is: what a drop means is up
    // to the grid's owner.
    void SetCellDrag(bool on) { FCellDrag = on; }
    // For a grid whose first `count` rows are its own captions: the built-in title row is
    // hidden, and a column is moved by dragging one of its caption cells onto another column
    // (the fixed columns stay in place as before). 0 shows the title row again.
    void SetCaptionRows(int count);
    int CaptionRows() const { return FCaptionRows; }

signals:
    void titleClicked(int column);
    // The focused cell moved (row -1 when none).
    void focusChanged(int row, int column);
    void keyReleased(int key, Qt::KeyboardModifiers modifiers);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void SectionMoved(int logical, int oldVisual, int newVisual);

    MarkupDelegate* FDelegate;
    int FFixedColumns = 0;
    bool FRevertingMove = false;
    bool FCellDrag = false;
    int FCaptionRows = 0;
    int FCaptionDragColumn = -1;  // the logical column whose caption cell was pressed
};

}  // namespace ui
