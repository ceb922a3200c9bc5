#pragma once
// The cells of comma-delimited text files: a cell that holds a comma, a double quote or a line
// break is put in double quotes with its quotes doubled, so it stays one column.

#include <QString>
#include <QStringList>

namespace exporttext {

// The cell as it is, or quoted when it holds ",", "\"", CR or LF.
QString CsvField(QString text);
// The cells, each as CsvField gives it, joined by ",".
QString CsvLine(const QStringList& cells);

}  // namespace exporttext
