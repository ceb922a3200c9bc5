/*
 * Keeps a TIndex beside each item of a QStandardItemModel and derives text, colour, check box and
 * flags from it whenever the view asks. The FNodes map, keyed by item, follows the rows through
 * the model's own signals: inserted items hand over their data, removed ones lose it, and a reset
 * empties the map. Pointers from Node are therefore valid until their row goes. Ticking a node
 * passes through setData, which brings the nodes below and above in line before one signal goes
 * out. A drag carries a row path that DraggedNode reads back in the same model.
 */
#include "IndexTreeModel.h"

#include <QBrush>
#include <QFont>
#include <QMimeData>
#include <QUuid>

#include "IndexImages.h"
#include "IndexTreeHost.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"

namespace {

const QColor Red(0xFF, 0x00, 0x00);
const QColor Blue(0x00, 0x00, 0xFF);
const QColor Green(0x00, 0x80, 0x00);

// How a node's font and text colour differ from the view's; a default value means no difference.
struct TNodeStyle {
    bool Bold = false;
    QColor Colour;  // invalid: the view's own
};

}  // namespace

TIndexTreeModel::TIndexTreeModel(TIndexTreeHost& host, const TIndexImages& images, QObject* parent)
    : QStandardItemModel(parent),
      FHost(host),
      FImages(images),
      FToken(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Signals are used so that items appended by other code get their data taken over too, not
    // just those from AddNode.
    connect(this, &QAbstractItemModel::rowsInserted, this, &TIndexTreeModel::Adopt);
    // Taken before the removal, while the items can still be reached to find their entries.
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TIndexTreeModel::Forget);
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { ++FGeneration; });
    // A reset sends no row signals, so the whole map is emptied at once. The items are gone by
    // then, and their addresses are dropped without being followed. The size -1 stands for not yet
    // read.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        FNodes.clear();
        ++FGeneration;
        FSelectionSize = -1;
    });
}

TIndexTreeModel::~TIndexTreeModel() = default;

// ---------------------------------------------------------------------------------------------
// Node data

void TIndexTreeModel::Adopt(const QModelIndex& parent, int first, int last)
{
    // Changes the generation even for a single node, so a holder of an older number can tell that
    // the tree is no longer the same.
    ++FGeneration;
    for (int row = first; row <= last; ++row)
        if (QStandardItem* item = itemFromIndex(index(row, 0, parent))) AdoptItem(item);
}

void TIndexTreeModel::AdoptItem(QStandardItem* item)
{
    // An item that comes with its data (as the database module's index makes them) hands it
    // over; a node of a level with a check box starts unchecked.
    const QVariant data = item->data(TmodDb::IndexDataRole);
    // From here on the entry in FNodes is what the model shows and hands out; the copy in the item
    // is brought up to date by NodeChanged.
    if (data.canConvert<TIndex>()) {
        auto node = std::make_unique<TIndex>(data.value<TIndex>());
        const bool checkBox = HasCheckBox(node->Level);
        // Stored before the check state is set, because that change makes the view ask for data,
        // and the answer depends on the node. A check state the item brought along is kept.
        FNodes[item] = std::move(node);
        if (checkBox && !item->data(Qt::CheckStateRole).isValid())
            item->setData(Qt::Unchecked, Qt::CheckStateRole);
    } else {
        // Keeps an item without data from being given an entry stored under the same address.
        FNodes.erase(item);
    }
    // When a branch is inserted as a whole, the signal names just its top row, so the items below
    // are taken over here.
    for (int row = 0; row < item->rowCount(); ++row)
        if (QStandardItem* child = item->child(row)) AdoptItem(child);
}

void TIndexTreeModel::Forget(const QModelIndex& parent, int first, int last)
{
    for (int row = first; row <= last; ++row)
        if (QStandardItem* item = itemFromIndex(index(row, 0, parent))) ForgetItem(item);
}

void TIndexTreeModel::ForgetItem(QStandardItem* item)
{
    // Removal likewise reports the top row alone; without this walk the entries of the nodes below
    // would stay behind under dead addresses.
    for (int row = 0; row < item->rowCount(); ++row)
        if (QStandardItem* child = item->child(row)) ForgetItem(child);
    FNodes.erase(item);
}

PIndex TIndexTreeModel::Node(const QModelIndex& index) const
{
    // An index of another model gives null here and is not looked up.
    if (!index.isValid() || index.model() != this) return nullptr;
    const auto found = FNodes.find(itemFromIndex(index));
    return found == FNodes.end() ? nullptr : found->second.get();
}

QModelIndex TIndexTreeModel::AddNode(const QModelIndex& parent, const TIndex& data)
{
    auto* item = new QStandardItem(data.Name);
    item->setEditable(false);
    // Must come before appendRow, which runs Adopt at once; set later, the data would not be taken
    // over and the item would stay a plain one.
    item->setData(QVariant::fromValue(data), TmodDb::IndexDataRole);
    QStandardItem* owner = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    // The item now belongs to the model, and its node data exists when this returns.
    owner->appendRow(item);
    return item->index();
}

void TIndexTreeModel::NodeChanged(const QModelIndex& index)
{
    // Call this after changing the TIndex behind the index; it carries the change to the item and
    // the view.
    const PIndex node = Node(index);
    if (node == nullptr) return;
    QStandardItem* item = itemFromIndex(index);
    item->setText(node->Name);
    item->setData(QVariant::fromValue(*node), TmodDb::IndexDataRole);
    // Sent explicitly because setText is silent when the name is unchanged, as after a new count,
    // although the shown text differs.
    emit dataChanged(index, index);
}

QList<QModelIndex> TIndexTreeModel::NodesInOrder() const
{
    QList<QModelIndex> nodes;
    // Parent before children: A with A1 and A2, then B, gives A, A1, A2, B. Callers rely on a
    // branch being one unbroken run of the list.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < rowCount(parent); ++row) {
            const QModelIndex child = index(row, 0, parent);
            nodes << child;
            walk(child);
        }
    };
    walk({});
    return nodes;
}

int TIndexTreeModel::Depth(const QModelIndex& index)
{
    // A top-level node has depth 0, its children 1.
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
    return depth;
}

bool TIndexTreeModel::HasCheckBox(TIndexType level)
{
    // Decides the flags, the starting state and how far ticks spread, so a level added here takes
    // part in all three.
    return level == itDatasetGroup || level == itFlora || level == itDataset;
}

bool TIndexTreeModel::IsChecked(const QModelIndex& index) const
{
    const PIndex node = Node(index);
    // A partly ticked node counts as not checked.
    return node != nullptr && HasCheckBox(node->Level) &&
           index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// ---------------------------------------------------------------------------------------------
// What a node shows

QString TIndexTreeModel::NodeText(const QModelIndex& index) const
{
    const PIndex node = Node(index);
    // Items without node data, such as plain ones added by other code, keep their standard
    // behaviour here as in the other overrides.
    if (node == nullptr) return QStandardItemModel::data(index, Qt::DisplayRole).toString();
    switch (node->Level) {
        case itFlora:
            // The number is that of the direct child rows, so it follows the tree without being
            // stored.
            return node->Name + QStringLiteral("  (%1)").arg(rowCount(index));
        case itDataset:
        case itSavedSelection:
            // A negative count means unknown and shows the bare name; 0 is a real count and shows
            // as [0].
            if (node->Count < 0) return node->Name;
            return node->Name + QStringLiteral("  [") +
                   GeneralFunctions::FormatThousands(node->Count) + QLatin1Char(']');
        case itSelectedPlotObservations:
            // Works on a copy, as replace changes the string it is called on and the node must
            // keep its %s. With a size of 12, "Current selection (%s)" shows as "Current selection
            // (12)".
            return QString(node->Name)
                .replace(QStringLiteral("%s"), GeneralFunctions::FormatThousands(SelectionSize()));
        default:
            return node->Name;
    }
}

QString TIndexTreeModel::Hint(const TIndex& node) const
{
    switch (node.Level) {
        case itDatabase:
            return QStringLiteral("Database: ") + node.Name;
        case itDatasetGroup:
            return QStringLiteral("Dataset group: ") + node.Name + QLatin1Char('\n') +
                   QStringLiteral("Metadata: ") + node.DatasetGroupMetadata;
        case itFlora:
            return QStringLiteral("Taxonomy: ") + node.Name;
        case itDataset:
            return QStringLiteral("Dataset: ") + node.Name + QLatin1Char('\n') +
                   QStringLiteral("Taxonomy: ") + node.TaxonListName + QLatin1Char('\n') +
                   QStringLiteral("Profile: ") + node.ProfileName;
        default:
            return {};
    }
}

int TIndexTreeModel::SelectionSize() const
{
    // Read once and kept, because the view asks for the text at each repaint and a database query
    // each time would be costly.
    if (FSelectionSize < 0) {
        try {
            TmodDb& db = FHost.Db();
            FSelectionSize = db.IsOpen() ? db.TempCount() : 0;
        } catch (...) {
            // An exception must not leave data() in the middle of painting. The 0 is kept like any
            // other size until RefreshSelectionSize or a reset.
            FSelectionSize = 0;
        }
    }
    return FSelectionSize;
}

void TIndexTreeModel::RefreshSelectionSize()
{
    FSelectionSize = -1;
    for (const QModelIndex& index : NodesInOrder()) {
        const PIndex node = Node(index);
        // Makes the view ask for the text again, which reads the new size.
        if (node && node->Level == itSelectedPlotObservations) emit dataChanged(index, index);
    }
}

QVariant TIndexTreeModel::data(const QModelIndex& index, int role) const
{
    const PIndex node = Node(index);
    if (node == nullptr) return QStandardItemModel::data(index, role);

    // Worked out just for the font and colour roles, so other roles do not question the host.
    auto style = [&] {
        TNodeStyle s;
        switch (node->Level) {
            case itDatabase: {
                const QString open = FHost.CurrentDatabase();
                if (node->IsProtected) s.Colour = Red;
                // Compared in upper case on both sides; an empty name means no open database, and
                // then no node is bold.
                s.Bold = !open.isEmpty() && node->Name.toUpper() == open.toUpper();
                break;
            }
            case itSelectedPlotObservations:
            case itSavedSelection: {
                const bool stored = node->Level == itSavedSelection;
                // The selection shown in the data window is bold. A stored one is green either
                // way; the current selection is blue until it is shown, then takes the view's own
                // colour.
                if (node->Name == FHost.CurrentDatasetName()) {
                    s.Bold = true;
                    if (stored) s.Colour = Green;
                } else {
                    s.Colour = stored ? Green : Blue;
                }
                break;
            }
            default:
                // Blue goes first, so a ticked dataset group loses its bold type. A partly ticked
                // one does not count as checked and stays bold.
                if (IsChecked(index) ||
                    (node->Level == itDataset && node->DatasetID == FHost.CurrentDatasetID()))
                    s.Colour = Blue;
                else if (node->Level == itDatasetGroup || node->Level == itSelections)
                    s.Bold = true;
                break;
        }
        return s;
    };

    switch (role) {
        case Qt::DisplayRole:
        // The editor gets the same text as the view, count included; the tree's rename handler
        // takes the count off again.
        case Qt::EditRole:
            return NodeText(index);
        case Qt::ToolTipRole: {
            const QString hint = Hint(*node);
            return hint.isEmpty() ? QVariant() : QVariant(hint);
        }
        case Qt::DecorationRole:
            // The node's state image, shown only for a number above 0.
            return node->ImageIndex > 0 ? QVariant(FImages.Icon(node->ImageIndex)) : QVariant();
        case Qt::FontRole: {
            // An invalid value leaves the view's own font in force.
            if (!style().Bold) return {};
            QFont font;
            font.setBold(true);
            return font;
        }
        case Qt::ForegroundRole: {
            const QColor colour = style().Colour;
            return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
        }
        case Qt::CheckStateRole:
            // Without a value the view draws no box, even if the item has a check state stored.
            if (!HasCheckBox(node->Level)) return {};
            return QStandardItemModel::data(index, role);
        case TmodDb::IndexDataRole:
            // Gives the current node data, not the copy in the item.
            return QVariant::fromValue(*node);
        default:
            return QStandardItemModel::data(index, role);
    }
}

Qt::ItemFlags TIndexTreeModel::flags(const QModelIndex& index) const
{
    const PIndex node = Node(index);
    if (node == nullptr) return QStandardItemModel::flags(index);
    // Built from nothing, so what setEditable put on the item has no effect on a node with data.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (HasCheckBox(node->Level)) flags |= Qt::ItemIsUserCheckable;
    if (node->Level == itDataset || node->Level == itSavedSelection) {
        flags |= Qt::ItemIsDragEnabled;
        // Asked at each call, so a change of role takes effect without rebuilding the tree.
        if (FHost.AccessRoles().Contains(arManager)) flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// ---------------------------------------------------------------------------------------------
// Changes from the view

bool TIndexTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const PIndex node = Node(index);
    if (node == nullptr) return QStandardItemModel::setData(index, value, role);
    switch (role) {
        case Qt::CheckStateRole: {
            if (!HasCheckBox(node->Level)) return false;
            const auto state = static_cast<Qt::CheckState>(value.toInt());
            QStandardItem* item = itemFromIndex(index);
            // Writes to the item directly and not through this method, so the changes made below
            // do not call it again and one tick leads to one CheckStatesChanged.
            item->setCheckState(state);
            // Three-state tracking: a ticked or cleared node passes its state to every node
            // below it, and each node above shows whether all, none or some below are ticked.
            if (state != Qt::PartiallyChecked) SetDescendants(item, state);
            // For a top-level node the parent is null and nothing happens.
            UpdateAncestors(item->parent());
            // Sent last, when all nodes agree, since receivers may read the ticked datasets at
            // once.
            emit CheckStatesChanged();
            return true;
        }
        case Qt::EditRole:
            if (!(flags(index) & Qt::ItemIsEditable) || !FNewText) return false;
            // The text is not stored here: the handler renames the node and calls NodeChanged
            // itself, or returns false and all stays as it was.
            return FNewText(index, value.toString());
        case TmodDb::IndexDataRole:
            if (!value.canConvert<TIndex>()) return false;
            *node = value.value<TIndex>();
            NodeChanged(index);
            return true;
        default:
            return QStandardItemModel::setData(index, value, role);
    }
}

void TIndexTreeModel::SetDescendants(QStandardItem* item, Qt::CheckState state)
{
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem* child = item->child(row);
        const PIndex node = Node(child->index());
        // A node without a check box is skipped together with everything below it.
        if (node == nullptr || !HasCheckBox(node->Level)) continue;
        child->setCheckState(state);
        SetDescendants(child, state);
    }
}

void TIndexTreeModel::UpdateAncestors(QStandardItem* item)
{
    for (; item != nullptr; item = item->parent()) {
        const PIndex node = Node(item->index());
        // Stops at the first node above without a check box; nothing higher is looked at.
        if (node == nullptr || !HasCheckBox(node->Level)) return;
        int checked = 0, unchecked = 0;
        for (int row = 0; row < item->rowCount(); ++row) {
            QStandardItem* child = item->child(row);
            const PIndex childNode = Node(child->index());
            if (childNode == nullptr || !HasCheckBox(childNode->Level)) continue;
            const Qt::CheckState state = child->checkState();
            // A partly ticked child counts both ways.
            if (state != Qt::Unchecked) ++checked;
            // Two ticked children and a cleared one give 2 and 1, so the parent is partly ticked.
            // A single partly ticked child gives 1 and 1, with the same outcome.
            if (state != Qt::Checked) ++unchecked;
        }
        // With no child to judge by, the node keeps its own state and the walk goes on upwards.
        if (checked == 0 && unchecked == 0) continue;
        item->setCheckState(unchecked == 0 ? Qt::Checked
                            : checked == 0 ? Qt::Unchecked
                                           : Qt::PartiallyChecked);
    }
}

// ---------------------------------------------------------------------------------------------
// Dragging

QStringList TIndexTreeModel::mimeTypes() const
{
    return {NodeMimeType};
}

QMimeData* TIndexTreeModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        // One node is carried: the first in the list that has data.
        if (Node(index) == nullptr) continue;
        QStringList rows;
        // Walking up and prepending gives the path from the root: the third child of the first
        // top-level node becomes "0/2".
        for (QModelIndex i = index; i.isValid(); i = i.parent())
            rows.prepend(QString::number(i.row()));
        auto* data = new QMimeData;
        data->setData(NodeMimeType,
                      (FToken + QLatin1Char('\n') + rows.join(QLatin1Char('/'))).toUtf8());
        return data;
    }
    // With no node to carry there is no data, and the tree then starts no drag.
    return nullptr;
}

QModelIndex TIndexTreeModel::DraggedNode(const QMimeData* data) const
{
    if (data == nullptr || !data->hasFormat(NodeMimeType)) return {};
    const QStringList parts = QString::fromUtf8(data->data(NodeMimeType)).split(QLatin1Char('\n'));
    // The token is made anew for each model, so a drag from another tree or another running copy
    // of the program is refused, though its format is the same.
    if (parts.size() != 2 || parts[0] != FToken) return {};
    QModelIndex node;
    for (const QString& part : parts[1].split(QLatin1Char('/'))) {
        bool ok = false;
        const int row = part.toInt(&ok);
        // The tree may have changed since the drag began, so each row is checked against the node
        // reached so far. An empty path fails too, as its single empty part is no number.
        if (!ok || row < 0 || row >= rowCount(node)) return {};
        node = index(row, 0, node);
    }
    // A path that ends at an item without data counts as no node, so callers may use Node on a
    // valid result without a null check.
    return Node(node) ? node : QModelIndex();
}
