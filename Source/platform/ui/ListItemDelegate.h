#pragma once
// Draws the items of a list view at a fixed width and/or height and, for hot tracking, the
// item under the mouse underlined.

#include <QStyledItemDelegate>

namespace ui {

class ListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ListItemDelegate(QObject* parent = nullptr);

    // 0 keeps the item's own width or height.
    void SetItemWidth(int width) { FItemWidth = width; }
    void SetItemHeight(int height) { FItemHeight = height; }
    void SetUnderlineHot(bool underline) { FUnderlineHot = underline; }
    int ItemWidth() const { return FItemWidth; }
    int ItemHeight() const { return FItemHeight; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int FItemWidth = 0;
    int FItemHeight = 0;
    bool FUnderlineHot = false;
};

}  // namespace ui
