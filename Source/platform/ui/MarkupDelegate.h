#pragma once
// Draws the cells of a grid from the model's roles: background, text colour, bold, italic and
// strike-out fonts (Qt's own roles), the marks of GridMark (row pointer, access regimes,
// synoptic and location marks, Y/N check cells) and small rich-text markup (<b>, <i>, <sup>,
// <font color>) in cells that say so. Only the cells on screen are drawn.

#include <QStyledItemDelegate>

namespace ui {

class MarkupDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit MarkupDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Draws a mark centred in the rectangle (the row pointer at its left).
    static void PaintMark(QPainter* painter, const QRect& rect, int mark);
    // The plain text of a markup text (tags removed, entities read).
    static QString PlainText(const QString& markup);
};

}  // namespace ui
