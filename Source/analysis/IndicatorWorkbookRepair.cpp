/*
 * Writes a copy of a workbook in which cells on the third sheet are moved one column to the right
 * where the last column of the block is empty.
 */
#include "IndicatorWorkbookRepair.h"

#include <QFileInfo>
#include <stdexcept>

#include "platform/workbook/Workbook.h"

namespace reporting {

QString RepairedCopyName(const QString& workbookFile)
{
    const QFileInfo info(workbookFile);
    const QString suffix = info.suffix();
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    // completeBaseName keeps inner dots, so "a.b.xlsx" gives "a.b_.xlsx".
    return suffix.isEmpty() ? base + QLatin1Char('_') : base + QStringLiteral("_.") + suffix;
}

QString ShiftIndicatorColumns(const QString& workbookFile)
{
    workbook::Workbook book = workbook::Workbook::Load(workbookFile);
    if (book.SheetCount() < 3)
        throw std::runtime_error(
            QStringLiteral("The workbook %1 has no sheet 3").arg(workbookFile).toStdString());
    workbook::Sheet& sheet = book.SheetAt(2);
    // Rows 2 to 337 and columns 11 to 18 counted from 1.
    for (int row = 1; row <= 336 && row < sheet.RowCount(); ++row) {
        if (!sheet.Text(row, 17).trimmed().isEmpty()) continue;
        // Right to left, so that each cell is read before it is overwritten.
        for (int col = 17; col >= 11; --col) sheet.Set(row, col, sheet.At(row, col - 1));
    }
    const QString copy = RepairedCopyName(workbookFile);
    book.Save(copy);
    return copy;
}

}  // namespace reporting
