/*
 * Saves one small workbook as delimited text and as a spreadsheet, reads both back, then saves
 * into a folder that does not exist. The last save must give false, one warning and no file.
 */
#include "core/GeneralFunctions.h"
#include "platform/workbook/Workbook.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(SaveWorkbook, WritesByExtensionOrDelimiterAndWarnsOnFailure)
{
    testsupport::TempFolder tmp;
    testsupport::ScopedDialogs dlg;
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet("header");
    sheet.SetText(0, 0, "RELEVE_NR");
    sheet.SetText(0, 1, "COVER");
    sheet.SetNumber(1, 0, 12);
    sheet.SetNumber(1, 1, 65);

    ASSERT_TRUE(GeneralFunctions::SaveWorkbook(book, tmp.File("plots.txt"), ";"));
    // The text file starts with the three bytes of the UTF-8 byte order mark. Line ends are made
    // equal first, so the check holds on every platform.
    EXPECT_EQ(tmp.ReadFile("plots.txt").replace("\r\n", "\n"), QByteArray("\xEF\xBB\xBFRELEVE_NR;COVER\n12;65\n"));
    ASSERT_TRUE(GeneralFunctions::SaveWorkbook(book, tmp.File("plots.xlsx"), ""));
    EXPECT_EQ(workbook::Workbook::Load(tmp.File("plots.xlsx")).SheetAt(0).At(1, 1).Number(), 65.0);
    EXPECT_TRUE(dlg->Messages.isEmpty());

    EXPECT_FALSE(GeneralFunctions::SaveWorkbook(book, tmp.File("missing/folder/plots.csv"), ""));
    ASSERT_EQ(dlg->Messages.size(), 1);
    EXPECT_EQ(dlg->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_FALSE(QFile::exists(tmp.File("missing/folder/plots.csv")));
}
