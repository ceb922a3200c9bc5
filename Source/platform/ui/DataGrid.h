#pragma once
// A grid over a SqlTableModel: a 20-pixel title row and indicator column, rows of 20 pixels,
// in-place editing with the column's editor, Tab to the next column within the row, sort marks
// in the titles, and the row posted (through the owner's handler) when the user leaves it.

#include <QMap>
#include <QTableView>
#include <functional>
#include <optional>

#include "GridColumn.h"

namespace ui {

class SqlTableModel;
class GridDelegate;

class DataGrid : public QTableView {
    Q_OBJECT

public:
    static constexpr int RowHeight = 20;
    static constexpr int TitleHeight = 20;
    static constexpr int IndicatorWidth = 20;

    explicit DataGrid(QWidget* parent = nullptr);

    void SetDataModel(SqlTableModel* model);
    SqlTableModel* DataModel() const { return FModel; }

    // The settings of the column of a field (any letter case), kept while the rows are read
    // again; a field without settings has the defaults. Call ApplyColumns after changing them.
    GridColumn& Column(const QString& fieldName);
    void ApplyColumns();
    // Settings of a grid column (a model field); null when it has none.
    const GridColumn* ColumnAt(int column) const;

    // Columns of the grid: one per field of the rows.
    int ColumnCount() const;
    QString FieldName(int column) const;
    QString ColumnTitle(int column) const;
    // -1 when there is no current cell.
    int CurrentColumn() const;
    void SetCurrentColumn(int column);
    // The user cannot change the cell: the field, or the column's settings, forbid it.
    bool IsColumnReadOnly(int column) const;
    // The text the cell shows.
    QString CellText(int row, int column) const;
    // A text of the owner's drawn in place of a value (column, value); none for the value
    // itself. The column's own DisplayText comes first.
    using CellTextHandler = std::function<std::optional<QString>(int, const QVariant&)>;
    void SetCellTextHandler(CellTextHandler handler) { FCellText = std::move(handler); }
    // The text drawn in place of the cell's value; none when the value itself is shown.
    std::optional<QString> CustomText(int row, int column) const;
    // The column's picture for the cell; null when the column has none for the value.
    QPixmap CellPicture(int row, int column) const;
    // Whether the column draws pictures (on a white ground).
    bool HasPictures(int column) const;

    // Runs before the current row moves to another row while the rows hold a pending change
    // (the owner posts or cancels there). The move goes on only when the change is gone and the
    // rows were not read again meanwhile. Without a handler the row is posted, and the move
    // stays undone when that fails.
    void SetRowLeaveHandler(std::function<void()> handler) { FRowLeave = std::move(handler); }
    // The handler when set; the default post otherwise. For the selection model.
    void LeaveRow();

signals:
    void titleClicked(int column);
    void titleDoubleClicked(int column);
    // The pick button of a cell was clicked.
    void ellipsisClicked(int column);
    void insertKeyPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void ModelReset();
    void SyncCurrentRow(int row);
    void UpdateSortMark();
    void TitleClicked(int section);

    SqlTableModel* FModel = nullptr;
    GridDelegate* FDelegate = nullptr;
    QMap<QString, GridColumn> FColumns;  // by lower-case field name
    std::function<void()> FRowLeave;
    CellTextHandler FCellText;
    int FLastColumn = 0;
    friend class GridSelectionModel;
    bool FSyncing = false;
};

}  // namespace ui
