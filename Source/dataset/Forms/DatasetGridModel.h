#pragma once
// The plot grid of the dataset view as a table model over TDatasetRows: three mark columns,
// "PlotID", "PlotObsID", "Dataset" in a selection view, then one column per header field
// (logical column = fixed-column count + field position, whatever the columns' visual order).
// Cell texts, colours, strike-out, marks and tool-tips follow the row and value states; only the
// cells on screen are asked for.

#include <QAbstractTableModel>
#include <QColor>
#include <functional>

#include "dataset/DatasetRows.h"

class TDatasetGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Colours of the view.
    static inline const QColor SelectionColour = QColor(255, 255, 150);
    static inline const QColor DeletedColour = QColor(255, 85, 85);
    static inline const QColor HistoryColour = QColor(74, 74, 255);
    static inline const QColor FormerColour = QColor(128, 128, 128);

    explicit TDatasetGridModel(TDatasetRows& rows, QObject* parent = nullptr);

    // 6 in a selection view (with the "Dataset" column), 5 in a dataset view.
    void SetSelectionView(bool selectionView);
    int FixedColumns() const { return FFixedColumns; }
    // The field position of a grid column; -1 for a fixed column.
    int PositionOfColumn(int column) const;
    int ColumnOfPosition(int position) const { return FFixedColumns + position; }
    // The stored row of a grid row; -1 outside.
    int StoredRow(int row) const;
    // The focused cell, whose colours are the plain ones.
    void SetFocusedCell(int row, int column);
    // Cells of header fields may be edited (table edit mode with the editor role).
    void SetEditable(bool editable) { FEditable = editable; }
    // Rows may be dragged by the cells of this column (-1: none), as a move. The drag's data
    // (of PlotObservationsMime) names this model only; IsOwnDrag recognises it.
    void SetDragColumn(int column) { FDragColumn = column; }
    bool IsOwnDrag(const QMimeData* data) const;
    static inline const QString PlotObservationsMime =
        QStringLiteral("application/x-reridure3-plotobservations");
    // The full reference shown as the tip of a "REFERENCE" cell (plot observation, field id).
    void SetReferenceProvider(std::function<QString(qint64, int)> provider)
    {
        FReference = std::move(provider);
    }

    // Rows were read, sorted or filtered: the grid shows them again.
    void RowsReset();
    // Rows were added at the end of the visible rows, which numbered `before`: the grid keeps
    // its focus, selection and scroll position and shows them too. Called right after the
    // rows were added, before anything reads the model.
    void RowsAppended(int before);
    void RowChanged(int row);
    void AllChanged();

    // The text of a cell as the grid shows it (no text for boolean cells).
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override { return {PlotObservationsMime}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    QVariant ToolTip(int stored, int column) const;

    TDatasetRows& FRows;
    int FFixedColumns = 5;
    int FFocusRow = -1;
    int FFocusColumn = -1;
    bool FEditable = false;
    int FDragColumn = -1;
    QByteArray FToken;
    std::function<QString(qint64, int)> FReference;
};
