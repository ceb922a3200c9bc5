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

// Whether the typed taxon name starts a search of the taxon list: a text of at least two
// characters that ends in "/" or "*" (which is taken off), is seven characters long, or whose
// first blank comes just before its last character (a word and one letter). Longer texts are
// cut to 255 characters first.
bool TaxonSearchDue(QString& text);

class TTaxonCellDelegate : public QStyledItemDelegate {
public:
    TTaxonCellDelegate(TmodDb& db, int taxonListID, QObject* parent, int idColumn = PreviousColumn);
    // Called with true before a search of the taxon list and with false after it (a window
    // shows that the list is loading).
    void SetLoading(std::function<void(bool)> loading) { FLoading = std::move(loading); }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    TmodDb& FDb;
    int FTaxonListID;
    int FIdColumn;
    std::function<void(bool)> FLoading;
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
