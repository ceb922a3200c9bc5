#pragma once
// Draws and edits the cells of a DataGrid after its column settings: small cells, a
// button-face background where the user cannot edit, the column's own display text and
// one editor per kind (text, drop-down memo, spinner, pick button).

#include <QStyledItemDelegate>

namespace ui {

class DataGrid;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Point size of the cell font.
    static constexpr int CellFontSize = 8;
    // Height of the drop-down memo editor.
    static constexpr int MemoHeight = 120;

    explicit GridDelegate(DataGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    // The pick button of a cell's editor was clicked.
    void ellipsisClicked(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    DataGrid* FGrid;
};

}  // namespace ui
