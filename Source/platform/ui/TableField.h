#pragma once
// One field of a table model: its name, its kind and how it takes part in writing rows back.

#include <QString>

namespace ui {

enum class FieldKind { Integer, Real, Text, Blob };

struct TableField {
    QString Name;
    // The column caption; empty for the name.
    QString Title;
    FieldKind Kind = FieldKind::Text;
    // A column of the written table; other fields (expressions of the query) are only shown.
    bool InTable = false;
    // The table's integer primary key: filled by the database and never written.
    bool AutoKey = false;
    bool ReadOnly = false;
    // Takes part in finding the stored row of an update or delete (blobs never do).
    bool InWhere = true;
    // Longest text an editor accepts; 0 for no limit.
    int Size = 0;
};

}  // namespace ui
