// Saving a tab-delimited table as a workbook or CSV file named in a save dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <ostream>

#include "support/XlsxReadBack.h"
#include "export/ExcelExportModule.h"
#include "platform/workbook/WorkbookError.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

using testsupport::N;
using testsupport::S;

// Each test gets its own scripted dialogs, empty folder and exporter. Execute takes its target
// from the save dialog, so a file name has to be queued in Dlg before Execute runs.
class ExcelExportTest : public ::testing::Test {
protected:
    testsupport::ScopedDialogs Dlg;
    testsupport::TempFolder Temp;
    TExcelExport Export;
};

TEST_F(ExcelExportTest, WritesOneRowPerLineAndOneCellPerTabWithFittedColumns)
{
    const QString file = Temp.File(QStringLiteral("custodians.xlsx"));
    Dlg->FileNames.enqueue(file);
    // The rows differ in length on purpose: row 3 has four cells and row 4 has one. The widest row
    // sets the column count to 4, and the line break after the last row adds no fifth row.
    Export.SetTable(
        QStringLiteral("Name\tPlots\tShare\r\n"
                       "Van der Berg\t120\t0.25\r\n"
                       "\"Smith, J.\"\t007\t1E3\textra cell\r\n"
                       "Ølberg\r\n"));
    Export.Execute();

    ASSERT_EQ(Dlg->Texts(), QStringList{"Table exported as '" + file + "'"});
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_EQ(book.Error, "");
    EXPECT_EQ(book.SheetNames.size(), 1);
    EXPECT_EQ(book.MaxRow, 4);
    EXPECT_EQ(book.MaxCol, 4);
    EXPECT_EQ(book.RowCells(1), (QStringList{S("Name"), S("Plots"), S("Share"), ""}));
    EXPECT_EQ(book.RowCells(2), (QStringList{S("Van der Berg"), N(120), N(0.25), ""}));
    // A quoted cell loses its quotes; a number text with leading zeros stays text.
    EXPECT_EQ(book.RowCells(3), (QStringList{S("Smith, J."), S("007"), N(1000), S("extra cell")}));
    // A short row reads back with empty strings up to the last column of the sheet.
    EXPECT_EQ(book.RowCells(4), (QStringList{S("Ølberg"), "", "", ""}));
    // Every column up to the widest row is fitted to its longest text (1.2 characters per
    // character; the file adds the cell padding of less than one character).
    const QList<std::pair<QString, double>> widths = {
        {"A", 12 * 1.2}, {"B", 5 * 1.2}, {"C", 5 * 1.2}, {"D", 10 * 1.2}};
    // Column A is set by the 12 characters of "Van der Berg", so its width has to lie from 14.4 up
    // to but not including 15.4.
    ASSERT_EQ(book.Widths.size(), 4);
    for (const auto& [column, width] : widths) {
        EXPECT_GE(book.Widths.value(column), width) << column.toStdString();
        EXPECT_LT(book.Widths.value(column), width + 1) << column.toStdString();
    }
}

TEST_F(ExcelExportTest, TheCsvEntryWritesCommaSeparatedText)
{
    const QString file = Temp.File(QStringLiteral("table.csv"));
    Dlg->FileNames.enqueue(file);
    Export.SetTable(QStringLiteral("a\tb, c\r\n1\t2\r\n"));
    Export.Execute();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Table exported as '" + file + "'"});
    // The text starts with a UTF-8 byte order mark. The cell that contains a comma is put in
    // quotes, so it stays one cell, and the last row ends with a line break too.
    EXPECT_EQ(Temp.ReadFile(QStringLiteral("table.csv")), QByteArray("\xEF\xBB\xBF"
                                                                     "a,\"b, c\"\r\n1,2\r\n"));
}

TEST_F(ExcelExportTest, AnEmptyTableGivesAWorkbookWithOneEmptySheet)
{
    const QString file = Temp.File(QStringLiteral("empty.xlsx"));
    Dlg->FileNames.enqueue(file);
    // SetTable is not called, so the exporter still holds its initial table. A file is written and
    // reported all the same.
    Export.Execute();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Table exported as '" + file + "'"});
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_EQ(book.Error, "");
    EXPECT_EQ(book.SheetNames.size(), 1);
    EXPECT_TRUE(book.Cells.isEmpty());
}

TEST_F(ExcelExportTest, ACancelledDialogWritesNothingAndSaysNothing)
{
    Export.SetTable(QStringLiteral("a\tb\r\n"));
    // A null string is the scripted answer for a cancelled dialog.
    Dlg->FileNames.enqueue(QString());
    Export.Execute();
    EXPECT_TRUE(Dlg->Messages.isEmpty());
    EXPECT_TRUE(QDir(Temp.Path()).isEmpty());
}

TEST_F(ExcelExportTest, AFailureToWritePropagatesWithoutAMessageOrAFile)
{
    // The folder "missing" does not exist, so the write fails and the error reaches the caller of
    // Execute.
    const QString file = Temp.File(QStringLiteral("missing/table.xlsx"));
    Dlg->FileNames.enqueue(file);
    Export.SetTable(QStringLiteral("a\tb\r\n"));
    EXPECT_THROW(Export.Execute(), workbook::WorkbookError);
    EXPECT_TRUE(Dlg->Messages.isEmpty());
    // QDir::isEmpty counts subfolders as well, so this also shows that the missing folder was not
    // created.
    EXPECT_TRUE(QDir(Temp.Path()).isEmpty());
}

}  // namespace
