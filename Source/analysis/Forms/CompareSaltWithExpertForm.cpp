/*
 * Shows a grid filled by the caller and works out its bold rows at the moment it is shown. Cell
 * and SetCell hide whether a table item exists yet, and IsBoldRow judges by the cell texts at that
 * time. Texts changed after showing are therefore not marked again until the next show.
 */
#include "CompareSaltWithExpertForm.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

TformCompareSaltWithExpert::TformCompareSaltWithExpert(MainWindowServices& mainWindow,
                                                       QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formCompareSaltWithExpert"), parent)
{
    setWindowTitle(Caption);
    resize(420, 460);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    Table = new QTableWidget(0, ColumnCount, RzPanel1);
    Table->setObjectName(QStringLiteral("Table"));
    Table->horizontalHeader()->hide();
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(20);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Set before the widths, because the header does not let a section become narrower than its
    // minimum, and the first column is only 20 wide.
    Table->horizontalHeader()->setMinimumSectionSize(16);
    const int widths[ColumnCount] = {20, 58, 61, 59, 160};
    for (int c = 0; c < ColumnCount; ++c) Table->setColumnWidth(c, widths[c]);
    layout->addWidget(Table);
}

QString TformCompareSaltWithExpert::Cell(int row, int column) const
{
    const QTableWidgetItem* item = Table->item(row, column);
    return item ? item->text() : QString();
}

void TformCompareSaltWithExpert::SetCell(int row, int column, const QString& text)
{
    // An existing item is reused, which keeps its font and background.
    if (QTableWidgetItem* item = Table->item(row, column))
        item->setText(text);
    else
        Table->setItem(row, column, new QTableWidgetItem(text));
}

bool TformCompareSaltWithExpert::IsBoldRow(int row) const
{
    // Missing cells read as empty text, so a row with both codes blank counts as equal and is
    // bold.
    return row == Table->rowCount() - 1 || Cell(row, 1) == Cell(row, 2);
}

void TformCompareSaltWithExpert::showEvent(QShowEvent* event)
{
    MarkRows();
    TformBase::showEvent(event);
}

void TformCompareSaltWithExpert::MarkRows()
{
    const QBrush fixed = palette().button();
    for (int row = 0; row < Table->rowCount(); ++row) {
        const bool bold = IsBoldRow(row);
        for (int c = 0; c < ColumnCount; ++c) {
            QTableWidgetItem* item = Table->item(row, c);
            // Cells the caller never filled have no item, and without one they could not carry the
            // background of the fixed row and column.
            if (!item) {
                item = new QTableWidgetItem;
                Table->setItem(row, c, item);
            }
            QFont font = item->font();
            font.setBold(bold);
            item->setFont(font);
            if (row == 0 || c == 0) item->setBackground(fixed);
        }
    }
}
