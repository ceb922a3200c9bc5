#pragma once
// Cell editors of the entry grids that keep ids in zero-width columns beside the visible
// names: a type-ahead of the taxa of a taxon list (synonyms included) and a pick list of
// fixed items (layers, cover codes). Choosing writes the item's id into the id column (by
// default the one before the name column; NoIdColumn: none) or clears it.

#include <QList>
#include <QPair>
#include <QStyledItemDelegate>
#include <functional>

class TmodDb;

constexpr int PreviousColumn = -1;
constexpr int NoIdColumn = -2;

class TTaxonCellDelegate : public QStyledItemDelegate {
public:
    TTaxonCellDelegate(TmodDb& db, int taxonListID, QObject* parent, int idColumn = PreviousColumn);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    TmodDb& FDb;
    int FTaxonListID;
    int FIdColumn;
};

class TListCellDelegate : public QStyledItemDelegate {
public:
    // Items: id and caption; editable lets a typed text stand (its id cleared).
    TListCellDelegate(QList<QPair<int, QString>> items, bool editable, QObject* parent,
                      int idColumn = PreviousColumn);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void SetItems(QList<QPair<int, QString>> items) { FItems = std::move(items); }

private:
    QList<QPair<int, QString>> FItems;
    bool FEditable;
    int FIdColumn;
};
