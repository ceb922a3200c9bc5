#pragma once
// How a grid shows one field: caption, width, editor and whether the user may change it.

#include <QPixmap>
#include <QString>
#include <QVariant>
#include <functional>

namespace ui {

enum class EditorKind {
    None,    // no editor: the cell is only shown
    Text,    // one-line text box
    Memo,    // multi-line text box that drops down below the cell
    Spin,    // whole-number spinner
    Button,  // a button beside the value, for picking it from a list
};

struct GridColumn {
    QString Title;   // empty: the field name
    int Width = -1;  // pixels; 0 hides the column, -1 keeps the grid's width
    EditorKind Editor = EditorKind::Text;
    bool ReadOnly = false;
    // The text a cell shows in place of the value; unset: the value itself.
    std::function<QString(const QVariant&)> DisplayText;
    // A picture drawn in the cell on a white ground (a null picture: none); unset: no picture.
    std::function<QPixmap(const QVariant&)> Picture;
};

}  // namespace ui
