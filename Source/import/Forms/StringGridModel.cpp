/*
 * Joins a TStringGrid to a Qt table view: the model reads and writes the grid's cells in place,
 * and the delegate opens combo boxes on them. An edit goes from the combo through setModelData to
 * setData, which asks Validate, stores the text and signals the view; Chosen runs after that. The
 * grid is held by reference and must outlive the model. Code that changes the grid directly has to
 * call CellChanged or Reload, or the view keeps showing the old cells.
 */
#include "StringGridModel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

TStringGridModel::TStringGridModel(TStringGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), FGrid(grid)
{
}

void TStringGridModel::Reload()
{
    beginResetModel();
    endResetModel();
}

void TStringGridModel::CellChanged(int col, int row)
{
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i);
}

int TStringGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FGrid.RowCount();
}

int TStringGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FGrid.ColCount();
}

QVariant TStringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return FGrid.Cell(index.column(), index.row());
    if (role == Qt::BackgroundRole && CellColour) {
        const QColor c = CellColour(index.column(), index.row());
        if (c.isValid()) return c;
    }
    if (role == Qt::ToolTipRole && Hint) {
        const QString hint = Hint(index.column(), index.row());
        if (!hint.isEmpty()) return hint;
    }
    return {};
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole) return false;
    QString text = value.toString();
    // Validate works on the local copy and may alter it before it is stored; a refusal returns
    // here, so the grid stays untouched and no signal goes out.
    if (Validate && !Validate(index.column(), index.row(), text)) return false;
    FGrid.SetCell(index.column(), index.row(), text);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.isValid() && Editable && Editable(index.column(), index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

QWidget* TGridComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    const int kind = ComboKind ? ComboKind(index.column(), index.row()) : 0;
    if (kind == 0) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);
    combo->setEditable(kind == 2);
    combo->setMaxVisibleItems(VisibleRows);
    // Without NoInsert, Enter in an editable combo would add the typed text as an item, and
    // setModelData could then report an index that Items does not have.
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (Items) combo->addItems(Items(index.column(), index.row()));
    if (kind == 2 && TextEdited) {
        const int col = index.column(), row = index.row();
        // textEdited fires for typing but not for setEditText, so a handler may rewrite the text
        // without triggering itself again.
        connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                [this, combo, col, row](const QString& text) { TextEdited(*combo, col, row, text); });
    }
    return combo;
}

void TGridComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return QStyledItemDelegate::setEditorData(editor, index);
    const QString text = index.data(Qt::EditRole).toString();
    const int at = combo->findText(text);
    // setCurrentIndex replaces the edit text, and with -1 empties it, so an editable combo gets
    // the cell's own text back afterwards.
    combo->setCurrentIndex(at);
    if (combo->isEditable()) combo->setEditText(text);
}

void TGridComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return QStyledItemDelegate::setModelData(editor, model, index);
    const QString text = combo->currentText();
    const int at = combo->findText(text);
    model->setData(index, text, Qt::EditRole);
    if (Chosen) Chosen(index.column(), index.row(), at);
}

TGridComboDelegate* EditColumnByDropDown(QTableView* view, TStringGridModel* model, int col,
                                         int kind, std::function<QStringList()> items)
{
    // The test row > 0 keeps the title row fixed. The items function is called each time a combo
    // opens, so later changes to the list show up. The delegate is a child of the view because
    // setItemDelegate alone does not pass ownership.
    model->Editable = [col](int c, int row) { return row > 0 && c == col; };
    view->setModel(model);
    auto* delegate = new TGridComboDelegate(view);
    delegate->ComboKind = [col, kind](int c, int row) { return row > 0 && c == col ? kind : 0; };
    delegate->Items = [items = std::move(items)](int, int) { return items(); };
    view->setItemDelegate(delegate);
    return delegate;
}

QTableView* NewStringGridView(QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    return view;
}
