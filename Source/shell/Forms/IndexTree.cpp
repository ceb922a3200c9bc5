/*
 * Turns mouse, keyboard and drag events on the index into signals, renames and plot counts. Texts,
 * flags, check states and node data come from the TIndexTreeModel created here, while the host
 * supplies the database module, access roles and status pane. Two single-shot timers delay
 * renaming and expanding under a drag, and each acts on the node that is focused or hovered when
 * it fires. A rename comes back from the model through NewText and reaches the database before the
 * node changes. A count runs in FCounter, and its result is matched to the tree by the generation
 * and database name noted at the start.
 */
#include "IndexTree.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "IndexBackground.h"
#include "IndexTreeHost.h"
#include "IndexTreeModel.h"
#include "core/DbModule.h"
#include "core/NameLimits.h"
#include "platform/ui/UserDialogs.h"

namespace {

// The %s stays in the node's name; the model replaces it by the selection's size only in the text
// it shows. Comparisons therefore use the names with the placeholder in them.
const QString CurrentSelectionName = QStringLiteral("Current selection (%s)");
const QString CurrentSelectionNameNL = QStringLiteral("Huidige selectie (%s)");

bool IsCurrentSelectionName(const QString& name)
{
    // Whole names are compared, in exact case, so a name with the size already filled in would not
    // match.
    return name == CurrentSelectionName || name == CurrentSelectionNameNL;
}

// The typed text and the name agree over the shorter of the two lengths, in any case. A node
// without a name matches nothing.
bool SearchMatches(const QString& typed, const QString& name)
{
    // Without this test an empty text would leave a common length of 0, and two empty pieces
    // compare as equal, so the search would stop at the first node it met.
    if (name.isEmpty() || typed.isEmpty()) return false;
    // "me" finds "Meadow" over 2 characters, and "Meadow" also finds a node called "Me", since
    // there too just 2 characters are compared.
    const qsizetype length = qMin(typed.size(), name.size());
    return QStringView(typed).left(length).compare(QStringView(name).left(length),
                                                   Qt::CaseInsensitive) == 0;
}

// A name as edited in the tree: a count shown after it ("Name  [12]") is dropped.
QString WithoutCount(QString text)
{
    // The cut is made at the first bracket, and the spaces before it go with trimmed(): "Dunes
    // [12]" becomes "Dunes".
    const qsizetype bracket = text.indexOf(QLatin1Char('['));
    if (bracket >= 0) text.truncate(bracket);
    return text.trimmed();
}

}  // namespace

TIndexTree::TIndexTree(TIndexTreeHost& host, const TIndexImages& images, QWidget* parent)
    : QTreeView(parent),
      FHost(host),
      FModel(new TIndexTreeModel(host, images, this)),
      FCounter(std::make_unique<TPlotCounter>())
{
    // The model connected its own row handlers in its constructor, so on an insertion the node
    // data is in place before the view hears of the new rows.
    setModel(FModel);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Editing starts only after the delay (EditFocusedNode); double-clicks open nodes.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // ActivateFocusedNode toggles groups itself on a double-click; with the built-in expansion on
    // as well, the two would cancel each other out.
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Drops count on a node and not between nodes, so a line marking a gap would mislead.
    setDropIndicatorShown(false);
    // The view's own timer would also collapse nodes; dragging here only expands.
    setAutoExpandDelay(-1);

    FEditTimer.setSingleShot(true);
    FEditTimer.setInterval(EditDelay);
    connect(&FEditTimer, &QTimer::timeout, this, &TIndexTree::EditFocusedNode);
    FDragExpandTimer.setSingleShot(true);
    FDragExpandTimer.setInterval(DragExpandDelay);
    connect(&FDragExpandTimer, &QTimer::timeout, this, [this] {
        // The drag may have ended, or the hovered row may have gone, by the time the timer fires.
        // A persistent index turns invalid when its row is removed.
        if (state() == DraggingState && FDragHover.isValid()) expand(FDragHover);
    });

    // The model calls this from setData when an editor closes, so typed text goes through the
    // database rename before the node shows it.
    FModel->SetNewTextHandler(
        [this](const QModelIndex& index, const QString& text) { return NewText(index, text); });
    // A click on a check box arrives here while the base class handles the mouse release. The flag
    // then tells mouseReleaseEvent not to start editing. The clicked signal below follows for the
    // same click, so receivers of TaxonListChoiceChanged can get it twice.
    connect(FModel, &TIndexTreeModel::CheckStatesChanged, this, [this] {
        FCheckChangedInClick = true;
        viewport()->update();
        emit TaxonListChoiceChanged();
    });
    connect(this, &QAbstractItemView::clicked, this, [this] { emit TaxonListChoiceChanged(); });
    // The slot ignores the index that was clicked and works on the focused node, which the first
    // press of the double-click has already set.
    connect(this, &QAbstractItemView::doubleClicked, this, &TIndexTree::ActivateFocusedNode);
    // CountsDelivered finishes by calling CountEnded itself, so a successful and a failed count
    // both clear the status text and serve a waiting request.
    connect(FCounter.get(), &TPlotCounter::Counted, this, &TIndexTree::CountsDelivered);
    connect(FCounter.get(), &TPlotCounter::Failed, this, &TIndexTree::CountEnded);
}

TIndexTree::~TIndexTree()
{
    // The worker's result is dropped; it ends before the tree goes.
    FCounter.reset();
}

// ---------------------------------------------------------------------------------------------
// Nodes

PIndex TIndexTree::NodeData(const QModelIndex& index) const
{
    return FModel->Node(index);
}

QModelIndex TIndexTree::AddNode(const QModelIndex& parent, const TIndex& data)
{
    return FModel->AddNode(parent, data);
}

void TIndexTree::Clear()
{
    // Clearing resets the model, which frees the data of all nodes; a PIndex obtained before must
    // not be used after this.
    FModel->clear();
}

QList<QModelIndex> TIndexTree::DatabaseNodes() const
{
    QList<QModelIndex> nodes;
    // Database nodes are looked for among the top-level rows alone; nothing below them is visited.
    for (int row = 0; row < FModel->rowCount(); ++row) {
        const QModelIndex index = FModel->index(row, 0);
        const PIndex node = NodeData(index);
        if (node && node->Level == itDatabase) nodes << index;
    }
    return nodes;
}

PIndex TIndexTree::CurrentIndexData() const
{
    return NodeData(currentIndex());
}

TIndexType TIndexTree::IndexLevel() const
{
    const PIndex node = CurrentIndexData();
    // The result does not tell a focused database from no focus at all; use CurrentIndexData where
    // that matters.
    return node ? node->Level : itDatabase;
}

void TIndexTree::FocusIndexNode(const QModelIndex& node)
{
    if (!node.isValid()) return;
    // Goes through currentChanged, so FocusedNodeChanged is emitted here when the node differs
    // from the focused one.
    setCurrentIndex(node);
    scrollTo(node);
    setFocus();
}

void TIndexTree::SetIndexCurrentSelection()
{
    const PIndex focused = CurrentIndexData();
    // Leaves scroll position and keyboard focus alone when there is nothing to change.
    if (focused && IsCurrentSelectionName(focused->Name)) return;
    for (const QModelIndex& index : FModel->NodesInOrder()) {
        const PIndex node = NodeData(index);
        if (node && IsCurrentSelectionName(node->Name)) {
            FocusIndexNode(index);
            return;
        }
    }
}

QString TIndexTree::FocusedSelectionName() const
{
    const PIndex node = CurrentIndexData();
    return node && node->Level == itSavedSelection ? node->Name : QString();
}

void TIndexTree::ExpandCollapseIndex(bool expand)
{
    const QModelIndex focused = currentIndex();
    if (!focused.isValid()) return;
    // The list runs parent first, then its children, so the nodes below the focused one follow it
    // directly, up to the first node that is not deeper.
    const QList<QModelIndex> nodes = FModel->NodesInOrder();
    const qsizetype start = nodes.indexOf(focused);
    if (start < 0) return;
    const int depth = TIndexTreeModel::Depth(focused);
    // Holds back repainting until the whole branch is done, instead of once per node.
    setUpdatesEnabled(false);
    for (qsizetype i = start; i < nodes.size(); ++i) {
        // With the focused node at depth 1 and depths 2, 3, 2, 1 after it, the walk handles the
        // first three and stops at the last. It also ends for good at a level from itBackups on,
        // which relies on the order of TIndexType. The focused node itself is exempt from both
        // tests.
        if (i > start) {
            const PIndex node = NodeData(nodes[i]);
            if (TIndexTreeModel::Depth(nodes[i]) <= depth || (node && node->Level >= itBackups))
                break;
        }
        setExpanded(nodes[i], expand);
    }
    setUpdatesEnabled(true);
}

QString TIndexTree::SelectedDatasets(QString& sentence) const
{
    // Ticked datasets anywhere in the tree take precedence; the focus counts only when no dataset
    // is ticked.
    const QList<QModelIndex> nodes = FModel->NodesInOrder();
    QStringList ids;
    for (const QModelIndex& index : nodes) {
        const PIndex node = NodeData(index);
        if (node && node->Level == itDataset && FModel->IsChecked(index))
            ids << QString::number(node->DatasetID);
    }
    // Ticked datasets 3 and 17 give "3,17", in tree order and not in order of number.
    if (!ids.isEmpty()) {
        sentence = QStringLiteral("Selecting will be restricted to checked datasets");
        return ids.join(QLatin1Char(','));
    }

    const QModelIndex focused = currentIndex();
    const PIndex node = NodeData(focused);
    // This empty result leaves sentence as the caller passed it. An empty result further down, for
    // a node without datasets below it, does come with a sentence.
    if (node == nullptr) return {};
    sentence = node->Level == itDataset
                   ? QStringLiteral("Selection will be restricted to dataset '") + node->Name +
                         QLatin1Char('\'')
                   : QStringLiteral("Selection will be restricted to datasets under node '") +
                         node->Name + QLatin1Char('\'');
    // The focused node and the nodes below it; the walk never runs on into the next branch,
    // also when there is no dataset below the focused node.
    const qsizetype start = nodes.indexOf(focused);
    // Nodes deeper than this that follow the focused node belong to its branch. The test i >= 0 in
    // the loop covers a focused node that is missing from the list, which yields no ids.
    const int depth = TIndexTreeModel::Depth(focused);
    for (qsizetype i = start; i >= 0 && i < nodes.size(); ++i) {
        if (i > start && TIndexTreeModel::Depth(nodes[i]) <= depth) break;
        const PIndex n = NodeData(nodes[i]);
        if (n && n->Level == itDataset) ids << QString::number(n->DatasetID);
    }
    return ids.join(QLatin1Char(','));
}

void TIndexTree::Refresh()
{
    // The model forgets its cached size and asks the database again when the node's text is next
    // needed.
    FModel->RefreshSelectionSize();
    viewport()->update();
}

void TIndexTree::SetBackgroundPicture(const QString& name)
{
    if (name == FBackgroundPicture) return;
    FBackgroundPicture = name;
    viewport()->update();
}

void TIndexTree::paintEvent(QPaintEvent* event)
{
    // The picture lies in the lower right corner, faint, under the nodes.
    const QPixmap picture = TIndexBackground::Picture(FBackgroundPicture);
    // The block matters: its painter must be gone before the base class opens its own on the same
    // viewport, as a device takes one active painter at a time.
    if (!picture.isNull()) {
        QPainter painter(viewport());
        painter.setOpacity(0.25);
        const QRect area = viewport()->rect();
        // Pictures are reduced to fit but not enlarged. A 400 x 300 picture in an area of 200 x
        // 600 is bounded to 200 x 300, and keeping its proportions makes it 200 x 150.
        const QSize size = picture.size().boundedTo(area.size());
        const QPixmap scaled = size == picture.size() ? picture
                                                      : picture.scaled(size, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation);
        // Keeps 8 pixels from the right and lower edges; when the picture fills the area the
        // position would be -8, and qMax makes that 0.
        painter.drawPixmap(qMax(0, area.width() - scaled.width() - 8),
                           qMax(0, area.height() - scaled.height() - 8), scaled);
    }
    QTreeView::paintEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Focus, clicks and keys

void TIndexTree::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    // EditFocusedNode edits whichever node is focused when the timer fires, so a pending edit has
    // to be cancelled before it lands on the newly focused node.
    FEditTimer.stop();
    if (current != previous) emit FocusedNodeChanged();
}

QItemSelectionModel::SelectionFlags TIndexTree::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const
{
    // A node always stays selected: a click beside the nodes or a Ctrl-click changes nothing.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    // Modifier keys are left out of account, so holding Ctrl for a drag does not toggle the
    // selection.
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void TIndexTree::keyboardSearch(const QString& search)
{
    if (search.isEmpty()) return;
    // Typing goes on with the search while it follows quickly and the focus stayed on the
    // node found last.
    const bool restart = !FSearchClock.isValid() ||
                         FSearchClock.elapsed() > QApplication::keyboardInputInterval() ||
                         currentIndex() != QModelIndex(FSearchHit);
    // Restarted at each key, so the limit applies to the pause between two keys and not to the
    // whole typed text.
    FSearchClock.start();
    FSearchText = restart ? search : FSearchText + search;

    // Over all nodes, collapsed ones included, from the focused node on (a new search from
    // the node after it), round to the start.
    const QList<QModelIndex> nodes = FModel->NodesInOrder();
    if (nodes.isEmpty()) return;
    qsizetype start = nodes.indexOf(currentIndex());
    // A continued search begins at the focused node, because the hit so far may still fit the
    // longer text. A new one begins after it, so typing the same letter again after a pause moves
    // to the next match. From the last of 5 nodes, (4 + 1) % 5 starts at 0.
    start = start < 0 ? 0 : (restart ? (start + 1) % nodes.size() : start);
    // Each node is tried once at most. In a new search the focused node comes last, so it keeps
    // the focus when it is the sole match.
    for (qsizetype step = 0; step < nodes.size(); ++step) {
        const QModelIndex index = nodes[(start + step) % nodes.size()];
        const PIndex node = NodeData(index);
        if (node && SearchMatches(FSearchText, node->Name)) {
            setCurrentIndex(index);
            // For a node in a collapsed branch this also expands its parents.
            scrollTo(index);
            break;
        }
    }
    // Also set when nothing matched, so that quick further typing goes on extending the same text.
    FSearchHit = currentIndex();
}

void TIndexTree::keyPressEvent(QKeyEvent* event)
{
    // Any key ends the wait for an edit, since the user has moved on from the click.
    FEditTimer.stop();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Opening happens when the key is released here (an Enter that ended an edit is not
        // one of these).
        if (!event->isAutoRepeat()) FEnterPressed = true;
        // The base class does not get to see Enter, which it would handle as an activation of its
        // own.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TIndexTree::keyReleaseEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        // Read and cleared before the node is opened, so one press opens it once at most. A
        // release whose press went to an editor finds the flag false and opens nothing.
        const bool pressed = FEnterPressed;
        FEnterPressed = false;
        event->accept();
        if (pressed) ActivateFocusedNode();
        return;
    }
    QTreeView::keyReleaseEvent(event);
}

void TIndexTree::mousePressEvent(QMouseEvent* event)
{
    FEditTimer.stop();
    const QModelIndex at = indexAt(event->position().toPoint());
    // Must be worked out before the base class handles the press, which makes the clicked node
    // current; afterwards a first click on another node would look like a click on the focused
    // one.
    FClickOnFocused = event->button() == Qt::LeftButton && at.isValid() && at == currentIndex();
    FCheckChangedInClick = false;
    QTreeView::mousePressEvent(event);
}

void TIndexTree::mouseReleaseEvent(QMouseEvent* event)
{
    // Has to run first: a check box changes in here, which sets FCheckChangedInClick before it is
    // tested below.
    QTreeView::mouseReleaseEvent(event);
    // A click on the node that was focused already starts editing after the delay, unless
    // the click went to its check box.
    const QModelIndex at = indexAt(event->position().toPoint());
    if (FClickOnFocused && !FCheckChangedInClick && at.isValid() && at == currentIndex() &&
        (FModel->flags(at) & Qt::ItemIsEditable) && state() == NoState)
        FEditTimer.start();
    // The second release of a double-click has no mousePressEvent before it, so it finds this
    // false and does not start the timer.
    FClickOnFocused = false;
}

void TIndexTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair may have started the timer on a node that was focused already.
    FEditTimer.stop();
    QTreeView::mouseDoubleClickEvent(event);
}

void TIndexTree::EditFocusedNode()
{
    const QModelIndex index = currentIndex();
    // Tested again because the roles, the focus or the view's state may have changed during the
    // delay.
    if (index.isValid() && (FModel->flags(index) & Qt::ItemIsEditable) && state() == NoState)
        edit(index);
}

void TIndexTree::ActivateFocusedNode()
{
    const QModelIndex index = currentIndex();
    const PIndex node = NodeData(index);
    // Below, no case touches node after its signal, because a receiver may rebuild the tree and
    // with it free the data.
    if (node == nullptr) return;
    switch (node->Level) {
        case itDatabase:
            // A database with nodes below it is left as it is; a double-click neither opens it
            // again nor folds it.
            if (FModel->rowCount(index) == 0) emit OpenDatabaseRequested(node);
            break;
        case itDataset:
            emit OpenDatasetRequested(node);
            break;
        case itSelectedPlotObservations:
            emit OpenSelectionViewRequested(node);
            break;
        case itSavedSelection:
            emit LoadStoredSelectionRequested(node);
            break;
        case itBackup:
            emit RestoreBackupRequested(node);
            break;
        case itDatasetGroup:
        case itFlora:
        case itBackups:
            setExpanded(index, !isExpanded(index));
            break;
        case itSelections:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Renaming

bool TIndexTree::NewText(const QModelIndex& index, const QString& text)
{
    // The model's flags already restrict editing in the same way, but the level and the manager
    // role are checked again before the database is touched.
    const PIndex node = NodeData(index);
    if (node == nullptr || (node->Level != itDataset && node->Level != itSavedSelection) ||
        !FHost.AccessRoles().Contains(arManager))
        return false;
    const QString oldName = WithoutCount(node->Name);
    // The editor starts with the shown text, count included, so "Dunes west  [12]" comes back and
    // is reduced to "Dunes west".
    const QString newName = WithoutCount(text);
    // A change of case alone counts as no change. Returning false leaves the node's old name in
    // place.
    if (newName.isEmpty() || oldName.compare(newName, Qt::CaseInsensitive) == 0) return false;
    try {
        TmodDb& db = FHost.Db();
        // completeBaseName drops just the last extension: "north.v2.db" gives "north.v2". The
        // rename of a stored selection uses it, that of a dataset does not.
        const QString databaseFile = QFileInfo(db.DBMain.DatabaseName()).completeBaseName();
        // The database knows the node by its full name.
        if (!RenameIndexNode(node->Level, databaseFile, newName, node->Name)) return false;
    } catch (const std::exception& e) {
        // Exceptions from the database stop here, as they must not travel through Qt's event
        // handling.
        ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
        return false;
    }
    // Reached after the database has accepted the name, so the tree does not show a name the
    // database lacks.
    node->Name = newName;
    FModel->NodeChanged(index);
    return true;
}

bool TIndexTree::RenameIndexNode(TIndexType level, const QString& databaseFileName,
                                 const QString& newName, const QString& oldName)
{
    // Trimmed here too, since callers other than NewText may pass the name as it was typed.
    const QString name = newName.trimmed();
    if (name.isEmpty()) return false;
    TmodDb& db = FHost.Db();
    if (level == itDataset) {
        // The limit is checked for datasets alone and before the database is called; the name is
        // refused, not shortened.
        if (name.size() > NameLimits::DatasetName) {
            ui::Dialogs().Message(
                ui::MessageKind::Warning,
                NameLimits::TooLong(QStringLiteral("dataset name"), NameLimits::DatasetName,
                                    name.size()));
            return false;
        }
        if (db.ChangeDatasetName(oldName, name)) return true;
        ui::Dialogs().Message(ui::MessageKind::Warning,
                              QStringLiteral("Name dataset already in use"));
        return false;
    }
    if (level == itSavedSelection) {
        if (db.ChangeSelectionSetName(databaseFileName, oldName, name)) return true;
        ui::Dialogs().Message(ui::MessageKind::Warning,
                              QStringLiteral("Name selection already in use"));
        return false;
    }
    // Nodes of other levels have no name to change; this refusal comes without a message.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void TIndexTree::startDrag(Qt::DropActions supportedActions)
{
    // The model's rows never move: what a drop means is decided by the main window.
    const QModelIndex source = currentIndex();
    if (!source.isValid() || !(FModel->flags(source) & Qt::ItemIsDragEnabled)) return;
    // Holds the model's token and the row path of the node, which DraggedNode turns back into an
    // index. The drag takes ownership of the data.
    QMimeData* data = FModel->mimeData({source});
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The result is not used. QAbstractItemView's own startDrag would remove the dragged row after
    // a completed move.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool TIndexTree::IsOnNode(const QModelIndex& index, const QPoint& position) const
{
    // Onto the node, not into the gap above or below it.
    const QRect rect = visualRect(index);
    // About a fifth of the row's height, kept between 2 and 12 pixels. A row 22 high gets a margin
    // of 4, one of 8 gets 2 and one of 80 gets 12.
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    return rect.contains(position) && position.y() - rect.top() >= margin &&
           rect.bottom() - position.y() >= margin;
}

bool TIndexTree::AcceptedDrop(const QDropEvent* event, bool dropping, QModelIndex& source,
                              QModelIndex& target) const
{
    // Only nodes of this tree, only with Ctrl and the left button and nothing else held (the
    // button may have been let go by the time of the drop itself).
    source = FModel->DraggedNode(event->mimeData());
    if (!source.isValid()) return false;
    // An exact comparison: Ctrl together with Shift is refused as well.
    if (event->modifiers() != Qt::ControlModifier) return false;
    const Qt::MouseButtons buttons = event->buttons();
    // While moving, the left button and no other must be down. At the drop no button at all will
    // also do, but any other than the left still refuses it.
    if (dropping ? (buttons & ~Qt::MouseButtons(Qt::LeftButton)) != Qt::NoButton
                 : buttons != Qt::LeftButton)
        return false;
    const QPoint position = event->position().toPoint();
    target = indexAt(position);
    return target.isValid() && target != source && IsOnNode(target, position);
}

void TIndexTree::dragEnterEvent(QDragEnterEvent* event)
{
    // Ctrl and position are not tested yet: refusing the drag on entry would stop the move events
    // in which they can still become right.
    if (!FModel->DraggedNode(event->mimeData()).isValid()) {
        event->ignore();
        return;
    }
    // The expand timer looks for this state before it opens a node.
    setState(DraggingState);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TIndexTree::dragMoveEvent(QDragMoveEvent* event)
{
    // The view scrolls near its edges.
    QTreeView::dragMoveEvent(event);
    const QModelIndex hover = indexAt(event->position().toPoint());
    // The timer starts anew only on reaching another node; restarting it at each small movement
    // over the same node would keep it from ever firing.
    if (hover != FDragHover) {
        FDragHover = hover;
        if (hover.isValid())
            FDragExpandTimer.start();
        else
            FDragExpandTimer.stop();
    }
    QModelIndex source, target;
    // Replaces the answer the base class gave above, and is decided again at each move, so Ctrl
    // may be pressed or let go during the drag.
    if (AcceptedDrop(event, false, source, target)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TIndexTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    FDragExpandTimer.stop();
    FDragHover = QPersistentModelIndex();
    QTreeView::dragLeaveEvent(event);
}

void TIndexTree::dropEvent(QDropEvent* event)
{
    FDragExpandTimer.stop();
    FDragHover = QPersistentModelIndex();
    QModelIndex source, target;
    // The base class's dropEvent is not called, as it would pass the data to the model; its
    // tidying of scrolling and state is therefore done here.
    const bool accepted = AcceptedDrop(event, true, source, target);
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!accepted) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // DraggedNode returns only nodes that have data, so from is not null below.
    const PIndex from = NodeData(source);
    const PIndex onto = NodeData(target);
    // Merging or moving datasets needs the manager role.
    if (from->Level == itDataset && !FHost.AccessRoles().Contains(arManager)) return;
    emit DroppedOnNode(from, onto);
}

// ---------------------------------------------------------------------------------------------
// Plot counts

void TIndexTree::GetDatasetCounts()
{
    TmodDb& db = FHost.Db();
    if (!db.IsOpen() || FHost.IsShared()) return;
    if (FCounter->IsRunning()) {
        // However many requests come during a count, one new count follows it.
        FCountAgain = true;
        return;
    }
    FCountAgain = false;
    FHost.StatusMessage(CountingText);
    // Noted for CountsDelivered, which uses the result only if the tree and the open database are
    // still the ones counted for.
    FCountGeneration = FModel->Generation();
    FCountDatabase = db.DBMain.DatabaseName();
    FCounter->Start(FCountDatabase, db.DBSelections.DatabaseName(), FHost.CurrentDatabase());
}

bool TIndexTree::IsCounting() const
{
    return FCounter->IsRunning();
}

void TIndexTree::StopCounting()
{
    // Read before stopping, since afterwards the counter no longer runs and the status text would
    // stay.
    const bool running = FCounter->IsRunning();
    FCounter->Stop();
    FCounter->Wait();
    // A waiting request is dropped too; whoever stops the count has to ask for a new one.
    FCountAgain = false;
    // The count's own status text goes with it.
    if (running) FHost.StatusMessage({});
}

void TIndexTree::CountsDelivered(const TPlotCounter::TCounts& counts)
{
    // Counts of a tree that has been rebuilt since, or of another database, are not shown.
    TmodDb& db = FHost.Db();
    // The generation goes up when nodes are added or removed, not when a name or count changes, so
    // a rename during the count does not discard the result.
    const bool current = FModel->Generation() == FCountGeneration && db.IsOpen() &&
                         db.DBMain.DatabaseName() == FCountDatabase;
    if (current) {
        for (const QModelIndex& index : FModel->NodesInOrder()) {
            const PIndex node = NodeData(index);
            if (node == nullptr) continue;
            // Nodes absent from the result keep the count they had, instead of getting a default
            // value.
            if (node->Level == itDataset && counts.Datasets.contains(node->DatasetID)) {
                node->Count = counts.Datasets.value(node->DatasetID);
                FModel->NodeChanged(index);
            } else if (node->Level == itSavedSelection && counts.Selections.contains(node->Name)) {
                // Stored selections are matched by name, so one renamed while the count ran is not
                // found and keeps its old count.
                node->Count = counts.Selections.value(node->Name);
                FModel->NodeChanged(index);
            }
        }
        viewport()->update();
    }
    // Called for a discarded result as well, so that a request made meanwhile is still served.
    CountEnded();
}

void TIndexTree::CountEnded()
{
    FHost.StatusMessage({});
    if (FCountAgain) {
        // Cleared here because GetDatasetCounts returns early for a closed or shared database,
        // before it would clear the flag itself.
        FCountAgain = false;
        GetDatasetCounts();
    }
}
