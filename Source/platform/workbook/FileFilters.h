#pragma once
// File-dialog filters of workbooks for saving: only the formats this layer can write.

#include <QString>

namespace workbook {

// The filter ("Caption|*.ext|Caption|*.ext|") without the entries whose files cannot be
// written here (XLS, which is read only); open dialogs keep the full filter.
QString WritableFilter(const QString& filter);

}  // namespace workbook
