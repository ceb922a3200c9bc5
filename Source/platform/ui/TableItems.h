#pragma once
// Cells of the plain table widgets that windows fill themselves: a text the user may or may not
// edit, and a check box that the user ticks without a text editor.

#include <QTableWidgetItem>

namespace ui {

inline QTableWidgetItem* TextItem(const QString& text, bool editable = false,
                                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(alignment);
    return item;
}

inline QTableWidgetItem* CheckItem(bool checked)
{
    auto* item = new QTableWidgetItem();
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

}  // namespace ui
