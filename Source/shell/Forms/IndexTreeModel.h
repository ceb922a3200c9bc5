#pragma once
// The nodes of the index tree: one owned TIndex per node, and from it and the main window's
// state the text, hint, image, font, colour, check box and editability each node shows.

#include <QStandardItemModel>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/ConstantsAndTypes.h"

class QMimeData;
class TIndexImages;
class TIndexTreeHost;

class TIndexTreeModel : public QStandardItemModel {
    Q_OBJECT

public:
    // The format of a node dragged from this model; it names the model it comes from.
    static inline const QString NodeMimeType = QStringLiteral("application/x-reridure3-index-node");

    TIndexTreeModel(TIndexTreeHost& host, const TIndexImages& images, QObject* parent = nullptr);
    ~TIndexTreeModel() override;

    // The data of a node; null for an invalid index. The model owns it: the pointer holds
    // until the node is removed. After changing it through the pointer, call NodeChanged.
    PIndex Node(const QModelIndex& index) const;
    // Appends a node as the last child of parent (invalid: the top level).
    QModelIndex AddNode(const QModelIndex& parent, const TIndex& data);
    // Repaints the node and keeps the item's own copy of its data in step.
    void NodeChanged(const QModelIndex& index);
    // Every node in tree order: each node before its children, collapsed ones included.
    QList<QModelIndex> NodesInOrder() const;
    static int Depth(const QModelIndex& index);
    static bool HasCheckBox(TIndexType level);
    bool IsChecked(const QModelIndex& index) const;

    // The text the node shows: counts and the size of the current selection filled in.
    QString NodeText(const QModelIndex& index) const;
    // Reads the size of the current selection again when next shown.
    void RefreshSelectionSize();

    // Goes up with every change of the tree's structure; work that started on the tree
    // compares it to know whether the nodes it started on still stand.
    quint64 Generation() const { return FGeneration; }

    // The node that a drag from this model carries; invalid for data from anywhere else.
    QModelIndex DraggedNode(const QMimeData* data) const;

    // Called with the edited text of a node; true when the node took a new name.
    void SetNewTextHandler(std::function<bool(const QModelIndex&, const QString&)> handler)
    {
        FNewText = std::move(handler);
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Drops are handed over by the tree; rows are never moved by the model.
    bool dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) override
    {
        return false;
    }

signals:
    // A check box changed, by a click or by the program.
    void CheckStatesChanged();

private:
    void Adopt(const QModelIndex& parent, int first, int last);
    void AdoptItem(QStandardItem* item);
    void Forget(const QModelIndex& parent, int first, int last);
    void ForgetItem(QStandardItem* item);
    QString Hint(const TIndex& node) const;
    int SelectionSize() const;
    void SetDescendants(QStandardItem* item, Qt::CheckState state);
    void UpdateAncestors(QStandardItem* item);

    TIndexTreeHost& FHost;
    const TIndexImages& FImages;
    std::unordered_map<const QStandardItem*, std::unique_ptr<TIndex>> FNodes;
    quint64 FGeneration = 0;
    mutable int FSelectionSize = -1;
    QString FToken;
    std::function<bool(const QModelIndex&, const QString&)> FNewText;
};
