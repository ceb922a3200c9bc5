#pragma once
// "Compare DARA with EXPERT": the codes of two classifications side by side with how often
// each pair occurs, and the total and match share in the last column. The caller sets the row
// count and the cells of Table and shows the window modally; row 0 and column 0 are the grid's
// fixed title row and column. When shown, the window draws in bold every row whose codes in
// columns 1 and 2 are the same, and the last row.

#include "dialogs/Forms/BaseForm.h"

class QTableWidget;

class TformCompareSaltWithExpert : public TformBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Compare DARA with EXPERT");
    static constexpr int ColumnCount = 5;

    explicit TformCompareSaltWithExpert(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The text of a cell; empty when the cell has none.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // The rule of the bold rows over the cells as they stand.
    bool IsBoldRow(int row) const;

    QTableWidget* Table = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MarkRows();
};
