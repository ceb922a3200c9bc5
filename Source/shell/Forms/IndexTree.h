#pragma once
// The index tree of the main window: the project databases and backups found in the database
// folders and, under the open database, its groups, taxon lists, datasets and selections. It
// hands double-clicks, Enter and drops over to the main window, ticks datasets, renames
// datasets and stored selections, searches incrementally and shows the plot counts that its
// counting worker delivers.

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "core/ConstantsAndTypes.h"
#include "shell/PlotCounter.h"

class TIndexImages;
class TIndexTreeHost;
class TIndexTreeModel;

class TIndexTree : public QTreeView {
    Q_OBJECT

public:
    static constexpr int EditDelay = 2000;       // ms from a click on the focused node
    static constexpr int DragExpandDelay = 300;  // ms of dragging over a node
    static inline const QString CountingText =
        QStringLiteral("Wait, calculating number of plots...");

    TIndexTree(TIndexTreeHost& host, const TIndexImages& images, QWidget* parent = nullptr);
    ~TIndexTree() override;

    TIndexTreeModel& Model() const { return *FModel; }
    // The data of a node (owned by the tree), null for none.
    PIndex NodeData(const QModelIndex& index) const;
    QModelIndex AddNode(const QModelIndex& parent, const TIndex& data);
    // Removes every node.
    void Clear();
    QList<QModelIndex> DatabaseNodes() const;

    // The focused node's data, null when no node is focused; its level (itDatabase then).
    PIndex CurrentIndexData() const;
    TIndexType IndexLevel() const;
    // Selects the node, scrolls it into view and focuses the tree.
    void FocusIndexNode(const QModelIndex& node);
    // Focuses the current-selection node unless it is focused already.
    void SetIndexCurrentSelection();
    // The focused stored selection's name; empty for any other node.
    QString FocusedSelectionName() const;
    // Expands (or collapses) the focused node and the nodes below it, backups excepted.
    void ExpandCollapseIndex(bool expand);

    // The ids of the ticked datasets in tree order, or else of the datasets at and below the
    // focused node, joined by ","; sentence names that restriction (unchanged without a
    // focused node).
    QString SelectedDatasets(QString& sentence) const;

    // Starts the counting worker on the open database; nothing for a shared one. A request
    // while a count runs is served when that count has ended.
    void GetDatasetCounts();
    bool IsCounting() const;
    // Drops the result of a running count and waits until its worker has closed the
    // databases, which may then be opened for writing, renamed or removed.
    void StopCounting();

    // Renames a dataset or stored selection of the open database; a refusal is shown.
    bool RenameIndexNode(TIndexType level, const QString& databaseFileName, const QString& newName,
                         const QString& oldName);

    // Shows the current selection's size anew.
    void Refresh();

    // The named picture (TIndexBackground) drawn behind the nodes; empty for none.
    void SetBackgroundPicture(const QString& name);
    QString BackgroundPicture() const { return FBackgroundPicture; }

signals:
    // Double-click or Enter on a node. The data stays valid until the tree is rebuilt.
    void OpenDatabaseRequested(PIndex node);  // a database node without child nodes
    void OpenDatasetRequested(PIndex node);
    void OpenSelectionViewRequested(PIndex node);    // the current selection
    void LoadStoredSelectionRequested(PIndex node);  // load it, then show the selection
    void RestoreBackupRequested(PIndex node);
    // A node dropped onto another one with Ctrl and the left button (datasets: managers only).
    void DroppedOnNode(PIndex source, PIndex target);
    // A click on a node or a changed check box: the taxon list in use is to be derived anew.
    void TaxonListChoiceChanged();
    void FocusedNodeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void keyboardSearch(const QString& search) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ActivateFocusedNode();
    bool NewText(const QModelIndex& index, const QString& text);
    void EditFocusedNode();
    bool AcceptedDrop(const QDropEvent* event, bool dropping, QModelIndex& source,
                      QModelIndex& target) const;
    bool IsOnNode(const QModelIndex& index, const QPoint& position) const;
    void CountsDelivered(const TPlotCounter::TCounts& counts);
    void CountEnded();

    TIndexTreeHost& FHost;
    TIndexTreeModel* FModel;
    QTimer FEditTimer;
    bool FClickOnFocused = false;
    bool FCheckChangedInClick = false;
    bool FEnterPressed = false;
    QElapsedTimer FSearchClock;
    QString FSearchText;
    QPersistentModelIndex FSearchHit;
    QTimer FDragExpandTimer;
    QPersistentModelIndex FDragHover;
    std::unique_ptr<TPlotCounter> FCounter;
    bool FCountAgain = false;
    quint64 FCountGeneration = 0;
    QString FCountDatabase;
    QString FBackgroundPicture;
};
