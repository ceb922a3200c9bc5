/*
 * Adjusts what the base delegate works out: its result is taken first, then a set width or height
 * and the hot underline replace parts of it.
 */
#include "ListItemDelegate.h"

namespace ui {

ListItemDelegate::ListItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Each dimension is overridden by itself; zero or less keeps the base value.
    if (FItemWidth > 0) size.setWidth(FItemWidth);
    if (FItemHeight > 0) size.setHeight(FItemHeight);
    return size;
}

void ListItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (FUnderlineHot && (option->state & QStyle::State_MouseOver)) option->font.setUnderline(true);
}

}  // namespace ui
