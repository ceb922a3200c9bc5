#pragma once
// Shows a TStringGrid in a table view, cell for cell (row 0 and column 0 are the grid's own
// header cells), with colours, editable cells and drop-down editors given by the window.

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <functional>

#include "import/StringGrid.h"

class QComboBox;
class QTableView;
class QWidget;

class TStringGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TStringGridModel(TStringGrid& grid, QObject* parent = nullptr);

    // The grid changed as a whole (size or many cells).
    void Reload();
    // One cell changed from outside the view.
    void CellChanged(int col, int row);

    std::function<QColor(int col, int row)> CellColour;
    std::function<bool(int col, int row)> Editable;
    // May change the text; false refuses the edit.
    std::function<bool(int col, int row, QString& text)> Validate;
    // The hint shown over a cell (empty: none).
    std::function<QString(int col, int row)> Hint;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TStringGrid& FGrid;
};

// Drop-down editors for the cells the window names.
class TGridComboDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // 0: the default editor; 1: a drop-down list; 2: an editable drop-down.
    std::function<int(int col, int row)> ComboKind;
    std::function<QStringList(int col, int row)> Items;
    int VisibleRows = 25;
    // The user typed into an editable drop-down.
    std::function<void(QComboBox& combo, int col, int row, const QString& text)> TextEdited;
    // An item was chosen (index into Items; -1 when the text is no item).
    std::function<void(int col, int row, int index)> Chosen;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};

// Shows the model in the view, with only the cells of column col below the title row edited,
// through a drop-down of the kind given (1: a list, 2: an editable drop-down) of the items.
// Returns the view's delegate, for what the window does when an item is chosen or typed.
TGridComboDelegate* EditColumnByDropDown(QTableView* view, TStringGridModel* model, int col,
                                         int kind, std::function<QStringList()> items);

// A table view for a string grid, without the view's own header row and column: row 0 and
// column 0 of the grid are its headers.
QTableView* NewStringGridView(QWidget* parent);
